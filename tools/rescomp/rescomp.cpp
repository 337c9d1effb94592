// The resource compiler: turns the readable resource sources of resources/ into the
// tables that are linked into the player (see src/platform/kernel/resdata.h).
//
//   quillora-rescomp OUTPUT.cpp SOURCE.txt...
//
// A source holds blocks; '#' starts a comment outside quotes.
//   strings                      string table entries, one a line: ID TEXT
//   ...                          (TEXT runs to the end of the line, C escapes allowed)
//   end
//   resource TYPE ID             a resource; TYPE and ID are numbers or names
//   u8 N | u16 N | u32 N | i16 N | i32 N   little-endian integers
//   str "TEXT"                   text with its terminating zero
//   text "TEXT"                  text without a zero
//   file PATH                    the bytes of a file (relative to the source)
//   pad2                         a zero byte when the size so far is odd
//   end
// Texts are written in UTF-8 and stored in Windows-1252.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resource {
    std::string type, name;
    std::vector<uint8_t> data;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

std::string to_cp1252(const std::string& utf8, const std::string& where) {
    static const uint16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else fail(where, "text is not UTF-8 that Windows-1252 can hold");
        if (i + len > utf8.size()) fail(where, "truncated UTF-8");
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += len;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) { out += static_cast<char>(cp); continue; }
        int found = -1;
        for (int k = 0; k < 32; ++k) if (high[k] == cp) found = k;
        if (found < 0) fail(where, "character outside Windows-1252");
        out += static_cast<char>(0x80 + found);
    }
    return out;
}

// Undoes C escapes: \n \t \r \\ \" \xNN.
std::string unescape(const std::string& s, const std::string& where) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') { out += s[i]; continue; }
        if (++i >= s.size()) fail(where, "dangling backslash");
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            if (i + 2 >= s.size()) fail(where, "short \\x escape");
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default: fail(where, "unknown escape");
        }
    }
    return out;
}

std::string strip_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && quoted) { ++i; continue; }
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string quoted_arg(const std::string& rest, const std::string& where) {
    std::string t = trim(rest);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') fail(where, "expected a quoted text");
    return to_cp1252(unescape(t.substr(1, t.size() - 2), where), where);
}

void put_int(std::vector<uint8_t>& out, long long v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool is_number(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string c_string(const std::string& bytes) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') out += static_cast<char>(c);
        else { std::snprintf(buf, sizeof buf, "\\%03o", c); out += buf; }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillora-rescomp OUTPUT.cpp SOURCE.txt...\n");
        return 2;
    }
    std::map<uint32_t, std::string> strings;
    std::vector<Resource> resources;
    for (int a = 2; a < argc; ++a) {
        std::string path = argv[a];
        std::string dir = path.substr(0, path.find_last_of('/') + 1);
        std::ifstream in(path);
        if (!in) fail(path, "cannot read");
        std::string line;
        int number = 0;
        enum { none, in_strings, in_resource } mode = none;
        Resource* res = nullptr;
        while (std::getline(in, line)) {
            ++number;
            std::string where = path + ":" + std::to_string(number);
            if (mode == in_strings) {
                std::string t = trim(line);
                if (t.empty() || t[0] == '#') continue;
                if (t == "end") { mode = none; continue; }
                size_t sp = t.find_first_of(" \t");
                std::string id = t.substr(0, sp);
                if (!is_number(id)) fail(where, "a string needs a numeric id");
                std::string text = sp == std::string::npos ? "" : t.substr(sp + 1);
                uint32_t key = static_cast<uint32_t>(std::stoul(id));
                if (strings.count(key)) fail(where, "string " + id + " defined twice");
                strings[key] = to_cp1252(unescape(text, where), where);
                continue;
            }
            std::string t = trim(strip_comment(line));
            if (t.empty()) continue;
            std::istringstream words(t);
            std::string word;
            words >> word;
            std::string rest;
            std::getline(words, rest);
            if (mode == none) {
                if (word == "strings") { mode = in_strings; continue; }
                if (word == "resource") {
                    std::istringstream r(rest);
                    Resource nr;
                    if (!(r >> nr.type >> nr.name)) fail(where, "resource TYPE ID");
                    resources.push_back(nr);
                    res = &resources.back();
                    mode = in_resource;
                    continue;
                }
                fail(where, "expected 'strings' or 'resource'");
            }
            if (word == "end") { mode = none; continue; }
            std::vector<uint8_t>& d = res->data;
            if (word == "u8" || word == "u16" || word == "u32" || word == "i16" || word == "i32") {
                long long v = std::strtoll(trim(rest).c_str(), nullptr, 0);
                put_int(d, v, word == "u8" ? 1 : (word == "u16" || word == "i16") ? 2 : 4);
            } else if (word == "str" || word == "text") {
                std::string s = quoted_arg(rest, where);
                d.insert(d.end(), s.begin(), s.end());
                if (word == "str") d.push_back(0);
            } else if (word == "file") {
                std::ifstream f(dir + trim(rest), std::ios::binary);
                if (!f) fail(where, "cannot read " + trim(rest));
                d.insert(d.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            } else if (word == "pad2") {
                if (d.size() % 2) d.push_back(0);
            } else {
                fail(where, "unknown item '" + word + "'");
            }
        }
        if (mode != none) fail(path, "missing 'end'");
    }

    std::ostringstream out;
    out << "// Generated by quillora-rescomp from resources/. Do not edit.\n"
        << "#include \"platform/kernel/resdata.h\"\n\nnamespace win::resdata {\n\nnamespace {\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        out << "const uint8_t data_" << i << "[] = {";
        for (size_t k = 0; k < resources[i].data.size(); ++k) out << (k % 16 ? " " : "\n    ") << int(resources[i].data[k]) << ",";
        out << " 0};\n";
    }
    out << "} // namespace\n\nconst Resource resources[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        bool nt = is_number(r.type), nn = is_number(r.name);
        out << "    {" << (nt ? r.type : "-1") << ", " << (nt ? "nullptr" : c_string(upper(r.type))) << ", "
            << (nn ? r.name : "-1") << ", " << (nn ? "nullptr" : c_string(upper(r.name))) << ", data_" << i << ", "
            << r.data.size() << "},\n";
    }
    out << "    {0, nullptr, 0, nullptr, nullptr, 0}};\nconst size_t resource_count = " << resources.size() << ";\n\n";
    out << "const String strings[] = {\n";
    for (const auto& [id, text] : strings) out << "    {" << id << ", " << c_string(text) << "},\n";
    out << "    {0xFFFFFFFFu, nullptr}};\nconst size_t string_count = " << strings.size() << ";\n\n} // namespace win::resdata\n";

    std::string text = out.str();
    std::ifstream old(argv[1]);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return 0;
    std::ofstream o(argv[1]);
    o << text;
    return o ? 0 : 1;
}
