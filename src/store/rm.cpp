// The record manager.
#include "store/rm.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/trace.h"
#include "platform/win.h"

#include <algorithm>
#include <cstring>

namespace {

struct RmSlot {
    uint16_t flags;
    uint16_t slot;
    VerFile file;
    int32_t committed_length;
    int32_t logical_end;
    int32_t header_offset;
    VerHeaderCallback callback;
    uint32_t magic;
    int32_t format;
    int32_t allocation_unit;
    uint64_t file_time;
    VerDirectory dir;
};

// Table flags of a loaded record.
constexpr uint8_t ENTRY_CHANGED = 0x01;
constexpr uint8_t ENTRY_RESERVED = 0x02;
constexpr uint8_t ENTRY_IN_LRU = 0x04;

struct RecordCacheEntry {
    RecordId id;
    MemHandle block;
    uint8_t flags;
    uint8_t locks;
    uint16_t chain;
    uint16_t lru_next;  // toward the newest
    uint16_t lru_prev;  // toward the oldest
    int32_t counted;    // the bytes this record adds to the loaded bytes
};

constexpr int PRIMARY = 1024;
constexpr int OVERFLOW_STEP = 100;
constexpr int OVERFLOW_MAX = 4000;

RmSlot slots[RM_SLOT_COUNT + 1];
// Index 0 is unused; 1-1024 are the primary entries, 1025 and up the overflow entries.
std::vector<RecordCacheEntry> table;
int table_ready = 0;
uint16_t overflow_free = 0;  // free chain of overflow entries, through `chain`
uint16_t lru_head = 0, lru_tail = 0;
int32_t lru_count = 0, lru_limit = 500;
int32_t loaded_bytes = 0;
int32_t budget = 0;
int32_t last_error = 0;
int32_t (*cache_total)() = nullptr;
void (*cache_purge)(int32_t) = nullptr;
// The entry that lookup found or insert_entry made last: a record is mostly released
// right after it is loaded, and its entry is then found without a search. It is only a
// guess, checked against the id; 0 (never an entry) when there is none.
uint16_t recent = 0;

// Lets the memory discard a loaded record's block while it is unlocked (or not). The
// block is the table's own and valid, so its flags need not be asked first.
void set_discardable(MemHandle block, bool on) {
    win::GlobalReAlloc(block, 0, win::GMEM_MODIFY | win::GMEM_MOVEABLE | (on ? win::GMEM_DISCARDABLE : 0));
}

RmSlot* open_slot(int slot) {
    if (slot < 1 || slot > RM_SLOT_COUNT) return nullptr;
    return (slots[slot].flags & RM_OPEN) ? &slots[slot] : nullptr;
}

uint16_t primary_of(RecordId id) {
    return static_cast<uint16_t>((((rm_slot_of(id) - 1) * 64 + rm_number_of(id)) & 0x3FF) + 1);
}

[[gnu::always_inline]] inline uint16_t lookup(RecordId id) {
    if (!table_ready || id == 0) return 0;
    if (table[recent].id == id) return recent;
    for (uint16_t i = primary_of(id); i != 0; i = table[i].chain)
        if (table[i].id == id) return recent = i;
    return 0;
}

// Empties an entry field by field. An assignment of a whole empty entry may be made a
// string instruction (where the compiler takes a path for a rare one, as the purge of a
// listed record on every release once the list is full), which costs many times the
// stores.
inline void clear_entry(RecordCacheEntry& e) {
    e.id = 0, e.block = nullptr, e.counted = 0;
    e.flags = e.locks = 0;
    e.chain = e.lru_next = e.lru_prev = 0;
}

[[gnu::always_inline]] inline void lru_unlink(uint16_t i) {
    RecordCacheEntry& e = table[i];
    if (!(e.flags & ENTRY_IN_LRU)) return;
    if (e.lru_prev) table[e.lru_prev].lru_next = e.lru_next;
    else lru_head = e.lru_next;
    if (e.lru_next) table[e.lru_next].lru_prev = e.lru_prev;
    else lru_tail = e.lru_prev;
    e.lru_next = e.lru_prev = 0;
    e.flags &= static_cast<uint8_t>(~ENTRY_IN_LRU);
    --lru_count;
}

// remove_entry of an entry that is not a primary entry alone: a primary entry with a
// successor takes over the successor's contents, whose LRU neighbours are redirected; an
// overflow entry is unlinked from its chain and freed.
[[gnu::noinline]] void remove_chained_entry(uint16_t i, uint16_t p) {
    if (i == p) {
        uint16_t next = table[i].chain;
        table[i] = table[next];
        if (table[i].flags & ENTRY_IN_LRU) {
            if (table[i].lru_prev) table[table[i].lru_prev].lru_next = i;
            else lru_head = i;
            if (table[i].lru_next) table[table[i].lru_next].lru_prev = i;
            else lru_tail = i;
        }
        i = next;
    } else {
        uint16_t prev = p;
        while (table[prev].chain != i) prev = table[prev].chain;
        table[prev].chain = table[i].chain;
    }
    clear_entry(table[i]);
    table[i].chain = overflow_free;
    overflow_free = i;
}

// Unlinks an entry from the LRU list and from its chain.
inline void remove_entry(uint16_t i) {
    lru_unlink(i);
    const uint16_t p = primary_of(table[i].id);
    if (i == p && table[i].chain == 0) {
        clear_entry(table[i]);
        return;
    }
    remove_chained_entry(i, p);
}

// Frees a listed record's block and its entry.
void purge_entry(uint16_t i) {
    RecordCacheEntry& e = table[i];
    loaded_bytes -= e.counted;
    QL_INVARIANT(loaded_bytes >= 0, "the loaded bytes count only records still loaded");
    mem_free(e.block);
    remove_entry(i);
}

// Walks from the oldest listed record, freeing up to `count` records (0: all) of the
// slot (0: any) or until `bytes` are freed (0: no byte target). Answers the count freed.
int32_t lru_purge(int32_t count, int slot, int discarded_only, int32_t bytes) {
    int32_t purged = 0;
    int64_t freed = 0;
    uint16_t i = lru_head;
    while (i != 0) {
        uint16_t next = table[i].lru_next;
        RecordCacheEntry& e = table[i];
        bool skip = e.block == nullptr || (slot != 0 && rm_slot_of(e.id) != slot) ||
                    (discarded_only && !mem_is_discarded(e.block));
        if (!skip) {
            QL_INVARIANT(e.locks == 0, "the LRU list holds only unlocked records");
            freed += e.counted;
            // The successor of a removed primary entry moves into its place.
            uint16_t successor = e.chain;
            bool primary = i == primary_of(e.id);
            purge_entry(i);
            if (primary && successor && next == successor) next = i;
            ++purged;
            if (count != 0 && purged >= count) break;
            if (bytes != 0 && freed >= bytes) break;
        }
        i = next;
    }
    return purged;
}

// Lists the record of entry i as the newest.
void lru_append(uint16_t i) {
    if (table[i].flags & ENTRY_IN_LRU) return;
    if (lru_count > lru_limit) {
        // The purge may move the entry into the place of the primary entry it follows,
        // leaving its own place empty.
        const RecordId id = table[i].id;
        if (table[lru_head].block) purge_entry(lru_head);
        else lru_purge(1, 0, 0, 0);
        if (table[i].id != id) i = lookup(id);
        if (i == 0) return;
    }
    RecordCacheEntry& e = table[i];
    QL_INVARIANT(e.locks == 0, "only an unlocked record joins the LRU list");
    e.flags |= ENTRY_IN_LRU;
    e.lru_prev = lru_tail;
    e.lru_next = 0;
    if (lru_tail) table[lru_tail].lru_next = i;
    else lru_head = i;
    lru_tail = i;
    ++lru_count;
}

// insert_entry when the id's primary entry is taken: an overflow entry, made room for by
// growing the table or, at its largest, by purging listed records.
[[gnu::noinline]] uint16_t insert_overflow_entry(RecordId id) {
    for (;;) {
        uint16_t p = primary_of(id);
        uint16_t i = 0;
        if (table[p].id == 0 && table[p].block == nullptr && table[p].chain == 0) {
            i = p;
        } else if (overflow_free) {
            i = overflow_free;
            overflow_free = table[i].chain;
        } else if (table.size() < static_cast<size_t>(PRIMARY + 1 + OVERFLOW_MAX)) {
            size_t old = table.size();
            table.resize(std::min<size_t>(old + OVERFLOW_STEP, PRIMARY + 1 + OVERFLOW_MAX));
            for (size_t k = table.size() - 1; k > old; --k) {
                table[k].chain = overflow_free;
                overflow_free = static_cast<uint16_t>(k);
            }
            i = static_cast<uint16_t>(old);
        }
        if (i != 0) {
            clear_entry(table[i]);
            table[i].id = id;
            if (i != p) {
                table[i].chain = table[p].chain;
                table[p].chain = i;
            }
            return recent = i;
        }
        if (lru_purge(0, 0, 1, 0) == 0 && lru_purge(1, 0, 0, 0) == 0) return 0;
    }
}

// A free table entry for the id, linked in; 0 when none can be had.
inline uint16_t insert_entry(RecordId id) {
    const uint16_t p = primary_of(id);
    RecordCacheEntry& e = table[p];
    if (e.id != 0 || e.block != nullptr || e.chain != 0) return insert_overflow_entry(id);
    clear_entry(e);
    e.id = id;
    return recent = p;
}

int32_t round_up(int64_t value, int32_t unit) {
    int64_t r = (value + unit - 1) / unit * unit;
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

// Grows (or shrinks) the logical end; the physical file grows in allocation units.
int32_t grow_end(RmSlot* s, int64_t growth) {
    if (s->flags & RM_READ_ONLY) return 0;
    int64_t end = std::max<int64_t>(s->committed_length, static_cast<int64_t>(s->logical_end) + growth);
    if (end > INT32_MAX) return VER_DISK_FULL;
    // A file that holds no committed container yet stays as it is until its first commit
    // writes one: a run that ends before that leaves no half-made file behind.
    int64_t physical = s->file.ops->size(s->file.file);
    if (physical < end && (s->committed_length > 0 || (s->flags & RM_COMMITTED))) {
        int32_t rc = s->file.ops->set_size(s->file.file, round_up(end, s->allocation_unit));
        if (rc != 0) return rc;
    }
    s->logical_end = static_cast<int32_t>(end);
    return 0;
}


// Stores a directory entry where ver_find answered `at`. A directory that outgrows its
// place leaves it: only a place taken since the last commit is held, and it is free
// again at once.
int32_t store_entry(RmSlot* s, int32_t at, const VerEntry& entry) {
    int grew = 0;
    int32_t rc = ver_store_entry_at(&s->dir, at, entry, &grew);
    if (rc != 0) return rc;
    if (grew && s->dir.place > 0 && !(s->flags & RM_READ_ONLY)) {
        ver_give_back(&s->dir, {s->dir.place, s->dir.place_size});
        s->dir.place = 0;
        s->dir.place_size = 0;
    }
    return 0;
}

// Places a record of n bytes in an indexed directory, where ver_find answered `at` for
// its number: takes or reuses space, writes the block's data when asked to (or in
// write-through slots), and stores the directory entry. Nothing here changes the entries
// before the entry is stored, so `at` holds throughout. The block is locked only to be
// written through; it is none when only space is reserved.
int32_t place(RmSlot* s, uint16_t number, int32_t at, int32_t n, MemHandle block, int reserving, uint16_t table_index) {
    VerEntry* found = number != 0 && at >= 0 ? &s->dir.entries[static_cast<size_t>(at)] : nullptr;
    VerEntry old = found ? *found : VerEntry{number, 0, 0, 0};
    const bool writable = !(s->flags & RM_READ_ONLY);
    const bool owns = (old.flags & VER_ENTRY_PLACED) || (s->flags & RM_OWN_SPACE);
    int32_t offset = 0;
    bool taken = false;
    if (n > 0 && writable) {
        if (owns && old.size > 0 && n == old.size) {
            offset = old.offset;
        } else {
            offset = ver_take_hole(&s->dir, n);
            if (offset < 0) {
                offset = s->logical_end;
                int32_t rc = grow_end(s, n);
                if (rc != 0) return rc;
            }
            taken = true;
        }
    }
    if (reserving) {
        if (table_index) table[table_index].flags |= ENTRY_RESERVED;
    } else if (writable && n > 0) {
        if (s->flags & RM_WRITE_THROUGH) {
            const auto* data = static_cast<const uint8_t*>(win::GlobalLock(block));
            int32_t rc = ver_write_all(s->file, offset, data, n);
            win::GlobalUnlock(block);
            if (rc != 0) {
                if (taken) ver_give_back(&s->dir, {offset, n});
                return rc;
            }
        } else if (table_index) {
            table[table_index].flags |= ENTRY_CHANGED;
        }
    } else if (table_index) {
        // A read-only slot keeps the change in memory only: this is how a piece is
        // changed while it runs, without ever touching its file.
        table[table_index].flags |= ENTRY_CHANGED;
    }
    if (writable && offset > 0 && static_cast<int64_t>(offset) + n > s->logical_end) {
        int32_t rc = grow_end(s, static_cast<int64_t>(offset) + n - s->logical_end);
        if (rc != 0) return rc;
    }
    // Space owned since the last commit is free again at once; committed space stays in
    // use until the next commit rebuilds the free-space list.
    if (writable && owns && old.size > 0 && (n == 0 || offset != old.offset)) ver_give_back(&s->dir, {old.offset, old.size});
    const VerEntry entry{number, VER_ENTRY_PLACED, offset, n};
    // An entry that is there is rewritten where it is: the directory keeps its size.
    if (at >= 0) {
        s->dir.entries[static_cast<size_t>(at)] = entry;
        return 0;
    }
    return store_entry(s, at, entry);
}

} // namespace

// --- set-up --------------------------------------------------------------------------

int rm_init() {
    table.assign(PRIMARY + 1, RecordCacheEntry{});
    table_ready = 1;
    overflow_free = 0;
    lru_head = lru_tail = 0;
    recent = 0;
    lru_count = 0;
    lru_limit = 500;
    loaded_bytes = 0;
    budget = mem_budget();
    last_error = 0;
    return 1;
}

int rm_is_ready() { return table_ready; }

void rm_set_cache_hooks(int32_t (*total_bytes)(), void (*purge)(int32_t bytes)) {
    cache_total = total_bytes;
    cache_purge = purge;
}

void rm_set_budget(int32_t bytes) { budget = bytes; }
int32_t rm_get_budget() { return budget; }

int32_t rm_last_error() { return last_error; }

void rm_clear_last_error() { last_error = 0; }

// --- opening and closing -------------------------------------------------------------

namespace {

// No header was ever written: the header bytes are zero (or missing) and the signature
// block is zero or begins with the expected magic (its write may have been cut short).
bool never_committed(const VerFile& file, int64_t size, uint32_t magic) {
    if (size == 0) return true;
    if (size > 1 << 20) return false;
    std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(size, VER_HEADER_AT + VER_HEADER_SIZE)));
    if (ver_read_exact(file, 0, head.data(), static_cast<int32_t>(head.size())) != 0) return false;
    auto zero = [&](size_t from, size_t to) {
        for (size_t i = from; i < std::min(to, head.size()); ++i)
            if (head[i] != 0) return false;
        return true;
    };
    const bool own_magic = head.size() >= 4 && get_le32(head.data()) == magic;
    return (own_magic || zero(0, VER_SIGNATURE_SIZE)) && zero(VER_HEADER_AT, VER_HEADER_AT + VER_HEADER_SIZE);
}

