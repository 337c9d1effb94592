// The mapping of Windows drives onto the POSIX file system.
//   Z:  the root of the POSIX file system
//   C:  $QUILLORA_DRIVE_C, else $XDG_DATA_HOME/quillora/drive_c (~/.local/share/...),
//       created when missing; holds C:\WINDOWS and C:\WINDOWS\SYSTEM
//   X:  $QUILLORA_DRIVE_X for any other letter
#pragma once

#include <optional>
#include <string>

namespace win {

// The POSIX folder of a drive letter, without a trailing slash ("" for Z:, the root);
// nothing when the drive is not mapped.
std::optional<std::string> drive_root(char letter);

// A Windows path (drive letter, '\' or '/', Windows-1252) as a POSIX path, without
// looking anything up; nothing when the path has no mapped drive.
std::optional<std::string> posix_from_windows(const std::string& path);
// A POSIX path (UTF-8) as a Windows path on the drive that holds it (Z: when none of the
// mapped drives does).
std::string windows_from_posix(const std::string& path);

// Windows-1252 to UTF-8 and back (characters that Windows-1252 cannot hold become '?').
std::string utf8_from_ansi(const std::string& text);
std::string ansi_from_utf8(const std::string& text);

// Creates a POSIX folder and its parents; true when it exists afterwards.
bool make_posix_dirs(const std::string& path);

// Forget the cached drive mapping (tests change the environment).
void drives_reset();

} // namespace win
