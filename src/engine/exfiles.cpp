// The file functions over the file layer. Paths become file specifications; bare names
// of DeleteFile and CreateFolder lie in the records folder, other bare names in the
// current folder. Failures never stop the expression: the code goes to IOStatus.
#include "engine/exfiles.h"

#include "base/check.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/mem.h"
#include "engine/exw.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/varstore.h"
#include "platform/win.h"
#include "present/msg.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr uint16_t SV_IO_STATUS = sysvar::IOStatus;
constexpr uint16_t SV_IO_MESSAGE = sysvar::IOMessage;
constexpr int32_t READ_LIMIT = 30000;
constexpr int32_t PATH_LIMIT = 262;
constexpr int ERR_MEMORY = 8;
constexpr int ERR_NAME_TOO_LONG = 1118;
constexpr int ERR_NOT_READY = 1005;
constexpr int ERR_WRITE_PROTECTED = 108;
constexpr char END_OF_FILE_MARK = 26;

void set_status(int32_t code) {
    Value v;
    ev_make_int_value(code, &v);
    exvar_store_value(SV_IO_STATUS, &v);
}

int32_t io_status() {
    Value v;
    if (!exvar_load_value(SV_IO_STATUS, &v)) return 0;
    ev_convert_value(&v, VT_INTEGER);
    return v.u.integer;
}

std::string text_arg(int count, Value* args, int i) {
    if (i >= count) return {};
    std::string s = ev_lock_text(&args[i]);
    ev_unlock_text(&args[i]);
    return s;
}

// A file specification freed with its scope.
struct Spec {
    Fsp fsp = nullptr;
    Spec() = default;
    Spec(const Spec&) = delete;
    Spec& operator=(const Spec&) = delete;
    ~Spec() { fsp_free(fsp); }
};

bool is_bare(const std::string& path) { return path.find_first_of("\\/") == std::string::npos; }

// Makes the file reference (Fsp) of a path text: 0, 8 when none can be made, 1118 when
// the name does not fit the volume.
int make_spec(const std::string& path, bool bare_in_records, Spec* out) {
    std::string text = path;
    if (bare_in_records && is_bare(path) && exw_records_folder()[0]) text = exw_records_folder() + path;
    if (text.size() >= PATH_LIMIT || fsp_new_from_path(text.c_str(), &out->fsp) != 0 || !out->fsp) return ERR_MEMORY;
    if (!fsp_name_fits_volume(out->fsp)) return ERR_NAME_TOO_LONG;
    return 0;
}

// 1005 when the drive is not ready, 108 when it is write-protected, else 0.
int drive_check(Fsp spec) {
    if (!fs_drive_ready(spec)) return ERR_NOT_READY;
    if (fs_drive_type(spec) == static_cast<int>(win::DRIVE_REMOVABLE) && fs_folder_is_read_only(spec))
        return ERR_WRITE_PROTECTED;
    return 0;
}

int last_error_or(int fallback) {
    const int e = fs_take_last_error();
    return e != 0 ? e : fallback;
}

