/*
 * Plays a stream of opcode-tagged elements held in a memory block. pig_open_stream checks and
 * locks the block, pig_execute walks the elements from the header on and calls whatever handler
 * the table holds for an opcode, and pig_close_stream drops the lock. The handlers here draw
 * nothing: they change the draw state inside the reader, which persists from element to element. A
 * shared length table, built on first use, tells the walk how far to step, also past elements that
 * have no handler. The draw state is set up by pig_init_draw_state before the walk and its colour
 * table released by pig_free_draw_state afterwards.
 */
#include "present/pig.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "present/dib.h"
#include "present/pal.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by opcode. A positive entry is the element's whole length, opcode included; a negative
// one marks an element that stores its own length, the magnitude being the least it may be. Zero,
// also the value of unlisted opcodes, means a stored length with no minimum beyond the 6 bytes of
// opcode and length field.
int32_t length_table[256];
bool length_table_built = false;

// Compared as raw bytes right after the two-byte opcode of the header; the embedded zeros rule out
// a string comparison.
const uint8_t header_signature[12] = {'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0};

// Element bytes from the offset on, 0 past the element's end.
uint8_t elem_byte(const PigReader* r, uint32_t at) { return at < r->element_length ? r->element[at] : 0; }

// The pattern's eight bytes follow the two-byte opcode; any that the element lacks become 0.
void read_pattern(const PigReader* r, uint8_t* out) {
    for (uint32_t i = 0; i < 8; ++i) out[i] = elem_byte(r, 2 + i);
}

DrawState& ds(PigReader* r) { return r->draw.state; }

win::COLORREF elem_color(const PigReader* r) {
    const PigColorElem e = pig_elem_read(r, PIG_COLOR_LAYOUT);
    return win::RGB(e.red, e.green, e.blue);
}
uint8_t elem_setting(const PigReader* r) { return pig_elem_read(r, PIG_SETTING_LAYOUT).value; }

int32_t on_fill_on(PigReader* r) { ds(r).fill_on = 1; return 0; }
int32_t on_fill_off(PigReader* r) { ds(r).fill_on = 0; return 0; }
int32_t on_fill_color(PigReader* r) { ds(r).fill_color = elem_color(r); return 0; }
int32_t on_fill_pattern(PigReader* r) { read_pattern(r, ds(r).fill_pattern); return 0; }
int32_t on_fill_bk_color(PigReader* r) { ds(r).fill_bk_color = elem_color(r); return 0; }
int32_t on_pen_on(PigReader* r) { ds(r).pen_on = 1; return 0; }
int32_t on_pen_off(PigReader* r) { ds(r).pen_on = 0; return 0; }
// Both dimensions are capped at PIG_PEN_SIZE_LIMIT, so a stream cannot ask for a larger pen.
int32_t on_pen_size(PigReader* r) {
    const PigPenSizeElem e = pig_elem_read(r, PIG_PEN_SIZE_LAYOUT);
    ds(r).pen_width = std::min(e.width, PIG_PEN_SIZE_LIMIT);
    ds(r).pen_height = std::min(e.height, PIG_PEN_SIZE_LIMIT);
    return 0;
}
int32_t on_pen_color(PigReader* r) { ds(r).pen_color = elem_color(r); return 0; }
int32_t on_pen_pattern(PigReader* r) { read_pattern(r, ds(r).pen_pattern); return 0; }
int32_t on_pen_bk_color(PigReader* r) { ds(r).pen_bk_color = elem_color(r); return 0; }
int32_t on_flag2_set(PigReader* r) { ds(r).flag2 = 1; return 0; }
int32_t on_flag2_clear(PigReader* r) { ds(r).flag2 = 0; return 0; }
int32_t on_arrows(PigReader* r) { ds(r).arrowheads = elem_setting(r); return 0; }
int32_t on_no_arrows(PigReader* r) { ds(r).arrowheads = 0; return 0; }
// The stored byte is taken as signed: 255 becomes -1.
int32_t on_ink(PigReader* r) { ds(r).ink = static_cast<int8_t>(elem_setting(r)); return 0; }
int32_t on_options(PigReader* r) { ds(r).options = elem_setting(r); return 0; }
int32_t on_nothing(PigReader*) { return 0; }

// Element 86 (PIG_COLOR_TABLE_LAYOUT): n entries (blue, green, red, 0) follow its head. The
// block always has room for 256 entries; n is clamped to 256 and to the entries the
// element holds.
int32_t on_color_table(PigReader* r) {
    // A new table holds colours again, so the index form left by an earlier on_palette_map no
    // longer applies.
    r->draw.palette_indices = 0;
    if (!r->draw.color_table) {
        // Allocated once and reused by later colour table elements; pig_free_draw_state releases
        // it.
        r->draw.color_table = win::GlobalAlloc(win::GHND, PIG_COLOR_TABLE_SIZE);
        if (!r->draw.color_table) return PIG_NO_MEMORY;
    }
    auto* p = static_cast<uint8_t*>(win::GlobalLock(r->draw.color_table));
    if (!p) return PIG_NO_MEMORY;
    int64_t n = pig_elem_read(r, PIG_COLOR_TABLE_LAYOUT).count;
    // Whole entries only: an element of 20 bytes has room for (20 - 10) / 4 = 2, whatever count it
    // states. Below 10 bytes room is 0, which also keeps the unsigned subtraction from wrapping.
    int64_t room = r->element_length >= 10 ? (r->element_length - 10) / 4 : 0;
    n = std::clamp<int64_t>(n, 0, std::min<int64_t>(room, PIG_COLOR_TABLE_ENTRIES));
    win::BITMAPINFOHEADER header{};
    header.biSize = PIG_BITMAP_HEADER_SIZE;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biClrUsed = static_cast<uint32_t>(n);
    DIB_HEADER_LAYOUT.encode(header, p);
    std::memcpy(p + PIG_BITMAP_HEADER_SIZE, r->element + 10, static_cast<size_t>(n) * 4);
    win::GlobalUnlock(r->draw.color_table);
    return 0;
}

// Element 84 (PIG_PALETTE_MAP_LAYOUT): n index bytes follow its head. Applied on an 8-bit screen when the checksum is that of the installed palette: the colour table
// becomes the u16 index array that DIB_PAL_COLORS reads, n clamped to 256 and to the
// element's bytes.
int32_t on_palette_map(PigReader* r) {
    if (!r->draw.color_table || pal_get_screen_depth() != 8) return 0;
    const PigPaletteMapElem e = pig_elem_read(r, PIG_PALETTE_MAP_LAYOUT);
    const uint32_t checksum = e.checksum;
    // 0 is what pal.h gives a palette adopted unchanged, so it identifies no palette. On a
    // mismatch the colour table keeps its colours, and returning 0 lets the walk go on.
    if (checksum == 0 || checksum != pal_get_checksum()) return 0;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(r->draw.color_table));
    if (!p) return 0;
    int64_t n = e.count;
    int64_t room = r->element_length >= 14 ? r->element_length - 14 : 0;
    n = std::clamp<int64_t>(n, 0, std::min<int64_t>(room, PIG_COLOR_TABLE_ENTRIES));
    // The indices overwrite the colours in place, two bytes each where a colour took four;
    // palette_indices tells users of the table which form it now has.
    for (int64_t i = 0; i < n; ++i) put_le16(p + PIG_BITMAP_HEADER_SIZE + 2 * i, r->element[14 + i]);
    win::GlobalUnlock(r->draw.color_table);
    r->draw.palette_indices = 1;
    return 0;
}

