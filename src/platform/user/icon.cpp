// Icons: the standard icons of message boxes and windows, drawn by us (32 x 32, plain,
// in the style of the Windows 4.0 desktop), and the program's own icons from its
// resources, each kept as a colour image and a transparency mask (and a small 16 x 16 one
// for captions).
#include "platform/bytes.h"
#include "platform/gdi/user_support.h"
#include "platform/handles.h"
#include "platform/kernel/kernel.h"
#include "platform/user/controls.h"

#include <map>
#include <memory>
#include <string>

namespace win {

namespace {

struct Picture {
    HBITMAP color = nullptr;  // black where transparent
    HBITMAP mask = nullptr;   // monochrome: white where transparent
    int size = 0;
};

struct Icon {
    HBITMAP color = nullptr;  // 32 x 32
    HBITMAP mask = nullptr;
    Picture small;            // 16 x 16 when the resource has one
};

HandleTable<Icon>& icons() {
    static HandleTable<Icon> table(HandleKind::icon);
    return table;
}

constexpr int kStandardFirst = IDI_APPLICATION, kStandardLast = IDI_ASTERISK;
HICON standard[kStandardLast - kStandardFirst + 1] = {};

// Draws one standard picture; in the mask pass every shape is black on white.
void draw_picture(HDC dc, int id, bool mask) {
    auto color = [mask](COLORREF c) { return mask ? RGB(0, 0, 0) : c; };
    HPEN pen = CreatePen(PS_SOLID, 1, color(RGB(0, 0, 0)));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    auto brush = [&](COLORREF c) { return CreateSolidBrush(color(c)); };
    auto text = [&](const char* s, int height, const char* face, COLORREF c, RECT r) {
        HFONT f = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
        HGDIOBJ old = SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, color(c));
        DrawTextA(dc, s, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(f);
    };
    HBRUSH b = nullptr;
    switch (id) {
    case IDI_HAND: {
        b = brush(RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(dc, b);
        Ellipse(dc, 1, 1, 31, 31);
        SelectObject(dc, old);
        HPEN cross = CreatePen(PS_SOLID, 3, color(RGB(255, 255, 255)));
        HGDIOBJ op = SelectObject(dc, cross);
        MoveToEx(dc, 10, 10, nullptr);
        LineTo(dc, 22, 22);
        MoveToEx(dc, 21, 10, nullptr);
        LineTo(dc, 9, 22);
        SelectObject(dc, op);
        DeleteObject(cross);
        break;
    }
    case IDI_QUESTION:
    case IDI_ASTERISK: {
        b = brush(RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, b);
        POINT tail[3] = {{8, 20}, {5, 30}, {16, 23}};
        Polygon(dc, tail, 3);
        Ellipse(dc, 1, 1, 31, 26);
        SelectObject(dc, old);
        if (id == IDI_QUESTION) text("?", -20, "Arial", RGB(0, 0, 255), {1, 1, 31, 26});
        else text("i", -20, "Times New Roman", RGB(0, 0, 255), {1, 1, 31, 26});
        break;
    }
    case IDI_EXCLAMATION: {
        b = brush(RGB(255, 255, 0));
        HGDIOBJ old = SelectObject(dc, b);
        POINT tri[3] = {{15, 1}, {30, 29}, {1, 29}};
        Polygon(dc, tri, 3);
        SelectObject(dc, old);
        text("!", -18, "Arial", RGB(0, 0, 0), {1, 8, 31, 29});
        break;
    }
    default: {  // the application: a small window
        b = brush(RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, b);
        Rectangle(dc, 2, 4, 30, 28);
        SelectObject(dc, old);
        RECT bar{3, 5, 29, 10};
        ctl::fill(dc, bar, color(RGB(0, 0, 128)));
        break;
    }
    }
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    if (b) DeleteObject(b);
}

HICON make_standard(int id) {
    auto icon = std::make_unique<Icon>();
    HDC screen_dc = GetDC(nullptr);
    icon->color = CreateCompatibleBitmap(screen_dc, 32, 32);
    ReleaseDC(nullptr, screen_dc);
    icon->mask = CreateBitmap(32, 32, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, icon->mask);
    PatBlt(dc, 0, 0, 32, 32, WHITENESS);
    draw_picture(dc, id, true);
    SelectObject(dc, icon->color);
    PatBlt(dc, 0, 0, 32, 32, BLACKNESS);
    draw_picture(dc, id, false);
    // Transparent pixels stay black in the colour image, so the XOR pass leaves them alone.
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ mold = SelectObject(mdc, icon->mask);
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    BitBlt(dc, 0, 0, 32, 32, mdc, 0, 0, 0x00220326);  // destination AND NOT source
    SelectObject(mdc, mold);
    DeleteDC(mdc);
    SelectObject(dc, old);
    DeleteDC(dc);
    return static_cast<HICON>(icons().add(std::move(icon)));
}

// One picture of an icon file, made into its colour bitmap and its mask.
bool read_picture(const uint8_t* p, size_t n, int side, Picture* out) {
    gdi::IconPicture pic;
    if (!gdi::icon_picture(p, n, side, &pic)) return false;
    HDC screen_dc = GetDC(nullptr);
    out->color = CreateCompatibleBitmap(screen_dc, side, side);
    ReleaseDC(nullptr, screen_dc);
    out->mask = CreateBitmap(side, side, 1, 1, nullptr);
    out->size = side;
    HDC cdc = CreateCompatibleDC(nullptr), mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old_c = SelectObject(cdc, out->color), old_m = SelectObject(mdc, out->mask);
    for (int y = 0; y < side; ++y) {
        const uint8_t* row = pic.mask + static_cast<size_t>(side - 1 - y) * pic.mask_stride;
        for (int x = 0; x < side; ++x) {
            bool clear = (row[x / 8] >> (7 - x % 8)) & 1;
            SetPixel(mdc, x, y, clear ? RGB(255, 255, 255) : RGB(0, 0, 0));
            SetPixel(cdc, x, y, clear ? RGB(0, 0, 0) : pic.colors[static_cast<size_t>(y) * side + x]);
        }
    }
    SelectObject(cdc, old_c);
    SelectObject(mdc, old_m);
    DeleteDC(cdc);
    DeleteDC(mdc);
    return true;
}

void free_picture(Picture& p) {
    if (p.color) DeleteObject(p.color);
    if (p.mask) DeleteObject(p.mask);
    p = Picture{};
}

// An icon resource: the icon file layout (u16 0, u16 1, u16 count, then per picture u8
// width, u8 height, u8 colours, u8 0, u16 planes, u16 bits, u32 size, u32 offset). The
// 32 x 32 picture is required; a 16 x 16 one is taken for captions.
} // namespace

namespace wm {

HICON icon_from_resource(const uint8_t* p, size_t n) {
    if (n < 6 || get_le16(p) != 0 || get_le16(p + 2) != 1) return nullptr;
    size_t count = get_le16(p + 4);
    if (count == 0 || 6 + 16 * count > n) return nullptr;
    Picture big, small;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 6 + 16 * i;
        int side = e[0];
        uint32_t size = get_le32(e + 8), offset = get_le32(e + 12);
        if (side != e[1] || offset > n || size > n - offset) continue;
        Picture* slot = side == 32 ? &big : side == 16 ? &small : nullptr;
        if (!slot || slot->color) continue;
        if (!read_picture(p + offset, size, side, slot)) free_picture(*slot);
    }
    if (!big.color) {
        free_picture(small);
        return nullptr;
    }
    auto icon = std::make_unique<Icon>();
    icon->color = big.color;
    icon->mask = big.mask;
    icon->small = small;
    return static_cast<HICON>(icons().add(std::move(icon)));
}

} // namespace wm

namespace {

// The program's icons are loaded once and shared, as the standard ones are.
std::map<std::string, HICON> loaded;

HICON load_resource_icon(HINSTANCE instance, LPCSTR name) {
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(instance)) + ":" +
                      (IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name));
    auto it = loaded.find(key);
    if (it != loaded.end() && icons().get(it->second)) return it->second;
    HRSRC res = FindResourceA(instance, name, MAKEINTRESOURCEA(RT_GROUP_ICON));
    if (!res) return nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
    HICON icon = data ? wm::icon_from_resource(data, SizeofResource(instance, res)) : nullptr;
    if (!icon) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    loaded[key] = icon;
    return icon;
}

