/*
 * Keeps the button records, works out where a button's graphic and label lie, and tests and tracks
 * the mouse over it. Low button numbers live in one fixed table shared by all worlds; higher ones
 * are decoded from a world's group blocks at the first lock and kept until that world closes. A
 * state may own its graphic, label and sound or be linked to another state's, and layout, hit
 * tests and sounds resolve those links before they use a part. btn_init() must come first: it
 * opens the table to btn_lock() and registers the steps that run as worlds open and close.
 */
#include "present/btn.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "base/util.h"
#include "present/msg.h"
#include "present/pig_draw.h"
#include "present/txt_style.h"
#include "store/fg.h"
#include "store/nd.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace win;

namespace {

ButtonRecord table[BTN_SLOT_COUNT];
// While this is false btn_lock() gives no table record, though btn_exists() still answers 1 for
// those numbers.
bool table_made = false;

// The loaded groups: the records of group blocks that were locked, per world, and the
// default button each world settled on.
struct LoadedWorld {
    // Map entries stay at their address when others are added, so pointers from btn_lock() outlive
    // later loads. They end when the world's entry is erased or btn_term() runs.
    std::map<int, ButtonRecord> records;
    // Needed as a separate flag because 0 is a valid default button number.
    bool has_default = false;
    int16_t default_number = 0, default_world = 0;
};
std::map<int, LoadedWorld> loaded;
BtnSoundPlayer sound_player = nullptr;

// An id without a world means the running world. The result is still 0 when no world is running,
// which callers such as btn_lock() check.
int world_of(uint32_t id) {
    const int w = btn_world_of(id);
    return w ? w : nd_running_world();
}

// The world's header names the record that holds its buttons; a zero word means it has none, and 0
// is returned.
RecordId group_record(int world) {
    const uint16_t number = nd_header_word(world, BTN_HEADER_WORD);
    return number ? rm_id(world, number) : 0;
}

void clear(ButtonRecord* r) { *r = ButtonRecord{}; }

// Own graphics (index) for the listed states, "same as" for the others; Up's own label.
void define(ButtonRecord* r, uint8_t flags, uint16_t graphic, int width, int height, const int (&indexes)[8],
            uint8_t align) {
    // The state flags below are only added to, so bits from an earlier definition of the slot must
    // go first.
    clear(r);
    r->flags = flags;
    r->graphic = graphic;
    r->width = static_cast<int16_t>(width);
    r->height = static_cast<int16_t>(height);
    for (int s = 0; s < BTN_STATE_COUNT; ++s) {
        ButtonState& st = r->states[s];
        // A negative index makes the state a link. With six, state 1 gets BTN_SAME_GRAPHIC and
        // state 2 gets its own frame 1.
        if (indexes[s] >= 0) {
            st.flags |= BTN_OWN_GRAPHIC;
            st.graphic = static_cast<uint8_t>(indexes[s]);
        } else {
            st.flags |= BTN_SAME_GRAPHIC;
        }
        st.flags |= s == BTN_UP ? BTN_OWN_LABEL : BTN_SAME_LABEL;
    }
    // The other states link their label to Up, so this is the alignment that btn_state_info()
    // finds for them too.
    r->states[BTN_UP].align = align;
}

// Up, Down, Disabled and their checked twins have their own graphics, numbered 0-5.
constexpr int six[8] = {0, -1, 1, 2, 3, -1, 4, 5};
constexpr int all_eight[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// The checked states have no look of their own: Down checked resolves to Down through its twin,
// the other three to Up.
constexpr int up_down[8] = {0, -1, 1, -1, -1, -1, -1, -1};

int32_t open_button_set(int world) {
    btn_define_standard_set(world, 0);
    return 0;
}

// Pointers from btn_lock() into this world end here, and so do changes made through them.
void close_button_set(int world) { loaded.erase(world); }

// Returns false in every case, so that btn_lock() can chain it after a failed decode with ||.
bool bad(uint32_t id, const char* why) {
    trace(TraceChannel::present, "button %d of world %d: %s", btn_number_of(id), world_of(id), why);
    return false;
}

} // namespace

int btn_init() {
    for (ButtonRecord& r : table) clear(&r);
    // Slots and graphics run in step: slot 14 uses graphic 211 and slot 22 uses 219.
    for (int slot = 14; slot <= 22; ++slot)
        define(&table[slot], BTN_STRIP, static_cast<uint16_t>(211 + slot - 14), 27, 26, up_down, BTN_ALIGN_CENTRE);
    // define() gives each state a label bit. These slots carry no label, and with both bits gone
    // btn_layout() reports has_label as false.
    for (int slot = 14; slot <= 22; ++slot)
        for (ButtonState& st : table[slot].states) st.flags &= static_cast<uint8_t>(~(BTN_OWN_LABEL | BTN_SAME_LABEL));
    table_made = true;
    // The standard slots are left to this step, since btn_define_standard_set() does nothing
    // unless its world is the running one.
    nd_set_world_step(ND_STEP_BUTTON_SET, open_button_set, close_button_set);
    return 1;
}

void btn_term() {
    table_made = false;
    loaded.clear();
    nd_set_world_step(ND_STEP_BUTTON_SET, nullptr, nullptr);
}

// The table is shared, so only the running world may fill it. A nonzero quiet skips the version
// check and its message.
void btn_define_standard_set(int world, int quiet) {
    if (!world || world != nd_running_world()) return;
    if (!quiet) btn_check_version(world);
    // For a native record the graphic field holds a kind, not a resource number. Its size may be 0
    // by 0 because btn_layout() stretches it over the whole rectangle.
    define(&table[0], BTN_NATIVE | BTN_LABEL_MOVES, BTN_KIND_WINDOWS, 0, 0, six, BTN_ALIGN_CENTRE);
    define(&table[1], BTN_NATIVE, BTN_KIND_MAC, 0, 0, six, BTN_ALIGN_CENTRE);
    define(&table[6], BTN_NATIVE | BTN_LABEL_MOVES, BTN_KIND_WIN95, 0, 0, six, BTN_ALIGN_CENTRE);
    // With BTN_LABEL_BESIDE the record's width is that of the box alone, and the label starts to
    // the right of it.
    constexpr uint8_t box = BTN_AUTO_CHECK | BTN_LABEL_BESIDE | BTN_SHAPED;
    define(&table[7], BTN_NATIVE | box, BTN_KIND_WIN95_CHECK, 13, 13, all_eight, BTN_ALIGN_LEFT);
    define(&table[8], BTN_NATIVE | box, BTN_KIND_WIN95_RADIO, 12, 12, all_eight, BTN_ALIGN_LEFT);
    define(&table[2], BTN_STRIP | box, 227, 13, 13, six, BTN_ALIGN_LEFT);
    define(&table[3], BTN_STRIP | box, 226, 12, 12, six, BTN_ALIGN_LEFT);
    define(&table[4], BTN_STRIP | box, 229, 13, 13, six, BTN_ALIGN_LEFT);
    define(&table[5], BTN_STRIP | box, 228, 12, 12, six, BTN_ALIGN_LEFT);
}

// A world with no button group or no version block counts as current, so it raises no message. A
// block of exactly 2 bytes means version 1 whatever it holds; otherwise the first little-endian
// word is the version.
int btn_data_version(int world) {
    const RecordId group = group_record(world);
    if (!group) return BTN_CURRENT_VERSION;
    uint8_t block[4] = {};
    const uint32_t size = fg_get_size(group, BTN_VERSION_BLOCK);
    if (size == 0) return BTN_CURRENT_VERSION;
    if (size == 2) return 1;
    if (fg_get_block(group, BTN_VERSION_BLOCK, block, sizeof block) < 2) return BTN_CURRENT_VERSION;
    return get_le16(block);
}

void btn_check_version(int world) {
    if (btn_data_version(world) < BTN_CURRENT_VERSION) msg_show(BTN_OLD_VERSION_MESSAGE, 1);
}

// Decodes into a local record and writes *out only when all checks pass, so a refused block leaves
// the caller's record as it was.
bool btn_decode(const uint8_t* b, uint32_t size, ButtonRecord* out) {
    if (size != BTN_RECORD_BYTES) return false;
    ButtonRecord r{};
    BTN_HEAD_LAYOUT.decode(b, r);
    // A record may be custom, native or strip, or none of these, but not two at once.
    const int kinds = (r.flags & BTN_CUSTOM ? 1 : 0) + (r.flags & BTN_NATIVE ? 1 : 0) + (r.flags & BTN_STRIP ? 1 : 0);
    if (kinds > 1 || r.width < 0 || r.height < 0) return false;
    if ((r.flags & BTN_NATIVE) && (r.graphic < BTN_KIND_WINDOWS || r.graphic > BTN_KIND_WIN95_RADIO)) return false;
    for (int s = 0; s < BTN_STATE_COUNT; ++s) {
        ButtonState& st = r.states[s];
        BTN_STATE_LAYOUT.decode(b + BTN_HEAD_BYTES + s * BTN_STATE_BYTES, st);
        if (st.align > BTN_ALIGN_RIGHT || st.style < 0) return false;
        // The frame number of a state without its own graphic is not checked, so it must not be
        // used before btn_state_has() confirms the graphic.
        if (!(st.flags & BTN_OWN_GRAPHIC)) continue;
        // Frames lie (height + 1) apart; the last must stay within 16-bit coordinates.
        if ((r.flags & BTN_NATIVE) && st.graphic >= BTN_STATE_COUNT) return false;
        // Frame 255 at height 99 ends at 255 * 100 + 99 = 25599 and passes; at height 200 it would
        // end at 51455 and is refused.
        if ((r.flags & (BTN_CUSTOM | BTN_STRIP)) && st.graphic * (r.height + 1) + r.height > 0x7FFF) return false;
    }
    *out = r;
    return true;
}

// Looks only at the size of the block, so a button can exist here and still fail to decode in
// btn_lock().
int btn_exists(uint32_t id) {
    const int number = btn_number_of(id);
    if (number < BTN_SLOT_COUNT) return 1;
    const RecordId group = group_record(world_of(id));
    return group && fg_get_size(group, static_cast<uint16_t>(number)) > 0;
}

// Returns the kept record itself, not a copy, so what one caller changes the next one sees. There
// is no lock count. A failed load is not remembered and is tried again at the next call.
ButtonRecord* btn_lock(uint32_t id) {
    const int number = btn_number_of(id);
    if (number < BTN_SLOT_COUNT) return table_made ? &table[number] : nullptr;
    const int world = world_of(id);
    if (!world) return nullptr;
    LoadedWorld& w = loaded[world];
    auto it = w.records.find(number);
    if (it != w.records.end()) return &it->second;
    const RecordId group = group_record(world);
    if (!group) return nullptr;
    uint16_t length = 0;
    uint8_t* p = fg_get_ptr(group, static_cast<uint16_t>(number), &length);
    if (!p) return nullptr;
    ButtonRecord r;
    const bool ok = btn_decode(p, length, &r) || bad(id, "a damaged button record");
    // The block is released on both paths; btn_decode() has already copied the fields into r.
    fg_release_ptr(group, static_cast<uint16_t>(number), 0, p);
    if (!ok) return nullptr;
    return &w.records.emplace(number, r).first->second;
}

void btn_unlock(uint32_t, ButtonRecord*, int) {
    // The loaded group holds the record itself, changes included; nothing is written.
}

// Settles the default once per world and then answers from the kept values. A world of 0 in the
// result stands for the world that was asked about.
void btn_get_default_button(int world, int16_t* number, int16_t* world_out) {
    LoadedWorld& w = loaded[world];
    if (!w.has_default) {
        uint16_t length = 0;
        const NodeId piece = nd_id(world, 1);
        const uint8_t* item = nd_group_item_find(piece, BTN_DEFAULT_ITEM, &length);
        int16_t n = 0, nw = 0;
        const bool stored = item && length >= BTN_DEFAULT_BYTES;
        if (stored) {
            const BtnDefault d = BTN_DEFAULT_LAYOUT.read(item);
            n = d.number;
            nw = d.world;
        }
        if (item) nd_group_item_release(piece, BTN_DEFAULT_ITEM, 0, item);
        // A stored button that no longer exists is replaced by slot 6 or slot 0. Both are in the
        // fixed table, for which btn_exists() answers 1.
        if (!stored || n < 0 || !btn_exists(btn_make_id(nw ? nw : world, n))) {
            n = util_is_new_shell() ? 6 : 0;
            nw = 0;
        }
        w.has_default = true;
        w.default_number = n;
        w.default_world = nw;
    }
    *number = w.default_number;
    *world_out = w.default_world;
}

// --- states ------------------------------------------------------------------------------

namespace {

uint8_t same_bit(int part) {
    return part == BTN_PART_GRAPHIC ? BTN_SAME_GRAPHIC : part == BTN_PART_LABEL ? BTN_SAME_LABEL : BTN_SAME_SOUND;
}
// Own and same are separate bits, so a state can have neither and then simply lacks that part.
uint8_t own_bit(int part) {
    return part == BTN_PART_GRAPHIC ? BTN_OWN_GRAPHIC : part == BTN_PART_LABEL ? BTN_OWN_LABEL : BTN_OWN_SOUND;
}

} // namespace

int btn_state_is_linked(const ButtonRecord* r, int state, int part) {
    return state >= 0 && state < BTN_STATE_COUNT && (r->states[state].flags & same_bit(part)) ? 1 : 0;
}

int btn_state_has(const ButtonRecord* r, int state, int part) {
    return state >= 0 && state < BTN_STATE_COUNT && (r->states[state].flags & own_bit(part)) ? 1 : 0;
}

// Follows the links to the state that supplies the part. Down checked tries itself, then Down,
// then Up checked, and ends at Up. The result may still lack the part, so callers ask
// btn_state_has() afterwards.
int btn_effective_state(const ButtonRecord* r, int s, int part) {
    if (s < 0 || s >= BTN_STATE_COUNT) return BTN_UP;
    if (!btn_state_is_linked(r, s, part)) return s;
    // Up checked is included here: its only fallback is Up.
    if (s <= BTN_UP_CHECKED) return BTN_UP;
    const int twin = s - 4;
    if (!btn_state_is_linked(r, twin, part)) return twin;
    return btn_state_is_linked(r, BTN_UP_CHECKED, part) ? BTN_UP : BTN_UP_CHECKED;
}

// Switching a part off does not restore the link, so the state is left without that part.
// Switching it on removes the link.
void btn_set_state_has(ButtonRecord* r, int state, int part, int on) {
    if (state < 0 || state >= BTN_STATE_COUNT) return;
    ButtonState& st = r->states[state];
    if (!on) {
        st.flags &= static_cast<uint8_t>(~own_bit(part));
        return;
    }
    if (st.flags & own_bit(part)) return;
    st.flags = static_cast<uint8_t>((st.flags & ~same_bit(part)) | own_bit(part));
    // Style 0 would select the stock font in btn_label_font(), so a newly owned label starts with
    // style 1.
    if (part == BTN_PART_LABEL && st.style == 0) st.style = 1;
}

// Each part is resolved by itself, so the graphic can come from Down while the label comes from
// Up. Without follow, the state is used directly as an index and must be in range.
void btn_state_info(const ButtonRecord* r, int state, int follow, ButtonStateInfo* out) {
    const int g = follow ? btn_effective_state(r, state, BTN_PART_GRAPHIC) : state;
    const int l = follow ? btn_effective_state(r, state, BTN_PART_LABEL) : state;
    const int s = follow ? btn_effective_state(r, state, BTN_PART_SOUND) : state;
    const ButtonState& gs = r->states[g];
    const ButtonState& ls = r->states[l];
    out->style = ls.style;
    out->label = btn_state_has(r, l, BTN_PART_LABEL);
    out->graphic = btn_state_has(r, g, BTN_PART_GRAPHIC);
    out->sound = btn_state_has(r, s, BTN_PART_SOUND);
    out->label_rect = ls.label;
    out->align = ls.align;
    out->position = gs.position;
}

// Finds the shift that brings the leftmost and topmost owned part to zero. It spans all states, so
// the shift stays the same when the state changes. A graphic at (0, 0) and a label at (-10, 4)
// give (10, 0).
POINT btn_origin_offset(const ButtonRecord* r) {
    bool any = false;
    LONG x = 0, y = 0;
    auto take = [&](LONG px, LONG py) {
        // The first point is taken as it is; comparing it with the initial zeros would hide a
        // smallest value above 0.
        x = any ? std::min(x, px) : px;
        y = any ? std::min(y, py) : py;
        any = true;
    };
    for (int s = 0; s < BTN_STATE_COUNT; ++s) {
        const ButtonState& st = r->states[s];
        if (st.flags & BTN_OWN_GRAPHIC) take(st.position.x, st.position.y);
        if (st.flags & BTN_OWN_LABEL) take(st.label.left, st.label.top);
    }
    return any ? POINT{-x, -y} : POINT{0, 0};
}

// --- layout ------------------------------------------------------------------------------

void btn_label_font(int world, int style, StockFont* out) {
    // Style 0 is the stock label font; other styles are looked up in the given world, or the
    // running one for 0. The caller gives the font back with font_release().
    if (style == 0) {
        font_stock_get(BTN_LABEL_STOCK_FONT, out);
        return;
    }
    txt_style_make_font(static_cast<int16_t>(style), world ? world : nd_running_world(), out);
}

SIZE btn_label_extent(HDC dc, int world, int style, const char* label) {
    StockFont font;
    btn_label_font(world, style, &font);
    HGDIOBJ old = SelectObject(dc, font.font);
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, label, static_cast<int>(std::strlen(label)), &size);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // A GDI font must not be deleted while selected, so the old one goes back in before the
    // release.
    SelectObject(dc, old);
    font_release(&font);
    // The height comes from the font, not the text: ascent 13, descent 3 and no external leading
    // give 10. Labels in one style thus share a height.
    size.cy = tm.tmAscent - tm.tmExternalLeading - tm.tmDescent;
    return size;
}

