// Packed text: the stored form of a styled text. A 76-byte header, then five sections
// without gaps (style runs, line records, items, an empty section, characters) and a pad
// byte to an even length; all numbers little endian.
//
// Header: +0 i32 form 9; +4 bounds and +12 view (4 x i16 each); +22 i16 line spacing;
// +24 i16 draw mode; +26 i32 size of section 0; +38 i32 character count (the size of
// section 4); +42 u32 fill colour; +48 i16 border; +50 i16 height adjustment; +52 i16
// has scroll bar; +54 i16 scroll position; +56 i16 scrolling; +60, +64, +68 i32 sizes of
// sections 1, 2 and 3. Other bytes are reserved: written as 0, never read.
//
// Section 0: u16 record size 8, then per run i16 first character (from the range start),
// i16 vertical offset, i16 style, i16 flags. Section 1 (only when the whole text is
// packed): line count + 1 records of i16 first character, top, left x, baseline. Section
// 2: 10-byte items, i16 start, i16 end, i32 data, byte kind, spare byte.
#include "present/ted.h"

#include "base/bytes.h"
#include "base/check.h"
#include "present/ted_internal.h"
#include "present/txt_style.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using win::RECT;

constexpr uint32_t kRunRecord = 8;
constexpr uint32_t kLineRecord = 8;
constexpr uint32_t kItemRecord = 10;

void put_rect16(uint8_t* p, const RECT& r) {
    put_le16(p, static_cast<uint16_t>(r.left));
    put_le16(p + 2, static_cast<uint16_t>(r.top));
    put_le16(p + 4, static_cast<uint16_t>(r.right));
    put_le16(p + 6, static_cast<uint16_t>(r.bottom));
}

RECT get_rect16(const uint8_t* p) {
    return RECT{static_cast<int16_t>(get_le16(p)), static_cast<int16_t>(get_le16(p + 2)),
                static_cast<int16_t>(get_le16(p + 4)), static_cast<int16_t>(get_le16(p + 6))};
}

int16_t i16_at(const uint8_t* p) { return static_cast<int16_t>(get_le16(p)); }

bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }

// The parts of a block, checked against it and against each other.
struct Parsed {
    const uint8_t* runs = nullptr;
    int32_t run_count = 0;
    const uint8_t* lines = nullptr;
    int32_t line_records = 0;
    const uint8_t* items = nullptr;
    int32_t item_count = 0;
    const char* chars = nullptr;
    int32_t count = 0;
};

bool parse(const uint8_t* p, uint32_t size, Parsed* out) {
    if (size < TED_PACK_HEADER || static_cast<int32_t>(get_le32(p)) != TED_PACK_FORM) return false;
    const int64_t s0 = static_cast<int32_t>(get_le32(p + 26)), s1 = static_cast<int32_t>(get_le32(p + 60)),
                  s2 = static_cast<int32_t>(get_le32(p + 64)), s3 = static_cast<int32_t>(get_le32(p + 68)),
                  s4 = static_cast<int32_t>(get_le32(p + 38));
    if (s0 < 2 || s1 < 0 || s2 < 0 || s3 < 0 || s4 < 0 || s4 > TED_MAX_LENGTH) return false;
    if (TED_PACK_HEADER + s0 + s1 + s2 + s3 + s4 > size) return false;
    const uint8_t* at = p + TED_PACK_HEADER;
    if (get_le16(at) != kRunRecord || (s0 - 2) % kRunRecord != 0 || s1 % kLineRecord != 0 || s2 % kItemRecord != 0)
        return false;
    out->runs = at + 2;
    out->run_count = static_cast<int32_t>((s0 - 2) / kRunRecord);
    out->lines = at + s0;
    out->line_records = static_cast<int32_t>(s1 / kLineRecord);
    out->items = at + s0 + s1;
    out->item_count = static_cast<int32_t>(s2 / kItemRecord);
    out->chars = reinterpret_cast<const char*>(at + s0 + s1 + s2 + s3);
    out->count = static_cast<int32_t>(s4);
    const int32_t n = out->count;
    if (out->run_count < 1 || i16_at(out->runs) != 0) return false;
    for (int32_t i = 1; i < out->run_count; ++i) {
        const int16_t first = i16_at(out->runs + i * kRunRecord);
        if (first < i16_at(out->runs + (i - 1) * kRunRecord) || first > n) return false;
    }
    if (out->line_records == 1) return false;
    for (int32_t i = 0; i < out->line_records; ++i) {
        const int16_t first = i16_at(out->lines + i * kLineRecord);
        if (first < 0 || first > n || (i > 0 && first < i16_at(out->lines + (i - 1) * kLineRecord))) return false;
    }
    if (out->line_records && i16_at(out->lines + (out->line_records - 1) * kLineRecord) != n) return false;
    for (int32_t i = 0; i < out->item_count; ++i) {
        const uint8_t* it = out->items + i * kItemRecord;
        const int16_t s = i16_at(it), e = i16_at(it + 2);
        const uint8_t kind = it[8];
        if (s < 0 || e < s || e > n || kind < TED_ITEM_STYLE || kind > TED_ITEM_HIGHLIGHT) return false;
    }
    return true;
}

