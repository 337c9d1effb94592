// Hit testing of bitmap elements by ink: hit masks, masks, images.
#include "present/pig_hit.h"

#include "builder/bitmap.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// A 24-bit 10 x 10 white image with one black pixel at (5, 5), drawn at (100, 100).
struct Fixture {
    std::vector<uint8_t> image, mask, hit_mask;
    PigHitBitmap e{};
    explicit Fixture(bool in_record) {
        builder::Pixels p;
        p.width = p.height = 10;
        p.rgb.assign(100, 0xFFFFFF);
        p.rgb[55] = 0;
        builder::BitmapFormat f;
        f.bits = 24;
        builder::EncodedBitmap enc;
        EXPECT_TRUE(builder::encode_bitmap(p, f, &enc, nullptr));
        image = enc.bare();
        e.in_record = in_record;
        e.loaded = 1;
        EXPECT_EQ(pig_bitmap_at(image.data(), image.size(), 40, &e.image), 1);
        e.source = RECT{0, 0, 10, 10};
        e.destination = RECT{100, 100, 110, 110};
    }
    // A mask opaque in the left half.
    void add_mask() {
        std::vector<uint8_t> opaque;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) opaque.push_back(x < 5);
        builder::EncodedBitmap m;
        EXPECT_TRUE(builder::encode_mask(10, 10, opaque, builder::BITMAP_RGB, &m, nullptr));
        mask = m.packed();
        e.has_mask = pig_bitmap_at(mask.data(), mask.size(), 48, &e.mask);
    }
    // A 5 x 5 hit mask over the frame (0, 0, 5, 5), opaque in its top row only.
    void add_hit_mask(uint32_t compression) {
        std::vector<uint8_t> opaque(25, 0);
        for (int x = 0; x < 5; ++x) opaque[static_cast<size_t>(x)] = 1;
        builder::EncodedBitmap m;
        EXPECT_TRUE(builder::encode_mask(5, 5, opaque, compression, &m, nullptr));
        hit_mask = m.packed();
        e.has_hit_mask = pig_bitmap_at(hit_mask.data(), hit_mask.size(), 48, &e.hit_mask);
        e.hit_frame = RECT{0, 0, 5, 5};
    }
    int hit(int ink, int x, int y) {
        RECT h{x - 3, y - 3, x + 4, y + 4};
        return pig_hit_bitmap(&e, ink, x, y, &h, nullptr, 0);
    }
};

} // namespace

TEST(PigHit, InksOnAnImage) {
    struct Case {
        int ink, x, y, answer;
    };
    const Case cases[] = {
        {2, 101, 101, 0},   // a white pixel misses
        {2, 106, 106, 13},  // next to the black pixel: the 3 x 3 area touches it
        {2, 105, 105, 13},
        {2, 107, 107, 0},
        {3, 104, 104, 13},
        {4, 101, 101, 13},  // ink 4 anywhere
        {6, 109, 109, 13},
        {8, 105, 105, 0},   // ink 8 never
        {7, 105, 105, 0},
        {4, 120, 120, 0},   // outside the destination
        {0, 101, 101, 13},  // ink 0 with no mask at all: counted as hit
        {1, 101, 101, 0},   // ink 1, no mask: the image decides
    };
    for (bool in_record : {false, true}) {
        Fixture f(in_record);
        for (const Case& k : cases) EXPECT_EQ(f.hit(k.ink, k.x, k.y), k.answer) << in_record << " ink " << k.ink << " " << k.x;
    }
}

TEST(PigHit, MasksDecideForInksZeroAndOne) {
    for (bool in_record : {false, true}) {
        Fixture f(in_record);
        f.add_mask();
        EXPECT_EQ(f.hit(0, 101, 103), 13);
        EXPECT_EQ(f.hit(0, 108, 103), 0);
        EXPECT_EQ(f.hit(1, 108, 103), 0);
        EXPECT_EQ(f.hit(1, 102, 103), 13);  // deeper image, ink 1: the mask
        EXPECT_EQ(f.hit(2, 102, 103), 0);   // ink 2: the image, white there
    }
}

TEST(PigHit, HitMaskComesFirstInRecords) {
    for (uint32_t comp : {builder::BITMAP_RGB, builder::BITMAP_MONO_RLE4, builder::BITMAP_MONO_RLE8}) {
        Fixture f(true);
        f.add_mask();
        f.add_hit_mask(comp);
        // The hit mask maps the image's 10 x 10 onto its 5 x 5: only the top rows are opaque.
        EXPECT_EQ(f.hit(0, 101, 100), 13) << comp;
        EXPECT_EQ(f.hit(0, 101, 106), 0) << comp;
        EXPECT_EQ(f.hit(2, 105, 105), 0) << comp;  // the black pixel is not in the hit mask
    }
}

TEST(PigHit, UnloadedOrUnreadableBitmapsCountAsHits) {
    Fixture f(true);
    f.e.loaded = 0;
    EXPECT_EQ(f.hit(2, 101, 101), 13);
    EXPECT_EQ(f.hit(9, 101, 101), 0);
    Fixture g(false);
    g.image[16] = 9;  // an unknown compression
    ASSERT_EQ(pig_bitmap_at(g.image.data(), g.image.size(), 40, &g.e.image), 1);
    EXPECT_EQ(g.hit(2, 101, 101), 13);
}
