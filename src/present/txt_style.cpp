// The style tables of the worlds: loading a stored table, the styles' attributes, making,
// merging and comparing styles.
#include "present/txt_style.h"

#include "base/bytes.h"
#include "base/wbs.h"
#include "store/nd.h"
#include "store/rm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

using namespace win;

namespace {

// Holds one style table per world and answers questions about numbered styles. A stored table is
// checked and read entry by entry into a temporary list, its font numbers are turned into indexes
// of the shared font tables, and the list becomes the world's array once everything has succeeded.
// Readers get a copy of the record through read_style, which falls back to the default style,
// while writers need a number inside the table. Each record owns its tab list, so code that
// replaces one copies the new list and frees the old. txt_styles_init has to run before a world's
// table can be loaded.
struct Slot {
    RecordArray styles;  // TextStyle records; style n is record n
    int16_t table_flags;
    // Taken from the stored head without a range check; bounded tests it at each use.
    int16_t default_style;
    bool loaded;
};

Slot* slots = nullptr;

// Null before txt_styles_init, after txt_styles_term and for a world number out of range.
Slot* slot_of(int world) {
    if (!slots || world < 0 || world >= TXT_WORLD_COUNT) return nullptr;
    return &slots[world];
}

Slot* loaded_slot(int world) {
    Slot* s = slot_of(world);
    return s && s->loaded ? s : nullptr;
}

const TextStyle no_style{};

// A number of the world's table, the default style for any other, 0 when neither is.
int16_t bounded(int16_t number, const Slot* s) {
    if (!s) return 0;
    const int32_t count = static_cast<int32_t>(s->styles.count);
    if (number >= 1 && number <= count) return number;
    if (s->default_style >= 1 && s->default_style <= count) return s->default_style;
    return 0;
}

// Returns a copy of the record, but the tabs handle in it is still the table's own. Callers must
// not free it unless they write the changed record back, as txt_style_free does.
TextStyle read_style(int16_t number, int world) {
    Slot* s = loaded_slot(world);
    const int16_t n = bounded(number, s);
    if (!n) return no_style;
    TextStyle out;
    wbs_get(&s->styles, static_cast<uint32_t>(n), &out);
    return out;
}

// Writes style n of a loaded table (n within it).
void write_style(Slot* s, int16_t n, const TextStyle& style) {
    wbs_lock(&s->styles);
    if (void* p = wbs_item_ptr(&s->styles, static_cast<uint32_t>(n))) std::memcpy(p, &style, sizeof style);
    wbs_unlock(&s->styles);
}

// The strict test used before writing: unlike bounded it does not fall back, so a bad number
// cannot change the default style.
bool in_table(int16_t number, const Slot* s) {
    return s && number >= 1 && static_cast<uint32_t>(number) <= s->styles.count;
}

void free_tabs(TextStyle* style) {
    mem_free(style->tabs);
    style->tabs = nullptr;
}

// Gives null both for an empty list and when duplication fails; a caller that must tell these
// apart checks the source's count.
MemHandle copy_tabs(const TextStyle& style) {
    if (!style.tabs || style.tab_count <= 0) return nullptr;
    return mem_duplicate(style.tabs);
}

// Two empty lists are equal whatever their handles hold.
bool tabs_equal(const TextStyle& a, const TextStyle& b) {
    if (a.tab_count != b.tab_count) return false;
    if (a.tab_count <= 0) return true;
    // Stops are kept in memory as 4-byte values, so three tabs compare 12 bytes.
    const uint32_t bytes = 4u * static_cast<uint32_t>(a.tab_count);
    // A block smaller than its count claims cannot be compared by content without reading past its
    // end, so the handles decide.
    if (mem_size(a.tabs) < bytes || mem_size(b.tabs) < bytes) return a.tabs == b.tabs;
    const void* pa = GlobalLock(a.tabs);
    const void* pb = GlobalLock(b.tabs);
    const bool same = std::memcmp(pa, pb, bytes) == 0;
    GlobalUnlock(a.tabs);
    GlobalUnlock(b.tabs);
    return same;
}

uint32_t differences(const TextStyle& a, const TextStyle& b) {
    // An attribute set in just one of the two styles counts as different without its value being
    // looked at.
    uint32_t d = a.mask ^ b.mask;
    const uint32_t both = a.mask & b.mask;
    auto check = [&](uint32_t bit, bool differ) {
        // Values are compared where both styles set the attribute; what an unset field holds has
        // no effect.
        if ((both & bit) && differ) d |= bit;
    };
    check(TXT_FONT_NAME, a.font_name != b.font_name);
    check(TXT_SIZE, a.size != b.size);
    check(TXT_HOT_ACTION, a.hot_action != b.hot_action);
    check(TXT_NUMBER_FORMAT, a.number_format != b.number_format);
    check(TXT_COLOR, a.color != b.color);
    check(TXT_JUSTIFICATION, a.justification != b.justification);
    check(TXT_INDENT, a.indent != b.indent);
    check(TXT_LEFT_MARGIN, a.left_margin != b.left_margin);
    check(TXT_RIGHT_MARGIN, a.right_margin != b.right_margin);
    check(TXT_HOT_CURSOR, a.hot_cursor != b.hot_cursor);
    check(TXT_TABS, !tabs_equal(a, b));
    // Face bits are compared one by one, so a difference in one face attribute does not mark the
    // others.
    d |= static_cast<uint32_t>(a.face ^ b.face) & both & TXT_FACE_BITS;
    return d;
}

bool any_table_left() {
    // Testing slots here makes the answer false once txt_styles_term has dropped the array.
    for (int w = 0; slots && w < TXT_WORLD_COUNT; ++w)
        if (slots[w].loaded) return true;
    return false;
}

// The font tables go when no world has a table left.
void free_font_tables_when_unused() {
    if (!any_table_left()) txt_font_tables_free();
}

int32_t open_step(int world) { return txt_styles_load(world); }
void close_step(int world) { txt_styles_free(world); }

// --- parsing -------------------------------------------------------------------------------

struct Blocks {
    const uint8_t* fonts = nullptr;   // font records
    int32_t font_count = 0;
    int32_t font_size = 0;
    const uint8_t* names = nullptr;   // font-name records
    int32_t name_count = 0;
    int32_t name_size = 0;
};

// The font block and the font-name block that follows it; false when either lies outside
// the record or holds more records than its size.
bool find_blocks(const uint8_t* bytes, uint32_t size, const TxtStoredHead& head, Blocks* out) {
    // Offsets and sizes are widened to 64 bits so the sums and the count times record size below
    // cannot wrap and slip past the size checks.
    const int64_t at = head.blocks_at;
    const int64_t names_bytes = head.names_size;
    const int64_t fonts_bytes = head.fonts_size;
    if (names_bytes < 0 || fonts_bytes < 0) return false;
    // With both sizes 0 there are no blocks, the counts stay 0 and blocks_at is not examined.
    if (fonts_bytes == 0 && names_bytes == 0) return true;
    // The name block starts where the font block ends: fonts of 200 bytes at 100 and names of 80
    // bytes put the names at 300 and need a record of at least 380 bytes.
    if (at < TXT_HEADER_SIZE || at + fonts_bytes + names_bytes > size) return false;
    auto block = [&](int64_t from, int64_t length, int min_record, const uint8_t** p, int32_t* count, int32_t* rec) {
        if (length == 0) return true;
        if (length < TXT_BLOCK_HEAD) return false;
        const TxtBlockHead h = TXT_BLOCK_HEAD_LAYOUT.read(bytes + from);
        const int32_t n = h.count, r = h.record_size;
        // Records may be larger than the known layout but not smaller. The stored record size is
        // used as the stride, so extra bytes at a record's end are skipped.
        if (n < 0 || r < min_record || TXT_BLOCK_HEAD + static_cast<int64_t>(n) * r > length) return false;
        *p = bytes + from + TXT_BLOCK_HEAD;
        *count = n;
        *rec = r;
        return true;
    };
    return block(at, fonts_bytes, TXT_FONT_RECORD, &out->fonts, &out->font_count, &out->font_size) &&
           block(at + fonts_bytes, names_bytes, TXT_FONT_NAME_RECORD, &out->names, &out->name_count, &out->name_size);
}

// A stored 32-character name, which need not end in a zero.
struct StoredName {
    char text[TXT_NAME_SIZE + 1];
};
// The zeroed buffer has one byte more than the longest name, so the copy ends in a zero even when
// all the stored characters are used.
StoredName stored_name(const uint8_t* p) {
    StoredName n{};
    for (int i = 0; i < TXT_NAME_SIZE && p[i]; ++i) n.text[i] = static_cast<char>(p[i]);
    return n;
}

// The point size a font record stands for: the stored one when the stored metrics are in
// use, else the measured one.
int32_t record_points(const FontDescriptor& d) {
    return (d.flags & FONT_STORED_METRICS) ? d.stored.point_size : font_point_size(&d);
}

// Decides whether a stored link survives loading. Outside worlds 24 and 25 it must name a navigate
// node directly under the world's node 3; otherwise read_entry drops the link and its mask bit.
bool link_kept(int world, uint16_t link) {
    if (world == 24 || world == 25) return true;
    const NodeId node = nd_id(world, link);
    return link >= ND_FIRST_ICON && nd_type(node) == ND_NAVIGATE && nd_parent(node) == nd_id(world, 3);
}

// What the table's stored font names and font records became, by their 1-based numbers:
// many styles share them, and each is read into the font tables once.
struct Known {
    struct Font {
        int16_t name;  // the font-name index the record was read with
        // Remembered with name because the same stored font can be used under different font
        // names, each needing its own font record.
        int16_t font;  // 0 while not read
        int16_t size;
    };
    std::vector<int16_t> names;  // font-name indexes; 0 while not read
    std::vector<Font> fonts;
    // One element more than the count, so the 1-based stored numbers index directly and element 0
    // stays unused.
    explicit Known(const Blocks& blocks)
        : names(static_cast<size_t>(blocks.name_count) + 1), fonts(static_cast<size_t>(blocks.font_count) + 1) {}
};

// Reads a stored entry (decoded, and its bytes at p) into a style. False for font numbers
// beyond their blocks, or a font table that cannot grow.
bool read_entry(int world, const TxtStoredEntry& entry, const uint8_t* p, const Blocks& blocks, Known& known,
                TextStyle* out) {
    const int16_t number = entry.number;
    TextStyle& t = *out;
    t = entry.style;
    const int32_t name_number = t.font_name;
    const int32_t font_number = t.font;
    std::memcpy(t.reserved2, p + TXT_ENTRY_STYLE_AT + TXT_STYLE_RESERVED_AT, sizeof t.reserved2);
    // The stored numbers refer to the record's own blocks and mean nothing in the shared tables,
    // so they are cleared until translated.
    t.font_name = 0;
    t.font = 0;
    // Style 1 is the table's base style and carries no hot text.
    if (number == 1) t.mask &= ~(TXT_HOT_CURSOR | TXT_HOT_ACTION | TXT_INVERT_PRESSED | TXT_LINK);
    // A style that sets neither name nor size keeps font 0, and its stored numbers are not
    // checked.
    if (t.mask & (TXT_FONT_NAME | TXT_SIZE)) {
        if (name_number < 0 || name_number > blocks.name_count || font_number < 0 || font_number > blocks.font_count)
            return false;
        if (name_number > 0) {
            int16_t& name = known.names[static_cast<size_t>(name_number)];
            if (!name) {
                const uint8_t* rec = blocks.names + static_cast<size_t>(name_number - 1) * blocks.name_size;
                name = txt_fontname_read(stored_name(rec).text, stored_name(rec + TXT_NAME_SIZE).text);
            }
            t.font_name = name;
            if (!t.font_name) return false;
        }
        if (font_number > 0) {
            Known::Font& font = known.fonts[static_cast<size_t>(font_number)];
            // Read again when this font was last read under another name. Styles that use one font
            // with one name after another share a single lookup.
            if (!font.font || font.name != t.font_name) {
                const uint8_t* rec = blocks.fonts + static_cast<size_t>(font_number - 1) * blocks.font_size;
                font = Known::Font{t.font_name, txt_font_read(rec + 2, t.font_name), 0};
                if (!font.font) return false;
                FontDescriptor d;
                txt_font_get(font.font, &d);
                font.size = static_cast<int16_t>(record_points(d));
            }
            t.font = font.font;
            // The size follows the font record and replaces the one stored in the entry. An entry
            // with font number 0 keeps its own size.
            t.size = font.size;
        }
    }
    if (!(t.mask & TXT_LINK)) t.link = 0;
    else if (!link_kept(world, t.link)) {
        t.mask &= ~TXT_LINK;
        t.link = 0;
    }
    return true;
}

} // namespace

