// Scrolling texts: the scroll state and the player's scroll bar at the text's right edge,
// the scroll range, moving the lines under the visible frame, bar clicks aligned to lines,
// the selection and a line scrolled into view, and the page keys.
//
// A scrolling text's bounds are as high as its laid-out lines; its visible frame is the
// bounds with the bottom moved by the height adjustment (below 0 when the text is taller
// than the frame). The scroll position is the number of pixels the lines are moved up.
#include "present/ted.h"

#include "present/scr.h"
#include "present/ted_internal.h"

#include <algorithm>

namespace {

using win::RECT;

constexpr int32_t kLineStep = 5;
constexpr int32_t kPageStep = 30;

int32_t frame_bottom(const EditRecord* r) { return r->bounds.bottom + r->scroll_state->adjustment; }
int32_t frame_height(const EditRecord* r) { return frame_bottom(r) - r->bounds.top; }
int32_t text_height(const EditRecord* r) { return r->line[r->line_count].top - r->line[0].top; }

win::HDC bar_dc(void* source) { return ted_get_operation_dc(static_cast<TedHandle>(source)); }

bool can_scroll(const EditRecord* r) {
    return r->scrolling && r->scroll_state && r->scroll_state->adjustment < 0 &&
           r->bounds.top + text_height(r) >= frame_bottom(r);
}

void place_bar(const EditRecord* r) {
    ssb_set_rect(r->scroll_state->bar, r->bounds.right, r->bounds.top - 1, SSB_WIDTH, std::max(frame_height(r) + 2, 1));
}

// The bar's range from the height adjustment: the lines beyond the frame, a page of the
// frame's height.
void set_bar_range(const EditRecord* r) {
    const int32_t adjustment = r->scroll_state->adjustment;
    ssb_set_range(r->scroll_state->bar, adjustment < 0 ? 1 - adjustment : 0, 1, frame_height(r), kLineStep, kPageStep);
}

// Moves the lines so that the text is scrolled by p pixels and has the frame drawn again.
void scroll_lines(TedHandle text, EditRecord* r, int32_t p) {
    TextScrollState* s = r->scroll_state;
    if (p == s->position) return;
    if (r->owner && !win::IsWindow(r->owner)) r->owner = scr_get_window();
    if (!r->owner) return;
    r->view.top = r->bounds.top - p;
    if (r->view.bottom != TED_UNBOUNDED) r->view.bottom = r->bounds.bottom - p;
    const int32_t dy = p - s->position;
    for (int i = 0; i <= r->line_count; ++i) {
        r->line[i].top -= dy;
        r->line[i].baseline -= dy;
    }
    s->position = p;
    const RECT area{r->bounds.left, r->bounds.top, r->bounds.right + SSB_WIDTH, frame_bottom(r)};
    if (r->callback) r->callback(text, r->callback_data, &area);
    else scr_invalidate_rect(&area, SCR_LAYER_BACKGROUND);
}

// The scroll bar's callback: every new position moves the lines; while the thumb is
// dragged the screen follows at once.
void on_bar(void* data, int32_t position, int32_t redraw, int32_t final) {
    (void)final;
    auto text = static_cast<TedHandle>(data);
    {
        TedLock r(text);
        if (!r || !r->scroll_state) return;
        scroll_lines(text, r.get(), position);
    }
    if (redraw && ssb_is_mouse_held()) scr_refresh();
}

// Moves the bar (and with it the lines) by a number of pixels.
void scroll_by(const EditRecord* r, int32_t pixels) {
    if (pixels) ssb_set_position(r->scroll_state->bar, r->scroll_state->position + pixels, 1);
}

// The first line whose top is at or below the bounds top, and the last one after which no
// further line fits in the frame.
int16_t first_visible(const EditRecord* r) {
    for (int16_t i = 0; i < r->line_count; ++i)
        if (r->line[i].top >= r->bounds.top) return i;
    return static_cast<int16_t>(std::max(r->line_count - 1, 0));
}

int16_t last_visible(const EditRecord* r) {
    const int32_t bottom = r->bounds.bottom + std::min(r->scroll_state->adjustment, 0);
    for (int16_t i = first_visible(r); i < r->line_count; ++i)
        if (i + 1 >= r->line_count || r->line[i + 2].top > bottom) return i;
    return static_cast<int16_t>(std::max(r->line_count - 1, 0));
}

void line_into_view(const EditRecord* r, int16_t line) {
    if (line < 0 || line >= r->line_count) return;
    const int16_t first = first_visible(r), last = last_visible(r);
    if (line < first) scroll_by(r, r->line[line].top - r->line[first].top);
    else if (line > last) scroll_by(r, r->line[line + 1].top - r->line[last + 1].top);
}

} // namespace

