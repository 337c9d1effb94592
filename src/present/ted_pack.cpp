// Packed text: the stored form of a styled text. A 76-byte header, then five sections
// without gaps (style runs, line records, items, an empty section, characters) and a pad
// byte to an even length; all numbers little endian. The header and the records of the
// sections are laid out by the tables of ted_internal.h.
//
// Section 0 starts with a u16 record size, 8, then holds the runs. Section 1 (only when
// the whole text is packed) holds line count + 1 line records, section 2 the items.
#include "present/ted.h"

#include "base/bytes.h"
#include "base/check.h"
#include "present/ted_internal.h"
#include "present/txt_style.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {


// ted_pack tests line values with this before narrowing them. One value out of range drops section
// 1 entirely, and read_into then marks the text for a full reflow.
bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }

// The parts of a block, checked against it and against each other.
struct Parsed {
    // Pointers in this struct point into the caller's block and copy nothing, so the block must
    // stay locked for as long as they are used.
    TedPackHead head{};
    const uint8_t* runs = nullptr;
    int32_t run_count = 0;
    const uint8_t* lines = nullptr;
    // After a successful parse this is either 0, meaning no line records are stored, or at least
    // 2.
    int32_t line_records = 0;
    const uint8_t* items = nullptr;
    int32_t item_count = 0;
    const char* chars = nullptr;
    int32_t count = 0;
};

// Checks everything read_into later relies on without testing again: section sizes, whole records,
// ascending positions and item ranges within the characters. On false, the output may be partly
// filled and must not be used.
bool parse(const uint8_t* p, uint32_t size, Parsed* out) {
    if (size < TED_PACK_HEADER) return false;
    const TedPackHead& h = out->head = TED_PACK_HEAD_LAYOUT.read(p);
    if (h.form != TED_PACK_FORM) return false;
    // The sizes are widened to 64 bits so that the sum of five 32-bit values from the block cannot
    // overflow before it is compared with the block size.
    const int64_t s0 = h.runs_size, s1 = h.lines_size, s2 = h.items_size, s3 = h.empty_size, s4 = h.count;
    if (s0 < 2 || s1 < 0 || s2 < 0 || s3 < 0 || s4 < 0 || s4 > TED_MAX_LENGTH) return false;
    // The block may be larger than the sum, since the pad byte is not counted in any section size.
    if (TED_PACK_HEADER + s0 + s1 + s2 + s3 + s4 > size) return false;
    const uint8_t* at = p + TED_PACK_HEADER;
    // The two bytes of the record size come off section 0 before the division: with 8-byte runs, a
    // section of 26 bytes holds 3 of them.
    if (get_le16(at) != TED_RUN_RECORD || (s0 - 2) % TED_RUN_RECORD != 0 || s1 % TED_LINE_RECORD != 0 ||
        s2 % TED_ITEM_RECORD != 0)
        return false;
    out->runs = at + 2;
    out->run_count = static_cast<int32_t>((s0 - 2) / TED_RUN_RECORD);
    out->lines = at + s0;
    out->line_records = static_cast<int32_t>(s1 / TED_LINE_RECORD);
    out->items = at + s0 + s1;
    out->item_count = static_cast<int32_t>(s2 / TED_ITEM_RECORD);
    out->chars = reinterpret_cast<const char*>(at + s0 + s1 + s2 + s3);
    out->count = static_cast<int32_t>(s4);
    const int32_t n = out->count;
    auto run_first = [out](int32_t i) { return TED_RUN_LAYOUT.read(out->runs + i * TED_RUN_RECORD).first; };
    auto line_first = [out](int32_t i) { return TED_LINE_LAYOUT.read(out->lines + i * TED_LINE_RECORD).first; };
    // At least one run must exist and the first must start at 0, so that every character has a
    // style.
    if (out->run_count < 1 || run_first(0) != 0) return false;
    for (int32_t i = 1; i < out->run_count; ++i) {
        const int16_t first = run_first(i);
        // Equal starts are accepted, and so is a run starting at n, because ted_pack also writes
        // the run that begins exactly at the end of the range.
        if (first < run_first(i - 1) || first > n) return false;
    }
    // The section holds one record more than there are lines, so a single record would describe a
    // text with no line.
    if (out->line_records == 1) return false;
    for (int32_t i = 0; i < out->line_records; ++i) {
        const int16_t first = line_first(i);
        if (first < 0 || first > n || (i > 0 && first < line_first(i - 1))) return false;
    }
    // The closing record marks the end of the last line and therefore has to match the character
    // count.
    if (out->line_records && line_first(out->line_records - 1) != n) return false;
    for (int32_t i = 0; i < out->item_count; ++i) {
        const TextItem it = TED_ITEM_LAYOUT.read(out->items + i * TED_ITEM_RECORD);
        if (it.start < 0 || it.end < it.start || it.end > n || it.kind < TED_ITEM_STYLE || it.kind > TED_ITEM_HIGHLIGHT)
            return false;
    }
    return true;
}