namespace {

// A size larger than the rectangle sticks out on both sides.
RECT centred(const RECT& in, LONG w, LONG h) {
    const LONG x = in.left + ((in.right - in.left) - w) / 2, y = in.top + ((in.bottom - in.top) - h) / 2;
    return {x, y, x + w, y + h};
}

void offset(RECT* r, POINT by) { OffsetRect(r, by.x, by.y); }

// A screen information context for measuring when the caller gives no dc.
struct MeasureDc {
    HDC dc;
    bool own;
    explicit MeasureDc(HDC given) : dc(given ? given : CreateCompatibleDC(nullptr)), own(!given) {}
    // Only a context created here is deleted; a given one stays the caller's.
    ~MeasureDc() {
        if (own && dc) DeleteDC(dc);
    }
};

} // namespace

// First settles the button's rectangle, then places graphic and label area according to the
// record's flags, and last aligns the text within that area. Text rectangles are filled in even if
// the state shows no label, so callers must look at has_label.
void btn_layout(HDC given_dc, int world, const ButtonRecord* r, const char* label, int state, const RECT* given,
                int flags, ButtonLayout* out) {
    MeasureDc measure(given_dc);
    ButtonStateInfo info;
    btn_state_info(r, state, 1, &info);
    const bool has_label = label && *label && info.label;
    SIZE text{0, 0}, space{0, 0};
    if (label && *label) {
        text = btn_label_extent(measure.dc, world, info.style, label);
        space = btn_label_extent(measure.dc, world, info.style, " ");
    }
    RECT rect = *given;
    if (flags & (BTN_AUTO_PLACE | BTN_AUTO_PLACE_AT)) {
        LONG w = 32, h = 20;
        if (r->flags & BTN_CUSTOM) {
            w = r->width;
            h = r->height;
        } else if (label && *label) {
            // A label of 60 by 10 with a space 4 wide gives 60 + 24 = 84 by 10 + 15 = 25.
            w = std::max<LONG>(32, text.cx + 6 * space.cx);
            h = std::max<LONG>(20, text.cy + space.cy * 3 / 2);
        }
        rect = centred(*given, w, h);
        if (btn_is_mac_push(r)) InflateRect(&rect, 4, 4);
    }
    out->button = rect;
    out->style = info.style;
    out->has_label = has_label;
    const LONG lw = text.cx, lh = text.cy;
    if (r->flags & BTN_LABEL_BESIDE) {
        out->graphic = {rect.left, rect.top, rect.left + r->width, rect.bottom};
        RECT band{out->graphic.right + space.cx, rect.top, rect.right, rect.bottom};
        // In a narrow button the label would start beyond the right edge; the maximum keeps the
        // area from turning inside out.
        out->label_area = {band.left, 0, std::max(band.left, band.right), 0};
        out->label_area.top = rect.top + ((rect.bottom - rect.top) - lh) / 2;
        out->label_area.bottom = out->label_area.top + lh;
    } else if (r->flags & BTN_NATIVE) {
        out->graphic = rect;
        out->label_area = {rect.left + space.cx, 0, rect.right - space.cx, 0};
        out->label_area.top = rect.top + ((rect.bottom - rect.top) - lh) / 2;
        out->label_area.bottom = out->label_area.top + lh;
    } else {
        out->graphic = {rect.left, rect.top, rect.left + r->width, rect.top + r->height};
        // Without a usable label rectangle the text is centred on the graphic, before the graphic
        // is moved by its own position.
        if (IsRectEmpty(&info.label_rect) || info.label_rect.left == info.label_rect.right) {
            out->label_area = centred(out->graphic, lw, lh);
        } else {
            RECT a = info.label_rect;
            OffsetRect(&a, rect.left, rect.top);
            // A label rectangle too small for its text grows around its middle: 11 missing pixels
            // become 5 on the left and 6 on the right.
            const LONG gw = std::max<LONG>(0, lw - (a.right - a.left)), gh = std::max<LONG>(0, lh - (a.bottom - a.top));
            a = {a.left - gw / 2, a.top - gh / 2, a.right + (gw - gw / 2), a.bottom + (gh - gh / 2)};
            out->label_area = a;
        }
        offset(&out->graphic, info.position);
        // Moves the leftmost and topmost part of the button to the corner of the rectangle.
        // BTN_AUTO_PLACE_AT leaves the parts where the record puts them.
        if (!(flags & BTN_AUTO_PLACE_AT)) {
            const POINT origin = btn_origin_offset(r);
            offset(&out->graphic, origin);
            offset(&out->label_area, origin);
        }
    }
    const RECT& a = out->label_area;
    const LONG top = a.top + ((a.bottom - a.top) - lh) / 2;
    LONG left = a.left + ((a.right - a.left) - lw) / 2;
    if (info.align == BTN_ALIGN_LEFT) left = a.left;
    if (info.align == BTN_ALIGN_RIGHT) left = a.right - lw;
    out->label_text = {left, top, left + lw, top + lh};
}

