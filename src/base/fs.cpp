#include "base/fs.h"

#include "platform/win.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxPath = 260;
constexpr win::UINT kInUseMessage = 1036;
// The spec's name is longer than its volume allows (or the volume cannot be asked).
constexpr win::DWORD kNameDoesNotFit = 1118;

struct OpenFileEntry {
    FileRef ref;
    std::string name;       // disk file: its full name
    MemHandle block = nullptr;  // memory-based file
    int32_t size = 0;
    int32_t position = 0;
    int32_t capacity = 0;
};

// The open-file table; entries are unique on both words of their FileRef.
std::vector<OpenFileEntry>* table = nullptr;
uint32_t next_serial = 1;

struct Listing {
    Fsp work = nullptr;
    win::HANDLE search = nullptr;
    win::WIN32_FIND_DATAA data{};
    bool finished = true;
} listing;

int set_error(win::DWORD code) {
    win::SetLastError(code);
    return static_cast<int>(code);
}

OpenFileEntry* find_entry(FileRef ref) {
    if (!table) return nullptr;
    for (OpenFileEntry& e : *table)
        if (e.ref.handle == ref.handle && e.ref.key == ref.key) return &e;
    return nullptr;
}

win::HANDLE handle_of(FileRef ref) { return reinterpret_cast<win::HANDLE>(static_cast<uintptr_t>(ref.handle)); }

std::string full_path(Fsp spec) {
    char buf[kMaxPath + 1] = "";
    if (fsp_get_full_path(spec, buf, sizeof buf) != 0) return std::string();
    return buf;
}

// Critical-error boxes off around an operation.
struct QuietErrors {
    win::UINT old = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
    ~QuietErrors() { win::SetErrorMode(old); }
};

bool name_checked(Fsp spec) {
    if (fsp_name_fits_volume(spec)) return true;
    set_error(kNameDoesNotFit);
    return false;
}

std::string upper(std::string s) {
    for (char& c : s) c = win::ansi_upper(c);
    return s;
}

std::string load_string(unsigned id) {
    char buf[64];
    win::LoadStringA(win::GetModuleHandleA(nullptr), id, buf, sizeof buf);
    return buf;
}

int create_disk_file(Fsp spec, win::DWORD disposition, bool make_folders = true) {
    if (!name_checked(spec)) return static_cast<int>(kNameDoesNotFit);
    if (make_folders)
        if (int r = fs_create_folder_chain(spec)) return r;
    QuietErrors quiet;
    win::HANDLE h = win::CreateFileA(full_path(spec).c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                                     win::FILE_SHARE_READ, nullptr, disposition, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return static_cast<int>(win::GetLastError());
    win::CloseHandle(h);
    win::SetLastError(0);
    return 0;
}

int create_memory_file(Fsp spec) {
    MemHandle block;
    int32_t size, capacity;
    fsp_memory_get(spec, &block, &size, &capacity);
    MemHandle fresh = mem_alloc_copy(nullptr, static_cast<uint32_t>(capacity > 0 ? capacity : 1));
    if (!fresh) return set_error(win::ERROR_DISK_FULL);
    fsp_memory_set(spec, fresh, 0, capacity);
    return 0;
}

} // namespace

win::BOOL fs_instance_enum_cb(win::HWND hwnd, win::LPARAM param) {
    auto* q = reinterpret_cast<FsInUseQuery*>(param);
    char cls[100];
    if (win::GetClassNameA(hwnd, cls, sizeof cls) == 0 || !win::ansi_equal_nocase(cls, "QKVMainClass")) return win::TRUE;
    auto answer = static_cast<int16_t>(win::SendMessageA(hwnd, kInUseMessage, q->atom, 0));
    if (answer == 1 || (answer == 0 && q->wants_write)) {
        q->in_use = 1;
        return win::FALSE;
    }
    return win::TRUE;
}

int fs_init() {
    if (!table) table = new (std::nothrow) std::vector<OpenFileEntry>;
    return table ? 1 : 0;
}

void fs_shutdown() {
    if (table)
        for (OpenFileEntry& e : *table)
            if (e.ref.key == 0) win::CloseHandle(handle_of(e.ref));
    delete table;
    table = nullptr;
    if (listing.search) win::FindClose(listing.search);
    listing.search = nullptr;
    fsp_free(listing.work);
    listing.work = nullptr;
    listing.finished = true;
}

