/*
 * Moves display objects, either along a path over time or at once, and lets the pointer drag them
 * freely, along a path or inside a rectangle. Each object's motion block holds a moving record and
 * a drag record, and these name their paths by id in one shared map. A start works out the path,
 * the fractions and the duration, writes the record and schedules the motion task; each run of the
 * task then places the objects by elapsed time and, at the end, signals the event and resumes the
 * waiting icon. Triggers restart or adjust a running motion, and the system variables read the
 * same records.
 */
#include "engine/exmot.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "engine/exbtn.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exitems.h"
#include "engine/exk.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exvdo.h"
#include "engine/exwind.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "present/curve.h"
#include "present/rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace {

using win::POINT;
using win::RECT;

constexpr NodeSelector kMotionType = nd_selector(0, 0, 0, 5);
constexpr NodeSelector kConcurrency = nd_selector(2, 0, 2, 0x0C);
constexpr NodeSelector kBeyond = nd_selector(2, 0, 0, 0x03);
constexpr NodeSelector kRateIsSpeed = nd_selector(2, 1, 7, 0x80);

enum : int { kWait = 0, kConcurrent = 1 };

// How often the motion task steps, in ms.
constexpr int32_t kStepInterval = 10;

// Trigger events.
constexpr int kEventMotion = 4;
constexpr int kEventDisplay = 5;

// The paths of moving objects, by the id their motion block holds.
std::map<int32_t, Path> paths;
// The id the next kept path tries first; 0 is left out because a block with path 0 has no path.
int32_t next_path = 1;

namespace {
void reset_process_state() {
    paths.clear();
    next_path = 1;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Takes over the path and returns the id to store in a motion block. Ids still in the map are
// skipped, so a new path cannot replace one that another object is using.
int32_t keep_path(Path&& path) {
    while (!next_path || paths.count(next_path)) ++next_path;
    const int32_t id = next_path++;
    paths[id] = std::move(path);
    return id;
}

// Gives null for 0 and for ids no longer kept. The pointer goes into the map's own entry, so it
// holds until that path is freed, even when other paths are added.
Path* path_of(int32_t id) {
    auto it = paths.find(id);
    return it == paths.end() ? nullptr : &it->second;
}

// Freeing 0 or an id that is already gone does nothing, so callers free without asking first. They
// must still clear the id in the block, because a later path could be given the same number.
void free_path(int32_t id) {
    if (id) paths.erase(id);
}

// Settings of 2 and above are perpetual; 0 and 1 are the waiting and the concurrent motion.
bool is_perpetual(NodeId icon) { return nd_property(icon, kConcurrency) >= 2; }

bool has_expression(NodeId icon, uint16_t slot) { return nd_group_item_find(icon, slot, nullptr) != nullptr; }

// The target of a Motion icon: item 12, {u16 icon number, u16 object kind, i16 dx, i16 dy}.
struct Target {
    // Icon 0 means that there is no target; callers test it before they use the kind.
    NodeId icon = 0;
    int16_t kind = 0;
    int16_t dx = 0;
    int16_t dy = 0;
};

Target target_of(NodeId icon) {
    Target t;
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, EXMOT_TARGET_ITEM, &length);
    if (!item) return t;
    // An item shorter than its 8 bytes, or one with icon number 0, leaves the target empty. The
    // item is released below in either case.
    if (length >= 8) {
        const MotionTargetItem stored = EXMOT_TARGET_LAYOUT.read(item);
        if (stored.icon_number) {
            // The item stores a bare icon number; the full id takes its world from the Motion icon
            // itself.
            t.icon = nd_id(nd_world_of(icon), stored.icon_number);
            t.kind = stored.kind;
            t.dx = stored.dx;
            t.dy = stored.dy;
        }
    }
    nd_group_item_release(icon, EXMOT_TARGET_ITEM, 0, item);
    return t;
}

// The icon's stored path (item 15); an empty path when it has none or the item is not
// whole records.
Path stored_path(NodeId icon) {
    Path p;
    curve_init(&p);
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, EXMOT_PATH_ITEM, &length);
    if (!item) return p;
    curve_set_points(&p, item, length);
    nd_group_item_release(icon, EXMOT_PATH_ITEM, 0, item);
    return p;
}

// The line or area of item 16, {x0, y0, x1, y1}.
bool stored_area(NodeId icon, int32_t* v) {
    // The four numbers are written only when the item is long enough, so on false the caller's
    // array stays as it was and must not be read.
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, EXMOT_AREA_ITEM, &length);
    if (!item) return false;
    const bool ok = length >= 8;
    if (ok) {
        const win::RECT area = EXITEM_RECT_LAYOUT.read(item);
        v[0] = area.left;
        v[1] = area.top;
        v[2] = area.right;
        v[3] = area.bottom;
    }
    nd_group_item_release(icon, EXMOT_AREA_ITEM, 0, item);
    return ok;
}

// Builds a straight path for moves that have no stored one. The coordinates are narrowed to 16
// bits, and the update at the end readies the path for the look-ups that follow.
Path two_points(POINT from, POINT to) {
    Path p;
    curve_init(&p);
    curve_insert_point(&p, 1, static_cast<int16_t>(from.x), static_cast<int16_t>(from.y), 0);
    curve_insert_point(&p, 2, static_cast<int16_t>(to.x), static_cast<int16_t>(to.y), 0);
    curve_update(&p);
    return p;
}

POINT centre_of(const uint8_t* object) {
    RECT r = dob_bounds(object);
    return rect_get_center(&r);
}

// The point on the line or in the area of item 16 at the icon's calculated fractions.
bool area_point(NodeId icon, bool area, int beyond, POINT* out) {
    int32_t v[4];
    // Without a stored item the output keeps what the caller put there; exmot_start relies on this
    // and fills it with the object's present centre.
    if (!stored_area(icon, v)) return false;
    const Fixed fx = exmot_limit(exmot_fraction(icon, EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X, nullptr, nullptr), beyond);
    // On a line one fraction serves both axes. With the item {10, 20, 110, 40} and a fraction of
    // one half the point is (60, 30); in an area the vertical fraction is calculated from its own
    // settings.
    Fixed fy = fx;
    if (area) fy = exmot_limit(exmot_fraction(icon, EXMOT_VALUE_Y, EXMOT_START_Y, EXMOT_END_Y, nullptr, nullptr), beyond);
    *out = {exmot_interpolate(fx, v[0], v[2]), exmot_interpolate(fy, v[1], v[3])};
    return true;
}