// The union covers every state, so it does not depend on the current one. If the record can't be
// locked, the given rectangle comes back.
RECT btn_get_bounds(uint32_t id, const char* label, const RECT* given, int flags) {
    ButtonRecord* r = btn_lock(id);
    if (!r) return *given;
    RECT all{0, 0, 0, 0};
    for (int s = 0; s < BTN_STATE_COUNT; ++s) {
        ButtonLayout lay;
        btn_layout(nullptr, world_of(id), r, label, s, given, flags, &lay);
        // UnionRect ignores an empty rectangle, so the zero start value does not pull the bounds
        // towards (0, 0).
        UnionRect(&all, &all, &lay.graphic);
        if (lay.has_label) UnionRect(&all, &all, &lay.label_text);
    }
    btn_unlock(id, r, 0);
    return all;
}

// One spare row separates the frames: at height 20, frame 2 runs from 42 to 62.
RECT btn_frame_rect(const ButtonRecord* r, int k) {
    const LONG top = static_cast<LONG>(k) * (r->height + 1);
    return {0, top, r->width, top + r->height};
}

// When the result is 0, frame and origin are left unwritten.
int btn_get_state_graphic_rect(uint32_t id, int state, int flags, RECT* frame, POINT* origin) {
    ButtonRecord* r = btn_lock(id);
    if (!r) return 0;
    const int g = (flags & BTN_FOLLOW_LINKS) ? btn_effective_state(r, state, BTN_PART_GRAPHIC) : state;
    const int has = btn_state_has(r, g, BTN_PART_GRAPHIC);
    if (has) {
        *frame = btn_frame_rect(r, r->states[g].graphic);
        *origin = btn_origin_offset(r);
    }
    btn_unlock(id, r, 0);
    return has;
}

