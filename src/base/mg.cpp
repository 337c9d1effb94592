#include "base/mg.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint32_t padded(uint32_t length) { return (length + 1) & ~1u; }

[[gnu::always_inline]] inline MgItemHead head_at(const uint8_t* base, uint64_t at) { return MG_ITEM_HEAD_LAYOUT.read(base + at); }

// A group as the walk sees it: its bytes and the size of the block that holds them.
struct View {
    uint8_t* base;
    uint32_t limit;
};

View view_of(const uint8_t* group) {
    if (!group) return {nullptr, 0};
    MemHandle h = win::handle_of_locked(group);
    if (!h) return {nullptr, 0};
    return {const_cast<uint8_t*>(group), mem_size(h)};
}

// One step of the walk: the offset of the item after the one at `at`, or 0 when the item
// at `at` is the end (an end tag, or an item that does not fit the block).
uint32_t next_item(const View& v, uint32_t at) {
    if (static_cast<uint64_t>(at) + MG_ITEM_HEAD_SIZE > v.limit) return 0;
    if (head_at(v.base, at).tag == 0) return 0;
    uint32_t length = head_at(v.base, at).length;
    if (length > MG_ITEM_LIMIT) return 0;
    uint64_t next = static_cast<uint64_t>(at) + MG_ITEM_HEAD_SIZE + padded(length);
    if (next > v.limit) return 0;
    return static_cast<uint32_t>(next);
}

// Offset of the group's end: the first place that is not a complete item.
uint32_t end_of(const View& v) {
    uint32_t at = 0;
    while (uint32_t next = next_item(v, at)) at = next;
    return at;
}

// Offset of the item with the tag, or -1.
int64_t find(const View& v, uint16_t tag) {
    if (tag == 0) return -1;
    uint32_t at = 0;
    while (uint32_t next = next_item(v, at)) {
        if (head_at(v.base, at).tag == tag) return at;
        at = next;
    }
    return -1;
}

uint32_t size_of(const View& v) {
    if (!v.base) return 0;
    uint32_t s = end_of(v) + 2;
    return s < v.limit ? s : v.limit;
}

// Locks the group block for a change; the view covers the whole block.
View lock(MemHandle group) {
    auto* p = static_cast<uint8_t*>(win::GlobalLock(group));
    if (!p) return {nullptr, 0};
    return {p, mem_size(group)};
}

// Writes the end tag at `end` and fits the block to end + 2 bytes. The block may be
// unlocked; a failed shrink keeps the larger block.
void close_group(MemHandle group, uint8_t* base, uint32_t end) {
    put_le16(base + end, 0);
    win::GlobalUnlock(group);
    win::GlobalReAlloc(group, end + 2, 0);
}

// Grows the locked group block to `size` bytes; answers the new address or none (the
// group stays as it was, still locked).
uint8_t* grow(MemHandle group, uint32_t size) {
    win::GlobalUnlock(group);
    bool ok = win::GlobalReAlloc(group, size, 0) != nullptr;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(group));
    return ok ? p : nullptr;
}

bool size_allowed(uint64_t size, int large) { return large || size < MG_GROUP_LIMIT; }

} // namespace

MemHandle mg_create() { return win::GlobalAlloc(win::GHND, 2); }

void mg_free(MemHandle group) { mem_free(group); }

uint32_t mg_size(const uint8_t* group) { return size_of(view_of(group)); }

int mg_is_empty(MemHandle group) {
    if (!group) return 1;
    View v = lock(group);
    uint32_t s = size_of(v);
    if (v.base) win::GlobalUnlock(group);
    return s < 3;
}

uint8_t* mg_find(uint8_t* group, uint16_t tag) {
    View v = view_of(group);
    int64_t at = find(v, tag);
    return at < 0 ? nullptr : v.base + at;
}

uint8_t* mg_end(uint8_t* group) {
    View v = view_of(group);
    return v.base ? v.base + end_of(v) : nullptr;
}

uint16_t mg_item_length(const uint8_t* group, uint16_t tag) {
    View v = view_of(group);
    int64_t at = find(v, tag);
    return at < 0 ? 0 : head_at(v.base, at).length;
}

