#include "engine/extext.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "engine/exhtxt.h"
#include "engine/extrig.h"
#include "present/scr.h"
#include "present/txt_object.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kIconAt = DOB_CLASS_DATA_AT + 0;
constexpr uint32_t kKindAt = DOB_CLASS_DATA_AT + 4;
constexpr uint32_t kClassData = EXTEXT_RECORD_SIZE - DOB_CLASS_DATA_AT;
constexpr int kDisplayTextClass = 4;

int16_t world_of(const uint8_t* object) { return static_cast<int16_t>(get_le16(object + EXTEXT_WORLD_AT)); }
NodeId icon_of(const uint8_t* object) { return get_le32(object + kIconAt); }

// The values embedded in the text are shown, and each expression number from the lowest
// to the highest gets a display trigger, so that the values follow what they depend on
// (numbers without an expression get none; 0 is a place without one).
void show_embedded(TedHandle text, NodeId icon) {
    ted_refresh_embedded(text, icon, TED_EMBEDDED_EVALUATE);
    int16_t lowest = 0, highest = 0;
    if (!ted_embedded_range(text, &lowest, &highest)) return;
    for (int32_t number = std::max<int32_t>(lowest, 1); number <= highest; ++number)
        extrig_add(EXTRIG_DISPLAY, icon, static_cast<int16_t>(number), 0);
}

void save(uint8_t* object, DisplayMessage* block) {
    int32_t size = 0;
    MemHandle packed = txt_object_pack(object, &size);
    if (!packed) {
        block->code = DOB_NO_MEMORY;
        return;
    }
    if (block->state.writer) block->state.writer(packed, 1, block->data);
    mem_free(packed);
}

void restore(uint8_t* object, DisplayMessage* block, int16_t world) {
    // The saved record's handle stood for an editor of another run.
    txt_object_set_editor(object, nullptr);
    MemHandle packed = block->state.reader ? block->state.reader(1, block->data) : nullptr;
    if (!packed) return;
    if (!txt_object_unpack(packed, world, scr_get_window(), object)) block->code = DOB_NO_MEMORY;
    mem_free(packed);
}

} // namespace

int extext_init() {
    dob_set_class(kDisplayTextClass, extextd_class_proc);
    return 1;
}

int32_t extext_base_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_ACTIVATED:
    case DOB_MSG_DEACTIVATED:
        if (TedHandle text = txt_object_editor(object))
            ted_set_owner(text, message == DOB_MSG_ACTIVATED ? scr_get_window() : nullptr);
        return txt_object_handler(object, message, block);
    case DOB_MSG_SAVE: save(object, block); return 0;
    case DOB_MSG_RESTORE: restore(object, block, world_of(object)); return 0;
    default: return txt_object_handler(object, message, block);
    }
}

int32_t extextd_class_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_MOUSE_MOVE:
        if (exhtxt_track(object, block)) return 0;
        break;
    case DOB_MSG_MOUSE_UP:
        if (exhtxt_release(object, block)) return 0;
        break;
    case DOB_MSG_MOUSE_DOWN:
        if (exhtxt_press(object, block)) return 1;
        break;
    case DOB_MSG_INTERACTION_HIT:
        if (exhtxt_pointer_over(object, block)) return 1;
        break;
    case DOB_MSG_DESTROY: extrig_remove_kind(icon_of(object), EXTRIG_DISPLAY); break;
    default: break;
    }
    return extext_base_proc(object, message, block);
}

int extextd_create(MemHandle packed, NodeId icon, int16_t kind, int16_t world, RecordList* list, win::RECT* bounds) {
    uint8_t data[kClassData] = {};
    put_le32(data + kIconAt - DOB_CLASS_DATA_AT, icon);
    put_le16(data + kKindAt - DOB_CLASS_DATA_AT, static_cast<uint16_t>(kind));
    put_le16(data + EXTEXT_WORLD_AT - DOB_CLASS_DATA_AT, static_cast<uint16_t>(world));
    const int32_t id = dob_append(list, extextd_class_proc, DOB_DRAWN, nullptr, data, kClassData);
    if (!id || !dml_lock(list)) {
        mem_free(packed);
        return 0;
    }
    uint8_t* object = dml_find(list, id);
    const int ok = txt_object_unpack(packed, world, scr_get_window(), object);
    mem_free(packed);
    if (ok) {
        TedHandle text = txt_object_editor(object);
        show_embedded(text, icon);
        const int32_t bottom = ted_reflow(text, nullptr, nullptr, 1);
        win::RECT full = ted_get_full_rect(text);
        // A text without a scroll bar is as high as its lines.
        if (txt_object_grows(object)) {
            full.bottom = bottom;
            ted_set_full_rect(text, &full);
        }
        dob_set_bounds(object, &full);
        *bounds = ted_get_frame_rect(text);
    } else {
        trace(TraceChannel::engine, "display %u: a text element could not be read", nd_number_of(icon));
        dob_set_flags(object, DOB_ERASED);
    }
    dml_unlock(list);
    if (!ok) dob_collect_garbage(list, 1);
    return ok;
}