void register_trigger(NodeId icon, uint16_t slot, uint16_t flags = 0) {
    // A slot without an expression cannot change, so it gets no trigger.
    if (has_expression(icon, slot)) extrig_add(EXTRIG_MOTION, icon, static_cast<int16_t>(slot), flags);
}

// Registers the settings that can redirect a perpetual motion while the piece runs. The value
// settings depend on the type, while rate and layer are watched for each type. The condition of a
// path-end motion is registered by exmot_start instead, since it is also used by motions that are
// not perpetual.
void register_perpetual_triggers(NodeId icon, int type) {
    static const uint16_t on_path[] = {EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X};
    static const uint16_t in_area[] = {EXMOT_VALUE_Y, EXMOT_START_Y, EXMOT_END_Y, EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X};
    if (type == EXMOT_PATH_POSITION || type == EXMOT_LINE)
        for (uint16_t s : on_path) register_trigger(icon, s);
    if (type == EXMOT_AREA)
        for (uint16_t s : in_area) register_trigger(icon, s);
    register_trigger(icon, EXMOT_RATE_SLOT);
    register_trigger(icon, EXMOT_LAYER_SLOT);
}

void apply_layer(NodeId motion, const Target& t) {
    // Without a layer expression the object keeps the layer it has.
    if (!has_expression(motion, EXMOT_LAYER_SLOT)) return;
    exobj_set_layer(t.icon, t.kind, exdisp_clamp_layer(t.icon, exeval_get_int(motion, EXMOT_LAYER_SLOT, 0)), 2);
}

void raise(uint8_t* object) { exobj_set_visibility(object, DOB_LAYER_MIDDLE); }

// Does nothing while the piece is paused; the resume message schedules the task then.
void schedule_task() {
    if (!exk_paused()) extask_schedule(EXTASK_MOTION, 0, 0, kStepInterval);
}

// The fraction of the way at the moving record's time; true when the motion has ended.
bool fraction_now(MotionState* s, Fixed* out) {
    const uint32_t elapsed = clk_timer_elapsed(&s->timer);
    // The elapsed share in 16.16 form: 250 ms of 1000 give 0x4000, a quarter. The shift is done in
    // 64 bits so that long times do not overflow. A duration of 0 counts as the whole way, which
    // also avoids dividing by it.
    int64_t t = s->duration > 0 ? (static_cast<int64_t>(elapsed) << 16) / s->duration : FIX_ONE;
    bool ended = false;
    if (t >= FIX_ONE) {
        // A looping motion starts its timer again and goes on from the beginning. The timer lies
        // in the caller's copy of the record, so the caller has to write the record back.
        if (s->flags & EXMOT_FLAG_LOOP) {
            clk_timer_control(&s->timer, CLK_START);
            t = 0;
        } else {
            ended = true;
            t = FIX_ONE;
        }
    }
    // The share of time is mapped onto the part of the path in use: a quarter of the time between
    // 0x8000 and 0x10000 gives 0xA000.
    const Fixed f = static_cast<Fixed>(t);
    *out = s->start == 0 && s->end == FIX_ONE ? f : exmot_interpolate(f, s->start, s->end);
    return ended;
}

// What is needed to report an ended motion once the visit of the objects is over. The mover is
// copied here because the object's own record loses it at once.
struct Finished {
    NodeId mover;
    NodeId target;
    int16_t kind;
};

struct StepWork {
    std::vector<Finished> finished;
    bool busy = false;
};

// Handles one object of a task run: moves it if it is moving, then steps it if it steps itself.
// Either one marks the run as busy. Events and waiting icons are left to exmot_step_task, so
// nothing here resumes an icon during the visit.
int step_object(uint8_t* object, void* data) {
    auto* work = static_cast<StepWork*>(data);
    if (exobj_motion_state(object) == EXOBJ_MOVING) {
        MotionState s;
        exmot_get_motion(object, &s);
        Fixed f = 0;
        const bool ended = fraction_now(&s, &f);
        s.current = f;
        // With no path under the id the object stays in place, but its time still runs out and the
        // motion ends normally.
        if (Path* p = path_of(s.path)) exmot_move_object(object, curve_get_point_at(p, f));
        work->busy = true;
        if (ended) {
            // The end is kept as the last fraction, from which a later path-position motion of the
            // same icon starts and which PathPosition reads once the object is idle.
            s.last_fraction = s.end;
            work->finished.push_back({s.mover, exobj_icon(object), exobj_kind(object)});
            free_path(s.path);
            s.path = 0;
            s.mover = 0;
            exmot_encode(s, exobj_motion_block(object));
            exobj_set_motion_state(object, EXOBJ_IDLE);
            // Puts the object back on its own plane, undoing the raise from when the motion began.
            exobj_set_visibility(object, exobj_plane(object));
        } else {
            exmot_encode(s, exobj_motion_block(object));
        }
    }
    // Stepped after the move, so that a movie that follows its object's motion sees the
    // motion's end in the same run.
    if (exobj_stepping(object)) {
        work->busy = true;
        exobj_step(object);
    }
    return 1;
}

// Moves the object along a path over the duration (ms), or at once when it takes no
// time. The moving record names the Motion icon (0 for none).
void begin_moving(uint8_t* object, Path&& path, Fixed from, Fixed to, int32_t duration, NodeId mover, uint32_t flags) {
    // The record is read from the block rather than passed in, so the fields not set below, such
    // as the placing icon, carry over. A caller that changes one of them has to encode it first.
    MotionState s;
    exmot_get_motion(object, &s);
    // A motion that replaces a running one gives up that one's path here; otherwise its entry
    // would stay in the map with no block naming it.
    free_path(s.path);
    s.duration = duration;
    s.start = from;
    s.end = to;
    s.current = from;
    s.flags = flags;
    s.mover = mover;
    clk_timer_control(&s.timer, CLK_START);
    s.path = keep_path(std::move(path));
    exmot_set_moving(object, s);
}

