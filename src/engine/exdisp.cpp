#include "engine/exdisp.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exeval.h"
#include "engine/exitems.h"
#include "engine/exk.h"
#include "engine/exmot.h"
#include "engine/exobj.h"
#include "engine/exole.h"
#include "engine/experm.h"
#include "engine/exseq.h"
#include "engine/extext.h"
#include "engine/exwind.h"
#include "media/ole.h"
#include "expr/var.h"
#include "platform/platform.h"
#include "present/pal.h"
#include "present/pig_draw.h"
#include "present/pig_image.h"
#include "present/rlist.h"
#include "present/txt_object.h"
#include "store/lib.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using win::POINT;
using win::RECT;

// Options of the icon.
constexpr NodeSelector kTransition = nd_selector(4, 2, 0, 1);
constexpr NodeSelector kErasePrevious = nd_selector(2, 3, 0, 1);
// The option word is bit 3 of variable byte 3: mask 8 read with shift 3, so that the
// value is 0 or 1.
constexpr NodeSelector kOptionWord = nd_selector(2, 3, 3, 8);
constexpr NodeSelector kPositionMode = nd_selector(0, 0, 0, 5);

constexpr uint16_t kPositionPath = 2;
constexpr uint16_t kPositionArea = 4;
constexpr int kHitTolerance = 3;
constexpr int32_t kHit = 13;
constexpr int kDisplayShown = 5;  // trigger event: a display was shown or moved
// The 14-byte head of an embedded text element in front of its packed text.
constexpr uint32_t kTextElementHead = 14;

// Class data offsets.
constexpr uint32_t kNestedAt = DOB_CLASS_DATA_AT + 0;
constexpr uint32_t kOptionAt = EXDISP_OPTION_AT;
constexpr uint32_t kGraphicsAt = DOB_CLASS_DATA_AT + 26;
constexpr uint32_t kOwnBoundsAt = DOB_CLASS_DATA_AT + 30;
constexpr uint32_t kGraphicsBoundsAt = DOB_CLASS_DATA_AT + 46;
static_assert(kNestedAt == DML_NESTED_LIST_OFFSET && sizeof(RecordList) <= kOptionAt - kNestedAt);
static_assert(kGraphicsBoundsAt + 16 + 2 == EXDISP_RECORD_SIZE);
// Saved state of a display: its members in the group form, then the packed text of its
// n-th member (from 0) as entry kFirstMemberState + n.
constexpr int32_t kFirstMemberState = 2;

// The icon whose next show takes the pending layer.
NodeId pending_icon = 0;
int32_t pending_layer = 0;
// The member of a picture group or a display that took the last press (one for the
// program).
int32_t last_press = 0;

namespace {
void reset_process_state() {
    pending_icon = 0;
    pending_layer = 0;
    last_press = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

RecordId graphics_of(const uint8_t* object) { return get_le32(object + kGraphicsAt); }

RECT rect_at(const uint8_t* at) { return layout::RECT_LAYOUT.read(at); }

RECT own_bounds_of(const uint8_t* object) { return rect_at(object + kOwnBoundsAt); }
RECT graphics_bounds_of(const uint8_t* object) { return rect_at(object + kGraphicsBoundsAt); }

void put_rect(uint8_t* at, const RECT& r) { layout::RECT_LAYOUT.encode(r, at); }

int16_t plane_of(int32_t layer) { return layer > 0 ? DOB_LAYER_MIDDLE : DOB_LAYER_BACKGROUND; }

int32_t layer_for(NodeId icon) {
    return icon == pending_icon && icon != 0 ? pending_layer : exdisp_get_layer(icon, EXDISP_LAYER_SLOT);
}

// The icon's stored offset (item 5); 0 when it has none.
bool stored_offset(NodeId icon, POINT* out) {
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, EXDISP_OFFSET_ITEM, &length);
    if (!item) return false;
    bool ok = length >= 4;
    if (ok) *out = EXITEM_POINT_LAYOUT.read(item);
    nd_group_item_release(icon, EXDISP_OFFSET_ITEM, 0, item);
    return ok;
}

RECT centred_on(const RECT& r, POINT centre) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    RECT out{centre.x - w / 2, centre.y - h / 2, 0, 0};
    out.right = out.left + w;
    out.bottom = out.top + h;
    return out;
}

