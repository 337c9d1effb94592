// Stored layouts as tables. A table lists the fixed fields of a stored block, one row a
// field: its name, its offset in the block, its width (1, 2 or 4 bytes, little-endian),
// whether it is stored signed, and the member of the struct it fills. The one table drives
// both the encoder and the decoder of its block, so the two cannot disagree, and it is
// checked where it is compiled: every row lies inside the block and no two rows overlap.
//
//     struct Saved { uint16_t record; int16_t used; };
//     inline constexpr auto SAVED_LAYOUT = layout::table<Saved, 8>(
//         layout::u16("record", 4, &Saved::record),
//         layout::s16("used", 6, &Saved::used));
//     SAVED_LAYOUT.encode(saved, block);   SAVED_LAYOUT.decode(block, saved);
//
// A row's width and signedness are part of its type and every step is inlined, so
// encoding a table compiles to the same stores a hand-written encoder makes. Bytes no row
// covers are left as they are; variable-length parts (lists, texts) stay code around the
// table of their fixed head. A block that may be cut short (an element shorter than its
// kind's head) is read with read_within: a field that does not lie wholly inside the bytes
// there are reads as zero.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace layout {

// One integer field of `width` bytes filling the member `member` of S. A value wider than
// the field keeps its low bytes; a signed field's value is extended by its sign when read.
template <class S, class M, unsigned Width, bool Signed>
struct Field {
    static_assert(Width == 1 || Width == 2 || Width == 4, "a field is 1, 2 or 4 bytes wide");
    static constexpr unsigned width = Width;
    static constexpr bool is_signed = Signed;
    const char* name;
    unsigned offset;
    M S::*member;

    [[gnu::always_inline]] void encode(const S& s, uint8_t* block) const {
        uint8_t* p = block + offset;
        const M& v = s.*member;
        if constexpr (Width == 1) *p = static_cast<uint8_t>(v);
        else if constexpr (Width == 2) put_le16(p, static_cast<uint16_t>(v));
        else put_le32(p, static_cast<uint32_t>(v));
    }
    [[gnu::always_inline]] void decode(const uint8_t* block, S& s) const {
        const uint8_t* p = block + offset;
        if constexpr (Width == 1) s.*member = static_cast<M>(Signed ? static_cast<int8_t>(*p) : *p);
        else if constexpr (Width == 2) {
            const uint16_t v = get_le16(p);
            if constexpr (Signed) s.*member = static_cast<M>(static_cast<int16_t>(v));
            else s.*member = static_cast<M>(v);
        } else {
            const uint32_t v = get_le32(p);
            if constexpr (Signed) s.*member = static_cast<M>(static_cast<int32_t>(v));
            else s.*member = static_cast<M>(v);
        }
    }
    [[gnu::always_inline]] void decode_within(const uint8_t* block, uint32_t length, S& s) const {
        if (offset + Width <= length) decode(block, s);
    }
};

// Makes the rows of one width and signedness: layout::u16("record", 4, &Saved::record).
template <unsigned Width, bool Signed>
struct RowOf {
    template <class S, class M>
    constexpr Field<S, M, Width, Signed> operator()(const char* name, unsigned offset, M S::*member) const {
        return {name, offset, member};
    }
};
inline constexpr RowOf<1, false> u8{};
inline constexpr RowOf<1, true> s8{};
inline constexpr RowOf<2, false> u16{};
inline constexpr RowOf<2, true> s16{};
inline constexpr RowOf<4, false> u32{};
inline constexpr RowOf<4, true> s32{};

// A block's table: its struct, its size in bytes and its rows.
template <class S, unsigned Size, class... Rows>
struct Table {
    using Struct = S;
    static constexpr unsigned size = Size;
    std::tuple<Rows...> rows;