int fs_take_last_error() {
    int e = static_cast<int>(win::GetLastError());
    win::SetLastError(0);
    return e;
}

int fs_set_last_error(int code) {
    win::SetLastError(static_cast<win::DWORD>(code));
    return code;
}

// --- open files --------------------------------------------------------------------------

FileRef fs_open(Fsp spec, int mode) {
    if (!table || !spec) {
        set_error(win::ERROR_INVALID_PARAMETER);
        return {};
    }
    if (fsp_is_memory(spec)) {
        OpenFileEntry e;
        fsp_memory_get(spec, &e.block, &e.size, &e.capacity);
        if (!e.block) {
            set_error(win::ERROR_FILE_NOT_FOUND);
            return {};
        }
        e.ref = {next_serial++, FS_MEMORY_KEY};
        table->push_back(e);
        win::SetLastError(0);
        return e.ref;
    }
    if (!name_checked(spec)) return {};
    win::DWORD access;
    if (mode & FS_MODE_READ_ONLY) access = win::GENERIC_READ;
    else if ((mode & 3) == 0) access = win::GENERIC_READ;
    else if ((mode & 3) == 1) access = win::GENERIC_WRITE;
    else access = win::GENERIC_READ | win::GENERIC_WRITE;
    std::string name = full_path(spec);
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    {
        QuietErrors quiet;
        for (int attempt = 0; attempt < 3 && h == win::INVALID_HANDLE_VALUE; ++attempt) {
            h = win::CreateFileA(name.c_str(), access, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                 win::FILE_ATTRIBUTE_NORMAL, nullptr);
            // A missing file, a refused share or a name that is no regular file does not
            // change between attempts.
            win::DWORD e = win::GetLastError();
            if (h == win::INVALID_HANDLE_VALUE &&
                (e == win::ERROR_FILE_NOT_FOUND || e == win::ERROR_PATH_NOT_FOUND || e == win::ERROR_SHARING_VIOLATION ||
                 e == win::ERROR_ACCESS_DENIED || e == win::ERROR_FILENAME_EXCED_RANGE || e == win::ERROR_OPEN_FAILED))
                break;
        }
    }
    if (h == win::INVALID_HANDLE_VALUE) return {};
    win::DWORD error = win::GetLastError();
    OpenFileEntry e;
    e.ref = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)), 0};
    e.name = name.substr(0, 127);
    table->push_back(e);
    win::SetLastError(error);
    return e.ref;
}

void fs_close(FileRef ref) {
    if (!table) return;
    for (size_t i = 0; i < table->size(); ++i) {
        FileRef r = (*table)[i].ref;
        if (r.handle != ref.handle || r.key != ref.key) continue;
        table->erase(table->begin() + static_cast<long>(i));
        if (ref.key == 0) win::CloseHandle(handle_of(ref));
        else win::SetLastError(0);
        return;
    }
}

int32_t fs_seek(FileRef ref, int32_t offset, int method) {
    if (ref.key == 0) {
        if (!find_entry(ref)) {
            set_error(win::ERROR_INVALID_HANDLE);
            return -1;
        }
        win::DWORD r = win::SetFilePointer(handle_of(ref), offset, nullptr, static_cast<win::DWORD>(method));
        return r == win::INVALID_SET_FILE_POINTER ? -1 : static_cast<int32_t>(r);
    }
    OpenFileEntry* e = find_entry(ref);
    if (!e) {
        set_error(win::ERROR_FILE_NOT_FOUND);
        return -1;
    }
    int64_t target;
    switch (method) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(e->position) + offset; break;
    case 2: target = static_cast<int64_t>(e->size) + offset; break;
    default: target = -1; break;
    }
    if (target < 0 || target > e->size) {
        set_error(160);
        return -1;
    }
    e->position = static_cast<int32_t>(target);
    win::SetLastError(0);
    return e->position;
}

