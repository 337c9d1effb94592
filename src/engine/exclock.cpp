#include "engine/exclock.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/task.h"
#include "base/trace.h"
#include "base/util.h"
#include "engine/exans.h"
#include "engine/exdec.h"
#include "engine/exj.h"
#include "engine/exobj.h"
#include "engine/exdata.h"
#include "engine/extask.h"
#include "engine/exwait.h"
#include "expr/sv.h"
#include "present/gfx.h"
#include "present/glyph.h"
#include "present/rlist.h"
#include "present/scr.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// --- the inactivity time-out ---------------------------------------------------------------
// The saved state of module 18, and the start flag that makes the task's first run after a
// start do nothing.
ClockTimeout timeout{};
bool start_flag = false;

constexpr int32_t TIMEOUT_TASK_ICON = 1;
constexpr int32_t TIMEOUT_TASK_VALUE = 1;

bool run_going() { return ex_run_active() && !ex_run_paused(); }
bool window_exists() { return ex_host().presentation_window() != nullptr; }

void start_if_armed() {
    if (exclock_timeout_armed()) exclock_start_timeout();
}

int timeout_task() {
    if (start_flag) {
        start_flag = false;
        return 1;
    }
    timeout.task_icon = timeout.task_value = 0;
    if (timeout.limit == 0 || timeout.icon == 0 || !run_going() || !window_exists()) return 0;
    const NodeId icon = static_cast<NodeId>(timeout.icon);
    // The time-out fires once per setting.
    timeout.icon = timeout.limit = 0;
    if (!nd_id_valid(icon)) return 0;
    trace(TraceChannel::kernel, "inactivity time-out: icon %u", nd_number_of(icon));
    // Out of memory leaves the run where it is, which is all this caller could do.
    if (exdata_branching(icon) == EXDATA_BRANCH_RETURN) ignore_result(exj_call(icon, 1));
    // Out of memory leaves the run where it is, which is all this caller could do.
    else ignore_result(exj_jump(icon, EXJ_ERASE | EXJ_FROM_OUTSIDE));
    return 0;
}

// --- drawing ----------------------------------------------------------------------------

int round_pixel(Fixed v) { return static_cast<int>((static_cast<int64_t>(v) + 0x8000) >> 16); }