POINT centre_of(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Where the display goes: on its path or in its area by its position settings, else the
// graphics' bounds moved by the stored offset, else the centre of where it is now.
POINT place_of(NodeId icon, const uint8_t* object) {
    const uint16_t mode = nd_property(icon, kPositionMode);
    POINT placed{};
    if ((mode == kPositionPath || mode == kPositionArea) && exmot_display_place(icon, mode, &placed)) return placed;
    POINT offset{};
    if (stored_offset(icon, &offset)) {
        RECT r = own_bounds_of(object);
        win::OffsetRect(&r, offset.x, offset.y);
        return centre_of(r);
    }
    return centre_of(dob_bounds(object));
}

// Message 11 with a rect centred on the place; the class procedure centres the object's
// own rect on it. A shown object is wiped where it was and drawn where it goes.
void move_to(uint8_t* object, POINT place, bool shown) {
    const RECT bounds = dob_bounds(object);
    const RECT target = centred_on(bounds, place);
    if (win::EqualRect(&target, &bounds)) return;
    DisplayMessage wipe{};
    if (shown) dob_send(object, DOB_MSG_ADD_ERASE, &wipe);
    DisplayMessage m{};
    m.rect = target;
    dob_send(object, DOB_MSG_SET_RECT, &m);
    DisplayMessage draw{};
    if (shown) dob_send(object, DOB_MSG_ADD_REDRAW, &draw);
}

void report_failed_show(NodeId icon) {
    const int32_t id = static_cast<int32_t>(icon);
    experm_notify_event(1, ND_DISPLAY, id);
    experm_notify_event(2, ND_DISPLAY, id);
}

// Embedded elements of the graphics: each text element becomes a text object in the
// display's nested list, each OLE element an OLE display object.
struct EmbeddedWalk {
    NodeId icon;
    int16_t kind;
    int16_t world;
    RecordList* list;
    RECT bounds;
    int16_t texts = 0;  // the text elements met so far
};

int32_t embedded_text(PigReader* reader) {
    auto* walk = static_cast<EmbeddedWalk*>(reader->context);
    if (reader->element_length < kTextElementHead) {
        trace(TraceChannel::engine, "display: embedded text element of %u bytes is damaged", reader->element_length);
        return PIG_DAMAGED;
    }
    MemHandle packed = mem_alloc_copy(reader->element + kTextElementHead, reader->element_length - kTextElementHead);
    if (!packed) return PIG_NO_MEMORY;
    RECT frame{};
    // A text that cannot be read is passed over and the rest of the display is shown.
    if (extextd_create(packed, walk->icon, walk->kind, walk->world, walk->texts++, walk->list, &frame))
        win::UnionRect(&walk->bounds, &walk->bounds, &frame);
    return 0;
}

// A damaged object block is reported by the OLE layer and gives no object; the rest of
// the display is shown.
int32_t embedded_ole(PigReader* reader) {
    auto* walk = static_cast<EmbeddedWalk*>(reader->context);
    if (reader->element_length < kTextElementHead) {
        trace(TraceChannel::engine, "display: embedded OLE element of %u bytes is damaged", reader->element_length);
        return PIG_DAMAGED;
    }
    RECT frame{};
    if (ole_create_display_object(walk->list, reader->element + kTextElementHead,
                                  reader->element_length - kTextElementHead, &frame)) {
        win::UnionRect(&walk->bounds, &walk->bounds, &frame);
        exole_mark_results();
    }
    return 0;
}

void walk_embedded(MemHandle stream, int slot, EmbeddedWalk* walk) {
    static PigHandlerTable table = [] {
        PigHandlerTable t;
        pig_clear_table(&t);
        t.slots[PIG_TEXT] = embedded_text;
        t.slots[PIG_OLE] = embedded_ole;
        return t;
    }();
    PigReader reader{};
    if (pig_open_stream(stream, slot, &reader) != 0) return;
    reader.context = walk;
    pig_init_draw_state(&reader.draw);
    pig_execute(&reader, &table, PIG_OPCODE_LIMIT);
    pig_free_draw_state(&reader.draw);
    pig_close_stream(&reader, nullptr);
}

// Destroys the members of a nested list and frees it.
void free_members(RecordList* list) {
    if (!list->block) return;
    DisplayMessage destroy{};
    dob_broadcast(list, 0, DOB_MSG_DESTROY, &destroy);
    dml_free(list);
}

void erase_previous_without_graphics(NodeId icon, int16_t kind, int32_t layer) {
    if (kind == EXOBJ_KIND_DISPLAY && nd_property(icon, kErasePrevious)) exobj_erase_up_to_layer(layer);
}

int32_t create_at(NodeId icon, int16_t kind, int32_t layer) {
    const RecordId record = lib_graphics_record_id(icon);
    MemHandle stream = record ? rm_load_record(record) : nullptr;
    if (!stream) {
        if (record && rm_last_error() == RM_NO_MEMORY) {
            ex_show_display_error(static_cast<int32_t>(icon));
            return 0;
        }
        erase_previous_without_graphics(icon, kind, layer);
        return 0;
    }
    RECT bounds{};
    if (pig_get_bounds(stream, rm_slot_of(record), &bounds) != 0) {
        // Graphics that are not a display list show nothing, as missing ones do.
        trace(TraceChannel::engine, "display %u: graphics record %u is damaged", nd_number_of(icon), record);
        rm_release_record(record, 0);
        erase_previous_without_graphics(icon, kind, layer);
        return 0;
    }
    RecordList nested{};
    if (!dml_alloc(&nested)) {
        rm_release_record(record, 0);
        ex_show_display_error(static_cast<int32_t>(icon));
        return 0;
    }
    EmbeddedWalk walk{icon, kind, static_cast<int16_t>(rm_slot_of(record)), &nested, bounds};
    walk_embedded(stream, rm_slot_of(record), &walk);
    rm_release_record(record, 0);
    uint8_t data[EXDISP_RECORD_SIZE] = {};
    put_le16(data, static_cast<uint16_t>(EXDISP_RECORD_SIZE));
    dob_set_bounds(data, &walk.bounds);
    std::memcpy(data + kNestedAt, &nested, sizeof nested);
    put_le16(data + kOptionAt, nd_property(icon, kOptionWord));
    put_le32(data + kGraphicsAt, record);
    put_rect(data + kOwnBoundsAt, walk.bounds);
    put_rect(data + kGraphicsBoundsAt, bounds);
    const int32_t id = exobj_create(data, exdisp_class, icon, kind, plane_of(layer), layer);
    if (!id) free_members(&nested);
    return id;
}

// The nested list, locked for a walk and written back into the display record.
struct Members {
    uint8_t* group;
    RecordList list;
    bool locked = false;
    explicit Members(uint8_t* g) : group(g), list(dob_group_list(g)) {
        if (list.block && dml_lock(&list)) {
            locked = true;
            dob_group_set_list(group, &list);
        }
    }
    ~Members() {
        if (!locked) return;
        list = dob_group_list(group);
        dml_unlock(&list);
        dob_group_set_list(group, &list);
    }
    uint8_t* first() const { return locked ? dml_first(&list) : nullptr; }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;
};

bool is_text_member(const uint8_t* member) { return dob_handler(member) == extextd_class_proc; }
// Members whose state is saved on its own beside the group form: texts and OLE objects.
bool has_own_state(const uint8_t* member) {
    return is_text_member(member) || dob_handler(member) == ole_handle_message;
}

// The members after the graphics, each through the display's redraw region.
void draw_members(uint8_t* object, DisplayMessage* block) {
    const RectList region = dob_list(object, DOB_REDRAW_AT);
    Members m(object);
    for (uint8_t* member = m.first(); member; member = dml_next(member)) {
        if (dob_flags(member) & DOB_ERASED) continue;
        dob_set_list(member, DOB_REDRAW_AT, region);
        DisplayMessage draw{};
        draw.code = block->code;
        draw.dc = block->dc;
        dob_send(member, DOB_MSG_DRAW, &draw);
        dob_set_list(member, DOB_REDRAW_AT, 0);
    }
}

int32_t draw(uint8_t* object, DisplayMessage* block) {
    RECT bounds = dob_bounds(object);
    if (!rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &bounds, block->dc)) return 0;
    // The graphics keep their place in the display as it was made.
    const RECT own = own_bounds_of(object), graphics = graphics_bounds_of(object);
    POINT at{graphics.left - own.left + bounds.left, graphics.top - own.top + bounds.top};
    PigRecordRequest q{};
    q.record = graphics_of(object);
    q.dc = block->dc;
    q.origin = &at;
    q.flags = PIG_MAKE_CACHE;
    const win::COLORREF old = pig_set_background_color(pal_get_background_color());
    const int32_t rc = pig_draw_record(&q);
    pig_set_background_color(old);
    win::SelectClipRgn(block->dc, nullptr);
    draw_members(object, block);
    if (rc != 0) {
        DisplayMessage skipped{};
        dob_send(object, DOB_MSG_SKIPPED, &skipped);
        ex_show_icon_error(static_cast<int32_t>(exobj_icon(object)), rc);
    }
    return 0;
}