int32_t ted_has_scroll_bar(TedHandle text) {
    TedLock r(text);
    return r && r->scrolling && r->scroll_state && r->scroll_state->bar ? 1 : 0;
}

int32_t ted_can_scroll(TedHandle text) {
    TedLock r(text);
    return r && can_scroll(r.get()) ? 1 : 0;
}

int ted_attach_scrollbar(TedHandle text, const TextScrollState* stored, int32_t frame) {
    TedLock r(text);
    if (!r) return 0;
    if (!r->scroll) {
        r->scroll = mem_new_block(sizeof(TextScrollState), win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        if (!r->scroll) return 0;
        r->scroll_state = static_cast<TextScrollState*>(win::GlobalLock(r->scroll));
    }
    TextScrollState* s = r->scroll_state;
    if (stored) {
        s->adjustment = stored->adjustment;
        s->has_bar = stored->has_bar;
        s->position = stored->position;
        frame = r->bounds.bottom - r->bounds.top + stored->adjustment;
    }
    if (!s->bar) {
        s->bar = ssb_create(r->owner, r->bounds.right, r->bounds.top - 1, SSB_WIDTH, 1, on_bar, text, bar_dc, text,
                            ssb_get_old_style() ? SSB_OLD_LOOK : SSB_STANDARD);
        if (!s->bar) return 0;
    }
    ted_set_scroll_range(text, frame, 0, 0);
    return 1;
}

void ted_detach_scrollbar(TedHandle text) {
    TedLock r(text);
    if (!r || !r->scroll_state) return;
    ssb_free(r->scroll_state->bar);
    win::GlobalUnlock(r->scroll);
    mem_free(r->scroll);
    r->scroll = nullptr;
    r->scroll_state = nullptr;
}

void ted_place_scrollbar(TedHandle text) {
    TedLock r(text);
    if (r && r->scroll_state && r->scroll_state->bar) place_bar(r.get());
}

void ted_set_scroll_range(TedHandle text, int32_t height, int32_t snap, int32_t snap_up) {
    TedLock r(text);
    if (!r || !r->scroll_state || !r->scroll_state->bar) return;
    height = std::max(height, 1);
    if (snap && r->line_count > 0) {
        // The frame's bottom goes to a line boundary.
        const int32_t wanted = r->bounds.top + height;
        const LineRecord* line = r->line;
        const int16_t n = r->line_count;
        int32_t bottom;
        if (wanted > r->bounds.bottom) {
            const int32_t step = std::max(line[n].top - line[n - 1].top, 1);
            bottom = line[n].top;
            while (bottom < wanted) bottom += step;
        } else if (snap_up) {
            int16_t i = 1;
            while (i < n && line[i].top < wanted) ++i;
            bottom = line[i].top;
        } else {
            int16_t i = n;
            while (i > 1 && line[i].top >= wanted) --i;
            bottom = line[i].top;
        }
        height = std::max(bottom - r->bounds.top, 1);
    }
    TextScrollState* s = r->scroll_state;
    s->adjustment = r->bounds.top - r->bounds.bottom + height;
    if (s->adjustment < 0) set_bar_range(r.get());
    place_bar(r.get());
    if (r->view.top < r->bounds.top) ssb_set_pos_units(s->bar, r->bounds.top - r->view.top, 0);
    ssb_set_enabled(s->bar, can_scroll(r.get()) ? 1 : 0);
}

void ted_follow_height(TedHandle text, EditRecord* r) {
    TextScrollState* s = r->scroll_state;
    const int32_t old_height = r->bounds.bottom - r->bounds.top, height = text_height(r);
    if (!r->scrolling || !s || !s->bar || height == old_height) return;
    s->adjustment += old_height - height;
    r->bounds.bottom = r->bounds.top + height;
    ssb_set_range(s->bar, s->adjustment < 0 ? 1 - s->adjustment : 0, 1, height + s->adjustment, kLineStep, kPageStep);
    place_bar(r);
    ssb_set_enabled(s->bar, can_scroll(r) ? 1 : 0);
    // A shorter text may leave the lines scrolled past the new range.
    scroll_lines(text, r, ssb_get_position(s->bar));
}

RECT ted_scrollbar_rect(TedHandle text) {
    TedLock r(text);
    return r && r->scroll_state ? ssb_get_rect(r->scroll_state->bar) : RECT{};
}

int32_t ted_scrollbar_units(TedHandle text) {
    TedLock r(text);
    return r && r->scroll_state ? ssb_get_pos_units(r->scroll_state->bar) : 0;
}

void ted_set_scrollbar_units(TedHandle text, int32_t units) {
    TedLock r(text);
    if (r && r->scroll_state) ssb_set_pos_units(r->scroll_state->bar, units, 1);
}

void ted_paint_scrollbar(TedHandle text, win::HDC dc) {
    TedLock r(text);
    if (!r || !r->scroll_state || !r->scroll_state->bar) return;
    if (r->owner && !win::IsWindow(r->owner)) {
        r->owner = scr_get_window();
        ssb_set_owner(r->scroll_state->bar, r->owner);
    }
    ssb_paint(r->scroll_state->bar, dc);
}

int ted_scrollbar_mouse_down(TedHandle text, win::HDC dc, int32_t x, int32_t y) {
    TedLock r(text);
    if (!r || !can_scroll(r.get())) return 0;
    TedDc use(r.get(), dc);
    TextScrollState* s = r->scroll_state;
    const int32_t before = s->position;
    if (!ssb_mouse_down(s->bar, x, y)) return 0;
    if (s->position == before) return 1;
    // The text comes to rest on a line: scrolled up, the line at the frame's top starts
    // there; scrolled down, the line at the frame's bottom ends there.
    if (s->position < before) {
        const int16_t line = ted_line_at_y(r.get(), r->bounds.top);
        if (line >= 0) scroll_by(r.get(), r->line[line].top - r->bounds.top);
    } else {
        const int32_t bottom = frame_bottom(r.get());
        const int16_t line = ted_line_at_y(r.get(), bottom - 1);
        if (line >= 0) scroll_by(r.get(), r->line[line + 1].top - bottom);
    }
    return 1;
}

int ted_scroll_to_selection(TedHandle text) {
    TedLock r(text);
    if (!r || !r->scroll_state) return 0;
    r->scroll_state->changed = 0;
    if (!r->scroll_state->bar) return 0;
    ted_reflow_lines(r.get(), nullptr);
    const int16_t moving = r->sel_start != r->sel_end && r->anchor_start == r->sel_start ? r->sel_end : r->sel_start;
    RECT caret{};
    ted_char_to_point(r.get(), moving, &caret, 0);
    const int32_t bottom = frame_bottom(r.get());
    const int32_t x = caret.left;
    int32_t y = caret.bottom;
    if (caret.bottom <= bottom && caret.bottom > r->bounds.top)
        y = caret.top < r->bounds.top ? caret.top : (caret.top + caret.bottom) / 2;
    if (x >= r->bounds.left && x < r->bounds.right && y >= r->bounds.top && y < bottom) return 0;
    line_into_view(r.get(), ted_line_at_y(r.get(), y));
    ted_update_caret(r.get());
    return 1;
}

void ted_scroll_line_into_view(TedHandle text, int16_t line) {
    TedLock r(text);
    if (r && r->scroll_state && r->scroll_state->bar) line_into_view(r.get(), line);
}

void ted_page(TedHandle text, int32_t direction) {
    TedLock r(text);
    if (!r || !r->scroll_state || !r->scroll_state->bar) return;
    scroll_by(r.get(), direction * frame_height(r.get()));
    const int16_t first = r->line[first_visible(r.get())].first;
    ted_set_selection(r.get(), first, first);
}
