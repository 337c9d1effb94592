// Files, folders, listings, drives and volumes with Windows path names (see drives.h
// for the mapping onto the POSIX file system).
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_DIRECTORY = 267;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// --- open files ----------------------------------------------------------------------
// Sharing is real between processes: an open holds an open-file-description lock on the
// whole file, exclusive when it writes or lets nobody read, shared when it only reads;
// an open that conflicts with a lock another open holds fails with
// ERROR_SHARING_VIOLATION.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
// Serial ports: "COM1" to "COM9" open the device that QUILLORA_COM<n> names, else
// /dev/ttyS<n-1>, held by one opener at a time (ERROR_ACCESS_DENIED while another holds
// it, ERROR_FILE_NOT_FOUND without the device). SetupComm accepts any queue sizes.
BOOL SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue);
BOOL CloseHandle(HANDLE handle);
// Whether an open of the file, by this process or another, holds it so that an open for
// reading (with `for_write`: for writing) would be refused: an exclusive lock keeps out
// both, a shared one keeps out writers. The locks go with the open file descriptions,
// so a process that ended, however it ended, holds none. FALSE for a missing file.
BOOL file_held_elsewhere(LPCSTR name, BOOL for_write);
// The position of a read that names its own (Offset, OffsetHigh); the other fields are
// not used: every file here is synchronous.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
// With an OVERLAPPED the read starts at its offset in one system call and the file
// position stays where it was; without one it starts at the file position and moves it.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* done, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, DWORD* done, LPVOID overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);

// --- named files and folders ----------------------------------------------------------
DWORD GetFileAttributesA(LPCSTR name);
BOOL DeleteFileA(LPCSTR name);
// Renames or moves a file or folder; an existing target is never replaced
// (ERROR_ALREADY_EXISTS).
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
// As MoveFileA; with MOVEFILE_REPLACE_EXISTING an existing file of the target's name
// (found ignoring case) is replaced in one step. A folder is never replaced.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryA(LPCSTR name);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part);
// Both answer the path with every existing component in the file system's spelling, a
// name that Windows cannot say by its alias; the path must exist.
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR buffer, DWORD size);
DWORD GetLongPathNameA(LPCSTR short_path, LPSTR buffer, DWORD size);

// --- listings ------------------------------------------------------------------------
// Patterns follow the Windows rules: "*" and "?" ignoring case, "*.*" matches every
// name, a trailing ".*" also matches names without extension and a trailing "." only
// names without one. Folders other than a drive root list "." and ".." first.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// As FindFirstFileA for a listing that wants only the names and which entries are
// folders: the data holds the names and the folder and hidden attributes (the next
// entries too); the times, sizes and read-only attribute stay 0, which spares asking the
// host about every entry.
HANDLE FindFirstFileNamesA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// --- drives, volumes and temporary files -----------------------------------------------
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;
constexpr DWORD FS_CASE_IS_PRESERVED = 2;

UINT GetDriveTypeA(LPCSTR root);
// The mapped drives as bits: bit 0 for A:, bit 25 for Z:.
DWORD GetLogicalDrives();
BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector, DWORD* free_clusters,
                       DWORD* total_clusters);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* flags, LPSTR fs_name, DWORD fs_name_size);
// "C:\WINDOWS\TEMP\", created when missing.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// path\ + up to three characters of the prefix + four hex digits + ".TMP". A non-zero
// `unique` only builds the name; 0 makes numbers until a new file could be created.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
// There are no critical-error boxes here; the mode is kept and answered.
UINT SetErrorMode(UINT mode);

// --- network connections ----------------------------------------------------------------
constexpr DWORD RESOURCE_CONNECTED = 1;
constexpr DWORD RESOURCETYPE_DISK = 1;

struct NETRESOURCEA {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPSTR lpLocalName;
    LPSTR lpRemoteName;
    LPSTR lpComment;
    LPSTR lpProvider;
};

// No network drives are connected here: an enumeration opens and answers no entries.
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* resource, HANDLE* enumeration);
DWORD WNetEnumResourceA(HANDLE enumeration, DWORD* count, LPVOID buffer, DWORD* buffer_size);
DWORD WNetCloseEnum(HANDLE enumeration);

// --- host names -------------------------------------------------------------------------
// Windows-1252 to UTF-8 and back (characters that Windows-1252 cannot hold become '?').
std::string utf8_from_ansi(const std::string& text);
std::string ansi_from_utf8(const std::string& text);
// The code points of a UTF-8 text (U+FFFD for each byte that begins no character).
std::vector<uint32_t> code_points_of_utf8(const std::string& text);
// A POSIX path (UTF-8) as a Windows path on the drive that holds it (Z: when none of the
// mapped drives does).
std::string windows_from_posix(const std::string& path);
// The Windows path of a host path (UTF-8) that the user gave, relative ones taken in the
// process's working folder: each existing component that Windows cannot say is said by
// its alias, and a path too long for Windows says its longest components by their
// aliases until it fits. The path given is remembered for host_path_of.
std::string windows_path_of_host(const std::string& host);
// The host path (UTF-8) of a Windows path, as the user knows the file: its aliases
// resolved, the rest as written; the last path given to windows_path_of_host as it was
// given (made absolute).
std::string host_path_of(const std::string& windows);

// Upper case of a Windows-1252 character, by the fixed table of the system code page
// (never the host locale).
char ansi_upper(char ch);
// Equality of two Windows-1252 texts ignoring case.
bool ansi_equal_nocase(const std::string& a, const std::string& b);

// 64-bit Windows file time (100 ns since 1601) from POSIX seconds and nanoseconds, and back.
FILETIME filetime_from_unix(int64_t seconds, int64_t nanoseconds);
void unix_from_filetime(const FILETIME& time, int64_t* seconds, int64_t* nanoseconds);

} // namespace win
