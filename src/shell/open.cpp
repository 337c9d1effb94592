// Opening and closing the piece.
#include "shell/open.h"

#include "base/app.h"
#include "base/check.h"
#include "base/fs.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "engine/exw.h"
#include "expr/ev_host.h"
#include "expr/ev_value.h"
#include "expr/sv_ids.h"
#include "expr/ucd.h"
#include "media/ole.h"
#include "media/xmo.h"
#include "plugins/fx_kitlet.h"
#include "present/dob.h"
#include "present/fdlg.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/scr.h"
#include "present/wnd.h"
#include "shell/shell.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"
#include "store/ver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace win;

namespace {

OpenPiece open_piece;
// Whether the last open failed because its records folder cannot be used, or its records
// file cannot be opened or made.
bool records_folder_refused = false;
bool records_refused = false;

constexpr int kPath = 261;
// Message template 15 and its sub-strings for a file that cannot be opened: the error's
// text (1), the piece's records held by another player (10), or the records folder
// that cannot be used (11).
constexpr int kFileMessage = 15;
constexpr int kCannotOpen = 1;
constexpr int kRecordsInUse = 10;
constexpr int kRecordsFolderUnusable = 11;
// Message template 16: the saved progress was set aside (1) or has a folder in its place
// (2).
constexpr int kNotice = 16;
constexpr int kRecordsKept = 1;
constexpr int kRecordsFolder = 2;
// The file layer's code for a file on a drive that is not there.
constexpr int kDriveNotThere = 1005;
// Restoring the saved state was cancelled by the user: the piece closes silently.
constexpr int kCancelled = 1223;
// The piece's display name as the OLE document takes it.
constexpr int kOleNameLength = 40;
// OLE starts, and the piece's document opens, before the run begins: objects restored
// with a saved run are then loaded by their servers.
void start_ole() {
    if (!ole_is_running()) ole_start_for_piece(nd_header_word(open_piece.world, 1));
    if (!ole_is_running()) return;
    char name[kOleNameLength + 1];
    ole_open_document(shell_piece_display_name(name, sizeof name));
}

// Libraries that are missing or unreachable are not reported as failed opens: they are
// looked for instead.
bool library_code_is_silent(int code) { return code == 2 || code == 3 || code == 1005; }
// The piece's option: keep user records (node 1; 0 runs without a records file).
constexpr NodeSelector kKeepsRecords = 0x02000308;
// The piece's title: item 20 of node 1's group.
constexpr uint16_t kTitleTag = 20;
// The system variable SearchPath.
constexpr uint16_t kSearchPath = sysvar::SearchPath;
constexpr int kCaptionSize = 410;

void show_cursor(int id) { SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(id))); }

// Why a file cannot be opened: a folder or a device, pipe or socket in its place is said
// as such, where its error code alone would read as a refusal of access.
std::string cannot_open_reason(Fsp spec, int code) {
    if (spec && fs_is_folder(spec)) return "it is a folder";
    if (code == static_cast<int>(ERROR_OPEN_FAILED)) return "it is a device, pipe or socket, not a regular file";
    if (code == static_cast<int>(ERROR_CANT_RESOLVE_FILENAME)) return "its symbolic links lead round in a loop";
    return oserr_os_error_text(code);
}

// A file's host path (UTF-8), as the user knows it. A spec holds the path it was given,
// which is longer than a Windows path where its folders cannot all be said short (those
// that are missing), up to the longest host path.
std::string host_path(Fsp spec) {
    constexpr int kHostPath = 4097;
    std::string path(kHostPath, '\0');
    if (!spec || fsp_get_full_path(spec, path.data(), kHostPath) != 0) return "";
    path.resize(std::strlen(path.c_str()));
    return host_path_of(path);
}

// A host path as messages name it: in Windows-1252 in the message box, as it stands on
// stderr.
HostText host_text(const std::string& utf8) { return HostText{ansi_from_utf8(utf8), utf8}; }

// A file's host path, as messages name it.
HostText shown_path(Fsp spec) { return host_text(host_path(spec)); }

void show_cannot_open(const HostText& name, Fsp spec, int code) {
    msg_show(kFileMessage, kCannotOpen, name, cannot_open_reason(spec, code));
}

// The piece named on the command line could not be opened: stderr says why (a message
// box, where one was shown, has said it too), and the player ends with a failure code.
void report_named_failure(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "quillora-player: the piece \"%s\" cannot be opened: %s\n", name.c_str(), why.c_str());
    shell_set_exit_code(SHELL_EXIT_NOT_OPENED);
}

