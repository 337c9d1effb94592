// The resource compiler: turns the readable resource sources of resources/ into the
// tables that are linked into the player (see src/platform/kernel/resdata.h).
//
//   quillora-rescomp OUTPUT.cpp SOURCE.txt...
//   quillora-rescomp --module OUTPUT.c SOURCE.txt...
//
// With --module the resources become the resource table of a library of outside code
// (sdk/quillora/module.h) in C, to be compiled into that library; string tables are
// refused there.
//
// A source holds blocks; '#' starts a comment outside quotes.
//   strings                      string table entries, one a line: ID TEXT
//   ...                          (TEXT runs to the end of the line, C escapes allowed)
//   end
//   resource TYPE ID             a resource; TYPE and ID are numbers or names
//   u8 N... | u16 N... | u32 N... | i16 N... | i32 N...   little-endian integers
//   mirror16 N...                16-bit integers followed by -1 - N of each, last first
//   str "TEXT"                   text with its terminating zero
//   text "TEXT"                  text without a zero
//   file PATH                    the bytes of a file (relative to the source)
//   bitmap PATH BITS             a PNG image (relative to the source) as a packed
//                                device-independent bitmap of 1 bit (black and white) or
//                                4 bits (the 16 standard colours) per pixel, every pixel
//                                one of those colours; or of 8 bits, the colour table
//                                holding the image's colours (at most 256) as first met
//   pad2                         a zero byte when the size so far is odd
//   end
//   dialog ID                    a dialog template (resource type 5), in dialog units
//   style STYLE | STYLE ...      window and dialog styles by name (WS_..., DS_...) or number
//   exstyle STYLE ...            extended styles (WS_EX_...)
//   rect X Y CX CY
//   caption "TEXT"
//   font POINTS "FACE"
//   class "NAME"                 a window class of the program's instead of the dialog's
//   control CLASS ID "TEXT" X Y CX CY STYLE | STYLE ...
//   end                          (controls are children and visible; ID is a number or IDOK...)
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

#include <png.h>