win::POINT centre_of(const win::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

DrawState fill_only(win::COLORREF colour) {
    DrawState s;
    gfx_init_draw_state(&s);
    s.pen_on = 0;
    s.fill_color = colour;
    s.fill_bk_color = colour;
    return s;
}

const win::COLORREF white = win::RGB(255, 255, 255);
const win::COLORREF black = win::RGB(0, 0, 0);

// --- clock objects ------------------------------------------------------------------------

constexpr uint16_t CLOCK_POSITION_ITEM = 7;

// The icon's clock with the presentation list locked (exobj_unlock after use), or none.
uint8_t* find_clock(NodeId icon) {
    uint8_t* o = exobj_find(icon, EXCLOCK_KIND);
    if (o && dob_class_data_size(o) < EXCLOCK_DATA_SIZE + EXOBJ_TRAILER_SIZE) {
        exobj_unlock();
        return nullptr;
    }
    return o;
}

ClockData clock_of(uint8_t* object) {
    ClockData c;
    exclock_decode(dob_class_data(object), &c);
    return c;
}

void store_clock(uint8_t* object, const ClockData& c) { exclock_encode(c, dob_class_data(object)); }

// Changes the clock of an icon in place; false when it has none.
template <class F> bool with_clock(NodeId icon, F f) {
    uint8_t* o = find_clock(icon);
    if (!o) return false;
    ClockData c = clock_of(o);
    f(o, c);
    store_clock(o, c);
    exobj_unlock();
    return true;
}

void schedule_clock_task(NodeId icon, int32_t limit) {
    extask_cancel(EXTASK_CLOCK, static_cast<int32_t>(icon), 0);
    extask_schedule(EXTASK_CLOCK, static_cast<int32_t>(icon), 0, exclock_interval(limit));
}

// A shown clock's square around the icon's clock position (item 7: i16 x, i16 y).
win::RECT clock_square(NodeId icon) {
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(icon, CLOCK_POSITION_ITEM, &length);
    if (!p || length < 4) return {0, 0, 0, 0};
    const int x = static_cast<int16_t>(get_le16(p)), y = static_cast<int16_t>(get_le16(p + 2));
    return {x - EXCLOCK_HALF_SIZE, y - EXCLOCK_HALF_SIZE, x + EXCLOCK_HALF_SIZE, y + EXCLOCK_HALF_SIZE};
}

// What a face drawn at a fraction looks like: the whole white circle with its hand once
// the time is up, else the dial with the sector up to its end point (none while that end
// is still at 12 o'clock).
struct FaceLook {
    bool expired;
    win::POINT end;
    bool operator==(const FaceLook& o) const { return expired == o.expired && end.x == o.end.x && end.y == o.end.y; }
};

FaceLook face_look(const win::RECT& bounds, Fixed fraction) {
    if (fraction > FIX_ONE) return {true, {0, 0}};
    return {false, exclock_sector_end(centre_of(bounds), EXCLOCK_FACE_RADIUS, fraction)};
}

// The face a clock's task drew last on the screen, and the screen's serial right after:
// while nothing has been drawn on the screen since, that face is still there as drawn, and
// the same look need not be drawn over it again (the task runs far more often than the
// sector's end moves by a pixel). The square's pixels as the screen holds them are kept
// when they are known (a face drawn aside and copied on whole), so that they need not be
// read back.
struct DrawnFace {
    NodeId icon;
    win::RECT bounds;
    FaceLook look;
    uint64_t serial;
    std::vector<uint8_t> pixels;
};
std::optional<DrawnFace> drawn_face;

bool face_on_screen(NodeId icon, const win::RECT& bounds, const FaceLook& look) {
    return drawn_face && drawn_face->icon == icon && win::EqualRect(&drawn_face->bounds, &bounds) &&
           drawn_face->look == look && drawn_face->serial == win::platform_screen_serial();
}

// The runs a clock's task sleeps through at most at once, and the faces of other looks it
// draws aside to find the next one that differs.
constexpr int32_t MOST_QUIET_RUNS = 1024;
constexpr int MOST_LOOKS_TRIED = 8;

// The clock's square as the screen shows it, in a bitmap of the screen's format, with the
// face of the fraction drawn over it when one is given: what drawing that face on the
// screen would leave there; the caller deletes it. Its pixels go to `*pixels`, empty when
// it cannot be drawn.
win::HBITMAP square_bitmap(win::HDC screen_dc, const win::RECT& bounds, const Fixed* fraction,
                           std::vector<uint8_t>* pixels) {
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    pixels->clear();
    const win::HDC dc = win::CreateCompatibleDC(screen_dc);
    const win::HBITMAP square = dc ? win::CreateCompatibleBitmap(screen_dc, width, height) : nullptr;
    if (square) {
        const win::HGDIOBJ before = win::SelectObject(dc, square);
        // The screen's palette maps the face's colours as it does on the screen.
        if (const auto palette = static_cast<win::HPALETTE>(win::GetCurrentObject(screen_dc, win::OBJ_PAL)))
            win::SelectPalette(dc, palette, 1);
        win::SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
        win::BitBlt(dc, bounds.left, bounds.top, width, height, screen_dc, bounds.left, bounds.top, win::SRCCOPY);
        if (fraction) exclock_draw_face(dc, &bounds, *fraction);
        win::SelectObject(dc, before);
        pixels->resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        pixels->resize(static_cast<size_t>(std::max<win::LONG>(
            0, win::GetBitmapBits(square, static_cast<win::LONG>(pixels->size()), pixels->data()))));
    }
    if (dc) win::DeleteDC(dc);
    return square;
}

// The square of the next face that changes the screen, drawn aside over the screen's
// pixels by the last run, and the screen's serial then: while nothing has been drawn on
// the screen since, showing that face is copying this square, and the face is drawn once.
// The bitmap is deleted as the next face is used or replaced (one left at the end of the
// run goes with the program's drawing objects).
struct NextFace {
    NodeId icon;
    win::RECT bounds;
    FaceLook look;
    uint64_t serial;
    win::HBITMAP square;
    std::vector<uint8_t> pixels;
};
std::optional<NextFace> next_face;

namespace {
void reset_process_state() {
    timeout = {};
    start_flag = false;
    drawn_face = {};
    next_face = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void drop_next_face() {
    if (next_face) win::DeleteObject(next_face->square);
    next_face.reset();
}

// Copies a square onto the screen (through the clip of the DC).
void put_square(win::HDC screen_dc, const win::RECT& bounds, win::HBITMAP square) {
    const win::HDC dc = win::CreateCompatibleDC(screen_dc);
    if (!dc) return;
    const win::HGDIOBJ before = win::SelectObject(dc, square);
    win::BitBlt(screen_dc, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, dc, 0, 0,
                win::SRCCOPY);
    win::SelectObject(dc, before);
    win::DeleteDC(dc);
}

void draw_now(NodeId icon, const win::RECT& bounds, Fixed fraction) {
    const FaceLook look = face_look(bounds, fraction);
    if (face_on_screen(icon, bounds, look)) return;
    const win::HWND window = scr_get_window();
    if (!window) return;
    const win::HDC dc = scr_get_dc(window);
    if (!dc) return;
    win::IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    std::vector<uint8_t> pixels;
    if (next_face && next_face->icon == icon && win::EqualRect(&next_face->bounds, &bounds) && next_face->look == look &&
        next_face->serial == win::platform_screen_serial()) {
        put_square(dc, bounds, next_face->square);
        win::RECT clip{};
        if (win::GetClipBox(dc, &clip) == win::SIMPLEREGION && win::EqualRect(&clip, &bounds))
            pixels = std::move(next_face->pixels);
    } else {
        exclock_draw_face(dc, &bounds, fraction);
    }
    drop_next_face();
    scr_release_dc(window, dc);
    drawn_face = DrawnFace{icon, bounds, look, win::platform_screen_serial(), std::move(pixels)};
}

// How many of its task's next runs would find a running clock short of its limit and,
// when it is shown, its face leaving the screen's pixels as they are: those runs would do
// nothing. The face of the run after them is kept drawn aside for that run. Each run is
// taken at the time it falls due, whole periods after this run began, as the task list
// counts them; the run after those skipped is due then too, so it is the first run due
// once the face has changed (or the limit is reached), and it finds the change there.
int32_t quiet_runs(NodeId icon, const ClockData& c, const win::RECT& bounds) {
    if (c.limit <= 0) return 0;
    const int64_t period = task_period(exclock_interval(c.limit));
    if (period <= 0) return 0;
    const Fixed now = clk_timer_fraction(&c.timer, c.limit);
    const FaceLook shown_look = face_look(bounds, now);
    const win::HWND window = c.shown ? scr_get_window() : nullptr;
    if (c.shown && (!window || !face_on_screen(icon, bounds, shown_look))) return 0;
    const win::HDC like = window ? scr_get_dc(window) : nullptr;
    if (c.shown && !like) return 0;
    // The square as the screen shows it, read back when the drawn face does not keep it.
    if (like && drawn_face->pixels.empty())
        win::DeleteObject(square_bitmap(like, bounds, nullptr, &drawn_face->pixels));
    std::vector<uint8_t> drawn;
    const int64_t elapsed = static_cast<int64_t>(clk_timer_elapsed(&c.timer)) -
                            static_cast<int32_t>(clk_now_ms() - task_run_time());
    int32_t runs = 0;
    int tried = 0;
    FaceLook same_look = shown_look;
    for (int32_t k = 1; k <= MOST_QUIET_RUNS; ++k) {
        const int64_t at = elapsed + k * period;
        if (at >= INT32_MAX) break;
        const Fixed f = fix_div(static_cast<Fixed>(at), c.limit);
        if (f >= FIX_ONE) break;
        if (c.shown) {
            const FaceLook look = face_look(bounds, f);
            if (!(look == same_look)) {
                if (++tried > MOST_LOOKS_TRIED || drawn_face->pixels.empty()) break;
                const win::HBITMAP square = square_bitmap(like, bounds, &f, &drawn);
                if (drawn != drawn_face->pixels && !drawn.empty()) {
                    drop_next_face();
                    next_face = NextFace{icon, bounds, look, win::platform_screen_serial(), square, std::move(drawn)};
                    break;
                }
                win::DeleteObject(square);
                if (drawn != drawn_face->pixels) break;
                same_look = look;
            }
        }
        runs = k;
    }
    if (like) scr_release_dc(window, like);
    return runs;
}

void fire(NodeId icon, const ClockData& c) {
    if (c.flags & EXCLOCK_RESPONSE) {
        // A time-limit response whose active-if no longer holds does not fire.
        if (exans_send(icon, EXANS_MATCHED, nd_parent(icon))) exans_fire_time_limit(icon);
        return;
    }
    switch (nd_type(icon)) {
    case ND_DECISION: exdec_time_expired(icon); break;
    case ND_WAIT: exwait_finish(icon); break;
    default: break;
    }
}

int clock_task(NodeId icon) {
    ex_host().update_screen();
    uint8_t* o = find_clock(icon);
    if (!o) return 0;
    ClockData c = clock_of(o);
    const win::RECT bounds = dob_bounds(o);
    const bool running = !c.timer.paused && !c.timer.reasons;
    if (c.shown && running) draw_now(icon, bounds, clk_timer_fraction(&c.timer, c.limit));
    if (c.timer.paused || clk_timer_fraction(&c.timer, c.limit) < FIX_ONE) {
        // The task sleeps through the runs that would draw the same face again.
        if (running) task_skip_runs(quiet_runs(icon, c, bounds));
        exobj_unlock();
        return c.timer.paused ? 0 : 1;
    }
    clk_timer_control(&c.timer, CLK_PAUSE);
    if (c.shown) util_beep_default();
    c.flags |= EXCLOCK_EXPIRED;
    store_clock(o, c);
    exobj_unlock();
    fire(icon, c);
    return 0;
}

} // namespace

// --- the clock record ------------------------------------------------------------------------

void exclock_encode(const ClockData& c, uint8_t* out) { EXCLOCK_DATA_LAYOUT.encode(c, out); }
void exclock_decode(const uint8_t* in, ClockData* c) { EXCLOCK_DATA_LAYOUT.decode(in, *c); }

int32_t exclock_interval(int32_t limit_ms) {
    const int32_t interval = limit_ms < 1280128 ? (limit_ms >> 7) : 10000;
    return std::max<int32_t>(interval, 1);
}

// --- the face -----------------------------------------------------------------------------

win::POINT exclock_sector_end(win::POINT centre, int radius, Fixed fraction) {
    // 31/32 of a whole turn (2 pi = 411776) is 398908.
    const Fixed angle = fix_mul(398908, fraction);
    const Fixed r = static_cast<Fixed>(radius) << 16;
    const int dx = round_pixel(fix_mul(fix_sin(angle), r));
    const int dy = round_pixel(fix_mul(fix_sin(angle + FIX_QUARTER_TURN), r));
    // Counter-clockwise from 12 o'clock on a screen whose y grows downward.
    return {centre.x - dx, centre.y - dy};
}

void exclock_draw_face(win::HDC dc, const win::RECT* bounds, Fixed fraction) {
    const win::POINT c = centre_of(*bounds);
    const win::COLORREF background = gfx_palette_color(white);
    // The dial: the program's dial picture in black, centred on the clock.
    glyph_draw_colored(dc, EXCLOCK_DIAL_GLYPH, gfx_palette_color(black), c.x, c.y);
    const int r = EXCLOCK_FACE_RADIUS;
    const win::RECT circle{c.x - r, c.y - r, c.x + r + 1, c.y + r + 1};
    DrawState face = fill_only(gfx_palette_color(white));
    if (fraction > FIX_ONE) {
        gfx_draw_oval(dc, &face, &circle, background);
        DrawState hand;
        gfx_init_draw_state(&hand);
        hand.pen_color = gfx_palette_color(black);
        gfx_draw_line(dc, &hand, c.x, c.y, c.x, c.y - r, background);
        return;
    }
    const win::POINT start{c.x, c.y - r};
    const win::POINT end = exclock_sector_end(c, r, fraction);
    if (start.x == end.x && start.y == end.y) return;
    gfx_draw_pie(dc, &face, &circle, start, end, background);
}

int32_t exclock_class_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (dob_class_data_size(object) < EXCLOCK_DATA_SIZE) return dob_default_handler(object, message, block);
    ClockData clock;
    exclock_decode(dob_class_data(object), &clock);
    const win::RECT bounds = dob_bounds(object);
    switch (message) {
    case DOB_MSG_DRAW:
        if (clock.shown && rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &bounds, block->dc)) {
            exclock_draw_face(block->dc, &bounds, clk_timer_fraction(&clock.timer, clock.limit));
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    case DOB_MSG_HIT: {
        if (!clock.shown) return 0;
        const win::POINT c = centre_of(bounds);
        const int64_t dx = block->point.x - c.x, dy = block->point.y - c.y;
        if (dx * dx + dy * dy > EXCLOCK_HIT_RADIUS * EXCLOCK_HIT_RADIUS) return 0;
        block->data = object;
        return -1;
    }
    case DOB_MSG_ERASE:
        extask_cancel(EXTASK_CLOCK, clock.icon, 0);
        return dob_default_handler(object, message, block);
    case DOB_MSG_PAUSE:
        // The code is nonzero on resume.
        clk_timer_control(&clock.timer, block->code ? CLK_CLEAR_REASON1 : CLK_SET_REASON1);
        exclock_encode(clock, dob_class_data(object));
        if (block->code && clock.shown) dob_add_redraw_rect(object, &bounds);
        return 0;
    default: return dob_default_handler(object, message, block);
    }
}

// --- the task --------------------------------------------------------------------------------

int exclock_task(int32_t icon, int32_t value) {
    if (icon == TIMEOUT_TASK_ICON && value == TIMEOUT_TASK_VALUE) return timeout_task();
    return clock_task(static_cast<NodeId>(icon));
}

// --- clocks ----------------------------------------------------------------------------------

int exclock_start_clock(NodeId icon, int32_t limit_ms, int shown, int is_response) {
    if (exobj_exists(icon, EXCLOCK_KIND)) return 1;
    ClockData c{};
    c.shown = shown ? 1 : 0;
    c.limit = std::max<int32_t>(limit_ms, 0);
    c.flags = is_response ? EXCLOCK_RESPONSE : 0;
    c.icon = static_cast<int32_t>(icon);
    clk_timer_control(&c.timer, CLK_START);
    std::vector<uint8_t> record(DOB_CLASS_DATA_AT + EXCLOCK_DATA_SIZE, 0);
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    const win::RECT bounds = shown ? clock_square(icon) : win::RECT{0, 0, 0, 0};
    dob_set_bounds(record.data(), &bounds);
    dob_set_stored_bounds(record.data(), &bounds);
    exclock_encode(c, record.data() + DOB_CLASS_DATA_AT);
    if (!exobj_create(record.data(), exclock_class_proc, icon, EXCLOCK_KIND, 0, EXOBJ_LAYER_TOP)) return 0;
    schedule_clock_task(icon, c.limit);
    return 1;
}

void exclock_restart_clock(NodeId icon, int32_t limit_ms, int keep_expired) {
    uint8_t* o = find_clock(icon);
    if (!o) return;
    ClockData c = clock_of(o);
    if (keep_expired && (c.flags & EXCLOCK_EXPIRED)) {
        exobj_unlock();
        return;
    }
    clk_timer_control(&c.timer, CLK_START);
    c.flags &= static_cast<uint8_t>(~EXCLOCK_EXPIRED);
    c.limit = std::max<int32_t>(limit_ms, 0);
    store_clock(o, c);
    if (c.shown) {
        const win::RECT bounds = dob_bounds(o);
        dob_add_redraw_rect(o, &bounds);
    }
    exobj_unlock();
    schedule_clock_task(icon, c.limit);
}

void exclock_suspend(NodeId icon) {
    with_clock(icon, [](uint8_t*, ClockData& c) { clk_timer_control(&c.timer, CLK_SET_REASON2); });
}

void exclock_resume(NodeId icon) {
    with_clock(icon, [](uint8_t*, ClockData& c) { clk_timer_control(&c.timer, CLK_CLEAR_REASON2); });
}

void exclock_pause_children(NodeId icon) {
    int32_t guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < 0x10000; c = nd_next(c), ++guard)
        with_clock(c, [](uint8_t*, ClockData& k) { clk_timer_control(&k.timer, CLK_PAUSE); });
}

