// An area of the screen converted into rows that hold it as it was shown before, as a
// desktop backend refreshes its window: the rows end as the area is shown now, and each
// row tells the columns from its first to its last pixel that changed.
#include "platform/screen.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace win;

namespace {

// The area as a desktop shows it, into rows of `pitch` pixels.
std::vector<uint32_t> shown(const RECT& area, size_t pitch) {
    std::vector<uint32_t> rows(pitch * static_cast<size_t>(area.bottom - area.top), 0xDEADBEEF);
    screen_presented_xrgb(rows.data(), pitch, area);
    return rows;
}

// The tests give the screen sizes and depths of their own, and leave it as the other tests
// of the program find it.
class ScreenRefresh : public ::testing::Test {
  protected:
    void TearDown() override { screen_configure(1024, 768, 32); }
};

TEST_F(ScreenRefresh, RowsEndAsShownAndTellTheColumnsThatChanged) {
    struct Case {
        int bits;
        RECT area;
    } cases[] = {{32, {100, 100, 200, 150}}, {8, {100, 100, 200, 150}}, {32, {580, 90, 700, 150}}, {8, {580, 90, 700, 150}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, area from " << k.area.left << "," << k.area.top);
        ASSERT_TRUE(screen_configure(640, 480, k.bits));
        screen_fill(RECT{0, 0, 640, 480}, RGB(64, 80, 96));
        const size_t pitch = static_cast<size_t>(k.area.right - k.area.left) + 5;
        std::vector<uint32_t> rows = shown(k.area, pitch);
        // Two rows change over ten columns of the area, one row over a single pixel.
        screen_fill(RECT{k.area.left + 20, 110, k.area.left + 30, 112}, RGB(192, 0, 0));
        screen_fill(RECT{k.area.left + 7, 120, k.area.left + 8, 121}, RGB(0, 0, 192));
        std::vector<std::pair<int, int>> changed;
        screen_refresh_xrgb(rows.data(), pitch, k.area, &changed);
        EXPECT_EQ(rows, shown(k.area, pitch));
        ASSERT_EQ(changed.size(), static_cast<size_t>(k.area.bottom - k.area.top));
        for (int y = k.area.top; y < k.area.bottom; ++y) {
            const std::pair<int, int> want = y == 110 || y == 111 ? std::pair<int, int>{20, 30}
                                             : y == 120           ? std::pair<int, int>{7, 8}
                                                                  : std::pair<int, int>{0, 0};
            EXPECT_EQ(changed[static_cast<size_t>(y - k.area.top)], want) << "row " << y;
        }
        // Nothing drawn since: nothing changed.
        screen_refresh_xrgb(rows.data(), pitch, k.area, &changed);
        for (const std::pair<int, int>& c : changed) EXPECT_EQ(c.first, c.second);
    }
}

// A pixel of a 32-bit screen whose spare top byte is set is shown without it; it counts as
// changed, whatever the rows held.
TEST_F(ScreenRefresh, ASpareTopByteIsShownClearedAndCountsAsChanged) {
    ASSERT_TRUE(screen_configure(640, 480, 32));
    screen_fill(RECT{0, 0, 640, 480}, RGB(64, 80, 96));
    const RECT area{10, 10, 50, 20};
    const size_t pitch = 40;
    std::vector<uint32_t> rows = shown(area, pitch);
    screen().pixels[static_cast<size_t>(15) * static_cast<size_t>(screen().pitch) + 33 * 4 + 3] = 0xFF;
    std::vector<std::pair<int, int>> changed;
    screen_refresh_xrgb(rows.data(), pitch, area, &changed);
    EXPECT_EQ(rows, shown(area, pitch));
    EXPECT_EQ(rows[5 * pitch + 23], 0x405060u);
    EXPECT_EQ(changed[5], (std::pair<int, int>{23, 24}));
    EXPECT_EQ(changed[4], (std::pair<int, int>{0, 0}));
}

} // namespace
