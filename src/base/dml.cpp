/*
 * Keeps variable-length records in one growable global memory block. The block starts with a 0,
 * each record is followed by a copy of its size, and a 0 size marks the end, so the list can be
 * walked both ways. Callers lock a list to get addresses and must balance each lock; an insertion
 * can move the block, so earlier pointers into it do not survive one. Group records hold a
 * RecordList of their own, which the deep searches lock and enter. Inserted records take their
 * serials from one counter shared by the lists.
 */
#include "base/check.h"
#include "base/dml.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int32_t serial_counter = 1;
DmlProc group_handler = nullptr;
DmlChangeHook change_hook = nullptr;

void changed(MemHandle block, int freed) {
    if (change_hook && block) change_hook(block, freed);
}

// Nested lists deeper than this are not searched (a damaged list cannot recurse forever).
constexpr int MAX_NESTING = 32;

// After the block was resized, the locked address is fetched again.
void refresh(RecordList* list) {
    if (list->locks <= 0) return;
    // The list holds a single system lock however high locks is, so one unlock and one lock renew
    // the address.
    if (list->ptr) win::GlobalUnlock(list->block);
    list->ptr = static_cast<uint8_t*>(win::GlobalLock(list->block));
}

bool ensure_block(RecordList* list) { return list->block || dml_alloc(list); }

bool is_group(const uint8_t* record) {
    // The size test keeps the later read of the nested list inside the record.
    if (!group_handler || get_le16(record) < DML_NESTED_LIST_OFFSET + sizeof(RecordList)) return false;
    DmlProc handler;
    // Records stand at even offsets with no stronger alignment, so wider fields are copied out
    // rather than read through a cast pointer.
    std::memcpy(&handler, record + DML_HANDLER_OFFSET, sizeof handler);
    return handler == group_handler;
}

RecordList nested_of(const uint8_t* record) {
    RecordList inner;
    std::memcpy(&inner, record + DML_NESTED_LIST_OFFSET, sizeof inner);
    return inner;
}

void store_nested(uint8_t* record, const RecordList& inner) {
    std::memcpy(record + DML_NESTED_LIST_OFFSET, &inner, sizeof inner);
}

// Records of a locked list, bounded by its bytes used.
template <class F> uint8_t* walk(const RecordList* list, F f) {
    if (!list->ptr || list->used < 4) return nullptr;
    uint32_t limit = std::min<uint32_t>(list->used, mem_size(list->block));
    uint32_t at = 2;
    while (at + 2 <= limit) {
        uint32_t size = get_le16(list->ptr + at);
        // The end marker's 0 is below DML_HEADER and ends the walk here, as does a damaged size or
        // one whose trailing copy would pass the limit.
        if (size < DML_HEADER || at + size + 2 > limit) return nullptr;
        if (f(list->ptr + at)) return list->ptr + at;
        at += size + 2;
    }
    return nullptr;
}

// Searches the list (locked) and the nested lists of its groups. For a hit inside a
// group the nested lists on the way stay locked when `keep` is set.
uint8_t* find_deep(RecordList* list, int32_t serial, uint8_t** container, bool keep, int depth) {
    uint8_t* found = nullptr;
    walk(list, [&](uint8_t* r) {
        if (static_cast<int32_t>(get_le32(r + 2)) == serial) {
            found = r;
            return true;
        }
        if (depth >= MAX_NESTING || !is_group(r)) return false;
        RecordList inner = nested_of(r);
        if (!inner.block || !dml_lock(&inner)) return false;
        // The null container leaves the report to the outermost call, which names the group
        // standing directly in the searched list.
        uint8_t* hit = find_deep(&inner, serial, nullptr, keep, depth + 1);
        if (!hit || !keep) dml_unlock(&inner);
        // inner is a copy, so its lock count and address go back into the record; a nested list
        // left locked can then be unlocked later.
        store_nested(r, inner);
        if (!hit) return false;
        changed(inner.block, 0);
        found = hit;
        if (container) *container = r;
        return true;
    });
    return found;
}

