// PNG images of drawing surfaces, for comparing what a DC holds with an expected image.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

namespace win::gdi {

// Writes the pixels of a DC's rectangle (device coordinates) as an RGB PNG file.
bool dc_write_png(HDC hdc, const RECT& rect, const std::string& path);
// Reads an RGB or RGBA PNG file as RGB values, top row first.
bool png_read(const std::string& path, int* width, int* height, std::vector<COLORREF>* pixels);

} // namespace win::gdi
