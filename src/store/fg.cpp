/*
 * Reads and edits single tagged items in records that each hold one group, working between the
 * record manager (rm) and the group functions (mg). The getters go through lock_group, which loads
 * and locks the record, and unlock_group, which undoes both; a record that cannot be had gives the
 * same kind of empty answer as a missing item. Edits change the loaded group and store it with
 * write_back. fg_get_ptr returns with the record still loaded and locked, so each non-null result
 * needs a matching fg_release_ptr.
 */
#include "store/fg.h"

#include "base/check.h"
#include "platform/win.h"

#include <cstring>

namespace {

// Loads a group record locked; none when absent or unreadable (the hook has run).
uint8_t* lock_group(RecordId id, const char* operation, MemHandle* out_block) {
    *out_block = nullptr;
    // An absent record is answered before any load, so the error hook does not run for it.
    if (rm_record_size(id) == 0) return nullptr;
    MemHandle block = rm_load_record(id);
    if (!block) {
        if (rm_last_error() != 0) fg_error_hook(operation, id);
        return nullptr;
    }
    auto* group = static_cast<uint8_t*>(win::GlobalLock(block));
    // The load is undone here because a caller that gets null does not call unlock_group.
    if (!group) {
        rm_release_record(id, 0);
        return nullptr;
    }
    *out_block = block;
    return group;
}

void unlock_group(RecordId id, MemHandle block) {
    win::GlobalUnlock(block);
    rm_release_record(id, 0);
}

// Writes the group back at its size; the table keeps the same block.
int32_t write_back(RecordId id, MemHandle block) {
    auto* group = static_cast<uint8_t*>(win::GlobalLock(block));
    // The length to store is asked of the group itself, since an edit may have just changed it.
    uint32_t size = mg_size(group);
    win::GlobalUnlock(block);
    return rm_write_record(id, block, static_cast<int32_t>(size));
}

} // namespace

void fg_error_hook(const char*, RecordId) {
    // Reads report their failure by their empty answers; the error is not kept for a
    // later caller to trip over.
    rm_clear_last_error();
}

uint32_t fg_get_block(RecordId id, uint16_t tag, void* buffer, uint32_t size) {
    MemHandle block;
    uint8_t* group = lock_group(id, "fg_get_block", &block);
    if (!group) {
        std::memset(buffer, 0, size & 0xFFFF);
        return 0;
    }
    uint32_t n = mg_get(group, tag, buffer, size);
    unlock_group(id, block);
    return n;
}

uint32_t fg_get_size(RecordId id, uint16_t tag) {
    MemHandle block;
    uint8_t* group = lock_group(id, "fg_get_block", &block);
    if (!group) return 0;
    uint32_t n = mg_item_length(group, tag);
    unlock_group(id, block);
    return n;
}

int32_t fg_get_str(RecordId id, uint16_t tag, char* buffer, uint32_t size) {
    MemHandle block;
    uint8_t* group = lock_group(id, "fg_get_str", &block);
    if (!group) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    int32_t n = mg_get_string(group, tag, buffer, size);
    unlock_group(id, block);
    return n;
}

MemHandle fg_get_hand_g(RecordId id, uint16_t tag) {
    MemHandle block;
    uint8_t* group = lock_group(id, "fg_get_hand_g", &block);
    if (!group) return nullptr;
    MemHandle copy = mg_get_handle_p(group, tag);
    unlock_group(id, block);
    // mg_no_memory() is a marker, not a block, and must not reach a caller that would free it.
    return copy == mg_no_memory() ? nullptr : copy;
}

int32_t fg_put_block(RecordId id, uint16_t tag, const void* data, uint32_t length) {
    if (length == 0) return fg_delete_block(id, tag);
    if (rm_number_of(id) == 0 || tag == 0) return 0;
    MemHandle group = nullptr;
    const bool exists = rm_record_size(id) != 0;
    if (exists) {
        group = rm_load_record(id);
        if (!group) return rm_last_error();
    } else {
        group = mg_create();
        if (!group) return RM_NO_MEMORY;
    }
    // Who owns the group depends on where it came from: a loaded one belongs to the record manager
    // and is only released, a new one is still ours and is freed.
    auto drop = [&]() {
        if (exists) rm_release_record(id, 0);
        else mg_free(group);
    };
    auto* p = static_cast<uint8_t*>(win::GlobalLock(group));
    uint32_t current = mg_size(p);
    win::GlobalUnlock(group);
    // Space is asked for before the group is touched, so a refusal leaves the item as it was. An
    // item being replaced is not subtracted: a group of 100 bytes given 20 bytes of data asks for
    // 124.
    if (!rm_reserve_space(id, static_cast<int32_t>(current + length + 4))) {
        int32_t rc = rm_last_error();
        drop();
        return rc;
    }
    MemHandle before = group;
    int set = mg_set_ex(group, tag, data, length, 1);
    // Setting the item can leave the group under another handle; the record manager's cache must
    // learn of it before the write and the release.
    if (exists && group != before) rm_replace_cached_block(id, group);
    int32_t rc = write_back(id, group);
    if (rc != 0) {
        drop();
        return rc;
    }
    // Once written, a new group is held by the table too, so it is released like a loaded one and
    // not freed.
    rm_release_record(id, 0);
    return set ? 0 : RM_NO_MEMORY;
}

int32_t fg_delete_block(RecordId id, uint16_t tag) {
    if (rm_record_size(id) == 0) return 0;
    MemHandle group = rm_load_record(id);
    if (!group) return rm_last_error();
    auto* p = static_cast<uint8_t*>(win::GlobalLock(group));
    const bool present = mg_find(p, tag) != nullptr;
    win::GlobalUnlock(group);
    int32_t rc = 0;
    if (present) {
        mg_delete(group, tag);
        if (mg_is_empty(group)) {
            // Storing no block at size 0 removes the record, so this path skips the release made
            // below.
            rc = rm_write_record(id, nullptr, 0);
            return rc;
        }
        rc = write_back(id, group);
    }
    rm_release_record(id, 0);
    return rc;
}

uint8_t* fg_get_ptr(RecordId id, uint16_t tag, uint16_t* out_length) {
    *out_length = 0;
    MemHandle block;
    uint8_t* group = lock_group(id, "fg_get_block", &block);
    if (!group) return nullptr;
    uint8_t* item = mg_item_data(group, tag, out_length);
    if (!item) {
        unlock_group(id, block);
        return nullptr;
    }
    return item;
}

// Null is ignored because fg_get_ptr has then already let the record go. A change is written at
// the record's stored size, so the caller may alter the bytes in place but not the item's length.
void fg_release_ptr(RecordId id, uint16_t, int changed, const void* pointer) {
    if (!pointer) return;
    MemHandle block = rm_cached_block(id);
    if (!block) return;
    win::GlobalUnlock(block);
    // A failed write stays in rm_last_error for the caller, as the record manager's others do.
    if (changed) ignore_result(rm_write_record(id, block, rm_record_size(id)));
    rm_release_record(id, 0);
}

uint16_t fg_enum_blocks(RecordId id, MgEnumProc callback, void* context) {
    if (rm_record_size(id) == 0) return 0;
    MemHandle group = rm_load_record(id);
    if (!group) {
        if (rm_last_error() != 0) fg_error_hook("fg_enum_blocks", id);
        return 0;
    }
    int changed = 0;
    uint16_t stopped = mg_enumerate(group, callback, context, &changed);
    // Changes are gathered in one flag and written once, after the walk, even when the callback
    // stopped it early.
    if (changed) write_back(id, group);
    rm_release_record(id, 0);
    return stopped;
}
