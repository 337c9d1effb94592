// The text object's base handling: drawing, hit tests, invalidation, resizing, layout
// after a change, freeing, and packing for saved state.
#include "present/txt_object.h"

#include "base/bytes.h"
#include "present/rect.h"
#include "present/scr.h"
#include "present/ted_internal.h"

#include <algorithm>
#include <cstring>

namespace {

using win::RECT;

// Connects a display object to its edit record: the record's handle and a grow flag sit near the
// end of the object's bytes, and the accessors work out where. Messages enter through
// txt_object_handler, which draws, hit-tests, tracks the scroll bar, resizes or frees the text,
// and leaves the rest to the default handler. Content changes go through txt_object_redraw, which
// lays out again, adjusts the object's rect and queues the changed area. The trailer settings are
// shared by all objects and must be set before a wrapped object's fields are touched.
DobHandler trailer_wrapper = nullptr;
uint32_t trailer_bytes = 0;

// The record's first 16-bit word is its size, and the fields are counted back from the end. A
// 200-byte record has them at 188; with a 40-byte trailer they start at 148.
uint32_t own_at(const uint8_t* object) {
    const uint32_t trailer = trailer_wrapper && dob_handler(object) == trailer_wrapper ? trailer_bytes : 0;
    return get_le16(object) - TXT_OBJECT_OWN_SIZE - trailer;
}
uint8_t* own_fields(uint8_t* object) { return object + own_at(object); }
const uint8_t* own_fields(const uint8_t* object) { return object + own_at(object); }

// In these modes drawing does not cover the old pixels, so changes have to be erased and not just
// drawn over.
bool transparent(int16_t mode) { return mode != TED_OPAQUE && mode != TED_OPAQUE_DEFAULT; }

// Set while a text object's scroll bar is tracked: every message to a text object first
// makes that object the data of its editor's draw callback (display lists move while the
// screen is refreshed during the tracking).
bool tracking_bar = false;

void add_clipped(uint8_t* object, const RECT& rect, bool erase) {
    if (win::IsRectEmpty(&rect)) return;
    if (erase) dob_add_erase_rect(object, &rect);
    else dob_add_redraw_rect(object, &rect);
}

// The outline around a scrolling text and its bar: the object's rect grown by a pixel,
// its right edge a pixel in.
void draw_scroll_frame(uint8_t* object, win::HDC dc) {
    const RECT r = dob_bounds(object);
    win::HGDIOBJ pen = win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
    // The null brush keeps Rectangle from filling over the text just painted.
    win::HGDIOBJ brush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
    win::Rectangle(dc, r.left - 1, r.top - 1, r.right, r.bottom + 1);
    win::SelectObject(dc, brush);
    win::SelectObject(dc, pen);
}

int32_t draw(uint8_t* object, DisplayMessage* block) {
    TedHandle text = txt_object_editor(object);
    if (!text || !block->dc) return 0;
    if (block->code & (DOB_LAYER_BACKGROUND | DOB_LAYER_MIDDLE)) {
        RECT frame = ted_get_frame_rect(text);
        if (rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &frame, block->dc)) {
            // Lines are laid out before painting, so the paint sees current positions. The outline
            // and bar come last, still inside the clip.
            ted_reflow(text, block->dc, nullptr, 1);
            ted_paint(text, block->dc, &frame);
            if (ted_has_scroll_bar(text)) {
                draw_scroll_frame(object, block->dc);
                ted_paint_scrollbar(text, block->dc);
            }
            // Removes the clip so that later drawing to the same context is not limited to this
            // text's area.
            win::SelectClipRgn(block->dc, nullptr);
        }
    }
    if ((block->code & DOB_LAYER_SCREEN) && ted_is_active(text)) ted_show_caret(text, block->dc);
    return 0;
}

// Answers -1 and stores the object in the block on a hit, 0 on a miss.
int32_t hit(uint8_t* object, DisplayMessage* block) {
    TedHandle text = txt_object_editor(object);
    if (!text) return 0;
    const RECT frame = ted_get_frame_rect(text);
    if (!win::PtInRect(&frame, block->point)) return 0;
    // A transparent text without scrolling is hit just on its characters; a point in the gaps
    // misses, so objects behind it can be found. Opaque and scrolling texts are hit anywhere in
    // their frame.
    if (transparent(ted_get_draw_mode(text)) && !ted_is_scrolling(text)) {
        ScrWindowDc dc;
        if (ted_point_to_char(text, dc.get(), block->point.x, block->point.y, TED_HIT_EXACT, nullptr) < 0) return 0;
    }
    block->data = object;
    return -1;
}

// What the scrolling routine reports while the bar is tracked is drawn again.
void invalidate_scrolled(TedHandle text, void* data, const RECT* rect) {
    auto* object = static_cast<uint8_t*>(data);
    add_clipped(object, *rect, transparent(ted_get_draw_mode(text)));
    scr_set_redraw_pending();
}

