// The player's scroll bar: geometry, painting, positions and the tracking loops of a press.
#include "present/ssb.h"

#include "base/util.h"
#include "platform/platform.h"
#include "present/glyph.h"
#include "present/scr.h"

#include <algorithm>
#include <cstdlib>

using namespace win;

namespace {

int32_t old_style = 0;
// A press is being tracked (a bar's loop runs): further presses are taken and ignored.
int tracking_loop = 0;

namespace {
void reset_process_state() {
    old_style = 0;
    tracking_loop = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

constexpr int32_t kStandardArrow = 15;
constexpr int32_t kOldArrow = 9;
constexpr int32_t kStandardThumb = 6;
constexpr int32_t kOldThumb = 7;
constexpr int32_t kMaxArrowDistance = 9;
// Where the images lie in the glyph bitmaps, and their sizes.
constexpr int32_t kStandardPressed = 31;
// Columns in the standard bitmap: up arrow at 0, down arrow at 15, the pressed pair 31 further on
// (31 and 46), the thumb at 62.
constexpr int32_t kStandardThumbAt = 62;
constexpr int32_t kStandardDownAt = 15;
constexpr int32_t kOldPressed = 20;
constexpr int32_t kOldThumbAt = 41;
constexpr int32_t kImageWidth = 14;

bool old_look(const ScrollBar* b) { return b->look == SSB_OLD_LOOK; }
int32_t arrow_size(const ScrollBar* b) { return old_look(b) ? kOldArrow : kStandardArrow; }
int32_t right(const ScrollBar* b) { return b->left + b->width; }
int32_t bottom(const ScrollBar* b) { return b->top + b->height; }

// Rects here are half-open and stay one pixel inside the bar's frame. For a standard bar with top
// 100 and height 200 the up arrow covers rows 101 to 115 and the down arrow rows 284 to 298.
RECT up_arrow(const ScrollBar* b) { return {b->left + 1, b->top + 1, right(b) - 1, b->top + 1 + arrow_size(b)}; }
RECT down_arrow(const ScrollBar* b) { return {b->left + 1, bottom(b) - arrow_size(b) - 1, right(b) - 1, bottom(b) - 1}; }
RECT arrow_box(const ScrollBar* b) { return {b->left + 1, bottom(b) - 2 - 2 * arrow_size(b), right(b) - 1, bottom(b) - 1}; }
RECT track(const ScrollBar* b) {
    if (old_look(b)) return {b->left + 1, b->top + 1, right(b) - 1, bottom(b) - 19};
    // For top 100 and height 200 this runs from 115 to 285, one row into each arrow; travel trims
    // it to 116 to 284.
    return {b->left + 1, b->top + 15, right(b) - 1, bottom(b) - 15};
}

// Where the thumb's pixels move: the track less the rows the arrows are drawn over.
RECT travel(const ScrollBar* b) {
    const RECT t = track(b);
    if (old_look(b)) return {t.left, t.top, t.right, arrow_box(b).top};
    return {t.left, up_arrow(b).bottom, t.right, down_arrow(b).top};
}

bool inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Rounds down, with the product in 64 bits because length times position can pass 32. A range of 0
// puts the thumb at the top instead of dividing by zero.
int32_t thumb_offset(const ScrollBar* b, int32_t position) {
    if (b->range == 0) return 0;
    return static_cast<int32_t>(int64_t{ssb_track_length(b)} * position / b->range);
}

// Rounds up, so that thumb_offset gives back the same pixel when the range is at least the track
// length. With length 100, range 250 and k 33 this yields 83, and 100 * 83 / 250 is 33 again;
// rounding down would yield 82 and pixel 32.
int32_t position_of_offset(const ScrollBar* b, int32_t k) {
    const int32_t l = ssb_track_length(b);
    if (l == 0) return 0;
    return static_cast<int32_t>((int64_t{k} * b->range + l - 1) / l);
}

// The bar locked for one call.
class Locked {
public:
    // The block is movable, so the pointer may be used only while this object lives. A null handle
    // or a failed lock gives a false object, which callers test for.
    explicit Locked(SsbHandle h) : h_(h), b_(h ? static_cast<ScrollBar*>(GlobalLock(h)) : nullptr) {}
    ~Locked() {
        if (b_) GlobalUnlock(h_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ScrollBar* operator->() const { return b_; }
    ScrollBar* get() const { return b_; }
    explicit operator bool() const { return b_ != nullptr; }

private:
    SsbHandle h_;
    ScrollBar* b_;
};

// The context source's dc, else one of the owner window fetched here.
class BarDc {
public:
    explicit BarDc(const ScrollBar* b) {
        if (b->dc_proc) dc_ = b->dc_proc(b->dc_source);
        if (!dc_ && b->owner && IsWindow(b->owner)) {
            // Set just for a DC fetched here; a DC from dc_proc leaves window_ null, so the
            // destructor does not release it.
            window_ = b->owner;
            dc_ = scr_get_dc(window_);
        }
    }
    ~BarDc() {
        if (window_ && dc_) scr_release_dc(window_, dc_);
    }
    BarDc(const BarDc&) = delete;
    BarDc& operator=(const BarDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

void draw_image(HDC dc, const ScrollBar* b, const RECT& destination, int32_t at, int32_t height) {
    const RECT source{at, 0, at + kImageWidth, height};
    glyph_stretch_part(dc, old_look(b) ? SSB_BITMAP_OLD : SSB_BITMAP_STANDARD, &destination, &source, 3);
}

void paint_arrows(HDC dc, const ScrollBar* b) {
    const bool held = b->tracking == SSB_ARROWS;
    if (old_look(b)) {
        const RECT box = arrow_box(b);
        draw_image(dc, b, box, held && b->pressed_side ? kOldPressed : 0, box.bottom - box.top);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, b->left, box.top, nullptr);
        LineTo(dc, right(b), box.top);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    const RECT up = up_arrow(b), down = down_arrow(b);
    const int32_t up_at = held && b->pressed_side == SSB_SIDE_UP ? kStandardPressed : 0;
    const int32_t down_at = (held && b->pressed_side == SSB_SIDE_DOWN ? kStandardPressed : 0) + kStandardDownAt;
    draw_image(dc, b, up, up_at, kStandardArrow);
    draw_image(dc, b, down, down_at, kStandardArrow);
}

// The thumb at the position: framed with the window-frame pen, filled with its image.
void paint_thumb(HDC dc, const ScrollBar* b) {
    const RECT thumb = ssb_thumb_rect(b, b->position);
    HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    HGDIOBJ old_pen = SelectObject(dc, frame);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, thumb.left, thumb.top, thumb.right, thumb.bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(frame);
    const RECT inner{thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1};
    if (inner.bottom > inner.top)
        draw_image(dc, b, inner, old_look(b) ? kOldThumbAt : kStandardThumbAt, old_look(b) ? kOldThumb : kStandardThumb);
}

// The order counts: the arrows come last to cover thumb rows that reach under them. A disabled bar
// keeps its white inside, without track colour or thumb.
void paint_bar(HDC dc, const ScrollBar* b) {
    HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    HGDIOBJ old_pen = SelectObject(dc, frame);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, b->left, b->top, right(b), bottom(b));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(frame);
    if (b->enabled) {
        const RECT t = track(b);
        HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_SCROLLBAR));
        FillRect(dc, &t, fill);
        DeleteObject(fill);
        paint_thumb(dc, b);
    }
    paint_arrows(dc, b);
}

void repaint_arrows(const ScrollBar* b) {
    BarDc dc(b);
    if (dc.get()) paint_arrows(dc.get(), b);
}

// Stores the clamped position; with redraw the thumb's pixels move by ScrollDC and the
// strip they leave is filled with the track's colour (both between the arrows). The
// callback is told.
int32_t set_position(ScrollBar* b, int32_t position, int32_t redraw) {
    const int32_t before = b->position;
    b->position = std::clamp(position, 0, std::max(b->range, 0));
    if (redraw && b->enabled) {
        const RECT from = ssb_thumb_rect(b, before), to = ssb_thumb_rect(b, b->position);
        const int32_t dy = to.top - from.top;
        BarDc dc(b);
        if (dy && dc.get()) {
            const RECT moving = travel(b);
            // The span holds the old and the new thumb; cutting it to the travel keeps the arrows'
            // pixels from being scrolled along.
            RECT span{from.left, std::min(from.top, to.top), from.right, std::max(from.bottom, to.bottom)};
            IntersectRect(&span, &span, &moving);
            ScrollDC(dc.get(), 0, dy, &span, &span, nullptr, nullptr);
            // A thumb going from top 120 to top 123 uncovers rows 120 to 122; going up, the
            // uncovered rows lie below the new thumb.
            RECT strip = dy > 0 ? RECT{from.left, from.top, from.right, to.top}
                                : RECT{from.left, to.bottom, from.right, from.bottom};
            IntersectRect(&strip, &strip, &moving);
            HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_SCROLLBAR));
            FillRect(dc.get(), &strip, fill);
            DeleteObject(fill);
            // A thumb at an end lies partly under an arrow: what the move could not carry is
            // drawn.
            const auto within = [&moving](const RECT& r) { return r.top >= moving.top && r.bottom <= moving.bottom; };
            // With top 100 a standard thumb at position 0 starts at row 115, above the travel's
            // 116, so it takes this path. The arrows are painted last, over the thumb.
            if (!within(from) || !within(to)) {
                paint_thumb(dc.get(), b);
                paint_arrows(dc.get(), b);
            }
        }
    }
    // Called even if the position did not change, with the DC taken above already released. The
    // last argument is 0 here and 1 at the end of a press.
    if (b->callback) b->callback(b->callback_data, b->position, redraw, 0);
    return before;
}

void move_to(ScrollBar* b, int32_t position) {
    // Clamped before the comparison, so a loop that keeps pushing at an end neither repaints nor
    // calls back.
    position = std::clamp(position, 0, std::max(b->range, 0));
    if (position != b->position) set_position(b, position, 1);
}

POINT pointer(const ScrollBar* b) {
    POINT p{0, 0};
    GetCursorPos(&p);
    if (b->owner) ScreenToClient(b->owner, &p);
    scr_offset_point(&p);
    return p;
}

// A held action acts on the first pass and again on every pass once the repeat delay has
// passed since then.
bool due(ScrollBar* b) {
    const uint32_t now = GetTickCount();
    if (b->repeat_time == 0) {
        b->repeat_time = now + SSB_REPEAT_DELAY;
        // 0 means that no pass has acted yet, so a computed time of 0 is moved to 1.
        if (b->repeat_time == 0) b->repeat_time = 1;
        return true;
    }
    // The signed difference survives the tick counter's wrap: with a repeat time of 0xFFFFFFF0 and
    // now at 0x10 it is 32, which counts as due.
    return static_cast<int32_t>(now - b->repeat_time) >= 0;
}

// Waits between two passes of a loop: for new input, and at most until the next repeat
// (`repeating`) or the pace of repeats.
void wait_pass(const ScrollBar* b, bool repeating) {
    DWORD ms = INFINITE;
    if (repeating) {
        const int32_t left = static_cast<int32_t>(b->repeat_time - GetTickCount());
        // Before the first repeat the wait ends no later than that repeat; afterwards it is the
        // pace. due leaves repeat_time where it is, so the rhythm comes from here, and new input
        // can end a wait early.
        ms = left > 0 ? static_cast<DWORD>(std::min<int32_t>(left, SSB_REPEAT_PACE)) : SSB_REPEAT_PACE;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
}

// The passes of a loop: the first always runs (a release queued with the press still
// gives one step); each further one after a wait, while the button is held.
bool next_pass(const ScrollBar* b, bool repeating, bool& first) {
    if (first) {
        first = false;
        return true;
    }
    // Tested before and after the wait, so a release during it ends the loop without another step.
    if (!ssb_is_mouse_held()) return false;
    wait_pass(b, repeating);
    return ssb_is_mouse_held() != 0;
}

// The side is fixed at the press, while pointer and thumb are read anew on each due pass. Paging
// thus halts when the thumb reaches the pointer and goes on if the pointer moves further the same
// way. Unit 10 and page 5 give steps of 50.
void page_loop(ScrollBar* b) {
    for (bool first = true; next_pass(b, true, first);) {
        if (due(b)) {
            const POINT p = pointer(b);
            const RECT thumb = ssb_thumb_rect(b, b->position);
            const int32_t step = b->unit * b->page;
            if (b->pressed_side == SSB_SIDE_DOWN && p.y >= thumb.bottom) move_to(b, std::min(b->position + step, b->range));
            else if (b->pressed_side == SSB_SIDE_UP && p.y < thumb.top) move_to(b, std::max(b->position - step, 0));
        }
    }
}

void thumb_loop(ScrollBar* b) {
    const int32_t inset = old_look(b) ? 1 : 15;
    for (bool first = true; next_pass(b, false, first);) {
        const POINT p = pointer(b);
        // Subtracting grab_offset keeps the grabbed row under the pointer: with top 100, grab row
        // 2 and the pointer at 140 a standard bar gets k = 140 - 100 - 2 - 15 = 23.
        const int32_t k = std::clamp(p.y - b->top - b->grab_offset - inset, 0, ssb_track_length(b));
        move_to(b, position_of_offset(b, k));
    }
    const int32_t unit = std::max(b->unit, 1);
    // After the release the position goes to the nearest whole unit, capped at the last one in the
    // range: with unit 10, 47 becomes 50 and 43 becomes 40.
    const int32_t snapped = std::min(unit * ((b->position + unit / 2) / unit), unit * (b->range / unit));
    move_to(b, snapped);
}

// The old look's step at a distance from the box's middle.
int32_t old_step(const ScrollBar* b, int32_t distance) {
    if (distance == 0) return 0;
    if (distance <= 2) return b->line_step;
    // Grows with the distance up to the cap of 9: with line step 1 and page step 8, distance 5
    // gives 1 + 7 * 3 / 7 = 4 and distance 9 the full 8.
    return b->line_step + (b->page_step - b->line_step) * (distance - 2) / 7;
}

void arrow_loop_standard(ScrollBar* b) {
    const int32_t step = (b->page_step - b->line_step) / 2;
    for (bool first = true; next_pass(b, true, first);) {
        const POINT p = pointer(b);
        const int16_t side = inside(down_arrow(b), p.x, p.y) ? SSB_SIDE_DOWN
                             : inside(up_arrow(b), p.x, p.y) ? SSB_SIDE_UP
                                                             : SSB_SIDE_NONE;
        // Repaints on a change of side, not on each pass. Sliding off an arrow raises it and stops
        // the steps; sliding onto the other one reverses them.
        if (side != b->pressed_side) {
            b->pressed_side = side;
            repaint_arrows(b);
        }
        // due comes first in the test because it also sets the repeat time, which wait_pass reads,
        // even when the pointer has left the arrows.
        if (due(b) && side != SSB_SIDE_NONE) move_to(b, b->position + (side == SSB_SIDE_DOWN ? step : -step));
    }
    b->pressed_side = SSB_SIDE_NONE;
    repaint_arrows(b);
}

void arrow_loop_old(ScrollBar* b) {
    const RECT box = arrow_box(b);
    const int32_t middle = (box.top + box.bottom) / 2;
    int16_t last_side = SSB_SIDE_NONE;
    bool drawn_pressed = false;
    for (bool first = true; next_pass(b, true, first);) {
        const int32_t d = pointer(b).y - middle;
        b->pressed_side = d < 0 ? SSB_SIDE_UP : d > 0 ? SSB_SIDE_DOWN : SSB_SIDE_NONE;
        if (b->pressed_side) last_side = b->pressed_side;
        // Both directions share one pressed image, so a crossing from up to down needs no repaint.
        if ((b->pressed_side != SSB_SIDE_NONE) != drawn_pressed) {
            drawn_pressed = !drawn_pressed;
            repaint_arrows(b);
        }
        b->arrow_distance = std::min(std::abs(d), kMaxArrowDistance);
        if (due(b)) {
            const int32_t step = old_step(b, b->arrow_distance);
            move_to(b, b->position + (b->pressed_side == SSB_SIDE_DOWN ? step : -step));
        }
    }
    b->pressed_side = SSB_SIDE_NONE;
    repaint_arrows(b);
    // The position goes on, by arrow steps, to the unit boundary in the direction of the
    // last press.
    if (last_side == SSB_SIDE_NONE) return;
    const int32_t unit = std::max(b->unit, 1);
    // With unit 10 and position 43 a last press down gives 10 * (52 / 10) = 50 and one up gives
    // 40; a position already on a boundary stays.
    int32_t target = unit * ((b->position + (last_side == SSB_SIDE_DOWN ? unit - 1 : 0)) / unit);
    target = std::min(target, b->range);
    if (target < 1) target = 0;
    // A step of at least 1 keeps the loop moving; min and max stop it exactly at the target, which
    // lies within the range and so is not clamped away.
    const int32_t step = std::max(old_step(b, std::max(b->arrow_distance, 1)), 1);
    while (b->position != target)
        move_to(b, b->position < target ? std::min(b->position + step, target) : std::max(b->position - step, target));
}

} // namespace

SsbHandle ssb_create(HWND owner, int32_t left, int32_t top, int32_t width, int32_t height, SsbCallback callback,
                     void* callback_data, SsbDcProc dc_proc, void* dc_source, int32_t look) {
    // Zero-filled, so range and position start at 0 and the thumb sits at the top until
    // ssb_set_range gives it room.
    SsbHandle h = mem_new_block(sizeof(ScrollBar), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) return nullptr;
    Locked b(h);
    if (!b) {
        mem_free(h);
        return nullptr;
    }
    b->left = left;
    b->top = top;
    b->width = width;
    b->height = std::max(height, 1);
    b->line_step = 1;
    b->page_step = 1;
    b->unit = 1;
    b->owner = owner;
    b->callback = callback;
    b->callback_data = callback_data;
    b->self = h;
    b->enabled = 1;
    b->dc_proc = dc_proc;
    b->dc_source = dc_source;
    b->look = look == SSB_OLD_LOOK ? SSB_OLD_LOOK : SSB_STANDARD;
    return h;
}

void ssb_free(SsbHandle bar) {
    if (bar) mem_free(bar);
}

// Count 101 and unit 10 give a range of 1000; count 0 gives maximum -1 and a range of 0. The old
// position is cut to the new range without painting or a callback.
void ssb_set_range(SsbHandle bar, int32_t count, int32_t unit, int32_t page, int32_t line_step, int32_t page_step) {
    Locked b(bar);
    if (!b) return;
    b->maximum = count - 1;
    b->unit = std::max(unit, 1);
    b->page = page;
    b->line_step = std::max(line_step, 1);
    b->page_step = std::max(page_step, b->line_step);
    b->range = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b->unit} * b->maximum, 0, INT32_MAX));
    b->position = std::clamp(b->position, 0, b->range);
}