int32_t rate_duration(NodeId icon, Fixed from, Fixed to, int32_t length) {
    return exmot_duration(icon, exeval_get_real(icon, EXMOT_RATE_SLOT, 0), from, to, length);
}

// A truth from a trigger's value.
bool truth_of(const Value* value) {
    // Works on a copy, so the trigger's own value keeps its form. A value that cannot be copied
    // counts as false.
    Value v{};
    if (ev_copy_value(&v, value) != 0) return false;
    const bool t = ev_get_truth(&v) != 0;
    ev_free_value(&v);
    return t;
}

} // namespace

// --- the motion block ----------------------------------------------------------------------

void exmot_decode(const uint8_t* b, MotionState* s) { EXMOT_MOVING_LAYOUT.decode(b, *s); }

void exmot_encode(const MotionState& s, uint8_t* b) {
    // The drag record after the moving and position records is the drag's own.
    std::memset(b, 0, EXMOT_DRAG_AT);
    EXMOT_MOVING_LAYOUT.encode(s, b);
}

void exmot_get_motion(const uint8_t* object, MotionState* out) {
    exmot_decode(exobj_trailer(object) + EXOBJ_MOTION_AT, out);
}

// Starts the motion described by a complete record. The record and the state are both in place
// before the task is scheduled, since the task skips objects that are not marked as moving and
// reads its path and times from the block.
void exmot_set_moving(uint8_t* object, const MotionState& s) {
    exmot_encode(s, exobj_motion_block(object));
    exobj_set_motion_state(object, EXOBJ_MOVING);
    DisplayMessage begins{};
    dob_send(object, DOB_MSG_REMEMBER, &begins);
    raise(object);
    schedule_task();
}

// Leaves the object where it is and frees its path. No event is signalled and no icon is resumed:
// a caller that must let a waiting icon go on has to read the mover before this call, because it
// is cleared here.
void exmot_stop(uint8_t* object) {
    MotionState s;
    exmot_get_motion(object, &s);
    free_path(s.path);
    s.path = 0;
    s.mover = 0;
    exmot_encode(s, exobj_motion_block(object));
    if (exobj_motion_state(object) != EXOBJ_IDLE) {
        exobj_set_motion_state(object, EXOBJ_IDLE);
        exobj_set_visibility(object, exobj_plane(object));
    }
}

void exmot_move_icon_object(NodeId icon, int16_t kind, POINT point, int32_t duration) {
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return;
    if (duration > 0) {
        // The mover is 0, so no Motion icon is resumed or reported when this motion ends.
        begin_moving(object, two_points(centre_of(object), point), 0, FIX_ONE, duration, 0, 0);
    } else {
        exmot_move_object(object, point);
    }
    // Each successful find is paired with an unlock, and the object pointer is not used after it.
    exobj_unlock();
    exwind_update_screen();
}

// --- dragging ------------------------------------------------------------------------------

namespace {

constexpr NodeSelector kMovability = nd_selector(2, 3, 6, 0xC0);
constexpr NodeSelector kLimitKind = nd_selector(0, 0, 0, 5);
constexpr int kMovableWithinLimits = 2;
constexpr int kLimitPath = 2;
constexpr int kLimitArea = 4;
// The system variable ObjectMoved, and the event of a changed variable.
constexpr uint16_t kObjectMoved = sysvar::ObjectMoved;
constexpr int kEventVariable = 1;
// How long a dropped object takes to go back where its drag began.
constexpr int32_t kPutBackMs = 1500;

void encode_drag(const DragState& d, uint8_t* b) {
    // Clears and writes the drag part alone, as exmot_encode does with the part before it, so
    // either record can be rewritten without losing the other.
    std::memset(b + EXMOT_DRAG_AT, 0, EXMOT_DRAG_SIZE);
    EXMOT_DRAG_LAYOUT.encode(d, b + EXMOT_DRAG_AT);
}

struct DragWalk {
    POINT point{};
};

int drag_object(uint8_t* object, void* data) {
    if (exobj_motion_state(object) != EXOBJ_DRAGGED) return 1;
    DragState d;
    exmot_get_drag(object, &d);
    const POINT to = exmot_constrain(&d, static_cast<DragWalk*>(data)->point);
    // The constraint moves the tracked segment on and may mark the end as reached, so the record
    // is written back for the next pointer position.
    encode_drag(d, exobj_motion_block(object));
    exmot_move_object(object, to);
    return 1;
}

// The icons of the objects whose drags ended go into the vector (when given).
int stop_drag(uint8_t* object, void* data) {
    if (exobj_motion_state(object) != EXOBJ_DRAGGED) return 1;
    DragState d;
    exmot_get_drag(object, &d);
    // An object dragged along its path remembers how far along it was dropped. It also names
    // itself as the placing icon, so that PathPosition takes its range from the display's own
    // start and end settings. This must come before the path is freed below.
    if (d.mode == EXMOT_DRAG_PATH && path_of(d.path)) {
        MotionState s;
        exmot_get_motion(object, &s);
        s.last_fraction = exmot_drag_fraction(&d, centre_of(object));
        s.placed_by = exobj_icon(object);
        exmot_encode(s, exobj_motion_block(object));
    }
    free_path(d.path);
    d.path = 0;
    // Only the path id has been cleared; the starting point stays in the record, and
    // exmot_end_drag and exmot_place_dropped still read it.
    encode_drag(d, exobj_motion_block(object));
    exobj_set_motion_state(object, EXOBJ_IDLE);
    exobj_set_visibility(object, exobj_plane(object));
    if (data) static_cast<std::vector<NodeId>*>(data)->push_back(exobj_icon(object));
    return 1;
}

} // namespace

void exmot_get_drag(const uint8_t* object, DragState* d) {
    EXMOT_DRAG_LAYOUT.decode(exobj_trailer(object) + EXOBJ_MOTION_AT + EXMOT_DRAG_AT, *d);
}

