// Fonts and text: logical fonts matched to installed faces through fontconfig, glyphs
// rendered unsmoothed by FreeType, metrics reported as the system reports them.
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/file.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace win::gdi {

namespace {

// Keeps logical fonts behind handles and turns them into measured and drawn text. A font handle
// and the DC's mapping lead through realize to a face at one em size in pixels, held with its
// metrics and glyph bitmaps. Text bytes or UTF-8 code points become character codes, the codes
// become glyphs and device advances, and measuring and drawing share these advances unless the
// caller of ExtTextOutA brings its own. Faces and realized sizes stay cached for the whole run,
// and one FT_Face serves several sizes, so its pixel size is set again before a glyph is loaded.
// Lengths stay in device pixels inside and turn logical in the public calls.
struct FontObject {
    LOGFONTA lf{};
    // Count of selections kept by font_hold; font_delete refuses while it is above zero.
    int selected = 0;
    // A stock font survives font_delete, which still reports success for it.
    bool stock = false;
};

HandleTable<FontObject>& fonts() {
    static HandleTable<FontObject> t(HandleKind::font);
    return t;
}

struct Glyph {
    // In whole pixels: left runs from the pen position to the bitmap, top from the baseline up to
    // the bitmap's first row.
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> bits;  // one byte per pixel
};

// A face at one pixel size with its metrics and rendered glyphs.
struct Realized {
    FT_Face face = nullptr;
    int em = 0;
    TEXTMETRICA tm{};
    // The two positions run in opposite directions from the baseline: underline_pos counts
    // downwards, strike_pos upwards. draw_glyphs adds the one and subtracts the other.
    int underline_pos = 0, underline_size = 1, strike_pos = 0, strike_size = 1;
    std::string family, style;
    bool symbol = false;  // the face's characters are those of the Symbol encoding
    std::map<uint32_t, Glyph> glyphs;  // by character (code_of)
};

// Fontconfig starts once; its configuration and caches go at exit.
bool fontconfig_ready() {
    // The outcome is kept either way, so a failed start is not tried again.
    static bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

// Null when FreeType could not start; open_face and face_with test for that before they load a
// file.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// A null pointer gives an empty string. The cast to unsigned char matters because std::tolower is
// undefined for negative values other than EOF.
std::string lower(const char* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// The installed face that stands in for Symbol.
constexpr const char* kSymbolFace = "Standard Symbols PS";

// Whether a face lays its glyphs out by the Symbol encoding: a character is its code
// there, not a character of Windows-1252.
bool symbol_face(FT_Face face) { return face->family_name && lower(face->family_name) == lower(kSymbolFace); }

// Faces the system names, and the installed faces that stand in for them.
const char* substitute(const std::string& name, BYTE pitch_family) {
    // The comparison below is exact, so names in this table have to be lower case, as open_face
    // lowers the wanted name first.
    static const std::pair<const char*, const char*> table[] = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"ms sans serif", "Liberation Sans"},  {"ms shell dlg", "Liberation Sans"},
        {"system", "Liberation Sans"},         {"small fonts", "Liberation Sans"},
        {"tahoma", "Liberation Sans"},         {"verdana", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"ms serif", "Liberation Serif"},      {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},        {"fixedsys", "Liberation Mono"},
        {"terminal", "Liberation Mono"},       {"lucida console", "Liberation Mono"},
        // Symbol's metric-compatible face, whose characters are those of the Symbol
        // encoding ("a" is alpha).
        {"symbol", kSymbolFace},
        // The face of the dialogs and the stock fonts of the user interface.
        {"helv", "DejaVu Sans"}};
    for (const auto& [from, to] : table)
        if (name == from) return to;
    if (!name.empty()) return nullptr;
    // The low two bits hold the pitch and the high four the family. 0x12, variable pitch with
    // FF_ROMAN, passes this test and takes the serif face.
    if ((pitch_family & 0x03) == FIXED_PITCH || (pitch_family & 0xF0) == FF_MODERN) return "Liberation Mono";
    if ((pitch_family & 0xF0) == FF_ROMAN) return "Liberation Serif";
    return "Liberation Sans";
}

// Whether a family of this name is installed (fontconfig compares names ignoring case).
bool installed_family(const std::string& family) {
    // Both answers are remembered, so a family installed after it was first asked for stays
    // unknown until the next run.
    static std::map<std::string, bool> known;
    auto it = known.find(family);
    if (it != known.end()) return it->second;
    bool found = false;
    if (fontconfig_ready()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        // FcFontList returns just the fonts that fit the pattern, whereas FcFontMatch picks the
        // nearest one and so could not tell whether the family exists.
        FcFontSet* set = FcFontList(nullptr, pat, os);
        found = set && set->nfont > 0;
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
    }
    known[family] = found;
    return found;
}

// Said once a run when no face at all can be had: every text would be blank.
void report_no_font() {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "quillora-player: no usable font was found: texts are not drawn "
                         "(install fonts-liberation2 and fonts-dejavu-core)\n");
}

// A face is its own installed family, or the installed face that stands in for the
// system's face of that name; any other name takes the stand-in for its pitch and family,
// so that fontconfig is never left to guess a face for a name it does not have (it would
// answer with whatever it holds, dingbats included).
FT_Face open_face(const LOGFONTA& lf) {
    // Keyed by family and style. Null results are stored as well, so a face that failed to open is
    // not searched for again.
    static std::map<std::string, FT_Face> faces;
    std::string name = lower(lf.lfFaceName);
    const char* sub = substitute(name, lf.lfPitchAndFamily);
    std::string family = sub ? sub : std::string(lf.lfFaceName);
    if (!sub && !installed_family(family)) family = substitute("", lf.lfPitchAndFamily);
    // Weights collapse to two: 600 and above ask for bold, anything lighter for regular.
    bool bold = lf.lfWeight >= FW_SEMIBOLD;
    bool italic = lf.lfItalic != 0;
    std::string key = lower(family.c_str()) + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    FT_Face face = nullptr;
    if (fontconfig_ready() && library()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        // FcFontMatch expects a pattern that has been through both substitutions, so they come
        // first.
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        FcChar8* file = nullptr;
        int index = 0;
        // The file string belongs to the match pattern; the face has to be opened before that
        // pattern is destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library(), reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pat);
    }
    if (!face) report_no_font();
    faces[key] = face;
    return face;
}

// Windows-1252 to Unicode.
FT_ULong to_unicode(unsigned char c) {
    static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return (c >= 0x80 && c < 0xA0) ? high[c - 0x80] : c;
}

// The average width in font units as the early OS/2 tables define it: lower-case letters
// and the space weighted by their frequency. Later tables average every glyph, which
// reports wider averages than the system does for the same faces.
double average_width(FT_Face face, const TT_OS2* os2) {
    if (os2 && os2->version < 3) return os2->xAvgCharWidth;
    // The weights add up to 1000, hence the division at the end: a face whose letters and space
    // are all 600 units wide averages 600.
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                    56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2, 166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        FT_ULong ch = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
        FT_Fixed adv = 0;
        // FT_LOAD_NO_SCALE keeps the advance in font units, so the result does not depend on the
        // pixel size last set on the shared face. If an advance cannot be had, the table's own
        // average or half the em stands in.
        if (FT_Get_Advance(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_SCALE, &adv) != 0)
            return os2 ? os2->xAvgCharWidth : face->units_per_EM / 2;
        sum += static_cast<double>(adv) * weights[i];
    }
    return sum / 1000;
}

