// Display objects: everything the presentation window shows is a record in a display
// list (a RecordList of base/dml.h) with a handler procedure, and every operation on an
// object is a numbered message sent to its handler with a DisplayMessage block that the
// sender zeroes first. This module holds the record, the base handler's answer to every
// message, the passes over a list (erase lists, drawing, collection of erased objects,
// restacking), the group class with its saved form, the table of the classes a saved
// group can hold, and the presentation background brush.
//
// A DisplayObject record, in memory (offsets from the record's start):
//   0 u16 size, 2 i32 serial id (the RecordList header); 6 handler (a procedure
//   address); 14 u16 flags; 16 bounds (4 x i32); 32 u16 redraw list; 34 u16 erase list;
//   36 u16 third list; 38 stored bounds (4 x i32); 54 class data. Fields are read and
//   written through the accessors below.
//
// The saved form of a group's members (message 105) is portable and holds no addresses;
// see docs/display-lists.md.
#pragma once

#include "base/dml.h"
#include "base/layout.h"
#include "present/rlist.h"
#include "platform/win.h"

#include <cstdint>

// Object flags.
constexpr uint16_t DOB_LAYER_BACKGROUND = 0x02;
constexpr uint16_t DOB_LAYER_MIDDLE = 0x04;
constexpr uint16_t DOB_LAYER_SCREEN = 0x08;
constexpr uint16_t DOB_LAYERS = 0x0E;
constexpr uint16_t DOB_DRAWN = 0x10;   // drawn by the update pass (message 0)
constexpr uint16_t DOB_ERASED = 0x20;  // waiting to be collected

constexpr uint32_t DOB_FLAGS_AT = 14;
constexpr uint32_t DOB_BOUNDS_AT = 16;
constexpr uint32_t DOB_REDRAW_AT = 32;
constexpr uint32_t DOB_ERASE_AT = 34;
constexpr uint32_t DOB_THIRD_AT = 36;
constexpr uint32_t DOB_STORED_AT = 38;
constexpr uint32_t DOB_CLASS_DATA_AT = 54;
static_assert(DOB_CLASS_DATA_AT == DML_NESTED_LIST_OFFSET);

// Message numbers.
enum : int16_t {
    DOB_MSG_DRAW = 0,
    DOB_MSG_HIT = 1,
    DOB_MSG_MOUSE_MOVE = 3,
    DOB_MSG_MOUSE_UP = 4,
    DOB_MSG_MOUSE_DOWN = 6,
    DOB_MSG_ADD_REDRAW = 7,
    DOB_MSG_ADD_ERASE = 8,
    DOB_MSG_TAKE_ERASE = 9,
    DOB_MSG_SET_RECT = 11,
    DOB_MSG_DESTROY = 12,
    DOB_MSG_REMEMBER = 13,
    DOB_MSG_STEP = 15,
    DOB_MSG_MOVE = 16,
    DOB_MSG_DELIVER = 17,
    DOB_MSG_REFRESH = 20,
    DOB_MSG_VALUE_CHANGED = 21,
    DOB_MSG_SKIPPED = 23,
    DOB_MSG_GET_RECT = 25,
    DOB_MSG_MOVED = 26,
    DOB_MSG_ERASE = 27,
    DOB_MSG_DLL_CALL = 28,
    DOB_MSG_SEARCH = 29,
    DOB_MSG_OPAQUE = 32,
    DOB_MSG_DRAW_RECT = 33,
    DOB_MSG_COLLECTING = 37,
    DOB_MSG_ACTIVATED = 38,
    DOB_MSG_DEACTIVATED = 39,
    DOB_MSG_HIGHLIGHT_FRAME = 40,
    DOB_MSG_LINE_WIDTH = 41,
    DOB_MSG_DOUBLE_CLICK = 47,
    DOB_MSG_INTERACTION_HIT = 48,
    DOB_MSG_FIND_WORDS = 49,
    DOB_MSG_KIND = 50,
    DOB_MSG_SET_PROPERTY = 57,
    DOB_MSG_GET_PROPERTY = 58,
    DOB_MSG_CLOSE_WINDOW = 59,
    DOB_MSG_GET_STORED = 61,
    DOB_MSG_RECT_TO_REMEMBER = 62,
    DOB_MSG_KEY_DOWN = 100,
    DOB_MSG_INVERT = 101,
    DOB_MSG_KEY_UP = 102,
    DOB_MSG_CHAR = 103,
    DOB_MSG_PAUSE = 104,
    DOB_MSG_SAVE = 105,
    DOB_MSG_RESTORE = 106,
};

struct DisplayMessage;
using DobHandler = int32_t (*)(uint8_t* object, int16_t message, DisplayMessage* block);
// Search routine of message 29: not 0 ends the search.
using DobSearchProc = int32_t (*)(uint8_t* object, void* data);
// Writer (105) and reader (106) of saved state. The writer gets a block it does not keep;
// the reader answers a block that the caller takes over (none: nothing saved).
using DobStateWriter = int32_t (*)(MemHandle block, int32_t count, void* data);
using DobStateReader = MemHandle (*)(int32_t count, void* data);
// Notification of message 13: (2, the DobBoundsNote, its 20 bytes).
using DobNotifyProc = void (*)(int32_t kind, const void* note, int32_t size);

