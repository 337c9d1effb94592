/*
 * Compares the base utility functions with literal expected values, mostly by running a table of
 * cases through one function. The queue tests share process-wide message and key state, so their
 * fixture clears it before and after each test. The RLE8 tests go through one helper that sizes
 * the output buffer and marks the bytes the decoder leaves alone.
 */
#include "base/util.h"

#include "platform/user/input_state.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Built from pointer and length, so zero bytes inside the block survive into the comparison. The
// copy is made before the unlock, after which the pointer to a movable block may go stale.
std::string block_text(MemHandle h) {
    const char* p = static_cast<const char*>(win::GlobalLock(h));
    std::string s(p, mem_size(h));
    win::GlobalUnlock(h);
    return s;
}

TEST(Util, Swaps) {
    EXPECT_EQ(util_swap16(0x1234), 0x3412);
    EXPECT_EQ(util_swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(util_swap32(util_swap32(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(Util, SpliceBlock) {
    struct Case {
        // A size of -1 takes the whole block as content. A successful result is the position just
        // past the inserted bytes, not the new total: the first row puts 2 bytes at offset 2 and
        // gives 4. Null bytes with a length insert that many zeros. A refused splice gives -1 and
        // changes nothing.
        int32_t size, offset, replace;
        const char* bytes;
        int32_t length;
        int32_t result;
        std::string after;
    } cases[] = {
        {-1, 2, 3, "XY", 2, 4, "abXYfghij"},          // shrinks
        {-1, 2, 1, "WXYZ", 4, 6, "abWXYZdefghij"},    // grows
        {-1, 10, 0, "!", 1, 11, "abcdefghij!"},       // at the end
        {-1, 0, 10, nullptr, 0, 0, ""},
        {-1, 4, 2, nullptr, 3, 7, std::string("abcd\0\0\0ghij", 11)},
        {6, 1, 2, "Q", 1, 2, "aQdef"},                 // only the first 6 bytes count
        {-1, 9, 2, "Q", 1, -1, "abcdefghij"},          // past the end
        {11, 0, 0, "Q", 1, -1, "abcdefghij"},          // a size larger than the block
        {-1, -1, 0, "Q", 1, -1, "abcdefghij"},
    };
    for (const Case& c : cases) {
        MemHandle h = mem_alloc_copy("abcdefghij", 10);
        EXPECT_EQ(util_splice_block(h, c.size, c.offset, c.replace, c.bytes, c.length), c.result)
            << c.offset << "/" << c.replace;
        std::string got = block_text(h);
        // The block may stay longer than its content, so an expectation under 8 characters is
        // matched against the front of it. Refused cases still compare all ten bytes.
        if (c.result >= 0 && c.after.size() < 8) got = got.substr(0, c.after.size());
        EXPECT_EQ(got, c.after) << c.offset << "/" << c.replace;
        mem_free(h);
    }
}

TEST(Util, SpliceBlockKeepsTheBlockLimit) {
    MemHandle h = mem_new_block(0xFFD0, win::GMEM_MOVEABLE);
    // Sixteen inserted bytes reach 0xFFD0 + 0x10 = 0xFFE0, which is still accepted; one byte more
    // must fail and leave the size alone.
    EXPECT_EQ(util_splice_block(h, -1, 0, 0, nullptr, 0x10), 0x10);
    EXPECT_EQ(mem_size(h), 0xFFE0u);
    EXPECT_EQ(util_splice_block(h, -1, 0, 0, nullptr, 1), -1);
    EXPECT_EQ(mem_size(h), 0xFFE0u);
    mem_free(h);
}

TEST(Util, Crc32IsTheStandardOne) {
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {{"", 0u}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u}};
    for (const auto& c : cases)
        EXPECT_EQ(util_crc32(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
}

TEST(Util, SumWordsIsTheSavedStateChecksum) {
    uint8_t b[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(util_sum_words(nullptr, 4), 4u);  // 4 bytes: the buffer is not read
    EXPECT_EQ(util_sum_words(nullptr, 0), 0u);
    EXPECT_EQ(util_sum_words(b, 5), (5u + 1) | 5u);
    EXPECT_EQ(util_sum_words(b, 8), (8u + 1) | 8u);  // the last word is left out
    // The sum starts as the length, then each step adds a word and ORs in the count of bytes left:
    // (12 + 1) | 12 = 13, then (13 + 2) | 8 = 15. With 4 bytes left it stops, so the 0xFFFFFFFF
    // word has no effect.
    uint32_t s = (12u + 1) | 12u;
    s = (s + 2) | 8u;
    EXPECT_EQ(util_sum_words(b, 12), s);
}

class UtilQueue : public ::testing::Test {
  protected:
    void SetUp() override { win::queue::reset(); }
    void TearDown() override {
        win::queue::reset();
        // Resetting the queue does not release keys, as the mouse test shows, so a key left down
        // here would leak into the next test.
        for (int vk : {win::VK_CONTROL, win::VK_CANCEL, win::VK_LBUTTON}) win::input::async_key(vk, false);
    }
};

// Key messages are drained even behind the Escape, so 'B' goes too, while WM_USER stays for the
// normal loop.
TEST_F(UtilQueue, EscapePendingRemovesKeysOnly) {
    win::PostMessageA(nullptr, win::WM_KEYDOWN, 'A', 0);
    win::PostMessageA(nullptr, win::WM_USER, 0, 0);
    win::PostMessageA(nullptr, win::WM_KEYUP, 'A', 0);
    EXPECT_EQ(util_escape_pending(nullptr), 0);
    EXPECT_TRUE(util_message_waiting());
    win::MSG m;
    ASSERT_TRUE(win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(m.message, win::WM_USER);
    EXPECT_FALSE(util_message_waiting());
    win::PostMessageA(nullptr, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    win::PostMessageA(nullptr, win::WM_KEYDOWN, 'B', 0);
    EXPECT_EQ(util_escape_pending(nullptr), 1);
    EXPECT_FALSE(util_message_waiting());
}

// Ctrl alone is no break; the Break key must be down as well. By the end the key and mouse button
// messages are consumed and WM_USER remains.
TEST_F(UtilQueue, UserBreakNeedsCtrlAndBreak) {
    win::PostMessageA(nullptr, win::WM_KEYDOWN, 'A', 0);
    win::PostMessageA(nullptr, win::WM_LBUTTONDOWN, 0, 0);
    win::PostMessageA(nullptr, win::WM_NCLBUTTONDOWN, 0, 0);
    win::PostMessageA(nullptr, win::WM_USER, 0, 0);
    win::input::async_key(win::VK_CONTROL, true);
    EXPECT_EQ(util_user_break(), 0);
    win::input::async_key(win::VK_CANCEL, true);
    EXPECT_EQ(util_user_break(), 1);
    win::MSG m;
    ASSERT_TRUE(win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE));
    EXPECT_EQ(m.message, win::WM_USER);
    EXPECT_FALSE(util_message_waiting());
}

// A waiting button message, such as a release or a non-client double click, ends the press even
// while the key state still says down. A mouse move does not.
TEST_F(UtilQueue, MouseStillDown) {
    EXPECT_EQ(util_mouse_still_down(), 0);
    win::input::async_key(win::VK_LBUTTON, true);
    EXPECT_EQ(util_mouse_still_down(), 1);
    win::PostMessageA(nullptr, win::WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(util_mouse_still_down(), 0);
    win::queue::reset();
    win::PostMessageA(nullptr, win::WM_NCLBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(util_mouse_still_down(), 0);
    win::queue::reset();
    win::PostMessageA(nullptr, win::WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(util_mouse_still_down(), 1);
}

TEST(Util, Beeps) {
    unsigned before = win::system::beep_count();
    util_beep(0x30);
    EXPECT_EQ(win::system::last_beep(), 0x30u);
    util_beep_default();
    EXPECT_EQ(win::system::last_beep(), 0xFFFFFFFFu);
    EXPECT_EQ(win::system::beep_count(), before + 2);
}

TEST(Util, SystemNames) {
    // Platform 2 sets nt, 1 sets win95 and 0 sets win32s. A minor version of 10 prints as 4.1, yet
    // the minor field keeps 10.
    struct Case {
        uint32_t platform, major, minor;
        std::string name;
        int nt, win95, win32s;
    } cases[] = {{2, 4, 0, "Windows NT (4.0)", 1, 0, 0},
                 {1, 4, 10, "Windows 95 (4.1)", 0, 1, 0},
                 {1, 4, 3, "Windows 95 (4.3)", 0, 1, 0},
                 {0, 3, 11, "Win32s on Windows 3.11", 0, 0, 1},
                 {2, 3, 51, "Windows NT (3.51)", 1, 0, 0}};
    for (const Case& c : cases) {
        OsInfo info;
        util_os_describe(&info, c.platform, c.major, c.minor);
        EXPECT_EQ(std::string(info.name), c.name);
        EXPECT_EQ(info.name_length, static_cast<int32_t>(c.name.size()));
        EXPECT_EQ(info.nt, c.nt);
        EXPECT_EQ(info.win95, c.win95);
        EXPECT_EQ(info.win32s, c.win32s);
        EXPECT_EQ(info.minor, static_cast<int32_t>(c.minor));
    }
    // The layer presents itself as Windows NT 4.0: the new shell.
    EXPECT_STREQ(util_os_info()->name, "Windows NT (4.0)");
    EXPECT_TRUE(util_is_nt());
    EXPECT_TRUE(util_is_new_shell());
    EXPECT_TRUE(util_is_new_shell_ui());
}

TEST(Util, VersionText) {
    char buf[64];
    util_version_text(buf, sizeof buf);
    EXPECT_STREQ(buf, "3.5.2 (32-bit)");
    util_version_text(buf, 6);
    EXPECT_STREQ(buf, "3.5.2");
}

// --- BI_RLE8 --------------------------------------------------------------------------------

win::BITMAPINFOHEADER bitmap(int32_t w, int32_t h) {
    win::BITMAPINFOHEADER b{};
    b.biSize = sizeof b;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = 8;
    return b;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& data, int32_t w, int32_t h, int* ok = nullptr) {
    // Rows are padded to a multiple of 4 bytes: width 3 gives 4, width 5 gives 8. The 0xEE fill
    // then shows which bytes were not written, padding included.
    uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
    std::vector<uint8_t> out(stride * static_cast<uint32_t>(h), 0xEE);
    win::BITMAPINFOHEADER header = bitmap(w, h);
    int r = util_rle8_unpack(data.data(), static_cast<uint32_t>(data.size()), out.data(), out.size(), &header);
    if (ok) *ok = r;
    return out;
}

TEST(Util, Rle8Decodes) {
    // 5 x 2: a run and an absolute stretch on the first row, a delta into the second.
    std::vector<uint8_t> data = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 2, 9, 0, 1};
    // 3, 7 draws three sevens; 0, 3 opens three literal bytes, of which 1 and 2 fit the five
    // columns, and a pad byte follows. 0, 0 ends the row, 0, 2, 1, 0 moves one column right, and
    // 2, 9 fills bytes 9 and 10.
    std::vector<uint8_t> out = unpack(data, 5, 2);
    std::vector<uint8_t> expect = {7, 7, 7, 1, 2, 0xEE, 0xEE, 0xEE,  // 3 of the absolute 3 fit
                                   0xEE, 9, 9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(out, expect);
}

TEST(Util, Rle8ClipsEverythingToTheBitmap) {
    struct Case {
        std::vector<uint8_t> data;
        std::vector<uint8_t> expect;  // a 3 x 2 bitmap, stride 4
    } cases[] = {
        // A run longer than the row stops at its end.
        {{200, 1, 0, 1}, {1, 1, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // A delta past the bitmap: nothing more is drawn.
        {{0, 2, 0, 50, 2, 5, 0, 1}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // A delta to the right of the row: later pixels there are dropped.
        {{0, 2, 200, 0, 2, 5, 0, 0, 1, 6}, {0xEE, 0xEE, 0xEE, 0xEE, 6, 0xEE, 0xEE, 0xEE}},
        // Too many lines.
        {{1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4}, {1, 0xEE, 0xEE, 0xEE, 2, 0xEE, 0xEE, 0xEE}},
        // An absolute stretch cut short by the data.
        {{0, 9, 4, 5}, {4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // A delta cut short by the data.
        {{1, 1, 0, 2, 1}, {1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // An odd last byte.
        {{2, 3, 0}, {3, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) EXPECT_EQ(unpack(c.data, 3, 2), c.expect);
}

TEST(Util, Rle8RefusesBadSizes) {
    std::vector<uint8_t> data = {1, 1, 0, 1};
    std::vector<uint8_t> small(7);
    // A 3 x 2 bitmap needs 4 * 2 = 8 bytes, one more than the buffer has. The same data succeeds
    // below with 8 bytes, so the refusal comes from the sizes and not from the stream.
    const win::BITMAPINFOHEADER bad[] = {bitmap(3, 2), bitmap(3, -2), bitmap(0, 1)};
    for (const auto& h : bad) EXPECT_EQ(util_rle8_unpack(data.data(), 4, small.data(), small.size(), &h), 0);
    EXPECT_EQ(util_rle8_unpack(data.data(), 4, small.data(), small.size(), nullptr), 0);
    int ok = 0;
    unpack(data, 3, 2, &ok);
    EXPECT_EQ(ok, 1);
}

} // namespace
