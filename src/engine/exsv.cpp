// The system variables of the engine's state, registered with the system-variable table
// at program start.
#include "engine/exsv.h"

#include "base/app.h"
#include "base/clk.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/ini.h"
#include "base/intl.h"
#include "base/key.h"
#include "engine/ex.h"
#include "engine/exbr.h"
#include "engine/exdata.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exmisc.h"
#include "engine/experm.h"
#include "engine/exobj.h"
#include "engine/exw.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "platform/win.h"
#include "present/menu.h"
#include "present/scr.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

// Bounds the walk in each_child: a chain of siblings that loops back on itself ends after 65536
// steps instead of hanging the expression.
constexpr int CHILD_LIMIT = 0x10000;
// In bytes. search_path cuts the joined text here, even in the middle of an entry.
constexpr size_t SEARCH_PATH_LIMIT = 30000;
constexpr uint16_t SV_PRESET_ENTRY = sysvar::PresetEntry;

NodeId node(uint32_t icon) { return static_cast<NodeId>(icon); }
void integer(int32_t n, Value* out) { ev_make_int_value(n, out); }
void real(double x, Value* out) { ev_make_real_value(x, out); }
// When the text value cannot be made, error 11 is raised for the evaluator and the handler returns
// as usual.
void text(const std::string& t, Value* out) {
    if (!ev_make_text_value(out, t.c_str())) ev_set_error(11);
}
std::string title(NodeId icon) {
    char t[ND_TITLE_MAX + 1];
    title_get_icon_title(icon, t, sizeof t);
    return t;
}

// The next sibling is read from c after f has run, so f must leave c in place: deleting or moving
// it would break the walk.
template <class F> void each_child(NodeId g, F f) {
    int guard = 0;
    for (NodeId c = nd_first_child(g); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c);
}

// --- decisions and their paths

void rep_count(uint32_t d, Value* out) { integer(exbr_get_count(node(d)), out); }
// Answers the position of p among its siblings, so p has to be the path itself, not its decision.
void path_selected(uint32_t p, Value* out) { integer(nd_child_index(node(p)), out); }
void times_selected(uint32_t p, Value* out) { integer(exdata_times(node(p)), out); }
// Tests the completed bit of the icon's data word, not the count that times_selected reads; the
// two can differ.
void selected_ever(uint32_t p, Value* out) { integer((exdata_word(node(p)) & EXDATA_COMPLETED) != 0, out); }
void all_selected(uint32_t d, Value* out) {
    bool all = true;
    // The walk cannot stop early, but after the first child with a count of 0 the && skips further
    // lookups: counts 2, 0, 1 read two children and answer 0. An icon without children answers 1.
    each_child(node(d), [&](NodeId c) { all = all && exdata_times(c) != 0; });
    integer(all, out);
}
void path_count(uint32_t d, Value* out) { integer(exbr_count_paths(node(d)), out); }
void time_expired(uint32_t d, Value* out) { integer(exbr_get_flag(node(d), EXBR_TIME_EXPIRED), out); }

// --- session statistics

SessionStats stats() {
    // Zeroed first, so a field that is not filled in reads as 0. The caller gets a copy taken at
    // this moment.
    SessionStats s{};
    experm_get_stats(&s);
    return s;
}
// Whole seconds, with the rest cut off: 1999 ms count as 1.
uint32_t session_seconds() { return (clk_now_ms() - stats().start_clock) / 1000; }
// Hours do not wrap at 24 and seconds are dropped: 3725 gives "1:02", since 3725 / 60 is 62 and 62
// % 60 is 2, and 90000 gives "25:00".
std::string hours_minutes(uint32_t seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%u:%02u", seconds / 3600, seconds / 60 % 60);
    return t;
}

void sessions(uint32_t, Value* out) { integer(stats().sessions, out); }
void first_date(uint32_t, Value* out) {
    char t[128];
    intl_format_short_date(t, sizeof t, stats().first_date);
    text(t, out);
}
void start_time(uint32_t, Value* out) {
    char t[128];
    intl_format_time(t, sizeof t, stats().this_date, false);
    text(t, out);
}
void elapsed_days(uint32_t, Value* out) {
    // Date values count seconds, so 129600 seconds after the first date read as 1.5 days. A clock
    // set back to before the first date gives 0, not a negative number.
    const DateValue first = stats().first_date, now = intl_now();
    real(now > first ? (now - first) / 86400.0 : 0.0, out);
}
// The stored total is taken to leave out the running session, whose seconds are added here;
// total_hours does the same.
void total_time(uint32_t, Value* out) { text(hours_minutes(stats().total_seconds + session_seconds()), out); }
void total_hours(uint32_t, Value* out) { real((stats().total_seconds + session_seconds()) / 3600.0, out); }
void session_time(uint32_t, Value* out) { text(hours_minutes(session_seconds()), out); }
// Works from the milliseconds and not from session_seconds, so parts of a second are kept: 5400000
// ms give 1.5.
void session_hours(uint32_t, Value* out) { real((clk_now_ms() - stats().start_clock) / 3600000.0, out); }

