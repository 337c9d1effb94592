/*
 * A growable array of fixed-size records in one movable memory block, with linear and binary
 * search, sorted insertion and a general sort. Records sit in slots rounded up to a power of two,
 * so a 1-based index becomes an address by a shift. Locks nest, and the base address is held only
 * between the first lock and the last unlock; the operations that touch records take their own
 * lock, so they work whether or not the caller holds one. Inserting and deleting may resize the
 * block and fetch its address again, which ends the life of record pointers obtained earlier.
 * Binary search and sorted insertion rely on the array already being in the order of the same
 * descriptor.
 */
#include "base/check.h"
#include "base/wbs.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A key descriptor holds the key's type in the high 16 bits and its byte offset in the low 16; the
// type is also the key's width. 0x00040008 is a 4-byte key at offset 8.
uint32_t key_type(uint32_t d) { return d >> 16; }
uint32_t key_offset(uint32_t d) { return d & 0xFFFF; }
uint32_t key_width(uint32_t d) { return key_type(d); }

// The difference of two 16-bit values fits an int, so its sign is right; 32-bit keys have to be
// compared instead.
int diff16(const uint8_t* a, const uint8_t* b) { return static_cast<int>(get_le16(a)) - get_le16(b); }

// The block is locked once for the whole time the array is locked; after a resize the
// address is fetched again.
void refresh(RecordArray* a) {
    // An unlocked array has no address to renew; the next first lock fetches it.
    if (a->locks <= 0) return;
    if (a->base) win::GlobalUnlock(a->block);
    a->base = static_cast<uint8_t*>(win::GlobalLock(a->block));
}

// Fits the block to `count` slots: grows to five quarters of the count (exactly the
// count when that fails), shrinks to the count when less than three quarters of a block
// over 32 bytes would be used. False when the block cannot hold the count.
bool fit(RecordArray* a, uint32_t count) {
    // Computed in 64 bits, because a 32-bit count shifted by up to 31 would overflow.
    uint64_t needed = static_cast<uint64_t>(count) << a->shift;
    uint64_t s = mem_size(a->block);
    if (s < needed) {
        // For 20 records in 8-byte slots, 160 bytes are needed and 200 are asked for, so the next
        // five inserts need no resize.
        uint64_t roomy = (static_cast<uint64_t>(count) + count / 4) << a->shift;
        bool ok = roomy <= UINT32_MAX && win::GlobalReAlloc(a->block, roomy, 0);
        if (!ok) ok = needed <= UINT32_MAX && win::GlobalReAlloc(a->block, needed, 0);
        if (!ok) return false;
        refresh(a);
    } else if (needed < s && s > 32 && needed < s - s / 4) {
        if (win::GlobalReAlloc(a->block, needed, 0)) refresh(a);
    }
    return true;
}

// Needs a locked array and n from 1. An insert also uses it for the slot just past the last
// record, once the block has been fitted.
uint8_t* slot(const RecordArray* a, uint32_t n) { return a->base + (static_cast<size_t>(n - 1) << a->shift); }

// Without a callback the key must end inside the record, so a 4-byte key at offset 8 needs records
// of 12 bytes or more. With a callback the descriptor is the callback's own affair and is not
// checked.
bool key_fits(const RecordArray* a, uint32_t d) {
    return a->compare || key_offset(d) + key_width(d) <= a->record_size;
}

int compare(const RecordArray* a, const void* x, const void* y, uint32_t d) {
    return a->compare ? a->compare(x, y, d) : wbs_compare_keys(x, y, d);
}

// On a hit both fields are the same. Among several equal keys it is whichever one the search met,
// not necessarily the first.
struct Found {
    uint32_t index;  // 1-based, 0 when absent
    uint32_t place;  // 1-based position of the first greater key
};

// The binary search of the array, with the key comparison chosen once outside the loop.
template <class Cmp> Found search(const RecordArray* a, Cmp cmp) {
    // Signed, because hi becomes -1 for an empty array or for a key below the first record.
    int64_t lo = 0, hi = static_cast<int64_t>(a->count) - 1;
    const uint8_t* base = a->base;
    const uint32_t shift = a->shift;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        // Negative means that the key sorts before the record.
        int c = cmp(base + (static_cast<size_t>(mid) << shift));
        if (c < 0)
            hi = mid - 1;
        else if (c > 0)
            lo = mid + 1;
        else
            return {static_cast<uint32_t>(mid + 1), static_cast<uint32_t>(mid + 1)};
    }
    // Looking for 25 among 10, 20, 30: 20 moves lo to 2, 30 moves hi to 1, and the place is 3,
    // where 25 would go. A key above all the records gives count + 1.
    return {0, static_cast<uint32_t>(lo + 1)};
}