int txt_styles_init() {
    if (!slots) slots = new (std::nothrow) Slot[TXT_WORLD_COUNT]();
    if (!slots) return 0;
    nd_set_world_step(ND_STEP_TEXT_STYLES, open_step, close_step);
    return 1;
}

// Worlds are freed while slots still exists, since txt_styles_free finds its slot through it. The
// font tables go after slots is null, when no table can count as loaded.
void txt_styles_term() {
    if (!slots) return;
    for (int w = 0; w < TXT_WORLD_COUNT; ++w) txt_styles_free(w);
    delete[] slots;
    slots = nullptr;
    free_font_tables_when_unused();
}

// Returns 0, or an error code with the world left without a table. The bytes are just read, so the
// caller keeps ownership of them.
int32_t txt_styles_parse(int world, const uint8_t* bytes, uint32_t size) {
    Slot* s = slot_of(world);
    if (!s) return RM_NO_MEMORY;
    // Has to come before fonts are read: freeing the last table also empties the font tables, and
    // would invalidate indexes collected earlier.
    txt_styles_free(world);
    // The type is checked before the size: a short record of another type is not a table.
    TxtStoredHead head{};
    if (bytes && size >= 2) std::get<0>(TXT_HEAD_LAYOUT.rows).decode(bytes, head);
    if (!bytes || size < 2 || head.type != TXT_RECORD_TYPE) return TXT_NOT_A_TABLE;
    if (size < TXT_HEADER_SIZE) return ND_DAMAGED;
    TXT_HEAD_LAYOUT.decode(bytes, head);
    const int32_t entries = head.entries;
    Blocks blocks;
    if (entries < 0 || !find_blocks(bytes, size, head, &blocks)) return ND_DAMAGED;

    // The styles are gathered first and become the table's record array at the end.
    std::vector<TextStyle> styles;
    styles.reserve(static_cast<size_t>(entries));
    Known known(blocks);
    // Until the end the tab lists belong to the temporary list, so an error has to free them here.
    // Fonts already added go too, unless another world still has a table.
    auto fail = [&](int32_t code) {
        for (TextStyle& t : styles) free_tabs(&t);
        free_font_tables_when_unused();
        return code;
    };
    int16_t table_flags = head.table_flags;
    bool marked = false;
    uint32_t at = TXT_HEADER_SIZE;
    for (int32_t e = 0; e < entries; ++e) {
        if (at + TXT_ENTRY_FIXED > size) return fail(ND_DAMAGED);
        const TxtStoredEntry entry = TXT_ENTRY_LAYOUT.read(bytes + at);
        const int16_t number = entry.number;
        const int32_t tabs = entry.style.tab_count;
        // Numbers must rise from entry to entry: the list's length equals the last number read, so
        // a repeated or smaller number is rejected.
        if (number < 1 || static_cast<size_t>(number) <= styles.size() || tabs < 0) return fail(ND_DAMAGED);
        // The entry is followed by 2 bytes per tab, so three tabs add 6 bytes. The whole length is
        // checked before any stop is read.
        const uint32_t entry_size = TXT_ENTRY_FIXED + 2u * static_cast<uint32_t>(tabs);
        if (at + entry_size > size) return fail(ND_DAMAGED);
        // Fills gaps in the numbering with blank styles. When 2 styles are held and the next is
        // number 5, blanks 3 and 4 are added and the entry becomes the fifth.
        styles.resize(static_cast<size_t>(number) - 1, no_style);
        TextStyle& t = styles.emplace_back();
        if (!read_entry(world, entry, bytes + at, blocks, known, &t)) return fail(ND_DAMAGED);
        if (tabs > 0) {
            std::vector<int32_t> stops(static_cast<size_t>(tabs));
            // Each stop is widened from a signed 16-bit value to 32 bits, so negative values keep
            // their sign.
            for (int32_t i = 0; i < tabs; ++i) stops[i] = static_cast<int16_t>(get_le16(bytes + at + TXT_ENTRY_FIXED + 2 * i));
            t.tabs = mem_alloc_copy(stops.data(), static_cast<uint32_t>(4 * tabs));
            if (!t.tabs) return fail(RM_NO_MEMORY);
        }
        marked = marked || (t.flags & 0x24) != 0;
        at += entry_size;
    }
    // Style n lies in slot n of the array's block.
    const size_t slot = std::bit_ceil(sizeof(TextStyle));
    // At least one slot is allocated, so a table without entries still has a block to attach.
    MemHandle block = mem_alloc_copy(nullptr, static_cast<uint32_t>(std::max<size_t>(styles.size(), 1) * slot));
    auto* laid = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!laid) {
        mem_free(block);
        return fail(RM_NO_MEMORY);
    }
    for (size_t i = 0; i < styles.size(); ++i) std::memcpy(laid + i * slot, &styles[i], sizeof(TextStyle));
    GlobalUnlock(block);
    if (!wbs_attach(&s->styles, sizeof(TextStyle), nullptr, block, static_cast<uint32_t>(styles.size()))) {
        wbs_free(&s->styles);
        return fail(RM_NO_MEMORY);
    }
    // One style with either bit of 0x24 turns this table flag on, even if it was stored clear.
    if (marked) table_flags = static_cast<int16_t>(table_flags | 0x01);
    s->table_flags = table_flags;
    s->default_style = head.default_style;
    s->loaded = true;
    return 0;
}

