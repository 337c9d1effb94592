/*
 * Turns the JSON of a style table into a StyleTable, and a StyleTable into the bytes of its
 * record. On the way in, style_of and font_of check each entry, and a style's mask collects a bit
 * for most attributes that were given. On the way out, style_table_record goes through the styles
 * in order, gathers the fonts and names they use into shared lists, and lets each style refer to
 * them by number. A font with no stored description is measured through GDI, so the bytes can
 * depend on the fonts installed on the building machine.
 */
#include "builder/styles.h"

#include "builder/append.h"
#include "builder/describe.h"

#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace builder {

using nlohmann::json;

namespace {

// The regular and bold widths of this text go into every measured font description, so changing a
// character changes the stored numbers.
constexpr char probe_text[] = "MMMMMMMMMMi Zenthwick";

// Named attributes that are true or false: their mask bit and face bit (0 for none).
struct FlagAttribute {
    const char* name;
    uint32_t mask;
    int16_t face;
};
const FlagAttribute flag_attributes[] = {
    {"bold", 0x01, 0x01},      {"italic", 0x02, 0x02},         {"underline", 0x04, 0x04},
    {"superscript", 0x20, 0x20}, {"subscript", 0x40, 0x40},    {"invert_pressed", 0x4000000, 0},
};

// The position in this list is the stored value, from 0 for left to 3 for full, so the order must
// not change.
const char* const justifications[] = {"left", "center", "right", "full"};

// Checks the range before narrowing; a caller that passes its own limits must keep them within 16
// bits, or the cast would change the value.
int16_t small(const json& v, const std::string& where, int64_t low = -32768, int64_t high = 32767) {
    return static_cast<int16_t>(describe_number(v, where, low, high));
}

// Only the number is required. Attributes left out keep the defaults of StyleEntry and leave their
// mask bit clear; kind and flags have no mask bit and are stored as they are.
StyleEntry style_of(const json& v, const std::string& where) {
    describe_keys(v, where, {"number", "font", "size", "bold", "italic", "underline", "superscript", "subscript",
                             "invert_pressed", "color", "number_format", "justification", "indent", "left_margin",
                             "right_margin", "tabs", "hot_cursor", "hot_action", "link", "kind", "flags"});
    StyleEntry e;
    e.where = where;
    if (!v.contains("number")) describe_fail(where, "a style needs a number");
    e.number = small(v["number"], where + ".number", 1, 32767);
    if (v.contains("font")) {
        e.font = describe_text(v["font"], where + ".font");
        // Names are stored in zero-filled fields of 32 bytes, so 31 characters leave room for a
        // closing zero.
        if (e.font.empty() || e.font.size() > 31) describe_fail(where + ".font", "a font name of 1 to 31 characters");
        e.mask |= 0x100;
    }
    if (v.contains("size")) {
        // The font has to be read before this point. A font without a size is allowed, and such a
        // style gets a name number but no font number in the record.
        if (e.font.empty()) describe_fail(where + ".size", "a size needs a font");
        e.size = small(v["size"], where + ".size", 1, 1000);
        e.mask |= 0x200;
    }
    for (const FlagAttribute& a : flag_attributes) {
        if (!v.contains(a.name)) continue;
        // Giving bold as false still sets mask bit 1 and leaves the face bit clear, which keeps
        // "not bold" apart from "not stated".
        const bool on = describe_bool(v[a.name], where + "." + a.name);
        // An attribute without a face bit is its mask bit alone: set only when on.
        if (a.face || on) e.mask |= a.mask;
        if (on) e.face = static_cast<int16_t>(e.face | a.face);
    }
    if (v.contains("color")) {
        const uint32_t rgb = describe_color(v["color"], where + ".color");
        // Swaps red and blue, so that red lies in the low byte as in a Windows colour value:
        // 0x112233 becomes 0x332211.
        e.color = static_cast<int32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        e.mask |= 0x4000;
    }
    if (v.contains("number_format")) {
        // The range covers signed and unsigned 32-bit values, so -1 and 4294967295 are both
        // accepted and store the same bits.
        e.number_format = static_cast<int32_t>(describe_number(v["number_format"], where + ".number_format", INT32_MIN, UINT32_MAX));
        e.mask |= 0x1000;
    }
    if (v.contains("justification")) {
        const json& j = v["justification"];
        bool found = false;
        // The string test in the condition keeps get from throwing on another JSON type; such a
        // value falls through to the same fault as an unknown word.
        for (uint16_t i = 0; i < 4 && j.is_string(); ++i)
            if (j.get<std::string>() == justifications[i]) e.justification = i, found = true;
        if (!found) describe_fail(where + ".justification", "\"left\", \"center\", \"right\" or \"full\"");
        e.mask |= 0x800;
    }
    // Pairs a key with its mask bit and the field it fills, so that one loop serves every plain
    // 16-bit attribute. The cursor goes with the margins only because it is read the same way.
    struct Pixels {
        const char* name;
        uint32_t mask;
        int16_t StyleEntry::*field;
    };
    for (const Pixels& p : {Pixels{"indent", 0x400000, &StyleEntry::indent}, Pixels{"left_margin", 0x100000, &StyleEntry::left_margin},
                            Pixels{"right_margin", 0x200000, &StyleEntry::right_margin},
                            Pixels{"hot_cursor", 0x1000000, &StyleEntry::hot_cursor}}) {
        if (!v.contains(p.name)) continue;
        e.*p.field = small(v[p.name], where + "." + p.name);
        e.mask |= p.mask;
    }
    if (v.contains("tabs")) {
        const json& t = v["tabs"];
        if (!t.is_array() || t.size() > 1000) describe_fail(where + ".tabs", "an array of at most 1000 tab stops");
        for (size_t i = 0; i < t.size(); ++i) e.tabs.push_back(small(t[i], where + ".tabs[" + std::to_string(i) + "]"));
        // An empty array also sets the bit, which states that the style has no tab stops.
        e.mask |= 0x800000;
    }
    if (v.contains("hot_action")) {
        e.hot_action = static_cast<uint8_t>(describe_number(v["hot_action"], where + ".hot_action", 0, 255));
        e.mask |= 0x2000000;
    }
    if (v.contains("link")) {
        // A title leaves the number in link untouched. It has to be turned into a number before
        // the record is built, because style_table_record writes link and does not look at
        // link_title.
        if (v["link"].is_string()) e.link_title = describe_text(v["link"], where + ".link");
        else e.link = static_cast<uint16_t>(describe_number(v["link"], where + ".link", 1, 32767));
        e.mask |= 0x10000000;
    }
    if (v.contains("kind")) e.kind = small(v["kind"], where + ".kind");
    if (v.contains("flags")) e.flags = small(v["flags"], where + ".flags");
    return e;
}

StyleFont font_of(const json& v, const std::string& where) {
    describe_keys(v, where, {"name", "authored", "size", "stored"});
    StyleFont f;
    if (!v.contains("name") || !v.contains("size")) describe_fail(where, "a font has a name and a size");
    f.name = describe_text(v["name"], where + ".name");
    if (f.name.empty() || f.name.size() > 31) describe_fail(where + ".name", "a font name of 1 to 31 characters");
    // The authored name is the one stored first in the name block; without one, both stored names
    // are the same.
    f.authored = v.contains("authored") ? describe_text(v["authored"], where + ".authored") : f.name;
    if (f.authored.size() > 32) describe_fail(where + ".authored", "a font name of at most 32 characters");
    f.size = small(v["size"], where + ".size", 1, 1000);
    if (v.contains("stored")) {
        f.stored = describe_bytes(v["stored"], where + ".stored");
        // The font block declares records of 62 bytes, a 2-byte word and these 60, so any other
        // length would shift every font after it.
        if (f.stored.size() != 60) describe_fail(where + ".stored", "a stored font description is 60 bytes");
    }
    return f;
}

// Case does not count, so "Arial" and "ARIAL" share one name and one font. All lookups of names go
// through this comparison and so agree with each other.
bool same_name(const std::string& a, const std::string& b) { return win::lstrcmpiA(a.c_str(), b.c_str()) == 0; }

struct EnumFace {
    const char* name;
    bool found = false;
    uint8_t pitch_family = 0;
    uint8_t charset = 0;
};

// Called by GDI for each font it lists, with the EnumFace passed through the last parameter.
// Returning 1 asks for the next font and 0 ends the listing, so the first match is kept; with no
// match, the pitch and character set stay 0.
int enum_face(const win::LOGFONTA* lf, const win::TEXTMETRICA*, win::DWORD, win::LPARAM data) {
    auto* face = reinterpret_cast<EnumFace*>(data);
    if (win::lstrcmpiA(lf->lfFaceName, face->name) != 0) return 1;
    face->found = true;
    face->pitch_family = lf->lfPitchAndFamily;
    face->charset = lf->lfCharSet;
    return 0;
}

// Measurements beyond 16 bits stop at the limit and do not wrap: 40000 is stored as 32767.
int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

// Measures with whatever font is selected into the device context, so the caller selects one
// first. The length leaves out the closing zero, and the zeroed size makes a failed call give 0.
int probe(win::HDC ic) {
    win::SIZE size{};
    win::GetTextExtentPoint32A(ic, probe_text, static_cast<int>(sizeof probe_text - 1), &size);
    return size.cx;
}

} // namespace

