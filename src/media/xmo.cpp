/*
 * Plays external movies through driver DLLs from the player's folder, on behalf of display
 * objects. The first use builds a table of movie types; opening a movie matches the file's
 * extension against it, loads the driver and makes an Instance, which then receives numbered
 * commands. A Movie record ties that instance to its object through the number kept in the
 * object's state field, and the messages of the object find it there. Preloaded instances stand in
 * a second list by icon and may be shared with a Movie, so releasing and unloading each check the
 * other holder before closing. An object has to be opened before it can be started or shown, and
 * instances are closed while their driver is still loaded.
 */
#include "media/xmo.h"

#include "base/app.h"
#include "base/aprintf.h"
#include "base/fs.h"
#include "base/mem.h"
#include "base/mg.h"
#include "base/text.h"
#include "base/trace.h"
#include "base/xfsp.h"
#include "media/vdo.h"
#include "present/fdlg.h"
#include "present/pal.h"
#include "present/scr.h"
#include "store/lib.h"

#include <quillora/xmo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Rect = win::RECT;

// The item of an icon's group that holds the movie file as a stored spec block.
constexpr uint16_t kMovieFileItem = 54;
// Limit of the part of the filter that names each type, whatever the caller's buffer holds.
constexpr int kFilterPartSize = 300;

// Driver commands.
enum : uint16_t {
    kInfo = 1,
    kType = 2,
    kTypeText = 3,
    kOpen = 4,
    kClose = 5,
    kFree = 6,
    kDescribe = 7,
    kControllerHeight = 8,
    kOption = 9,
    kFile = 10,
    kState = 11,
    kShowFlag = 12,
    kAudio = 13,
    kCurrentFrame = 14,
    kPlay = 15,
    kPlayRange = 16,
    kSeek = 17,
    kPause = 19,
    kStopped = 20,
    kPlace = 22,
    kDraw = 23,
    kChromaKey = 24,
    kPaletteForeground = 25,
    kInstanceValue = 26,
    kMousePress = 27,
    kMouseRelease = 28,
    kDoubleClick = 33,
    kMouseMove = 36,
    kKeyDown = 37,
    kAfterOpen = 41,
    kEnginePaused = 42,
};

constexpr int16_t kAudioOn = 3;
// The object's play state while the player has stopped the movie.
constexpr int kStoppedByPlayer = 2;
// Message 6's flag of a double click.
constexpr int16_t kDoubleFlag = 2;
// Display messages without a name of their own: the pointer messages 51-56, and the
// movie stopped (36).
constexpr int16_t kPointerFirst = 51;
constexpr int16_t kPointerLast = 56;
constexpr int16_t kMsgStop = 36;
// The driver's commands of the pointer messages 51-56.
constexpr uint16_t kPointerCommands[] = {29, 30, 31, 32, 34, 35};

// One open movie of a driver. It lives on the heap because the driver gets the address of data
// with every command and Movie and Listed both point to it. The row is an index into the table, -1
// without a driver; entry is valid while this instance is counted in the row's open_count.
struct Instance {
    int row = -1;
    QuilloraXmoEntry entry = nullptr;
    QuilloraXmoInstance data{};
};

// The preloaded movies, and movies opened while preloaded.
struct Listed {
    NodeId icon;
    Instance* instance;
};

// An open external movie of a movie object.
struct Movie {
    // The instance becomes null once the movie is released, while the record itself stays until
    // the object is destroyed. Code that finds a Movie must therefore test the instance too.
    NodeId icon = 0;
    Instance* instance = nullptr;
    // The movie block: item 33 of the icon, with what the driver said.
    int32_t frames = 0;
    int16_t rate = 0;
    int16_t width = 0;
    int16_t height = 0;
    bool after_open = false;  // command 41 after opening
    // From the state block.
    int32_t click_answer = 0;
    int has_controller = 0;
    int16_t controller_height = 0;
    int option = 0;
    int wants_mouse = 0;
    int wants_keys = 0;
    int play_state = 0;
    // The frame to resume from after a hold; -1 means none, and the next pass starts at the first
    // frame.
    int32_t saved_position = -1;
    bool palette_taken = false;
    bool shown = false;
    bool resize = false;  // sized when it starts playing
};

// Filled in one go and not resized until shutdown, so row indexes and the pointers given out by
// xmo_type stay valid until then.
std::vector<XmoDriverType> table;
// Kept apart from the table being empty: a folder without drivers is a finished scan and is not
// walked again.
bool table_built = false;
std::vector<Listed> listed;
// A map keeps the address of a Movie while others are added or removed, which the pointers from
// movie_of rely on.
std::map<int32_t, Movie> movies;
// Starts at 1, so that 0 in an object's state field can mean no movie.
int32_t next_movie = 1;
XmoHooks hooks{};
int (*file_finder)(Fsp spec, Fsp* found) = nullptr;