// The array must be locked.
Found bsearch_locked(const RecordArray* a, const void* key, uint32_t d) {
    const auto* k = static_cast<const uint8_t*>(key);
    uint32_t off = key_offset(d);
    // The key is passed first and the stored record second, and the callback has to keep to that
    // order.
    if (a->compare) return search(a, [&](const uint8_t* r) { return a->compare(key, r, d); });
    switch (key_type(d)) {
    case 1: {
        int kv = k[off];
        return search(a, [=](const uint8_t* r) { return kv - r[off]; });
    }
    case 2: {
        int kv = get_le16(k + off);
        return search(a, [=](const uint8_t* r) { return kv - get_le16(r + off); });
    }
    case 4: {
        uint32_t kv = get_le32(k + off);
        return search(a, [=](const uint8_t* r) {
            uint32_t rv = get_le32(r + off);
            return kv < rv ? -1 : kv > rv ? 1 : 0;
        });
    }
    default:
        return search(a, [&](const uint8_t* r) { return wbs_compare_keys(key, r, d); });
    }
}

void swap_bytes(uint8_t* x, uint8_t* y, uint32_t n) { std::swap_ranges(x, x + n, y); }

// Carries the array and the descriptor through the sort's untyped context, so that sorting uses
// the same comparison as searching.
struct ArraySort {
    const RecordArray* array;
    uint32_t descriptor;
};

int array_sort_compare(const void* x, const void* y, void* context) {
    auto* s = static_cast<ArraySort*>(context);
    return compare(s->array, x, y, s->descriptor);
}

} // namespace

int wbs_compare_keys(const void* a, const void* b, uint32_t d) {
    const auto* x = static_cast<const uint8_t*>(a) + key_offset(d);
    const auto* y = static_cast<const uint8_t*>(b) + key_offset(d);
    switch (key_type(d)) {
    case 1:
        return static_cast<int>(*x) - *y;
    case 2:
        return diff16(x, y);
    case 4: {
        uint32_t u = get_le32(x), v = get_le32(y);
        return u < v ? -1 : u > v ? 1 : 0;
    }
    // Three 16-bit numbers, the first unequal pair deciding. A plain byte comparison could order
    // them differently, as it would not weigh the two bytes of a number by their value.
    case 6:
        for (int i = 0; i < 3; ++i)
            if (int c = diff16(x + 2 * i, y + 2 * i)) return c;
        return 0;
    // Other widths compare as unsigned bytes from the first on; a width of 0 makes all keys equal.
    default:
        return std::memcmp(x, y, key_type(d));
    }
}

// The old contents are overwritten, not freed, so an array that still owns a block must go through
// wbs_free first. On failure the array is left zeroed, and wbs_is_valid tells so.
int wbs_init(RecordArray* array, uint32_t record_size, WbsCompare compare) {
    wbs_zero(array);
    // The upper limit lets the loop below end at a shift of 31 at the latest.
    if (record_size == 0 || record_size > 0x80000000u) return 0;
    // The smallest power of two that holds the record: 12 bytes give shift 4 and a slot of 16.
    uint16_t shift = 0;
    while ((1u << shift) < record_size) ++shift;
    MemHandle block = win::GlobalAlloc(win::GMEM_MOVEABLE, 0);
    if (!block) return 0;
    array->record_size = record_size;
    array->slot_size = 1u << shift;
    array->shift = shift;
    array->compare = compare;
    array->block = block;
    return 1;
}

int wbs_attach(RecordArray* array, uint32_t record_size, WbsCompare compare, MemHandle block, uint32_t count) {
    if (!wbs_init(array, record_size, compare)) return 0;
    // The empty block from wbs_init makes way for the caller's, which the array owns from here on.
    win::GlobalFree(array->block);
    array->block = block;
    // The block must be laid out in slots, not packed records. With 16-byte slots, 100 bytes hold
    // 6, so a count of 8 is cut to 6 and the answer is 0, though the array has taken the block. If
    // wbs_init failed instead, the block stays with the caller and the array is not valid.
    uint32_t holds = static_cast<uint32_t>(mem_size(block) >> array->shift);
    array->count = std::min(count, holds);
    return count <= holds ? 1 : 0;
}