// The element at the reader's offset: its length when it lies inside the stream with at
// least its fixed head, else 0.
uint32_t element_length_at(const PigReader* r, int opcode, int limit, uint32_t* out_head) {
    // Cannot wrap, because pig_execute only advances by lengths that were checked against the
    // bytes left.
    uint32_t left = r->total_length - r->offset;
    // An opcode above the limit is treated like an unlisted one: it must carry its own length, by
    // which it can be stepped over.
    int32_t l = opcode > limit ? 0 : length_table[opcode];
    *out_head = 0;
    if (l > 0) return static_cast<uint32_t>(l) <= left ? static_cast<uint32_t>(l) : 0;
    if (left < 6) return 0;
    // The stored length counts the whole element, opcode and length field included. Read as
    // signed, so a value with the top bit set turns negative and fails the test below.
    int64_t length = static_cast<int32_t>(get_le32(r->base + r->offset + 2));
    int64_t head = -static_cast<int64_t>(l);
    // Opcode 86 has entry -10: a stored length of 18 passes if 18 bytes are left, while 8 is
    // refused as shorter than its head.
    if (length < 6 || length < head || length > left) return 0;
    *out_head = static_cast<uint32_t>(head);
    return static_cast<uint32_t>(length);
}

} // namespace

// Opcodes outside 0 to 255 answer 0, the same as unlisted ones.
int32_t pig_length_entry(int opcode) {
    if (!length_table_built) pig_init_length_table();
    return opcode >= 0 && opcode < 256 ? length_table[opcode] : 0;
}

