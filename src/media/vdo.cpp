/*
 * Controls a video player and an overlay device through driver modules that export one entry
 * function taking a device block, a command number and an argument. The static state st holds the
 * names, port, driver paths, blocks and entries of both devices, and vdo_player and vdo_overlay
 * pass commands to those entries. Opening goes from the settings to the drivers, the device
 * numbers and then the open commands, and is skipped while a player entry is set. Two built-in
 * entries take a driver's place when no device is wanted or configuring failed. The setup dialog
 * lists what the drivers offer, tries the choice and saves it once it works.
 */
#include "media/vdo.h"

#include "base/app.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/ini.h"
#include "base/trace.h"
#include "platform/platform.h"
#include "present/dlg.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/scr.h"
#include "present/wnd.h"

#include <quillora/vdo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned STR_SECTION = 1523;
constexpr unsigned STR_PORT = 1524;
constexpr unsigned STR_PLAYER = 1525;
constexpr unsigned STR_OVERLAY = 1526;
constexpr unsigned STR_PLAYER_DRIVER = 1527;
constexpr unsigned STR_OVERLAY_DRIVER = 1528;
constexpr unsigned STR_NONE = 1533;
constexpr unsigned STR_PRINTER_PORT = 1535;

constexpr int MSG_CANNOT_COMMUNICATE = 18;
constexpr int MSG_CHOICE_FAILED = 19;
constexpr int MSG_NONE_SELECTED = 208;
constexpr int BUTTON_SETUP = 1;

// These numbers are what a driver's entry receives, so they cannot be renumbered without breaking
// the drivers. The OVERLAY_ commands, KEY and PLACE go to the overlay, the rest to the player, and
// both are asked for NAME and INFO.
enum : uint16_t {
    NAME = 0, OPEN = 1, CLOSE = 2, PLAY = 4, STOP = 8, SPEED = 9, DISPLAY = 10, RESPONDS = 13, FRAME = 14,
    FINISHED = 15, LENGTH = 16, INFO = 17, TEXT = 18, RAW = 20, OVERLAY_OPEN = 25, OVERLAY_CLOSE = 26, OVERLAY_INFO = 27,
    KEY = 28, PLACE = 29,
};

// An entry is null before anything was loaded, a built-in when no driver is in use, and otherwise
// an address inside the module held beside it. Entry and module must therefore change together. A
// current icon of 0 means none.
struct VideoState {
    char player_path[VDO_PATH];
    char overlay_path[VDO_PATH];
    char player_name[VDO_NAME];
    char overlay_name[VDO_NAME];
    char port[VDO_PORT];
    QuilloraVdoDevice player_block;
    QuilloraVdoDevice overlay_block;
    int32_t current;
    QuilloraVdoEntry player_entry;
    QuilloraVdoEntry overlay_entry;
    DllProc* player_module;
    DllProc* overlay_module;
    int32_t audio;
    int16_t speed;
};

VideoState st{};
bool no_chroma_key = false;
const VdoIconHooks* icon_hooks = nullptr;

// "None": an idle device that answers every command.
int16_t none_entry(void*, uint16_t command, intptr_t argument) {
    if (argument != 0) {
        if (command == RESPONDS) *reinterpret_cast<int32_t*>(argument) = 1;
        if (command == FRAME) *reinterpret_cast<int32_t*>(argument) = 0;
        if (command == LENGTH) *reinterpret_cast<int32_t*>(argument) = 0xFFFF;
    }
    return 0;
}

// The stand-in after configuring failed: idle as "None", but it cannot be opened.
int16_t unconfigured_entry(void* device, uint16_t command, intptr_t argument) {
    if (command == OPEN) {
        static_cast<QuilloraVdoDevice*>(device)->number = 1;
        return -3;
    }
    return none_entry(device, command, argument);
}

// Compares addresses: a built-in belongs to no module, so it has no devices to list and does not
// count as a loaded driver.
bool is_builtin(QuilloraVdoEntry e) { return e == none_entry || e == unconfigured_entry; }

// A missing string gives an empty text, and a longer one is cut to 255 characters.
std::string load_string(unsigned id) {
    char text[256];
    if (win::LoadStringA(nullptr, id, text, sizeof text) <= 0) text[0] = 0;
    return text;
}