int32_t txt_styles_load(int world) {
    Slot* s = slot_of(world);
    if (!s) return RM_NO_MEMORY;
    txt_styles_free(world);
    const uint16_t number = nd_header_word(world, NDH_TEXT_STYLES);
    // A world without a style record gets an empty table and counts as loaded, so styles can still
    // be added to it.
    if (number == 0) {
        if (!wbs_init(&s->styles, sizeof(TextStyle), nullptr)) return RM_NO_MEMORY;
        s->loaded = true;
        return 0;
    }
    const RecordId id = rm_id(world, number);
    if (rm_record_size(id) <= 0) return TXT_NO_TABLE;
    MemHandle block = rm_load_record(id);
    // A failed load without an error code is reported as a missing table, because returning 0
    // would mean success.
    if (!block) return rm_last_error() != 0 ? rm_last_error() : TXT_NO_TABLE;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    // The memory block may be larger than asked for, so the size is limited to the record's own
    // and the parser does not take padding for entries.
    const uint32_t size = bytes ? std::min<uint32_t>(mem_size(block), static_cast<uint32_t>(rm_record_size(id))) : 0;
    const int32_t rc = txt_styles_parse(world, bytes, size);
    if (bytes) GlobalUnlock(block);
    rm_release_record(id, 0);
    return rc;
}

