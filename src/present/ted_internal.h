// What the editor's files share: the locked record of a call, the fonts of the styles an
// operation meets, and the growth of the record's tables.
#pragma once

#include "base/layout.h"
#include "present/font.h"
#include "present/ted.h"

#include <cstdint>

// A font of the run's font table (ted_layout.cpp).
struct TedSharedFont;

// Locks the handle and the tables for one call; unlocks them when it goes.
class TedLock {
public:
    explicit TedLock(TedHandle text) : handle_(text), record_(text ? ted_lock(text) : nullptr) {}
    ~TedLock() {
        if (record_) ted_unlock(handle_);
    }
    TedLock(const TedLock&) = delete;
    TedLock& operator=(const TedLock&) = delete;
    EditRecord* operator->() const { return record_; }
    EditRecord* get() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    TedHandle handle_;
    EditRecord* record_;
};

// The record's operation dc for one call: the caller's, else one of the owner window (or
// the screen) fetched here and released at the end, when the dc of an enclosing call is
// put back.
class TedDc {
public:
    TedDc(EditRecord* r, win::HDC dc);
    ~TedDc();
    TedDc(const TedDc&) = delete;
    TedDc& operator=(const TedDc&) = delete;

private:
    EditRecord* record_;
    win::HDC previous_;
    win::HWND window_ = nullptr;
    win::HDC fetched_ = nullptr;
};

// The fonts of the styles met during one operation, each made once and selected into the
// record's operation dc on demand; the dc's own font is put back at the end.
class TedFonts {
public:
    explicit TedFonts(const EditRecord* r);
    ~TedFonts();
    TedFonts(const TedFonts&) = delete;
    TedFonts& operator=(const TedFonts&) = delete;
    // Selects the style's font (and, with colour, its colour) into the dc.
    void select(int16_t style);
    int32_t width(int16_t style, const char* chars, int count);
    int32_t ascent(int16_t style);
    int32_t descent(int16_t style);  // with the external leading
    int16_t face(int16_t style);
    win::HDC dc() const { return dc_; }

private:
    struct Entry {
        int16_t style;
        int16_t face;
        int32_t ascent;
        int32_t descent;
        TedSharedFont* shared;
    };
    Entry* find(int16_t style);
    const EditRecord* record_;
    win::HDC dc_;
    win::HDC screen_ = nullptr;
    win::HFONT old_ = nullptr;
    int16_t selected_ = 0;
    win::HFONT selected_font_ = nullptr;
    static constexpr int kSlots = 24;
    Entry entries_[kSlots];
    int count_ = 0;
    int next_ = 0;
};

// Resizes a table of the record to `count` records of `size` bytes, keeping its lock
// and refreshing its pointer; false with the table unchanged.
bool ted_resize_table(MemHandle table, uint32_t size, int32_t count, void** pointer);
// The index of the run that holds the position.
int16_t ted_run_at(const EditRecord* r, int16_t position);
// Where the run ends (the next run's first character, or the text length).
int16_t ted_run_end(const EditRecord* r, int16_t run);
// Whether the position starts a paragraph (0, or after a CR).
bool ted_paragraph_start(const EditRecord* r, int16_t position);
// Lowers the reflow start to the position.
void ted_lower_reflow(EditRecord* r, int16_t position);
// Inverts the highlight of [start, end) (nothing for an empty range).
void ted_invert_highlight(EditRecord* r, int16_t start, int16_t end);
// Places or removes the caret by the selection and the active flag.
void ted_update_caret(EditRecord* r);
// Splices count characters into the text at the position, replacing `remove`
// characters; false with the text unchanged.
bool ted_splice(EditRecord* r, int16_t at, int16_t remove, const char* chars, int16_t count);
// Drops runs past the end and merges empty and equal neighbours.
void ted_normalize_runs(EditRecord* r);
// After a scrolling text was laid out: its bounds follow the height of its lines while its
// visible frame stays, and the scroll bar's range and the scroll position follow.
void ted_follow_height(TedHandle text, EditRecord* r);

