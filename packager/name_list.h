// Many names kept one after the other in one block of text, each ended by a
// NUL so that it can be handed to the system as it is. A build holds two
// names for each of its files, the source and the target, for its whole
// run: as strings of their own, with a record and the allocator's rounding
// for each, they cost about 0.3 KB a file (25,000 files: 7 MB, more than
// the compression's own memory). Here a name costs its bytes and four more.
#ifndef SOLOSETUP_PACKAGER_NAME_LIST_H
#define SOLOSETUP_PACKAGER_NAME_LIST_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class NameList {
public:
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The bytes of every name, their NULs not counted.
    size_t bytes() const { return text_.size() - ends_.size(); }

    std::string_view operator[](size_t i) const {
        const size_t begin = i ? ends_[i - 1] + 1 : 0;
        return std::string_view(text_.data() + begin, ends_[i] - begin);
    }
    // The name, ended by its NUL.
    const char* c_str(size_t i) const { return text_.data() + (i ? ends_[i - 1] + 1 : 0); }

    void push_back(std::string_view name) {
        if (text_.size() + name.size() + 1 > UINT32_MAX) throw std::length_error("too many names");
        text_.append(name.data(), name.size());
        ends_.push_back(static_cast<uint32_t>(text_.size()));
        text_.push_back('\0');
    }
    // Room for `names` more names of `bytes` bytes in all, still doubling
    // when added to many times.
    void reserve(size_t names, size_t bytes) {
        auto room = [](auto& list, size_t wanted) {
            if (wanted > list.capacity()) list.reserve(std::max(wanted, 2 * list.capacity()));
        };
        room(ends_, ends_.size() + names);
        room(text_, text_.size() + bytes + names);
    }
    void shrink_to_fit() {
        text_.shrink_to_fit();
        ends_.shrink_to_fit();
    }
    void clear() {
        std::string().swap(text_);
        std::vector<uint32_t>().swap(ends_);
    }
    // Gives name `i` another text (the names after it move).
    void replace(size_t i, std::string_view name) {
        NameList other;
        other.reserve(size(), bytes() + name.size());
        for (size_t j = 0; j < size(); ++j) other.push_back(j == i ? name : (*this)[j]);
        *this = std::move(other);
    }

    // Every name with its NUL, one after the other.
    const std::string& text() const { return text_; }
    // The same names, each byte replaced by the one in its place in `text`,
    // which is text() changed byte for byte (as by a case fold).
    NameList withText(std::string text) const {
        if (text.size() != text_.size()) throw std::invalid_argument("not the same length");
        NameList other;
        other.text_ = std::move(text);
        other.ends_ = ends_;
        return other;
    }

    bool operator==(const NameList& other) const { return ends_ == other.ends_ && text_ == other.text_; }
    bool operator!=(const NameList& other) const { return !(*this == other); }

private:
    std::string text_;            // every name and its NUL
    std::vector<uint32_t> ends_;  // where each name's NUL is
};

#endif