// A style number the world's table holds; others take its default style.
int16_t checked_style(int16_t style, int world) {
    // Without a loaded table there is no count to compare with, so the number passes unchanged.
    // With 40 styles loaded, 0 and 41 both become the default style.
    if (!txt_styles_loaded(world)) return style;
    return style >= 1 && style <= txt_style_count(world) ? style : txt_default_style(world);
}

// The style of the caret styles merged into style 1: an equal style of the table when
// there is one.
int16_t caret_style(const EditRecord* r) {
    const int world = r->style_table;
    const int16_t s = txt_style_new(TXT_KIND_CARET, world);
    // When no temporary style can be made, the caret falls back to plain style 1.
    if (!s) return 1;
    txt_style_merge(1, s, world);
    txt_style_merge_set(r->caret_styles, s, world);
    if (const int16_t equal = txt_style_find_equal(s, world)) {
        // The temporary style is released here because the equal one takes its place; otherwise
        // each packing of a caret would add another style to the table.
        txt_style_free(s, world);
        return equal;
    }
    return s;
}

bool grow(MemHandle table, uint32_t size, int32_t count, void** pointer) {
    // At least one element is requested even for an empty table, so the size asked for is never
    // zero.
    return ted_resize_table(table, size, std::max(count, 1), pointer);
}