int32_t open_on(VerFile file, int created, Fsp spec, int slot, int mode, VerHeaderCallback callback,
                uint32_t magic, int allow_empty, int read_only) {
    auto fail = [&](int32_t rc) {
        file.ops->close(file.file);
        // Removing what a failed step left behind; its own failure is the one answered.
        if (created && spec) ignore_result(fs_delete(spec));
        if (slot >= 1 && slot <= RM_SLOT_COUNT) slots[slot] = RmSlot{};
        last_error = rc;
        return rc;
    };
    if (slot < 1 || slot > RM_SLOT_COUNT || !table_ready) return fail(RM_NO_MEMORY);
    // A slot still in use is closed first, so that none of its records stay behind.
    // Closing after a failure; that failure is the one answered.
    ignore_result(rm_close_file(slot));
    RmSlot* s = &slots[slot];
    *s = RmSlot{};
    int64_t size = file.ops->size(file.file);
    if (size < 0) return fail(VER_READ_FAILED);
    // Offsets are 32-bit in the format: a larger file cannot be a record file.
    if (size > INT32_MAX) return fail(VER_DAMAGED);
    s->committed_length = static_cast<int32_t>(size);
    s->allocation_unit = 4096;
    file.ops->get_time(file.file, &s->file_time);
    int32_t header_offset = 0, format = 0;
    uint32_t found_magic = magic;
    int32_t rc = callback(0, &file, &header_offset, &found_magic, &format);
    // A writable file that never completed its first commit (a crash while it was being
    // created leaves zeros, perhaps after the signature block) holds no records: the slot
    // begins as a new container over it.
    const bool fresh = allow_empty && !read_only && never_committed(file, size, magic);
    if (rc != 0 && !(allow_empty && (size == 0 || fresh))) return fail(rc);
    // A file that held bytes keeps them until a commit writes over it: the records file's
    // owner sets such a file aside before it writes anything.
    const bool found_blank = fresh && size > 0;
    if (rc != 0 || fresh) {
        found_magic = magic;
        format = magic == VER_MAGIC_RECORDS ? VER_FORMAT_RECORDS : VER_FORMAT_OTHERS;
        header_offset = VER_HEADER_AT;
        size = 0;
    }
    s->flags = RM_OPEN;
    if (read_only) s->flags |= RM_READ_ONLY;
    if (found_blank) s->flags |= RM_FOUND_BLANK;
    if (mode & RM_MODE_WRITE_THROUGH) s->flags |= RM_WRITE_THROUGH;
    if (mode & RM_MODE_OWN_SPACE) s->flags |= RM_OWN_SPACE;
    s->file = file;
    s->slot = static_cast<uint16_t>(slot);
    s->callback = callback;
    s->magic = found_magic;
    s->format = format;
    s->header_offset = header_offset;
    s->logical_end = s->committed_length;
    if (size > 0) {
        rc = ver_read_directory(file, header_offset, size, &s->dir);
        if (rc != 0) return fail(rc);
        s->committed_length = s->dir.length;
        s->logical_end = s->dir.length;
        if (!read_only) {
            // The directory moves at the next commit; where it was read stays in use.
            VerHole read_place{s->dir.place, s->dir.place_size};
            s->dir.place = 0;
            s->dir.place_size = 0;
            ver_rebuild_holes(&s->dir, read_place);
        }
    } else if (!read_only) {
        ver_new_directory(header_offset, &s->dir);
        s->flags |= RM_CHANGED;
        s->committed_length = 0;
        if (found_blank) {
            s->logical_end = header_offset + VER_HEADER_SIZE;
        } else {
            rc = grow_end(s, header_offset + VER_HEADER_SIZE);
            if (rc != 0) return fail(rc);
        }
    } else {
        return fail(VER_DAMAGED);
    }
    last_error = 0;
    return 0;
}

