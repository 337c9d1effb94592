// The record-file container format.
#include "store/ver.h"

#include "base/bytes.h"
#include "base/fs.h"
#include "base/syserr.h"
#include "platform/platform.h"
#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// --- memory images -------------------------------------------------------------------

int32_t mem_read_at(void* file, int64_t offset, void* buffer, int32_t count, int32_t* done) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(file);
    *done = 0;
    if (offset < 0 || count < 0) return static_cast<int32_t>(win::ERROR_NEGATIVE_SEEK);
    if (offset >= static_cast<int64_t>(bytes->size())) return 0;
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes->size()) - offset);
    std::memcpy(buffer, bytes->data() + offset, static_cast<size_t>(n));
    *done = static_cast<int32_t>(n);
    return 0;
}

int32_t mem_write_at(void* file, int64_t offset, const void* buffer, int32_t count, int32_t* done) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(file);
    *done = 0;
    if (offset < 0 || count < 0) return static_cast<int32_t>(win::ERROR_NEGATIVE_SEEK);
    if (static_cast<int64_t>(bytes->size()) < offset + count) bytes->resize(static_cast<size_t>(offset + count));
    if (count > 0) std::memcpy(bytes->data() + offset, buffer, static_cast<size_t>(count));
    *done = count;
    return 0;
}

int64_t mem_size(void* file) { return static_cast<int64_t>(static_cast<std::vector<uint8_t>*>(file)->size()); }

int32_t mem_set_size(void* file, int64_t size) {
    if (size < 0) return static_cast<int32_t>(win::ERROR_NEGATIVE_SEEK);
    static_cast<std::vector<uint8_t>*>(file)->resize(static_cast<size_t>(size));
    return 0;
}

int32_t mem_flush(void*) { return 0; }
int32_t mem_get_time(void*, uint64_t* time) {
    *time = 0;
    return 0;
}
int32_t mem_set_time(void*, uint64_t) { return 0; }
void mem_close(void*) {}

const VerFileOps memory_ops = {mem_read_at, mem_write_at, mem_size, mem_set_size,
                               mem_flush,   mem_get_time, mem_set_time, mem_close};

// --- files of the file layer ---------------------------------------------------------

// The error of a failed file-layer call, or the fallback when none was reported.
int32_t last_error_or(int32_t fallback) {
    int e = fs_take_last_error();
    return e != 0 ? e : fallback;
}

// An open file with two read-ahead windows: records are mostly read in order, and one read
// then serves many of them. Records written later into freed space lie apart from their
// neighbours in the file, so a run in order is broken by short jumps elsewhere and back:
// the window of the run stays while the other serves the jump. Every read of the file
// costs a call into the system, so a window reads 64 KB at a time: few calls, and small
// enough to stay in the processor's cache with the blocks the records are copied into.
// Any write or size change empties both.
struct ReadWindow {
    std::unique_ptr<uint8_t[]> bytes;  // READ_AHEAD bytes once the window is first filled
    int64_t at = 0;
    int64_t held = 0;  // bytes of `bytes` that hold the file from `at`
    bool covers(int64_t offset, int32_t count) const { return offset >= at && offset + count <= at + held; }
};
struct DiskFile {
    FileRef ref;
    ReadWindow window[2];
    int recent = 0;  // the window that served the last read
    void empty() { window[0].held = window[1].held = 0; }
};
constexpr int32_t READ_AHEAD = 64 * 1024;

DiskFile* disk(void* file) { return static_cast<DiskFile*>(file); }

int32_t disk_read_raw(DiskFile* f, int64_t offset, void* buffer, int32_t count, int32_t* done) {
    *done = 0;
    if (offset > INT32_MAX) return 0;
    int32_t n = fs_read_at(f->ref, buffer, count, static_cast<int32_t>(offset));
    if (n < 0) return last_error_or(VER_READ_FAILED);
    *done = n;
    return 0;
}

