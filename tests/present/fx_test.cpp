// Transitions over memory canvases: every built-in effect ends with the new picture,
// plain numbers copy at once, Esc cuts an effect short, the random tiles' register visits
// every tile, the defaults by number and window size, the pacing of the steps, and the
// transition of a run without an icon.
#include "present/fx.h"

#include "gfx_canvas.h"
#include "platform/user/wm.h"
#include "present/dob.h"
#include "present/scr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using gfx_test::Canvas;

namespace {

// An icon of no open world: its options are its settings, and the area flag is 1.
const NodeId kIcon = nd_id(3, 9);

std::map<uint16_t, double> settings;
double read_setting(NodeId, uint16_t slot, double fallback) {
    auto it = settings.find(slot);
    return it == settings.end() ? fallback : it->second;
}

class Fx : public ::testing::Test {
  protected:
    void SetUp() override {
        // The Esc test counts what is left in the queue: a timer or message of another
        // test must not be there.
        win::queue::reset();
        settings.clear();
        fx_set_setting_reader(read_setting);
    }
    void TearDown() override { fx_set_setting_reader(nullptr); }
    // A source whose every pixel differs from its neighbours', and a white target.
    static void paint(Canvas& source) {
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) win::SetPixel(source.dc, x, y, win::RGB(x * 7 % 256, y * 5 % 256, (x + y) % 256));
    }
};

} // namespace

TEST_F(Fx, EveryBuiltInEffectEndsWithTheSourceOverOddRects) {
    // Rects of odd sizes, wider and taller than they are high or wide, and of one pixel.
    const win::RECT rects[] = {{3, 5, 61, 44}, {0, 0, 1, 1}, {7, 2, 18, 47}};
    const int smoothness[] = {0, 100, 128};
    constexpr int kWidth = 64, kHeight = 48;
    Canvas source(kWidth, kHeight), target(kWidth, kHeight);
    paint(source);
    const std::vector<win::COLORREF> painted = source.pixels();
    for (int32_t number : {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
        for (const win::RECT& r : rects) {
            for (int s : smoothness) {
                SCOPED_TRACE(::testing::Message() << "effect " << number << " smoothness " << s << " rect " << r.left << ","
                                                  << r.top << "," << r.right << "," << r.bottom);
                settings = {{FX_DURATION_SLOT, 0}, {FX_SMOOTHNESS_SLOT, s}};
                win::PatBlt(target.dc, 0, 0, kWidth, kHeight, win::WHITENESS);
                EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, number, kIcon, 63), 1);
                const std::vector<win::COLORREF> got = target.pixels();
                for (int i = 0; i < kWidth * kHeight; ++i) {
                    const int x = i % kWidth, y = i / kWidth;
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    if (got[i] != (inside ? painted[i] : 0xFFFFFF)) {
                        ADD_FAILURE() << "pixel " << x << "," << y;
                        break;
                    }
                }
            }
        }
    }
}

TEST_F(Fx, PlainNumbersAndUnknownPluginsCopyAtOnce) {
    settings = {{FX_DURATION_SLOT, 5}, {FX_SMOOTHNESS_SLOT, 100}};
    for (int32_t number : {0, 1, 2, 7, 30, 254, 255, 256, 300}) {
        SCOPED_TRACE(number);
        Canvas source(40, 30), target(40, 30);
        paint(source);
        const win::RECT r{0, 0, 40, 30};
        const uint32_t before = win::GetTickCount();
        EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, number, kIcon, 63), 0);
        EXPECT_EQ(win::GetTickCount(), before);
        EXPECT_EQ(target.pixels(), source.pixels());
    }
    // Without an icon there is no transition either.
    Canvas source(40, 30), target(40, 30);
    paint(source);
    const win::RECT r{0, 0, 40, 30};
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, 0, 63), 0);
    EXPECT_EQ(target.pixels(), source.pixels());
}

namespace {

std::string found_name;
int plugin_runs = 0;
TransitionOptions plugin_options;
int32_t find_named(const char* name) {
    found_name = name;
    return found_name == "Wipe" ? 2 : 0;
}
int run_plugin(win::HDC, win::HDC, const win::RECT*, int32_t k, NodeId icon, int32_t, const TransitionOptions* options) {
    plugin_runs += k == 2 && icon == 0;
    plugin_options = *options;
    return 1;
}

} // namespace

// A transition set for a run without an icon runs once with its own duration and
// smoothness; 255 finds its plug-in by the set name, and a missing one copies plainly.
TEST_F(Fx, ARunWithoutAnIconUsesTheSetTransitionOnce) {
    Canvas source(40, 30), target(40, 30);
    paint(source);
    const win::RECT r{0, 0, 40, 30};
    FxCurrent current;
    current.duration = 300;
    current.smoothness = 100;
    fx_set_current(current);
    const uint32_t before = win::GetTickCount();
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, 0, 63), 1);
    EXPECT_GE(win::GetTickCount() - before, 250u) << "paced over the set duration";
    EXPECT_EQ(target.pixels(), source.pixels());
    EXPECT_EQ(fx_current(), nullptr);
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, 0, 63), 0) << "used up";

    const FxPluginHooks hooks = {find_named, run_plugin};
    const FxPluginHooks* was = fx_set_plugin_hooks(&hooks);
    const struct {
        const char* name;
        int runs;
    } cases[] = {{"Wipe", 1}, {"Gone", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_runs = 0;
        std::snprintf(current.name, sizeof current.name, "%s", c.name);
        fx_set_current(current);
        EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, FX_PLUGIN_BASE, 0, 63), c.runs);
        EXPECT_EQ(found_name, c.name);
        EXPECT_EQ(plugin_runs, c.runs);
        if (c.runs) {
            EXPECT_EQ(plugin_options.duration, 300);
        }
        EXPECT_EQ(fx_current(), nullptr);
    }
    fx_set_plugin_hooks(was);
}

