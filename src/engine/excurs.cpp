/*
 * Picks the cursor for the pointer's place and enters responses that match as the pointer reaches
 * them. excurs_refresh drives both: it asks the engine objects and then the table of active areas
 * for a cursor, shows it if it changed, and walks the same table again for a matching response.
 * The table, the sorted cache of computed areas and the current response are shared globals. Table
 * and cache are stored in two records whose numbers and counts go into the module block, so BEGIN
 * or RESTORE has to set the numbers before SAVE.
 */
#include "engine/excurs.h"

#include "base/bytes.h"
#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exhtxt.h"
#include "engine/exk.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extrig.h"
#include "expr/sv_ids.h"
#include "platform/platform.h"
#include "present/curs.h"
#include "present/dob.h"
#include "present/scr.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The system variable ObjectMatched, signalled when a hot object matched.
constexpr uint32_t OBJECT_MATCHED_VARIABLE = sysvar::ObjectMatched;
constexpr int VARIABLE_EVENT = 1;
// Position is precedence, since walk answers the first area that qualifies.
std::vector<CursorArea> areas;
uint16_t area_record = 0;

// Sorted by response.
std::vector<CachedCursorArea> cache;
uint16_t cache_record = 0;

// Gives the first entry whose response is not below the one asked for, so callers must compare the
// response before using it. With responses 3, 7 and 9, asking for 8 lands on 9, which is also
// where 8 has to be inserted.
std::vector<CachedCursorArea>::iterator cached(NodeId response) {
    return std::lower_bound(cache.begin(), cache.end(), response,
                            [](const CachedCursorArea& c, NodeId r) { return c.response < r; });
}

// The cursor this module showed last: id 0 the piece's cursor, EXCURS_OBJECT_CURSOR an
// object's own.
bool shown_known = false;
CursDescriptor shown{};
// The current cursor-in-area response, its area and, for a hot object, its object.
NodeId current = 0;
// Copied when the response is entered, so has_left tests the area as it was then.
win::RECT current_area{};
NodeId current_object = 0;
int16_t current_object_kind = 0;