// What keeps a folder ("X:\\A\\B\\") from holding files: ERROR_DIRECTORY when a file has
// its name, the error of a name too long or not valid for a path, and for a folder that
// is not there the error with which making it failed (`made`); 0 otherwise.
int folder_fault(std::string folder, int made) {
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ERROR_DIRECTORY;
    const DWORD error = GetLastError();
    return error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME
               ? static_cast<int>(error)
               : made;
}

// The records folder cannot be used: a setting names one too long for a path or on a
// drive that is not there, a file stands where the folder belongs, a link there leads to
// nothing, or the folder cannot be made or hold files. The message names the folder, not
// the piece.
void show_records_folder_fault(const char* folder, int code) {
    std::string reason = oserr_os_error_text(code);
    if (code == static_cast<int>(ERROR_DIRECTORY)) reason = "it is a file, not a folder";
    else if (code == kDriveNotThere) reason = std::string("its drive ") + folder[0] + ": does not exist";
    else if (code == static_cast<int>(ERROR_ALREADY_EXISTS)) reason = "its name is a link that leads to nothing";
    msg_show(kFileMessage, kRecordsFolderUnusable, reason.c_str(), host_text(host_path_of(folder)));
}

// The records file could not be opened or made: a file that is there is named with the
// reason, and one that could not be made names its folder.
void show_records_fault(Fsp records, int code) {
    if (fs_file_exists(records)) {
        show_cannot_open(shown_path(records), records, code);
        return;
    }
    char folder[2 * kPath] = "";
    fsp_get_dir(records, folder, sizeof folder);
    show_records_folder_fault(folder, code);
}

// Tells the user, once, that the saved progress could not be used: the file was kept
// as a backup, or a folder stands in its place; either way the run began afresh.
void tell_records_set_aside(bool folder_in_place) {
    char backup[kPath] = "";
    const bool kept = exrec_take_backup_path(backup, sizeof backup);
    if (!kept && !folder_in_place) return;
    const HostText records = shown_path(open_piece.records_spec);
    if (folder_in_place) msg_show(kNotice, kRecordsFolder, records);
    else msg_show(kNotice, kRecordsKept, records, host_text(host_path_of(backup)));
}

std::string load_string(unsigned id) {
    char text[64];
    LoadStringA(app_instance(), id, text, sizeof text);
    return text;
}

// The name of a file with its extension, for messages.
std::string file_name_of(Fsp spec) {
    char name[kPath] = "";
    fsp_get_name(spec, name, sizeof name);
    return name;
}

// The answer for one record-file slot whose file `held` names: 2 when the slot holds no
// file or another file, 0 when it holds it read-only, 1 when for writing.
int slot_answer(Fsp held, int slot, Fsp asked) {
    if (!held || rm_slot_length(slot) < 0 || !fsp_equal(held, asked)) return 2;
    return rm_slot_read_only(slot) ? 0 : 1;
}

void free_record(OpenPiece* record) {
    fsp_free(record->piece_spec);
    fsp_free(record->records_spec);
    *record = OpenPiece{};
}

} // namespace

const OpenPiece* shell_open_piece_record() { return &open_piece; }

void shell_log_piece_name(char* buffer, int size) {
    buffer[0] = 0;
    if (open_piece.world && open_piece.piece_spec && fsp_get_display(open_piece.piece_spec, buffer, size, 2) != 0)
        buffer[0] = 0;
}

void shell_log_records_path(char* buffer, int size) {
    buffer[0] = 0;
    if (open_piece.records_spec && rm_slot_length(RM_USER_RECORDS_SLOT) >= 0 &&
        fsp_get_full_path(open_piece.records_spec, buffer, size) != 0)
        buffer[0] = 0;
}
int32_t shell_piece_running() { return open_piece.world != 0 && open_piece.running != 0 ? 1 : 0; }
void shell_set_piece_running(int32_t running) { open_piece.running = running; }

void shell_strip_quotes(char* text) {
    size_t n = std::strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = 0;
    }
}

