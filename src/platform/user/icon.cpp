// Icons: the standard icons of message boxes and windows, drawn by us (32 x 32, plain,
// in the style of the Windows 4.0 desktop), kept as a colour image and a transparency
// mask.
#include "platform/handles.h"
#include "platform/user/controls.h"

#include <memory>

namespace win {

namespace {

struct Icon {
    HBITMAP color = nullptr;  // black where transparent
    HBITMAP mask = nullptr;   // monochrome: white where transparent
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

} // namespace

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) {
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
    HDC src = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(src, i->mask);
    COLORREF text = SetTextColor(hdc, RGB(0, 0, 0));
    COLORREF back = SetBkColor(hdc, RGB(255, 255, 255));
    BitBlt(hdc, x, y, 32, 32, src, 0, 0, SRCAND);
    SelectObject(src, i->color);
    BitBlt(hdc, x, y, 32, 32, src, 0, 0, SRCINVERT);
    SetTextColor(hdc, text);
    SetBkColor(hdc, back);
    SelectObject(src, old);
    DeleteDC(src);
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    // Every icon is a shared standard one: it stays, and destroying it only checks it.
    if (!icons().get(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace win
