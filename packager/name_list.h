// Many names kept one after the other in one block of text, each ended by a
// NUL, so that text() is every name as a C string in turn. A build holds two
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

// Room in `list` for `more` elements beyond its size, still doubling when
// it is added to many times (reserving just enough each time would copy
// the whole list every time).
template <typename List>
void reserveMore(List& list, size_t more) {
    const size_t wanted = list.size() + more;
    if (wanted > list.capacity()) list.reserve(std::max(wanted, 2 * list.capacity()));
}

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
    void push_back(std::string_view name) {
        if (text_.size() + name.size() + 1 > UINT32_MAX) throw std::length_error("too many names");
        text_.append(name.data(), name.size());
        ends_.push_back(static_cast<uint32_t>(text_.size()));
        text_.push_back('\0');
    }
    // Room for `names` more names of `bytes` bytes in all.
    void reserve(size_t names, size_t bytes) {
        reserveMore(ends_, names);
        reserveMore(text_, bytes + names);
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

private:
    std::string text_;            // every name and its NUL
    std::vector<uint32_t> ends_;  // where each name's NUL is
};

#endif