void shell_open_startup_piece(const char* command_line) {
    // The piece appended to the program itself comes first.
    Fsp self = nullptr;
    if (fs_module_path(&self) == 0 && ver_exe_overlay_offset_of(self) != 0) {
        trace(TraceChannel::shell, "open appended piece");
        int rc = shell_open_piece(self, nullptr, 0);
        fsp_free(self);
        if (rc == 0) return;
    } else {
        fsp_free(self);
    }

    std::string name = command_line ? command_line : "";
    if (!name.empty()) {
        shell_strip_quotes(name.data());
        name.resize(std::strlen(name.c_str()));
        // A folder given relative to the current one is made full before the current
        // folder moves to the piece's folder, which would otherwise be applied twice.
        char full[MAX_PATH];
        DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
        if (n > 0 && n < sizeof full) name = full;
    }
    if (!name.empty()) {
        Fsp spec = nullptr;
        if (fsp_new_from_path(name.c_str(), &spec) == 0 && spec) {
            fsp_fix_long_names(spec);
            FileSpec* f = fsp_file(spec);
            if (f && !(f->flags & FSP_HAS_DIR)) fs_drive_current_dir(0, spec);
            else fs_set_current_dir(spec);
            char ext[4] = "";
            fsp_get_ext(spec, ext);
            if (ext[0] && fs_file_size_of(spec) == -1)
                fsp_set_ext_code(spec, fsp_pack_ext_code(nullptr, load_string(SHELL_PIECE_EXTENSION_STRING).c_str()));
            trace(TraceChannel::shell, "open named piece");
            int rc = shell_open_piece(spec, nullptr, 0);
            if (rc == 0) {
                fsp_free(spec);
                return;
            }
            std::string why = exrec_refused_in_use() ? "its records are in use by another running copy of the player"
                              : records_folder_refused ? "its records folder cannot be used"
                              : records_refused        ? "its records file cannot be opened or made"
                                                       : cannot_open_reason(spec, rc);
            report_named_failure(host_path(spec), why);
            fsp_free(spec);
        } else {
            fsp_free(spec);
            report_named_failure(host_path_of(name), "the name is not a file name");
        }
    }
    shell_file_open_loop();
}

void shell_file_open_loop() {
    for (;;) {
        FdlgRequest request;
        request.title_index = FDLG_TITLE_SELECT;
        request.filter_index = FDLG_FILTER_PIECES;
        request.folder_key = FDLG_KEY_PACKAGES;
        if (fdlg_run(&request) != 1) {
            trace(TraceChannel::shell, "no piece chosen");
            shell_request_close();
            return;
        }
        const int opened = shell_open_chosen_file(request.result);
        fsp_free(request.result);
        if (opened) return;
    }
}

int shell_open_chosen_file(Fsp spec) { return shell_open_piece(spec, nullptr, 0) == 0 ? 1 : 0; }

namespace {

// How many opens are under way (a jump's open of the piece that called it back nests in
// one that failed), and whether the main window was closed meanwhile.
int opens_under_way = 0;
bool closed_while_opening = false;

int open_piece_steps(Fsp piece, Fsp records, int options);

} // namespace

bool shell_close_while_opening() {
    if (opens_under_way == 0) return false;
    if (!closed_while_opening) trace(TraceChannel::shell, "open piece: closed while it opens, quit once it is open");
    closed_while_opening = true;
    return true;
}

int shell_open_piece(Fsp piece, Fsp records, int options) {
    ++opens_under_way;
    const int rc = open_piece_steps(piece, records, options);
    if (--opens_under_way > 0 || !closed_while_opening) return rc;
    closed_while_opening = false;
    // The close that came while the piece opened is the user's quit: once the piece is
    // shown, the main loop ends the run as on any quit, saving it; a piece that did not
    // open leaves the close to end the program as a close without a piece does.
    if (rc == 0 && app_main_window()) shell_set_quit_flag();
    else shell_request_close();
    return rc;
}