uint32_t mg_get(const uint8_t* group, uint16_t tag, void* buffer, uint32_t size) {
    View v = view_of(group);
    int64_t at = find(v, tag);
    uint32_t length = at < 0 ? 0 : head_at(v.base, at).length;
    if (!buffer) return 0;
    if (at < 0 || length > size) {
        std::memset(buffer, 0, size);
        return 0;
    }
    std::memcpy(buffer, v.base + at + MG_ITEM_HEAD_SIZE, length);
    std::memset(static_cast<uint8_t*>(buffer) + length, 0, size - length);
    return length;
}

MemHandle mg_get_handle_p(const uint8_t* group, uint16_t tag) {
    View v = view_of(group);
    int64_t at = find(v, tag);
    if (at < 0) return nullptr;
    MemHandle h = mem_alloc_copy(v.base + at + MG_ITEM_HEAD_SIZE, head_at(v.base, at).length);
    return h ? h : mg_no_memory();
}

MemHandle mg_get_handle(MemHandle group, uint16_t tag) {
    const void* p = group ? win::GlobalLock(group) : nullptr;
    if (!p) return nullptr;
    MemHandle h = mg_get_handle_p(static_cast<const uint8_t*>(p), tag);
    win::GlobalUnlock(group);
    return h;
}

int32_t mg_get_string(const uint8_t* group, uint16_t tag, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    View v = view_of(group);
    int64_t at = find(v, tag);
    uint32_t length = at < 0 ? 0 : head_at(v.base, at).length;
    if (length == 0) {
        buffer[0] = 0;
        return 0;
    }
    uint32_t n = length < size ? length : size;
    std::memcpy(buffer, v.base + at + MG_ITEM_HEAD_SIZE, n);
    buffer[n - 1] = 0;
    return static_cast<int32_t>(n - 1);
}

int mg_set(MemHandle group, uint16_t tag, const void* data, uint32_t length) {
    return mg_set_ex(group, tag, data, length, 0);
}

int mg_set_ex(MemHandle group, uint16_t tag, const void* data, uint32_t length, int large) {
    if (!group || tag == 0 || length > MG_ITEM_LIMIT) return 0;
    if (length == 0) {
        mg_delete(group, tag);
        return 1;
    }
    View v = lock(group);
    if (!v.base) return 0;
    // Data taken from this group (another of its items) would move with it: copy it first.
    std::vector<uint8_t> own;
    auto from = reinterpret_cast<uintptr_t>(data), base = reinterpret_cast<uintptr_t>(v.base);
    if (data && from >= base && from < base + v.limit) {
        own.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + std::min<uint64_t>(length, base + v.limit - from));
        own.resize(length);
        data = own.data();
    }
    // The end and the item with the tag in one walk over the group.
    uint32_t end = 0;
    int64_t found = -1;
    while (uint32_t next = next_item(v, end)) {
        if (found < 0 && head_at(v.base, end).tag == tag) found = end;
        end = next;
    }
    uint32_t at;
    uint32_t shrunk_end = 0;  // set when the group shrinks: its new end
    if (found < 0) {
        uint64_t size = static_cast<uint64_t>(end) + MG_ITEM_HEAD_SIZE + padded(length) + 2;
        uint8_t* p = size_allowed(size, large) ? grow(group, static_cast<uint32_t>(size)) : nullptr;
        if (!p) {
            win::GlobalUnlock(group);
            return 0;
        }
        at = end;
        put_le16(p + at + MG_ITEM_HEAD_SIZE + padded(length), 0);
        v.base = p;
    } else {
        at = static_cast<uint32_t>(found);
        uint32_t old = padded(head_at(v.base, at).length);
        uint32_t tail = at + MG_ITEM_HEAD_SIZE + old;  // first byte after the item
        uint32_t now = padded(length);
        if (now > old) {
            uint64_t size = static_cast<uint64_t>(end) + (now - old) + 2;
            uint8_t* p = size_allowed(size, large) ? grow(group, static_cast<uint32_t>(size)) : nullptr;
            if (!p) {
                win::GlobalUnlock(group);
                return 0;
            }
            std::memmove(p + tail + (now - old), p + tail, end - tail);
            put_le16(p + end + (now - old), 0);
            v.base = p;
        } else if (now < old) {
            std::memmove(v.base + tail - (old - now), v.base + tail, end - tail);
            shrunk_end = end - (old - now);
        }
    }
    MG_ITEM_HEAD_LAYOUT.encode({tag, static_cast<uint16_t>(length)}, v.base + at);
    if (data)
        std::memcpy(v.base + at + MG_ITEM_HEAD_SIZE, data, length);
    else
        std::memset(v.base + at + MG_ITEM_HEAD_SIZE, 0, length);
    if (length & 1) v.base[at + MG_ITEM_HEAD_SIZE + length] = 0;
    if (shrunk_end)
        close_group(group, v.base, shrunk_end);
    else
        win::GlobalUnlock(group);
    return 1;
}

