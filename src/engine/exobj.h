// Engine objects: the display objects that the engine puts into the presentation list
// (displays, movies, buttons, marks, clocks, text-entry fields, pictures drawn by
// calculations), each tied to an icon by a trailer at the end of its record. An object is
// identified by its icon and its kind; at most one object of a kind exists per icon.
// Every message to an engine object goes through one wrapper procedure, which calls the
// object's class procedure and adds the engine's own handling around it.
//
// The trailer is the last 170 bytes of the record (offsets from the trailer's start,
// little endian); it is saved with the presentation list in the user records file:
//   0 class: in memory the class slot (below), in the saved form its index in the
//     ObjectClassTable; 4 i32 icon; 8 i16 kind; 10 i16 entry serial of the display;
//   12 i32 layer; 16 i32 motion state (0 moving, 1 dragged, 2 idle); 20 the 136-byte
//   motion block; 156 i32 stepping (the motion task steps the object); 160 i16 plane of
//   a new object; 162 i32 serial valid (the object takes part in erasing by serials);
//   166 4 bytes reserved, 0.
//
// Classes: slots 0-10 are the ObjectClassTable (0 the base display-object handler, 1
// display, 2 movie, 3 response button, 4 button placeholder, 5 text entry, 6 picture
// group, 7 clock, 8 marks, 9 movie of the second kind, 10 DLL display object); the
// modules that own the classes register them. A procedure outside the table gets a slot
// of its own above 10 for the life of the program and is saved as 0.
#pragma once

#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

constexpr uint32_t EXOBJ_TRAILER_SIZE = 170;

// Trailer offsets.
constexpr uint32_t EXOBJ_CLASS_AT = 0;
constexpr uint32_t EXOBJ_ICON_AT = 4;
constexpr uint32_t EXOBJ_KIND_AT = 8;
constexpr uint32_t EXOBJ_SERIAL_AT = 10;
constexpr uint32_t EXOBJ_LAYER_AT = 12;
constexpr uint32_t EXOBJ_MOTION_STATE_AT = 16;
constexpr uint32_t EXOBJ_MOTION_AT = 20;
constexpr uint32_t EXOBJ_MOTION_SIZE = 136;
constexpr uint32_t EXOBJ_STEPPING_AT = 156;
constexpr uint32_t EXOBJ_PLANE_AT = 160;
constexpr uint32_t EXOBJ_SERIAL_VALID_AT = 162;

// Object kinds.
enum : int16_t {
    EXOBJ_KIND_DISPLAY = 0,  // display, movie or OLE object of the icon itself
    EXOBJ_KIND_BUTTON = 1,
    EXOBJ_KIND_MARKS = 3,
    EXOBJ_KIND_CONTINUE = 4,
    EXOBJ_KIND_CLOCK = 5,
    EXOBJ_KIND_MENU = 7,
    EXOBJ_KIND_PICTURES = 10,
};

// ObjectClassTable indexes.
enum : int {
    EXOBJ_CLASS_BASE = 0,
    EXOBJ_CLASS_DISPLAY = 1,
    EXOBJ_CLASS_MOVIE = 2,
    EXOBJ_CLASS_BUTTON = 3,
    EXOBJ_CLASS_PLACEHOLDER = 4,
    EXOBJ_CLASS_TEXT_ENTRY = 5,
    EXOBJ_CLASS_PICTURE_GROUP = 6,
    EXOBJ_CLASS_CLOCK = 7,
    EXOBJ_CLASS_MARKS = 8,
    EXOBJ_CLASS_MOVIE2 = 9,
    EXOBJ_CLASS_DLL = 10,
    EXOBJ_CLASS_COUNT = 11,
};

// Motion states.
enum : int32_t { EXOBJ_MOVING = 0, EXOBJ_DRAGGED = 1, EXOBJ_IDLE = 2 };

// The layer that always goes to the top.
constexpr int32_t EXOBJ_LAYER_TOP = 0x100000;

// The system variable Layer, marked changed whenever objects are restacked.
constexpr int32_t EXOBJ_LAYER_VARIABLE = 8347;

// Installs the serial hooks of renumbering (start-up).
[[nodiscard]] int exobj_init();

// Registers the class procedure of an ObjectClassTable index (1-10; 0 is the base
// handler). record_size is the size of the class's records without the trailer, the
// size a restored record of the class must have; 0 accepts any size.
void exobj_register_class(int index, DobHandler proc, uint32_t record_size);
// The table index of a procedure (0 for one outside the table), and the procedure of an
// index (the base handler for an index outside the table or not registered).
[[nodiscard]] int exobj_class_index(DobHandler proc);
DobHandler exobj_class_of_index(int index);

// The wrapper procedure: the handler of every engine object.
[[nodiscard]] int32_t exobj_wrapper(uint8_t* object, int16_t message, DisplayMessage* block);