namespace {

int open_piece_steps(Fsp piece, Fsp records, int options) {
    show_cursor(IDC_WAIT);
    fsp_free(open_piece.piece_spec);
    open_piece.piece_spec = fsp_copy(piece);
    open_piece.world = 1;
    const std::string name = file_name_of(piece);
    trace(TraceChannel::shell, "open piece %s", name.c_str());
    // Messages name the piece by its host path.
    const HostText shown = shown_path(piece);

    int rc = shell_open_piece_file(&open_piece, 0, shown);
    bool tell = false;
    bool folder_in_place = false;
    records_folder_refused = false;
    records_refused = false;
    if (rc == 0) {
        // The piece's colours and palette, before the run installs its palette.
        pal_set_piece_world(open_piece.world);
        trace(TraceChannel::shell, "open piece: libraries");
        lib_open_all(open_piece.world);
        int32_t links = lib_link_count(open_piece.world), resolved = 0;
        for (int32_t n = 2; n <= links + 1; ++n) resolved += lib_link_target(open_piece.world, static_cast<uint16_t>(n)) != 0;
        trace(TraceChannel::shell, "open piece: %d of %d library links resolved", resolved, links);
        open_piece.running = 1;
        fx_rescan_kitlets();

        fsp_free(open_piece.records_spec);
        open_piece.records_spec = nullptr;
        if (records) {
            open_piece.records_spec = fsp_copy(records);
        } else {
            exw_init_records_location(piece);
            rc = exw_records_spec(piece, &open_piece.records_spec);
            if (rc != 0) {
                show_records_folder_fault(exw_records_folder(), rc);
                records_folder_refused = true;
            }
        }
    }
    // The records folder (Q3W_DATA in the Windows folder at first) is made when missing,
    // so that the first run can keep its records; a file in its place is a fault of the
    // folder.
    if (rc == 0 && open_piece.records_spec && !fsp_is_memory(open_piece.records_spec)) {
        const int made = fs_create_folder_chain(open_piece.records_spec);
        // Room for a folder longer than a path may be, which is then the fault.
        char folder[2 * kPath] = "";
        if (fsp_get_dir(open_piece.records_spec, folder, sizeof folder) == 0) {
            if (const int fault = folder_fault(folder, made)) {
                show_records_folder_fault(folder, fault);
                records_folder_refused = true;
                rc = fault;
            }
        }
    }
    if (rc == 0) {
        start_ole();
        trace(TraceChannel::shell, "open piece: start the run");
        rc = ex_start_piece(open_piece.records_spec, options & SHELL_OPEN_FORCE_RESTORE);
        if (rc != 0 && exrec_refused_folder()) {
            // A folder stands where the records file belongs: it is left alone, and this
            // run keeps its records in memory.
            trace(TraceChannel::shell, "open piece: a folder holds the records file's place, fresh run");
            folder_in_place = true;
            rc = ex_begin_modules(nullptr);
        } else if (rc != 0 && ex_records_unusable(rc)) {
            // The saved records cannot be used: they are kept beside the new file as a
            // backup, never deleted, and the run begins afresh.
            trace(TraceChannel::shell, "open piece: records unusable (%d), fresh run", rc);
            int kept = exrec_keep_backup(open_piece.records_spec);
            if (kept == 0 || kept == 2) {
                Fsp fresh = nd_property(nd_id(open_piece.world, 1), kKeepsRecords) ? open_piece.records_spec : nullptr;
                rc = ex_begin_modules(fresh);
            } else {
                rc = kept;
            }
        }
        tell = rc != 0 && rc != kCancelled;
    }
    if (rc == 0) {
        trace(TraceChannel::shell, "open piece: window");
        wnd_override_caption_metrics();
        shell_quicktime_init();
        shell_window_setup(options);
        show_cursor(IDC_ARROW);
        trace(TraceChannel::shell, "open piece: done");
        tell_records_set_aside(folder_in_place);
        return 0;
    }

    show_cursor(IDC_ARROW);
    const bool in_use = exrec_refused_in_use();
    // A records file that cannot be opened or made is its own fault or its folder's.
    const int records_fault = in_use ? 0 : exrec_open_fault();
    Fsp faulty_records = records_fault != 0 ? fsp_copy(open_piece.records_spec) : nullptr;
    records_refused = faulty_records != nullptr;
    ex_stop_modules();
    shell_close_world_file(&open_piece);
    if (tell && in_use) msg_show(kFileMessage, kRecordsInUse, shown);
    else if (tell && faulty_records) show_records_fault(faulty_records, records_fault);
    else if (tell) show_cannot_open(shown, piece, rc);
    fsp_free(faulty_records);
    trace(TraceChannel::shell, "open piece failed (%d)", rc);
    return rc;
}

} // namespace

namespace {

std::string library_asked_for;

// The library question's procedure: its text 200 names the library.
win::INT_PTR library_dialog_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        char format[128] = "", text[300] = "";
        GetDlgItemTextA(dialog, FDLG_LIBRARY_TEXT, format, sizeof format);
        aprintf(text, sizeof text, format, library_asked_for.c_str());
        SetDlgItemTextA(dialog, FDLG_LIBRARY_TEXT, text);
        trace(TraceChannel::shell, "asked: %s", text);
    }
    return fdlg_default_dialog_proc(dialog, message, wParam, lParam);
}

} // namespace

