// System metrics and system colours.
#include "platform/screen.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/user_support.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <cstring>
#include <vector>

namespace win {

namespace {

// The sizes of the non-client areas (SPI_GETNONCLIENTMETRICS): the system metrics of
// frames, captions, menus and scroll bars follow from them. They belong to this process:
// a program that changes them and ends without putting them back leaves no desktop changed.
struct NonClient {
    int border = 1;
    int scroll_width = 16, scroll_height = 16;
    int caption_width = 18, caption_height = 18;
    int small_caption_width = 12, small_caption_height = 14;
    int menu_width = 18, menu_height = 18;
};
NonClient nonclient;

void standard_font(LOGFONTA* f, LONG weight) {
    *f = LOGFONTA{};
    f->lfHeight = -11;
    f->lfWeight = weight;
    f->lfCharSet = ANSI_CHARSET;
    f->lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(f->lfFaceName, "MS Sans Serif");
}

LOGFONTA standard(LONG weight) {
    LOGFONTA f;
    standard_font(&f, weight);
    return f;
}

// The fonts of the non-client areas: the standard ones until a program sets others.
struct NonClientFonts {
    LOGFONTA caption = standard(FW_BOLD);
    LOGFONTA small_caption = standard(FW_BOLD);
    LOGFONTA menu = standard(FW_NORMAL);
    LOGFONTA status = standard(FW_NORMAL);
    LOGFONTA message = standard(FW_NORMAL);
};
NonClientFonts fonts;

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

int GetSystemMetrics(int index) {
    const Screen& s = screen();
    const NonClient& n = nonclient;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return s.width;
    case SM_CYSCREEN:
    case SM_CYMAXIMIZED: return s.height;
    case SM_CYFULLSCREEN: return s.height - (n.caption_height + 1);
    case SM_CXVSCROLL:
    case SM_CXHSCROLL:
    case SM_CXHTHUMB: return n.scroll_width;
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CYVTHUMB: return n.scroll_height;
    case SM_CYCAPTION: return n.caption_height + 1;
    case SM_CYSMCAPTION: return n.small_caption_height + 1;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 3 + n.border;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return n.menu_height + 1;
    case SM_CXSIZE: return n.caption_width;
    case SM_CYSIZE: return n.caption_height;
    case SM_CXSMSIZE: return n.small_caption_width;
    case SM_CYSMSIZE: return n.small_caption_height - 2;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT: return 1;
    case SM_SWAPBUTTON: return 0;
    default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID data, UINT win_ini) {
    switch (action) {
    case SPI_GETWORKAREA: {
        // No task bar shares the virtual screen: the work area is all of it.
        if (!data) break;
        *static_cast<RECT*>(data) = RECT{0, 0, screen().width, screen().height};
        return TRUE;
    }
    case SPI_GETNONCLIENTMETRICS: {
        auto* m = static_cast<NONCLIENTMETRICSA*>(data);
        if (!m || m->cbSize != sizeof(NONCLIENTMETRICSA) || (param != 0 && param != sizeof(NONCLIENTMETRICSA))) break;
        const NonClient& n = nonclient;
        m->iBorderWidth = n.border;
        m->iScrollWidth = n.scroll_width;
        m->iScrollHeight = n.scroll_height;
        m->iCaptionWidth = n.caption_width;
        m->iCaptionHeight = n.caption_height;
        m->lfCaptionFont = fonts.caption;
        m->iSmCaptionWidth = n.small_caption_width;
        m->iSmCaptionHeight = n.small_caption_height;
        m->lfSmCaptionFont = fonts.small_caption;
        m->iMenuWidth = n.menu_width;
        m->iMenuHeight = n.menu_height;
        m->lfMenuFont = fonts.menu;
        m->lfStatusFont = fonts.status;
        m->lfMessageFont = fonts.message;
        return TRUE;
    }
    case SPI_SETNONCLIENTMETRICS: {
        // The sizes and fonts are taken; sizes that no frame could be drawn with are
        // refused whole.
        const auto* m = static_cast<const NONCLIENTMETRICSA*>(data);
        if (!m || m->cbSize != sizeof(NONCLIENTMETRICSA) || (param != 0 && param != sizeof(NONCLIENTMETRICSA))) break;
        if (!in_range(m->iBorderWidth, 1, 50) || !in_range(m->iScrollWidth, 8, 100) ||
            !in_range(m->iScrollHeight, 8, 100) || !in_range(m->iCaptionWidth, 8, 100) ||
            !in_range(m->iCaptionHeight, 8, 100) || !in_range(m->iSmCaptionWidth, 8, 100) ||
            !in_range(m->iSmCaptionHeight, 8, 100) || !in_range(m->iMenuWidth, 8, 100) ||
            !in_range(m->iMenuHeight, 8, 100))
            break;
        nonclient = NonClient{m->iBorderWidth,   m->iScrollWidth,      m->iScrollHeight,
                              m->iCaptionWidth,  m->iCaptionHeight,    m->iSmCaptionWidth,
                              m->iSmCaptionHeight, m->iMenuWidth,      m->iMenuHeight};
        fonts = NonClientFonts{m->lfCaptionFont, m->lfSmCaptionFont, m->lfMenuFont, m->lfStatusFont, m->lfMessageFont};
        wm::metrics_changed();
        if (win_ini & SPIF_SENDWININICHANGE) {
            std::vector<HWND> tops = wm::top_levels();
            for (HWND h : tops)
                if (IsWindow(h)) SendMessageA(h, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
        }
        return TRUE;
    }
    default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace wm {
void reset_metrics() {
    nonclient = NonClient{};
    fonts = NonClientFonts{};
}
} // namespace wm

namespace {

// The standard scheme of the Windows 4.0 desktop.
COLORREF sys_colors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(223, 223, 223),  // 3-D light
    RGB(0, 0, 0),        // tool-tip text
    RGB(255, 255, 225),  // tool-tip background
};
constexpr int sys_color_count = static_cast<int>(sizeof sys_colors / sizeof sys_colors[0]);

} // namespace

DWORD GetSysColor(int index) {
    if (index < 0 || index >= sys_color_count) return 0;
    return sys_colors[index];
}

HBRUSH GetSysColorBrush(int index) {
    static HBRUSH cache[COLOR_INFOBK + 1] = {};
    if (index < 0 || index > COLOR_INFOBK) return nullptr;
    COLORREF c = GetSysColor(index);
    if (!gdi::set_brush_color(cache[index], c)) cache[index] = gdi::make_fixed_brush(c);
    return cache[index];
}

BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colors) {
    if (count < 0 || (count > 0 && (!indexes || !colors))) return FALSE;
    for (int i = 0; i < count; ++i)
        if (indexes[i] < 0 || indexes[i] >= sys_color_count) return FALSE;
    for (int i = 0; i < count; ++i) sys_colors[indexes[i]] = colors[i] & 0xFFFFFF;
    return TRUE;
}

} // namespace win
