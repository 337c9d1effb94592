// The graphics functions of calculations: the drawing state (SetMode, SetFill, SetFrame,
// SetLine, RGB), shapes at given places (Line, Box, Circle) kept in the calling icon's
// picture group, shapes the user drags out from the last click (DrawLine, DrawBox,
// DrawCircle) and the zoom from a point (ZoomRect). The drawing state is module 22's.
#pragma once

#include "platform/win.h"

#include <cstdint>

// Gives the graphics rows of the system-function table their handlers (program start).
void exgfx_register();
// Forgets a mouse drawing in progress (a begin or a restore of the run).
void exgfx_clear_work();

// ZoomRect's frames: 23 of them, 16 ms apart.
constexpr int EXGFX_ZOOM_FRAMES = 23;
constexpr int EXGFX_ZOOM_TRAIL = 6;
constexpr int EXGFX_ZOOM_GROWING = 17;
// The rectangle of growing frame i (0-16): from the point to the target by the fraction
// i (i + 1) / 2 / 136.
win::RECT exgfx_zoom_rect(int i, win::POINT from, const win::RECT* to);
