// The pixels of a device lent to code that writes them itself: a movie driver converts
// its frames straight onto the device instead of into a bitmap it then copies.
#pragma once

#include "platform/types.h"

namespace win::gdi {

// Lends `paint` the pixels of a rectangle of the DC (logical coordinates) where the DC is
// a true-colour device whose rows run down in memory, maps the rectangle one to one and
// its clip leaves all of the rectangle visible: `paint` gets the address of the rectangle's
// top-left pixel and the bytes from one row to the next, and writes every pixel of it as
// 0x00RRGGBB. FALSE, without calling `paint`, where the pixels cannot be lent; the caller then
// draws as usual.
using DeviceRowsPainter = void (*)(void* context, uint8_t* rows, ptrdiff_t pitch);
BOOL paint_device_rows(HDC hdc, const RECT& rect, DeviceRowsPainter paint, void* context);

} // namespace win::gdi