// disk_read_at of bytes that the window of the last read does not hold.
[[gnu::noinline]] int32_t disk_read_elsewhere(DiskFile* f, int64_t offset, void* buffer, int32_t count, int32_t* done) {
    *done = 0;
    if (offset < 0 || count < 0) return static_cast<int32_t>(win::ERROR_NEGATIVE_SEEK);
    if (count >= READ_AHEAD) return disk_read_raw(f, offset, buffer, count, done);
    // The window of the last read, else the other one; when neither holds the bytes, the
    // other one (read longest ago) is filled again from the offset.
    const int use = f->window[f->recent].covers(offset, count) ? f->recent : 1 - f->recent;
    ReadWindow& w = f->window[use];
    if (!w.covers(offset, count)) {
        if (!w.bytes) w.bytes.reset(new uint8_t[READ_AHEAD]);
        int32_t got = 0;
        int32_t rc = disk_read_raw(f, offset, w.bytes.get(), READ_AHEAD, &got);
        w.held = rc == 0 ? got : 0;
        w.at = offset;
        if (rc != 0) return rc;
    }
    f->recent = use;
    const int64_t from = offset - w.at;
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, w.held - from));
    if (n > 0) std::memcpy(buffer, w.bytes.get() + from, static_cast<size_t>(n));
    *done = static_cast<int32_t>(n);
    return 0;
}

// Most reads of a record lie in the window of the read before, and are copied from it.
int32_t disk_read_at(void* file, int64_t offset, void* buffer, int32_t count, int32_t* done) {
    DiskFile* f = disk(file);
    const ReadWindow& w = f->window[f->recent];
    if (offset >= w.at && count > 0 && count < READ_AHEAD && offset + count <= w.at + w.held) {
        std::memcpy(buffer, w.bytes.get() + (offset - w.at), static_cast<size_t>(count));
        *done = count;
        return 0;
    }
    return disk_read_elsewhere(f, offset, buffer, count, done);
}

int32_t disk_write_at(void* file, int64_t offset, const void* buffer, int32_t count, int32_t* done) {
    DiskFile* f = disk(file);
    f->empty();
    *done = 0;
    if (offset < 0 || offset > INT32_MAX) return static_cast<int32_t>(win::ERROR_NEGATIVE_SEEK);
    int32_t n = fs_write(f->ref, buffer, count, 0, static_cast<int32_t>(offset));
    if (n < 0) return last_error_or(VER_DISK_FULL);
    *done = n;
    return 0;
}

int64_t disk_size(void* file) { return fs_file_size(disk(file)->ref); }

int32_t disk_set_size(void* file, int64_t size) {
    DiskFile* f = disk(file);
    f->empty();
    if (size < 0 || size > INT32_MAX) return VER_DISK_FULL;
    return fs_set_size(f->ref, static_cast<int32_t>(size)) < 0 ? last_error_or(VER_DISK_FULL) : 0;
}

int32_t disk_flush(void* file) { return fs_flush(disk(file)->ref); }

int32_t disk_get_time(void* file, uint64_t* time) { return fs_get_file_time(disk(file)->ref, time); }

int32_t disk_set_time(void* file, uint64_t time) { return fs_set_file_time(disk(file)->ref, time); }

void disk_close(void* file) {
    fs_close(disk(file)->ref);
    delete disk(file);
}

const VerFileOps disk_ops = {disk_read_at, disk_write_at, disk_size,     disk_set_size,
                             disk_flush,   disk_get_time, disk_set_time, disk_close};

// --- the version resource ------------------------------------------------------------

int32_t format_version_code = 0;
int format_version_read = 0;

