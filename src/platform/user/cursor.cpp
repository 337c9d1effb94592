// Cursors: the standard shapes (our own plain artwork), cursors made from AND and XOR
// planes or read from the program's resources, the current cursor, the display count and
// the clipping rectangle. The cursor is laid over a copy of the screen when a backend shows
// it or a screenshot is written; the screen that drawing reads never holds it.
#include "platform/bytes.h"
#include "platform/handles.h"
#include "platform/kernel/kernel.h"
#include "platform/screen.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace win {

namespace {

// Stores each cursor as an AND and an XOR plane in a handle table, filled from built-in pictures,
// from planes given to CreateCursor or from program resources, none larger than kSize on a side. A
// single State holds the chosen cursor, the display count and the clip rectangle. shown() settles
// which cursor applies, giving the arrow until SetCursor is first called, and the drawing
// functions at the end go through it. Changes of cursor or count call touch(), which raises the
// screen's cursor_serial; clipping works apart from this and only limits the position.
constexpr int kSize = 32;

// One bit per pixel of each plane: the screen pixel is ANDed with the AND plane (all ones
// or all zeros) and XORed with the XOR plane. AND 1 / XOR 0 leaves it, 0/0 is black, 0/1
// white, 1/1 inverts it.
struct Cursor {
    int width = 0;
    int height = 0;
    POINT hotspot{};
    std::vector<uint8_t> and_bits;  // width * height, 0 or 1
    // Laid out like and_bits: pixel (x, y) is at y * width + x in both planes.
    std::vector<uint8_t> xor_bits;
    bool shared = false;  // a standard cursor: never destroyed
};

HandleTable<Cursor>& cursors() {
    static HandleTable<Cursor> table(HandleKind::cursor);
    return table;
}

struct State {
    // Null with current_set true means no cursor is to show, which differs from none having been
    // chosen yet.
    HCURSOR current = nullptr;
    bool current_set = false;  // until the program sets one, the arrow shows
    int count = 0;
    bool clipped = false;
    // Meaningful only while clipped is true; then it is not empty, lies within the screen, and its
    // right and bottom edges are exclusive.
    RECT clip{};
};
State state;

struct Standard {
    int id;
    HCURSOR handle;
};
// The ids that can be loaded without an instance. Each handle stays null until standard_cursor
// first builds that picture.
Standard standard[] = {{IDC_ARROW, nullptr},    {IDC_IBEAM, nullptr},    {IDC_WAIT, nullptr},
                       {IDC_CROSS, nullptr},    {IDC_UPARROW, nullptr},  {IDC_SIZE, nullptr},
                       {IDC_SIZENWSE, nullptr}, {IDC_SIZENESW, nullptr}, {IDC_SIZEWE, nullptr},
                       {IDC_SIZENS, nullptr},   {IDC_SIZEALL, nullptr},  {IDC_NO, nullptr},
                       {IDC_HAND, nullptr}};

// Pictures are drawn on a 32 x 32 grid of characters: ' ' transparent, 'X' black,
// 'O' white.
using Grid = std::vector<std::string>;

Grid empty_grid() { return Grid(kSize, std::string(kSize, ' ')); }

const char* const kArrow[] = {
    "X",           "XX",           "XOX",          "XOOX",       "XOOOX",
    "XOOOOX",      "XOOOOOX",      "XOOOOOOX",     "XOOOOOOOX",  "XOOOOOOOOX",
    "XOOOOOOOOOX", "XOOOOOOXXXXX", "XOOOXOOX",     "XOOXXOOX",   "XOX  XOOX",
    "XX   XOOX",   "X     XOOX",   "      XOOX",   "       XX",
};

struct Segment {
    int x0, y0, x1, y1;
};

// Black strokes with a one-pixel white border, so they show on any background.
Grid strokes(const std::vector<Segment>& segments) {
    Grid g = empty_grid();
    // Bresenham's line walk, with both ends plotted. From (15, 4) to (10, 9), err starts at 0 and
    // both tests pass at each step, so x and y move together through six points. A segment of zero
    // length plots one point.
    auto walk = [](const Segment& s, auto plot) {
        int dx = std::abs(s.x1 - s.x0), dy = -std::abs(s.y1 - s.y0);
        int sx = s.x0 < s.x1 ? 1 : -1, sy = s.y0 < s.y1 ? 1 : -1;
        int err = dx + dy, x = s.x0, y = s.y0;
        for (;;) {
            plot(x, y);
            if (x == s.x1 && y == s.y1) break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    };
    auto set = [&g](int x, int y, char c) {
        // Borders may reach past the grid; those cells are dropped.
        if (x >= 0 && y >= 0 && x < kSize && y < kSize) g[y][x] = c;
    };
    // All borders go down before any ink. In a single pass, the white border of a later segment
    // would cut through the black of an earlier one where they cross.
    for (const Segment& s : segments)
        walk(s, [&](int x, int y) {
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) set(x + ox, y + oy, 'O');
        });
    for (const Segment& s : segments) walk(s, [&](int x, int y) { set(x, y, 'X'); });
    return g;
}

// A line with an arrow head at each end.
void double_arrow(std::vector<Segment>& out, int x0, int y0, int x1, int y1) {
    out.push_back({x0, y0, x1, y1});
    // The direction of the line as a sign, -1, 0 or 1, on each axis.
    int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    // Barbs on a diagonal line run straight along an axis for 2 * 3 = 6 pixels; on a straight line
    // they go 4 across and 4 down, about 5.7 long. The two factors keep the heads alike in size.
    int k = dx && dy ? 3 : 4;
    for (int end = 0; end < 2; ++end) {
        int ex = end ? x1 : x0, ey = end ? y1 : y0;
        int bx = end ? -dx : dx, by = end ? -dy : dy;  // back along the line
        // The two barbs are the backward direction turned 45 degrees each way. For a line from (4,
        // 15) to (26, 15), the first end gets barbs to (8, 19) and (8, 11).
        out.push_back({ex, ey, ex + k * (bx - by), ey + k * (by + bx)});
        out.push_back({ex, ey, ex + k * (bx + by), ey + k * (by - bx)});
    }
}

Grid picture(int id, POINT* hotspot) {
    *hotspot = {15, 15};
    std::vector<Segment> s;
    switch (id) {
    case IDC_ARROW: {
        *hotspot = {0, 0};
        Grid g = empty_grid();
        // Rows differ in length; each is copied up to its terminator and the cells to its right
        // stay transparent.
        for (size_t y = 0; y < std::size(kArrow); ++y)
            for (size_t x = 0; kArrow[y][x]; ++x) g[y][x] = kArrow[y][x];
        return g;
    }
    case IDC_IBEAM: s = {{12, 7, 18, 7}, {12, 24, 18, 24}, {15, 7, 15, 24}}; break;
    case IDC_WAIT: s = {{9, 4, 21, 4}, {9, 26, 21, 26}, {10, 5, 20, 25}, {20, 5, 10, 25}}; break;
    case IDC_CROSS: s = {{5, 15, 25, 15}, {15, 5, 15, 25}}; break;
    case IDC_UPARROW:
        *hotspot = {15, 4};
        s = {{15, 4, 15, 27}, {15, 4, 10, 9}, {15, 4, 20, 9}};
        break;
    case IDC_HAND:  // a raised finger over a palm
        *hotspot = {15, 3};
        s = {{13, 3, 17, 3},  {13, 3, 13, 16},  {17, 3, 17, 16},  {9, 16, 22, 16},
             {9, 16, 9, 28},  {22, 16, 22, 28}, {9, 28, 22, 28}};
        break;
    case IDC_SIZENWSE: double_arrow(s, 6, 6, 24, 24); break;
    case IDC_SIZENESW: double_arrow(s, 24, 6, 6, 24); break;
    case IDC_SIZEWE: double_arrow(s, 4, 15, 26, 15); break;
    case IDC_SIZENS: double_arrow(s, 15, 4, 15, 26); break;
    case IDC_NO: {
        // A ring of 24 chords and a bar across it.
        static const int ring[24][2] = {{25, 15}, {25, 18}, {24, 20}, {22, 22}, {20, 24}, {18, 25},
                                        {15, 25}, {12, 25}, {10, 24}, {8, 22},  {6, 20},  {5, 18},
                                        {5, 15},  {5, 12},  {6, 10},  {8, 8},   {10, 6},  {12, 5},
                                        {15, 5},  {18, 5},  {20, 6},  {22, 8},  {24, 10}, {25, 12}};
        // The modulo joins the last point to the first and so closes the ring.
        for (int i = 0; i < 24; ++i)
            s.push_back({ring[i][0], ring[i][1], ring[(i + 1) % 24][0], ring[(i + 1) % 24][1]});
        s.push_back({8, 8, 22, 22});
        break;
    }
    default:  // IDC_SIZE, IDC_SIZEALL
        double_arrow(s, 4, 15, 26, 15);
        double_arrow(s, 15, 4, 15, 26);
        break;
    }
    return strokes(s);
}

// A blank cell becomes AND 1 / XOR 0, 'X' becomes 0/0 and 'O' becomes 0/1, so the standard
// pictures never invert the screen.
HCURSOR make_standard(int id) {
    auto c = std::make_unique<Cursor>();
    Grid g = picture(id, &c->hotspot);
    c->width = c->height = kSize;
    c->shared = true;
    for (const std::string& row : g)
        for (char ch : row) {
            c->and_bits.push_back(ch == ' ' ? 1 : 0);
            c->xor_bits.push_back(ch == 'O' ? 1 : 0);
        }
    return static_cast<HCURSOR>(cursors().add(std::move(c)));
}

// Built on first request and then reused, so one id keeps giving the same handle while it is in
// the table. An id not listed in standard gives null.
HCURSOR standard_cursor(int id) {
    for (Standard& s : standard)
        if (s.id == id) {
            if (!cursors().get(s.handle)) s.handle = make_standard(id);
            return s.handle;
        }
    return nullptr;
}

// Writes size only once the resource is found, so callers set it to 0 beforehand. The pointer
// leads into the resource itself and is not for the caller to free.
const uint8_t* resource_bytes(HINSTANCE instance, LPCSTR name, int type, DWORD* size) {
    HRSRC r = FindResourceA(instance, name, MAKEINTRESOURCEA(type));
    if (!r) return nullptr;
    HGLOBAL data = LoadResource(instance, r);
    *size = SizeofResource(instance, r);
    return data ? static_cast<const uint8_t*>(LockResource(data)) : nullptr;
}

// The program's cursor: a group directory (reserved, type 2, count, then 14-byte entries
// ending in the id of the cursor resource) naming one monochrome cursor.
HCURSOR load_resource_cursor(HINSTANCE instance, LPCSTR name) {
    DWORD size = 0;
    const uint8_t* dir = resource_bytes(instance, name, RT_GROUP_CURSOR, &size);
    if (!dir) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The order matters: the header's six bytes must be known to exist before the type and count
    // are read from them. A count of 2 then needs 6 + 28 = 34 bytes.
    if (size < 6 || get_le16(dir + 2) != 2 || size < 6 + 14u * get_le16(dir + 4)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    int count = get_le16(dir + 4);
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = dir + 6 + 14 * i;
        // The first monochrome entry decides. If its data can't be found or read, the loop ends
        // with ERROR_INVALID_DATA and later entries are not tried.
        if (get_le16(e + 6) != 1) continue;  // only monochrome cursors are shown
        DWORD csize = 0;
        const uint8_t* data = resource_bytes(instance, MAKEINTRESOURCEA(get_le16(e + 12)), RT_CURSOR, &csize);
        if (!data) break;
        if (HCURSOR c = wm::cursor_from_resource(data, csize)) return c;
        break;
    }
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

// Can be null, after SetCursor(nullptr) or once the current cursor has been destroyed.
HCURSOR shown() { return state.current_set ? state.current : standard_cursor(IDC_ARROW); }

// A changed serial marks that the cursor picture or its visibility may differ. Moving the pointer
// doesn't pass through here.
void touch() { ++screen().cursor_serial; }

} // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // An instance means the program's own resources. Without one only a numeric standard id works,
    // and a string name fails.
    if (instance) return load_resource_cursor(instance, name);
    HCURSOR c = IS_INTRESOURCE(name) ? standard_cursor(static_cast<int>(reinterpret_cast<uintptr_t>(name))) : nullptr;
    if (!c) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return c;
}