// Font units to whole pixels, with halves rounded away from zero.
LONG scaled(double v, double scale) { return static_cast<LONG>(std::lround(v * scale)); }

// Answers null for an unknown handle or when no face opens. The result belongs to the cache and
// nothing removes it, so it outlives the font handle; EnumFontFamiliesA depends on this.
Realized* realize(HFONT hfont, const DcState& st) {
    static std::map<std::string, std::unique_ptr<Realized>> cache;
    FontObject* f = fonts().get(hfont);
    if (!f) return nullptr;
    FT_Face face = open_face(f->lf);
    if (!face) return nullptr;
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // The fallback keeps the scale below from dividing by zero when a face states no units per em.
    double upem = face->units_per_EM ? face->units_per_EM : 2048;
    double win_asc = os2 ? os2->usWinAscent : face->ascender;
    double win_desc = os2 ? os2->usWinDescent : -face->descender;
    // Negative heights are the em size, positive ones the cell height, in logical units.
    int h = f->lf.lfHeight;
    // A zero height stands for a cell height of 16 logical units, because the test on the next
    // line takes just negative heights as an em size.
    int dev = scale_y(st, h == 0 ? 16 : h);
    // A cell height covers ascent and descent, so it is shrunk to the em. With 2048 units an em
    // and 2560 for ascent plus descent, 16 pixels give 12.8, rounded to an em of 13.
    int em = h < 0 ? dev : static_cast<int>(std::lround(dev * upem / (win_asc + win_desc)));
    em = std::clamp(em, 1, 2000);
    // The face pointer can serve as a key because faces are never closed. Fonts that differ just
    // in underline or strike-out share one entry, so those two flags must be read from the
    // FontObject and not stored here.
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(face)) + "/" + std::to_string(em);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    auto r = std::make_unique<Realized>();
    r->face = face;
    r->em = em;
    double scale = em / upem;
    TEXTMETRICA& tm = r->tm;
    tm.tmAscent = scaled(win_asc, scale);
    tm.tmDescent = scaled(win_desc, scale);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // What the cell has beyond the em; it can be negative for a face whose ascent and descent
    // together are smaller than its em.
    tm.tmInternalLeading = tm.tmHeight - em;
    // The line gap less whatever the Windows cell already adds over the hhea height. The hhea
    // descender is negative below the baseline, so subtracting it adds: gap 67, cell 2355,
    // ascender 1854 and descender -434 give 67 - (2355 - 2288) = 0.
    double gap = hhea ? hhea->Line_Gap - ((win_asc + win_desc) - (hhea->Ascender - hhea->Descender)) : 0;
    tm.tmExternalLeading = std::max<LONG>(0, scaled(gap, scale));
    tm.tmAveCharWidth = scaled(average_width(face, os2), scale);
    tm.tmMaxCharWidth = scaled(face->bbox.xMax - face->bbox.xMin, scale);
    // Weight and slant are those of the face that was opened, which may differ from what the
    // logical font asked for.
    tm.tmWeight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    bool fixed = FT_IS_FIXED_WIDTH(face);
    BYTE family = fixed ? FF_MODERN : (std::string(face->family_name).find("Serif") != std::string::npos ? FF_ROMAN : FF_SWISS);
    // The pitch bit set means a variable pitch.
    tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
    r->symbol = symbol_face(face);
    tm.tmCharSet = r->symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    // FreeType gives a negative position below the baseline; the sign is turned so that drawing
    // can add it to y.
    r->underline_pos = -scaled(face->underline_position, scale);
    // At least one pixel, or the line would vanish at small sizes.
    r->underline_size = std::max<LONG>(1, scaled(face->underline_thickness, scale));
    r->strike_pos = os2 ? scaled(os2->yStrikeoutPosition, scale) : tm.tmAscent / 3;
    r->strike_size = std::max<LONG>(1, os2 ? scaled(os2->yStrikeoutSize, scale) : 1);
    r->family = face->family_name ? face->family_name : "";
    r->style = face->style_name ? face->style_name : "";
    // Taken before the move, which leaves r empty.
    Realized* out = r.get();
    cache[key] = std::move(r);
    return out;
}