void txt_styles_free(int world) {
    Slot* s = slot_of(world);
    if (!s || !s->loaded) return;
    wbs_lock(&s->styles);
    for (uint32_t n = 1; n <= s->styles.count; ++n) {
        auto* t = static_cast<TextStyle*>(wbs_item_ptr(&s->styles, n));
        if (t->flags & TXT_IN_USE) free_tabs(t);
    }
    wbs_unlock(&s->styles);
    wbs_free(&s->styles);
    *s = Slot{};
    // Runs after the slot is reset, so this world no longer counts as having a table.
    free_font_tables_when_unused();
}

int txt_styles_loaded(int world) { return loaded_slot(world) ? 1 : 0; }

int32_t txt_style_count(int world) {
    Slot* s = loaded_slot(world);
    return s ? static_cast<int32_t>(s->styles.count) : 0;
}

int16_t txt_default_style(int world) {
    Slot* s = loaded_slot(world);
    return s ? s->default_style : 0;
}

// Reuses the lowest-numbered freed style before growing the table, so a number that was freed can
// later stand for a different style. Returns 0 without a table or when it is full.
int16_t txt_style_new(int16_t kind, int world) {
    Slot* s = loaded_slot(world);
    if (!s) return 0;
    TextStyle fresh{};
    fresh.flags = TXT_IN_USE;
    fresh.kind = kind;
    wbs_lock(&s->styles);
    for (uint32_t n = 1; n <= s->styles.count; ++n) {
        auto* t = static_cast<TextStyle*>(wbs_item_ptr(&s->styles, n));
        if (t->flags & TXT_IN_USE) continue;
        free_tabs(t);
        *t = fresh;
        wbs_unlock(&s->styles);
        return static_cast<int16_t>(n);
    }
    wbs_unlock(&s->styles);
    // Style numbers are int16_t, so 0x7FFF is the last one that can be given out. The array is
    // unlocked before it grows.
    if (s->styles.count >= 0x7FFF) return 0;
    return static_cast<int16_t>(wbs_append(&s->styles, &fresh));
}