void pig_init_length_table() {
    static const int32_t entries[][2] = {
        {0, 42},   {1, 2},    {2, 2},     {3, 6},    {4, 2},    {5, -6},   {6, 8},    {7, -8},   {8, 0},
        {10, 10},  {12, -7},  {14, 8},    {16, 2},   {33, 2},   {34, 2},   {35, 6},   {38, 8},   {40, 0},
        {42, 10},  {44, -7},  {46, 8},    {48, 2},   {49, 2},   {64, 2},   {65, 2},   {66, 2},   {67, 2},
        {72, 4},   {73, 2},   {80, 4},    {81, 4},   {82, 2},   {84, -14}, {86, -10}, {96, -74}, {101, -58},
        {113, 10}, {117, 10}, {121, 10},  {125, 10}, {129, 14}, {133, 18}, {137, 18}, {141, -16}, {145, 0},
        {152, -14}};
    // Clearing first gives every opcode missing from the list the entry 0.
    std::fill(std::begin(length_table), std::end(length_table), 0);
    for (const auto& e : entries) length_table[e[0]] = e[1];
    length_table_built = true;
}

// On success the block stays locked, since base and element point into it, until pig_close_stream.
// On failure no lock is held and the reader is untouched. The reader's draw state is not set here.
int32_t pig_open_stream(MemHandle block, int slot, PigReader* reader) {
    if (!block) return PIG_NO_STREAM;
    uint32_t size = mem_size(block);
    if (size < PIG_HEADER_SIZE) return PIG_NO_STREAM;
    auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (!p) return PIG_NO_STREAM;
    const PigHead head = PIG_HEAD_LAYOUT.read(p);
    if (head.opcode != PIG_HEADER || std::memcmp(p + 2, header_signature, sizeof header_signature) != 0 ||
        head.total < static_cast<int32_t>(PIG_HEADER_SIZE)) {
        win::GlobalUnlock(block);
        return PIG_NO_STREAM;
    }
    reader->block = block;
    reader->base = p;
    reader->reading = 1;
    reader->slot = slot;
    reader->element = p;
    reader->element_length = PIG_HEADER_SIZE;
    reader->count = head.count;
    reader->index = 0;
    // The smaller of stated and real size bounds the walk: a header claiming 100 bytes in a block
    // of 80 gives 80.
    reader->total_length = std::min<uint32_t>(static_cast<uint32_t>(head.total), size);
    reader->offset = 0;
    reader->bounds = head.bounds;
    reader->place_bounds = head.place_bounds;
    return 0;
}

// Hands the block back without freeing it. Clearing `reading` keeps a second close from unlocking
// again and makes pig_execute answer PIG_NO_STREAM.
MemHandle pig_close_stream(PigReader* reader, int* out_slot) {
    if (out_slot) *out_slot = reader->slot;
    if (reader->reading && reader->block) win::GlobalUnlock(reader->block);
    reader->reading = 0;
    reader->base = nullptr;
    reader->element = nullptr;
    reader->element_length = 0;
    return reader->block;
}

// Takes the rectangle from the header alone, without walking the elements; `out` is written only
// on success.
int32_t pig_get_bounds(MemHandle block, int slot, win::RECT* out) {
    PigReader reader{};
    int32_t rc = pig_open_stream(block, slot, &reader);
    if (rc) return rc;
    *out = reader.place_bounds;
    pig_close_stream(&reader, nullptr);
    return 0;
}

