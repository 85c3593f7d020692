#include "fake_platform.h"

#include <cstdlib>

#include "decoder/decoder.h"

#include <cstring>

namespace {

FakeMachine& m(void* c) { return *static_cast<FakeMachine*>(c); }

// The drive's own entry has no trailing backslash, so "C:\app" gives "C:", which is how drives
// stand in the folder set. A path without a backslash gives an empty parent.
std::string parentOf(const std::string& path) {
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? "" : path.substr(0, cut);
}

// Stops at two characters, so "C:\" becomes "C:" and a drive keeps its name.
std::string strip(std::string path) {
    while (path.size() > 2 && path.back() == '\\') path.pop_back();
    return path;
}

// A hive other than these two is named by its low three bits, so 0x80000003 becomes "HIVE3".
std::string hiveName(uint32_t hive) {
    return hive == 0x80000001u ? "HKCU" : hive == 0x80000002u ? "HKLM" : "HIVE" + std::to_string(hive & 7);
}

}  // namespace

std::string FakeMachine::full(const std::string& path) const {
    // A drive letter or a leading backslash marks a path as complete; everything else hangs below
    // the current folder, so "app" under "C:\" becomes "C:\app".
    if (path.size() > 1 && (path[1] == ':' || path[0] == '\\')) return strip(path);
    std::string base = strip(current);
    return base + "\\" + path;
}