// What the members marked for drawing (a text laid out anew, lines scrolled) becomes the
// display's: their erase lists join the pass's region and their redraw lists the
// display's, which its drawing hands to them.
int32_t take_erase(uint8_t* object, DisplayMessage* block) {
    {
        Members m(object);
        for (uint8_t* member = m.first(); member; member = dml_next(member)) {
            if (dob_flags(member) & DOB_ERASED) continue;
            block->region = static_cast<RectList>(dob_send(member, DOB_MSG_TAKE_ERASE, block));
            dob_set_list(object, DOB_REDRAW_AT,
                         rlist_append(dob_list(object, DOB_REDRAW_AT), dob_list(member, DOB_REDRAW_AT)));
            dob_set_list(member, DOB_REDRAW_AT, 0);
        }
    }
    return dob_default_handler(object, DOB_MSG_TAKE_ERASE, block);
}

int32_t hit(uint8_t* object, DisplayMessage* block) {
    RECT bounds = dob_bounds(object);
    if (!win::PtInRect(&bounds, block->point)) return 0;
    {
        Members m(object);
        for (uint8_t* member = m.locked ? dml_last(&m.list) : nullptr; member; member = dml_prev(member)) {
            if (dob_flags(member) & DOB_ERASED) continue;
            if (const int32_t answer = dob_send(member, DOB_MSG_HIT, block)) return answer;
        }
    }
    const RecordId record = graphics_of(object);
    MemHandle stream = record ? rm_load_record(record) : nullptr;
    if (!stream) return 0;
    // The point in the stream's own coordinates.
    const RECT own = own_bounds_of(object);
    const int x = block->point.x - bounds.left + own.left;
    const int y = block->point.y - bounds.top + own.top;
    RECT square{x - kHitTolerance, y - kHitTolerance, x + kHitTolerance, y + kHitTolerance};
    const int32_t rc = pig_hit_test(stream, rm_slot_of(record), x, y, &square, 1);
    rm_release_record(record, 0);
    if (rc != kHit) return 0;
    block->data = object;
    return -1;
}