// --- hit tests and tracking ----------------------------------------------------------------

namespace {

// 13 when the shape of frame k of the display list is under (x, y) of the frame.
bool shape_hit(int world, const ButtonRecord* r, int k, int x, int y) {
    const RecordId record = rm_id(world, r->graphic);
    MemHandle stream = rm_load_record(record);
    if (!stream) return false;
    // All frames share one display list, so y is moved down to frame k. The square covers the
    // point and one pixel around it.
    const int sy = y + static_cast<int>(btn_frame_rect(r, k).top);
    const RECT square{x - 1, sy - 1, x + 2, sy + 2};
    const int32_t rc = pig_hit_test(stream, world, x, sy, &square, 1);
    rm_release_record(record, 0);
    return rc == 13;
}

} // namespace

// Records without custom graphics are hit anywhere in the rectangle. For custom ones the label
// rectangle counts in full, and only then is the graphic tested.
int btn_hit_test_record(int world, const ButtonRecord* r, int state, const RECT* rect, POINT point) {
    if (!PtInRect(rect, point)) return 0;
    if (!(r->flags & BTN_CUSTOM)) return 1;
    ButtonStateInfo info;
    btn_state_info(r, state, 1, &info);
    const POINT origin = btn_origin_offset(r);
    const POINT p{point.x - rect->left, point.y - rect->top};
    if (info.label && info.label_rect.left != info.label_rect.right) {
        RECT area = info.label_rect;
        offset(&area, origin);
        if (PtInRect(&area, p)) return 1;
    }
    if (!info.graphic) return 0;
    // Undoes the shifts made by btn_layout(): x 15 with origin 10 and position 2 is column 3 of
    // the frame.
    const int x = p.x - origin.x - info.position.x, y = p.y - origin.y - info.position.y;
    const int k = r->states[btn_effective_state(r, state, BTN_PART_GRAPHIC)].graphic;
    if (r->flags & BTN_SHAPED) return shape_hit(world, r, k, x, y) ? 1 : 0;
    return x >= 0 && y >= 0 && x < r->width && y < r->height ? 1 : 0;
}