// Forgets the block without freeing it; wbs_detach depends on this when it hands the block over.
void wbs_zero(RecordArray* array) { *array = RecordArray{}; }

void wbs_free(RecordArray* array) {
    if (array->block) {
        // However deep the locks nest, the memory itself is locked once, so one unlock is enough.
        if (array->base) win::GlobalUnlock(array->block);
        win::GlobalFree(array->block);
    }
    wbs_zero(array);
}

void wbs_clear(RecordArray* array) {
    if (!array->block) return;
    array->count = 0;
    win::GlobalReAlloc(array->block, 0, 0);
    // The lock count is kept, so a caller that holds the array locked needs the new address.
    refresh(array);
}

// Ownership passes to the caller with the block unlocked and trimmed to count slots, the form that
// wbs_attach takes. A failed trim only leaves spare room at the end.
void wbs_detach(RecordArray* array, MemHandle* out_block, uint32_t* out_count) {
    MemHandle block = array->block;
    uint32_t count = array->count;
    if (block) {
        if (array->base) win::GlobalUnlock(block);
        win::GlobalReAlloc(block, static_cast<size_t>(count) << array->shift, 0);
    }
    wbs_zero(array);
    if (out_block) *out_block = block;
    if (out_count) *out_count = count;
}

int wbs_is_valid(const RecordArray* array) { return array->block != nullptr; }

uint32_t wbs_count(const RecordArray* array) { return array->count; }

uint32_t wbs_lock(RecordArray* array) {
    if (!array->block) return 0;
    // The lock is counted even when no address is obtained, so the matching wbs_unlock still
    // balances; users of base therefore test it. The answer is the count, so 0 does not by itself
    // mean failure.
    if (array->locks++ == 0) array->base = static_cast<uint8_t*>(win::GlobalLock(array->block));
    return array->count;
}

void wbs_unlock(RecordArray* array) {
    QL_INVARIANT(array->locks > 0 || !array->block, "a record array with a block is unlocked only while it is locked");
    // wbs_lock counts nothing on an array without a block, and freeing resets the count, so the
    // matching unlock may arrive here with nothing to release.
    if (array->locks <= 0) return;
    if (--array->locks == 0) {
        if (array->base) win::GlobalUnlock(array->block);
        // A null base makes wbs_item_ptr answer null once the array is unlocked.
        array->base = nullptr;
    }
}

void* wbs_item_ptr(const RecordArray* array, uint32_t n) {
    if (!array->base || n < 1 || n > array->count) return nullptr;
    return slot(array, n);
}

int wbs_get(RecordArray* array, uint32_t n, void* out) {
    wbs_lock(array);
    void* p = wbs_item_ptr(array, n);
    // A null out merely asks whether record n exists.
    if (p && out) std::memcpy(out, p, array->record_size);
    wbs_unlock(array);
    return p ? 1 : 0;
}

uint32_t wbs_append(RecordArray* array, const void* record) {
    // At the largest count the sum wraps to 0, but wbs_insert_at refuses that count before it
    // looks at the position.
    return wbs_insert_at(array, array->count + 1, record) ? array->count : 0;
}

int wbs_insert_at(RecordArray* array, uint32_t n, const void* record) {
    if (!array->block || array->count == UINT32_MAX) return 0;
    // Position 0 inserts at the front and one beyond the end appends.
    n = std::clamp<uint32_t>(n, 1, array->count + 1);
    wbs_lock(array);
    // A record taken from this array would move with the block: copy it first.
    std::vector<uint8_t> own;
    // Compared as integers, because the order of pointers into unrelated memory is not defined.
    auto from = reinterpret_cast<uintptr_t>(record), base = reinterpret_cast<uintptr_t>(array->base);
    if (array->base && from >= base && from < base + mem_size(array->block)) {
        own.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + array->record_size);
        record = own.data();
    }
    // Must come before the slot address is taken, since fitting can move the block.
    bool ok = fit(array, array->count + 1);
    if (ok) {
        uint8_t* at = slot(array, n);
        // Inserting at 3 among 5 records moves the 3 records from the third on up by one slot.
        std::memmove(at + array->slot_size, at, static_cast<size_t>(array->count - (n - 1)) << array->shift);
        std::memcpy(at, record, array->record_size);
        // Clears the slot's padding, so no bytes of an earlier record stay behind in the block.
        std::memset(at + array->record_size, 0, array->slot_size - array->record_size);
        ++array->count;
    }
    wbs_unlock(array);
    return ok ? 1 : 0;
}