// --- presses on members (picture groups and displays) -------------------------------------

int32_t to_last_press(uint8_t* group, int16_t message, DisplayMessage* block) {
    if (!last_press) return 0;
    Members m(group);
    if (uint8_t* member = m.locked ? dml_find(&m.list, last_press) : nullptr) dob_send(member, message, block);
    return 0;
}

int32_t press(uint8_t* group, DisplayMessage* block) {
    last_press = 0;
    Members m(group);
    if (!m.locked) return 0;
    for (uint8_t* member = dml_last(&m.list); member; member = dml_prev(member)) {
        DisplayMessage test{};
        test.point = block->point;
        if (!dob_send(member, DOB_MSG_HIT, &test)) continue;
        const int32_t answer = dob_send(member, DOB_MSG_MOUSE_DOWN, block);
        if (answer) last_press = dob_id(member);
        return answer;
    }
    return 0;
}

// The pointer-over message goes to the topmost member under the point; the display
// answers when that member does not.
int32_t pointer_over(uint8_t* group, DisplayMessage* block) {
    {
        Members m(group);
        for (uint8_t* member = m.locked ? dml_last(&m.list) : nullptr; member; member = dml_prev(member)) {
            DisplayMessage test{};
            test.point = block->point;
            if (!dob_send(member, DOB_MSG_HIT, &test)) continue;
            if (const int32_t answer = dob_send(member, DOB_MSG_INTERACTION_HIT, block)) return answer;
            break;
        }
    }
    return dob_default_handler(group, DOB_MSG_INTERACTION_HIT, block);
}

