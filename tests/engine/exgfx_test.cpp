// The drawing state of calculations (module 22) as the graphics functions set it, the
// zoom's frames, and the bounds BackDoor and Preload keep to.
#include "kernel_fixture.h"

#include "engine/exgfx.h"
#include "engine/exmisc.h"
#include "engine/expreload.h"
#include "engine/exsysfn.h"
#include "expr/ev_sysfunc.h"
#include "present/gfx.h"

#include <climits>
#include <cstring>
#include <vector>

using namespace engine_test;

namespace {

// Each test opens a piece whose one icon is the calculation A, on whose behalf call() runs a
// function. state() unpacks the engine's stored drawing state anew each time, so it shows what the
// functions called so far have left.
class CalcGraphics : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        open(R"({"root": {"type": "map", "children": [{"type": "calc", "title": "A"}]}})");
        exgfx_register();
    }
    int32_t call(int16_t id, std::vector<int32_t> numbers) {
        std::vector<Value> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) ev_make_int_value(numbers[i], &args[i]);
        Value result;
        ev_call_sysfunc(by_title("A"), id, static_cast<int>(args.size()), args.data(), &result);
        return result.u.integer;
    }
    DrawState state() {
        DrawState s;
        gfx_load_draw_state(exmisc_draw_state(), &s);
        return s;
    }
};

// The size sent is fixed, so block must have room for EXMISC_BLOCK_SIZE bytes whatever the
// message.
int send22(uint32_t message, uint8_t* block) {
    ModuleMessage m{};
    m.message = message;
    m.block = block;
    m.block_size = EXMISC_BLOCK_SIZE;
    return ex_send_module(22, &m);
}

constexpr int16_t SET_MODE = 31173, SET_FILL = 31174, SET_FRAME = 31175, SET_LINE = 31176, RGB = 31177;

// Fill is held against 0 itself, the other fields against what gfx_init_draw_state sets, so a
// change to those defaults needs no change here.
TEST_F(CalcGraphics, ARunBeginsWithAFreshStateWithoutFill) {
    const DrawState s = state();
    DrawState fresh;
    gfx_init_draw_state(&fresh);
    EXPECT_EQ(s.fill_on, 0);
    EXPECT_EQ(s.ink, fresh.ink);
    EXPECT_EQ(s.pen_on, fresh.pen_on);
    EXPECT_EQ(s.pen_width, fresh.pen_width);
    EXPECT_EQ(s.pen_color, fresh.pen_color);
}

