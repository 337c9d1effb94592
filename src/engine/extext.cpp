/*
 * Builds the text objects of a display, answers their messages and marks search hits in them.
 * extextd_create appends the object, unpacks its text, shows the embedded values and measures the
 * result. Messages reach extextd_class_proc first, which tries hot text and search hits and hands
 * the rest to extext_base_proc for saving, restoring and window ownership; the text object's own
 * handler comes last. A flag in the record tells whether hits are marked, so that creation and the
 * find message do not mark twice.
 */
#include "engine/extext.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "engine/exhtxt.h"
#include "engine/exhylk_find.h"
#include "engine/extrig.h"
#include "engine/fnd.h"
#include "present/scr.h"
#include "present/txt_object.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kIconAt = DOB_CLASS_DATA_AT + 0;
constexpr uint32_t kKindAt = DOB_CLASS_DATA_AT + 4;
constexpr uint32_t kHitsAt = DOB_CLASS_DATA_AT + 28;
constexpr uint32_t kElementAt = DOB_CLASS_DATA_AT + 32;
// Runs to the end of the record, so the appended object has room for the text object's own bytes
// too.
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
    // With a range of 0 to 3, triggers are added for 1, 2 and 3. The counter is 32 bits wide so
    // that it can pass a highest number of 32767 and end the loop.
    for (int32_t number = std::max<int32_t>(lowest, 1); number <= highest; ++number)
        extrig_add(EXTRIG_DISPLAY, icon, static_cast<int16_t>(number), 0);
}

// Takes a copy, so the editor is unlocked again before mark_words searches and marks; empty when
// the lock fails or there is no text.
std::string chars_of(TedHandle text) {
    std::string chars;
    if (EditRecord* e = ted_lock(text)) {
        if (e->chars && e->length > 0) chars.assign(e->chars, static_cast<size_t>(e->length));
        ted_unlock(text);
    }
    return chars;
}

// Marks every occurrence of the patterns: the first one's position, -1 when none.
int32_t mark_words(TedHandle text, const std::vector<std::string>& patterns, uint32_t color) {
    const std::string chars = chars_of(text);
    const auto length = static_cast<int32_t>(chars.size());
    int32_t earliest = -1;
    for (const std::string& pattern : patterns) {
        // A match at 4 to 7 continues the search at 7; an empty one at 4 to 4 continues at 5, so
        // the loop cannot stand still.
        int32_t first = 0, last = 0;
        for (int32_t from = 0; from < length && fnd_match_text(chars.data(), length, pattern.c_str(), 0, from, &first, &last);
             from = std::max(last, first + 1)) {
            ted_mark_range(text, static_cast<int16_t>(first), static_cast<int16_t>(last), 1, static_cast<int32_t>(color));
            // Patterns are searched one after another, so a later one can lie nearer the start:
            // hits at 20 and then at 4 answer 4.
            if (earliest < 0 || first < earliest) earliest = first;
        }
    }
    return earliest;
}

void scroll_to(TedHandle text, int32_t position) {
    if (position < 0 || !ted_has_scroll_bar(text)) return;
    int16_t line = 0;
    if (EditRecord* e = ted_lock(text)) {
        line = ted_line_of_char(e, static_cast<int16_t>(position));
        ted_unlock(text);
    }
    ted_scroll_line_into_view(text, line);
}

// What changed is drawn again, the presentation's background first.
void redraw_hits(uint8_t* object) {
    const win::RECT r = dob_bounds(object);
    dob_add_erase_rect(object, &r);
    scr_set_redraw_pending();
}

// The packed copy belongs to this call and is freed with or without a writer. A failed packing is
// told through the block's code, since extext_base_proc answers 0 for every save.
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
    // Part 1 is the one save writes. Without a reader or its data the object stays without an
    // editor and no error is set.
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
    case DOB_MSG_FIND_WORDS:
        // The code carries on or off; redrawing and counting are left out when nothing changed.
        if (extextd_highlight_hits(object, block->code)) {
            redraw_hits(object);
            if (block->data) ++*static_cast<int32_t*>(block->data);
        }
        return 0;
    // The triggers show_embedded added go first; the break lets the base handling still receive
    // the message.
    case DOB_MSG_DESTROY: extrig_remove_kind(icon_of(object), EXTRIG_DISPLAY); break;
    default: break;
    }
    return extext_base_proc(object, message, block);
}

