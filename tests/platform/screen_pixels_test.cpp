// The screen's pixels lent to memory of a backend's (one shared with its window system):
// they move there as they are, drawing lands there while they are lent, and they come
// back as they are when the loan ends, however it ends.
#include "platform/screen.h"
#include "platform/win.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

constexpr COLORREF kGround = RGB(64, 80, 96), kMark = RGB(192, 0, 0), kLater = RGB(0, 0, 192);

// The tests give the screen a size of their own, and leave it as the other tests of the
// program find it.
class ScreenPixelsLent : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(screen_configure(640, 480, 32));
        screen_fill(RECT{0, 0, 640, 480}, kGround);
        screen_fill(RECT{10, 20, 30, 40}, kMark);
        memory.assign(screen().pixels.size(), 0xAA);
        pitch = static_cast<size_t>(screen().pitch);
    }
    void TearDown() override {
        screen().pixels.reclaim();
        screen_configure(1024, 768, 32);
    }

    // The colour of a pixel of the lent memory.
    COLORREF lent_pixel(int x, int y) const {
        const uint8_t* p = memory.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
        return RGB(p[2], p[1], p[0]);
    }

    std::vector<uint8_t> memory;
    size_t pitch = 0;  // of the screen lent
};

TEST_F(ScreenPixelsLent, MoveThereAsTheyAreAndAreDrawnThere) {
    screen().pixels.lend(memory.data());
    EXPECT_TRUE(screen().pixels.lent());
    EXPECT_EQ(screen().pixels.data(), memory.data());
    EXPECT_EQ(lent_pixel(10, 20), kMark);
    EXPECT_EQ(lent_pixel(639, 479), kGround);
    screen_fill(RECT{100, 100, 110, 110}, kLater);
    EXPECT_EQ(lent_pixel(105, 105), kLater);
    EXPECT_EQ(screen_pixel(105, 105), kLater);
    EXPECT_EQ(screen_pixel(10, 20), kMark);
}

// The loan ends by reclaiming or by a new screen mode: the pixels are then the screen's own
// again, and drawing no longer reaches the memory that was lent.
TEST_F(ScreenPixelsLent, ComeBackWhenTheLoanEnds) {
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "the screen configured anew" : "reclaimed");
        SetUp();
        screen().pixels.lend(memory.data());
        screen_fill(RECT{100, 100, 110, 110}, kLater);
        if (configured) {
            ASSERT_TRUE(screen_configure(800, 600, 32));
        } else {
            screen().pixels.reclaim();
            EXPECT_EQ(screen_pixel(105, 105), kLater);
            EXPECT_EQ(screen_pixel(10, 20), kMark);
        }
        EXPECT_FALSE(screen().pixels.lent());
        EXPECT_NE(screen().pixels.data(), memory.data());
        ASSERT_GE(screen().pixels.size(), static_cast<size_t>(screen().pitch) * static_cast<size_t>(screen().height));
        screen_fill(RECT{200, 200, 210, 210}, kMark);
        EXPECT_EQ(lent_pixel(205, 205), kGround);
        EXPECT_EQ(screen_pixel(205, 205), kMark);
    }
}

} // namespace
