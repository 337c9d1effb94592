// Bitmap elements by ink and image depth, drawn directly and through cached device
// bitmaps: the raster operations and masks of each ink, and the same pixels both ways.
#include "present/pig_image.h"

#include "builder/bitmap.h"
#include "present/gfx_canvas.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win;
using gfx_test::Canvas;

namespace {

// Checks bitmap drawing pixel by pixel against results worked out from a second, plain statement
// of the ink rules. An Element keeps a small picture both encoded and as raw pixels; the encoded
// form goes through image_of and table_block into the draw calls, and the raw pixels go through
// rule and apply to give the expected colours. The main test draws each combination directly and
// from cached bitmaps and wants both results equal. The later tests cover refusals, clipping, the
// one-bit layouts, palette indices and the mask walk. The memory hook and background colour
// outlive a draw call, so their test puts them back.
constexpr int kImageWidth = 4, kImageHeight = 2;
constexpr COLORREF kFill = RGB(0x20, 0x90, 0x40), kFillBk = RGB(0xF0, 0xE0, 0xD0);

// One picture in two forms: image and mask are what the code under test reads, the other vectors
// are what the expected pixels are computed from. Pixels run row by row from the top, so pixel i
// lies at column i % 4 of row i / 4.
struct Element {
    std::vector<uint8_t> image;  // header and bits
    std::vector<uint8_t> mask;   // header, two entries, bits
    std::vector<uint32_t> table; // the walk's colours (0x00RRGGBB)
    std::vector<uint8_t> indices;  // per pixel, for 1 and 8 bits
    std::vector<uint32_t> rgb;     // per pixel colour of deeper images
    std::vector<uint8_t> opaque;
};

Element element(int bits, bool white_entry) {
    Element e;
    builder::Pixels p;
    p.width = kImageWidth;
    p.height = kImageHeight;
    builder::BitmapFormat f;
    f.bits = bits;
    if (bits == 1) {
        // Without a white entry no pixel can count as transparent by its colour, which changes
        // what inks 1 and 3 do to a one-bit image.
        f.table = white_entry ? std::vector<uint32_t>{0xFFFFFF, 0x000000} : std::vector<uint32_t>{0xFF0000, 0x0000FF};
        e.indices = {0, 1, 1, 0, 1, 0, 0, 1};
    } else {
        f.table = {0xFFFFFF, 0x000000, 0x3366CC, 0xC08020};
        e.indices = {0, 1, 2, 3, 3, 2, 1, 0};
    }
    // The colours must be looked up before the next line empties the table for 24 bits. A
    // true-colour image thus shows the same colours as the 8-bit one but is encoded without a
    // table.
    for (uint8_t i : e.indices) p.rgb.push_back(f.table[i]);
    if (bits == 24) f.table.clear();
    builder::EncodedBitmap enc;
    EXPECT_TRUE(builder::encode_bitmap(p, f, &enc, nullptr));
    e.image = enc.bare();
    e.table = bits == 24 ? std::vector<uint32_t>{} : f.table;
    e.rgb = p.rgb;
    // Pixels 2 and 4 are transparent. In the deeper images they are coloured 0x3366CC and
    // 0xC08020, not white, so a transparent pixel still leaves a trace when the image is combined
    // with SRCAND.
    e.opaque = {1, 1, 0, 1, 0, 1, 1, 1};
    builder::EncodedBitmap m;
    EXPECT_TRUE(builder::encode_mask(kImageWidth, kImageHeight, e.opaque, builder::BITMAP_RGB, &m, nullptr));
    e.mask = m.packed();
    return e;
}

// Lays the colours out from byte 40 on, four bytes each in the order blue, green, red, zero:
// 0x3366CC as entry 2 becomes CC 66 33 00 at byte 48. The 40 bytes before them stay zero. The
// caller frees the block with mem_free.
MemHandle table_block(const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> bytes(PIG_TABLE_BLOCK_SIZE, 0);
    for (size_t i = 0; i < colours.size(); ++i) {
        bytes[40 + 4 * i] = static_cast<uint8_t>(colours[i]);
        bytes[41 + 4 * i] = static_cast<uint8_t>(colours[i] >> 8);
        bytes[42 + 4 * i] = static_cast<uint8_t>(colours[i] >> 16);
    }
    return mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The offsets say where the bits start: 40 for an image stored as header and bits, 48 for a mask
// with two 4-byte entries in between. The source is the whole picture, so the size of dst alone
// decides the stretch.
PigImage image_of(const Element& e, bool with_mask, RECT dst) {
    PigImage img{};
    EXPECT_EQ(pig_bitmap_at(e.image.data(), e.image.size(), 40, &img.image), 1);
    img.has_mask = with_mask;
    if (with_mask) {
        EXPECT_EQ(pig_bitmap_at(e.mask.data(), e.mask.size(), 48, &img.mask), 1);
    }
    img.source = RECT{0, 0, kImageWidth, kImageHeight};
    img.destination = dst;
    return img;
}

// A background of varied colours, so that each raster operation shows.
void paint_background(Canvas& c) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) SetPixelV(c.dc, x, y, RGB(0x31 * x, 0x55 + 9 * y, 0xA7 ^ (x * y)));
}

