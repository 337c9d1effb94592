// The group class: a display object whose class data is a nested display list, and the
// portable saved form of its members (docs/display-lists.md).
#include "present/dob.h"

#include "base/bytes.h"
#include "present/dob_internal.h"
#include "present/rect.h"
#include "present/scr.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint16_t SAVED_FORMAT = 1;
constexpr int16_t MEMBER_LAYERS = 14;

// The nested list, locked for a walk and written back into the group record, so that the
// record shows the lock while members are sent messages.
struct Nested {
    // Works on a copy of the list kept in the group's class data. The constructor locks the copy
    // and stores it at once, so code that reads the record during the walk sees the locked state.
    uint8_t* group;
    RecordList list;
    bool locked = false;
    explicit Nested(uint8_t* g) : group(g), list(dob_group_list(g)) {
        if (list.block && dml_lock(&list)) {
            locked = true;
            dob_group_set_list(group, &list);
        }
    }
    ~Nested() {
        if (!locked) return;
        // Read again instead of using the copy from the constructor: a message sent during the
        // walk may have stored a newer list in the record, and unlocking the old copy would write
        // that change away.
        list = dob_group_list(group);
        dml_unlock(&list);
        dob_group_set_list(group, &list);
    }
    // Also true when the list could not be locked, so a caller that gets false may walk it.
    bool empty() const { return !locked || !dml_first(&list); }
};

bool is_erased(const uint8_t* object) { return (dob_flags(object) & DOB_ERASED) != 0; }

// Offers the message to the members first to last until one answers not 0.
int32_t offer(uint8_t* group, int16_t message, DisplayMessage* block) {
    // A group without a list, or one that cannot be locked, answers 0 as if no member wanted the
    // message.
    RecordList nested = dob_group_list(group);
    if (!nested.block || !dml_lock(&nested)) return 0;
    dob_group_set_list(group, &nested);
    int32_t answer = 0;
    for (uint8_t* m = dml_first(&nested); m && !answer; m = dml_next(m)) answer = dob_send(m, message, block);
    // A search runs its routine on members, and a delivery that reached one hands it any
    // message.
    if (message == DOB_MSG_SEARCH || (message == DOB_MSG_DELIVER && answer)) dob_index_changed(&nested);
    // The members' handlers may have stored a changed list in the record, so the unlock starts
    // from that one and not from the copy made above.
    nested = dob_group_list(group);
    dml_unlock(&nested);
    dob_group_set_list(group, &nested);
    return answer;
}

// Sends the message on without looking at answers. The list is stored again afterwards, because
// dob_broadcast gets the address of a local copy and any change it makes there would be lost.
void broadcast(uint8_t* group, int16_t message, DisplayMessage* block) {
    RecordList nested = dob_group_list(group);
    if (!nested.block) return;
    dob_broadcast(&nested, 0, message, block);
    dob_group_set_list(group, &nested);
}

void resize(uint8_t* group, DisplayMessage* block) {
    // The handle opposite the dragged one stays fixed. Its place in the stored bounds, compared
    // with the new point, tells whether the drag has crossed it and the members must be mirrored.
    int anchor = rect_opposite_handle(block->code);
    win::RECT stored = dob_stored_bounds(group);
    win::POINT anchor_point = rect_handle_point(&stored, anchor);
    int flips = rect_handle_flips(anchor_point.x, anchor_point.y, anchor, block->point.x, block->point.y);
    Nested n(group);
    if (n.locked) {
        // Marked before the members get their new rects, so that the index's old rects are not
        // used for the next pass.
        dob_index_changed(&n.list);
        for (uint8_t* m = dml_first(&n.list); m; m = dml_next(m)) {
            DisplayMessage ask{};
            dob_send(m, DOB_MSG_GET_STORED, &ask);
            DisplayMessage set{};
            set.code = block->code;
            set.point = block->point;
            // Each member is mapped from its stored rect, not its present one, so the steps of one
            // drag do not add up their rounding.
            set.rect = rect_map(&ask.rect, &stored, &block->rect, flips);
            dob_send(m, DOB_MSG_SET_RECT, &set);
        }
    }
    // The group's bounds come from the members' resulting rects, not from block->rect. The lock of
    // n is still held here, and update_bounds takes and releases a second one inside it.
    dob_group_update_bounds(group);
}