// The members move with the display: each by the display's own move.
void move_members(uint8_t* object, const RECT* target) {
    const RECT bounds = dob_bounds(object);
    const int32_t dx = target->left - bounds.left, dy = target->top - bounds.top;
    if (!dx && !dy) return;
    Members m(object);
    for (uint8_t* member = m.first(); member; member = dml_next(member)) {
        DisplayMessage set{};
        set.rect = dob_bounds(member);
        win::OffsetRect(&set.rect, dx, dy);
        dob_send(member, DOB_MSG_SET_RECT, &set);
    }
}

// A shown display's bounds after its members changed (embedded values shown anew): its
// graphics where they are drawn now and every member's frame. The stored bounds move with
// them, so that the graphics keep their place.
void update_bounds(uint8_t* object) {
    const RECT old = dob_bounds(object), own = own_bounds_of(object);
    const int32_t dx = old.left - own.left, dy = old.top - own.top;
    RECT bounds = graphics_bounds_of(object);
    win::OffsetRect(&bounds, dx, dy);
    {
        Members m(object);
        for (uint8_t* member = m.first(); member; member = dml_next(member)) {
            if (dob_flags(member) & DOB_ERASED) continue;
            DisplayMessage get{};
            dob_send(member, DOB_MSG_GET_RECT, &get);
            win::UnionRect(&bounds, &bounds, &get.rect);
        }
    }
    if (win::EqualRect(&bounds, &old)) return;
    DisplayMessage erase{};
    dob_send(object, DOB_MSG_ADD_ERASE, &erase);
    dob_set_bounds(object, &bounds);
    win::OffsetRect(&bounds, -dx, -dy);
    put_rect(object + kOwnBoundsAt, bounds);
    DisplayMessage redraw{};
    dob_send(object, DOB_MSG_ADD_REDRAW, &redraw);
}

// Each member hears the message (20: show the embedded values anew, 21: one value
// changed), then the bounds follow.
void refresh_members(uint8_t* object, int16_t message, DisplayMessage* block) {
    {
        Members m(object);
        for (uint8_t* member = m.first(); member; member = dml_next(member))
            if (!(dob_flags(member) & DOB_ERASED)) dob_send(member, message, block);
    }
    update_bounds(object);
}

void refresh_shown(uint8_t* object, NodeId icon) {
    DisplayMessage refresh{};
    refresh.object_id = static_cast<int32_t>(icon);
    refresh_members(object, DOB_MSG_REFRESH, &refresh);
}

// Saved state goes through the caller's writer and reader under an entry number of the
// display's own choosing.
struct StateEntry {
    DobStateWriter writer;
    DobStateReader reader;
    void* data;
    int32_t count;
};

int32_t write_entry(MemHandle block, int32_t, void* data) {
    auto* e = static_cast<StateEntry*>(data);
    return e->writer ? e->writer(block, e->count, e->data) : 0;
}

MemHandle read_entry(int32_t, void* data) {
    auto* e = static_cast<StateEntry*>(data);
    return e->reader ? e->reader(e->count, e->data) : nullptr;
}

// Each text member saves its packed text and each OLE member its object block, then the
// members are saved in the group form with their editors' handles written as 0.
void save_members(uint8_t* object, DisplayMessage* block) {
    Members m(object);
    int32_t n = 0;
    std::vector<std::pair<uint8_t*, TedHandle>> editors;
    for (uint8_t* member = m.first(); member; member = dml_next(member), ++n) {
        if (!has_own_state(member)) continue;
        StateEntry entry{block->state.writer, nullptr, block->data, kFirstMemberState + n};
        DisplayMessage save{};
        save.state.writer = write_entry;
        save.data = &entry;
        dob_send(member, DOB_MSG_SAVE, &save);
        if (save.code) block->code = save.code;
        if (!is_text_member(member)) continue;
        editors.emplace_back(member, txt_object_editor(member));
        txt_object_set_editor(member, nullptr);
    }
    dob_group_handler(object, DOB_MSG_SAVE, block);
    for (auto& [member, text] : editors) txt_object_set_editor(member, text);
}