// The comparison ignores case and uses the same string that vdo_read_settings takes as its
// default, so a settings file without a device name selects the idle device.
bool is_none(const char* name) { return win::lstrcmpiA(name, load_string(STR_NONE).c_str()) == 0; }
// A name that stands for a device: neither empty nor "None".
bool names_device(const char* name) { return name[0] && !is_none(name); }

// The text cut to the field and the rest of the field zeroed.
void copy_field(char* out, int size, const char* text) {
    std::memset(out, 0, static_cast<size_t>(size));
    std::memcpy(out, text, strnlen(text, static_cast<size_t>(size) - 1));
}

// The full path of a file in the player's folder, empty when it cannot be made.
std::string module_path(const char* file) {
    Fsp folder = nullptr;
    if (fs_module_folder(&folder) != 0 || !folder) return {};
    char path[VDO_PATH] = "";
    if (fsp_set_name(folder, file) != 0 || fsp_get_full_path(folder, path, sizeof path) != 0) path[0] = 0;
    fsp_free(folder);
    return path;
}

// The file name of a stored path when the file exists, else empty.
std::string existing_name(const char* path) {
    if (!path[0]) return {};
    Fsp spec = nullptr;
    std::string name;
    if (fsp_new_from_path(path, &spec) == 0 && spec && fs_file_exists(spec)) {
        char text[VDO_PATH];
        if (fsp_get_name(spec, text, sizeof text) == 0) name = text;
    }
    fsp_free(spec);
    return name;
}

// Takes the pointer by reference and clears it, so a second call for the same module does nothing.
void release(DllProc*& module) {
    if (module) dll_proc_release(module);
    module = nullptr;
}

// Loads the driver at the path and binds its entry; null on failure.
DllProc* load_driver(const char* path) {
    Fsp spec = nullptr;
    if (!path[0] || fsp_new_from_path(path, &spec) != 0 || !spec) return nullptr;
    DllModule* module = dll_module_new();
    DllProc* proc = module && dll_module_load(module, spec) == 0 ? dll_module_get_proc(module, "vdo_entry") : nullptr;
    // A module without the wanted entry is freed here. On success the proc is the one handle the
    // caller gets, and it goes back through release.
    if (!proc && module) {
        dll_module_free(module);
        delete module;
    }
    fsp_free(spec);
    if (!proc) trace(TraceChannel::media, "video driver %s cannot be loaded", path);
    return proc;
}

// Finds the configured device among the driver's: its number goes into the block. A
// built-in counts as found.
bool find_device(QuilloraVdoEntry entry, QuilloraVdoDevice* block, uint16_t kind, const char* wanted) {
    if (is_builtin(entry)) return true;
    QuilloraVdoInfo info{};
    if (entry(block, INFO, reinterpret_cast<intptr_t>(&info)) != 0 || info.version != QUILLORA_VDO_VERSION) return false;
    // Counts down, so of two devices with the same name the higher number wins: with names A, B, A
    // and A wanted, device 3 is taken. A count of 0 skips the loop, and stopping at 1 keeps the
    // unsigned counter from wrapping.
    for (uint16_t n = kind == QUILLORA_VDO_PLAYER ? info.players : info.overlays; n >= 1; --n) {
        QuilloraVdoName name{n, kind, {}};
        if (entry(block, NAME, reinterpret_cast<intptr_t>(&name)) != 0) continue;
        // The driver may have filled the whole field, and the comparison needs a terminated text.
        name.name[VDO_NAME - 1] = 0;
        if (win::lstrcmpiA(name.name, wanted) == 0) {
            block->number = n;
            return true;
        }
    }
    return false;
}

// The overlay is opened before it is asked for its abilities, and a failure of either step is the
// answer. The built-in idle device leaves the info block untouched, so the values set here stand.
int16_t open_overlay() {
    int16_t answer = vdo_overlay(OVERLAY_OPEN);
    if (answer != 0) return answer;
    QuilloraVdoOverlayInfo info{0, 1};
    answer = vdo_overlay(OVERLAY_INFO, reinterpret_cast<intptr_t>(&info));
    if (answer == 0 && info.can_key == 0) no_chroma_key = true;
    return answer;
}

} // namespace

// --- the driver files ------------------------------------------------------------------------