Fsp shell_locate_library(const char* name, Fsp tried, int32_t code) {
    // Once the main window was closed while the piece opens, the user is asked nothing
    // more: the library stays missing, as when the question is cancelled.
    if (closed_while_opening) return nullptr;
    // A library that is not there is looked for; any other failure first says what went
    // wrong.
    if (!library_code_is_silent(code))
        show_cannot_open(tried ? shown_path(tried) : host_text(utf8_from_ansi(name ? name : "")), nullptr, code);
    FdlgRequest request;
    request.template_id = FDLG_TEMPLATE_LIBRARY;
    request.title_index = FDLG_TITLE_LIBRARY;
    request.filter_index = FDLG_FILTER_LIBRARIES;
    request.folder_key = FDLG_KEY_LIBRARIES;
    request.hook = library_dialog_proc;
    library_asked_for = name ? name : "";
    return fdlg_run(&request) == 1 ? request.result : nullptr;
}

int shell_open_piece_file(OpenPiece* record, int is_library, const HostText& display_name) {
    Fsp spec = record->piece_spec;
    if (!fs_file_exists(spec)) return 2;
    int rc = fs_file_in_use(spec, 0);
    if (rc == 0) {
        const int world = record->world;
        rc = rm_open_file(spec, world, RM_MODE_WRITE_THROUGH, ver_header_callback,
                          is_library ? VER_MAGIC_LIBRARY : VER_MAGIC_PIECE, 0);
        if (rc == VER_OTHER_PLATFORM) record->world = 0;
        if (rc == 0) {
            if (!is_library) nd_set_running_world(world);
            rc = nd_world_open(world);
        }
    }
    if (rc == 0) return 0;
    if (!is_library || !library_code_is_silent(rc)) show_cannot_open(display_name, spec, rc);
    shell_close_world_file(record);
    return rc;
}

void shell_close_piece() {
    trace(TraceChannel::shell, "close piece");
    ex_stop_modules();
    lib_close_all();
    shell_close_world_file(&open_piece);
    ucd_free_libraries();
    xmo_unload_all();
    ole_close_document();
}

int shell_save_engine_state(int world, int force) {
    // A save that fails is shown to the user by ex_save_state itself.
    if (world != 0 && world == open_piece.world) ignore_result(ex_save_state(force));
    return 1;
}

void shell_close_world_file(OpenPiece* record) {
    if (record->world == 0) {
        free_record(record);
        return;
    }
    const int world = record->world;
    const bool running_world = record == &open_piece;
    if (running_world) {
        if (record->running) fx_on_world_close();
        ex_stop_modules();
        record->running = 0;
        pal_set_piece_world(0);
        dob_set_background_color(pal_get_background_color());
    }
    nd_world_close(world);
    nd_world_slot_clear(world);
    if (running_world && nd_running_world() == world) nd_set_running_world(0);
    free_record(record);
}

int shell_save_records_copy(int slot, Fsp spec, int keep_open, int create_only) {
    if (int rc = fs_file_in_use(spec, 1)) return rc;
    // Nothing there to delete (no file, or not even its folder yet) is fine: creating
    // the file makes its folders.
    int gone = fs_delete(spec);
    if (gone != 0 && gone != 2 && gone != 3) return gone;
    int rc = fs_create_file(spec);
    if (rc != 0) return rc;
    FileRef ref = fs_open(spec, FS_MODE_READ_WRITE);
    if (!fs_is_open(ref)) {
        rc = fs_take_last_error();
        return rc ? rc : static_cast<int>(ERROR_ACCESS_DENIED);
    }
    VerFile file = ver_fs_file(ref);
    if (!create_only) rc = rm_save_as(slot, file, keep_open);
    if (rc == 0) {
        // With keep_open the record manager goes on in the file it took over.
        if (!keep_open || create_only) file.ops->close(file.file);
        return 0;
    }
    file.ops->close(file.file);
    // Removing what a failed step left behind; a file that stays does no harm.
    ignore_result(fs_delete(spec));
    return rc;
}

char* shell_piece_display_name(char* buffer, int size) {
    if (size <= 0) return buffer;
    buffer[0] = 0;
    if (!open_piece.world) return buffer;
    if (nd_world_is_untitled(open_piece.world)) {
        LoadStringA(app_instance(), 1508, buffer, size);
    } else if (open_piece.piece_spec && fsp_get_display(open_piece.piece_spec, buffer, size, 0) != 0) {
        buffer[0] = 0;
    }
    return buffer;
}

