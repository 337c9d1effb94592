#include "engine/exobj.h"

#include "base/bytes.h"
#include "engine/ex.h"
#include "engine/exeval.h"
#include "engine/exk.h"
#include "engine/exmot.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "present/rect.h"
#include "present/scr.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint16_t STACKED_PLANES = DOB_LAYER_BACKGROUND | DOB_LAYER_MIDDLE;
constexpr int32_t NO_UPPER_LAYER = 0x40000000;
constexpr int32_t NO_LOWER_LAYER = static_cast<int32_t>(0xC0000000u);
constexpr uint32_t MIN_OBJECT_SIZE = DOB_CLASS_DATA_AT + EXOBJ_TRAILER_SIZE;
// A display's erase-previous option: bit 0 of variable byte 3 (bit 3 of the same byte is
// the display's option word, another option).
constexpr NodeSelector ERASE_PREVIOUS = nd_selector(2, 3, 0, 1);
constexpr NodeSelector SERIAL_QUERY = nd_selector(0, 0, 0, 9);

struct ClassRow {
    DobHandler proc;
    uint32_t record_size;
};
ClassRow class_table[EXOBJ_CLASS_COUNT] = {{dob_default_handler, 0}};
// Procedures outside the table, in the slots above it.
std::vector<DobHandler> extra_classes;

RecordList* plist() { return dob_presentation_list(); }

int32_t send_fresh(uint8_t* object, int16_t message) {
    DisplayMessage block{};
    return dob_send(object, message, &block);
}

bool live(const uint8_t* object) { return !(dob_flags(object) & DOB_ERASED); }

void mark_layer_changed() { exk_services().mark_event(1, static_cast<NodeId>(EXOBJ_LAYER_VARIABLE)); }

uint32_t slot_of(DobHandler proc) {
    for (uint32_t i = 0; i < EXOBJ_CLASS_COUNT; ++i)
        if (class_table[i].proc == proc) return i;
    for (size_t i = 0; i < extra_classes.size(); ++i)
        if (extra_classes[i] == proc) return static_cast<uint32_t>(EXOBJ_CLASS_COUNT + i);
    extra_classes.push_back(proc);
    return static_cast<uint32_t>(EXOBJ_CLASS_COUNT + extra_classes.size() - 1);
}

DobHandler proc_of_slot(uint32_t slot) {
    if (slot < EXOBJ_CLASS_COUNT) return class_table[slot].proc ? class_table[slot].proc : dob_default_handler;
    slot -= EXOBJ_CLASS_COUNT;
    return slot < extra_classes.size() ? extra_classes[slot] : dob_default_handler;
}

// Where a record of the presentation list stood, to find it again after a call that may
// have changed the list. Records leave the list only by the collection of erased objects,
// which waits while the list is locked, so that a call made under a lock changes the
// list only by records inserted (its bytes grow) or by the list's block freed or
// replaced: while the block and its bytes are as they were, the record is where it was,
// and only otherwise is it looked up by id again.
struct Place {
    MemHandle block;
    uint32_t used;
    uint32_t at;
    int32_t id;
};

Place place_of(const RecordList* list, const uint8_t* record) {
    return {list->block, list->used, static_cast<uint32_t>(record - list->ptr), dob_id(record)};
}

// The record again, in a locked list; none when it has gone.
uint8_t* again(const RecordList* list, const Place& place) {
    if (list->ptr && list->block == place.block && list->used == place.used && dob_id(list->ptr + place.at) == place.id)
        return list->ptr + place.at;
    return dml_find(list, place.id);
}

// Calls f(object) for the engine objects of the presentation list from the top down
// until it answers false; whether the walk went through. The list stays locked during
// the walk; after each call the walk goes on below the record it called f for, found
// again (`again`), so that records the callee inserts do not leave the walk inside a
// record.
template <class F> bool walk_down(F f) {
    RecordList* list = plist();
    if (!dml_lock(list)) return true;
    bool through = true;
    uint8_t* r = dml_last(list);
    while (r) {
        const Place place = place_of(list, r);
        if (exobj_is_engine_object(r) && !f(r)) {
            through = false;
            break;
        }
        r = again(list, place);
        r = r ? dml_prev(r) : nullptr;
    }
    dml_unlock(list);
    return through;
}