void restore_members(uint8_t* object, DisplayMessage* block) {
    // The saved record holds no list of this run.
    RecordList none{};
    dml_init(&none);
    dob_group_set_list(object, &none);
    dob_group_handler(object, DOB_MSG_RESTORE, block);
    Members m(object);
    int32_t n = 0;
    for (uint8_t* member = m.first(); member; member = dml_next(member), ++n) {
        if (!has_own_state(member)) continue;
        if (is_text_member(member)) txt_object_set_editor(member, nullptr);
        StateEntry entry{nullptr, block->state.reader, block->data, kFirstMemberState + n};
        DisplayMessage restore{};
        restore.state.reader = read_entry;
        restore.data = &entry;
        dob_send(member, DOB_MSG_RESTORE, &restore);
        if (restore.code) block->code = restore.code;
    }
}

} // namespace

int exdisp_init() {
    exobj_register_class(EXOBJ_CLASS_DISPLAY, exdisp_class, EXDISP_RECORD_SIZE);
    exobj_register_class(EXOBJ_CLASS_PICTURE_GROUP, exfpic_class, DOB_CLASS_DATA_AT + sizeof(RecordList));
    return extext_init();
}

int32_t exdisp_clamp_layer(NodeId icon, int32_t value) {
    value = std::clamp<int32_t>(value, -32768, 32767);
    if (nd_type(icon) == ND_MOVIE && value < 1) value = 1;
    return value;
}

int32_t exdisp_get_layer(NodeId icon, uint16_t slot) { return exdisp_clamp_layer(icon, exeval_get_int(icon, slot, 0)); }

void exdisp_set_pending_layer(NodeId icon, int32_t layer) {
    pending_icon = icon;
    pending_layer = layer;
}

int32_t exdisp_create(NodeId icon, int16_t kind) { return create_at(icon, kind, layer_for(icon)); }

int exdisp_show(NodeId icon, int flags) {
    const int32_t transition = nd_property(icon, kTransition);
    if (!transition) flags &= ~EXDISP_REDRAW;
    int16_t serial = 0;
    if (!var_is_library_icon(icon)) {
        const int16_t live = exseq_live_serial(icon);
        serial = (flags & EXDISP_KEEP_SERIAL) && live ? live : exseq_next_number();
    }
    const int32_t layer = layer_for(icon);
    const bool pending = icon == pending_icon;
    int shown = serial;

    if (exobj_exists(icon, EXOBJ_KIND_DISPLAY)) {
        exwind_set_no_transition();
        if (flags & EXDISP_REDRAW) {
            exobj_erase(icon, EXOBJ_KIND_DISPLAY);
            exwind_update_screen();
        } else if (flags & EXDISP_APPLY_LAYER) {
            exobj_set_layer(icon, EXOBJ_KIND_DISPLAY, layer, 1);
        }
    }
    if (uint8_t* object = exobj_find(icon, EXOBJ_KIND_DISPLAY)) {
        refresh_shown(object, icon);
        if (nd_type(icon) != ND_INTERACTION) move_to(object, place_of(icon, object), true);
        if (pending) exobj_set_visibility(object, plane_of(layer));
        exobj_set_serial(object, serial);
        exobj_unlock();
        exwind_update_screen();
    } else {
        exwind_set_transition(transition, icon, EXWIND_LAYERS_DISPLAY);
        if (create_at(icon, EXOBJ_KIND_DISPLAY, layer) && (object = exobj_find(icon, EXOBJ_KIND_DISPLAY))) {
            exobj_set_serial(object, serial);
            exobj_set_serial_valid(object, exobj_icon_serial_valid(icon) ? 1 : 0);
            // The first show is placed like every later one, so that a display keeps its
            // place when it is shown again.
            DisplayMessage remember{};
            dob_send(object, DOB_MSG_REMEMBER, &remember);
            move_to(object, place_of(icon, object), false);
            DisplayMessage show{};
            dob_send(object, DOB_MSG_ADD_REDRAW, &show);
            exobj_unlock();
            exk_services().signal_event(kDisplayShown, icon);
            exwind_zoom(icon, EXOBJ_KIND_DISPLAY, 1);
            if (!transition) exwind_update_screen();
        } else {
            report_failed_show(icon);
            shown = 0;
        }
    }
    pending_icon = 0;
    pending_layer = 0;
    return shown;
}