int16_t txt_style_new_temporary(int16_t kind, int world) {
    const int16_t n = txt_style_new(kind, world);
    if (n) {
        TextStyle t = read_style(n, world);
        t.flags = static_cast<int16_t>(t.flags | TXT_TEMPORARY);
        write_style(loaded_slot(world), n, t);
    }
    return n;
}

void txt_style_free(int16_t number, int world) {
    Slot* s = loaded_slot(world);
    if (!in_table(number, s)) return;
    TextStyle t = read_style(number, world);
    free_tabs(&t);
    // The record stays in place without its in-use flag, so the numbers of later styles do not
    // shift.
    t.flags = static_cast<int16_t>(t.flags & ~TXT_IN_USE);
    write_style(s, number, t);
}

// The copy's tab list still belongs to the table: it must not be freed, and is valid until the
// style is changed or freed.
void txt_style_get(int16_t number, int world, TextStyle* out) { *out = read_style(number, world); }

int txt_style_set(int16_t number, int world, const TextStyle* style) {
    Slot* s = loaded_slot(world);
    if (!in_table(number, s)) return 0;
    TextStyle t = *style;
    // The table gets its own tab list. It is copied before the old one is freed, so a style
    // obtained from txt_style_get can be written back to the same number.
    t.tabs = copy_tabs(*style);
    // Fails before anything is written, leaving the old style whole.
    if (style->tabs && style->tab_count > 0 && !t.tabs) return 0;
    TextStyle old = read_style(number, world);
    free_tabs(&old);
    write_style(s, number, t);
    return 1;
}