namespace {
void reset_process_state() {
    format_version_code = 0;
    format_version_read = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Sorting helpers for the free-space list.
bool by_offset(const VerHole& a, const VerHole& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
}

} // namespace

VerFile ver_fs_file(FileRef ref) { return VerFile{&disk_ops, new DiskFile{ref, {}, 0}, 0}; }

VerFile ver_memory_file(std::vector<uint8_t>* bytes) { return VerFile{&memory_ops, bytes, 1}; }

int32_t ver_read_exact(const VerFile& file, int64_t offset, void* buffer, int32_t count) {
    int32_t done = 0;
    int32_t rc = file.ops->read_at(file.file, offset, buffer, count, &done);
    if (rc != 0) return rc;
    return done == count ? 0 : VER_READ_FAILED;
}

int32_t ver_write_all(const VerFile& file, int64_t offset, const void* buffer, int32_t count) {
    int32_t done = 0;
    int32_t rc = file.ops->write_at(file.file, offset, buffer, count, &done);
    if (rc != 0) return rc;
    return done == count ? 0 : VER_DISK_FULL;
}

void ver_header_decode(const uint8_t* b, VerHeader* h) { VER_HEADER_LAYOUT.decode(b, *h); }

void ver_header_encode(const VerHeader& h, uint8_t* b) {
    std::memset(b, 0, VER_HEADER_SIZE);
    VER_HEADER_LAYOUT.encode(h, b);
}

void ver_entry_decode(const uint8_t* b, VerEntry* e) { VER_ENTRY_LAYOUT.decode(b, *e); }

void ver_entry_encode(const VerEntry& e, uint8_t* b) {
    std::memset(b, 0, VER_ENTRY_SIZE);
    VerEntry stored = e;
    stored.flags = 0;
    VER_ENTRY_LAYOUT.encode(stored, b);
}

int32_t ver_format_version() {
    if (!format_version_read) {
        win::HRSRC found = win::FindResourceA(nullptr, win::MAKEINTRESOURCEA(1), win::MAKEINTRESOURCEA(260));
        win::HGLOBAL data = found ? win::LoadResource(nullptr, found) : nullptr;
        auto* bytes = data ? static_cast<const uint8_t*>(win::LockResource(data)) : nullptr;
        if (!bytes || win::SizeofResource(nullptr, found) < 4) syserr_fatal("%s, %d", "version", 557);
        format_version_code = static_cast<int32_t>(get_le32(bytes));
        format_version_read = 1;
    }
    return format_version_code;
}

int32_t ver_exe_overlay_offset(const VerFile& file) {
    uint8_t head[VER_PROGRAM_HEAD_SIZE];
    if (ver_read_exact(file, 0, head, VER_PROGRAM_HEAD_SIZE) != 0) return 0;
    if (head[0] == 'M' && head[1] == 'Z') return VER_PROGRAM_HEAD_LAYOUT.read(head).overlay;
    if (std::memcmp(head, "\x7f" "ELF", 4) != 0) return 0;
    const int64_t size = file.ops->size(file.file);
    uint8_t trailer[VER_TRAILER_SIZE];
    if (size < 64 + VER_TRAILER_SIZE || ver_read_exact(file, size - VER_TRAILER_SIZE, trailer, VER_TRAILER_SIZE) != 0)
        return 0;
    if (std::memcmp(trailer, VER_TRAILER_TEXT, 8) != 0) return 0;
    // The piece lies after the program's headers and leaves room for its own signature
    // block and header before the trailer; any other base is no place for a piece, and
    // the container found there is refused as damaged (-1). Offsets inside the piece are
    // held to lie after its header by the reading of its directory.
    const int64_t base = VER_TRAILER_LAYOUT.read(trailer).base;
    if (base < 64 || base + VER_HEADER_AT + VER_HEADER_SIZE > size - VER_TRAILER_SIZE) return -1;
    return static_cast<int32_t>(base);
}

int32_t ver_exe_overlay_offset_of(Fsp spec) {
    FileRef ref = fs_open(spec, FS_MODE_READ_ONLY);
    if (!fs_is_open(ref)) return 0;
    VerFile file = ver_fs_file(ref);
    int32_t offset = ver_exe_overlay_offset(file);
    file.ops->close(file.file);
    return offset;
}

int32_t ver_check_format_code(int32_t stored, int32_t expected) {
    if (stored == expected) return 0;
    if (stored < 0 && stored < expected) return VER_TOO_NEW;
    return VER_TOO_OLD;
}

int32_t ver_header_io(int mode, const VerFile* file, int32_t base, uint32_t* magic, int32_t* version,
                      int32_t expected_format, int32_t* format) {
    uint8_t block[VER_SIGNATURE_SIZE];
    if (mode != 0) {
        if (*magic == VER_MAGIC_ANY) return 0;
        VER_SIGNATURE_LAYOUT.encode({*magic, ~*magic, *version, *format}, block);
        int32_t rc = ver_write_all(*file, base, block, VER_SIGNATURE_SIZE);
        return rc == VER_READ_FAILED ? VER_DISK_FULL : rc;
    }
    int32_t done = 0;
    int32_t rc = file->ops->read_at(file->file, base, block, VER_SIGNATURE_SIZE, &done);
    if (rc != 0) return rc;
    if (done < VER_SIGNATURE_SIZE) return VER_DAMAGED;
    const VerSignature signature = VER_SIGNATURE_LAYOUT.read(block);
    const uint32_t first = signature.magic;
    if (signature.check != ~first) {
        if (std::memcmp(block, "Copyrigh", 8) == 0) return VER_OTHER_PLATFORM;
        return VER_DAMAGED;
    }
    const int32_t stored_format = signature.format;
    if (*magic != VER_MAGIC_ANY) {
        if (first != *magic) return VER_WRONG_KIND;
        rc = ver_check_format_code(stored_format, expected_format);
        if (rc != 0) return rc;
    }
    *magic = first;
    *version = signature.version;
    *format = stored_format;
    return 0;
}

int32_t ver_header_callback(int mode, const VerFile* file, int32_t* header_offset, uint32_t* magic,
                            int32_t* format) {
    int32_t expected = *magic == VER_MAGIC_RECORDS ? VER_FORMAT_RECORDS : VER_FORMAT_OTHERS;
    int32_t base = 0;
    if (file) {
        if (mode == 2) {
            int64_t size = file->ops->size(file->file);
            if (size < 0 || size > INT32_MAX - 4096) return VER_DAMAGED;
            base = static_cast<int32_t>(size);
        } else {
            base = ver_exe_overlay_offset(*file);
            if (base < 0) return VER_DAMAGED;
        }
    }
    *header_offset = base + VER_HEADER_AT;
    if (!file) return 0;
    if (mode != 0) *format = expected;
    int32_t version = mode == 0 ? 0 : ver_format_version();
    return ver_header_io(mode, file, base, magic, &version, expected, format);
}

void ver_new_directory(int32_t header_offset, VerDirectory* dir) {
    *dir = VerDirectory{};
    dir->header.version = 4;
    dir->base = header_offset - VER_HEADER_AT;
    dir->length = header_offset + VER_HEADER_SIZE;
    dir->header.end_offset = dir->length;
    dir->last_index = -1;
}

int32_t ver_read_directory(const VerFile& file, int32_t header_offset, int64_t file_size, VerDirectory* dir) {
    ver_new_directory(header_offset, dir);
    uint8_t raw[VER_HEADER_SIZE];
    int32_t rc = ver_read_exact(file, header_offset, raw, VER_HEADER_SIZE);
    if (rc != 0) return rc;
    VerHeader h;
    ver_header_decode(raw, &h);
    if (h.version < 2) return VER_TOO_OLD;
    if (h.version > 4) return VER_TOO_NEW;
    // Every sum is worked out in 64 bits so that hostile values cannot wrap around.
    const int64_t data_start = static_cast<int64_t>(header_offset) + VER_HEADER_SIZE;
    const int64_t end = h.end_offset;
    const int64_t entry_size = h.version == 2 ? VER_V2_ENTRY_SIZE : VER_ENTRY_SIZE;
    if (h.must_be_zero != 0 || h.dir_size < 0 || h.dir_count < 0 || h.data_size < 0) return VER_DAMAGED;
    if (end < data_start || end > file_size) return VER_DAMAGED;
    if (entry_size * h.dir_count > h.dir_size) return VER_DAMAGED;
    int64_t dir_at;
    if (h.version < 4) {
        if (end != static_cast<int64_t>(h.data_size) + h.dir_size + data_start) return VER_DAMAGED;
        dir_at = data_start + h.data_size;
    } else {
        if (h.dir_offset < 0) return VER_DAMAGED;
        if (static_cast<int64_t>(h.dir_offset) + h.dir_size > end) return VER_DAMAGED;
        if (h.dir_size > 0 && h.dir_offset < data_start) return VER_DAMAGED;
        dir_at = h.dir_offset;
    }
    const int direct = (h.flags & VER_FLAG_DIRECT) != 0;
    if (direct && h.version < 3) return VER_DAMAGED;
    // The directory is read as a whole, except for the spare room after its entries.
    const int64_t used = entry_size * h.dir_count;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(used)]);
    if (used > 0) {
        rc = ver_read_exact(file, dir_at, bytes.get(), static_cast<int32_t>(used));
        if (rc != 0) return rc == VER_READ_FAILED ? VER_DAMAGED : rc;
    }
    dir->entries.resize(static_cast<size_t>(h.dir_count));
    VerEntry* entries = dir->entries.data();
    // Numbers must rise from entry to entry; below every 16-bit number at first.
    int32_t previous = INT32_MIN;
    for (int32_t i = 0; i < h.dir_count; ++i) {
        const uint8_t* p = bytes.get() + entry_size * i;
        // Decoded into a local and checked there before it is stored: the loop runs once
        // for every record of the file when it opens. The directory keeps no stored flags.
        VerEntry e{};
        if (h.version == 2) {
            VER_V2_ENTRY_LAYOUT.decode(p, e);
            const int64_t at = static_cast<int64_t>(e.offset) + dir->base;
            e.offset = at < INT32_MIN || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
        } else {
            ver_entry_decode(p, &e);
        }
        e.flags = 0;
        // Every entry, also of a directly indexed directory, must lie inside the container.
        if (e.offset < 0 || e.size < 0 || static_cast<int64_t>(e.offset) + e.size > end) return VER_DAMAGED;
        if (e.size > 0 && e.offset < data_start) return VER_DAMAGED;
        if (!direct) {
            const int32_t n = static_cast<int16_t>(e.number);
            if (n == 0 || n <= previous) return VER_DAMAGED;
            previous = n;
        }
        entries[i] = e;
    }
    const int32_t stored_dir_size = h.dir_size;
    if (h.version < 4) {
        h.version = 4;
        h.dir_offset = static_cast<int32_t>(dir_at);
        if (entry_size != VER_ENTRY_SIZE) h.dir_size = VER_ENTRY_SIZE * h.dir_count;
    }
    dir->header = h;
    dir->length = static_cast<int32_t>(end);
    dir->capacity = h.dir_size;
    dir->place = stored_dir_size > 0 ? h.dir_offset : 0;
    dir->place_size = dir->place > 0 ? stored_dir_size : 0;
    return 0;
}

