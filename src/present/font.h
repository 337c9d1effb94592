// Fonts: the stock fonts of the user interface, made from the program's font resources
// (or the system's menu font) and cached for the whole run, and the fonts of text styles,
// described by a FontDescriptor that was measured where the piece was authored and is
// measured again here on the display's information context. Text is drawn with baseline
// alignment on a transparent background.
#pragma once

#include "base/layout.h"
#include "platform/win.h"

#include <cstdint>

struct FontMetrics {
    int32_t ascent;
    int32_t descent;
    int32_t max_width;
    int32_t leading;      // external leading
    int32_t line_height;  // ascent + descent + external leading
};

// A font with its metrics. An owned font is deleted by its holder (font_release).
struct StockFont {
    win::HFONT font;
    int32_t owned;
    FontMetrics metrics;
};

// Stock fonts are numbered 1-14; their descriptions are resources of this type.
constexpr int FONT_STOCK_COUNT = 14;
constexpr int FONT_RESOURCE_TYPE = 258;
// The stock font that follows the system's menu font.
constexpr int FONT_STOCK_MENU = 14;

// The text whose width tells whether a face measures here as it did where it was authored.
constexpr char FONT_PROBE_TEXT[] = "MMMMMMMMMMi Zenthwick";

// Face bits.
constexpr int16_t FONT_BOLD = 0x01;
constexpr int16_t FONT_ITALIC = 0x02;
constexpr int16_t FONT_UNDERLINE = 0x04;

// Descriptor flags.
constexpr int16_t FONT_FACE_MISSING = 0x01;     // the face is not installed here
constexpr int16_t FONT_WAS_SUBSTITUTE = 0x02;   // the stored description was a substitute already
constexpr int16_t FONT_PROBE_CHANGED = 0x04;    // the probe measures differently here
constexpr int16_t FONT_PREFER_STORED = 0x08;    // stored metrics preferred
constexpr int16_t FONT_STORED_METRICS = 0x10;   // stored metrics in use
constexpr int16_t FONT_MEASURED_METRICS = 0x20; // measured metrics in use

// A stored font description (inside a style table's font block): i16 form, i16 face
// bits, i16 flags, the 20-byte stored metrics block, the 34-byte measured block (at 26 in
// form 2, at 24 in form 1).
constexpr int FONT_STORED_SIZE = 60;
constexpr int FONT_STORED_METRICS_SIZE = 20;
constexpr int FONT_MEASURED_SIZE = 34;

// The metrics block as the authoring system stored it; its first word is the point size.
struct FontStoredMetrics {
    int16_t point_size;
    int16_t word1;
    int16_t word2;
    int16_t probe_width;
    int16_t probe_width_bold;
    int16_t ascent;
    int16_t descent;
    int16_t leading;
    int16_t line_height;
    int16_t word9;
};

struct FontDescriptor {
    FontStoredMetrics stored;
    // The measured block.
    int16_t height;          // for creation: negative = character height in pixels
    uint8_t resolved;        // 1 once measured on this system
    uint8_t outline;         // the metrics come from a TrueType face's outline metrics
    uint8_t truetype;        // the face is a TrueType face
    uint8_t spare;
    int16_t probe_width;
    int16_t probe_width_bold;
    int16_t cell_height;
    int16_t ascent;
    int16_t descent;
    int16_t internal_leading;
    int16_t external_leading;
    int16_t max_width;
    uint8_t pitch_family;
    uint8_t charset;
    int16_t overhang;
    int16_t outline_size;
    int16_t outline_box_bottom;
    int16_t outline_ascent;
    int16_t outline_descent;
    // Carried with the descriptor.
    int16_t face;
    int16_t flags;
    char face_name[win::LF_FACESIZE];
};

