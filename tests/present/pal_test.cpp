// Palettes: checksums, fitting around the static colours, the default palettes, snapshots.
#include "base/bytes.h"
#include "present/pal.h"
#include "present/scr.h"
#include "platform/screen.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a LOGPALETTE as raw bytes: the version 0x300, the number of entries and four bytes per
// entry. Writing it in little-endian order lets the tests compare whole blocks byte by byte.
Bytes logpalette(const std::vector<win::PALETTEENTRY>& entries) {
    Bytes b(4);
    put_le16(b.data(), 0x300);
    put_le16(b.data() + 2, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) b.insert(b.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
    return b;
}

// Copies the block, so the caller can free it at once and still check the contents. The block
// itself stays with the caller.
Bytes bytes_of(MemHandle block) {
    Bytes out(mem_size(block));
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    std::copy(p, p + out.size(), out.begin());
    win::GlobalUnlock(block);
    return out;
}

win::PALETTEENTRY palette_entry(const Bytes& lp, int i) {
    // Entry i starts after the 4-byte header, so entry 255 starts at byte 1024. The index is not
    // checked and must be below the entry count.
    const uint8_t* e = lp.data() + 4 + 4 * i;
    return {e[0], e[1], e[2], e[3]};
}

// Runs the tests on a 256-colour screen, where palettes have an effect, and puts the 32-bit screen
// back afterwards. pal_init_system follows each change of the screen. The piece is cleared at the
// end because the tests pass a local PalPiece that no longer exists by then.
class Pal8 : public ::testing::Test {
  protected:
    void SetUp() override {
        win::wm::reset_all();
        ASSERT_TRUE(win::screen_configure(640, 480, 8));
        pal_init_system();
    }
    void TearDown() override {
        pal_delete_current();
        pal_set_piece(nullptr);
        win::wm::reset_all();
        win::screen_configure(1024, 768, 32);
        pal_init_system();
    }
};

} // namespace

TEST(PalChecksum, KnownPaletteAndResourcePalette) {
    Bytes lp = logpalette({{1, 2, 3, 0}, {250, 128, 7, 4}});
    // The expected value equals the XOR of the three 4-byte groups, each read with its first and
    // third byte exchanged: 0x02030000 ^ 0x03020100 ^ 0x0780FA04 = 0x0681FB04.
    EXPECT_EQ(pal_checksum(lp.data(), static_cast<uint32_t>(lp.size())), 0x0681FB04u);
    MemHandle block = pal_load_default();
    ASSERT_NE(block, nullptr);
    Bytes def = bytes_of(block);
    mem_free(block);
    EXPECT_EQ(get_le16(def.data() + 2), 256);
    EXPECT_EQ(pal_checksum(def.data(), static_cast<uint32_t>(def.size())), 0x30001u);
}

TEST(PalFit, NoPaletteDeviceChangesNothing) {
    Bytes lp = logpalette({{1, 2, 3, 0}, {1, 2, 3, 0}});
    // A device size of 0 means there is no palette to fit to, so even the duplicate entry stays.
    // The result is a block of its own, which the caller frees.
    MemHandle fit = pal_merge_static(lp.data(), static_cast<uint32_t>(lp.size()), 0, nullptr, 0, 1);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(bytes_of(fit), lp);
    mem_free(fit);
    Bytes damaged = lp;
    // The header promises two entries, 12 bytes in all, but only 9 are left, so the result is
    // null.
    damaged.resize(9);
    EXPECT_EQ(pal_merge_static(damaged.data(), 9, 256, nullptr, 0, 0), nullptr);
}

// The five entries become 256. Black and white equal the ends and one (10, 20, 30) is a duplicate,
// so only two colours remain for the indices 1 and 2. The indices after them are filled with
// black.
TEST(PalFit, WithoutStaticColoursBlackAndWhiteTakeTheEnds) {
    Bytes lp = logpalette({{0, 0, 0, 0}, {10, 20, 30, 0}, {10, 20, 30, 0}, {255, 255, 255, 0}, {40, 50, 60, 0}});
    MemHandle fit = pal_merge_static(lp.data(), static_cast<uint32_t>(lp.size()), 256, nullptr, 0, 0);
    Bytes f = bytes_of(fit);
    mem_free(fit);
    EXPECT_EQ(get_le16(f.data() + 2), 256);
    EXPECT_EQ(palette_entry(f, 0).peRed, 0);
    EXPECT_EQ(palette_entry(f, 255).peRed, 255);
    EXPECT_EQ(palette_entry(f, 255).peFlags, 0);
    // Duplicates and colours equal to a static one are gone; the rest follow index 0.
    EXPECT_EQ(palette_entry(f, 1).peRed, 10);
    EXPECT_EQ(palette_entry(f, 1).peFlags, win::PC_NOCOLLAPSE);
    EXPECT_EQ(palette_entry(f, 2).peRed, 40);
    EXPECT_EQ(palette_entry(f, 3).peRed, 0);
}