uint32_t txt_style_mask(int16_t number, int world) { return read_style(number, world).mask; }
int32_t txt_style_color(int16_t number, int world) { return read_style(number, world).color; }
int32_t txt_style_number_format(int16_t number, int world) { return read_style(number, world).number_format; }
int16_t txt_style_face(int16_t number, int world) { return read_style(number, world).face; }
int16_t txt_style_size(int16_t number, int world) { return read_style(number, world).size; }

void txt_style_font_name(int16_t number, int world, char* buffer, int size) {
    txt_fontname_get(read_style(number, world).font_name, 1, buffer, size);
}

int32_t txt_style_hot_action(int16_t number, int world) { return read_style(number, world).hot_action; }

uint16_t txt_style_link(int16_t number, int world) {
    const TextStyle t = read_style(number, world);
    return (t.mask & TXT_LINK) ? t.link : 0;
}

uint16_t txt_style_justification(int16_t number, int world) { return read_style(number, world).justification; }
int16_t txt_style_indent(int16_t number, int world) { return read_style(number, world).indent; }
int16_t txt_style_left_margin(int16_t number, int world) { return read_style(number, world).left_margin; }
int16_t txt_style_right_margin(int16_t number, int world) { return read_style(number, world).right_margin; }

MemHandle txt_style_tabs(int16_t number, int world, int16_t* count) {
    const TextStyle t = read_style(number, world);
    *count = t.tabs ? t.tab_count : 0;
    // The list remains the table's; the caller reads it but does not free it.
    return t.tabs;
}