// The product is limited to 32 bits here and to the range in set_position. Answers the former
// position in whole units, rounded down, so 47 with unit 10 is 4.
int32_t ssb_set_pos_units(SsbHandle bar, int32_t units, int32_t redraw) {
    Locked b(bar);
    if (!b) return 0;
    const int32_t unit = b->unit;
    const int32_t before = set_position(b.get(), static_cast<int32_t>(std::clamp<int64_t>(int64_t{units} * unit, 0, INT32_MAX)), redraw);
    return unit ? before / unit : 0;
}

int32_t ssb_get_pos_units(SsbHandle bar) {
    Locked b(bar);
    return b && b->unit ? b->position / b->unit : 0;
}

int32_t ssb_get_position(SsbHandle bar) {
    Locked b(bar);
    return b ? b->position : 0;
}

int32_t ssb_get_range(SsbHandle bar) {
    Locked b(bar);
    return b ? b->range : 0;
}

void ssb_set_rect(SsbHandle bar, int32_t left, int32_t top, int32_t width, int32_t height) {
    Locked b(bar);
    if (!b) return;
    b->left = left;
    b->top = top;
    b->width = width;
    b->height = std::max(height, 1);
}

RECT ssb_get_rect(SsbHandle bar) {
    Locked b(bar);
    if (!b) return {0, 0, 0, 0};
    return {b->left, b->top, right(b.get()), bottom(b.get())};
}