TEST(PalFit, FullPaletteLosesTheColoursNearestTheStatics) {
    std::vector<win::PALETTEENTRY> many;
    // The blue value 77 keeps every entry different from black and white, so none is dropped as
    // equal. With 254 places between the ends, two of the 256 colours have to go.
    for (int i = 0; i < 256; ++i) many.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2 + 1), 77, 0});
    Bytes lp = logpalette(many);
    MemHandle fit = pal_merge_static(lp.data(), static_cast<uint32_t>(lp.size()), 256, nullptr, 0, 0);
    Bytes f = bytes_of(fit);
    mem_free(fit);
    // Black is nearest (0, 1, 77), white nearest (255, 128, 77): both are given up.
    std::set<int> reds;
    for (int i = 1; i < 255; ++i) reds.insert(palette_entry(f, i).peRed);
    EXPECT_EQ(reds.size(), 254u);
    EXPECT_EQ(reds.count(0), 0u);
    EXPECT_EQ(reds.count(255), 0u);
    EXPECT_EQ(palette_entry(f, 1).peRed, 1);
}

// Half of the four static colours go to each end: indices 0 and 1, and 14 and 15 of 16. The entry
// (128, 0, 0) is already static and is not repeated, so (5, 6, 7) takes the first free index, 2.
TEST(PalFit, KeptStaticColoursStayAtBothEnds) {
    win::PALETTEENTRY statics[4] = {{0, 0, 0, 0}, {128, 0, 0, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}};
    Bytes lp = logpalette({{128, 0, 0, 0}, {5, 6, 7, 0}});
    MemHandle fit = pal_merge_static(lp.data(), static_cast<uint32_t>(lp.size()), 16, statics, 4, 1);
    Bytes f = bytes_of(fit);
    mem_free(fit);
    ASSERT_EQ(get_le16(f.data() + 2), 16);
    EXPECT_EQ(palette_entry(f, 1).peRed, 128);
    EXPECT_EQ(palette_entry(f, 2).peRed, 5);
    EXPECT_EQ(palette_entry(f, 14).peRed, 192);
    EXPECT_EQ(palette_entry(f, 15).peRed, 255);
}

TEST_F(Pal8, InstallSelectsAndTheChecksumIsTheFittedOnes) {
    ASSERT_EQ(pal_install_default(), 1);
    EXPECT_NE(pal_get_current(), nullptr);
    EXPECT_TRUE(pal_is_default());
    EXPECT_EQ(pal_get_entry_count(pal_get_current()), 256);
    // The entries are read back from the installed palette, so the checksum must describe the
    // fitted colours and not the block they came from.
    MemHandle block = pal_entries_to_block(pal_get_current());
    Bytes b = bytes_of(block);
    mem_free(block);
    EXPECT_EQ(pal_checksum(b.data(), static_cast<uint32_t>(b.size())), pal_get_checksum());
}

TEST_F(Pal8, SnapshotOfTheDefaultRestoresTheDefault) {
    ASSERT_EQ(pal_install_default(), 1);
    uint32_t size = 0;
    MemHandle snap = pal_save_state(&size);
    Bytes s = bytes_of(snap);
    mem_free(snap);
    // The default palette is saved as a header only, 10 bytes with an entry count of 0 at offset
    // 8. Restoring such a snapshot installs the default again.
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(get_le16(s.data() + 8), 0);
    Bytes custom = logpalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    MemHandle c = mem_alloc_copy(custom.data(), static_cast<uint32_t>(custom.size()));
    ASSERT_EQ(pal_install(c, 1), 1);
    // pal_install leaves the block with the caller, who frees it here while the palette stays in
    // use.
    mem_free(c);
    EXPECT_FALSE(pal_is_default());
    pal_restore_state(s.data(), size);
    EXPECT_TRUE(pal_is_default());
}

TEST_F(Pal8, SnapshotOfAPaletteRestoresItsEntries) {
    Bytes custom = logpalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    MemHandle c = mem_alloc_copy(custom.data(), static_cast<uint32_t>(custom.size()));
    ASSERT_EQ(pal_install(c, 1), 1);
    mem_free(c);
    uint32_t checksum = pal_get_checksum();
    uint32_t size = 0;
    MemHandle snap = pal_save_state(&size);
    Bytes s = bytes_of(snap);
    mem_free(snap);
    // The snapshot holds the 256 fitted entries, not the two that were passed in, after its 10
    // bytes of header.
    EXPECT_EQ(size, 10u + 4u * 256u);
    // Another palette has to be installed in between, or the restore would have nothing to change.
    pal_install_default();
    pal_restore_state(s.data(), size);
    EXPECT_FALSE(pal_is_default());
    EXPECT_EQ(pal_get_checksum(), checksum);
}

