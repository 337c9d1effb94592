// Display icons: showing twice with and without a transition, missing graphics with the
// erase-previous option, the layer clamp and the pending layer, the option word, placing by
// the stored offset, hit tests of what the graphics paint, a damaged embedded element, the
// picture group, what the presentation shows, and the OLE functions marked changed by an
// embedded object.
#include "exec_fixture.h"

#include "base/bytes.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/exdata.h"
#include "engine/exk.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "present/dob.h"
#include "present/scr.h"

#include <string>
#include <utility>
#include <vector>

using namespace engine_test;

namespace {

// Icons: "Plain" a filled square; "Fading" the same with transition 6; "Empty" without
// graphics but with erase-previous; "Bare" without graphics or options; "Shifted" with
// the offset (30, 40); "Flagged" with bit 3 of variable byte 3, "High" with bit 4;
// "Hollow" an unfilled rectangle; "Broken" with a damaged
// embedded text element and a good one; "Embedded" an OLE object; "Clip" a movie.
const char* displays_piece = R"({"root": {"type": "map", "children": [
    {"type": "display", "title": "Plain", "variable": "00 00 00 00",
     "graphics": {"elements": [{"rect": [10, 10, 60, 60]}]}},
    {"type": "display", "title": "Fading", "variable": "00 00 06 00",
     "graphics": {"elements": [{"rect": [100, 10, 150, 60]}]}},
    {"type": "display", "title": "Empty", "variable": "00 00 00 01"},
    {"type": "display", "title": "Bare", "variable": "00 00 00 00"},
    {"type": "display", "title": "Shifted", "variable": "00 00 00 00",
     "group": [{"tag": 5, "hex": "1E 00 28 00"}],
     "graphics": {"elements": [{"rect": [10, 10, 60, 60]}]}},
    {"type": "display", "title": "Flagged", "variable": "00 00 00 08",
     "graphics": {"elements": [{"rect": [0, 0, 5, 5]}]}},
    {"type": "display", "title": "High", "variable": "00 00 00 10",
     "graphics": {"elements": [{"rect": [0, 0, 5, 5]}]}},
    {"type": "display", "title": "Hollow", "variable": "00 00 00 00",
     "graphics": {"elements": [{"fill": false}, {"rect": [200, 200, 300, 300]}]}},
    {"type": "display", "title": "Broken", "variable": "00 00 00 00",
     "graphics": {"elements": [{"rect": [0, 0, 20, 20]},
        {"raw": "98 00 08 00 00 00 00 00"},
        {"raw": "98 00 14 00 00 00 00 00 00 00 00 00 00 00 41 42 43 00 00 00"}]}},
    {"type": "display", "title": "Red", "variable": "00 00 00 00",
     "group": [{"tag": 5, "hex": "1E 00 28 00"}],
     "graphics": {"elements": [{"fill_color": "#FF0000"}, {"pen_color": "#FF0000"}, {"rect": [20, 20, 60, 60]}]}},
    {"type": "display", "title": "Blue", "variable": "00 00 00 00",
     "graphics": {"elements": [{"fill_color": "#0000FF"}, {"pen_color": "#0000FF"}, {"rect": [80, 90, 140, 140]}]}},
    {"type": "display", "title": "Embedded", "variable": "00 00 00 00",
     "graphics": {"elements": [{"ole": {"rect": [10, 20, 40, 50],
        "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "streams": {"Data": [1, 2]}}}]}},
    {"type": "movie", "title": "Clip"}]}})";

class Exdisp : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        open(displays_piece);
        EXPECT_TRUE(exobj_init());
        EXPECT_TRUE(exdisp_init());
    }
    void TearDown() override {
        // The objects are destroyed with what they hold (an embedded object's), then the list.
        DisplayMessage block{};
        dob_broadcast(dob_presentation_list(), 0, DOB_MSG_DESTROY, &block);
        dml_free(dob_presentation_list());
        // The update the shows left pending is done, so that later tests begin without one.
        scr_refresh();
        scr_detach_window();
        win::DestroyWindow(window);
        ExecTest::TearDown();
    }
    win::HWND window = nullptr;
    // The display-list id of the icon's display object, 0 when it has none.
    int32_t id_of(const std::string& title) {
        uint8_t* object = exobj_find(by_title(title), EXOBJ_KIND_DISPLAY);
        if (!object) return 0;
        int32_t id = dob_id(object);
        exobj_unlock();
        return id;
    }
    template <class F> void with_object(const std::string& title, F f) {
        uint8_t* object = exobj_find(by_title(title), EXOBJ_KIND_DISPLAY);
        ASSERT_NE(object, nullptr) << title;
        f(object);
        exobj_unlock();
    }
};

