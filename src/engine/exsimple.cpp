#include "engine/exsimple.h"

#include "base/bytes.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exerase.h"
#include "engine/exmenu.h"
#include "engine/exmot.h"
#include "engine/experm.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/exvdo.h"
#include "engine/exwind.h"
#include "expr/ev_value.h"
#include "media/vdo.h"
#include "present/scr.h"

#include <vector>

namespace {

constexpr NodeSelector ERASE_TRANSITION = nd_selector(4, 0, 0, 1);
constexpr NodeSelector ERASE_UPDATES = nd_selector(2, 1, 3, 8);
constexpr NodeSelector ERASE_MODE = nd_selector(2, 1, 5, 0xE0);
constexpr uint16_t ERASE_LIST = 11;
enum : int { ERASE_LISTED = 0, ERASE_ALL_BUT_LISTED = 1, ERASE_EVERYTHING = 2 };

struct ObjectName {
    NodeId icon;
    int16_t kind;
};

int collect(uint8_t* object, void* data) {
    static_cast<std::vector<ObjectName>*>(data)->push_back({exobj_icon(object), exobj_kind(object)});
    return 1;
}

// Every engine object is erased; the walk only names them, so that erasing happens
// outside it.
void erase_everything() {
    std::vector<ObjectName> objects;
    exobj_walk(collect, &objects, nullptr, nullptr);
    for (const ObjectName& o : objects) exobj_erase(o.icon, o.kind);
}

// The objects that item 11 names: 4-byte entries {u16 icon number, u16 object kind} of the
// Erase icon's world.
std::vector<ObjectName> listed_objects(NodeId erase_icon) {
    std::vector<ObjectName> list;
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(erase_icon, ERASE_LIST, &length);
    if (!item) return list;
    for (uint16_t at = 0; at + 4 <= length; at += 4)
        list.push_back({nd_id(nd_world_of(erase_icon), get_le16(item + at)), static_cast<int16_t>(get_le16(item + at + 2))});
    return list;
}

void erase_listed(NodeId erase_icon) {
    for (const ObjectName& o : listed_objects(erase_icon)) {
        if (!nd_id_valid(o.icon)) continue;
        if (o.kind == EXOBJ_KIND_MENU) exmenu_remove_menu(o.icon);
        else exobj_erase(o.icon, o.kind);
    }
}

} // namespace

// Entering a Display icon shows its display: erased and shown again when it is already
// shown and has a transition, its layer applied again otherwise.
int exdisp_executor(IconMessage* m) {
    if (m->message == EXK_MSG_ENTER) exdisp_show(static_cast<NodeId>(m->icon), EXDISP_REDRAW | EXDISP_APPLY_LAYER);
    return 0;
}

int exerase_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    const NodeId icon = static_cast<NodeId>(m->icon);
    const bool updates = nd_property(icon, ERASE_UPDATES) != 0;
    if (updates) exwind_update_screen();
    // A pending zoom has already run on its object; what it leaves is drawn without one.
    const int32_t pending = exwind_get_transition();
    if (pending == EXWIND_ZOOM_BOTH || pending == EXWIND_ZOOM_VERTICAL) exwind_set_no_transition();
    exwind_set_transition(nd_property(icon, ERASE_TRANSITION), icon, EXWIND_LAYERS_DISPLAY);
    switch (nd_property(icon, ERASE_MODE)) {
    case ERASE_LISTED: erase_listed(icon); break;
    case ERASE_ALL_BUT_LISTED: {
        uint16_t length = 0;
        const uint8_t* item = nd_group_item_find(icon, ERASE_LIST, &length);
        exerase_all_but(icon, item, item ? length / 4 : 0, 1);
        break;
    }
    case ERASE_EVERYTHING: erase_everything(); break;
    default: break;
    }
    if (!scr_redraw_pending()) {
        SessionStats stats{};
        experm_get_stats(&stats);
        if (stats.sync_kind == 1 || stats.sync_kind == 2) experm_notify_event(stats.sync_kind, ND_ERASE, m->icon);
    }
    if (updates) exwind_update_screen();
    return 0;
}

// Entering a Motion icon starts its motion; a motion that must be waited for holds the
// kernel until the motion task lets the icon continue.
int exmot_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    exwind_update_screen();
    if (exmot_start(static_cast<NodeId>(m->icon))) exk_set_state(EXK_WAIT);
    return 0;
}

// Entering a Video icon plays its segment when the devices can be used; the kernel waits
// for its end unless the icon is concurrent. A click or a key stops the video of an icon
// that asks for it.
int exvdo_executor(IconMessage* m) {
    const NodeId icon = static_cast<NodeId>(m->icon);
    if (m->message == EXK_MSG_CLICK || m->message == EXK_MSG_KEY) {
        if (!exvdo_stops_when_erased(icon)) return 0;
        exvdo_stop();
        return 1;
    }
    if (m->message != EXK_MSG_ENTER) return 0;
    if (vdo_verify_devices(1) != VDO_USABLE) {
        // Without video the icon only reports its start to an awaited sync point.
        experm_notify_event(1, ND_VIDEO, m->icon);
        return 0;
    }
    extask_schedule(EXTASK_VIDEO, m->icon, 0, EXVDO_POLL_MS);
    exvdo_play_icon(icon, 0);
    // The stop condition may hold already.
    if (exvdo_stops_on_condition(icon) && exeval_get_bool(icon, EXVDO_STOP_SLOT, false)) {
        Value stop{};
        ev_make_int_value(1, &stop);
        exvdo_on_trigger(icon, static_cast<int16_t>(EXVDO_STOP_SLOT), &stop);
    }
    if (exvdo_concurrent(icon)) return 0;
    exk_set_state(EXK_WAIT);
    if (exvdo_wants_controller(icon)) vdo_create_controller(m->icon);
    return 0;
}