HCURSOR CreateCursor(HINSTANCE, int x_hotspot, int y_hotspot, int width, int height, const void* and_plane,
                     const void* xor_plane) {
    // Sizes below 32 are accepted as they are, without padding, and the hot spot must lie inside
    // the cursor.
    if (!and_plane || !xor_plane || width <= 0 || height <= 0 || width > kSize || height > kSize ||
        x_hotspot < 0 || y_hotspot < 0 || x_hotspot >= width || y_hotspot >= height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint8_t* a = static_cast<const uint8_t*>(and_plane);
    const uint8_t* x = static_cast<const uint8_t*>(xor_plane);
    // Rows of both planes are padded to 16-bit words: a width of 20 takes 4 bytes a row.
    size_t stride = static_cast<size_t>((width + 15) / 16) * 2;
    auto c = std::make_unique<Cursor>();
    c->width = width;
    c->height = height;
    c->hotspot = {x_hotspot, y_hotspot};
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            size_t at = row * stride + col / 8;
            // The leftmost pixel is the highest bit: column 10 is bit 5 of the row's second byte.
            int bit = 7 - (col & 7);
            c->and_bits.push_back((a[at] >> bit) & 1);
            c->xor_bits.push_back((x[at] >> bit) & 1);
        }
    return static_cast<HCURSOR>(cursors().add(std::move(c)));
}