// Live engine objects, bottom to top.
struct StackEntry {
    int32_t id;
    int32_t layer;
    uint16_t flags;
};
std::vector<StackEntry> live_stack() {
    std::vector<StackEntry> out;
    walk_down([&](uint8_t* o) {
        if (live(o)) out.push_back({dob_id(o), exobj_layer(o), dob_flags(o)});
        return true;
    });
    return {out.rbegin(), out.rend()};
}

// The id of the lowest object of the top run of stacked objects whose layer is at least
// `least` (0: none, the object goes to the top), passing over the object `skip`.
int32_t lowest_of_top_run(const std::vector<StackEntry>& stack, int32_t least, int32_t skip) {
    int32_t before = 0;
    for (auto e = stack.rbegin(); e != stack.rend(); ++e) {
        if (e->id == skip || !(e->flags & STACKED_PLANES)) continue;
        if (e->layer < least) break;
        before = e->id;
    }
    return before;
}

bool carries_between(int low, int high) {
    return !walk_down([&](uint8_t* o) { return !(live(o) && exobj_serial(o) >= low && exobj_serial(o) < high); });
}

void renumber_objects(int (*new_number)(int old)) {
    walk_down([&](uint8_t* o) {
        if (exobj_serial(o)) exobj_set_serial(o, static_cast<int16_t>(new_number(exobj_serial(o))));
        return true;
    });
}

const ExseqObjects serial_hooks = {carries_between, renumber_objects};

// OLE lookup: the first contained object of the OLE object class.
int32_t accept_ole(uint8_t* object, void* data) {
    if (dob_class_to_index(dob_handler(object)) != 5) return 0;
    *static_cast<uint8_t**>(data) = object;
    return 1;
}

} // namespace

int exobj_init() {
    exseq_set_objects(&serial_hooks);
    return 1;
}

// --- classes -------------------------------------------------------------------------------

void exobj_register_class(int index, DobHandler proc, uint32_t record_size) {
    if (index <= EXOBJ_CLASS_BASE || index >= EXOBJ_CLASS_COUNT || !proc) return;
    class_table[index] = {proc, record_size};
}

int exobj_class_index(DobHandler proc) {
    for (int i = 0; i < EXOBJ_CLASS_COUNT; ++i)
        if (proc && class_table[i].proc == proc) return i;
    return 0;
}

DobHandler exobj_class_of_index(int index) {
    return index >= 0 && index < EXOBJ_CLASS_COUNT ? proc_of_slot(static_cast<uint32_t>(index)) : dob_default_handler;
}

int32_t exobj_wrapper(uint8_t* object, int16_t message, DisplayMessage* block) {
    DobHandler proc = exobj_class(object);
    if (proc == dob_default_handler) return dob_default_handler(object, message, block);
    if (message == DOB_MSG_ERASE) {
        NodeId icon = 0;
        int16_t kind = 0;
        exwind_get_highlight(&icon, &kind);
        if (icon && icon == exobj_icon(object) && kind == exobj_kind(object)) exwind_set_highlight(0, 0);
    }
    // The object's motion is handled around its class: destroying, erasing and pausing
    // it first; its path is saved and restored after the class's own blocks.
    if (message == DOB_MSG_DESTROY || message == DOB_MSG_PAUSE || message == DOB_MSG_ERASE)
        exmot_object_message(object, message, block);
    int32_t answer = proc(object, message, block);
    if (message == DOB_MSG_SAVE || message == DOB_MSG_RESTORE) exmot_object_message(object, message, block);
    // The class may have moved the list: the object's address is not used again here.
    if (message == DOB_MSG_ERASE) mark_layer_changed();
    return answer;
}

// --- the record --------------------------------------------------------------------------

bool exobj_is_engine_object(const uint8_t* object) {
    return object && get_le16(object) >= MIN_OBJECT_SIZE && dob_handler(object) == exobj_wrapper;
}

uint8_t* exobj_trailer(uint8_t* object) { return object + get_le16(object) - EXOBJ_TRAILER_SIZE; }
const uint8_t* exobj_trailer(const uint8_t* object) { return object + get_le16(object) - EXOBJ_TRAILER_SIZE; }