int32_t insert_at(RecordList* list, uint32_t offset, uint8_t* record) {
    uint32_t size = get_le16(record);
    if (size < DML_HEADER) return 0;
    uint32_t even = (size + 1) & ~1u;
    if (even > 0xFFFE) return 0;
    // The caller's record gets the rounded size too: 101 becomes 102, one zero byte is added, and
    // the gap takes 104 with the size copy.
    put_le16(record, static_cast<uint16_t>(even));
    // The record may lie in this very list; the gap moves the block.
    std::vector<uint8_t> copy(record, record + size);
    // Once the last serial has been handed out, no record can get one of its own.
    if (serial_counter > DML_SERIAL_LAST) return 0;
    if (!ensure_block(list)) return 0;
    // Computed after ensure_block, because a list without a block has no end marker to insert in
    // front of.
    if (offset == UINT32_MAX) offset = list->used - 2;
    if (!dml_open_gap(list, offset, even + 2)) return 0;
    dml_lock(list);
    uint8_t* at = list->ptr + offset;
    std::memcpy(at, copy.data(), size);
    if (size != even) at[size] = 0;
    // Taken once the gap is open, so a failed insert uses up no serial. It goes into the stored
    // record; the caller's copy does not receive it.
    int32_t serial = dml_next_serial();
    put_le32(at + 2, static_cast<uint32_t>(serial));
    put_le16(at + even, static_cast<uint16_t>(even));
    dml_unlock(list);
    return serial;
}

} // namespace

void dml_set_group_handler(DmlProc handler) { group_handler = handler; }
void dml_set_change_hook(DmlChangeHook hook) { change_hook = hook; }

void dml_init(RecordList* list) { *list = RecordList{}; }

int dml_alloc(RecordList* list) {
    // Allocated before the old block goes, so a failure leaves the list as it was. GHND clears the
    // 4 bytes, which form the leading 0 and the end marker of an empty list.
    MemHandle block = win::GlobalAlloc(win::GHND, 4);
    if (!block) return 0;
    if (list->block) {
        changed(list->block, 1);
        if (list->ptr) win::GlobalUnlock(list->block);
        win::GlobalFree(list->block);
    }
    *list = RecordList{block, nullptr, 4, 0};
    return 1;
}

void dml_free(RecordList* list) {
    if (list->block) {
        changed(list->block, 1);
        if (list->ptr) win::GlobalUnlock(list->block);
        win::GlobalFree(list->block);
    }
    dml_init(list);
}

uint8_t* dml_lock(RecordList* list) {
    if (!list->block) return nullptr;
    if (list->locks++ == 0) list->ptr = static_cast<uint8_t*>(win::GlobalLock(list->block));
    return list->ptr;
}

void dml_unlock(RecordList* list) {
    QL_INVARIANT(list->locks > 0 || !list->block, "a record list with a block is unlocked only while it is locked");
    if (list->locks <= 0) return;
    if (--list->locks == 0) {
        if (list->ptr) win::GlobalUnlock(list->block);
        // With ptr null, a walk over an unlocked list finds nothing.
        list->ptr = nullptr;
    }
}

uint8_t* dml_first(const RecordList* list) {
    return walk(list, [](uint8_t*) { return true; });
}

uint8_t* dml_last(const RecordList* list) {
    // The size copy in front of the end marker leads to the last record; the list is
    // walked only when that record does not look whole.
    if (list->ptr && list->used >= 4 + DML_HEADER + 2 && list->used <= mem_size(list->block)) {
        const uint32_t size = get_le16(list->ptr + list->used - 4);
        const uint32_t at = list->used - 4 - size;
        // A damaged copy could make at wrap around; size <= used - 6 rules that out. With a single
        // record of 100 bytes, used is 106, the copy at 102 reads 100, and at is 2.
        if (size >= DML_HEADER && size <= list->used - 6 && at >= 2 && get_le16(list->ptr + at) == size &&
            get_le16(list->ptr + list->used - 2) == 0)
            return list->ptr + at;
    }
    uint8_t* last = nullptr;
    walk(list, [&](uint8_t* r) {
        last = r;
        return false;
    });
    return last;
}

uint8_t* dml_next(const uint8_t* record) {
    if (!record) return nullptr;
    const uint8_t* next = record + get_le16(record) + 2;
    return get_le16(next) ? const_cast<uint8_t*>(next) : nullptr;
}

// The position may also be the end marker, which leads to the last record. In front of the first
// record stands the leading 0, which gives null.
uint8_t* dml_prev(const uint8_t* position) {
    if (!position) return nullptr;
    uint16_t copy = get_le16(position - 2);
    return copy ? const_cast<uint8_t*>(position - 2 - copy) : nullptr;
}

uint8_t* dml_find(const RecordList* list, int32_t serial) {
    return walk(list, [=](uint8_t* r) { return static_cast<int32_t>(get_le32(r + 2)) == serial; });
}