int extextd_highlight_hits(uint8_t* object, int on) {
    TedHandle text = txt_object_editor(object);
    if (!text) return 0;
    const bool shown = get_le32(object + kHitsAt) != 0;
    if (!on) {
        if (!shown) return 0;
        // One unmarking from 0 to the end covers the hits of all results, so their ranges need not
        // be remembered.
        ted_mark_range(text, 0, TED_PACK_END, 0, 0);
        put_le32(object + kHitsAt, 0);
        return 1;
    }
    if (shown) return 0;
    const NodeId icon = icon_of(object);
    const auto element = static_cast<int16_t>(get_le16(object + kElementAt));
    const uint32_t color = exhylk_highlight_color();
    bool marked = false, words_marked = false;
    int32_t earliest = -1;
    SearchResult r;
    for (int32_t n = 1; exhylk_get_result(n, &r); ++n) {
        if (static_cast<NodeId>(r.hit_icon) != icon) continue;
        if (r.object < 0) {
            // mark_words handles all the search words at once, so one result without positions is
            // enough for this text.
            if (words_marked) continue;
            words_marked = true;
            const int32_t first = mark_words(text, exhylk_search_words(), color);
            if (first >= 0 && (earliest < 0 || first < earliest)) earliest = first;
            marked |= first >= 0;
        } else if (r.object == element && r.kind != FND_HIT_KEYWORD && r.first < r.last) {
            // Several texts of one icon can share its results; the element number tells them
            // apart.
            ted_mark_range(text, static_cast<int16_t>(r.first), static_cast<int16_t>(r.last), 1, static_cast<int32_t>(color));
            marked = true;
        }
    }
    // The flag stays 0 when nothing matched, so a later call searches again.
    if (!marked) return 0;
    scroll_to(text, earliest);
    put_le32(object + kHitsAt, 1);
    return 1;
}

int extextd_create(MemHandle packed, NodeId icon, int16_t kind, int16_t world, int16_t element, RecordList* list,
                   win::RECT* bounds) {
    uint8_t data[kClassData] = {};
    // data holds the class data alone, while the offsets count from the start of the record.
    put_le32(data + kIconAt - DOB_CLASS_DATA_AT, icon);
    put_le16(data + kKindAt - DOB_CLASS_DATA_AT, static_cast<uint16_t>(kind));
    put_le16(data + EXTEXT_WORLD_AT - DOB_CLASS_DATA_AT, static_cast<uint16_t>(world));
    put_le16(data + kElementAt - DOB_CLASS_DATA_AT, static_cast<uint16_t>(element));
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
        // The values come before the reflow, because their text affects line breaks and height.
        show_embedded(text, icon);
        const int32_t bottom = ted_reflow(text, nullptr, nullptr, 1);
        win::RECT full = ted_get_full_rect(text);
        // A text without a scroll bar is as high as its lines.
        if (txt_object_grows(object)) {
            // If the full rectangle ends at 200 and the last line at 58, a growing text ends at
            // 58; a scrolling one keeps 200.
            full.bottom = bottom;
            ted_set_full_rect(text, &full);
        }
        dob_set_bounds(object, &full);
        if (exhylk_hits_shown()) extextd_highlight_hits(object, 1);
        *bounds = ted_get_frame_rect(text);
    } else {
        trace(TraceChannel::engine, "display %u: a text element could not be read", nd_number_of(icon));
        // An object whose text failed to unpack is flagged erased here and collected after
        // dml_unlock.
        dob_set_flags(object, DOB_ERASED);
    }
    dml_unlock(list);
    if (!ok) dob_collect_garbage(list, 1);
    return ok;
}