// Reads a checked block into a locked record: a new one (its tables replaced) or an
// existing one at its selection start.
bool read_into(EditRecord* r, const Parsed& b, bool fresh) {
    const int world = r->style_table;
    // A new record is filled from position 0. In an existing one, every position from the block is
    // moved up by the selection start.
    const int16_t pos = fresh ? 0 : r->sel_start;
    const int32_t n = b.count;
    if (r->length + n > TED_MAX_LENGTH) return false;
    // First pass: every table grows before anything changes.
    void* runs = r->run;
    void* lines = r->line;
    void* items = r->item;
    void* chars = r->chars;
    // The extra run is for the remainder of a run that the insertion splits in two.
    if (!grow(r->runs, sizeof(StyleRun), r->run_count + b.run_count + 1, &runs)) return false;
    // Each pointer is stored as soon as its table has grown, since the table may have moved. If a
    // later table fails, the record still has valid pointers and its old counts, only with more
    // room.
    r->run = static_cast<StyleRun*>(runs);
    if (fresh && b.line_records) {
        if (!grow(r->lines, sizeof(LineRecord), b.line_records, &lines)) return false;
        r->line = static_cast<LineRecord*>(lines);
    }
    // Twice the present count covers the worst case, in which every existing style item is split
    // by the insertion and leaves a tail.
    if (!grow(r->items, sizeof(TextItem), 2 * r->item_count + b.item_count, &items)) return false;
    r->item = static_cast<TextItem*>(items);
    if (!grow(r->text, 1, r->length + n, &chars)) return false;
    r->chars = static_cast<char*>(chars);

    if (!fresh) {
        ted_lower_reflow(r, pos);
        // The count is taken before the loop because split tails are appended to the same table;
        // they are already in their final place and must not be shifted again.
        const int16_t before = r->item_count;
        for (int i = 0; i < before; ++i) {
            TextItem& it = r->item[i];
            if (it.start >= pos) it.start = static_cast<int16_t>(it.start + n);
            if (it.end > pos) it.end = static_cast<int16_t>(it.end + n);
            // A style item around the insertion point is cut so that the inserted text does not
            // take its style. With pos 5 and n 3, an item 2..8 first becomes 2..11, then splits
            // into 2..5 and 8..11. Items of other kinds stay whole and stretch over the new text.
            if (it.kind == TED_ITEM_STYLE && it.start < pos && it.end > pos && n > 0) {
                TextItem tail = it;
                tail.start = static_cast<int16_t>(pos + n);
                it.end = pos;
                r->item[r->item_count++] = tail;
            }
        }
    }
    // Runs.
    std::vector<StyleRun> packed(static_cast<size_t>(b.run_count));
    for (int32_t i = 0; i < b.run_count; ++i) {
        StyleRun run = TED_RUN_LAYOUT.read(b.runs + i * TED_RUN_RECORD);
        run.first = static_cast<int16_t>(run.first + pos);
        run.style = checked_style(run.style, world);
        packed[i] = run;
    }
    // An empty text takes the packed runs as its own, even when the block has no characters; this
    // is how a packed caret style reaches an empty text. For a text with characters, a block
    // without any leaves the runs alone.
    if (r->length == 0) {
        std::memcpy(r->run, packed.data(), sizeof(StyleRun) * packed.size());
        r->run_count = static_cast<int16_t>(packed.size());
    } else if (n > 0) {
        const int16_t host = ted_run_at(r, pos);
        const bool inside = pos > r->run[host].first && pos < ted_run_end(r, host);
        std::vector<StyleRun> out(r->run, r->run + host + 1);
        out.insert(out.end(), packed.begin(), packed.end());
        // The rest of a run split by the insertion keeps its own style.
        if (inside) out.push_back(StyleRun{static_cast<int16_t>(pos + n), 0, r->run[host].style, r->run[host].flags});
        for (int16_t i = static_cast<int16_t>(host + 1); i < r->run_count; ++i) {
            StyleRun later = r->run[i];
            later.first = static_cast<int16_t>(later.first + n);
            out.push_back(later);
        }
        std::memcpy(r->run, out.data(), sizeof(StyleRun) * out.size());
        r->run_count = static_cast<int16_t>(out.size());
    }
    // Lines.
    if (fresh) {
        if (b.line_records) {
            for (int32_t i = 0; i < b.line_records; ++i)
                r->line[i] = TED_LINE_LAYOUT.read(b.lines + i * TED_LINE_RECORD);
            // The closing record is not a line of its own, so 4 records give 3 lines.
            r->line_count = static_cast<int16_t>(b.line_records - 1);
        } else {
            // Replaces the mark set by ted_unpack that no reflow is due, as there are no stored
            // lines to rely on.
            r->reflow_start = TED_REFLOW_ALL;
        }
    }
    // Items.
    for (int32_t i = 0; i < b.item_count; ++i) {
        TextItem it = TED_ITEM_LAYOUT.read(b.items + i * TED_ITEM_RECORD);
        it.start = static_cast<int16_t>(it.start + pos);
        it.end = static_cast<int16_t>(it.end + pos);
        // Without characters an item has nothing to cover. Its style joins the caret's set
        // instead, to apply to what is typed next, and items of other kinds are dropped.
        if (n > 0) {
            r->item[r->item_count++] = it;
        } else if (it.kind == TED_ITEM_STYLE) {
            // Out of memory: the style is not kept among the caret's styles, as before.
            ignore_result(set_add(r->caret_styles, static_cast<uint16_t>(it.data)));
            r->caret_styles_in_force = 1;
        }
    }
    // Characters.
    std::memmove(r->chars + pos + n, r->chars + pos, r->length - pos);
    std::memcpy(r->chars + pos, b.chars, n);
    r->length = static_cast<int16_t>(r->length + n);
    if (!fresh) {
        // The selection collapses to a caret just behind the inserted text.
        r->sel_start = r->sel_end = static_cast<int16_t>(pos + n);
        r->pasted = 1;
    }
    return true;
}

void attach_scroll_state(EditRecord* r, const TedPackHead& head) {
    // Fields not set below start as zero. If the allocation fails, the record simply has no scroll
    // state and the unpacked text remains usable.
    r->scroll = mem_new_block(sizeof(TextScrollState), win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    if (!r->scroll) return;
    // The block stays locked on return because the record keeps the direct pointer.
    r->scroll_state = static_cast<TextScrollState*>(win::GlobalLock(r->scroll));
    r->scroll_state->adjustment = head.adjustment;
    r->scroll_state->has_bar = head.has_bar;
    r->scroll_state->position = head.position;
}

} // namespace

