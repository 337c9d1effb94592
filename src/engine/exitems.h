// The small items of an icon's property group that several executors read: a rectangle
// and a point, each coordinate an i16.
#pragma once

#include "base/layout.h"
#include "platform/win.h"

// A rectangle item: left, top, right, bottom.
inline constexpr auto EXITEM_RECT_LAYOUT = layout::table<win::RECT, 8>(
    layout::s16("left", 0, &win::RECT::left), layout::s16("top", 2, &win::RECT::top),
    layout::s16("right", 4, &win::RECT::right), layout::s16("bottom", 6, &win::RECT::bottom));

// A point item (an offset or a place): x, y.
inline constexpr auto EXITEM_POINT_LAYOUT =
    layout::table<win::POINT, 4>(layout::s16("x", 0, &win::POINT::x), layout::s16("y", 2, &win::POINT::y));