// Draws nothing itself; while the bar is off, set_position still stores and reports positions but
// moves no pixels.
void ssb_set_enabled(SsbHandle bar, int32_t enabled) {
    Locked b(bar);
    if (b) b->enabled = enabled;
}

void ssb_set_owner(SsbHandle bar, HWND owner) {
    Locked b(bar);
    if (b) b->owner = owner;
}

void ssb_paint(SsbHandle bar, HDC dc) {
    Locked b(bar);
    if (b && dc) paint_bar(dc, b.get());
}

// Runs the whole press: it comes back after the release and the final callback, with the bar
// locked throughout so that the loops' pointer stays valid. Answers 1 for a point inside the bar,
// even when the press starts nothing, and 0 outside or for a bar that cannot be locked.
int ssb_mouse_down(SsbHandle bar, int32_t x, int32_t y) {
    Locked b(bar);
    if (!b) return 0;
    const RECT whole{b->left, b->top, right(b.get()), bottom(b.get())};
    if (!inside(whole, x, y)) return 0;
    if (tracking_loop) return 1;
    b->repeat_time = 0;
    b->pressed_side = SSB_SIDE_NONE;
    tracking_loop = 1;
    // Tested before the track, whose rect shares a row with each standard arrow.
    if (old_look(b.get()) ? inside(arrow_box(b.get()), x, y)
                          : inside(up_arrow(b.get()), x, y) || inside(down_arrow(b.get()), x, y)) {
        b->tracking = SSB_ARROWS;
        if (old_look(b.get())) arrow_loop_old(b.get());
        else arrow_loop_standard(b.get());
    } else if (!inside(track(b.get()), x, y)) {
        // A press that hits neither arrows nor track, for instance on the frame, is taken, but no
        // loop runs and the callback is not told.
        tracking_loop = 0;
        return 1;
    } else {
        const RECT thumb = ssb_thumb_rect(b.get(), b->position);
        if (inside(thumb, x, y)) {
            b->tracking = SSB_THUMB;
            b->grab_offset = y - thumb.top;
            thumb_loop(b.get());
        } else {
            b->tracking = SSB_PAGE;
            // The point is outside the thumb here, so comparing it with one row at the thumb's
            // upper edge tells above from below.
            const int32_t edge = thumb_offset(b.get(), b->position) + b->top + (old_look(b.get()) ? 0 : 15);
            b->pressed_side = y > edge ? SSB_SIDE_DOWN : SSB_SIDE_UP;
            page_loop(b.get());
        }
    }
    // Both marks are cleared before the last callback, so it finds the press over.
    b->tracking = SSB_NONE;
    tracking_loop = 0;
    if (b->callback) b->callback(b->callback_data, b->position, 0, 1);
    return 1;
}

int32_t ssb_set_position(SsbHandle bar, int32_t position, int32_t redraw) {
    Locked b(bar);
    return b ? set_position(b.get(), position, redraw) : 0;
}

int ssb_is_mouse_held() { return util_mouse_still_down(); }

void ssb_set_old_style(int32_t on) { old_style = on ? 1 : 0; }

int32_t ssb_get_old_style() { return old_style; }

// The pixels the thumb's top can move over. For the standard look 37 is two insets of 15, the
// thumb's 6 rows and 1 more, so at the end position the thumb meets the down arrow: height 200
// gives 163, and with top 100 the thumb ends at 115 + 163 + 6 = 284. A bar too low for that gives
// 0.
int32_t ssb_track_length(const ScrollBar* b) { return std::max(b->height - (old_look(b) ? 29 : 37), 0); }

RECT ssb_thumb_rect(const ScrollBar* b, int32_t position) {
    const RECT t = track(b);
    const int32_t top = t.top + thumb_offset(b, position);
    return {t.left, top, t.right, std::min(top + (old_look(b) ? kOldThumb : kStandardThumb), bottom(b))};
}
