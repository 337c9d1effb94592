// Video overlays: pictures that the window manager lays over a window's pixels of one key
// colour whenever the screen is shown, as an overlay card keyed on a colour would. The
// window's own drawing stays as it is, so its redraws never wipe the picture.
#include "platform/screen.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <map>
#include <vector>

namespace win {

namespace wm {

namespace {

struct VideoOverlay {
    RECT place{};
    COLORREF key = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> bits;  // 0x00RRGGBB, top row first
};

std::map<HWND, VideoOverlay>& overlays() {
    static std::map<HWND, VideoOverlay> table;
    return table;
}

uint32_t xrgb(COLORREF c) { return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Calls each(overlay, part) for every part of an overlay's place that its window shows,
// while it answers true; overlays of windows that are gone are dropped.
template <typename Each>
void overlay_each_shown(Each each) {
    auto& table = overlays();
    for (auto it = table.begin(); it != table.end();) {
        if (!IsWindow(it->first)) {
            it = table.erase(it);
            continue;
        }
        const VideoOverlay& o = it->second;
        if (IsWindowVisible(it->first) && o.place.right > o.place.left && o.place.bottom > o.place.top &&
            o.width > 0 && o.height > 0)
            for (const RECT& shown : visible_rects(it->first, true)) {
                RECT part{};
                if (IntersectRect(&part, &shown, &o.place) && !each(o, part)) return;
            }
        ++it;
    }
}

// Calls put(x, y, key, picture pixel) for every screen pixel of `area` inside an overlay's
// place that its window shows.
template <typename Put>
void overlay_each(const RECT& area, Put put) {
    overlay_each_shown([&](const VideoOverlay& o, const RECT& part) {
        const int pw = o.place.right - o.place.left, ph = o.place.bottom - o.place.top;
        const uint32_t key = xrgb(o.key);
        RECT r{};
        if (IntersectRect(&r, &part, &area))
            for (int y = r.top; y < r.bottom; ++y) {
                const size_t row = static_cast<size_t>((y - o.place.top) * o.height / ph) * o.width;
                for (int x = r.left; x < r.right; ++x)
                    put(x, y, key, o.bits[row + static_cast<size_t>((x - o.place.left) * o.width / pw)]);
            }
        return true;
    });
}

} // namespace

BOOL set_video_overlay(HWND window, const RECT* place, COLORREF key, int width, int height, const uint32_t* bits) {
    if (!IsWindow(window)) return FALSE;
    auto& table = overlays();
    if (!place || place->right <= place->left || place->bottom <= place->top) {
        table.erase(window);
    } else {
        VideoOverlay& o = table[window];
        o.place = *place;
        o.key = key;
        if (bits && width > 0 && height > 0 && width <= 8192 && height <= 8192) {
            o.width = width;
            o.height = height;
            o.bits.assign(bits, bits + static_cast<size_t>(width) * height);
        }
    }
    ++screen().overlay_serial;
    return TRUE;
}

bool video_overlay_shown() {
    bool shown = false;
    overlay_each_shown([&](const VideoOverlay&, const RECT&) {
        shown = true;
        return false;
    });
    return shown;
}

void video_overlay(uint8_t* rgb, int width, int height) {
    overlay_each(RECT{0, 0, width, height}, [&](int x, int y, uint32_t key, uint32_t picture) {
        uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
        if ((static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]) != key) return;
        p[0] = static_cast<uint8_t>(picture >> 16);
        p[1] = static_cast<uint8_t>(picture >> 8);
        p[2] = static_cast<uint8_t>(picture);
    });
}

void video_overlay_xrgb(uint32_t* pixels, size_t pitch, const RECT& area) {
    overlay_each(area, [&](int x, int y, uint32_t key, uint32_t picture) {
        uint32_t& p = pixels[static_cast<size_t>(y - area.top) * pitch + static_cast<size_t>(x - area.left)];
        if ((p & 0xFFFFFFu) == key) p = picture & 0xFFFFFFu;
    });
}

} // namespace wm

} // namespace win