int vdo_enum_driver_files(const char* pattern, VdoDriverFileProc callback, const char* entry_name, void* data) {
    Fsp folder = nullptr;
    if (fs_module_folder(&folder) != 0 || !folder) return VDO_NO_SPEC;
    // The names are taken first (a driver's callback may list files of its own), in
    // order, so that the drivers are asked in the same order on every system.
    std::vector<std::string> names;
    if (fs_find_first(folder, pattern) == 0) {
        Fsp entry = fsp_new();
        int is_folder = 0;
        char name[261];
        while (entry && fs_find_next(entry, &is_folder))
            if (!is_folder && fsp_get_name(entry, name, sizeof name) == 0) names.emplace_back(name);
        fsp_free(entry);
    }
    // Sorts by byte value, so capitals come before small letters: "B.vdr" is asked before "a.vdr".
    std::sort(names.begin(), names.end());
    int answer = 0;
    for (const std::string& name : names) {
        // The folder spec is reused for each file by replacing its name part.
        fsp_set_name(folder, name.c_str());
        DllModule* module = dll_module_new();
        DllProc* proc = dll_module_load(module, folder) == 0 ? dll_module_get_proc(module, entry_name) : nullptr;
        if (!proc) {
            dll_module_free(module);
            delete module;
            continue;
        }
        answer = callback(name.c_str(), proc, data);
        // The proc is released straight after the call, so a callback must not keep the entry
        // address. list_driver keeps the file name instead.
        dll_proc_release(proc);
        if (answer) break;
    }
    fsp_free(folder);
    return answer;
}

void vdo_set_icon_hooks(const VdoIconHooks* hooks) { icon_hooks = hooks; }

// --- the state -------------------------------------------------------------------------------

void vdo_reset_state() {
    release(st.player_module);
    release(st.overlay_module);
    st = VideoState{};
    st.speed = 3;
    no_chroma_key = false;
}
const win::ResetAtStart reset_at_start(vdo_reset_state);

// Clears all of the state but the speed, including the current icon and the audio bits, and leaves
// both entries null until vdo_load_drivers runs. No CLOSE is sent before the drivers are released,
// so the devices should be closed by then.
void vdo_read_settings() {
    const int16_t speed = st.speed;
    release(st.player_module);
    release(st.overlay_module);
    st = VideoState{};
    st.speed = speed;
    const std::string section = load_string(STR_SECTION);
    const std::string none = load_string(STR_NONE);
    ini_read_string(st.port, VDO_PORT, section.c_str(), load_string(STR_PORT).c_str(),
                    load_string(STR_PRINTER_PORT).c_str());
    ini_read_string(st.player_name, VDO_NAME, section.c_str(), load_string(STR_PLAYER).c_str(), none.c_str());
    ini_read_string(st.overlay_name, VDO_NAME, section.c_str(), load_string(STR_OVERLAY).c_str(), none.c_str());
    // The path fields stay empty when no driver file is named, and load_driver then refuses them
    // without trying to load anything.
    char file[VDO_PATH];
    if (ini_read_string(file, sizeof file, section.c_str(), load_string(STR_PLAYER_DRIVER).c_str(), "") > 0)
        copy_field(st.player_path, VDO_PATH, module_path(file).c_str());
    if (ini_read_string(file, sizeof file, section.c_str(), load_string(STR_OVERLAY_DRIVER).c_str(), "") > 0)
        copy_field(st.overlay_path, VDO_PATH, module_path(file).c_str());
}

// The writes are chained, so the first one that fails skips the rest and the answer is 0; entries
// written before it remain. A driver file that no longer exists is saved as an empty name.
int vdo_write_settings() {
    const std::string section = load_string(STR_SECTION);
    const char* s = section.c_str();
    const bool written = ini_write_string(s, load_string(STR_PORT).c_str(), st.port) &&
                         ini_write_string(s, load_string(STR_PLAYER).c_str(), st.player_name) &&
                         ini_write_string(s, load_string(STR_PLAYER_DRIVER).c_str(), existing_name(st.player_path).c_str()) &&
                         ini_write_string(s, load_string(STR_OVERLAY).c_str(), st.overlay_name) &&
                         ini_write_string(s, load_string(STR_OVERLAY_DRIVER).c_str(), existing_name(st.overlay_path).c_str());
    return written ? 1 : 0;
}