// The glyph of code c of the Symbol encoding: a face of that encoding maps the codes
// themselves in one of its character maps (its Unicode map, or the custom one of a Type 1
// face).
FT_UInt symbol_glyph_index(FT_Face face, unsigned char c) {
    // The face is shared, and other lookups go through whichever character map is active, so the
    // current one is put back after the search.
    FT_CharMap chosen = face->charmap;
    FT_UInt index = 0;
    // The search stops at the first map that yields a glyph other than 0, the missing glyph.
    for (int i = 0; i < face->num_charmaps && !index; ++i) {
        if (FT_Set_Charmap(face, face->charmaps[i]) == 0) index = FT_Get_Char_Index(face, c);
    }
    FT_Set_Charmap(face, chosen);
    return index;
}

// An installed face that has a character, for host names whose characters the font
// lacks (nullptr when none has it).
FT_Face face_with(uint32_t code) {
    // Keyed by file and index, since many characters can lead to the same face. Failures are not
    // kept here; glyph caches its result per character.
    static std::map<std::string, FT_Face> faces;
    if (!fontconfig_ready() || !library()) return nullptr;
    FcPattern* pat = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, code);
    FcPatternAddCharSet(pat, FC_CHARSET, chars);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FT_Face face = nullptr;
    FcChar8* file = nullptr;
    FcCharSet* has = nullptr;
    // FcFontMatch answers with the nearest font even when that font lacks the character, so its
    // character set is checked before the file is used. The order of the tests matters: has is not
    // set until the second one succeeds.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, code)) {
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        const std::string key = std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index);
        auto it = faces.find(key);
        if (it != faces.end()) face = it->second;
        else if (FT_New_Face(library(), reinterpret_cast<const char*>(file), index, &face) == 0) faces[key] = face;
        else face = nullptr;
    }
    if (match) FcPatternDestroy(match);
    FcCharSetDestroy(chars);
    FcPatternDestroy(pat);
    return face;
}

// The character a byte of a text stands for in a face: its code in the Symbol encoding
// for a face of that encoding, else its Windows-1252 character.
uint32_t code_of(const Realized& r, unsigned char c) { return r.symbol ? c : static_cast<uint32_t>(to_unicode(c)); }