BOOL DestroyCursor(HCURSOR cursor) {
    Cursor* c = cursors().get(cursor);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success but keeps the cursor, since standard still holds its handle for later loads.
    if (c->shared) return TRUE;
    // current_set stays true, so nothing is shown after this and the arrow doesn't come back.
    // Clearing current also keeps a removed handle from being returned by GetCursor.
    if (state.current_set && state.current == cursor) {
        state.current = nullptr;
        touch();
    }
    cursors().remove(cursor);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    // Null is accepted and hides the cursor; an unknown handle fails and leaves the current one in
    // place.
    if (cursor && !cursors().get(cursor)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Taken before the state changes. On the first call it is the standard arrow, though the
    // program never set it.
    HCURSOR before = shown();
    state.current = cursor;
    state.current_set = true;
    if (before != cursor) touch();
    return before;
}

HCURSOR GetCursor() { return shown(); }

// The calls add up: two hides from 0 give -2, and two shows are needed before the cursor appears
// again at 0.
int ShowCursor(BOOL show) {
    state.count += show ? 1 : -1;
    touch();
    return state.count;
}

BOOL ClipCursor(const RECT* rect) {
    if (!rect) {
        state.clipped = false;
        return TRUE;
    }
    const Screen& s = screen();
    // Cuts the request down to the screen. If nothing remains, the call fails and any earlier clip
    // stays in force.
    RECT r{std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0), std::min<LONG>(rect->right, s.width),
           std::min<LONG>(rect->bottom, s.height)};
    if (r.right <= r.left || r.bottom <= r.top) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    state.clipped = true;
    state.clip = r;
    POINT now;
    GetCursorPos(&now);
    // clip_cursor_point reads state, so the new clip has to be stored first. A pointer already
    // inside is not moved.
    POINT inside = wm::clip_cursor_point(now);
    if (inside.x != now.x || inside.y != now.y) SetCursorPos(inside.x, inside.y);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (!rect) return FALSE;
    const Screen& s = screen();
    *rect = state.clipped ? state.clip : RECT{0, 0, s.width, s.height};
    return TRUE;
}

