// The host path of each file's content, in file order, kept beside the
// files' target names. A file a pattern finds lies in the pattern's folder
// under the same relative part as its target below the install folder, / in
// place of \: such a path is kept as that folder and where the shared part
// starts in the target, and made again when it is wanted. Kept whole, the
// paths were the largest record of the build (25,000 files: 1.5 MB, held
// through the whole compression).
#ifndef SOLOSETUP_PACKAGER_SOURCE_NAMES_H
#define SOLOSETUP_PACKAGER_SOURCE_NAMES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "packager/name_list.h"

class SourceNames {
public:
    size_t size() const { return size_; }

    // Adds the source of the next file, whose target is `target`. The
    // longest tail both share is left to the target; the files that follow
    // with the same folder and the same start of that tail in the target
    // (all of a pattern's, most often) share one record.
    void push_back(std::string_view source, std::string_view target) {
        if (size_ == UINT32_MAX || target.size() > UINT32_MAX) throw std::length_error("too many names");
        size_t tail = 0;
        while (tail < source.size() && tail < target.size() &&
               sameByte(source[source.size() - 1 - tail], target[target.size() - 1 - tail]))
            ++tail;
        const std::string_view folder = source.substr(0, source.size() - tail);
        const uint32_t skip = static_cast<uint32_t>(target.size() - tail);
        if (runs_.empty() || runs_.back().skip != skip || folders_[runs_.size() - 1] != folder) {
            runs_.push_back({static_cast<uint32_t>(size_), skip});
            folders_.push_back(folder);
        }
        ++size_;
    }

    // The path of file `i`, whose target is `targets[i]`.
    std::string path(size_t i, const NameList& targets) const {
        const size_t run = size_t(std::upper_bound(runs_.begin(), runs_.end(), i,
                                                   [](size_t file, const Run& r) { return file < r.first; }) -
                                  runs_.begin()) -
                           1;
        const std::string_view folder = folders_[run], target = targets[i];
        std::string made(folder);
        made.append(target.data() + runs_[run].skip, target.size() - runs_[run].skip);
        for (size_t k = folder.size(); k < made.size(); ++k)
            if (made[k] == '\\') made[k] = '/';
        return made;
    }

    void shrink_to_fit() {
        folders_.shrink_to_fit();
        runs_.shrink_to_fit();
    }
    void clear() {
        folders_.clear();
        std::vector<Run>().swap(runs_);
        size_ = 0;
    }

private:
    // Whether a byte of the target makes the byte of the source again: the
    // target's folders are parted by \, the host's by /, and a \ of the
    // source (a byte of a host name) stays with the folder.
    static bool sameByte(char source, char target) { return target == '\\' ? source == '/' : source == target; }

    struct Run {
        uint32_t first;  // its first file; the run lasts to the next one's
        uint32_t skip;   // the bytes of each target before the shared tail
    };
    NameList folders_;  // of each run
    std::vector<Run> runs_;
    size_t size_ = 0;
};

#endif
