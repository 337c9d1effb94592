/*
 * Gives the drawing tests a memory surface to paint on and two ways to check what was painted. A
 * Canvas owns its DC and bitmap until it is destroyed, and a test passes its dc to picture for a
 * character map of the pixels, or to golden for a comparison with a stored PNG. Both readers leave
 * out the right and bottom edges of the rectangle.
 */
#include "gdi_support.h"

#include "platform/gdi/gdi_png.h"
#include "support/test_support.h"

#include <cstdlib>

using namespace win;

namespace gdi_test {

Canvas::Canvas(int w, int h, int bpp) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(w, h, 1, static_cast<UINT>(bpp), nullptr);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

Canvas::~Canvas() {
    // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

std::vector<std::string> picture(HDC dc, const RECT& r, const std::map<COLORREF, char>& legend) {
    std::vector<std::string> out;
    for (int y = r.top; y < r.bottom; ++y) {
        std::string row;
        for (int x = r.left; x < r.right; ++x) {
            auto it = legend.find(GetPixel(dc, x, y));
            row += it == legend.end() ? '?' : it->second;
        }
        out.push_back(row);
    }
    return out;
}

std::string golden(HDC dc, const RECT& r, const std::string& name) {
    std::string path = std::string(QUILLORA_SOURCE_DIR) + "/tests/platform/golden/" + name + ".png";
    // Update mode returns before any comparison, so a successful write counts as a match.
    if (std::getenv("QUILLORA_UPDATE_GOLDEN")) return gdi::dc_write_png(dc, r, path) ? "" : "cannot write " + path;
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    if (!gdi::png_read(path, &w, &h, &px)) return "no golden image " + path;
    if (w != r.right - r.left || h != r.bottom - r.top) return "size differs";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF got = GetPixel(dc, r.left + x, r.top + y);
            if (got != px[static_cast<size_t>(y) * w + x]) {
                if (!wrong) first = "first at " + std::to_string(x) + "," + std::to_string(y);
                ++wrong;
            }
        }
    if (!wrong) return "";
    gdi::dc_write_png(dc, r, test_support::temp_dir("golden-" + name) + "/actual.png");
    return std::to_string(wrong) + " pixels differ, " + first;
}

} // namespace gdi_test
