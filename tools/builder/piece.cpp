#include "builder/piece.h"

#include "platform/kernel/drives.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace builder {

namespace {

using nlohmann::json;

// A fault in the description: the message says where.
struct Fault {
    std::string message;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw Fault{where + ": " + what}; }

const char* const type_names[] = {"display", "motion", "erase", "interaction", "decision", "map", "wait",
                                  "calc", "movie", "sound", "video", "framework", "navigate"};

struct NamedOption {
    const char* name;
    uint32_t selector;
};
// Options that the program reads by name. Later modules add theirs here.
const NamedOption named_options[] = {
    {"links_by_name", 0x02010410},
};

uint32_t number_of(const json& v, const std::string& where, int64_t low, int64_t high) {
    int64_t n = 0;
    if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        n = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end) fail(where, "\"" + s + "\" is not a number");
    } else {
        fail(where, "a number is expected");
    }
    if (n < low || n > high) fail(where, std::to_string(n) + " is outside " + std::to_string(low) + " ... " +
                                             std::to_string(high));
    return static_cast<uint32_t>(n);
}

// Bytes: a string of hexadecimal digits (blanks between bytes allowed) or an array of
// byte values.
std::vector<uint8_t> bytes_of(const json& v, const std::string& where) {
    std::vector<uint8_t> out;
    if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            out.push_back(static_cast<uint8_t>(number_of(v[i], where + "[" + std::to_string(i) + "]", 0, 255)));
        return out;
    }
    if (!v.is_string()) fail(where, "bytes are a hexadecimal string or an array of numbers");
    std::string digits;
    for (char c : v.get<std::string>()) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) fail(where, "\"" + std::string(1, c) + "\" is not a hexadecimal digit");
        digits += c;
    }
    if (digits.size() % 2) fail(where, "an odd number of hexadecimal digits");
    for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string text_of(const json& v, const std::string& where) {
    if (!v.is_string()) fail(where, "a text is expected");
    return win::ansi_from_utf8(v.get<std::string>());
}

void check_keys(const json& v, const std::string& where, std::initializer_list<const char*> keys) {
    if (!v.is_object()) fail(where, "an object is expected");
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) fail(where, "unknown key \"" + it.key() + "\"");
    }
}

int type_of(const json& v, const std::string& where) {
    if (v.is_string()) {
        const int t = icon_type_by_name(v.get<std::string>());
        if (t == 0) fail(where, "unknown icon type \"" + v.get<std::string>() + "\"");
        return t;
    }
    return static_cast<int>(number_of(v, where, 1, 13));
}

GroupItem item_of(const json& v, const std::string& where) {
    check_keys(v, where, {"tag", "hex", "bytes", "text", "u16", "u32"});
    GroupItem item;
    if (!v.contains("tag")) fail(where, "an item needs a tag");
    item.tag = static_cast<uint16_t>(number_of(v["tag"], where + ".tag", 1, 0xFFFF));
    int forms = 0;
    if (v.contains("hex")) ++forms, item.data = bytes_of(v["hex"], where + ".hex");
    if (v.contains("bytes")) ++forms, item.data = bytes_of(v["bytes"], where + ".bytes");
    if (v.contains("text")) {
        ++forms;
        const std::string t = text_of(v["text"], where + ".text");
        item.data.assign(t.begin(), t.end());
        item.data.push_back(0);
    }
    for (const char* width : {"u16", "u32"}) {
        if (!v.contains(width)) continue;
        ++forms;
        const json& a = v[width];
        if (!a.is_array()) fail(where + "." + width, "an array of numbers is expected");
        const bool wide = width[1] == '3';
        for (size_t i = 0; i < a.size(); ++i) {
            const uint32_t n = number_of(a[i], where + "." + width, wide ? INT32_MIN : -32768, wide ? UINT32_MAX : 0xFFFF);
            for (int b = 0; b < (wide ? 4 : 2); ++b) item.data.push_back(static_cast<uint8_t>(n >> (8 * b)));
        }
    }
    if (forms != 1) fail(where, "an item has exactly one of hex, bytes, text, u16 and u32");
    if (item.data.size() > 65498) fail(where, "an item holds at most 65498 bytes");
    return item;
}

std::unique_ptr<Icon> icon_of(const json& v, const std::string& where);

void icons_of(const json& v, const std::string& where, std::vector<std::unique_ptr<Icon>>* out) {
    if (!v.is_array()) fail(where, "an array of icons is expected");
    for (size_t i = 0; i < v.size(); ++i) out->push_back(icon_of(v[i], where + "[" + std::to_string(i) + "]"));
}