// The answer tells which device failed: 1 for the player, 2 for the overlay, 0 for neither. If
// both fail it is 1. A player needs a name, a port and a driver, an overlay only a name and a
// driver, and "None" needs nothing.
int vdo_load_drivers() {
    int answer = 0;
    if (is_none(st.player_name)) {
        st.player_entry = none_entry;
    } else if (st.player_name[0] && st.port[0] && (st.player_module = load_driver(st.player_path)) != nullptr) {
        st.player_entry = reinterpret_cast<QuilloraVdoEntry>(dll_proc_address(st.player_module));
    } else {
        st.player_entry = unconfigured_entry;
        answer = 1;
    }
    if (is_none(st.overlay_name)) {
        st.overlay_entry = none_entry;
    } else if (st.overlay_name[0] && (st.overlay_module = load_driver(st.overlay_path)) != nullptr) {
        st.overlay_entry = reinterpret_cast<QuilloraVdoEntry>(dll_proc_address(st.overlay_module));
    } else {
        st.overlay_entry = unconfigured_entry;
        if (!answer) answer = 2;
    }
    return answer;
}

namespace {

// Closes both devices and frees their drivers; both entries become `entry`.
void close_devices(QuilloraVdoEntry entry) {
    vdo_player(CLOSE);
    vdo_overlay(OVERLAY_CLOSE);
    release(st.player_module);
    release(st.overlay_module);
    st.player_entry = entry;
    st.overlay_entry = entry;
}

} // namespace

// Leaves the entries set, not null, so vdo_open_devices returns at once afterwards and does not
// try the drivers again.
void vdo_close_to_no_video() { close_devices(unconfigured_entry); }

int vdo_open_devices() {
    // Any entry counts here, a built-in too. To have the settings read and the drivers loaded
    // afresh, the entry must be null, as vdo_shutdown leaves it.
    if (st.player_entry) return 0;
    vdo_read_settings();
    vdo_destroy_controller();
    if (const int answer = vdo_load_drivers()) return answer;
    int answer = 0;
    if (find_device(st.player_entry, &st.player_block, QUILLORA_VDO_PLAYER, st.player_name) &&
        find_device(st.overlay_entry, &st.overlay_block, QUILLORA_VDO_OVERLAY, st.overlay_name)) {
        // The player is opened first, with the port name as its argument, and the overlay only if
        // that worked.
        answer = vdo_player(OPEN, reinterpret_cast<intptr_t>(st.port));
        if (answer == 0) answer = open_overlay();
        if (answer == 0) return 0;
    }
    trace(TraceChannel::media, "video devices \"%s\" and \"%s\" cannot be opened: %d", st.player_name,
          st.overlay_name, answer);
    vdo_close_to_no_video();
    return answer;
}

// With `ask` zero nothing is shown and the answer is usable or no video. Otherwise the user may go
// to the setup or carry on without video.
int vdo_verify_devices(int ask) {
    const bool configured = names_device(st.player_name) || names_device(st.overlay_name);
    int button = 0;
    // The names are taken from the state as it stands, before vdo_open_devices would read them.
    // Null entries pass this test, so configured devices that were not tried yet are opened here.
    if (configured && (st.player_entry != unconfigured_entry || st.overlay_entry != unconfigured_entry)) {
        const int code = vdo_open_devices();
        if (code == 0 && vdo_player(RESPONDS) == 0) return VDO_USABLE;
        if (!ask) return VDO_NO_VIDEO;
        // Code 1, a player driver that did not load, picks the first text. Other failures,
        // including a player that opened but does not respond, pick the second.
        button = msg_show(MSG_CANNOT_COMMUNICATE, code == 1 ? 1 : 2);
    } else {
        // Once the user has declined, both entries are the unconfigured built-in, so later calls
        // end here without asking again.
        if (vdo_no_video() || !ask) return VDO_NO_VIDEO;
        button = msg_show(MSG_NONE_SELECTED);
    }
    if (button == BUTTON_SETUP) return vdo_setup_devices();
    vdo_close_to_no_video();
    return VDO_USER_NO_VIDEO;
}

// The picture is stopped and blanked while the player can still take commands. The null entries
// afterwards allow a later vdo_open_devices to start from the settings.
void vdo_shutdown() {
    if (vdo_responding()) vdo_stop_and_blank();
    close_devices(nullptr);
    st.current = 0;
    vdo_destroy_controller();
}