void exmot_set_drag(uint8_t* object, const DragState& d) {
    DragState old;
    exmot_get_drag(object, &old);
    // A record read from the object and set again may name the same path, which then has to be
    // kept.
    if (old.path != d.path) free_path(old.path);
    if (exobj_motion_state(object) == EXOBJ_MOVING) {
        // A moving object taken by the pointer stops, and a Motion icon waiting for it goes on.
        MotionState s;
        // Read before the stop, which clears the mover in the block.
        exmot_get_motion(object, &s);
        exmot_stop(object);
        if (s.mover) exk_resume_waiting(s.mover);
    }
    encode_drag(d, exobj_motion_block(object));
    exobj_set_motion_state(object, EXOBJ_DRAGGED);
    DisplayMessage begins{};
    dob_send(object, DOB_MSG_REMEMBER, &begins);
    raise(object);
    exk_services().signal_event(kEventMotion, exobj_icon(object));
}

// Prepares the drag limits, then marks the object as dragged. Limits apply to displays set to move
// within limits; when the stored path has no points or the area is missing, the drag keeps its
// default mode. False means that there is no such object.
bool exmot_start_drag(NodeId icon, int16_t kind, POINT press) {
    DragState d;
    Path path;
    curve_init(&path);
    if (kind == EXOBJ_KIND_DISPLAY && nd_property(icon, kMovability) == kMovableWithinLimits) {
        const int limit = nd_property(icon, kLimitKind);
        int32_t v[4];
        if (limit == kLimitPath) {
            path = stored_path(icon);
            if (path.count) d.mode = EXMOT_DRAG_PATH;
        } else if (limit == kLimitArea && stored_area(icon, v)) {
            d.mode = EXMOT_DRAG_RECT;
            // The corners may be stored in any order; they are sorted because the clamp in
            // exmot_constrain needs the low bound first.
            d.limits = RECT{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
        }
    }
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return false;
    d.from = centre_of(object);
    // The distance from the pointer to the centre is kept so that the object does not jump under
    // the pointer. A centre of (100, 80) pressed at (90, 85) gives 10 and -5, so a pointer at
    // (120, 100) puts the centre at (130, 95).
    d.dx = d.from.x - press.x;
    d.dy = d.from.y - press.y;
    if (d.mode == EXMOT_DRAG_PATH) {
        // Tracking starts on the segment nearest to where the object is.
        curve_update(&path);
        POINT on{};
        // Segments count from 1 here, so a search that gives less still starts on the first one.
        d.segment = std::max(curve_find_nearest(&path, d.from.x, d.from.y, &on), 1);
        d.path = keep_path(std::move(path));
    }
    exmot_set_drag(object, d);
    exobj_unlock();
    // An Interaction's buttons stay above its display while it is dragged.
    if (nd_type(icon) == ND_INTERACTION) exbtn_set_buttons_visibility(icon, DOB_LAYER_SCREEN);
    return true;
}

// Turns a pointer position into the centre the object may take. In path mode the result follows
// the path from the last segment; if the path is no longer kept, the plain position is returned.
// Other modes than path and rectangle do not limit it.
POINT exmot_constrain(DragState* d, POINT p) {
    POINT to{p.x + d->dx, p.y + d->dy};
    switch (d->mode) {
    case EXMOT_DRAG_PATH:
        if (Path* path = path_of(d->path)) {
            int segment = d->segment;
            // The wished position is copied because the tracking call writes its result into the
            // same variable it would otherwise be read from.
            const POINT wanted = to;
            if (curve_track_point(path, wanted.x, wanted.y, &segment, &to) != 1) d->end_reached = 1;
            d->segment = segment;
        }
        break;
    case EXMOT_DRAG_RECT:
        // The limits hold for the object's centre, so its edges may reach past the rectangle.
        to.x = std::clamp(to.x, d->limits.left, d->limits.right);
        to.y = std::clamp(to.y, d->limits.top, d->limits.bottom);
        break;
    default: break;
    }
    return to;
}

Fixed exmot_drag_fraction(DragState* d, POINT p) {
    Path* path = d->mode == EXMOT_DRAG_PATH ? path_of(d->path) : nullptr;
    // The tracked segment is passed along with the point; drags without a path give 0.
    return path ? curve_get_fraction_at(path, p.x, p.y, d->segment) : 0;
}

void exmot_drag_all(POINT point) {
    DragWalk walk{point};
    exobj_walk(drag_object, &walk, nullptr, nullptr);
    // Runs a step of the motion task directly, so objects that move by themselves go on while
    // another is dragged.
    exmot_step_task(0, 0);
    exwind_update_screen();
}

void exmot_stop_drags() {
    std::vector<NodeId> ended;
    exobj_walk(stop_drag, &ended, nullptr, nullptr);
    // The buttons and events are handled after the walk, from the collected ids, when the dragged
    // objects it visited are idle again.
    for (NodeId icon : ended) {
        if (nd_type(icon) == ND_INTERACTION) exbtn_restore_buttons_visibility(icon);
        exk_services().signal_event(kEventMotion, icon);
    }
}

// Ends all drags, then reports where this object came to rest. On false the object is gone and the
// drop point is not set.
bool exmot_end_drag(NodeId icon, int16_t kind, POINT* drop) {
    exmot_stop_drags();
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return false;
    DragState d;
    exmot_get_drag(object, &d);
    *drop = centre_of(object);
    // The starting point outlasted the end of the drag, so a press without movement can be told
    // apart; it leaves ObjectMoved and the placing icon alone.
    const bool moved = drop->x != d.from.x || drop->y != d.from.y;
    if (moved && kind == EXOBJ_KIND_DISPLAY && exobj_motion_state(object) == EXOBJ_IDLE) {
        // The object is no longer where a Motion icon placed it.
        MotionState s;
        exmot_get_motion(object, &s);
        // A display dragged along its own path was just named as its own placing icon when the
        // drag stopped, and that has to stay.
        if (s.placed_by != icon) s.placed_by = 0;
        exmot_encode(s, exobj_motion_block(object));
    }
    exobj_unlock();
    exwind_update_screen();
    if (moved) {
        char title[256];
        nd_title(icon, title, static_cast<int32_t>(sizeof title));
        Value v{};
        if (ev_make_text_value(&v, title)) {
            exvar_store_value(kObjectMoved, &v);
            ev_free_value(&v);
            exk_services().signal_event(kEventVariable, kObjectMoved);
        }
    }
    return true;
}

// Mode 2 centres the dropped object in the area at once, and mode 1 takes it back to where the
// drag began. Any other mode leaves it where it was dropped.
void exmot_place_dropped(NodeId icon, int16_t kind, int mode, const RECT& area) {
    uint8_t* object = icon ? exobj_find(icon, kind) : nullptr;
    if (!object) return;
    DragState d;
    exmot_get_drag(object, &d);
    // The drag record is already copied, and the move functions below find and unlock the object
    // for themselves.
    exobj_unlock();
    if (mode == 2) {
        RECT a = area;
        exmot_move_icon_object(icon, kind, rect_get_center(&a), 0);
        return;
    }
    if (mode != 1) return;
    exmot_move_icon_object(icon, kind, d.from, kPutBackMs);
    // The response is entered once the object is back: the motion runs to its end here,
    // and a clock that does not advance has it put there at the last step.
    auto moving = [&] {
        // Looked up anew each time, because a step of the task may erase the object; a missing
        // object counts as not moving.
        uint8_t* o = exobj_find(icon, kind);
        const bool m = o && exobj_motion_state(o) == EXOBJ_MOVING;
        if (o) exobj_unlock();
        return m;
    };
    // The limit is 1500 / 10 = 150, counted from 0, so at most 151 steps are run before the object
    // is put back directly.
    for (int32_t step = 0; step <= kPutBackMs / kStepInterval && moving(); ++step) {
        win::Sleep(kStepInterval);
        exmot_step_task(0, 0);
    }
    if (!moving()) return;
    if ((object = exobj_find(icon, kind))) {
        exmot_stop(object);
        exmot_move_object(object, d.from);
        exobj_unlock();
    }
    exwind_update_screen();
}

// --- fraction arithmetic -------------------------------------------------------------------

Fixed exmot_fraction(NodeId icon, uint16_t value_slot, uint16_t start_slot, uint16_t end_slot, double* out_start,
                     double* out_end) {
    // The defaults make an unset range 0 to 100. The range may also run backwards: a value of 80
    // between 100 and 0 gives 0.2. The result is not limited here; callers pass it through
    // exmot_limit.
    const double value = exeval_get_real(icon, value_slot, 0);
    const double start = exeval_get_real(icon, start_slot, 0);
    const double end = exeval_get_real(icon, end_slot, 100);
    if (out_start) *out_start = start;
    if (out_end) *out_end = end;
    // An empty range counts as the end of the way and avoids a division by zero.
    if (start == end) return FIX_ONE;
    return fix_from_double((value - start) / (end - start));
}

int32_t exmot_interpolate(Fixed f, int32_t a, int32_t b) {
    // The span is multiplied in 64 bits: wide spans and fractions beyond the ends do not
    // wrap.
    const int64_t d = (static_cast<int64_t>(b) - a) * f;
    int64_t r;
    // A falling span is turned positive before it is rounded, so halves round away from the start
    // in both directions: halfway from 0 to 5 is 3, and halfway from 0 to -5 is -3. Shifting the
    // negative product directly would give -2.
    if (d < 0) r = a - ((static_cast<int64_t>(f) * (static_cast<int64_t>(a) - b) + 0x8000) >> 16);
    else r = a + ((d + 0x8000) >> 16);
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

Fixed exmot_limit(Fixed f, int mode) {
    switch (mode) {
    case EXMOT_STOP_AT_ENDS: return std::clamp<Fixed>(f, 0, FIX_ONE);
    // Keeps the part after the point: 1.25 becomes 0.25, and -0.25 becomes 0.75. Exactly 1 is left
    // alone, so the end of the way can still be reached.
    case EXMOT_LOOP: return f < 0 || f > FIX_ONE ? (f & 0xFFFF) : f;
    default: return f;
    }
}

int32_t exmot_duration(NodeId icon, double rate, Fixed from, Fixed to, int32_t length) {
    double ms;
    if (nd_property(icon, kRateIsSpeed)) {
        // As a speed, the rate is the seconds taken for 72 units of path length, applied to the
        // part actually travelled. At a rate of 0.5, half of a path of length 288 is 144, which
        // takes 1000 ms.
        const int64_t span = std::llabs(static_cast<int64_t>(to) - from) * length;
        const int64_t pixels = (span + 0x8000) >> 16;
        ms = rate * static_cast<double>(pixels) * 1000.0 / 72.0;
    } else {
        ms = rate * 1000.0;
    }
    // Written as a negated test so that a rate that is not a number also gives 0. Callers take 0
    // as a move without a duration.
    if (!(ms > 0)) return 0;
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
}

// --- starting a motion ---------------------------------------------------------------------

int exmot_start(NodeId icon) {
    // Returns 1 when a motion has begun that the flow is to wait for, in which case the icon is
    // resumed through the record's mover when the motion ends or is broken off. Each other outcome
    // returns 0: no target, a false condition, a move made at once or a motion that runs
    // alongside.
    const Target t = target_of(icon);
    if (!t.icon || !exobj_exists(t.icon, t.kind)) {
        // Without an object to move, the start and the finish are still both reported, so whoever
        // follows the events sees a complete pair.
        experm_notify_event(1, ND_MOTION, static_cast<int32_t>(icon));
        experm_notify_event(2, ND_MOTION, static_cast<int32_t>(icon));
        return 0;
    }
    const int type = nd_property(icon, kMotionType);
    const bool perpetual = is_perpetual(icon);
    const int beyond = nd_property(icon, kBeyond);

    if (type == EXMOT_PATH_END && has_expression(icon, EXMOT_CONDITION_SLOT)) {
        const bool holds = exeval_get_bool(icon, EXMOT_CONDITION_SLOT, true);
        // A perpetual motion watches its condition even when it is false now, since the trigger is
        // what starts it later. Other motions are watched only once they have been allowed to
        // start.
        if (perpetual || holds) register_trigger(icon, EXMOT_CONDITION_SLOT, EXTRIG_TRUTH);
        if (!holds) return 0;
    }
    if (perpetual) register_perpetual_triggers(icon, type);

    uint8_t* object = exobj_find(t.icon, t.kind);
    if (!object) return 0;
    MotionState s;
    exmot_get_motion(object, &s);
    const POINT from = centre_of(object);
    const RECT bounds = dob_bounds(object);
    // The settings are evaluated with the object unlocked. The pointer is not used past this
    // point, and the object is found again below, where it may turn out to be gone.
    exobj_unlock();

    Path path;
    curve_init(&path);
    Fixed start = 0, end = FIX_ONE;
    switch (type) {
    case EXMOT_OFFSET: {
        RECT to = bounds;
        win::OffsetRect(&to, t.dx, t.dy);
        path = two_points(from, rect_get_center(&to));
        break;
    }
    case EXMOT_PATH_END:
    case EXMOT_PATH_POSITION:
        path = stored_path(icon);
        // If this icon placed the object, a path position goes on from the last fraction instead
        // of the path's beginning. With 0.25 reached before and 0.75 wanted now, it covers just
        // the half between them.
        if (s.placed_by == icon) start = s.last_fraction;
        if (type == EXMOT_PATH_END) {
            start = 0;
        } else {
            end = exmot_limit(exmot_fraction(icon, EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X, nullptr, nullptr), beyond);
        }
        break;
    case EXMOT_LINE:
    case EXMOT_AREA: {
        POINT to = from;
        area_point(icon, type == EXMOT_AREA, beyond, &to);
        path = two_points(from, to);
        break;
    }
    default: break;
    }

    object = exobj_find(t.icon, t.kind);
    if (!object) return 0;
    // With fewer than two points there is no way to go; a motion already running on the object is
    // stopped too.
    if (path.count < 2) {
        exmot_stop(object);
        exobj_unlock();
        return 0;
    }
    curve_update(&path);
    const int32_t duration = rate_duration(icon, start, end, path.total);
    experm_notify_event(1, ND_MOTION, static_cast<int32_t>(icon));
    if (duration > 0 && start != end) {
        // Written to the block before the motion begins, because begin_moving reads the record
        // afresh and the change in the local copy would be lost.
        s.placed_by = icon;
        exmot_encode(s, exobj_motion_block(object));
        // Only a perpetual motion to the end of a path goes round by time. For the other types the
        // loop setting has already been applied to the calculated fraction.
        const uint32_t flags = perpetual && beyond == EXMOT_LOOP && type == EXMOT_PATH_END ? EXMOT_FLAG_LOOP : 0;
        begin_moving(object, std::move(path), start, end, duration, icon, flags);
        exobj_unlock();
        apply_layer(icon, t);
        exwind_update_screen();
        // Concurrent and perpetual motions let the flow go on at once.
        return nd_property(icon, kConcurrency) == kWait ? 1 : 0;
    }
    if (perpetual && type >= EXMOT_PATH_POSITION) raise(object);
    const POINT to = curve_get_point_at(&path, end);
    // Read again so that the record written back starts from what the block holds now.
    exmot_get_motion(object, &s);
    if (type == EXMOT_PATH_POSITION) s.last_fraction = end;
    s.placed_by = icon;
    exmot_encode(s, exobj_motion_block(object));
    exmot_move_object(object, to);
    exobj_unlock();
    if (perpetual && type >= EXMOT_PATH_POSITION) apply_layer(icon, t);
    exwind_update_screen();
    experm_notify_event(2, ND_MOTION, static_cast<int32_t>(icon));
    return 0;
}

// --- the motion task -----------------------------------------------------------------------

int exmot_step_task(int32_t, int32_t) {
    // One pass moves the moving objects and steps the objects that step themselves
    // (movies), which share the task's kind: each gets one step a run. A step may
    // restack or erase objects, which the visit of every object allows.
    StepWork work;
    exobj_visit_all(step_object, &work);
    // Ended motions are reported after every object has been visited. For each one the event comes
    // first, then the object's layer is applied, and the waiting icon is resumed last.
    for (const Finished& f : work.finished) {
        exk_services().signal_event(kEventMotion, f.target);
        exobj_apply_icon_layer(f.target, f.kind);
        if (f.mover) {
            exk_resume_waiting(f.mover);
            experm_notify_event(2, ND_MOTION, static_cast<int32_t>(f.mover));
        }
    }
    if (work.busy) exwind_update_screen();
    return work.busy ? 1 : 0;
}

// Centres the object on the point. An object already there is left alone, with no redrawing and no
// event.
void exmot_move_object(uint8_t* object, POINT point) {
    RECT r = dob_bounds(object);
    const POINT centre = rect_get_center(&r);
    if (centre.x == point.x && centre.y == point.y) return;
    rect_center_on(point, &r);
    DisplayMessage before{};
    // The same message goes out before and after the rectangle changes, so that both the old and
    // the new place are taken into account.
    dob_send(object, DOB_MSG_ADD_ERASE, &before);
    DisplayMessage move{};
    move.rect = r;
    dob_send(object, DOB_MSG_SET_RECT, &move);
    DisplayMessage after{};
    dob_send(object, DOB_MSG_ADD_ERASE, &after);
    exk_services().mark_event(kEventDisplay, exobj_icon(object));
    exvdo_track_overlay_object(exobj_icon(object), exobj_kind(object));
}

// --- triggers ------------------------------------------------------------------------------

void exmot_on_trigger(NodeId icon, int16_t property, Value* value) {
    // A changed setting either adjusts the motion under way or starts the icon again. The object
    // is unlocked before each call that looks it up for itself, so every branch has its own
    // unlock.
    const Target t = target_of(icon);
    uint8_t* object = t.icon ? exobj_find(t.icon, t.kind) : nullptr;
    if (!object) return;
    MotionState s;
    exmot_get_motion(object, &s);
    // True only when this icon's own motion is the one under way; the object may be moving for
    // another icon.
    const bool running = exobj_motion_state(object) == EXOBJ_MOVING && s.mover == icon;
    if (property == EXMOT_CONDITION_SLOT) {
        const bool holds = truth_of(value);
        if (!is_perpetual(icon)) {
            // A motion that is not perpetual starts again each time its condition becomes
            // true, until it turns false.
            exobj_unlock();
            if (holds) exmot_start(icon);
            else extrig_remove_property(icon, EXMOT_CONDITION_SLOT);
            return;
        }
        if (running && s.placed_by == icon) {
            // A perpetual motion that loops goes round again only while its condition holds.
            if (holds && nd_property(icon, kBeyond) == EXMOT_LOOP) s.flags |= EXMOT_FLAG_LOOP;
            else s.flags &= ~EXMOT_FLAG_LOOP;
            exmot_encode(s, exobj_motion_block(object));
            exobj_unlock();
            return;
        }
        exobj_unlock();
        if (holds) exmot_start(icon);
        return;
    }
    if (!running || s.placed_by != icon) {
        exobj_unlock();
        exmot_start(icon);
        return;
    }
    switch (property) {
    case EXMOT_RATE_SLOT: {
        // The part of the way already done is kept: the elapsed time scales with the new
        // duration.
        Path* p = path_of(s.path);
        const int32_t duration = rate_duration(icon, s.start, s.end, p ? p->total : 0);
        if (duration > 0 && s.duration > 0) {
            const uint64_t elapsed = clk_timer_elapsed(&s.timer);
            // With 400 of 1000 ms gone and a new duration of 500, the timer is set to 200: still
            // 0.4 of the way, so the object does not jump. The product is formed in 64 bits.
            clk_timer_set_elapsed(&s.timer, static_cast<uint32_t>(elapsed * static_cast<uint64_t>(duration) / s.duration));
            s.duration = duration;
            exmot_encode(s, exobj_motion_block(object));
        }
        exobj_unlock();
        return;
    }
    case EXMOT_LAYER_SLOT:
        exobj_unlock();
        apply_layer(icon, t);
        return;
    default:
        exobj_unlock();
        exmot_start(icon);
        return;
    }
}

// --- the engine objects' messages ----------------------------------------------------------

namespace {

// The block holds just a path id, which means nothing outside this run's map, so the points
// themselves are written out. A drag path is not saved, since restoring ends the drag.
int32_t save_path(uint8_t* object, DisplayMessage* block) {
    MotionState s;
    exmot_get_motion(object, &s);
    Path* p = path_of(s.path);
    if (!p || !block->state.writer) return 0;
    const std::vector<uint8_t> bytes = curve_copy_points(p);
    MemHandle copy = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!copy) {
        block->code = DOB_NO_MEMORY;
        return 0;
    }
    block->state.writer(copy, EXMOT_SAVED_PATH, block->data);
    // The copy is still owned here after the writer has run.
    mem_free(copy);
    return 0;
}

void restore_path(uint8_t* object, DisplayMessage* block) {
    if (exobj_motion_state(object) == EXOBJ_DRAGGED) {
        DragState d;
        exmot_get_drag(object, &d);
        // The stored id belongs to the run that saved it. It is dropped without freeing, as the
        // same number may now name another object's path.
        d.path = 0;
        encode_drag(d, exobj_motion_block(object));
        exobj_set_motion_state(object, EXOBJ_IDLE);
    }
    MotionState s;
    exmot_get_motion(object, &s);
    if (!s.path) return;
    s.path = 0;
    if (MemHandle saved = block->state.reader ? block->state.reader(EXMOT_SAVED_PATH, block->data) : nullptr) {
        Path p;
        curve_init(&p);
        if (const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(saved))) {
            // The size of the saved memory is rounded down to whole points. Fewer than two points
            // make no path, and the id then stays 0.
            if (curve_set_points(&p, bytes, mem_size(saved) / CURVE_POINT_SIZE * CURVE_POINT_SIZE) && p.count >= 2)
                s.path = keep_path(std::move(p));
            win::GlobalUnlock(saved);
        }
        mem_free(saved);
    }
    exmot_encode(s, exobj_motion_block(object));
    // A motion that got its path back is taken up by the task; one without a path would have
    // nothing to follow, so it becomes idle.
    if (exobj_motion_state(object) == EXOBJ_MOVING) {
        if (s.path) schedule_task();
        else exobj_set_motion_state(object, EXOBJ_IDLE);
    }
}

} // namespace

