/*
 * Runs movies as display objects, both frame movies and external ones that a driver plays. Showing
 * an icon finds or creates its object, evaluates the icon's expressions into stored settings, and
 * derives from them the frame range, the pass time and the done flag; step messages then reach a
 * class procedure that wraps the handler of the movie's kind and reports the end. Fields and
 * settings live in the object and are worked on as copies, so a copy must be written back before
 * calling a function that reads the object, and read again after one that changes it. A found
 * object is locked until exobj_unlock.
 */
#include "engine/exmov.h"

#include "base/bytes.h"
#include "base/mg.h"
#include "base/text.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exitems.h"
#include "engine/exmot.h"
#include "engine/experm.h"
#include "engine/exobj.h"
#include "engine/exsnd.h"
#include "engine/exseq.h"
#include "engine/extrig.h"
#include "engine/exvdo.h"
#include "engine/exwind.h"
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"
#include "media/mvo.h"
#include "media/xmo.h"
#include "platform/platform.h"
#include "present/msg.h"
#include "present/scr.h"
#include "store/lib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using win::RECT;

// Options of the icon.
constexpr NodeSelector kPlayMode = nd_selector(2, 4, 0, 0x0F);
constexpr NodeSelector kConcurrency = nd_selector(2, 5, 3, 0x18);
constexpr NodeSelector kDirect = nd_selector(2, 5, 2, 0x04);
constexpr NodeSelector kFastest = nd_selector(2, 6, 6, 0x40);

constexpr uint16_t kOffsetItem = 5;
constexpr int kNoDriverMessage = 101;
constexpr int kUnreadableMessage = 102;

// Lies above kRateCap on purpose: capped, it becomes exactly 240, and exmov_setup recognises the
// fastest setting by comparing the capped rate with kRateCap for equality.
constexpr double kFastestRate = 10000.0;
constexpr double kRateCap = 240.0;

// Trigger events.
constexpr int kDisplayShown = 5;
constexpr int kMovieStep = 21;
constexpr int kMedia = 22;

// The properties a perpetual movie follows.
constexpr int16_t kPerpetualProperties[] = {EXMOV_RATE_SLOT,  EXMOV_START_SLOT,        EXMOV_END_SLOT,
                                            EXMOV_TIMES_SLOT, EXMOV_MOTION_TIMES_SLOT, EXMOV_LAYER_SLOT};

// "Don't show further errors" was chosen for a movie that could not be opened.
bool no_driver_suppressed = false;

uint8_t* data_of(uint8_t* object) { return dob_class_data(object); }

// Gives a copy; changes reach the object through write_settings alone. The rate is a double kept
// outside the layout table as two little-endian words, low word first, and one that is not finite
// is read as 0, which exmov_setup treats as holding the frame.
MovieSettings read_settings(uint8_t* object) {
    const uint8_t* p = data_of(object) + EXMOV_SETTINGS_AT;
    MovieSettings s;
    EXMOV_SETTINGS_LAYOUT.decode(p, s);
    const uint64_t bits =
        static_cast<uint64_t>(get_le32(p + EXMOV_RATE_AT)) | (static_cast<uint64_t>(get_le32(p + EXMOV_RATE_AT + 4)) << 32);
    std::memcpy(&s.rate, &bits, sizeof bits);
    if (!std::isfinite(s.rate)) s.rate = 0;
    return s;
}

// The word order of the rate has to match read_settings, since the layout table does not cover it.
void write_settings(uint8_t* object, const MovieSettings& s) {
    uint8_t* p = data_of(object) + EXMOV_SETTINGS_AT;
    EXMOV_SETTINGS_LAYOUT.encode(s, p);
    uint64_t bits;
    std::memcpy(&bits, &s.rate, sizeof bits);
    put_le32(p + EXMOV_RATE_AT, static_cast<uint32_t>(bits));
    put_le32(p + EXMOV_RATE_AT + 4, static_cast<uint32_t>(bits >> 32));
}

// Play counts are kept in 16 signed bits, so a negative count becomes 0 and 40000 becomes 32767.
int16_t clamp_count(int32_t n) { return static_cast<int16_t>(std::clamp<int32_t>(n, 0, 32767)); }

// Turns a user's frame number, counted from 1, into an index held within the movie. With last = 9,
// frame 1 gives 0, frame 10 gives 9, and both 0 and 25 are pulled to the nearest end. The inner
// max keeps the bounds in order for a movie without frames, where last is -1.
int32_t clamp_frame(int32_t one_based, int32_t last) { return std::clamp<int32_t>(one_based - 1, 0, std::max(last, 0)); }

// The movie icon's movie block (item 28 after library links); none when it has none.
MemHandle frame_movie_block(NodeId icon) {
    // The copy belongs to the caller, who frees it with mem_free. The store's out-of-memory marker
    // is turned into null, so callers have one failure value to test.
    MemHandle block = nd_group_item_copy(lib_resolve_icon_or_self(icon), EXMOV_FRAME_MOVIE_ITEM);
    return block == mg_no_memory() ? nullptr : block;
}

bool has_item(NodeId icon, uint16_t tag) { return nd_group_item_find(lib_resolve_icon_or_self(icon), tag, nullptr) != nullptr; }