TEST_F(Fx, EscapeShowsTheRestAtOnceAndEveryPendingKeyIsDropped) {
    settings = {{FX_DURATION_SLOT, 10}, {FX_SMOOTHNESS_SLOT, 120}};
    Canvas source(60, 40), target(60, 40);
    paint(source);
    const win::RECT r{0, 0, 60, 40};
    win::PostMessageA(nullptr, win::WM_KEYDOWN, 'A', 0);
    win::PostMessageA(nullptr, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    win::PostMessageA(nullptr, win::WM_USER, 0, 0);
    const uint32_t before = win::GetTickCount();
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, kIcon, 63), 0);
    EXPECT_LT(win::GetTickCount() - before, 100u);
    EXPECT_EQ(target.pixels(), source.pixels());
    win::MSG msg;
    ASSERT_TRUE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(msg.message, win::WM_USER);
    EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE));
}

TEST_F(Fx, StepsArePacedOverTheDuration) {
    // Strips down over a second: the effect ends when its time is up, not before.
    settings = {{FX_DURATION_SLOT, 1}, {FX_SMOOTHNESS_SLOT, 118}};
    Canvas source(50, 100), target(50, 100);
    paint(source);
    const win::RECT r{0, 0, 50, 100};
    const uint32_t before = win::GetTickCount();
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, kIcon, 63), 1);
    const uint32_t took = win::GetTickCount() - before;
    EXPECT_GE(took, 990u);
    EXPECT_LE(took, 1010u);
    EXPECT_EQ(target.pixels(), source.pixels());
}

int services = 0;
void count_service() { ++services; }

TEST_F(Fx, TheSoundOutputIsFedAtEveryStep) {
    // Ten strips over half a second: the service routine runs at each step and while
    // the steps wait.
    settings = {{FX_DURATION_SLOT, 0.5}, {FX_SMOOTHNESS_SLOT, 118}};
    Canvas source(50, 100), target(50, 100);
    paint(source);
    const win::RECT r{0, 0, 50, 100};
    services = 0;
    dob_set_service_routine(count_service);
    EXPECT_EQ(fx_run(target.dc, source.dc, &r, &r, 9, kIcon, 63), 1);
    dob_set_service_routine(nullptr);
    EXPECT_GE(services, 10);
}

TEST(FxRegister, VisitsEveryValueButZeroOnce) {
    for (int32_t s = 2; s <= 7; ++s) {
        SCOPED_TRACE(s);
        const uint32_t values = 1u << (2 * s);
        std::vector<bool> seen(values, false);
        uint32_t v = 1, steps = 0;
        do {
            ASSERT_NE(v, 0u);
            ASSERT_LT(v, values);
            EXPECT_FALSE(seen[v]) << v;
            seen[v] = true;
            v = fx_register_step(v, s);
            ++steps;
        } while (v != 1 && steps < values);
        EXPECT_EQ(steps, values - 1);
    }
}

TEST(FxDefaults, TableAndBlindsByWindowSize) {
    win::HWND window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                            nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    scr_attach_window(window);
    struct Case {
        int32_t number, smoothness, duration;
        uint32_t caps;
    };
    const Case cases[] = {
        {1, 73, 0, 0xCA},    {2, 73, 0, 0xCA},    {6, 112, 2000, 0xCE}, {8, 64, 500, 0xCE},  {11, 64, 500, 0xCE},
        {12, 64, 500, 0xCE}, {13, 65, 500, 0xCE}, {14, 108, 1000, 0xCD}, {15, 98, 1000, 0xCD}, {16, 48, 500, 0xCE},
        {17, 48, 500, 0xCE}, {18, 96, 500, 0xCE}, {19, 96, 500, 0xCE},  {20, 0, 500, 0x8E},   {21, 0, 0, 0xCA},
        {3, 0, 0, 0},        {7, 0, 0, 0},        {0, 0, 0, 0},         {22, 0, 0, 0},        {255, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TransitionOptions o;
        EXPECT_EQ(fx_get_defaults(c.number, &o), c.caps) << c.number;
        EXPECT_EQ(o.smoothness, c.smoothness) << c.number;
        EXPECT_EQ(o.duration, c.duration) << c.number;
    }
    scr_detach_window();
    win::DestroyWindow(window);
}

TEST_F(Fx, OptionsTakeDefaultsForWhatIsNotSetAndAreLimited) {
    struct Case {
        std::map<uint16_t, double> settings;
        int smoothness, duration;
    };
    // The icon of no world has transition number 0, whose defaults are 0.
    const Case cases[] = {
        {{}, 0, 0},
        {{{FX_DURATION_SLOT, 1.2345}, {FX_SMOOTHNESS_SLOT, 40.9}}, 40, 1234},
        {{{FX_DURATION_SLOT, 99}, {FX_SMOOTHNESS_SLOT, 500}}, 128, 30000},
        {{{FX_DURATION_SLOT, 2}}, 0, 2000},
    };
    for (const Case& c : cases) {
        settings = c.settings;
        TransitionOptions o;
        EXPECT_EQ(fx_get_options(kIcon, 63, &o), c.settings.size() == 2 ? 1 : 0);
        EXPECT_EQ(o.smoothness, c.smoothness);
        EXPECT_EQ(o.duration, c.duration);
        EXPECT_EQ(o.set, 1);
    }
}