// --- the kernel and its call frames

void executing_id(uint32_t icon, Value* out) { integer(static_cast<int32_t>(icon), out); }
void executing_title(uint32_t icon, Value* out) { text(title(node(icon)), out); }
// Asks whether the icon named is an ancestor of the one the kernel is executing now. With nothing
// executing the answer is 0.
void within(uint32_t icon, Value* out) {
    const NodeId executing = node(static_cast<uint32_t>(exk_state()->current));
    integer(executing != 0 && nd_is_ancestor(executing, node(icon)), out);
}
void icon_log(uint32_t, Value* out) { integer(exk_icon_log(), out); }
// Reads the integer member directly, so the value must already be an integer when a setter is
// called; the two resume setters rely on the same.
void set_icon_log(uint32_t, const Value* v) { exk_set_log_size(v->u.integer); }
void root_icon(uint32_t, Value* out) {
    // Node number 1 of a world is its root. Without a running world the answer is 0, and no id is
    // built.
    const int world = nd_running_world();
    integer(world ? static_cast<int32_t>(nd_id(world, 1)) : 0, out);
}
void call_stack_text(uint32_t, Value* out) { text(exj_call_stack_text(), out); }
void called_from(uint32_t icon, Value* out) { integer(static_cast<int32_t>(exj_called_from(node(icon))), out); }
void resume(uint32_t, Value* out) { integer(exk_run_resume_flag() != 0, out); }
void set_resume(uint32_t, const Value* v) {
    // Without the piece's resume option the assignment is dropped without an error, and reading
    // the variable goes on giving the flag of the run.
    if (exk_piece_resume_option()) exk_set_resume(v->u.integer != 0);
}
void resume_icon(uint32_t, Value* out) {
    // The kernel answers a node number, which becomes an id only together with the running world;
    // if either is missing the answer is 0. The setter below takes a whole id instead.
    const uint16_t n = exk_resume_icon();
    const int world = nd_running_world();
    integer(n && world ? static_cast<int32_t>(nd_id(world, n)) : 0, out);
}
void set_resume_icon(uint32_t, const Value* v) { exk_set_resume_icon(static_cast<NodeId>(v->u.integer)); }

// --- frameworks and navigation

void page_count(uint32_t w, Value* out) { integer(nd_child_count_main(node(w)), out); }
void current_page_id(uint32_t w, Value* out) { integer(exbr_get_selected(node(w)), out); }
void current_page_num(uint32_t w, Value* out) {
    const NodeId page = static_cast<NodeId>(exbr_get_selected(node(w)));
    integer(page ? nd_child_index(page) : 0, out);
}
void navigating(uint32_t, Value* out) { integer(exk_navigating(), out); }
void nav_to(uint32_t, Value* out) { integer(exk_nav_to(), out); }
void nav_from(uint32_t, Value* out) { integer(exk_nav_from(), out); }

// --- the objects of icons

template <int Axis> void display_centre(uint32_t icon, Value* out) {
    win::POINT c{};
    // Axis 0 is x and 1 is y. Without a display object out stays as the caller passed it.
    if (exobj_get_center(node(icon), EXOBJ_KIND_DISPLAY, &c)) integer(Axis == 0 ? c.x : c.y, out);
}
template <int Side> void display_side(uint32_t icon, Value* out) {
    win::RECT r{};
    if (!exobj_get_rect(node(icon), EXOBJ_KIND_DISPLAY, &r)) return;
    // The order must match the Side numbers in the table below: 0 top, 1 left, 2 width, 3 height.
    // A rectangle from left 10 to right 110 gives 100 for side 2.
    const int32_t sides[4] = {r.top, r.left, r.right - r.left, r.bottom - r.top};
    integer(sides[Side], out);
}
void icon_title(uint32_t icon, Value* out) { text(title(node(icon)), out); }
// The layer of the icon's object: its display, else the pictures its calculation drew.
void layer(uint32_t icon, Value* out) {
    // Written first, so that -1 remains the answer when neither kind of object is found.
    integer(-1, out);
    for (int16_t kind : {EXOBJ_KIND_DISPLAY, EXOBJ_KIND_PICTURES})
        if (const uint8_t* object = exobj_find(node(icon), kind)) {
            integer(exobj_layer(object), out);
            // A found object stays locked until this call, so its layer is read before it, and the
            // return keeps the second kind from being looked up.
            exobj_unlock();
            return;
        }
}

// --- the presentation window and the input

