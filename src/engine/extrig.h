// Triggers (execution module 4): expression-valued settings that follow what they depend
// on. A registered trigger names an icon, the expression slot (property) of a setting, the
// kind of its handler and the events its expression depends on (the dependency list that
// the piece keeps beside the expression); every change of a variable and every engine
// event is reported here, and a trigger that depends on it is evaluated again and calls
// its handler when the value differs from the one it had.
//
// The triggers lie back to back in one block, saved as a record of the user records file
// (little endian): i16 record size (48 + 6 x dependencies), i32 kind, i32 source icon,
// i16 property, u16 flags, the 22-byte cached value, i32 icon, i32 period in ms, i32 event
// mask, then the dependencies {i16 event kind; i32 id}. A record of kind 1 ends the block.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>

struct Value;

constexpr int16_t EXTRIG_BLOCK_SIZE = 14;

// The saved block: the record that holds the triggers, the bytes of it in use (up to and
// with the end record), the capacity they had (written, not read back) and the mask of
// the events any trigger waits for. Bytes 0-3 are zeros.
struct TriggerBlock {
    uint16_t record;
    int16_t used;
    uint16_t capacity;
    uint32_t mask;
};
inline constexpr auto EXTRIG_BLOCK_LAYOUT = layout::table<TriggerBlock, EXTRIG_BLOCK_SIZE>(
    layout::u16("record", 4, &TriggerBlock::record), layout::s16("used", 6, &TriggerBlock::used),
    layout::u16("capacity", 8, &TriggerBlock::capacity), layout::u32("mask", 10, &TriggerBlock::mask));

// Trigger kinds: 0 a free record, 1 the end of the block, 2 to 7 live triggers, each
// kind with its handler.
enum : int32_t {
    EXTRIG_FREE = 0,
    EXTRIG_END = 1,
    EXTRIG_RESPONSE = 2,
    EXTRIG_DISPLAY = 3,
    EXTRIG_MOVIE = 4,
    EXTRIG_SOUND = 5,
    EXTRIG_MOTION = 6,
    EXTRIG_VIDEO = 7,
};

// Flags of a trigger. The low four bits are the module's own; the others are given at
// registration and through extrig_set_flags.
constexpr uint16_t EXTRIG_CACHED = 0x0001;
constexpr uint16_t EXTRIG_PENDING = 0x0002;
constexpr uint16_t EXTRIG_RUNNING = 0x0004;
constexpr uint16_t EXTRIG_SUSPENDED = 0x0040;
constexpr uint16_t EXTRIG_TRUTH = 0x0080;  // the handler gets the truth of the value

// Event kinds (0..31).
enum : int {
    EXTRIG_EV_VARIABLE = 1,     // id: the variable
    EXTRIG_EV_COMPLETED = 2,    // id: the icon
    EXTRIG_EV_MOTION = 4,
    EXTRIG_EV_DISPLAY = 5,
    EXTRIG_EV_MOUSE_BUTTON = 6,
    EXTRIG_EV_MOUSE_MOVE = 7,
    EXTRIG_EV_KEY_DOWN = 8,
    EXTRIG_EV_KEY = 9,
    EXTRIG_EV_INTERACTION = 12,
    EXTRIG_EV_ENTRY_TEXT = 13,  // id: the Interaction
    EXTRIG_EV_DECISION = 14,
    EXTRIG_EV_NOTIFY = 16,
    EXTRIG_EV_FUNCTION = 17,    // id: the function
    EXTRIG_EV_FRAMEWORK = 18,
    EXTRIG_EV_CALL_STACK = 19,
    EXTRIG_EV_PAGE = 20,
    EXTRIG_EV_MOVIE_STEP = 21,
    EXTRIG_EV_MEDIA = 22,
    EXTRIG_EV_NAVIGATION = 23,
};