// Answers 1, the same as a refusal, when there is no instance or driver. Most commands answer 0
// for success, but for kStopped and the mouse and key commands the answer is a value, so their
// callers test the instance first.
int16_t call(Instance* in, uint16_t command, intptr_t argument) {
    return in && in->entry ? in->entry(&in->data, command, argument) : 1;
}
template <class T> int16_t call(Instance* in, uint16_t command, T* block) {
    return call(in, command, reinterpret_cast<intptr_t>(block));
}

// The state field is read as a movie number just for objects of the external kind. None is also
// the answer after forget has zeroed the number.
Movie* movie_of(const uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    if (f.kind != MVO_EXTERNAL) return nullptr;
    auto it = movies.find(f.state);
    return it == movies.end() ? nullptr : &it->second;
}

Listed* listed_of(NodeId icon) {
    for (Listed& l : listed)
        if (l.icon == icon) return &l;
    return nullptr;
}

// Tells whether a movie object still holds the instance. Unloading a preloaded movie must leave
// such an instance open, and xmo_release closes it later, when it no longer finds it in the list.
bool in_use(const Instance* instance) {
    for (const auto& [number, m] : movies)
        if (m.instance == instance) return true;
    return false;
}

// --- the table of movie types ------------------------------------------------------------------

struct Collect {
    std::vector<XmoDriverType>* rows;
};

// Asks a driver for its movie types: none unless it speaks version 2.
int add_driver_types(const char* file, DllProc* proc, void* data) {
    auto* rows = static_cast<Collect*>(data)->rows;
    auto entry = reinterpret_cast<QuilloraXmoEntry>(dll_proc_address(proc));
    // Zeroed first, so a driver that does not know the question leaves version 0 and is skipped.
    // The questions about types carry no instance, since none exists yet.
    QuilloraXmoInfo info{};
    entry(nullptr, kInfo, reinterpret_cast<intptr_t>(&info));
    if (info.version != QUILLORA_XMO_VERSION) {
        trace(TraceChannel::engine, "movie driver %s speaks version %d: skipped", file, info.version);
        return 0;
    }
    // Types are numbered from 1 and added from the last down: a count of 3 gives rows 3, 2, 1. As
    // row_for takes the first match, the higher number wins when two types of a driver share an
    // extension.
    for (int type = info.type_count; type >= 1; --type) {
        QuilloraXmoType t{};
        t.type = static_cast<uint16_t>(type);
        entry(nullptr, kType, reinterpret_cast<intptr_t>(&t));
        QuilloraXmoTypeText text{};
        entry(nullptr, kTypeText, reinterpret_cast<intptr_t>(&text));
        XmoDriverType row{};
        std::memcpy(row.key, t.key, sizeof row.key);
        text_copy_bounded(row.file, file, sizeof row.file);
        row.type_id = t.type;
        // Neither text need be terminated: both are taken as fixed fields.
        std::memcpy(row.description, text.description, sizeof text.description);
        std::memcpy(row.extension, text.extension, sizeof text.extension);
        rows->push_back(row);
    }
    // 0 lets the walk go on to the next driver file.
    return 0;
}

// Compares what follows the last dot without regard to case: "a.b.XYZ" finds the type "xyz", while
// "clip" and "clip." find none. Types with an empty extension are passed over.
XmoDriverType* row_for(Fsp file) {
    char name[261] = {};
    if (!file || fsp_get_name(file, name, sizeof name) != 0) return nullptr;
    const char* dot = std::strrchr(name, '.');
    if (!dot || !dot[1]) return nullptr;
    for (XmoDriverType& row : table)
        if (row.extension[0] && win::lstrcmpiA(row.extension, dot + 1) == 0) return &row;
    return nullptr;
}

// Loads the driver of the file's type for the instance: 1, or 0 without one.
int load_driver(Instance* in, Fsp file) {
    XmoDriverType* row = row_for(file);
    if (!row) return 0;
    // The first instance of a type loads the DLL and later ones share the loaded entry. The row
    // keeps just the file's name, so the folder is asked for again here.
    if (row->open_count == 0 || !row->entry) {
        Fsp folder = nullptr;
        if (fs_module_folder(&folder) != 0) return 0;
        fsp_set_name(folder, row->file);
        DllModule* module = dll_module_new();
        const int loaded = dll_module_load(module, folder);
        fsp_free(folder);
        DllProc* proc = loaded == 0 ? dll_module_get_proc(module, "xmo_entry") : nullptr;
        if (!proc) {
            dll_module_free(module);
            delete module;
            trace(TraceChannel::engine, "movie driver %s cannot be loaded", row->file);
            return 0;
        }
        row->entry = proc;
    }
    in->row = static_cast<int>(row - table.data());
    in->entry = reinterpret_cast<QuilloraXmoEntry>(dll_proc_address(row->entry));
    // Counted after everything that can fail, so each counted open is matched by one
    // release_driver.
    ++row->open_count;
    return 1;
}