// The request of messages 57 (SetProperty), 58 (GetProperty) and 59 (CloseWindow): the
// object's name, the property and the value as texts; an object that answers it leaves
// its answer (a text block the sender takes over) and answers not 0.
struct DobPropertyRequest {
    const char* object;
    const char* property;
    const char* value;
    MemHandle answer;
};

struct DobBoundsNote {
    int32_t id;
    win::RECT stored;
};
// The movement record of message 16: its RECT follows a leading i32.
struct DobMovement {
    int32_t lead;
    win::RECT rect;
};

struct DisplayMessage {
    win::POINT point;
    RectList region;
    int16_t code;
    win::HDC dc;
    win::RECT rect;
    int32_t object_id;
    union {
        DobSearchProc search;  // 29
        int32_t answer;        // 17: the delivered message's answer
        void* record;          // 21: the value-change record
    } callback;
    void* data;
    int16_t message;           // sent on by dob_forward_message
    union {
        DobStateWriter writer;
        DobStateReader reader;
    } state;
    int32_t key;
};

// --- the record ------------------------------------------------------------------------
int32_t dob_id(const uint8_t* object);
DobHandler dob_handler(const uint8_t* object);
void dob_set_handler(uint8_t* object, DobHandler handler);
uint16_t dob_flags(const uint8_t* object);
void dob_set_flags(uint8_t* object, uint16_t flags);
win::RECT dob_bounds(const uint8_t* object);
void dob_set_bounds(uint8_t* object, const win::RECT* rect);
win::RECT dob_stored_bounds(const uint8_t* object);
void dob_set_stored_bounds(uint8_t* object, const win::RECT* rect);
// at: DOB_REDRAW_AT, DOB_ERASE_AT or DOB_THIRD_AT.
RectList dob_list(const uint8_t* object, uint32_t at);
void dob_set_list(uint8_t* object, uint32_t at, RectList list);
uint8_t* dob_class_data(uint8_t* object);
uint32_t dob_class_data_size(const uint8_t* object);

// Appends an object (flags, bounds, class data copied in); its new id, 0 on failure.
int32_t dob_append(RecordList* list, DobHandler handler, uint16_t flags, const win::RECT* bounds,
                   const void* class_data, uint32_t class_size);
// Sends the message to the object's handler.
int32_t dob_send(uint8_t* object, int16_t message, DisplayMessage* block);

// The base handler, where every class handler ends.
int32_t dob_default_handler(uint8_t* object, int16_t message, DisplayMessage* block);
// A search routine that sends each object the message held in the message field of the
// DisplayMessage passed as data, with that block (SetProperty, GetProperty, CloseWindow).
int32_t dob_forward_message(uint8_t* object, void* data);

// --- lists -----------------------------------------------------------------------------
// The presentation list: the display list shown in the presentation window.
RecordList* dob_presentation_list();
RectList dob_draw_pass(RecordList* list, int mask, RectList region, win::HDC dc);
RectList dob_update_pass(RecordList* list, int mask, RectList region, win::HDC dc);
// Direction 1 first to last, 0 last to first; nothing while the list is locked. Whether
// anything was removed.
int dob_collect_garbage(RecordList* list, int direction);
RectList dob_refresh_layer(RecordList* list, int mask, RectList region, win::HDC source, win::HDC target);
void dob_broadcast(RecordList* list, uint16_t mask, int16_t message, DisplayMessage* block);
// Message 17 to the objects of the presentation list until one answers; the target's
// answer, or 0.
int32_t dob_send_by_id(int32_t id, int16_t message, void* data);
// The id of the object for which the routine answered not 0, or 0.
int32_t dob_find(RecordList* list, DobSearchProc routine, void* data);
void dob_erase(uint8_t* object);
// Moves the object (also inside a group) in front of the object `before` (0: to the end)
// as a copy with a new id; the old record is erased. The new id, 0 on failure.
int32_t dob_restack(RecordList* list, int32_t id, int32_t before);
void dob_add_redraw_rect(uint8_t* object, const win::RECT* rect);
void dob_add_erase_rect(uint8_t* object, const win::RECT* rect);
// The routine that keeps the sound output fed during long drawing (none by default).
void dob_set_service_routine(void (*routine)());
// Runs that routine, when one is installed (drawing and composing call it as they go).
void dob_service_output();

// --- background --------------------------------------------------------------------------
void dob_set_background_color(win::COLORREF color);
void dob_update_background_brush();
void dob_fill_background(RectList region, win::HDC dc);
void dob_delete_background_brush();
void dob_set_debug_flash(int on);