// The dependency list of the expression of slot n is item n + 2000 of the source icon's
// property group: i32 reserved, i32 period, i32 event mask, then 6-byte dependencies.
constexpr uint16_t EXTRIG_LIST_OFFSET = 2000;
constexpr uint32_t EXTRIG_LIST_HEAD = 12;
constexpr uint32_t EXTRIG_DEPENDENCY_SIZE = 6;
constexpr int32_t EXTRIG_RECORD_HEAD = 48;
// The block's sizes are 16-bit signed values.
constexpr int32_t EXTRIG_BLOCK_LIMIT = 32767;

// A handler takes the icon, the property and the new value (which stays the module's).
using ExtrigHandler = void (*)(NodeId icon, int16_t property, Value* value);
// Installs the handler of a kind 2-7 (null puts back the program's own: displays for
// kind 3, none for the others); answers the handler in use before.
ExtrigHandler extrig_set_handler(int32_t kind, ExtrigHandler handler);

// Registers a trigger of a kind for the icon's property. Answers 1 when one exists or was
// added; 0 when the icon has no usable dependency list for the property, memory ran out
// or the block would pass 32767 bytes.
int extrig_add(int32_t kind, NodeId icon, int16_t property, uint16_t flags);
void extrig_remove_kind(NodeId icon, int32_t kind);
void extrig_remove_property(NodeId icon, int16_t property);
void extrig_remove_all();

// The events that some trigger watches, a bit each: the masks of the live records. Read
// inline, so that an event no trigger watches (the completion of every icon the kernel
// leaves) is signalled by this test alone.
inline uint32_t extrig_watched_events = 0;
[[nodiscard]] inline bool extrig_watches(int event) {
    return event >= 0 && event < 32 && (extrig_watched_events >> event & 1u) != 0;
}
// Evaluates the triggers that depend on the event at once (extrig_signal_watched: the
// walk over them, once the mask says that one watches it).
void extrig_signal_watched(int event, uint32_t id);
inline void extrig_signal(int event, uint32_t id) {
    if (extrig_watches(event)) extrig_signal_watched(event, id);
}
// Marks the triggers that depend on the event pending; a variable (kind 1) only sets its
// change bit.
void extrig_mark(int event, uint32_t id);
// Whether a pass is due, and the pass when it is (extrig_pass: the pass itself): the
// triggers of the changed variables and the pending ones are evaluated. The module's flag
// is read inline, so that the kernel's test at every step costs no call.
inline bool extrig_pass_due = false;
[[nodiscard]] inline int extrig_pending() { return extrig_pass_due ? 1 : 0; }
void extrig_pass();
inline void extrig_process() {
    if (extrig_pass_due) extrig_pass();
}
// Engine task kind 0: evaluates the trigger of (icon, property); answers whether the
// trigger is still there (the task ends with it).
[[nodiscard]] int extrig_evaluate_now(int32_t icon, int32_t property);

// The cached value of a trigger (the caller owns the copy): 1 when it has one.
[[nodiscard]] int extrig_get_cached(NodeId icon, int16_t property, Value* out);
// Stores a copy of the value as the trigger's cached value; 1 when the trigger exists.
int extrig_set_cached(NodeId icon, int16_t property, const Value* value);
// The flags of a trigger, 0 when there is none; setting keeps the low four bits.
uint16_t extrig_get_flags(NodeId icon, int16_t property);
void extrig_set_flags(NodeId icon, int16_t property, uint16_t flags);
void extrig_set_pending(NodeId icon, int16_t property);

// Execution module 4. At program start it becomes the variable store's change hook.
int extrig_module_proc(ModuleMessage* message);

// The state of the block, for tests and diagnostics: live triggers, the used size and
// capacity in bytes, and the union of the live triggers' event masks.
[[nodiscard]] int extrig_count();
[[nodiscard]] int32_t extrig_used();
[[nodiscard]] int32_t extrig_capacity();
uint32_t extrig_global_mask();
