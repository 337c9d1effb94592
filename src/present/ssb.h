// The player's own vertical scroll bar, drawn into the presentation window (not a system
// control) so that it can sit inside a display and follow the drawing origin. Two looks:
// the standard one with an arrow at each end and a thumb, and the old one with a
// two-arrow box at the bottom whose speed grows with the pointer's distance from the
// box's middle. A press runs a tracking loop until the button is released; each change
// of position is told to the owner through its callback.
//
// Coordinates are the owner window's drawing coordinates (client coordinates moved by
// the screen manager's origin); positions are pixels of content from 0 to the range.
#pragma once

#include "base/mem.h"
#include "platform/win.h"

#include <cstdint>

using SsbHandle = MemHandle;

// Told of every new position; `final` is 1 once when a press has ended.
using SsbCallback = void (*)(void* data, int32_t position, int32_t redraw, int32_t final);
// The device context the bar draws with while its owner has one (a text in the middle of
// an operation), else null: the bar then takes one of its owner window.
using SsbDcProc = win::HDC (*)(void* source);

// Looks.
constexpr int32_t SSB_STANDARD = 0;
constexpr int32_t SSB_OLD_LOOK = 1;

// Tracking parts.
enum : int16_t { SSB_NONE = 0, SSB_ARROWS = 1, SSB_PAGE = 2, SSB_THUMB = 3 };
// Pressed sides.
enum : int16_t { SSB_SIDE_NONE = 0, SSB_SIDE_DOWN = 1, SSB_SIDE_UP = 2 };

constexpr int32_t SSB_WIDTH = 16;          // the width owners give the bar
constexpr uint32_t SSB_REPEAT_DELAY = 200; // ms from the first step of a held press to its repeats
constexpr uint32_t SSB_REPEAT_PACE = 50;   // ms between the passes of a tracking loop that repeats
// Glyph bitmaps: the arrows (or the arrow box), their pressed images and the thumb.
constexpr int SSB_BITMAP_OLD = 1;
constexpr int SSB_BITMAP_STANDARD = 6;

struct ScrollBar {
    int32_t left, top, width, height;
    int32_t line_step;
    int32_t page_step;
    int32_t unit;
    int32_t maximum;
    int32_t page;
    int32_t position;
    int32_t range;
    int16_t tracking;
    uint32_t repeat_time;
    int16_t pressed_side;
    win::HWND owner;
    int32_t grab_offset;
    int32_t arrow_distance;
    SsbCallback callback;
    void* callback_data;
    SsbHandle self;
    int32_t enabled;
    SsbDcProc dc_proc;
    void* dc_source;
    int32_t look;
};

// None when the block cannot be made.
SsbHandle ssb_create(win::HWND owner, int32_t left, int32_t top, int32_t width, int32_t height, SsbCallback callback,
                     void* callback_data, SsbDcProc dc_proc, void* dc_source, int32_t look);
void ssb_free(SsbHandle bar);
// maximum = count - 1, range = unit x maximum; the unit and the line step at least 1, the
// page step at least the line step; the position is clamped again, nothing redrawn.
void ssb_set_range(SsbHandle bar, int32_t count, int32_t unit, int32_t page, int32_t line_step, int32_t page_step);
// Answers the previous position in units.
int32_t ssb_set_pos_units(SsbHandle bar, int32_t units, int32_t redraw);
int32_t ssb_get_pos_units(SsbHandle bar);
int32_t ssb_get_position(SsbHandle bar);
int32_t ssb_get_range(SsbHandle bar);
void ssb_set_rect(SsbHandle bar, int32_t left, int32_t top, int32_t width, int32_t height);
win::RECT ssb_get_rect(SsbHandle bar);
void ssb_set_enabled(SsbHandle bar, int32_t enabled);
void ssb_set_owner(SsbHandle bar, win::HWND owner);
void ssb_paint(SsbHandle bar, win::HDC dc);
// Tracks a press until the button is released: 1 when the point was on the bar.
int ssb_mouse_down(SsbHandle bar, int32_t x, int32_t y);
// Clamps and stores the position; with redraw the thumb moves on the screen. The callback
// is told in both cases. Answers the previous position.
int32_t ssb_set_position(SsbHandle bar, int32_t position, int32_t redraw);
// The left button is down and no left-button message waits in the queue.
int ssb_is_mouse_held();
// The program-wide look of new bars (set by the piece, reset when a run begins).
void ssb_set_old_style(int32_t on);
int32_t ssb_get_old_style();

// Geometry of a bar (exposed for the owners' layout and the tests).
// The thumb's travel, never below 0.
int32_t ssb_track_length(const ScrollBar* bar);
win::RECT ssb_thumb_rect(const ScrollBar* bar, int32_t position);