bool has_exe_extension(Fsp spec) {
    char ext[4] = {};
    fsp_get_ext(spec, ext);
    return (ext[0] | 0x20) == 'e' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'e' && ext[3] == 0;
}

} // namespace

int32_t rm_open_file(Fsp spec, int slot, int mode, VerHeaderCallback callback, uint32_t magic, int allow_empty) {
    last_error = 0;
    const bool write = (mode & RM_MODE_WRITE) && !has_exe_extension(spec);
    fs_take_last_error();
    FileRef ref = fs_open(spec, write ? FS_MODE_READ_WRITE : FS_MODE_READ_ONLY);
    int created = 0;
    if (!fs_is_open(ref)) {
        int error = fs_take_last_error();
        // Only a file that does not exist is created; an existing file that failed to
        // open (sharing, permission) is never replaced or truncated.
        if (write && error == static_cast<int>(win::ERROR_FILE_NOT_FOUND)) {
            trace(TraceChannel::store, "open %d: no file, it is made", slot);
            error = fs_create_new_file(spec);
            if (error == 0) {
                created = 1;
                ref = fs_open(spec, FS_MODE_READ_WRITE);
                if (!fs_is_open(ref)) error = fs_take_last_error();
            }
        }
        if (!fs_is_open(ref)) {
            // Removing what a failed step left behind; its own failure is the one answered.
            if (created) ignore_result(fs_delete(spec));
            return last_error = error != 0 ? error : static_cast<int32_t>(win::ERROR_FILE_NOT_FOUND);
        }
    }
    return open_on(ver_fs_file(ref), created, spec, slot, mode, callback, magic, allow_empty, !write);
}

