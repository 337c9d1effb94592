// Motion: a Motion icon moves the engine object of another icon to an offset, to the end
// of a path, to a calculated place on a path or a line, or in an area. A motion that
// takes time is animated by the motion task (engine task kind 2) against a pausable
// timer; one that takes none is applied at once. A perpetual motion registers triggers
// (kind 6) and moves again whenever what its settings depend on changes. An object the
// user drags is held here to its path or its rectangle. Fractions are 16.16 fixed point,
// 0x10000 being the whole way.
//
// The motion block of an engine object (136 bytes of its trailer, little endian):
//   moving record: 0 i32 duration in ms; 4 the pausable timer (6 bytes); 10 u16 0;
//     12 i32 start fraction; 16 i32 end fraction; 20 i32 current fraction; 24 i32 the
//     path (an id of this module, 0 none); 28 i32 flags (bit 0: a perpetual motion that
//     loops); 32 i32 the Motion icon that moves the object.
//   position record, 40 bytes at 36: 36 i32 the Motion icon that placed the object last;
//     40 i32 its last fraction; the rest 0.
//   drag record, 52 bytes at 76: 76 i32 mode (0 free, 1 on a path, 2 in a rectangle);
//     80 i32 dx, 84 i32 dy (the object's centre less the press point); 88 i32 left,
//     92 top, 96 right, 100 bottom (the rectangle of mode 2); 104 i32 an end of the
//     path reached; 108 i32 the drag path (an id of this module, 0 none); 112 i32 the
//     segment of the path last tracked; 116 i32 x, 120 i32 y the centre where the drag
//     began; 124 i32 0. 8 bytes at 128: 0.
// The path of a moving or dragged object lives in this module while the object lives;
// when the presentation list is saved a moving object writes it as its saved block 2
// (the path's stored point block) and reads it back on restore. A drag ends with the
// press that made it, so a restored dragged object is idle.
#pragma once

#include "base/clk.h"
#include "base/fix.h"
#include "base/layout.h"
#include "platform/win.h"
#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

struct Value;

// Motion types (flag query 5 of a Motion icon).
enum : int {
    EXMOT_OFFSET = 0,
    EXMOT_PATH_END = 1,
    EXMOT_PATH_POSITION = 2,
    EXMOT_LINE = 3,
    EXMOT_AREA = 4,
};
// Beyond-range modes.
enum : int { EXMOT_STOP_AT_ENDS = 0, EXMOT_LOOP = 1, EXMOT_NO_LIMIT = 2 };

// Property items and expression slots of Motion icons; displays placed on a path or in
// an area read the same ones.
constexpr uint16_t EXMOT_TARGET_ITEM = 12;
constexpr uint16_t EXMOT_PATH_ITEM = 15;
constexpr uint16_t EXMOT_AREA_ITEM = 16;
// The target item: the number of the icon in its world (0 for none), the kind of its
// object and an offset from it.
struct MotionTargetItem {
    uint16_t icon_number;
    int16_t kind, dx, dy;
};
inline constexpr auto EXMOT_TARGET_LAYOUT = layout::table<MotionTargetItem, 8>(
    layout::u16("icon_number", 0, &MotionTargetItem::icon_number), layout::s16("kind", 2, &MotionTargetItem::kind),
    layout::s16("dx", 4, &MotionTargetItem::dx), layout::s16("dy", 6, &MotionTargetItem::dy));
constexpr uint16_t EXMOT_RATE_SLOT = 1012;
constexpr uint16_t EXMOT_LAYER_SLOT = 1013;
constexpr uint16_t EXMOT_CONDITION_SLOT = 1024;
constexpr uint16_t EXMOT_VALUE_X = 1025;
constexpr uint16_t EXMOT_VALUE_Y = 1026;
constexpr uint16_t EXMOT_START_X = 1027;
constexpr uint16_t EXMOT_START_Y = 1028;
constexpr uint16_t EXMOT_END_X = 1029;
constexpr uint16_t EXMOT_END_Y = 1030;

constexpr uint32_t EXMOT_FLAG_LOOP = 1;
// The saved block number of a moving object's path.
constexpr int32_t EXMOT_SAVED_PATH = 2;

struct MotionState {
    int32_t duration = 0;
    PausableTimer timer{};
    Fixed start = 0;
    Fixed end = 0;
    Fixed current = 0;
    int32_t path = 0;
    uint32_t flags = 0;
    NodeId mover = 0;       // the Motion icon moving the object
    NodeId placed_by = 0;   // the Motion icon that placed it last
    Fixed last_fraction = 0;
};
// The moving record at the start of an object's motion block.
constexpr unsigned EXMOT_MOVING_SIZE = 44;
inline constexpr auto EXMOT_MOVING_LAYOUT = layout::table<MotionState, EXMOT_MOVING_SIZE>(
    layout::s32("duration", 0, &MotionState::duration), layout::nested("timer", 4, &MotionState::timer, CLK_TIMER_LAYOUT),
    layout::s32("start", 12, &MotionState::start), layout::s32("end", 16, &MotionState::end),
    layout::s32("current", 20, &MotionState::current), layout::s32("path", 24, &MotionState::path),
    layout::u32("flags", 28, &MotionState::flags), layout::u32("mover", 32, &MotionState::mover),
    layout::u32("placed_by", 36, &MotionState::placed_by), layout::s32("last_fraction", 40, &MotionState::last_fraction));

// Drag modes.
enum : int32_t { EXMOT_DRAG_FREE = 0, EXMOT_DRAG_PATH = 1, EXMOT_DRAG_RECT = 2 };

