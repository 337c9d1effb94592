// The zoom transitions of the presentation window: a display appears by growing from
// its centre to its full rectangle, or vanishes by shrinking into it, drawn stretched by
// a temporary display object, one step at a time.
#include "engine/exwind.h"

#include "engine/exobj.h"
#include "platform/platform.h"
#include "present/dob.h"
#include "present/fx.h"
#include "present/gfx.h"
#include "present/rlist.h"

#include <algorithm>

namespace {

using win::RECT;

// The picture the zoom object draws: one zoom runs at a time.
ZoomPicture zooming{};

namespace {
void reset_process_state() {
    zooming = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

int32_t zoom_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: {
        RECT bounds = dob_bounds(object);
        if (bounds.left < bounds.right && bounds.top < bounds.bottom &&
            rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &bounds, block->dc)) {
            gfx_draw_zoom_picture(block->dc, &bounds, &zooming);
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    }
    case DOB_MSG_HIT: return 0;
    default: return dob_default_handler(object, message, block);
    }
}

// The rectangle of step i of n inside the full one: both sides (kind 1) or only the
// height (kind 2) at i / n of their size, about the centre.
RECT step_rect(const RECT& full, int32_t kind, int32_t i, int32_t n) {
    const int64_t w = full.right - full.left, h = full.bottom - full.top;
    const int32_t sw = kind == EXWIND_ZOOM_BOTH ? static_cast<int32_t>(w * i / n) : static_cast<int32_t>(w);
    const int32_t sh = static_cast<int32_t>(h * i / n);
    const int32_t cx = static_cast<int32_t>((full.left + full.right) / 2), cy = static_cast<int32_t>((full.top + full.bottom) / 2);
    RECT r{cx - sw / 2, cy - sh / 2, 0, 0};
    r.right = r.left + sw;
    r.bottom = r.top + sh;
    return r;
}

// Message 8 before and after the new rectangle: what it covered and covers is drawn again.
void set_zoom_rect(int32_t id, const RECT& r) {
    RecordList* list = dob_presentation_list();
    if (!dml_lock(list)) return;
    if (uint8_t* object = dml_find(list, id)) {
        DisplayMessage before{};
        dob_send(object, DOB_MSG_ADD_ERASE, &before);
        dob_set_bounds(object, &r);
        DisplayMessage after{};
        dob_send(object, DOB_MSG_ADD_ERASE, &after);
    }
    dml_unlock(list);
}

void erase_zoom_object(int32_t id) {
    RecordList* list = dob_presentation_list();
    if (!dml_lock(list)) return;
    if (uint8_t* object = dml_find(list, id)) {
        DisplayMessage erase{};
        dob_send(object, DOB_MSG_ERASE, &erase);
    }
    dml_unlock(list);
}

void show_again(NodeId icon, int16_t kind) {
    if (uint8_t* object = exobj_find(icon, kind)) {
        dob_set_flags(object, static_cast<uint16_t>(dob_flags(object) | DOB_DRAWN));
        DisplayMessage show{};
        dob_send(object, DOB_MSG_ADD_REDRAW, &show);
        exobj_unlock();
    }
}

} // namespace

void exwind_zoom(NodeId icon, int16_t kind, int direction) {
    const int32_t zoom = exwind_get_transition();
    if (kind != EXOBJ_KIND_DISPLAY || (zoom != EXWIND_ZOOM_BOTH && zoom != EXWIND_ZOOM_VERTICAL)) return;
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return;
    const bool drawn = (dob_flags(object) & DOB_DRAWN) != 0;
    const RECT full = dob_bounds(object);
    exobj_unlock();
    if (!drawn) return;
    exobj_hide(icon, kind);
    if (gfx_load_zoom_picture(icon, &zooming) != 0) {
        if (direction) show_again(icon, kind);
        exwind_refresh(0);
        return;
    }
    TransitionOptions options;
    if (const NodeId by = exwind_get_transition_icon())
        fx_get_options(by, direction ? EXWIND_LAYERS_DISPLAY : EXWIND_LAYERS_INTERACTION, &options);
    else
        fx_get_defaults(zoom, &options);
    const int32_t speed = std::max(128 - options.smoothness, 1);
    const int32_t width = full.right - full.left, height = full.bottom - full.top;
    const int32_t steps = std::max((height + speed / 2 + width) / speed, 1);
    const RECT first = step_rect(full, zoom, direction ? 0 : steps, steps);
    const int32_t id = dob_append(dob_presentation_list(), zoom_class, DOB_DRAWN | DOB_LAYER_MIDDLE, &first, nullptr, 0);
    if (id) {
        const uint32_t start = win::GetTickCount();
        for (int32_t i = 1; i <= steps; ++i) {
            if (!fx_wait_frame(start, options.duration, steps, i)) break;
            set_zoom_rect(id, step_rect(full, zoom, direction ? i : steps - i, steps));
            exwind_refresh(0);
        }
        erase_zoom_object(id);
    }
    gfx_free_zoom_picture(&zooming);
    zooming = ZoomPicture{};
    if (direction) show_again(icon, kind);
    exwind_refresh(0);
}
