#include "present/fx.h"

#include "platform/platform.h"
#include "present/dob.h"
#include "present/scr.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using win::RECT;

FxSettingReader setting_reader = nullptr;
const FxPluginHooks no_plugins = {nullptr, nullptr};
const FxPluginHooks* plugins = &no_plugins;

FxCurrent current_transition;
bool current_in_use = false;

// Where the icon types keep their transition number and area flag.
constexpr NodeSelector kDisplayNumber = nd_selector(4, 2, 0, 1);
constexpr NodeSelector kDisplayArea = nd_selector(2, 6, 3, 8);
constexpr NodeSelector kEraseNumber = nd_selector(4, 0, 0, 1);
constexpr NodeSelector kEraseArea = nd_selector(2, 1, 4, 0x10);
constexpr NodeSelector kInteractionEraseNumber = nd_selector(4, 6, 0, 1);
constexpr NodeSelector kInteractionEraseArea = nd_selector(2, 8, 3, 8);
constexpr NodeSelector kInteractionNumber = nd_selector(4, 2, 0, 1);
constexpr NodeSelector kInteractionArea = nd_selector(2, 8, 2, 4);
constexpr NodeSelector kFrameworkNumber = nd_selector(4, 4, 0, 1);
constexpr NodeSelector kFrameworkArea = nd_selector(2, 5, 7, 0x80);
constexpr NodeSelector kPieceNumber = nd_selector(4, 7, 0, 1);

constexpr win::DWORD kMaskedCopy = 0xCA0749;

// The end of the previous paced step.
uint32_t last_step_end = 0;

