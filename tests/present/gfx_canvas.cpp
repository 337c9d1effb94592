/*
 * Gives a test a white 32-bit bitmap in a memory device context to draw on, and reads the result
 * back as a count, a list of colors or rows of text.
 */
#include "present/gfx_canvas.h"

using namespace win;

namespace gfx_test {

Canvas::Canvas(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
}

Canvas::~Canvas() {
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

int Canvas::count_not_white(const RECT& r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += at(x, y) != RGB(255, 255, 255);
    return n;
}

std::vector<COLORREF> Canvas::pixels() const {
    std::vector<COLORREF> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(at(x, y));
    return out;
}

std::vector<std::string> rows(const Canvas& c, const RECT& r) {
    std::vector<std::string> out;
    for (int y = r.top; y < r.bottom; ++y) {
        std::string row;
        for (int x = r.left; x < r.right; ++x) {
            COLORREF v = c.at(x, y);
            // White is '.', black '#' and other colors '?'.
            row += v == RGB(255, 255, 255) ? '.' : v == 0 ? '#' : '?';
        }
        out.push_back(row);
    }
    return out;
}

} // namespace gfx_test
