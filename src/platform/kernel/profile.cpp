#include "platform/kernel/profile.h"

#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"
#include "platform/print/print.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

// The [intl] section of an English-language system, read while WIN.INI is missing.
const char* const default_win_ini =
    "[intl]\r\n"
    "iCountry=1\r\n"
    "sCountry=United States\r\n"
    "sLanguage=enu\r\n"
    "sList=,\r\n"
    "iMeasure=1\r\n"
    "iDate=0\r\n"
    "sDate=/\r\n"
    "sShortDate=M/d/yy\r\n"
    "sLongDate=dddd, MMMM d, yyyy\r\n"
    "iTime=0\r\n"
    "sTime=:\r\n"
    "iTLZero=0\r\n"
    "s1159=AM\r\n"
    "s2359=PM\r\n"
    "sDecimal=.\r\n"
    "sThousand=,\r\n"
    "iDigits=2\r\n"
    "iLZero=1\r\n"
    "sCurrency=$\r\n"
    "iCurrency=0\r\n"
    "iCurrDigits=2\r\n"
    "iNegCurr=0\r\n";

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// A value between a pair of double or single quotes, without them.
std::string unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

struct Line {
    std::string raw;     // as stored, without its line end
    int kind = 0;        // 0 other, 1 section header, 2 key
    std::string name;    // section or key name (trimmed)
    std::string stored;  // a key's value as stored, trimmed
    std::string value;   // what a read answers: the stored value without its quotes
};

struct Profile {
    std::vector<Line> lines;
};

// Lines end with CR LF, LF or a CR alone.
void parse(const std::string& text, Profile* p) {
    p->lines.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) end = text.size();
        Line line;
        line.raw = text.substr(i, end - i);
        size_t next = end;
        if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        std::string t = trim(line.raw);
        if (!t.empty() && t[0] == '[') {
            // A header without its closing bracket starts no section: the keys after it stay
            // in the section before.
            size_t close = t.find(']');
            if (close != std::string::npos) {
                line.kind = 1;
                line.name = trim(t.substr(1, close - 1));
            }
        } else if (!t.empty() && t[0] != ';') {
            size_t eq = t.find('=');
            if (eq != std::string::npos) {
                line.kind = 2;
                line.name = trim(t.substr(0, eq));
                line.stored = trim(t.substr(eq + 1));
                line.value = unquote(line.stored);
            }
        }
        p->lines.push_back(line);
        i = next;
    }
}

// The POSIX path of a profile file; a bare name is in the Windows folder.
bool profile_path(LPCSTR file_name, ResolvedPath* out) {
    if (!file_name || !*file_name) return false;
    std::string name = file_name;
    if (name.find_first_of("\\/:") == std::string::npos) {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);
        name = std::string(windows) + "\\" + name;
    }
    unsigned error = resolve_path(name, out);
    if (error) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool load(LPCSTR file_name, Profile* p, bool win_ini) {
    ResolvedPath r;
    std::string text;
    if (profile_path(file_name, &r) && r.exists && read_regular_file(r.posix, &text) == 0) {
        parse(text, p);
        return true;
    }
    if (win_ini) {
        parse(default_win_ini, p);
        return true;
    }
    parse("", p);
    return false;
}

// Index of the header of the first section called `section`, or -1.
int find_section(const Profile& p, const std::string& section) {
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == 1 && ansi_equal_nocase(p.lines[i].name, section)) return static_cast<int>(i);
    return -1;
}

// One past the last line of the section whose header is at `header`.
size_t section_end(const Profile& p, int header) {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < p.lines.size() && p.lines[i].kind != 1) ++i;
    return i;
}

int find_key(const Profile& p, int header, const std::string& key) {
    size_t end = section_end(p, header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (p.lines[i].kind == 2 && ansi_equal_nocase(p.lines[i].name, key)) return static_cast<int>(i);
    return -1;
}

// Copies a list of names, each ending with a zero, the list with a second zero (an empty
// list is a single zero); a list that does not fit is cut and ends with two zeros, and
// size - 2 is answered.
DWORD copy_list(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

DWORD copy_value(const std::string& value, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    size_t len = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), len);
    buffer[len] = 0;
    return static_cast<DWORD>(len);
}

DWORD get_string(const Profile& p, LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) {
    std::vector<std::string> names;
    if (!section) {
        for (const Line& l : p.lines)
            if (l.kind == 1) names.push_back(l.name);
        return copy_list(names, buffer, size);
    }
    // The names asked for are compared without their surrounding blanks, as stored names are.
    int header = find_section(p, trim(section));
    if (!key && header >= 0) {
        size_t end = section_end(p, header);
        for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
            if (p.lines[i].kind == 2) names.push_back(p.lines[i].name);
        if (!names.empty()) return copy_list(names, buffer, size);
    }
    int at = header >= 0 && key ? find_key(p, header, trim(key)) : -1;
    if (at >= 0) return copy_value(p.lines[static_cast<size_t>(at)].value, buffer, size);
    // A missing key, or the key list of a section that is missing or has no keys, gives
    // the default without its trailing blanks and, like a stored value, without the quotes
    // around it.
    std::string def = default_value ? default_value : "";
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
    return copy_value(unquote(def), buffer, size);
}