// The frame count of the movie source: the frame movie's, else the external movie's.
int32_t source_frames(NodeId icon) {
    // The first item found decides, even when it is too short to hold a count: it then gives 0 and
    // the external item is not consulted.
    for (uint16_t tag : {EXMOV_FRAME_MOVIE_ITEM, EXMOV_EXTERNAL_ITEM}) {
        uint16_t length = 0;
        const NodeId holder = lib_resolve_icon_or_self(icon);
        const uint8_t* item = nd_group_item_find(holder, tag, &length);
        if (!item) continue;
        // The count is the four bytes at offset 2, hence the minimum length of 6.
        const int32_t frames = length >= 6 ? static_cast<int32_t>(get_le32(item + 2)) : 0;
        nd_group_item_release(holder, tag, 0, item);
        return std::max(frames, 0);
    }
    return 0;
}

// The time already covered at the current frame, so that a restarted timer goes on from
// there; nothing at rate 0, where the hold flag keeps the frame.
void position_timer(MovieFields* f, const MovieSettings& s) {
    clk_timer_control(&f->timer, CLK_START);
    const double rate = std::min(std::fabs(s.rate), kRateCap);
    if (rate <= 0) return;
    // The distance is absolute because a movie playing backwards has its current frame below its
    // first.
    const int32_t covered = std::abs(f->current - f->first);
    // At rate 15, 30 frames past the first, the timer is set to 30 x 1000 / 15 + 1 = 2001 ms. The
    // extra millisecond makes up for the truncation: one frame at rate 30 takes 33.3 ms, and 33
    // alone would still fall before the frame is due.
    clk_timer_set_elapsed(&f->timer, static_cast<uint32_t>(covered * 1000.0 / rate) + 1);
    f->last_step = clk_timer_elapsed(&f->timer);
}

// The display of a new movie is placed at the icon's stored offset (item 5), its
// top-left corner there; without one at the top-left of the presentation.
RECT place_of(NodeId icon, int16_t width, int16_t height) {
    RECT r{0, 0, width, height};
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, kOffsetItem, &length);
    if (!item) return r;
    // A shorter item leaves the rectangle at the origin but still has to be released below.
    if (length >= 4) {
        const win::POINT at = EXITEM_POINT_LAYOUT.read(item);
        win::OffsetRect(&r, at.x, at.y);
    }
    nd_group_item_release(icon, kOffsetItem, 0, item);
    return r;
}

// Bit 0 of the mask tells a session that syncs on kind 1, bit 1 one that syncs on kind 2. A show
// passes 1 and a finish or an erase passes 2; a show that failed passes 3, because neither the
// start nor the end will follow.
void notify_sync(int32_t kinds_mask, NodeId icon) {
    SessionStats stats{};
    experm_get_stats(&stats);
    if ((kinds_mask & 1) && stats.sync_kind == 1) experm_notify_event(1, ND_MOVIE, static_cast<int32_t>(icon));
    if ((kinds_mask & 2) && stats.sync_kind == 2) experm_notify_event(2, ND_MOVIE, static_cast<int32_t>(icon));
}

void mark(int event, NodeId icon) { exk_services().mark_event(event, icon); }

// Opens the icon's external movie into the object's record (the movie fields, and the
// bounds at the movie's size): 0, or the code of the failure. A file that is not found is
// code 1; one that no driver opens is told once, unless the user asked not to be told
// again this run: a file of a kind that no driver takes by its name, one that the driver
// of its kind cannot read (damaged, or not readable) by its path as the user knows it.
int open_external(NodeId icon, uint8_t* record) {
    // The file specification is owned here, and each way out frees it.
    Fsp spec = xmo_get_movie_file(icon);
    if (!spec || !xmo_locate_movie_file(spec)) {
        fsp_free(spec);
        return EXMOV_MISSING_FILE;
    }
    // The movie item is read from the library original, whereas place_of reads the offset from the
    // icon itself, so linked icons can share a movie and still stand in different places.
    const NodeId holder = lib_resolve_icon_or_self(icon);
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(holder, EXMOV_EXTERNAL_ITEM, &length);
    const int opened = xmo_open_movie(icon, record, spec, item, item ? length : 0);
    if (item) nd_group_item_release(holder, EXMOV_EXTERNAL_ITEM, 0, item);
    // Both names are copied out before the specification is freed, as the messages below need
    // them. If the full path cannot be had, the bare name stands in for it.
    char name[260] = {};
    fsp_get_name(spec, name, sizeof name);
    char path[win::MAX_PATH + 1] = {};
    if (fsp_get_full_path(spec, path, sizeof path) != 0) text_copy_bounded(path, name, sizeof path);
    fsp_free(spec);
    if (opened == XMO_NOT_READ) {
        trace(TraceChannel::engine, "movie %u: the movie driver cannot read %s", nd_number_of(icon), name);
        const std::string shown = win::ansi_from_utf8(win::host_path_of(path));
        // The flag is tested first, so nothing is shown once it is set. Answer 2 sets it, and it
        // silences the other driver message as well.
        if (!no_driver_suppressed && msg_show(kUnreadableMessage, shown.c_str()) == 2) no_driver_suppressed = true;
        return EXMOV_NO_DRIVER;
    }
    if (opened != XMO_OPENED) {
        trace(TraceChannel::engine, "movie %u: no movie driver takes %s", nd_number_of(icon), name);
        if (!no_driver_suppressed && msg_show(kNoDriverMessage, name) == 2) no_driver_suppressed = true;
        return EXMOV_NO_DRIVER;
    }
    int16_t width = 0, height = 0;
    xmo_movie_size(record, &width, &height, nullptr);
    const RECT bounds = place_of(icon, width, height);
    dob_set_bounds(record, &bounds);
    return 0;
}