// --- the packed text (ted_pack.cpp) ---------------------------------------------------------
// The 76-byte header of a packed text; the bytes no row covers are reserved, written as 0.
struct TedPackHead {
    int32_t form;
    win::RECT bounds;
    win::RECT view;
    int16_t spacing;
    int16_t draw_mode;
    int32_t runs_size;   // section 0
    int32_t count;       // characters: the size of section 4
    uint32_t fill;
    int16_t border;
    int16_t adjustment;  // the scroll state: height adjustment, has a bar, position
    int16_t has_bar;
    int16_t position;
    int16_t scrolling;
    int32_t lines_size;  // sections 1, 2 and 3
    int32_t items_size;
    int32_t empty_size;
};

// A rectangle as the packed text keeps it: left, top, right, bottom, each an i16.
inline constexpr auto TED_RECT16_LAYOUT = layout::table<win::RECT, 8>(
    layout::s16("left", 0, &win::RECT::left), layout::s16("top", 2, &win::RECT::top),
    layout::s16("right", 4, &win::RECT::right), layout::s16("bottom", 6, &win::RECT::bottom));

inline constexpr auto TED_PACK_HEAD_LAYOUT = layout::table<TedPackHead, TED_PACK_HEADER>(
    layout::s32("form", 0, &TedPackHead::form),
    layout::nested("bounds", 4, &TedPackHead::bounds, TED_RECT16_LAYOUT),
    layout::nested("view", 12, &TedPackHead::view, TED_RECT16_LAYOUT),
    layout::s16("spacing", 22, &TedPackHead::spacing), layout::s16("draw_mode", 24, &TedPackHead::draw_mode),
    layout::s32("runs_size", 26, &TedPackHead::runs_size), layout::s32("count", 38, &TedPackHead::count),
    layout::u32("fill", 42, &TedPackHead::fill), layout::s16("border", 48, &TedPackHead::border),
    layout::s16("adjustment", 50, &TedPackHead::adjustment), layout::s16("has_bar", 52, &TedPackHead::has_bar),
    layout::s16("position", 54, &TedPackHead::position), layout::s16("scrolling", 56, &TedPackHead::scrolling),
    layout::s32("lines_size", 60, &TedPackHead::lines_size), layout::s32("items_size", 64, &TedPackHead::items_size),
    layout::s32("empty_size", 68, &TedPackHead::empty_size));

// A style run of section 0: i16 first character (from the range start), i16 vertical
// offset, i16 style, u16 flags.
constexpr uint32_t TED_RUN_RECORD = 8;
inline constexpr auto TED_RUN_LAYOUT = layout::table<StyleRun, TED_RUN_RECORD>(
    layout::s16("first", 0, &StyleRun::first), layout::s16("offset", 2, &StyleRun::offset),
    layout::s16("style", 4, &StyleRun::style), layout::u16("flags", 6, &StyleRun::flags));

// A line record of section 1: i16 first character, top, left x, baseline.
constexpr uint32_t TED_LINE_RECORD = 8;
inline constexpr auto TED_LINE_LAYOUT = layout::table<LineRecord, TED_LINE_RECORD>(
    layout::s16("first", 0, &LineRecord::first), layout::s16("top", 2, &LineRecord::top),
    layout::s16("left", 4, &LineRecord::left), layout::s16("baseline", 6, &LineRecord::baseline));

// An item of section 2: i16 start, i16 end, i32 data, byte kind; byte 9 is spare, written
// as 0 and never read.
constexpr uint32_t TED_ITEM_RECORD = 10;
inline constexpr auto TED_ITEM_LAYOUT = layout::table<TextItem, TED_ITEM_RECORD>(
    layout::s16("start", 0, &TextItem::start), layout::s16("end", 2, &TextItem::end),
    layout::s32("data", 4, &TextItem::data), layout::u8("kind", 8, &TextItem::kind));
