#include "platform/reg/registry.h"

#include "platform/handles.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

constexpr size_t max_key_name = 255;
constexpr size_t max_value_name = 16383;

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return fold(x) < fold(y);
        });
    }
    static unsigned char fold(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
    }
};

bool same_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !NoCase()(a, b) && !NoCase()(b, a);
}

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::map<std::string, std::unique_ptr<Key>, NoCase> subkeys;

    Value* value(const std::string& n) {
        for (Value& v : values)
            if (same_nocase(v.name, n)) return &v;
        return nullptr;
    }
};

// The two stored roots; HKEY_CLASSES_ROOT is a path under the first.
constexpr int machine = 0;
constexpr int user = 1;
const char* const root_names[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
const char* const classes_path = "SOFTWARE\\Classes";

struct Store {
    std::string posix;  // the file the tree was read from
    bool loaded = false;
    bool exists = false;
    struct timespec mtime = {};
    off_t size = 0;
    bool damaged = false;
    Key roots[2];
};

Store& store() {
    static Store s;
    return s;
}

// An open key: its root and the names of the keys down to it, looked up at each use so
// that a deleted key is noticed.
struct OpenKey {
    int root = machine;
    std::vector<std::string> path;
};

HandleTable<OpenKey>& open_keys() {
    static HandleTable<OpenKey> table(HandleKind::key);
    return table;
}

std::string registry_file() {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    ResolvedPath r;
    if (resolve_path(std::string(windows) + "\\REGISTRY.REG", &r) != 0) return {};
    return r.posix;
}

std::vector<std::string> split_path(const std::string& text) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find('\\', i);
        if (end == std::string::npos) end = text.size();
        if (end > i) parts.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// --- the file ------------------------------------------------------------------------------

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text from position i (at the opening quote): the text in ANSI and the position
// after the closing quote; false when it is not closed.
bool parse_quoted(const std::string& line, size_t* i, std::string* out) {
    std::string utf8;
    size_t p = *i + 1;
    for (; p < line.size() && line[p] != '"'; ++p) {
        if (line[p] == '\\') {
            if (++p >= line.size()) return false;
        }
        utf8 += line[p];
    }
    if (p >= line.size()) return false;
    *i = p + 1;
    *out = ansi_from_utf8(utf8);
    return true;
}

bool parse_hex_bytes(const std::string& text, std::vector<BYTE>* out) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        if (i + 1 >= text.size()) return false;
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size()) {
            if (text[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool parse_data(const std::string& text, Value* v) {
    if (!text.empty() && text[0] == '"') {
        size_t i = 0;
        std::string s;
        if (!parse_quoted(text, &i, &s) || i != text.size()) return false;
        v->type = REG_SZ;
        v->data.assign(s.begin(), s.end());
        v->data.push_back(0);
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t n = 0;
        for (char c : digits) {
            int d = hex_digit(c);
            if (d < 0) return false;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        v->type = REG_DWORD;
        v->data = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                   static_cast<BYTE>(n >> 24)};
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        v->type = REG_BINARY;
        return parse_hex_bytes(text.substr(4), &v->data);
    }
    if (text.rfind("hex(", 0) == 0) {
        size_t close = text.find("):", 4);
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = hex_digit(text[i]);
            if (d < 0) return false;
            type = type * 16 + static_cast<uint32_t>(d);
        }
        v->type = type;
        return parse_hex_bytes(text.substr(close + 2), &v->data);
    }
    return false;
}

Key* walk(Key* from, const std::vector<std::string>& path, bool create) {
    Key* k = from;
    for (const std::string& part : path) {
        auto it = k->subkeys.find(part);
        if (it == k->subkeys.end()) {
            if (!create) return nullptr;
            auto made = std::make_unique<Key>();
            made->name = part;
            it = k->subkeys.emplace(part, std::move(made)).first;
        }
        k = it->second.get();
    }
    return k;
}

// A header's key path as a root and names; HKEY_CLASSES_ROOT is read as its place
// under HKEY_LOCAL_MACHINE.
bool header_path(const std::string& text, int* root, std::vector<std::string>* path) {
    std::vector<std::string> parts = split_path(text);
    if (parts.empty()) return false;
    if (same_nocase(parts[0], "HKEY_CLASSES_ROOT")) {
        *root = machine;
        std::vector<std::string> full = split_path(classes_path);
        full.insert(full.end(), parts.begin() + 1, parts.end());
        *path = full;
        return true;
    }
    for (int r = 0; r < 2; ++r)
        if (same_nocase(parts[0], root_names[r])) {
            *root = r;
            path->assign(parts.begin() + 1, parts.end());
            return true;
        }
    return false;
}

void parse_file(const std::string& text, Store* s) {
    Key* current = nullptr;
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        i = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            if (line == "REGEDIT4") continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            int root = machine;
            std::vector<std::string> path;
            if (line.back() != ']' || !header_path(line.substr(1, line.size() - 2), &root, &path)) {
                s->damaged = true;
                current = nullptr;
                continue;
            }
            current = walk(&s->roots[root], path, true);
            continue;
        }
        Value v;
        size_t pos = 0;
        if (line[0] == '@') pos = 1;
        else if (line[0] != '"' || !parse_quoted(line, &pos, &v.name)) {
            s->damaged = true;
            continue;
        }
        if (!current || pos >= line.size() || line[pos] != '=' || !parse_data(line.substr(pos + 1), &v)) {
            s->damaged = true;
            continue;
        }
        if (Value* old = current->value(v.name)) *old = std::move(v);
        else current->values.push_back(std::move(v));
    }
}

