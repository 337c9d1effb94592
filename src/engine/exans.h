// Responses (execution module 5): the children of an Interaction icon, each of a response
// kind, reached through one dispatch of numbered ResponseMessages to the handler of its
// kind; the set of live always-active responses, which answer while other icons run; and
// the areas of responses, stored or positioned by expressions. Judging is in exjdg.h, the
// Interaction's executor in exques.h.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

struct Value;

constexpr int16_t EXANS_BLOCK_SIZE = 6;
constexpr int EXANS_EVENT_SIZE = 48;

// Response kinds (the layout kind of a response icon), also the kinds of judge events.
enum : int32_t {
    EXANS_TEXT = 2, EXANS_HOT_SPOT = 3, EXANS_TARGET = 4, EXANS_MENU = 5, EXANS_KEY = 6, EXANS_BUTTON = 7,
    EXANS_CONDITION = 8, EXANS_TIME_LIMIT = 9, EXANS_TRIES_LIMIT = 10, EXANS_HOT_OBJECT = 11,
};

// Response messages.
enum : int32_t {
    EXANS_PRESENT = 0, EXANS_END = 1, EXANS_STOP = 2, EXANS_PRESENT_AGAIN = 3, EXANS_ENABLE = 4,
    EXANS_DISABLE = 5, EXANS_MATCH = 6, EXANS_MATCHED = 9, EXANS_ERASED = 10, EXANS_SUSPEND = 11,
    EXANS_RESUME = 12, EXANS_RETURNED = 14, EXANS_AREA_MOVED = 15, EXANS_CONDITION_CHANGED = 16,
};

// Expression slots of responses.
constexpr uint16_t EXANS_ACTIVE_IF = 1008;
constexpr uint16_t EXANS_TIME_LIMIT_SLOT = 1009;
constexpr uint16_t EXANS_TRIES_LIMIT_SLOT = 1010;
constexpr uint16_t EXANS_CONDITION_SLOT = 1011;
constexpr uint16_t EXANS_AREA_LEFT = 1040;
constexpr uint16_t EXANS_AREA_TOP = 1041;
constexpr uint16_t EXANS_AREA_WIDTH = 1042;
constexpr uint16_t EXANS_AREA_HEIGHT = 1043;
// Items of a response's group: the key list, the hot object's objects.
constexpr uint16_t EXANS_KEYS_ITEM = 10;
constexpr uint16_t EXANS_OBJECTS_ITEM = 30;
constexpr uint16_t EXANS_TARGET_OBJECT_ITEM = 39;
// An entry of those two items: the number of an icon in its world (none when not above
// 0) and the kind of its object.
constexpr uint16_t EXANS_OBJECT_ENTRY_SIZE = 4;
struct ObjectItemEntry {
    int16_t number, kind;
};
inline constexpr auto EXANS_OBJECT_ENTRY_LAYOUT = layout::table<ObjectItemEntry, EXANS_OBJECT_ENTRY_SIZE>(
    layout::s16("number", 0, &ObjectItemEntry::number), layout::s16("kind", 2, &ObjectItemEntry::kind));

// A user's action to judge. Stored little endian in 48 bytes: i32 kind, i32 chosen
// response, 4 bytes 0, i32 x, i32 y, i32 double click, i32 key, i32 drop x, i32 drop y,
// i32 object icon, i16 object kind, 6 bytes 0 (the entry-text reference is never stored).
struct JudgeEvent {
    int32_t kind = 0;
    int32_t chosen = 0;
    int32_t x = 0, y = 0;
    int32_t double_click = 0;
    int32_t key = 0;
    int32_t drop_x = 0, drop_y = 0;
    int32_t object_icon = 0;
    int16_t object_kind = 0;
};
// A judged event as the judging group stores it; bytes 8-11 and 42-47 are zeros.
inline constexpr auto EXANS_EVENT_LAYOUT = layout::table<JudgeEvent, EXANS_EVENT_SIZE>(
    layout::s32("kind", 0, &JudgeEvent::kind), layout::s32("chosen", 4, &JudgeEvent::chosen),
    layout::s32("x", 12, &JudgeEvent::x), layout::s32("y", 16, &JudgeEvent::y),
    layout::s32("double_click", 20, &JudgeEvent::double_click), layout::s32("key", 24, &JudgeEvent::key),
    layout::s32("drop_x", 28, &JudgeEvent::drop_x), layout::s32("drop_y", 32, &JudgeEvent::drop_y),
    layout::s32("object_icon", 36, &JudgeEvent::object_icon), layout::s16("object_kind", 40, &JudgeEvent::object_kind));
void exans_encode_event(const JudgeEvent& event, uint8_t* out);
void exans_decode_event(const uint8_t* in, JudgeEvent* event);

struct ResponseMessage {
    int32_t message = 0;
    NodeId interaction = 0;
    JudgeEvent event;
    int32_t result = 0;
    // Message 16: the condition's new value.
    Value* value = nullptr;
};

// The response kind of a child of an Interaction (0 for any other icon).
[[nodiscard]] int exans_kind(NodeId response);
[[nodiscard]] bool exans_always_active(NodeId response);
// The status of a response: 0 not judged, 1 correct, 2 wrong.
[[nodiscard]] int exans_status(NodeId response);

// Calls the handler of the response's kind (for message 6 of the event's kind); a kind
// without a handler answers 1.
int exans_dispatch(NodeId response, ResponseMessage* message);
int exans_send(NodeId response, int32_t message, NodeId interaction);
// Sends a message to the responses of an Interaction, with the bookkeeping of each message.
void exans_send_to_responses(NodeId interaction, int32_t message);

// The area of a response in presentation-window coordinates (empty when it has none).
win::RECT exans_get_area(NodeId response);
// Whether a response's active-if holds (true without one).
[[nodiscard]] bool exans_active_if(NodeId response);

// The live always-active responses, the most recently presented Interaction's first.
const std::vector<NodeId>& exans_live_set();
[[nodiscard]] bool exans_is_live(NodeId response);
// Ends every live always-active response inside the icon (or that is it).
void exans_end_always_active_under(NodeId icon);
// The clock of a time-limit response ran out.
void exans_fire_time_limit(NodeId response);

// The handler of response triggers (kind 2).
void exans_on_trigger(NodeId icon, int16_t property, Value* value);
// The callback of engine tasks of kind 5 (conditions polled while true): 0 ends the task.
[[nodiscard]] int exans_condition_task(int32_t icon, int32_t value);

int exans_module_proc(ModuleMessage* message);