// The members in the saved form; none when there is no memory.
MemHandle save_members(uint8_t* group) {
    // Room for the head is left at the front; it is filled in last, when the number of members is
    // known.
    std::vector<uint8_t> out(DOB_SAVED_HEAD_SIZE, 0);
    uint16_t count = 0;
    Nested n(group);
    for (uint8_t* m = n.locked ? dml_first(&n.list) : nullptr; m; m = dml_next(m)) {
        uint16_t index = dob_class_to_index(dob_handler(m));
        // Class data of a class outside the table is not saved: it restores as a base
        // object, which reads none.
        uint32_t data = index == DOB_NO_CLASS ? 0 : dob_class_data_size(m);
        // The length covers the fixed part and the class data: a rectangle with its 48-byte draw
        // state takes DOB_SAVED_MEMBER_SIZE + 48 bytes. The reader steps from member to member by
        // it.
        uint32_t length = DOB_SAVED_MEMBER_SIZE + data;
        size_t at = out.size();
        out.resize(at + length);
        // Taken only after the resize, which may move the vector's bytes.
        uint8_t* p = out.data() + at;
        const DobSavedMember member{static_cast<uint16_t>(length), dob_id(m), index, dob_flags(m), dob_bounds(m),
                                    dob_stored_bounds(m)};
        DOB_SAVED_MEMBER_LAYOUT.encode(member, p);
        if (data) std::memcpy(p + DOB_SAVED_MEMBER_SIZE, dob_class_data(m), data);
        ++count;
    }
    DOB_SAVED_HEAD_LAYOUT.encode(DobSavedHead{SAVED_FORMAT, count}, out.data());
    return mem_alloc_copy(out.data(), static_cast<uint32_t>(out.size()));
}

// The members of a saved form as a new list; false for a damaged form.
bool restore_members(const uint8_t* p, uint32_t size, RecordList* out) {
    dml_init(out);
    if (size < DOB_SAVED_HEAD_SIZE) return false;
    const DobSavedHead head = DOB_SAVED_HEAD_LAYOUT.read(p);
    if (head.format != SAVED_FORMAT) return false;
    uint32_t count = head.count;
    uint32_t at = DOB_SAVED_HEAD_SIZE;
    if (!dml_alloc(out)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Here at is never greater than size, so the unsigned subtraction cannot wrap; the length
        // check below keeps it so for the next round.
        if (size - at < DOB_SAVED_MEMBER_SIZE) return false;
        const DobSavedMember member = DOB_SAVED_MEMBER_LAYOUT.read(p + at);
        uint32_t length = member.length;
        if (length < DOB_SAVED_MEMBER_SIZE || length > size - at) return false;
        uint32_t data = length - DOB_SAVED_MEMBER_SIZE;
        std::vector<uint8_t> record(DOB_CLASS_DATA_AT + data + 1, 0);
        // A record begins with its own length in two bytes. The spare last byte of the buffer is
        // not counted in it.
        put_le16(record.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + data));
        dob_set_handler(record.data(), dob_class_from_index(member.class_index));
        dob_set_flags(record.data(), member.flags);
        dob_set_bounds(record.data(), &member.bounds);
        dob_set_stored_bounds(record.data(), &member.stored);
        if (data) std::memcpy(record.data() + DOB_CLASS_DATA_AT, p + at + DOB_SAVED_MEMBER_SIZE, data);
        if (!dml_append(out, record.data())) return false;
        // The member keeps the id it was saved with.
        if (dml_lock(out)) {
            // The id lies directly after the two length bytes, where the index reads it as the
            // member's serial.
            put_le32(dml_last(out) + 2, static_cast<uint32_t>(member.id));
            dml_unlock(out);
        }
        at += length;
    }
    // Bytes left over after the last member make the form damaged, as missing ones do.
    return at == size;
}

