/*
 * Moves pixels between a device context and RGB PNG files, with eight bits a channel. Writing
 * reads the rectangle pixel by pixel into a packed buffer and hands that to png_write_rgb; reading
 * has libpng turn each row into RGB triples and packs them into COLORREFs. Both directions keep
 * rows top first.
 */
#include "platform/gdi/gdi_png.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/screen.h"

#include <cstdio>
#include <png.h>

namespace win::gdi {

bool dc_write_png(HDC hdc, const RECT& rect, const std::string& path) {
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return false;
    // The size_t cast comes first so that the product is not computed in int.
    std::vector<png_byte> rows(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = GetPixel(hdc, rect.left + x, rect.top + y);
            // CLR_INVALID has all its bits set and would be written as white; a pixel that cannot
            // be read becomes black instead.
            if (c == CLR_INVALID) c = 0;
            png_byte* p = rows.data() + (static_cast<size_t>(y) * w + x) * 3;
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
        }
    return png_write_rgb(path, w, h, rows.data());
}

bool png_read(const std::string& path, int* width, int* height, std::vector<COLORREF>* pixels) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // The transforms above bring palette, grey, 16-bit and alpha images to three bytes a pixel.
    // They must be set before this call, because the row size read below is that of the
    // transformed row.
    png_read_update_info(png, info);
    int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    pixels->assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < w; ++x) (*pixels)[static_cast<size_t>(y) * w + x] = RGB(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *width = w;
    *height = h;
    return true;
}

} // namespace win::gdi