// The last instance of a row releases the entry, and the next open loads the driver again. Setting
// the row to -1 makes a second call for the same instance harmless.
void release_driver(Instance* in) {
    if (in->row < 0 || in->row >= static_cast<int>(table.size())) return;
    XmoDriverType& row = table[static_cast<size_t>(in->row)];
    if (--row.open_count <= 0) {
        row.open_count = 0;
        dll_proc_release(row.entry);
        row.entry = nullptr;
    }
    in->row = -1;
    in->entry = nullptr;
}

// Closes an open instance, gives its driver back and frees it.
void close_instance(Instance* in) {
    call(in, kClose, intptr_t{0});
    call(in, kFree, intptr_t{0});
    release_driver(in);
    delete in;
}

// Called by the driver. Code 0 passes a highlight value on to the hook; other codes are ignored,
// and the answer is 0 either way.
int16_t driver_callback(uint16_t code, intptr_t value) {
    if (code == 0 && hooks.set_highlight) hooks.set_highlight(static_cast<int32_t>(value));
    return 0;
}

// A new instance of the file's driver, opened (command 4) for the icon; none on failure.
Instance* open_instance(NodeId icon, Fsp file) {
    if (!xmo_load_drivers()) return nullptr;
    auto* in = new Instance;
    if (!load_driver(in, file)) {
        delete in;
        return nullptr;
    }
    QuilloraXmoOpen open{reinterpret_cast<HINSTANCE>(app_instance()), reinterpret_cast<HWND>(app_main_window()),
                         static_cast<int32_t>(icon), driver_callback, 1, 0};
    // A driver that refuses to open gets no close or free command; its count is just given back.
    if (call(in, kOpen, &open) != 0) {
        release_driver(in);
        delete in;
        return nullptr;
    }
    return in;
}

// Tells the instance its file: 1, or 0 when the driver refuses it.
int tell_file(Instance* in, Fsp file) {
    char path[261] = {};
    char long_path[261] = {};
    fsp_get_full_path(file, path, sizeof path);
    Fsp copy = fsp_copy(file);
    if (FileSpec* f = copy ? fsp_file(copy) : nullptr) {
        fsp_to_long_names(f, true);
        fsp_drive_to_unc(f);
        fsp_get_full_path(copy, long_path, sizeof long_path);
    } else {
        text_copy_bounded(long_path, path, sizeof long_path);
    }
    fsp_free(copy);
    QuilloraXmoFile names{path, long_path};
    return call(in, kFile, &names) == 0 ? 1 : 0;
}

// Limits a size to 0 up to the screen: 4000 on a 1920 wide screen gives 1920, and -5 gives 0. The
// cap of 32767 keeps the cast to 16 bits from overflowing.
int16_t screen_clamp(int32_t size, int metric) {
    const int32_t screen = std::max(win::GetSystemMetrics(metric), 1);
    return static_cast<int16_t>(std::clamp<int32_t>(size, 0, std::min(screen, 32767)));
}

int32_t engine_paused() { return hooks.engine_paused ? hooks.engine_paused() : 0; }

// Sends the icon's controller setting and reads the height from the same block. A refusal keeps
// the earlier height, and a negative one counts as 0.
void ask_controller_height(Movie* m) {
    QuilloraXmoController c{static_cast<int32_t>(nd_property(m->icon, XMO_CONTROLLER)), 0};
    if (call(m->instance, kControllerHeight, &c) == 0) m->controller_height = std::max<int16_t>(c.height, 0);
}

// The object's bounds in the presentation window's coordinates, with the window.
QuilloraXmoPlace place_of(const uint8_t* object) {
    Rect r = dob_bounds(object);
    scr_offset_rect(&r);
    return QuilloraXmoPlace{r.left, r.top, r.right, r.bottom, reinterpret_cast<HWND>(scr_get_window())};
}

// The stop_sound hook runs before the driver is told to play its sound; a movie with its sound off
// leaves other sound alone.
void send_audio(Movie* m) {
    const bool on = nd_property(m->icon, XMO_AUDIO) != 0;
    if (on && hooks.stop_sound) hooks.stop_sound();
    call(m->instance, kAudio, intptr_t{on ? kAudioOn : 0});
}

// Holds the movie on its frame: paused, its frame kept to resume from.
void hold(uint8_t* object, Movie* m, MovieFields* f) {
    call(m->instance, kPause, intptr_t{1});
    int32_t frame = -1;
    // If the driver cannot tell its frame, the position saved earlier stays.
    if (call(m->instance, kCurrentFrame, &frame) == 0) m->saved_position = frame;
    m->play_state = kStoppedByPlayer;
    if (f->loop_limit && f->loops_done > 0) --f->loops_done;
    mvo_write(object, *f);
}

