/*
 * Carries out the OLE system functions for scripts: each call takes an icon as its first argument,
 * finds the OLE object shown in that icon's display and acts on it through the ole_ routines. The
 * row table ties function ids to the calls, and exole_register hands it to the evaluator.
 * Arguments are read before the presentation list is locked, and text results become memory blocks
 * after it is unlocked.
 */
#include "engine/exole.h"

#include "base/text.h"
#include "engine/exk.h"
#include "engine/exobj.h"
#include "engine/exrows.h"
#include "engine/extrig.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_value.h"
#include "media/ole.h"
#include "store/nd.h"

#include <iterator>
#include <string>

namespace {

constexpr int kVerbName = 40;

// An omitted argument gives the fallback; a present one is read as an integer without conversion.
int32_t arg(int count, Value* args, int index, int32_t fallback) {
    return index < count ? args[index].u.integer : fallback;
}

// The text is copied because the pointer is used only between lock and unlock.
std::string text_arg(int count, Value* args, int index) {
    if (index >= count) return {};
    const char* text = ev_lock_text(&args[index]);
    std::string out = text ? text : "";
    ev_unlock_text(&args[index]);
    return out;
}

// Runs `act` on the OLE display object among the members of the icon's display; the
// fallback when the icon shows none.
template <typename T, typename Act> T with_object(int count, Value* args, T fallback, Act act) {
    const NodeId icon = count > 0 ? static_cast<NodeId>(args[0].u.integer) : 0;
    if (!icon || !nd_id_valid(icon)) return fallback;
    // A successful find leaves the presentation list locked, so every path below must reach
    // exobj_unlock; a failed find locks nothing and may return at once.
    uint8_t* display = exobj_find(icon, EXOBJ_KIND_DISPLAY);
    if (!display) return fallback;
    T answer = fallback;
    RecordList members = dob_group_list(display);
    if (members.block && dml_lock(&members)) {
        dob_group_set_list(display, &members);
        for (uint8_t* m = dml_first(&members); m; m = dml_next(m))
            if (dob_handler(m) == ole_handle_message && ole_has_object(m)) {
                answer = act(m);
                break;
            }
        // The list is read back from the display because act may have changed the stored copy;
        // writing the older local one back would lose that.
        members = dob_group_list(display);
        dml_unlock(&members);
        dob_group_set_list(display, &members);
    }
    exobj_unlock();
    return answer;
}

int32_t do_verb_call(int count, Value* args) {
    const std::string name = text_arg(count, args, 1);
    // The comma expression drops the verb's own result, so the script gets 0 whether or not the
    // verb ran.
    return with_object<int32_t>(count, args, 0, [&](uint8_t* o) { return ole_do_verb_by_name(o, name.c_str()), 0; });
}
int32_t iconize_call(int count, Value* args) {
    // An omitted flag means on, and any nonzero value becomes 1: 5 gives 1, 0 gives 0.
    const int flag = arg(count, args, 1, 1) != 0;
    return with_object<int32_t>(count, args, 0, [&](uint8_t* o) { return ole_set_iconic(o, flag), 0; });
}
int32_t set_auto_update_call(int count, Value* args) {
    const int flag = arg(count, args, 1, 1) != 0;
    return with_object<int32_t>(count, args, 0, [&](uint8_t* o) { return ole_set_auto_update(o, flag), 0; });
}
int32_t update_now_call(int count, Value* args) {
    return with_object<int32_t>(count, args, 0, [](uint8_t* o) { return ole_update_now(o), 0; });
}
int32_t set_trigger_call(int count, Value* args) {
    const int kind = arg(count, args, 1, 0);
    return with_object<int32_t>(count, args, 0, [&](uint8_t* o) { return ole_set_trigger(o, kind), 0; });
}
int32_t get_trigger_call(int count, Value* args) {
    // 0 is also the answer when no object is found.
    return with_object<int32_t>(count, args, 0, [](uint8_t* o) { return ole_get_trigger(o); });
}
int32_t set_trigger_verb_call(int count, Value* args) {
    const std::string name = text_arg(count, args, 1);
    return with_object<int32_t>(count, args, 0, [&](uint8_t* o) { return ole_set_trigger_verb(o, name.c_str()), 0; });
}
MemHandle get_trigger_verb_call(int count, Value* args) {
    std::string name = with_object<std::string>(count, args, {}, [](uint8_t* o) {
        char buffer[kVerbName + 1] = "";
        ole_get_trigger_verb(o, buffer, sizeof buffer);
        return std::string(buffer);
    });
    return text_to_block(name.c_str());
}
// The verbs' names without "&" and parenthesised parts, each followed by a return.
MemHandle get_object_verbs_call(int count, Value* args) {
    std::string names = with_object<std::string>(count, args, {}, [](uint8_t* o) {
        std::string all;
        const int verbs = ole_count_verbs(o);
        for (int n = 1; n <= verbs; ++n) {
            char buffer[kVerbName + 1] = "";
            if (ole_get_verb_name(o, n, buffer, sizeof buffer, 1)) all += std::string(buffer) + "\r";
        }
        return all;
    });
    return text_to_block(names.c_str());
}


// The wrapper must suit the call's result: integer_row for int32_t, text_row for a MemHandle.
const SysFuncProc OLE_ROWS[] = {
    {sysfn::OLEDoVerb, integer_row(do_verb_call)},
    {sysfn::OLEIconize, integer_row(iconize_call)},
    {sysfn::OLESetAutoUpdate, integer_row(set_auto_update_call)},
    {sysfn::OLEUpdateNow, integer_row(update_now_call)},
    {sysfn::OLESetTrigger, integer_row(set_trigger_call)},
    {sysfn::OLEGetTrigger, integer_row(get_trigger_call)},
    {sysfn::OLESetTriggerVerb, integer_row(set_trigger_verb_call)},
    {sysfn::OLEGetTriggerVerb, text_row(get_trigger_verb_call)},
    {sysfn::OLEGetObjectVerbs, text_row(get_object_verbs_call)},
};

} // namespace

void exole_mark_results() {
    // Only the three functions that report object state are marked.
    for (NodeId id : {sysfn::OLEGetTrigger, sysfn::OLEGetTriggerVerb, sysfn::OLEGetObjectVerbs}) exk_services().mark_event(EXTRIG_EV_FUNCTION, id);
}

void exole_register() { ev_register_sysfuncs(OLE_ROWS, static_cast<int>(std::size(OLE_ROWS))); }
