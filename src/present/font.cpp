/*
 * Makes, measures and draws with fonts of two kinds: stock fonts known by number, and descriptors
 * that carry a face, a size and the metrics measured for them. Between font_init and font_term
 * stock fonts are made on first use and stay owned by a cache; without it a caller of
 * font_stock_get owns what it gets and gives it to font_release. A descriptor read from stored
 * bytes, or given a new face name or size, goes through font_resolve, which looks the face up,
 * measures it on an information context and sets the flags that choose between stored and measured
 * metrics. font_create then turns the descriptor into a font.
 */
#include "present/font.h"

#include "base/app.h"
#include "base/mem.h"
#include "base/util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace win;

namespace {

// The cache's entries 1-14 (entry 0 unused).
struct CacheEntry {
    // The owned flag in here tells font_term whether to delete the font; the copies handed out
    // have it cleared.
    StockFont font;
    int32_t created;
};
constexpr int cache_entries = FONT_STOCK_COUNT + 1;

// Null before font_init and after font_term. The block is locked around each use, so no pointer to
// an entry may be kept past the unlock.
MemHandle cache = nullptr;
const char* info_device = nullptr;

// Metrics of every stock font when no information context can be had.
constexpr FontMetrics fallback_metrics = {10, 2, 10, 2, 13};

// An information context of the display, deleted by its holder.
HDC info_context() { return CreateICA(info_device ? info_device : "DISPLAY", nullptr, nullptr, nullptr); }

// A stock object of the system, which is why it goes out with owned 0 wherever it stands in for
// another font.
HFONT system_font() { return reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

FontMetrics measure_on_display(HFONT font) {
    HDC ic = info_context();
    if (!ic) return fallback_metrics;
    HGDIOBJ old = SelectObject(ic, font);
    FontMetrics m = font_metrics_from_dc(ic);
    // The old font goes back before the context is deleted, so the measured font is selected
    // nowhere and can be deleted later.
    SelectObject(ic, old);
    DeleteDC(ic);
    return m;
}

// Stock font n among the program's resources: its fixed fields, then its face name.
HFONT font_from_resource(int n) {
    HINSTANCE instance = app_instance();
    HRSRC res = FindResourceA(instance, MAKEINTRESOURCEA(n), MAKEINTRESOURCEA(FONT_RESOURCE_TYPE));
    if (!res) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
    const uint32_t size = SizeofResource(instance, res);
    // A resource too short for its fixed fields counts as missing, and make_stock then falls back
    // to the system font.
    if (!bytes || size < FONT_STOCK_FIELDS) return nullptr;
    LOGFONTA lf{};
    FONT_STOCK_LAYOUT.decode(bytes, lf);
    // The face name may run to the end of the resource without a closing zero, so it is bounded by
    // the bytes left and by 31 characters. The zeroed lf supplies the end.
    const uint32_t name_room = std::min<uint32_t>(size - FONT_STOCK_FIELDS, LF_FACESIZE - 1);
    for (uint32_t i = 0; i < name_room && bytes[FONT_STOCK_FIELDS + i]; ++i)
        lf.lfFaceName[i] = static_cast<char>(bytes[FONT_STOCK_FIELDS + i]);
    return CreateFontIndirectA(&lf);
}

// Makes stock font n: the system's menu font for 14 on the new shell, else its resource,
// else the system font.
StockFont make_stock(int n) {
    StockFont s{};
    // If the system does not give its menu font, the resource of the same number is not tried; the
    // system font takes its place.
    if (n == FONT_STOCK_MENU && util_is_new_shell()) {
        NONCLIENTMETRICSA ncm{};
        ncm.cbSize = sizeof ncm;
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) s.font = CreateFontIndirectA(&ncm.lfMenuFont);
    } else if (n >= 1 && n <= FONT_STOCK_COUNT) {
        s.font = font_from_resource(n);
    }
    // Set before the fallback, so that the system font is not marked as ours to delete.
    s.owned = s.font ? 1 : 0;
    if (!s.font) s.font = system_font();
    s.metrics = measure_on_display(s.font);
    return s;
}

// Stock font n as font_stock_get hands it out: only a font made without a cache is the
// caller's, and font_release gives that back.
StockFont stock(int n) {
    StockFont s{};
    font_stock_get(n, &s);
    return s;
}

// The name is borrowed for one enumeration. Kept answers are matched through known_names, so the
// pointer in a kept entry must not be read.
struct FaceLookup {
    const char* name;
    bool found;
    BYTE pitch_family;
    BYTE charset;
};

// Returning 1 goes on to the next font and 0 stops, so the first match decides the pitch and
// character set. Case does not matter.
int face_found(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM data) {
    auto* look = reinterpret_cast<FaceLookup*>(data);
    if (lstrcmpiA(lf->lfFaceName, look->name) != 0) return 1;
    look->found = true;
    look->pitch_family = lf->lfPitchAndFamily;
    look->charset = lf->lfCharSet;
    return 0;
}

// The answers of looking faces up among the installed ones, kept until the stock fonts
// are freed: the installed faces do not change while a piece runs, and every table that
// names a face would otherwise enumerate them all again.
std::vector<FaceLookup> known_faces;
// Runs parallel to known_faces: the name at index i belongs to the answer at i, so both must grow
// and be cleared together.
std::vector<std::string> known_names;

FaceLookup look_up_face(HDC ic, const char* name) {
    // Only the name is compared, so an answer found on one device also serves after
    // font_set_info_device names another, until font_term.
    for (size_t i = 0; i < known_names.size(); ++i)
        if (lstrcmpiA(known_names[i].c_str(), name) == 0) return known_faces[i];
    FaceLookup look{name, false, 0, 0};
    // An empty name is not enumerated and counts as not found. Misses are kept like hits.
    if (name[0]) EnumFontFamiliesA(ic, name, face_found, reinterpret_cast<LPARAM>(&look));
    known_names.emplace_back(name);
    known_faces.push_back(look);
    return look;
}

// Italic and underline stay off whatever the descriptor's face bits say, so the metrics do not
// depend on them.
HFONT create_measuring(const FontDescriptor* d, int height, int weight, BYTE charset, BYTE pitch_family) {
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, pitch_family, d->face_name);
}

