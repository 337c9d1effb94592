// The fixed heads of the display-list elements, each through its table: every field set,
// encoded and compared with the bytes written out here one by one, decoded back; and the
// head cut short at every length, where a field past the element's end reads as 0. These
// bytes are what pieces hold; a change here breaks them.
#include "support/layout_check.h"

#include "present/pig.h"

#include <string>
#include <tuple>
#include <vector>

using layout_check::expect_round_trip;

namespace {

// Each field of `got` that lies wholly inside the first `length` bytes equals its value in
// `full`, every other field is 0.
template <class Table>
void expect_cut_fields(const Table& table, const typename Table::Struct& full, const typename Table::Struct& got,
                       uint32_t length, const std::string& prefix) {
    std::apply(
        [&](const auto&... row) {
            auto one = [&](const auto& r) {
                if constexpr (requires { r.inner; }) {
                    expect_cut_fields(r.inner, full.*r.member, got.*r.member, length > r.offset ? length - r.offset : 0,
                                      prefix + r.name + ".");
                } else {
                    const int64_t expected = r.offset + r.width <= length ? static_cast<int64_t>(full.*r.member) : 0;
                    EXPECT_EQ(static_cast<int64_t>(got.*r.member), expected) << prefix << r.name << " at length " << length;
                }
            };
            (one(row), ...);
        },
        table.rows);
}

// The element's head as a handler reads it when the element ends after 0, 1, ... bytes of
// it; the bytes past the end are garbage that must not be read.
template <class Table>
void expect_short_elements_read_zero(const Table& table, const typename Table::Struct& value) {
    std::vector<uint8_t> full(Table::size, 0);
    table.encode(value, full.data());
    for (uint32_t length = 0; length <= Table::size; ++length) {
        std::vector<uint8_t> bytes(full.begin(), full.begin() + length);
        bytes.resize(Table::size, 0x5A);
        PigReader reader{};
        reader.element = bytes.data();
        reader.element_length = length;
        expect_cut_fields(table, value, pig_elem_read(&reader, table), length, "");
    }
}

TEST(PigLayouts, Color) {
    const PigColorElem e{0x2206, 0x31, 0x32, 0x33};
    expect_round_trip(PIG_COLOR_LAYOUT, e, {
        0x06, 0x22,  // 0 opcode
        0x31,        // 2 red
        0x32,        // 3 green
        0x33,        // 4 blue
        0x00, 0x00, 0x00,
    });
    expect_short_elements_read_zero(PIG_COLOR_LAYOUT, e);
}

TEST(PigLayouts, Setting) {
    const PigSettingElem e{0x2248, 0x91};
    expect_round_trip(PIG_SETTING_LAYOUT, e, {
        0x48, 0x22,  // 0 opcode
        0x91,        // 2 value
        0x00,
    });
    expect_short_elements_read_zero(PIG_SETTING_LAYOUT, e);
}

TEST(PigLayouts, Callback) {
    const PigCallbackElem e{0x2207, -0x11223302, 0x3303};
    expect_round_trip(PIG_CALLBACK_LAYOUT, e, {
        0x07, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0x03, 0x33,              // 6 id
    });
    expect_short_elements_read_zero(PIG_CALLBACK_LAYOUT, e);
}

TEST(PigLayouts, PenSize) {
    const PigPenSizeElem e{0x2223, -0x1102, -0x1103};
    expect_round_trip(PIG_PEN_SIZE_LAYOUT, e, {
        0x23, 0x22,  // 0 opcode
        0xFE, 0xEE,  // 2 width
        0xFD, 0xEE,  // 4 height
    });
    expect_short_elements_read_zero(PIG_PEN_SIZE_LAYOUT, e);
}

TEST(PigLayouts, ColorTable) {
    const PigColorTableElem e{0x2256, -0x11223302, -0x11223303};
    expect_round_trip(PIG_COLOR_TABLE_LAYOUT, e, {
        0x56, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 count
    });
    expect_short_elements_read_zero(PIG_COLOR_TABLE_LAYOUT, e);
}

TEST(PigLayouts, PaletteMap) {
    const PigPaletteMapElem e{0x2254, -0x11223302, -0x11223303, 0x81223304};
    expect_round_trip(PIG_PALETTE_MAP_LAYOUT, e, {
        0x54, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0xFD, 0xCC, 0xDD, 0xEE,  // 6 count
        0x04, 0x33, 0x22, 0x81,  // 10 checksum
    });
    expect_short_elements_read_zero(PIG_PALETTE_MAP_LAYOUT, e);
}

TEST(PigLayouts, Shape) {
    const PigShapeElem e{0x2271, {-0x1102, -0x1103, -0x1104, -0x1105}};
    expect_round_trip(PIG_SHAPE_LAYOUT, e, {
        0x71, 0x22,  // 0 opcode
        0xFE, 0xEE,  // 2 rect.left
        0xFD, 0xEE,  // 4 rect.top
        0xFC, 0xEE,  // 6 rect.right
        0xFB, 0xEE,  // 8 rect.bottom
    });
    expect_short_elements_read_zero(PIG_SHAPE_LAYOUT, e);
}

TEST(PigLayouts, RoundRect) {
    const PigRoundRectElem e{0x2281, {-0x1102, -0x1103, -0x1104, -0x1105}, -0x1106, -0x1107};
    expect_round_trip(PIG_ROUND_RECT_LAYOUT, e, {
        0x81, 0x22,  // 0 opcode
        0xFE, 0xEE,  // 2 rect.left
        0xFD, 0xEE,  // 4 rect.top
        0xFC, 0xEE,  // 6 rect.right
        0xFB, 0xEE,  // 8 rect.bottom
        0xFA, 0xEE,  // 10 corner_width
        0xF9, 0xEE,  // 12 corner_height
    });
    expect_short_elements_read_zero(PIG_ROUND_RECT_LAYOUT, e);
}

TEST(PigLayouts, Arc) {
    const PigArcElem e{0x2285, {-0x1102, -0x1103, -0x1104, -0x1105}, {-0x1106, -0x1107}, {-0x1108, -0x1109}};
    expect_round_trip(PIG_ARC_LAYOUT, e, {
        0x85, 0x22,  // 0 opcode
        0xFE, 0xEE,  // 2 rect.left
        0xFD, 0xEE,  // 4 rect.top
        0xFC, 0xEE,  // 6 rect.right
        0xFB, 0xEE,  // 8 rect.bottom
        0xFA, 0xEE,  // 10 start.x
        0xF9, 0xEE,  // 12 start.y
        0xF8, 0xEE,  // 14 end.x
        0xF7, 0xEE,  // 16 end.y
    });
    expect_short_elements_read_zero(PIG_ARC_LAYOUT, e);
}

TEST(PigLayouts, Line) {
    const PigLineElem e{0x2275, {-0x1102, -0x1103}, {-0x1104, -0x1105}};
    expect_round_trip(PIG_LINE_LAYOUT, e, {
        0x75, 0x22,  // 0 opcode
        0xFE, 0xEE,  // 2 from.x
        0xFD, 0xEE,  // 4 from.y
        0xFC, 0xEE,  // 6 to.x
        0xFB, 0xEE,  // 8 to.y
    });
    expect_short_elements_read_zero(PIG_LINE_LAYOUT, e);
}

TEST(PigLayouts, Polygon) {
    const PigPolygonElem e{0x228D, -0x11223302, {-0x1103, -0x1104, -0x1105, -0x1106}, -0x1107};
    expect_round_trip(PIG_POLYGON_LAYOUT, e, {
        0x8D, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0xFD, 0xEE,              // 6 bounds.left
        0xFC, 0xEE,              // 8 bounds.top
        0xFB, 0xEE,              // 10 bounds.right
        0xFA, 0xEE,              // 12 bounds.bottom
        0xF9, 0xEE,              // 14 count
    });
    expect_short_elements_read_zero(PIG_POLYGON_LAYOUT, e);
}

TEST(PigLayouts, Object) {
    const PigObjectElem e{0x2298, -0x11223302, {-0x1103, -0x1104, -0x1105, -0x1106}};
    expect_round_trip(PIG_OBJECT_LAYOUT, e, {
        0x98, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0xFD, 0xEE,              // 6 rect.left
        0xFC, 0xEE,              // 8 rect.top
        0xFB, 0xEE,              // 10 rect.right
        0xFA, 0xEE,              // 12 rect.bottom
    });
    expect_short_elements_read_zero(PIG_OBJECT_LAYOUT, e);
}

TEST(PigLayouts, Bitmap) {
    const PigBitmapElem e{0x2265,
                          -0x11223302,
                          {-0x1103, -0x1104, -0x1105, -0x1106},
                          {-0x1107, -0x1108, -0x1109, -0x110A},
                          -0x1122330B,
                          -0x1122330C};
    std::vector<uint8_t> fixture = {
        0x65, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0x00, 0x00, 0x00, 0x00,  // 6
        0xFD, 0xEE,              // 10 source.left
        0xFC, 0xEE,              // 12 source.top
        0xFB, 0xEE,              // 14 source.right
        0xFA, 0xEE,              // 16 source.bottom
        0xF9, 0xEE,              // 18 destination.left
        0xF8, 0xEE,              // 20 destination.top
        0xF7, 0xEE,              // 22 destination.right
        0xF6, 0xEE,              // 24 destination.bottom
        0x00, 0x00, 0x00, 0x00,  // 26
        0xF5, 0xCC, 0xDD, 0xEE,  // 30 mask_at
        0xF4, 0xCC, 0xDD, 0xEE,  // 34 bits_at
    };
    fixture.resize(58, 0);  // the rest of the head is no field
    expect_round_trip(PIG_BITMAP_LAYOUT, e, fixture);
    expect_short_elements_read_zero(PIG_BITMAP_LAYOUT, e);
}

TEST(PigLayouts, BitmapRecord) {
    const PigBitmapRecordElem e{0x2260,
                                -0x11223302,
                                0x3303,
                                {-0x1104, -0x1105, -0x1106, -0x1107},
                                {-0x1108, -0x1109, -0x110A, -0x110B},
                                {-0x110C, -0x110D, -0x110E, -0x110F},
                                -0x11223310,
                                -0x11223311,
                                -0x11223312};
    std::vector<uint8_t> fixture = {
        0x60, 0x22,              // 0 opcode
        0xFE, 0xCC, 0xDD, 0xEE,  // 2 length
        0x00, 0x00, 0x00, 0x00,  // 6
        0x03, 0x33,              // 10 record
        0x00, 0x00,              // 12
        0xFC, 0xEE,              // 14 source.left
        0xFB, 0xEE,              // 16 source.top
        0xFA, 0xEE,              // 18 source.right
        0xF9, 0xEE,              // 20 source.bottom
        0xF8, 0xEE,              // 22 destination.left
        0xF7, 0xEE,              // 24 destination.top
        0xF6, 0xEE,              // 26 destination.right
        0xF5, 0xEE,              // 28 destination.bottom
        0xF4, 0xEE,              // 30 hit_frame.left
        0xF3, 0xEE,              // 32 hit_frame.top
        0xF2, 0xEE,              // 34 hit_frame.right
        0xF1, 0xEE,              // 36 hit_frame.bottom
        0x00, 0x00, 0x00, 0x00,  // 38
        0xF0, 0xCC, 0xDD, 0xEE,  // 42 mask_at
        0xEF, 0xCC, 0xDD, 0xEE,  // 46 bits_at
        0xEE, 0xCC, 0xDD, 0xEE,  // 50 hit_at
    };
    fixture.resize(74, 0);  // the rest of the head is no field
    expect_round_trip(PIG_BITMAP_RECORD_LAYOUT, e, fixture);
    expect_short_elements_read_zero(PIG_BITMAP_RECORD_LAYOUT, e);
}

} // namespace