inline constexpr auto FONT_STORED_METRICS_LAYOUT = layout::table<FontStoredMetrics, FONT_STORED_METRICS_SIZE>(
    layout::s16("point_size", 0, &FontStoredMetrics::point_size), layout::s16("word1", 2, &FontStoredMetrics::word1),
    layout::s16("word2", 4, &FontStoredMetrics::word2),
    layout::s16("probe_width", 6, &FontStoredMetrics::probe_width),
    layout::s16("probe_width_bold", 8, &FontStoredMetrics::probe_width_bold),
    layout::s16("ascent", 10, &FontStoredMetrics::ascent), layout::s16("descent", 12, &FontStoredMetrics::descent),
    layout::s16("leading", 14, &FontStoredMetrics::leading),
    layout::s16("line_height", 16, &FontStoredMetrics::line_height),
    layout::s16("word9", 18, &FontStoredMetrics::word9));

// The head of a stored description, before its measured block.
struct FontStoredHead {
    int16_t form;
    int16_t face;
    int16_t flags;
    FontStoredMetrics metrics;
};
inline constexpr auto FONT_STORED_HEAD_LAYOUT = layout::table<FontStoredHead, 6 + FONT_STORED_METRICS_SIZE>(
    layout::s16("form", 0, &FontStoredHead::form), layout::s16("face", 2, &FontStoredHead::face),
    layout::s16("flags", 4, &FontStoredHead::flags),
    layout::nested("metrics", 6, &FontStoredHead::metrics, FONT_STORED_METRICS_LAYOUT));
// Where the measured block of a stored description of the form starts.
constexpr int font_measured_at(int16_t form) { return form == 1 ? 24 : 26; }

// The measured block of a stored description, read into a descriptor; byte 2 is unused.
inline constexpr auto FONT_MEASURED_LAYOUT = layout::table<FontDescriptor, FONT_MEASURED_SIZE>(
    layout::s16("height", 0, &FontDescriptor::height), layout::u8("outline", 3, &FontDescriptor::outline),
    layout::u8("truetype", 4, &FontDescriptor::truetype), layout::u8("spare", 5, &FontDescriptor::spare),
    layout::s16("probe_width", 6, &FontDescriptor::probe_width),
    layout::s16("probe_width_bold", 8, &FontDescriptor::probe_width_bold),
    layout::s16("cell_height", 10, &FontDescriptor::cell_height), layout::s16("ascent", 12, &FontDescriptor::ascent),
    layout::s16("descent", 14, &FontDescriptor::descent),
    layout::s16("internal_leading", 16, &FontDescriptor::internal_leading),
    layout::s16("external_leading", 18, &FontDescriptor::external_leading),
    layout::s16("max_width", 20, &FontDescriptor::max_width),
    layout::u8("pitch_family", 22, &FontDescriptor::pitch_family), layout::u8("charset", 23, &FontDescriptor::charset),
    layout::s16("overhang", 24, &FontDescriptor::overhang),
    layout::s16("outline_size", 26, &FontDescriptor::outline_size),
    layout::s16("outline_box_bottom", 28, &FontDescriptor::outline_box_bottom),
    layout::s16("outline_ascent", 30, &FontDescriptor::outline_ascent),
    layout::s16("outline_descent", 32, &FontDescriptor::outline_descent));

// The description of a stock font among the program's resources: i16 height, width,
// escapement, orientation and weight, eight bytes (italic, underline, strike-out,
// character set, output and clip precision, quality, pitch and family), then the face
// name up to the resource's end.
constexpr uint32_t FONT_STOCK_FIELDS = 18;
inline constexpr auto FONT_STOCK_LAYOUT = layout::table<win::LOGFONTA, FONT_STOCK_FIELDS>(
    layout::s16("height", 0, &win::LOGFONTA::lfHeight), layout::s16("width", 2, &win::LOGFONTA::lfWidth),
    layout::s16("escapement", 4, &win::LOGFONTA::lfEscapement),
    layout::s16("orientation", 6, &win::LOGFONTA::lfOrientation), layout::s16("weight", 8, &win::LOGFONTA::lfWeight),
    layout::u8("italic", 10, &win::LOGFONTA::lfItalic), layout::u8("underline", 11, &win::LOGFONTA::lfUnderline),
    layout::u8("strike_out", 12, &win::LOGFONTA::lfStrikeOut), layout::u8("charset", 13, &win::LOGFONTA::lfCharSet),
    layout::u8("out_precision", 14, &win::LOGFONTA::lfOutPrecision),
    layout::u8("clip_precision", 15, &win::LOGFONTA::lfClipPrecision),
    layout::u8("quality", 16, &win::LOGFONTA::lfQuality),
    layout::u8("pitch_family", 17, &win::LOGFONTA::lfPitchAndFamily));

