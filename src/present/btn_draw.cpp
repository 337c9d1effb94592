/*
 * Draws a button of the button model into a device context. btn_draw locks the definition, has
 * btn_layout place its parts for the state, draws the graphic and then the label over it, and
 * unlocks the definition again. The graphic comes from code, from a bitmap strip or from a display
 * list of the piece, as the record's flags say. The Windows and Win95 looks and the labels take
 * their colours from btn_colors, which is asked anew for each drawing. Objects selected into the
 * device context are put back before the ones made here are freed.
 */
#include "present/btn_draw.h"

#include "present/glyph.h"
#include "present/pal.h"
#include "present/pig_draw.h"
#include "present/txt_style.h"
#include "store/nd.h"

#include <cstring>

using namespace win;

namespace {

bool pressed(int s) { return s == BTN_DOWN || s == BTN_DOWN_CHECKED; }
bool disabled(int s) { return s == BTN_DISABLED || s == BTN_DISABLED_CHECKED; }
// Relies on the order of the states: the four checked ones, 4 to 7, follow the four unchecked
// ones.
bool checked(int s) { return s >= BTN_UP_CHECKED && s <= BTN_DISABLED_CHECKED; }

void fill(HDC dc, LONG l, LONG t, LONG r, LONG b, COLORREF c) {
    // Right and bottom are exclusive. A rect that insets have turned inside out, as on a very
    // small button, draws nothing.
    if (r <= l || b <= t) return;
    HBRUSH brush = CreateSolidBrush(c);
    const RECT rc{l, t, r, b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

// Top and left lines in one colour, bottom and right in another, one pixel wide.
void edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    // The first two lines stop one pixel short, so the top right and bottom left corners take the
    // second colour. In a 10 x 10 rect the top line covers x 0 to 8 and the right line x 9.
    fill(dc, r.left, r.top, r.right - 1, r.top + 1, top_left);
    fill(dc, r.left, r.top, r.left + 1, r.bottom - 1, top_left);
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, bottom_right);
    fill(dc, r.right - 1, r.top, r.right, r.bottom, bottom_right);
}

void frame(HDC dc, const RECT& r, COLORREF c) { edge(dc, r, c, c); }

RECT inset(const RECT& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

RECT centred_box(const RECT& r, int size) {
    // With a width of 20 and a size of 13 the box starts at (20 - 13) / 2 = 3 and ends at 16. A
    // rect smaller than the box is not an error: the box then reaches beyond it.
    const LONG x = r.left + ((r.right - r.left) - size) / 2, y = r.top + ((r.bottom - r.top) - size) / 2;
    return {x, y, x + size, y + size};
}

// A 13-pixel box with two one-pixel edges around a 9 x 9 inside. Shadow at the top left and
// highlight at the bottom right make it look sunken.
void draw_check_box(HDC dc, int state, const RECT* rect, const ButtonColors& c) {
    const RECT box = centred_box(*rect, 13);
    edge(dc, box, c.shadow, c.highlight);
    const RECT in1 = inset(box, 1);
    edge(dc, in1, c.frame, c.face);
    const RECT inner = inset(box, 2);
    fill(dc, inner.left, inner.top, inner.right, inner.bottom, pressed(state) || disabled(state) ? c.face : c.window);
    if (!checked(state)) return;
    static const int tops[7] = {3, 4, 5, 4, 3, 2, 1};
    // The tick is seven columns, each three pixels tall, starting at the heights in the table: the
    // first covers rows 3 to 5, the lowest rows 5 to 7, the last rows 1 to 3. One pixel stays free
    // on each side of the inside.
    for (int k = 0; k < 7; ++k) {
        const LONG x = inner.left + 1 + k, y = inner.top + tops[k];
        fill(dc, x, y, x + 1, y + 3, c.text);
    }
}

void draw_radio(HDC dc, int state, const RECT* rect, const ButtonColors& c) {
    const RECT box = centred_box(*rect, 12);
    const COLORREF inside = pressed(state) || disabled(state) ? c.face : c.window;
    // Each pixel by its distance from the centre: the outer ring, the inner ring, the
    // inside; the rings split between their upper-left and lower-right halves.
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // The centre of a 12-pixel circle lies between pixels, so distances are doubled to
            // stay in whole numbers. In row 5 (dy = -1), x = 0 gives 121 + 1 = 122, the outer
            // ring; x = 1 gives 82, the inner ring; x = 2 gives exactly 50, already the inside.
            const int dx = 2 * x + 1 - 12, dy = 2 * y + 1 - 12;
            const int d2 = dx * dx + dy * dy;  // (2 d)^2
            const bool upper_left = x + y < 11;
            COLORREF color;
            // Beyond radius 6, as (2 x 6)^2 = 144: the corners are left unpainted and keep what
            // was there.
            if (d2 > 144) continue;
            if (d2 > 90) color = upper_left ? c.shadow : c.highlight;
            else if (d2 > 50) color = upper_left ? c.frame : c.face;
            else color = inside;
            fill(dc, box.left + x, box.top + y, box.left + x + 1, box.top + y + 1, color);
        }
    }
    if (!checked(state)) return;
    // The mark is a 4 x 4 dot without its corner pixels, at 4 to 7 of the 12 in both directions.
    fill(dc, box.left + 4, box.top + 5, box.left + 5, box.top + 7, c.text);
    fill(dc, box.left + 5, box.top + 4, box.left + 7, box.top + 8, c.text);
    fill(dc, box.left + 7, box.top + 5, box.left + 8, box.top + 7, c.text);
}