// One tick of the movie. A pass that has ended is counted and the next one started; a movie that
// is held or done is paused once, and play_state keeps later ticks from pausing it again. Without
// a presentation window the answer is 1; without an instance it is the stored done flag.
int32_t step(uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    if (!scr_get_window()) return 1;
    Movie* m = movie_of(object);
    if (!m || !m->instance) return f.done;
    const bool stopped = call(m->instance, kStopped, intptr_t{0}) != 0;
    if (stopped) {
        if (f.held || f.done) {
            if (m->play_state != kStoppedByPlayer) hold(object, m, &f);
            return 0;
        }
        // A pass ended: the last of the limit ends the movie.
        if (f.loop_limit && m->play_state != kStoppedByPlayer && ++f.loops_done >= f.loop_limit) {
            int32_t frame = -1;
            if (call(m->instance, kCurrentFrame, &frame) == 0) f.current = frame;
            f.done = 1;
            mvo_write(object, f);
            return 1;
        }
        if (m->play_state == kStoppedByPlayer) {
            m->play_state = 0;
            if (f.loop_limit) ++f.loops_done;
        }
        mvo_write(object, f);
        // The next pass. A movie without a rate of its icon's (the hold flag) plays at its
        // file's own rate, every pass as the first.
        const int32_t from = m->saved_position == -1 ? f.first : m->saved_position;
        if (call(m->instance, kSeek, intptr_t{from}) == 0) {
            f.current = from;
            mvo_write(object, f);
            // The second field tells the direction: 1 for a range from 0 to 99, 0 for one from 99
            // to 0.
            QuilloraXmoRange range{f.last, f.first < f.last ? 1 : 0};
            call(m->instance, kPlayRange, &range);
            m->saved_position = -1;
        }
        return f.done;
    }
    if ((f.held || f.done) && m->play_state != kStoppedByPlayer) hold(object, m, &f);
    return f.done;
}

// Draws through the driver, clipped to the parts of the object listed for redrawing. The clip must
// be taken off again, or whatever is drawn next with this device context would be cut to this
// object. The list is emptied even when nothing was drawn.
int32_t draw(uint8_t* object, DisplayMessage* block) {
    Rect bounds = dob_bounds(object);
    const RectList redraw = dob_list(object, DOB_REDRAW_AT);
    if (rlist_select_clip(redraw, &bounds, block->dc)) {
        if (Movie* m = movie_of(object)) {
            QuilloraXmoDraw d{reinterpret_cast<HDC>(block->dc), bounds.left, bounds.top, bounds.right, bounds.bottom};
            call(m->instance, kDraw, &d);
        }
        win::SelectClipRgn(block->dc, nullptr);
    }
    dob_set_list(object, DOB_REDRAW_AT, 0);
    return 0;
}

// A mouse message for the driver: its answer, or 0 when the movie does not want the
// mouse.
int32_t mouse(uint8_t* object, uint16_t command, const DisplayMessage* block, bool* sent) {
    Movie* m = movie_of(object);
    *sent = m && m->instance && m->wants_mouse;
    if (!*sent) return 0;
    QuilloraXmoPoint p{block->point.x, block->point.y};
    return call(m->instance, command, &p);
}

uint16_t mouse_command(int16_t message, const DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_MOUSE_MOVE: return kMouseMove;
    case DOB_MSG_MOUSE_UP: return kMouseRelease;
    // A double click comes either as a press with this flag or as a message of its own; both reach
    // the driver as the same command.
    case DOB_MSG_MOUSE_DOWN: return (block->code & kDoubleFlag) ? kDoubleClick : kMousePress;
    case DOB_MSG_DOUBLE_CLICK: return kDoubleClick;
    default:
        return message >= kPointerFirst && message <= kPointerLast ? kPointerCommands[message - kPointerFirst] : 0;
    }
}

void set_bounds(uint8_t* object, DisplayMessage* block) {
    // The default handler goes first because it stores the new bounds, which place_of reads back
    // for the driver.
    dob_default_handler(object, DOB_MSG_SET_RECT, block);
    Movie* m = movie_of(object);
    if (!m || !m->instance) return;
    QuilloraXmoPlace place = place_of(object);
    // The size is recorded when the driver accepts the place; otherwise the earlier size stays.
    if (call(m->instance, kPlace, &place) == 0) {
        const Rect r = dob_bounds(object);
        m->width = static_cast<int16_t>(r.right - r.left);
        m->height = static_cast<int16_t>(r.bottom - r.top);
    }
}

// Removes the record and zeroes the number in the object, so movie_of finds nothing afterwards.
// Pointers to the Movie are invalid from here on.
void forget(uint8_t* object) {
    MovieFields f;
    mvo_read(object, &f);
    movies.erase(f.state);
    f.state = 0;
    mvo_write(object, f);
}

} // namespace

// Copied, so the caller's structure need not outlive the call. Null clears the hooks, and each is
// tested before it is used.
void xmo_set_hooks(const XmoHooks* h) { hooks = h ? *h : XmoHooks{}; }
void xmo_set_file_finder(int (*find_file)(Fsp spec, Fsp* found)) { file_finder = find_file; }