// The glyph of a character (code_of a byte, or a code point of a host name): from the
// face, or for a host name's character the face lacks, from a face that has it.
const Glyph& glyph(Realized& r, uint32_t code) {
    auto it = r.glyphs.find(code);
    if (it != r.glyphs.end()) return it->second;
    Glyph g;
    FT_Face face = r.face;
    FT_UInt index = r.symbol ? symbol_glyph_index(face, static_cast<unsigned char>(code)) : FT_Get_Char_Index(face, code);
    // A code up to 0xFF keeps the face's own missing glyph. Bytes from 0x80 to 0x9F can map above
    // 0xFF, so they may reach another face as well as host text does.
    if (index == 0 && !r.symbol && code > 0xFF) {
        if (FT_Face other = face_with(code)) {
            face = other;
            // Glyph indices are private to a face, so the index has to be looked up again in the
            // new one.
            index = FT_Get_Char_Index(face, code);
        }
    }
    // Needed on every load: the same FT_Face may have been set to another em by a different
    // Realized. A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(r.em));
    // If loading fails the empty glyph is still cached: it draws nothing and advances by nothing.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
        FT_GlyphSlot s = face->glyph;
        // The advance is in 64ths of a pixel; adding 32 rounds it, so 480 (7.5 pixels) becomes 8.
        g.advance = static_cast<int>((s->advance.x + 32) >> 6);
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.width = static_cast<int>(s->bitmap.width);
        g.rows = static_cast<int>(s->bitmap.rows);
        g.bits.assign(static_cast<size_t>(g.width) * g.rows, 0);
        for (int y = 0; y < g.rows; ++y) {
            // Rows lie pitch bytes apart, which may include padding, so the width cannot be used
            // to step between them.
            const uint8_t* row = s->bitmap.buffer + static_cast<ptrdiff_t>(y) * s->bitmap.pitch;
            for (int x = 0; x < g.width; ++x)
                g.bits[static_cast<size_t>(y) * g.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    // References to entries of a std::map stay valid while others are inserted, and nothing erases
    // a glyph, so callers may keep the result.
    return r.glyphs[code] = std::move(g);
}

// The characters of a text of the system code page.
std::vector<uint32_t> codes_of(const Realized& r, const char* text, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(code_of(r, static_cast<unsigned char>(text[i])));
    return out;
}

// Device advances of each character, with the character extra.
std::vector<int> advances(Realized& r, const DcState& st, const std::vector<uint32_t>& codes) {
    std::vector<int> out;
    // The sign is put back after scaling, which supposes that scale_x gives a magnitude;
    // ExtTextOutA handles its spacing array the same way. A negative extra draws the characters
    // closer together.
    int extra = scale_x(st, st.char_extra) * (st.char_extra < 0 ? -1 : 1);
    for (uint32_t code : codes) out.push_back(glyph(r, code).advance + extra);
    return out;
}

HFONT add_font(const LOGFONTA& lf, bool stock) {
    auto f = std::make_unique<FontObject>();
    f->lf = lf;
    // A caller may fill the whole name field without a terminator; later uses such as strlen in
    // GetTextFaceA need one.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->stock = stock;
    return static_cast<HFONT>(fonts().add(std::move(f)));
}

// Borrowed pointers for the length of one call; nothing here is owned. It is filled anew by
// text_setup, so a change of font or mapping takes effect at the next call.
struct TextRun {
    DC* dc;
    Realized* r;
    const FontObject* f;
};

// On failure the run is left unset and must not be used.
bool text_setup(HDC hdc, TextRun* run) {
    DC* dc = dc_get(hdc);
    if (!dc) return false;
    Realized* r = realize(dc->st.font, dc->st);
    if (!r) return false;
    *run = TextRun{dc, r, fonts().get(dc->st.font)};
    return true;
}

// Device lengths back in logical units of the DC's mapping.
double unit_x(const DcState& st) {
    // Device pixels per logical unit. With a viewport extent of 200 over a window extent of 100
    // the unit is 2, and logical turns 50 pixels into 25. The absolute value keeps lengths
    // positive when an axis is flipped.
    return st.map_mode == MM_TEXT ? 1 : std::fabs(static_cast<double>(st.viewport_ext.cx) / st.window_ext.cx);
}
double unit_y(const DcState& st) {
    return st.map_mode == MM_TEXT ? 1 : std::fabs(static_cast<double>(st.viewport_ext.cy) / st.window_ext.cy);
}
LONG logical(double v, double unit) { return static_cast<LONG>(std::lround(v / unit)); }

// Draws glyphs at a device position (the reference point per the text alignment),
// optionally clipped to a device rectangle; answers the device advance drawn.
int draw_glyphs(TextRun& run, POINT ref, const std::vector<uint32_t>& codes, const std::vector<int>& adv,
                const RECT* clip_rect, bool opaque_cell) {
    DC& dc = *run.dc;
    Realized& r = *run.r;
    int total = 0;
    // The sum includes the character extra, and it sets the alignment, the width of the background
    // and the length of the underline alike.
    for (int a : adv) total += a;
    UINT align = dc.st.text_align;
    int x = ref.x, y = ref.y;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The fuller value
    // has to be compared first, or centred text would be taken as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) x -= total / 2;
    else if (align & TA_RIGHT) x -= total;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) top = y - r.tm.tmAscent;
    else if (align & TA_BOTTOM) top = y - r.tm.tmHeight;
    Painter p;
    // The advance is answered even when nothing can be painted, so the current position still
    // moves on in ExtTextOutA.
    if (!painter_begin(p, dc)) return total;
    if (clip_rect) {
        Region c = region_rect(*clip_rect);
        // The rectangle is relative to the DC; it is moved by the painter's origin to meet p.clip
        // in the same space before the two are intersected.
        region_offset(c, p.origin.x, p.origin.y);
        p.clip = region_combine(p.clip, c, RGN_AND);
    }
    // The cell is filled before any glyph is drawn, so a glyph that reaches into its neighbour's
    // cell is not wiped out.
    if (opaque_cell && dc.st.bk_mode == OPAQUE) {
        Paint bk;
        bk.solid = dc_color_value(dc, p.s, dc.st.bk);
        for (int yy = top; yy < top + r.tm.tmHeight; ++yy) painter_span(p, yy, x, x + total, bk);
    }
    Paint fg;
    fg.solid = dc_color_value(dc, p.s, dc.st.text);
    int baseline = top + r.tm.tmAscent;
    int pen = x;
    for (size_t i = 0; i < codes.size(); ++i) {
        const Glyph& g = glyph(r, codes[i]);
        for (int gy = 0; gy < g.rows; ++gy) {
            const uint8_t* row = g.bits.data() + static_cast<size_t>(gy) * g.width;
            // Each run of set pixels becomes one span with an exclusive right end: the row 0 1 1 0
            // 1 paints columns 1 to 3 and 4 to 5.
            int gx = 0;
            while (gx < g.width) {
                while (gx < g.width && !row[gx]) ++gx;
                int start = gx;
                while (gx < g.width && row[gx]) ++gx;
                if (gx > start)
                    painter_span(p, baseline - g.top + gy, pen + g.left + start, pen + g.left + gx, fg);
            }
        }
        // adv needs an entry for each code; it replaces the glyph's own advance here.
        pen += adv[i];
    }
    // Underline and strike-out come from the logical font, because the realized face is shared
    // with fonts that lack them. They run the full advance, spaces included.
    if (run.f && run.f->lf.lfUnderline)
        for (int k = 0; k < r.underline_size; ++k) painter_span(p, baseline + r.underline_pos + k, x, x + total, fg);
    if (run.f && run.f->lf.lfStrikeOut)
        for (int k = 0; k < r.strike_size; ++k) painter_span(p, baseline - r.strike_pos + k, x, x + total, fg);
    painter_end(p);
    return total;
}

} // namespace

// Every call adds a new object, marked as stock so that font_delete keeps it. The zeroed structure
// and the copy limit of LF_FACESIZE - 1 leave the name terminated.
HFONT font_stock(int index) {
    LOGFONTA lf{};
    const char* face = "MS Sans Serif";
    lf.lfWeight = FW_NORMAL;
    switch (index) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
        face = "System";
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        face = "Courier New";
        lf.lfHeight = 13;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        break;
    default:
        // Negative, so an em of 11, whereas the heights above are cell heights.
        lf.lfHeight = -11;
        break;
    }
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return add_font(lf, true);
}