// Table colours hold red in the high byte, a COLORREF holds it in the low one: 0x3366CC becomes
// 0xCC6633.
COLORREF swap_rb(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The ink table, stated independently: the mask pass ('m' the element's mask, 'i' the
// image with white entries as transparent, '-' none) and the image's operation.
struct Rule {
    char mask;
    DWORD rop;  // 0: no image pass
};

// For one-bit images the element's own mask counts only with ink 0; inks 1 and 3 take theirs from
// the image's white entry. In deeper images inks 0 and 1 follow the same rule. Inks 4 and 5 fall
// through to a plain copy.
Rule rule(int bits, int ink, bool has_mask, bool white_entry) {
    if (bits == 1) {
        if (ink == 0) return has_mask ? Rule{'m', SRCAND} : Rule{'-', SRCCOPY};
        if (ink == 1) return white_entry ? Rule{'i', SRCAND} : Rule{'-', SRCCOPY};
        // No image pass follows, so the pixels that are not transparent end up white, whatever the
        // fill colours are.
        if (ink == 3) return Rule{'i', 0};
        if (ink == 2) return Rule{'-', 0x990066};
        return Rule{'-', SRCCOPY};
    }
    if (ink == 0 || ink == 1) return has_mask ? Rule{'m', SRCAND} : Rule{'-', SRCCOPY};
    if (ink == 2) return Rule{'-', 0x990066};
    if (ink == 3) return Rule{'-', 0xBB0226};
    return Rule{'-', SRCCOPY};
}

// Computes one pixel of a raster operation on 24-bit colours. The inverting cases clear the top
// byte again, since the canvas colours they are compared with have it zero: 0x00000F and 0x00003C
// under 0x990066 give 0xFFFFCC.
uint32_t apply(DWORD rop, uint32_t s, uint32_t d) {
    switch (rop) {
    case SRCCOPY: return s;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case 0x990066: return ~(s ^ d) & 0xFFFFFF;
    case 0xBB0226: return (~s | d) & 0xFFFFFF;
    default: return d;
    }
}

} // namespace

TEST(PigImage, InkByDepthTableDirectAndCachedAlike) {
    const RECT dst{3, 2, 3 + kImageWidth * 2, 2 + kImageHeight * 2};  // stretched 2:1
    for (int bits : {1, 8, 24})
        for (bool white_entry : {true, false}) {
            // Only the one-bit table depends on white_entry, so the deeper images would just
            // repeat the same case.
            if (bits != 1 && !white_entry) continue;
            Element e = element(bits, white_entry);
            for (int ink = 0; ink <= 5; ++ink)
                for (bool with_mask : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, ink " << ink << ", mask " << with_mask
                                                    << ", white entry " << white_entry);
                    MemHandle table = table_block(e.table);
                    PigInk pi{ink, kFill, kFillBk, table, 0, 0};
                    PigImage img = image_of(e, with_mask, dst);
                    Canvas direct(16, 8), cached(16, 8), before(16, 8);
                    paint_background(direct);
                    paint_background(cached);
                    paint_background(before);
                    ASSERT_EQ(pig_draw_image(direct.dc, &pi, &img, &dst), 0);

                    BitmapCacheEntry entry;
                    ASSERT_EQ(pig_make_cache_entry(&pi, &img, &entry), 0);
                    CacheDcPair pair;
                    ASSERT_EQ(cache_make_dc_pair(&pair), 1);
                    SelectObject(pair.image_dc, entry.image);
                    if (entry.mask) SelectObject(pair.mask_dc, entry.mask);
                    ASSERT_EQ(pig_masked_blit(cached.dc, &dst, &entry, &pair), 0);
                    // The pair goes first because GDI does not delete a bitmap that is still
                    // selected into a device context.
                    cache_free_dc_pair(&pair);
                    DeleteObject(entry.image);
                    if (entry.mask) DeleteObject(entry.mask);
                    mem_free(table);

                    Rule r = rule(bits, ink, with_mask, white_entry);
                    for (int y = 0; y < direct.height; ++y)
                        for (int x = 0; x < direct.width; ++x) {
                            // Compared over the whole canvas, so a stray pixel outside dst in
                            // either path fails as well.
                            ASSERT_EQ(direct.at(x, y), cached.at(x, y)) << x << "," << y;
                            uint32_t d = before.at(x, y);
                            uint32_t want = d;
                            if (x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom) {
                                // Each source pixel covers a 2 by 2 square. Canvas point (6, 5)
                                // gives 3 / 2 * 4 + 3 / 2 = 5, the second pixel of the lower row.
                                int i = (y - dst.top) / 2 * kImageWidth + (x - dst.left) / 2;
                                // Opaque pixels turn white here, so the SRCAND pass that follows
                                // leaves exactly the image colour. Transparent ones keep the
                                // background, which that pass then combines with the image: they
                                // come out as s & d, not as d.
                                if (r.mask == 'm') want = apply(SRCPAINT, e.opaque[i] ? 0xFFFFFF : 0, want);
                                if (r.mask == 'i') {
                                    bool transparent = e.table[e.indices[i]] == 0xFFFFFF;
                                    want = apply(SRCPAINT, transparent ? 0 : 0xFFFFFF, want);
                                }
                                // A one-bit image is drawn in the ink's two colours, set bits in
                                // kFill and clear bits in kFillBk; its table serves only to find
                                // the white entry.
                                uint32_t s = bits == 1 ? (e.indices[i] ? kFill : kFillBk) : swap_rb(e.rgb[i]);
                                if (r.rop) want = apply(r.rop, s, want);
                            }
                            ASSERT_EQ(direct.at(x, y), want) << x << "," << y;
                        }
                }
        }
}