// A style number the world's table holds; others take its default style.
int16_t checked_style(int16_t style, int world) {
    if (!txt_styles_loaded(world)) return style;
    return style >= 1 && style <= txt_style_count(world) ? style : txt_default_style(world);
}

// The style of the caret styles merged into style 1: an equal style of the table when
// there is one.
int16_t caret_style(const EditRecord* r) {
    const int world = r->style_table;
    const int16_t s = txt_style_new(TXT_KIND_CARET, world);
    if (!s) return 1;
    txt_style_merge(1, s, world);
    txt_style_merge_set(r->caret_styles, s, world);
    if (const int16_t equal = txt_style_find_equal(s, world)) {
        txt_style_free(s, world);
        return equal;
    }
    return s;
}

bool grow(MemHandle table, uint32_t size, int32_t count, void** pointer) {
    return ted_resize_table(table, size, std::max(count, 1), pointer);
}

// Reads a checked block into a locked record: a new one (its tables replaced) or an
// existing one at its selection start.
bool read_into(EditRecord* r, const Parsed& b, bool fresh) {
    const int world = r->style_table;
    const int16_t pos = fresh ? 0 : r->sel_start;
    const int32_t n = b.count;
    if (r->length + n > TED_MAX_LENGTH) return false;
    // First pass: every table grows before anything changes.
    void* runs = r->run;
    void* lines = r->line;
    void* items = r->item;
    void* chars = r->chars;
    if (!grow(r->runs, sizeof(StyleRun), r->run_count + b.run_count + 1, &runs)) return false;
    r->run = static_cast<StyleRun*>(runs);
    if (fresh && b.line_records) {
        if (!grow(r->lines, sizeof(LineRecord), b.line_records, &lines)) return false;
        r->line = static_cast<LineRecord*>(lines);
    }
    if (!grow(r->items, sizeof(TextItem), 2 * r->item_count + b.item_count, &items)) return false;
    r->item = static_cast<TextItem*>(items);
    if (!grow(r->text, 1, r->length + n, &chars)) return false;
    r->chars = static_cast<char*>(chars);

    if (!fresh) {
        ted_lower_reflow(r, pos);
        const int16_t before = r->item_count;
        for (int i = 0; i < before; ++i) {
            TextItem& it = r->item[i];
            if (it.start >= pos) it.start = static_cast<int16_t>(it.start + n);
            if (it.end > pos) it.end = static_cast<int16_t>(it.end + n);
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
        const uint8_t* p = b.runs + i * kRunRecord;
        packed[i] = StyleRun{static_cast<int16_t>(i16_at(p) + pos), i16_at(p + 2), checked_style(i16_at(p + 4), world),
                             static_cast<uint16_t>(get_le16(p + 6))};
    }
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
            for (int32_t i = 0; i < b.line_records; ++i) {
                const uint8_t* p = b.lines + i * kLineRecord;
                r->line[i] = LineRecord{i16_at(p), i16_at(p + 2), i16_at(p + 4), i16_at(p + 6)};
            }
            r->line_count = static_cast<int16_t>(b.line_records - 1);
        } else {
            r->reflow_start = TED_REFLOW_ALL;
        }
    }
    // Items.
    for (int32_t i = 0; i < b.item_count; ++i) {
        const uint8_t* p = b.items + i * kItemRecord;
        TextItem it{static_cast<int16_t>(i16_at(p) + pos), static_cast<int16_t>(i16_at(p + 2) + pos),
                    static_cast<int32_t>(get_le32(p + 4)), p[8], 0};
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
        r->sel_start = r->sel_end = static_cast<int16_t>(pos + n);
        r->pasted = 1;
    }
    return true;
}

