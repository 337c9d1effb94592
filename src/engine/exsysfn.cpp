/*
 * Carries out general functions of the expression language: going elsewhere, keys and the mouse,
 * the presentation window, icons and their objects, media and a set of numbered internal switches.
 * A handler gets an argument count and the values, hands the work to the engine, presentation or
 * store modules, and answers a number, a block of text or a whole value. Most arguments pass
 * through arg and icon_arg, which turn a missing number or an invalid icon into a plain default.
 * Handlers that leave the current icon post an action to the kernel and interrupt the expression.
 * The two tables tie function numbers to handlers, and exsysfn_register gives both to the
 * evaluator.
 */
#include "engine/exsysfn.h"

#include "base/app.h"
#include "base/key.h"
#include "base/text.h"
#include "base/util.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exmenu.h"
#include "engine/exmov.h"
#include "engine/exobj.h"
#include "engine/expreload.h"
#include "engine/exrows.h"
#include "engine/exsnd.h"
#include "engine/extask.h"
#include "engine/exvdo.h"
#include "engine/exwind.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "present/cache.h"
#include "present/dob.h"
#include "present/scr.h"
#include "present/ssb.h"
#include "present/wnd.h"
#include "store/htx.h"
#include "store/nd.h"
#include "store/rm.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using namespace win;

// Added to mem_budget() to make the ceiling for the budget that back_door_call sets with selector
// 7.
constexpr int32_t PHYSICAL_RESERVE = 3 * 1024 * 1024;
// A longer key name is cut to this many characters before it is parsed.
constexpr int PRESS_KEY_NAME_LIMIT = 15;
constexpr NodeSelector ICON_FLAG = nd_selector(2, 3, 0, 8);

// Reads the integer member without looking at the type, so the argument must already be an
// integer; back_door_call tests the type itself where that matters.
int32_t arg(int count, Value* args, int index, int32_t fallback = 0) {
    return index < count ? args[index].u.integer : fallback;
}

// The icon a calculation names, valid or 0.
NodeId icon_arg(int count, Value* args, int index) {
    const NodeId icon = static_cast<NodeId>(arg(count, args, index));
    // An id that names no icon becomes 0, so callers have one value to test.
    return icon != 0 && nd_id_valid(icon) ? icon : 0;
}

// The run goes on at the action: the rest of the expression is skipped.
void post_and_end(int32_t kind, NodeId icon) {
    // The order of effects matters to callers: the action waits with the kernel, and the
    // interruption then stops the expression. Without the interruption the rest of the expression
    // would still run in the icon being left.
    const DeferredAction action{kind, static_cast<int32_t>(icon), nullptr, 0};
    exk_post_action(&action);
    ev_set_error(EV_INTERRUPTED);
}

// --- going elsewhere -------------------------------------------------------------------------

int32_t go_to_call(int count, Value* args) {
    // An invalid icon, the icon whose expression is running and a node below ND_FIRST_ICON post
    // nothing: the call answers 0 and the expression goes on.
    const NodeId icon = icon_arg(count, args, 0);
    // Nodes below the first icon number are the world's own.
    if (icon == 0 || icon == ev_get_caller_icon() || nd_number_of(icon) < ND_FIRST_ICON) return 0;
    post_and_end(EXK_ACT_GOTO, icon);
    return 0;
}
int32_t restart_call(int, Value*) {
    post_and_end(EXK_ACT_RESTART, 0);
    return 0;
}

// Without arguments the store is made again from the piece's initial values; with them,
// each user variable named takes its initial value back and each system variable named
// its empty one.
int32_t initialize_call(int count, Value* args) {
    const uint32_t caller = ev_get_caller_icon();
    if (count == 0) {
        if (exvar_initialize() != 0) ev_set_error(11);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // Only references can be reset, since a plain value no longer tells which variable it came
        // from; other arguments are skipped.
        if (args[i].type != VT_VARREF) continue;
        // A reference packs the variable number in its upper 16 bits and the icon in the lower 16:
        // 0x00120034 is variable 0x12 of icon 0x34.
        const uint16_t id = static_cast<uint16_t>(args[i].u.ref >> 16);
        const uint32_t icon = args[i].u.ref & 0xFFFF;
        if (var_get_id_kind(id) == VAR_KIND_USER) {
            Value initial;
            // The initial value comes from the caller's world and is set through exvar_set like an
            // assignment. The local value is released afterwards, once for each variable.
            var_get_record(nd_world_of(caller), id, &initial);
            exvar_set(caller, icon, id, &initial);
            ev_free_value(&initial);
        } else if (var_get_id_kind(id) == VAR_KIND_SYSTEM) {
            sv_reset_value(caller, id);
        }
    }
    return 0;
}