std::unique_ptr<Icon> icon_of(const json& v, const std::string& where) {
    check_keys(v, where, {"type", "number", "title", "layout", "response", "word_flags", "fixed", "variable",
                          "options", "selectors", "group", "library_name", "library_flag", "link", "children",
                          "list3", "list4"});
    auto icon = std::make_unique<Icon>();
    if (!v.contains("type")) fail(where, "an icon needs a type");
    icon->type = type_of(v["type"], where + ".type");
    if (v.contains("number")) icon->number = static_cast<uint16_t>(number_of(v["number"], where + ".number", 7, 32767));
    if (v.contains("title")) icon->title = text_of(v["title"], where + ".title");
    if (v.contains("layout") && v.contains("response")) fail(where, "layout and response name the same field");
    for (const char* key : {"layout", "response"})
        if (v.contains(key)) icon->layout = static_cast<int>(number_of(v[key], where + "." + key, 0, 15));
    if (v.contains("word_flags")) icon->word_flags = static_cast<int>(number_of(v["word_flags"], where + ".word_flags", 0, 3));
    if (v.contains("fixed")) icon->fixed = bytes_of(v["fixed"], where + ".fixed");
    if (v.contains("variable")) icon->variable = bytes_of(v["variable"], where + ".variable");
    if (v.contains("options")) {
        const json& o = v["options"];
        if (!o.is_object()) fail(where + ".options", "an object of named options is expected");
        for (auto it = o.begin(); it != o.end(); ++it) {
            const uint32_t selector = option_selector_by_name(it.key());
            if (!selector) fail(where + ".options", "unknown option \"" + it.key() + "\"");
            const json& value = it.value();
            const uint32_t n = value.is_boolean() ? (value.get<bool>() ? 1 : 0)
                                                  : number_of(value, where + ".options." + it.key(), 0, 0xFFFF);
            icon->options.push_back({selector, n});
        }
    }
    if (v.contains("selectors")) {
        const json& s = v["selectors"];
        if (!s.is_array()) fail(where + ".selectors", "an array is expected");
        for (size_t i = 0; i < s.size(); ++i) {
            const std::string at = where + ".selectors[" + std::to_string(i) + "]";
            check_keys(s[i], at, {"selector", "value"});
            if (!s[i].contains("selector") || !s[i].contains("value")) fail(at, "a selector and a value are needed");
            icon->options.push_back({number_of(s[i]["selector"], at + ".selector", 0x01000000, 0x04FFFFFF),
                                     number_of(s[i]["value"], at + ".value", 0, 0xFFFF)});
        }
    }
    if (v.contains("group")) {
        const json& g = v["group"];
        if (!g.is_array()) fail(where + ".group", "an array of items is expected");
        for (size_t i = 0; i < g.size(); ++i) icon->group.push_back(item_of(g[i], where + ".group[" + std::to_string(i) + "]"));
    }
    if (v.contains("library_name")) icon->library_name = text_of(v["library_name"], where + ".library_name");
    if (v.contains("library_flag")) {
        if (!v["library_flag"].is_boolean()) fail(where + ".library_flag", "true or false");
        icon->library_flag = v["library_flag"].get<bool>();
    }
    if (v.contains("link")) {
        const json& l = v["link"];
        const std::string at = where + ".link";
        check_keys(l, at, {"library", "node", "type", "name"});
        if (!l.contains("library") || !l.contains("node")) fail(at, "a link names its library and node");
        icon->has_link = true;
        icon->link.library = text_of(l["library"], at + ".library");
        icon->link.node = static_cast<uint16_t>(number_of(l["node"], at + ".node", 0, 0xFFFF));
        if (l.contains("type")) icon->link.type = type_of(l["type"], at + ".type");
        if (l.contains("name")) icon->link.name = text_of(l["name"], at + ".name");
    }
    if (v.contains("children")) icons_of(v["children"], where + ".children", &icon->children);
    for (const char* key : {"list3", "list4"}) {
        if (!v.contains(key)) continue;
        if (icon->type != 12) fail(where + "." + key, "only Framework icons have lists 3 and 4");
        icons_of(v[key], where + "." + key, key[4] == '3' ? &icon->list3 : &icon->list4);
    }
    return icon;
}