DobHandler exobj_class(const uint8_t* object) { return proc_of_slot(get_le32(exobj_trailer(object) + EXOBJ_CLASS_AT)); }
NodeId exobj_icon(const uint8_t* object) { return get_le32(exobj_trailer(object) + EXOBJ_ICON_AT); }
int16_t exobj_kind(const uint8_t* object) {
    return static_cast<int16_t>(get_le16(exobj_trailer(object) + EXOBJ_KIND_AT));
}
int16_t exobj_serial(const uint8_t* object) {
    return static_cast<int16_t>(get_le16(exobj_trailer(object) + EXOBJ_SERIAL_AT));
}
void exobj_set_serial(uint8_t* object, int16_t serial) {
    put_le16(exobj_trailer(object) + EXOBJ_SERIAL_AT, static_cast<uint16_t>(serial));
}
int32_t exobj_layer(const uint8_t* object) {
    return static_cast<int32_t>(get_le32(exobj_trailer(object) + EXOBJ_LAYER_AT));
}
void exobj_set_layer_field(uint8_t* object, int32_t layer) {
    put_le32(exobj_trailer(object) + EXOBJ_LAYER_AT, static_cast<uint32_t>(layer));
}
int32_t exobj_motion_state(const uint8_t* object) {
    return static_cast<int32_t>(get_le32(exobj_trailer(object) + EXOBJ_MOTION_STATE_AT));
}
void exobj_set_motion_state(uint8_t* object, int32_t state) {
    put_le32(exobj_trailer(object) + EXOBJ_MOTION_STATE_AT, static_cast<uint32_t>(state));
}
uint8_t* exobj_motion_block(uint8_t* object) { return exobj_trailer(object) + EXOBJ_MOTION_AT; }
int32_t exobj_stepping(const uint8_t* object) {
    return static_cast<int32_t>(get_le32(exobj_trailer(object) + EXOBJ_STEPPING_AT));
}
void exobj_set_stepping(uint8_t* object, int32_t value) {
    put_le32(exobj_trailer(object) + EXOBJ_STEPPING_AT, static_cast<uint32_t>(value));
    if (value) extask_schedule(EXTASK_MOTION, 0, 0, EXOBJ_STEP_INTERVAL);
}
int16_t exobj_plane(const uint8_t* object) {
    return static_cast<int16_t>(get_le16(exobj_trailer(object) + EXOBJ_PLANE_AT));
}
int32_t exobj_serial_valid(const uint8_t* object) {
    return static_cast<int32_t>(get_le32(exobj_trailer(object) + EXOBJ_SERIAL_VALID_AT));
}
void exobj_set_serial_valid(uint8_t* object, int32_t valid) {
    put_le32(exobj_trailer(object) + EXOBJ_SERIAL_VALID_AT, static_cast<uint32_t>(valid));
}
bool exobj_icon_serial_valid(NodeId icon) { return nd_property(icon, SERIAL_QUERY) == 0; }
void exobj_stamp_serial(uint8_t* object, NodeId icon) {
    exobj_set_serial(object, exseq_next_number());
    exobj_set_serial_valid(object, exobj_icon_serial_valid(icon) ? 1 : 0);
}

// --- creating and finding ----------------------------------------------------------------