// Any queued save goes; n above 0 saves every n minutes, otherwise once.
int32_t save_records_call(int count, Value* args) {
    // The last argument tells the single save (0) from the repeated one (1). Both are cancelled,
    // so a new request replaces whichever was queued.
    extask_cancel(EXTASK_SAVE, 0, 0);
    extask_cancel(EXTASK_SAVE, 0, 1);
    const int32_t minutes = arg(count, args, 0);
    // Multiplied in 64 bits and then capped: 5 minutes are 300000 ms, while 40000 minutes would be
    // 2400000000, beyond 31 bits, and become INT32_MAX.
    if (minutes > 0) extask_schedule(EXTASK_SAVE, 0, 1, static_cast<int32_t>(std::min<int64_t>(minutes * 60000LL, INT32_MAX)));
    else extask_schedule(EXTASK_SAVE, 0, 0, 0);
    return 0;
}

// --- keys and the mouse ----------------------------------------------------------------------

int32_t press_key_call(int count, Value* args) {
    // The first argument is locked below without a further check, so it has to exist.
    if (count < 1) return 0;
    char name[PRESS_KEY_NAME_LIMIT + 1] = {};
    const char* text = ev_lock_text(&args[0]);
    // Appending to the zeroed buffer copies at most 15 characters and still adds the end mark,
    // which the extra byte of name has room for. A null text leaves the name empty.
    if (text) std::strncat(name, text, PRESS_KEY_NAME_LIMIT);
    ev_unlock_text(&args[0]);
    // A name that parses to code 0 presses nothing and raises no error.
    if (const KeyCode code = key_name_parse(name)) exkey_press_key(code);
    return 0;
}

int32_t flush_keys_call(int, Value*) {
    MSG m;
    // Takes the keyboard messages still waiting in the thread's message queue. The engine's own
    // queue, flushed next, holds keys that have already left it, so both steps are needed.
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    exkey_flush_queue();
    return 0;
}