int xmo_load_drivers() {
    if (table_built) return 1;
    std::vector<XmoDriverType> rows;
    Collect collect{&rows};
    const int answer = vdo_enum_driver_files("*.xmo", add_driver_types, "xmo_entry", &collect);
    // Without a folder the table stays unbuilt, so the next call tries again.
    if (answer == VDO_NO_SPEC) return 0;
    table = std::move(rows);
    table_built = true;
    return 1;
}

int xmo_type_count() {
    xmo_load_drivers();
    return static_cast<int>(table.size());
}

const XmoDriverType* xmo_type(int row) {
    xmo_load_drivers();
    return row >= 0 && row < static_cast<int>(table.size()) ? &table[static_cast<size_t>(row)] : nullptr;
}

// Builds two parts: the patterns of all types in one entry, then an entry for each type. Types
// that do not fit are left out of the part concerned, and if both parts together exceed the buffer
// the answer is an empty string, not a cut one.
void xmo_driver_filter(char* out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!xmo_load_drivers()) return;
    char all[64] = {};
    text_load_string(all, sizeof all, XMO_FILTER_ALL, 0);
    std::string first = all;
    std::string second;
    for (const XmoDriverType& row : table) {
        char pattern[16];
        aprintf(pattern, sizeof pattern, "*.%s;", row.extension);
        if (static_cast<int>(first.size() + std::strlen(pattern)) < size) first += pattern;
        char named[64];
        aprintf(named, sizeof named, "%s|*.%s|", row.description, row.extension);
        if (static_cast<int>(second.size() + std::strlen(named)) < kFilterPartSize) second += named;
    }
    if (table.empty() || second.empty() || first.size() + second.size() >= static_cast<size_t>(size)) return;
    // The last pattern's semicolon becomes the separator: "*.aaa;*.bbb;" turns into
    // "*.aaa;*.bbb|", and the entries "A|*.aaa|B|*.bbb|" follow.
    first.back() = '|';
    first += second;
    text_copy_bounded(out, first.c_str(), size);
}

// The icon is resolved through the library first, as the file may be stored with the icon it
// stands for. The caller owns the answer and frees it.
Fsp xmo_get_movie_file(NodeId icon) {
    MemHandle blob = nd_group_item_copy(lib_resolve_icon_or_self(icon), kMovieFileItem);
    // Running out of memory is reported by a handle of its own, not null, and that handle must be
    // neither read nor freed.
    if (!blob || blob == mg_no_memory()) return nullptr;
    FileSpec* spec = xfsp_block_to_spec(blob, static_cast<int32_t>(mem_size(blob)));
    mem_free(blob);
    return spec;
}

// Changes the spec in place to the file found: 1 when it was found without help, 2 when the user
// picked it in the dialog, 0 when there is none. Callers that just need a file can test for
// nonzero.
int xmo_locate_movie_file(Fsp spec) {
    if (!spec) return 0;
    if (file_finder) {
        // Found either as a new spec, or by the spec itself changed to the file.
        Fsp found = nullptr;
        if (file_finder(spec, &found)) {
            if (found) fsp_assign(spec, found);
            fsp_free(found);
            return 1;
        }
    } else if (fs_file_exists(spec)) {
        return 1;
    }
    // Not found: the user is asked, over the movie types and all files.
    char filter[512] = "", all[64] = "", name[41] = "";
    xmo_driver_filter(filter, sizeof filter);
    text_load_string(all, sizeof all, FDLG_FILTER_BASE, FDLG_FILTER_ALL);
    text_append_bounded(filter, all, sizeof filter);
    fsp_get_display(spec, name, sizeof name, 0);
    FdlgRequest request;
    request.title_index = FDLG_TITLE_WHERE_MOVIE;
    request.filter_text = filter;
    request.folder_key = FDLG_KEY_MOVIES;
    if (fdlg_run(&request, static_cast<const char*>(name)) != 1) return 0;
    fsp_assign(spec, request.result);
    fsp_free(request.result);
    return 2;
}