int32_t exclock_time_remaining(NodeId icon) {
    int32_t best = 0;
    auto consider = [&](NodeId x) {
        with_clock(x, [&](uint8_t*, ClockData& c) {
            const int64_t left = static_cast<int64_t>(c.limit) - clk_timer_elapsed(&c.timer);
            if (left > 0 && (best == 0 || left < best)) best = static_cast<int32_t>(left);
        });
    };
    consider(icon);
    int32_t guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < 0x10000; c = nd_next(c), ++guard) consider(c);
    return best;
}

// --- the inactivity time-out -------------------------------------------------------------------

bool exclock_timeout_armed() { return timeout.limit != 0 && timeout.icon != 0 && run_going() && window_exists(); }

bool exclock_timeout_running() {
    return timeout.task_icon == TIMEOUT_TASK_ICON && timeout.task_value == TIMEOUT_TASK_VALUE;
}

void exclock_start_timeout() {
    if (exclock_timeout_running() || timeout.icon == 0 || timeout.limit == 0) return;
    start_flag = true;
    if (!extask_schedule(EXTASK_CLOCK, TIMEOUT_TASK_ICON, TIMEOUT_TASK_VALUE, timeout.limit)) return;
    timeout.task_icon = TIMEOUT_TASK_ICON;
    timeout.task_value = TIMEOUT_TASK_VALUE;
}