int32_t rm_open_on_file(VerFile file, int slot, int mode, VerHeaderCallback callback, uint32_t magic, int allow_empty,
                        int read_only) {
    last_error = 0;
    return open_on(file, 0, nullptr, slot, mode, callback, magic, allow_empty, read_only);
}

int32_t rm_open_memory(std::vector<uint8_t>* image, int slot, int mode, VerHeaderCallback callback, uint32_t magic,
                       int allow_empty) {
    last_error = 0;
    return open_on(ver_memory_file(image), 0, nullptr, slot, mode, callback, magic, allow_empty,
                   !(mode & RM_MODE_WRITE));
}

namespace {

void drop_slot_records(int slot, int only_unlocked_unchanged) {
    if (!table_ready) return;
    for (size_t i = 1; i < table.size(); ++i) {
        RecordCacheEntry& e = table[i];
        if (e.id == 0 || rm_slot_of(e.id) != slot) continue;
        if (only_unlocked_unchanged && (e.locks != 0 || (e.flags & (ENTRY_CHANGED | ENTRY_RESERVED)))) continue;
        purge_entry(static_cast<uint16_t>(i));
        // The successor of a primary entry moved into this index: look at it again.
        if (table[i].id != 0) --i;
    }
}

} // namespace

int32_t rm_close_file(int slot) {
    RmSlot* s = open_slot(slot);
    if (!s) return 0;
    drop_slot_records(slot, 0);
    int32_t rc = 0;
    const bool found_untouched = (s->flags & RM_FOUND_BLANK) && !(s->flags & RM_COMMITTED);
    if (!(s->flags & RM_READ_ONLY)) {
        // Uncommitted growth is cut off, but never the bytes of a file found blank;
        // an unchanged file keeps its old time.
        if (!found_untouched) rc = s->file.ops->set_size(s->file.file, s->committed_length);
        if (!(s->flags & RM_COMMITTED)) s->file.ops->set_time(s->file.file, s->file_time);
    }
    s->file.ops->close(s->file.file);
    *s = RmSlot{};
    return rc;
}

void rm_close_all() {
    // Every slot is closed either way; a failed final truncation only leaves a file longer.
    for (int slot = 1; slot <= RM_SLOT_COUNT; ++slot) ignore_result(rm_close_file(slot));
    table.clear();
    table.shrink_to_fit();
    table_ready = 0;
    lru_head = lru_tail = 0;
    recent = 0;
    lru_count = 0;
    overflow_free = 0;
    loaded_bytes = 0;
}

// --- loading and releasing -------------------------------------------------------------

namespace {

// rm_load_record of a record that has a table entry. Answers 1 with the answer in *out
// when the entry decides it (its block locked once more, or none); 0 when the block was
// discarded and the entry is gone, so that the record is read again.
[[gnu::noinline]] int load_from_entry(uint16_t i, MemHandle* out) {
    RecordCacheEntry& e = table[i];
    lru_unlink(i);
    *out = nullptr;
    if (e.block && !mem_is_discarded(e.block)) {
        if (e.locks == 255) {
            last_error = RM_NO_MEMORY;
            return 1;
        }
        if (e.locks == 0 && !(e.flags & ENTRY_CHANGED)) set_discardable(e.block, false);
        ++e.locks;
        *out = e.block;
        return 1;
    }
    if (e.locks != 0 || (e.flags & (ENTRY_CHANGED | ENTRY_RESERVED)) || e.block == nullptr) return 1;
    purge_entry(i);
    return 0;
}

// Brings the loaded bytes and the bitmap cache down by `excess` bytes: half from the LRU
// list and the rest from the cache, then from the list what the cache could not give up,
// so that the budget holds for a record of `size` bytes.
[[gnu::noinline]] void make_room_for(int64_t excess, int32_t size) {
    int64_t before = loaded_bytes;
    lru_purge(0, 0, 0, static_cast<int32_t>(std::min<int64_t>((excess + 1) / 2, INT32_MAX)));
    int64_t rest = excess - (before - loaded_bytes);
    if (rest > 0 && cache_purge) cache_purge(static_cast<int32_t>(std::min<int64_t>(rest, INT32_MAX)));
    rest = static_cast<int64_t>(cache_total ? cache_total() : 0) + loaded_bytes + size - budget;
    if (rest > 0) lru_purge(0, 0, 0, static_cast<int32_t>(std::min<int64_t>(rest, INT32_MAX)));
}

// A block for a record of `size` bytes when the memory refused the first one: listed
// records are purged one by one until one can be had; none when the list runs out.
[[gnu::noinline]] MemHandle block_after_purging(int32_t size, void** bytes) {
    while (lru_purge(1, 0, 0, 0) != 0)
        if (MemHandle block = mem_new_block_to_fill(static_cast<uint32_t>(size), win::GMEM_MOVEABLE, bytes))
            return block;
    return nullptr;
}

// Gives up a block that was read for a record but not taken into the table.
[[gnu::noinline]] MemHandle drop_read_block(MemHandle block, int32_t rc) {
    mem_free(block);
    last_error = rc;
    return nullptr;
}

} // namespace