std::vector<uint8_t> ver_encode_directory(const VerDirectory& dir, int32_t bytes) {
    const int direct = (dir.header.flags & VER_FLAG_DIRECT) != 0;
    size_t count = dir.entries.size() + (direct ? 1 : 0);
    std::vector<uint8_t> out(std::max<size_t>(count * VER_ENTRY_SIZE, bytes > 0 ? static_cast<size_t>(bytes) : 0));
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        VerEntry e = dir.entries[i];
        if (direct) e.number = 0;
        ver_entry_encode(e, out.data() + i * VER_ENTRY_SIZE);
    }
    if (direct) ver_entry_encode(VerEntry{0, 0, dir.header.end_offset, 0}, out.data() + dir.entries.size() * VER_ENTRY_SIZE);
    return out;
}

int32_t ver_find(VerDirectory* dir, uint16_t number) {
    const int16_t n = static_cast<int16_t>(number);
    const int32_t count = static_cast<int32_t>(dir->entries.size());
    auto number_at = [dir](int32_t i) { return static_cast<int16_t>(dir->entries[static_cast<size_t>(i)].number); };
    // Next to the entry found last: records are mostly read in order, and written or
    // deleted next to the one before. The entry there or its neighbour toward the number
    // is the one, or the number falls between them and has no entry.
    if (const int32_t last = dir->last_index; last >= 0 && last < count) {
        const int16_t at = number_at(last);
        if (at == n) return last;
        const bool after = at < n;
        const int32_t side = after ? last + 1 : last - 1;
        if (side < 0 || side >= count) return after ? ~count : ~0;
        const int16_t beside = number_at(side);
        if (beside == n) {
            dir->last_index = side;
            return side;
        }
        if ((beside > n) == after) return after ? ~side : ~last;
    }
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        // In a dense run of numbers the entry sits exactly as far away as the numbers are.
        int32_t guess = mid + (n - number_at(mid));
        if (guess >= low && guess <= high && number_at(guess) == n) mid = guess;
        int16_t at = number_at(mid);
        if (at == n) {
            dir->last_index = mid;
            return mid;
        }
        if (at < n) low = mid + 1;
        else high = mid - 1;
    }
    return ~low;
}