win::RECT client() {
    // Stays empty without a window, so width and height then read as 0.
    win::RECT r{};
    if (win::HWND w = scr_get_window()) win::GetClientRect(w, &r);
    return r;
}
// Maps the client area's corner (0, 0) to the screen, so the frame and caption are not part of the
// position. Without a window the answer is 0.
template <int Axis> void window_origin(uint32_t, Value* out) {
    win::POINT p{0, 0};
    if (win::HWND w = scr_get_window()) win::ClientToScreen(w, &p);
    integer(Axis == 0 ? p.x : p.y, out);
}
void window_width(uint32_t, Value* out) { integer(client().right - client().left, out); }
// A menu bar shown over the presentation takes its height off the presentation's.
void window_height(uint32_t, Value* out) {
    // With a client area 480 high and an origin at y 20 the answer is 460. While no menu bar is
    // shown the origin is not taken off.
    const int32_t overlay = menu_bar_is_shown() ? scr_get_origin().y : 0;
    integer(client().bottom - client().top - overlay, out);
}
void window_handle(uint32_t, Value* out) {
    // Window handles have 32 significant bits even in 64-bit Windows, so the narrowing loses
    // nothing.
    integer(static_cast<int32_t>(reinterpret_cast<intptr_t>(scr_get_window())), out);
}
void file_title(uint32_t, Value* out) {
    char caption[256] = "";
    if (win::HWND w = app_main_window()) win::GetWindowTextA(w, caption, sizeof caption);
    text(caption, out);
}
// Goes from screen to client coordinates and then to the presentation's own by taking off its
// origin: client x 130 with origin x 10 gives 120. Without a window the first step is left out.
template <int Axis> void cursor(uint32_t, Value* out) {
    win::POINT p{};
    win::GetCursorPos(&p);
    if (win::HWND w = scr_get_window()) win::ScreenToClient(w, &p);
    const win::POINT origin = scr_get_origin();
    integer(Axis == 0 ? p.x - origin.x : p.y - origin.y, out);
}
void key(uint32_t, Value* out) {
    // Starts empty, so that a last key of 0, meaning none yet, reads as an empty text.
    char name[64] = "";
    if (const KeyCode k = exkey_last_key()) key_code_text(0, k, name, sizeof name);
    text(name, out);
}
void key_num(uint32_t, Value* out) { integer(static_cast<int32_t>(exkey_last_key()), out); }

// --- the piece file and the search path

void disk_bytes(uint32_t, Value* out) {
    const Fsp piece = ex_shell_hooks().piece_file();
    // Here -1 says that no piece file is open; file_size leaves out untouched in that case.
    integer(piece ? fsp_disk_free_bytes(piece) : -1, out);
}
// The file layer answers -1 for a size beyond 31 bits: such a file reads as the largest.
void file_size(uint32_t, Value* out) {
    const Fsp piece = ex_shell_hooks().piece_file();
    if (!piece) return;
    const int32_t size = fs_file_size_of(piece);
    // A negative size has two meanings, told apart by whether the file exists: an existing file of
    // 3 GB reads as 2147483647, a missing one as 0.
    integer(size >= 0 ? size : fs_file_exists(piece) ? 0x7FFFFFFF : 0, out);
}

// Without a stored value: the SearchPath entries of the piece's own section of the
// settings file and of [Directory], joined by ";".
void search_path(uint32_t, Value* out) {
    Value stored;
    // A stored value wins over the settings file. It is turned into text in the local variable and
    // then copied to out, which carries it from there on, so nothing is freed here.
    if (exvar_load_value(SV_SEARCH_PATH, &stored)) {
        ev_convert_value(&stored, VT_STRING);
        *out = stored;
        return;
    }
    std::string path;
    auto add = [&](const char* section) {
        char entry[1024] = "";
        ini_read_string(entry, sizeof entry, section, "SearchPath", "");
        if (!entry[0]) return;
        // The separator goes in before an entry that follows another, and empty entries are left
        // out above, so the list has no stray ";" from the joining: "A" and "B" give "A;B".
        if (!path.empty()) path += ';';
        path += entry;
    };
    char base[262] = "";
    if (const Fsp piece = ex_shell_hooks().piece_file()) fsp_get_base_name(piece, base, sizeof base);
    // The piece's own section comes before [Directory], so its folders stand first in the list.
    // Without a piece file there is no section name and this step is skipped.
    if (base[0]) add(base);
    add("Directory");
    if (path.size() > SEARCH_PATH_LIMIT) path.resize(SEARCH_PATH_LIMIT);
    text(path, out);
}
// Part is a template argument so that each table row gets a plain function of the handler's form.
// Without a piece file the text is empty.
template <int (*Part)(Fsp, char*, int)> void piece_part(uint32_t, Value* out) {
    char t[262] = "";
    if (const Fsp piece = ex_shell_hooks().piece_file()) Part(piece, t, sizeof t);
    text(t, out);
}
void records_location(uint32_t, Value* out) { text(exw_records_folder(), out); }

