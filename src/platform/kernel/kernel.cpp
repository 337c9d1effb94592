/*
 * Answers a group of Win32 kernel calls from what the POSIX host offers: program paths, time and
 * sleeping, error codes and their texts, resources, atoms, debugger checks, checksums and
 * floating-point traps. A call that fails mostly answers 0 or null and leaves its reason in a
 * per-thread error code. Resources are found by type and name in the program's own table or in a
 * loaded library, and the handle found is then enough to reach the bytes and their size. Atoms
 * live in one map shared by the whole process, counted by how often each was added. Time and
 * waiting go through the backend, and both also give the audio its turn.
 */
#include "platform/kernel/kernel.h"

#include "platform/backend/backend.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resdata.h"
#include "platform/mm/mm.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace win {

namespace {

// Kept per thread, so a failure on one thread does not overwrite the code another is about to
// read. The functions here do not reset it to 0 on success, so it says something only after a call
// has reported failure.
thread_local DWORD last_error = 0;

// The one module of the program; its handle is a fixed non-null id.
HINSTANCE const program_instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));

// Answers the length without the terminator when the text fits, else the size needed with the
// terminator, leaving the buffer untouched. "C:\WINDOWS" has 10 characters: a size of 11 copies it
// and answers 10, a size of 10 copies nothing and answers 11.
UINT copy_out(const std::string& text, LPSTR buffer, UINT size) {
    if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}

// Makes the folder on the host at each call, so that a caller can write into the path it gets.
// With no drive C: mapped, the name is still answered but nothing is made.
std::string windows_folder(bool system) {
    auto root = drive_root('C');
    if (root) make_posix_dirs(*root + (system ? "/WINDOWS/SYSTEM" : "/WINDOWS"));
    return system ? "C:\\WINDOWS\\SYSTEM" : "C:\\WINDOWS";
}

// The name keeps the spelling of the first add, since later adds that differ only in case share
// the entry. The count is the number of adds not yet matched by a delete.
struct AtomEntry {
    std::string name;
    int refs;
};
// Holds string atoms only, keyed from 0xC000 up; integer atoms are their own number and get no
// entry.
std::map<ATOM, AtomEntry> atoms;

bool same_text_nocase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    // Equal lengths are required first, which keeps the index below inside both texts.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Integer resource ids and "#123" strings both name number 123; other names compare
// ignoring case.
bool parse_res_name(LPCSTR name, int* number, std::string* text) {
    if (!name) return false;
    // Must come before any look at the characters: an integer id is a small number in place of a
    // pointer, and reading through it would crash.
    if (IS_INTRESOURCE(name)) {
        *number = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] == '#') {
        *number = std::atoi(name + 1);
        return true;
    }
    *number = -1;
    *text = name;
    // The table's names are compared with this text byte for byte, so a named entry is found only
    // if the table holds it in upper case.
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

} // namespace

// Only null, meaning the program itself, gets a handle; any name fails, even the program's own.
HINSTANCE GetModuleHandleA(LPCSTR module_name) {
    if (module_name == nullptr) return program_instance;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr && module != program_instance) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // readlink writes no terminator, which is why it was offered one byte less than the array
    // holds.
    path[n] = 0;
    std::string text = windows_from_posix(path);
    // Has to stand before the subtraction below, which would wrap round for a size of 0. This exit
    // sets no error code.
    if (!buffer || size == 0) return 0;
    // As on Windows: truncated to the buffer, still terminated, with the error set.
    size_t len = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), len);
    buffer[len] = 0;
    if (len < text.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<DWORD>(len);
}

// Gives the whole path or nothing, unlike GetModuleFileNameA, which truncates. The answer ends in
// a backslash, so a file name can be appended directly.
DWORD GetPlayerFilesFolderA(LPSTR buffer, DWORD size) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string folder(path, static_cast<size_t>(n));
    folder.erase(folder.find_last_of('/') + 1);
    // An installed program lies in PREFIX/bin/; its files are in PREFIX/lib/quillora/.
    const size_t bin = folder.size() >= 5 ? folder.size() - 5 : std::string::npos;
    // For "/usr/bin/" (9 characters) `bin` is 4, the tail matches and the prefix "/usr" gives
    // "/usr/lib/quillora/". A folder shorter than 5 characters must skip the compare, which would
    // throw for a position past the end.
    if (bin != std::string::npos && folder.compare(bin, 5, "/bin/") == 0) {
        const std::string installed = folder.substr(0, bin) + "/lib/quillora/";
        struct stat st {};
        // A program that merely lies in some bin folder, with no such directory beside it, keeps
        // its own folder.
        if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder = installed;
    }
    std::string text = windows_from_posix(folder);
    if (text.empty() || text.back() != '\\') text += '\\';
    if (!buffer || size <= text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return copy_out(windows_folder(false), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return copy_out(windows_folder(true), buffer, size); }

DWORD GetTickCount() {
    // A program that polls the clock in a loop instead of sleeping still has its audio serviced
    // this way.
    audio_service();
    return backend::current().now();
}

// A sleep waits at least once, however short: Sleep(0) gives up the rest of the turn, and
// the screen is shown as at every wait.
void Sleep(DWORD ms) {
    // The sum may wrap past 32 bits, so times are compared by the sign of their difference. From
    // 0xFFFFFFF0 a sleep of 32 ms is due at 0x10, and the difference is still 32. This holds for
    // spans below 2^31 ms.
    uint32_t due = backend::current().now() + ms;
    for (bool first = true; first || static_cast<int32_t>(due - backend::current().now()) > 0; first = false) {
        uint32_t until = due;
        // While audio is busy the wait is cut into slices of at most 20 ms, so that it is serviced
        // in between: a sleep of 50 ms becomes about 20, 20 and 10. The comparison allows for
        // wrapping as above.
        if (audio_busy()) until = std::min(due, backend::current().now() + 20, [](uint32_t a, uint32_t b) {
            return static_cast<int32_t>(a - b) < 0;
        });
        const bool more = backend::current().wait(until);
        audio_service();
        // A false answer from the backend ends the sleep at once, even before it is due.
        if (!more) break;
    }
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

// Only translates; the caller passes the result to SetLastError itself. Since EEXIST becomes
// ERROR_FILE_EXISTS, a call that promises ERROR_ALREADY_EXISTS cannot take its code from here.
DWORD error_from_errno(int err) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    // A lock that another open holds makes a non-blocking lock attempt fail with this errno, which
    // is how a sharing conflict shows on the host.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
    }
}