namespace {

struct Resource {
    std::string type, name;
    std::vector<uint8_t> data;
};

struct DialogItem {
    uint32_t style = 0, ex_style = 0;
    long long x = 0, y = 0, cx = 0, cy = 0, id = 0;
    std::string cls, text;
};

struct Dialog {
    uint32_t style = 0, ex_style = 0;
    long long x = 0, y = 0, cx = 0, cy = 0;
    std::string cls, caption, face;
    long long points = 0;
    std::vector<DialogItem> items;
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

// The numbers of an integer item, at least one, separated by blanks.
std::vector<long long> int_list(const std::string& rest, const std::string& where) {
    std::vector<long long> values;
    std::istringstream in(rest);
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const long long v = std::strtoll(word.c_str(), &end, 0);
        if (end == word.c_str() || *end) fail(where, "not a number: " + word);
        values.push_back(v);
    }
    if (values.empty()) fail(where, "a number is expected");
    return values;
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

// Splits a line into words; a quoted text is one word (kept with its quotes).
std::vector<std::string> words_of(const std::string& line, const std::string& where) {
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size();) {
        if (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == '|') { ++i; continue; }
        size_t j = i;
        if (line[i] == '"') {
            for (++j; j < line.size() && line[j] != '"'; ++j)
                if (line[j] == '\\') ++j;
            if (j >= line.size()) fail(where, "unterminated text");
            ++j;
        } else {
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) && line[j] != '|') ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

uint32_t style_value(const std::string& name, const std::string& where) {
    static const std::map<std::string, uint32_t> names = {
        {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
        {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TOOLWINDOW", 0x80},
        {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
        {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80}, {"DS_SETFOREGROUND", 0x200}, {"DS_CENTER", 0x800},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
        {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_ETCHEDHORZ", 0x10},
        {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12}, {"SS_NOPREFIX", 0x80},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
        {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_MULTIPLESEL", 0x8}, {"LBS_OWNERDRAWFIXED", 0x10},
        {"LBS_HASSTRINGS", 0x40}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_EXTENDEDSEL", 0x800},
        {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
        {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3},
    };
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    char* end = nullptr;
    unsigned long v = std::strtoul(name.c_str(), &end, 0);
    if (name.empty() || *end) fail(where, "unknown style '" + name + "'");
    return static_cast<uint32_t>(v);
}

uint32_t styles(const std::vector<std::string>& w, size_t from, const std::string& where) {
    uint32_t v = 0;
    for (size_t i = from; i < w.size(); ++i) v |= style_value(w[i], where);
    return v;
}

long long number(const std::string& s, const std::string& where) {
    static const std::map<std::string, long long> ids = {{"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3},
                                                         {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7}};
    auto it = ids.find(s);
    if (it != ids.end()) return it->second;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end) fail(where, "expected a number, not '" + s + "'");
    if (v < -32768 || v > 65535) fail(where, "number out of range: " + s);
    return v;
}

// The 16 standard colours of a 4-bit bitmap, in their usual order; black and white for 1 bit.
const uint32_t standard_colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Reads a PNG as rows of 0xRRGGBB pixels.
std::vector<std::vector<uint32_t>> read_png(const std::string& path, const std::string& where) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) fail(where, "cannot read the image " + path);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) fail(where, "cannot decode " + path);
    std::vector<std::vector<uint32_t>> rows(image.height, std::vector<uint32_t>(image.width));
    for (size_t y = 0; y < image.height; ++y)
        for (size_t x = 0; x < image.width; ++x) {
            const uint8_t* p = &pixels[(y * image.width + x) * 3];
            rows[y][x] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
    return rows;
}

// A packed DIB: the 40-byte header, the colour table, then the rows bottom up, each padded
// to four bytes.
std::vector<uint8_t> dib_bytes(const std::vector<std::vector<uint32_t>>& rows, int bits, const std::string& where) {
    if (bits != 1 && bits != 4 && bits != 8) fail(where, "a bitmap has 1, 4 or 8 bits per pixel");
    const uint32_t* table = standard_colors;
    const uint32_t mono[2] = {0x000000, 0xFFFFFF};
    if (bits == 1) table = mono;
    std::vector<uint32_t> own;
    if (bits == 8) {
        for (const auto& row : rows)
            for (uint32_t c : row)
                if (std::find(own.begin(), own.end(), c) == own.end()) own.push_back(c);
        if (own.size() > 256) fail(where, "an 8-bit bitmap has more than 256 colours");
        table = own.data();
    }
    const int colors = bits == 8 ? static_cast<int>(own.size()) : 1 << bits;
    const long long height = static_cast<long long>(rows.size()), width = static_cast<long long>(rows[0].size());
    const long long stride = (width * bits + 31) / 32 * 4;
    std::vector<uint8_t> out;
    for (long long v : {40LL, width, height}) put_int(out, v, 4);
    put_int(out, 1, 2);
    put_int(out, bits, 2);
    for (long long v : {0LL, stride * height, 0LL, 0LL, static_cast<long long>(colors), 0LL}) put_int(out, v, 4);
    for (int i = 0; i < colors; ++i) {
        out.push_back(static_cast<uint8_t>(table[i]));
        out.push_back(static_cast<uint8_t>(table[i] >> 8));
        out.push_back(static_cast<uint8_t>(table[i] >> 16));
        out.push_back(0);
    }
    for (long long y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
        for (long long x = 0; x < width; ++x) {
            uint32_t c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            int index = -1;
            for (int i = 0; i < colors; ++i) if (table[i] == c) index = i;
            if (index < 0) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "pixel (%lld, %lld) has colour %06X, not one of the %d-bit colours", x, y,
                              c, bits);
                fail(where, buf);
            }
            if (bits == 1) row[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(index << (7 - (x & 7)));
            else if (bits == 8) row[static_cast<size_t>(x)] = static_cast<uint8_t>(index);
            else row[static_cast<size_t>(x >> 1)] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::string text_word(const std::string& w, const std::string& where) { return quoted_arg(w, where); }

void dialog_line(Dialog& d, const std::vector<std::string>& w, const std::string& where) {
    const std::string& key = w[0];
    auto need = [&](size_t n) { if (w.size() != n) fail(where, "'" + key + "' takes " + std::to_string(n - 1) + " values"); };
    if (key == "style") d.style = styles(w, 1, where);
    else if (key == "exstyle") d.ex_style = styles(w, 1, where);
    else if (key == "rect") {
        need(5);
        d.x = number(w[1], where); d.y = number(w[2], where); d.cx = number(w[3], where); d.cy = number(w[4], where);
    } else if (key == "caption") { need(2); d.caption = text_word(w[1], where); }
    else if (key == "class") { need(2); d.cls = text_word(w[1], where); }
    else if (key == "font") { need(3); d.points = number(w[1], where); d.face = text_word(w[2], where); }
    else if (key == "control") {
        if (w.size() < 8) fail(where, "control CLASS ID \"TEXT\" X Y CX CY STYLE...");
        DialogItem it;
        it.cls = w[1];
        it.id = number(w[2], where);
        it.text = text_word(w[3], where);
        it.x = number(w[4], where); it.y = number(w[5], where); it.cx = number(w[6], where); it.cy = number(w[7], where);
        it.style = styles(w, 8, where) | 0x40000000u | 0x10000000u;
        d.items.push_back(it);
        if (d.items.size() > 0xFFFF) fail(where, "too many controls");
    } else {
        fail(where, "unknown dialog item '" + key + "'");
    }
}

// The template in the layout that the platform's dialog manager reads.
std::vector<uint8_t> dialog_bytes(const Dialog& d) {
    std::vector<uint8_t> out;
    auto str = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); out.push_back(0); };
    put_int(out, d.style, 4);
    put_int(out, d.ex_style, 4);
    put_int(out, static_cast<long long>(d.items.size()), 2);
    for (long long v : {d.x, d.y, d.cx, d.cy}) put_int(out, v, 2);
    str(d.cls);
    str(d.caption);
    put_int(out, d.points, 2);
    str(d.face);
    for (const DialogItem& it : d.items) {
        put_int(out, it.style, 4);
        put_int(out, it.ex_style, 4);
        for (long long v : {it.x, it.y, it.cx, it.cy, it.id}) put_int(out, v, 2);
        str(it.cls);
        str(it.text);
    }
    return out;
}

} // namespace

// The program's resources and string table, as the C++ of resdata.h.
std::string program_tables(const std::vector<Resource>& resources, const std::map<uint32_t, std::string>& strings) {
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
    return out.str();
}

// The resource table of a library of outside code, as C.
std::string module_table(const std::vector<Resource>& resources) {
    std::ostringstream out;
    out << "/* Generated by quillora-rescomp --module. Do not edit. */\n#include <quillora/module.h>\n\n";
    for (size_t i = 0; i < resources.size(); ++i) {
        out << "static const unsigned char data_" << i << "[] = {";
        for (size_t k = 0; k < resources[i].data.size(); ++k) out << (k % 16 ? " " : "\n    ") << int(resources[i].data[k]) << ",";
        out << " 0};\n";
    }
    auto key = [](const std::string& k) {
        return is_number(k) ? "QUILLORA_RESOURCE_ID(" + k + ")" : c_string(upper(k));
    };
    out << "\nstatic const QuilloraResource resources[] = {\n";
    for (size_t i = 0; i < resources.size(); ++i)
        out << "    {" << key(resources[i].type) << ", " << key(resources[i].name) << ", data_" << i << ", "
            << resources[i].data.size() << "},\n";
    out << "};\nQUILLORA_RESOURCES(resources)\n";
    return out.str();
}

int main(int argc, char** argv) {
    const bool module = argc > 1 && std::string(argv[1]) == "--module";
    if (module) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillora-rescomp [--module] OUTPUT SOURCE.txt...\n");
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
        enum { none, in_strings, in_resource, in_dialog } mode = none;
        Resource* res = nullptr;
        Dialog dialog;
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
                if (word == "dialog") {
                    std::istringstream r(rest);
                    Resource nr;
                    nr.type = "5";
                    if (!(r >> nr.name)) fail(where, "dialog ID");
                    resources.push_back(nr);
                    res = &resources.back();
                    dialog = Dialog{};
                    mode = in_dialog;
                    continue;
                }
                fail(where, "expected 'strings', 'resource' or 'dialog'");
            }
            if (mode == in_dialog) {
                if (word == "end") {
                    res->data = dialog_bytes(dialog);
                    mode = none;
                    continue;
                }
                dialog_line(dialog, words_of(t, where), where);
                continue;
            }
            if (word == "end") { mode = none; continue; }
            std::vector<uint8_t>& d = res->data;
            if (word == "u8" || word == "u16" || word == "u32" || word == "i16" || word == "i32") {
                const int width = word == "u8" ? 1 : (word == "u16" || word == "i16") ? 2 : 4;
                for (long long v : int_list(rest, where)) put_int(d, v, width);
            } else if (word == "mirror16") {
                const std::vector<long long> half = int_list(rest, where);
                for (long long v : half) put_int(d, v, 2);
                for (auto v = half.rbegin(); v != half.rend(); ++v) put_int(d, -1 - *v, 2);
            } else if (word == "str" || word == "text") {
                std::string s = quoted_arg(rest, where);
                d.insert(d.end(), s.begin(), s.end());
                if (word == "str") d.push_back(0);
            } else if (word == "file") {
                std::ifstream f(dir + trim(rest), std::ios::binary);
                if (!f) fail(where, "cannot read " + trim(rest));
                d.insert(d.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            } else if (word == "bitmap") {
                std::istringstream r(rest);
                std::string file;
                int bits = 0;
                if (!(r >> file >> bits)) fail(where, "bitmap PATH BITS");
                if (!d.empty()) fail(where, "a bitmap is the whole resource");
                d = dib_bytes(read_png(dir + file, where), bits, where);
            } else if (word == "pad2") {
                if (d.size() % 2) d.push_back(0);
            } else {
                fail(where, "unknown item '" + word + "'");
            }
        }
        if (mode != none) fail(path, "missing 'end'");
    }

    if (module && !strings.empty()) fail(argv[2], "a library's resources have no string table");
    if (module && resources.empty()) fail(argv[2], "no resources");
    const std::string text = module ? module_table(resources) : program_tables(resources, strings);
    std::ifstream old(argv[1]);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return 0;
    std::ofstream o(argv[1]);
    o << text;
    return o ? 0 : 1;
}