bool font_valid(HFONT font) { return fonts().get(font) != nullptr; }

// Calls must balance: a font left with a positive count can no longer be deleted. An unknown
// handle is ignored.
void font_hold(HFONT font, int delta) {
    if (FontObject* f = fonts().get(font)) f->selected += delta;
}

bool font_delete(HFONT font) {
    FontObject* f = fonts().get(font);
    if (!f) return false;
    // Tested before the count, so deleting a selected stock font also reports success.
    if (f->stock) return true;
    if (f->selected > 0) return false;
    fonts().remove(font);
    return true;
}

// A null buffer asks for the size needed. Otherwise the answer is the size accepted, at most that
// of the structure, even when fewer bytes were written.
int font_object(HFONT font, int size, void* out) {
    FontObject* f = fonts().get(font);
    if (!f) return 0;
    if (!out) return sizeof(LOGFONTA);
    if (size <= 0) return 0;
    // The face name is written as a string: zeros after its end in the whole structure, and
    // in a smaller buffer, which takes as much as there is room for, no further than its end.
    LOGFONTA lf = f->lf;
    const size_t face = strnlen(lf.lfFaceName, LF_FACESIZE);
    std::memset(lf.lfFaceName + face, 0, LF_FACESIZE - face);
    const auto whole = static_cast<int>(sizeof(LOGFONTA));
    const int given = std::min(size, whole);
    const auto head = static_cast<int>(offsetof(LOGFONTA, lfFaceName));
    // With the name starting at byte 28, a 50-byte buffer and the name "Arial" take min(50, 28 +
    // 6) = 34 bytes, while the call answers 50. Bytes after the terminator stay untouched.
    const int written = given == whole ? whole : std::min(given, head + static_cast<int>(std::min(face + 1, size_t{LF_FACESIZE})));
    std::memcpy(out, &lf, static_cast<size_t>(written));
    return given;
}

} // namespace win::gdi

namespace win {

using namespace gdi;

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    return add_font(*lf, false);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCSTR face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // The flags are compared with zero before they are narrowed; a plain cast would turn 256 into
    // 0.
    lf.lfItalic = static_cast<BYTE>(italic != 0);
    lf.lfUnderline = static_cast<BYTE>(underline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(out_precision);
    lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    // A null face leaves the name empty, and open_face then chooses by pitch and family.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

int EnumFontFamiliesA(HDC hdc, LPCSTR family, FONTENUMPROCA proc, LPARAM lparam) {
    if (!dc_get(hdc) || !proc) return 0;
    static const char* const offered[] = {"Arial", "Courier New", "MS Sans Serif", "MS Serif", "System",
                                          "Times New Roman"};
    // The set sorts the names and drops exact duplicates, so a family with several styles or files
    // is reported once.
    std::set<std::string> names(std::begin(offered), std::end(offered));
    if (installed_family(kSymbolFace)) names.insert("Symbol");
    if (fontconfig_ready()) {
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(nullptr, pat, os);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* fam = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch)
                names.insert(reinterpret_cast<const char*>(fam));
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
    }
    // Answered as it is when no family qualifies and the callback is never called.
    int last = 1;
    for (const std::string& n : names) {
        // A name that does not fit with its terminator is skipped, since a shortened one would not
        // find the family again.
        if (n.size() >= LF_FACESIZE) continue;
        if (family && lower(family) != lower(n.c_str())) continue;
        LOGFONTA lf{};
        std::strncpy(lf.lfFaceName, n.c_str(), LF_FACESIZE - 1);
        lf.lfHeight = -16;
        lf.lfWeight = FW_NORMAL;
        // realize works from a handle, so a temporary font is added and removed at once. The
        // realized entry stays in the cache and r remains valid.
        HFONT f = add_font(lf, false);
        DcState st;
        Realized* r = realize(f, st);
        fonts().remove(f);
        if (!r) continue;
        lf.lfHeight = r->tm.tmHeight;
        lf.lfCharSet = r->tm.tmCharSet;
        // The pitch bits cannot be copied: in the text metrics a set TMPF_FIXED_PITCH means
        // variable pitch, while in a logical font the same bit is FIXED_PITCH.
        lf.lfPitchAndFamily = static_cast<BYTE>((r->tm.tmPitchAndFamily & 0xF0) |
                                                ((r->tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH));
        last = proc(&lf, &r->tm, TRUETYPE_FONTTYPE, lparam);
        // A zero from the callback ends the enumeration and becomes the answer.
        if (!last) break;
    }
    return last;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    TextRun run;
    if (!tm || !text_setup(hdc, &run)) return FALSE;
    *tm = run.r->tm;
    double ux = unit_x(run.dc->st), uy = unit_y(run.dc->st);
    // Works on the caller's copy, so the cached metrics stay in pixels. Values are rounded one by
    // one: with a unit of 2, ascent 13 and descent 3 become 7 and 2, while height 16 becomes 8.
    for (LONG* v : {&tm->tmHeight, &tm->tmAscent, &tm->tmDescent, &tm->tmInternalLeading, &tm->tmExternalLeading})
        *v = logical(*v, uy);
    for (LONG* v : {&tm->tmAveCharWidth, &tm->tmMaxCharWidth}) *v = logical(*v, ux);
    if (run.f) {
        tm->tmUnderlined = run.f->lf.lfUnderline;
        tm->tmStruckOut = run.f->lf.lfStrikeOut;
    }
    return TRUE;
}

// A null buffer asks for the size needed, strings included; a buffer smaller than that gets 0 and
// is not written.
UINT GetOutlineTextMetricsA(HDC hdc, UINT size, OUTLINETEXTMETRICA* out) {
    TextRun run;
    if (!text_setup(hdc, &run)) return 0;
    Realized& r = *run.r;
    std::string family = r.family, style = r.style, full = r.family + " " + r.style;
    // Four strings with their terminators follow the structure. The family counts twice because it
    // is stored as both family name and face name, so this sum must match the calls of put below.
    size_t names = family.size() + 1 + family.size() + 1 + style.size() + 1 + full.size() + 1;
    UINT need = static_cast<UINT>(sizeof(OUTLINETEXTMETRICA) + names);
    if (!out) return need;
    if (size < need) return 0;
    std::memset(out, 0, need);
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_OS2));
    TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(r.face, FT_SFNT_HHEA));
    double scale = static_cast<double>(r.em) / r.face->units_per_EM;
    out->otmSize = need;
    GetTextMetricsA(hdc, &out->otmTextMetrics);
    out->otmfsSelection = os2 ? os2->fsSelection : 0;
    out->otmfsType = os2 ? os2->fsType : 0;
    out->otmsCharSlopeRise = 1;
    out->otmEMSquare = r.face->units_per_EM;
    out->otmAscent = os2 ? scaled(os2->sTypoAscender, scale) : r.tm.tmAscent;
    out->otmDescent = os2 ? scaled(os2->sTypoDescender, scale) : -r.tm.tmDescent;
    out->otmLineGap = static_cast<UINT>(std::max<LONG>(0, os2 ? scaled(os2->sTypoLineGap, scale) : 0));
    out->otmsCapEmHeight = static_cast<UINT>(os2 ? scaled(os2->sCapHeight, scale) : 0);
    out->otmsXHeight = static_cast<UINT>(os2 ? scaled(os2->sxHeight, scale) : 0);
    out->otmrcFontBox = RECT{scaled(r.face->bbox.xMin, scale), scaled(r.face->bbox.yMax, scale),
                             scaled(r.face->bbox.xMax, scale), scaled(r.face->bbox.yMin, scale)};
    out->otmMacAscent = hhea ? scaled(hhea->Ascender, scale) : r.tm.tmAscent;
    out->otmMacDescent = hhea ? scaled(hhea->Descender, scale) : -r.tm.tmDescent;
    out->otmMacLineGap = static_cast<UINT>(hhea ? std::max<LONG>(0, scaled(hhea->Line_Gap, scale)) : 0);
    out->otmsStrikeoutSize = static_cast<UINT>(r.strike_size);
    out->otmsStrikeoutPosition = r.strike_pos;
    out->otmsUnderscoreSize = r.underline_size;
    // Turned back to the font's convention, negative below the baseline.
    out->otmsUnderscorePosition = -r.underline_pos;
    char* base = reinterpret_cast<char*>(out);
    size_t at = sizeof(OUTLINETEXTMETRICA);
    // Appends a string and answers its offset from the start of the structure, which is what the
    // otmp members hold instead of a pointer. After a 15-letter family at offset S the next string
    // begins at S + 16.
    auto put = [&](const std::string& s) {
        std::memcpy(base + at, s.c_str(), s.size() + 1);
        uintptr_t off = at;
        at += s.size() + 1;
        return off;
    };
    out->otmpFamilyName = put(family);
    out->otmpFaceName = put(family);
    out->otmpStyleName = put(style);
    out->otmpFullName = put(full);
    return need;
}