// Without an entry the answer is 1, and 2 for the overlay below, the same numbers vdo_load_drivers
// uses for the two devices. Callers that test for 0 thus see a failure.
int16_t vdo_player(uint16_t command, intptr_t argument) {
    return st.player_entry ? st.player_entry(&st.player_block, command, argument) : 1;
}

int16_t vdo_overlay(uint16_t command, intptr_t argument) {
    return st.overlay_entry ? st.overlay_entry(&st.overlay_block, command, argument) : 2;
}

bool vdo_player_set() { return st.player_entry != nullptr; }
bool vdo_player_loaded() { return st.player_entry && !is_builtin(st.player_entry); }
bool vdo_overlay_loaded() { return st.overlay_entry && !is_builtin(st.overlay_entry); }
// The idle built-in would answer RESPONDS with 0 as well, so a loaded driver is required first.
bool vdo_responding() { return vdo_player_loaded() && vdo_player(RESPONDS) == 0; }
// True after a failed or declined configuration, but not when "None" was chosen for the devices,
// as that sets the other built-in.
bool vdo_no_video() { return st.player_entry == unconfigured_entry && st.overlay_entry == unconfigured_entry; }

int32_t vdo_current_icon() { return st.current; }
void vdo_set_current_icon(int32_t icon) { st.current = icon; }
void vdo_set_speed(int16_t speed) { st.speed = speed; }
int32_t vdo_audio_bits() { return st.audio; }
void vdo_set_audio_bits(int32_t bits) { st.audio = bits; }
bool vdo_cannot_key() { return no_chroma_key; }
const char* vdo_overlay_name() { return st.overlay_name; }

// Forgetting the current video is the Video icons' (their triggers go with it).
void vdo_forget_current() {
    if (icon_hooks && icon_hooks->forget_icon) icon_hooks->forget_icon();
    else st.current = 0;
}

int32_t vdo_start_frame(int32_t icon) {
    const int32_t start = icon_hooks && icon_hooks->start_frame ? icon_hooks->start_frame(icon) : 0;
    // A negative answer from the hook becomes 0, so -1 starts at frame 0, as does a missing hook.
    return std::max(start, 0);
}

// --- what the video functions send -----------------------------------------------------------

int16_t vdo_play_to(int32_t frame, bool backwards) {
    QuilloraVdoPlay play{frame, st.speed == 3 ? 1 : 0, backwards ? 1 : 0};
    return vdo_player(PLAY, reinterpret_cast<intptr_t>(&play));
}

// A failed query gives 0, which callers cannot tell from the first frame.
int32_t vdo_frame() {
    int32_t frame = 0;
    return vdo_player(FRAME, reinterpret_cast<intptr_t>(&frame)) == 0 ? frame : 0;
}

// The length is preset, so a driver that answers 0 without writing a value still gives 0xFFFF, as
// a failed query does.
int32_t vdo_length() {
    int32_t length = 0xFFFF;
    return vdo_player(LENGTH, reinterpret_cast<intptr_t>(&length)) == 0 ? length : 0xFFFF;
}

// The idle built-in is done at once, while a player that was never loaded answers 1 and is never
// done. An existing controller also keeps the video from counting as done.
bool vdo_done() { return vdo_player(FINISHED) == 0 && !vdo_controller(); }

void vdo_stop_and_blank() {
    vdo_player(STOP);
    vdo_player(DISPLAY, 0);
}

// Sends the colour both as a system palette index and as the colour value itself.
int16_t vdo_set_chroma_key(win::COLORREF colour) {
    QuilloraVdoKey key{static_cast<uint16_t>(pal_find_system_index(colour)), colour};
    return vdo_overlay(KEY, reinterpret_cast<intptr_t>(&key));
}

// A null rectangle sends all zeros for the position, but the window and the program instance go
// along in either case.
void vdo_place_overlay(const win::RECT* screen) {
    QuilloraVdoPlace place{};
    if (screen) {
        place.left = screen->left;
        place.top = screen->top;
        place.right = screen->right;
        place.bottom = screen->bottom;
    }
    place.window = reinterpret_cast<HWND>(scr_get_window());
    place.program = reinterpret_cast<HINSTANCE>(app_instance());
    vdo_overlay(PLACE, reinterpret_cast<intptr_t>(&place));
}

