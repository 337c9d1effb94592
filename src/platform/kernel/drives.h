// The mapping of Windows drives onto the POSIX file system.
//   Z:  the root of the POSIX file system
//   C:  $QUILLORA_DRIVE_C, else $XDG_DATA_HOME/quillora/drive_c (~/.local/share/...),
//       created when missing; holds C:\WINDOWS and C:\WINDOWS\SYSTEM
//   X:  $QUILLORA_DRIVE_X for any other letter
#pragma once

#include "platform/kernel/file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

// The POSIX folder of a drive letter, without a trailing slash ("" for Z:, the root);
// nothing when the drive is not mapped.
std::optional<std::string> drive_root(char letter);

// A Windows path (drive letter, '\' or '/', Windows-1252) as a POSIX path, without
// looking anything up; nothing when the path has no mapped drive.
std::optional<std::string> posix_from_windows(const std::string& path);

// True when a host name (UTF-8) can be said as it stands in a Windows path: every
// character is one of Windows-1252 and none is one a Windows name refuses.
bool host_name_sayable(const std::string& name);
// The alias of the entry `name` of a POSIX folder, which Windows paths may use for it:
// as a short name, up to two characters of the name, four hex digits of a hash of it,
// "~" and a number, and up to three characters of its extension ("LE4F1A~1.QPP"). The
// entries of one folder have aliases of their own, which stay while the folder keeps
// its names.
std::string host_name_alias(const std::string& posix_folder, const std::string& name);
// The same, from the folder's entries (all of them, sorted).
std::string host_name_alias_in(const std::vector<std::string>& entries, const std::string& name);
// Whether `alias` is the alias of the entry `name` among the folder's entries (all of
// them, sorted); cheap for the names that cannot have it.
bool host_name_has_alias(const std::vector<std::string>& entries, const std::string& name, const std::string& alias);

// The system's description of an errno value, as a message continues it ("permission
// denied").
std::string errno_text(int error);

// Creates a POSIX folder and its parents; true when it exists afterwards.
bool make_posix_dirs(const std::string& path);

// Forget the cached drive mapping (tests change the environment).
void drives_reset();

// What keeps drive C from being used: its folder names a file, or cannot be made. Empty
// when drive C is a folder (made now when it was missing).
std::string drive_c_problem();

// Opens an existing file by its POSIX name with the open(2) access flags, never waiting:
// only a regular file is opened. A folder answers ERROR_ACCESS_DENIED, a device, pipe or
// socket ERROR_OPEN_FAILED. Answers the descriptor, or -1 with the Windows error in `error`.
int open_regular_file(const std::string& posix, int flags, DWORD* error);

// The whole of a regular file opened as above, when it holds at most `limit` bytes (a
// longer one answers ERROR_FILE_TOO_LARGE). Answers 0 or the Windows error.
DWORD read_regular_file(const std::string& posix, std::string* text, size_t limit = SIZE_MAX);

} // namespace win

namespace win {

// The current drive and the current folder of each drive ("\" until set), kept here
// because every relative path is resolved against them.
char current_drive();
std::string drive_current_dir(char letter);  // "\DIR\SUB" form, without the drive
void set_drive_current_dir(char letter, const std::string& dir);
void set_current_drive(char letter);

// A Windows path made absolute against the current drive and folders: "X:\A\B" with
// "\" and "/" both taken as separators, "." and ".." folded (never above the root) and
// repeated separators collapsed. A trailing separator is kept. Answers false (with
// ERROR_INVALID_NAME or ERROR_PATH_NOT_FOUND set as the error code in `error`) for a
// text that names no drive.
bool full_windows_path(const std::string& path, std::string* out, unsigned* error);

// The result of looking a Windows path up on the POSIX file system.
struct ResolvedPath {
    std::string posix;        // the POSIX path, existing components in their on-disk spelling
    std::string windows;      // the absolute Windows path in the on-disk spelling (ANSI)
    bool exists = false;      // the whole path exists
    bool parent_exists = false;  // every component but the last exists (as folders)
};

// Maps a Windows path to POSIX, looking each component up ignoring case (an exact match
// wins over one that differs in case). Answers 0 or a Windows error code: 206 when a
// component is longer than 255 characters or the path longer than MAX_PATH, 123 for a
// name with characters Windows refuses, 3 for an unmapped drive.
unsigned resolve_path(const std::string& path, ResolvedPath* out);

// A Windows path made absolute, said so that it fits a Windows path with room for a short
// name in it: a longer one (a folder entered from a listing, a name typed) whose folder
// exists is said as windows_from_posix says the host path it leads to, by aliases. Any
// other path is answered made absolute (as given when it names no drive).
std::string fitting_windows_path(const std::string& path);

} // namespace win