MemHandle text_block(const std::string& s) {
    if (s.empty() || s.size() + 1 > MEM_BLOCK_LIMIT) return nullptr;
    return mem_alloc_copy(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

MemHandle read_ext_file(int count, Value* args) {
    set_status(0);
    Spec spec;
    if (int e = make_spec(text_arg(count, args, 0), false, &spec)) {
        set_status(e);
        return nullptr;
    }
    FileRef file = fs_open(spec.fsp, FS_MODE_READ_ONLY);
    if (!fs_is_open(file)) {
        set_status(last_error_or(static_cast<int>(win::ERROR_FILE_NOT_FOUND)));
        return nullptr;
    }
    int32_t size = fs_file_size(file);
    if (size < 0) {
        set_status(last_error_or(static_cast<int>(win::ERROR_READ_FAULT)));
        size = 0;
    }
    std::string bytes(static_cast<size_t>(std::min(size, READ_LIMIT)), '\0');
    const int32_t read = bytes.empty() ? 0 : fs_read_at(file, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    fs_close(file);
    if (read < 0) {
        set_status(last_error_or(static_cast<int>(win::ERROR_READ_FAULT)));
        return nullptr;
    }
    bytes.resize(static_cast<size_t>(read));
    bytes.resize(std::strlen(bytes.c_str()));
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        text.push_back(bytes[i]);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return text_block(text);
}

// Each part up to a carriage return is written with CR LF; the rest as it is.
int write_text(FileRef file, const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        out.push_back(c);
        if (c == '\r') out.push_back('\n');
    }
    if (out.empty()) return 0;
    const int32_t written = fs_write(file, out.data(), static_cast<int32_t>(out.size()), 1, 0);
    if (written != static_cast<int32_t>(out.size())) return last_error_or(static_cast<int>(win::ERROR_WRITE_FAULT));
    return 0;
}

// Writes into a temporary file beside the target and renames it over the target, so a
// failed write leaves the old contents.
int replace_file(Fsp target, const std::string& text) {
    char path[PATH_LIMIT + 1];
    if (fsp_get_full_path(target, path, sizeof path) != 0) return ERR_MEMORY;
    Spec temporary;
    if (fsp_new_from_path((std::string(path) + ".$$$").c_str(), &temporary.fsp) != 0 || !temporary.fsp) return ERR_MEMORY;
    if (int e = fs_create_file(temporary.fsp)) return e;
    FileRef file = fs_open(temporary.fsp, FS_MODE_WRITE);
    int e = fs_is_open(file) ? write_text(file, text) : last_error_or(static_cast<int>(win::ERROR_ACCESS_DENIED));
    if (fs_is_open(file)) fs_close(file);
    if (e == 0) e = fs_replace(temporary.fsp, target);
    // The write has failed already and its code is answered; a temporary file left over does no harm.
    if (e != 0) ignore_result(fs_delete(temporary.fsp));
    return e;
}

int32_t write_ext_file(int count, Value* args) {
    set_status(0);
    Spec spec;
    int e = make_spec(text_arg(count, args, 0), false, &spec);
    if (e == 0) e = drive_check(spec.fsp);
    if (e == 0) e = replace_file(spec.fsp, text_arg(count, args, 1));
    set_status(e);
    return e;
}

// Opens the file to extend it, starting over a final end-of-file mark; a missing file is
// created, in a folder that exists: only WriteExtFile makes folders. The open file, or
// none with the error in *error.
FileRef open_for_append(Fsp spec, int* error) {
    *error = 0;
    if (!fs_file_exists(spec) && (*error = fs_create_new_file(spec, false)) != 0) return {};
    FileRef file = fs_open(spec, FS_MODE_READ_WRITE);
    if (!fs_is_open(file)) {
        *error = last_error_or(static_cast<int>(win::ERROR_ACCESS_DENIED));
        return {};
    }
    const int32_t size = fs_file_size(file);
    char last = 0;
    const bool mark = size > 0 && fs_read_at(file, &last, 1, size - 1) == 1 && last == END_OF_FILE_MARK;
    fs_seek(file, mark ? size - 1 : std::max(size, 0), 0);
    return file;
}

int32_t append_ext_file(int count, Value* args) {
    set_status(0);
    Spec spec;
    int e = make_spec(text_arg(count, args, 0), false, &spec);
    if (e == 0) e = drive_check(spec.fsp);
    if (e == 0) {
        FileRef file = open_for_append(spec.fsp, &e);
        if (fs_is_open(file)) {
            e = write_text(file, text_arg(count, args, 1));
            fs_close(file);
        }
    }
    set_status(e);
    return e;
}

// The second argument is accepted and has no effect.
int32_t delete_file(int count, Value* args) {
    set_status(0);
    Spec spec;
    int e = make_spec(text_arg(count, args, 0), true, &spec);
    if (e == 0) e = fs_delete(spec.fsp);
    set_status(e);
    return e;
}

int32_t create_folder(int count, Value* args) {
    set_status(0);
    std::string path = text_arg(count, args, 0);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (is_bare(path) && exw_records_folder()[0]) path = exw_records_folder() + path;
    // The folder is the last of the folders of "path\": every one of them exists after.
    Spec spec;
    int e = make_spec(path + "\\", false, &spec);
    if (e == 0) e = fs_create_folder_chain(spec.fsp);
    set_status(e);
    return e;
}

int32_t rename_file(int count, Value* args) {
    set_status(0);
    Spec from, to;
    int e = make_spec(text_arg(count, args, 0), false, &from);
    if (e == 0) {
        // The new name is taken relative to the first file's full path.
        char full[PATH_LIMIT + 1];
        const std::string target = text_arg(count, args, 1);
        std::string path = target;
        if (is_bare(target) && fsp_get_full_path(from.fsp, full, sizeof full) == 0) {
            path = full;
            const size_t slash = path.find_last_of("\\/");
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        e = make_spec(path, false, &to);
    }
    if (e == 0) e = drive_check(to.fsp);
    if (e == 0) e = fs_rename(from.fsp, to.fsp);
    set_status(e);
    return e;
}

int32_t file_type(int count, Value* args) {
    const std::string path = text_arg(count, args, 0);
    if (path.empty() || path.size() >= PATH_LIMIT) return 0;
    Spec spec;
    if (fsp_new_from_path(path.c_str(), &spec.fsp) != 0 || !spec.fsp) return 0;
    return fs_file_type(spec.fsp);
}

MemHandle catalog(int count, Value* args) {
    set_status(0);
    const std::string options = text_arg(count, args, 1);
    const bool files = count < 2 || options.find_first_of("Ff") != std::string::npos;
    const bool folders = count < 2 || options.find_first_of("Dd") != std::string::npos;
    Spec folder;
    if (int e = make_spec(text_arg(count, args, 0), false, &folder)) {
        set_status(e);
        return nullptr;
    }
    if (!fs_drive_ready(folder.fsp)) {
        set_status(ERR_NOT_READY);
        return nullptr;
    }
    std::string listing;
    if (fs_catalog_begin(folder.fsp) == 0) {
        Spec entry;
        entry.fsp = fsp_new();
        if (!entry.fsp) {
            set_status(ERR_MEMORY);
            return nullptr;
        }
        int is_folder = 0;
        char path[PATH_LIMIT + 1];
        char name[PATH_LIMIT + 1];
        // Every entry lies in one folder: its path is taken once, from the first entry.
        std::string folder_path;
        while (fs_find_next(entry.fsp, &is_folder)) {
            if (!(is_folder ? folders : files)) continue;
            if (fsp_get_name(entry.fsp, name, sizeof name) != 0 || name[0] == '.') continue;
            if (folder_path.empty()) {
                if (fsp_get_full_path(entry.fsp, path, sizeof path) != 0) continue;
                const size_t length = std::strlen(path), name_length = std::strlen(name);
                if (length < name_length) continue;
                folder_path.assign(path, length - name_length);
            }
            listing += folder_path;
            listing += name;
            listing += '\r';
        }
    }
    if (!listing.empty()) listing.pop_back();
    // A listing longer than the largest text cannot be given: it is refused as out of
    // memory rather than answered as an empty folder.
    if (listing.size() + 1 > MEM_BLOCK_LIMIT) {
        set_status(ERR_MEMORY);
        return nullptr;
    }
    return text_block(listing);
}

void io_message(uint32_t, Value* out) {
    const int32_t code = io_status();
    if (code == 0) return;
    if (!ev_make_text_value(out, oserr_os_error_text(code).c_str())) ev_set_error(11);
}

SysFuncHandler text_form(SysFuncText f) { return {f, nullptr, nullptr, nullptr}; }
SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }

} // namespace

void exfiles_register() {
    static const SysFuncProc rows[] = {
        {sysfn::WriteExtFile, integer_form(write_ext_file)},
        {sysfn::ReadExtFile, text_form(read_ext_file)},
        {sysfn::AppendExtFile, integer_form(append_ext_file)},
        {sysfn::DeleteFile, integer_form(delete_file)},
        {sysfn::FileType, integer_form(file_type)},
        {sysfn::Catalog, text_form(catalog)},
        {sysfn::CreateFolder, integer_form(create_folder)},
        {sysfn::RenameFile, integer_form(rename_file)},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
    static const SvProcs variables[] = {{SV_IO_MESSAGE, io_message, nullptr}};
    sv_register_procs(variables, static_cast<int>(std::size(variables)));
}