bool is_movie_class(DobHandler proc) { return proc == exmov_frame_class || proc == exmov_external_class; }

bool is_external(const uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    return f.kind == MVO_EXTERNAL;
}

// Opens the icon's frame movie with a device context of the screen: its state number,
// 0 when it cannot be opened.
int32_t reopen(NodeId icon) {
    MemHandle block = frame_movie_block(icon);
    const auto* bytes = block ? static_cast<const uint8_t*>(win::GlobalLock(block)) : nullptr;
    int32_t state = 0;
    if (bytes) {
        // Without a presentation window the device context of the whole screen is used. The two
        // kinds are released by different calls, so the release below must test the same
        // condition.
        win::HWND window = scr_get_window();
        win::HDC screen = window ? scr_get_dc(window) : win::GetDC(nullptr);
        state = mvo_open_frame_movie(icon, bytes, mem_size(block), screen);
        if (window) scr_release_dc(window, screen);
        else if (screen) win::ReleaseDC(nullptr, screen);
        win::GlobalUnlock(block);
    }
    // The copy is freed whether or not the movie opened; only the state number outlives this call.
    if (block) mem_free(block);
    return state;
}

// The class data of a new frame movie object.
bool make_record(NodeId icon, uint8_t* record, int* code) {
    // The block is read here just for its size and frame count and then freed; reopen fetches a
    // copy of its own to open the movie.
    MemHandle block = frame_movie_block(icon);
    if (!block) {
        // The item is there: only a shortage keeps it from being read.
        *code = EXMOV_NO_MEMORY;
        return false;
    }
    FmMovieBlock fields;
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    const bool readable = bytes && fm_read_movie_block(bytes, mem_size(block), &fields);
    if (bytes) win::GlobalUnlock(block);
    mem_free(block);
    const int32_t state = readable ? reopen(icon) : 0;
    if (!state) {
        trace(TraceChannel::engine, "movie %u: the frame movie cannot be opened", nd_number_of(icon));
        *code = EXMOV_NO_MEMORY;
        return false;
    }
    // The record starts with its own size, which has to be there before the record is used as an
    // object.
    put_le16(record, static_cast<uint16_t>(EXMOV_RECORD_SIZE));
    const RECT bounds = place_of(icon, fields.width, fields.height);
    dob_set_bounds(record, &bounds);
    MovieFields f;
    f.kind = MVO_FRAME_MOVIE;
    // No frame is shown yet. As -1 lies outside every valid range, exmov_setup will start this
    // movie at its first frame instead of carrying on.
    f.current = -1;
    f.last_frame = fields.frames - 1;
    f.state = state;
    mvo_write(record, f);
    return true;
}

uint8_t* find(NodeId icon) { return exobj_find(icon, EXOBJ_KIND_DISPLAY); }

// The movie's object of the icon, or none (nothing locked then). A movie object is one
// whose class is the frame movie class.
uint8_t* find_movie(NodeId icon) {
    uint8_t* o = find(icon);
    // An object of another class is unlocked here, so a caller unlocks exactly when it received a
    // pointer.
    if (o && !is_movie_class(exobj_class(o))) {
        exobj_unlock();
        return nullptr;
    }
    return o;
}

void restart_timer(uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    position_timer(&f, read_settings(object));
    mvo_write(object, f);
}

// Reads the done flag from the object, so changed fields must have been written before this is
// called.
void set_stepping(uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    exobj_set_stepping(object, f.done ? 0 : 1);
}

// After a step: a movie that finished lets a waiting icon go on and says so.
void after_step(uint8_t* object, bool was_done) {
    const NodeId icon = exobj_icon(object);
    MovieFields f;
    mvo_read(object, &f);
    // Only the change from unfinished to finished is announced, so further steps of a finished
    // movie do not resume the icon or notify the session again.
    if (f.done && !was_done) {
        if (read_settings(object).wait) exk_resume_waiting(icon);
        notify_sync(2, icon);
        mark(kMedia, icon);
    }
    mark(kMovieStep, icon);
}

// Finds and locks the object itself, so callers release their own lock first.
void step_now(NodeId icon) {
    uint8_t* o = find_movie(icon);
    if (!o) return;
    DisplayMessage block{};
    dob_send(o, DOB_MSG_STEP, &block);
    exobj_unlock();
}

// Works on a copy so that the trigger's value stays as it was. Callers check the resulting type
// before using the number, as a conversion need not succeed.
Value converted(const Value* value, int16_t type) {
    Value v;
    ev_init_value(&v);
    ev_copy_value(&v, value);
    ev_convert_value(&v, type);
    return v;
}

void report_render_failure(NodeId icon, int code) { ex_show_icon_error(static_cast<int32_t>(icon), code); }

// --- the media variables -------------------------------------------------------------------

constexpr uint16_t kMoviePlaying = sysvar::MoviePlaying;
constexpr uint16_t kMediaPosition = sysvar::MediaPosition;
constexpr uint16_t kMediaPlaying = sysvar::MediaPlaying;
constexpr uint16_t kMediaLength = sysvar::MediaLength;