struct DragState {
    int32_t mode = EXMOT_DRAG_FREE;
    int32_t dx = 0, dy = 0;
    win::RECT limits{};
    int32_t end_reached = 0;
    int32_t path = 0;
    int32_t segment = 0;
    win::POINT from{};
};
// The drag record, after the moving and position records of the motion block.
constexpr unsigned EXMOT_DRAG_AT = 76;
constexpr unsigned EXMOT_DRAG_SIZE = 52;
inline constexpr auto EXMOT_DRAG_LAYOUT = layout::table<DragState, EXMOT_DRAG_SIZE>(
    layout::s32("mode", 0, &DragState::mode), layout::s32("dx", 4, &DragState::dx), layout::s32("dy", 8, &DragState::dy),
    layout::nested("limits", 12, &DragState::limits, layout::RECT_LAYOUT),
    layout::s32("end_reached", 28, &DragState::end_reached), layout::s32("path", 32, &DragState::path),
    layout::s32("segment", 36, &DragState::segment), layout::nested("from", 40, &DragState::from, layout::POINT_LAYOUT));

void exmot_decode(const uint8_t* block, MotionState* out);
void exmot_encode(const MotionState& state, uint8_t* block);

// Starts the Motion icon's motion; answers 1 when the kernel must wait for its end.
int exmot_start(NodeId icon);
// (value - start) / (end - start) of three expression slots as 16.16; 0x10000 when start
// equals end. The start and end values are given back.
Fixed exmot_fraction(NodeId icon, uint16_t value_slot, uint16_t start_slot, uint16_t end_slot, double* out_start,
                     double* out_end);
// a + f x (b - a), rounded to the nearest integer.
[[nodiscard]] int32_t exmot_interpolate(Fixed fraction, int32_t a, int32_t b);
// The fraction within the beyond-range mode: clamped to 0..0x10000, wrapped into
// 0..0xFFFF, or left.
Fixed exmot_limit(Fixed fraction, int mode);
// The time in ms from fraction `from` to `to`: the rate in seconds, or with the icon's
// rate-is-speed option the rate in seconds per 72 pixels of the path's length.
[[nodiscard]] int32_t exmot_duration(NodeId icon, double rate, Fixed from, Fixed to, int32_t length);
// Engine task kind 2: moves every moving object one step; answers whether anything moved
// or stepped.
int exmot_step_task(int32_t icon, int32_t value);
// Moves the object's centre to the point.
void exmot_move_object(uint8_t* object, win::POINT point);
// Trigger kind 6.
void exmot_on_trigger(NodeId icon, int16_t property, Value* value);
void exmot_get_motion(const uint8_t* object, MotionState* out);
// Stores a moving record: the object moves (state 0) from now on.
void exmot_set_moving(uint8_t* object, const MotionState& state);
// Ends the object's motion where it is: its path is freed and it becomes idle.
void exmot_stop(uint8_t* object);
// Moves the icon's object of the kind so that its centre is at the point: over the
// duration (ms) on a straight path, or at once when it is 0.
void exmot_move_icon_object(NodeId icon, int16_t kind, win::POINT point, int32_t duration);

// --- dragging ------------------------------------------------------------------------------

void exmot_get_drag(const uint8_t* object, DragState* out);
// Stores the drag record and makes the object draggable (motion state 1, raised to the
// middle plane); a previous drag path other than the record's is freed.
void exmot_set_drag(uint8_t* object, const DragState& drag);
// Starts a drag of the icon's object pressed at the point. A display of an icon movable
// within limits is held to its path (item 15) or its area (item 16) by its position
// mode. False when the object does not exist.
[[nodiscard]] bool exmot_start_drag(NodeId icon, int16_t kind, win::POINT press);
// Where the object's centre goes for the pointer at the point: the point moved by the
// drag's offset, held to the path (an end reached is noted) or clamped to the rectangle.
win::POINT exmot_constrain(DragState* drag, win::POINT point);
// The fraction of the drag path at a point on it; 0 for other modes.
Fixed exmot_drag_fraction(DragState* drag, win::POINT point);
// Moves every dragged object for the pointer at the point, then steps the motion task.
void exmot_drag_all(win::POINT point);
// Ends every drag: an object held to a path keeps its fraction there; all become idle.
void exmot_stop_drags();
// Ends the drags of a release: answers whether the icon's object still exists, with the
// centre of its bounds as the drop point. When the object moved from where the drag
// began, ObjectMoved becomes the icon's title.
[[nodiscard]] bool exmot_end_drag(NodeId icon, int16_t kind, win::POINT* drop);
// Places a dropped object that a target area matched: mode 1 back where its drag began
// over 1.5 s (the screen kept up to date until it is there), mode 2 at once to the
// area's centre, mode 0 where it was dropped.
void exmot_place_dropped(NodeId icon, int16_t kind, int mode, const win::RECT& area);

// The engine objects' own handling of motion, called by their wrapper procedure for
// messages 12 (the path is freed), 27 (a moving object stops), 104 (the timer pauses or
// resumes), 105 and 106 (the path is saved and restored).
void exmot_object_message(uint8_t* object, int16_t message, DisplayMessage* block);

// The point of a Display icon placed on a path (item 15 at the fraction of slots 1025,
// 1027 and 1029) or in an area (item 16 at the fractions of 1025-1030), from its
// position mode (2 or 4); false for another mode.
[[nodiscard]] bool exmot_display_place(NodeId icon, int mode, win::POINT* out);

// Messages of execution module 12 that concern motion: at program start the motion task,
// the motion triggers and the system variables of moved objects (PathPosition, PositionX,
// PositionY, Moving, Animating, Dragging, Movable) are installed; pausing the run stops the motion
// task, resuming it and the window's first showing schedule it again.
void exmot_window_message(int32_t message);