MemHandle rm_load_record(RecordId id) {
    last_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s || !table_ready) return nullptr;
    if (const uint16_t i = lookup(id)) {
        MemHandle out;
        if (load_from_entry(i, &out)) return out;
    }
    const VerEntry* d = ver_entry_of(&s->dir, rm_number_of(id));
    if (!d) return nullptr;
    const int32_t size = d->size;
    const int32_t offset = d->offset;
    const int64_t excess = static_cast<int64_t>(cache_total ? cache_total() : 0) + loaded_bytes + size - budget;
    if (excess > 0) make_room_for(excess, size);
    void* bytes = nullptr;
    MemHandle block = mem_new_block_to_fill(static_cast<uint32_t>(size), win::GMEM_MOVEABLE, &bytes);
    if (!block) block = block_after_purging(size, &bytes);
    if (!block) {
        last_error = RM_NO_MEMORY;
        return nullptr;
    }
    if (size > 0) {
        // ver_read_exact, called straight through the file's table: this read is made
        // once for every record loaded.
        int32_t done = 0;
        int32_t rc = s->file.ops->read_at(s->file.file, offset, bytes, size, &done);
        if (rc == 0 && done != size) rc = VER_READ_FAILED;
        if (rc != 0) return drop_read_block(block, rc);
    }
    const uint16_t i = insert_entry(id);
    if (i == 0) return drop_read_block(block, RM_NO_MEMORY);
    RecordCacheEntry& e = table[i];
    e.block = block;
    e.locks = 1;
    e.counted = size;
    loaded_bytes += size;
    return block;
}

void rm_release_record(RecordId id, int all) {
    if (rm_slot_of(id) == 0) return;
    uint16_t i = lookup(id);
    if (i == 0 || table[i].locks == 0) return;
    RecordCacheEntry& e = table[i];
    e.locks = all ? 0 : static_cast<uint8_t>(e.locks - 1);
    if (e.locks == 0 && !(e.flags & ENTRY_CHANGED)) {
        set_discardable(e.block, true);
        if (!(e.flags & ENTRY_RESERVED)) lru_append(i);
    }
}

int32_t rm_read_bytes(RecordId id, int32_t offset, void* destination, int32_t count) {
    last_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s || !table_ready) return last_error = VER_READ_FAILED;
    const VerEntry* d = ver_entry_of(&s->dir, rm_number_of(id));
    if (!d || offset < 0 || count < 0 || count > d->size - offset) return last_error = VER_READ_FAILED;
    if (const uint16_t i = lookup(id)) {
        const RecordCacheEntry& e = table[i];
        if (e.block && !mem_is_discarded(e.block)) {
            if (static_cast<int64_t>(offset) + count > static_cast<int64_t>(mem_size(e.block)))
                return last_error = VER_READ_FAILED;
            const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(e.block));
            if (!bytes) return last_error = RM_NO_MEMORY;
            std::memcpy(destination, bytes + offset, static_cast<size_t>(count));
            win::GlobalUnlock(e.block);
            return 0;
        }
        // What is written and not yet in the file cannot be read from it.
        if (e.flags & (ENTRY_CHANGED | ENTRY_RESERVED)) return last_error = VER_READ_FAILED;
    }
    if (count == 0) return 0;
    return last_error = ver_read_exact(s->file, static_cast<int64_t>(d->offset) + offset, destination, count);
}

MemHandle rm_take_record(RecordId id) {
    MemHandle block = rm_load_record(id);
    if (!block) return nullptr;
    uint16_t i = lookup(id);
    RecordCacheEntry& e = table[i];
    if (e.locks == 1 && !(e.flags & ENTRY_CHANGED)) {
        loaded_bytes -= e.counted;
        remove_entry(i);
        return block;
    }
    MemHandle copy = mem_duplicate(block);
    rm_release_record(id, 0);
    if (!copy) last_error = RM_NO_MEMORY;
    return copy;
}

// --- writing ---------------------------------------------------------------------------

int32_t rm_write_record(RecordId id, MemHandle block, int32_t size) {
    last_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    const uint16_t number = rm_number_of(id);
    if (!s || number == 0 || !table_ready) return 0;
    uint16_t i = lookup(id);
    if (!block) {
        if (s->dir.header.flags & VER_FLAG_DIRECT) return last_error = VER_FIXED_DIRECTORY;
        const int32_t at = ver_find(&s->dir, number);
        const VerEntry* d = at >= 0 ? &s->dir.entries[static_cast<size_t>(at)] : nullptr;
        if (i != 0) {
            mem_free(table[i].block);
            loaded_bytes -= table[i].counted;
            remove_entry(i);
        }
        if (d && !(s->flags & RM_READ_ONLY) && ((d->flags & VER_ENTRY_PLACED) || (s->flags & RM_OWN_SPACE)) &&
            d->size > 0)
            ver_give_back(&s->dir, {d->offset, d->size});
        if (at >= 0) ver_remove_entry_at(&s->dir, at);
        s->flags |= RM_CHANGED;
        return 0;
    }
    if (mem_is_discarded(block)) return 0;
    if (size < 0 || static_cast<uint32_t>(size) > mem_size(block)) return last_error = win::ERROR_INVALID_PARAMETER;
    const bool fresh = i == 0;
    if (fresh) {
        i = insert_entry(id);
        if (i == 0) return last_error = RM_NO_MEMORY;
    }
    MemHandle previous = table[i].block;
    const uint8_t old_flags = table[i].flags;
    int32_t rc = (s->dir.header.flags & VER_FLAG_DIRECT) ? VER_FIXED_DIRECTORY
                                                         : place(s, number, ver_find(&s->dir, number), size, block, 0, i);
    if (rc != 0) {
        if (fresh) remove_entry(i);
        else table[i].flags = old_flags;
        return last_error = rc;
    }
    lru_unlink(i);
    if (previous && previous != block) mem_free(previous);
    table[i].block = block;
    table[i].flags &= static_cast<uint8_t>(~ENTRY_RESERVED);
    mem_set_discardable(block, 0);
    if (fresh) table[i].locks = 1;
    loaded_bytes += size - table[i].counted;
    table[i].counted = size;
    s->flags |= RM_CHANGED;
    if ((s->flags & RM_WRITE_THROUGH) && !(s->flags & RM_READ_ONLY)) table[i].flags &= static_cast<uint8_t>(~ENTRY_CHANGED);
    return 0;
}