// The sign gives the direction and the size the speed. With n = -4 and start = 120 the speed
// becomes 4 and the video plays backwards to frame 120; with n = 4 it plays forwards to the end.
// Values beyond 5 either way are ignored, and 0 stops the player without changing the stored
// speed.
void vdo_speed_call(int32_t n, int32_t start) {
    if (n < -5 || n > 5) return;
    if (n == 0) {
        vdo_player(STOP);
        return;
    }
    // The speed is stored before playing, because vdo_play_to reads it from the state.
    vdo_set_speed(static_cast<int16_t>(n > 0 ? n : -n));
    vdo_player(SPEED, st.speed);
    vdo_play_to(n > 0 ? vdo_length() : start, n < 0);
}

// The reply buffer must hold VDO_REPLY bytes. It is emptied before the call and terminated after
// it, so the caller gets a valid text even if the driver writes nothing or fills it completely.
void vdo_send(const char* text, int32_t value, char* reply) {
    static_assert(VDO_REPLY == QUILLORA_VDO_REPLY && VDO_NAME == QUILLORA_VDO_NAME);
    reply[0] = 0;
    QuilloraVdoRaw raw{reply, text, value};
    vdo_player(RAW, reinterpret_cast<intptr_t>(&raw));
    reply[VDO_REPLY - 1] = 0;
}

void vdo_text(const char* text, int32_t value, uint16_t option) {
    QuilloraVdoText block{text, value, option};
    vdo_player(TEXT, reinterpret_cast<intptr_t>(&block));
}

// --- Video Setup -----------------------------------------------------------------------------