int mg_set_from_handle(MemHandle group, uint16_t tag, MemHandle source, uint32_t length) {
    return mg_set_from_handle_ex(group, tag, source, length, 0);
}

int mg_set_from_handle_ex(MemHandle group, uint16_t tag, MemHandle source, uint32_t length, int large) {
    if (!source) {
        mg_delete(group, tag);
        return 1;
    }
    if (mem_is_discarded(source) || mem_size(source) < length) return 0;
    const void* p = win::GlobalLock(source);
    if (!p) return 0;
    int r = mg_set_ex(group, tag, p, length, large);
    win::GlobalUnlock(source);
    return r;
}

void mg_delete(MemHandle group, uint16_t tag) {
    if (!group) return;
    View v = lock(group);
    if (!v.base) return;
    int64_t found = find(v, tag);
    if (found < 0) {
        win::GlobalUnlock(group);
        return;
    }
    uint32_t at = static_cast<uint32_t>(found);
    uint32_t end = end_of(v);
    uint32_t tail = at + MG_ITEM_HEAD_SIZE + padded(head_at(v.base, at).length);
    std::memmove(v.base + at, v.base + tail, end - tail);
    close_group(group, v.base, end - (tail - at));
}

uint8_t* mg_item_data(uint8_t* group, uint16_t tag, uint16_t* out_length) {
    View v = view_of(group);
    int64_t at = find(v, tag);
    if (at < 0) {
        if (out_length) *out_length = 0;
        return nullptr;
    }
    if (out_length) *out_length = head_at(v.base, at).length;
    return v.base + at + MG_ITEM_HEAD_SIZE;
}

uint8_t* mg_lock_item(MemHandle group, uint16_t tag, uint16_t* out_length) {
    if (out_length) *out_length = 0;
    auto* p = group ? static_cast<uint8_t*>(win::GlobalLock(group)) : nullptr;
    if (!p) return nullptr;
    uint8_t* data = mg_item_data(p, tag, out_length);
    if (!data) win::GlobalUnlock(group);
    return data;
}

void mg_unlock_item(MemHandle group, uint16_t, const void* pointer) {
    if (pointer) win::GlobalUnlock(group);
}

uint16_t mg_enumerate(MemHandle group, MgEnumProc callback, void* user, int* out_changed) {
    if (!group || !callback) return 0;
    View v = lock(group);
    if (!v.base) return 0;
    uint16_t stopped = 0;
    uint32_t at = 0;
    while (uint32_t next = next_item(v, at)) {
        const MgItemHead head = head_at(v.base, at);
        const uint16_t tag = head.tag;
        const uint16_t length = head.length;
        MgEnumContext context{0, nullptr};
        int go_on = callback(tag, v.base + at + MG_ITEM_HEAD_SIZE, length, user, &context);
        // The callback may have changed the group through its handle: carry on over
        // the block as it is now, still bounded by its size.
        win::GlobalUnlock(group);
        v = lock(group);
        if (!v.base) return tag;
        if (context.replacement) {
            if (mem_size(context.replacement) >= length && next <= v.limit &&
                head_at(v.base, at).tag == tag && head_at(v.base, at).length == length) {
                if (const void* r = win::GlobalLock(context.replacement)) {
                    std::memcpy(v.base + at + MG_ITEM_HEAD_SIZE, r, length);
                    win::GlobalUnlock(context.replacement);
                }
            }
            mem_free(context.replacement);
        }
        if (out_changed) *out_changed |= context.changed;
        if (!go_on) {
            stopped = tag;
            break;
        }
        at = next;
    }
    win::GlobalUnlock(group);
    return stopped;
}