void exclock_stop_timeout() {
    extask_cancel(EXTASK_CLOCK, TIMEOUT_TASK_ICON, TIMEOUT_TASK_VALUE);
    timeout.task_icon = timeout.task_value = 0;
    start_flag = false;
}

void exclock_set_timeout_icon(NodeId icon) {
    const int32_t id = static_cast<int32_t>(icon);
    if (timeout.icon != 0 && id != 0) {
        timeout.icon = id;
        return;
    }
    if (id == timeout.icon) return;
    exclock_stop_timeout();
    timeout.icon = id;
    start_if_armed();
}

void exclock_set_timeout_seconds(double seconds) {
    int32_t limit = 0;
    if (seconds > 0) limit = seconds * 1000.0 >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(seconds * 1000.0);
    if (limit == timeout.limit) return;
    exclock_stop_timeout();
    timeout.limit = limit;
    start_if_armed();
}

double exclock_timeout_limit() { return timeout.limit * 0.001; }

// --- the time-limit system variables ---------------------------------------------------------

namespace {

void get_time_remaining(uint32_t icon, Value* out) {
    ev_make_real_value(exclock_time_remaining(icon) / 1000.0, out);
}
void get_time_out_limit(uint32_t, Value* out) { ev_make_real_value(exclock_timeout_limit(), out); }
void set_time_out_limit(uint32_t, const Value* seconds) { exclock_set_timeout_seconds(seconds->u.real); }

const SvProcs TIME_LIMIT_VARIABLES[] = {
    {SV_TIME_REMAINING, get_time_remaining, nullptr},
    {SV_TIME_OUT_LIMIT, get_time_out_limit, set_time_out_limit},
};

} // namespace