namespace {

constexpr int DIALOG_ID = 221;
constexpr int LIST_PLAYER = 100;
constexpr int LIST_PORT = 101;
constexpr int LIST_OVERLAY = 104;
constexpr int MSG_NO_DEVICES = 17;
// The numbers overlap because they belong to two messages: the first two go with MSG_NO_DEVICES,
// the next three with MSG_CHOICE_FAILED.
constexpr int SUB_NO_PORT = 1;
constexpr int SUB_NO_DRIVER = 3;
constexpr int SUB_NOTHING_CHOSEN = 1;
constexpr int SUB_NO_ANSWER = 2;
constexpr int SUB_NO_LOAD = 3;
constexpr unsigned STR_PORT_NAME = 1456;
constexpr int PORT_COUNT = 4;

// One device a driver offers, or "None" (no file).
struct DeviceRow {
    char name[VDO_NAME];
    // Room for an 8.3 file name, 12 characters and the terminator.
    char file[13];
    uint16_t number;
};

struct SetupLists {
    std::vector<DeviceRow> players;
    std::vector<DeviceRow> overlays;
};

// Devices are listed from the highest number down, and one whose name cannot be read is left out,
// so the number is stored in the row and cannot be worked out from its position.
void add_rows(QuilloraVdoEntry entry, const char* file, uint16_t kind, uint16_t count, std::vector<DeviceRow>* rows) {
    QuilloraVdoDevice block{};
    for (uint16_t n = count; n >= 1; --n) {
        QuilloraVdoName name{n, kind, {}};
        if (entry(&block, NAME, reinterpret_cast<intptr_t>(&name)) != 0) continue;
        DeviceRow row{};
        copy_field(row.name, VDO_NAME, name.name);
        copy_field(row.file, sizeof row.file, file);
        row.number = n;
        rows->push_back(row);
    }
}

// Answers 0 in every case so that the search goes on to the next driver. A driver of another
// interface version adds no rows.
int list_driver(const char* file, DllProc* proc, void* data) {
    auto entry = reinterpret_cast<QuilloraVdoEntry>(dll_proc_address(proc));
    QuilloraVdoDevice block{};
    QuilloraVdoInfo info{};
    if (entry(&block, INFO, reinterpret_cast<intptr_t>(&info)) != 0 || info.version != QUILLORA_VDO_VERSION) return 0;
    auto* lists = static_cast<SetupLists*>(data);
    add_rows(entry, file, QUILLORA_VDO_PLAYER, info.players, &lists->players);
    add_rows(entry, file, QUILLORA_VDO_OVERLAY, info.overlays, &lists->overlays);
    return 0;
}

// A port is offered when it opens for reading and writing alone, or when it is the
// configured one and is held open by this program already.
bool port_available(int n) {
    const std::string name = "COM" + std::to_string(n);
    win::HANDLE h = win::CreateFileA(name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                     win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
    if (h != win::INVALID_HANDLE_VALUE) {
        win::SetupComm(h, 64, 512);
        win::CloseHandle(h);
        return true;
    }
    // Finds the digit in the stored port name: in "COM2" it is at index 3, giving 2. Without a
    // digit the index falls on the terminator, which matches no port number.
    const size_t digit = std::strcspn(st.port, "0123456789");
    return win::GetLastError() == win::ERROR_ALREADY_EXISTS && st.port[digit] - '0' == n;
}

void select_named(win::HWND dialog, int id, const char* name) {
    char text[VDO_PATH];
    const int count = static_cast<int>(win::SendDlgItemMessageA(dialog, id, win::CB_GETCOUNT, 0, 0));
    int chosen = 1;
    // The combo box counts from 0 and dlg_list_select from 1, hence i + 1. A name that is not in
    // the list selects the first entry.
    for (int i = 0; i < count; ++i) {
        win::SendDlgItemMessageA(dialog, id, win::CB_GETLBTEXT, static_cast<win::WPARAM>(i),
                                 reinterpret_cast<win::LPARAM>(text));
        if (win::lstrcmpiA(text, name) == 0) {
            chosen = i + 1;
            break;
        }
    }
    dlg_list_select(dialog, id, chosen);
}

// Ends the dialog with both devices "None".
void end_with_none(win::HWND dialog, int sub) {
    msg_show(MSG_NO_DEVICES, sub);
    const std::string none = load_string(STR_NONE);
    copy_field(st.player_name, VDO_NAME, none.c_str());
    copy_field(st.overlay_name, VDO_NAME, none.c_str());
    // The entries can be set directly because vdo_setup_devices released the drivers before the
    // dialog opened. The settings file is not written on this path.
    st.player_entry = none_entry;
    st.overlay_entry = none_entry;
    win::EndDialog(dialog, 0);
}

bool start_setup(win::HWND dialog, SetupLists* lists) {
    DeviceRow none{};
    copy_field(none.name, VDO_NAME, load_string(STR_NONE).c_str());
    // Row 0 of both lists is "None", so a size of 1 after the search means that no driver offered
    // a device of that kind.
    lists->players.assign(1, none);
    lists->overlays.assign(1, none);
    vdo_enum_driver_files("*.vdr", list_driver, "vdo_entry", lists);
    if (lists->players.size() == 1 && lists->overlays.size() == 1) {
        end_with_none(dialog, SUB_NO_DRIVER);
        return false;
    }
    // The row index goes along as item data, so use_choice finds the right row whatever position
    // the list gives it.
    for (size_t i = 0; i < lists->players.size(); ++i)
        dlg_list_add(dialog, LIST_PLAYER, lists->players[i].name, static_cast<intptr_t>(i));
    for (size_t i = 0; i < lists->overlays.size(); ++i)
        dlg_list_add(dialog, LIST_OVERLAY, lists->overlays[i].name, static_cast<intptr_t>(i));
    char format[16];
    if (win::LoadStringA(nullptr, STR_PORT_NAME, format, sizeof format) <= 0) std::strcpy(format, "Com%d");
    int ports = 0;
    for (int n = 1; n <= PORT_COUNT; ++n) {
        if (!port_available(n)) continue;
        char text[16];
        std::snprintf(text, sizeof text, format, n);
        dlg_list_add(dialog, LIST_PORT, text, n);
        ++ports;
    }
    if (ports == 0) {
        end_with_none(dialog, SUB_NO_PORT);
        return false;
    }
    select_named(dialog, LIST_PORT, st.port);
    select_named(dialog, LIST_PLAYER, st.player_name);
    select_named(dialog, LIST_OVERLAY, st.overlay_name);
    return true;
}

std::string driver_path(const DeviceRow& row) { return row.file[0] ? module_path(row.file) : std::string(); }

// Loads and opens the chosen devices: true when they answer; otherwise the failure is
// shown and both entries are the unconfigured built-in.
bool use_choice(win::HWND dialog, const SetupLists& lists) {
    const int player = dlg_list_selected(dialog, LIST_PLAYER);
    const int overlay = dlg_list_selected(dialog, LIST_OVERLAY);
    const int port = dlg_list_selected(dialog, LIST_PORT);
    if (player < 1 || overlay < 1 || port < 1) {
        msg_show(MSG_CHOICE_FAILED, SUB_NOTHING_CHOSEN);
        return false;
    }
    win::HCURSOR before = win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_WAIT)));
    const DeviceRow& p = lists.players[static_cast<size_t>(dlg_list_item_data(dialog, LIST_PLAYER, player))];
    const DeviceRow& o = lists.overlays[static_cast<size_t>(dlg_list_item_data(dialog, LIST_OVERLAY, overlay))];
    // The devices in use are closed before the new ones are tried, so that a port or driver held
    // by them is free again.
    vdo_close_to_no_video();
    char port_text[16] = "";
    // The selection counts from 1 and the combo box from 0, hence port - 1.
    win::SendDlgItemMessageA(dialog, LIST_PORT, win::CB_GETLBTEXT, static_cast<win::WPARAM>(port - 1),
                             reinterpret_cast<win::LPARAM>(port_text));
    copy_field(st.port, VDO_PORT, port_text);
    copy_field(st.player_name, VDO_NAME, p.name);
    copy_field(st.overlay_name, VDO_NAME, o.name);
    copy_field(st.player_path, VDO_PATH, driver_path(p).c_str());
    copy_field(st.overlay_path, VDO_PATH, driver_path(o).c_str());
    // The device numbers come straight from the chosen rows, so no search by name is needed as in
    // vdo_open_devices.
    st.player_block = QuilloraVdoDevice{0, p.number, 0, nullptr};
    st.overlay_block = QuilloraVdoDevice{0, o.number, 0, nullptr};
    bool ok = false;
    const int loaded = vdo_load_drivers();
    if (loaded != 0) {
        msg_show(MSG_CHOICE_FAILED, SUB_NO_LOAD, loaded == 1 ? st.player_path : st.overlay_path);
    } else if (vdo_player(OPEN, reinterpret_cast<intptr_t>(st.port)) != 0 || vdo_player(RESPONDS) != 0) {
        msg_show(MSG_CHOICE_FAILED, SUB_NO_ANSWER, st.player_name);
    } else if (open_overlay() != 0) {
        msg_show(MSG_CHOICE_FAILED, SUB_NO_ANSWER, st.overlay_name);
    } else {
        ok = true;
    }
    win::SetCursor(before);
    if (!ok) {
        vdo_close_to_no_video();
        return false;
    }
    // Reached only after both devices opened and the player responded, so a failed choice never
    // replaces the saved settings.
    vdo_write_settings();
    return true;
}