int16_t txt_style_hot_cursor(int16_t number, int world) {
    const TextStyle t = read_style(number, world);
    return (t.mask & TXT_HOT_CURSOR) ? t.hot_cursor : 0;
}

int16_t txt_style_font_index(int16_t number, int world) {
    const TextStyle t = read_style(number, world);
    return (t.mask & TXT_FONT_NAME) ? t.font : 0;
}

// The caller releases the font with font_release. A style without a usable font gets stock font 0.
void txt_style_make_font(int16_t number, int world, StockFont* out) {
    const TextStyle t = read_style(number, world);
    FontDescriptor d;
    if (!t.font || !txt_font_get(t.font, &d)) {
        font_stock_get(0, out);
        return;
    }
    // Face bits are applied to the local copy, so the shared font record stays plain for other
    // styles.
    font_set_face_bits(&d, t.face);
    font_create(&d, out);
}

namespace {
FontMetrics style_metrics(int16_t number, int world) {
    const TextStyle t = read_style(number, world);
    FontDescriptor d;
    if (t.font && txt_font_get(t.font, &d)) {
        // Worked out from the shared descriptor without making a font. Ascent 12, descent 3 and
        // leading 2 give a height of 17.
        const int32_t a = font_ascent(&d), e = font_descent(&d), l = font_leading(&d);
        return FontMetrics{a, e, d.max_width, l, a + e + l};
    }
    StockFont f;
    txt_style_make_font(number, world, &f);
    return f.metrics;
}
} // namespace

int32_t txt_style_ascent(int16_t number, int world) { return style_metrics(number, world).ascent; }
int32_t txt_style_descent(int16_t number, int world) { return style_metrics(number, world).descent; }
int32_t txt_style_leading(int16_t number, int world) { return style_metrics(number, world).leading; }

int32_t txt_style_text_width(HDC dc, int16_t number, int world, const char* text, int count) {
    StockFont f;
    txt_style_make_font(number, world, &f);
    HGDIOBJ old = SelectObject(dc, f.font);
    const int32_t width = font_text_width(dc, text, count);
    // The old font goes back first, because a font still selected into a device context must not
    // be deleted.
    SelectObject(dc, old);
    font_release(&f);
    return width;
}

