// Drawing laid-out buttons of the button model: the looks drawn by code (Windows,
// Macintosh and Windows 95 push buttons, Windows 95 check boxes and radio buttons), frames
// of bitmap strips and of the piece's own graphics, and labels.
#pragma once

#include "present/btn.h"

struct ButtonColors {
    win::COLORREF window, frame, face, highlight, shadow, text;
};
// The system colours, or the fixed greys on an 8-bit screen whose palette takes the
// static colours and for a piece that does not ask for the system colours.
void btn_colors(win::HDC dc, ButtonColors* out);

// Locks, lays out (btn_layout) and draws graphic then label; the parts' rects in `out`
// (may be none). Nothing is drawn for a button that cannot be had.
void btn_draw(win::HDC dc, uint32_t id, const char* label, int state, int left, int top, int right, int bottom,
              int flags, ButtonLayout* out);
void btn_draw_graphic(const ButtonRecord* record, win::HDC dc, const win::RECT* rect, int flags, int world,
                      int state, int index);
void btn_draw_label(const ButtonRecord* record, win::HDC dc, const win::RECT* text, int state, int style, int world,
                    const char* label);
void btn_draw_windows(win::HDC dc, int state, const win::RECT* rect, int is_default, int kind);
void btn_draw_mac(win::HDC dc, int state, const win::RECT* rect, int is_default, int kind);
void btn_draw_win95(win::HDC dc, int state, const win::RECT* rect, int is_default, int kind);
// The state of a control: enabled and checked make 0-3 into 4-7, enabled and unchecked
// 4-7 into 0-3, disabled gives 3 (7 checked); then drawn as btn_draw does.
void btn_draw_in_window(win::HDC dc, uint32_t id, const char* label, int state, const win::RECT* rect, int enabled,
                        int checked, int flags);