bool is_movie(uint32_t icon) { return icon && nd_type(icon) == ND_MOVIE; }
bool is_video(uint32_t icon) { return icon && nd_type(icon) == ND_VIDEO; }
void get_position(uint32_t icon, Value* out) {
    ev_make_int_value(is_movie(icon) ? exmov_get_position(icon) : is_video(icon) ? exvdo_media_position(icon) : 0, out);
}
void get_length(uint32_t icon, Value* out) {
    ev_make_int_value(is_movie(icon) ? exmov_get_length(icon) : is_video(icon) ? exvdo_media_length(icon) : 0, out);
}
// MediaPlaying speaks of Movie, Sound and Video icons: a sound plays when it is the one
// playing, a video while its player has not finished.
void get_media_playing(uint32_t icon, Value* out) {
    // Worked out ahead of the type tests below, which give movies and videos precedence; an icon
    // that is neither and is not the playing sound answers 0.
    const bool sound = icon != 0 && exsnd_is_playing() && exsnd_get_playing_icon() == static_cast<NodeId>(icon);
    ev_make_int_value(is_movie(icon)   ? exmov_playing(icon)
                      : is_video(icon) ? exvdo_media_playing(icon)
                      : sound          ? 1
                                       : 0,
                      out);
}
// The icon argument is ignored: passing 0 makes exmov_playing look through all displayed movies.
void get_movie_playing(uint32_t, Value* out) { ev_make_int_value(exmov_playing(0), out); }

// --- the functions of external movies ------------------------------------------------------

// The Movie icon a calculation names, or 0.
NodeId movie_arg(int count, Value* args) {
    // The number comes from a calculation and may be anything, so its validity is checked before
    // its type is read.
    const NodeId icon = count > 0 ? static_cast<NodeId>(args[0].u.integer) : 0;
    return icon != 0 && nd_id_valid(icon) && nd_type(icon) == ND_MOVIE ? icon : 0;
}

// Unload(icon): closes the icon's preloaded external movie; -1 closes all of them.
int32_t unload_call(int count, Value* args) {
    // Has to come before movie_arg, which lets only Movie icons through and would turn -1 into 0.
    if (count > 0 && args[0].u.integer == -1) return xmo_unload_movie(-1);
    const NodeId icon = movie_arg(count, args);
    return icon ? xmo_unload_movie(static_cast<int32_t>(icon)) : 0;
}

int32_t get_movie_instance_call(int count, Value* args) {
    const NodeId icon = movie_arg(count, args);
    return icon ? xmo_get_movie_instance(icon) : 0;
}

const SysFuncProc kMovieFunctions[] = {
    {sysfn::GetMovieInstance, SysFuncHandler{nullptr, get_movie_instance_call, nullptr, nullptr}},
    {sysfn::Unload, SysFuncHandler{nullptr, unload_call, nullptr, nullptr}},
};

const SvProcs kMediaVariables[] = {
    {kMoviePlaying, get_movie_playing, nullptr},
    {kMediaPosition, get_position, nullptr},
    {kMediaPlaying, get_media_playing, nullptr},
    {kMediaLength, get_length, nullptr},
};

// The layer LayerDisplay gave the executing Movie icon for its next show.
NodeId pending_icon = 0;
// Has a meaning only while pending_icon is not 0. exmov_show_movie clears both when it ends, on
// failure too, so the layer serves a single show.
int32_t pending_layer = 0;

namespace {
void reset_process_state() {
    no_driver_suppressed = false;
    pending_icon = 0;
    pending_layer = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The pending layer counts only for the icon it was set for; any other icon takes the layer of its
// own expression.
int32_t layer_for(NodeId icon) {
    return icon != 0 && icon == pending_icon ? exdisp_clamp_layer(icon, pending_layer)
                                             : exdisp_get_layer(icon, EXMOV_LAYER_SLOT);
}

void clear_pending_layer() {
    pending_icon = 0;
    pending_layer = 0;
}

} // namespace

int exmov_init() {
    exobj_register_class(EXOBJ_CLASS_MOVIE, exmov_frame_class, EXMOV_RECORD_SIZE);
    exobj_register_class(EXOBJ_CLASS_MOVIE2, exmov_external_class, EXMOV_RECORD_SIZE);
    extrig_set_handler(EXTRIG_MOVIE, exmov_on_trigger);
    sv_register_procs(kMediaVariables, static_cast<int>(std::size(kMediaVariables)));
    ev_register_sysfuncs(kMovieFunctions, static_cast<int>(std::size(kMovieFunctions)));
    mvo_set_error_report(report_render_failure);
    // Static because the movie drivers are handed its address, which must stay valid after this
    // function returns.
    static const XmoHooks movie_drivers = {
        [](int32_t icon) { exwind_set_highlight(static_cast<NodeId>(icon), 0); },
        [] { exsnd_stop(1); },
        [] { return exk_paused() ? 1 : 0; },
    };
    xmo_set_hooks(&movie_drivers);
    clear_pending_layer();
    return 1;
}

int exmov_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    exmov_show_icon(static_cast<NodeId>(m->icon));
    return 0;
}

int exmov_show_icon(NodeId icon) {
    const int answer = exmov_show_movie(icon);
    // Waits only for a movie that really started. after_step resumes a waiting icon when a movie
    // turns finished, and one that is already done makes no such change.
    if (answer == EXMOV_STARTED && nd_property(icon, kConcurrency) == EXMOV_WAIT) exk_set_state(EXK_WAIT);
    // A driver failure needs no message here, because open_external has already dealt with it.
    if (answer == EXMOV_NO_MEMORY) ex_show_display_error(static_cast<int32_t>(icon));
    mark(kMedia, icon);
    return answer;
}

void exmov_set_pending_layer(NodeId icon, int32_t layer) {
    pending_icon = icon;
    pending_layer = layer;
}