void restore(uint8_t* group, DisplayMessage* block) {
    RecordList old = dob_group_list(group);
    // Found out before the old list goes, because it decides below whether a missing saved form is
    // an error.
    bool had_members = false;
    if (old.block && dml_lock(&old)) {
        had_members = dml_first(&old) != nullptr;
        dml_unlock(&old);
    }
    MemHandle saved = block->state.reader ? block->state.reader(1, block->data) : nullptr;
    RecordList fresh{};
    bool ok = false;
    if (saved) {
        auto* p = static_cast<const uint8_t*>(win::GlobalLock(saved));
        ok = p && restore_members(p, mem_size(saved), &fresh);
        if (p) win::GlobalUnlock(saved);
        mem_free(saved);
    }
    // The old members go only after the saved form has been read, and they go even when reading
    // failed.
    if (old.block) {
        DisplayMessage destroy{};
        dob_broadcast(&old, 0, DOB_MSG_DESTROY, &destroy);
        dml_free(&old);
    }
    if (!ok) {
        dml_free(&fresh);
        // Any failure once a form was handed over counts as damage, a failed allocation included.
        // Without a form, only a group that had members reports an error.
        if (saved) block->code = DOB_DAMAGED;
        else if (had_members) block->code = DOB_NO_MEMORY;
    }
    dob_group_set_list(group, &fresh);
}

} // namespace

// Gives a copy, so a changed list must go back through dob_group_set_list. Class data too short
// for a list gives one with a null block, which callers test for.
RecordList dob_group_list(const uint8_t* group) {
    RecordList nested{};
    if (dob_class_data_size(group) >= sizeof nested) std::memcpy(&nested, group + DOB_CLASS_DATA_AT, sizeof nested);
    return nested;
}

void dob_group_set_list(uint8_t* group, const RecordList* nested) {
    if (dob_class_data_size(group) >= sizeof *nested) std::memcpy(group + DOB_CLASS_DATA_AT, nested, sizeof *nested);
}

void dob_group_update_bounds(uint8_t* group) {
    win::RECT bounds{0, 0, 0, 0};
    Nested n(group);
    for (uint8_t* m = n.locked ? dml_first(&n.list) : nullptr; m; m = dml_next(m)) {
        DisplayMessage ask{};
        // Asks by message and not by dob_bounds, since a line answers with a rect that allows for
        // its pen width and arrowheads.
        dob_send(m, DOB_MSG_GET_RECT, &ask);
        // UnionRect ignores an empty rect, so the first member replaces the zero start value:
        // (10,10,20,20) and then (30,5,40,15) give (10,5,40,20). Without members the bounds stay
        // all zero.
        win::UnionRect(&bounds, &bounds, &ask.rect);
    }
    dob_set_bounds(group, &bounds);
}

int32_t dob_new_group(RecordList* list, uint16_t flags) {
    RecordList nested{};
    if (!dml_alloc(&nested)) return 0;
    int32_t id = dob_append(list, dob_group_handler, flags, nullptr, &nested, sizeof nested);
    // Once appended, the group's record owns the nested list and DOB_MSG_DESTROY frees it; when
    // appending fails it must be freed here.
    if (!id) dml_free(&nested);
    return id;
}

void dob_init() {
    dml_set_group_handler(reinterpret_cast<DmlProc>(dob_group_handler));
    // These numbers are written into saved forms as class_index, so changing one makes existing
    // forms restore with another handler.
    dob_set_class(0, dob_line_handler);
    dob_set_class(1, dob_rect_handler);
    dob_set_class(3, dob_oval_handler);
}

