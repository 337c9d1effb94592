#include "engine/exrec.h"

#include "base/check.h"
#include "base/fs.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "platform/platform.h"
#include "present/msg.h"
#include "store/fg.h"
#include "store/ver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool is_open = false;
int32_t failure = 0;
bool fresh = false;
bool refused_in_use = false;
bool refused_folder = false;
int32_t open_fault = 0;
// The file of the open records, owned here; null while the records live in memory.
Fsp open_spec = nullptr;
std::vector<uint8_t> memory_image;
// The full path of a records file this program made in this session and has not
// committed yet: it holds nothing of the user's.
std::string made_here;
// The backup the last set-aside made, until the shell has told the user.
std::string kept_as;
// A new records file is made under another name beside its own (this one) and renamed
// into place at its first commit, so that whenever the program ends, the records file is
// a committed one or none. Null once the file has its name.
Fsp making = nullptr;

namespace {
void reset_process_state() {
    is_open = false;
    failure = 0;
    fresh = false;
    refused_in_use = false;
    refused_folder = false;
    memory_image.clear();
    made_here.clear();
    kept_as.clear();
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

RecordId id_of(uint16_t number) { return rm_id(EXREC_SLOT, number); }

// Remembers the records file this program has just made, or forgets it (""): until it is
// committed it holds nothing of the user's, and a run forced to end before then removes
// it while it is still empty.
void set_made_here(const std::string& path) {
    made_here = path;
    win::platform_remove_if_left_empty(path.c_str());
}

int32_t open_slot(Fsp records) {
    if (!records) {
        memory_image.clear();
        return rm_open_memory(&memory_image, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    }
    return rm_open_file(records, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
}

std::string full_path_of(Fsp spec) {
    char path[261] = "";
    fsp_get_full_path(spec, path, sizeof path);
    return path;
}

// Backup n of a records file: name.bak for 0, name.n.bak after it; null without memory.
Fsp backup_spec(Fsp records, int n) {
    char base[261] = "";
    if (fsp_get_base_name(records, base, sizeof base) != 0) return nullptr;
    std::string name = base;
    if (n > 0) name += "." + std::to_string(n);
    name += ".bak";
    Fsp backup = fsp_copy(records);
    if (backup && fsp_set_name(backup, name.c_str()) != 0) {
        fsp_free(backup);
        return nullptr;
    }
    return backup;
}

// Makes room for the newest backup: each earlier one moves one place on, and the oldest
// is dropped.
int rotate_backups(Fsp records) {
    for (int n = EXREC_BACKUP_COUNT - 1; n >= 0; --n) {
        Fsp from = backup_spec(records, n);
        if (!from) return EX_ERR_NO_MEMORY;
        int rc = 0;
        if (fs_file_exists(from)) {
            if (n == EXREC_BACKUP_COUNT - 1) {
                rc = fs_delete(from);
            } else {
                Fsp to = backup_spec(records, n + 1);
                rc = to ? fs_rename(from, to) : EX_ERR_NO_MEMORY;
                fsp_free(to);
            }
        }
        fsp_free(from);
        if (rc != 0) return rc;
    }
    return 0;
}

// Opens a records file that does not exist yet under the name it is made under. A file
// left there by a run that ended before its first commit holds nothing and gives way; one
// that another running player holds, or makes at this moment, is that player's records.
int32_t open_new(Fsp records) {
    Fsp spec = fs_making_spec(records);
    if (!spec) return EX_ERR_NO_MEMORY;
    int32_t rc = 0;
    if (fs_file_exists(spec)) {
        if (fs_file_in_use(spec, 1) != 0) refused_in_use = true;
        else if ((rc = fs_delete(spec)) != 0 && fs_file_in_use(spec, 1) != 0) refused_in_use = true;
    }
    if (rc == 0 && !refused_in_use) {
        set_made_here(full_path_of(spec));
        // A player starting at the same moment may take a file just made here for one
        // left over, and remove it before it is opened: it is made again, and one of the
        // two then finds the other's.
        for (int attempt = 0; attempt < 3; ++attempt) {
            rc = open_slot(spec);
            if (rc != static_cast<int32_t>(win::ERROR_FILE_NOT_FOUND)) break;
        }
        if (rc == static_cast<int32_t>(win::ERROR_SHARING_VIOLATION) || rc == static_cast<int32_t>(win::ERROR_FILE_EXISTS))
            refused_in_use = true;
    }
    if (refused_in_use) rc = EX_ERR_IN_USE;
    if (rc != 0) {
        fsp_free(spec);
        return rc;
    }
    making = spec;
    return 0;
}

// Gives the records file made under another name its own name, at its first commit. A
// name that is there yet leads to nothing is a symbolic link to nothing (a moved home
// folder): it holds nothing of the user's and gives way, so that the file is made where
// the records folder and its backups are.
int put_in_place(Fsp records) {
    int rc = fs_rename(making, records);
    if (rc != 0 && !fs_file_exists(records) && fs_delete(records) == 0) rc = fs_rename(making, records);
    trace(TraceChannel::engine, "records file %s made: %d", full_path_of(records).c_str(), rc);
    if (rc != 0) return rc;
    fsp_free(making);
    making = nullptr;
    return 0;
}

} // namespace

bool exrec_is_damage(int32_t code) { return code >= VER_DAMAGED && code <= VER_FIXED_DIRECTORY; }

int exrec_set_file_type(Fsp spec) {
    char ext[8];
    win::LoadStringA(nullptr, 1474, ext, sizeof ext);
    int rc = fsp_set_ext_code(spec, fsp_pack_ext_code(nullptr, ext));
    if (rc != 0) return rc;
    return fsp_set_file_type(spec, fsp_pack_ext_code(nullptr, ext));
}

int exrec_keep_backup(Fsp records) {
    if (!records || fsp_is_memory(records)) return 0;
    if (!fs_file_exists(records) || fs_is_folder(records)) return static_cast<int>(win::ERROR_FILE_NOT_FOUND);
    const std::string path = full_path_of(records);
    if (path == made_here || fs_file_size_of(records) == 0) {
        // Nothing of the user's is in it.
        int rc = fs_delete(records);
        trace(TraceChannel::engine, "records file %s held nothing: removed (%d)", path.c_str(), rc);
        if (rc == 0) set_made_here("");
        return rc;
    }
    Fsp backup = backup_spec(records, 0);
    if (!backup) return EX_ERR_NO_MEMORY;
    int rc = rotate_backups(records);
    if (rc == 0) rc = fs_rename(records, backup);
    const std::string name = full_path_of(backup);
    trace(TraceChannel::engine, "records kept as backup %s: %d", name.c_str(), rc);
    if (rc == 0) kept_as = name;
    fsp_free(backup);
    return rc;
}

bool exrec_take_backup_path(char* out, int size) {
    if (kept_as.empty() || size <= 0) return false;
    std::snprintf(out, static_cast<size_t>(size), "%s", kept_as.c_str());
    kept_as.clear();
    return true;
}

int exrec_check_in_use(Fsp records) {
    refused_in_use = false;
    int in_use = fs_file_in_use(records, 1);
    if (in_use == 0) return 0;
    refused_in_use = in_use == static_cast<int>(win::ERROR_SHARING_VIOLATION);
    return refused_in_use ? EX_ERR_IN_USE : in_use;
}

namespace {

// Opens the records file (exrec_open): 0 or the code of what failed.
int open_records(Fsp records) {
    if (is_open) exrec_close();
    const bool on_disk = records && !fsp_is_memory(records);
    if (records) {
        if (int in_use = exrec_check_in_use(records)) return in_use;
        int32_t free_bytes = fsp_disk_free_bytes(records);
        if (free_bytes < EXREC_MIN_FREE)
            return free_bytes < 0 ? static_cast<int>(win::ERROR_CANCELLED) : static_cast<int>(win::ERROR_DISK_FULL);
    }
    if (on_disk && fs_is_folder(records)) {
        refused_folder = true;
        return static_cast<int>(win::ERROR_ACCESS_DENIED);
    }
    // A file that is not there yet is made under another name.
    int32_t rc = on_disk && !fs_file_exists(records) ? open_new(records) : open_slot(records);
    // Bytes that are no committed records file of this format are kept as they are, and a
    // fresh file begins in their place.
    const bool blank = rc == 0 && on_disk && !making && rm_slot_found_blank(EXREC_SLOT);
    if (on_disk && !making && (blank || exrec_is_damage(rc))) {
        // The file is closed either way; a failed final truncation only leaves it longer.
        if (blank) ignore_result(rm_close_file(EXREC_SLOT));
        trace(TraceChannel::engine, "records file unusable (%d): a fresh one begins", blank ? 0 : rc);
        int kept = exrec_keep_backup(records);
        if (kept != 0) return kept;
        rc = open_new(records);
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

} // namespace

int exrec_open(Fsp records) {
    fresh = false;
    refused_in_use = false;
    refused_folder = false;
    open_fault = 0;
    int rc = open_records(records);
    // Another player that holds the file while this one opens it has the records.
    if (rc == static_cast<int>(win::ERROR_SHARING_VIOLATION)) {
        refused_in_use = true;
        rc = EX_ERR_IN_USE;
    }
    if (rc != 0 && !refused_in_use && !refused_folder && records && !fsp_is_memory(records)) open_fault = rc;
    return rc;
}

int32_t exrec_open_fault() { return open_fault; }

bool exrec_began_fresh() { return fresh; }
bool exrec_refused_in_use() { return refused_in_use; }
bool exrec_refused_folder() { return refused_folder; }
bool exrec_is_open() { return is_open; }
bool exrec_is_disk_file() { return is_open && open_spec != nullptr; }

int exrec_commit() {
    if (!is_open) return 0;
    int rc = rm_commit_file(EXREC_SLOT);
    if (rc == 0 && making) rc = put_in_place(open_spec);
    // Committed under its name, the file holds the user's progress.
    if (rc == 0 && open_spec) set_made_here("");
    return rc;
}

void exrec_close() {
    // The file is closed either way; a failed final truncation only leaves it longer.
    if (is_open) ignore_result(rm_close_file(EXREC_SLOT));
    // A file made in this session that never got its name holds nothing of the user's.
    if (making) {
        int rc = fs_delete(making);
        trace(TraceChannel::engine, "records file %s never committed: removed (%d)", made_here.c_str(), rc);
        if (rc == 0) set_made_here("");
        fsp_free(making);
        making = nullptr;
    }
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

uint16_t exrec_new_written_record(MemHandle block, int32_t size, int32_t* write_error) {
    uint16_t n = rm_new_written_record(id_of(2), block, size, write_error);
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
        // A failed write is said to the user and kept for exrec_take_failure, which the
        // save that walks the items reads.
        if (rm_write_record(id_of(number), block, size) != 0) exrec_report();
    }
    rm_release_record(id_of(number), 0);
    return stopped;
}