// Either takes over the preloaded instance of the icon, which already knows its file, or opens a
// new one and tells it the file. The object is written at the very end, so a failure leaves its
// fields as they were.
int xmo_open_movie(NodeId icon, uint8_t* object, Fsp file, const uint8_t* block, uint16_t length) {
    Movie m;
    m.icon = icon;
    if (block && length >= XMO_DESCRIPTION_SIZE) {
        const XmoDescription d = XMO_DESCRIPTION_LAYOUT.read(block);
        m.frames = d.frames;
        m.rate = d.rate;
        m.width = d.width;
        m.height = d.height;
    }
    // A block longer than the description carries one more byte, whose lowest bit asks for the
    // extra command. A block of exactly the description's size leaves it off.
    if (block && length > XMO_DESCRIPTION_SIZE) m.after_open = (block[XMO_DESCRIPTION_SIZE] & 1) != 0;
    bool taken = false;
    if (Listed* l = listed_of(icon)) {
        m.instance = l->instance;
        taken = true;
    } else {
        m.instance = open_instance(icon, file);
        if (!m.instance) return XMO_NO_DRIVER;
        if (m.after_open) call(m.instance, kAfterOpen, intptr_t{0});
        char name[261] = {};
        fsp_get_name(file, name, sizeof name);
        trace(TraceChannel::engine, "movie %u: the movie driver reads %s", nd_number_of(icon), name);
        if (!tell_file(m.instance, file)) {
            close_instance(m.instance);
            return XMO_NOT_READ;
        }
    }
    QuilloraXmoDescription d{};
    if (call(m.instance, kDescribe, &d) != 0) {
        // A preloaded movie that fails here leaves the list before it is closed.
        if (taken) listed.erase(std::remove_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.icon == icon; }),
                                listed.end());
        close_instance(m.instance);
        return XMO_NOT_READ;
    }
    MovieFields f;
    mvo_read(object, &f);
    // If the driver does not answer, the state that came with the description stands, except that
    // click_answer becomes 1.
    if (call(m.instance, kState, &d.state) != 0) d.state.click_answer = 1;
    m.click_answer = d.state.click_answer;
    m.option = d.state.option;
    if (m.option) call(m.instance, kOption, intptr_t{nd_property(icon, XMO_OPTION)});
    if (d.wants_chroma_key) {
        QuilloraXmoChromaKey key{-1, pal_get_transparent_color()};
        call(m.instance, kChromaKey, &key);
    }
    if (d.flags & 1) f.flags |= XMO_FROM_DESCRIPTION;
    if (d.state.player_draws) f.flags |= XMO_PLAYER_DRAWS;
    m.has_controller = d.state.has_controller;
    m.wants_mouse = d.state.wants_mouse;
    m.wants_keys = d.state.wants_keys;
    if (m.has_controller && nd_property(icon, XMO_CONTROLLER)) ask_controller_height(&m);
    // The driver's answers are bounded: at least one frame, a usable rate, a size the
    // screen holds.
    m.frames = std::max(d.frames, 1);
    // The fraction is dropped: 29.97 becomes 29. A rate of zero, infinity or not a number leaves
    // the one from the block.
    if (std::isfinite(d.rate) && d.rate != 0) m.rate = static_cast<int16_t>(std::clamp(d.rate, -32767.0, 32767.0));
    // A block without a size takes the movie's own.
    if (m.width <= 0 || m.height <= 0) {
        m.width = static_cast<int16_t>(std::clamp<int32_t>(d.width, 0, 32767));
        m.height = static_cast<int16_t>(std::clamp<int32_t>(d.height, 0, 32767));
    }
    m.width = screen_clamp(m.width, win::SM_CXSCREEN);
    m.height = screen_clamp(m.height, win::SM_CYSCREEN);
    f.kind = MVO_EXTERNAL;
    f.last_frame = m.frames - 1;
    // The record is filed under the same number that the object now carries; the two have to stay
    // in step for movie_of.
    f.state = next_movie++;
    mvo_write(object, f);
    movies[f.state] = m;
    return XMO_OPENED;
}

// Just a mark: the sizing waits for xmo_start_playing, which does it once, when the controller's
// height is known.
void xmo_mark_for_resize(uint8_t* object) {
    if (Movie* m = movie_of(object)) m->resize = true;
}

// Sizes and places the movie before it plays, then sends the rate, the start frame and the range,
// in that order. A failed seek answers 0 and sends no range. The state is asked again because the
// driver may now answer differently about its controller.
int xmo_start_playing(uint8_t* object, double rate) {
    Movie* m = movie_of(object);
    if (!m || !m->instance) return 0;
    QuilloraXmoState state{};
    if (call(m->instance, kState, &state) == 0) m->has_controller = state.has_controller;
    const bool controller = m->has_controller && nd_property(m->icon, XMO_CONTROLLER);
    if (controller) ask_controller_height(m);
    if (m->resize) {
        // Sized here, not through the Movie icon's class, which only moves its objects.
        m->resize = false;
        const Rect at = dob_bounds(object);
        DisplayMessage block{};
        // The controller is added below the picture: a 320 by 240 movie with a controller of 16
        // gets bounds 320 by 256.
        block.rect = Rect{at.left, at.top, at.left + m->width, at.top + m->height + (controller ? m->controller_height : 0)};
        set_bounds(object, &block);
        dob_default_handler(object, DOB_MSG_ADD_ERASE, &block);
    }
    if (m->option) call(m->instance, kOption, intptr_t{nd_property(m->icon, XMO_OPTION)});
    send_audio(m);
    QuilloraXmoPlace place = place_of(object);
    call(m->instance, kPlace, &place);
    const bool wants_palette = nd_property(m->icon, XMO_PALETTE) != 0;
    if (wants_palette != m->palette_taken) {
        m->palette_taken = wants_palette;
        // A movie that no longer wants its own palette gives the presentation's back.
        if (!wants_palette) pal_refocus_presentation();
    }
    call(m->instance, kPlay, &rate);
    call(m->instance, kPaletteForeground, intptr_t{m->palette_taken && wants_palette ? 1 : 0});
    MovieFields f;
    mvo_read(object, &f);
    if (call(m->instance, kSeek, intptr_t{std::max(f.current, 0)}) != 0) return 0;
    // The first pass ends at the range's last frame as the later ones do.
    QuilloraXmoRange range{f.last, f.first < f.last ? 1 : 0};
    call(m->instance, kPlayRange, &range);
    // Sent last, so a movie started while the engine is paused stands still at its first frame.
    call(m->instance, kPause, intptr_t{engine_paused()});
    return 1;
}