// The custom graphics' frame `index` of the display list drawn into the rect.
void draw_custom(const ButtonRecord* r, HDC dc, const RECT* rect, int world, int index) {
    const RecordId record = rm_id(world, r->graphic);
    MemHandle stream = rm_load_record(record);
    if (!stream) return;
    RECT bounds{};
    const int32_t rc = pig_get_bounds(stream, world, &bounds);
    // Released before the result is looked at, so that a failure gives the record back too. The
    // stream serves only for the bounds; the drawing below goes by the record id.
    rm_release_record(record, 0);
    if (rc != 0) return;
    const RECT f = btn_frame_rect(r, index);
    // Moves the whole display list so that the wanted frame lands on the rect. Frames are height +
    // 1 apart: with a height of 20, frame 2 starts at 42, and a list whose bounds start at 0 is
    // drawn from 42 pixels above the rect.
    const POINT origin{rect->left + bounds.left - f.left, rect->top + bounds.top - f.top};
    // Without the clip the other frames of the same display list would be drawn above and below
    // the button. It takes the frame's size, not the rect's.
    const RECT clip{rect->left, rect->top, rect->left + r->width, rect->top + r->height};
    HPALETTE palette = pal_get_current();
    HPALETTE old = palette ? SelectPalette(dc, palette, TRUE) : nullptr;
    PigRecordRequest q{};
    q.flags = PIG_MAKE_CACHE;
    pig_draw_record_clipped(dc, record, &origin, &clip, &q);
    if (palette) SelectPalette(dc, old, TRUE);
}

} // namespace

void btn_colors(HDC dc, ButtonColors* out) {
    const bool fixed_palette = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) == 8 &&
                               GetSystemPaletteUse(dc) == SYSPAL_NOSTATIC;
    // On an 8-bit display whose static system colours have been given up, system colours could not
    // be shown faithfully, so the fixed set is used, as it is for pieces that do not ask for
    // system colours.
    if (fixed_palette || !pal_piece_uses_system_colors()) {
        *out = {0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x808080, 0x000000};
        return;
    }
    *out = {GetSysColor(COLOR_WINDOW) & 0xFFFFFF,    GetSysColor(COLOR_WINDOWFRAME) & 0xFFFFFF,
            GetSysColor(COLOR_BTNFACE) & 0xFFFFFF,   GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF,
            GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF, GetSysColor(COLOR_BTNTEXT) & 0xFFFFFF};
}

void btn_draw_windows(HDC dc, int state, const RECT* rect, int is_default, int) {
    ButtonColors c;
    btn_colors(dc, &c);
    const RECT& r = *rect;
    // The outline without its corner pixels.
    fill(dc, r.left + 1, r.top, r.right - 1, r.top + 1, c.frame);
    fill(dc, r.left + 1, r.bottom - 1, r.right - 1, r.bottom, c.frame);
    fill(dc, r.left, r.top + 1, r.left + 1, r.bottom - 1, c.frame);
    fill(dc, r.right - 1, r.top + 1, r.right, r.bottom - 1, c.frame);
    RECT in = inset(r, 1);
    if (is_default) {
        // The default button has a second outline inside the first, and everything after it is
        // drawn one pixel further in.
        frame(dc, in, c.frame);
        in = inset(in, 1);
    }
    if (pressed(state)) {
        // Pressed, the raised edge gives way to a single shadow line at the top and left.
        fill(dc, in.left, in.top, in.right, in.top + 1, c.shadow);
        fill(dc, in.left, in.top, in.left + 1, in.bottom, c.shadow);
        fill(dc, in.left + 1, in.top + 1, in.right, in.bottom, c.face);
        return;
    }
    // A raised edge two pixels thick, each inner line one pixel shorter than the outer, so that
    // highlight and shadow meet on a diagonal. With an inside 10 wide, row 0 is light for x 0 to
    // 8, row 1 for x 0 to 7.
    fill(dc, in.left, in.top, in.right, in.bottom, c.face);
    fill(dc, in.left, in.top, in.right - 1, in.top + 1, c.highlight);
    fill(dc, in.left, in.top + 1, in.right - 2, in.top + 2, c.highlight);
    fill(dc, in.left, in.top, in.left + 1, in.bottom - 1, c.highlight);
    fill(dc, in.left + 1, in.top, in.left + 2, in.bottom - 2, c.highlight);
    fill(dc, in.left, in.bottom - 1, in.right, in.bottom, c.shadow);
    fill(dc, in.left + 1, in.bottom - 2, in.right, in.bottom - 1, c.shadow);
    fill(dc, in.right - 1, in.top, in.right, in.bottom, c.shadow);
    fill(dc, in.right - 2, in.top + 1, in.right - 1, in.bottom, c.shadow);
}