namespace {
void reset_process_state() {
    areas.clear();
    area_record = 0;
    cache.clear();
    cache_record = 0;
    shown_known = false;
    shown = {};
    current = 0;
    current_area = {};
    current_object = 0;
    current_object_kind = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The right and bottom edges lie outside: an area from 10 to 20 holds x = 10 and x = 19 but not
// 20. An empty or inverted rectangle holds no point.
bool inside(const win::RECT& a, win::POINT p) {
    return a.right > a.left && a.bottom > a.top && p.x >= a.left && p.x < a.right && p.y >= a.top && p.y < a.bottom;
}

// The pointer goes into the vector and holds only until the next insert or erase.
CursorArea* find(NodeId response) {
    for (CursorArea& a : areas)
        if (a.response == response) return &a;
    return nullptr;
}

void set_flag(NodeId response, uint16_t flag, bool on) {
    if (CursorArea* a = find(response)) a->flags = static_cast<uint16_t>(on ? (a->flags | flag) : (a->flags & ~flag));
}

NodeId waiting_interaction() {
    const KernelState* k = exk_state();
    if (!k || k->state != EXK_WAIT || k->type != ND_INTERACTION) return 0;
    return static_cast<NodeId>(k->current);
}

struct Found {
    NodeId response = 0;
    NodeId object = 0;
    int16_t object_kind = 0;
};

// Whether the object is one of a hot object's item 30: entries {i16 icon number, i16 kind}.
bool in_object_list(NodeId response, NodeId icon, int16_t kind) {
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(response, EXANS_OBJECTS_ITEM, &length);
    // The entries carry icon numbers without a world, so the worlds are compared first.
    if (!p || nd_world_of(icon) != nd_world_of(response)) return false;
    // A tail shorter than an entry is ignored: with a length of 10, the entries at 0 and 4 are
    // read and the last two bytes are not.
    for (uint16_t at = 0; at + 4 <= length; at += 4)
        if (get_le16(p + at) == nd_number_of(icon) && static_cast<int16_t>(get_le16(p + at + 2)) == kind) return true;
    return false;
}

// EXCURS_ENABLED is needed whatever the mask asks for. out is written only on success, which lets
// walk reuse one Found for the whole table.
bool qualifies(const CursorArea& a, uint16_t mask, win::POINT p, Found* out) {
    if ((a.flags & mask) != mask || !(a.flags & EXCURS_ENABLED)) return false;
    if (exans_kind(a.response) != EXANS_HOT_OBJECT) {
        if (!inside(exans_get_area(a.response), p)) return false;
        out->response = a.response;
        return true;
    }
    // The object hit must be the topmost engine object at the point.
    NodeId icon = 0;
    int16_t kind = 0;
    if (!exobj_hit_test(p, 0, 0, &icon, &kind)) return false;
    if (!in_object_list(a.response, icon, kind)) return false;
    *out = {a.response, icon, kind};
    return true;
}

// The first area at the point whose flags hold the mask. The areas of the Interaction
// waiting now, when they lead the table, are looked at last.
Found walk(win::POINT p, uint16_t mask) {
    const NodeId g = waiting_interaction();
    // The search starts behind the leading areas and wraps round. With areas G1, G2, B1, C1 and G
    // waiting, lead is 2 and the order is B1, C1, G1, G2. If all areas belong to G, lead equals
    // the size and the modulo gives the stored order.
    size_t lead = 0;
    while (g && lead < areas.size() && areas[lead].interaction == g) ++lead;
    Found found;
    for (size_t n = 0; n < areas.size(); ++n) {
        const CursorArea& a = areas[(lead + n) % areas.size()];
        if (qualifies(a, mask, p, &found)) return found;
    }
    return {};
}

struct PointerOver {
    win::POINT point;
    int32_t cursor;
    NodeId icon;
};

int ask_object(uint8_t* object, void* data) {
    auto* ask = static_cast<PointerOver*>(data);
    DisplayMessage m{};
    m.point = ask->point;
    // Preset, so an object that handles the message without naming a cursor counts as having none.
    m.object_id = EXCURS_NO_CURSOR;
    if (!dob_send(object, DOB_MSG_INTERACTION_HIT, &m)) return 1;
    ask->cursor = m.object_id;
    ask->icon = exobj_icon(object);
    return 0;
}

// An object's answer goes before the areas. A positive number is decoded in the world of the
// answering icon; 0 or EXCURS_NO_CURSOR falls through to the areas, and if none has a cursor
// there, the empty descriptor selects the piece's cursor.
CursDescriptor cursor_at(win::POINT p) {
    PointerOver ask{p, EXCURS_NO_CURSOR, 0};
    NodeId icon = 0;
    int16_t kind = 0;
    exhtxt_begin_pointer_pass();
    exobj_walk(ask_object, &ask, &icon, &kind);
    exhtxt_end_pointer_pass();
    if (ask.cursor == EXCURS_OBJECT_CURSOR) return {0, EXCURS_OBJECT_CURSOR};
    if (ask.cursor > 0) return curs_decode_number(nd_world_of(ask.icon), ask.cursor);
    const Found found = walk(p, EXCURS_CUSTOM_CURSOR | EXCURS_ACTIVE);
    return found.response ? curs_get_icon_cursor(found.response) : CursDescriptor{};
}

// An unchanged cursor is not set again unless shown_known was cleared. For EXCURS_OBJECT_CURSOR
// nothing is set, but the id is still recorded, because excurs_is_object_cursor reads it.
void show_cursor(CursDescriptor c) {
    if (shown_known && curs_equal(c, shown)) return;
    shown_known = true;
    shown = c;
    if (c.custom) {
        curs_set_custom(c);
    } else if (c.id == 0) {
        curs_show_piece_cursor();
    } else if (c.id != EXCURS_OBJECT_CURSOR && curs_show_count() >= 0) {
        curs_set_standard(c.id);
    }
}

bool pointer(win::POINT* out) {
    const win::HWND w = scr_get_window();
    if (!w || !win::GetCursorPos(out)) return false;
    win::ScreenToClient(w, out);
    return true;
}

// A hot object counts as left as soon as another object is hit at the point, even if the pointer
// is still within its bounds.
bool has_left(win::POINT p) {
    if (!current_object) return !inside(current_area, p);
    NodeId icon = 0;
    int16_t kind = 0;
    return !exobj_hit_test(p, 0, 0, &icon, &kind) || icon != current_object || kind != current_object_kind;
}

void forget_current() {
    current = 0;
    current_area = {};
    current_object = 0;
    current_object_kind = 0;
}

// Returns true for a newly found response, fired or not, and false when nothing is found or the
// one found is already current. The latter keeps a response from firing again while the pointer
// moves about inside it.
bool match_at(win::POINT p, bool leave_check, bool fire_allowed) {
    // This matters only if walk finds nothing: moving straight from one area into another replaces
    // the current response without a call of exques_pointer_left.
    const bool left = current && leave_check && has_left(p);
    const Found found = walk(p, EXCURS_CURSOR_MATCHING | EXCURS_ACTIVE);
    if (!found.response) {
        if (left) {
            forget_current();
            exques_pointer_left();
        }
        return false;
    }
    if (found.response == current && found.object == current_object && found.object_kind == current_object_kind)
        return false;
    // The response is not made current here, so the next refresh that may fire still sees it as
    // new.
    if (!fire_allowed) return true;
    // Recorded before the calls below, so a refresh made while the response is being entered finds
    // it current and does not enter it twice.
    current = found.response;
    current_area = exans_get_area(found.response);
    current_object = found.object;
    current_object_kind = found.object_kind;
    if (found.object) {
        // Set before the event is signalled, so that whoever reacts to the event reads the new
        // object.
        exbr_set_object_matched(nd_parent(found.response), static_cast<int32_t>(found.object));
        exk_services().signal_event(VARIABLE_EVENT, OBJECT_MATCHED_VARIABLE);
    }
    if (nd_type(nd_parent(found.response)) != ND_FRAMEWORK) exques_defer_erase(found.response);
    exques_enter_response(found.response, 1);
    return true;
}

// Rows are packed at EXCURS_AREA_SIZE bytes and not at the size of the struct: three areas make a
// record of 30 bytes.
int32_t write_areas() {
    std::vector<uint8_t> bytes(areas.size() * EXCURS_AREA_SIZE);
    for (size_t i = 0; i < areas.size(); ++i) {
        EXCURS_AREA_LAYOUT.encode(areas[i], bytes.data() + i * EXCURS_AREA_SIZE);
    }
    return exrun_write_record(area_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int32_t write_cache() {
    std::vector<uint8_t> bytes(cache.size() * EXCURS_CACHED_SIZE);
    for (size_t i = 0; i < cache.size(); ++i) {
        EXCURS_CACHED_LAYOUT.encode(cache[i], bytes.data() + i * EXCURS_CACHED_SIZE);
    }
    return exrun_write_record(cache_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A stored cache names valid responses in ascending order, each once.
int read_cache(uint16_t count) {
    std::vector<uint8_t> bytes;
    cache.clear();
    if (count == 0) return 0;
    // The count comes from the module block and the bytes from the record, so the two must agree:
    // 3 entries need exactly 60 bytes.
    if (!exrun_read_record(cache_record, &bytes) || bytes.size() != count * EXCURS_CACHED_SIZE) return EX_ERR_MISMATCH;
    for (size_t i = 0; i < count; ++i) {
        const CachedCursorArea c = EXCURS_CACHED_LAYOUT.read(bytes.data() + i * EXCURS_CACHED_SIZE);
        // The binary search in cached relies on this order; 5 followed by 5 or by 4 is refused.
        if (!nd_id_valid(c.response) || (!cache.empty() && cache.back().response >= c.response)) {
            cache.clear();
            return EX_ERR_MISMATCH;
        }
        cache.push_back(c);
    }
    return 0;
}

int read_areas(uint16_t count) {
    std::vector<uint8_t> bytes;
    areas.clear();
    if (count == 0) return 0;
    if (!exrun_read_record(area_record, &bytes) || bytes.size() != count * EXCURS_AREA_SIZE) return EX_ERR_MISMATCH;
    for (size_t i = 0; i < count; ++i) {
        const CursorArea a = EXCURS_AREA_LAYOUT.read(bytes.data() + i * EXCURS_AREA_SIZE);
        if (!nd_id_valid(a.response)) return EX_ERR_MISMATCH;
        areas.push_back(a);
    }
    return 0;
}

void fill_block(uint8_t* block) {
    // The layout begins at byte 16, so it is this clearing that makes the first 16 bytes zero.
    std::memset(block, 0, EXCURS_BLOCK_SIZE);
    EXCURS_BLOCK_LAYOUT.encode(
        {area_record, static_cast<uint16_t>(areas.size()), cache_record, static_cast<uint16_t>(cache.size())}, block);
}

// The refresh in excurs_reset may not fire, so a response already under the pointer becomes
// current only at a later refresh that may.
void reset_state() {
    shown_known = false;
    forget_current();
    excurs_reset();
}

} // namespace

// A second call for the same response changes nothing, not even its mode bits. With areas A1, A2,
// B1, a new response of A goes to index 2; one of B goes to index 0, although B has an area
// further back.
void excurs_add_area(NodeId response, uint16_t mode_bits) {
    if (find(response)) return;
    const NodeId g = nd_parent(response);
    size_t at = 0;
    while (at < areas.size() && areas[at].interaction == g) ++at;
    const uint16_t flags = static_cast<uint16_t>(mode_bits | EXCURS_ACTIVE | (exans_active_if(response) ? EXCURS_ENABLED : 0));
    areas.insert(areas.begin() + static_cast<ptrdiff_t>(at), CursorArea{flags, response, g});
    extrig_add(EXTRIG_RESPONSE, response, static_cast<int16_t>(EXANS_ACTIVE_IF), EXTRIG_TRUTH);
}

bool excurs_has_area(NodeId response) { return find(response) != nullptr; }

void excurs_remove_area(NodeId response) {
    const CursorArea* a = find(response);
    if (!a) return;
    // Read before the erase, after which the pointer no longer refers to this area.
    const bool custom = (a->flags & EXCURS_CUSTOM_CURSOR) != 0;
    areas.erase(areas.begin() + (a - areas.data()));
    if (current == response) forget_current();
    if (custom) excurs_refresh(nullptr, false, false);
}

void excurs_set_active(NodeId response, bool on) { set_flag(response, EXCURS_ACTIVE, on); }
void excurs_set_enabled(NodeId response, bool on) { set_flag(response, EXCURS_ENABLED, on); }

// Replacing in place or inserting at the position found keeps the cache sorted.
void excurs_store_area(NodeId response, const win::RECT& area) {
    const auto at = cached(response);
    if (at != cache.end() && at->response == response) at->area = area;
    else cache.insert(at, CachedCursorArea{response, area});
}

bool excurs_get_area(NodeId response, win::RECT* out) {
    const auto at = cached(response);
    if (at == cache.end() || at->response != response) return false;
    *out = at->area;
    return true;
}

void excurs_forget_area(NodeId response) {
    const auto at = cached(response);
    if (at != cache.end() && at->response == response) cache.erase(at);
}

// A given point must be in client coordinates of the presentation window, as pointer delivers
// them. The cursor is shown before the matching, so it is chosen from the table as it stood before
// a response was entered.
bool excurs_refresh(const win::POINT* point, bool leave_check, bool fire_allowed) {
    win::POINT p{};
    if (point) p = *point;
    else if (!pointer(&p)) return false;
    show_cursor(cursor_at(p));
    return match_at(p, leave_check, fire_allowed);
}

void excurs_reset() {
    shown_known = false;
    excurs_refresh(nullptr, false, false);
}

int excurs_is_object_cursor() { return shown_known && !shown.custom && shown.id == EXCURS_OBJECT_CURSOR ? 1 : 0; }

int excurs_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN: {
        areas.clear();
        cache.clear();
        area_record = exrec_new_record();
        cache_record = exrec_new_record();
        m->block_size = EXCURS_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        if (area_record == 0 || cache_record == 0) return EX_ERR_NO_MEMORY;
        curs_show_piece_cursor();
        reset_state();
        const int32_t rc = write_areas();
        return rc ? rc : write_cache();
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXCURS_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        const CursorBlock saved = EXCURS_BLOCK_LAYOUT.read(m->block);
        // Checked before the globals take the numbers, so a refused block leaves the current ones
        // alone.
        if (exrun_names_blocks_record({saved.area_record, saved.cache_record})) return EX_ERR_DAMAGED;
        area_record = saved.area_record;
        cache_record = saved.cache_record;
        // A block saved without a cache gets a record for it.
        if (cache_record == 0) cache_record = exrec_new_record();
        int rc = read_areas(saved.area_count);
        if (rc == 0) rc = read_cache(saved.cache_count);
        curs_show_piece_cursor();
        reset_state();
        return rc;
    }
    case EX_MSG_SAVE: {
        // Records and block are filled from the same tables, so the counts agree with the record
        // sizes that RESTORE checks.
        int32_t rc = write_areas();
        if (rc == 0) rc = write_cache();
        if (m->block && m->block_size >= EXCURS_BLOCK_SIZE) fill_block(m->block);
        return rc;
    }
    case EX_MSG_END:
        if (area_record) exrec_release(area_record);
        if (cache_record) exrec_release(cache_record);
        area_record = 0;
        cache_record = 0;
        areas.clear();
        cache.clear();
        forget_current();
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(area_record);
        exrun_delete_record(cache_record);
        // With both numbers at 0, a following END releases nothing.
        area_record = 0;
        cache_record = 0;
        return 0;
    // Forgetting the shown cursor makes the refresh set it even if it equals the last one, and the
    // current response can match anew.
    case EX_MSG_PAUSE:
    case EX_MSG_RESUME: reset_state(); return 0;
    default: return 0;
    }
}
