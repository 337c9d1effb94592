// Motion and transition options of piece descriptions read back through the node
// database: the target, the bit fields, the settings, the line or area, paths whose stored
// segments agree with a floating-point computation of the same geometry, and the
// transitions of the icon types that have them.
#include "builder/piece.h"
#include "builder/world.h"

#include "base/bytes.h"
#include "compiled_fixture.h"
#include "present/curve.h"
#include "store/nd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tests on this fixture share one path: a JSON description is built and opened as a world,
// icons are looked up by title, and their stored form is read with nd_property for bit fields,
// item for raw bytes and source_of for expression slots. The expected bytes are therefore the
// stored layout, and a change in that layout shows up here even if the builder and the reader
// change together.
class BuilderMotion : public CompiledPieceTest {
  protected:
    // The base fixture is set up first, then world 1 is made the running one. World 1 is also the
    // number the lookups below use after an open_piece call that names no world.
    void SetUp() override {
        CompiledPieceTest::SetUp();
        nd_set_running_world(1);
    }
    // Splits a stored path item into its points. The division drops an incomplete tail and an
    // empty item gives an empty vector, so callers assert the point count before they index.
    static std::vector<PathPoint> points(const std::vector<uint8_t>& block) {
        std::vector<PathPoint> out(block.size() / CURVE_POINT_SIZE);
        for (size_t i = 0; i < out.size(); ++i) curve_point_read(block.data() + i * CURVE_POINT_SIZE, &out[i]);
        return out;
    }
};

// The target is written "ball" while the icon is titled "Ball", so this also covers title matching
// without regard to case. "Kind" gives its target in the object form, which carries a kind next to
// the icon.
TEST_F(BuilderMotion, OptionsReadBack) {
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "display", "title": "Ball", "options": {"position": "area", "area": [10, 20, 300, -40], "value_y": "3 * 2"}},
        {"type": "motion", "title": "Go", "options": {"target": "ball", "offset": [-5, 7], "motion": "area", "rate": 1.5,
            "rate_is_speed": true, "concurrency": "perpetual", "beyond": "loop", "layer": 3, "condition": "1 = 1",
            "value_x": 1, "value_y": 2, "start_x": 3, "start_y": 4, "end_x": 5, "end_y": 6}},
        {"type": "motion", "title": "Kind", "options": {"target": {"icon": "Go", "kind": 1}, "motion": "path_end"}}]}})"),
              0);
    const NodeId ball = nd_find_by_title(1, "Ball", 0, nullptr);
    const NodeId go = nd_find_by_title(1, "Go", 0, nullptr);
    EXPECT_EQ(nd_property(ball, 0x020604F0), 4);
    // Four signed 16-bit values, low byte first: 300 is 0x012C and gives 2C 01, and -40 is 0xFFD8
    // and gives D8 FF.
    EXPECT_EQ(item(ball, 16), (std::vector<uint8_t>{10, 0, 20, 0, 0x2C, 1, 0xD8, 0xFF}));
    EXPECT_EQ(source_of(ball, 1026), "3 * 2");
    // The item keeps just the low 16 bits of the node id, so the expected bytes are cut from the
    // id that the lookup returned instead of being fixed numbers.
    const uint16_t b = static_cast<uint16_t>(ball);
    // Four 16-bit words: the target's number, its kind, then the x and y offset. The kind is 0
    // because the target was given by title alone, and -5 is 0xFFFB, stored as FB FF.
    EXPECT_EQ(item(go, 12), (std::vector<uint8_t>{static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), 0, 0, 0xFB, 0xFF, 7, 0}));
    EXPECT_EQ(nd_property(go, 0x020004F0), 4);
    EXPECT_EQ(nd_property(go, 0x02010780), 1);
    EXPECT_EQ(nd_property(go, 0x0200020C), 2);
    EXPECT_EQ(nd_property(go, 0x02000003), 1);
    // Numbers in the JSON come back as expression text, so 1.5 reads "1.5", and a string such as
    // "1 = 1" keeps its spelling. The six coordinates hold 1 to 6 in turn, so two slots swapped
    // among 1025 to 1030 would fail.
    const std::pair<uint16_t, const char*> settings[] = {{1012, "1.5"}, {1013, "3"}, {1024, "1 = 1"}, {1025, "1"}, {1026, "2"},
                                                         {1027, "3"},   {1028, "4"}, {1029, "5"},     {1030, "6"}};
    for (const auto& [slot, source] : settings) EXPECT_EQ(source_of(go, slot), source) << slot;
    const uint16_t g = static_cast<uint16_t>(go);
    // Without an "offset" option the last two words are 0. The kind 1 from the target object lands
    // in the second word.
    EXPECT_EQ(item(nd_find_by_title(1, "Kind", 0, nullptr), 12),
              (std::vector<uint8_t>{static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8), 1, 0, 0, 0, 0, 0}));
}

