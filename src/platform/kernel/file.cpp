/*
 * Carries out the Win32 calls for files, folders, listings, volumes and temporary files with POSIX
 * system calls. A name given by the caller goes through resolve, which yields the host path and
 * whether it and its folder exist, and the POSIX call then works on that path. Open files and
 * running listings live in two handle tables; CreateFileA and find_first fill them, the handle
 * calls look their state up there, and CloseHandle serves both. Windows sharing modes are modelled
 * by whole-file locks taken in CreateFileA, which deleting, replacing and file_held_elsewhere then
 * ask about. Failures mostly travel as an errno turned into a Windows code and left as the last
 * error.
 */
#include "platform/kernel/file.h"

#include "platform/handles.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

// The state behind a file handle. It owns the descriptor, so dropping the object on a failure path
// of CreateFileA is enough to close the file and release its locks.
struct OpenFile {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    // Stays false until CreateFileA has succeeded, because the destructor would otherwise remove
    // an existing file whose open was merely refused.
    bool delete_on_close = false;
    // Needed for the unlink of delete_on_close; a serial port leaves it empty.
    std::string posix;
    ~OpenFile() {
        if (fd >= 0) close(fd);
        if (delete_on_close) unlink(posix.c_str());
    }
};

struct FindEntry {
    std::string name;  // ANSI: the host name, or its alias when Windows cannot say it
    std::string host;  // the host name (UTF-8)
    std::string alias;  // its alias, when the listing asked for this name alone
    // In a names-only listing just the file type in st_mode may be filled in, the rest being zero.
    struct stat st;
};

// A listing is a snapshot: find_first gathers the matching entries at once, so files made or
// removed later do not change what FindNextFileA hands out.
struct FindState {
    // Empty for the host root, so that adding "/" and a name gives "/name" and not "//name".
    std::string posix_dir;
    std::vector<FindEntry> entries;
    // The index of the entry FindNextFileA answers next; find_first hands out entry 0 itself and
    // sets this to 1.
    size_t next = 0;
    bool names_only = false;  // the entries' times, sizes and write access were not asked for
};

// The table is a static inside the function, so it is built at the first use and does not depend
// on the order in which globals are initialised.
HandleTable<OpenFile>& files() {
    static HandleTable<OpenFile> table(HandleKind::file);
    return table;
}
HandleTable<FindState>& finds() {
    static HandleTable<FindState> table(HandleKind::find);
    return table;
}

// Kept for SetErrorMode, which answers the value it replaces.
UINT error_mode = 0;

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t epoch_difference = 116444736000000000LL;

// The FALSE it answers also serves as false in the bool helpers and as the count 0 in
// GetTempFileNameA, so one return statement sets the error and leaves.
BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Call it directly after the failed system call, since a further call may overwrite errno.
BOOL fail_errno() { return fail(error_from_errno(errno)); }