VerEntry* ver_entry_of(VerDirectory* dir, uint16_t number) {
    if (dir->header.flags & VER_FLAG_DIRECT) {
        // Only records 1..count exist; the sentinel and anything past it are not records.
        int16_t n = static_cast<int16_t>(number);
        if (n < 1 || n > static_cast<int32_t>(dir->entries.size())) return nullptr;
        return &dir->entries[static_cast<size_t>(n - 1)];
    }
    if (number == 0) return nullptr;
    // Records are mostly looked up in order: the entry after the one found last is tried
    // before any search.
    if (const size_t next = static_cast<size_t>(dir->last_index + 1); next > 0 && next < dir->entries.size() &&
                                                                     dir->entries[next].number == number) {
        dir->last_index = static_cast<int32_t>(next);
        return &dir->entries[next];
    }
    int32_t i = ver_find(dir, number);
    return i >= 0 ? &dir->entries[static_cast<size_t>(i)] : nullptr;
}

namespace {

// The first number from n on, going by step, that has no entry; 0 when there is none.
uint16_t first_free_number(VerDirectory* dir, int32_t n, int32_t step) {
    int32_t i = ver_find(dir, static_cast<uint16_t>(n));
    const int32_t count = static_cast<int32_t>(dir->entries.size());
    // The search for the free number, which the new record's entry begins with, starts
    // next to where it goes.
    if (i < 0) {
        if (count > 0) dir->last_index = std::min(~i, count - 1);
        return static_cast<uint16_t>(n);
    }
    // The entries are in the order of their numbers: the taken numbers from n on are the
    // run of entries next to n's whose numbers go on by one step. The entry k steps away
    // holds n + k steps exactly while the run lasts, so its end is found by halving.
    auto in_run = [&](int32_t k) {
        return static_cast<int16_t>(dir->entries[static_cast<size_t>(i + k * step)].number) == n + k * step;
    };
    int32_t in = 0;                                   // in the run
    int32_t out = (step > 0 ? count - 1 - i : i) + 1;  // past it, or past the entries
    while (out - in > 1) {
        const int32_t k = in + (out - in) / 2;
        if (in_run(k)) in = k;
        else out = k;
    }
    dir->last_index = i + in * step;
    n += (in + 1) * step;
    return n < INT16_MIN || n > INT16_MAX ? 0 : static_cast<uint16_t>(n);
}

} // namespace