TEST_F(CalcGraphics, TheSettingFunctionsChangeTheirFieldsInTurn) {
    struct Step {
        const char* what;
        int16_t id;
        std::vector<int32_t> args;
        int8_t ink;
        uint16_t fill_on;
        uint32_t fill_color;
        uint16_t pen_on;
        uint32_t pen_color;
        int16_t width;
    };
    // The steps build on one another: each row lists the whole state after its call, including
    // what earlier rows left, so a row cannot be moved or dropped alone. A width of 258 is 0x102,
    // whose low byte gives 2, and a frame argument of 7 is stored as 1.
    const Step steps[] = {
        {"mode 2", SET_MODE, {2}, 2, 0, 0, 1, 0, 1},
        {"mode 5 is ignored", SET_MODE, {5}, 2, 0, 0, 1, 0, 1},
        {"mode -1 is ignored", SET_MODE, {-1}, 2, 0, 0, 1, 0, 1},
        {"fill with a colour", SET_FILL, {1, 255}, 2, 1, 255, 1, 0, 1},
        {"fill off keeps the colour", SET_FILL, {0}, 2, 0, 255, 1, 0, 1},
        {"frame with a colour", SET_FRAME, {0, 0x00FF00}, 2, 0, 255, 0, 0x00FF00, 1},
        {"frame on", SET_FRAME, {7}, 2, 0, 255, 1, 0x00FF00, 1},
        {"the line width's low byte", SET_LINE, {258}, 2, 0, 255, 1, 0x00FF00, 2},
        {"mode 0", SET_MODE, {0}, 0, 0, 255, 1, 0x00FF00, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(call(step.id, step.args), 0);
        const DrawState s = state();
        EXPECT_EQ(s.ink, step.ink);
        EXPECT_EQ(s.fill_on, step.fill_on);
        EXPECT_EQ(s.fill_color, step.fill_color);
        EXPECT_EQ(s.pen_on, step.pen_on);
        EXPECT_EQ(s.pen_color, step.pen_color);
        EXPECT_EQ(s.pen_width, step.width);
        EXPECT_EQ(s.pen_height, step.width);
    }
}

// The answer is red + 256 * green + 65536 * blue, so 1, 2, 3 gives 1 + 512 + 196608 = 197121. Red
// is cut to its low byte first: 256 counts as 0 and leaves only green's 256, and -1 counts as 255.
TEST_F(CalcGraphics, RgbTakesRedModuloTheByte) {
    const struct {
        int32_t r, g, b, answer;
    } cases[] = {{255, 0, 0, 255}, {0, 0, 255, 16711680}, {256, 1, 0, 256}, {1, 2, 3, 197121}, {-1, 0, 0, 255}};
    for (const auto& c : cases) EXPECT_EQ(call(RGB, {c.r, c.g, c.b}), c.answer) << c.r << " " << c.g << " " << c.b;
}

TEST_F(CalcGraphics, TheStateGoesThroughSaveAndRestore) {
    call(SET_FILL, {1, 0x123456});
    call(SET_LINE, {4});
    uint8_t block[EXMISC_BLOCK_SIZE] = {};
    ASSERT_EQ(send22(EX_MSG_SAVE, block), 0);
    // Both settings are overwritten after the save, so the values read after the restore can only
    // have come from the block.
    call(SET_FILL, {0, 0});
    call(SET_LINE, {1});
    ASSERT_EQ(send22(EX_MSG_RESTORE, block), 0);
    EXPECT_EQ(state().fill_on, 1);
    EXPECT_EQ(state().fill_color, 0x123456u);
    EXPECT_EQ(state().pen_width, 4);
    // A begin starts afresh.
    ASSERT_EQ(send22(EX_MSG_BEGIN, block), 0);
    EXPECT_EQ(state().fill_on, 0);
    EXPECT_EQ(state().pen_width, 1);
}

TEST(CalcZoom, FramesGrowFromThePointToTheTarget) {
    const win::POINT from{100, 50};
    const win::RECT to{0, 0, 680, 408};
    // Each edge covers n(n+1)/2 of 136 parts of its way in frame n, 136 being the sum of 1 to 16,
    // so the steps grow longer. In frame 8 that is 36 parts: the right edge moves 580 * 36 / 136 =
    // 153 and stands at 253. The divisions drop the fraction toward zero, so the left edge moves
    // 26 and stands at 74.
    const struct {
        int frame;
        win::RECT rect;
    } cases[] = {
        {0, {100, 50, 100, 50}},
        {1, {100 - 100 / 136, 50 - 50 / 136, 100 + 580 / 136, 50 + 358 / 136}},
        {8, {100 - 100 * 36 / 136, 50 - 50 * 36 / 136, 100 + 580 * 36 / 136, 50 + 358 * 36 / 136}},
        {15, {100 - 100 * 120 / 136, 50 - 50 * 120 / 136, 100 + 580 * 120 / 136, 50 + 358 * 120 / 136}},
        {16, {0, 0, 680, 408}},
    };
    for (const auto& c : cases) {
        const win::RECT r = exgfx_zoom_rect(c.frame, from, &to);
        EXPECT_EQ(std::memcmp(&r, &c.rect, sizeof r), 0) << "frame " << c.frame << ": " << r.left << " " << r.top << " "
                                                         << r.right << " " << r.bottom;
    }
    // Every growing frame is drawn once and removed six frames later; the last goes in the
    // last frame.
    EXPECT_EQ(EXGFX_ZOOM_GROWING - 1 + EXGFX_ZOOM_TRAIL, EXGFX_ZOOM_FRAMES - 1);
}

TEST(BackDoorBounds, TheBudgetStaysBetweenWhatIsInUseAndTheMachinesMemory) {
    // The sum of budget and amount is raised to what is in use, then cut to the physical memory:
    // 1000 - 950 = 50 becomes 100. The upper bound wins where the two conflict, as in the last row
    // with 7000 in use of 5000. The INT_MAX row would overflow if added in 32 bits.
    const struct {
        int32_t budget, amount, in_use, physical, answer;
    } cases[] = {
        {1000, 500, 100, 5000, 1500},     {1000, -500, 100, 5000, 500},  {1000, -950, 100, 5000, 100},
        {1000, INT_MIN, 100, 5000, 100},  {1000, 9000, 100, 5000, 5000}, {1000, INT_MAX, 100, INT_MAX, INT_MAX},
        {1000, 0, 7000, 5000, 5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exsysfn_grow_budget(c.budget, c.amount, c.in_use, c.physical), c.answer) << c.budget << " + " << c.amount;
    // The number asked for is held between 1 and 1000, so zero and negative requests still give
    // one entry.
    const struct {
        int32_t asked, entries;
    } entries[] = {{-5, 1}, {0, 1}, {1, 1}, {40, 40}, {1000, 1000}, {1001, 1000}, {INT_MAX, 1000}};
    for (const auto& e : entries) EXPECT_EQ(exsysfn_cache_entries(e.asked), e.entries) << e.asked;
}

TEST(PreloadBudget, TheFreePartCountsReleasableRecordsLessTheReserve) {
    // The first sum comes to 784464. The second is 70000 - 10000 - 65536 = -5536: a shortfall is
    // returned as a negative number and not raised to zero.
    EXPECT_EQ(expreload_free_budget(1000000, 200000, 50000), 1000000 - 200000 + 50000 - 65536);
    EXPECT_LT(expreload_free_budget(70000, 10000, 0), 0);
}

} // namespace