void attach_scroll_state(EditRecord* r, const uint8_t* header) {
    r->scroll = mem_new_block(sizeof(TextScrollState), win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    if (!r->scroll) return;
    r->scroll_state = static_cast<TextScrollState*>(win::GlobalLock(r->scroll));
    r->scroll_state->adjustment = i16_at(header + 50);
    r->scroll_state->has_bar = i16_at(header + 52);
    r->scroll_state->position = i16_at(header + 54);
}

} // namespace

MemHandle ted_pack(TedHandle text, int16_t start, int16_t end, int32_t clipboard, int32_t* size) {
    if (size) *size = 0;
    TedLock r(text);
    if (!r) return nullptr;
    ted_reflow_lines(r.get(), nullptr);
    start = start < 0 ? 0 : std::min(start, r->length);
    end = std::clamp(end, start, r->length);
    uint8_t header[TED_PACK_HEADER] = {};
    put_le32(header, TED_PACK_FORM);
    put_rect16(header + 4, r->bounds);
    put_rect16(header + 12, r->view);
    put_le16(header + 22, static_cast<uint16_t>(r->spacing));
    put_le16(header + 24, static_cast<uint16_t>(r->draw_mode));
    put_le32(header + 42, static_cast<uint32_t>(r->fill));
    put_le16(header + 48, static_cast<uint16_t>(r->border));
    if (r->scroll_state) {
        put_le16(header + 50, static_cast<uint16_t>(r->scroll_state->adjustment));
        put_le16(header + 52, r->scroll_state->has_bar ? 1 : 0);
        put_le16(header + 54, static_cast<uint16_t>(r->scroll_state->position));
    }
    put_le16(header + 56, static_cast<uint16_t>(r->scrolling ? 1 : 0));

    FlexBuffer out{};
    const int32_t initial = (r->run_count * 8 + r->line_count * 14 + r->length) * 5 / 4 + TED_PACK_HEADER;
    if (!flex_init(&out, initial, 1024)) return nullptr;
    flex_append(&out, nullptr, TED_PACK_HEADER);
    // Section 0.
    const int32_t s0_at = out.used;
    uint8_t word[kItemRecord];
    put_le16(word, kRunRecord);
    flex_append(&out, word, 2);
    const bool caret = end == 0 && r->caret_styles_in_force;
    if (caret) {
        put_le16(word, 0);
        put_le16(word + 2, 0);
        put_le16(word + 4, static_cast<uint16_t>(caret_style(r.get())));
        put_le16(word + 6, 0);
        flex_append(&out, word, kRunRecord);
    } else {
        for (int16_t i = ted_run_at(r.get(), start); i < r->run_count && r->run[i].first <= end; ++i) {
            put_le16(word, static_cast<uint16_t>(std::max<int16_t>(r->run[i].first - start, 0)));
            put_le16(word + 2, static_cast<uint16_t>(r->run[i].offset));
            put_le16(word + 4, static_cast<uint16_t>(r->run[i].style));
            put_le16(word + 6, r->run[i].flags);
            flex_append(&out, word, kRunRecord);
        }
    }
    const int32_t s0 = out.used - s0_at;
    // Section 1: line records when the whole text is packed and every value fits 16 bits.
    const int32_t s1_at = out.used;
    bool lines = start == 0 && end == r->length && !caret;
    for (int i = 0; lines && i <= r->line_count; ++i)
        lines = fits16(r->line[i].top) && fits16(r->line[i].left) && fits16(r->line[i].baseline);
    for (int i = 0; lines && i <= r->line_count; ++i) {
        put_le16(word, static_cast<uint16_t>(r->line[i].first));
        put_le16(word + 2, static_cast<uint16_t>(r->line[i].top));
        put_le16(word + 4, static_cast<uint16_t>(i == r->line_count ? 0 : r->line[i].left));
        put_le16(word + 6, static_cast<uint16_t>(i == r->line_count ? 0 : r->line[i].baseline));
        flex_append(&out, word, kLineRecord);
    }
    const int32_t s1 = out.used - s1_at;
    // Section 2.
    const int32_t s2_at = out.used;
    auto put_item = [&](int16_t s, int16_t e, int32_t data, uint8_t kind) {
        put_le16(word, static_cast<uint16_t>(s));
        put_le16(word + 2, static_cast<uint16_t>(e));
        put_le32(word + 4, static_cast<uint32_t>(data));
        word[8] = kind;
        word[9] = 0;
        flex_append(&out, word, kItemRecord);
    };
    if (end > 0) {
        for (int i = 0; i < r->item_count; ++i) {
            const TextItem& it = r->item[i];
            if (it.start >= end || it.end <= start) continue;
            if (clipboard && it.kind == TED_ITEM_PAGE_LINK) continue;
            put_item(static_cast<int16_t>(std::max<int16_t>(it.start - start, 0)),
                     static_cast<int16_t>(std::min(it.end, end) - start), it.data, it.kind);
        }
    } else if (caret) {
        for (int32_t i = 1; i <= set_count(r->caret_styles); ++i)
            put_item(0, 0, set_get_at(r->caret_styles, i), TED_ITEM_STYLE);
    }
    const int32_t s2 = out.used - s2_at;
    // Sections 3 (empty) and 4.
    flex_append(&out, r->chars + start, end - start);
    if (out.used % 2) flex_append(&out, nullptr, 1);
    put_le32(header + 26, static_cast<uint32_t>(s0));
    put_le32(header + 38, static_cast<uint32_t>(end - start));
    put_le32(header + 60, static_cast<uint32_t>(s1));
    put_le32(header + 64, static_cast<uint32_t>(s2));
    // A buffer that failed to grow answers none rather than a short block.
    if (out.failed) return nullptr;
    int32_t used = 0;
    MemHandle block = flex_detach(&out, &used);
    if (!block) return nullptr;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    std::memcpy(p, header, TED_PACK_HEADER);
    win::GlobalUnlock(block);
    if (size) *size = used;
    return block;
}