// --- the record --------------------------------------------------------------------------
// Whether a display-list record is an engine object (its handler is the wrapper and it
// holds a trailer).
[[nodiscard]] bool exobj_is_engine_object(const uint8_t* object);
[[nodiscard]] uint8_t* exobj_trailer(uint8_t* object);
const uint8_t* exobj_trailer(const uint8_t* object);
DobHandler exobj_class(const uint8_t* object);
NodeId exobj_icon(const uint8_t* object);
[[nodiscard]] int16_t exobj_kind(const uint8_t* object);
[[nodiscard]] int16_t exobj_serial(const uint8_t* object);
void exobj_set_serial(uint8_t* object, int16_t serial);
[[nodiscard]] int32_t exobj_layer(const uint8_t* object);
void exobj_set_layer_field(uint8_t* object, int32_t layer);
[[nodiscard]] int32_t exobj_motion_state(const uint8_t* object);
void exobj_set_motion_state(uint8_t* object, int32_t state);
[[nodiscard]] uint8_t* exobj_motion_block(uint8_t* object);
[[nodiscard]] int32_t exobj_stepping(const uint8_t* object);
// A nonzero value schedules the motion task (engine task kind 2), which steps the object.
void exobj_set_stepping(uint8_t* object, int32_t value);
[[nodiscard]] int16_t exobj_plane(const uint8_t* object);
[[nodiscard]] int32_t exobj_serial_valid(const uint8_t* object);
void exobj_set_serial_valid(uint8_t* object, int32_t valid);
// Whether the icon's objects take part in serial erases (its serial query says so).
[[nodiscard]] bool exobj_icon_serial_valid(NodeId icon);
// Gives a new object the next entry serial, so that it is erased with the displays of the
// icons entered around it; it takes part in serial erases unless the icon's serial query
// says otherwise.
void exobj_stamp_serial(uint8_t* object, NodeId icon);

// --- creating and finding ----------------------------------------------------------------
// Appends a copy of the display record (its size word gives its size) extended by the
// trailer, with the class procedure, on the plane (0: 2) and at the layer; answers its
// serial id in the presentation list, 0 when the icon is 0, an object of the icon and kind
// exists, or the list cannot take it (the display error is shown then).
[[nodiscard]] int32_t exobj_create(const uint8_t* record, DobHandler proc, NodeId icon, int16_t kind, int16_t plane,
                     int32_t layer);
// The live object of the icon and kind with the presentation list left locked (the caller
// unlocks it with exobj_unlock); none (and nothing locked) when there is none.
[[nodiscard]] uint8_t* exobj_find(NodeId icon, int16_t kind);
void exobj_unlock();
[[nodiscard]] int exobj_exists(NodeId icon, int16_t kind);
// The object's rect (message 25); 0 when there is no such object.
int exobj_get_rect(NodeId icon, int16_t kind, win::RECT* out);
int exobj_get_center(NodeId icon, int16_t kind, win::POINT* out);

// --- erasing and hiding ------------------------------------------------------------------
void exobj_erase(NodeId icon, int16_t kind);
void exobj_hide(NodeId icon, int16_t kind);
// Every serial-valid object whose serial lies in [low, high] is erased; high 0 means the
// serial counter; nothing when high is below low.
void exobj_erase_serials(int low, int high);
// Every serial-valid object whose layer is at most the layer is erased (for a layer of 0
// and below only those of plane 2).
void exobj_erase_up_to_layer(int32_t layer);

// --- visibility, layers, walks, hit tests ------------------------------------------------
// Moves the object to another plane (2, 4 or 8) and marks what must be drawn again.
void exobj_set_visibility(uint8_t* object, int16_t plane);
// Mode 1: the layer comes from the icon; mode 2: it is set by a function.
void exobj_set_layer(NodeId icon, int16_t kind, int32_t layer, int mode);
// The expression slot of an icon's layer.
constexpr uint16_t EXOBJ_LAYER_SLOT = 1044;
// Applies the layer the icon gives (mode 1): slot 1044 of the icon for kind 0, of the
// icon's parent for kind 1 (the response buttons of an Interaction), 0 for other kinds.
void exobj_apply_icon_layer(NodeId icon, int16_t kind);
// Answers 0 to stop the walk.
using ExobjWalkProc = int (*)(uint8_t* object, void* data);
// Calls the routine for every live engine object from the top down; stops at the first
// for which it answers 0, reports that object's icon and kind and answers 1. Answers 0
// when every object was walked.
int exobj_walk(ExobjWalkProc routine, void* data, NodeId* out_icon, int16_t* out_kind);
// Calls the routine once for each object that is a live engine object when the call
// begins, from the top down, even when the routine restacks, erases or adds objects: an
// object erased or restacked (a restacked object is a new record) before its turn is
// passed over, and one added is not visited. The routine's answer is not used.
void exobj_visit_all(ExobjWalkProc routine, void* data);
// Sends the step message to the object, which loses the stepping flag when it answers
// nonzero. Answers whether it still steps.
bool exobj_step(uint8_t* object);
// The stepping half of the motion task: every live object with the stepping flag gets
// message 15 and loses the flag when it answers nonzero. Answers whether any object is
// still stepping.
[[nodiscard]] int exobj_step_objects();
// The interval of the motion task in milliseconds.
constexpr int32_t EXOBJ_STEP_INTERVAL = 1;
// Whether a walk or a find holds the list now (the screen update waits for it).
[[nodiscard]] bool exobj_walking();
// The topmost object hit at the point; with a start object (start_icon not 0) the next
// hit below it, never one of the screen plane. 1 when one was hit.
int exobj_hit_test(win::POINT point, NodeId start_icon, int16_t start_kind, NodeId* out_icon, int16_t* out_kind);

// --- saving and restoring ----------------------------------------------------------------
// Before the presentation list is saved: the class slot becomes the table index and the
// handler is cleared.
void exobj_before_save(uint8_t* object);
// After restore: a record without handler that holds a trailer of a class whose records
// have its size becomes an engine object again; every other record gets the base handler
// and is marked erased.
void exobj_after_restore(uint8_t* record);

// A shared step of class procedures: for message 11 (move) the target rect becomes the
// object's own rect centred on the target's centre.
void exobj_recentre_move(uint8_t* object, int16_t message, DisplayMessage* block);

// The OLE display object inside the icon's kind-0 object; none when there is none.
[[nodiscard]] uint8_t* exole_find_object(NodeId icon);
