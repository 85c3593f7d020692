// Reading the files solosetup is given (setup programs, project files,
// pictures, licences, streams): only regular files, their size checked
// before a byte is read, so that a device, a FIFO or a huge sparse file is
// refused at once instead of filling memory or waiting for ever.
#ifndef SOLOSETUP_PACKAGER_INPUT_FILE_H
#define SOLOSETUP_PACKAGER_INPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// What keeps a path from being read as a file: empty when it is a regular
// file the effective user may read, else a reason such as "no such file",
// "is a folder, not a file" or "cannot be opened (Permission denied)".
// With `size`, a file without a problem has its size put there.
std::string inputFileProblem(const std::string& path, uint64_t* size = nullptr);

// Reads the whole file into bytes. Empty string on success; else the
// reason, as above, or "is larger than ..." when it holds more than limit
// bytes (then *tooLarge is set, when given).
std::string readInputFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes,
                          bool* tooLarge = nullptr);

#endif