TEST_F(Exdisp, ShowingAgainWithATransitionMakesTheObjectAgainAndWithoutOneKeepsIt) {
    struct Case {
        const char* title;
        bool made_again;
    } cases[] = {{"Plain", false}, {"Fading", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const int first = exdisp_show(by_title(c.title), 6);
        ASSERT_GT(first, 0);
        const int32_t id = id_of(c.title);
        ASSERT_NE(id, 0);
        const int second = exdisp_show(by_title(c.title), 6);
        EXPECT_GT(second, first) << "each show takes the next serial";
        EXPECT_EQ(id_of(c.title) != id, c.made_again);
        with_object(c.title, [&](uint8_t* o) { EXPECT_EQ(exobj_serial(o), second); });
    }
    // Flag 1 keeps the icon's live serial, when it has one.
    const NodeId plain = by_title("Plain");
    const int next = exdisp_show(plain, 1);
    EXPECT_GT(next, 0);
    exdata_set_serial(plain, 3);
    EXPECT_EQ(exdisp_show(plain, 1), 3);
    EXPECT_GT(exdisp_show(plain, 0), next);
}

TEST_F(Exdisp, MissingGraphicsShowNothingButStillEraseThePreviousDisplays) {
    ASSERT_GT(exdisp_show(by_title("Plain"), 6), 0);
    EXPECT_EQ(exdisp_show(by_title("Bare"), 6), 0);
    EXPECT_EQ(id_of("Bare"), 0);
    EXPECT_NE(id_of("Plain"), 0) << "without erase-previous nothing is erased";
    EXPECT_EQ(exdisp_show(by_title("Empty"), 6), 0);
    EXPECT_EQ(id_of("Empty"), 0);
    EXPECT_EQ(id_of("Plain"), 0) << "erase-previous erased the display below its layer";
}

TEST_F(Exdisp, LayersAreClampedAndAMovieLiesAtLayerOneAtLeast) {
    struct Case {
        const char* title;
        int32_t value;
        int32_t layer;
    } cases[] = {
        {"Plain", 0, 0},        {"Plain", -40000, -32768}, {"Plain", 40000, 32767}, {"Plain", -3, -3},
        {"Clip", 0, 1},         {"Clip", -7, 1},           {"Clip", 5, 5},          {"Clip", 99999, 32767},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exdisp_clamp_layer(by_title(c.title), c.value), c.layer) << c.title << " " << c.value;
    // Without a layer expression the layer is 0.
    EXPECT_EQ(exdisp_get_layer(by_title("Plain"), EXDISP_LAYER_SLOT), 0);
    EXPECT_EQ(exdisp_get_layer(by_title("Clip"), EXDISP_LAYER_SLOT), 1);
}

TEST_F(Exdisp, APendingLayerTakesEffectOnTheNextShowOnly) {
    const NodeId plain = by_title("Plain");
    // Set for another icon, it does not touch this one, and goes with that show.
    exdisp_set_pending_layer(by_title("Fading"), 9);
    exdisp_set_pending_layer(plain, 7);
    ASSERT_GT(exdisp_show(plain, 6), 0);
    with_object("Plain", [](uint8_t* o) {
        EXPECT_EQ(exobj_layer(o), 7);
        EXPECT_EQ(dob_flags(o) & DOB_LAYERS, DOB_LAYER_MIDDLE);
    });
    exobj_erase(plain, EXOBJ_KIND_DISPLAY);
    ASSERT_GT(exdisp_show(plain, 6), 0);
    with_object("Plain", [](uint8_t* o) {
        EXPECT_EQ(exobj_layer(o), 0);
        EXPECT_EQ(dob_flags(o) & DOB_LAYERS, DOB_LAYER_BACKGROUND);
    });
}

TEST_F(Exdisp, TheOptionWordIsBitThreeOfVariableByteThree) {
    struct Case {
        const char* title;
        uint16_t word;
    } cases[] = {{"Flagged", 1}, {"High", 0}, {"Plain", 0}};
    for (const Case& c : cases) {
        ASSERT_GT(exdisp_show(by_title(c.title), 6), 0) << c.title;
        with_object(c.title, [&](uint8_t* o) { EXPECT_EQ(get_le16(o + EXDISP_OPTION_AT), c.word) << c.title; });
    }
}

TEST_F(Exdisp, TheStoredOffsetPlacesTheDisplay) {
    struct Case {
        const char* title;
        win::RECT bounds;
    } cases[] = {{"Plain", {10, 10, 60, 60}}, {"Shifted", {40, 50, 90, 100}}};
    for (const Case& c : cases) {
        ASSERT_GT(exdisp_show(by_title(c.title), 6), 0) << c.title;
        with_object(c.title, [&](uint8_t* o) {
            win::RECT b = dob_bounds(o);
            EXPECT_TRUE(win::EqualRect(&b, &c.bounds))
                << c.title << ": " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
        });
        // Shown again, it stays where it is.
        ASSERT_GT(exdisp_show(by_title(c.title), 6), 0);
        with_object(c.title, [&](uint8_t* o) {
            win::RECT b = dob_bounds(o);
            EXPECT_TRUE(win::EqualRect(&b, &c.bounds)) << c.title;
        });
    }
}

TEST_F(Exdisp, AHitTestFindsOnlyWhatTheGraphicsPaint) {
    ASSERT_GT(exdisp_show(by_title("Shifted"), 6), 0);
    ASSERT_GT(exdisp_show(by_title("Hollow"), 6), 0);
    struct Case {
        win::POINT point;
        const char* hit;  // title, or none
    } cases[] = {
        {{60, 70}, "Shifted"},  // inside the filled square where it was placed
        {{20, 20}, nullptr},    // where its graphics lie before placing
        {{88, 98}, "Shifted"},  // just inside the edge
        {{250, 250}, nullptr},  // the middle of an unfilled rectangle
        {{201, 250}, "Hollow"}, // on its outline
        {{196, 250}, nullptr},  // within 3 pixels of it, but outside the bounds
    };
    for (const Case& c : cases) {
        NodeId icon = 0;
        int16_t kind = -1;
        const int hit = exobj_hit_test(c.point, 0, 0, &icon, &kind);
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        if (c.hit) {
            ASSERT_EQ(hit, 1);
            EXPECT_EQ(title_of(icon), c.hit);
            EXPECT_EQ(kind, EXOBJ_KIND_DISPLAY);
        } else {
            EXPECT_EQ(hit, 0) << title_of(icon);
        }
    }
}

TEST_F(Exdisp, ADamagedEmbeddedElementIsReportedOnceWhenTheDisplayIsDrawn) {
    // The display is made; drawing stops at the damaged element and says so once.
    answer_boxes();
    ASSERT_GT(exdisp_show(by_title("Broken"), 6), 0);
    EXPECT_NE(id_of("Broken"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Unable to display \"Broken\""), std::string::npos) << boxes[0];
    exobj_erase(by_title("Broken"), EXOBJ_KIND_DISPLAY);
    exwind_update_screen();
    ASSERT_GT(exdisp_show(by_title("Broken"), 6), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Exdisp, APictureGroupIsMadeOnceAtItsLayer) {
    const NodeId plain = by_title("Plain");
    const int32_t id = exfpic_get_group(plain, 3);
    ASSERT_NE(id, 0);
    EXPECT_EQ(exfpic_get_group(plain, 3), id);
    uint8_t* group = exobj_find(plain, EXOBJ_KIND_PICTURES);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(exobj_layer(group), 3);
    EXPECT_EQ(dob_flags(group) & DOB_LAYERS, DOB_LAYER_MIDDLE);
    EXPECT_EQ(exobj_serial_valid(group), 1);
    EXPECT_EQ(exobj_class_index(exobj_class(group)), EXOBJ_CLASS_PICTURE_GROUP);
    exobj_unlock();
    // It is no display: the icon's display is a kind of its own.
    EXPECT_EQ(exobj_exists(plain, EXOBJ_KIND_DISPLAY), 0);
}

} // namespace

namespace {

TEST_F(Exdisp, ShownDisplaysAppearInThePresentationInTheirPlacesAndLayers) {
    // Red lies on layer 0; Blue, shown after it on layer 5, covers it.
    ASSERT_GT(exdisp_show(by_title("Red"), 6), 0);
    exdisp_set_pending_layer(by_title("Blue"), 5);
    ASSERT_GT(exdisp_show(by_title("Blue"), 6), 0);
    exwind_update_screen();
    win::HDC dc = win::GetDC(window);
    struct Case {
        int x, y;
        win::COLORREF color;
    } cases[] = {
        {60, 70, win::RGB(255, 0, 0)},    // Red, moved by its offset (30, 40) to 50,60-90,100
        {30, 30, win::RGB(255, 255, 255)}, // where Red's graphics lie before placing
        {85, 95, win::RGB(0, 0, 255)},    // Blue covers Red where they overlap
        {130, 130, win::RGB(0, 0, 255)},
        {200, 150, win::RGB(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::GetPixel(dc, c.x, c.y) & 0xFFFFFF, c.color) << c.x << "," << c.y;
    // Shown again without a transition, Red stays where it is, drawn.
    ASSERT_GT(exdisp_show(by_title("Red"), 6), 0);
    exwind_update_screen();
    EXPECT_EQ(win::GetPixel(dc, 60, 70) & 0xFFFFFF, win::RGB(255, 0, 0));
    EXPECT_EQ(win::GetPixel(dc, 85, 95) & 0xFFFFFF, win::RGB(0, 0, 255));
    win::ReleaseDC(window, dc);
}

} // namespace

TEST_F(Exdisp, AnEmbeddedOleObjectMarksTheResultsOfTheOleFunctionsChanged) {
    static std::vector<std::pair<int, NodeId>> marks;
    marks.clear();
    ExkServices services = exk_services();
    services.mark_event = [](int event, NodeId id) { marks.emplace_back(event, id); };
    const ExkServices* before = exk_set_services(&services);
    struct Case {
        const char* title;
        size_t function_marks;
    } cases[] = {{"Plain", 0}, {"Embedded", 3}};
    for (const Case& c : cases) {
        marks.clear();
        ASSERT_GT(exdisp_show(by_title(c.title), 0), 0) << c.title;
        std::vector<NodeId> functions;
        for (auto [event, id] : marks) {
            if (event == EXTRIG_EV_FUNCTION) functions.push_back(id);
        }
        ASSERT_EQ(functions.size(), c.function_marks) << c.title;
        if (c.function_marks) {
            EXPECT_EQ(functions, (std::vector<NodeId>{31164, 31166, 31167}));
        }
    }
    exk_set_services(before);
}