void exmot_object_message(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    // Both records may own a path, and the map would keep them after the object is gone.
    case DOB_MSG_DESTROY: {
        MotionState s;
        exmot_get_motion(object, &s);
        free_path(s.path);
        DragState d;
        exmot_get_drag(object, &d);
        free_path(d.path);
        return;
    }
    case DOB_MSG_ERASE:
        // No list is passed, so the drag ends without an event being signalled.
        if (exobj_motion_state(object) == EXOBJ_DRAGGED) stop_drag(object, nullptr);
        // An object erased while it moves stops, and a Motion icon waiting for it goes on.
        if (exobj_motion_state(object) == EXOBJ_MOVING) {
            MotionState s;
            exmot_get_motion(object, &s);
            exmot_stop(object);
            if (s.mover) exk_resume_waiting(s.mover);
        }
        return;
    case DOB_MSG_PAUSE:
        if (exobj_motion_state(object) == EXOBJ_MOVING) {
            MotionState s;
            exmot_get_motion(object, &s);
            // A nonzero code lifts the pause and anything else sets it. The timer lies in the
            // record, so the record has to be written back for either to last.
            clk_timer_control(&s.timer, block && block->code ? CLK_CLEAR_REASON1 : CLK_SET_REASON1);
            exmot_encode(s, exobj_motion_block(object));
        }
        return;
    case DOB_MSG_SAVE:
        if (block) save_path(object, block);
        return;
    case DOB_MSG_RESTORE:
        if (block) restore_path(object, block);
        return;
    default: return;
    }
}