int GetTextFaceA(HDC hdc, int size, LPSTR out) {
    DC* dc = dc_get(hdc);
    if (!dc) return 0;
    FontObject* f = fonts().get(dc->st.font);
    if (!f) return 0;
    int n = static_cast<int>(std::strlen(f->lf.lfFaceName));
    if (!out) return n + 1;
    if (size <= 0) return 0;
    int k = std::min(n, size - 1);
    std::memcpy(out, f->lf.lfFaceName, static_cast<size_t>(k));
    out[k] = 0;
    return k;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
    TextRun run;
    if (!size || count < 0 || (count > 0 && !text) || !text_setup(hdc, &run)) return FALSE;
    int total = 0;
    for (int a : advances(*run.r, run.dc->st, codes_of(*run.r, text, count))) total += a;
    // The pixels are summed first and converted once. With a unit of 2, five advances of 7 give
    // 17.5, rounded to 18; rounding each one would give 20.
    size->cx = logical(total, unit_x(run.dc->st));
    size->cy = logical(run.r->tm.tmHeight, unit_y(run.dc->st));
    return TRUE;
}

// Fills last - first + 1 entries, which the caller must provide. The character extra is not
// included.
BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, INT* widths) {
    TextRun run;
    if (!widths || first > last || last > 255 || !text_setup(hdc, &run)) return FALSE;
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = logical(glyph(*run.r, code_of(*run.r, static_cast<unsigned char>(c))).advance, unit_x(run.dc->st));
    return TRUE;
}

BOOL GetCharABCWidthsA(HDC hdc, UINT first, UINT last, ABC* widths) {
    TextRun run;
    if (!widths || first > last || last > 255 || !text_setup(hdc, &run)) return FALSE;
    for (UINT c = first; c <= last; ++c) {
        const Glyph& g = glyph(*run.r, code_of(*run.r, static_cast<unsigned char>(c)));
        ABC& a = widths[c - first];
        double ux = unit_x(run.dc->st);
        // A blank glyph such as the space has no ink to offset, so its whole advance ends up in
        // abcC.
        int left = g.width ? g.left : 0;
        a.abcA = logical(left, ux);
        a.abcB = static_cast<UINT>(logical(g.width, ux));
        // Taken as the remainder, so the three parts add up to the rounded advance. With a unit of
        // 2, left 1, width 5 and advance 7 give 1, 3 and 4 - 1 - 3 = 0.
        a.abcC = logical(g.advance, ux) - a.abcA - static_cast<int>(a.abcB);
    }
    return TRUE;
}