int exmov_show_movie(NodeId icon) {
    // An icon whose object is still displayed keeps it: the object gets a new serial number and
    // its settings are evaluated afresh below. Only a new object signals the shown event.
    if (uint8_t* o = find(icon)) {
        DisplayMessage block{};
        dob_send(o, DOB_MSG_ADD_ERASE, &block);
        exobj_set_serial(o, exseq_next_number());
        exobj_unlock();
    } else {
        int code = 0;
        if (exmov_create(icon, EXOBJ_KIND_DISPLAY, &code)) {
            notify_sync(3, icon);
            // A show that failed does not leave its layer to a later show.
            clear_pending_layer();
            return code;
        }
        exk_services().signal_event(kDisplayShown, icon);
    }
    // Looked up again because neither branch above leaves the object locked. A display object that
    // is not a movie gives none here, and the answer stays EXMOV_ALREADY_DONE.
    uint8_t* o = find_movie(icon);
    int answer = EXMOV_ALREADY_DONE;
    if (o) {
        exmov_apply_settings(o);
        MovieFields f;
        mvo_read(o, &f);
        answer = f.done ? EXMOV_ALREADY_DONE : EXMOV_STARTED;
        exobj_unlock();
    }
    notify_sync(1, icon);
    exwind_update_screen();
    clear_pending_layer();
    return answer;
}

// Builds the whole record on the stack and opens the movie into it before any object exists. It
// answers the same code it stores, 0 for success, and leaves the new object unlocked.
int exmov_create(NodeId icon, int16_t kind, int* code) {
    *code = 0;
    uint8_t record[EXMOV_RECORD_SIZE] = {};
    DobHandler proc = exmov_frame_class;
    int16_t plane = DOB_LAYER_MIDDLE;
    // The frame movie wins when an icon has both items; with neither there is nothing to open.
    if (!has_item(icon, EXMOV_FRAME_MOVIE_ITEM)) {
        if (!has_item(icon, EXMOV_EXTERNAL_ITEM)) return *code = EXMOV_MISSING_FILE;
        put_le16(record, static_cast<uint16_t>(EXMOV_RECORD_SIZE));
        MovieFields f;
        f.kind = MVO_EXTERNAL;
        // The kind is stored before the file is opened, because open_external works on this same
        // record.
        mvo_write(record, f);
        if ((*code = open_external(icon, record)) != 0) return *code;
        // A new movie is sized to its picture and the driver's controller when it starts.
        xmo_mark_for_resize(record);
        proc = exmov_external_class;
        // A movie the player draws lies among the objects; one that draws itself over them.
        mvo_read(record, &f);
        plane = (f.flags & XMO_PLAYER_DRAWS) ? DOB_LAYER_MIDDLE : DOB_LAYER_SCREEN;
    } else {
        if (!make_record(icon, record, code)) return *code;
        FrameMovie* movie = mvo_frame_movie(static_cast<int32_t>(get_le32(record + DOB_CLASS_DATA_AT + MVO_STATE_AT)));
        // Direct drawing takes the screen plane only when the frame movie is drawn by plain
        // copying; in other draw modes the movie stays among the objects and the option has no
        // effect.
        if (nd_property(icon, kDirect) && movie && movie->draw_mode == FM_COPY) plane = DOB_LAYER_SCREEN;
    }
    const int32_t layer = layer_for(icon);
    exwind_set_no_transition();
    // On failure no object has taken over the opened movie, so it must be closed here: an external
    // one by its destroy message, a frame movie by releasing its state number.
    if (!exobj_create(record, proc, icon, kind, plane, layer)) {
        DisplayMessage block{};
        if (proc == exmov_external_class) xmo_handle_message(record, DOB_MSG_DESTROY, &block);
        else mvo_release(static_cast<int32_t>(get_le32(record + DOB_CLASS_DATA_AT + MVO_STATE_AT)));
        *code = EXMOV_NO_MEMORY;
        return *code;
    }
    exmov_register_triggers(icon);
    if (uint8_t* o = exobj_find(icon, kind)) {
        exobj_stamp_serial(o, icon);
        exobj_unlock();
    }
    return 0;
}

// Evaluates the icon's options and expressions once and stores the results. Later changes of a
// perpetual movie come in through exmov_on_trigger, which replaces single values and runs
// exmov_setup again.
void exmov_apply_settings(uint8_t* object) {
    const NodeId icon = exobj_icon(object);
    MovieFields f;
    mvo_read(object, &f);
    MovieSettings s = read_settings(object);
    s.mode = static_cast<int16_t>(nd_property(icon, kPlayMode));
    f.loop_limit = 0;
    // Without an expression the movie plays once.
    if (s.mode == EXMOV_TIMES) f.loop_limit = clamp_count(exeval_get_int(icon, EXMOV_TIMES_SLOT, 1));
    if (s.mode == EXMOV_TIMES_OVER_MOTION) s.kept_count = clamp_count(exeval_get_int(icon, EXMOV_MOTION_TIMES_SLOT, 0));
    s.start = clamp_frame(exeval_get_int(icon, EXMOV_START_SLOT, 1), f.last_frame);
    // Without an end frame the movie plays to its last.
    s.end = clamp_frame(exeval_get_int(icon, EXMOV_END_SLOT, f.last_frame + 1), f.last_frame);
    s.wait = nd_property(icon, kConcurrency) == EXMOV_WAIT ? 1 : 0;
    // Without a rate the movie runs as fast as it can if that option is set; otherwise the rate is
    // 0 and the frame is held.
    s.rate = exeval_get_real(icon, EXMOV_RATE_SLOT, nd_property(icon, kFastest) ? kFastestRate : 0.0);
    if (!std::isfinite(s.rate)) s.rate = 0;
    f.timed = s.mode == EXMOV_EVERY_FRAME ? 1 : 0;
    // A movie resting on its end frame is to play again. After a run over 0..9 current is 9, equal
    // to the end; making it -1 lets exmov_setup see it as outside the range and start over, where
    // 9 would count as a position to go on from.
    if (s.end == f.current) f.current = -1;
    // Both records are written before the call below, since exmov_setup reads them anew from the
    // object.
    mvo_write(object, f);
    write_settings(object, s);
    exmov_setup(object);
    if (is_external(object)) xmo_start_playing(object, s.rate);
}