// The value of a digit in a base up to 16, or -1.
int digit_value(char c, int base) {
    int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
    return v < base ? v : -1;
}

// A number as the system reads one: blanks, a sign, then decimal digits or, after a small
// "0x", "0o" or "0b", hexadecimal, octal or binary ones, up to the first other character;
// it wraps around at 32 bits.
UINT parse_int(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
        base = p[1] == 'x' ? 16 : (p[1] == 'o' ? 8 : 2);
        p += 2;
    }
    uint32_t v = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    return negative ? 0u - v : v;
}

// The text get_string answers, read as a number: the value of the key, or the first name of
// the list a null section or key asks for; only its first 29 characters count. Nothing
// gives the default.
UINT get_int(const Profile& p, LPCSTR section, LPCSTR key, INT default_value) {
    char text[30];
    if (get_string(p, section, key, "", text, sizeof text) == 0) return static_cast<UINT>(default_value);
    return parse_int(text);
}

// A file that a write changes is written anew, as the system writes its settings files:
// every line without its surrounding blanks and ended by CR LF, a header as its name in
// brackets, a key as its name, "=" and its stored value, and without blank lines. It goes
// through a temporary file beside it, renamed over the old one, so that a failed write
// never leaves half a settings file.
bool store(const ResolvedPath& r, const Profile& p) {
    std::string text;
    for (const Line& line : p.lines) {
        std::string written = line.kind == 1   ? "[" + line.name + "]"
                              : line.kind == 2 ? line.name + "=" + line.stored
                                               : trim(line.raw);
        if (!written.empty()) text += written + "\r\n";
    }
    std::string temp = r.posix + ".~wr";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(error_from_errno(errno));
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(error_from_errno(errno));
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), r.posix.c_str()) != 0) {
        SetLastError(error_from_errno(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

BOOL write_string(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name, bool win_ini) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ResolvedPath r;
    if (!profile_path(file_name, &r)) return FALSE;
    if (!r.exists && !r.parent_exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    Profile p;
    std::string text;
    if (r.exists) {
        if (const DWORD error = read_regular_file(r.posix, &text)) {
            SetLastError(error);
            return FALSE;
        }
    }
    // A first write to WIN.INI starts from the section that reads were given.
    if (!r.exists && win_ini) text = default_win_ini;
    parse(text, &p);
    auto key_line = [](const std::string& name, const std::string& stored) {
        Line l;
        l.kind = 2;
        l.name = name;
        l.stored = stored;
        return l;
    };
    // The key and the value are written without blanks around them, which reads drop.
    const std::string value_written = value ? trim(value) : std::string();
    // Deleting what is not there, or writing the value a key holds, leaves the file as it is.
    int header = find_section(p, trim(section));
    if (!key) {
        if (header < 0) return TRUE;
        p.lines.erase(p.lines.begin() + header, p.lines.begin() + static_cast<long>(section_end(p, header)));
        return store(r, p) ? TRUE : FALSE;
    }
    int at = header >= 0 ? find_key(p, header, trim(key)) : -1;
    if (!value) {
        if (at < 0) return TRUE;
        p.lines.erase(p.lines.begin() + at);
        return store(r, p) ? TRUE : FALSE;
    }
    if (at >= 0) {
        // The line is written in place under the file's own spelling of the key.
        Line& line = p.lines[static_cast<size_t>(at)];
        if (line.stored == value_written) return TRUE;
        line = key_line(line.name, value_written);
    } else if (header >= 0) {
        // At the end of the section (its blank lines are not written).
        const auto end = p.lines.begin() + static_cast<long>(section_end(p, header));
        p.lines.insert(end, key_line(trim(key), value_written));
    } else {
        Line h;
        h.kind = 1;
        h.name = trim(section);
        p.lines.push_back(h);
        p.lines.push_back(key_line(trim(key), value_written));
    }
    return store(r, p) ? TRUE : FALSE;
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
    Profile p;
    load(file_name, &p, false);
    return get_string(p, section, key, default_value, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
    Profile p;
    load(file_name, &p, false);
    return get_int(p, section, key, default_value);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
    return write_string(section, key, value, file_name, false);
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) {
    Profile p;
    load("WIN.INI", &p, true);
    // Without a device of its own, WIN.INI names the default printer of CUPS.
    if (section && key && ansi_equal_nocase(trim(section), "windows") && ansi_equal_nocase(trim(key), "device")) {
        int header = find_section(p, "windows");
        if (header < 0 || find_key(p, header, "device") < 0) {
            std::string device = print::default_device();
            if (!device.empty()) return copy_value(device, buffer, size);
        }
    }
    return get_string(p, section, key, default_value, buffer, size);
}

UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value) {
    Profile p;
    load("WIN.INI", &p, true);
    return get_int(p, section, key, default_value);
}

BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    return write_string(section, key, value, "WIN.INI", true);
}

} // namespace win