// Overwrites the colour table handle without freeing it, so a state that already owns one must
// first go through pig_free_draw_state.
void pig_init_draw_state(PigDrawState* draw) {
    DrawState& s = draw->state;
    s = DrawState{};
    s.ink = 0;
    s.options = 1;
    s.fill_on = 1;
    s.fill_color = 0;
    s.fill_bk_color = 0xFFFFFF;
    s.pen_on = 1;
    s.pen_width = 1;
    s.pen_height = 1;
    s.pen_color = 0;
    s.pen_bk_color = 0xFFFFFF;
    draw->color_table = nullptr;
    draw->palette_indices = 0;
}

// Harmless to repeat, as the handle is cleared after the release.
void pig_free_draw_state(PigDrawState* draw) {
    if (draw->color_table) win::GlobalFree(draw->color_table);
    draw->color_table = nullptr;
    draw->palette_indices = 0;
}

void pig_clear_table(PigHandlerTable* table) { std::fill(std::begin(table->slots), std::end(table->slots), nullptr); }

// Empties the whole table first, so a caller's own handlers have to be added after this call.
void pig_init_attribute_table(PigHandlerTable* table) {
    pig_clear_table(table);
    PigHandler* t = table->slots;
    t[PIG_FILL_ON] = on_fill_on;
    t[PIG_FILL_OFF] = on_fill_off;
    t[PIG_FILL_COLOR] = on_fill_color;
    t[PIG_FILL_PATTERN] = on_fill_pattern;
    // For pig_execute this has the same effect as an empty slot: the element is stepped over.
    t[12] = on_nothing;
    t[PIG_FILL_BK_COLOR] = on_fill_bk_color;
    t[16] = on_nothing;
    t[PIG_PEN_ON] = on_pen_on;
    t[PIG_PEN_OFF] = on_pen_off;
    t[PIG_PEN_SIZE] = on_pen_size;
    t[PIG_PEN_COLOR] = on_pen_color;
    t[PIG_PEN_PATTERN] = on_pen_pattern;
    t[44] = on_nothing;
    t[PIG_PEN_BK_COLOR] = on_pen_bk_color;
    t[48] = on_nothing;
    t[PIG_FLAG2_SET] = on_flag2_set;
    t[PIG_FLAG2_CLEAR] = on_flag2_clear;
    t[PIG_ARROWS] = on_arrows;
    t[PIG_NO_ARROWS] = on_no_arrows;
    t[PIG_INK] = on_ink;
    t[PIG_OPTIONS] = on_options;
    t[PIG_PALETTE_MAP] = on_palette_map;
    t[PIG_COLOR_TABLE] = on_color_table;
}

// Each call starts again at the header, which counts as element 0, but leaves the draw state as it
// finds it. Damage found midway does not undo what earlier handlers did.
int32_t pig_execute(PigReader* reader, const PigHandlerTable* table, int opcode_limit) {
    if (!length_table_built) pig_init_length_table();
    if (!reader->reading || !reader->base) return PIG_NO_STREAM;
    reader->offset = 0;
    for (reader->index = 0; reader->index < reader->count; ++reader->index) {
        if (reader->total_length - reader->offset < 2) {
            trace(TraceChannel::present, "stream ends at byte %u before element %d of %d", reader->offset,
                  reader->index, reader->count);
            return PIG_DAMAGED;
        }
        int opcode = get_le16(reader->base + reader->offset);
        uint32_t head = 0;
        uint32_t length = element_length_at(reader, opcode, opcode_limit, &head);
        // A zero length would leave the offset in place, so it ends the walk as damage.
        if (length == 0) {
            trace(TraceChannel::present, "damaged element %d (opcode %d) at byte %u", reader->index, opcode,
                  reader->offset);
            return PIG_DAMAGED;
        }
        PigHandler handler = opcode <= opcode_limit && opcode < 256 ? table->slots[opcode] : nullptr;
        if (handler) {
            reader->element = reader->base + reader->offset;
            reader->element_length = length;
            // Any nonzero answer stops the walk and is passed on, with index and offset still at
            // that element.
            if (int32_t rc = handler(reader)) return rc;
        }
        reader->offset += length;
    }
    return 0;
}

int16_t pig_elem_i16(const PigReader* reader, uint32_t at) {
    // The second test catches wrap-around: with `at` 0xFFFFFFFE the sum is 0 and would pass the
    // first.
    if (at + 2 > reader->element_length || at + 2 < at) return 0;
    return static_cast<int16_t>(get_le16(reader->element + at));
}