// Derives the playing state from the stored settings and may be called again at any time. A
// current frame inside the new range is kept along with its loop count; one outside it starts the
// movie over.
void exmov_setup(uint8_t* object) {
    const NodeId icon = exobj_icon(object);
    MovieFields f;
    mvo_read(object, &f);
    MovieSettings s = read_settings(object);
    uint32_t motion_pass = 0;
    const bool over_motion = s.mode == EXMOV_TIMES_OVER_MOTION && exobj_motion_state(object) == EXOBJ_MOVING;
    if (s.mode == EXMOV_WHILE_MOVED || s.mode == EXMOV_TIMES_OVER_MOTION) {
        // These modes follow the object's motion; an object that does not move plays
        // nothing and shows its start frame.
        if (exobj_motion_state(object) == EXOBJ_IDLE) {
            f.done = 1;
            mvo_write(object, f);
            // A movie that already shows a frame keeps it; only one that has shown none is put on
            // its start frame.
            if (f.current == -1) mvo_set_frame(object, s.start);
            exobj_set_stepping(object, 0);
            return;
        }
        // Over a motion the passes share its duration, from the start frame; while the
        // object moves otherwise, or is dragged, the movie repeats until it stops.
        f.loop_limit = 0;
        if (over_motion) {
            MotionState m;
            exmot_get_motion(object, &m);
            f.loop_limit = s.kept_count;
            // A motion of 3000 ms with a count of 3 gives passes of 1000 ms. The test keeps a
            // count of 0 from being divided by.
            motion_pass = s.kept_count > 0 ? static_cast<uint32_t>(std::max(m.duration, 0)) / s.kept_count : 0;
            // Forces the restart below, so that the first pass begins together with the motion.
            f.current = -1;
        }
    }
    s.direction = s.rate < 0 ? -1 : 1;
    f.first = s.start;
    f.last = s.end;
    // The sign of the rate alone decides the direction, whatever order the frames were given in.
    // Start 0 and end 9 at rate -10 become first 9 and last 0; start 9 and end 0 at rate 10 become
    // first 0 and last 9.
    if ((s.direction > 0) != (f.first <= f.last)) std::swap(f.first, f.last);
    const double rate = std::min(std::fabs(s.rate), kRateCap);
    if (rate == 0) f.flags |= MVO_HOLD;
    else f.flags &= static_cast<uint8_t>(~MVO_HOLD);
    // A rate expression of 240 or more also meets the first test, so the option is checked as
    // well; without it such a movie is timed at 240 frames per second.
    const bool fastest = rate == kRateCap && nd_property(icon, kFastest);
    // The time of one pass in ms, both end frames included: frames 0 to 9 at rate 10 take 10 x
    // 1000 / 10 = 1000. It stays 0 for a held frame, a single frame or the fastest rate.
    f.timing = rate == 0 || s.start == s.end || fastest
                   ? 0
                   : static_cast<uint32_t>((std::abs(s.end - s.start) + 1) * 1000.0 / rate);
    // The share of the motion's duration replaces the time worked out from the rate.
    if (over_motion) f.timing = motion_pass;
    // min and max are needed because first is the larger number when the movie plays backwards.
    const bool outside = f.current < std::min(f.first, f.last) || f.current > std::max(f.first, f.last);
    // A range of one frame, an until condition that already holds, or a play count of 0 leaves
    // nothing to play.
    f.done = s.start == s.end || (s.mode == EXMOV_UNTIL && exeval_get_bool(icon, EXMOV_UNTIL_SLOT, false)) ||
             ((s.mode == EXMOV_TIMES || s.mode == EXMOV_TIMES_OVER_MOTION) && f.loop_limit == 0);
    if (outside) {
        f.loops_done = 0;
        f.current = f.first;
        clk_timer_control(&f.timer, CLK_START);
        f.last_step = 0;
    } else {
        position_timer(&f, s);
    }
    // Written before mvo_set_frame, which works on the object itself; writing this copy afterwards
    // could undo what that call changed.
    mvo_write(object, f);
    write_settings(object, s);
    if (outside) mvo_set_frame(object, f.first);
    set_stepping(object);
}

// The until condition is watched whatever the concurrency is; the other properties are watched for
// perpetual movies only. exmov_create calls this once the object exists, so showing an object that
// is still displayed does not go through here again.
void exmov_register_triggers(NodeId icon) {
    if (nd_property(icon, kConcurrency) == EXMOV_PERPETUAL)
        for (int16_t property : kPerpetualProperties) extrig_add(EXTRIG_MOVIE, icon, property, 0);
    if (nd_property(icon, kPlayMode) == EXMOV_UNTIL) extrig_add(EXTRIG_MOVIE, icon, EXMOV_UNTIL_SLOT, EXTRIG_TRUTH);
}