// The width of one fixed text serves as a fingerprint of the face: font_resolve compares it with
// the earlier one to notice a change.
int32_t probe_width(HDC ic) {
    return font_text_width(ic, FONT_PROBE_TEXT, static_cast<int>(sizeof FONT_PROBE_TEXT - 1));
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t to16(LONG v) { return static_cast<int16_t>(std::clamp<LONG>(v, INT16_MIN, INT16_MAX)); }

bool is_system_face(const char* name) { return lstrcmpiA(name, "System") == 0 || lstrcmpiA(name, "@System") == 0; }

// Measures the descriptor's face at its height on the context into `d`; false when no
// font can be made.
bool measure(HDC ic, FontDescriptor* d, BYTE charset, BYTE pitch_family) {
    // A positive height asks for a cell height, a negative one for a character height. The result
    // is kept in the second form: a height of 16 with an internal leading of 3 becomes -13.
    HFONT font = create_measuring(d, d->height, FW_NORMAL, charset, pitch_family);
    if (!font) return false;
    HGDIOBJ old = SelectObject(ic, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(ic, &tm);
    // Results gather in a copy, and the descriptor is written only at the end. Until then its own
    // height and face name are still needed to make the other measuring fonts.
    FontDescriptor m = *d;
    m.outline = m.truetype = 0;
    m.outline_size = m.outline_box_bottom = m.outline_ascent = m.outline_descent = 0;
    if (tm.tmPitchAndFamily & TMPF_TRUETYPE) {
        const UINT need = GetOutlineTextMetricsA(ic, 0, nullptr);
        // The outline metrics are followed by strings, so the system is asked for the size first.
        // Counting in whole structures keeps the block aligned: a need of two and a half gets room
        // for three.
        std::vector<OUTLINETEXTMETRICA> room(need / sizeof(OUTLINETEXTMETRICA) + 1);
        if (need && GetOutlineTextMetricsA(ic, need, room.data())) {
            const OUTLINETEXTMETRICA& otm = room[0];
            tm = otm.otmTextMetrics;
            m.outline = m.truetype = 1;
            m.outline_size = to16(static_cast<LONG>(otm.otmSize));
            m.outline_box_bottom = to16(otm.otmrcFontBox.bottom);
            m.outline_ascent = to16(otm.otmMacAscent);
            m.outline_descent = to16(otm.otmMacDescent);
        }
    }
    m.cell_height = to16(tm.tmHeight);
    m.ascent = to16(tm.tmAscent);
    m.descent = to16(tm.tmDescent);
    m.internal_leading = to16(tm.tmInternalLeading);
    m.external_leading = to16(tm.tmExternalLeading);
    m.max_width = to16(tm.tmMaxCharWidth);
    m.overhang = to16(tm.tmOverhang);
    m.probe_width = to16(probe_width(ic));
    SelectObject(ic, old);
    DeleteObject(font);
    // A cell height becomes the character height it stands for.
    if (m.height > 0) m.height = static_cast<int16_t>(m.internal_leading - m.height);
    if (!m.truetype) {
        // A face may be served by a bitmap font at a small size and by TrueType at a larger one,
        // so it is tried again at 36 pixels. Afterwards outline speaks for the size asked for, and
        // truetype for the face at either size.
        if (HFONT large = create_measuring(d, -36, FW_NORMAL, charset, pitch_family)) {
            old = SelectObject(ic, large);
            TEXTMETRICA big{};
            GetTextMetricsA(ic, &big);
            m.truetype = (big.tmPitchAndFamily & TMPF_TRUETYPE) ? 1 : 0;
            SelectObject(ic, old);
            DeleteObject(large);
        }
    }
    // This copy exists only so that font_weight picks the bold weight; the bold bit does not reach
    // the result. If the heavy font cannot be made, probe_width_bold keeps its earlier value.
    FontDescriptor bold = m;
    bold.face = static_cast<int16_t>(bold.face | FONT_BOLD);
    if (HFONT heavy = create_measuring(&m, m.height, font_weight(&bold), charset, pitch_family)) {
        old = SelectObject(ic, heavy);
        m.probe_width_bold = to16(probe_width(ic));
        SelectObject(ic, old);
        DeleteObject(heavy);
    }
    m.pitch_family = pitch_family;
    m.charset = charset;
    m.resolved = 1;
    *d = m;
    return true;
}

} // namespace

// --- the stock-font cache ---------------------------------------------------------------

int font_init() {
    if (cache) return 1;
    // A zero in created means "not made yet", so the entries have to start out as zeros.
    cache = mem_alloc_copy(nullptr, cache_entries * sizeof(CacheEntry));
    return cache ? 1 : 0;
}

// Deletes the fonts the cache owns, so handles got from it earlier are dead afterwards and must
// not be selected in any context. The kept face answers go even when there is no cache.
void font_term() {
    known_faces.clear();
    known_names.clear();
    if (!cache) return;
    auto* entries = static_cast<CacheEntry*>(GlobalLock(cache));
    for (int n = 1; entries && n < cache_entries; ++n)
        if (entries[n].created) font_release(&entries[n].font);
    GlobalUnlock(cache);
    mem_free(cache);
    cache = nullptr;
}

// The menu font comes from the system's settings only on the new shell, so only there does a
// change matter. The whole cache is dropped and refilled on demand, which also ends the handles
// handed out before.
void font_settings_changed() {
    if (!util_is_new_shell() || !cache) return;
    font_term();
    font_init();
}

void font_stock_get(int n, StockFont* out) {
    auto* entries = cache ? static_cast<CacheEntry*>(GlobalLock(cache)) : nullptr;
    // With no cache, or one that cannot be locked, each call makes a new font and its owned flag
    // passes to the caller.
    if (!entries) {
        *out = make_stock(n);
        return;
    }
    // A number outside the range gets the system font, freshly measured and not owned; it must not
    // reach the entries, where it would index outside the stock fonts.
    if (n < 1 || n > FONT_STOCK_COUNT) {
        GlobalUnlock(cache);
        *out = StockFont{system_font(), 0, measure_on_display(system_font())};
        return;
    }
    CacheEntry& e = entries[n];
    if (!e.created) {
        e.font = make_stock(n);
        e.created = 1;
    }
    *out = e.font;
    // Clears the flag in the copy alone: font_release on it deletes nothing, while the entry still
    // knows that font_term must.
    out->owned = 0;
    GlobalUnlock(cache);
}

HFONT font_stock_handle(int n) { return stock(n).font; }

StockFont font_stock_select(HDC dc, int n) { return font_select(dc, font_stock_handle(n)); }

// The y given is the baseline, because font_select sets that alignment. Only the font is put back
// afterwards; alignment and background mode stay as set.
void font_stock_text_out(HDC dc, int n, int x, int y, const char* text, int count) {
    StockFont s = stock(n);
    StockFont previous = font_select(dc, s.font);
    font_text_out(dc, x, y, text, count);
    SelectObject(dc, previous.font);
    font_release(&s);
}

int32_t font_stock_text_width(HDC dc, int n, const char* text, int count) {
    // A null dc measures on the screen, and only that borrowed context is released at the end.
    HDC screen = dc ? nullptr : GetDC(nullptr);
    HDC use = dc ? dc : screen;
    StockFont s = stock(n);
    HGDIOBJ previous = SelectObject(use, s.font);
    const int32_t width = font_text_width(use, text, count);
    // Must come before font_release, since a font still selected in a context cannot be deleted
    // properly.
    SelectObject(use, previous);
    font_release(&s);
    if (screen) ReleaseDC(nullptr, screen);
    return width;
}

namespace {
FontMetrics stock_metrics(int n) {
    StockFont s = stock(n);
    // Copied out first, because font_release clears the whole structure.
    const FontMetrics m = s.metrics;
    font_release(&s);
    return m;
}
} // namespace

int32_t font_stock_ascent(int n) { return stock_metrics(n).ascent; }
int32_t font_stock_descent(int n) { return stock_metrics(n).descent; }
int32_t font_stock_line_height(int n) { return stock_metrics(n).line_height; }
// Leaves the external leading out, unlike the line height: ascent 13, descent 3 and leading 1 give
// a height of 16 and a line height of 17.
int32_t font_stock_height(int n) {
    const FontMetrics m = stock_metrics(n);
    return m.ascent + m.descent;
}
int32_t font_stock_max_width(int n) { return stock_metrics(n).max_width; }
int32_t font_stock_leading(int n) { return stock_metrics(n).leading; }

// Only the pointer is kept, so the text must stay valid while contexts are made from it. Null goes
// back to "DISPLAY".
void font_set_info_device(const char* device) { info_device = device; }

// --- fonts and dcs ------------------------------------------------------------------------

StockFont font_select(HDC dc, HFONT font) {
    // Only the handle is filled in and owned stays 0, so passing the result to font_release does
    // not delete a font that belongs to someone else.
    StockFont previous{};
    previous.font = reinterpret_cast<HFONT>(SelectObject(dc, font));
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    return previous;
}

void font_release(StockFont* font) {
    // Clearing the structure afterwards makes a second release harmless.
    if (font->owned && font->font) DeleteObject(font->font);
    *font = StockFont{};
}

FontMetrics font_metrics_from_dc(HDC dc) {
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(dc, &tm)) return FontMetrics{};
    return FontMetrics{tm.tmAscent, tm.tmDescent, tm.tmMaxCharWidth, tm.tmExternalLeading,
                       tm.tmExternalLeading + tm.tmHeight};
}