// Reads and writes always seek first; then the byte count must make sense.
bool seek_for_transfer(FileRef ref, const void* bytes, int32_t count, int method, int32_t offset) {
    if (fs_seek(ref, offset, method) < 0) return false;
    if (count < 0 || (!bytes && count > 0)) {
        set_error(win::ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

int32_t fs_read(FileRef ref, void* buffer, int32_t count, int method, int32_t offset) {
    if (!seek_for_transfer(ref, buffer, count, method, offset)) return -1;
    if (ref.key == 0) {
        win::DWORD done = 0;
        if (!win::ReadFile(handle_of(ref), buffer, static_cast<win::DWORD>(count), &done, nullptr)) return -1;
        return static_cast<int32_t>(done);
    }
    OpenFileEntry* e = find_entry(ref);
    int32_t n = std::min(count, e->size - e->position);
    if (n > 0) {
        const char* p = static_cast<const char*>(win::GlobalLock(e->block));
        if (!p) return set_error(win::ERROR_INVALID_HANDLE), -1;
        std::memcpy(buffer, p + e->position, static_cast<size_t>(n));
        win::GlobalUnlock(e->block);
        e->position += n;
    } else {
        n = 0;
    }
    win::SetLastError(0);
    return n;
}

int32_t fs_read_at(FileRef ref, void* buffer, int32_t count, int32_t offset) {
    OpenFileEntry* e = find_entry(ref);
    if (!e) {
        set_error(ref.key == 0 ? win::ERROR_INVALID_HANDLE : win::ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (offset < 0 || count < 0 || (!buffer && count > 0)) {
        set_error(win::ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (ref.key == 0) {
        win::OVERLAPPED at{};
        at.Offset = static_cast<win::DWORD>(offset);
        win::DWORD done = 0;
        if (!win::ReadFile(handle_of(ref), buffer, static_cast<win::DWORD>(count), &done, &at)) return -1;
        return static_cast<int32_t>(done);
    }
    int32_t n = offset < e->size ? std::min(count, e->size - offset) : 0;
    if (n > 0) {
        const char* p = static_cast<const char*>(win::GlobalLock(e->block));
        if (!p) return set_error(win::ERROR_INVALID_HANDLE), -1;
        std::memcpy(buffer, p + offset, static_cast<size_t>(n));
        win::GlobalUnlock(e->block);
    }
    win::SetLastError(0);
    return n;
}

int32_t fs_write(FileRef ref, const void* bytes, int32_t count, int method, int32_t offset) {
    if (!seek_for_transfer(ref, bytes, count, method, offset)) return -1;
    if (ref.key == 0) {
        win::DWORD done = 0;
        if (!win::WriteFile(handle_of(ref), bytes, static_cast<win::DWORD>(count), &done, nullptr)) return -1;
        return static_cast<int32_t>(done);
    }
    OpenFileEntry* e = find_entry(ref);
    int64_t end = static_cast<int64_t>(e->position) + count;
    if (end > 0x7FFFFFFF) {
        set_error(win::ERROR_DISK_FULL);
        return -1;
    }
    if (end > e->size && (end > e->capacity || end > static_cast<int64_t>(mem_size(e->block)))) {
        MemHandle grown = mem_realloc_or_replace(e->block, static_cast<int32_t>(end), win::GMEM_MOVEABLE);
        if (!grown) {
            set_error(win::ERROR_DISK_FULL);
            return -1;
        }
        e->block = grown;
    }
    if (end > e->size) e->size = static_cast<int32_t>(end);
    if (count > 0) {
        char* p = static_cast<char*>(win::GlobalLock(e->block));
        if (!p) return set_error(win::ERROR_INVALID_HANDLE), -1;
        std::memcpy(p + e->position, bytes, static_cast<size_t>(count));
        win::GlobalUnlock(e->block);
    }
    e->position = static_cast<int32_t>(end);
    win::SetLastError(0);
    return count;
}

int32_t fs_set_size(FileRef ref, int32_t size) {
    if (size < 0) {
        set_error(win::ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (ref.key == 0) {
        win::HANDLE h = handle_of(ref);
        if (!find_entry(ref)) {
            set_error(win::ERROR_INVALID_HANDLE);
            return -1;
        }
        win::DWORD current = win::GetFileSize(h, nullptr);
        if (current == win::INVALID_FILE_SIZE) return -1;
        if (current != static_cast<win::DWORD>(size)) {
            if (win::SetFilePointer(h, size, nullptr, win::FILE_BEGIN) == win::INVALID_SET_FILE_POINTER) return -1;
            if (!win::SetEndOfFile(h)) return -1;
        }
        return size;
    }
    OpenFileEntry* e = find_entry(ref);
    if (!e) {
        set_error(win::ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (size > e->capacity || size > static_cast<int32_t>(mem_size(e->block))) {
        int32_t want = std::max(size, e->capacity);
        MemHandle grown = mem_realloc(e->block, want, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        if (!grown) {
            set_error(win::ERROR_DISK_FULL);
            return -1;
        }
        e->block = grown;
    }
    e->size = size;
    if (e->position > size) e->position = size;
    return size;
}

int32_t fs_file_size(FileRef ref) {
    if (!find_entry(ref)) return -1;
    return fs_seek(ref, 0, 2);
}

int fs_flush(FileRef ref) {
    OpenFileEntry* e = find_entry(ref);
    if (!e) return set_error(win::ERROR_INVALID_HANDLE);
    if (ref.key != 0) return 0;
    if (!win::FlushFileBuffers(handle_of(ref))) {
        // A file open only for reading has nothing to flush.
        if (win::GetLastError() == win::ERROR_ACCESS_DENIED) return set_error(0);
        return static_cast<int>(win::GetLastError());
    }
    return 0;
}

int fs_get_file_time(FileRef ref, uint64_t* time) {
    if (ref.key != 0 || !find_entry(ref) || !time) return 0;
    win::FILETIME t;
    if (!win::GetFileTime(handle_of(ref), nullptr, nullptr, &t)) return 0;
    *time = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return 1;
}

int fs_set_file_time(FileRef ref, uint64_t time) {
    if (ref.key != 0 || !find_entry(ref)) return 0;
    win::FILETIME t{static_cast<win::DWORD>(time), static_cast<win::DWORD>(time >> 32)};
    return win::SetFileTime(handle_of(ref), nullptr, nullptr, &t) ? 1 : 0;
}

int32_t fs_free_space_of_file(FileRef ref) {
    OpenFileEntry* e = find_entry(ref);
    if (!e) {
        set_error(160);
        return -1;
    }
    if (ref.key != 0) return -1;
    Fsp spec = nullptr;
    int r = fsp_new_from_path(e->name.c_str(), &spec);
    int32_t free_bytes = r == 0 ? fsp_disk_free_bytes(spec) : -1;
    fsp_free(spec);
    return free_bytes;
}

// --- named files ---------------------------------------------------------------------------

int fs_create_file(Fsp spec) {
    if (!spec) return set_error(8004);
    if (fsp_is_memory(spec)) return create_memory_file(spec);
    return create_disk_file(spec, win::CREATE_ALWAYS);
}

int fs_create_new_file(Fsp spec, bool make_folders) {
    if (!spec) return set_error(8004);
    if (fsp_is_memory(spec)) return create_memory_file(spec);
    return create_disk_file(spec, win::CREATE_NEW, make_folders);
}

int fs_delete(Fsp spec) {
    if (!spec) return set_error(8004);
    if (fsp_is_memory(spec)) return 0;
    if (!name_checked(spec)) return static_cast<int>(kNameDoesNotFit);
    std::string name = full_path(spec);
    if (win::DeleteFileA(name.c_str())) return 0;
    win::DWORD error = win::GetLastError();
    win::DWORD attr = win::GetFileAttributesA(name.c_str());
    if (attr != win::INVALID_FILE_ATTRIBUTES && (attr & win::FILE_ATTRIBUTE_DIRECTORY)) {
        if (win::RemoveDirectoryA(name.c_str())) return set_error(0);
        return static_cast<int>(win::GetLastError());
    }
    return set_error(error);
}

int fs_rename(Fsp spec, Fsp new_spec) {
    if (!spec || !new_spec) return set_error(8004);
    if (!name_checked(spec) || !name_checked(new_spec)) return static_cast<int>(kNameDoesNotFit);
    if (win::MoveFileA(full_path(spec).c_str(), full_path(new_spec).c_str())) return 0;
    return static_cast<int>(win::GetLastError());
}

int fs_replace(Fsp spec, Fsp target) {
    if (!spec || !target) return set_error(8004);
    if (!name_checked(spec) || !name_checked(target)) return static_cast<int>(kNameDoesNotFit);
    if (win::MoveFileExA(full_path(spec).c_str(), full_path(target).c_str(), win::MOVEFILE_REPLACE_EXISTING)) return 0;
    return static_cast<int>(win::GetLastError());
}

int fs_file_exists(Fsp spec) {
    if (!spec || fsp_is_memory(spec)) return 0;
    if (!name_checked(spec)) return 0;
    std::string name = full_path(spec);
    if (name.empty()) return 0;
    win::WIN32_FIND_DATAA data;
    win::HANDLE h = win::FindFirstFileA(name.c_str(), &data);
    if (h == win::INVALID_HANDLE_VALUE) return 0;
    win::FindClose(h);
    return 1;
}

int fs_is_folder(Fsp spec) {
    if (!spec || fsp_is_memory(spec) || !name_checked(spec)) return 0;
    std::string name = full_path(spec);
    if (name.empty()) return 0;
    win::DWORD attr = win::GetFileAttributesA(name.c_str());
    return attr != win::INVALID_FILE_ATTRIBUTES && (attr & win::FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int32_t fs_file_size_of(Fsp spec) {
    FileRef ref = fs_open(spec, FS_MODE_READ_ONLY);
    if (!fs_is_open(ref)) return -1;
    int32_t size;
    if (ref.key == 0) {
        win::DWORD s = win::GetFileSize(handle_of(ref), nullptr);
        size = s == win::INVALID_FILE_SIZE || s > 0x7FFFFFFF ? -1 : static_cast<int32_t>(s);
    } else {
        size = find_entry(ref)->size;
    }
    fs_close(ref);
    return size;
}

int fs_file_type(Fsp spec) {
    if (!spec || fsp_is_memory(spec)) return FS_TYPE_NONE;
    if (!name_checked(spec)) return FS_TYPE_NONE;
    std::string name = full_path(spec);
    if (name.size() == 3 && name[2] == '\\') return FS_TYPE_NONE;
    win::DWORD attr = win::GetFileAttributesA(name.c_str());
    if (attr == win::INVALID_FILE_ATTRIBUTES) return FS_TYPE_NONE;
    if (attr & win::FILE_ATTRIBUTE_DIRECTORY) return FS_TYPE_FOLDER;
    char ext[4] = "";
    fsp_get_ext(spec, ext);
    std::string e = upper(ext);
    struct Entry {
        const char* ext;
        int code;
    };
    static const Entry table_of_types[] = {
        {"MOD", FS_TYPE_MOD},    {"PCM", FS_TYPE_SOUND},  {"WAV", FS_TYPE_SOUND},  {"AIF", FS_TYPE_SOUND},
        {"MVE", FS_TYPE_MOVIE},  {"AVI", FS_TYPE_MOVIE},  {"MOV", FS_TYPE_MOVIE},  {"CNM", FS_TYPE_MOVIE},
        {"FLC", FS_TYPE_MOVIE},  {"FLI", FS_TYPE_MOVIE},  {"CEL", FS_TYPE_MOVIE},  {"MPG", FS_TYPE_MOVIE},
        {"UCD", FS_TYPE_CODE},   {"U32", FS_TYPE_CODE},   {"DLL", FS_TYPE_CODE},   {"TXT", FS_TYPE_TEXT},
        {"BAT", FS_TYPE_PROGRAM}, {"COM", FS_TYPE_PROGRAM}, {"EXE", FS_TYPE_PROGRAM}, {"PIF", FS_TYPE_PROGRAM},
        {"QPL", FS_TYPE_LIBRARY}, {"Q3L", FS_TYPE_LIBRARY}, {"QPR", FS_TYPE_PACKED_LIBRARY},
    };
    if (!e.empty()) {
        if (e == upper(load_string(1472))) return FS_TYPE_SOURCE;
        if (e == upper(load_string(1473))) return FS_TYPE_PIECE;
        for (const Entry& t : table_of_types)
            if (e == t.ext) return t.code;
    }
    return FS_TYPE_OTHER;
}

int fs_create_folder_chain(Fsp spec) {
    if (!fs_drive_ready(spec)) return set_error(1005);
    char dir[kMaxPath + 1];
    if (fsp_get_dir(spec, dir, sizeof dir) != 0) return 0;
    std::string d = dir;
    for (char& c : d)
        if (c == '/') c = '\\';
    size_t start = 0;
    if (d.size() >= 2 && d[1] == ':') start = 2;
    else if (int unc = fsp_unc_root_length(spec)) start = static_cast<size_t>(unc);
    QuietErrors quiet;
    for (size_t i = start; i < d.size(); ++i) {
        if (d[i] != '\\') continue;
        if (i == 0 || d[i - 1] == ':' || d[i - 1] == '.' || d[i - 1] == '\\') continue;
        std::string part = d.substr(0, i);
        if (win::GetFileAttributesA(part.c_str()) == win::INVALID_FILE_ATTRIBUTES &&
            !win::CreateDirectoryA(part.c_str(), nullptr))
            return static_cast<int>(win::GetLastError());
    }
    return 0;
}

int fs_drive_ready(Fsp spec) {
    QuietErrors quiet;
    return fsp_disk_free_bytes(spec) == -1 ? 0 : 1;
}

int fs_folder_is_read_only(Fsp spec) {
    char dir[kMaxPath + 1];
    if (fsp_get_dir(spec, dir, sizeof dir) != 0) return 0;
    win::DWORD last = 0;
    for (win::UINT unique = 1; unique <= 3; ++unique) {
        char name[kMaxPath + 1];
        if (win::GetTempFileNameA(dir, "untit", unique, name) == 0) return 0;
        win::HANDLE h = win::CreateFileA(name, win::GENERIC_WRITE, 0, nullptr, win::CREATE_NEW,
                                         win::FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != win::INVALID_HANDLE_VALUE) {
            win::CloseHandle(h);
            return 0;
        }
        last = win::GetLastError();
        if (last != win::ERROR_FILE_EXISTS) break;
    }
    return last == win::ERROR_ACCESS_DENIED || last == win::ERROR_WRITE_PROTECT || last == 108 ? 1 : 0;
}

int fs_check_removable_target(Fsp spec, int create_folders, int create_file) {
    if (fs_drive_type(spec) != static_cast<int>(win::DRIVE_REMOVABLE)) return 0;
    if (fsp_disk_free_bytes(spec) == -1) return set_error(1005);
    if (fs_folder_is_read_only(spec)) return set_error(108);
    if (create_folders)
        if (int r = fs_create_folder_chain(spec)) return r;
    if (create_file)
        if (int r = fs_create_new_file(spec); r && r != static_cast<int>(win::ERROR_FILE_EXISTS)) return r;
    return 0;
}

int fs_drive_type(Fsp spec) {
    char root[kMaxPath + 1];
    if (fsp_get_root(spec, root, sizeof root) != 0 || !root[0]) return 0;
    return static_cast<int>(win::GetDriveTypeA(root));
}

int fs_file_in_use(Fsp spec, int wants_write) {
    if (!spec || fsp_is_memory(spec)) return 0;
    if (!name_checked(spec)) return static_cast<int>(kNameDoesNotFit);
    std::string path = full_path(spec);
    FsInUseQuery q{win::GlobalAddAtomA(path.c_str()), wants_write, 0};
    if (q.atom) {
        win::EnumWindows(fs_instance_enum_cb, reinterpret_cast<win::LPARAM>(&q));
        win::GlobalDeleteAtom(q.atom);
    }
    // Players in other processes are not reached by the message: they are seen by the
    // locks they hold on the files they have open, and on a file they are making.
    if (!q.in_use && win::file_held_elsewhere(path.c_str(), wants_write)) q.in_use = 1;
    if (!q.in_use && !fs_file_exists(spec)) {
        Fsp making = fs_making_spec(spec);
        if (making && name_checked(making) && win::file_held_elsewhere(full_path(making).c_str(), 1)) q.in_use = 1;
        fsp_free(making);
    }
    return q.in_use ? set_error(win::ERROR_SHARING_VIOLATION) : 0;
}

Fsp fs_making_spec(Fsp spec) {
    char base[kMaxPath + 1] = "";
    if (!spec || fsp_get_base_name(spec, base, sizeof base) != 0) return nullptr;
    Fsp making = fsp_copy(spec);
    if (making && fsp_set_name(making, (std::string(base) + ".new").c_str()) != 0) {
        fsp_free(making);
        return nullptr;
    }
    return making;
}

int fs_set_current_dir(Fsp spec) {
    char dir[kMaxPath + 1];
    if (fsp_get_dir(spec, dir, sizeof dir) != 0) return 2;
    if (win::SetCurrentDirectoryA(dir)) return 0;
    return static_cast<int>(win::GetLastError());
}

int fs_drive_current_dir(int drive, Fsp spec) {
    std::string text;
    QuietErrors quiet;
    char current[kMaxPath + 1] = "";
    win::GetCurrentDirectoryA(sizeof current, current);
    if (drive == 0) {
        text = current;
    } else if (drive >= 1 && drive <= 26) {
        // The drive's own current folder is what a bare "X:" resolves to.
        char letter[3] = {static_cast<char>('A' + drive - 1), ':', 0};
        char full[kMaxPath + 1] = "";
        if (win::GetFullPathNameA(letter, sizeof full, full, nullptr) > 0) text = full;
    }
    if (text.size() > kMaxPath) text.clear();
    if (text.empty() || text.back() != '\\') text += "\\";
    return fsp_set_dir(spec, text.c_str());
}

int fs_module_path(Fsp* out) {
    if (!out) return -1;
    *out = nullptr;
    char name[kMaxPath + 1];
    if (win::GetModuleFileNameA(nullptr, name, kMaxPath) == 0) return -1;
    return fsp_new_from_path(name, out);
}

int fs_module_folder(Fsp* out) {
    if (!out) return -1;
    *out = nullptr;
    char name[kMaxPath + 1];
    if (win::GetPlayerFilesFolderA(name, kMaxPath) == 0) return -1;
    return fsp_new_from_path(name, out);
}

int fs_search_path(Fsp spec, const char* folders, Fsp piece, Fsp* out) {
    if (!out) return 0;
    *out = nullptr;
    if (!spec || !folders) return 0;
    QuietErrors quiet;
    Fsp copy = fsp_copy(spec);
    if (!copy) return 0;
    std::string list = folders;
    size_t i = 0;
    while (i <= list.size()) {
        size_t end = list.find(';', i);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(i, end - i);
        i = end + 1;
        if (folder.empty()) continue;
        fsp_set_dir(copy, folder.c_str());
        if (fs_file_exists(copy)) {
            if (FileSpec* f = fsp_file(copy); f && fsp_file(piece)) f->make_absolute(fsp_file(piece));
            *out = copy;
            return 1;
        }
    }
    fsp_free(copy);
    return 0;
}

int fs_locate_file(Fsp spec, Fsp piece, Fsp* out) {
    if (!out) return 0;
    *out = nullptr;
    if (!spec) return 0;
    QuietErrors quiet;
    Fsp copy = fsp_copy(spec);
    if (!copy) return 0;
    std::vector<std::string> folders;
    char buf[kMaxPath + 1];
    if (piece && fsp_get_dir(piece, buf, sizeof buf) == 0) folders.push_back(buf);
    Fsp module = nullptr;
    if (fs_module_folder(&module) == 0 && fsp_get_dir(module, buf, sizeof buf) == 0) folders.push_back(buf);
    fsp_free(module);
    if (win::GetWindowsDirectoryA(buf, sizeof buf)) folders.push_back(buf);
    if (win::GetSystemDirectoryA(buf, sizeof buf)) folders.push_back(buf);
    for (const std::string& f : folders) {
        fsp_set_dir(copy, f.c_str());
        if (fs_file_exists(copy)) {
            *out = copy;
            return 1;
        }
    }
    fsp_free(copy);
    return 0;
}

// --- listing -------------------------------------------------------------------------------

int fs_catalog_begin(Fsp folder) {
    char name[kMaxPath + 1];
    std::string pattern = fsp_get_name(folder, name, sizeof name) == 0 && name[0] ? name : "*.*";
    return fs_find_first(folder, pattern.c_str());
}

int fs_find_first(Fsp folder, const char* pattern) {
    if (listing.search) win::FindClose(listing.search);
    listing.search = nullptr;
    listing.finished = true;
    if (!folder || fsp_is_memory(folder) || !pattern) return set_error(win::ERROR_FILE_NOT_FOUND);
    if (listing.work) fsp_assign(listing.work, folder);
    else listing.work = fsp_copy(folder);
    if (!listing.work) return set_error(win::ERROR_NOT_ENOUGH_MEMORY);
    fsp_set_name(listing.work, pattern);
    if (!name_checked(listing.work)) return static_cast<int>(kNameDoesNotFit);
    QuietErrors quiet;
    listing.search = win::FindFirstFileNamesA(full_path(listing.work).c_str(), &listing.data);
    if (listing.search == win::INVALID_HANDLE_VALUE) {
        listing.search = nullptr;
        return set_error(win::ERROR_FILE_NOT_FOUND);
    }
    listing.finished = false;
    return 0;
}

int fs_find_next(Fsp out, int* is_folder) {
    if (listing.finished) {
        fsp_free(listing.work);
        listing.work = nullptr;
        return 0;
    }
    fsp_set_name(listing.work, listing.data.cFileName);
    fsp_assign(out, listing.work);
    if (is_folder) *is_folder = (listing.data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    if (!win::FindNextFileA(listing.search, &listing.data)) {
        win::FindClose(listing.search);
        listing.search = nullptr;
        listing.finished = true;
    }
    return 1;
}