UINT SetTextAlign(HDC hdc, UINT align) {
    DC* dc = dc_get(hdc);
    if (!dc) return 0xFFFFFFFF;
    UINT old = dc->st.text_align;
    dc->st.text_align = align;
    return old;
}

UINT GetTextAlign(HDC hdc) {
    DC* dc = dc_get(hdc);
    return dc ? dc->st.text_align : 0xFFFFFFFF;
}

// The extra is kept in logical units and scaled when text is measured or drawn. Negative extras
// are valid, so failure is shown by the smallest int and not by -1.
int SetTextCharacterExtra(HDC hdc, int extra) {
    DC* dc = dc_get(hdc);
    if (!dc) return static_cast<int>(0x80000000);
    int old = dc->st.char_extra;
    dc->st.char_extra = extra;
    return old;
}

int GetTextCharacterExtra(HDC hdc) {
    DC* dc = dc_get(hdc);
    return dc ? dc->st.char_extra : static_cast<int>(0x80000000);
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    TextRun run;
    if ((count > 0 && !text) || !text_setup(hdc, &run)) return FALSE;
    DC& dc = *run.dc;
    bool update_cp = dc.st.text_align & TA_UPDATECP;
    // With TA_UPDATECP the current position replaces x and y, which are then ignored.
    POINT ref = update_cp ? lp_to_dp(dc.st, dc.st.pos.x, dc.st.pos.y) : lp_to_dp(dc.st, x, y);
    std::optional<RECT> dev_rect;
    // A rectangle with neither option set has no effect.
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        POINT a = lp_to_dp(dc.st, rect->left, rect->top), b = lp_to_dp(dc.st, rect->right, rect->bottom);
        // The corners are sorted because the mapping may flip an axis, and the painting loop needs
        // top above bottom.
        dev_rect = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    // Filled whatever the background mode is, and before the text, which goes on top.
    if (dev_rect && (options & ETO_OPAQUE)) {
        Painter p;
        if (painter_begin(p, dc)) {
            Paint bk;
            bk.solid = dc_color_value(dc, p.s, dc.st.bk);
            for (LONG yy = dev_rect->top; yy < dev_rect->bottom; ++yy)
                painter_span(p, yy, dev_rect->left, dev_rect->right, bk);
            painter_end(p);
        }
    }
    int n = static_cast<int>(count);
    const std::vector<uint32_t> codes = codes_of(*run.r, text, n);
    std::vector<int> adv = advances(*run.r, dc.st, codes);
    // The caller's spacing replaces the advances outright, character extra included, and must hold
    // count entries.
    if (dx)
        for (int i = 0; i < n; ++i) adv[static_cast<size_t>(i)] = scale_x(dc.st, dx[i]) * (dx[i] < 0 ? -1 : 1);
    // With the rectangle already filled, the text's own background cell is left out; it could
    // spill past the rectangle.
    bool cell = !(dev_rect && (options & ETO_OPAQUE));
    int total = draw_glyphs(run, ref, codes, adv,
                            (dev_rect && (options & ETO_CLIPPED)) ? &*dev_rect : nullptr, cell);
    if (update_cp) {
        POINT np = ref;
        np.x += total;
        POINT lp[1] = {np};
        // The current position is kept in logical units, so the device end point is converted
        // back. Just x moves; y stays.
        DPtoLP(hdc, lp, 1);
        dc.st.pos.x = lp[0].x;
    }
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    // Refused before the cast, which would turn a negative count into a huge one.
    if (count < 0) return FALSE;
    return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL TextOutHost(HDC hdc, int x, int y, const std::string& utf8) {
    TextRun run;
    if (!text_setup(hdc, &run)) return FALSE;
    // Code points go to the glyph lookup without passing through Windows-1252, so characters
    // outside that page can be drawn from another installed face.
    const std::vector<uint32_t> codes = code_points_of_utf8(utf8);
    draw_glyphs(run, lp_to_dp(run.dc->st, x, y), codes, advances(*run.r, run.dc->st, codes), nullptr, true);
    return TRUE;
}

// Draws one line from the left edge, with no wrapping or prefix handling, and answers its height,
// or 0 when it cannot be measured.
int DrawTextHost(HDC hdc, const std::string& utf8, const RECT* rect, UINT format) {
    SIZE size;
    if (!rect || !GetTextExtentHost(hdc, utf8, &size)) return 0;
    int y = rect->top;
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - size.cy) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - size.cy;
    // A caller's alignment, TA_UPDATECP above all, would make TextOutHost misplace the text or
    // ignore the coordinates. It is set before SaveDC, so RestoreDC undoes just the clipping and
    // the old alignment is put back last.
    const UINT saved_align = SetTextAlign(hdc, TA_LEFT | TA_TOP);
    const int saved = SaveDC(hdc);
    if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
    TextOutHost(hdc, rect->left, y, utf8);
    RestoreDC(hdc, saved);
    SetTextAlign(hdc, saved_align);
    return size.cy;
}