uint16_t ver_free_number(VerDirectory* dir, uint16_t number) {
    int32_t n = static_cast<int16_t>(number);
    const int32_t step = n < 0 ? -1 : 1;
    if (n == 0) n = 1;
    if (n > 0 && dir->free_from == n && dir->free_known) return dir->free_number;
    const uint16_t answer = first_free_number(dir, n, step);
    if (n > 0 && answer != 0) {
        dir->free_from = static_cast<uint16_t>(n);
        dir->free_number = answer;
        dir->free_known = 1;
    }
    return answer;
}

int32_t ver_store_entry(VerDirectory* dir, const VerEntry& entry, int* directory_grew) {
    return ver_store_entry_at(dir, ver_find(dir, entry.number), entry, directory_grew);
}

int32_t ver_store_entry_at(VerDirectory* dir, int32_t i, const VerEntry& entry, int* directory_grew) {
    *directory_grew = 0;
    if (dir->header.flags & VER_FLAG_DIRECT) return VER_FIXED_DIRECTORY;
    if (i >= 0) {
        dir->entries[static_cast<size_t>(i)] = entry;
        return 0;
    }
    const int32_t count = static_cast<int32_t>(dir->entries.size());
    if (VER_ENTRY_SIZE * (count + 1) > dir->capacity) {
        dir->capacity = VER_ENTRY_SIZE * (count + 1) + 512;
        *directory_grew = 1;
    }
    dir->entries.insert(dir->entries.begin() + ~i, entry);
    dir->last_index = ~i;  // the new entry is the next one looked for
    // The free number taken, the next one lies past it: the number after it when the
    // entry after the new one holds another.
    if (entry.number == dir->free_number) {
        const int32_t after = ~i + 1;
        const int16_t next = static_cast<int16_t>(static_cast<int16_t>(entry.number) + 1);
        dir->free_known = next > 0 && (after > count ||
                                       static_cast<int16_t>(dir->entries[static_cast<size_t>(after)].number) != next);
        dir->free_number = static_cast<uint16_t>(next);
    }
    return 0;
}

