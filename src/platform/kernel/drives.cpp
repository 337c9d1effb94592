#include "platform/kernel/drives.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace win {

namespace {

bool mapping_loaded = false;
std::map<char, std::string> roots;

std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void load_mapping() {
    if (mapping_loaded) return;
    mapping_loaded = true;
    roots.clear();
    roots['Z'] = "";
    std::string c;
    if (const char* env = std::getenv("QUILLORA_DRIVE_C"); env && *env) {
        c = env;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        c = std::string(xdg) + "/quillora/drive_c";
    } else {
        const char* home = std::getenv("HOME");
        c = std::string(home && *home ? home : "/tmp") + "/.local/share/quillora/drive_c";
    }
    roots['C'] = strip_trailing_slashes(c);
    for (char letter = 'A'; letter <= 'Y'; ++letter) {
        if (letter == 'C') continue;
        std::string name = std::string("QUILLORA_DRIVE_") + letter;
        if (const char* env = std::getenv(name.c_str()); env && *env)
            roots[letter] = strip_trailing_slashes(env);
    }
}

// The Windows-1252 characters 0x80-0x9F as Unicode code points (0 where undefined).
const uint16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void drives_reset() { mapping_loaded = false; }

std::optional<std::string> drive_root(char letter) {
    load_mapping();
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto it = roots.find(letter);
    if (it == roots.end()) return std::nullopt;
    if (letter == 'C') make_posix_dirs(it->second);
    return it->second;
}

std::optional<std::string> posix_from_windows(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return std::nullopt;
    auto root = drive_root(path[0]);
    if (!root) return std::nullopt;
    std::string rest = utf8_from_ansi(path.substr(2));
    for (char& ch : rest)
        if (ch == '\\') ch = '/';
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    std::string out = *root + rest;
    return out.empty() ? std::string("/") : out;
}

std::string windows_from_posix(const std::string& path) {
    load_mapping();
    char best = 'Z';
    size_t best_len = 0;
    for (const auto& [letter, root] : roots) {
        if (root.empty()) continue;
        if (path.compare(0, root.size(), root) == 0 &&
            (path.size() == root.size() || path[root.size()] == '/') && root.size() > best_len) {
            best = letter;
            best_len = root.size();
        }
    }
    std::string rest = ansi_from_utf8(path.substr(best_len));
    for (char& ch : rest)
        if (ch == '/') ch = '\\';
    if (rest.empty()) rest = "\\";
    return std::string(1, best) + ":" + rest;
}

std::string utf8_from_ansi(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0xA0) {
            uint16_t cp = cp1252_high[ch - 0x80];
            put_utf8(out, cp ? cp : '?');
        } else {
            put_utf8(out, ch);
        }
    }
    return out;
}

std::string ansi_from_utf8(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t len;
        if (ch < 0x80) {
            cp = ch;
            len = 1;
        } else if ((ch & 0xE0) == 0xC0) {
            cp = ch & 0x1F;
            len = 2;
        } else if ((ch & 0xF0) == 0xE0) {
            cp = ch & 0x0F;
            len = 3;
        } else if ((ch & 0xF8) == 0xF0) {
            cp = ch & 0x07;
            len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        if (i + len > text.size()) {
            out += '?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        i += ok ? len : 1;
        if (!ok) {
            out += '?';
            continue;
        }
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (cp1252_high[k] == cp && cp != 0) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

bool make_posix_dirs(const std::string& path) {
    if (path.empty()) return true;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_posix_dirs(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace win