int rm_reserve_space(RecordId id, int32_t size) {
    last_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s) return 0;
    if ((s->flags & RM_READ_ONLY) || size <= 0) return 1;
    // The physical file is made long enough for the data to go at the logical end, so
    // that the write that follows cannot run out of disk space.
    int64_t need = static_cast<int64_t>(s->logical_end) + size;
    if (need > INT32_MAX) {
        last_error = VER_DISK_FULL;
        return 0;
    }
    if (s->file.ops->size(s->file.file) < need) {
        int32_t rc = s->file.ops->set_size(s->file.file, round_up(need, s->allocation_unit));
        if (rc != 0) {
            last_error = rc;
            return 0;
        }
    }
    return 1;
}

int rm_write_keeps_place(RecordId id, int32_t size) {
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s || (s->flags & RM_READ_ONLY) || (s->dir.header.flags & VER_FLAG_DIRECT) || size <= 0) return 0;
    const VerEntry* d = ver_entry_of(&s->dir, rm_number_of(id));
    return d && d->size == size && ((d->flags & VER_ENTRY_PLACED) || (s->flags & RM_OWN_SPACE));
}

uint16_t rm_new_record(RecordId id) {
    last_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s || (s->dir.header.flags & VER_FLAG_DIRECT)) return 0;
    const uint16_t n = ver_free_number(&s->dir, rm_number_of(id));
    if (n == 0) {
        last_error = RM_NO_MEMORY;
        return 0;
    }
    MemHandle empty = mem_new_block(8, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    if (!empty) {
        last_error = RM_NO_MEMORY;
        return 0;
    }
    RecordId created = rm_id(rm_slot_of(id), n);
    if (rm_write_record(created, empty, 0) != 0) {
        mem_free(empty);
        return 0;
    }
    rm_release_record(created, 0);
    return n;
}

uint16_t rm_new_written_record(RecordId id, MemHandle block, int32_t size, int32_t* write_error) {
    *write_error = 0;
    RmSlot* s = open_slot(rm_slot_of(id));
    const bool indexed = s != nullptr && !(s->dir.header.flags & VER_FLAG_DIRECT);
    const uint16_t number = indexed ? ver_free_number(&s->dir, rm_number_of(id)) : 0;
    const RecordId created = rm_id(rm_slot_of(id), number);
    // The empty block of the new record is skipped where nothing could see it: in a slot
    // that is not written through (where releasing the empty record would list it), for a
    // number without a table entry and a block that rm_write_record takes as it is.
    // One look at the block's flags answers both whether it is discarded and, below,
    // whether it must be made fixed; its size is 0 when it is discarded.
    const win::UINT block_flags = number != 0 ? win::GlobalFlags(block) : 0;
    const bool discarded = (block_flags & (win::GMEM_DISCARDED | win::GMEM_INVALID_HANDLE)) == win::GMEM_DISCARDED;
    if (number == 0 || !table_ready || (s->flags & RM_WRITE_THROUGH) || lookup(created) != 0 || discarded ||
        size < 0 || static_cast<uint32_t>(size) > mem_size(block)) {
        const uint16_t n = rm_new_record(id);
        if (n == 0) return 0;
        const RecordId made = rm_id(rm_slot_of(id), n);
        if (const int32_t rc = rm_write_record(made, block, size); rc != 0) {
            // Taking back the record just made; the write's own failure is the one answered.
            ignore_result(rm_write_record(made, nullptr, 0));
            *write_error = last_error = rc;
            return 0;
        }
        rm_release_record(made, 0);
        return n;
    }
    last_error = 0;
    const uint16_t i = insert_entry(created);
    if (i == 0) {
        last_error = RM_NO_MEMORY;
        return 0;
    }
    // The empty record's directory entry, then the record's data, as the two writes
    // place them: the empty one takes no space, the number has no entry yet, and the
    // record changes in memory.
    table[i].flags |= ENTRY_CHANGED;
    const int32_t gap = ver_find(&s->dir, number);
    if (const int32_t rc = store_entry(s, gap, VerEntry{number, VER_ENTRY_PLACED, 0, 0}); rc != 0) {
        remove_entry(i);
        last_error = rc;
        return 0;
    }
    s->flags |= RM_CHANGED;
    // The entry is where the number's search answered, or went into the gap it answered.
    if (const int32_t rc = place(s, number, gap >= 0 ? gap : ~gap, size, block, 0, i); rc != 0) {
        remove_entry(i);
        ver_remove_entry(&s->dir, number);
        *write_error = last_error = rc;
        return 0;
    }
    table[i].block = block;
    if ((block_flags & (win::GMEM_DISCARDABLE | win::GMEM_INVALID_HANDLE)) == win::GMEM_DISCARDABLE)
        set_discardable(block, false);
    loaded_bytes += size;
    table[i].counted = size;
    return number;
}

int32_t rm_record_size(RecordId id) {
    RmSlot* s = open_slot(rm_slot_of(id));
    if (!s) return 0;
    VerEntry* d = ver_entry_of(&s->dir, rm_number_of(id));
    return d ? d->size : 0;
}

MemHandle rm_cached_block(RecordId id) {
    uint16_t i = lookup(id);
    return i != 0 && table[i].locks > 0 ? table[i].block : nullptr;
}

MemHandle rm_loaded_block(RecordId id) {
    uint16_t i = lookup(id);
    return i != 0 ? table[i].block : nullptr;
}

int rm_replace_cached_block(RecordId id, MemHandle block) {
    uint16_t i = lookup(id);
    if (i == 0 || table[i].locks != 1) return 0;
    table[i].block = block;
    return 1;
}

// --- committing ------------------------------------------------------------------------