// Presses outside the bar, or on a text with nothing to scroll, go to the default handler.
int32_t press(uint8_t* object, DisplayMessage* block) {
    TedHandle text = txt_object_editor(object);
    if (!text || !ted_can_scroll(text)) return dob_default_handler(object, DOB_MSG_MOUSE_DOWN, block);
    const RECT bar = ted_scrollbar_rect(text);
    if (!win::PtInRect(&bar, block->point)) return dob_default_handler(object, DOB_MSG_MOUSE_DOWN, block);
    ScrWindowDc window;
    // The callback is set before tracking starts, because each move of the lines reports its area
    // through it.
    ted_set_draw_callback(text, invalidate_scrolled, object);
    tracking_bar = true;
    ted_scrollbar_mouse_down(text, block->dc ? block->dc : window.get(), block->point.x, block->point.y);
    tracking_bar = false;
    // The object may have moved during tracking, so from here on just the text handle is used and
    // not the object pointer.
    ted_set_draw_callback(text, nullptr, nullptr);
    return 1;
}

} // namespace

// Sets the values own_at relies on. Changing them while wrapped objects exist would make their
// fields be read at the wrong offset.
void txt_object_set_trailer(DobHandler wrapper, uint32_t trailer_size) {
    trailer_wrapper = wrapper;
    trailer_bytes = trailer_size;
}

TedHandle txt_object_editor(const uint8_t* object) {
    TedHandle text = nullptr;
    // Copied bytewise because the offset counts back from the record's end and need not suit a
    // pointer's alignment.
    std::memcpy(&text, own_fields(object), sizeof text);
    return text;
}

void txt_object_set_editor(uint8_t* object, TedHandle text) { std::memcpy(own_fields(object), &text, sizeof text); }

int32_t txt_object_grows(const uint8_t* object) { return static_cast<int32_t>(get_le32(own_fields(object) + 8)); }
void txt_object_set_grows(uint8_t* object, int32_t grows) { put_le32(own_fields(object) + 8, static_cast<uint32_t>(grows)); }

MemHandle txt_object_pack(uint8_t* object, int32_t* size) {
    if (size) *size = 0;
    TedHandle text = txt_object_editor(object);
    return text ? ted_pack(text, 0, TED_PACK_END, 0, size) : nullptr;
}

int txt_object_unpack(MemHandle block, int16_t style_table, win::HWND owner, uint8_t* object) {
    TedHandle text = ted_unpack_new(block, style_table, owner);
    // The handle is stored even when unpacking failed, leaving the object with a null editor that
    // the other functions test for.
    txt_object_set_editor(object, text);
    if (!text) return 0;
    put_le32(own_fields(object) + 8, ted_is_scrolling(text) ? 0 : 1);
    return 1;
}

int txt_object_word_at(uint8_t* object, int32_t x, int32_t y, char* buffer, int16_t* line, int16_t maximum) {
    TedHandle text = txt_object_editor(object);
    if (!text) return 0;
    ScrWindowDc dc;
    return ted_word_at_point(text, dc.get(), x, y, buffer, line, maximum);
}

// Lays the text out at the new width first and commits the object's rect after that succeeds. The
// old view and bounds are kept to be put back on a layout error.
int32_t txt_object_resize(uint8_t* object, const RECT* rect) {
    TedHandle text = txt_object_editor(object);
    if (!text) {
        dob_set_bounds(object, rect);
        return 0;
    }
    const RECT old_object = dob_bounds(object), old_view = ted_get_view_rect(text), old_bounds = ted_get_bounds(text);
    RECT target = *rect;
    const int32_t bar = ted_is_scrolling(text) && ted_has_scroll_state(text) ? 16 : 0;
    // The least width leaves room for the indent and the bar: an indent of -10 with a bar gives 20
    // + 10 + 16 = 46. A narrower target starting at 100 is widened to end at 146.
    const int32_t least = 20 + std::abs(ted_selection_indent(text)) + bar;
    if (target.right - target.left < least) target.right = target.left + least;
    RECT view{target.left + (old_view.left - old_object.left), target.top,
              target.right + (old_view.right - old_bounds.right), TED_UNBOUNDED};
    if (bar) {
        // Keeps the scroll position: with the target's top at 50 and 30 pixels scrolled, the lines
        // start at 20.
        view.top -= ted_scrollbar_units(text);
        view.right -= bar;
    }
    ted_set_view_rect(text, &view);
    ted_set_full_rect(text, &target);
    ScrWindowDc dc;
    const int32_t bottom = ted_reflow(text, dc.get(), nullptr, 1);
    if (const int32_t error = ted_last_error()) {
        ted_set_view_rect(text, &old_view);
        ted_set_bounds(text, &old_bounds);
        return error;
    }
    // A growing text takes its bottom from the layout, so the full rect is set a second time
    // below.
    if (txt_object_grows(object)) target.bottom = bottom;
    ted_set_full_rect(text, &target);
    dob_set_bounds(object, &target);
    // Comes last because the bar is placed from the edit record's bounds.
    ted_place_scrollbar(text);
    return 0;
}