int ted_unpack(MemHandle block, TedHandle* text, int16_t style_table) {
    if (!block || !text) return 0;
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (!p) return 0;
    Parsed b;
    int ok = 0;
    if (parse(p, mem_size(block), &b)) {
        if (!*text) {
            const RECT bounds = get_rect16(p + 4), view = get_rect16(p + 12);
            TedHandle fresh = ted_create(&view, &bounds, style_table, nullptr);
            if (fresh) {
                EditRecord* r = ted_lock(fresh);
                r->spacing = i16_at(p + 22);
                r->draw_mode = i16_at(p + 24);
                r->fill = static_cast<int32_t>(get_le32(p + 42));
                r->border = std::max<int16_t>(i16_at(p + 48), 1);
                r->scrolling = i16_at(p + 56) ? 1 : 0;
                r->reflow_start = TED_REFLOW_DONE;
                ok = read_into(r, b, true) ? 1 : 0;
                if (ok && i16_at(p + 52)) attach_scroll_state(r, p);
                ted_unlock(fresh);
                if (ok) *text = fresh;
                else ted_dispose(fresh);
            }
        } else if (EditRecord* r = ted_lock(*text)) {
            ok = read_into(r, b, false) ? 1 : 0;
            ted_unlock(*text);
        }
    }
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
        const TextScrollState stored = *r->scroll_state;
        ted_attach_scrollbar(text, &stored, 0);
    }
    ted_unlock(text);
    return text;
}

const char* ted_packed_chars(const uint8_t* block, uint32_t size, int32_t* count) {
    if (count) *count = 0;
    Parsed b;
    if (!block || !parse(block, size, &b)) return nullptr;
    if (count) *count = b.count;
    return b.chars;
}
