// Helpers of the drawing tests: a memory canvas, pixel pictures and golden images.
#pragma once

#include "platform/win.h"

#include <map>
#include <string>
#include <vector>

namespace gdi_test {

// A memory DC holding a 32-bit bitmap cleared to white.
struct Canvas {
    win::HDC dc = nullptr;
    win::HBITMAP bitmap = nullptr;
    win::HGDIOBJ old = nullptr;
    int width = 0, height = 0;
    Canvas(int w, int h, int bpp = 32);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

// The colours the drawing tests paint with.
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255), kBlack = win::RGB(0, 0, 0),
                        kRed = win::RGB(255, 0, 0), kBlue = win::RGB(0, 0, 255);

// A logical palette of the entries.
win::HPALETTE make_palette(const std::vector<win::PALETTEENTRY>& entries);

// The pixels of a rectangle as text, one string per row: each colour becomes its
// character in `legend`, any other colour '?'.
std::vector<std::string> picture(win::HDC dc, const win::RECT& r, const std::map<win::COLORREF, char>& legend);
// Compares a rectangle of a DC with tests/fixtures/gdi/<name>.png; with the
// environment variable QUILLORA_UPDATE_GOLDEN set the image is written instead.
// Answers an empty string on a match, else what differs.
std::string golden(win::HDC dc, const win::RECT& r, const std::string& name);

} // namespace gdi_test