int32_t rm_commit_file(int slot) {
    RmSlot* s = open_slot(slot);
    if (!s || (s->flags & RM_READ_ONLY) || !(s->flags & RM_CHANGED)) return 0;
    last_error = 0;
    auto failed = [&](int32_t rc) { return last_error = rc; };
    int32_t header_offset = 0;
    uint32_t magic = s->magic;
    int32_t format = s->format;
    // The signature block comes first: a new file gets it before anything points at it.
    trace(TraceChannel::store, "commit %d: signature", slot);
    int32_t rc = s->callback(1, &s->file, &header_offset, &magic, &format);
    if (rc != 0) return failed(rc);
    s->dir.header.version = 4;
    // Changed records go to the space placed for them, which no committed entry uses.
    for (size_t i = 1; i < table.size(); ++i) {
        RecordCacheEntry& e = table[i];
        if (e.id == 0 || rm_slot_of(e.id) != slot || !(e.flags & ENTRY_CHANGED)) continue;
        VerEntry* d = ver_entry_of(&s->dir, rm_number_of(e.id));
        if (d && d->size > 0) {
            trace(TraceChannel::store, "commit %d: record %d", slot, rm_number_of(e.id));
            auto* p = static_cast<const uint8_t*>(win::GlobalLock(e.block));
            rc = p ? ver_write_all(s->file, d->offset, p, d->size) : VER_READ_FAILED;
            win::GlobalUnlock(e.block);
            if (rc != 0) return failed(rc);
        }
        e.flags &= static_cast<uint8_t>(~ENTRY_CHANGED);
    }
    // The directory: a place of its own, never the committed one.
    const int32_t needed = std::max<int32_t>(s->dir.capacity,
                                             VER_ENTRY_SIZE * static_cast<int32_t>(s->dir.entries.size()));
    if (s->dir.place == 0 || s->dir.place_size < needed) {
        if (s->dir.place > 0) ver_give_back(&s->dir, {s->dir.place, s->dir.place_size});
        s->dir.place = 0;
        s->dir.place_size = 0;
        if (needed > 0) {
            int32_t at = ver_take_hole(&s->dir, needed);
            if (at < 0) {
                at = s->logical_end;
                rc = grow_end(s, needed);
                if (rc != 0) return failed(rc);
            }
            s->dir.place = at;
            s->dir.place_size = needed;
        }
    }
    s->dir.capacity = s->dir.place_size;
    if (s->dir.place_size > 0) {
        trace(TraceChannel::store, "commit %d: directory", slot);
        std::vector<uint8_t> bytes = ver_encode_directory(s->dir, s->dir.place_size);
        rc = ver_write_all(s->file, s->dir.place, bytes.data(), static_cast<int32_t>(bytes.size()));
        if (rc != 0) return failed(rc);
    }
    // A hole that reaches the end is cut off.
    for (size_t k = 0; k < s->dir.holes.size(); ++k) {
        VerHole h = s->dir.holes[k];
        if (static_cast<int64_t>(h.offset) + h.size != s->logical_end) continue;
        int32_t cut = std::min(h.size, s->logical_end - s->committed_length);
        if (cut <= 0) break;
        s->dir.holes.erase(s->dir.holes.begin() + static_cast<ptrdiff_t>(k));
        s->dir.header.free_bytes -= h.size;
        if (cut < h.size) ver_give_back(&s->dir, {h.offset, h.size - cut});
        s->logical_end -= cut;
        break;
    }
    VerHeader h = s->dir.header;
    h.end_offset = s->logical_end;
    h.dir_size = s->dir.place_size;
    h.dir_count = static_cast<int32_t>(s->dir.entries.size());
    h.dir_offset = s->dir.place;
    h.data_size = s->logical_end - (s->header_offset + h.dir_size + VER_HEADER_SIZE);
    // The free bytes of the committed state: every gap between what the new directory
    // uses, including the space of records replaced since the last commit.
    VerDirectory committed = s->dir;
    committed.length = s->logical_end;
    ver_rebuild_holes(&committed, VerHole{0, 0});
    h.free_bytes = committed.header.free_bytes;
    h.live_bytes = h.data_size - h.free_bytes;
    h.flags &= static_cast<uint16_t>(~VER_FLAG_DIRECT);
    h.must_be_zero = 0;
    // The file reaches the end the header will give (a first commit grows it only now).
    if (s->file.ops->size(s->file.file) < s->logical_end) {
        rc = s->file.ops->set_size(s->file.file, s->logical_end);
        if (rc != 0) return failed(rc);
    }
    // Everything the header will point at reaches the disk before the header does.
    trace(TraceChannel::store, "commit %d: flush", slot);
    rc = s->file.ops->flush(s->file.file);
    if (rc != 0) return failed(rc);
    // The committed header, put back when the new one cannot be made to stick: the file
    // keeps its committed state, and closing it cuts only what that state does not use. A
    // file without a committed container has zeros there.
    uint8_t committed_raw[VER_HEADER_SIZE] = {};
    if (s->committed_length >= s->header_offset + VER_HEADER_SIZE) {
        rc = ver_read_exact(s->file, s->header_offset, committed_raw, VER_HEADER_SIZE);
        if (rc != 0) return failed(rc);
    }
    uint8_t raw[VER_HEADER_SIZE];
    ver_header_encode(h, raw);
    trace(TraceChannel::store, "commit %d: header", slot);
    rc = ver_write_all(s->file, s->header_offset, raw, VER_HEADER_SIZE);
    if (rc == 0) rc = s->file.ops->flush(s->file.file);
    if (rc != 0) {
        if (ver_write_all(s->file, s->header_offset, committed_raw, VER_HEADER_SIZE) != 0 ||
            s->file.ops->flush(s->file.file) != 0) {
            // What the header says now is not known: the file keeps everything the new
            // header may point at, so that whichever header it holds reads whole.
            s->committed_length = std::max(s->committed_length, s->logical_end);
        }
        return failed(rc);
    }
    s->flags = static_cast<uint16_t>((s->flags & ~RM_CHANGED) | RM_COMMITTED);
    s->committed_length = s->logical_end;
    trace(TraceChannel::store, "commit %d: committed", slot);
    // The committed directory stays where it is: it is part of the committed state, and
    // the next change takes new space for the directory.
    s->dir.holes = std::move(committed.holes);
    s->dir.header = h;
    s->dir.length = s->logical_end;
    for (VerEntry& e : s->dir.entries) e.flags = 0;
    s->dir.place = 0;
    s->dir.place_size = 0;
    drop_slot_records(slot, 1);
    return 0;
}

// --- saving as another file -----------------------------------------------------------