namespace {
void reset_process_state() {
    current_transition = {};
    current_in_use = false;
    last_step_end = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

struct Effect {
    win::HDC target;
    win::HDC source;
    RECT r;
    int32_t c;         // the step size: 128 - smoothness, at least 1
    int32_t duration;
    uint32_t start;
    int32_t width() const { return r.right - r.left; }
    int32_t height() const { return r.bottom - r.top; }
    void copy(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        left = std::max(left, r.left);
        top = std::max(top, r.top);
        right = std::min(right, r.right);
        bottom = std::min(bottom, r.bottom);
        if (left < right && top < bottom) win::BitBlt(target, left, top, right - left, bottom - top, source, left, top, win::SRCCOPY);
    }
    void copy(const RECT& q) const { copy(q.left, q.top, q.right, q.bottom); }
    bool wait(int32_t steps, int32_t step) const { return fx_wait_frame(start, duration, steps, step) != 0; }
};

int32_t at_least_one(int32_t v) { return v < 1 ? 1 : v; }

// 8 and 9 (and 10, 11 across): strips of about a c-th of the rect, the last one reaching
// the far edge.
int strips(const Effect& e, bool vertical, bool forward) {
    const int32_t size = vertical ? e.height() : e.width();
    const int32_t h = at_least_one((size + e.c / 2) / e.c);
    const int32_t n = at_least_one((size + h / 2) / h);
    const int32_t low = vertical ? e.r.top : e.r.left, high = vertical ? e.r.bottom : e.r.right;
    for (int32_t i = 1; i <= n; ++i) {
        if (!e.wait(n, i)) return 0;
        int32_t a, b;
        if (forward) {
            a = low + (i - 1) * h;
            b = i == n ? high : std::min(low + i * h, high);
        } else {
            b = high - (i - 1) * h;
            a = i == n ? low : std::max(high - i * h, low);
        }
        if (vertical) e.copy(e.r.left, a, e.r.right, b);
        else e.copy(a, e.r.top, b, e.r.bottom);
    }
    return 1;
}

void copy_frame(const Effect& e, const RECT& q, int32_t f) {
    e.copy(q.left, q.top, q.right, q.top + f);
    e.copy(q.right - f, q.top, q.right, q.bottom);
    e.copy(q.left, q.bottom - f, q.right, q.bottom);
    e.copy(q.left, q.top, q.left + f, q.bottom);
}

// 12: frames from the edge inwards; the last step shows what is left in the middle.
int iris_in(const Effect& e) {
    const int32_t m = std::min(e.width(), e.height());
    const int32_t f = at_least_one((m + e.c / 2) / e.c);
    const int32_t n = at_least_one((m + f / 2) / (2 * f));
    RECT q = e.r;
    for (int32_t i = 1; i <= n; ++i) {
        if (!e.wait(n, i)) return 0;
        if (i == n) e.copy(q);
        else copy_frame(e, q, f);
        win::InflateRect(&q, -f, -f);
        if (q.left >= q.right || q.top >= q.bottom) break;
    }
    return 1;
}

// 13: frames from the middle outwards; the last step reaches the rect's edge.
int iris_out(const Effect& e) {
    const int32_t m = std::min(e.width(), e.height());
    const int32_t f = at_least_one((m + e.c / 2) / e.c);
    const int32_t n = m / (2 * f) + 1;
    RECT q = e.r;
    win::InflateRect(&q, -(m - f) / 2, -(m - f) / 2);
    for (int32_t i = 1; i <= n; ++i) {
        if (!e.wait(n, i)) return 0;
        if (i == n) {
            e.copy(e.r);
            break;
        }
        copy_frame(e, q, f);
        win::InflateRect(&q, f, f);
        win::IntersectRect(&q, &q, &e.r);
    }
    return 1;
}

// 14 and 15: every n-th row (column), one more each step.
int blinds(const Effect& e, bool rows) {
    const int32_t size = rows ? e.height() : e.width();
    const int32_t n = at_least_one((size + e.c / 2) / e.c);
    for (int32_t i = 1; i <= n; ++i) {
        if (!e.wait(n, i)) return 0;
        for (int32_t at = i - 1; at < size; at += n) {
            if (rows) e.copy(e.r.left, e.r.top + at, e.r.right, e.r.top + at + 1);
            else e.copy(e.r.left + at, e.r.top, e.r.left + at + 1, e.r.bottom);
        }
    }
    return 1;
}

// 16: two strips from the edges towards the middle, one pair each step; the last step
// also shows what is left in the middle.
int doors_closing(const Effect& e) {
    const int32_t w = e.width();
    const int32_t s = at_least_one((w + e.c / 2) / e.c);
    const int32_t n = (w + s / 2) / (2 * s);
    const int32_t steps = at_least_one(n);
    const int32_t middle = e.r.left + w / 2;
    for (int32_t i = 1; i <= steps; ++i) {
        if (!e.wait(steps, i)) return 0;
        if (i <= n) {
            e.copy(e.r.left + (i - 1) * s, e.r.top, std::min(e.r.left + i * s, middle), e.r.bottom);
            e.copy(std::max(e.r.right - i * s, middle), e.r.top, e.r.right - (i - 1) * s, e.r.bottom);
        }
        if (i == steps) e.copy(e.r.left + n * s, e.r.top, e.r.right - n * s, e.r.bottom);
    }
    return 1;
}

// 17: the middle with the first step, then a strip on each side each step, moving
// outwards to the edges.
int doors_opening(const Effect& e) {
    const int32_t w = e.width();
    const int32_t s = at_least_one((w + e.c / 2) / e.c);
    const int32_t n = (w + s / 2) / (2 * s);
    const int32_t steps = at_least_one(n);
    for (int32_t i = 1; i <= steps; ++i) {
        if (!e.wait(steps, i)) return 0;
        if (i == 1) e.copy(e.r.left + s * n, e.r.top, e.r.right - s * n, e.r.bottom);
        if (i > n) continue;
        e.copy(e.r.left + s * (n - i), e.r.top, e.r.left + s * (n - i + 1), e.r.bottom);
        e.copy(e.r.right - s * (n - i + 1), e.r.top, e.r.right - s * (n - i), e.r.bottom);
    }
    return 1;
}

struct Grid {
    int32_t columns, rows;
};

// c tiles (or 2^s) along the longer side, proportionally fewer along the shorter.
Grid grid_of(const Effect& e, int32_t along) {
    const int32_t w = e.width(), h = e.height();
    if (w >= h) return {along, at_least_one(static_cast<int32_t>(static_cast<int64_t>(along) * h / w))};
    return {at_least_one(static_cast<int32_t>(static_cast<int64_t>(along) * w / h)), along};
}

void copy_tile(const Effect& e, const Grid& g, int32_t a, int32_t b) {
    const int64_t w = e.width(), h = e.height();
    e.copy(static_cast<int32_t>(e.r.left + a * w / g.columns), static_cast<int32_t>(e.r.top + b * h / g.rows),
           static_cast<int32_t>(e.r.left + (a + 1) * w / g.columns), static_cast<int32_t>(e.r.top + (b + 1) * h / g.rows));
}

// 6: tiles in a clockwise spiral from the top left corner inwards.
int spiral(const Effect& e) {
    const Grid g = grid_of(e, e.c);
    const int32_t total = g.columns * g.rows;
    int32_t k = 0;
    int32_t left = 0, top = 0, right = g.columns - 1, bottom = g.rows - 1;
    auto tile = [&](int32_t a, int32_t b) {
        if (!e.wait(total, k++)) return false;
        copy_tile(e, g, a, b);
        return true;
    };
    while (left <= right && top <= bottom) {
        for (int32_t a = left; a <= right; ++a)
            if (!tile(a, top)) return 0;
        for (int32_t b = top + 1; b <= bottom; ++b)
            if (!tile(right, b)) return 0;
        if (top < bottom)
            for (int32_t a = right - 1; a >= left; --a)
                if (!tile(a, bottom)) return 0;
        if (left < right)
            for (int32_t b = bottom - 1; b > top; --b)
                if (!tile(left, b)) return 0;
        ++left, ++top, --right, --bottom;
    }
    return 1;
}

// The tap mask of a maximal-length shift register of 2s bits (s = 2 ... 7).
uint32_t tap_mask(int32_t s) {
    static const uint32_t masks[] = {0xC, 0x30, 0xB8, 0x240, 0xCA0, 0x3500};
    return masks[std::clamp(s, 2, 7) - 2];
}

// 18 and 19: every tile once in the order of a shift register from a random start; the
// register never holds 0, so tile (0, 0) comes last.
int random_tiles(const Effect& e) {
    int32_t s = 0;
    while ((2 << s) <= e.c) ++s;
    s = std::max(s, 2);
    const Grid g = grid_of(e, 1 << s);
    const int32_t total = g.columns * g.rows;
    const uint32_t low = (1u << s) - 1;
    const uint32_t first = static_cast<uint32_t>(std::rand()) % ((1u << (2 * s)) - 1) + 1;
    uint32_t v = first;
    int32_t k = 0;
    do {
        const int32_t a = static_cast<int32_t>(v >> s), b = static_cast<int32_t>(v & low);
        if (a < g.columns && b < g.rows) {
            if (!e.wait(total, k++)) return 0;
            copy_tile(e, g, a, b);
        }
        v = fx_register_step(v, s);
    } while (v != first);
    if (!e.wait(total, k)) return 0;
    copy_tile(e, g, 0, 0);
    return 1;
}

// 20: four passes through pattern brushes of rising density; the source shows where the
// pattern has set bits.
int dissolve(const Effect& e) {
    static const uint8_t rows[4][2] = {{0xAA, 0x00}, {0xAA, 0x55}, {0xFF, 0x55}, {0xFF, 0xFF}};
    for (int32_t i = 1; i <= 4; ++i) {
        uint16_t bits[8];
        for (int y = 0; y < 8; ++y) bits[y] = rows[i - 1][y & 1];
        win::HBITMAP pattern = win::CreateBitmap(8, 8, 1, 1, bits);
        win::HBRUSH brush = pattern ? win::CreatePatternBrush(pattern) : nullptr;
        if (!brush) {
            if (pattern) win::DeleteObject(pattern);
            return 0;
        }
        const bool go = e.wait(4, i);
        if (go) {
            win::HGDIOBJ old = win::SelectObject(e.target, brush);
            const win::COLORREF text = win::SetTextColor(e.target, win::RGB(0, 0, 0));
            const win::COLORREF back = win::SetBkColor(e.target, win::RGB(255, 255, 255));
            win::BitBlt(e.target, e.r.left, e.r.top, e.width(), e.height(), e.source, e.r.left, e.r.top, kMaskedCopy);
            win::SetTextColor(e.target, text);
            win::SetBkColor(e.target, back);
            win::SelectObject(e.target, old);
        }
        win::DeleteObject(brush);
        win::DeleteObject(pattern);
        if (!go) return 0;
    }
    return 1;
}

int run_effect(const Effect& e, int32_t number) {
    if (e.r.left >= e.r.right || e.r.top >= e.r.bottom) return 1;
    switch (number) {
    case 6: return spiral(e);
    case 8: return strips(e, true, false);
    case 9: return strips(e, true, true);
    case 10: return strips(e, false, true);
    case 11: return strips(e, false, false);
    case 12: return iris_in(e);
    case 13: return iris_out(e);
    case 14: return blinds(e, true);
    case 15: return blinds(e, false);
    case 16: return doors_closing(e);
    case 17: return doors_opening(e);
    case 18:
    case 19: return random_tiles(e);
    case 20: return dissolve(e);
    default: return 0;
    }
}

// The transition number and area flag selectors of an icon by its type and layer set.
struct Selectors {
    NodeSelector number = 0;
    NodeSelector area = 0;
    uint16_t duration = FX_DURATION_SLOT;
    uint16_t smoothness = FX_SMOOTHNESS_SLOT;
};

Selectors selectors_of(NodeId icon, int32_t kind) {
    Selectors s;
    if (nd_number_of(icon) == 1) {
        s.number = kPieceNumber;
        return s;
    }
    switch (nd_type(icon)) {
    case ND_DISPLAY: s.number = kDisplayNumber, s.area = kDisplayArea; break;
    case ND_ERASE: s.number = kEraseNumber, s.area = kEraseArea; break;
    case ND_INTERACTION:
        if (kind == FX_LAYERS_ERASE) {
            s.number = kInteractionEraseNumber, s.area = kInteractionEraseArea;
            s.duration = FX_ERASE_DURATION_SLOT, s.smoothness = FX_ERASE_SMOOTHNESS_SLOT;
        } else {
            s.number = kInteractionNumber, s.area = kInteractionArea;
        }
        break;
    case ND_FRAMEWORK: s.number = kFrameworkNumber, s.area = kFrameworkArea; break;
    default: break;
    }
    return s;
}

double setting(NodeId icon, uint16_t slot) { return setting_reader ? setting_reader(icon, slot, -1) : -1; }

int32_t truncated(double v, int32_t limit) {
    if (!(v > -2147483648.0)) return -1;
    if (v >= limit) return limit;
    return static_cast<int32_t>(v);
}

} // namespace

void fx_set_setting_reader(FxSettingReader reader) { setting_reader = reader; }

uint32_t fx_register_step(uint32_t v, int32_t s) { return (v & 1) ? (v >> 1) ^ tap_mask(s) : v >> 1; }

const FxPluginHooks* fx_set_plugin_hooks(const FxPluginHooks* h) {
    const FxPluginHooks* before = plugins;
    plugins = h ? h : &no_plugins;
    return before;
}

int32_t fx_find_plugin(const char* name) { return plugins->find ? std::max(plugins->find(name), 0) : 0; }

uint32_t fx_get_defaults(int32_t number, TransitionOptions* out) {
    const RECT window = scr_get_presentation_rect();
    auto set = [&](int32_t smoothness, int32_t duration, uint32_t caps) {
        out->smoothness = smoothness;
        out->duration = duration;
        return caps;
    };
    switch (number) {
    case 1:
    case 2: return set(73, 0, 0xCA);
    case 6: return set(112, 2000, 0xCE);
    case 8: case 9: case 10: case 11: case 12: return set(64, 500, 0xCE);
    case 13: return set(65, 500, 0xCE);
    case 14: return set(128 - (window.bottom - window.top) / 10, 1000, 0xCD);
    case 15: return set(128 - (window.right - window.left) / 10, 1000, 0xCD);
    case 16: case 17: return set(48, 500, 0xCE);
    case 18: case 19: return set(96, 500, 0xCE);
    case 20: return set(0, 500, 0x8E);
    case 21: return set(0, 0, 0xCA);
    default: return 0;
    }
}

int fx_get_options(NodeId icon, int32_t kind, TransitionOptions* out) {
    const Selectors s = selectors_of(icon, kind);
    int area = s.area ? nd_property(icon, s.area) : 1;
    out->duration = truncated(setting(icon, s.duration) * 1000.0, FX_MAX_DURATION);
    out->smoothness = truncated(setting(icon, s.smoothness), FX_MAX_SMOOTHNESS);
    if (out->duration < 0 || out->smoothness < 0) {
        const int32_t number = s.number ? nd_property(icon, s.number) : 0;
        if (number >= FX_PLUGIN_BASE) {
            area = 0;
            out->duration = std::max(out->duration, 0);
            out->smoothness = std::max(out->smoothness, 0);
        } else {
            TransitionOptions d;
            const uint32_t caps = fx_get_defaults(number, &d);
            if (out->duration < 0) out->duration = d.duration;
            if (out->smoothness < 0) out->smoothness = d.smoothness;
            area = static_cast<int>(caps & 1);
        }
    }
    out->duration = std::min(out->duration, FX_MAX_DURATION);
    out->smoothness = std::clamp(out->smoothness, 0, FX_MAX_SMOOTHNESS);
    out->set = 1;
    return area;
}

namespace {

// Every pending key goes: keys pressed during a transition are not typed afterwards.
// Whether Esc was among them.
bool drop_keys() {
    bool escape = false;
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, win::WM_KEYFIRST, win::WM_KEYLAST, win::PM_REMOVE))
        if (msg.message == win::WM_KEYDOWN && msg.wParam == static_cast<win::WPARAM>(win::VK_ESCAPE)) escape = true;
    return escape;
}