int32_t exdisp_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: return draw(object, block);
    case DOB_MSG_HIT: return hit(object, block);
    case DOB_MSG_TAKE_ERASE: return take_erase(object, block);
    case DOB_MSG_SET_RECT:
        exobj_recentre_move(object, message, block);
        move_members(object, &block->rect);
        return dob_default_handler(object, message, block);
    case DOB_MSG_ACTIVATED:
    case DOB_MSG_DEACTIVATED: {
        Members m(object);
        for (uint8_t* member = m.first(); member; member = dml_next(member)) dob_send(member, message, block);
        return dob_default_handler(object, message, block);
    }
    case DOB_MSG_DESTROY: {
        RecordList nested = dob_group_list(object);
        free_members(&nested);
        dob_group_set_list(object, &nested);
        return dob_default_handler(object, message, block);
    }
    case DOB_MSG_SAVE: save_members(object, block); return 0;
    case DOB_MSG_RESTORE: restore_members(object, block); return 0;
    // Presses, and the pointer over the display, reach the members shown in it (texts,
    // a scrolling text's bar); the moves and the release that follow a press go to the
    // member that took it.
    case DOB_MSG_MOUSE_MOVE:
    case DOB_MSG_MOUSE_UP: return to_last_press(object, message, block);
    case DOB_MSG_MOUSE_DOWN: return press(object, block);
    case DOB_MSG_INTERACTION_HIT: return pointer_over(object, block);
    case DOB_MSG_REFRESH:
    case DOB_MSG_VALUE_CHANGED: refresh_members(object, message, block); return 0;
    case DOB_MSG_FIND_WORDS: {
        Members m(object);
        for (uint8_t* member = m.first(); member; member = dml_next(member))
            if (!(dob_flags(member) & DOB_ERASED)) dob_send(member, message, block);
        return 0;
    }
    default: return dob_default_handler(object, message, block);
    }
}

void exdisp_update_icon(NodeId icon) {
    // A shown display's members show their values anew and its bounds follow them; one
    // that is not shown is shown now.
    if (uint8_t* object = exobj_find(icon, EXOBJ_KIND_DISPLAY)) {
        refresh_shown(object, icon);
        exobj_unlock();
        return;
    }
    exdisp_show(icon, 0);
}

void exdisp_on_trigger(NodeId icon, int16_t property, Value* value) {
    uint8_t* object = exobj_find(icon, EXOBJ_KIND_DISPLAY);
    if (!object) return;
    DisplayMessage m{};
    m.code = property;
    m.callback.record = value;
    dob_send(object, DOB_MSG_VALUE_CHANGED, &m);
    exobj_unlock();
}

int32_t exfpic_get_group(NodeId icon, int32_t layer) {
    if (uint8_t* group = exobj_find(icon, EXOBJ_KIND_PICTURES)) {
        const int32_t id = dob_id(group);
        exobj_unlock();
        return id;
    }
    RecordList nested{};
    if (!dml_alloc(&nested)) return 0;
    uint8_t data[DOB_CLASS_DATA_AT + sizeof(RecordList)] = {};
    put_le16(data, static_cast<uint16_t>(sizeof data));
    std::memcpy(data + DOB_CLASS_DATA_AT, &nested, sizeof nested);
    const int32_t id = exobj_create(data, exfpic_class, icon, EXOBJ_KIND_PICTURES, plane_of(layer), layer);
    if (!id) {
        dml_free(&nested);
        return 0;
    }
    if (uint8_t* group = exobj_find(icon, EXOBJ_KIND_PICTURES)) {
        exobj_set_serial_valid(group, exobj_icon_serial_valid(icon) ? 1 : 0);
        exobj_unlock();
    }
    return id;
}

int32_t exfpic_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_MOUSE_MOVE:
    case DOB_MSG_MOUSE_UP: return to_last_press(object, message, block);
    case DOB_MSG_MOUSE_DOWN: return press(object, block);
    case DOB_MSG_STEP:
    case DOB_MSG_ACTIVATED:
    case DOB_MSG_DEACTIVATED: {
        RecordList nested = dob_group_list(object);
        if (nested.block) dob_broadcast(&nested, 0, message, block);
        dob_group_set_list(object, &nested);
        return 0;
    }
    case DOB_MSG_COLLECTING: {
        // Before the collection looks at the group, its own erased pictures go.
        RecordList nested = dob_group_list(object);
        if (nested.block) dob_collect_garbage(&nested, 1);
        dob_group_set_list(object, &nested);
        return dob_group_handler(object, message, block);
    }
    default: return dob_group_handler(object, message, block);
    }
}
