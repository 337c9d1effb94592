// The non-client area in the look of the Windows 4.0 desktop: frames, the caption bar
// with its text and buttons (small ones for tool windows), client edges, and the hit
// test that agrees with what is drawn.
#include "platform/user/controls.h"
#include "platform/user/wm.h"

namespace win::wm {

namespace {

// Lays out, draws and hit-tests the part of a window outside its client area. The helpers derive
// the frame width, the caption bar and its buttons from style bits and system metrics; nc_paint
// and nc_hit_test both use them, so a change in geometry moves the picture and the mouse targets
// together. The helpers' rectangles are in window coordinates, while client_screen_rect gives
// screen coordinates that must be shifted by the window's origin before the two are mixed.
// nc_paint works from the outside in: frame, caption, menu bar, scroll bars, then client edge.
int caption_height(const Window& w) {
    return (w.ex_style & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
}

// The first match wins. WS_CAPTION includes the WS_BORDER bit, so a captioned window must be
// caught before the plain border test, or its frame would come out as SM_CXBORDER.
int frame_width(const Window& w) {
    if (w.style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
    if ((w.style & WS_CAPTION) == WS_CAPTION || (w.style & WS_DLGFRAME) || (w.ex_style & WS_EX_DLGMODALFRAME))
        return GetSystemMetrics(SM_CXFIXEDFRAME);
    if (w.style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
    return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a nonzero test
// would give a caption to a window with only a border.
bool has_caption(const Window& w) { return (w.style & WS_CAPTION) == WS_CAPTION; }

bool shows_icon(const Window& w) {
    return has_caption(w) && (w.style & WS_SYSMENU) && !(w.ex_style & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME)) &&
           w.cls && w.cls->icon;
}

// The caption bar in window coordinates (without the line below it).
RECT caption_rect(const Window& w) {
    int f = frame_width(w);
    int width = w.rect.right - w.rect.left;
    // The bottom stops one row short of the caption height. With a frame of 4 and a height of 19
    // the bar covers rows 4 to 21, and row 22 is the line that nc_paint fills separately.
    return RECT{f, f, width - f, f + caption_height(w) - 1};
}

enum Button { close_button, max_button, min_button };

// The caption buttons that the window has, right to left, in window coordinates.
int caption_buttons(const Window& w, Button kinds[3], RECT rects[3]) {
    // The result is 0, 1 or 3, and array entries past it are left unset, so callers must stop at
    // the count.
    if (!has_caption(w) || !(w.style & WS_SYSMENU)) return 0;
    bool small = (w.ex_style & WS_EX_TOOLWINDOW) != 0;
    int bw = (small ? GetSystemMetrics(SM_CXSMSIZE) : GetSystemMetrics(SM_CXSIZE)) - 2;
    int bh = (small ? GetSystemMetrics(SM_CYSMSIZE) : GetSystemMetrics(SM_CYSIZE)) - 4;
    RECT cap = caption_rect(w);
    int y = cap.top + (cap.bottom - cap.top - bh) / 2;
    // Positions run leftwards from the caption's right end. In a window 200 wide with a frame of 4
    // and buttons 16 wide, close spans 178 to 194, max 160 to 176 after a gap of 2, and min 144 to
    // 160, touching max.
    int x = cap.right - 2 - bw;
    int n = 0;
    kinds[n] = close_button;
    rects[n++] = RECT{x, y, x + bw, y + bh};
    // Either box style brings both buttons.
    if (!small && (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
        x -= bw + 2;
        kinds[n] = max_button;
        rects[n++] = RECT{x, y, x + bw, y + bh};
        x -= bw;
        kinds[n] = min_button;
        rects[n++] = RECT{x, y, x + bw, y + bh};
    }
    return n;
}

// Glyphs of the caption buttons: 'x' is drawn in the button text colour.
const char* const close_glyph[] = {"xx....xx", ".xx..xx.", "..xxxx..", "...xx...", "..xxxx..", ".xx..xx.", "xx....xx"};
const char* const min_glyph[] = {"xxxxxx", "xxxxxx"};
const char* const max_glyph[] = {"xxxxxxxxx", "xxxxxxxxx", "x.......x", "x.......x", "x.......x",
                                 "x.......x", "x.......x", "x.......x", "xxxxxxxxx"};
const char* const restore_glyph[] = {"...xxxxxx", "...xxxxxx", "...x....x", "xxxxxxx.x", "xxxxxxx.x",
                                     "x.....xxx", "x.....x..", "x.....x..", "xxxxxxx.."};

void draw_glyph(HDC dc, const char* const* rows, int count, const RECT& b, bool bottom, COLORREF color) {
    // The first row gives the width for the whole glyph, so its rows must be equally long; a
    // shorter one would be read past its end.
    int w = static_cast<int>(std::char_traits<char>::length(rows[0]));
    int x0 = b.left + (b.right - b.left - w) / 2;
    // With bottom set, 3 rows stay free below the glyph: in a button from 6 to 20, two rows land
    // on 15 and 16.
    int y0 = bottom ? b.bottom - 3 - count : b.top + (b.bottom - b.top - count) / 2;
    for (int y = 0; y < count; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[y][x] == 'x') ctl::fill(dc, {x0 + x, y0 + y, x0 + x + 1, y0 + y + 1}, color);
}

HFONT caption_font() {
    static HFONT font = nullptr;
    // The font is kept between calls and made again only if its handle no longer names a font.
    if (!font || GetObjectType(font) != OBJ_FONT)
        font = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS,
                           "MS Sans Serif");
    return font;
}

} // namespace

RECT default_insets(const Window& w) {
    int f = frame_width(w);
    // The RECT holds a thickness for each side, not a position.
    RECT r{f, f, f, f};
    if (w.ex_style & WS_EX_CLIENTEDGE) InflateRect(&r, 2, 2);
    if (has_caption(w)) r.top += caption_height(w);
    r.top += menu_bar_height(w);
    // The scroll bars lie inside the client edge, along the client area.
    if (w.style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

// The bar lies just outside the client area and runs along it, so the corner between two bars
// belongs to neither. False means the window lacks the style, and rect is then untouched.
bool scroll_bar_rect(const Window& w, int bar, RECT* rect) {
    if (!(w.style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return false;
    RECT c = client_screen_rect(w);
    OffsetRect(&c, -w.rect.left, -w.rect.top);
    if (bar == SB_VERT) *rect = RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
    else *rect = RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    // Never beyond the window: a window too small for its bars shows what fits.
    RECT all{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    // Without any overlap this leaves an empty rectangle, yet the result is still true: it tells
    // of the style, not of visible pixels.
    IntersectRect(rect, rect, &all);
    return true;
}

void nc_paint(HWND hwnd, HRGN area) {
    Window* w = get(hwnd);
    if (!w) return;
    RECT in = client_insets(w->style, w->ex_style);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (width <= 0 || height <= 0 || (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0)) return;
    HDC dc = GetWindowDC(hwnd);
    // Null and 1 both mean the whole frame, and 1 is no real region, so it must not reach
    // CombineRgn. A real region comes in screen coordinates and is copied before the shift, which
    // leaves the caller's region as it was.
    if (area && reinterpret_cast<uintptr_t>(area) != 1) {
        HRGN local = CreateRectRgn(0, 0, 0, 0);
        if (CombineRgn(local, area, nullptr, RGN_COPY) != ERROR) {
            OffsetRgn(local, -w->rect.left, -w->rect.top);
            ExtSelectClipRgn(dc, local, RGN_AND);
        }
        DeleteObject(local);
    }
    RECT client = client_screen_rect(*w);
    OffsetRect(&client, -w->rect.left, -w->rect.top);
    // The frame fill below covers the whole window rectangle and would wipe out the client area
    // without this.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    RECT r{0, 0, width, height};
    int f = frame_width(*w);
    if (f == 1) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    } else if (f >= 2) {
        ctl::fill(dc, r, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        InflateRect(&r, -f, -f);
    }
    if (has_caption(*w)) {
        RECT cap = caption_rect(*w);
        bool active = w->frame_active;
        ctl::fill(dc, cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        ctl::fill(dc, {cap.left, cap.bottom, cap.right, cap.bottom + 1}, GetSysColor(COLOR_BTNFACE));
        Button kinds[3];
        RECT rects[3];
        int n = caption_buttons(*w, kinds, rects);
        // The array runs right to left, so entry n - 1 is the leftmost button and the text ends 2
        // pixels before it.
        int text_right = n ? rects[n - 1].left - 2 : cap.right - 2;
        HGDIOBJ old = SelectObject(dc, caption_font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT text{cap.left + 2, cap.top, text_right, cap.bottom};
        // The class icon, small, stands for the system menu at the caption's left end.
        if (shows_icon(*w)) {
            // The text moves right only if the icon was really drawn, so a failure leaves no gap.
            int side = GetSystemMetrics(SM_CXSMICON);
            if (draw_small_icon(dc, cap.left + 1, cap.top + (cap.bottom - cap.top - side) / 2, w->cls->icon))
                text.left += side + 2;
        }
        // A caption that names host files shows the host's spelling of it.
        if (w->host_text.empty()) DrawTextA(dc, w->text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        else DrawTextHost(dc, w->host_text, &text, DT_VCENTER);
        SelectObject(dc, old);
        for (int i = 0; i < n; ++i) {
            RECT b = rects[i];
            ctl::fill(dc, b, GetSysColor(COLOR_BTNFACE));
            DrawEdge(dc, &b, EDGE_RAISED, BF_RECT);
            COLORREF ink = GetSysColor(COLOR_BTNTEXT);
            bool small = (w->ex_style & WS_EX_TOOLWINDOW) != 0;
            switch (kinds[i]) {
            case close_button:
                // The small cross skips the glyph's first and last rows, leaving 5 of 7.
                if (small) draw_glyph(dc, close_glyph + 1, 5, b, false, ink);
                else draw_glyph(dc, close_glyph, 7, b, false, ink);
                break;
            case max_button:
                if (w->style & WS_MAXIMIZE) draw_glyph(dc, restore_glyph, 9, b, false, ink);
                else draw_glyph(dc, max_glyph, 9, b, false, ink);
                break;
            case min_button: draw_glyph(dc, min_glyph, 2, b, true, ink); break;
            }
        }
    }
    if (has_menu_bar(*w)) paint_menu_bar(hwnd, dc);
    RECT bars[2];
    // Both arrays are indexed by SB_HORZ (0) and SB_VERT (1), as w->scroll is, so the order here
    // matters.
    bool has_bar[2] = {scroll_bar_rect(*w, SB_HORZ, &bars[SB_HORZ]), scroll_bar_rect(*w, SB_VERT, &bars[SB_VERT])};
    bool enabled = !(w->style & WS_DISABLED);
    for (int b = 0; b < 2; ++b)
        if (has_bar[b]) ctl::draw_scroll_bar(dc, bars[b], b == SB_VERT, w->scroll[b], enabled);
    if (has_bar[0] && has_bar[1])
        ctl::fill(dc, {bars[SB_VERT].left, bars[SB_HORZ].top, bars[SB_VERT].right, bars[SB_HORZ].bottom},
                  GetSysColor(COLOR_BTNFACE));
    if (w->ex_style & WS_EX_CLIENTEDGE) {
        // The sunken edge encloses the client area and its bars together, so the rectangle is
        // stretched over the bars first.
        RECT edge = client;
        if (has_bar[SB_VERT]) edge.right = bars[SB_VERT].right;
        if (has_bar[SB_HORZ]) edge.bottom = bars[SB_HORZ].bottom;
        InflateRect(&edge, 2, 2);
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    ReleaseDC(hwnd, dc);
}

LRESULT nc_hit_test(Window* w, POINT pt) {
    if (!PtInRect(&w->rect, pt)) return HTNOWHERE;
    RECT client = client_screen_rect(*w);
    if (PtInRect(&client, pt)) return HTCLIENT;
    POINT local{pt.x - w->rect.left, pt.y - w->rect.top};
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if ((w->style & WS_THICKFRAME) && !(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) {
        // The sizing border, with corners as long as a caption button.
        int f = frame_width(*w), corner = GetSystemMetrics(SM_CXSIZE);
        // Corners are tried before sides. With a frame of 4, a corner of 18 and a width of 200,
        // the point (10, 2) gives HTTOPLEFT and (100, 2) gives HTTOP.
        bool left = local.x < f, right = local.x >= width - f, top = local.y < f, bottom = local.y >= height - f;
        bool near_left = local.x < corner, near_right = local.x >= width - corner;
        bool near_top = local.y < corner, near_bottom = local.y >= height - corner;
        if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
        if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
        if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
        if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    RECT bar;
    if (scroll_bar_rect(*w, SB_VERT, &bar) && PtInRect(&bar, local)) return HTVSCROLL;
    if (scroll_bar_rect(*w, SB_HORZ, &bar) && PtInRect(&bar, local)) return HTHSCROLL;
    if (has_menu_bar(*w) && menu_hit(w, local) == HTMENU) return HTMENU;
    if (has_caption(*w)) {
        RECT cap = caption_rect(*w);
        // Takes in the line below the bar, which caption_rect leaves out.
        cap.bottom += 1;
        if (PtInRect(&cap, local)) {
            Button kinds[3];
            RECT rects[3];
            int n = caption_buttons(*w, kinds, rects);
            for (int i = 0; i < n; ++i)
                if (PtInRect(&rects[i], local))
                    return kinds[i] == close_button ? HTCLOSE : kinds[i] == max_button ? HTMAXBUTTON : HTMINBUTTON;
            // Only styles count here, so a window whose class has no icon also gives HTSYSMENU.
            // The buttons were tried first and win where a narrow window makes them overlap this
            // area.
            if ((w->style & WS_SYSMENU) && !(w->ex_style & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME)) &&
                local.x < cap.left + GetSystemMetrics(SM_CXSIZE))
                return HTSYSMENU;
            return HTCAPTION;
        }
    }
    // What is left, such as a fixed frame or the corner between two scroll bars, counts as border.
    return HTBORDER;
}

} // namespace win::wm