char* shell_window_caption(char* buffer, int size) {
    if (size <= 0) return buffer;
    buffer[0] = 0;
    if (!open_piece.world) return buffer;
    const NodeId root = nd_id(open_piece.world, 1);
    uint16_t length = 0;
    if (const uint8_t* title = nd_group_item_find(root, kTitleTag, &length)) {
        size_t n = strnlen(reinterpret_cast<const char*>(title), length);
        n = std::min(n, static_cast<size_t>(size - 1));
        std::memcpy(buffer, title, n);
        buffer[n] = 0;
        nd_group_item_release(root, kTitleTag, 0, title);
    }
    if (!buffer[0] && !nd_world_is_untitled(open_piece.world) && open_piece.piece_spec &&
        fsp_get_display(open_piece.piece_spec, buffer, size, 0) != 0)
        buffer[0] = 0;
    return buffer;
}

void shell_window_setup(int options) {
    char caption[kCaptionSize + 1];
    shell_window_caption(caption, sizeof caption);
    HWND main = app_main_window();
    if (!main) return;
    // A caption that is the piece's file name shows the name the host gives the file.
    char file_name[kCaptionSize + 1] = "";
    if (caption[0] && !nd_world_is_untitled(open_piece.world) && open_piece.piece_spec &&
        fsp_get_display(open_piece.piece_spec, file_name, sizeof file_name, 0) == 0 && std::strcmp(file_name, caption) == 0) {
        const std::string host = host_path(open_piece.piece_spec);
        SetWindowHostText(main, host.substr(host.find_last_of('/') + 1));
    } else {
        SetWindowTextA(main, caption);
    }
    // The window is sized and placed for the piece's stage; it becomes the presentation
    // window, and the engine's window handler sees it created and shown.
    wnd_layout_presentation(main, options & SHELL_OPEN_LAYOUT, ex_run_paused());
    scr_attach_window(main);
    dob_set_background_color(pal_get_background_color());
    LRESULT result = 0;
    exw_handle_message(main, WM_CREATE, 0, 0, &result);
    exw_handle_message(main, WM_SHOWWINDOW, 0, 0, &result);
}

int shell_find_file(Fsp spec, Fsp* found) {
    *found = nullptr;
    Fsp remembered = fsp_new();
    if (!remembered || fs_drive_current_dir(0, remembered) != 0) {
        fsp_free(remembered);
        return 0;
    }
    Fsp piece = open_piece.piece_spec;
    if (piece) fs_set_current_dir(piece);
    bool hit = false;

    // The piece's search path.
    Value path;
    ev_init_value(&path);
    const NodeId root = open_piece.world ? nd_id(open_piece.world, 1) : 0;
    if (ev_host().get_variable(root, 0, kSearchPath, &path) == 0) {
        ev_convert_value(&path, VT_STRING);
        const char* folders = ev_lock_text(&path);
        if (folders && folders[0] && fs_search_path(spec, folders, piece, found)) hit = true;
        ev_unlock_text(&path);
    }
    ev_free_value(&path);

    // The file's name in the piece's folder.
    if (!hit && piece && !fsp_same_dir(spec, piece)) {
        Fsp there = fsp_copy(spec);
        char dir[kPath];
        if (there && fsp_get_dir(piece, dir, sizeof dir) == 0 && fsp_set_dir(there, dir) == 0 && fs_file_exists(there)) {
            fsp_assign(spec, there);
            hit = true;
        }
        fsp_free(there);
    }
    if (!hit && fs_locate_file(spec, piece, found)) hit = true;
    if (!hit && fs_file_exists(spec)) {
        *found = fsp_copy(spec);
        hit = true;
    }
    fs_set_current_dir(remembered);
    fsp_free(remembered);
    return hit ? 1 : 0;
}

win::LRESULT shell_in_use_answer(const char* path) {
    Fsp asked = nullptr;
    // A path that cannot be made a spec is not a file held here.
    if (!path || fsp_new_from_path(path, &asked) != 0 || !asked) {
        fsp_free(asked);
        return 2;
    }
    int answer = 2;
    if (open_piece.world) answer = slot_answer(open_piece.piece_spec, open_piece.world, asked);
    if (answer == 2) answer = slot_answer(open_piece.records_spec, RM_USER_RECORDS_SLOT, asked);
    if (answer == 2) answer = lib_file_in_use_answer(asked);
    fsp_free(asked);
    return answer;
}