int32_t exobj_create(const uint8_t* record, DobHandler proc, NodeId icon, int16_t kind, int16_t plane,
                     int32_t layer) {
    if (!icon || !record || exobj_exists(icon, kind)) return 0;
    uint32_t size = get_le16(record);
    if (size < DOB_CLASS_DATA_AT || size + 1 + EXOBJ_TRAILER_SIZE > 0xFFFE) return 0;
    if (kind == EXOBJ_KIND_DISPLAY && nd_property(icon, ERASE_PREVIOUS)) exobj_erase_up_to_layer(layer);
    if (!plane) plane = DOB_LAYER_BACKGROUND;

    // Records have even sizes: an odd record gets a pad byte before the trailer, which
    // stays the last 170 bytes.
    uint32_t total = ((size + 1) & ~1u) + EXOBJ_TRAILER_SIZE;
    std::vector<uint8_t> copy(total, 0);
    std::memcpy(copy.data(), record, size);
    uint8_t* r = copy.data();
    put_le16(r, static_cast<uint16_t>(total));
    dob_set_handler(r, exobj_wrapper);
    dob_set_flags(r, static_cast<uint16_t>((plane & DOB_LAYERS) | DOB_DRAWN));
    dob_set_list(r, DOB_REDRAW_AT, 0);
    dob_set_list(r, DOB_ERASE_AT, 0);
    dob_set_list(r, DOB_THIRD_AT, 0);
    uint8_t* t = exobj_trailer(r);
    put_le32(t + EXOBJ_CLASS_AT, slot_of(proc ? proc : dob_default_handler));
    put_le32(t + EXOBJ_ICON_AT, icon);
    put_le16(t + EXOBJ_KIND_AT, static_cast<uint16_t>(kind));
    put_le32(t + EXOBJ_LAYER_AT, static_cast<uint32_t>(layer));
    put_le32(t + EXOBJ_MOTION_STATE_AT, EXOBJ_IDLE);
    put_le16(t + EXOBJ_PLANE_AT, static_cast<uint16_t>(plane));

    // A new object lies above the objects of its own layer: it goes in front of the
    // lowest of the run of objects above its layer, or to the top.
    int32_t before = 0;
    if (layer != EXOBJ_LAYER_TOP) before = lowest_of_top_run(live_stack(), layer + 1, 0);
    int32_t id = dml_insert_before(plist(), before, r);
    if (!id) {
        ex_show_display_error(static_cast<int32_t>(icon));
        return 0;
    }
    if (dml_lock(plist())) {
        if (uint8_t* o = dml_find(plist(), id)) send_fresh(o, DOB_MSG_ADD_REDRAW);
        dml_unlock(plist());
    }
    mark_layer_changed();
    return id;
}

uint8_t* exobj_find(NodeId icon, int16_t kind) {
    RecordList* list = plist();
    if (!icon || !dml_lock(list)) return nullptr;
    for (uint8_t* r = dml_first(list); r; r = dml_next(r))
        if (exobj_is_engine_object(r) && live(r) && exobj_icon(r) == icon && exobj_kind(r) == kind) return r;
    dml_unlock(list);
    return nullptr;
}

void exobj_unlock() { dml_unlock(plist()); }

int exobj_exists(NodeId icon, int16_t kind) {
    if (!exobj_find(icon, kind)) return 0;
    exobj_unlock();
    return 1;
}

int exobj_get_rect(NodeId icon, int16_t kind, win::RECT* out) {
    uint8_t* o = exobj_find(icon, kind);
    if (!o) return 0;
    DisplayMessage block{};
    dob_send(o, DOB_MSG_GET_RECT, &block);
    exobj_unlock();
    *out = block.rect;
    return 1;
}

int exobj_get_center(NodeId icon, int16_t kind, win::POINT* out) {
    win::RECT r;
    if (!exobj_get_rect(icon, kind, &r)) return 0;
    *out = rect_get_center(&r);
    return 1;
}

// --- erasing and hiding ------------------------------------------------------------------

void exobj_erase(NodeId icon, int16_t kind) {
    exwind_zoom(icon, kind, 0);
    uint8_t* o = exobj_find(icon, kind);
    if (!o) return;
    send_fresh(o, DOB_MSG_ERASE);
    exobj_unlock();
}

void exobj_hide(NodeId icon, int16_t kind) {
    uint8_t* o = exobj_find(icon, kind);
    if (!o) return;
    send_fresh(o, DOB_MSG_ADD_ERASE);
    // The class may have moved the list; the object is looked up again.
    if ((o = exobj_find(icon, kind))) {
        dob_set_flags(o, static_cast<uint16_t>(dob_flags(o) & ~DOB_DRAWN));
        exobj_unlock();
    }
    exobj_unlock();
}

void exobj_erase_serials(int low, int high) {
    if (high == 0) high = exseq_counter();
    if (high < low) return;
    walk_down([&](uint8_t* o) {
        if (live(o) && exobj_serial_valid(o) && exobj_serial(o) >= low && exobj_serial(o) <= high)
            send_fresh(o, DOB_MSG_ERASE);
        return true;
    });
}

void exobj_erase_up_to_layer(int32_t layer) {
    walk_down([&](uint8_t* o) {
        bool in_plane = layer > 0 || (dob_flags(o) & DOB_LAYER_BACKGROUND);
        if (live(o) && exobj_serial_valid(o) && exobj_layer(o) <= layer && in_plane) send_fresh(o, DOB_MSG_ERASE);
        return true;
    });
}