void btn_draw_mac(HDC dc, int state, const RECT* rect, int is_default, int) {
    const RECT& r = *rect;
    // The empty brush keeps the default ring from filling its inside. The brush saved here is the
    // one restored at the end, after the face brush has been in use.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (is_default) {
        HPEN ring = CreatePen(PS_SOLID, 3, 0);
        HGDIOBJ old_pen = SelectObject(dc, ring);
        RoundRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, 15, 15);
        SelectObject(dc, old_pen);
        DeleteObject(ring);
    }
    HBRUSH face = CreateSolidBrush(pressed(state) ? 0x000000 : 0xFFFFFF);
    SelectObject(dc, face);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The body is inset by 4 whether or not the ring is drawn, so becoming the default does not
    // move it. The 3-pixel ring covers pixels 0 to 2 from the left, which leaves one free before
    // the body.
    RoundRect(dc, r.left + 4, r.top + 4, r.right - 4, r.bottom - 4, 9, 9);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(face);
}

void btn_draw_win95(HDC dc, int state, const RECT* rect, int is_default, int kind) {
    ButtonColors c;
    btn_colors(dc, &c);
    // Check boxes and radio buttons leave here, before the default frame, so is_default has no
    // effect on them.
    if (kind == BTN_KIND_WIN95_CHECK) return draw_check_box(dc, state, rect, c);
    if (kind == BTN_KIND_WIN95_RADIO) return draw_radio(dc, state, rect, c);
    RECT r = *rect;
    if (is_default) {
        frame(dc, r, c.frame);
        r = inset(r, 1);
    }
    const bool down = pressed(state);
    // Being pressed swaps the light and dark sides of both edges. Up, the outer edge is highlight
    // and frame, the inner one face and shadow.
    edge(dc, r, down ? c.frame : c.highlight, down ? c.highlight : c.frame);
    const RECT in = inset(r, 1);
    edge(dc, in, down ? c.shadow : c.face, down ? c.face : c.shadow);
    const RECT face = inset(r, 2);
    fill(dc, face.left, face.top, face.right, face.bottom, c.face);
}

// The flags are tried in the order native, strip, custom, and a record with none of them draws
// nothing. Native looks are drawn from the state and ignore the index; strips and custom graphics
// pick their frame by the index.
void btn_draw_graphic(const ButtonRecord* r, HDC dc, const RECT* rect, int flags, int world, int state, int index) {
    if (r->flags & BTN_NATIVE) {
        const int is_default = (flags & BTN_DEFAULT) ? 1 : 0;
        if (r->graphic == BTN_KIND_WINDOWS) btn_draw_windows(dc, state, rect, is_default, r->graphic);
        else if (r->graphic == BTN_KIND_MAC) btn_draw_mac(dc, state, rect, is_default, r->graphic);
        else btn_draw_win95(dc, state, rect, is_default, r->graphic);
    } else if (r->flags & BTN_STRIP) {
        LONG y = rect->top;
        // With the label beside it the graphic is centred vertically: a 20-pixel frame in a
        // 30-pixel rect starts 5 pixels down.
        if (r->flags & BTN_LABEL_BESIDE) y += ((rect->bottom - rect->top) - r->height) / 2;
        const RECT source{0, static_cast<LONG>(index) * r->height, r->width, static_cast<LONG>(index + 1) * r->height};
        const RECT dest{rect->left, y, rect->left + r->width, y + r->height};
        glyph_stretch_masked(dc, r->graphic, &dest, &source, (r->flags & BTN_SHAPED) ? 0 : 3);
    } else if (r->flags & BTN_CUSTOM) {
        draw_custom(r, dc, rect, world, index);
    }
}