void font_text_out(HDC dc, int x, int y, const char* text, int count) { TextOutA(dc, x, y, text, count); }

int32_t font_text_width(HDC dc, const char* text, int count) {
    SIZE size{};
    if (count <= 0 || !GetTextExtentPoint32A(dc, text, count, &size)) return 0;
    return size.cx;
}

// --- descriptors --------------------------------------------------------------------------

int font_from_stored(const uint8_t* stored, const char* face_name, FontDescriptor* out) {
    *out = FontDescriptor{};
    // Copies at most 31 characters; the cleared descriptor supplies the closing zero.
    std::strncpy(out->face_name, face_name ? face_name : "", LF_FACESIZE - 1);
    const FontStoredHead head = FONT_STORED_HEAD_LAYOUT.read(stored);
    out->face = head.face;
    out->flags = head.flags;
    out->stored = head.metrics;
    // The form in the head decides where the measured fields begin. They are only a starting
    // point, as font_resolve measures over them when it can.
    FONT_MEASURED_LAYOUT.decode(stored + font_measured_at(head.form), *out);
    out->resolved = 0;
    return font_resolve(out);
}

int font_resolve(FontDescriptor* d) {
    // Taken before measure overwrites it, for the comparison near the end.
    const int16_t set_aside = d->probe_width;
    const int16_t old_flags = d->flags;
    // Only these three flags survive; the others are worked out anew. A metrics choice already
    // made is kept, and without one the preference decides between stored and measured.
    int16_t flags = static_cast<int16_t>(old_flags & (FONT_PREFER_STORED | FONT_STORED_METRICS | FONT_MEASURED_METRICS));
    if (!(flags & (FONT_STORED_METRICS | FONT_MEASURED_METRICS)))
        flags = static_cast<int16_t>(flags | ((flags & FONT_PREFER_STORED) ? FONT_STORED_METRICS : FONT_MEASURED_METRICS));
    // A face missing last time is remembered as having been substituted, even if it is found now.
    if (old_flags & FONT_FACE_MISSING) flags = static_cast<int16_t>(flags | FONT_WAS_SUBSTITUTE);

    HDC ic = info_context();
    if (!ic) {
        d->flags = flags;
        return 0;
    }
    FaceLookup look = look_up_face(ic, d->face_name);
    // A missing face borrows the pitch and character set of the context's default font. Here look
    // is a copy, so the kept answer still says "not found".
    if (!look.found) {
        LOGFONTA def{};
        GetObjectA(GetCurrentObject(ic, OBJ_FONT), sizeof def, &def);
        look.pitch_family = def.lfPitchAndFamily;
        look.charset = def.lfCharSet;
        flags = static_cast<int16_t>(flags | FONT_FACE_MISSING);
    }
    const bool ok = measure(ic, d, look.charset, look.pitch_family);
    DeleteDC(ic);
    // A width of 0 or less means there was nothing to compare. An earlier 212 against 220 now sets
    // the flag; equal widths do not.
    if (ok && set_aside > 0 && set_aside != d->probe_width) flags = static_cast<int16_t>(flags | FONT_PROBE_CHANGED);
    d->flags = flags;
    return ok ? 1 : 0;
}