// Once a value is stored, search_path answers it and no longer reads the settings file.
void set_search_path(uint32_t, const Value* v) { exvar_store_value(SV_SEARCH_PATH, v); }

void preset_entry(uint32_t, Value* out) {
    Value stored;
    // With nothing stored, out stays as the caller passed it.
    if (!exvar_load_value(SV_PRESET_ENTRY, &stored)) return;
    ev_convert_value(&stored, VT_STRING);
    *out = stored;
}
// The next text entry no longer starts from the preset until it is set again.
void set_preset_entry(uint32_t, const Value* v) {
    exmisc_set_entry_preset(0);
    exvar_store_value(SV_PRESET_ENTRY, v);
}

// A row holds the variable, its getter and its setter; nullptr in the third place means there is
// no setter. The template numbers choose the axis or side. The table has static storage, so a
// pointer to it stays good for the whole run.
const SvProcs ENGINE_VARIABLES[] = {
    {sysvar::RepCount, rep_count, nullptr},
    {sysvar::PathSelected, path_selected, nullptr},
    {sysvar::TimesSelected, times_selected, nullptr},
    {sysvar::SelectedEver, selected_ever, nullptr},
    {sysvar::AllSelected, all_selected, nullptr},
    {sysvar::PathCount, path_count, nullptr},
    {sysvar::TimeExpired, time_expired, nullptr},
    {sysvar::Sessions, sessions, nullptr},
    {sysvar::FirstDate, first_date, nullptr},
    {sysvar::StartTime, start_time, nullptr},
    {sysvar::ElapsedDays, elapsed_days, nullptr},
    {sysvar::TotalTime, total_time, nullptr},
    {sysvar::TotalHours, total_hours, nullptr},
    {sysvar::SessionTime, session_time, nullptr},
    {sysvar::SessionHours, session_hours, nullptr},
    {sysvar::ExecutingIconID, executing_id, nullptr},
    {sysvar::ExecutingIconTitle, executing_title, nullptr},
    {sysvar::Within, within, nullptr},
    {sysvar::IconLog, icon_log, set_icon_log},
    {sysvar::RootIcon, root_icon, nullptr},
    {sysvar::CallStackText, call_stack_text, nullptr},
    {sysvar::CalledFrom, called_from, nullptr},
    {sysvar::Resume, resume, set_resume},
    {sysvar::ResumeIcon, resume_icon, set_resume_icon},
    {sysvar::PageCount, page_count, nullptr},
    {sysvar::CurrentPageID, current_page_id, nullptr},
    {sysvar::CurrentPageNum, current_page_num, nullptr},
    {sysvar::Navigating, navigating, nullptr},
    {sysvar::NavTo, nav_to, nullptr},
    {sysvar::NavFrom, nav_from, nullptr},
    {sysvar::DisplayX, display_centre<0>, nullptr},
    {sysvar::DisplayY, display_centre<1>, nullptr},
    {sysvar::DisplayTop, display_side<0>, nullptr},
    {sysvar::DisplayLeft, display_side<1>, nullptr},
    {sysvar::DisplayWidth, display_side<2>, nullptr},
    {sysvar::DisplayHeight, display_side<3>, nullptr},
    {sysvar::IconTitle, icon_title, nullptr},
    {EXOBJ_LAYER_VARIABLE, layer, nullptr},
    {sysvar::WindowLeft, window_origin<0>, nullptr},
    {sysvar::WindowTop, window_origin<1>, nullptr},
    {sysvar::WindowWidth, window_width, nullptr},
    {sysvar::WindowHeight, window_height, nullptr},
    {sysvar::WindowHandle, window_handle, nullptr},
    {sysvar::FileTitle, file_title, nullptr},
    {sysvar::CursorX, cursor<0>, nullptr},
    {sysvar::CursorY, cursor<1>, nullptr},
    {sysvar::Key, key, nullptr},
    {sysvar::KeyNum, key_num, nullptr},
    {sysvar::DiskBytes, disk_bytes, nullptr},
    {sysvar::FileSize, file_size, nullptr},
    {sysvar::FileName, piece_part<fsp_get_name>, nullptr},
    {sysvar::FileLocation, piece_part<fsp_get_dir>, nullptr},
    {sysvar::RecordsLocation, records_location, nullptr},
    {SV_SEARCH_PATH, search_path, set_search_path},
    {SV_PRESET_ENTRY, preset_entry, set_preset_entry},
};

} // namespace

// The count comes from the array itself, so a new row needs no change here.
void exsv_register_variables() {
    sv_register_procs(ENGINE_VARIABLES, static_cast<int>(std::size(ENGINE_VARIABLES)));
}
