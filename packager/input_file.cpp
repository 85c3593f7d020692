#include "packager/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string openProblem(int error) {
    if (error == ENOENT) return "no such file";
    if (error == ENOTDIR) return "no such file (a folder on its path is a file)";
    return std::string("cannot be opened (") + std::strerror(error) + ")";
}

std::string kindProblem(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

}  // namespace

std::string inputFileProblem(const std::string& path, uint64_t* size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return openProblem(errno);
    std::string problem = kindProblem(st.st_mode);
    if (!problem.empty()) return problem;
    // A file the effective user may not read is refused as opening it
    // would refuse it.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return openProblem(errno);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return "";
}

std::string readInputFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, bool* tooLarge) {
    bytes.clear();
    if (tooLarge) *tooLarge = false;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openProblem(errno);
    struct stat st;
    // Asking the descriptor, not the path, makes sure that the file checked is the file read, even
    // if the path is replaced in between.
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the value is saved first.
        int error = errno;
        close(fd);
        return std::string("cannot be read (") + std::strerror(error) + ")";
    }
    std::string problem = kindProblem(st.st_mode);
    if (problem.empty() && static_cast<uint64_t>(st.st_size) > limit) {
        if (tooLarge) *tooLarge = true;
        problem = "is larger than " + std::to_string(limit) + " bytes";
    }
    if (!problem.empty()) {
        close(fd);
        return problem;
    }
    // Exactly the size fstat gave: a file that grows meanwhile cannot take
    // more memory than was checked.
    size_t size = static_cast<size_t>(st.st_size);
    bytes.resize(size);
    size_t done = 0;
    // read may return fewer bytes than asked for, so the loop goes on until size is reached, and a
    // call interrupted by a signal is repeated. Zero before that point means that the file has
    // shrunk since fstat.
    while (done < size) {
        ssize_t n = read(fd, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : 0;
            close(fd);
            // Clearing keeps a caller from taking a partly read file for a whole one.
            bytes.clear();
            return error ? std::string("cannot be read (") + std::strerror(error) + ")"
                         : "cannot be read (it became shorter while it was read)";
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return "";
}