int32_t rm_save_as(int slot, VerFile target, int switch_to_target) {
    RmSlot* s = open_slot(slot);
    if (!s) return last_error = RM_NO_MEMORY;
    last_error = 0;
    VerDirectory dir = s->dir;
    int32_t header_offset = 0;
    uint32_t magic = s->magic;
    int32_t format = s->format;
    int32_t rc = s->callback(2, &target, &header_offset, &magic, &format);
    if (rc != 0) return last_error = rc;
    uint8_t raw[VER_HEADER_SIZE] = {};
    rc = ver_write_all(target, header_offset, raw, VER_HEADER_SIZE);
    if (rc != 0) return last_error = rc;
    MemHandle buffer = mem_alloc_largest(512, 256 * 1024);
    if (!buffer) return last_error = RM_NO_MEMORY;
    const int32_t room = static_cast<int32_t>(mem_size(buffer));
    auto* copy = static_cast<uint8_t*>(win::GlobalLock(buffer));
    int64_t pos = static_cast<int64_t>(header_offset) + VER_HEADER_SIZE;
    const bool direct = (dir.header.flags & VER_FLAG_DIRECT) != 0;
    for (size_t k = 0; k < dir.entries.size() && rc == 0; ++k) {
        VerEntry& e = dir.entries[k];
        const uint16_t number = direct ? static_cast<uint16_t>(k + 1) : e.number;
        const uint16_t i = lookup(rm_id(slot, number));
        MemHandle loaded = i != 0 ? table[i].block : nullptr;
        const bool in_memory = loaded && !mem_is_discarded(loaded);
        int32_t size = in_memory ? std::min<int32_t>(e.size, static_cast<int32_t>(mem_size(loaded))) : e.size;
        const int32_t from = e.offset;
        e.offset = size > 0 ? static_cast<int32_t>(pos) : 0;
        e.size = size;
        e.flags = 0;
        if (pos + size > INT32_MAX) rc = VER_DISK_FULL;
        if (in_memory) {
            auto* p = static_cast<const uint8_t*>(win::GlobalLock(loaded));
            if (rc == 0 && size > 0) rc = ver_write_all(target, pos, p, size);
            win::GlobalUnlock(loaded);
            // Switching, the target holds the change; otherwise the slot still owes it
            // to its own file.
            if (switch_to_target) table[i].flags &= static_cast<uint8_t>(~ENTRY_CHANGED);
        } else {
            for (int32_t done = 0; rc == 0 && done < size; done += room) {
                int32_t n = std::min(room, size - done);
                rc = ver_read_exact(s->file, static_cast<int64_t>(from) + done, copy, n);
                if (rc == 0) rc = ver_write_all(target, pos + done, copy, n);
            }
        }
        pos += size;
    }
    win::GlobalUnlock(buffer);
    mem_free(buffer);
    if (rc != 0) return last_error = rc;
    const int32_t dir_size = VER_ENTRY_SIZE * static_cast<int32_t>(dir.entries.size() + (direct ? 1 : 0));
    if (pos + dir_size > INT32_MAX) return last_error = VER_DISK_FULL;
    VerHeader& h = dir.header;
    h.version = 4;
    h.dir_offset = static_cast<int32_t>(pos);
    h.dir_size = dir_size;
    h.dir_count = static_cast<int32_t>(dir.entries.size());
    h.end_offset = static_cast<int32_t>(pos) + dir_size;
    h.free_bytes = 0;
    h.data_size = h.end_offset - header_offset - dir_size - VER_HEADER_SIZE;
    h.live_bytes = h.data_size;
    h.must_be_zero = 0;
    std::vector<uint8_t> bytes = ver_encode_directory(dir, dir_size);
    rc = ver_write_all(target, pos, bytes.data(), dir_size);
    if (rc == 0) {
        ver_header_encode(h, raw);
        rc = ver_write_all(target, header_offset, raw, VER_HEADER_SIZE);
    }
    if (rc == 0) rc = target.ops->flush(target.file);
    if (rc != 0) return last_error = rc;
    if (!switch_to_target) return 0;
    if (!(s->flags & RM_READ_ONLY) && !(s->flags & RM_COMMITTED)) s->file.ops->set_time(s->file.file, s->file_time);
    s->file.ops->close(s->file.file);
    s->file = target;
    s->flags = static_cast<uint16_t>(s->flags & ~(RM_READ_ONLY | RM_CHANGED));
    s->header_offset = header_offset;
    dir.base = header_offset - VER_HEADER_AT;
    dir.length = h.end_offset;
    dir.capacity = dir_size;
    dir.place = h.dir_offset;
    dir.place_size = dir_size;
    dir.last_index = -1;
    s->dir = std::move(dir);
    s->committed_length = h.end_offset;
    s->logical_end = h.end_offset;
    ver_rebuild_holes(&s->dir, VerHole{0, 0});
    s->dir.place = 0;
    s->dir.place_size = 0;
    target.ops->get_time(target.file, &s->file_time);
    drop_slot_records(slot, 1);
    return 0;
}

// --- slots and the LRU list ------------------------------------------------------------

int rm_slot_read_only(int slot) {
    RmSlot* s = open_slot(slot);
    return s && (s->flags & RM_READ_ONLY) ? 1 : 0;
}

int rm_slot_found_blank(int slot) {
    RmSlot* s = open_slot(slot);
    return s && (s->flags & RM_FOUND_BLANK) && !(s->flags & RM_COMMITTED) ? 1 : 0;
}

int32_t rm_slot_length(int slot) {
    RmSlot* s = open_slot(slot);
    return s ? s->committed_length : -1;
}

int32_t rm_loaded_bytes() { return loaded_bytes; }

int32_t rm_lru_total_bytes() {
    int64_t total = 0;
    for (uint16_t i = lru_head; i != 0; i = table[i].lru_next) {
        total += table[i].counted;
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void rm_lru_set_limit(int32_t n) {
    lru_limit = std::clamp(n, 0, 1000);
    if (table_ready && lru_count > lru_limit) lru_purge(lru_count - lru_limit, 0, 0, 0);
}

int rm_lru_purge_all() {
    if (!table_ready) return 0;
    int32_t purged = lru_purge(0, 0, 1, 0);
    purged += lru_purge(1, 0, 0, 0);
    return purged > 0;
}

int rm_discard_if_unlocked(RecordId id) {
    uint16_t i = lookup(id);
    if (i == 0 || !(table[i].flags & ENTRY_IN_LRU)) return 0;
    purge_entry(i);
    return 1;
}