TEST(PigImage, FreshTableDrawsOnlyTrueColour) {
    Element e = element(8, true);
    MemHandle table = table_block({});
    // The fifth member is 1 here and 0 in the other tests. With it the 8-bit image, which needs
    // the table, is refused with 4 on both paths, while the 24-bit image still draws.
    PigInk pi{0, kFill, kFillBk, table, 1, 0};
    RECT dst{0, 0, kImageWidth, kImageHeight};
    PigImage img = image_of(e, false, dst);
    Canvas c(8, 4);
    EXPECT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 4);
    BitmapCacheEntry entry;
    EXPECT_EQ(pig_make_cache_entry(&pi, &img, &entry), 4);
    Element deep = element(24, true);
    PigImage img24 = image_of(deep, false, dst);
    EXPECT_EQ(pig_draw_image(c.dc, &pi, &img24, &dst), 0);
    // Pixel 1 is black and a new canvas is white, so this shows that the true-colour image really
    // reached it.
    EXPECT_EQ(c.at(1, 0), 0u);
    mem_free(table);
}

// A 2:1 vertical stretch clipped to its lower half draws the lower source row only,
// and nothing outside the visible part.
TEST(PigImage, ClippedStretchTransfersOnlyTheVisibleRows) {
    Element e = element(24, true);
    MemHandle table = table_block({});
    PigInk pi{0, kFill, kFillBk, table, 0, 0};
    // The destination is 4 rows high for 2 source rows, so rows 2 and 3 show source row 1. Passing
    // lower as the visible part must keep that scale and not squeeze the whole picture into two
    // rows.
    RECT dst{0, 0, kImageWidth, 2 * kImageHeight}, lower{0, kImageHeight, kImageWidth, 2 * kImageHeight};
    PigImage img = image_of(e, false, dst);
    Canvas c(8, 8);
    PatBlt(c.dc, 0, 0, 8, 8, BLACKNESS);
    ASSERT_EQ(pig_draw_image(c.dc, &pi, &img, &lower), 0);
    for (int x = 0; x < kImageWidth; ++x) {
        EXPECT_EQ(c.at(x, 0), 0u);
        EXPECT_EQ(c.at(x, kImageHeight + 1), swap_rb(e.rgb[kImageWidth + x]));
        EXPECT_EQ(c.at(x, 2 * kImageHeight - 1), swap_rb(e.rgb[kImageWidth + x]));
    }
    mem_free(table);
}