uint8_t* dml_find_deep(RecordList* list, int32_t serial) {
    if (!dml_lock(list)) return nullptr;
    uint8_t* r = find_deep(list, serial, nullptr, false, 0);
    dml_unlock(list);
    return r;
}

uint8_t* dml_find_deep_locked(RecordList* list, int32_t serial, uint8_t** out_container) {
    if (out_container) *out_container = nullptr;
    // The list itself is not locked here: unless the caller has locked it, the walk has no address
    // and finds nothing.
    return find_deep(list, serial, out_container, true, 0);
}

int32_t dml_append(RecordList* list, uint8_t* record) { return insert_at(list, UINT32_MAX, record); }

int32_t dml_insert_before(RecordList* list, int32_t serial, uint8_t* record) {
    // Stays UINT32_MAX when the serial is not found, and the record is then appended. An offset is
    // kept because the block may move before it is used.
    uint32_t offset = UINT32_MAX;
    if (dml_lock(list)) {
        if (uint8_t* r = dml_find(list, serial)) offset = static_cast<uint32_t>(r - list->ptr);
        dml_unlock(list);
    }
    return insert_at(list, offset, record);
}

uint8_t* dml_reserve(RecordList* list, uint32_t size) {
    size = (size + 1) & ~1u;
    if (size < DML_HEADER) size = DML_HEADER;
    if (size > 0xFFFE || !ensure_block(list)) return nullptr;
    uint32_t at = list->used - 2;
    if (!dml_open_gap(list, at, size + 2)) return nullptr;
    // This lock is left for the caller to undo after filling the record. No serial is assigned;
    // its field stays 0.
    uint8_t* p = dml_lock(list);
    std::memset(p + at, 0, size);
    put_le16(p + at, static_cast<uint16_t>(size));
    put_le16(p + at + size, static_cast<uint16_t>(size));
    return p + at;
}

int dml_grow(RecordList* list, uint32_t n) {
    if (!ensure_block(list)) return 0;
    uint64_t size = static_cast<uint64_t>(mem_size(list->block)) + n;
    if (size > UINT32_MAX || !win::GlobalReAlloc(list->block, size, 0)) return 0;
    refresh(list);
    return 1;
}

int dml_open_gap(RecordList* list, uint32_t offset, uint32_t n) {
    if (!list->block || offset > list->used) return 0;
    uint64_t needed = static_cast<uint64_t>(list->used) + n;
    uint32_t have = mem_size(list->block);
    if (needed > UINT32_MAX) return 0;
    if (needed > have) {
        // A growing list takes room for more records than it needs now, so that a run of
        // appends copies the list a few times, not once per record.
        const uint64_t spare = std::min<uint64_t>(have / 2, 64 * 1024);
        // With have 1000, used 990 and n 100, needed is 1090 and spare 500: this asks for 590 more
        // bytes, the fallback for 90.
        const bool roomy = needed + spare <= UINT32_MAX && dml_grow(list, static_cast<uint32_t>(needed + spare - have));
        if (!roomy && !dml_grow(list, static_cast<uint32_t>(needed - have))) return 0;
    }
    uint8_t* p = dml_lock(list);
    if (!p) return 0;
    // A gap in front of the end marker appends; anywhere else records move.
    if (offset + 2 != list->used) changed(list->block, 0);
    // The moved tail includes the end marker. The gap keeps its old bytes until the caller fills
    // it.
    std::memmove(p + offset + n, p + offset, list->used - offset);
    list->used += n;
    dml_unlock(list);
    return 1;
}

// To take out a whole record, n must be its size plus 2 for the size copy. The block keeps its
// allocated size.
int dml_remove_bytes(RecordList* list, uint32_t offset, uint32_t n) {
    if (!list->block || static_cast<uint64_t>(offset) + n > list->used) return 0;
    uint8_t* p = dml_lock(list);
    if (!p) return 0;
    changed(list->block, 0);
    std::memmove(p + offset, p + offset + n, list->used - offset - n);
    list->used -= n;
    dml_unlock(list);
    return 1;
}

// After the last serial the counter rests one past DML_SERIAL_LAST and that value is answered
// repeatedly; insert_at tests for it beforehand.
int32_t dml_next_serial() { return serial_counter <= DML_SERIAL_LAST ? serial_counter++ : serial_counter; }

// Serials in use are not checked: a lower value can bring duplicates, of which dml_find answers
// the first.
void dml_set_serial(int32_t n) { serial_counter = n; }