int font_set_face_name(FontDescriptor* d, const char* name) {
    std::memset(d->face_name, 0, sizeof d->face_name);
    std::strncpy(d->face_name, name ? name : "", LF_FACESIZE - 1);
    return font_resolve(d);
}

int font_set_size(FontDescriptor* d, int32_t points) {
    // Zero or a negative number is taken as the height itself, in pixels. A positive size is
    // converted and negated to ask for a character height, so 12 points become -16, and anything
    // above 16383 pixels becomes -16384.
    if (points <= 0) {
        d->height = static_cast<int16_t>(points);
    } else {
        const int32_t pixels = font_points_to_pixels(points);
        d->height = pixels > 0x3FFF ? static_cast<int16_t>(0xC000) : static_cast<int16_t>(-pixels);
    }
    d->stored.point_size = 0;
    d->stored.word1 = 0;
    return font_resolve(d);
}

// Needs no new measuring: measure takes the normal and the bold width whatever these bits are, and
// font_create reads them when it makes the font.
void font_set_face_bits(FontDescriptor* d, int16_t face) { d->face = face; }

// Uses the character set and pitch that font_resolve found, so the descriptor should be resolved
// first. The caller owns the font and gives it back with font_release.
void font_create(const FontDescriptor* d, StockFont* out) {
    LOGFONTA lf{};
    lf.lfHeight = d->height;
    lf.lfWeight = font_weight(d);
    lf.lfItalic = (d->face & FONT_ITALIC) ? 1 : 0;
    lf.lfUnderline = (d->face & FONT_UNDERLINE) ? 1 : 0;
    lf.lfCharSet = d->charset;
    lf.lfPitchAndFamily = d->pitch_family;
    std::memcpy(lf.lfFaceName, d->face_name, LF_FACESIZE);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    out->font = CreateFontIndirectA(&lf);
    out->owned = out->font ? 1 : 0;
    if (!out->font) out->font = system_font();
    // Taken from the measured fields even when the stored metrics are in use or the system font
    // stands in.
    out->metrics = FontMetrics{d->ascent, d->descent, d->max_width, d->external_leading,
                               d->ascent + d->descent + d->external_leading};
}

