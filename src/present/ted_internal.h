// What the editor's files share: the locked record of a call, the fonts of the styles an
// operation meets, and the growth of the record's tables.
#pragma once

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