// Table buttons, and buttons whose record can't be locked, count as hit anywhere in the rectangle.
int btn_hit_test(uint32_t id, int state, const RECT* rect, POINT point) {
    if (!PtInRect(rect, point)) return 0;
    if (btn_number_of(id) < BTN_SLOT_COUNT) return 1;
    ButtonRecord* r = btn_lock(id);
    if (!r) return 1;
    const int hit = btn_hit_test_record(world_of(id), r, state, rect, point);
    btn_unlock(id, r, 0);
    return hit;
}

int btn_state_update(int* state, int new_state) {
    if (*state == new_state) return 0;
    *state = new_state;
    return 1;
}

// The hit test uses the state from before this call. While the mouse button is down, leaving the
// shape shows Up and coming back shows Down; this goes before the over look.
int btn_track_mouse(uint32_t id, int* state, int* tracking, POINT point, const RECT* rect) {
    const bool inside = btn_hit_test(id, *state, rect, point) != 0;
    if (inside) *tracking |= BTN_TRACK_INSIDE;
    else *tracking &= ~BTN_TRACK_INSIDE;
    // The checked states lie 4 after their unchecked twins.
    const int checked = (*tracking & BTN_TRACK_CHECKED) ? 4 : 0;
    int next = BTN_UP;
    if (*tracking & BTN_TRACK_MOUSE_DOWN) next = inside ? BTN_DOWN : BTN_UP;
    else if (*tracking & BTN_TRACK_OVER_LOOK) next = inside ? BTN_OVER : BTN_UP;
    const int changed = btn_state_update(state, next + checked);
    if (changed && (*tracking & BTN_TRACK_SOUNDS)) btn_play_state_sound(id, *state);
    return changed;
}