TEST(PigImage, OneBitLayoutsDrawLikePlainBits) {
    std::vector<uint8_t> opaque = {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
    RECT dst{0, 0, 6, 2};
    std::vector<COLORREF> first;
    for (uint32_t comp : {builder::BITMAP_RGB, builder::BITMAP_MONO_RLE4, builder::BITMAP_MONO_RLE8}) {
        builder::EncodedBitmap m;
        // The mask encoder supplies the one-bit picture here, and the result is read as an image:
        // opaque pixels are set bits and come out in kFill. The runs of 1, 2 and 3 pixels give the
        // packed layouts runs of differing length.
        ASSERT_TRUE(builder::encode_mask(6, 2, opaque, comp, &m, nullptr));
        std::vector<uint8_t> bare = m.bare();
        MemHandle table = table_block({0xFFFFFF, 0});
        PigInk pi{0, kFill, kFillBk, table, 0, 0};
        PigImage img{};
        ASSERT_EQ(pig_bitmap_at(bare.data(), bare.size(), 40, &img.image), 1);
        img.source = RECT{0, 0, 6, 2};
        img.destination = dst;
        Canvas c(6, 2);
        ASSERT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 0);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(c.at(i % 6, i / 6), opaque[static_cast<size_t>(i)] ? kFill : kFillBk) << comp;
        mem_free(table);
    }
}

TEST(PigImage, ShortBitsAndEmptyRects) {
    Element e = element(8, true);
    // The loss is in the bits, not in the header: pig_bitmap_at still accepts the image, and the
    // draw call is what answers 15.
    e.image.resize(e.image.size() - 3);
    MemHandle table = table_block(e.table);
    PigInk pi{0, kFill, kFillBk, table, 0, 0};
    RECT dst{0, 0, kImageWidth, kImageHeight};
    PigImage img = image_of(e, false, dst);
    Canvas c(8, 4);
    EXPECT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 15);
    img.destination = RECT{0, 0, 0, 5};
    EXPECT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 0);
    img.destination = dst;
    // The bits are still too short, yet an empty rectangle gives 0: with nothing to transfer, the
    // missing bytes do not matter.
    img.source = RECT{2, 0, 2, 2};
    EXPECT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 0);
    EXPECT_EQ(c.count_not_white(RECT{0, 0, 8, 4}), 0);
    mem_free(table);
}

TEST(PigImage, MemoryHookAndBackgroundColour) {
    EXPECT_EQ(pig_call_memory_hook(), 0);
    static int calls;
    // The counter is static so that the hook can use it without a capture, and it keeps its value
    // if the test is repeated in one process, hence the reset.
    calls = 0;
    pig_set_memory_hook([] { return ++calls < 3 ? 1 : 0; });
    EXPECT_EQ(pig_call_memory_hook(), 1);
    pig_set_memory_hook(nullptr);
    COLORREF old = pig_set_background_color(RGB(1, 2, 3));
    EXPECT_EQ(old, RGB(255, 255, 255));
    EXPECT_EQ(pig_set_background_color(old), RGB(1, 2, 3));
}

