// Embedded values: places of a text that show the values of the display icon's expressions.
#include "ted_fixture.h"

#include <string>

using namespace ted_test;

namespace {

// Texts get items that name expressions by number, and the tests check how evaluating, clearing,
// marking or handing over a value changes the characters. The icon with those expressions has to
// be in the description before the base fixture opens the piece. Refreshing looks expressions up
// through that icon, while ted_show_embedded_value takes a finished value. Comparing chars with
// shown tells a hidden placeholder from a visible one.
constexpr uint16_t kEmbedDisplay = 7;

class Embedded : public TextTest {
public:
    void SetUp() override {
        children = R"([{"type": "display", "number": 7, "title": "Shown",
                        "expressions": {"2000": "3.14159", "2001": "\"Ann\"", "2002": "\"\""}}])";
        TextTest::SetUp();
    }
    // A text with places [at, at + 1) for the expression numbers (0: none), each a hidden
    // "{" in the given style.
    TedHandle with_places(const std::string& s, const std::vector<std::pair<int16_t, int32_t>>& places,
                          int16_t style = kPlain) {
        std::vector<std::pair<int16_t, int16_t>> runs{{0, style}};
        // The text comes first because the items' positions refer to characters already in it.
        TedHandle t = make(s, {10, 10, 400, 400}, runs);
        for (const auto& [at, number] : places) {
            const TextItem item{at, static_cast<int16_t>(at + 1), number, TED_ITEM_EMBEDDED, 0};
            ted_add_item(t, &item);
        }
        return t;
    }
    static NodeId icon() { return nd_id(kWorld, kEmbedDisplay); }
    // The text with hidden runs shown as nothing.
    std::string shown(TedHandle t) {
        const std::string all = chars(t);
        const std::vector<StyleRun> r = runs(t);
        std::string out;
        for (size_t i = 0; i < all.size(); ++i) {
            // Finds the last run starting at or before i: with runs at 0, 2 and 3, character 2
            // belongs to run 1. Run 0 is the fallback.
            size_t k = 0;
            while (k + 1 < r.size() && r[k + 1].first <= static_cast<int16_t>(i)) ++k;
            if (!(r[k].flags & TED_RUN_HIDDEN)) out.push_back(all[i]);
        }
        return out;
    }
};

TEST_F(Embedded, RefreshModesEvaluateMarkAndClearThePlaces) {
    struct Step {
        int16_t mode;
        std::string text, shown;
    } steps[] = {
        // A number in a style without decimals; the empty value keeps a hidden "{".
        {TED_EMBEDDED_EVALUATE, "A 3 B Ann C { D {", "A 3 B Ann C  D "},
        {TED_EMBEDDED_CLEAR, "A { B { C { D {", "A  B  C  D "},
        {TED_EMBEDDED_MARK, "A { B { C { D \\", "A  B  C  D \\"},  // only the place without an expression
        {TED_EMBEDDED_EVALUATE, "A 3 B Ann C { D {", "A 3 B Ann C  D "},
    };
    TedHandle t = with_places("A { B { C { D {", {{2, 2000}, {6, 2001}, {10, 2002}, {14, 0}});
    // The steps share one text, so each starts from what the last one left. "Ann" makes its place
    // two characters longer and pushes the later places along; clearing brings every place back to
    // one character, and the final evaluation shows that the items survived.
    for (const Step& s : steps) {
        EXPECT_EQ(ted_refresh_embedded(t, icon(), s.mode), 0);
        EXPECT_EQ(chars(t), s.text) << s.mode;
        EXPECT_EQ(shown(t), s.shown) << s.mode;
    }
    EXPECT_EQ(ted_count_embedded(t), 4);
}

TEST_F(Embedded, NumbersTakeTheNumberFormatOfTheirPlace) {
    TedHandle t = with_places("Pi is {.", {{6, 2000}}, kTwoDecimals);  // two decimals, trailing zeros kept
    ted_refresh_embedded(t, icon(), TED_EMBEDDED_EVALUATE);
    EXPECT_EQ(chars(t), "Pi is 3.14.");
    Value v;
    ev_make_int_value(42, &v);
    // The new value replaces the whole "3.14", not just one character, and the full stop after the
    // place stays. An integer gets the two decimals as well.
    ted_show_embedded_value(t, 2000, &v);
    EXPECT_EQ(chars(t), "Pi is 42.00.");
}

TEST_F(Embedded, AGivenValueChangesOnlyTheFirstPlaceOfItsNumber) {
    TedHandle t = with_places("{ and {", {{0, 2001}, {6, 2001}});
    Value v;
    ASSERT_EQ(ev_make_text_value(&v, "Bo"), 1);
    EXPECT_EQ(ted_show_embedded_value(t, 2001, &v), -1);
    // The value is freed before the text is checked, so the text must not depend on it any more.
    ev_free_value(&v);
    EXPECT_EQ(chars(t), "Bo and {");
    TextItem item{};
    EXPECT_EQ(ted_find_embedded(t, 2001, &item), 1);
    EXPECT_EQ(item.start, 0);
    // The place grew with its value, from one character to the two of "Bo".
    EXPECT_EQ(item.end, 2);
    EXPECT_EQ(ted_find_embedded(t, 2005, &item), 0);
}

TEST_F(Embedded, TheRangeOfNumbersCountsComputedLinksToo) {
    // The numbers are out of order and the highest belongs to the link, so neither end of the
    // range can come from the first item alone.
    TedHandle t = with_places("{ {", {{0, 2003}, {2, 2001}});
    const TextItem link{0, 1, 2010, TED_ITEM_COMPUTED_LINK, 0};
    ted_add_item(t, &link);
    int16_t low = -1, high = -1;
    EXPECT_EQ(ted_embedded_range(t, &low, &high), 1);
    EXPECT_EQ(low, 2001);
    EXPECT_EQ(high, 2010);
    TedHandle none = make("plain");
    // Without any numbers both ends are set to 0, replacing the 2001 and 2010 left by the call
    // above.
    EXPECT_EQ(ted_embedded_range(none, &low, &high), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(ted_embedded_code_get(icon(), 2050), nullptr);
}

} // namespace
