// A memory canvas for the drawing tests of display lists and primitives.
#pragma once

#include "platform/win.h"

#include <string>
#include <vector>

namespace gfx_test {

// A memory DC holding a true-colour bitmap cleared to white.
struct Canvas {
    win::HDC dc = nullptr;
    win::HBITMAP bitmap = nullptr;
    win::HGDIOBJ old = nullptr;
    int width = 0, height = 0;
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    win::COLORREF at(int x, int y) const { return win::GetPixel(dc, x, y) & 0xFFFFFF; }
    // Pixels of the rect (device coordinates) that are not white.
    int count_not_white(const win::RECT& r) const;
    // Every pixel of the canvas, row by row.
    std::vector<win::COLORREF> pixels() const;
};

// The colours the drawing tests paint with.
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255), kBlack = 0, kRed = win::RGB(255, 0, 0);

// Rows of the rect as text: '.' white, '#' black, '?' anything else.
std::vector<std::string> rows(const Canvas& c, const win::RECT& r);

} // namespace gfx_test