void blit_icon(HDC hdc, int x, int y, int side, HBITMAP mask, HBITMAP color, int source_side) {
    HDC src = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(src, mask);
    COLORREF text = SetTextColor(hdc, RGB(0, 0, 0));
    COLORREF back = SetBkColor(hdc, RGB(255, 255, 255));
    StretchBlt(hdc, x, y, side, side, src, 0, 0, source_side, source_side, SRCAND);
    SelectObject(src, color);
    StretchBlt(hdc, x, y, side, side, src, 0, 0, source_side, source_side, SRCINVERT);
    SetTextColor(hdc, text);
    SetBkColor(hdc, back);
    SelectObject(src, old);
    DeleteDC(src);
}

} // namespace

namespace wm {

bool draw_small_icon(HDC hdc, int x, int y, HICON icon) {
    Icon* i = icons().get(icon);
    if (!i) return false;
    if (i->small.color) blit_icon(hdc, x, y, 16, i->small.mask, i->small.color, 16);
    else blit_icon(hdc, x, y, 16, i->mask, i->color, 32);
    return true;
}

} // namespace wm

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (instance) return load_resource_icon(instance, name);
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if (id < kStandardFirst || id > kStandardLast) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HICON& slot = standard[id - kStandardFirst];
    if (!icons().get(slot)) slot = make_standard(id);
    return slot;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    Icon* i = icons().get(icon);
    if (!i) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    blit_icon(hdc, x, y, 32, i->mask, i->color, 32);
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    // Every icon is shared (a standard one or the program's, loaded once): it stays, and
    // destroying it only checks it.
    if (!icons().get(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace win
