// Video devices: a video player and a video overlay driven through the drivers named in
// the [Video] settings (sdk/quillora/vdo.h), with two built-in drivers that stand in when
// "None" is configured or configuring failed; the state of the run, verifying and
// opening the devices, the commands the video functions send, the floating Controller
// window, the Video Setup dialog, and the walk over driver files in the player's folder,
// which the external movie drivers use as well.
#pragma once

#include "base/dll.h"
#include "platform/win.h"

#include <cstdint>

// The answer of a walk that could not name the player's folder.
constexpr int VDO_NO_SPEC = 8;

// Answers of vdo_verify_devices: usable, no video, the user chose to go on without it.
enum : int { VDO_USABLE = 0, VDO_NO_VIDEO = 1, VDO_USER_NO_VIDEO = 2 };

// The fields of the settings, with their terminators.
constexpr int VDO_PATH = 261;
constexpr int VDO_NAME = 22;
constexpr int VDO_PORT = 5;
// The reply of a raw command, with its terminator.
constexpr int VDO_REPLY = 256;

// Called with the file's name and its bound entry; a nonzero answer ends the walk.
using VdoDriverFileProc = int (*)(const char* file, DllProc* entry, void* data);

// For each file of the player's folder matching the pattern ("*.vdr"), in the order of
// their names: loads it, binds the entry name and calls the callback; the procedure is
// released afterwards. Files that do not load or lack the entry are skipped. Answers the
// nonzero answer that ended the walk, VDO_NO_SPEC without a folder, else 0.
int vdo_enum_driver_files(const char* pattern, VdoDriverFileProc callback, const char* entry_name, void* data);

// What the devices need from the Video icons above them: the start frame of an icon
// (expression 1033, at least 0) and forgetting the current video (the Controller closed
// from its system menu). Unset, the start is 0 and forgetting only clears the icon.
struct VdoIconHooks {
    int32_t (*start_frame)(int32_t icon);
    void (*forget_icon)();
};
void vdo_set_icon_hooks(const VdoIconHooks* hooks);

// --- the state -------------------------------------------------------------------------------

// Clears the state of the run (no drivers, speed 3).
void vdo_reset_state();
// Clears the state and reads [Video]: Port, Player, Overlay and the driver files.
void vdo_read_settings();
// Writes the settings of the devices in use; 1 when written.
int vdo_write_settings();
// Loads the configured drivers: 0, 1 the player failed, 2 the overlay failed or is not
// named (its entry is then the unconfigured built-in).
int vdo_load_drivers();
// Reads the settings, loads and opens the devices, unless a player entry is set already:
// 0 or the code of the failure (the entries are then the unconfigured built-in).
int vdo_open_devices();
// Checks the devices; when asking, a failure offers Video Setup. VDO_USABLE, VDO_NO_VIDEO,
// VDO_USER_NO_VIDEO or what Video Setup answered.
int vdo_verify_devices(int ask);
// Closes both devices (commands 2 and 26), frees their drivers and sets both entries to
// the unconfigured built-in.
void vdo_close_to_no_video();
// Stops and blanks the video when the player responds, closes both drivers, frees them
// and forgets the current video (the program's end).
void vdo_shutdown();

// The commands of the player and of the overlay: 1 without a player, 2 without an
// overlay.
int16_t vdo_player(uint16_t command, intptr_t argument = 0);
int16_t vdo_overlay(uint16_t command, intptr_t argument = 0);

// A player entry is set (the devices were opened, or set to no video).
bool vdo_player_set();
// A player driver is loaded (neither built-in).
bool vdo_player_loaded();
// An overlay driver is loaded (neither built-in).
bool vdo_overlay_loaded();
// The player entry is a loaded driver and command 13 answers 0.
bool vdo_responding();
// Both entries are the unconfigured built-in.
bool vdo_no_video();

int32_t vdo_current_icon();
void vdo_set_current_icon(int32_t icon);
void vdo_set_speed(int16_t speed);
int32_t vdo_audio_bits();
void vdo_set_audio_bits(int32_t bits);

// --- what the video functions send -----------------------------------------------------------

// Command 4 toward the frame at the current speed (normal at speed 3).
int16_t vdo_play_to(int32_t frame, bool backwards);
// The current frame (14), 0 when it cannot be had.
int32_t vdo_frame();
// The length in frames (16), 0xFFFF when it cannot be had.
int32_t vdo_length();
// Playing has finished (15 answers 0) and no Controller is open.
bool vdo_done();
// Stops (8) and turns the display off (10): "stop and blank".
void vdo_stop_and_blank();
// The key colour (28) at the nearest index of the system palette; 0 or the overlay's code.
int16_t vdo_set_chroma_key(win::COLORREF colour);
// Places the overlay (29) over the screen rectangle with the presentation window and
// the program instance; a null rectangle clears it.
void vdo_place_overlay(const win::RECT* screen);
// VideoSpeed: outside -5..5 nothing; n > 0 forward at n to the length, n < 0 backwards at
// -n to the start frame, 0 stops.
void vdo_speed_call(int32_t n, int32_t start);
// VideoSend: command 20 with the text and the value; the reply text (VDO_REPLY).
void vdo_send(const char* text, int32_t value, char* reply);
// VideoText: command 18 with the text, the value and the icon's device option.
void vdo_text(const char* text, int32_t value, uint16_t option);
// The overlay reported that it cannot key on a colour (27).
bool vdo_cannot_key();
const char* vdo_overlay_name();

// --- the Controller and Video Setup ----------------------------------------------------------

// The floating Controller of the icon, made when none exists; its position is the icon's
// item 8 or the bottom-left corner of the presentation window.
void vdo_create_controller(int32_t icon);
void vdo_destroy_controller();
win::HWND vdo_controller();
// Presses Controller button id 11-19 (what a click on it does).
void vdo_controller_command(int id);
// Through the icon hooks: forgets the current video; the start frame of the icon.
void vdo_forget_current();
int32_t vdo_start_frame(int32_t icon);

// Runs Video Setup over the main window: 2 when cancelled, else the answer of opening the
// devices again.
int vdo_setup_devices();
