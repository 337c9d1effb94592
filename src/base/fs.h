// The file layer: every file the program reads or writes goes through it. Files are
// named by specs (fsp.h); an open file is named by a FileRef. Failures are reported
// through the result and through the last-error value (fs_take_last_error).
#pragma once

#include "base/fsp.h"

#include <cstdint>

// {handle or serial; key}: key 0 a disk file (the first word is the file handle), key
// FS_MEMORY_KEY a memory-based file (the first word is its serial). {0, 0}: nothing open.
struct FileRef {
    uint64_t handle = 0;
    uint32_t key = 0;
};
constexpr uint32_t FS_MEMORY_KEY = 0x10000;

inline bool fs_is_open(FileRef ref) { return ref.handle != 0 || ref.key != 0; }

// Open modes: bit 8 read only; otherwise the low two bits, 0 read, 1 write, 2 or 3 both.
constexpr int FS_MODE_READ = 0;
constexpr int FS_MODE_WRITE = 1;
constexpr int FS_MODE_READ_WRITE = 2;
constexpr int FS_MODE_READ_ONLY = 8;

// File-type codes of fs_file_type.
constexpr int FS_TYPE_NONE = 0;
constexpr int FS_TYPE_FOLDER = 1;
constexpr int FS_TYPE_SOURCE = 2;
constexpr int FS_TYPE_PIECE = 3;
constexpr int FS_TYPE_MOD = 4;
constexpr int FS_TYPE_SOUND = 5;
constexpr int FS_TYPE_MOVIE = 6;
constexpr int FS_TYPE_CODE = 8;
constexpr int FS_TYPE_TEXT = 9;
constexpr int FS_TYPE_PROGRAM = 10;
constexpr int FS_TYPE_OTHER = 11;
constexpr int FS_TYPE_LIBRARY = 12;
constexpr int FS_TYPE_PACKED_LIBRARY = 13;

[[nodiscard]] int fs_init();  // 0 when the table cannot be made
void fs_shutdown();

// --- open files: -1 or {0, 0} on failure ----------------------------------------------------
FileRef fs_open(Fsp spec, int mode);
void fs_close(FileRef ref);
[[nodiscard]] int32_t fs_read(FileRef ref, void* buffer, int32_t count, int method, int32_t offset);
// Reads count bytes from the offset without moving the file's position: one system
// call for a disk file. The bytes read, or -1.
[[nodiscard]] int32_t fs_read_at(FileRef ref, void* buffer, int32_t count, int32_t offset);
[[nodiscard]] int32_t fs_write(FileRef ref, const void* bytes, int32_t count, int method, int32_t offset);
int32_t fs_seek(FileRef ref, int32_t offset, int method);
[[nodiscard]] int32_t fs_set_size(FileRef ref, int32_t size);
[[nodiscard]] int32_t fs_file_size(FileRef ref);
// Forces the file's data to the disk: 0, or the error code (also the last error).
[[nodiscard]] int fs_flush(FileRef ref);
[[nodiscard]] int fs_get_file_time(FileRef ref, uint64_t* time);
[[nodiscard]] int fs_set_file_time(FileRef ref, uint64_t time);
[[nodiscard]] int32_t fs_free_space_of_file(FileRef ref);

// --- named files: 0 or an error code unless said otherwise --------------------------------------
// Creates the file, or truncates an existing one (folders first).
[[nodiscard]] int fs_create_file(Fsp spec);
// Creates the file only when it does not exist: 80 (file exists) leaves an existing file
// untouched. Missing folders of its path are made first unless `make_folders` is false:
// then a missing folder answers 3 (path not found) and nothing is made.
[[nodiscard]] int fs_create_new_file(Fsp spec, bool make_folders = true);
[[nodiscard]] int fs_delete(Fsp spec);
[[nodiscard]] int fs_rename(Fsp spec, Fsp new_spec);
// Renames the file over an existing target, which it replaces in one step.
[[nodiscard]] int fs_replace(Fsp spec, Fsp target);
[[nodiscard]] int fs_file_exists(Fsp spec);  // 1 or 0
[[nodiscard]] int fs_is_folder(Fsp spec);    // 1 when the spec names a folder, else 0
[[nodiscard]] int32_t fs_file_size_of(Fsp spec);
[[nodiscard]] int fs_file_type(Fsp spec);
int fs_create_folder_chain(Fsp spec);
[[nodiscard]] int fs_drive_ready(Fsp spec);  // 1 or 0
[[nodiscard]] int fs_folder_is_read_only(Fsp spec);  // 1 or 0
[[nodiscard]] int fs_check_removable_target(Fsp spec, int create_folders, int create_file);
[[nodiscard]] int fs_drive_type(Fsp spec);
// 32 when another running player has the file open in a way that excludes us: a main
// window of the player's class answers message 1036 with 1 (open for writing there), or
// with 0 (open read-only) while we want to write; players of other processes are seen
// through the locks on their open files. 1118 when the name does not fit the volume.
[[nodiscard]] int fs_file_in_use(Fsp spec, int wants_write);
// The name a new file is made under until it takes its own at its first commit (a user
// records file): its own with the extension "new"; null without memory. A file that is
// not there yet counts as in use (fs_file_in_use) while another running player holds
// it under this name.
Fsp fs_making_spec(Fsp spec);
// The question of fs_file_in_use while it asks the main windows.
struct FsInUseQuery {
    win::ATOM atom;  // holds the file's full path
    int wants_write;
    int in_use;      // set by the first window that objects
};
// The enumeration callback that sends message 1036 to each main window (the class name
// compared ignoring case); answers FALSE, ending the enumeration, once one objects.
win::BOOL fs_instance_enum_cb(win::HWND hwnd, win::LPARAM query);
int fs_set_current_dir(Fsp spec);
int fs_drive_current_dir(int drive, Fsp spec);
[[nodiscard]] int fs_module_path(Fsp* out);
[[nodiscard]] int fs_module_folder(Fsp* out);
[[nodiscard]] int fs_search_path(Fsp spec, const char* folders, Fsp piece, Fsp* out);
// Looks in the piece's folder (when a piece spec is given), the program's folder, the
// Windows folder and the System folder.
[[nodiscard]] int fs_locate_file(Fsp spec, Fsp piece, Fsp* out);

// --- folder listing (one at a time) ----------------------------------------------------------
[[nodiscard]] int fs_catalog_begin(Fsp folder);
[[nodiscard]] int fs_find_first(Fsp folder, const char* pattern);  // 0 found, 2 nothing
// Assigns the next entry to `out` (a spec of the caller).
[[nodiscard]] int fs_find_next(Fsp out, int* is_folder);  // 1 an entry, 0 the end

int fs_take_last_error();
[[nodiscard]] int fs_set_last_error(int code);