// The answer has two meanings: the length without the terminator when the text was copied, or the
// size needed with the terminator when it was not. For "C:\A" a size of 5 copies and answers 4,
// while a size of 4 leaves the buffer alone and answers 5.
DWORD copy_path_out(const std::string& text, LPSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Resolves `name`; on failure sets the last error and answers false.
bool resolve(LPCSTR name, ResolvedPath* out) {
    // resolve_path takes a std::string, which must not be built from a null pointer.
    if (!name) return fail(ERROR_INVALID_PARAMETER);
    unsigned error = resolve_path(name, out);
    if (error) return fail(error);
    return true;
}

// The error of a path that was not found: the file is missing (2) or a folder on the way (3).
DWORD missing_error(const ResolvedPath& r) {
    // Callers use this only once the whole path is known to be missing, so parent_exists alone
    // decides between the two codes.
    return r.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// True when some open file description holds a lock on the file that conflicts with a
// lock of type `type`.
bool lock_conflicts(int fd, short type) {
    // The zeroed structure matters: the open-file-description lock commands demand that l_pid is
    // 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 reaches to the end of the file however far it grows, so the question covers
    // the whole file.
    fl.l_len = 0;
    // When the question itself fails, the answer is "no conflict", so a file is not refused for
    // that reason.
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    // The kernel overwrites the structure with a conflicting lock, or sets just the type to
    // F_UNLCK when there is none. Locks of this same open file description do not conflict with
    // it.
    return fl.l_type != F_UNLCK;
}

// True when some open holds a lock on the file that conflicts with a lock of `type`:
// any lock for F_WRLCK, an exclusive one for F_RDLCK.
bool file_is_locked(const std::string& posix, short type = F_WRLCK) {
    // Opening anew gives a separate open file description, so a lock held through another handle
    // of this very process counts as a conflict too. O_NONBLOCK keeps a pipe without a writer from
    // blocking the open.
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A file that cannot be opened for reading is taken as not locked; the caller's own operation
    // then meets whatever error there is.
    if (fd < 0) return false;
    bool locked = lock_conflicts(fd, type);
    close(fd);
    return locked;
}

// The attributes of an entry; the read-only one only with `ask_access`, since it takes a
// question to the host about the file.
DWORD attributes_of(const std::string& posix, const struct stat& st, const std::string& name, bool ask_access) {
    DWORD attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
    // The order matters: without ask_access the path is not looked at, and may be empty. Only
    // EACCES counts as read-only; another failure of access leaves the attribute off.
    if (ask_access && access(posix.c_str(), W_OK) != 0 && errno == EACCES) attr |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= FILE_ATTRIBUTE_HIDDEN;
    // The normal attribute is only valid alone, so it is set just when nothing else was.
    if (attr == 0) attr = FILE_ATTRIBUTE_NORMAL;
    return attr;
}

// POSIX stat has no creation time, so the inode change time stands in for it. The size fields of a
// folder are not written, which leaves them at the caller's zeros.
void fill_times_and_size(const struct stat& st, WIN32_FIND_DATAA* data) {
    data->ftCreationTime = filetime_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data->ftLastAccessTime = filetime_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (!S_ISDIR(st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(st.st_size);
        // The 64-bit size is split in two halves: 5368709120 bytes (0x140000000) give a high part
        // of 1 and a low part of 0x40000000.
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
}

void fill_find_data(const FindEntry& e, const FindState& state, WIN32_FIND_DATAA* data) {
    // Clearing the whole structure first supplies the terminators of both names, which are copied
    // below without one.
    std::memset(data, 0, sizeof *data);
    if (state.names_only) {
        // The empty path is fine here because attributes_of gets ask_access false, so the host is
        // not asked about write access.
        data->dwFileAttributes = attributes_of(std::string(), e.st, e.name, false);
    } else {
        data->dwFileAttributes = attributes_of(state.posix_dir + "/" + e.host, e.st, e.name, true);
        fill_times_and_size(e.st, data);
    }
    // A longer name is cut to MAX_PATH - 1 characters, so the last byte stays the zero written
    // above.
    size_t len = std::min<size_t>(e.name.size(), MAX_PATH - 1);
    std::memcpy(data->cFileName, e.name.data(), len);
    // The alternate name is left empty when it would repeat the name. The strict size test keeps
    // room for a terminator, and an empty alias copies nothing.
    if (e.alias != e.name && e.alias.size() < sizeof data->cAlternateFileName)
        std::memcpy(data->cAlternateFileName, e.alias.data(), e.alias.size());
}

// Wildcard match ignoring case: "*" any run, "?" any one character.
bool wild_match(const char* p, const char* n) {
    // Where to go on after a mismatch: star is the pattern just after the last "*", resume the
    // place in the name where that "*" stopped eating characters.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p == '?' || (*p && ansi_upper(*p) == ansi_upper(*n))) {
            ++p;
            ++n;
        } else if (star) {
            // A mismatch after a "*" lets that "*" take one character more and tries again. With
            // "A*C" on "ABAC" the "C" fails against "B" and "A" before it meets the last letter.
            // Remembering the latest "*" is enough, since an earlier one has already matched as
            // little as possible.
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so only trailing stars may remain: "A*" matches "A", but "A?" does not.
    return *p == 0;
}

// The Windows rules on top of the plain match.
bool pattern_matches(const std::string& pattern, const std::string& name) {
    // Windows lists names without a dot for "*.*" too, which the plain match would refuse.
    if (pattern == "*.*" || pattern == "*") return true;
    // A pattern ending in ".*" also finds names that have no dot: "README.*" finds "README" as
    // well as "README.TXT".
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
        if (wild_match(pattern.c_str(), name.c_str())) return true;
        std::string base = pattern.substr(0, pattern.size() - 2);
        return name.find('.') == std::string::npos && wild_match(base.c_str(), name.c_str());
    }
    // A trailing dot asks for names without any dot: "READ*." finds "README" but not "README.TXT".
    if (pattern.size() >= 2 && pattern.back() == '.') {
        std::string base = pattern.substr(0, pattern.size() - 1);
        return name.find('.') == std::string::npos && wild_match(base.c_str(), name.c_str());
    }
    return wild_match(pattern.c_str(), name.c_str());
}

// Sets the last error itself, so a caller that gets null only has to return its own failure value.
OpenFile* file_of(HANDLE handle) {
    OpenFile* f = files().get(handle);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// A null or empty root stands for the root of the current drive.
std::string drive_root_text(LPCSTR root) {
    if (!root || !*root) return std::string(1, current_drive()) + ":\\";
    return root;
}

// The POSIX folder of a root text "X:\" (or "X:"), or nothing.
bool posix_root(LPCSTR root, std::string* out) {
    std::string r = drive_root_text(root);
    // Only a bare drive or its root is taken: "C:", "C:\" and "C:/" pass, "C:\DIR" is refused. The
    // size is tested first because r[1] is read next.
    if (r.size() < 2 || r[1] != ':' || (r.size() > 2 && r.substr(2) != "\\" && r.substr(2) != "/"))
        return fail(ERROR_INVALID_DRIVE);
    auto posix = drive_root(r[0]);
    if (!posix) return fail(ERROR_PATH_NOT_FOUND);
    *out = posix->empty() ? "/" : *posix;
    return true;
}

} // namespace

// Unix time 0 becomes epoch_difference itself, and one second adds 10000000 ticks. Parts of a tick
// below 100 ns are dropped, and a time before 1601 becomes 0, since the result is stored unsigned.
FILETIME filetime_from_unix(int64_t seconds, int64_t nanoseconds) {
    int64_t t = seconds * 10000000LL + nanoseconds / 100 + epoch_difference;
    if (t < 0) t = 0;
    return FILETIME{static_cast<DWORD>(static_cast<uint64_t>(t)), static_cast<DWORD>(static_cast<uint64_t>(t) >> 32)};
}

// The reverse of filetime_from_unix. Nanoseconds come out between 0 and 999999900, also for times
// before 1970.
void unix_from_filetime(const FILETIME& time, int64_t* seconds, int64_t* nanoseconds) {
    int64_t t = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
                epoch_difference;
    int64_t s = t / 10000000LL;
    int64_t rem = t % 10000000LL;
    // Division rounds toward zero, so times before 1970 need a step down. For t = -5 the quotient
    // is 0 and the remainder -5; they become -1 second and 9999995 ticks, that is 999999500 ns.
    // Without this futimens would refuse the negative nanoseconds.
    if (rem < 0) {
        rem += 10000000LL;
        --s;
    }
    *seconds = s;
    *nanoseconds = rem * 100;
}

// --- files by name ---------------------------------------------------------------------

namespace {

DWORD not_regular_error(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED;
}

} // namespace

int open_regular_file(const std::string& posix, int flags, DWORD* error) {
    // The name is looked at first, so that a device is not even opened; the file opened is
    // looked at again, in case something else took the name in between. Opening never
    // waits: a pipe without a writer would keep open(2) waiting for ever.
    struct stat st {};
    // A failing stat is not reported here; the open below then fails by itself and gives the
    // error.
    if (stat(posix.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = not_regular_error(st);
        return -1;
    }
    // O_NOCTTY keeps a terminal that slipped in under the name from becoming the controlling
    // terminal of the process.
    const int fd = open(posix.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // ENXIO is what open(2) gives for a socket, or for a pipe opened for writing that nobody
    // reads, so it gets the same code as the type check gives these.
    if (fd < 0) {
        *error = errno == ENXIO ? ERROR_OPEN_FAILED : errno == EEXIST ? ERROR_FILE_EXISTS : error_from_errno(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = not_regular_error(st);
        return -1;
    }
    // The non-blocking flag was wanted for the open alone, so it is taken off before the
    // descriptor is handed out. The caller owns the descriptor and must close it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

DWORD read_regular_file(const std::string& posix, std::string* text, size_t limit) {
    DWORD error = ERROR_SUCCESS;
    const int fd = open_regular_file(posix, O_RDONLY, &error);
    // When the open fails the caller's text is left as it was; it is emptied only once there is a
    // file to read.
    if (fd < 0) return error;
    text->clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // The limit is compared by subtraction, which cannot wrap because the text never grows
        // past the limit. With a limit of 10000 a first read of 8192 leaves 1808, and a second
        // read of 1809 bytes ends with ERROR_FILE_TOO_LARGE.
        if (n < 0) error = error_from_errno(errno);
        else if (static_cast<size_t>(n) > limit - text->size()) error = ERROR_FILE_TOO_LARGE;
        else if (n > 0) text->append(buffer, static_cast<size_t>(n));
        // Zero bytes mean the end of the file; together with an error these are the ways out of
        // the loop.
        if (n <= 0 || error) break;
    }
    close(fd);
    // A failed read gives no partial content.
    if (error) text->clear();
    return error;
}

// --- open files ------------------------------------------------------------------------

namespace {

// The number of a serial port name "COMn" or "COMn:" (n 1-9, any case), else 0.
int com_port_number(LPCSTR name) {
    // The tests run from left to right, so a short name is not read past its terminator: "CO"
    // already fails the comparison, and for "COM" name[3] is the terminator.
    if (!name || strncasecmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
    // "COM10" is no port here, because the character after the digit must end the name or be a
    // final ":".
    return name[4] == 0 || (name[4] == ':' && name[5] == 0) ? name[3] - '0' : 0;
}

// Serial port n is the device QUILLORA_COM<n> names, else /dev/ttyS<n-1>; it is held by
// one opener at a time.
HANDLE open_com_port(int n, DWORD access_mode) {
    const std::string variable = "QUILLORA_COM" + std::to_string(n);
    const char* named = getenv(variable.c_str());
    const std::string path = named && *named ? named : "/dev/ttyS" + std::to_string(n - 1);
    const bool want_read = access_mode & GENERIC_READ;
    const bool want_write = access_mode & GENERIC_WRITE;
    // An opener that asks for neither reading nor writing gets a read-only descriptor.
    const int mode = want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_NONBLOCK keeps the open from waiting for a carrier on the line. Unlike in
    // open_regular_file it stays set on the descriptor.
    const int fd = open(path.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A port without a device behind it is answered as a missing file.
        SetLastError(errno == ENOENT || errno == ENXIO || errno == EIO ? ERROR_FILE_NOT_FOUND : error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // This lock makes the port exclusive among openers that come this way. LOCK_NB refuses a
    // second one at once instead of waiting, and the lock ends when the descriptor is closed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->can_read = want_read;
    file->can_write = want_write;
    SetLastError(ERROR_SUCCESS);
    return files().add(std::move(file));
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access_mode, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
    // Port names are taken out before the path lookup, which would treat "COM1" as a file in the
    // current folder.
    if (const int port = com_port_number(name)) return open_com_port(port, access_mode);
    ResolvedPath r;
    if (!resolve(name, &r)) return INVALID_HANDLE_VALUE;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool want_read = access_mode & GENERIC_READ;
    bool want_write = access_mode & GENERIC_WRITE;
    if (!r.exists && !r.parent_exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Folders are refused before the disposition is looked at, so CREATE_NEW on an existing folder
    // answers ERROR_ACCESS_DENIED and not ERROR_FILE_EXISTS.
    if (r.exists && stat(r.posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (r.exists && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (!r.exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int access = want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Truncation is only noted here and done by ftruncate after the sharing check. With O_TRUNC in
    // the open, an opener that is then refused would already have emptied the file.
    bool truncate = r.exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (truncate && !want_write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only a regular file is opened: a folder, device, pipe or socket is refused.
    DWORD error = ERROR_SUCCESS;
    // O_EXCL makes a new file only while the name is still free. If something took it after the
    // lookup, the open fails with EEXIST and does not touch that file.
    const int fd = r.exists ? open_regular_file(r.posix, access, &error)
                            : open(r.posix.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // open_regular_file has already translated its failure into error; errno is meaningful
        // only for the direct open of a new file.
        SetLastError(r.exists ? error : errno == EEXIST ? ERROR_FILE_EXISTS : error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->posix = r.posix;
    // An opener that asked for neither access may read, which fits the read-only descriptor it
    // got.
    file->can_read = want_read || !want_write;
    file->can_write = want_write;
    // The lock stands for the sharing: writers, and openers that let nobody read, hold
    // it exclusively; readers that keep writers out hold it shared. An opener that
    // shares writing takes none, but must not write past an opener that keeps writers out.
    if (!(share & FILE_SHARE_WRITE)) {
        // The lock belongs to the open file description, so two handles in one process exclude
        // each other as two processes would, and closing the descriptor releases it. The zeroed
        // start and length cover the whole file.
        struct flock fl {};
        // For example, two readers that share only reading both hold F_RDLCK and get along, while
        // a writer that shares only reading asks for F_WRLCK and is refused while they are open.
        fl.l_type = (want_write || !(share & FILE_SHARE_READ)) ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            DWORD code = (errno == EAGAIN || errno == EACCES) ? ERROR_SHARING_VIOLATION : error_from_errno(errno);
            if (!r.exists) unlink(r.posix.c_str());
            file->posix.clear();
            SetLastError(code);
            return INVALID_HANDLE_VALUE;
        }
    } else if (want_write && lock_conflicts(fd, F_WRLCK)) {
        // lock_conflicts only asked and left no lock behind. Returning here drops the OpenFile,
        // which closes the descriptor.
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Set as the last step, when no refusal can follow, so that the earlier returns close the file
    // without removing it.
    file->delete_on_close = flags & FILE_FLAG_DELETE_ON_CLOSE;
    bool existed = r.exists;
    HANDLE h = files().add(std::move(file));
    // The open succeeded either way; the last error tells the caller whether CREATE_ALWAYS or
    // OPEN_ALWAYS met an existing file or made a new one.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
}

// The buffer sizes asked for are ignored; only the handle is checked.
BOOL SetupComm(HANDLE handle, DWORD, DWORD) { return file_of(handle) ? TRUE : FALSE; }

// A handle is tried as a file and then as a listing, so this call ends a search as FindClose does.
BOOL CloseHandle(HANDLE handle) {
    if (files().remove(handle)) return TRUE;
    if (finds().remove(handle)) return TRUE;
    return fail(ERROR_INVALID_HANDLE);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, DWORD* done, LPVOID overlapped) {
    if (done) *done = 0;
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    if (!f->can_read) return fail(ERROR_ACCESS_DENIED);
    if (!buffer && count) return fail(ERROR_INVALID_PARAMETER);
    const auto* at = static_cast<const OVERLAPPED*>(overlapped);
    // With an OVERLAPPED the read starts at the offset given there, pieced together from two
    // halves: a high part of 1 and a low part of 0 mean byte 4294967296.
    const off_t start = at ? static_cast<off_t>((static_cast<uint64_t>(at->OffsetHigh) << 32) | at->Offset) : 0;
    DWORD total = 0;
    // read may deliver less than asked, so the loop goes on until the count is met, the file ends
    // or an error comes.
    while (total < count) {
        char* into = static_cast<char*>(buffer) + total;
        // pread leaves the file position alone, while the plain read moves it on.
        ssize_t n = at ? pread(f->fd, into, count - total, start + static_cast<off_t>(total))
                       : read(f->fd, into, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes that arrived before the error are still reported, although the call fails.
            if (done) *done = total;
            return fail_errno();
        }
        // The end of the file is a success with a smaller count, 0 when nothing was left.
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, DWORD* done, LPVOID) {
    if (done) *done = 0;
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    if (!f->can_write) return fail(ERROR_ACCESS_DENIED);
    if (!buffer && count) return fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    // write may take only part of the data, so the rest is offered again from where it stopped.
    while (total < count) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return fail_errno();
        }
        total += static_cast<DWORD>(n);
    }
    if (done) *done = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distance_high, DWORD method) {
    OpenFile* f = file_of(handle);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With a high part, the low half must be taken as unsigned, or its sign bits would overwrite
    // the high half: high -1 and low -16 combine to -16. Without a high part the distance is an
    // ordinary signed number.
    int64_t offset = distance_high ? ((static_cast<int64_t>(*distance_high) << 32) | static_cast<DWORD>(distance))
                                   : static_cast<int64_t>(distance);
    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        // The end is taken from the size, which leaves the position unmoved should a later check
        // refuse the target.
        base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + offset;
    // Checked before the seek, so a refused move leaves the position where it was.
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the caller sees only 32 bits, and 0xFFFFFFFF would look like
    // INVALID_SET_FILE_POINTER, so 0xFFFFFFFE is the furthest position allowed.
    if (!distance_high && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(f->fd, target, SEEK_SET) < 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high) *distance_high = static_cast<LONG>(target >> 32);
    // With a high part a valid low half can equal INVALID_SET_FILE_POINTER. Clearing the last
    // error is how the caller tells that from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

BOOL SetEndOfFile(HANDLE handle) {
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    if (!f->can_write) return fail(ERROR_ACCESS_DENIED);
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    // Cuts the file at the current position, or fills it with zeros up to there when the position
    // lies past the end.
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return fail_errno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    if (!f->can_write) return fail(ERROR_ACCESS_DENIED);
    if (fsync(f->fd) != 0) return fail_errno();
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* size_high) {
    OpenFile* f = file_of(handle);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size_high) *size_high = static_cast<DWORD>(size >> 32);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so the last error is
    // cleared to mark success.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* access_time, FILETIME* write) {
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return fail_errno();
    if (creation) *creation = filetime_from_unix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (access_time) *access_time = filetime_from_unix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (write) *write = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

// The creation time is ignored, since POSIX offers no call to set one. Either of the other two may
// be null and then stays as it is.
BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* access_time, const FILETIME* write) {
    OpenFile* f = file_of(handle);
    if (!f) return FALSE;
    if (!f->can_write) return fail(ERROR_ACCESS_DENIED);
    struct timespec times[2];
    // UTIME_OMIT tells futimens to leave that time alone and not to read its seconds, which are
    // unset at this point.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    int64_t s, ns;
    if (access_time) {
        unix_from_filetime(*access_time, &s, &ns);
        times[0].tv_sec = s;
        times[0].tv_nsec = ns;
    }
    if (write) {
        unix_from_filetime(*write, &s, &ns);
        times[1].tv_sec = s;
        times[1].tv_nsec = ns;
    }
    if (futimens(f->fd, times) != 0) return fail_errno();
    return TRUE;
}

// --- named files and folders ---------------------------------------------------------

DWORD GetFileAttributesA(LPCSTR name) {
    ResolvedPath r;
    if (!resolve(name, &r)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat follows symbolic links, so a link that leads nowhere is reported as missing.
    if (!r.exists || stat(r.posix.c_str(), &st) != 0) {
        SetLastError(missing_error(r));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Only the last component is passed on, because its leading dot decides the hidden attribute:
    // "C:\DIR\.rc" is judged by ".rc".
    size_t slash = r.windows.find_last_of('\\');
    return attributes_of(r.posix, st, slash == std::string::npos ? r.windows : r.windows.substr(slash + 1), true);
}

BOOL file_held_elsewhere(LPCSTR name, BOOL for_write) {
    ResolvedPath r;
    // Uses resolve_path directly, not resolve, so a bad or missing name answers FALSE without that
    // lookup setting the last error.
    if (!name || resolve_path(name, &r) != 0 || !r.exists) return FALSE;
    return file_is_locked(r.posix, for_write ? F_WRLCK : F_RDLCK) ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR name) {
    ResolvedPath r;
    if (!resolve(name, &r)) return FALSE;
    struct stat st;
    // lstat looks at the link itself, so a symbolic link to a folder is deleted as a link and not
    // refused as a folder.
    if (!r.exists || lstat(r.posix.c_str(), &st) != 0) return fail(missing_error(r));
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    // A file that another open holds cannot be deleted, as on Windows.
    if (file_is_locked(r.posix)) return fail(ERROR_SHARING_VIOLATION);
    if (unlink(r.posix.c_str()) != 0) return fail_errno();
    return TRUE;
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
    ResolvedPath from, to;
    if (!resolve(existing, &from) || !resolve(target, &to)) return FALSE;
    if (!from.exists) return fail(missing_error(from));
    if (!to.parent_exists) return fail(ERROR_PATH_NOT_FOUND);
    // A target that exists only in another case is the same name here; renaming a file
    // to another spelling of its own name is allowed.
    bool same = from.posix == to.posix;
    // An existing target is refused unless it is the source itself, perhaps in another case.
    if (to.exists && !same && !ansi_equal_nocase(from.windows, to.windows)) return fail(ERROR_ALREADY_EXISTS);
    std::string dest = to.posix;
    if (same || to.exists) {
        size_t slash = dest.find_last_of('/');
        std::string want = target;
        size_t sep = want.find_last_of("\\/");
        // The lookup answers the spelling on disk, so the new spelling must come from the caller's
        // text. Moving "C:\readme.txt" to "C:\README.TXT" resolves both to readme.txt; the folder
        // is kept and README.TXT is put after it.
        dest = dest.substr(0, slash + 1) + utf8_from_ansi(sep == std::string::npos ? want : want.substr(sep + 1));
        // The name is already spelled that way, so there is nothing to rename.
        if (dest == from.posix) return TRUE;
        if (rename(from.posix.c_str(), dest.c_str()) != 0) return fail_errno();
        return TRUE;
    }
    // RENAME_NOREPLACE refuses a target that appeared after the lookup, where plain rename would
    // silently overwrite it.
    if (renameat2(AT_FDCWD, from.posix.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0)
        return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : error_from_errno(errno));
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(existing, target);
    ResolvedPath from, to;
    if (!resolve(existing, &from) || !resolve(target, &to)) return FALSE;
    if (!from.exists) return fail(missing_error(from));
    if (!to.parent_exists) return fail(ERROR_PATH_NOT_FOUND);
    // With nothing to replace, or when only the spelling changes, the plain move does the work and
    // resolves both names again.
    if (!to.exists || from.posix == to.posix) return MoveFileA(existing, target);
    struct stat st;
    // Only files are replaced, never a folder; lstat makes a link to a folder count as a link.
    if (lstat(to.posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (file_is_locked(to.posix)) return fail(ERROR_SHARING_VIOLATION);
    // rename(2) swaps the target in one step, so the name refers to either the old file or the new
    // one throughout.
    if (rename(from.posix.c_str(), to.posix.c_str()) != 0) return fail_errno();
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES*) {
    ResolvedPath r;
    if (!resolve(name, &r)) return FALSE;
    if (r.exists) return fail(ERROR_ALREADY_EXISTS);
    if (!r.parent_exists) return fail(ERROR_PATH_NOT_FOUND);
    // EEXIST here means that something took the name between the lookup and mkdir.
    if (mkdir(r.posix.c_str(), 0777) != 0) return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : error_from_errno(errno));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
    ResolvedPath r;
    if (!resolve(name, &r)) return FALSE;
    if (!r.exists) return fail(missing_error(r));
    struct stat st;
    if (stat(r.posix.c_str(), &st) != 0) return fail_errno();
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    // rmdir removes only an empty folder; one with entries fails and its errno is translated.
    if (rmdir(r.posix.c_str()) != 0) return fail_errno();
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char letter = current_drive();
    std::string text = std::string(1, letter) + ":" + drive_current_dir(letter);
    // The same double meaning of the answer as in copy_path_out: the size needed with the
    // terminator, or the length copied without it.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
    ResolvedPath r;
    if (!resolve(name, &r)) return FALSE;
    struct stat st;
    if (!r.exists || stat(r.posix.c_str(), &st) != 0) return fail(missing_error(r));
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    // Drops the drive, so "C:\WORK\" becomes "\WORK\" and then, without its trailing separator,
    // "\WORK". The root keeps its single "\".
    std::string dir = r.windows.substr(2);
    while (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    // Both settings change only after the checks above, so a failed call leaves the current drive
    // and folder as they were.
    set_drive_current_dir(r.windows[0], dir);
    set_current_drive(r.windows[0]);
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
    // Cleared first, so the caller finds null after a failure, when the buffer was too small, or
    // when the path ends in a separator.
    if (file_part) *file_part = nullptr;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string full;
    unsigned error;
    if (!full_windows_path(name, &full, &error)) {
        SetLastError(error);
        return 0;
    }
    DWORD n = copy_path_out(full, buffer, size);
    // The answer equals the length only when the text was really copied, so the pointer into the
    // buffer is made only for a filled buffer.
    if (n == full.size() && file_part && full.back() != '\\')
        *file_part = buffer + full.find_last_of('\\') + 1;
    return n;
}

DWORD GetShortPathNameA(LPCSTR long_path, LPSTR buffer, DWORD size) {
    ResolvedPath r;
    if (!resolve(long_path, &r)) return 0;
    if (!r.exists) {
        SetLastError(missing_error(r));
        return 0;
    }
    // Answers the absolute path in its on-disk spelling, as the lookup found it.
    return copy_path_out(r.windows, buffer, size);
}

DWORD GetLongPathNameA(LPCSTR short_path, LPSTR buffer, DWORD size) {
    return GetShortPathNameA(short_path, buffer, size);
}

// --- listings ------------------------------------------------------------------------

namespace {

struct HostEntry {
    std::string name;  // UTF-8
    unsigned char type;  // the folder listing's kind of entry (DT_*)
};

// The listing of a pattern path, in the order of the host names. With `names_only` the
// host is asked about an entry only when its folder's listing does not say whether it is
// a file or a folder (a symbolic link, or a file system that does not tell).
HANDLE find_first(LPCSTR pattern_path, WIN32_FIND_DATAA* data, bool names_only) {
    if (!pattern_path || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string text = pattern_path;
    // Splits the path into a folder to resolve and a pattern to match. "C:\DIR\*.TXT" gives
    // "C:\DIR\" and "*.TXT", "C:*.TXT" gives "C:" for that drive's current folder, and "*.TXT"
    // gives ".".
    size_t sep = text.find_last_of("\\/");
    std::string folder, pattern;
    if (sep == std::string::npos) {
        if (text.size() >= 2 && text[1] == ':') {
            folder = text.substr(0, 2);
            pattern = text.substr(2);
        } else {
            folder = ".";
            pattern = text;
        }
    } else {
        // The separator stays with the folder, so that "C:\*" looks in "C:\" and not in the
        // current folder "C:".
        folder = text.substr(0, sep + 1);
        pattern = text.substr(sep + 1);
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath r;
    if (!resolve(folder.c_str(), &r)) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (!r.exists || stat(r.posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string posix_dir = r.posix == "/" ? std::string() : r.posix;
    // "X:\" has three characters. A drive's root lists no "." and "..", as on Windows.
    bool is_root = r.windows.size() <= 3;
    auto state = std::make_unique<FindState>();
    state->names_only = names_only;
    std::vector<HostEntry> hosts;
    if (DIR* dir = opendir(r.posix.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                hosts.push_back({e->d_name, e->d_type});
        }
        closedir(dir);
    }
    // The alias functions require the names sorted, and the sort also gives a listing an order
    // that does not depend on the file system.
    std::sort(hosts.begin(), hosts.end(), [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    // Every host name of the folder, which an alias is made unique among; made when an
    // alias is first needed.
    std::vector<std::string> all_names;
    // Leaves out the dot entries inserted below, which must not take part in making aliases.
    auto folder_names = [&]() -> const std::vector<std::string>& {
        if (all_names.empty())
            for (const HostEntry& h : hosts)
                if (h.name != "." && h.name != "..") all_names.push_back(h.name);
        return all_names;
    };
    // Put in after the sort so that they come first, even before names such as "!a" that sort
    // below ".".
    if (!is_root) hosts.insert(hosts.begin(), {{".", DT_DIR}, {"..", DT_DIR}});
    const bool has_wildcards = pattern.find_first_of("*?") != std::string::npos;
    state->entries.reserve(hosts.size());
    for (const HostEntry& h : hosts) {
        const std::string& n = h.name;
        const bool dots = n == "." || n == "..";
        // A name that Windows cannot say is listed by its alias, which leads back to it.
        FindEntry e;
        e.host = n;
        e.name = ansi_from_utf8(n);
        if (!dots && !host_name_sayable(n)) e.name = host_name_alias_in(folder_names(), n);
        // A name without wildcards also finds the entry whose alias it is, as a path made
        // short enough for Windows says a long name.
        if (!pattern_matches(pattern, e.name) && (has_wildcards || dots || !host_name_has_alias(folder_names(), n, pattern)))
            continue;
        // A file asked for by its name also gets its alias, the short name a path too long
        // with the name can use.
        if (!has_wildcards && !dots) e.alias = host_name_alias_in(folder_names(), n);
        // The folder listing already told the type, which saves a stat for each such entry; that
        // is the gain of a names-only listing.
        if (names_only && (h.type == DT_REG || h.type == DT_DIR)) {
            e.st = {};
            e.st.st_mode = h.type == DT_DIR ? S_IFDIR : S_IFREG;
        } else {
            // A symbolic link that leads round in a loop is listed, so that opening it says
            // so; one that leads nowhere is no file.
            const std::string posix = posix_dir + "/" + n;
            if (stat(posix.c_str(), &e.st) != 0 && !(errno == ELOOP && lstat(posix.c_str(), &e.st) == 0)) continue;
        }
        state->entries.push_back(std::move(e));
    }
    if (state->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    state->posix_dir = posix_dir;
    fill_find_data(state->entries[0], *state, data);
    // Entry 0 has just been handed out, so FindNextFileA begins with the second.
    state->next = 1;
    SetLastError(ERROR_SUCCESS);
    return finds().add(std::move(state));
}

} // namespace

// The full listing: entries come with times, sizes and the read-only attribute.
HANDLE FindFirstFileA(LPCSTR pattern_path, WIN32_FIND_DATAA* data) { return find_first(pattern_path, data, false); }

// The cheaper listing: times, sizes and the read-only attribute stay unset.
HANDLE FindFirstFileNamesA(LPCSTR pattern_path, WIN32_FIND_DATAA* data) { return find_first(pattern_path, data, true); }

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    FindState* s = finds().get(find);
    if (!s) return fail(ERROR_INVALID_HANDLE);
    if (!data) return fail(ERROR_INVALID_PARAMETER);
    // Reaching the end does not end the search; its handle stays in the table until it is closed.
    if (s->next >= s->entries.size()) return fail(ERROR_NO_MORE_FILES);
    fill_find_data(s->entries[s->next], *s, data);
    ++s->next;
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!finds().remove(find)) return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// --- drives, volumes and temporary files -------------------------------------------------

UINT GetDriveTypeA(LPCSTR root) {
    std::string r = drive_root_text(root);
    // A drive counts as fixed as soon as its letter is mapped, whatever holds its folder.
    if (r.size() < 2 || r[1] != ':' || !drive_root(r[0])) return DRIVE_NO_ROOT_DIR;
    return DRIVE_FIXED;
}

// Bit 0 stands for A: and bit 25 for Z:, so with only C: and Z: mapped the answer is 0x2000004.
DWORD GetLogicalDrives() {
    DWORD bits = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (drive_root(letter)) bits |= 1u << (letter - 'A');
    return bits;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector, DWORD* free_clusters,
                       DWORD* total_clusters) {
    std::string posix;
    if (!posix_root(root, &posix)) return FALSE;
    struct statvfs vs;
    if (statvfs(posix.c_str(), &vs) != 0) return fail_errno();
    // The block counts of statvfs are in units of f_frsize; f_bsize steps in when a file system
    // leaves that at 0.
    uint64_t block = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    DWORD sector = 512;
    // A block of 4096 bytes gives 8 sectors a cluster. A block below 512 would give 0 and a
    // division by zero further down, so at least 1 is used.
    DWORD per_cluster = static_cast<DWORD>(std::max<uint64_t>(1, block / sector));
    uint64_t cluster = static_cast<uint64_t>(per_cluster) * sector;
    // Counts blocks open to ordinary users and rescales them to clusters: 1000 blocks of 256 bytes
    // become 500 clusters of 512.
    uint64_t free_count = static_cast<uint64_t>(vs.f_bavail) * block / cluster;
    uint64_t total_count = static_cast<uint64_t>(vs.f_blocks) * block / cluster;
    if (sectors_per_cluster) *sectors_per_cluster = per_cluster;
    if (bytes_per_sector) *bytes_per_sector = sector;
    // A count too large for 32 bits is held at the maximum, where a bare cast would wrap to a
    // small number.
    if (free_clusters) *free_clusters = static_cast<DWORD>(std::min<uint64_t>(free_count, 0xFFFFFFFFu));
    if (total_clusters) *total_clusters = static_cast<DWORD>(std::min<uint64_t>(total_count, 0xFFFFFFFFu));
    return TRUE;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, DWORD* serial,
                           DWORD* max_component_length, DWORD* flags, LPSTR fs_name, DWORD fs_name_size) {
    std::string posix;
    if (!posix_root(root, &posix)) return FALSE;
    struct stat st;
    if (stat(posix.c_str(), &st) != 0) return fail_errno();
    if (volume_name && volume_name_size) volume_name[0] = 0;
    // The device number of the file system serves as the serial, cut to 32 bits.
    if (serial) *serial = static_cast<DWORD>(st.st_dev);
    if (max_component_length) *max_component_length = 255;
    if (flags) *flags = FS_CASE_IS_PRESERVED;
    if (fs_name && fs_name_size) {
        const char* n = "POSIX";
        // The name is cut to leave room for the terminator: a buffer of 4 gets "POS".
        size_t len = std::min<size_t>(std::strlen(n), fs_name_size - 1);
        std::memcpy(fs_name, n, len);
        fs_name[len] = 0;
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string temp = std::string(windows) + "\\TEMP";
    // Makes the folder when it is missing. The result is ignored, because the usual failure is
    // that it already exists.
    CreateDirectoryA(temp.c_str(), nullptr);
    temp += "\\";
    return copy_path_out(temp, buffer, size);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
    if (!path || !buffer) return fail(ERROR_INVALID_PARAMETER);
    std::string folder = path;
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += "\\";
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    // Number 26 (0x1A) with the prefix "ABC" gives "ABC001A.TMP" in the folder.
    auto build = [&](UINT number) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", number & 0xFFFF);
        return folder + pre + hex + ".TMP";
    };
    // A number chosen by the caller only forms the name; no file is created or looked for.
    if (unique != 0) {
        std::string name = build(unique);
        // A name that passes fits, with its terminator, in a buffer of MAX_PATH characters, which
        // the caller must provide.
        if (name.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return unique & 0xFFFF;
    }
    // Mixing the clock with the process id makes processes likely to start at different numbers
    // and collide less often.
    UINT start = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFF;
    for (UINT k = 0; k < 0x10000; ++k) {
        UINT number = (start + k) & 0xFFFF;
        // The number 0 is skipped because an answer of 0 means failure. A search starting at
        // 0xFFFF therefore goes on with 1.
        if (number == 0) continue;
        std::string name = build(number);
        if (name.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
        // CREATE_NEW tests and takes the name in one step, so two processes cannot get the same
        // one. The empty file stays behind after the close to keep the name reserved.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return number;
        }
        // Only a taken name is worth another try. Other errors would likely repeat for the next
        // number, so the search stops with the last error CreateFileA left.
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    return fail(ERROR_FILE_EXISTS);
}

UINT SetErrorMode(UINT mode) {
    UINT old = error_mode;
    error_mode = mode;
    return old;
}

// --- network connections ----------------------------------------------------------------

DWORD WNetOpenEnumA(DWORD, DWORD, DWORD, NETRESOURCEA*, HANDLE* enumeration) {
    if (!enumeration) return ERROR_INVALID_PARAMETER;
    // The address of this static serves as a non-null handle. It is in no handle table, so
    // WNetCloseEnum must end it and not CloseHandle.
    static int token;
    *enumeration = &token;
    return ERROR_SUCCESS;
}

DWORD WNetEnumResourceA(HANDLE enumeration, DWORD* count, LPVOID, DWORD*) {
    if (!enumeration || !count) return ERROR_INVALID_PARAMETER;
    *count = 0;
    // The enumeration is empty from the start. These calls answer their error code directly and do
    // not set the last error.
    return ERROR_NO_MORE_ITEMS;
}

DWORD WNetCloseEnum(HANDLE enumeration) { return enumeration ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

} // namespace win