void exmov_on_trigger(NodeId icon, int16_t property, Value* value) {
    uint8_t* o = find_movie(icon);
    if (!o) return;
    MovieFields f;
    mvo_read(o, &f);
    MovieSettings s = read_settings(o);
    bool step = false;
    switch (property) {
    case EXMOV_START_SLOT:
    case EXMOV_END_SLOT: {
        Value v = converted(value, VT_INTEGER);
        // A value that does not convert counts as frame 1.
        const int32_t frame = clamp_frame(v.type == VT_INTEGER ? v.u.integer : 1, f.last_frame);
        (property == EXMOV_START_SLOT ? s.start : s.end) = frame;
        write_settings(o, s);
        exmov_setup(o);
        step = true;
        break;
    }
    case EXMOV_RATE_SLOT: {
        Value v = converted(value, VT_REAL);
        s.rate = v.type == VT_REAL && std::isfinite(v.u.real) ? v.u.real : 0;
        write_settings(o, s);
        exmov_setup(o);
        // The driver keeps its own pace, so it has to be told the new rate besides the stored one.
        if (is_external(o)) xmo_send_play(o, s.rate);
        break;
    }
    case EXMOV_TIMES_SLOT:
    case EXMOV_MOTION_TIMES_SLOT: {
        Value v = converted(value, VT_INTEGER);
        f.loop_limit = clamp_count(v.type == VT_INTEGER ? v.u.integer : 0);
        // Over a motion exmov_setup takes the limit from kept_count, so a new limit stored in the
        // fields alone would be lost there.
        if (property == EXMOV_MOTION_TIMES_SLOT) {
            s.kept_count = static_cast<int16_t>(f.loop_limit);
            write_settings(o, s);
        }
        // Has to precede exmov_setup, which reads the loop limit back from the object.
        mvo_write(o, f);
        exmov_setup(o);
        break;
    }
    case EXMOV_UNTIL_SLOT:
        if (ev_get_truth(value)) {
            f.done = 1;
            mvo_write(o, f);
            exobj_set_stepping(o, 0);
        }
        break;
    case EXMOV_LAYER_SLOT: {
        Value v = converted(value, VT_INTEGER);
        // exobj_set_layer looks the object up by its icon, so the lock is given back first;
        // returning from here avoids the second unlock below.
        exobj_unlock();
        exobj_set_layer(icon, EXOBJ_KIND_DISPLAY, exdisp_clamp_layer(icon, v.type == VT_INTEGER ? v.u.integer : 0), 0);
        return;
    }
    default: break;
    }
    exobj_unlock();
    // The step shows the new range at once instead of waiting for the next regular one, and comes
    // after the unlock because step_now takes its own lock.
    if (step) step_now(icon);
}

namespace {

// The class procedure of both movie kinds around the movie's own handler.
int32_t movie_class(uint8_t* object, int16_t message, DisplayMessage* block, DobHandler movie) {
    // Does what both kinds share, then passes the message on to the movie's handler. Pause and
    // restore are dealt with completely here and do not reach that handler.
    const NodeId icon = exobj_icon(object);
    const bool external = movie == xmo_handle_message;
    const int16_t mode = read_settings(object).mode;
    const bool follows_motion = mode == EXMOV_WHILE_MOVED || mode == EXMOV_TIMES_OVER_MOTION;
    switch (message) {
    case DOB_MSG_SET_RECT: exobj_recentre_move(object, message, block); break;
    case DOB_MSG_REMEMBER:
        // The modes bound to a motion depend on the object's motion state, so they are worked out
        // again at this message and not only at the show.
        if (follows_motion) exmov_setup(object);
        break;
    case DOB_MSG_ERASE:
        if (follows_motion) extrig_remove_kind(icon, EXTRIG_MOVIE);
        break;
    case DOB_MSG_PAUSE: {
        // A movie paused by exmov_pause ignores the general pause and resume, so resuming the run
        // does not set it going. exmov_pause therefore sets this flag after it sends its own pause
        // and clears it before it sends the resume.
        if (read_settings(object).paused) return 0;
        MovieFields f;
        mvo_read(object, &f);
        // Code 0 pauses and any other code resumes; one reason bit of the timer is set or cleared,
        // so time stops counting without the timer being restarted.
        clk_timer_control(&f.timer, block->code ? CLK_CLEAR_REASON1 : CLK_SET_REASON1);
        mvo_write(object, f);
        if (external) xmo_notify_pause(object, block->code ? 0 : 1);
        return 0;
    }
    case DOB_MSG_RESTORE: {
        // The movie is opened anew from the piece; the saved state number means nothing.
        // A movie that had finished stays on its frame; any other plays on from where it
        // was.
        MovieFields f;
        mvo_read(object, &f);
        if (external) {
            f.state = 0;
            mvo_write(object, f);
            // open_external places the movie at the icon's stored offset in its natural size. The
            // restored object may have been moved or resized, so its bounds are saved here and put
            // back afterwards.
            const RECT kept = dob_bounds(object);
            open_external(icon, object);
            dob_set_bounds(object, &kept);
            // Opening has rewritten the fields, so the earlier copy is out of date.
            mvo_read(object, &f);
        } else {
            f.state = reopen(icon);
            mvo_write(object, f);
        }
        if (f.done) {
            exobj_set_stepping(object, 0);
            if (f.current >= 0) mvo_set_frame(object, f.current);
        } else {
            // The expressions are evaluated again, but a current frame still inside the range and
            // short of the end is kept, and the timer is set to match it.
            exmov_apply_settings(object);
        }
        return dob_default_handler(object, message, block);
    }
    default: break;
    }
    // Taken before the handler runs, so that after_step can tell a movie finishing in this step
    // from one that had finished earlier.
    MovieFields before;
    mvo_read(object, &before);
    // A movie that repeats for as long as its object moves has no loop limit to end it, so it is
    // marked finished at the first step that finds the object idle.
    if (message == DOB_MSG_STEP && follows_motion && exobj_motion_state(object) == EXOBJ_IDLE && before.loop_limit == 0) {
        before.done = 1;
        mvo_write(object, before);
    }
    const int32_t answer = movie(object, message, block);
    if (message == DOB_MSG_STEP) after_step(object, before.done != 0);
    if (message == DOB_MSG_ERASE) {
        // An erase ends the movie as far as the session is concerned, so whoever syncs on the end
        // is told here too.
        notify_sync(2, icon);
        mark(kMedia, icon);
    }
    return answer;
}

} // namespace