// A case that breaks goes on to dob_default_handler for the group object itself; a case that
// returns leaves that out or has already done it.
int32_t dob_group_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: {
        RecordList nested = dob_group_list(object);
        // Drawing is what first gives the nested list an index; a list that has one keeps it.
        dob_index_track(&nested);
        RectList region = dob_update_pass(&nested, MEMBER_LAYERS, dob_list(object, DOB_REDRAW_AT), block->dc);
        dob_group_set_list(object, &nested);
        return region;
    }
    case DOB_MSG_HIT:
    case DOB_MSG_MOUSE_DOWN:
        if (is_erased(object)) break;
        // The first member that answers ends the search. A shape that is hit has put itself in
        // block->data, so the caller gets the member and not the group.
        return offer(object, message, block);
    case DOB_MSG_MOUSE_MOVE: case DOB_MSG_MOUSE_UP: case DOB_MSG_REMEMBER: case 14: case 18: case 19: case 22:
    case 24: case DOB_MSG_ERASE: case DOB_MSG_ACTIVATED: case DOB_MSG_DEACTIVATED: case DOB_MSG_FIND_WORDS:
    case DOB_MSG_SET_PROPERTY: case DOB_MSG_GET_PROPERTY: case DOB_MSG_CLOSE_WINDOW:
        if (!is_erased(object)) broadcast(object, message, block);
        break;
    // Unlike the messages above, this one reaches the members of an erased group too.
    case DOB_MSG_SKIPPED:
        broadcast(object, message, block);
        break;
    case DOB_MSG_ADD_REDRAW:
    case DOB_MSG_ADD_ERASE:
        if (is_erased(object)) break;
        broadcast(object, message, block);
        // The areas are recorded by the members, and the group's own default handling is left out.
        scr_set_redraw_pending();
        return 0;
    case DOB_MSG_TAKE_ERASE: {
        dob_default_handler(object, message, block);
        Nested n(object);
        if (!n.empty()) {
            dob_index_track(&n.list);
            // A copy is appended because block->region itself goes into the draw pass next and is
            // replaced by its result.
            dob_set_list(object, DOB_REDRAW_AT, rlist_append(dob_list(object, DOB_REDRAW_AT), rlist_copy(block->region)));
            block->region = dob_draw_pass(&n.list, MEMBER_LAYERS, block->region, block->dc);
        }
        return block->region;
    }
    case DOB_MSG_SET_RECT:
        if (!is_erased(object)) resize(object, block);
        return 0;
    case DOB_MSG_DESTROY: {
        broadcast(object, message, block);
        RecordList nested = dob_group_list(object);
        dml_free(&nested);
        // Stored again so that the record does not keep the list as it was before the free.
        dob_group_set_list(object, &nested);
        break;
    }
    case DOB_MSG_DELIVER:
        if (dob_default_handler(object, message, block)) return 1;
        return offer(object, message, block) ? 1 : 0;
    case DOB_MSG_REFRESH:
    case DOB_MSG_VALUE_CHANGED:
        if (!is_erased(object)) {
            broadcast(object, message, block);
            // The members may have changed size in answering, so the bounds are taken anew after
            // the broadcast.
            dob_group_update_bounds(object);
        }
        break;
    case DOB_MSG_SEARCH:
        // The group itself comes first, and unlike DOB_MSG_DELIVER the answer is passed on
        // unchanged.
        if (int32_t answer = dob_default_handler(object, message, block)) return answer;
        return offer(object, message, block);
    case DOB_MSG_INTERACTION_HIT:
        if (block->code != 0 || is_erased(object)) return 0;
        return offer(object, message, block);
    case DOB_MSG_SAVE: {
        RecordList nested = dob_group_list(object);
        if (!nested.block) break;
        MemHandle copy = save_members(object);
        if (!copy) {
            block->code = DOB_NO_MEMORY;
            break;
        }
        // Number 1 is the one restore gives the reader. The copy is freed right after the call, so
        // the handle is of no use to the writer later.
        if (block->state.writer) block->state.writer(copy, 1, block->data);
        mem_free(copy);
        break;
    }
    case DOB_MSG_RESTORE:
        restore(object, block);
        break;
    default:
        break;
    }
    return dob_default_handler(object, message, block);
}
