// The icon functions. Icons are named by their ids; an id is acted upon only when it
// names an icon of types 1-13 in an open world, and the reserved nodes (numbers 6 and
// below) are never shown or erased.
#include "engine/exicons.h"

#include "base/mem.h"
#include "base/mtx.h"
#include "engine/exdec.h"
#include "engine/exdisp.h"
#include "engine/exk.h"
#include "engine/exmov.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "expr/ev_sysfunc.h"
#include "expr/var.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "store/nd.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Type 1 is string 6972 itself and type 13 is 6984, so the loader adds the type less one.
constexpr unsigned STR_TYPE_NAMES = 6972;  // "Display" for type 1 ... "Navigate" for type 13
constexpr uint16_t LAST_RESERVED_NODE = 6;
constexpr int MAIN_LIST = 2;

// A missing argument reads as the absent value, 0 unless the caller gives another, and id 0 is
// then refused by valid_icon.
int32_t int_arg(int count, Value* args, int i, int32_t absent = 0) { return i < count ? args[i].u.integer : absent; }

// Turns a script's number into a node, or into 0, which the callers take as "do nothing". The id
// must pass nd_id_valid before nd_type is asked about it.
NodeId valid_icon(int32_t id) {
    const NodeId icon = static_cast<NodeId>(id);
    if (id == 0 || !nd_id_valid(icon)) return 0;
    const int type = nd_type(icon);
    return type >= ND_DISPLAY && type <= ND_NAVIGATE ? icon : 0;
}

// An icon that may be shown or erased.
NodeId shown_icon(int32_t id) {
    // Number 7 is the first that passes; 6 gives 0 just as an invalid id does.
    const NodeId icon = valid_icon(id);
    return icon && nd_number_of(icon) > LAST_RESERVED_NODE ? icon : 0;
}

NodeId executing_icon() { return static_cast<NodeId>(exk_state()->current); }

// The child list of an optional list argument: 0 the main list, 1 and 2 a Framework's
// further lists; 0 for any other value.
int list_arg(int count, Value* args, int i) {
    // The tree numbers these lists from 2, so 0, 1 and 2 become 2, 3 and 4. An omitted argument
    // reads as 0 and so means the main list, while 3 or -1 gives 0, which no caller accepts as a
    // list.
    const int32_t n = int_arg(count, args, i);
    return n >= 0 && n <= 2 ? MAIN_LIST + n : 0;
}