// --- module 18 ------------------------------------------------------------------------------

int exclock_module_proc(ModuleMessage* m) {
    auto fill = [&] {
        if (!m->block || m->block_size < EXCLOCK_BLOCK_SIZE) return;
        EXCLOCK_BLOCK_LAYOUT.encode(timeout, m->block);
    };
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        exobj_register_class(EXOBJ_CLASS_CLOCK, exclock_class_proc, DOB_CLASS_DATA_AT + EXCLOCK_DATA_SIZE);
        sv_register_procs(TIME_LIMIT_VARIABLES, static_cast<int>(std::size(TIME_LIMIT_VARIABLES)));
        return 0;
    case EX_MSG_BEGIN:
        timeout = ClockTimeout{};
        start_flag = false;
        m->block_size = EXCLOCK_BLOCK_SIZE;
        fill();
        return 0;
    case EX_MSG_RESTORE:
        if (m->block_size != EXCLOCK_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        EXCLOCK_BLOCK_LAYOUT.decode(m->block, timeout);
        timeout.limit = std::max<int32_t>(timeout.limit, 0);
        // The restored task is due at once: its first run must not fire the time-out,
        // which starts counting afresh.
        start_flag = exclock_timeout_running();
        return 0;
    case EX_MSG_SAVE: fill(); return 0;
    default: return 0;
    }
}