// The lists of the dialog running (it is modal: one at a time).
SetupLists* setup_lists = nullptr;

win::INT_PTR setup_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    dlg_modal_common_proc(dialog, message, wParam, lParam);
    SetupLists* lists = setup_lists;
    switch (message) {
    case win::WM_INITDIALOG:
        wnd_centre_on_screen(dialog);
        if (lists) start_setup(dialog, lists);
        return win::TRUE;
    case win::WM_COMMAND: {
        const int id = win::LOWORD(wParam);
        const bool chosen = id == win::IDOK || (id == LIST_PLAYER && win::HIWORD(wParam) == win::CBN_DBLCLK);
        // A choice that fails leaves the dialog open for another try.
        if (chosen && lists && use_choice(dialog, *lists)) win::EndDialog(dialog, 1);
        if (id == win::IDCANCEL) win::EndDialog(dialog, VDO_USER_NO_VIDEO);
        return win::TRUE;
    }
    default: return win::FALSE;
    }
}

} // namespace

int vdo_setup_devices() {
    vdo_close_to_no_video();
    SetupLists lists;
    // The dialog procedure reaches the lists through this pointer to a local variable, so it is
    // cleared as soon as the dialog has returned.
    setup_lists = &lists;
    const win::INT_PTR answer = dlg_run_modal(DIALOG_ID, app_main_window(), setup_proc, 0);
    setup_lists = nullptr;
    if (answer == VDO_USER_NO_VIDEO) return VDO_USER_NO_VIDEO;
    // After a successful choice the player entry is already set, so this returns 0 without reading
    // the settings or opening the devices again.
    return vdo_open_devices();
}