// The screen is brought up to date; then waiting messages are dispatched, and new ones
// awaited, while the left button is held. A close command ends the wait early.
int32_t wait_mouse_up_call(int, Value*) {
    exwind_update_screen();
    const ExShellHooks& shell = ex_shell_hooks();
    // The high bit of GetAsyncKeyState tells whether the button is down now, whatever messages are
    // still waiting, so the loop ends on the release itself.
    while ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) && !shell.quit_requested()) {
        const int pumped = shell.pump_one_message();
        if (pumped == 2) break;
        // With no message waiting the thread sleeps until input arrives instead of spinning; the
        // release of the button is such input.
        if (pumped == 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
    return 0;
}

int32_t beep_call(int, Value*) {
    util_beep_default();
    return 0;
}

// --- the presentation window -----------------------------------------------------------------

// (top, left): the client area's top-left corner goes to (left, top) on the screen.
int32_t move_window_call(int count, Value* args) {
    HWND window = app_main_window();
    if (!window) return 0;
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    const int32_t top = arg(count, args, 0), left = arg(count, args, 1);
    // The distance from frame to client corner is taken off: with the frame at 100, the client
    // area at 108 and 0 asked for, the frame goes to 100 + 0 - 108 = -8, which puts the client
    // area at 0.
    wnd_move(window, frame.left + left - client.x, frame.top + top - client.y);
    return 0;
}

// (width, height) of the client area; the frame, and a menu bar above the client area,
// are added as the window has them.
int32_t resize_window_call(int count, Value* args) {
    HWND window = app_main_window();
    if (!window) return 0;
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    // Frame size less client size is what surrounds the client area: a frame 816 wide around a
    // client area of 800 adds 16, so 640 asked for makes a window 656 wide.
    wnd_resize(window, (frame.right - frame.left) - (client.right - client.left) + arg(count, args, 0),
               (frame.bottom - frame.top) - (client.bottom - client.top) + arg(count, args, 1));
    return 0;
}

int32_t show_menu_bar_call(int count, Value* args) {
    // The overlay option belongs to the running world's root node; without a valid root it counts
    // as 0.
    const NodeId root = nd_id(nd_running_world(), 1);
    exmenu_show_menu_bar(arg(count, args, 0) != 0, nd_id_valid(root) ? nd_property(root, WND_OPT_MENU_OVERLAY) : 0, 0);
    return 0;
}
int32_t show_task_bar_call(int count, Value* args) {
    exmenu_show_task_bar(arg(count, args, 0) != 0);
    return 0;
}
// The argument is ignored: a call switches the old style on, and this function has no way back.
int32_t old_style_scroll_bars_call(int, Value*) {
    ssb_set_old_style(1);
    return 1;
}

// The answer is short enough to be held in the value itself: no block is made for it, so
// that it is made once and copied out as it is.
Value* application_call(Value* result, int, Value*) {
    static const Value answer = [] {
        Value made;
        ev_make_text_value(&made, "COA ");
        return made;
    }();
    *result = answer;
    return result;
}

// --- icons and their objects -----------------------------------------------------------------

// The union of the icon's display object and picture group; false when it has neither.
bool icon_area(NodeId icon, RECT* out) {
    RECT display{}, pictures{};
    const bool has_display = icon && exobj_get_rect(icon, EXOBJ_KIND_DISPLAY, &display);
    const bool has_pictures = icon && exobj_get_rect(icon, EXOBJ_KIND_PICTURES, &pictures);
    // A lookup that fails may leave anything in its rectangle, so it is emptied again. UnionRect
    // passes over an empty rectangle, and the result is then the other one alone.
    if (!has_display) display = RECT{};
    if (!has_pictures) pictures = RECT{};
    UnionRect(out, &display, &pictures);
    // The flags are answered and not UnionRect's own result, which is 0 for an empty union: an
    // icon whose object has no area still counts as having one.
    return has_display || has_pictures;
}

int32_t overlapping_call(int count, Value* args) {
    RECT a{}, b{}, both{};
    if (!icon_area(icon_arg(count, args, 0), &a) || !icon_area(icon_arg(count, args, 1), &b)) return 0;
    // Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: 0 to
    // 10 and 10 to 20 give 0.
    return IntersectRect(&both, &a, &b) ? 1 : 0;
}

// (icon, framework): the icon or its ancestor whose parent is the Framework icon named,
// or without one any Framework icon; 0 when there is none.
int32_t page_containing_call(int count, Value* args) {
    const NodeId framework = icon_arg(count, args, 1);
    // A second argument that is given but names no Framework icon answers 0; it does not fall back
    // to accepting any framework.
    if (count > 1 && (framework == 0 || nd_type(framework) != ND_FRAMEWORK)) return 0;
    // Climbs from the icon towards the root and stops at the first match, so with nested
    // frameworks and no second argument the innermost page is found.
    for (NodeId node = icon_arg(count, args, 0); node != 0; node = nd_parent(node)) {
        const NodeId parent = nd_parent(node);
        if (parent == 0) return 0;
        if (framework != 0 ? parent == framework : nd_type(parent) == ND_FRAMEWORK) return static_cast<int32_t>(node);
    }
    return 0;
}

// The icon's keywords, one space between each two; empty for an invalid icon.
MemHandle keywords_call(int count, Value* args) {
    const NodeId icon = icon_arg(count, args, 0);
    int32_t size = 0;
    MemHandle item = nullptr;
    if (!icon || htx_copy_node_item(icon, HTX_KEYWORDS, &item, &size) != 0 || !item) return nullptr;
    std::string joined;
    const char* bytes = static_cast<const char*>(GlobalLock(item));
    // The item is a run of zero-ended strings. For "cat", an empty one and "dog", 9 bytes, at goes
    // 0, 4, 5, 9 and the result is "cat dog". strnlen stops at the end of the item, so a last
    // string without its zero is still read within bounds.
    for (int32_t at = 0; bytes && at < size;) {
        const size_t length = strnlen(bytes + at, static_cast<size_t>(size - at));
        if (length) joined.append(joined.empty() ? "" : " ").append(bytes + at, length);
        at += static_cast<int32_t>(length) + 1;
    }
    GlobalUnlock(item);
    // The item is this function's own copy and is released here; the answer is a new block made
    // from the joined text.
    mem_free(item);
    return text_to_block(joined.c_str());
}

// Offers the request to the presentation list until an object answers it.
void offer_request(int16_t message, int count, Value* args, DobPropertyRequest* request) {
    const char* texts[3] = {};
    // The request points into the locked texts, so they stay locked until dob_find has returned.
    // Missing arguments become empty strings, and a fourth or later one is ignored.
    for (int i = 0; i < count && i < 3; ++i) texts[i] = ev_lock_text(&args[i]);
    request->object = texts[0] ? texts[0] : "";
    request->property = texts[1] ? texts[1] : "";
    request->value = texts[2] ? texts[2] : "";
    DisplayMessage block{};
    block.message = message;
    block.data = request;
    dob_find(dob_presentation_list(), dob_forward_message, &block);
    for (int i = 0; i < count && i < 3; ++i) ev_unlock_text(&args[i]);
}

MemHandle get_property_call(int count, Value* args) {
    DobPropertyRequest request{};
    offer_request(DOB_MSG_GET_PROPERTY, count, args, &request);
    // The answering object's block passes on to the evaluator as the function's text; with no
    // answer it is null.
    return request.answer;
}
int32_t set_property_call(int count, Value* args) {
    DobPropertyRequest request{};
    offer_request(DOB_MSG_SET_PROPERTY, count, args, &request);
    // The answer has no receiver here, so its block is released; close_window_call does the same.
    mem_free(request.answer);
    return 0;
}
int32_t close_window_call(int count, Value* args) {
    DobPropertyRequest request{};
    offer_request(DOB_MSG_CLOSE_WINDOW, count, args, &request);
    mem_free(request.answer);
    return 0;
}

// --- media -----------------------------------------------------------------------------------

int32_t media_play_call(int count, Value* args) {
    const NodeId icon = icon_arg(count, args, 0);
    // An invalid icon gets type 0, which matches none of the branches, so the call does nothing.
    // Pausing and seeking work the same way.
    const int type = icon ? nd_type(icon) : 0;
    if (type == ND_MOVIE) exmov_play(icon);
    else if (type == ND_SOUND) exsnd_play_icon(icon, 0);
    else if (type == ND_VIDEO) exvdo_media_play(icon);
    return 0;
}
int32_t media_pause_call(int count, Value* args) {
    const NodeId icon = icon_arg(count, args, 0);
    const int type = icon ? nd_type(icon) : 0;
    // Movies and videos get both pause and resume. A sound is stopped instead, and only if it is
    // this icon's sound that is playing; a resume leaves it alone.
    const int pause = arg(count, args, 1) != 0;
    if (type == ND_MOVIE) exmov_pause(icon, pause);
    else if (type == ND_SOUND && pause && exsnd_get_playing_icon() == icon) exsnd_stop(1);
    else if (type == ND_VIDEO) exvdo_media_pause(icon, pause);
    return 0;
}
int32_t media_seek_call(int count, Value* args) {
    const NodeId icon = icon_arg(count, args, 0);
    // Sound icons have no branch here, so a seek does nothing to them.
    const int type = icon ? nd_type(icon) : 0;
    if (type == ND_MOVIE) exmov_seek(icon, arg(count, args, 1));
    else if (type == ND_VIDEO) exvdo_media_seek(icon, arg(count, args, 1));
    return 0;
}

// (icon, full): full (the default) also makes the cached device bitmaps.
int32_t preload_call(int count, Value* args) { return expreload_icon(icon_arg(count, args, 0), arg(count, args, 1, 1) == 1); }

// --- BackDoor --------------------------------------------------------------------------------

Value* answer_int(Value* result, int32_t n) {
    ev_make_int_value(n, result);
    return result;
}

// The first argument selects the operation. Branches that return result without answer_int leave
// it as the caller passed it.
Value* back_door_call(Value* result, int count, Value* args) {
    const int32_t selector = arg(count, args, 0);
    // Selectors that take a number act on it only if it came as an integer; selector 7 converts
    // its argument instead.
    const bool given = count > 1 && args[1].type == VT_INTEGER;
    const int32_t n = given ? args[1].u.integer : 0;
    switch (selector) {
    // Modes 1 and 2 are passed on and other numbers become 3, so 7 sets mode 3. Without a number
    // nothing is set and the answer is 0.
    case 1: return answer_int(result, given ? scr_set_buffer_mode(n == 1 || n == 2 ? n : 3) : 0);
    case 2: return answer_int(result, scr_get_buffer_count());
    case 3: {
        const NodeId icon = static_cast<NodeId>(n);
        return answer_int(result, given && nd_id_valid(icon) && nd_property(icon, ICON_FLAG) ? 1 : 0);
    }
    case 4:
        if (given) scr_set_debug_flash(n != 0);
        return result;
    case 5:
        if (given) rm_lru_set_limit(n);
        return result;
    case 6: return answer_int(result, given ? cache_init(exsysfn_cache_entries(n)) : -1);
    case 7: {
        if (count < 2) return answer_int(result, 0);
        Value amount = args[1];
        ev_convert_value(&amount, VT_INTEGER);
        // Added in 64 bits and capped, since the budget with the reserve could pass the 31 bits
        // that the budget calls take.
        const int64_t physical = std::min<int64_t>(static_cast<int64_t>(mem_budget()) + PHYSICAL_RESERVE, INT32_MAX);
        // The amount is added to the budget in force, not set in its place. The floor is what the
        // loaded resources and the bitmap cache hold together.
        const int32_t budget = exsysfn_grow_budget(rm_get_budget(), amount.u.integer,
                                                   rm_loaded_bytes() + cache_get_byte_total(),
                                                   static_cast<int32_t>(physical));
        rm_set_budget(budget);
        return answer_int(result, budget);
    }
    case 10:
        exsnd_stop(1);
        return result;
    case 11:
        if (!given) return result;
        // Zero drops the running world's name index; another number builds it and answers whether
        // that worked.
        if (n == 0) {
            var_free_name_index(nd_running_world());
            return result;
        }
        return answer_int(result, var_build_name_index(nd_running_world()) ? 1 : 0);
    // These selectors are accepted without effect and leave result alone, while an unknown one
    // answers 0.
    case 8: case 9: case 12: case 13: return result;
    default: return answer_int(result, 0);
    }
}


// The wrapper has to fit the handler's form: integer_row for a number, text_row for a block of
// text, value_row for a handler that fills the result itself. NetPreload shares the handler of
// Preload.
const SysFuncProc GENERAL_ROWS[] = {
    {sysfn::WaitMouseUp, integer_row(wait_mouse_up_call)},
    {sysfn::Beep, integer_row(beep_call)},
    {sysfn::PressKey, integer_row(press_key_call)},
    {sysfn::Restart, integer_row(restart_call)},
    {sysfn::Initialize, integer_row(initialize_call)},
    {sysfn::Preload, integer_row(preload_call)},
    {sysfn::Overlapping, integer_row(overlapping_call)},
    {sysfn::GoTo, integer_row(go_to_call)},
    {sysfn::MoveWindow, integer_row(move_window_call)},
    {sysfn::ResizeWindow, integer_row(resize_window_call)},
    {sysfn::SaveRecords, integer_row(save_records_call)},
    {sysfn::ShowMenuBar, integer_row(show_menu_bar_call)},
    {sysfn::FlushKeys, integer_row(flush_keys_call)},
    {sysfn::SetProperty, integer_row(set_property_call)},
    {sysfn::GetProperty, text_row(get_property_call)},
    {sysfn::CloseWindow, integer_row(close_window_call)},
    {sysfn::BackDoor, value_row(back_door_call)},
    {sysfn::Keywords, text_row(keywords_call)},
    {sysfn::PageContaining, integer_row(page_containing_call)},
    {sysfn::MediaPlay, integer_row(media_play_call)},
    {sysfn::MediaPause, integer_row(media_pause_call)},
    {sysfn::MediaSeek, integer_row(media_seek_call)},
    {sysfn::ShowTaskBar, integer_row(show_task_bar_call)},
    {sysfn::OldStyleScrollBars, integer_row(old_style_scroll_bars_call)},
    {sysfn::NetPreload, integer_row(preload_call)},
};

// Rows whose handlers reach nothing but their arguments.
const SysFuncProc PLAIN_ROWS[] = {
    {sysfn::Application, value_row(application_call)},
};

} // namespace

// The two tables go through different calls, so a handler that touches engine state belongs in
// GENERAL_ROWS.
void exsysfn_register() {
    ev_register_sysfuncs(GENERAL_ROWS, static_cast<int>(std::size(GENERAL_ROWS)));
    ev_register_plain_sysfuncs(PLAIN_ROWS, static_cast<int>(std::size(PLAIN_ROWS)));
}

int32_t exsysfn_grow_budget(int32_t budget, int32_t amount, int32_t in_use, int32_t physical) {
    const int64_t grown = static_cast<int64_t>(budget) + amount;
    // The sum is made in 64 bits so that it cannot overflow. The inner min keeps the lower bound
    // from passing the upper one, which std::clamp requires. With budget 8, in use 5 and physical
    // 20, an amount of -6 gives 2, raised to 5, and an amount of 30 gives 38, lowered to 20.
    return static_cast<int32_t>(std::clamp<int64_t>(grown, std::min(in_use, physical), physical));
}

// Keeps the count within 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
int32_t exsysfn_cache_entries(int32_t asked) { return std::clamp(asked, 1, 1000); }