std::string quoted(const std::string& ansi) {
    std::string out = "\"";
    for (char c : utf8_from_ansi(ansi)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A text value is written in quotes when it reads back the same: one zero at its end and
// no other control character.
bool plain_text(const Value& v) {
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i)
        if (v.data[i] < 0x20) return false;
    return true;
}

std::string data_text(const Value& v) {
    if (plain_text(v)) return quoted(std::string(v.data.begin(), v.data.end() - 1));
    char buf[16];
    if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24);
        return buf;
    }
    std::string out;
    if (v.type == REG_BINARY) out = "hex:";
    else {
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out = buf;
    }
    for (size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
        out += buf;
    }
    return out;
}

void write_key(const Key& k, const std::string& path, std::string* out) {
    if (!k.values.empty() || k.subkeys.empty()) {
        *out += "\r\n[" + utf8_from_ansi(path) + "]\r\n";
        for (const Value& v : k.values) *out += (v.name.empty() ? "@" : quoted(v.name)) + "=" + data_text(v) + "\r\n";
    }
    for (const auto& [name, sub] : k.subkeys) write_key(*sub, path + "\\" + sub->name, out);
}

// The tree as the file now holds it, read again when the file changed.
Store& current() {
    Store& s = store();
    std::string posix = registry_file();
    struct stat st {};
    bool exists = !posix.empty() && stat(posix.c_str(), &st) == 0;
    if (s.loaded && s.posix == posix && s.exists == exists &&
        (!exists || (st.st_mtim.tv_sec == s.mtime.tv_sec && st.st_mtim.tv_nsec == s.mtime.tv_nsec &&
                     st.st_size == s.size)))
        return s;
    s.posix = posix;
    s.loaded = true;
    s.exists = exists;
    s.mtime = exists ? st.st_mtim : timespec{};
    s.size = exists ? st.st_size : 0;
    s.damaged = false;
    for (Key& root : s.roots) root = Key();
    s.roots[machine].name = root_names[machine];
    s.roots[user].name = root_names[user];
    std::string text;
    if (exists && read_regular_file(posix, &text) == 0) parse_file(text, &s);
    return s;
}

// Writes the whole tree; on failure the tree is read from the file again at the next use.
LONG save(Store& s) {
    std::string text = "REGEDIT4\r\n";
    for (const Key& root : s.roots) write_key(root, root.name, &text);
    s.loaded = false;
    if (s.posix.empty()) return ERROR_PATH_NOT_FOUND;
    std::string temp = s.posix + ".~wr";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return static_cast<LONG>(error_from_errno(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            LONG error = static_cast<LONG>(error_from_errno(errno));
            close(fd);
            unlink(temp.c_str());
            return error;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), s.posix.c_str()) != 0) {
        LONG error = static_cast<LONG>(error_from_errno(errno));
        unlink(temp.c_str());
        return error;
    }
    struct stat st {};
    if (stat(s.posix.c_str(), &st) == 0) {
        s.loaded = true;
        s.exists = true;
        s.mtime = st.st_mtim;
        s.size = st.st_size;
    }
    return ERROR_SUCCESS;
}

// --- keys ------------------------------------------------------------------------------------

// The root and path a handle stands for; false for a handle that is not a key.
bool key_path(HKEY key, OpenKey* out) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        out->root = key == HKEY_LOCAL_MACHINE ? machine : user;
        out->path.clear();
        return true;
    }
    if (key == HKEY_CLASSES_ROOT) {
        out->root = machine;
        out->path = split_path(classes_path);
        return true;
    }
    const OpenKey* open = open_keys().get(key);
    if (!open) return false;
    *out = *open;
    return true;
}