namespace wm {

// A cursor resource: the hot spot (two 16-bit fields), then a monochrome device-independent
// bitmap of twice the cursor's height (XOR rows, then AND rows, bottom row first).
HCURSOR cursor_from_resource(const uint8_t* p, DWORD size) {
    // Four bytes of hot spot and the 40-byte bitmap header must be present before the fields are
    // read.
    if (size < 4 + 40) return nullptr;
    POINT hot{get_le16(p), get_le16(p + 2)};
    const uint8_t* bi = p + 4;
    uint32_t header = get_le32(bi);
    int32_t width = static_cast<int32_t>(get_le32(bi + 4));
    int32_t height2 = static_cast<int32_t>(get_le32(bi + 8));
    uint16_t bits = get_le16(bi + 14);
    uint32_t compression = get_le32(bi + 16);
    uint32_t colors_used = get_le32(bi + 32);
    // The header counts both planes, so a height of 64 describes a cursor 32 high; an odd height
    // can't be split and is refused.
    if (header < 40 || bits != 1 || compression != 0 || width <= 0 || width > kSize || height2 <= 0 ||
        height2 % 2 || height2 / 2 > kSize || (colors_used != 0 && colors_used > 2))
        return nullptr;
    int height = height2 / 2;
    uint64_t table = colors_used ? colors_used : 2;
    // Bitmap rows are padded to 32 bits, not to 16 as in CreateCursor: a width of 8 takes 4 bytes
    // here and 2 there.
    uint64_t stride = static_cast<uint64_t>((width + 31) / 32) * 4;
    uint64_t offset = 4 + static_cast<uint64_t>(header) + table * 4;
    // For a 32 x 32 cursor with two colours this is 52 + 4 * 64 = 308 bytes. The sum is 64-bit so
    // that a huge header value can't wrap around and pass.
    if (offset + stride * height2 > size) return nullptr;
    const uint8_t* palette = p + 4 + header;
    // The XOR plane's bits index the colour table: white entries set the bit.
    auto white = [&](int index) {
        // With a one-entry colour table, a set bit points past its end and counts as not white.
        if (static_cast<uint64_t>(index) >= table) return false;
        const uint8_t* q = palette + index * 4;
        // White means the three colour bytes average at least 128.
        return q[0] + q[1] + q[2] >= 3 * 128;
    };
    const uint8_t* xor_rows = p + offset;
    const uint8_t* and_rows = xor_rows + stride * height;
    auto c = std::make_unique<Cursor>();
    c->width = width;
    c->height = height;
    // A hot spot outside the picture is moved to its last column or row, where CreateCursor would
    // refuse it.
    c->hotspot = {std::min<LONG>(hot.x, width - 1), std::min<LONG>(hot.y, height - 1)};
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom first, so y = 0 reads the last one; the planes built here run
        // from the top.
        size_t row = static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            int bit = 7 - (x & 7);
            c->and_bits.push_back((and_rows[row + x / 8] >> bit) & 1);
            c->xor_bits.push_back(white((xor_rows[row + x / 8] >> bit) & 1) ? 1 : 0);
        }
    }
    return static_cast<HCURSOR>(cursors().add(std::move(c)));
}