// --- the stock-font cache ---------------------------------------------------------------
// Makes the cache (start-up): 1, or 0 when it cannot be made.
int font_init();
// Frees the cache and the fonts it owns (shut-down); nothing without a cache.
void font_term();
// A change of the system's settings: on the new shell the cache is freed and made again,
// so that the menu font follows the system's.
void font_settings_changed();
// Stock font n (1-14) from the cache, made and cached on first use; the copy handed out
// is not owned. Without a cache the font is made for the caller, who owns it. Any other
// number (0 among them) answers the system font, not owned.
void font_stock_get(int n, StockFont* out);
win::HFONT font_stock_handle(int n);
// Selects stock font n: the previous font, not owned.
StockFont font_stock_select(win::HDC dc, int n);
void font_stock_text_out(win::HDC dc, int n, int x, int y, const char* text, int count);
// The width of the text in stock font n; a screen dc is used when none is given.
int32_t font_stock_text_width(win::HDC dc, int n, const char* text, int count);
int32_t font_stock_ascent(int n);
int32_t font_stock_descent(int n);
int32_t font_stock_line_height(int n);
int32_t font_stock_height(int n);  // ascent + descent
int32_t font_stock_max_width(int n);
int32_t font_stock_leading(int n);

// The device whose information context measures fonts ("DISPLAY"). Tests name one that
// does not exist to run without a context; none restores the display.
void font_set_info_device(const char* device);

// --- fonts and dcs ------------------------------------------------------------------------
// Selects the font with baseline alignment and a transparent background: the previous
// font, not owned.
StockFont font_select(win::HDC dc, win::HFONT font);
// Deletes the font when owned and clears the record.
void font_release(StockFont* font);
// The metrics of the dc's selected font (line height = external leading + cell height).
FontMetrics font_metrics_from_dc(win::HDC dc);
void font_text_out(win::HDC dc, int x, int y, const char* text, int count);
// The width of the text extent, 0 on failure.
int32_t font_text_width(win::HDC dc, const char* text, int count);

// --- descriptors --------------------------------------------------------------------------
// A descriptor from a stored description (FONT_STORED_SIZE bytes) with the face name it
// goes by here, resolved. Answers font_resolve's answer.
int font_from_stored(const uint8_t* stored, const char* face_name, FontDescriptor* out);
// Measures the descriptor on the display (its face looked up among the installed ones)
// and sets its flags: 1, or 0 when it cannot be measured (resolved stays 0).
int font_resolve(FontDescriptor* d);
// These change the descriptor and resolve it again.
int font_set_face_name(FontDescriptor* d, const char* name);
int font_set_size(FontDescriptor* d, int32_t points);
void font_set_face_bits(FontDescriptor* d, int16_t face);
// Creates the descriptor's font: owned on success, else the system font, not owned. The
// metrics are the measured ones.
void font_create(const FontDescriptor* d, StockFont* out);
int32_t font_weight(const FontDescriptor* d);
// With the stored metrics in use (0x10) the stored block's, otherwise the measured ones.
int32_t font_ascent(const FontDescriptor* d);
int32_t font_descent(const FontDescriptor* d);
int32_t font_leading(const FontDescriptor* d);
int32_t font_line_height(const FontDescriptor* d);
// Points of cell height less internal leading.
int32_t font_point_size(const FontDescriptor* d);

// x * 4/3 and x * 0.75, rounded.
int32_t font_points_to_pixels(int32_t points);
int32_t font_pixels_to_points(int32_t pixels);
