// Motion arithmetic: fractions of calculated places, interpolation and its rounding, the
// beyond-range modes and the durations by time and by speed.
#include "engine/exmot.h"
#include "exec_fixture.h"

#include <climits>

using namespace engine_test;

namespace {

class ExmotTest : public ExecTest {};

const char* motion_piece = R"({"root": {"type": "map", "children": [
    {"type": "motion", "title": "Speed", "options": {"value_x": 30, "start_x": 20, "end_x": 60, "rate_is_speed": true}},
    {"type": "motion", "title": "Same", "options": {"value_x": 7, "start_x": 5, "end_x": 5}},
    {"type": "motion", "title": "Time"}]}})";

} // namespace

TEST(Exmot, InterpolationRoundsBothWaysAndDoesNotWrap) {
    struct Case {
        Fixed f;
        int32_t a, b, expected;
    };
    const Case cases[] = {
        {0x8000, 0, 3, 2},     // 1.5 rounds up
        {0x8000, 3, 0, 1},     // 3 - 1.5 rounds the step up: 1
        {0x8000, 0, -3, -2},   // a negative span rounds its size
        {0x4000, 10, 20, 13},  // 12.5 up
        {0x4000, 20, 10, 17},  // 17.5 down to 17
        {0, 5, 9, 5},
        {FIX_ONE, 5, 9, 9},
        {FIX_ONE, -2000000000, 2000000000, 2000000000},  // a span beyond 32 bits
        {2 * FIX_ONE, 0, 2000000000, INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(exmot_interpolate(c.f, c.a, c.b), c.expected) << c.f << " " << c.a << " " << c.b;
}

TEST(Exmot, BeyondRangeModes) {
    struct Case {
        Fixed f;
        Fixed stop, loop, free;
    };
    const Case cases[] = {
        {0x14000, FIX_ONE, 0x4000, 0x14000},   // 1.25
        {-0x4000, 0, 0xC000, -0x4000},         // -0.25
        {FIX_ONE, FIX_ONE, FIX_ONE, FIX_ONE},  // the end stays the end
        {0x8000, 0x8000, 0x8000, 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exmot_limit(c.f, EXMOT_STOP_AT_ENDS), c.stop) << c.f;
        EXPECT_EQ(exmot_limit(c.f, EXMOT_LOOP), c.loop) << c.f;
        EXPECT_EQ(exmot_limit(c.f, EXMOT_NO_LIMIT), c.free) << c.f;
    }
}

TEST_F(ExmotTest, FractionsAndDurations) {
    open(motion_piece);
    double start = 0, end = 0;
    EXPECT_EQ(exmot_fraction(by_title("Speed"), EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X, &start, &end), FIX_ONE / 4);
    EXPECT_EQ(start, 20);
    EXPECT_EQ(end, 60);
    // Equal start and end values: the whole way.
    EXPECT_EQ(exmot_fraction(by_title("Same"), EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X, nullptr, nullptr), FIX_ONE);

    struct Case {
        const char* icon;
        double rate;
        Fixed from, to;
        int32_t length, ms;
    };
    const Case cases[] = {
        {"Time", 1.5, 0, FIX_ONE, 500, 1500},     // seconds, whatever the length
        {"Time", 0.0019, 0, FIX_ONE, 500, 1},     // truncated
        {"Time", -2, 0, FIX_ONE, 500, 0},         // a negative time is none
        {"Speed", 1, 0, FIX_ONE, 144, 2000},      // a second per 72 pixels
        {"Speed", 1, FIX_ONE / 2, 0, 144, 1000},  // half the way back
        {"Speed", 0.5, 0, FIX_ONE / 3, 100, 229}, // 33 pixels
    };
    for (const Case& c : cases)
        EXPECT_EQ(exmot_duration(by_title(c.icon), c.rate, c.from, c.to, c.length), c.ms) << c.icon << " " << c.rate;
}