// --- visibility, layers, walks, hit tests ------------------------------------------------

void exobj_set_visibility(uint8_t* object, int16_t plane) {
    // Planes 2, 4 and 8 (the screen plane) all take part.
    uint16_t flags = dob_flags(object);
    int16_t old = static_cast<int16_t>(flags & DOB_LAYERS);
    if (!old || plane == old || (plane != DOB_LAYER_BACKGROUND && plane != DOB_LAYER_MIDDLE && plane != DOB_LAYER_SCREEN))
        return;
    dob_set_flags(object, static_cast<uint16_t>((flags & ~DOB_LAYERS) | plane));
    if (plane > old) {
        DisplayMessage ask{};
        dob_send(object, DOB_MSG_GET_RECT, &ask);
        scr_invalidate_rect(&ask.rect, old);
        send_fresh(object, DOB_MSG_ADD_REDRAW);
    } else {
        send_fresh(object, send_fresh(object, DOB_MSG_OPAQUE) ? DOB_MSG_ADD_REDRAW : DOB_MSG_ADD_ERASE);
    }
}

void exobj_set_layer(NodeId icon, int16_t kind, int32_t layer, int mode) {
    uint8_t* o = exobj_find(icon, kind);
    if (!o) return;
    int32_t id = dob_id(o);
    exobj_unlock();

    std::vector<StackEntry> stack = live_stack();
    size_t at = 0;
    while (at < stack.size() && stack[at].id != id) ++at;
    if (at == stack.size()) return;
    int32_t upper = NO_UPPER_LAYER, lower = NO_LOWER_LAYER;
    for (size_t j = at + 1; j < stack.size(); ++j)
        if (stack[j].flags & DOB_LAYERS) {
            upper = stack[j].layer;
            break;
        }
    for (size_t j = at; j-- > 0;)
        if (stack[j].flags & DOB_LAYERS) {
            lower = stack[j].layer;
            break;
        }

    bool stays = layer >= lower && (layer < upper || (layer == upper && mode != 1));
    if (!stays) {
        int32_t least = mode == 2 && upper < layer ? layer : layer + 1;
        int32_t moved = dob_restack(plist(), id, lowest_of_top_run(stack, least, id));
        if (moved) id = moved;
    }
    if (dml_lock(plist())) {
        if (uint8_t* r = dml_find(plist(), id)) exobj_set_layer_field(r, layer);
        dml_unlock(plist());
    }
    mark_layer_changed();
}

void exobj_apply_icon_layer(NodeId icon, int16_t kind) {
    int32_t layer = 0;
    if (kind == EXOBJ_KIND_DISPLAY) layer = exeval_get_int(icon, EXOBJ_LAYER_SLOT, 0);
    else if (kind == EXOBJ_KIND_BUTTON) layer = exeval_get_int(nd_parent(icon), EXOBJ_LAYER_SLOT, 0);
    exobj_set_layer(icon, kind, layer, 1);
}

void exobj_visit_all(ExobjWalkProc routine, void* data) {
    // The objects are named first and each is looked up again before its call: the
    // routine may restack or erase objects, which moves the records of the list.
    std::vector<int32_t> ids;
    walk_down([&](uint8_t* o) {
        if (live(o)) ids.push_back(dob_id(o));
        return true;
    });
    for (int32_t id : ids) {
        if (!dml_lock(plist())) break;
        uint8_t* o = dml_find(plist(), id);
        if (o && exobj_is_engine_object(o) && live(o)) routine(o, data);
        dml_unlock(plist());
    }
}

bool exobj_step(uint8_t* object) {
    const int32_t id = dob_id(object);
    if (!send_fresh(object, DOB_MSG_STEP)) return true;
    // The step may have moved the record.
    if (dml_lock(plist())) {
        if (uint8_t* o = dml_find(plist(), id)) exobj_set_stepping(o, 0);
        dml_unlock(plist());
    }
    return false;
}

int exobj_step_objects() {
    bool stepping = false;
    exobj_visit_all(
        [](uint8_t* o, void* data) {
            if (exobj_stepping(o) && exobj_step(o)) *static_cast<bool*>(data) = true;
            return 1;
        },
        &stepping);
    return stepping ? 1 : 0;
}