int wbs_delete_at(RecordArray* array, uint32_t n) {
    if (!array->block || n < 1 || n > array->count) return 0;
    wbs_lock(array);
    uint8_t* at = slot(array, n);
    // Deleting record 2 of 5 moves records 3 to 5 down; deleting the last one moves nothing.
    std::memmove(at, at + array->slot_size, static_cast<size_t>(array->count - n) << array->shift);
    --array->count;
    // The count has already dropped, so this can only shrink the block, and the result needs no
    // check.
    fit(array, array->count);
    wbs_unlock(array);
    return 1;
}

uint32_t wbs_for_each(RecordArray* array, WbsEach callback, void* data) {
    uint32_t stopped = 0;
    wbs_lock(array);
    // Count and base are read again at each step, so the callback may insert or delete. If it
    // deletes the current record, the next one slides into its place and is passed over.
    for (uint32_t n = 1; n <= array->count && array->base; ++n) {
        if (!callback(slot(array, n), data)) {
            stopped = n;
            break;
        }
    }
    wbs_unlock(array);
    return stopped;
}

// Goes from the front and needs no order, so the lowest matching index is found. Without a
// callback the key is read at the descriptor's offset, so it must be laid out like a record.
uint32_t wbs_find(RecordArray* array, const void* key, void* out, uint32_t descriptor) {
    if (!key_fits(array, descriptor)) return 0;
    uint32_t found = 0;
    wbs_lock(array);
    for (uint32_t n = 1; n <= array->count && array->base; ++n) {
        if (compare(array, key, slot(array, n), descriptor) == 0) {
            found = n;
            if (out) std::memcpy(out, slot(array, n), array->record_size);
            break;
        }
    }
    wbs_unlock(array);
    return found;
}

uint32_t wbs_find_remove(RecordArray* array, const void* key, void* out, uint32_t descriptor) {
    // The record is copied to out before the delete overwrites its slot.
    uint32_t n = wbs_find(array, key, out, descriptor);
    // Record n was just found, so the delete cannot fail.
    if (n) ignore_result(wbs_delete_at(array, n));
    return n;
}

void wbs_sort(RecordArray* array, uint32_t descriptor) {
    if (!key_fits(array, descriptor)) return;
    wbs_lock(array);
    if (array->base) {
        ArraySort s{array, descriptor};
        // Whole slots are exchanged, padding included. Records with equal keys may change their
        // order among themselves.
        sort_elements(array->base, array->count, array->slot_size, array_sort_compare, &s);
    }
    wbs_unlock(array);
}

uint32_t wbs_bsearch(RecordArray* array, const void* key, void* out, uint32_t descriptor) {
    if (!array->count || !key_fits(array, descriptor)) return 0;
    wbs_lock(array);
    Found f = array->base ? bsearch_locked(array, key, descriptor) : Found{0, 1};
    if (f.index && out) std::memcpy(out, slot(array, f.index), array->record_size);
    wbs_unlock(array);
    return f.index;
}

uint32_t wbs_bsearch_remove(RecordArray* array, const void* key, void* out, uint32_t descriptor) {
    uint32_t n = wbs_bsearch(array, key, out, descriptor);
    // Record n was just found, so the delete cannot fail.
    if (n) ignore_result(wbs_delete_at(array, n));
    return n;
}

// An equal key adds no record: the merge callback combines the two, or, without one, the contents
// are swapped and the caller's buffer receives the old record. The index is answered in both
// cases, so it does not tell whether the array grew. A merge must leave the stored key in its
// sorted position, or later binary searches fail.
uint32_t wbs_insert_sorted(RecordArray* array, void* record, WbsMerge merge, uint32_t descriptor) {
    if (!array->block || !key_fits(array, descriptor)) return 0;
    wbs_lock(array);
    Found f = array->base && array->count ? bsearch_locked(array, record, descriptor) : Found{0, 1};
    if (f.index) {
        uint8_t* stored = slot(array, f.index);
        if (merge)
            merge(record, stored, descriptor);
        else
            swap_bytes(static_cast<uint8_t*>(record), stored, array->record_size);
    }
    wbs_unlock(array);
    if (f.index) return f.index;
    // Nothing has changed since the search, so the place still holds; wbs_insert_at takes its own
    // lock.
    return wbs_insert_at(array, f.place, record) ? f.place : 0;
}