MemHandle ted_pack(TedHandle text, int16_t start, int16_t end, int32_t clipboard, int32_t* size) {
    if (size) *size = 0;
    TedLock r(text);
    if (!r) return nullptr;
    // Brings the line records up to date first, since section 1 copies them as they stand.
    ted_reflow_lines(r.get(), nullptr);
    start = start < 0 ? 0 : std::min(start, r->length);
    // Clamping from start upwards turns a reversed range into an empty one. For a text of 10
    // characters, -1..99 becomes 0..10 and 7..3 becomes 7..7.
    end = std::clamp(end, start, r->length);
    TedPackHead head{};
    head.form = TED_PACK_FORM;
    head.bounds = r->bounds;
    head.view = r->view;
    head.spacing = static_cast<int16_t>(r->spacing);
    head.draw_mode = static_cast<int16_t>(r->draw_mode);
    head.fill = static_cast<uint32_t>(r->fill);
    head.border = static_cast<int16_t>(r->border);
    if (r->scroll_state) {
        head.adjustment = static_cast<int16_t>(r->scroll_state->adjustment);
        head.has_bar = r->scroll_state->has_bar ? 1 : 0;
        head.position = static_cast<int16_t>(r->scroll_state->position);
    }
    head.scrolling = r->scrolling ? 1 : 0;

    FlexBuffer out{};
    // A first estimate with a quarter to spare: 2 runs, 3 lines and 42 characters give 100 bytes,
    // raised to 125, plus the header. Items are not counted, so the buffer may still have to grow.
    const int32_t initial = (r->run_count * 8 + r->line_count * 14 + r->length) * 5 / 4 + TED_PACK_HEADER;
    if (!flex_init(&out, initial, 1024)) return nullptr;
    // Only reserves the header's place; its section sizes are known once all sections are written,
    // so it is encoded into the finished block at the end.
    flex_append(&out, nullptr, TED_PACK_HEADER);
    // Section 0.
    const int32_t s0_at = out.used;
    uint8_t word[TED_ITEM_RECORD] = {};
    put_le16(word, TED_RUN_RECORD);
    flex_append(&out, word, 2);
    // After the clamping, an end of 0 implies a start of 0, so this is the empty range at the
    // front of the text. Its styles go out as one merged run plus the separate style items below.
    const bool caret = end == 0 && r->caret_styles_in_force;
    if (caret) {
        TED_RUN_LAYOUT.encode(StyleRun{0, 0, caret_style(r.get()), 0}, word);
        flex_append(&out, word, TED_RUN_RECORD);
    } else {
        // Starts with the run that covers the first character and clamps it to 0, as parse
        // demands. For the range 5..9 and runs at 0, 7 and 9, the stored starts are 0, 2 and 4.
        for (int16_t i = ted_run_at(r.get(), start); i < r->run_count && r->run[i].first <= end; ++i) {
            StyleRun run = r->run[i];
            run.first = std::max<int16_t>(static_cast<int16_t>(run.first - start), 0);
            TED_RUN_LAYOUT.encode(run, word);
            flex_append(&out, word, TED_RUN_RECORD);
        }
    }
    const int32_t s0 = out.used - s0_at;
    // Section 1: line records when the whole text is packed and every value fits 16 bits.
    const int32_t s1_at = out.used;
    bool lines = start == 0 && end == r->length && !caret;
    for (int i = 0; lines && i <= r->line_count; ++i)
        lines = fits16(r->line[i].top) && fits16(r->line[i].left) && fits16(r->line[i].baseline);
    for (int i = 0; lines && i <= r->line_count; ++i) {
        LineRecord line = r->line[i];
        // The record after the last line keeps only its first character and top.
        if (i == r->line_count) line.left = line.baseline = 0;
        TED_LINE_LAYOUT.encode(line, word);
        flex_append(&out, word, TED_LINE_RECORD);
    }
    const int32_t s1 = out.used - s1_at;
    // Section 2.
    const int32_t s2_at = out.used;
    auto put_item = [&](int16_t s, int16_t e, int32_t data, uint8_t kind) {
        uint8_t item[TED_ITEM_RECORD] = {};
        TED_ITEM_LAYOUT.encode(TextItem{s, e, data, kind, 0}, item);
        flex_append(&out, item, TED_ITEM_RECORD);
    };
    if (end > 0) {
        for (int i = 0; i < r->item_count; ++i) {
            const TextItem& it = r->item[i];
            // Ranges are half open, so an item that only touches the range is left out. An empty
            // range inside an item still counts: 5..5 within 2..8 is stored as 0..0, which
            // read_into adds to the caret's styles.
            if (it.start >= end || it.end <= start) continue;
            if (clipboard && it.kind == TED_ITEM_PAGE_LINK) continue;
            // Clips the item to the range and makes it relative to it: 2..8 in the range 5..20 is
            // stored as 0..3.
            put_item(static_cast<int16_t>(std::max<int16_t>(it.start - start, 0)),
                     static_cast<int16_t>(std::min(it.end, end) - start), it.data, it.kind);
        }
    } else if (caret) {
        // Members of the set are numbered from 1.
        for (int32_t i = 1; i <= set_count(r->caret_styles); ++i)
            put_item(0, 0, set_get_at(r->caret_styles, i), TED_ITEM_STYLE);
    }
    const int32_t s2 = out.used - s2_at;
    // Sections 3 (empty) and 4.
    flex_append(&out, r->chars + start, end - start);
    if (out.used % 2) flex_append(&out, nullptr, 1);
    head.runs_size = s0;
    head.count = end - start;
    head.lines_size = s1;
    head.items_size = s2;
    // A buffer that failed to grow answers none rather than a short block.
    if (out.failed) return nullptr;
    int32_t used = 0;
    MemHandle block = flex_detach(&out, &used);
    if (!block) return nullptr;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    // The reserved bytes of the header stay as appended: zeros.
    TED_PACK_HEAD_LAYOUT.encode(head, p);
    win::GlobalUnlock(block);
    if (size) *size = used;
    return block;
}