int exobj_walk(ExobjWalkProc routine, void* data, NodeId* out_icon, int16_t* out_kind) {
    bool through = walk_down([&](uint8_t* o) {
        if (!live(o) || routine(o, data)) return true;
        if (out_icon) *out_icon = exobj_icon(o);
        if (out_kind) *out_kind = exobj_kind(o);
        return false;
    });
    return through ? 0 : 1;
}

bool exobj_walking() { return plist()->locks > 0; }

int exobj_hit_test(win::POINT point, NodeId start_icon, int16_t start_kind, NodeId* out_icon, int16_t* out_kind) {
    bool started = start_icon == 0;
    bool hit = false;
    // Screen-plane objects first (only without a start object), then the middle plane,
    // then the background plane.
    for (int pass = started ? 0 : 1; pass < 3 && !hit; ++pass) {
        walk_down([&](uint8_t* o) {
            uint16_t flags = dob_flags(o);
            bool in_pass = pass == 0   ? (flags & DOB_LAYERS) == DOB_LAYER_SCREEN
                           : pass == 1 ? (flags & DOB_LAYER_MIDDLE) != 0
                                       : (flags & DOB_LAYER_BACKGROUND) != 0;
            if (!in_pass) return true;
            if (!started) {
                started = exobj_icon(o) == start_icon && exobj_kind(o) == start_kind;
                return true;
            }
            if (!(flags & DOB_DRAWN)) return true;
            DisplayMessage block{};
            block.point = point;
            if (!dob_send(o, DOB_MSG_HIT, &block)) return true;
            hit = true;
            if (out_icon) *out_icon = exobj_icon(o);
            if (out_kind) *out_kind = exobj_kind(o);
            return false;
        });
    }
    return hit ? 1 : 0;
}

// --- saving and restoring ----------------------------------------------------------------

void exobj_before_save(uint8_t* object) {
    if (!exobj_is_engine_object(object)) return;
    uint8_t* t = exobj_trailer(object);
    uint32_t slot = get_le32(t + EXOBJ_CLASS_AT);
    put_le32(t + EXOBJ_CLASS_AT, slot < EXOBJ_CLASS_COUNT ? slot : 0);
    dob_set_handler(object, nullptr);
    // A nested list belongs to this run; its members are saved by the object itself.
    if (slot == EXOBJ_CLASS_DISPLAY || slot == EXOBJ_CLASS_PICTURE_GROUP) {
        RecordList none{};
        dml_init(&none);
        dob_group_set_list(object, &none);
    }
}

void exobj_after_restore(uint8_t* record) {
    uint32_t size = get_le16(record);
    if (!dob_handler(record) && size >= MIN_OBJECT_SIZE) {
        uint8_t* t = record + size - EXOBJ_TRAILER_SIZE;
        uint32_t index = get_le32(t + EXOBJ_CLASS_AT);
        if (index >= EXOBJ_CLASS_COUNT || !class_table[index].proc) index = 0;
        // A record of a class with a fixed size must have that size (as the list keeps
        // it, rounded up to even); anything else is damaged and is dropped as erased.
        uint32_t expected = class_table[index].record_size;
        if (!expected || size == ((expected + EXOBJ_TRAILER_SIZE + 1) & ~1u)) {
            put_le32(t + EXOBJ_CLASS_AT, index);
            dob_set_handler(record, exobj_wrapper);
            return;
        }
    }
    dob_set_handler(record, dob_default_handler);
    dob_set_flags(record, static_cast<uint16_t>((dob_flags(record) | DOB_ERASED) & ~DOB_DRAWN));
}

void exobj_recentre_move(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (message != DOB_MSG_SET_RECT || !block) return;
    win::POINT centre = rect_get_center(&block->rect);
    win::RECT own = dob_bounds(object);
    rect_center_on(centre, &own);
    block->rect = own;
}

uint8_t* exole_find_object(NodeId icon) {
    uint8_t* o = exobj_find(icon, EXOBJ_KIND_DISPLAY);
    if (!o) return nullptr;
    uint8_t* found = nullptr;
    DisplayMessage block{};
    block.callback.search = accept_ole;
    block.data = &found;
    dob_send(o, DOB_MSG_SEARCH, &block);
    exobj_unlock();
    return found;
}