TEST_F(BuilderMotion, PathSegmentsAgreeWithAFloatingPointComputation) {
    // A straight corner, then three points on the circle of radius 50 around (200, 200).
    ASSERT_EQ(open_piece(R"({"root": {"type": "map", "children": [
        {"type": "motion", "title": "Corner", "options": {"path": [[0, 0], [30, 40], [30, 100]]}},
        {"type": "motion", "title": "Round", "options": {"path": [[150, 200], [200, 150, "curve"], [250, 200]]}}]}})"),
              0);
    // A point's record also describes the segment that leaves it. From (0, 0) to (30, 40) the
    // length is the square root of 900 + 1600, which is 50, and from (30, 40) to (30, 100) it is
    // 60. The last point starts no segment, so just its position is checked.
    const std::vector<PathPoint> corner = points(item(nd_find_by_title(1, "Corner", 0, nullptr), 15));
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_EQ(corner[0].straight, 1);
    EXPECT_EQ(corner[0].length, 50);
    EXPECT_EQ(corner[1].length, 60);
    EXPECT_EQ(corner[2].x, 30);
    EXPECT_EQ(corner[2].y, 100);

    const std::vector<PathPoint> round = points(item(nd_find_by_title(1, "Round", 0, nullptr), 15));
    ASSERT_EQ(round.size(), 3u);
    // The mark sits on the middle point alone, yet the loop expects both segments to be arcs: a
    // curve point bends the segment before it as well as the one after it.
    EXPECT_EQ(round[1].curve, 1);
    // The three points lie a quarter turn apart on the circle, so each of the two arcs should be
    // 50 * pi / 2, about 78.54, long. The stored values are compared with small tolerances because
    // they need not match the floating-point result exactly.
    const double quarter = 50 * M_PI / 2;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const PathPoint& p = round[k];
        EXPECT_EQ(p.straight, 0);
        EXPECT_LE(std::abs(p.length - quarter), 1.5);
        EXPECT_LE(std::abs(p.radius - 50), 1);
        EXPECT_LE(std::abs(p.center_x - 200), 1);
        EXPECT_LE(std::abs(p.center_y - 200), 1);
        // Angles are radians in 16.16 fixed point, so a quarter turn is about 102944. The inner
        // abs accepts either direction of travel.
        EXPECT_LE(std::abs(std::abs(p.sweep / 65536.0) - M_PI / 2), 0.02);
        // The start angle names the segment's first point on the circle.
        EXPECT_LE(std::abs(p.center_x + p.radius * std::sin(p.start / 65536.0) - p.x), 1.5);
        // Sine goes with x and cosine with y, so angle 0 points along positive y. For the first
        // point, (150, 200), the sine must be -1 and the cosine 0; for the second, (200, 150), the
        // angle is pi, with sine 0 and cosine -1.
        EXPECT_LE(std::abs(p.center_y + p.radius * std::cos(p.start / 65536.0) - p.y), 1.5);
    }
}

// The same four options are given to each icon type, but the bit fields that hold the number and
// the area flag depend on the type, hence a pair of selectors per case. The duration and
// smoothness slots, 1047 and 1048, are common to the four types.
TEST_F(BuilderMotion, TransitionOptionsReadBackByIconType) {
    struct Case {
        const char* type;
        uint32_t number, area;
    };
    const Case cases[] = {
        {"display", 0x04020001, 0x02060308},
        {"erase", 0x04000001, 0x02010410},
        {"interaction", 0x04020001, 0x02080204},
        {"framework", 0x04040001, 0x02050780},
    };
    int world = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string json = std::string(R"({"root": {"type": "map", "children": [{"type": ")") + c.type +
                                 R"(", "title": "It", "options": {"transition": 14, "transition_area": true,
                                     "transition_duration": 1.5, "transition_smoothness": "2 * 30"}}]}})";
        // A failed open ends the whole test here, since the lookups after it would have no world
        // to read.
        ASSERT_EQ(open_piece(json, world), 0);
        const NodeId it = nd_find_by_title(world, "It", 0, nullptr);
        EXPECT_EQ(nd_property(it, c.number), 14);
        EXPECT_EQ(nd_property(it, c.area), 1);
        EXPECT_EQ(source_of(it, 1047), "1.5");
        EXPECT_EQ(source_of(it, 1048), "2 * 30");
        // The world number stays the same through the loop, so the world is closed before the next
        // case opens its own under that number.
        nd_world_close(world);
    }
}

// These cases need no database, because a refusal comes from parsing or from building the records,
// before a world is opened. The expected text starts with the path of the faulty value, including
// array indexes such as path[0][2].
TEST(BuilderMotionFaults, RefusedOptionsSayWhere) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"root": {"type": "motion", "options": {"path": []}}})", "root.options.path: a path is an array of 1 to 4000 points"},
        {R"({"root": {"type": "motion", "options": {"path": [[1, 2, "bend"]]}}})", "root.options.path[0][2]: \"curve\" is expected"},
        {R"({"root": {"type": "motion", "options": {"area": [1, 2, 3]}}})", "root.options.area: a line or an area is [x0, y0, x1, y1]"},
        {R"({"root": {"type": "motion", "options": {"motion": "spiral"}}})", "root.options.motion: one of \"offset\""},
        {R"({"root": {"type": "map", "children": [{"type": "motion", "options": {"target": "Gone"}}]}})",
         "root.children[0].options.target: no icon is titled \"Gone\""},
        {R"({"root": {"type": "display", "options": {"motion": "line"}}})", "root.options: unknown option \"motion\""},
        {R"({"root": {"type": "display", "options": {"transition": 256}}})", "root.options.transition: 256 is outside"},
        {R"({"root": {"type": "wait", "options": {"transition": 6}}})", "root.options: unknown option \"transition\""},
    };
    for (const Case& c : cases) {
        // Description, error and records are new for each case, so a message left by one case
        // cannot satisfy the next.
        builder::PieceDescription d;
        std::string error;
        std::vector<builder::Record> records;
        // The && stops before the build when parsing fails, so the message that is checked comes
        // from the step that refused the description.
        const bool built = builder::parse_description(c.json, &d, &error) && builder::build_world_records(d, &records, &error);
        EXPECT_FALSE(built) << c.json;
        // A substring search lets a case give only the start of a long message, such as a list of
        // accepted names or a range.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
    }
}

} // namespace
