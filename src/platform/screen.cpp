#include "platform/screen.h"

#include "platform/user/wm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace win {

namespace {

Screen the_screen;
bool configured = false;

void allocate(Screen& s) {
    s.pitch = s.width * (s.bits_per_pixel / 8);
    s.pixels.assign(static_cast<size_t>(s.pitch) * s.height, 0);
    screen_touch();
}

// The record of touched rectangles stays this short: long enough for a few dozen small
// things drawn apart (thirty moving displays), whose rectangles would otherwise be joined
// across what lies between them, which is then compared again for nothing.
constexpr size_t kMostTouched = 64;

int64_t area_of(const RECT& r) { return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top); }

RECT joined(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool meet(const RECT& a, const RECT& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Adds a rectangle of the screen to its record: one that meets (or touches) others takes
// them in, until it meets none; when the record is full, it joins the rectangle that
// grows least by it, and that one is recorded afresh.
void record_touched(Screen& s, RECT r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (size_t i = 0; i < s.touched.size();) {
        if (meet(s.touched[i], r)) {
            r = joined(r, s.touched[i]);
            s.touched.erase(s.touched.begin() + static_cast<ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    if (s.touched.size() < kMostTouched) {
        s.touched.push_back(r);
        return;
    }
    size_t best = 0;
    int64_t least = -1;
    for (size_t i = 0; i < s.touched.size(); ++i) {
        const int64_t growth = area_of(joined(s.touched[i], r)) - area_of(s.touched[i]);
        if (least < 0 || growth < least) {
            best = i;
            least = growth;
        }
    }
    const RECT grown = joined(s.touched[best], r);
    s.touched.erase(s.touched.begin() + static_cast<ptrdiff_t>(best));
    record_touched(s, grown);
}

int nearest_index(const Screen& s, COLORREF c) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 256; ++i) {
        long dr = GetRValue(c) - GetRValue(s.palette[i]);
        long dg = GetGValue(c) - GetGValue(s.palette[i]);
        long db = GetBValue(c) - GetBValue(s.palette[i]);
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// The 20 static colours of a palette device sit in entries 0-9 and 246-255.
void default_palette(Screen& s) {
    static const COLORREF low[10] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),
                                     RGB(128, 128, 0),   RGB(0, 0, 128),   RGB(128, 0, 128),
                                     RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192),
                                     RGB(166, 202, 240)};
    static const COLORREF high[10] = {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128),
                                      RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
                                      RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),
                                      RGB(255, 255, 255)};
    for (int i = 0; i < 256; ++i) s.palette[i] = 0;
    for (int i = 0; i < 10; ++i) {
        s.palette[i] = low[i];
        s.palette[246 + i] = high[i];
    }
}

} // namespace

void ScreenPixels::assign(size_t size, uint8_t value) {
    own_.assign(size, value);
    data_ = own_.data();
    size_ = size;
}

void ScreenPixels::lend(uint8_t* memory) {
    if (memory == data_) return;
    std::memcpy(memory, data_, size_);
    data_ = memory;
    std::vector<uint8_t>().swap(own_);
}

void ScreenPixels::reclaim() {
    if (!lent()) return;
    std::vector<uint8_t> own(data_, data_ + size_);
    own_.swap(own);
    data_ = own_.data();
}

Screen& screen() {
    if (!configured) {
        configured = true;
        default_palette(the_screen);
        allocate(the_screen);
    }
    return the_screen;
}

bool screen_configure(int width, int height, int bits_per_pixel) {
    if (width < 320 || height < 200 || width > 8192 || height > 8192) return false;
    if (bits_per_pixel != 8 && bits_per_pixel != 32) return false;
    configured = true;
    the_screen.width = width;
    the_screen.height = height;
    the_screen.bits_per_pixel = bits_per_pixel;
    default_palette(the_screen);
    allocate(the_screen);
    return true;
}

bool screen_parse_mode(const std::string& text, int* width, int* height, int* bits_per_pixel) {
    int w = 0, h = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%dx%d%c", &w, &h, &b, &tail) != 3) return false;
    if (w < 320 || h < 200 || w > 8192 || h > 8192 || (b != 8 && b != 32)) return false;
    *width = w;
    *height = h;
    *bits_per_pixel = b;
    return true;
}

COLORREF screen_pixel(int x, int y) {
    Screen& s = screen();
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    const uint8_t* row = s.pixels.data() + static_cast<size_t>(y) * s.pitch;
    if (s.bits_per_pixel == 8) return s.palette[row[x]];
    const uint8_t* p = row + x * 4;
    return RGB(p[2], p[1], p[0]);
}

void screen_fill(const RECT& rect, COLORREF color) {
    Screen& s = screen();
    int l = std::max<int>(0, rect.left), t = std::max<int>(0, rect.top);
    int r = std::min<int>(s.width, rect.right), b = std::min<int>(s.height, rect.bottom);
    if (l >= r || t >= b) return;
    if (s.bits_per_pixel == 8) {
        uint8_t index = static_cast<uint8_t>(nearest_index(s, color));
        for (int y = t; y < b; ++y)
            std::fill_n(s.pixels.data() + static_cast<size_t>(y) * s.pitch + l, r - l, index);
    } else {
        uint32_t v = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
        for (int y = t; y < b; ++y) {
            uint8_t* row = s.pixels.data() + static_cast<size_t>(y) * s.pitch;
            for (int x = l; x < r; ++x) {
                row[x * 4 + 0] = static_cast<uint8_t>(v);
                row[x * 4 + 1] = static_cast<uint8_t>(v >> 8);
                row[x * 4 + 2] = static_cast<uint8_t>(v >> 16);
                row[x * 4 + 3] = 0;
            }
        }
    }
    screen_touch(RECT{l, t, r, b});
}