// --- classes -----------------------------------------------------------------------------
// DisplayClassTable: 0 line, 1 rectangle, 2 DLL display object, 3 oval, 4 display text,
// 5 OLE object. The modules that own these classes install their handlers.
constexpr int DOB_CLASS_COUNT = 6;
// The index stored for a handler that is not in the table; it restores as a base object.
constexpr uint16_t DOB_NO_CLASS = 0xFFFF;
void dob_set_class(int index, DobHandler handler);
uint16_t dob_class_to_index(DobHandler handler);
DobHandler dob_class_from_index(uint16_t index);

// --- shape classes (class data: the stored DrawState; a line adds its points) ---------
struct DrawState;
int32_t dob_line_handler(uint8_t* object, int16_t message, DisplayMessage* block);
int32_t dob_rect_handler(uint8_t* object, int16_t message, DisplayMessage* block);
int32_t dob_oval_handler(uint8_t* object, int16_t message, DisplayMessage* block);
// The rect a line occupies: its points' rect grown by the pen and the arrowheads.
void dob_line_get_rect(win::RECT* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int pen_width, int arrowheads);
int32_t dob_new_line(RecordList* list, uint16_t flags, const DrawState* state, win::POINT start, win::POINT end);
// Whether the object is a line, rectangle or oval: such an object draws only inside its
// drawing rect (a line's rect, see dob_line_get_rect; else its bounds), and its erase pass
// and collection do no more than the base object's.
bool dob_is_shape(const uint8_t* object);
win::RECT dob_shape_draw_rect(uint8_t* object);
// The class data of a line after its stored DrawState: its start and end points and the
// handle a drag starts from.
struct DobLine {
    win::POINT start, end;
    int handle;
};
constexpr uint32_t DOB_LINE_SIZE = 18;
inline constexpr auto DOB_LINE_LAYOUT = layout::table<DobLine, DOB_LINE_SIZE>(
    layout::nested("start", 0, &DobLine::start, layout::POINT_LAYOUT),
    layout::nested("end", 8, &DobLine::end, layout::POINT_LAYOUT), layout::u16("handle", 16, &DobLine::handle));
// A rectangle or oval (handler dob_rect_handler or dob_oval_handler).
int32_t dob_new_shape(RecordList* list, DobHandler handler, uint16_t flags, const DrawState* state,
                      const win::RECT* bounds);

// --- groups ------------------------------------------------------------------------------
int32_t dob_group_handler(uint8_t* object, int16_t message, DisplayMessage* block);
// A new empty group; its id, 0 on failure.
int32_t dob_new_group(RecordList* list, uint16_t flags);
// The group's nested list (a copy of the header kept in the record) and its update. A
// group keeps an index of its members' areas for the screen update's passes, which then
// visit only the members that are not plain shapes and the shapes whose rects meet the
// region. The index follows the list's records (appended, moved, removed), the group's
// messages and members handed out by dml_find_deep; code that reaches members through this
// list sends them no message that changes a shape (ADD_REDRAW, ADD_ERASE, SET_RECT, MOVE,
// DELIVER, ERASE, SEARCH) other than through the group or dob_broadcast.
RecordList dob_group_list(const uint8_t* group);
void dob_group_set_list(uint8_t* group, const RecordList* nested);
// Bounds = the union of the members' rects (message 25).
void dob_group_update_bounds(uint8_t* group);
// The saved form of a group's members: a head, then each member's head followed by its
// class data (the member's length counts both).
struct DobSavedHead {
    uint16_t format;
    uint16_t count;
};
constexpr uint32_t DOB_SAVED_HEAD_SIZE = 4;
inline constexpr auto DOB_SAVED_HEAD_LAYOUT = layout::table<DobSavedHead, DOB_SAVED_HEAD_SIZE>(
    layout::u16("format", 0, &DobSavedHead::format), layout::u16("count", 2, &DobSavedHead::count));
struct DobSavedMember {
    uint16_t length;
    int32_t id;
    uint16_t class_index;  // in the class table; DOB_NO_CLASS for none
    uint16_t flags;
    win::RECT bounds;
    win::RECT stored;
};
constexpr uint32_t DOB_SAVED_MEMBER_SIZE = 42;
inline constexpr auto DOB_SAVED_MEMBER_LAYOUT = layout::table<DobSavedMember, DOB_SAVED_MEMBER_SIZE>(
    layout::u16("length", 0, &DobSavedMember::length), layout::s32("id", 2, &DobSavedMember::id),
    layout::u16("class_index", 6, &DobSavedMember::class_index), layout::u16("flags", 8, &DobSavedMember::flags),
    layout::nested("bounds", 10, &DobSavedMember::bounds, layout::RECT_LAYOUT),
    layout::nested("stored", 26, &DobSavedMember::stored, layout::RECT_LAYOUT));
// Registers the group class with the record lists and the shape classes in the class
// table (start-up).
void dob_init();

// Result codes of saving and restoring groups (block code).
constexpr int16_t DOB_NO_MEMORY = 8;
// A saved form that does not hold together (the damaged-data code of record files).
constexpr int16_t DOB_DAMAGED = 5000;