// Creates a text when *text is null, otherwise inserts into the given one at its selection start.
// Returns 1 on success and 0 on failure; *text is set only after a new text has been filled
// completely.
int ted_unpack(MemHandle block, TedHandle* text, int16_t style_table) {
    if (!block || !text) return 0;
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (!p) return 0;
    Parsed b;
    int ok = 0;
    if (parse(p, mem_size(block), &b)) {
        if (!*text) {
            const TedPackHead& h = b.head;
            TedHandle fresh = ted_create(&h.view, &h.bounds, style_table, nullptr);
            if (fresh) {
                EditRecord* r = ted_lock(fresh);
                r->spacing = h.spacing;
                r->draw_mode = h.draw_mode;
                r->fill = static_cast<int32_t>(h.fill);
                // A stored border below 1 is raised to 1.
                r->border = std::max<int16_t>(h.border, 1);
                r->scrolling = h.scrolling ? 1 : 0;
                // Has to come before read_into, which overrides it when the block brings no line
                // records.
                r->reflow_start = TED_REFLOW_DONE;
                ok = read_into(r, b, true) ? 1 : 0;
                if (ok && h.has_bar) attach_scroll_state(r, h);
                ted_unlock(fresh);
                if (ok) *text = fresh;
                else ted_dispose(fresh);
            }
        } else if (EditRecord* r = ted_lock(*text)) {
            ok = read_into(r, b, false) ? 1 : 0;
            ted_unlock(*text);
        }
    }
    // Unlocked only now, because the parsed pointers refer to this memory until read_into has
    // finished.
    win::GlobalUnlock(block);
    return ok;
}

TedHandle ted_unpack_new(MemHandle block, int16_t style_table, win::HWND owner) {
    TedHandle text = nullptr;
    if (!ted_unpack(block, &text, style_table)) return nullptr;
    ted_set_owner(text, owner);
    // A stored scroll state gets its scroll bar.
    EditRecord* r = ted_lock(text);
    if (r->scroll_state) {
        // A copy is passed on, so the argument does not point into the record's own scroll state.
        const TextScrollState stored = *r->scroll_state;
        ted_attach_scrollbar(text, &stored, 0);
    }
    ted_unlock(text);
    return text;
}

// Gives direct access to the characters without creating a text. The result points into the
// caller's block, is not zero-terminated and must be read with the count. An empty text yields a
// non-null pointer and count 0, while a malformed block yields null.
const char* ted_packed_chars(const uint8_t* block, uint32_t size, int32_t* count) {
    if (count) *count = 0;
    Parsed b;
    if (!block || !parse(block, size, &b)) return nullptr;
    if (count) *count = b.count;
    return b.chars;
}