InstallPlatform FakeMachine::platform() {
    access.context = this;
    access.fileSize = package.size();
    access.readAt = [](void* c, uint32_t offset, void* out, uint32_t count) -> uint32_t {
        const Bytes& package = m(c).package;
        if (offset >= package.size()) return 0;
        uint32_t n = std::min<uint32_t>(count, package.size() - offset);
        std::memcpy(out, package.data() + offset, n);
        return n;
    };
    access.allocateZeroed = [](void*, uint32_t size) -> void* { return std::calloc(size ? size : 1, 1); };
    access.release = [](void*, void* block) { std::free(block); };
    InstallPlatform p = {
        .context = this,
        .createFolder =
            [](void* c, const char* path) {
                std::string f = m(c).full(path);
                m(c).lookups.push_back("folder " + f);
                if (!m(c).folders.count(parentOf(f)) || m(c).folders.count(f) || m(c).files.count(f)) return false;
                m(c).folders.insert(f);
                m(c).events.push_back("folder " + f);
                return true;
            },
        .enterFolder =
            [](void* c, const char* path) {
                std::string f = m(c).full(path);
                if (!m(c).folders.count(f) || m(c).unenterable.count(f)) return false;
                m(c).current = f;
                return true;
            },
        .currentFolder =
            [](void* c, char* out, uint32_t capacity) {
                std::string f = m(c).current.size() == 2 ? m(c).current + "\\" : m(c).current;
                if (f.size() >= capacity) return false;
                std::strcpy(out, f.c_str());
                return true;
            },
        .createFile = [](void* c, const char* path, bool replace, bool* taken) -> FileHandle {
            FakeMachine& fm = m(c);
            std::string f = fm.full(path);
            fm.lookups.push_back((replace ? "replace " : "new ") + f);
            if (!replace) *taken = false;
            if (fm.appearAt == path && fm.folders.count(parentOf(f))) {
                fm.files[f] = fm.appearing;
                fm.appearAt.clear();
            }
            if (fm.failCreate[path] > 0) {
                --fm.failCreate[path];
                return NoFile;
            }
            if (!fm.folders.count(parentOf(f))) return NoFile;
            if (!replace && (fm.files.count(f) || fm.folders.count(f))) {
                *taken = true;
                return NoFile;
            }
            fm.files[f].clear();
            fm.open[fm.nextHandle] = {f, 0};
            return fm.nextHandle++;
        },
        .writeFile =
            [](void* c, FileHandle h, const void* bytes, uint32_t count) {
                FakeMachine& fm = m(c);
                auto& [path, position] = fm.open.at(h);
                std::string relative = path.substr(strip(fm.current).size() + 1);
                if (fm.failWrite[relative] > 0) {
                    --fm.failWrite[relative];
                    return false;
                }
                Bytes& data = fm.files[path];
                if (data.size() < position + count) data.resize(position + count);
                std::memcpy(data.data() + position, bytes, count);
                position += count;
                return true;
            },
        .seekFile =
            [](void* c, FileHandle h, uint32_t offset) {
                m(c).open.at(h).second = offset;
                return true;
            },
        .endFileHere =
            [](void* c, FileHandle h) {
                auto& [path, position] = m(c).open.at(h);
                m(c).files[path].resize(position);
                return true;
            },
        .closeFile =
            [](void* c, FileHandle h) {
                if (!m(c).open.erase(h)) m(c).events.push_back("bad close");
            },
        .moveFile =
            [](void* c, const char* from, const char* to) {
                FakeMachine& fm = m(c);
                std::string f = fm.full(from), t = fm.full(to);
                fm.lookups.push_back("move " + f + " to " + t);
                if (fm.failMove[to] > 0) {
                    --fm.failMove[to];
                    return false;
                }
                for (const auto& [handle, file] : fm.open)
                    if (file.first == f) {
                        fm.events.push_back("move of an open file");
                        return false;
                    }
                if (!fm.files.count(f) || fm.folders.count(t)) return false;
                fm.files[t] = fm.files[f];
                fm.files.erase(f);
                return true;
            },
        .readFileAt = [](void* c, const char* path, uint32_t offset, void* out, uint32_t count) -> uint32_t {
            auto it = m(c).files.find(m(c).full(path));
            if (it == m(c).files.end() || offset >= it->second.size()) return 0;
            uint32_t n = std::min<uint32_t>(count, it->second.size() - offset);
            std::memcpy(out, it->second.data() + offset, n);
            return n;
        },
        .package = &access,
        // The fake "compression" stores the bytes as they are. Like the real
        // decoder it stops when the room is full, before the stream's end.
        .decodeChunk = [](void* c, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                          uint32_t* produced) -> int32_t {
            uint32_t n = std::min(size - 10, room);
            std::memcpy(out, chunk + 10, n);
            *produced = n;
            std::deque<int32_t>& statuses = m(c).decodeStatuses;
            int32_t status = DecodeEnd;
            if (!statuses.empty()) {
                status = statuses.front();
                statuses.pop_front();
            }
            return n < size - 10 ? int32_t(DecodeOk) : status;
        },
        .ask = [](void* c, const char* text, uint32_t style) -> int {
            FakeMachine& fm = m(c);
            fm.questions.push_back(std::to_string(style) + " " + text);
            if (fm.answers.empty()) return AnswerCancel;
            int a = fm.answers.front();
            fm.answers.pop_front();
            return a;
        },
        .shellFolder =
            [](void* c, int folder, char* out, uint32_t capacity) {
                auto it = m(c).shell.find(folder);
                if (it == m(c).shell.end() || it->second.size() >= capacity) return false;
                std::strcpy(out, it->second.c_str());
                return true;
            },
        .createShortcut =
            [](void* c, const char* target, const char* link, const ShortcutLook* look) {
                FakeMachine& fm = m(c);
                fm.shortcuts.push_back({target, link});
                auto text = [](const char* t) { return t ? std::string(t) : std::string("-"); };
                fm.looks.push_back(text(look->arguments) + "|" + text(look->iconPath) + "," +
                                   std::to_string(look->iconIndex) + "|" + text(look->description));
                if (fm.folders.count(parentOf(link))) fm.files[link] = Bytes{'L'};
            },
        .openKey = [](void* c, uint32_t hive, const char* subkey) -> RegistryKey {
            std::string name = hiveName(hive) + "\\" + subkey;
            if (!m(c).registry.count(name)) return 0;
            m(c).keys[m(c).nextKey] = name;
            return m(c).nextKey++;
        },
        .createKey = [](void* c, uint32_t hive, const char* subkey) -> RegistryKey {
            std::string name = hiveName(hive) + "\\" + subkey;
            m(c).registry[name];
            m(c).keys[m(c).nextKey] = name;
            return m(c).nextKey++;
        },
        .setValue =
            [](void* c, RegistryKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
                const uint8_t* b = static_cast<const uint8_t*>(data);
                m(c).registry[m(c).keys.at(key)][name ? name : "(default)"] = {type, Bytes(b, b + size)};
            },
        .closeKey =
            [](void* c, RegistryKey key) {
                if (!m(c).keys.erase(key)) m(c).events.push_back("bad key close");
            },
        .timeStamp = [](void*) -> uint32_t { return 0x5F5E1000; },
        .deleteFile =
            [](void* c, const char* path) {
                FakeMachine& fm = m(c);
                std::string f = fm.full(path);
                for (const auto& [handle, file] : fm.open)
                    if (file.first == f) {
                        fm.events.push_back("delete of an open file");
                        return false;
                    }
                fm.events.push_back("delete " + f);
                return fm.files.erase(f) != 0;
            },
        .removeFolder =
            [](void* c, const char* path) {
                FakeMachine& fm = m(c);
                std::string folder = fm.full(path);
                std::string below = folder + "\\";
                for (const auto& f : fm.files)
                    if (f.first.compare(0, below.size(), below) == 0) return false;
                for (const auto& f : fm.folders)
                    if (f.compare(0, below.size(), below) == 0) return false;
                if (strip(fm.current) == folder) return false;
                fm.events.push_back("remove " + folder);
                return fm.folders.erase(folder) != 0;
            },
        .removeRegistryEntry =
            [](void* c, uint32_t hive, const char* subkey, bool deleteValue, const char* name, bool deleteKey) {
                FakeMachine& fm = m(c);
                std::string key = hiveName(hive) + "\\" + subkey;
                auto it = fm.registry.find(key);
                if (it == fm.registry.end()) return;
                if (deleteValue) it->second.erase(name ? name : "(default)");
                if (!deleteKey) return;
                std::string below = key + "\\";
                for (const auto& k : fm.registry)
                    if (k.first.compare(0, below.size(), below) == 0) return;  // a key with subkeys stays
                fm.registry.erase(it);
            },
        .showFile = [](void* c, const char* text) { m(c).shown.push_back(text); },
        .showProgress = [](void* c, uint32_t position) { m(c).progress.push_back(position); },
        .betweenSteps = [](void* c) { ++m(c).holds; },
        .report = [](void* c, const char* line) { m(c).reports.push_back(line); },
        .pathExists =
            [](void* c, const char* path) {
                std::string f = m(c).full(path);
                m(c).lookups.push_back("exists " + f);
                return m(c).files.count(f) != 0 || m(c).folders.count(f) != 0;
            },
    };
    if (!wizard) {
        p.showFile = nullptr;
        p.showProgress = nullptr;
        p.betweenSteps = nullptr;
    }
    return p;
}