// How long one look at the queue waits while a step waits for its time.
constexpr uint32_t kLookEvery = 20;

} // namespace

int fx_wait_frame(uint32_t start, int32_t duration, int32_t steps, int32_t step) {
    // The step drawn before this one is shown as a picture of its own, however late: a
    // sleep of no time shows the screen.
    win::Sleep(0);
    if (drop_keys()) return 0;
    // A sound that plays goes on through the transition.
    dob_service_output();
    if (step <= 0 || duration <= 0 || steps <= 0) {
        last_step_end = win::GetTickCount();
        return 1;
    }
    const uint32_t now = win::GetTickCount();
    const uint32_t estimate = step == 1 ? 0 : 2 * (now - last_step_end);
    const uint32_t due = start + static_cast<uint32_t>(static_cast<int64_t>(duration) * step / steps) - estimate;
    // The queue is looked at while the step waits, so that Esc ends a long step too.
    for (int32_t left = static_cast<int32_t>(due - win::GetTickCount()); left > 0;
         left = static_cast<int32_t>(due - win::GetTickCount())) {
        win::Sleep(std::min<uint32_t>(static_cast<uint32_t>(left), kLookEvery));
        if (drop_keys()) return 0;
        dob_service_output();
    }
    last_step_end = win::GetTickCount();
    return 1;
}