// After a palette map the table holds palette indices packed as words.
TEST(PigImage, PaletteIndicesPickEntriesOfTheDcsPalette) {
    Element e = element(8, true);
    std::vector<uint8_t> t(PIG_TABLE_BLOCK_SIZE, 0);
    const uint16_t words[4] = {19, 0, 19, 0};  // the default palette: 0 black, 19 white
    for (int i = 0; i < 4; ++i) {
        // Two bytes per index, low byte first, so index 2 reads its word at byte 44. Even picture
        // indices get palette entry 19 and odd ones entry 0.
        t[40 + 2 * i] = static_cast<uint8_t>(words[i]);
        t[41 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    MemHandle table = mem_alloc_copy(t.data(), static_cast<uint32_t>(t.size()));
    PigInk pi{0, kFill, kFillBk, table, 0, 1};
    RECT dst{0, 0, kImageWidth, kImageHeight};
    PigImage img = image_of(e, false, dst);
    Canvas c(kImageWidth, kImageHeight);
    PatBlt(c.dc, 0, 0, kImageWidth, kImageHeight, BLACKNESS);
    ASSERT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 0);
    for (int i = 0; i < kImageWidth * kImageHeight; ++i)
        EXPECT_EQ(c.at(i % kImageWidth, i / kImageWidth), e.indices[static_cast<size_t>(i)] % 2 ? 0u : RGB(255, 255, 255)) << i;
    mem_free(table);
}

TEST(PigImage, MasksInTheOneBitLayoutsDrawLikePlainMasks) {
    const RECT dst{3, 2, 3 + kImageWidth * 2, 2 + kImageHeight * 2};
    Element e = element(8, true);
    // Draws the same element with its mask in one layout and returns the canvas: how 0 draws
    // directly, 1 goes through cached bitmaps, 2 is the mask walk. The checks inside are EXPECT
    // because a gtest ASSERT cannot leave a lambda that returns a value.
    auto draw = [&](uint32_t comp, int how) {
        builder::EncodedBitmap m;
        EXPECT_TRUE(builder::encode_mask(kImageWidth, kImageHeight, e.opaque, comp, &m, nullptr));
        std::vector<uint8_t> mask = m.packed();
        MemHandle table = table_block(e.table);
        PigInk pi{0, kFill, kFillBk, table, 0, 0};
        PigImage img = image_of(e, false, dst);
        img.has_mask = pig_bitmap_at(mask.data(), mask.size(), 48, &img.mask);
        EXPECT_EQ(img.has_mask, 1);
        Canvas c(16, 8);
        paint_background(c);
        if (how == 0) {
            EXPECT_EQ(pig_draw_image(c.dc, &pi, &img, &dst), 0);
        } else if (how == 1) {
            BitmapCacheEntry entry;
            EXPECT_EQ(pig_make_cache_entry(&pi, &img, &entry), 0);
            CacheDcPair pair;
            EXPECT_EQ(cache_make_dc_pair(&pair), 1);
            SelectObject(pair.image_dc, entry.image);
            SelectObject(pair.mask_dc, entry.mask);
            EXPECT_EQ(pig_masked_blit(c.dc, &dst, &entry, &pair), 0);
            cache_free_dc_pair(&pair);
            DeleteObject(entry.image);
            DeleteObject(entry.mask);
        } else {
            EXPECT_EQ(pig_draw_image_mask(c.dc, &img), 0);
        }
        mem_free(table);
        return c.pixels();
    };
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        std::vector<COLORREF> plain = draw(builder::BITMAP_RGB, how);
        EXPECT_EQ(draw(builder::BITMAP_MONO_RLE4, how), plain);
        EXPECT_EQ(draw(builder::BITMAP_MONO_RLE8, how), plain);
    }
}

TEST(PigImage, MaskWalkInvertsTheOpaquePart) {
    const RECT dst{3, 2, 3 + kImageWidth * 2, 2 + kImageHeight * 2};
    for (int bits : {8, 24})
        for (bool with_mask : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, mask " << with_mask);
            Element e = element(bits, true);
            PigImage img = image_of(e, with_mask, dst);
            Canvas c(16, 8), before(16, 8);
            paint_background(c);
            paint_background(before);
            ASSERT_EQ(pig_draw_image_mask(c.dc, &img), 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    bool in = x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom;
                    // Outside dst this index is meaningless, -5 at point (0, 0), so the test of in
                    // has to come first in the expression below.
                    int i = (y - dst.top) / 2 * kImageWidth + (x - dst.left) / 2;
                    // Without a mask colour 0 is transparent; a true-colour image has none.
                    bool opaque = in && (with_mask ? e.opaque[i] != 0 : bits > 8 || e.indices[i] != 0);
                    uint32_t d = before.at(x, y);
                    ASSERT_EQ(c.at(x, y), opaque ? ~d & 0xFFFFFF : d) << x << "," << y;
                }
        }
}