TEST_F(Pal8, DamagedSnapshotsFallBackToTheDefault) {
    Bytes custom = logpalette({{1, 2, 3, 0}});
    // A snapshot starts with a 16-bit zero and a 32-bit value, followed by a LOGPALETTE. Its
    // version is thus at offset 6, its count at 8 and its entries from 10 on, which is where the
    // damaged copies below are changed.
    Bytes good(6);
    put_le16(good.data(), 0);
    put_le32(good.data() + 2, 1);
    good.insert(good.end(), custom.begin(), custom.end());
    std::vector<Bytes> damaged;
    Bytes wrong_head = good;
    wrong_head[0] = 7;
    Bytes wrong_version = good;
    wrong_version[7] = 9;
    Bytes short_entries(good.begin(), good.end() - 1);
    Bytes long_count = good;
    put_le16(long_count.data() + 8, 300);
    damaged = {wrong_head, wrong_version, short_entries, long_count, Bytes{0, 0}};
    for (const Bytes& d : damaged) {
        // The custom palette is installed anew for each copy. Otherwise the default from the round
        // before would still be there and the check would prove nothing.
        MemHandle c = mem_alloc_copy(custom.data(), static_cast<uint32_t>(custom.size()));
        pal_install(c, 1);
        mem_free(c);
        ASSERT_FALSE(pal_is_default());
        pal_restore_state(d.data(), static_cast<uint32_t>(d.size()));
        EXPECT_TRUE(pal_is_default());
    }
    pal_restore_state(nullptr, 0);
    EXPECT_TRUE(pal_is_default());
    // The undamaged snapshot is accepted, which shows that the copies were refused because of
    // their changes.
    pal_restore_state(good.data(), static_cast<uint32_t>(good.size()));
    EXPECT_FALSE(pal_is_default());
}

TEST_F(Pal8, PiecePaletteAndColours) {
    EXPECT_EQ(pal_get_background_color(), 0xFFFFFFu);
    EXPECT_EQ(pal_get_transparent_color(), 0xFF00FFu);
    Bytes lp = logpalette({{9, 8, 7, 0}});
    PalPiece piece{};
    piece.has_background = true;
    piece.background = 0x123456;
    piece.palette = lp.data();
    piece.palette_length = static_cast<uint32_t>(lp.size());
    pal_set_piece(&piece);
    EXPECT_EQ(pal_get_background_color(), 0x123456u);
    EXPECT_EQ(pal_get_transparent_color(), 0xFF00FFu);
    MemHandle def = pal_load_default();
    // A palette in the piece takes the place of the built-in default and is returned as it is,
    // with its single entry and not yet fitted.
    EXPECT_EQ(bytes_of(def), lp);
    mem_free(def);
    // The system window colour wins over the piece's own background, which is still set.
    piece.system_window_color = true;
    pal_set_piece(&piece);
    EXPECT_EQ(pal_get_background_color(), win::GetSysColor(win::COLOR_WINDOW));
}

TEST_F(Pal8, TakingTheStaticColoursAndGivingThemBack) {
    win::HWND w = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                       nullptr, nullptr, nullptr);
    scr_attach_window(w);
    PalPiece piece{};
    piece.whole_palette = true;
    pal_set_piece(&piece);
    // COLOR_WINDOW + 1 is 6, the colour that is checked for black below, so its old value must be
    // read before the static colours are taken.
    win::COLORREF before = win::GetSysColor(win::COLOR_WINDOW + 1);
    ASSERT_EQ(pal_install_default(), 1);
    EXPECT_EQ(pal_get_keep_static(), 0);
    // Installing with whole_palette only settles that the static colours are not kept. They are
    // checked as taken after this call, which stands for the window getting the palette.
    pal_on_query_new_palette();
    EXPECT_TRUE(pal_static_taken());
    win::HDC dc = win::GetDC(w);
    EXPECT_EQ(win::GetSystemPaletteUse(dc), win::SYSPAL_NOSTATIC);
    // Colour 6 (bit 6 of 0x10DA3B is 0) becomes black, colour 5 (bit 5 set) white.
    EXPECT_EQ(win::GetSysColor(6), 0u);
    EXPECT_EQ(win::GetSysColor(5), 0xFFFFFFu);
    // Losing the activation has to undo both changes, the use of the system palette and the system
    // colours, as other programs share them.
    pal_on_deactivate();
    EXPECT_FALSE(pal_static_taken());
    EXPECT_EQ(win::GetSystemPaletteUse(dc), win::SYSPAL_STATIC);
    EXPECT_EQ(win::GetSysColor(win::COLOR_WINDOW + 1), before);
    win::ReleaseDC(w, dc);
    // The window is detached before it is destroyed, so the screen code is not left with a dead
    // handle.
    scr_detach_window();
    win::DestroyWindow(w);
}