// The key a handle stands for in the tree, or an error.
LONG find_key(Store& s, HKEY key, Key** out, OpenKey* where = nullptr) {
    OpenKey at;
    if (!key_path(key, &at)) return ERROR_INVALID_HANDLE;
    // The classes key is there even while nothing was written under it.
    Key* k = walk(&s.roots[at.root], at.path, key == HKEY_CLASSES_ROOT);
    if (!k) return ERROR_KEY_DELETED;
    *out = k;
    if (where) *where = at;
    return ERROR_SUCCESS;
}

LONG check_names(const std::vector<std::string>& parts) {
    for (const std::string& p : parts)
        if (p.size() > max_key_name) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

HKEY new_handle(const OpenKey& at, const std::vector<std::string>& parts) {
    auto open = std::make_unique<OpenKey>(at);
    open->path.insert(open->path.end(), parts.begin(), parts.end());
    return static_cast<HKEY>(open_keys().add(std::move(open)));
}

// Copies a name into a caller's buffer whose size counts the zero; the size comes back
// as the name's length.
LONG copy_name(const std::string& name, LPSTR buffer, DWORD* size) {
    if (!buffer || !size) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG copy_data(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
    if (type) *type = v.type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// What opening and creating start from: the key a handle names and the path below it.
struct Target {
    Key* key = nullptr;
    OpenKey at;
    std::vector<std::string> parts;
};

LONG find_target(Store& s, HKEY key, LPCSTR sub_key, HKEY* result, Target* t) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (LONG e = find_key(s, key, &t->key, &t->at)) return e;
    t->parts = split_path(sub_key ? sub_key : "");
    return check_names(t->parts);
}

} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, HKEY* result) {
    Store& s = current();
    Target t;
    if (LONG e = find_target(s, key, sub_key, result, &t)) return e;
    if (!walk(t.key, t.parts, false)) return ERROR_FILE_NOT_FOUND;
    *result = new_handle(t.at, t.parts);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*, HKEY* result,
                     DWORD* disposition) {
    Store& s = current();
    Target t;
    if (LONG e = find_target(s, key, sub_key, result, &t)) return e;
    const bool existed = walk(t.key, t.parts, false) != nullptr;
    if (!existed) {
        if (s.damaged) return ERROR_BADDB;
        walk(t.key, t.parts, true);
        if (LONG e = save(s)) return e;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = new_handle(t.at, t.parts);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    return open_keys().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    Store& s = current();
    Key* k = nullptr;
    if (LONG e = find_key(s, key, &k)) return e;
    const Value* v = k->value(value_name ? value_name : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    return copy_data(*v, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::string name = value_name ? value_name : "";
    if (name.size() > max_value_name) return ERROR_INVALID_PARAMETER;
    Store& s = current();
    Key* k = nullptr;
    if (LONG e = find_key(s, key, &k)) return e;
    if (s.damaged) return ERROR_BADDB;
    Value* v = k->value(name);
    if (!v) {
        k->values.push_back(Value{name, type, {}});
        v = &k->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    return save(s);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD*, LPSTR class_name, DWORD* class_size,
                   FILETIME* last_write) {
    Store& s = current();
    Key* k = nullptr;
    if (LONG e = find_key(s, key, &k)) return e;
    if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(k->subkeys.begin(), static_cast<long>(index));
    if (LONG e = copy_name(it->second->name, name, name_size)) return e;
    if (class_name && class_size && *class_size) class_name[0] = 0;
    if (class_size) *class_size = 0;
    if (last_write) *last_write = FILETIME{};
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD*, DWORD* type, BYTE* data,
                   DWORD* data_size) {
    Store& s = current();
    Key* k = nullptr;
    if (LONG e = find_key(s, key, &k)) return e;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (LONG e = copy_name(v.name, name, name_size)) return e;
    return copy_data(v, type, data, data_size);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    Store& s = current();
    Key* k = nullptr;
    OpenKey at;
    if (LONG e = find_key(s, key, &k, &at)) return e;
    std::vector<std::string> parts = split_path(sub_key ? sub_key : "");
    // The key itself goes when no subkey is named: its parent is found from its path.
    std::vector<std::string> full = at.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty()) return ERROR_ACCESS_DENIED;
    Key* parent = walk(&s.roots[at.root], std::vector<std::string>(full.begin(), full.end() - 1), false);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(full.back());
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    if (s.damaged) return ERROR_BADDB;
    parent->subkeys.erase(it);
    return save(s);
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
    Store& s = current();
    Key* k = nullptr;
    if (LONG e = find_key(s, key, &k)) return e;
    const std::string name = value_name ? value_name : "";
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return same_nocase(v.name, name); });
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    if (s.damaged) return ERROR_BADDB;
    k->values.erase(it);
    return save(s);
}

} // namespace win