    [[gnu::always_inline]] void encode(const S& s, uint8_t* block) const {
        encode_rows(s, block, std::index_sequence_for<Rows...>{});
    }
    [[gnu::always_inline]] void decode(const uint8_t* block, S& s) const {
        decode_rows(block, s, std::index_sequence_for<Rows...>{});
    }
    // The block decoded into a struct whose fields no row fills are zeros.
    [[gnu::always_inline]] S read(const uint8_t* block) const {
        S s{};
        decode(block, s);
        return s;
    }
    // Decodes the fields that lie wholly inside the block's first `length` bytes and
    // leaves the others as they are; nothing past `length` is read. A whole block (the
    // usual case) takes one test and then the plain decode.
    [[gnu::always_inline]] void decode_within(const uint8_t* block, uint32_t length, S& s) const {
        if (length >= Size) decode(block, s);
        else decode_within_rows(block, length, s, std::index_sequence_for<Rows...>{});
    }
    // The first `length` bytes of the block decoded; fields past them are zeros.
    [[gnu::always_inline]] S read_within(const uint8_t* block, uint32_t length) const {
        S s{};
        decode_within(block, length, s);
        return s;
    }

  private:
    template <size_t... I>
    [[gnu::always_inline]] void encode_rows(const S& s, uint8_t* block, std::index_sequence<I...>) const {
        (std::get<I>(rows).encode(s, block), ...);
    }
    template <size_t... I>
    [[gnu::always_inline]] void decode_rows(const uint8_t* block, S& s, std::index_sequence<I...>) const {
        (std::get<I>(rows).decode(block, s), ...);
    }
    template <size_t... I>
    [[gnu::always_inline]] void decode_within_rows(const uint8_t* block, uint32_t length, S& s,
                                                   std::index_sequence<I...>) const {
        (std::get<I>(rows).decode_within(block, length, s), ...);
    }
};

// A struct member laid out by a table of its own, at `offset` in the outer block.
template <class S, class M, class Inner>
struct Nested {
    static constexpr unsigned width = Inner::size;
    const char* name;
    unsigned offset;
    M S::*member;
    Inner inner;

    [[gnu::always_inline]] void encode(const S& s, uint8_t* block) const { inner.encode(s.*member, block + offset); }
    [[gnu::always_inline]] void decode(const uint8_t* block, S& s) const { inner.decode(block + offset, s.*member); }
    [[gnu::always_inline]] void decode_within(const uint8_t* block, uint32_t length, S& s) const {
        if (offset < length) inner.decode_within(block + offset, length - offset, s.*member);
    }
};

template <class S, class M, class Inner>
constexpr Nested<S, M, Inner> nested(const char* name, unsigned offset, M S::*member, const Inner& inner) {
    static_assert(std::is_same_v<M, typename Inner::Struct>, "a nested table lays out its member's struct");
    return {name, offset, member, inner};
}

namespace detail {
// Not constexpr: reaching it while a table is made stops the compile there.
void a_row_overlaps_another_or_leaves_the_block();

template <unsigned N>
consteval void check(unsigned size, const unsigned (&offsets)[N], const unsigned (&widths)[N]) {
    for (unsigned i = 0; i < N; ++i) {
        if (offsets[i] + widths[i] > size) a_row_overlaps_another_or_leaves_the_block();
        for (unsigned j = i + 1; j < N; ++j)
            if (offsets[i] < offsets[j] + widths[j] && offsets[j] < offsets[i] + widths[i])
                a_row_overlaps_another_or_leaves_the_block();
    }
}
} // namespace detail

// Makes the table of a block of `Size` bytes laid out as S, checking its rows.
template <class S, unsigned Size, class... Rows>
consteval Table<S, Size, Rows...> table(Rows... rows) {
    static_assert(sizeof...(Rows) > 0, "a table has rows");
    const unsigned offsets[] = {rows.offset...};
    const unsigned widths[] = {Rows::width...};
    detail::check(Size, offsets, widths);
    return {{rows...}};
}

// A rectangle as stored layouts keep it: left, top, right, bottom, each an i32.
inline constexpr auto RECT_LAYOUT = table<win::RECT, 16>(
    s32("left", 0, &win::RECT::left), s32("top", 4, &win::RECT::top), s32("right", 8, &win::RECT::right),
    s32("bottom", 12, &win::RECT::bottom));

// A point as stored layouts keep it: x, y, each an i32.
inline constexpr auto POINT_LAYOUT =
    table<win::POINT, 8>(s32("x", 0, &win::POINT::x), s32("y", 4, &win::POINT::y));

} // namespace layout