// --- sorting ----------------------------------------------------------------------------

void sort_elements(void* base, uint32_t count, uint32_t size, SortCompare cmp, void* context) {
    if (count < 2 || size == 0) return;
    auto* b = static_cast<uint8_t*>(base);
    auto at = [&](int64_t i) { return b + static_cast<size_t>(i) * size; };
    // Input already in order costs count - 1 comparisons and moves nothing.
    bool ordered = true;
    for (uint32_t i = 1; i < count && ordered; ++i) ordered = cmp(at(i - 1), at(i), context) <= 0;
    if (ordered) return;

    // Quicksort on the first element of each range as the pivot; the median of the
    // first, middle and last elements is moved there first, so that runs in reverse or
    // nearly in order do not take quadratic time. The smaller side recurses, the larger
    // one continues the loop, which bounds the depth of the recursion.
    struct Range {
        int64_t lo, hi;
    };
    auto partition = [&](int64_t lo, int64_t hi) {
        int64_t mid = lo + (hi - lo) / 2;
        int64_t m = lo;
        bool a_le_b = cmp(at(lo), at(mid), context) <= 0;
        bool b_le_c = cmp(at(mid), at(hi), context) <= 0;
        bool a_le_c = cmp(at(lo), at(hi), context) <= 0;
        // Two equal answers mean the three run steadily up or down, so the middle one is the
        // median. For 5, 3, 9 the answers are false, true and true, which picks the first element,
        // 5.
        if (a_le_b == b_le_c) m = mid;
        else if (a_le_c != a_le_b) m = lo;
        else m = hi;
        if (m != lo) swap_bytes(at(lo), at(m), size);
        // Both cursors stop at elements equal to the pivot, so runs of equal keys
        // split evenly.
        int64_t i = lo, j = hi + 1;
        for (;;) {
            // The pivot at lo stops the downward cursor, but nothing above need stop this one,
            // hence the test against hi.
            while (cmp(at(++i), at(lo), context) < 0)
                if (i == hi) break;
            while (cmp(at(lo), at(--j), context) < 0)
                if (j == lo) break;
            if (i >= j) break;
            swap_bytes(at(i), at(j), size);
        }
        // j is now at the last element not greater than the pivot, so the swap puts the pivot in
        // its final position and neither side needs it again.
        if (j != lo) swap_bytes(at(lo), at(j), size);
        return j;
    };
    // A range that keeps splitting badly is finished by heapsort, so no input takes
    // more than n log n steps.
    auto heap_sort = [&](Range r) {
        int64_t n = r.hi - r.lo + 1;
        auto el = [&](int64_t k) { return at(r.lo + k); };
        auto sift = [&](int64_t root, int64_t end) {
            for (int64_t child; (child = 2 * root + 1) < end; root = child) {
                // Takes the larger child, so that after a swap the parent is not below either of
                // them.
                if (child + 1 < end && cmp(el(child), el(child + 1), context) < 0) ++child;
                if (cmp(el(root), el(child), context) >= 0) return;
                swap_bytes(el(root), el(child), size);
            }
        };
        // Starts at the last element that has a child: index 2 of 7.
        for (int64_t k = n / 2 - 1; k >= 0; --k) sift(k, n);
        // The largest element goes behind the shrinking heap, which leaves the range ascending.
        for (int64_t end = n - 1; end > 0; --end) {
            swap_bytes(el(0), el(end), size);
            sift(0, end);
        }
    };
    // A lambda cannot name itself, so it is passed to itself in order to recurse.
    auto sort_range = [&](auto& self, Range r, int depth) -> void {
        while (r.hi > r.lo) {
            // Recursion and loop draw on the same budget, so each split along a path counts, not
            // just the nested calls.
            if (depth-- == 0) {
                heap_sort(r);
                return;
            }
            int64_t p = partition(r.lo, r.hi);
            Range left{r.lo, p - 1}, right{p + 1, r.hi};
            if (left.hi - left.lo < right.hi - right.lo) {
                self(self, left, depth);
                r = right;
            } else {
                self(self, right, depth);
                r = left;
            }
        }
    };
    int depth = 0;
    // Allows two splits for each halving of the count: 1000 halves 9 times down to 1, which gives
    // 18.
    for (uint32_t n = count; n > 1; n >>= 1) depth += 2;
    sort_range(sort_range, Range{0, static_cast<int64_t>(count) - 1}, depth);
}
