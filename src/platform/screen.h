// The virtual screen: the one surface on which the window manager composes every
// top-level window. The backends show it (SDL) or write it to PNG files (headless).
#pragma once

#include "platform/types.h"

#include <string>
#include <utility>
#include <vector>

namespace win {

// The bytes of the screen's pixels: memory of their own, or memory a backend lent them
// (shared with its window system, which then reads what is shown straight from them).
class ScreenPixels {
  public:
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }
    // Bytes of their own, all `value`; a loan ends.
    void assign(size_t size, uint8_t value);
    // The pixels move into `memory` (at least size() bytes), drawn there from now on.
    void lend(uint8_t* memory);
    // The pixels move back into memory of their own, where they were lent.
    void reclaim();
    bool lent() const { return data_ != own_.data(); }

  private:
    std::vector<uint8_t> own_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct Screen {
    int width = 1024;
    int height = 768;
    int bits_per_pixel = 32;  // 8 (palette indices) or 32 (0x00RRGGBB per pixel)
    int pitch = 0;            // bytes per row
    ScreenPixels pixels;
    // The hardware palette of an 8-bit screen, as RGB values.
    COLORREF palette[256] = {};
    // Bumped whenever pixels change, so a backend presents only when needed.
    uint64_t serial = 0;
    // Where pixels were drawn since a backend last took the record (screen_take_touched):
    // a few rectangles that do not overlap, each the union of the drawings near it.
    std::vector<RECT> touched;
    // Bumped whenever the video overlays laid over the pixels when shown change.
    uint64_t overlay_serial = 0;
    // Bumped whenever the cursor moves or the cursor shown changes.
    uint64_t cursor_serial = 0;
};

Screen& screen();
// Sets the size and depth ("--screen WxHxBPP"); only 8 and 32 bits are offered.
bool screen_configure(int width, int height, int bits_per_pixel);
// Parses "WxHxBPP"; false when it is not of that form or not supported.
bool screen_parse_mode(const std::string& text, int* width, int* height, int* bits_per_pixel);
// The colour of one pixel as RGB, whatever the depth.
COLORREF screen_pixel(int x, int y);
// Fills a rectangle, clipped to the screen, with an RGB colour (the nearest palette
// entry on an 8-bit screen).
void screen_fill(const RECT& rect, COLORREF color);
// Writes rows of 8-bit RGB pixels, top row first, as a PNG file; false on failure.
bool png_write_rgb(const std::string& path, int width, int height, const uint8_t* rgb);
// Writes the screen as a PNG file; false on failure.
bool screen_write_png(const std::string& path);
// The screen as it is shown: its pixels as rows of 8-bit RGB, top row first, with the
// video overlays and the cursor laid over them. The screen's own pixels stay as drawn.
std::vector<uint8_t> screen_presented_rgb();
// The area `area` of the screen as a desktop shows it, as 0x00RRGGBB pixels: one row every
// `pitch` pixels of `out`, top row first, with the video overlays laid over them (the
// desktop draws the cursor itself). What lies off the screen is black.
void screen_presented_xrgb(uint32_t* out, size_t pitch, const RECT& area);
// The same into rows that hold the area as it was shown before, found as it is converted:
// `changed` gets, for each row of the area, the columns [first, second) of the area from
// its first to its last pixel that differed from what the row held (first == second where
// none did), and only those are written; the overlays are laid over the whole area again.
// On a 32-bit screen, a pixel under an overlay or whose spare top byte is set counts as
// changed.
void screen_refresh_xrgb(uint32_t* out, size_t pitch, const RECT& area, std::vector<std::pair<int, int>>* changed);
// Writes the screen as it is shown as a PNG file; false on failure.
bool screen_write_presented_png(const std::string& path);
// Records that pixels within the rectangle (clipped to the screen) were drawn; without
// one, that the whole screen was.
void screen_touch(const RECT& rect);
void screen_touch();
// The rectangles drawn on since the last call, and an empty record after it.
std::vector<RECT> screen_take_touched();

} // namespace win