// Showing places the movie before turning it on. Hiding pauses and silences it, then gives it an
// empty place with a null window; the instance stays open, so it can be shown again.
void xmo_show(uint8_t* object, int show) {
    Movie* m = movie_of(object);
    if (!m || !m->instance) return;
    if (show) {
        send_audio(m);
        QuilloraXmoPlace place = place_of(object);
        call(m->instance, kPlace, &place);
        call(m->instance, kShowFlag, intptr_t{1});
        m->shown = true;
        return;
    }
    m->shown = false;
    call(m->instance, kPause, intptr_t{1});
    call(m->instance, kAudio, intptr_t{0});
    QuilloraXmoPlace none{};
    call(m->instance, kPlace, &none);
    call(m->instance, kShowFlag, intptr_t{0});
}

// Gives up the object's instance but keeps its record. The instance is closed unless it is
// preloaded, in which case the list goes on holding it.
void xmo_release(uint8_t* object) {
    Movie* m = movie_of(object);
    if (!m) return;
    if (m->palette_taken) pal_refocus_presentation();
    m->palette_taken = false;
    Instance* in = m->instance;
    m->instance = nullptr;
    if (in && !listed_of(m->icon)) close_instance(in);
}

// The entry for the messages of an external movie object. What the driver does not want, or this
// function does not know, goes to the default handler.
int32_t xmo_handle_message(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW: return draw(object, block);
    case DOB_MSG_HIT: {
        const Rect bounds = dob_bounds(object);
        if (!win::PtInRect(&bounds, block->point)) return 0;
        block->data = object;
        return -1;
    }
    case DOB_MSG_INTERACTION_HIT: {
        const Rect bounds = dob_bounds(object);
        if (!win::PtInRect(&bounds, block->point)) return 0;
        bool sent = false;
        // The driver is asked as if the mouse had moved. Its answer becomes the object id, and the
        // message answers just whether that is nonzero; with the option set, the id is -2 whatever
        // the driver said.
        int32_t result = mouse(object, kMouseMove, block, &sent);
        if (!sent) return dob_default_handler(object, message, block);
        const Movie* m = movie_of(object);
        if (m->option && nd_property(m->icon, XMO_OPTION)) result = -2;
        block->object_id = result;
        return result != 0 ? 1 : 0;
    }
    case DOB_MSG_MOUSE_MOVE:
    case DOB_MSG_MOUSE_UP:
    case DOB_MSG_MOUSE_DOWN:
    case DOB_MSG_DOUBLE_CLICK:
    case kPointerFirst:
    case kPointerFirst + 1:
    case kPointerFirst + 2:
    case kPointerFirst + 3:
    case kPointerFirst + 4:
    case kPointerLast: {
        bool sent = false;
        const int32_t answer = mouse(object, mouse_command(message, block), block, &sent);
        return sent ? answer : dob_default_handler(object, message, block);
    }
    case DOB_MSG_KEY_DOWN:
    case DOB_MSG_INVERT:
    case DOB_MSG_KEY_UP:
    case DOB_MSG_CHAR: {
        Movie* m = movie_of(object);
        if (!m || !m->instance || !m->wants_keys) return dob_default_handler(object, message, block);
        // The command is 37 plus the distance from the key down message, so a message numbered two
        // above it sends 39. Renumbering those messages would send drivers the wrong commands.
        return call(m->instance, static_cast<uint16_t>(kKeyDown + (message - DOB_MSG_KEY_DOWN)), &block->key);
    }
    case DOB_MSG_SET_RECT: set_bounds(object, block); return 0;
    case DOB_MSG_ADD_REDRAW: {
        // The first redraw of a new object shows its movie.
        const Movie* m = movie_of(object);
        if (m && m->instance && !m->shown) xmo_show(object, 1);
        return dob_default_handler(object, message, block);
    }
    case DOB_MSG_DESTROY:
        // Hiding and releasing find the movie through its record, so forget has to come after
        // them.
        xmo_show(object, 0);
        xmo_release(object);
        forget(object);
        return dob_default_handler(object, message, block);
    case DOB_MSG_STEP: return step(object);
    case DOB_MSG_ERASE:
        // As for destroying, but the record stays: later commands find it with a null instance and
        // do nothing.
        xmo_show(object, 0);
        xmo_release(object);
        return dob_default_handler(object, message, block);
    case kMsgStop: xmo_show(object, 0); return 0;
    case DOB_MSG_ACTIVATED: xmo_show(object, 1); return 0;
    default: return dob_default_handler(object, message, block);
    }
}