// --- displays placed by their position -----------------------------------------------------

bool exmot_display_place(NodeId icon, int mode, POINT* out) {
    // Mode 2 places a display on its stored path and mode 4 in its area, in both cases held
    // between the ends. On false the point is left unset.
    if (mode == 2) {
        Path p = stored_path(icon);
        if (p.count == 0) return false;
        const Fixed f = exmot_limit(exmot_fraction(icon, EXMOT_VALUE_X, EXMOT_START_X, EXMOT_END_X, nullptr, nullptr),
                                    EXMOT_STOP_AT_ENDS);
        *out = curve_get_point_at(&p, f);
        return true;
    }
    if (mode == 4) return area_point(icon, true, EXMOT_STOP_AT_ENDS, out);
    return false;
}

// --- the system variables of moved objects -------------------------------------------------

namespace {

constexpr uint16_t kPathPosition = sysvar::PathPosition;
constexpr uint16_t kPositionX = sysvar::PositionX;
constexpr uint16_t kPositionY = sysvar::PositionY;
constexpr uint16_t kMoving = sysvar::Moving;
constexpr uint16_t kAnimating = sysvar::Animating;
constexpr uint16_t kDragging = sysvar::Dragging;
constexpr uint16_t kMovable = sysvar::Movable;

// A copy of what the variables need, taken so that the object is unlocked before expressions are
// evaluated. The defaults describe an idle object, so the logical variables read 0 when the icon
// has none.
struct ObjectMotion {
    bool found = false;
    int32_t state = EXOBJ_IDLE;
    bool stepping = false;
    MotionState motion;
    POINT centre{};
};

ObjectMotion motion_of_icon(uint32_t icon) {
    ObjectMotion m;
    uint8_t* object = icon ? exobj_find(static_cast<NodeId>(icon), EXOBJ_KIND_DISPLAY) : nullptr;
    if (!object) return m;
    m.found = true;
    m.state = exobj_motion_state(object);
    m.stepping = exobj_stepping(object) != 0;
    exmot_get_motion(object, &m.motion);
    m.centre = centre_of(object);
    exobj_unlock();
    return m;
}

void make_logical(bool on, Value* out) { ev_make_int_value(on ? 1 : 0, out); }

// The value of the placing Motion icon's start and end settings at a fraction.
double value_at(NodeId motion, uint16_t start_slot, uint16_t end_slot, double f) {
    const double start = exeval_get_real(motion, start_slot, 0);
    const double end = exeval_get_real(motion, end_slot, 100);
    // The reverse of exmot_fraction: a quarter of the way from 100 to 200 is 125.
    return start + f * (end - start);
}

void get_path_position(uint32_t icon, Value* out) {
    const ObjectMotion m = motion_of_icon(icon);
    double v = 0;
    if (m.found && m.motion.placed_by) {
        // During a motion the value follows the object step by step; afterwards it is the fraction
        // where the object was left.
        const Fixed f = m.state == EXOBJ_MOVING ? m.motion.current : m.motion.last_fraction;
        v = value_at(m.motion.placed_by, EXMOT_START_X, EXMOT_END_X, f / 65536.0);
    }
    ev_make_real_value(v, out);
}

// The centre of the object in the value range of the placing icon's line or area.
void get_position(uint32_t icon, Value* out, bool vertical) {
    const ObjectMotion m = motion_of_icon(icon);
    double v = 0;
    int32_t area[4];
    if (m.found && m.motion.placed_by && stored_area(m.motion.placed_by, area)) {
        const int32_t low = vertical ? area[1] : area[0], high = vertical ? area[3] : area[2];
        const int32_t at = vertical ? m.centre.y : m.centre.x;
        // With an area from 50 to 250 and the centre at 100, the fraction is 0.25, which reads as
        // 25 in the default range. An area without extent gives 0, and so the start value.
        const double f = high == low ? 0 : static_cast<double>(at - low) / (high - low);
        v = vertical ? value_at(m.motion.placed_by, EXMOT_START_Y, EXMOT_END_Y, f)
                     : value_at(m.motion.placed_by, EXMOT_START_X, EXMOT_END_X, f);
    }
    ev_make_real_value(v, out);
}

void get_position_x(uint32_t icon, Value* out) { get_position(icon, out, false); }
void get_position_y(uint32_t icon, Value* out) { get_position(icon, out, true); }
void get_moving(uint32_t icon, Value* out) { make_logical(motion_of_icon(icon).state == EXOBJ_MOVING, out); }
void get_animating(uint32_t icon, Value* out) {
    const ObjectMotion m = motion_of_icon(icon);
    make_logical(m.state == EXOBJ_MOVING || m.stepping, out);
}
void get_dragging(uint32_t icon, Value* out) { make_logical(motion_of_icon(icon).state == EXOBJ_DRAGGED, out); }
void get_movable(uint32_t icon, Value* out) { make_logical((exdata_word(icon) & EXDATA_MOVABLE) != 0, out); }
void set_movable(uint32_t icon, const Value* value) {
    const uint16_t word = exdata_word(icon);
    // Changes the movable bit and keeps the rest of the icon's word.
    exdata_set_word(icon, static_cast<uint16_t>(truth_of(value) ? word | EXDATA_MOVABLE : word & ~EXDATA_MOVABLE));
}

// Movable is the one variable here with a procedure for setting it.
const SvProcs MOTION_VARIABLES[] = {
    {kPathPosition, get_path_position, nullptr}, {kPositionX, get_position_x, nullptr},
    {kPositionY, get_position_y, nullptr},       {kMoving, get_moving, nullptr},
    {kAnimating, get_animating, nullptr},        {kDragging, get_dragging, nullptr},
    {kMovable, get_movable, set_movable},
};

} // namespace

// The program start has to come first, since it connects the task and the triggers to their
// handlers. A pause cancels the task and a resume schedules it again.
void exmot_window_message(int32_t message) {
    switch (message) {
    case EX_MSG_PROGRAM_START:
        extask_set_handler(EXTASK_MOTION, exmot_step_task);
        extrig_set_handler(EXTRIG_MOTION, exmot_on_trigger);
        sv_register_procs(MOTION_VARIABLES, static_cast<int>(std::size(MOTION_VARIABLES)));
        return;
    case EX_MSG_PAUSE: extask_cancel(EXTASK_MOTION, 0, 0); return;
    case EX_MSG_RESUME: extask_schedule(EXTASK_MOTION, 0, 0, kStepInterval); return;
    case EX_MSG_FIRST_SHOWN: schedule_task(); return;
    default: return;
    }
}