namespace {

// The descriptions of the system error codes this layer or the programs on it meet.
struct SystemMessage {
    DWORD code;
    const char* text;
};
// Searched from the top by code, so the order carries no meaning. The texts have no line end,
// because FormatMessageA adds it.
constexpr SystemMessage system_messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {36, "Too many files opened for sharing."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {108, "The disk is in use or locked by another process."},
    {110, "The system cannot open the device or file specified."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {124, "The system call level is not correct."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {998, "Invalid access to memory location."},
    {1005, "The volume does not contain a recognized file system."},
    {1223, "The operation was canceled by the user."},
    {1393, "The disk structure is corrupted and unreadable."},
    {1921, "The name of the file cannot be resolved by the system."},
};

} // namespace

// Handles system messages only; the source, language and arguments are ignored, and the text goes
// straight into the caller's buffer.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size, void*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const SystemMessage& m : system_messages) {
        if (m.code != message_id) continue;
        const std::string text = std::string(m.text) + "\r\n";
        // The terminator must fit too: "Access is denied." is 17 characters, 19 with the line end,
        // so it needs a size of 20. A shorter buffer is left untouched.
        if (size <= text.size()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}

// --- resources ---------------------------------------------------------------------

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    int type_number = -1, name_number = -1;
    std::string type_text, name_text;
    // Afterwards a number of 0 or more means the lookup goes by number, and -1 means it goes by
    // the upper-case text.
    if (!parse_res_name(type, &type_number, &type_text) || !parse_res_name(name, &name_number, &name_text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (module != nullptr && module != program_instance)
        return module_find_resource(module, ResourceKey{type_number, type_text}, ResourceKey{name_number, name_text});
    // Tells the two failures apart: a type that occurs without the wanted name, and a type that
    // does not occur at all.
    bool type_seen = false;
    for (size_t i = 0; i < resdata::resource_count; ++i) {
        const resdata::Resource& r = resdata::resources[i];
        bool type_match = type_number >= 0 ? r.type == type_number : (r.type_name && type_text == r.type_name);
        if (!type_match) continue;
        type_seen = true;
        bool name_match = name_number >= 0 ? r.id == name_number : (r.name && name_text == r.name);
        // A resource handle is the entry's index + 1.
        if (name_match) return reinterpret_cast<HRSRC>(static_cast<uintptr_t>(i + 1));
    }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

// Undoes the index + 1 of FindResourceA, where the added 1 keeps the first entry's handle from
// being null. Values above the count are left for the loaded libraries, so their handles must
// never fall within 1 to resource_count.
static const resdata::Resource* resource_of(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v == 0 || v > resdata::resource_count) return nullptr;
    return &resdata::resources[v - 1];
}

// The bytes of a resource handle: the program's own, or one of a loaded library's.
static bool resource_data(const void* handle, const void** data, DWORD* size) {
    if (const resdata::Resource* r = resource_of(handle)) {
        *data = r->data;
        *size = r->size;
        return true;
    }
    return handle != nullptr && module_resource_data(handle, data, size);
}

// Copies nothing: it checks that the handle leads to data and hands the same value back, so
// LockResource can look it up again. The module is not needed, as the handle alone tells whose
// resource it is.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    const void* data = nullptr;
    DWORD size = 0;
    if (!resource_data(resource, &data, &size)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(resource);
}

LPVOID LockResource(HGLOBAL handle) {
    const void* data = nullptr;
    DWORD size = 0;
    return resource_data(handle, &data, &size) ? const_cast<void*>(data) : nullptr;
}

// An unknown handle and an empty resource both give 0, and no error code is set here.
DWORD SizeofResource(HMODULE, HRSRC resource) {
    const void* data = nullptr;
    DWORD size = 0;
    return resource_data(resource, &data, &size) ? size : 0;
}

// There is nothing to release, since LoadResource allocates nothing.
BOOL FreeResource(HGLOBAL) { return FALSE; }

// --- atoms ---------------------------------------------------------------------------

ATOM GlobalAddAtomA(LPCSTR name) {
    if (!name || !*name || std::strlen(name) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // "#123" is simply atom 123: nothing is stored or counted, so it needs no delete.
    if (name[0] == '#') return static_cast<ATOM>(std::atoi(name + 1));
    for (auto& [atom, entry] : atoms)
        if (same_text_nocase(entry.name, name)) {
            // Each add of a known name, in whatever case, needs a delete of its own before the
            // atom goes away.
            ++entry.refs;
            return atom;
        }
    // String atoms are numbered from 0xC000, as on Windows.
    for (ATOM a = 0xC000; a != 0; ++a)
        if (!atoms.count(a)) {
            // Takes the lowest free number, so the number of a deleted atom is given out again.
            atoms[a] = {name, 1};
            return a;
        }
    // Reached when every number from 0xC000 to 0xFFFF is taken; the 16-bit counter then wraps to
    // 0, which ends the loop.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

// Looks up without adding a reference, so the atom lasts only as long as those who added it keep
// it.
ATOM GlobalFindAtomA(LPCSTR name) {
    if (!name) return 0;
    for (auto& [atom, entry] : atoms)
        if (same_text_nocase(entry.name, name)) return atom;
    return 0;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    auto it = atoms.find(atom);
    // An atom added twice survives the first delete and is erased by the second. Numbers without
    // an entry, integer atoms among them, pass through without effect.
    if (it != atoms.end() && --it->second.refs <= 0) atoms.erase(it);
    return 0;
}

UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string text;
    // Integer atoms have no entry, so their name is rebuilt from the number.
    if (atom < 0xC000) {
        text = "#";
        text += std::to_string(atom);
    } else {
        auto it = atoms.find(atom);
        if (it == atoms.end()) {
            buffer[0] = 0;
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        text = it->second.name;
    }
    // A long name is cut without an error: "#123" in a buffer of 4 becomes "#12", and the answer
    // is 3.
    size_t len = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), len);
    buffer[len] = 0;
    return static_cast<UINT>(len);
}

// --- debugging -----------------------------------------------------------------------

BOOL IsDebuggerPresent() {
    // Linux gives the process id of the tracer here, 0 when there is none. The file is read at
    // each call, so a debugger attached later is noticed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return FALSE;
}

void DebugBreak() {
    // Without a debugger to catch it, the trap would end the process.
    if (IsDebuggerPresent()) __builtin_trap();
}

void OutputDebugStringA(LPCSTR text) {
    if (text && IsDebuggerPresent()) std::fputs(text, stderr);
}

// --- checksums -----------------------------------------------------------------------

DWORD RtlComputeCrc32(DWORD crc, const BYTE* bytes, INT length) {
    // Returning the sum unchanged lets callers chain blocks by passing in the last result, even
    // when one is empty. For a null buffer zlib would answer its starting value and lose the sum,
    // and a negative length would turn into a huge unsigned one.
    if (!bytes || length <= 0) return crc;
    return static_cast<DWORD>(::crc32(crc, bytes, static_cast<uInt>(length)));
}

// --- floating point ------------------------------------------------------------------

UINT _controlfp(UINT value, UINT mask) {
    // Map the Windows exception bits to the host's trap enables: a set bit masks (turns
    // off) the trap, a clear bit enables it.
    struct Pair {
        UINT win;
        int host;
    };
    // The denormal exception has no counterpart among the standard host flags, so it is missing
    // here and reported as masked below.
    static const Pair pairs[] = {{EM_INVALID, FE_INVALID},     {EM_ZERODIVIDE, FE_DIVBYZERO},
                                 {EM_OVERFLOW, FE_OVERFLOW},   {EM_UNDERFLOW, FE_UNDERFLOW},
                                 {EM_INEXACT, FE_INEXACT}};
    // Starting from the traps now enabled keeps those outside `mask` as they are; a mask of 0
    // therefore only reads the state.
    int enabled = fegetexcept();
    for (const Pair& p : pairs) {
        if (!(mask & p.win)) continue;
        // With a value of 0 and a mask of EM_ZERODIVIDE, the trap for division by zero is turned
        // on and the others stay.
        if (value & p.win) enabled &= ~p.host;
        else enabled |= p.host;
    }
    // feenableexcept only adds traps, so those no longer wanted have to be turned off separately.
    fedisableexcept(FE_ALL_EXCEPT & ~enabled);
    if (enabled) feenableexcept(enabled);
    UINT word = EM_DENORMAL;
    // Read back from the host instead of taken from `enabled`, so the answer shows the traps
    // actually in force. It holds exception bits only, no rounding or precision bits.
    int now = fegetexcept();
    for (const Pair& p : pairs)
        if (!(now & p.host)) word |= p.win;
    return word;
}

} // namespace win