// The size counts the terminating zero. Text that is empty or doesn't fit a memory block gives
// null; it is never cut short.
MemHandle text_block(const std::string& s) {
    if (s.empty() || s.size() + 1 > MEM_BLOCK_LIMIT) return nullptr;
    return mem_alloc_copy(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

std::string title_of(NodeId icon) {
    char title[ND_TITLE_MAX + 1];
    title_get_icon_title(icon, title, sizeof title);
    return title;
}

MemHandle icon_title(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    return icon ? text_block(title_of(icon)) : nullptr;
}

MemHandle icon_title_short(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    if (!icon) return nullptr;
    std::string title = title_of(icon);
    mtx_strip_comment(title.data());
    // The strip works in place on the characters and can't change the string's recorded size.
    // Passing c_str() makes a new string that ends at the first zero, so the block is sized for
    // the shortened title.
    return text_block(title.c_str());
}

int32_t icon_type(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    return icon ? nd_type(icon) : 0;
}

// The argument is a type number, not an icon id, so it is checked against the range 1-13 directly.
MemHandle icon_type_name(int count, Value* args) {
    const int32_t type = int_arg(count, args, 0);
    if (type < ND_DISPLAY || type > ND_NAVIGATE) return nullptr;
    char name[64];
    if (win::LoadStringA(nullptr, STR_TYPE_NAMES + static_cast<unsigned>(type - 1), name, sizeof name) <= 0) return nullptr;
    return text_block(name);
}

// The step is a template parameter so that next, previous and parent share one id check, while
// each instance still has the plain signature the table needs.
template <NodeId (*Step)(NodeId)> int32_t neighbour(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    return icon ? static_cast<int32_t>(Step(icon)) : 0;
}

int32_t num_children(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    const int list = list_arg(count, args, 1);
    return icon && list ? nd_child_count(icon, list) : 0;
}

int32_t first_child(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    const int list = list_arg(count, args, 1);
    return icon && list ? static_cast<int32_t>(nd_first_child_in_list(icon, list)) : 0;
}

int32_t last_child(int count, Value* args) {
    const NodeId icon = valid_icon(int_arg(count, args, 0));
    const int list = list_arg(count, args, 1);
    if (!icon || !list) return 0;
    // Children count from 1, so the count is also the number of the last child; an empty list is
    // answered with 0 before any lookup.
    const int32_t n = nd_child_count(icon, list);
    return n > 0 ? static_cast<int32_t>(nd_nth_child(n, icon, list)) : 0;
}

// (parent, icon, list): the position of the child of the parent on the icon's way up,
// when that child lies in the list.
int32_t child_id_to_num(int count, Value* args) {
    const NodeId parent = valid_icon(int_arg(count, args, 0));
    NodeId icon = valid_icon(int_arg(count, args, 1));
    const int list = list_arg(count, args, 2);
    // The ancestor test ensures that the climb below meets the parent. For example, if A is the
    // parent's second child and the icon lies somewhere inside A, the climb stops at A and the
    // answer is 2. The parent itself has no place among its own children and gives 0.
    if (!parent || !icon || !list || !nd_is_ancestor(icon, parent) || icon == parent) return 0;
    while (icon && nd_parent(icon) != parent) icon = nd_parent(icon);
    if (!icon || nd_list_in_parent(parent, icon) != list) return 0;
    return nd_child_index(icon);
}

int32_t child_num_to_id(int count, Value* args) {
    const NodeId parent = valid_icon(int_arg(count, args, 0));
    const int list = list_arg(count, args, 2);
    return parent && list ? static_cast<int32_t>(nd_nth_child(int_arg(count, args, 1), parent, list)) : 0;
}

// True only while show() is inside the display or movie call.
bool showing = false;

namespace {
// A flag left set would make show() refuse every later call, so it goes back to its initial value
// here.
void reset_process_state() {
    showing = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Shows a Display or Interaction icon's display or a Movie icon's movie; a call made
// while another is showing does nothing. Answers whether the icon had no object before.
bool show(NodeId icon) {
    if (showing || !icon) return false;
    const int type = nd_type(icon);
    if (type != ND_DISPLAY && type != ND_INTERACTION && type != ND_MOVIE) return false;
    showing = true;
    // This has to be asked before the icon is shown, because afterwards the object exists either
    // way. Movies are looked up under the display kind too.
    const bool fresh = !exobj_exists(icon, EXOBJ_KIND_DISPLAY);
    if (type == ND_MOVIE) exmov_show_icon(icon);
    else exdisp_show(icon, 0);
    showing = false;
    return fresh;
}

int32_t display_icon(int count, Value* args) {
    show(shown_icon(int_arg(count, args, 0)));
    return 0;
}

// The new object of an icon shown this way stays out of erasing by serial ranges.
int32_t display_icon_no_erase(int count, Value* args) {
    const NodeId icon = shown_icon(int_arg(count, args, 0));
    // An icon that already had an object keeps that object's serial setting; only one made by this
    // call is changed.
    if (!show(icon)) return 0;
    if (uint8_t* object = exobj_find(icon, EXOBJ_KIND_DISPLAY)) {
        exobj_set_serial_valid(object, 0);
        // exobj_find is paired with an unlock only when it returned an object.
        exobj_unlock();
    }
    return 0;
}

// Every live engine object, as (icon, kind).
std::vector<std::pair<NodeId, int16_t>> every_object() {
    // The keys are copied out first so that erase_all_but doesn't remove objects while the walk is
    // still going through them. The callback captures nothing, so the vector reaches it through
    // the data pointer.
    std::vector<std::pair<NodeId, int16_t>> objects;
    exobj_walk(
        [](uint8_t* object, void* data) {
            static_cast<std::vector<std::pair<NodeId, int16_t>>*>(data)->emplace_back(exobj_icon(object),
                                                                                     exobj_kind(object));
            return 1;
        },
        &objects, nullptr, nullptr);
    return objects;
}

// Passing 0 keeps nothing: the second half of the test also lets through objects whose icon is 0.
void erase_all_but(NodeId kept) {
    for (const auto& [icon, kind] : every_object())
        if (icon != kept || kept == 0) exobj_erase(icon, kind);
}

int32_t erase_icon(int count, Value* args) {
    const int32_t id = int_arg(count, args, 0);
    const NodeId executing = executing_icon();
    // -1 stands for everything except the executing icon's objects and must be caught here, before
    // the id is checked as an icon.
    if (id == -1) {
        erase_all_but(executing);
        return 0;
    }
    const NodeId icon = shown_icon(id);
    // The executing icon can't erase itself by its id.
    if (!icon || icon == executing) return 0;
    exobj_erase(icon, nd_type(icon) == ND_CALC ? EXOBJ_KIND_PICTURES : EXOBJ_KIND_DISPLAY);
    return 0;
}

int32_t erase_all(int, Value*) {
    erase_all_but(0);
    return 0;
}

int32_t layer_display(int count, Value* args) {
    // Leaving out the second argument means the executing icon, but a second argument that names
    // no usable icon ends the call; it doesn't fall back to the executing one.
    const NodeId icon = count > 1 ? shown_icon(int_arg(count, args, 1)) : executing_icon();
    if (!icon) return 0;
    const int32_t layer = exdisp_clamp_layer(icon, int_arg(count, args, 0));
    const int type = nd_type(icon);
    // For the icon now executing the layer is only noted as pending, and no existing object is
    // touched.
    if ((type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE) && icon == executing_icon()) {
        if (type == ND_MOVIE) exmov_set_pending_layer(icon, layer);
        else exdisp_set_pending_layer(icon, layer);
        return 0;
    }
    const int16_t kind = type == ND_CALC ? EXOBJ_KIND_PICTURES : EXOBJ_KIND_DISPLAY;
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return 0;
    // Layer 1 and up puts the object in the middle band, 0 and below in the background.
    exobj_set_visibility(object, layer > 0 ? DOB_LAYER_MIDDLE : DOB_LAYER_BACKGROUND);
    exobj_unlock();
    exobj_set_layer(icon, kind, layer, 2);
    exwind_update_screen();
    return 0;
}

int32_t icon_log_id(int count, Value* args) {
    const int32_t n = int_arg(count, args, 0);
    // The log's size is itself a valid index: with a size of 5, 0 to 5 are answered and 6 gives 0.
    if (n < 0 || n > exk_icon_log()) return 0;
    return static_cast<int32_t>(exk_get_logged_icon(n));
}

// The titles from the first index to the second (stepping down when it is smaller),
// indexes clamped to the log's size.
MemHandle icon_log_title(int count, Value* args) {
    int32_t first = int_arg(count, args, 0);
    int32_t last = int_arg(count, args, 1, first);
    const int32_t size = exk_icon_log();
    // Only a range wholly on one side of the log is refused. With a size of 5, 3 to 9 becomes 3,
    // 4, 5 and 8 to 2 becomes 5, 4, 3, 2.
    if ((first < 0 && last < 0) || (first > size && last > size)) return nullptr;
    first = std::clamp(first, 0, size);
    last = std::clamp(last, 0, size);
    const int32_t step = last < first ? -1 : 1;
    std::string titles;
    // The exit test stands at the bottom so that both ends are included in either direction. An
    // entry without an icon leaves an empty line, which keeps the later titles at their places.
    for (int32_t n = first;; n += step) {
        if (n != first) titles += '\r';
        if (const NodeId icon = exk_get_logged_icon(n)) titles += title_of(icon);
        if (n == last) break;
    }
    return text_block(titles);
}

int32_t replace_selection(int count, Value* args) {
    // No argument at all passes 0 on; an argument that names no icon does nothing, so a bad id
    // isn't mistaken for the form without arguments.
    if (count < 1) {
        exdec_replace_selection(0);
        return 0;
    }
    if (const NodeId icon = valid_icon(int_arg(count, args, 0))) exdec_replace_selection(icon);
    return 0;
}

// A handler has four slots, one per form of function; text functions fill the first and integer
// functions the second.
SysFuncHandler text_form(SysFuncText f) { return {f, nullptr, nullptr, nullptr}; }
SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }

} // namespace

void exicons_register() {
    // Static, so the table stays valid after this function returns.
    static const SysFuncProc rows[] = {
        {sysfn::IconTitle, text_form(icon_title)},
        {sysfn::ReplaceSelection, integer_form(replace_selection)},
        {sysfn::DisplayIcon, integer_form(display_icon)},
        {sysfn::EraseAll, integer_form(erase_all)},
        {sysfn::IconLogTitle, text_form(icon_log_title)},
        {sysfn::EraseIcon, integer_form(erase_icon)},
        {sysfn::LayerDisplay, integer_form(layer_display)},
        {sysfn::DisplayIconNoErase, integer_form(display_icon_no_erase)},
        {sysfn::IconLogID, integer_form(icon_log_id)},
        {sysfn::IconNext, integer_form(neighbour<nd_next>)},
        {sysfn::IconPrev, integer_form(neighbour<nd_prev>)},
        {sysfn::IconNumChildren, integer_form(num_children)},
        {sysfn::IconFirstChild, integer_form(first_child)},
        {sysfn::IconLastChild, integer_form(last_child)},
        {sysfn::IconParent, integer_form(neighbour<nd_parent>)},
        {sysfn::ChildIDToNum, integer_form(child_id_to_num)},
        {sysfn::ChildNumToID, integer_form(child_num_to_id)},
        {sysfn::IconTypeName, text_form(icon_type_name)},
        {sysfn::IconTitleShort, text_form(icon_title_short)},
        {sysfn::IconType, integer_form(icon_type)},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
}