int32_t font_weight(const FontDescriptor* d) {
    if (!(d->face & FONT_BOLD)) return FW_NORMAL;
    // Bold is 700 for ordinary faces but 900 for the system face and its vertical form "@System".
    return is_system_face(d->face_name) ? FW_HEAVY : FW_BOLD;
}

namespace {
bool stored_in_use(const FontDescriptor* d) { return (d->flags & FONT_STORED_METRICS) != 0; }
} // namespace

// The flag set by font_resolve switches ascent, descent and leading together, so the line height
// below never mixes stored and measured values.
int32_t font_ascent(const FontDescriptor* d) { return stored_in_use(d) ? d->stored.ascent : d->ascent; }
int32_t font_descent(const FontDescriptor* d) { return stored_in_use(d) ? d->stored.descent : d->descent; }
int32_t font_leading(const FontDescriptor* d) { return stored_in_use(d) ? d->stored.leading : d->external_leading; }
int32_t font_line_height(const FontDescriptor* d) { return font_ascent(d) + font_descent(d) + font_leading(d); }
// Cell height less internal leading is the character height: 19 - 3 = 16 pixels, or 12 points.
int32_t font_point_size(const FontDescriptor* d) { return font_pixels_to_points(d->cell_height - d->internal_leading); }

int32_t font_points_to_pixels(int32_t points) {
    // 87381 / 65536 is 4/3, the ratio of 96 pixels to 72 points per inch, and 32768 rounds to the
    // nearest: 10 points give 13 pixels. The 64-bit product keeps large sizes from overflowing.
    return static_cast<int32_t>((static_cast<int64_t>(points) * 87381 + 32768) >> 16);
}

int32_t font_pixels_to_points(int32_t pixels) {
    const uint32_t low = static_cast<uint32_t>(pixels) & 0x3FFFF;
    // 0xC000 / 65536 is 3/4, rounded the same way: 13 pixels give 9.75 and so 10 points. The
    // product is 32 bits wide, so the result holds for 0 to 87380 pixels.
    return static_cast<int32_t>((low * 0xC000u + 32768u) >> 16);
}
