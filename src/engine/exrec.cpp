#include "engine/exrec.h"

#include "base/fs.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "present/msg.h"
#include "store/fg.h"
#include "store/ver.h"

#include <algorithm>
#include <vector>

namespace {

bool is_open = false;
int32_t failure = 0;
bool fresh = false;
// The file of the open records, owned here; null while the records live in memory.
Fsp open_spec = nullptr;
std::vector<uint8_t> memory_image;

RecordId id_of(uint16_t number) { return rm_id(EXREC_SLOT, number); }

// The codes with which the record store refuses a file that is not a user records file
// of this format; only such a file is replaced by a fresh one.
bool is_format_mismatch(int32_t code) {
    return code == 5000 || code == 5001 || code == 5004 || code == 5009 || code == 5013;
}

int32_t open_slot(Fsp records) {
    if (!records) {
        memory_image.clear();
        return rm_open_memory(&memory_image, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    }
    return rm_open_file(records, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
}

} // namespace

int exrec_set_file_type(Fsp spec) {
    char ext[8];
    win::LoadStringA(nullptr, 1474, ext, sizeof ext);
    int rc = fsp_set_ext_code(spec, fsp_pack_ext_code(nullptr, ext));
    if (rc != 0) return rc;
    return fsp_set_file_type(spec, fsp_pack_ext_code(nullptr, ext));
}

int exrec_keep_backup(Fsp records) {
    if (!records || fsp_is_memory(records)) return 0;
    if (!fs_file_exists(records)) return static_cast<int>(win::ERROR_FILE_NOT_FOUND);
    Fsp backup = fsp_copy(records);
    if (!backup) return EX_ERR_NO_MEMORY;
    int rc = fsp_set_ext_code(backup, fsp_pack_ext_code(nullptr, "bak"));
    if (rc == 0) {
        // An older backup gives way to the newer one.
        int gone = fs_delete(backup);
        if (gone != 0 && gone != static_cast<int>(win::ERROR_FILE_NOT_FOUND)) rc = gone;
    }
    if (rc == 0) rc = fs_rename(records, backup);
    char name[261] = "";
    fsp_get_full_path(backup, name, sizeof name);
    trace(TraceChannel::engine, "records kept as backup %s: %d", name, rc);
    fsp_free(backup);
    return rc;
}

int exrec_open(Fsp records) {
    fresh = false;
    if (is_open) exrec_close();
    if (records) {
        int in_use = fs_file_in_use(records, 1);
        if (in_use != 0) return in_use == static_cast<int>(win::ERROR_SHARING_VIOLATION) ? EX_ERR_IN_USE : in_use;
        int32_t free_bytes = fsp_disk_free_bytes(records);
        if (free_bytes < EXREC_MIN_FREE)
            return free_bytes < 0 ? static_cast<int>(win::ERROR_CANCELLED) : static_cast<int>(win::ERROR_DISK_FULL);
    }
    int32_t rc = open_slot(records);
    if (rc != 0 && records && is_format_mismatch(rc)) {
        // Not a records file this program can read: keep it as it is beside the fresh one.
        trace(TraceChannel::engine, "records file unusable (%d): a fresh one begins", rc);
        int kept = exrec_keep_backup(records);
        if (kept != 0) return kept;
        rc = open_slot(records);
        fresh = rc == 0;
    }
    if (rc != 0) return rc;
    is_open = true;
    if (records) {
        open_spec = fsp_copy(records);
        if (!open_spec) {
            exrec_close();
            return EX_ERR_NO_MEMORY;
        }
    }
    return 0;
}

bool exrec_began_fresh() { return fresh; }
bool exrec_is_open() { return is_open; }
bool exrec_is_disk_file() { return is_open && open_spec != nullptr; }
Fsp exrec_spec() { return open_spec ? fsp_copy(open_spec) : nullptr; }

int exrec_commit() {
    if (!is_open) return 0;
    return rm_commit_file(EXREC_SLOT);
}

void exrec_close() {
    if (is_open) rm_close_file(EXREC_SLOT);
    is_open = false;
    fsp_free(open_spec);
    open_spec = nullptr;
    memory_image.clear();
}

void exrec_report() {
    int32_t code = rm_last_error();
    if (code == 0) return;
    rm_clear_last_error();
    failure = code;
    ex_show_error(55, oserr_os_error_text(code));
}

int32_t exrec_take_failure() {
    int32_t code = failure;
    failure = 0;
    return code;
}

uint16_t exrec_new_record() {
    uint16_t n = rm_new_record(id_of(2));
    exrec_report();
    return n;
}

MemHandle exrec_load(uint16_t number) {
    MemHandle block = rm_load_record(id_of(number));
    exrec_report();
    return block;
}

void exrec_release(uint16_t number) { rm_release_record(id_of(number), 0); }

int32_t exrec_write(uint16_t number, MemHandle block, int32_t size) {
    int32_t rc = rm_write_record(id_of(number), block, size);
    exrec_report();
    return rc;
}

uint32_t exrec_get_item(uint16_t number, uint16_t tag, void* buffer, uint32_t size) {
    // A read failure of the group layer clears the store's error itself; an absent
    // record reads as an empty group.
    rm_clear_last_error();
    MemHandle block = rm_record_size(id_of(number)) != 0 ? rm_load_record(id_of(number)) : nullptr;
    if (!block) {
        exrec_report();
        std::fill_n(static_cast<uint8_t*>(buffer), size, 0);
        return 0;
    }
    uint32_t n = mg_get(static_cast<const uint8_t*>(win::GlobalLock(block)), tag, buffer, size);
    win::GlobalUnlock(block);
    rm_release_record(id_of(number), 0);
    return n;
}

int32_t exrec_put_item(uint16_t number, uint16_t tag, const void* data, uint32_t size) {
    int32_t rc = fg_put_block(id_of(number), tag, data, size);
    exrec_report();
    return rc;
}

uint16_t exrec_walk_items(uint16_t number, MgEnumProc callback, void* data) {
    rm_clear_last_error();
    MemHandle block = rm_record_size(id_of(number)) != 0 ? rm_load_record(id_of(number)) : nullptr;
    if (!block) {
        exrec_report();
        return 0;
    }
    int changed = 0;
    uint16_t stopped = mg_enumerate(block, callback, data, &changed);
    if (changed) {
        // Written back at its recorded size; the table keeps the block.
        int32_t size = static_cast<int32_t>(mg_size(static_cast<const uint8_t*>(win::GlobalLock(block))));
        win::GlobalUnlock(block);
        rm_write_record(id_of(number), block, size);
        exrec_report();
    }
    rm_release_record(id_of(number), 0);
    return stopped;
}