void parse(const json& v, PieceDescription* out) {
    check_keys(v, "description", {"kind", "version_code", "title_hashes", "direct", "root", "icons",
                                   "libraries", "records", "header_words"});
    if (v.contains("kind")) {
        const std::string kind = v["kind"].is_string() ? v["kind"].get<std::string>() : "";
        if (kind != "piece" && kind != "library") fail("kind", "\"piece\" or \"library\"");
        out->library = kind == "library";
    }
    if (v.contains("version_code"))
        out->version_code = static_cast<int32_t>(number_of(v["version_code"], "version_code", INT32_MIN, INT32_MAX));
    for (const char* key : {"title_hashes", "direct"}) {
        if (!v.contains(key)) continue;
        if (!v[key].is_boolean()) fail(key, "true or false");
        (key[0] == 't' ? out->title_hashes : out->direct) = v[key].get<bool>();
    }
    if (v.contains("root")) {
        out->root = icon_of(v["root"], "root");
    } else {
        out->root = std::make_unique<Icon>();
        out->root->type = 6;
    }
    if (v.contains("icons")) {
        if (!out->library) fail("icons", "only a library has icons under node 2");
        icons_of(v["icons"], "icons", &out->library_icons);
    }
    if (v.contains("libraries")) {
        const json& a = v["libraries"];
        if (!a.is_array()) fail("libraries", "an array is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string at = "libraries[" + std::to_string(i) + "]";
            check_keys(a[i], at, {"name", "file", "internal", "flags", "values"});
            Library lib;
            if (!a[i].contains("name")) fail(at, "a library needs a name");
            lib.name = text_of(a[i]["name"], at + ".name");
            if (a[i].contains("file")) lib.file = text_of(a[i]["file"], at + ".file");
            if (a[i].contains("internal")) {
                if (!a[i]["internal"].is_boolean()) fail(at + ".internal", "true or false");
                lib.internal = a[i]["internal"].get<bool>();
            }
            if (!lib.internal && lib.file.empty()) fail(at, "a library that is not internal needs a file");
            if (a[i].contains("flags")) lib.flags = static_cast<int16_t>(number_of(a[i]["flags"], at + ".flags", 0, 0x7FFF));
            if (a[i].contains("values")) {
                const json& vals = a[i]["values"];
                if (!vals.is_array() || vals.size() != 3) fail(at + ".values", "three numbers are expected");
                for (int k = 0; k < 3; ++k)
                    lib.values[k] = static_cast<int32_t>(number_of(vals[k], at + ".values", INT32_MIN, UINT32_MAX));
            }
            for (const Library& other : out->libraries)
                if (other.name == lib.name) fail(at, "a second library named \"" + lib.name + "\"");
            out->libraries.push_back(lib);
        }
    }
    if (v.contains("records")) {
        const json& a = v["records"];
        if (!a.is_array()) fail("records", "an array is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string at = "records[" + std::to_string(i) + "]";
            check_keys(a[i], at, {"number", "hex", "bytes"});
            if (!a[i].contains("number")) fail(at, "a record needs a number");
            RawRecord r;
            r.number = static_cast<uint16_t>(number_of(a[i]["number"], at + ".number", 1, 0xFFFF));
            if (a[i].contains("hex")) r.data = bytes_of(a[i]["hex"], at + ".hex");
            if (a[i].contains("bytes")) r.data = bytes_of(a[i]["bytes"], at + ".bytes");
            out->records.push_back(std::move(r));
        }
    }
    if (v.contains("header_words")) {
        const json& h = v["header_words"];
        if (!h.is_object()) fail("header_words", "an object of word index and value is expected");
        for (auto it = h.begin(); it != h.end(); ++it)
            out->header_words[static_cast<int>(number_of(json(it.key()), "header_words", 0, 605))] =
                static_cast<uint16_t>(number_of(it.value(), "header_words." + it.key(), 0, 0xFFFF));
    }
}

} // namespace

int icon_type_by_name(const std::string& name) {
    for (int i = 0; i < 13; ++i)
        if (name == type_names[i]) return i + 1;
    return 0;
}

uint32_t option_selector_by_name(const std::string& name) {
    for (const NamedOption& o : named_options)
        if (name == o.name) return o.selector;
    return 0;
}

bool parse_description(const std::string& text, PieceDescription* out, std::string* error) {
    *out = PieceDescription{};
    try {
        parse(json::parse(text), out);
        return true;
    } catch (const json::exception& e) {
        *error = std::string("not valid JSON: ") + e.what();
    } catch (const Fault& f) {
        *error = f.message;
    }
    *out = PieceDescription{};
    return false;
}

} // namespace builder