int32_t exmov_frame_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return movie_class(object, message, block, mvo_handle_message);
}

int32_t exmov_external_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return movie_class(object, message, block, xmo_handle_message);
}

// Answers 1 when the movie had to be shown first, otherwise whether it is now playing.
int exmov_play(NodeId icon) {
    uint8_t* o = find_movie(icon);
    if (!o) {
        exmov_show_movie(icon);
        mark(kMedia, icon);
        return 1;
    }
    MovieFields f;
    mvo_read(o, &f);
    // Playing forward from an unchanged start, current equals first, so position_timer counts no
    // frames as covered and the movie runs its whole range again.
    f.current = read_settings(o).start;
    f.loops_done = 0;
    mvo_write(o, f);
    exmov_apply_settings(o);
    mvo_read(o, &f);
    exobj_unlock();
    mark(kMedia, icon);
    return f.done ? 0 : 1;
}

// Answers 0 for an icon without a movie object or with a finished movie. The order of steps
// differs between the two branches because the pause message is ignored while the paused flag is
// set.
int exmov_pause(NodeId icon, int pause) {
    uint8_t* o = find_movie(icon);
    if (!o) return 0;
    MovieSettings s = read_settings(o);
    DisplayMessage block{};
    if (pause) {
        block.code = 0;
        dob_send(o, DOB_MSG_PAUSE, &block);
        s.paused = 1;
        write_settings(o, s);
    } else {
        // Sets the timer from the frame now shown, so the time spent paused does not count and no
        // frames are skipped.
        restart_timer(o);
        s.paused = 0;
        write_settings(o, s);
        block.code = 1;
        dob_send(o, DOB_MSG_PAUSE, &block);
    }
    MovieFields f;
    mvo_read(o, &f);
    // A paused movie is no longer stepped at all. On resuming, a finished one stays out of the
    // stepping too.
    if (pause) exobj_set_stepping(o, 0);
    else set_stepping(o);
    exobj_unlock();
    return f.done ? 0 : 1;
}

int exmov_seek(NodeId icon, int32_t frame) {
    uint8_t* o = find_movie(icon);
    if (!o) return 0;
    MovieFields f;
    mvo_read(o, &f);
    // The frame counts from 1 and last_frame from 0: with last_frame 9, frames 1 to 10 are
    // accepted, and 11 is refused because 10 is greater than 9.
    if (frame < 1 || frame - 1 > f.last_frame) {
        exobj_unlock();
        return 0;
    }
    if (is_external(o)) {
        // The driver is held while it seeks, and goes on from the frame.
        xmo_notify_pause(o, 1);
        xmo_goto_frame(o, frame - 1);
        xmo_notify_pause(o, 0);
    } else {
        mvo_set_frame(o, frame - 1);
    }
    // Without this the timer would still hold the time of the old frame, and the next step would
    // be reckoned from there.
    restart_timer(o);
    mvo_read(o, &f);
    exobj_unlock();
    return f.done ? 0 : 1;
}

// Counts from 1. An icon without a movie object answers 1, while an object that has not shown a
// frame yet has current -1 and answers 0.
int32_t exmov_get_position(NodeId icon) {
    uint8_t* o = find_movie(icon);
    if (!o) return 1;
    MovieFields f;
    mvo_read(o, &f);
    exobj_unlock();
    return f.current + 1;
}

// Read from the icon's stored item, so it works without the movie being displayed.
int32_t exmov_get_length(NodeId icon) { return source_frames(icon); }

// The done flag alone decides, so a movie halted by exmov_pause still counts as playing.
int exmov_playing(NodeId icon) {
    if (icon) {
        uint8_t* o = find_movie(icon);
        if (!o) return 0;
        MovieFields f;
        mvo_read(o, &f);
        exobj_unlock();
        return f.done ? 0 : 1;
    }
    bool playing = false;
    // The callback answers 1 to go on and 0 to stop, so the walk ends at the first displayed movie
    // that is not finished.
    exobj_walk(
        [](uint8_t* o, void* data) {
            if (exobj_kind(o) != EXOBJ_KIND_DISPLAY || !is_movie_class(exobj_class(o))) return 1;
            MovieFields f;
            mvo_read(o, &f);
            if (f.done) return 1;
            *static_cast<bool*>(data) = true;
            return 0;
        },
        &playing, nullptr, nullptr);
    return playing ? 1 : 0;
}