void btn_draw_label(const ButtonRecord* r, HDC dc, const RECT* text, int state, int style, int world,
                    const char* label) {
    RECT at = *text;
    if (pressed(state) && (r->flags & BTN_LABEL_MOVES)) OffsetRect(&at, 1, 1);
    // A label takes its style's colour; without one it is black unless its look gives it
    // another colour.
    const int style_world = world ? world : nd_running_world();
    // The style's colour is used only when its mask says that it sets one. From here on 0 stands
    // for "no colour of its own", so a style that asks for black is treated the same way.
    COLORREF color = style && (txt_style_mask(static_cast<int16_t>(style), style_world) & TXT_COLOR)
                         ? static_cast<COLORREF>(txt_style_color(static_cast<int16_t>(style), style_world)) & 0xFFFFFF
                         : 0;
    ButtonColors c;
    btn_colors(dc, &c);
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    // The bottom of the text rect is the baseline, so the text has to be placed by its baseline,
    // not by its top.
    const UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    StockFont font;
    btn_label_font(world, style, &font);
    HGDIOBJ old_font = SelectObject(dc, font.font);
    const COLORREF old_color = GetTextColor(dc);
    const int n = static_cast<int>(std::strlen(label));
    const bool win95 = (r->flags & BTN_NATIVE) && r->graphic >= BTN_KIND_WIN95;
    if (win95) {
        if (disabled(state)) {
            // A disabled Win95 label looks engraved: a highlight copy one pixel right and down,
            // then the shadow-coloured text over it. This replaces even a colour set by the style.
            SetTextColor(dc, 0x02000000 | c.highlight);
            TextOutA(dc, at.left + 1, at.bottom + 1, label, n);
            color = c.shadow;
        } else if (color == 0) {
            color = c.text;
        }
    } else if (!(r->flags & BTN_CUSTOM)) {
        // The pressed Mac face is black, so a black label turns white and a coloured one turns
        // black. Labels on custom graphics skip all this and keep their colour in every state.
        if (pressed(state) && btn_is_mac_push(r)) color = color == 0 ? 0xFFFFFF : 0x000000;
        else if (disabled(state) && color == 0) color = 0x7F7F7F;
    }
    // The high byte 2 is the PALETTERGB form, which asks GDI for the nearest colour in the DC's
    // palette.
    SetTextColor(dc, 0x02000000 | color);
    TextOutA(dc, at.left, at.bottom, label, n);
    SetTextColor(dc, old_color);
    // The font has to leave the DC before font_release gives it up.
    SelectObject(dc, old_font);
    font_release(&font);
    SetTextAlign(dc, old_align);
    SetBkMode(dc, old_mode);
}

void btn_draw(HDC dc, uint32_t id, const char* label, int state, int left, int top, int right, int bottom, int flags,
              ButtonLayout* out) {
    ButtonRecord* r = btn_lock(id);
    // When the button cannot be had nothing is drawn and the caller's layout is left untouched.
    if (!r) return;
    const int world = btn_world_of(id) ? btn_world_of(id) : nd_running_world();
    const RECT given{left, top, right, bottom};
    ButtonLayout lay;
    btn_layout(dc, world, r, label, state, &given, flags, &lay);
    // Only the graphic follows the link. If the pressed state has the same graphic as up, the up
    // look is drawn, while the label is still given the real state and so may move or change
    // colour as pressed.
    const int g = (flags & BTN_FOLLOW_LINKS) ? btn_effective_state(r, state, BTN_PART_GRAPHIC) : state;
    if (!(flags & BTN_NO_GRAPHIC) && btn_state_has(r, g, BTN_PART_GRAPHIC))
        btn_draw_graphic(r, dc, &lay.graphic, flags, world, g, r->states[g].graphic);
    if (lay.has_label) btn_draw_label(r, dc, &lay.label_text, state, lay.style, world, label);
    // The record is not used after this line; the layout is a copy of its own and can still be
    // handed out.
    btn_unlock(id, r, 0);
    if (out) *out = lay;
}

void btn_draw_in_window(HDC dc, uint32_t id, const char* label, int state, const RECT* rect, int enabled,
                        int is_checked, int flags) {
    // Being disabled overrides the mouse state. Otherwise the state moves to the half that matches
    // the checked mark, 4 apart: state 2 (down) with the mark becomes 6, state 5 without it
    // becomes 1.
    if (!enabled) state = is_checked ? BTN_DISABLED_CHECKED : BTN_DISABLED;
    else if (is_checked && state < BTN_UP_CHECKED) state += 4;
    else if (!is_checked && state >= BTN_UP_CHECKED) state -= 4;
    btn_draw(dc, id, label, state, rect->left, rect->top, rect->right, rect->bottom, flags, nullptr);
}