// Copies just the attributes the source's mask sets; the target keeps the rest. A source outside
// the table is read as the default style, but such a target is ignored.
void txt_style_merge(int16_t source, int16_t target, int world) {
    Slot* s = loaded_slot(world);
    if (!in_table(target, s)) return;
    const TextStyle from = read_style(source, world);
    TextStyle t = read_style(target, world);
    const uint32_t sets = from.mask;
    // A font record fits one name and size together. When the source sets just one of them,
    // neither style's record fits the mixture, so the index is cleared to 0.
    if ((sets & (TXT_FONT_NAME | TXT_SIZE)) == (TXT_FONT_NAME | TXT_SIZE)) t.font = from.font;
    else if (sets & (TXT_FONT_NAME | TXT_SIZE)) t.font = 0;
    if (sets & TXT_FONT_NAME) t.font_name = from.font_name;
    if (sets & TXT_SIZE) t.size = from.size;
    if (sets & TXT_HOT_ACTION) t.hot_action = from.hot_action;
    if (sets & TXT_NUMBER_FORMAT) t.number_format = from.number_format;
    if (sets & TXT_COLOR) t.color = from.color;
    if (sets & TXT_JUSTIFICATION) t.justification = from.justification;
    if (sets & TXT_INDENT) t.indent = from.indent;
    if (sets & TXT_LEFT_MARGIN) t.left_margin = from.left_margin;
    if (sets & TXT_RIGHT_MARGIN) t.right_margin = from.right_margin;
    if (sets & TXT_HOT_CURSOR) t.hot_cursor = from.hot_cursor;
    if (sets & TXT_LINK) t.link = from.link;
    if (sets & TXT_TABS) {
        // The copy is made before the target's list goes: a style merged into itself keeps it.
        MemHandle copy = copy_tabs(from);
        free_tabs(&t);
        t.tabs = copy;
        t.tab_count = copy ? from.tab_count : 0;
    }
    // Bits the source sets are taken from it whether on or off. If the target has A and B on and
    // the source sets B as off, A remains.
    t.face = static_cast<int16_t>((t.face & ~(sets & TXT_FACE_BITS)) | (from.face & sets & TXT_FACE_BITS));
    t.mask |= sets;
    write_style(s, target, t);
}

void txt_style_merge_set(KeySet styles, int16_t target, int world) {
    const int32_t count = set_count(styles);
    // Styles are merged in the set's order, so where several set the same attribute the last one
    // wins.
    for (int32_t i = 1; i <= count; ++i) txt_style_merge(static_cast<int16_t>(set_get_at(styles, i)), target, world);
}

uint32_t txt_style_diff(int16_t a, int16_t b, int world) {
    return differences(read_style(a, world), read_style(b, world));
}

uint32_t txt_style_diff_worlds(int16_t a, int world_a, int16_t b, int world_b) {
    const TextStyle x = read_style(a, world_a), y = read_style(b, world_b);
    uint32_t d = differences(x, y);
    if (world_a != world_b && (x.mask & TXT_LINK) && (y.mask & TXT_LINK)) d &= ~TXT_LINK;
    return d;
}

// Looks for another permanent style that can stand in for this one and returns the lowest such
// number, or 0. Kind and mask must match exactly before values are compared.
int16_t txt_style_find_equal(int16_t number, int world) {
    Slot* s = loaded_slot(world);
    if (!s) return 0;
    const TextStyle me = read_style(number, world);
    for (uint32_t n = 1; n <= s->styles.count; ++n) {
        // The style itself would trivially match, and the default style is not offered as a
        // substitute.
        if (static_cast<int16_t>(n) == number || static_cast<int16_t>(n) == s->default_style) continue;
        const TextStyle other = read_style(static_cast<int16_t>(n), world);
        if (!(other.flags & TXT_IN_USE) || (other.flags & TXT_TEMPORARY)) continue;
        if (other.kind != me.kind || other.mask != me.mask) continue;
        if (differences(me, other) == 0) return static_cast<int16_t>(n);
    }
    return 0;
}