int32_t ver_remove_entry(VerDirectory* dir, uint16_t number) {
    if (dir->header.flags & VER_FLAG_DIRECT) return VER_FIXED_DIRECTORY;
    if (const int32_t i = ver_find(dir, number); i >= 0) ver_remove_entry_at(dir, i);
    return 0;
}

void ver_remove_entry_at(VerDirectory* dir, int32_t i) {
    // A number that goes from the taken run after the remembered start is the first free
    // one from there.
    const int16_t gone = static_cast<int16_t>(dir->entries[static_cast<size_t>(i)].number);
    if (dir->free_from != 0 && gone >= static_cast<int16_t>(dir->free_from) &&
        (gone < static_cast<int16_t>(dir->free_number) || (gone == static_cast<int16_t>(dir->free_number) && !dir->free_known))) {
        dir->free_number = static_cast<uint16_t>(gone);
        dir->free_known = 1;
    }
    dir->entries.erase(dir->entries.begin() + i);
    // The entries on either side of the one that went are the next ones looked for.
    dir->last_index = i > 0 ? i - 1 : 0;
}

void ver_rebuild_holes(VerDirectory* dir, VerHole extra) {
    std::vector<VerHole> extents;
    extents.reserve(dir->entries.size() + 4);
    for (const VerEntry& e : dir->entries)
        if (e.size > 0) extents.push_back({e.offset, e.size});
    if (dir->place > 0 && dir->place_size > 0) extents.push_back({dir->place, dir->place_size});
    if (extra.size > 0) extents.push_back(extra);
    extents.push_back({0, dir->base + VER_HEADER_AT + VER_HEADER_SIZE});
    extents.push_back({dir->length, 1});
    std::sort(extents.begin(), extents.end(), by_offset);
    dir->holes.clear();
    int64_t covered = 0;
    for (const VerHole& x : extents) {
        if (x.offset > covered) dir->holes.push_back({static_cast<int32_t>(covered), static_cast<int32_t>(x.offset - covered)});
        covered = std::max<int64_t>(covered, static_cast<int64_t>(x.offset) + x.size);
    }
    std::stable_sort(dir->holes.begin(), dir->holes.end(), [](const VerHole& a, const VerHole& b) {
        return a.size != b.size ? a.size < b.size : a.offset < b.offset;
    });
    int64_t total = 0;
    for (const VerHole& h : dir->holes) total += h.size;
    dir->header.free_bytes = static_cast<int32_t>(total);
}