BOOL GetTextExtentHost(HDC hdc, const std::string& utf8, SIZE* size) {
    TextRun run;
    if (!size || !text_setup(hdc, &run)) return FALSE;
    int total = 0;
    // Uses the same codes and advances as TextOutHost, so the extent matches what that draws.
    for (int a : advances(*run.r, run.dc->st, code_points_of_utf8(utf8))) total += a;
    size->cx = logical(total, unit_x(run.dc->st));
    size->cy = logical(run.r->tm.tmHeight, unit_y(run.dc->st));
    return TRUE;
}

namespace {

// Removes prefix characters: "&x" shows x underlined, "&&" shows "&". Answers the
// index of the underlined character in the result, or -1.
std::string strip_prefix(const std::string& in, int* underline) {
    std::string out;
    *underline = -1;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '&') {
            // A lone "&" at the end is dropped.
            if (i + 1 >= in.size()) continue;
            ++i;
            // The first marked character wins. "&Save && E&xit" becomes "Save & Exit" with index
            // 0.
            if (in[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
        }
        out += in[i];
    }
    return out;
}

} // namespace

// Splits the text into lines, then either measures them for DT_CALCRECT or draws them from the top
// of the rectangle. Answers the height of the lines together, or 0 on bad arguments.
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    TextRun run;
    if (!text || !rect || !text_setup(hdc, &run)) return 0;
    // A negative count means the text ends at its zero byte.
    std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
    bool prefix = !(format & DT_NOPREFIX);
    // Measuring and drawing both go through here, so prefix characters add nothing to a line's
    // width.
    auto shown = [&](const std::string& line, int* underline) {
        *underline = -1;
        return prefix ? strip_prefix(line, underline) : line;
    };
    SIZE ext;
    auto width_of = [&](const std::string& line) {
        int u;
        std::string t = shown(line, &u);
        GetTextExtentPoint32A(hdc, t.c_str(), static_cast<int>(t.size()), &ext);
        return static_cast<int>(ext.cx);
    };
    TEXTMETRICA tm;
    GetTextMetricsA(hdc, &tm);
    int line_h = tm.tmHeight;
    int avail = rect->right - rect->left;
    std::vector<std::string> lines;
    if (format & DT_SINGLELINE) {
        // Line breaks turn into spaces one for one, so "\r\n" leaves two.
        for (char& c : s)
            if (c == '\r' || c == '\n') c = ' ';
        lines.push_back(s);
    } else {
        std::string cur;
        auto flush_words = [&](const std::string& para) {
            if (!(format & DT_WORDBREAK)) {
                lines.push_back(para);
                return;
            }
            // Words are added while the line still fits. A word wider than the rectangle gets a
            // line to itself and is not split. Spaces at the start of a paragraph are lost,
            // because an empty line takes the next word without a separator.
            std::string line;
            size_t i = 0;
            // Running up to and including the end lets an empty paragraph pass once and yield an
            // empty line, which keeps blank lines in the text.
            while (i <= para.size()) {
                size_t sp = para.find(' ', i);
                if (sp == std::string::npos) sp = para.size();
                std::string word = para.substr(i, sp - i);
                std::string trial = line.empty() ? word : line + " " + word;
                if (!line.empty() && width_of(trial) > avail) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = trial;
                }
                i = sp + 1;
            }
            lines.push_back(line);
        };
        // The end of the text counts as a line end, so "a\n" gives two lines, the second empty,
        // and both add to the height.
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == '\n') {
                if (!cur.empty() && cur.back() == '\r') cur.pop_back();
                flush_words(cur);
                cur.clear();
            } else {
                cur += s[i];
            }
        }
    }
    int total_h = line_h * static_cast<int>(lines.size());
    // Nothing is drawn: the right and bottom edges are moved to fit. Wrapping has already used the
    // old width.
    if (format & DT_CALCRECT) {
        int w = 0;
        for (const std::string& l : lines) w = std::max(w, width_of(l));
        rect->right = rect->left + w;
        rect->bottom = rect->top + total_h;
        return total_h;
    }
    int y = rect->top;
    // Vertical placement applies to a single line; several lines start at the top whatever the
    // flags say.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - line_h) / 2;
        else if (format & DT_BOTTOM) y = rect->bottom - line_h;
    }
    // TextOutA below gets the top left corner of each line, so the caller's alignment is set
    // aside, and restored after RestoreDC has lifted the clipping.
    UINT saved_align = SetTextAlign(hdc, TA_LEFT | TA_TOP);
    int saved = SaveDC(hdc);
    if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
    for (const std::string& l : lines) {
        int w = width_of(l);
        int x = rect->left;
        // For a line wider than the rectangle the difference is negative, and the line hangs over
        // both sides equally.
        if (format & DT_CENTER) x = rect->left + (avail - w) / 2;
        else if (format & DT_RIGHT) x = rect->right - w;
        int u;
        std::string t = shown(l, &u);
        TextOutA(hdc, x, y, t.c_str(), static_cast<int>(t.size()));
        if (u >= 0) {
            // The prefixed character is underlined one pixel below the baseline.
            SIZE before, ch;
            // The width of the text before the marked character gives where its underline starts.
            GetTextExtentPoint32A(hdc, t.c_str(), u, &before);
            GetTextExtentPoint32A(hdc, t.c_str() + u, 1, &ch);
            // The brush is made for this one mark and has to be deleted after the fill.
            HBRUSH b = CreateSolidBrush(GetTextColor(hdc));
            RECT mark{x + before.cx, y + tm.tmAscent + 1, x + before.cx + ch.cx, y + tm.tmAscent + 2};
            FillRect(hdc, &mark, b);
            DeleteObject(b);
        }
        y += line_h;
    }
    RestoreDC(hdc, saved);
    SetTextAlign(hdc, saved_align);
    return total_h;
}

} // namespace win