// The object's current frame changes after the driver has accepted the seek. For a stopped movie
// the saved position moves along, or it would resume from the frame where it was held.
int xmo_goto_frame(uint8_t* object, int32_t frame) {
    Movie* m = movie_of(object);
    if (!m || !m->instance || call(m->instance, kSeek, intptr_t{frame}) != 0) return 0;
    MovieFields f;
    mvo_read(object, &f);
    f.current = frame;
    mvo_write(object, f);
    if (m->play_state == kStoppedByPlayer) m->saved_position = frame;
    return 1;
}

// Asks the driver and stores its frame in the object as well. Answers -1, with nothing changed,
// when there is no instance or the driver refuses.
int32_t xmo_get_current_frame(uint8_t* object) {
    Movie* m = movie_of(object);
    int32_t frame = -1;
    if (!m || !m->instance || call(m->instance, kCurrentFrame, &frame) != 0) return -1;
    MovieFields f;
    mvo_read(object, &f);
    f.current = frame;
    mvo_write(object, f);
    if (m->play_state == kStoppedByPlayer) m->saved_position = frame;
    return frame;
}

int xmo_send_play(uint8_t* object, double rate) {
    Movie* m = movie_of(object);
    return m && m->instance && call(m->instance, kPlay, &rate) == 0 ? 1 : 0;
}

// A notice about the engine, separate from pausing the movie itself; a released movie is handled
// by call.
void xmo_notify_pause(uint8_t* object, int paused) {
    if (Movie* m = movie_of(object)) call(m->instance, kEnginePaused, intptr_t{paused});
}

void xmo_movie_size(const uint8_t* object, int16_t* width, int16_t* height, int32_t* frames) {
    const Movie* m = movie_of(object);
    if (width) *width = m ? m->width : 0;
    if (height) *height = m ? m->height : 0;
    if (frames) *frames = m ? m->frames : 0;
}

// Answers 1 at once for a listed icon. If an object already plays the movie, its instance is
// listed too, not opened a second time, and so stays open when that object goes.
int xmo_preload_movie(NodeId icon) {
    if (listed_of(icon)) return 1;
    for (auto& [number, m] : movies)
        if (m.icon == icon && m.instance) {
            listed.push_back({icon, m.instance});
            return 1;
        }
    Fsp file = xmo_get_movie_file(icon);
    if (!file) return 0;
    // The file may have to be chosen by the user here. The spec belongs to this function and is
    // freed whatever the outcome.
    Instance* in = xmo_locate_movie_file(file) ? open_instance(icon, file) : nullptr;
    if (in && !tell_file(in, file)) {
        close_instance(in);
        in = nullptr;
    }
    fsp_free(file);
    if (!in) return 0;
    listed.push_back({icon, in});
    return 1;
}

// -1 unloads every preloaded movie. The entry leaves the list even when an object still uses the
// instance; xmo_release then closes it.
int xmo_unload_movie(int32_t icon) {
    if (icon == -1) return xmo_unload_all();
    auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.icon == static_cast<NodeId>(icon); });
    if (it == listed.end()) return 0;
    Instance* in = it->instance;
    listed.erase(it);
    if (!in_use(in)) close_instance(in);
    return 1;
}

int xmo_unload_all() {
    int closed = 0;
    std::vector<Listed> all;
    // The list is emptied before anything is closed, so the instances still in use pass to their
    // objects. The answer is 1 if at least one was closed.
    all.swap(listed);
    for (const Listed& l : all) {
        if (in_use(l.instance)) continue;
        close_instance(l.instance);
        closed = 1;
    }
    return closed;
}

// Looks at the preloaded movies first, then at the open ones. 0 stands for no instance as well as
// for a driver that refuses.
int32_t xmo_get_movie_instance(NodeId icon) {
    Instance* in = nullptr;
    if (Listed* l = listed_of(icon)) in = l->instance;
    for (auto& [number, m] : movies)
        if (!in && m.icon == icon) in = m.instance;
    QuilloraXmoValue value{};
    if (!in || call(in, kInstanceValue, &value) != 0) return 0;
    return value.value;
}

// Instances are closed first, as that needs their drivers; then entries still held are released
// and the table is cleared. The next use scans the folder again.
void xmo_shutdown() {
    xmo_unload_all();
    listed.clear();
    for (auto& [number, m] : movies)
        if (m.instance) {
            close_instance(m.instance);
            m.instance = nullptr;
        }
    for (XmoDriverType& row : table)
        if (row.entry) dll_proc_release(row.entry);
    table.clear();
    table_built = false;
}