void screen_touch(const RECT& rect) {
    Screen& s = screen();
    ++s.serial;
    record_touched(s, RECT{std::max<LONG>(0, rect.left), std::max<LONG>(0, rect.top), std::min<LONG>(s.width, rect.right),
                           std::min<LONG>(s.height, rect.bottom)});
}

void screen_touch() {
    const Screen& s = screen();
    screen_touch(RECT{0, 0, s.width, s.height});
}

std::vector<RECT> screen_take_touched() {
    std::vector<RECT> out;
    out.swap(screen().touched);
    return out;
}

bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb) {
    if (width <= 0 || height <= 0) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // The pictures are of windows, mostly areas of one colour: each row taken as its
    // difference from the row above and coded as runs takes a fifth of the default's work
    // (the choice among five filters for every row, and a search for repeated strings) for
    // a file two or three times its size, which is still small. A screenshot of a
    // 1024 x 768 screen took 310 million instructions to code by default, and 66 million so.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

namespace {

std::vector<uint8_t> screen_rgb() {
    Screen& s = screen();
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            COLORREF c = screen_pixel(x, y);
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * s.width + x) * 3;
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
        }
    return rgb;
}

} // namespace

bool screen_write_png(const std::string& path) {
    const Screen& s = screen();
    return png_write_rgb(path, s.width, s.height, screen_rgb().data());
}

std::vector<uint8_t> screen_presented_rgb() {
    const Screen& s = screen();
    std::vector<uint8_t> rgb = screen_rgb();
    wm::video_overlay(rgb.data(), s.width, s.height);
    wm::cursor_overlay(rgb.data(), s.width, s.height);
    return rgb;
}

void screen_presented_xrgb(uint32_t* out, size_t pitch, const RECT& area) {
    const Screen& s = screen();
    uint32_t colours[256];
    if (s.bits_per_pixel == 8)
        for (int i = 0; i < 256; ++i)
            colours[i] = (static_cast<uint32_t>(GetRValue(s.palette[i])) << 16) |
                         (static_cast<uint32_t>(GetGValue(s.palette[i])) << 8) | GetBValue(s.palette[i]);
    const int width = area.right - area.left;
    const int left = std::max<int>(area.left, 0), right = std::min<int>(area.right, s.width);
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = out + static_cast<size_t>(y - area.top) * pitch;
        if (y < 0 || y >= s.height || left >= right) {
            std::fill_n(row, width, 0u);
            continue;
        }
        std::fill_n(row, left - area.left, 0u);
        std::fill_n(row + (right - area.left), area.right - right, 0u);
        uint32_t* to = row + (left - area.left);
        const uint8_t* from = s.pixels.data() + static_cast<size_t>(y) * s.pitch;
        if (s.bits_per_pixel == 8) {
            for (int x = left; x < right; ++x) *to++ = colours[from[x]];
        } else {
            // Pixels of a 32-bit screen are stored as 0x00RRGGBB already, less the top
            // byte, which the copy clears as it goes.
            const uint8_t* at = from + static_cast<size_t>(left) * 4;
            for (int n = right - left; n > 0; --n, at += 4) {
                uint32_t v;
                std::memcpy(&v, at, 4);
                *to++ = v & 0xFFFFFFu;
            }
        }
    }
    wm::video_overlay_xrgb(out, pitch, area);
}

void screen_refresh_xrgb(uint32_t* out, size_t pitch, const RECT& area, std::vector<std::pair<int, int>>* changed) {
    const Screen& s = screen();
    const int width = area.right - area.left;
    changed->clear();
    const bool on_screen = area.left >= 0 && area.top >= 0 && area.right <= s.width && area.bottom <= s.height;
    std::vector<uint32_t> row;
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* to = out + static_cast<size_t>(y - area.top) * pitch;
        int first = 0, last = 0;
        if (on_screen && s.bits_per_pixel == 32) {
            // A row of 0x00RRGGBB pixels is compared with the screen's as it is stored; in
            // a changed row, the pixels from its first to its last that differs are
            // converted where they differ.
            const uint8_t* from = s.pixels.data() + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(area.left) * 4;
            if (std::memcmp(from, to, static_cast<size_t>(width) * 4) != 0) {
                auto pixel = [&](int x) {
                    uint32_t v;
                    std::memcpy(&v, from + static_cast<size_t>(x) * 4, 4);
                    return v;
                };
                while (pixel(first) == to[first]) ++first;
                last = width;
                while (pixel(last - 1) == to[last - 1]) --last;
                for (int x = first; x < last; ++x)
                    if (const uint32_t v = pixel(x); v != to[x]) to[x] = v & 0xFFFFFFu;
            }
        } else {
            // Other depths, and areas partly off the screen, are converted a row at a time
            // and compared pixel by pixel.
            row.resize(static_cast<size_t>(width));
            screen_presented_xrgb(row.data(), static_cast<size_t>(width), RECT{area.left, y, area.right, y + 1});
            for (int x = 0; x < width; ++x) {
                if (to[x] == row[static_cast<size_t>(x)]) continue;
                if (first == last) first = x;
                last = x + 1;
                to[x] = row[static_cast<size_t>(x)];
            }
        }
        changed->push_back({first, last});
    }
    wm::video_overlay_xrgb(out, pitch, area);
}

bool screen_write_presented_png(const std::string& path) {
    const Screen& s = screen();
    return png_write_rgb(path, s.width, s.height, screen_presented_rgb().data());
}

} // namespace win