POINT clip_cursor_point(POINT pt) {
    if (!state.clipped) return pt;
    // The right and bottom edges are exclusive, hence the - 1. ClipCursor refuses empty
    // rectangles, which keeps the lower bound from passing the upper.
    return {std::clamp(pt.x, state.clip.left, state.clip.right - 1), std::clamp(pt.y, state.clip.top, state.clip.bottom - 1)};
}

// Visits the pixels of the shown cursor that fall within a width x height frame, with the
// cursor's AND and XOR bits there.
template <typename Put>
void overlay_each(int width, int height, Put put) {
    Cursor* c = cursors().get(shown());
    if (state.count < 0 || !c) return;
    POINT at = input::cursor();
    for (int y = 0; y < c->height; ++y) {
        // Places the hot spot on the pointer: at y = 100 with a hot spot of 15, the first row
        // lands on 85. Rows and columns outside the frame are skipped one by one, so a cursor at
        // the edge is cropped.
        int sy = at.y - c->hotspot.y + y;
        if (sy < 0 || sy >= height) continue;
        for (int x = 0; x < c->width; ++x) {
            int sx = at.x - c->hotspot.x + x;
            if (sx < 0 || sx >= width) continue;
            size_t i = static_cast<size_t>(y) * c->width + x;
            put(sx, sy, c->and_bits[i] != 0, c->xor_bits[i] != 0);
        }
    }
}

void cursor_overlay(uint8_t* rgb, int width, int height) {
    overlay_each(width, height, [&](int sx, int sy, bool keep, bool flip) {
        uint8_t* p = rgb + (static_cast<size_t>(sy) * width + sx) * 3;
        // The AND step comes before the XOR. With both bits set, a value of 0x20 becomes 0xDF;
        // with neither, it becomes 0.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((keep ? p[k] : 0) ^ (flip ? 0xFF : 0));
    });
}

bool shown_cursor(ShownCursor* out) {
    Cursor* c = cursors().get(shown());
    if (state.count < 0 || !c) return false;
    out->width = c->width;
    out->height = c->height;
    out->hotspot = c->hotspot;
    // These point into the cursor itself and hold only as long as it stays in the table. When the
    // function returns false, out is left as it was.
    out->and_bits = &c->and_bits;
    out->xor_bits = &c->xor_bits;
    out->handle = shown();
    return true;
}

void reset_cursors() {
    // Handles are collected first and removed after the walk, so the table doesn't change under
    // for_each. Standard cursors stay, and the handles in standard remain good.
    std::vector<HCURSOR> created;
    cursors().for_each([&](void* h, Cursor* c) {
        if (!c->shared) created.push_back(static_cast<HCURSOR>(h));
    });
    for (HCURSOR h : created) cursors().remove(h);
    // Back to the start: the arrow shows, the count is 0 and there is no clip.
    state = State{};
    touch();
}

} // namespace wm

} // namespace win
