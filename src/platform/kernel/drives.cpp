#include "platform/kernel/drives.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool current_loaded = false;
char current_letter = 'Z';
std::map<char, std::string> current_dirs;

// The current drive and folder start as those of the process's working folder.
void load_current() {
    if (current_loaded) return;
    current_loaded = true;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return;
    std::string w = windows_from_posix(cwd);
    current_letter = w[0];
    current_dirs[current_letter] = w.substr(2);
}

bool is_separator(char ch) { return ch == '\\' || ch == '/'; }

bool name_char_ok(unsigned char ch) {
    if (ch < 32) return false;
    switch (ch) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': return false;
    default: return true;
    }
}

// The entries of a POSIX folder (without "." and "..").
std::vector<std::string> list_folder(const std::string& posix) {
    std::vector<std::string> names;
    DIR* dir = opendir(posix.empty() ? "/" : posix.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The characters an alias takes from a host name: those of Windows-1252 that a Windows
// name may hold, upper-cased, without blanks and dots.
std::string alias_characters(const std::string& host, size_t most) {
    std::string out;
    for (char ch : ansi_from_utf8(host)) {
        if (out.size() == most) break;
        if (ch == '?' || ch == ' ' || ch == '.' || ch == '\\' || !name_char_ok(static_cast<unsigned char>(ch))) continue;
        out += ansi_upper(ch);
    }
    return out;
}

// Four hex digits of a hash of a text.
std::string hash_digits(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char ch : text) hash = (hash ^ ch) * 16777619u;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", (hash ^ (hash >> 16)) & 0xFFFF);
    return digits;
}

// Alias number n of a host name: up to two characters of its stem, four hex digits of a
// hash of the whole name, "~n", and up to three characters of its extension.
std::string alias_candidate(const std::string& host, int n) {
    const size_t dot = host.find_last_of('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    std::string alias = alias_characters(has_ext ? host.substr(0, dot) : host, 2) + hash_digits(host) + "~" + std::to_string(n);
    const std::string ext = has_ext ? alias_characters(host.substr(dot + 1), 3) : std::string();
    return ext.empty() ? alias : alias + "." + ext;
}

// The alias of the entry `name` of a folder whose entries (sorted) are `entries`: its
// first candidate that neither a name of the folder nor the alias of an entry before it
// already is, so that every entry has an alias of its own, and the same one each time.
std::string alias_in(const std::vector<std::string>& entries, const std::string& name) {
    const std::string first = alias_candidate(name, 1);
    std::vector<std::string> taken;
    for (const std::string& e : entries)
        if (host_name_sayable(e)) taken.push_back(ansi_from_utf8(e));
    auto is_taken = [&](const std::string& alias) {
        for (const std::string& t : taken)
            if (ansi_equal_nocase(t, alias)) return true;
        return false;
    };
    for (const std::string& e : entries) {
        if (e != name && !ansi_equal_nocase(alias_candidate(e, 1), first)) continue;
        int n = 1;
        while (is_taken(alias_candidate(e, n))) ++n;
        if (e == name) return alias_candidate(e, n);
        taken.push_back(alias_candidate(e, n));
    }
    return first;
}

// Runs of folders that one alias stands for, by the folder that holds the run: where a
// path of short names is longer than a Windows path may be, the folders below the drive
// are said by one alias ("TM3A9C~1" for "tmp/a/b/.../z"). A run's alias is made from a
// hash of its folders' path, so the same run has the same alias in every run of the
// player; a path is found by it once this process has said that path.
struct FolderRun {
    std::string alias;  // Windows-1252
    std::string run;    // the folders below the holder, "a/b/c"
};
std::map<std::string, std::vector<FolderRun>> folder_runs;

// The key of a holding folder: its POSIX path, "/" for the root.
std::string holder_key(const std::string& posix_dir) { return posix_dir.empty() ? std::string("/") : posix_dir; }

// The run of folders below `posix_dir` that `want` is the alias of, "" when none.
std::string folder_run_of(const std::string& posix_dir, const std::string& want) {
    auto it = folder_runs.find(holder_key(posix_dir));
    if (it == folder_runs.end()) return "";
    for (const FolderRun& r : it->second)
        if (ansi_equal_nocase(r.alias, want)) return r.run;
    return "";
}

// The alias of a run of folders below `posix_dir`, made once and kept: the first of its
// candidates that no entry of the holder has as its name or alias and no other run of
// the holder has.
std::string folder_run_alias(const std::string& posix_dir, const std::string& run) {
    std::vector<FolderRun>& runs = folder_runs[holder_key(posix_dir)];
    for (const FolderRun& r : runs)
        if (r.run == run) return r.alias;
    const std::vector<std::string> entries = list_folder(posix_dir.empty() ? std::string("/") : posix_dir);
    auto taken = [&](const std::string& alias) {
        for (const std::string& e : entries)
            if ((host_name_sayable(e) && ansi_equal_nocase(ansi_from_utf8(e), alias)) ||
                ansi_equal_nocase(alias_in(entries, e), alias))
                return true;
        for (const FolderRun& r : runs)
            if (ansi_equal_nocase(r.alias, alias)) return true;
        return false;
    };
    // Candidate n: up to two characters of the run's first folder, four hex digits of a
    // hash of the run, "~n".
    auto candidate = [&](int n) {
        return alias_characters(run.substr(0, run.find('/')), 2) + hash_digits(run) + "~" + std::to_string(n);
    };
    int n = 1;
    while (taken(candidate(n))) ++n;
    runs.push_back(FolderRun{candidate(n), run});
    return runs.back().alias;
}

// The entry of a POSIX folder that a Windows name stands for: the name itself, a name
// that differs from it only in case, the name whose alias it is, or the run of folders
// whose alias it is ("a/b/c"). Answers the entry (empty when none) and whether it was
// found by its alias.
std::string find_entry(const std::string& posix_dir, const std::string& want, bool* by_alias) {
    *by_alias = false;
    struct stat st;
    const std::string exact = utf8_from_ansi(want);
    if (lstat((posix_dir + "/" + exact).c_str(), &st) == 0) return exact;
    const std::vector<std::string> names = list_folder(posix_dir);
    for (const std::string& n : names)
        if (host_name_sayable(n) && ansi_equal_nocase(ansi_from_utf8(n), want)) return n;
    if (std::string run = folder_run_of(posix_dir, want); !run.empty()) {
        *by_alias = true;
        return run;
    }
    for (const std::string& n : names)
        if (host_name_has_alias(names, n, want)) {
            *by_alias = true;
            return n;
        }
    return "";
}

// What a long path leaves for a short name in it: a separator and eight, a dot and three
// characters.
constexpr size_t kShortNameRoom = 13;

// The host path and its Windows path of the last command-line name converted, so that a
// message about a file that is not there names it as the user gave it.
std::string given_host_path, given_windows_path;

} // namespace

bool host_name_sayable(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    // A name of ASCII characters is its own Windows-1252 spelling: only its characters
    // need looking at, which spares a listing of plain names two conversions per name.
    if (std::all_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return std::none_of(name.begin(), name.end(), [](char ch) {
            return ch == '\\' || !name_char_ok(static_cast<unsigned char>(ch));
        });
    const std::string ansi = ansi_from_utf8(name);
    if (utf8_from_ansi(ansi) != name) return false;
    for (unsigned char ch : ansi)
        if (ch == '\\' || !name_char_ok(ch)) return false;
    return true;
}

std::string host_name_alias(const std::string& posix_dir, const std::string& name) {
    return alias_in(list_folder(posix_dir), name);
}

std::string host_name_alias_in(const std::vector<std::string>& entries, const std::string& name) {
    return alias_in(entries, name);
}

bool host_name_has_alias(const std::vector<std::string>& entries, const std::string& name, const std::string& alias) {
    // Only a name whose first alias is the given one with "~1" can have it.
    const size_t tilde = alias.find('~');
    if (tilde == std::string::npos) return false;
    size_t digits_end = tilde + 1;
    while (digits_end < alias.size() && std::isdigit(static_cast<unsigned char>(alias[digits_end]))) ++digits_end;
    if (digits_end == tilde + 1) return false;
    const std::string first = alias.substr(0, tilde) + "~1" + alias.substr(digits_end);
    return ansi_equal_nocase(alias_candidate(name, 1), first) && ansi_equal_nocase(alias_in(entries, name), alias);
}

void drives_reset() {
    mapping_loaded = false;
    current_loaded = false;
    current_dirs.clear();
}
const ResetAtStart reset_at_start(drives_reset);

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
    if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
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
    // Each component as Windows can say it: a name that Windows-1252 or a Windows name
    // cannot hold is said by its alias, when the entry exists to have one.
    struct Component {
        std::string said;    // what the path holds
        std::string folder;  // the POSIX folder of an existing entry, which has an alias
        std::string name;
    };
    std::vector<Component> parts;
    const std::string rest = path.substr(best_len);
    std::string posix = path.substr(0, best_len);  // the folder of the component, "" for the root
    const bool relative = best_len == 0 && (rest.empty() || rest[0] != '/');
    size_t i = 0;
    for (;;) {
        size_t end = rest.find('/', i);
        if (end == std::string::npos) end = rest.size();
        const std::string name = rest.substr(i, end - i);
        Component c;
        c.said = ansi_from_utf8(name);
        if (!name.empty() && name != "." && name != "..") {
            const std::string folder = !posix.empty() ? posix : relative ? std::string(".") : std::string("/");
            struct stat st;
            if (lstat((folder + "/" + name).c_str(), &st) == 0) {
                c.folder = folder;
                c.name = name;
                if (!host_name_sayable(name)) c.said = host_name_alias(folder, name);
            }
        }
        parts.push_back(c);
        if (!name.empty()) posix = posix.empty() ? (relative ? name : "/" + name) : posix + "/" + name;
        if (end == rest.size()) break;
        i = end + 1;
    }
    auto joined = [&] {
        std::string out(1, best);
        out += ':';
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) out += '\\';
            out += parts[k].said;
        }
        if (out.size() == 2) out += '\\';
        return out;
    };
    std::string out = joined();
    // A path too long for Windows says its longest components by their aliases until it
    // fits, as short names would, with room left for a short name in it (when it is a
    // folder, the files in it can be named too).
    std::vector<Component*> by_length;
    for (Component& c : parts)
        if (!c.folder.empty()) by_length.push_back(&c);
    std::stable_sort(by_length.begin(), by_length.end(),
                     [](const Component* a, const Component* b) { return a->said.size() > b->said.size(); });
    for (Component* c : by_length) {
        if (out.size() + kShortNameRoom < static_cast<size_t>(MAX_PATH)) break;
        const std::string alias = host_name_alias(c->folder, c->name);
        if (alias.size() >= c->said.size()) continue;
        c->said = alias;
        out = joined();
    }
    // A path of short names that is still too long says a run of its folders, from the
    // drive's root down, by one alias: the shortest run that lets it fit.
    if (relative || out.size() + kShortNameRoom < static_cast<size_t>(MAX_PATH)) return out;
    size_t folders = 1;  // parts[0] is the empty part before the root's separator
    struct stat st;
    while (folders < parts.size() && !parts[folders].folder.empty() &&
           stat((parts[folders].folder + "/" + parts[folders].name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ++folders;
    // An alias is at most nine characters long ("AB12CD~99").
    constexpr size_t kRunAliasRoom = 9;
    size_t saved = 0;
    for (size_t end = 2; end <= folders; ++end) {
        saved += parts[end - 1].said.size() + 1;
        if (out.size() - saved + kRunAliasRoom + 1 + kShortNameRoom >= static_cast<size_t>(MAX_PATH)) continue;
        std::string run = parts[1].name;
        for (size_t k = 2; k < end; ++k) run += "/" + parts[k].name;
        Component c;
        c.said = folder_run_alias(parts[1].folder, run);
        parts.erase(parts.begin() + 1, parts.begin() + static_cast<std::ptrdiff_t>(end));
        parts.insert(parts.begin() + 1, c);
        return joined();
    }
    return out;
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

std::vector<uint32_t> code_points_of_utf8(const std::string& text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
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
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + len > text.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        i += ok ? len : 1;
        out.push_back(ok ? cp : 0xFFFD);
    }
    return out;
}

std::string ansi_from_utf8(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return text;
    std::string out;
    for (uint32_t cp : code_points_of_utf8(text)) {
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

char ansi_upper(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
    switch (c) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return ch;
    }
}

bool ansi_equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ansi_upper(a[i]) != ansi_upper(b[i])) return false;
    return true;
}

char current_drive() {
    load_current();
    return current_letter;
}

std::string drive_current_dir(char letter) {
    load_current();
    auto it = current_dirs.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return it == current_dirs.end() ? std::string("\\") : it->second;
}

void set_drive_current_dir(char letter, const std::string& dir) {
    load_current();
    current_dirs[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = dir;
}

void set_current_drive(char letter) {
    load_current();
    current_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

bool full_windows_path(const std::string& path, std::string* out, unsigned* error) {
    *error = 0;
    if (path.empty()) {
        *error = 123;
        return false;
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // UNC names reach no mapped drive.
        *error = 3;
        return false;
    }
    char letter;
    std::string rest;
    if (path.size() >= 2 && path[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(path[0]))) {
            *error = 123;
            return false;
        }
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        rest = path.substr(2);
    } else {
        letter = current_drive();
        rest = path;
    }
    std::string base = (!rest.empty() && is_separator(rest[0])) ? std::string() : drive_current_dir(letter);
    std::string whole = base + "\\" + rest;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < whole.size()) {
        while (i < whole.size() && is_separator(whole[i])) ++i;
        size_t start = i;
        while (i < whole.size() && !is_separator(whole[i])) ++i;
        if (i == start) break;
        std::string part = whole.substr(start, i - start);
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result(1, letter);
    result += ":";
    for (const std::string& p : parts) {
        result += '\\';
        result += p;
    }
    bool trailing = !rest.empty() && is_separator(rest.back()) && !parts.empty();
    if (parts.empty() || trailing) result += "\\";
    *out = result;
    return true;
}

namespace {

unsigned resolve_full_path(const std::string& full, ResolvedPath* out);

} // namespace

unsigned resolve_path(const std::string& path, ResolvedPath* out) {
    *out = ResolvedPath{};
    std::string full;
    unsigned error;
    if (!full_windows_path(path, &full, &error)) return error;
    if (full.size() >= static_cast<size_t>(MAX_PATH)) return 206;
    return resolve_full_path(full, out);
}

std::string fitting_windows_path(const std::string& path) {
    std::string full;
    unsigned error;
    if (!full_windows_path(path, &full, &error)) return path;
    if (full.size() + kShortNameRoom < static_cast<size_t>(MAX_PATH)) return full;
    ResolvedPath r;
    if (resolve_full_path(full, &r) != 0 || !r.parent_exists) return full;
    std::string fitting = windows_from_posix(r.posix);
    if (full.back() == '\\' && fitting.back() != '\\') fitting += '\\';
    return fitting;
}

namespace {

unsigned resolve_full_path(const std::string& full, ResolvedPath* out) {
    auto root = drive_root(full[0]);
    if (!root) return 3;
    std::vector<std::string> parts;
    size_t i = 3;
    while (i < full.size()) {
        size_t end = full.find('\\', i);
        if (end == std::string::npos) end = full.size();
        if (end > i) parts.push_back(full.substr(i, end - i));
        i = end + 1;
    }
    for (const std::string& p : parts) {
        if (p.size() > 255) return 206;
        for (unsigned char ch : p)
            if (!name_char_ok(ch)) return 123;
    }
    std::string posix = *root;
    std::string windows = full.substr(0, 2);
    bool present = true;
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& want = parts[k];
        std::string found;
        bool by_alias = false;
        if (present) {
            found = find_entry(posix, want, &by_alias);
            if (k + 1 == parts.size()) out->parent_exists = true;
            if (found.empty()) {
                present = false;
            } else if (k + 1 < parts.size()) {
                struct stat st2;
                if (stat((posix + "/" + found).c_str(), &st2) != 0 || !S_ISDIR(st2.st_mode)) present = false;
            }
        }
        const std::string posix_folder = posix.empty() ? std::string("/") : posix;
        std::string piece = found.empty() ? utf8_from_ansi(want) : found;
        posix += '/';
        posix += piece;
        // An entry found by its alias, or one that Windows cannot say, keeps its alias.
        windows += "\\";
        if (found.empty() || by_alias) windows += want;
        else windows += host_name_sayable(found) ? ansi_from_utf8(found) : host_name_alias(posix_folder, found);
    }
    if (parts.empty()) {
        out->parent_exists = true;
        windows += "\\";
    } else if (full.back() == '\\') {
        windows += "\\";
    }
    out->exists = present;
    out->posix = posix.empty() ? std::string("/") : posix;
    out->windows = windows;
    return 0;
}

} // namespace

std::string errno_text(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string windows_path_of_host(const std::string& given) {
    // Quotes around the name are taken off, unless a host file has the quoted name.
    struct stat st;
    const bool quoted = given.size() >= 2 && given.front() == '"' && given.back() == '"';
    const std::string host = quoted && lstat(given.c_str(), &st) != 0 ? given.substr(1, given.size() - 2) : given;
    std::string absolute = host;
    // A Windows path with its drive ("Z:\\course\\intro.qpp") is taken as it stands,
    // unless a host file of that name is there.
    if (host.size() >= 3 && std::isalpha(static_cast<unsigned char>(host[0])) && host[1] == ':' &&
        (host[2] == '\\' || host[2] == '/') && lstat(host.c_str(), &st) != 0)
        return host;
    if (!host.empty() && host[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + (cwd[1] ? "/" : "") + host;
    }
    given_host_path = absolute;
    given_windows_path = windows_from_posix(absolute);
    return given_windows_path;
}

std::string host_path_of(const std::string& windows) {
    std::string full;
    unsigned error;
    if (!full_windows_path(windows, &full, &error)) return utf8_from_ansi(windows);
    if (!given_windows_path.empty() && ansi_equal_nocase(full, given_windows_path)) return given_host_path;
    ResolvedPath r;
    if (resolve_path(full, &r) == 0) return r.posix;
    return posix_from_windows(full).value_or(utf8_from_ansi(windows));
}

std::string drive_c_problem() {
    load_mapping();
    const std::string root = roots['C'];
    const char* named = std::getenv("QUILLORA_DRIVE_C");
    const std::string what = "drive C: " + root + (named && *named ? " (QUILLORA_DRIVE_C)" : "");
    // The reason a missing folder cannot be made is the one its making met.
    errno = 0;
    const bool made = make_posix_dirs(root);
    const int made_error = errno;
    struct stat st {};
    if (stat(root.c_str(), &st) != 0)
        return what + " cannot be made: " + errno_text(made || !made_error ? errno : made_error);
    if (!S_ISDIR(st.st_mode)) return what + " is a file, not a folder";
    return "";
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