void fx_set_current(const FxCurrent& current) {
    current_transition = current;
    current_in_use = true;
}

const FxCurrent* fx_current() { return current_in_use ? &current_transition : nullptr; }

void fx_clear_current() {
    current_in_use = false;
    current_transition = FxCurrent{};
}

int fx_run(win::HDC target, win::HDC source, const RECT* changed, const RECT* window, int32_t number, NodeId icon,
           int32_t kind) {
    Effect e{target, source, *changed, 1, 0, win::GetTickCount()};
    int result = 0;
    TransitionOptions options;
    bool runs = false;
    if (icon) {
        if (fx_get_options(icon, kind, &options)) e.r = *window;
        runs = true;
    } else if (current_in_use) {
        options.smoothness = current_transition.smoothness;
        options.duration = current_transition.duration;
        options.set = 1;
        // A missing plug-in is reported by the find and leaves 255: a plain copy.
        if (number == FX_PLUGIN_BASE) number += fx_find_plugin(current_transition.name);
        runs = true;
    }
    if (runs) {
        e.c = std::max(128 - options.smoothness, 1);
        e.duration = options.duration;
        // 255 itself names no plug-in: the name was not resolved.
        if (number > FX_PLUGIN_BASE) {
            if (plugins->run) result = plugins->run(target, source, &e.r, number - FX_PLUGIN_BASE, icon, kind, &options);
        } else {
            result = run_effect(e, number);
        }
    }
    if (!icon) fx_clear_current();
    if (!result) e.copy(e.r);
    // The last step (or the copy that stands for the effect) is shown before what follows.
    win::Sleep(0);
    return result;
}