StyleTable default_style_table() {
    StyleTable t;
    for (int16_t n : {1, 2}) {
        StyleEntry e;
        e.number = n;
        e.font = "Arial";
        e.size = 12;
        // The bits for a given font (0x100) and a given size (0x200), as style_of would set them.
        e.mask = 0x300;
        t.styles.push_back(e);
    }
    return t;
}

void describe_styles(const json& v, const std::string& where, StyleTable* out) {
    *out = StyleTable{};
    // A boolean replaces the whole description: true gives the default table, false marks the
    // table as not written.
    if (v.is_boolean()) {
        if (v.get<bool>()) *out = default_style_table();
        else out->written = false;
        return;
    }
    describe_keys(v, where, {"default", "flags", "list", "fonts"});
    if (v.contains("default")) out->default_style = small(v["default"], where + ".default", 0, 32767);
    if (v.contains("flags")) out->flags = small(v["flags"], where + ".flags");
    if (v.contains("list")) {
        const json& a = v["list"];
        if (!a.is_array()) describe_fail(where + ".list", "an array of styles is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            StyleEntry e = style_of(a[i], where + ".list[" + std::to_string(i) + "]");
            // Numbers must rise strictly, which also rules out duplicates; gaps are allowed.
            if (!out->styles.empty() && e.number <= out->styles.back().number)
                describe_fail(e.where + ".number", "styles are listed in ascending number");
            out->styles.push_back(std::move(e));
        }
    }
    if (v.contains("fonts")) {
        const json& a = v["fonts"];
        if (!a.is_array()) describe_fail(where + ".fonts", "an array of fonts is expected");
        for (size_t i = 0; i < a.size(); ++i) out->fonts.push_back(font_of(a[i], where + ".fonts[" + std::to_string(i) + "]"));
    }
}

