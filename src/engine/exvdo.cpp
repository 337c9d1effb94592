/*
 * Plays Video icons on a video device, mostly by numbered commands sent through vdo_player.
 * exvdo_play_icon sets the device up, notes where the segment ends and may register two triggers;
 * exvdo_check_playing, an engine task handler, looks for that end and lets the kernel go on, while
 * exvdo_on_trigger acts on the triggers. They are tied together by the current icon kept in the
 * vdo layer and by end_frame and end_recorded, which a new start overwrites. The program-start
 * message has to come first, as it installs both handlers and the rows for the video functions and
 * variables. exvdo_forget_icon closes the cycle by dropping the triggers and the current icon.
 */
#include "engine/exvdo.h"

#include "base/bytes.h"
#include "base/text.h"
#include "engine/exeval.h"
#include "engine/exk.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exrows.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "media/vdo.h"
#include "platform/platform.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/scr.h"

#include <algorithm>
#include <iterator>

namespace {

// In each selector the mask starts at the bit given before it: 0x38 at bit 3 is three bits wide,
// 0xC0 at bit 6 is two, the others are single bits. The eight single bits share the pair (2, 0)
// and fill 0xFF without overlap, so no bit is left there for another setting.
constexpr NodeSelector SPEED = nd_selector(2, 1, 3, 0x38);
constexpr NodeSelector AUDIO_1 = nd_selector(2, 0, 6, 0x40);
constexpr NodeSelector AUDIO_2 = nd_selector(2, 0, 5, 0x20);
constexpr NodeSelector OPTION = nd_selector(2, 0, 4, 0x10);
constexpr NodeSelector DISPLAY_ON = nd_selector(2, 0, 7, 0x80);
constexpr NodeSelector AT_END = nd_selector(2, 1, 6, 0xC0);
constexpr NodeSelector STOP_ARMED = nd_selector(2, 0, 2, 0x04);
constexpr NodeSelector CONCURRENT = nd_selector(2, 0, 0, 0x01);
constexpr NodeSelector CONTROLLER = nd_selector(2, 0, 3, 0x08);
constexpr NodeSelector STOP_ON_ERASE = nd_selector(2, 0, 1, 0x02);
// What follows the end of play: the display goes off, or the player first seeks to the
// end frame.
constexpr uint16_t AT_END_SEEK = 2;
constexpr uint16_t ITEM_OVERLAY = 32;

constexpr int MSG_CHOICE_FAILED = 19;
constexpr int SUB_KEY_REFUSED = 5;

// Command numbers for vdo_player. The answer to FINISHED reads the other way round from its name:
// both callers take 0 to mean that play is over and non-zero that it still runs.
enum : uint16_t { SEEK = 5, STEP_FORWARD = 6, STEP_BACK = 7, STOP = 8, SPEED_CMD = 9, DISPLAY = 10, OPTION_CMD = 11,
                  AUDIO = 12, FINISHED = 15, DISCARDED = 19 };

// The segment being played and whether its end was recorded in the statistics.
int32_t end_frame = 0;
// Cleared by exvdo_play_icon on a resume as well as on a start, so the end is recorded once per
// run rather than once per icon.
bool end_recorded = false;

namespace {
// Repeats the initial values above; another static that must not outlive a run has to be added
// here too.
void reset_process_state() {
    end_frame = 0;
    end_recorded = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The order matters: the type is asked only of an id that is non-zero and valid.
bool is_video(NodeId icon) { return icon != 0 && nd_id_valid(icon) && nd_type(icon) == ND_VIDEO; }

int32_t start_of(NodeId icon) { return std::max(exeval_get_int(icon, EXVDO_START_SLOT, 0), 0); }

bool condition(NodeId icon, uint16_t slot) { return exeval_get_bool(icon, slot, false); }

// The engine object whose bounds the icon's overlay takes: item 32 names its icon (a
// number in the icon's world) and kind.
bool overlay_object(NodeId icon, NodeId* target, int16_t* kind) {
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(icon, ITEM_OVERLAY, &length);
    // The reads below reach bytes 2-3 and 6-7, so an item shorter than 8 bytes is refused.
    if (!item || length < 8) return false;
    // Read as signed, so that 0 and stored values from 0x8000 up (FF FF gives -1) count as no
    // object.
    const int16_t number = static_cast<int16_t>(get_le16(item + 2));
    if (number <= 0) return false;
    *target = nd_id(nd_world_of(icon), static_cast<uint16_t>(number));
    *kind = static_cast<int16_t>(get_le16(item + 6));
    // Both outputs are already written here, so after a false answer the caller must not use them.
    return nd_id_valid(*target) != 0;
}

// The icon's overlay rectangle in screen coordinates.
bool overlay_rect(NodeId icon, win::RECT* out) {
    NodeId target = 0;
    int16_t kind = 0;
    if (!overlay_object(icon, &target, &kind) || !exobj_get_rect(target, kind, out)) return false;
    win::HWND window = scr_get_window();
    if (!window) return false;
    scr_offset_rect(out);
    win::POINT corner{out->left, out->top};
    // Only the top left corner is converted and the rectangle is then shifted by the difference,
    // which keeps its size: a left edge of 10 that maps to 110 moves both sides by 100.
    win::ClientToScreen(window, &corner);
    win::OffsetRect(out, corner.x - out->left, corner.y - out->top);
    return true;
}

void place_overlay(NodeId icon) {
    win::RECT r{};
    // Without a rectangle the placement in force stays as it is; exvdo_play_icon therefore clears
    // it with null beforehand.
    if (overlay_rect(icon, &r)) vdo_place_overlay(&r);
}

bool overlay_names(NodeId icon, NodeId moved, int16_t moved_kind) {
    NodeId target = 0;
    int16_t kind = 0;
    return overlay_object(icon, &target, &kind) && target == moved && kind == moved_kind;
}

// Works once: the trigger goes with the display, so a later change of the expression does not call
// the handler again until the icon is started anew.
void display_off(NodeId icon) {
    vdo_player(DISPLAY, 0);
    extrig_remove_property(icon, EXVDO_OFF_SLOT);
}

void show_controller_if_asked(NodeId icon) {
    if (!exvdo_concurrent(icon) && exvdo_wants_controller(icon)) vdo_create_controller(static_cast<int32_t>(icon));
}

// --- the video functions ---------------------------------------------------------------------

int32_t int_arg(int count, Value* args, int index) { return index < count ? args[index].u.integer : 0; }

int32_t video_display(int count, Value* args) {
    vdo_open_devices();
    vdo_player(DISPLAY, int_arg(count, args, 0) != 0 ? 1 : 0);
    return 0;
}

int32_t video_sound(int count, Value* args) {
    vdo_open_devices();
    const int32_t channel = int_arg(count, args, 0);
    if (channel < 1 || channel > 3) return 0;
    // The channel number serves as its own bit mask: 1 and 2 are the single channels, 3 is both.
    // With bits 1 in force, switching channel 2 on gives 3; switching channel 1 off after that
    // leaves 2.
    const int32_t bits = int_arg(count, args, 1) != 0 ? vdo_audio_bits() | channel : vdo_audio_bits() & ~channel;
    vdo_set_audio_bits(bits);
    vdo_player(AUDIO, bits);
    return 0;
}

int32_t video_speed(int count, Value* args) {
    vdo_open_devices();
    const NodeId icon = static_cast<NodeId>(vdo_current_icon());
    vdo_speed_call(int_arg(count, args, 0), is_video(icon) ? start_of(icon) : 0);
    return 0;
}

int32_t video_text(int count, Value* args) {
    vdo_open_devices();
    const NodeId icon = static_cast<NodeId>(vdo_current_icon());
    const char* text = count > 0 ? ev_lock_text(&args[0]) : nullptr;
    vdo_text(text ? text : "", int_arg(count, args, 1), is_video(icon) ? nd_property(icon, OPTION) : 0);
    // Unlocked only after the call that reads the text, and only if the lock gave a pointer.
    if (text) ev_unlock_text(&args[0]);
    return 0;
}

int32_t video_pause(int, Value*) {
    vdo_open_devices();
    vdo_player(STOP);
    return 0;
}

int32_t video_play(int count, Value* args) {
    vdo_open_devices();
    const int32_t frame = int_arg(count, args, 0);
    // The direction follows from the present position: frame 100 asked for at frame 250 plays
    // backwards.
    vdo_play_to(frame, frame < vdo_frame());
    return 0;
}

int32_t video_step(int count, Value* args) {
    vdo_open_devices();
    vdo_player(int_arg(count, args, 0) != 0 ? STEP_BACK : STEP_FORWARD);
    return 0;
}

int32_t video_seek(int count, Value* args) {
    vdo_open_devices();
    vdo_player(SEEK, int_arg(count, args, 0));
    return 0;
}

// One argument is the colour; three are red, green and blue of 0-65535.
int32_t video_chroma_key(int count, Value* args) {
    vdo_open_devices();
    if (!scr_get_window() || count < 1) return 0;
    uint32_t colour = static_cast<uint32_t>(int_arg(count, args, 0));
    // Each part is cut to 0-255 and packed with red in the low byte: 65535, 0, 32768 gives 255 +
    // 128 * 65536 = 8388863. With two arguments the first alone is the colour.
    if (count >= 3)
        colour = static_cast<uint32_t>(int_arg(count, args, 0) / 256) +
                 static_cast<uint32_t>(int_arg(count, args, 1) / 256) * 256 +
                 static_cast<uint32_t>(int_arg(count, args, 2) / 256) * 65536;
    vdo_set_chroma_key(colour);
    return 0;
}

MemHandle video_send(int count, Value* args) {
    vdo_open_devices();
    const char* text = count > 0 ? ev_lock_text(&args[0]) : nullptr;
    char reply[VDO_REPLY];
    vdo_send(text ? text : "", int_arg(count, args, 1), reply);
    if (text) ev_unlock_text(&args[0]);
    // The reply buffer ends with this call, so the text is handed back in a memory block.
    return text_to_block(reply);
}

const SysFuncProc VIDEO_ROWS[] = {
    {sysfn::VideoDisplay, integer_row(video_display)},
    {sysfn::VideoSound, integer_row(video_sound)},
    {sysfn::VideoSpeed, integer_row(video_speed)},
    {sysfn::VideoText, integer_row(video_text)},
    {sysfn::VideoPause, integer_row(video_pause)},
    {sysfn::VideoPlay, integer_row(video_play)},
    {sysfn::VideoStep, integer_row(video_step)},
    {sysfn::VideoSeek, integer_row(video_seek)},
    {sysfn::VideoChromaKey, integer_row(video_chroma_key)},
    {sysfn::VideoSend, text_row(video_send)},
};

// --- the video variables ---------------------------------------------------------------------

void get_video_frame(uint32_t, Value* out) {
    ev_make_int_value(vdo_open_devices() == 0 ? vdo_frame() : 0, out);
}
// Without a video device (only a built-in stands in) no play has finished.
void get_video_done(uint32_t, Value* out) { ev_make_int_value(vdo_player_loaded() && vdo_done() ? 1 : 0, out); }
void get_video_responding(uint32_t, Value* out) { ev_make_int_value(vdo_responding() ? 1 : 0, out); }

const SvProcs VIDEO_VARIABLES[] = {
    {sysvar::VideoFrame, get_video_frame, nullptr},
    {sysvar::VideoDone, get_video_done, nullptr},
    {sysvar::VideoResponding, get_video_responding, nullptr},
};

// Gives the vdo layer a way to ask for an icon's start frame (0 for anything but a Video icon) and
// to have the current icon dropped. It is passed by address, hence static.
const VdoIconHooks ICON_HOOKS = {
    [](int32_t icon) { return is_video(static_cast<NodeId>(icon)) ? start_of(static_cast<NodeId>(icon)) : 0; },
    exvdo_forget_icon,
};

void program_start() {
    vdo_reset_state();
    vdo_read_settings();
    vdo_set_icon_hooks(&ICON_HOOKS);
    extask_set_handler(EXTASK_VIDEO, exvdo_check_playing);
    // Kind 7 has no handler of its own until this call; the triggers added by exvdo_play_icon rely
    // on it.
    extrig_set_handler(EXTRIG_VIDEO, exvdo_on_trigger);
    ev_register_sysfuncs(VIDEO_ROWS, static_cast<int>(std::size(VIDEO_ROWS)));
    sv_register_procs(VIDEO_VARIABLES, static_cast<int>(std::size(VIDEO_VARIABLES)));
}

// The engine waits on a Video icon.
NodeId waiting_video() {
    const KernelState* k = exk_state();
    const NodeId icon = static_cast<NodeId>(k->current);
    // The state test keeps a resume from restarting a video when the engine is on the icon but not
    // waiting there.
    return is_video(icon) && (k->state == EXK_WAIT || k->state == EXK_PAUSED) ? icon : 0;
}

} // namespace

bool exvdo_concurrent(NodeId icon) { return nd_property(icon, CONCURRENT) != 0; }
bool exvdo_wants_controller(NodeId icon) { return nd_property(icon, CONTROLLER) == 1; }
bool exvdo_stops_when_erased(NodeId icon) { return nd_property(icon, STOP_ON_ERASE) == 1; }
bool exvdo_stops_on_condition(NodeId icon) { return nd_property(icon, STOP_ARMED) == 1; }
NodeId exvdo_current_icon() { return static_cast<NodeId>(vdo_current_icon()); }

// With resume set, the settings are sent again but play goes on from the present frame: the seek
// and the registration of triggers are left out.
void exvdo_play_icon(NodeId icon, int resume) {
    vdo_place_overlay(nullptr);
    // A refused key is reported, yet play goes ahead.
    if (!vdo_cannot_key() && vdo_set_chroma_key(pal_get_transparent_color()) != 0)
        msg_show(MSG_CHOICE_FAILED, SUB_KEY_REFUSED, vdo_overlay_name());
    // Has to precede the triggers, because exvdo_on_trigger ignores any icon but the current one.
    vdo_set_current_icon(static_cast<int32_t>(icon));
    const int16_t speed = static_cast<int16_t>(nd_property(icon, SPEED));
    vdo_set_speed(speed);
    vdo_player(SPEED_CMD, speed);
    int32_t start = start_of(icon);
    const int32_t disc = vdo_length();
    const int32_t wanted_end = exeval_get_int(icon, EXVDO_END_SLOT, disc);
    // The end is held to the length of the disc, and the length is at least 1 even when the disc
    // reports 0. With a disc of 1000, a wanted end of 5000 and a start of 1200, length and end
    // become 1000 and the start drops to 1000.
    const int32_t length = std::max(std::min(disc, wanted_end), 1);
    const int32_t end = std::min(wanted_end, length);
    start = std::min(start, length);
    const bool backwards = end < start;
    end_frame = end;
    end_recorded = false;
    // A start of 0, the value when the slot has none, seeks to frame 1.
    if (!resume) vdo_player(SEEK, std::max(start, 1));
    int32_t audio = 0;
    if (nd_property(icon, AUDIO_1)) audio |= 1;
    vdo_player(AUDIO, audio);
    if (nd_property(icon, AUDIO_2)) audio |= 2;
    vdo_player(AUDIO, audio);
    // Kept so that VideoSound changes single channels from the icon's own setting.
    vdo_set_audio_bits(audio);
    vdo_player(OPTION_CMD, nd_property(icon, OPTION));
    vdo_player(DISPLAY, nd_property(icon, DISPLAY_ON));
    place_overlay(icon);
    experm_notify_event(1, ND_VIDEO, static_cast<int32_t>(icon));
    // At speed 0 nothing is played and the picture stays at the frame sought.
    if (speed != 0) vdo_play_to(std::max(end, 0), backwards);
    // Registering again on a resume could bring back a trigger that display_off has already
    // removed.
    if (resume) return;
    // EXTRIG_TRUTH makes the handler receive a truth value, which is why it can read the integer
    // directly. When AT_END is 0 no such trigger is needed, since the end of play switches the
    // display off anyway.
    if (nd_property(icon, AT_END)) extrig_add(EXTRIG_VIDEO, icon, static_cast<int16_t>(EXVDO_OFF_SLOT), EXTRIG_TRUTH);
    if (nd_property(icon, STOP_ARMED) == 1)
        extrig_add(EXTRIG_VIDEO, icon, static_cast<int16_t>(EXVDO_STOP_SLOT), EXTRIG_TRUTH);
}

// Answers 1 to be called again and 0 when the task is done.
int exvdo_check_playing(int32_t icon_value, int32_t) {
    const NodeId icon = static_cast<NodeId>(icon_value);
    // Without a player there is no end to wait for, so the icon counts as finished at once and
    // cannot hold up the flow.
    if (!vdo_player_set()) {
        experm_notify_event(2, ND_VIDEO, icon_value);
        exk_resume_waiting(icon);
        return 0;
    }
    // An open controller keeps the task alive even after play has ended.
    if (vdo_player(FINISHED) != 0 || vdo_controller()) return 1;
    // The end of play is recorded once, however long the icon then waits to be current.
    if (!end_recorded) {
        end_recorded = true;
        experm_notify_event(2, ND_VIDEO, icon_value);
    }
    const bool concurrent = exvdo_concurrent(icon);
    // A video that is not concurrent waits, its end already recorded, until the kernel is on its
    // icon; only then is the display settled.
    if (!concurrent && static_cast<NodeId>(exk_state()->current) != icon) return 1;
    if (const uint16_t at_end = nd_property(icon, AT_END)) {
        if (at_end == AT_END_SEEK && vdo_frame() != end_frame) vdo_player(SEEK, end_frame);
        // If the condition is not yet true, the display stays on and the off trigger stays
        // registered to switch it off later.
        if (condition(icon, EXVDO_OFF_SLOT)) display_off(icon);
        else vdo_player(DISPLAY, 1);
    } else {
        vdo_player(DISPLAY, 0);
    }
    if (!concurrent && !exk_paused()) exk_resume_waiting(icon);
    // There is nothing left to stop; the off trigger is deliberately not removed along with it.
    extrig_remove_property(icon, static_cast<int16_t>(EXVDO_STOP_SLOT));
    return 0;
}

void exvdo_on_trigger(NodeId icon, int16_t property, Value* value) {
    // A trigger of an earlier icon must not act on the video of the present one.
    if (icon == 0 || icon != exvdo_current_icon() || !value) return;
    const bool truth = value->u.integer != 0;
    if (property == static_cast<int16_t>(EXVDO_OFF_SLOT)) {
        // While play runs, a true condition is passed over; exvdo_check_playing tests it again at
        // the end.
        if (truth && vdo_player(FINISHED) == 0) display_off(icon);
    } else if (property == static_cast<int16_t>(EXVDO_STOP_SLOT) && truth) {
        vdo_player(STOP);
        vdo_destroy_controller();
        // The off trigger may have fired during play and been passed over above, so its condition
        // is looked up afresh after the stop.
        if (nd_property(icon, AT_END) && condition(icon, EXVDO_OFF_SLOT)) vdo_player(DISPLAY, 0);
    }
}

void exvdo_forget_icon() {
    vdo_destroy_controller();
    if (vdo_player_set() && !vdo_no_video()) vdo_stop_and_blank();
    // The triggers are removed while the icon is still known; clearing it first would leave them
    // registered. A second call finds icon 0 and skips this.
    if (const NodeId icon = exvdo_current_icon()) {
        extrig_remove_property(icon, static_cast<int16_t>(EXVDO_OFF_SLOT));
        extrig_remove_property(icon, static_cast<int16_t>(EXVDO_STOP_SLOT));
    }
    vdo_set_current_icon(0);
}

// Leaves the current icon and its triggers in place, unlike exvdo_forget_icon.
void exvdo_stop() {
    vdo_player(STOP);
    vdo_destroy_controller();
}

void exvdo_track_overlay_object(NodeId target, int16_t kind) {
    const NodeId icon = exvdo_current_icon();
    // Called for objects of any icon, so the overlay is placed again only when both the icon and
    // the kind match the ones its item names.
    if (vdo_overlay_loaded() && is_video(icon) && overlay_names(icon, target, kind)) place_overlay(icon);
}

int32_t exvdo_media_position(NodeId) { return vdo_open_devices() == 0 ? vdo_frame() : 0; }
int32_t exvdo_media_playing(NodeId) { return vdo_open_devices() == 0 && !vdo_done() ? 1 : 0; }
int32_t exvdo_media_length(NodeId icon) {
    // 65535 stands for an unknown length: the devices did not open or no icon is current.
    if (vdo_open_devices() != 0 || !exvdo_current_icon()) return 0xFFFF;
    // This is the end frame held to the disc, not the distance from the start: a disc of 1000 and
    // an end of 300 give 300.
    return std::min(vdo_length(), exeval_get_int(icon, EXVDO_END_SLOT, vdo_length()));
}

void exvdo_media_play(NodeId icon) {
    vdo_open_devices();
    exvdo_play_icon(icon, 0);
    if (exvdo_wants_controller(icon)) vdo_create_controller(static_cast<int32_t>(icon));
}

void exvdo_media_pause(NodeId, int pause) {
    vdo_open_devices();
    if (pause) vdo_player(STOP);
}

void exvdo_media_seek(NodeId, int32_t frame) {
    vdo_open_devices();
    vdo_player(SEEK, frame);
}

int exvdo_module_proc(ModuleMessage* message) {
    switch (message->message) {
    case EX_MSG_PROGRAM_START: program_start(); return 0;
    // The module asks for no saved bytes; a restore starts the kernel's current icon again from
    // its start frame instead.
    case EX_MSG_BEGIN: message->block_size = 0; return 0;
    case EX_MSG_RESTORE: {
        const NodeId icon = static_cast<NodeId>(exk_state()->current);
        if (!is_video(icon)) return 0;
        vdo_open_devices();
        exvdo_play_icon(icon, 0);
        show_controller_if_asked(icon);
        return 0;
    }
    case EX_MSG_END:
        // Comes before the shutdown because it still sends commands to the player.
        exvdo_forget_icon();
        vdo_shutdown();
        return 0;
    case EX_MSG_DISCARD:
        if (vdo_player_set() && vdo_responding()) {
            vdo_player(DISCARDED);
            vdo_player(STOP);
            exvdo_forget_icon();
        }
        return 0;
    case EX_MSG_PAUSE:
        if (!vdo_player_set()) return 0;
        if (vdo_responding()) vdo_player(STOP);
        // The current icon and the triggers survive a pause, which is what lets the resume below
        // go on without registering them again.
        vdo_destroy_controller();
        return 0;
    case EX_MSG_RESUME:
        if (const NodeId icon = waiting_video()) {
            exvdo_play_icon(icon, 1);
            show_controller_if_asked(icon);
        }
        return 0;
    case EX_MSG_FIRST_SHOWN:
    case EX_MSG_WINDOW_MOVED:
        // The overlay is placed in screen coordinates, so it has to be worked out again whenever
        // the window moves.
        if (vdo_overlay_loaded() && exvdo_current_icon() && scr_get_window()) place_overlay(exvdo_current_icon());
        return 0;
    case EX_MSG_QUIT:
        if (vdo_player_set() && vdo_responding()) vdo_player(STOP);
        vdo_place_overlay(nullptr);
        vdo_destroy_controller();
        return 0;
    default: return 0;
    }
}