namespace {

// Inserts before the first hole at least as large, so a new hole comes before older
// holes of the same size.
void insert_by_size(VerDirectory* dir, VerHole hole) {
    auto at = std::find_if(dir->holes.begin(), dir->holes.end(), [&](const VerHole& h) { return h.size >= hole.size; });
    dir->holes.insert(at, hole);
}

} // namespace

int32_t ver_take_hole(VerDirectory* dir, int32_t size) {
    for (size_t i = 0; i < dir->holes.size(); ++i) {
        VerHole h = dir->holes[i];
        if (h.size < size) continue;
        dir->header.free_bytes -= size;
        const auto taken = dir->holes.begin() + static_cast<ptrdiff_t>(i);
        if (h.size == size) {
            dir->holes.erase(taken);
            return h.offset;
        }
        // The rest is smaller than the hole, so it goes before every later hole: at the
        // first hole as large as it, else in the hole's own place. The holes between
        // move up one into the place of the hole taken.
        const VerHole rest{h.offset + size, h.size - size};
        const auto at = std::find_if(dir->holes.begin(), taken, [&](const VerHole& x) { return x.size >= rest.size; });
        std::copy_backward(at, taken, taken + 1);
        *at = rest;
        return h.offset;
    }
    return -1;
}

void ver_give_back(VerDirectory* dir, VerHole extent) {
    if (extent.size <= 0) return;
    dir->header.free_bytes += extent.size;
    // Each pass takes in every hole that touches the extent and keeps the others in
    // their order; a pass that took one in is followed by another, as the grown extent
    // may touch a hole it passed.
    for (bool merged = true; merged;) {
        merged = false;
        size_t kept = 0;
        for (size_t i = 0; i < dir->holes.size(); ++i) {
            const VerHole h = dir->holes[i];
            if (static_cast<int64_t>(h.offset) + h.size == extent.offset) {
                extent = {h.offset, h.size + extent.size};
                merged = true;
            } else if (static_cast<int64_t>(extent.offset) + extent.size == h.offset) {
                extent.size += h.size;
                merged = true;
            } else {
                dir->holes[kept++] = h;
            }
        }
        dir->holes.resize(kept);
    }
    insert_by_size(dir, extent);
}

MemHandle ver_copy_table_block(MemHandle block, int32_t n) {
    uint32_t size = mem_size(block);
    if (n < 0 || (static_cast<uint64_t>(n) + 2) * 4 > size) return nullptr;
    auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (!p) return nullptr;
    int64_t from = static_cast<int32_t>(get_le32(p + 4 * n));
    int64_t to = static_cast<int32_t>(get_le32(p + 4 * (n + 1)));
    MemHandle copy = nullptr;
    if (from >= 0 && to > from && to <= size) copy = mem_alloc_copy(p + from, static_cast<uint32_t>(to - from));
    win::GlobalUnlock(block);
    return copy;
}