// Builds the same 60 bytes that a description can give as "stored". The lengths of the parts are
// 26, 2, 4, 16, 2, 2 and 8, and they must keep adding up to 60.
std::vector<uint8_t> measured_font_description(const std::string& face, int32_t points) {
    std::vector<uint8_t> out;
    win::HDC ic = win::CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    EnumFace look;
    look.name = face.c_str();
    // This has to run before the fonts are made, since make passes the pitch and character set
    // found here to CreateFontA.
    if (ic) win::EnumFontFamiliesA(ic, face.c_str(), enum_face, reinterpret_cast<win::LPARAM>(&look));
    // Points become pixels at 96 per inch, rounded to the nearest whatever the real display uses:
    // 12 gives 16, 11 gives 15 and 10 gives 13. A negative height asks GDI for the character
    // height without internal leading.
    const int height = -((points * 4 + 1) / 3);
    auto make = [&](int weight) {
        return win::CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, look.charset, 0, 0, 0, look.pitch_family, face.c_str());
    };
    win::TEXTMETRICA tm{};
    win::OUTLINETEXTMETRICA otm{};
    bool outline = false;
    int width = 0, bold_width = 0;
    // With no device context all measurements stay 0, and the first of the single bytes written
    // below records that.
    if (ic) {
        win::HFONT regular = make(400);
        win::HGDIOBJ old = win::SelectObject(ic, regular);
        win::GetTextMetricsA(ic, &tm);
        if (tm.tmPitchAndFamily & win::TMPF_TRUETYPE) {
            // The first call only asks for the size, because GDI puts the name strings behind the
            // structure and needs more room than the structure alone.
            const win::UINT need = win::GetOutlineTextMetricsA(ic, 0, nullptr);
            // Whole structures are used as the buffer to keep it aligned; the added one makes up
            // for the division rounding down.
            std::vector<win::OUTLINETEXTMETRICA> room(need / sizeof(win::OUTLINETEXTMETRICA) + 1);
            outline = need && win::GetOutlineTextMetricsA(ic, need, room.data());
            if (outline) otm = room[0];
        }
        // The regular font is still selected here, so this must come before the bold one takes its
        // place.
        width = probe(ic);
        // The System faces are asked for at weight 900, other faces at the usual bold weight of
        // 700.
        const bool system = same_name(face, "System") || same_name(face, "@System");
        win::HFONT bold = make(system ? 900 : 700);
        win::SelectObject(ic, bold);
        bold_width = probe(ic);
        // GDI does not delete a font that is selected, so the earlier object goes back in before
        // both fonts are deleted.
        win::SelectObject(ic, old);
        win::DeleteObject(regular);
        win::DeleteObject(bold);
        win::DeleteDC(ic);
    }
    append_le16(out, 2);  // form: the measured block at 26
    append_le16(out, 0);  // face bits
    append_le16(out, 0);  // flags: the reader chooses the measured metrics
    const long line = tm.tmAscent + tm.tmDescent + tm.tmExternalLeading;
    for (long w : {static_cast<long>(points), 0L, 0L, static_cast<long>(width), static_cast<long>(bold_width),
                   static_cast<long>(tm.tmAscent), static_cast<long>(tm.tmDescent), static_cast<long>(tm.tmExternalLeading), line, 0L})
        append_le16(out, static_cast<uint16_t>(clamp16(w)));
    append_le16(out, static_cast<uint16_t>(height));
    out.push_back(ic ? 1 : 0);
    // Can be 0 while the TrueType byte after it is 1, when the outline metrics could not be read.
    out.push_back(outline ? 1 : 0);
    out.push_back((tm.tmPitchAndFamily & win::TMPF_TRUETYPE) ? 1 : 0);
    out.push_back(0);
    for (long w : {static_cast<long>(width), static_cast<long>(bold_width), static_cast<long>(tm.tmHeight),
                   static_cast<long>(tm.tmAscent), static_cast<long>(tm.tmDescent), static_cast<long>(tm.tmInternalLeading),
                   static_cast<long>(tm.tmExternalLeading), static_cast<long>(tm.tmMaxCharWidth)})
        append_le16(out, static_cast<uint16_t>(clamp16(w)));
    out.push_back(look.pitch_family);
    out.push_back(look.charset);
    append_le16(out, static_cast<uint16_t>(clamp16(tm.tmOverhang)));
    // These four are 0 for a font without outline metrics.
    for (long w : {outline ? static_cast<long>(otm.otmSize) : 0L, outline ? static_cast<long>(otm.otmrcFontBox.bottom) : 0L,
                   outline ? static_cast<long>(otm.otmMacAscent) : 0L, outline ? static_cast<long>(otm.otmMacDescent) : 0L})
        append_le16(out, static_cast<uint16_t>(clamp16(w)));
    return out;
}