void btn_set_sound_player(BtnSoundPlayer player) { sound_player = player; }

void btn_play_state_sound(uint32_t id, int state) {
    if (!sound_player || state < 0 || state >= BTN_STATE_COUNT) return;
    ButtonRecord* r = btn_lock(id);
    if (!r) return;
    const int s = btn_effective_state(r, state, BTN_PART_SOUND);
    const uint16_t group = btn_state_has(r, s, BTN_PART_SOUND) ? r->sound_group : 0;
    btn_unlock(id, r, 0);
    const int world = world_of(id);
    if (!group || !world) return;
    // Sound blocks are numbered from 1 by the state that owns the sound: if state 6 is linked to
    // state 2, block 3 is played.
    if (MemHandle sound = fg_get_hand_g(rm_id(world, group), static_cast<uint16_t>(s + 1))) sound_player(sound);
}

int btn_is_native(const ButtonRecord* r) { return (r->flags & BTN_NATIVE) ? 1 : 0; }
int btn_has_custom_graphics(const ButtonRecord* r) { return (r->flags & BTN_CUSTOM) ? 1 : 0; }
int btn_is_auto_check(const ButtonRecord* r) { return (r->flags & BTN_AUTO_CHECK) ? 1 : 0; }
// The native test must come first, since in other records the graphic field is not a kind.
int btn_is_mac_push(const ButtonRecord* r) { return btn_is_native(r) && r->graphic == BTN_KIND_MAC ? 1 : 0; }
int btn_is_native_check_or_radio(const ButtonRecord* r) {
    return btn_is_native(r) && (r->graphic == BTN_KIND_WIN95_CHECK || r->graphic == BTN_KIND_WIN95_RADIO) ? 1 : 0;
}
int btn_has_flag_80(const ButtonRecord* r) { return (r->flags & BTN_NOT_OPAQUE) ? 1 : 0; }