void txt_object_redraw(uint8_t* object, win::HDC dc) {
    TedHandle text = txt_object_editor(object);
    if (!text) return;
    RECT rect = dob_bounds(object);
    // Kept from before the layout, to tell later whether the text became shorter.
    const int32_t old_bottom = rect.bottom;
    RECT changed{};
    const int32_t bottom = ted_reflow(text, dc, &changed, 1);
    if (txt_object_grows(object)) {
        rect.bottom = bottom;
        dob_set_bounds(object, &rect);
        ted_set_full_rect(text, &rect);
    }
    if (win::IsRectEmpty(&changed)) return;
    if (ted_has_scroll_bar(text)) {
        const RECT bar = ted_scrollbar_rect(text);
        win::UnionRect(&changed, &changed, &bar);
    }
    const bool shorter = rect.bottom < old_bottom;
    RECT extended = changed;
    // The strip the text no longer covers has to be cleared as well: when the bottom goes from 200
    // to 160, the area reaches down to at least 200.
    if (shorter) extended.bottom = std::max(extended.bottom, old_bottom);
    if (transparent(ted_get_draw_mode(text))) add_clipped(object, extended, true);
    else if (!shorter) add_clipped(object, changed, false);
    else add_clipped(object, extended, true);
    scr_set_redraw_pending();
}

void txt_object_set_height_adjustment(uint8_t* object, int32_t value) {
    TedHandle text = txt_object_editor(object);
    if (!text) return;
    ted_set_height_adjustment(text, value);
    RECT rect = dob_bounds(object);
    // A scrolling text's bounds cover its whole laid-out height, so the object ends at the frame
    // instead: bounds bottom 500 and value -300 give 200.
    rect.bottom = ted_get_bounds(text).bottom + (ted_is_scrolling(text) ? value : 0);
    dob_set_bounds(object, &rect);
}

int32_t txt_object_handler(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (tracking_bar) ted_set_draw_callback_data(txt_object_editor(object), object);
    switch (message) {
    case DOB_MSG_DRAW: return draw(object, block);
    case DOB_MSG_HIT: return hit(object, block);
    case DOB_MSG_MOUSE_DOWN: return press(object, block);
    case DOB_MSG_ADD_REDRAW:
    case DOB_MSG_ADD_ERASE: {
        TedHandle text = txt_object_editor(object);
        const RECT frame = text ? ted_get_frame_rect(text) : dob_bounds(object);
        add_clipped(object, frame, message == DOB_MSG_ADD_ERASE);
        scr_set_redraw_pending();
        return 0;
    }
    case DOB_MSG_TAKE_ERASE:
        // A text already drawn is laid out again before the default handler runs, so the areas
        // this adds are in place when that handler deals with the message.
        if ((dob_flags(object) & DOB_DRAWN) && txt_object_editor(object) &&
            (block->code & (DOB_LAYER_BACKGROUND | DOB_LAYER_MIDDLE)))
            txt_object_redraw(object, block->dc);
        return dob_default_handler(object, message, block);
    case DOB_MSG_SET_RECT:
        txt_object_resize(object, &block->rect);
        return 0;
    case DOB_MSG_DESTROY:
        ted_dispose(txt_object_editor(object));
        // The handle is cleared right after disposal, so a message sent during the default
        // handling finds no text instead of a freed one.
        txt_object_set_editor(object, nullptr);
        return dob_default_handler(object, message, block);
    case DOB_MSG_REFRESH:
    case DOB_MSG_VALUE_CHANGED: {
        TedHandle text = txt_object_editor(object);
        if (!text) return 0;
        if (message == DOB_MSG_REFRESH) ted_refresh_embedded(text, static_cast<NodeId>(block->object_id), block->code);
        else ted_show_embedded_value(text, block->code, static_cast<const Value*>(block->callback.record));
        // New values can change line widths and breaks, so the text is laid out again and its
        // changed area queued.
        ScrWindowDc dc;
        txt_object_redraw(object, dc.get());
        return 0;
    }
    case DOB_MSG_GET_RECT: {
        TedHandle text = txt_object_editor(object);
        block->rect = text ? ted_get_frame_rect(text) : dob_bounds(object);
        return 0;
    }
    case DOB_MSG_KIND: return TXT_OBJECT_KIND;
    default: return dob_default_handler(object, message, block);
    }
}