// Entries are built first, because going through them fills the font and name lists; the header
// comes last, when all block sizes are known.
std::vector<uint8_t> style_table_record(const StyleTable& table) {
    // The font block and the font-name block: fonts shared by name and size, names by name.
    std::vector<StyleFont> fonts;
    std::vector<std::pair<std::string, std::string>> names;  // {authored, local}
    // Numbers start at 1, leaving 0 for a style without a font. The first use of a name decides
    // its spelling and its authored form; later uses only get its number.
    auto name_number = [&](const std::string& local, const std::string& authored) {
        for (size_t i = 0; i < names.size(); ++i)
            if (same_name(names[i].second, local)) return static_cast<uint16_t>(i + 1);
        names.push_back({authored, local});
        return static_cast<uint16_t>(names.size());
    };
    auto given = [&](const std::string& name, int32_t size) -> const StyleFont* {
        for (const StyleFont& f : table.fonts)
            if (same_name(f.name, name) && f.size == size) return &f;
        return nullptr;
    };
    // Fonts differ by name and size, so Arial at 10 and at 12 makes two fonts but one name. Each
    // new pair is measured at most once, as later styles find it in the list.
    auto font_number = [&](const std::string& name, int32_t size) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (same_name(fonts[i].name, name) && fonts[i].size == size) return static_cast<uint16_t>(i + 1);
        const StyleFont* g = given(name, size);
        StyleFont f = g ? *g : StyleFont{name, name, size, {}};
        if (f.stored.empty()) f.stored = measured_font_description(name, size);
        fonts.push_back(f);
        return static_cast<uint16_t>(fonts.size());
    };
    std::vector<uint8_t> entries;
    for (const StyleEntry& e : table.styles) {
        uint16_t name = 0, font = 0;
        if (!e.font.empty()) {
            const StyleFont* g = given(e.font, e.size);
            name = name_number(e.font, g ? g->authored : e.font);
            // Without the size bit the font number stays 0 and nothing is measured.
            if (e.mask & 0x200) font = font_number(e.font, e.size);
        }
        append_le16(entries, static_cast<uint16_t>(e.number));
        append_le32(entries, e.mask);
        append_le32(entries, static_cast<uint32_t>(e.color));
        append_le32(entries, static_cast<uint32_t>(e.number_format));
        append_le16(entries, static_cast<uint16_t>(e.flags));
        append_le16(entries, static_cast<uint16_t>(e.kind));
        entries.push_back(e.hot_action);
        entries.push_back(0);
        for (int v : {static_cast<int>(e.face), static_cast<int>(e.justification), static_cast<int>(e.indent),
                      static_cast<int>(e.left_margin), static_cast<int>(e.right_margin), static_cast<int>(e.tabs.size()),
                      static_cast<int>(e.hot_cursor), 0, static_cast<int>(e.link), static_cast<int>(name), static_cast<int>(font)})
            append_le16(entries, static_cast<uint16_t>(v));
        // Completes the fixed part of an entry: 42 bytes of fields and 42 of zeros make 84. The
        // tab stops follow, 2 bytes each, so an entry with 3 tabs takes 90 bytes and the tab count
        // above is needed to find the next one.
        entries.resize(entries.size() + 42, 0);
        for (int16_t t : e.tabs) append_le16(entries, static_cast<uint16_t>(t));
    }
    std::vector<uint8_t> font_block, name_block;
    // With no names and no fonts both blocks are left out entirely and their sizes are 0. Names
    // alone still produce a font block, with a count of 0.
    if (!fonts.empty() || !names.empty()) {
        append_le16(font_block, static_cast<uint16_t>(fonts.size()));
        append_le16(font_block, 62);
        for (const StyleFont& f : fonts) {
            append_le16(font_block, 0);
            font_block.insert(font_block.end(), f.stored.begin(), f.stored.end());
        }
        append_le16(name_block, static_cast<uint16_t>(names.size()));
        append_le16(name_block, 64);
        for (const auto& [authored, local] : names) {
            // The authored name comes before the local one; together they fill the 64 bytes
            // declared above.
            for (const std::string* n : {&authored, &local}) {
                std::vector<uint8_t> field(32, 0);
                std::memcpy(field.data(), n->data(), std::min<size_t>(n->size(), 32));
                name_block.insert(name_block.end(), field.begin(), field.end());
            }
        }
    }
    std::vector<uint8_t> out;
    append_le16(out, 19);
    append_le16(out, static_cast<uint16_t>(table.styles.size()));
    append_le16(out, static_cast<uint16_t>(table.flags));
    // The header is 24 bytes, so this is where the font block begins. The default table has two
    // entries of 84 bytes, giving 24 + 168 = 192, then 66 bytes of font block and 68 of name
    // block.
    append_le32(out, static_cast<uint32_t>(24 + entries.size()));
    append_le32(out, static_cast<uint32_t>(name_block.size()));
    append_le32(out, static_cast<uint32_t>(font_block.size()));
    append_le16(out, static_cast<uint16_t>(table.default_style));
    append_le32(out, 0);
    out.insert(out.end(), entries.begin(), entries.end());
    // The font block is placed before the name block, although the header gives the size of the
    // name block first.
    out.insert(out.end(), font_block.begin(), font_block.end());
    out.insert(out.end(), name_block.begin(), name_block.end());
    if (out.size() > 0xFFFF0) describe_fail("styles", "the style table does not fit a record");
    return out;
}

} // namespace builder
