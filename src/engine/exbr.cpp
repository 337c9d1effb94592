/*
 * Keeps one record per icon with its counter, selected child, status and flag bits, two timers and
 * a list of icons to erase, and carries the table through the module messages. Accessors reach a
 * record through exbr_select, which moves the shared working index to it, creating it first where
 * the caller asks. Saving splits the table into two stored records, a fixed-size array and a group
 * of the variable-length erase lists keyed by icon number; restoring joins them again. The module
 * block holds the numbers of both, so BEGIN or RESTORE must come before a save.
 */
#include "engine/exbr.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/mg.h"
#include "engine/exdec.h"
#include "engine/exrun.h"
#include "engine/exrec.h"
#include "platform/platform.h"

#include <cstring>

namespace {

// Every record; `working` is the index of the working copy (-1 none).
std::vector<BranchRecord> records;
int working = -1;
// Numbers of the two stored records; 0 means none is held, and END then skips the release.
uint16_t array_record = 0;
uint16_t erase_record = 0;

namespace {
void reset_process_state() {
    records.clear();
    working = -1;
    array_record = 0;
    erase_record = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The pointer goes into the vector, so it is good only until another record is created. Even a
// plain read moves the working index; a failed lookup leaves it where it was.
BranchRecord* find(NodeId icon, bool create) {
    if (exbr_select(icon, create ? 1 : 0) == 0) return nullptr;
    return &records[static_cast<size_t>(working)];
}

// Zeroing first leaves the working area blank when no record is selected. The working copy carries
// only the flag that an erase list exists, not its items.
void fill_block(uint8_t* b) {
    std::memset(b, 0, EXBR_BLOCK_SIZE);
    EXBR_BLOCK_LAYOUT.encode({array_record, erase_record, static_cast<uint16_t>(records.size())}, b);
    if (working >= 0) exbr_encode(records[static_cast<size_t>(working)], b + EXBR_WORKING_AT);
}

// An erase list is stored as a 16-bit count and then its items: {5, 9} becomes the words 2, 5, 9,
// six bytes. Empty lists get no group item, which matches the zero flag exbr_encode puts in the
// array.
int write_records() {
    std::vector<uint8_t> bytes(records.size() * EXBR_RECORD_SIZE);
    MemHandle group = mg_create();
    if (!group) return EX_ERR_NO_MEMORY;
    for (size_t i = 0; i < records.size(); ++i) {
        exbr_encode(records[i], bytes.data() + i * EXBR_RECORD_SIZE);
        const BranchRecord& r = records[i];
        if (r.erase_list.empty()) continue;
        std::vector<uint8_t> list(2 + 2 * r.erase_list.size());
        put_le16(list.data(), static_cast<uint16_t>(r.erase_list.size()));
        for (size_t k = 0; k < r.erase_list.size(); ++k) put_le16(list.data() + 2 + 2 * k, r.erase_list[k]);
        // Out of memory: the icon's erase list is not saved, as before; the rest of the record is.
        ignore_result(mg_set(group, nd_number_of(static_cast<NodeId>(r.icon)), list.data(), static_cast<uint32_t>(list.size())));
    }
    int32_t rc = exrun_write_record(array_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The record store takes the group block over.
    if (rc == 0) rc = exrec_write(erase_record, group, static_cast<int32_t>(mem_size(group)));
    else mg_free(group);
    return rc;
}

// Both stored records are read before the table is replaced, so a failed read leaves the old
// entries in memory.
int load_records(int16_t count) {
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(array_record, &bytes)) return EX_ERR_NO_MEMORY;
    std::vector<uint8_t> group;
    if (!exrun_read_record(erase_record, &group)) return EX_ERR_NO_MEMORY;
    // The count is held to the whole entries really present: 5 saved with bytes for 3 loads 3, and
    // a negative count loads none.
    const size_t n = std::min<size_t>(count > 0 ? static_cast<size_t>(count) : 0, bytes.size() / EXBR_RECORD_SIZE);
    records.assign(n, BranchRecord{});
    for (size_t i = 0; i < n; ++i) {
        exbr_decode(bytes.data() + i * EXBR_RECORD_SIZE, &records[i]);
        // The flag has to come from the raw bytes, because exbr_decode leaves the list empty and
        // keeps no trace of it.
        const bool has_list = get_le32(bytes.data() + i * EXBR_RECORD_SIZE + EXBR_HAS_LIST_AT) != 0;
        if (!has_list || group.empty()) continue;
        const uint16_t tag = nd_number_of(static_cast<NodeId>(records[i].icon));
        std::vector<uint8_t> list;
        const uint32_t length = exrun_group_get(group, tag, &list);
        if (length < 2) continue;
        // The stored count can't read past the item: a count of 4 in 7 bytes gives (7 - 2) / 2 = 2
        // items.
        const size_t items = std::min<size_t>(get_le16(list.data()), (length - 2) / 2);
        for (size_t k = 0; k < items; ++k) records[i].erase_list.push_back(get_le16(list.data() + 2 + 2 * k));
    }
    return 0;
}

} // namespace

void exbr_encode(const BranchRecord& r, uint8_t* p) {
    EXBR_RECORD_LAYOUT.encode(r, p);
    put_le32(p + EXBR_HAS_LIST_AT, r.erase_list.empty() ? 0 : 1);
}

void exbr_decode(const uint8_t* p, BranchRecord* r) {
    EXBR_RECORD_LAYOUT.decode(p, *r);
    r->erase_list.clear();
}

int exbr_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN:
        records.clear();
        working = -1;
        array_record = exrec_new_record();
        erase_record = exrec_new_record();
        m->block_size = EXBR_BLOCK_SIZE;
        // Filled only after both numbers are allocated, since RESTORE finds the stored records
        // through them.
        if (m->block) fill_block(m->block);
        if (array_record == 0 || erase_record == 0) return EX_ERR_NO_MEMORY;
        return write_records();
    case EX_MSG_RESTORE: {
        if (m->block_size != EXBR_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        BranchBlock saved{};
        EXBR_BLOCK_LAYOUT.decode(m->block, saved);
        // Checked before the numbers are taken over, so a refused block leaves the current ones
        // unchanged.
        if (exrun_names_blocks_record({saved.array_record, saved.erase_record})) return EX_ERR_DAMAGED;
        array_record = saved.array_record;
        erase_record = saved.erase_record;
        // The old index could point outside the reloaded table; the next exbr_select searches by
        // icon instead.
        working = -1;
        return load_records(static_cast<int16_t>(saved.count));
    }
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXBR_BLOCK_SIZE) fill_block(m->block);
        return write_records();
    case EX_MSG_PAUSE:
    case EX_MSG_RESUME:
        for (BranchRecord& r : records) {
            const int op = m->message == EX_MSG_PAUSE ? CLK_SET_REASON1 : CLK_CLEAR_REASON1;
            clk_timer_control(&r.timer, op);
            clk_timer_control(&r.response_timer, op);
        }
        return 0;
    case EX_MSG_END:
        if (array_record) exrec_release(array_record);
        if (erase_record) exrec_release(erase_record);
        array_record = erase_record = 0;
        records.clear();
        working = -1;
        // A Decision whose time ran out just before the end is not finished in the next run.
        exdec_clear_expired_marker();
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(array_record);
        exrun_delete_record(erase_record);
        // With the numbers at 0, a later END won't release records already deleted here.
        array_record = erase_record = 0;
        return 0;
    default: return 0;
    }
}

// Returns 0 for no record, 1 for an existing one and 2 for one just created. The working record is
// tried first, so repeated calls for one icon skip the search.
int exbr_select(NodeId icon, int create) {
    if (icon == 0) return 0;
    if (working >= 0 && records[static_cast<size_t>(working)].icon == static_cast<int32_t>(icon)) return 1;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].icon == static_cast<int32_t>(icon)) {
            working = static_cast<int>(i);
            return 1;
        }
    if (!create) return 0;
    BranchRecord r{};
    r.icon = static_cast<int32_t>(icon);
    // Counted once, at creation; exbr_count_paths returns this stored number and does not count
    // again.
    r.path_count = static_cast<int16_t>(nd_child_count_main(icon));
    clk_timer_control(&r.timer, CLK_START);
    clk_timer_control(&r.response_timer, CLK_START);
    records.push_back(std::move(r));
    working = static_cast<int>(records.size() - 1);
    return 2;
}

int exbr_count() { return static_cast<int>(records.size()); }

int16_t exbr_get_count(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->counter : 0;
}
void exbr_set_count(NodeId icon, int16_t count) {
    if (BranchRecord* r = find(icon, true)) r->counter = count;
}
void exbr_add_count(NodeId icon, int16_t delta) {
    // The sum is cut to 16 bits, so 32767 plus 1 reads back as -32768.
    if (BranchRecord* r = find(icon, true)) r->counter = static_cast<int16_t>(r->counter + delta);
}
int16_t exbr_count_paths(NodeId icon) {
    BranchRecord* r = find(icon, true);
    return r ? r->path_count : 0;
}
int32_t exbr_get_selected(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->selected : 0;
}
void exbr_set_selected(NodeId icon, int32_t child) {
    if (BranchRecord* r = find(icon, true)) r->selected = child;
}
// The status sits in bits 4 and 5 of the flags: 0x0120 gives status 2, with erase mask 1 in the
// high byte.
int exbr_get_status(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? (r->flags >> 4) & 3 : 0;
}
void exbr_set_status(NodeId icon, int status) {
    // Only the two status bits change; a status above 3 loses its higher bits, so 5 is stored as
    // 1.
    if (BranchRecord* r = find(icon, true))
        r->flags = static_cast<uint16_t>((r->flags & ~0x30u) | ((status & 3) << 4));
}
int exbr_get_erase_mask(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->flags >> 8 : 0;
}
void exbr_set_erase_mask(NodeId icon, int mask) {
    // The low byte, with the status and the single flags, is kept.
    if (BranchRecord* r = find(icon, true)) r->flags = static_cast<uint16_t>((r->flags & 0xFF) | ((mask & 0xFF) << 8));
}
void exbr_add_erase_level(NodeId icon, int level) {
    // One bit per level, 0 to 7; other levels are ignored. Adding level 3 to mask 0x01 gives 0x09.
    if (level >= 0 && level < 8) exbr_set_erase_mask(icon, exbr_get_erase_mask(icon) | (1 << level));
}
bool exbr_get_flag(NodeId icon, uint16_t flag) {
    BranchRecord* r = find(icon, false);
    // Without a record an icon is judging; every other flag is clear.
    if (!r) return flag == EXBR_JUDGING;
    return (r->flags & flag) != 0;
}
void exbr_set_flag(NodeId icon, uint16_t flag, bool on) {
    // The flag is applied to the whole word, so a value overlapping bits 4-5 or 8-15 would also
    // alter the status or erase mask.
    if (BranchRecord* r = find(icon, true)) r->flags = static_cast<uint16_t>(on ? (r->flags | flag) : (r->flags & ~flag));
}
int32_t exbr_timer_control(NodeId icon, int op) {
    // A record created here has both timers started before the operation is applied.
    BranchRecord* r = find(icon, true);
    return r ? clk_timer_control(&r->timer, op) : 0;
}
uint32_t exbr_timer_elapsed(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? clk_timer_elapsed(&r->timer) : 0;
}
void exbr_reset_response_timer(NodeId icon) {
    if (BranchRecord* r = find(icon, true)) clk_timer_control(&r->response_timer, CLK_START);
}
void exbr_stop_response_timer(NodeId icon) {
    if (BranchRecord* r = find(icon, true)) {
        // Paused before it is read, so the stored time is the one the timer stopped at.
        // exbr_response_time returns this snapshot, which a reset of the timer does not clear.
        clk_timer_control(&r->response_timer, CLK_PAUSE);
        r->response_time = static_cast<int32_t>(clk_timer_elapsed(&r->response_timer));
    }
}
int32_t exbr_response_time(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->response_time : 0;
}
int32_t exbr_get_object_matched(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->object_matched : 0;
}
void exbr_set_object_matched(NodeId icon, int32_t object) {
    if (BranchRecord* r = find(icon, true)) r->object_matched = object;
}
// Returns a copy, which stays usable when later calls add records or replace the list.
std::vector<uint16_t> exbr_erase_list_of(NodeId icon) {
    BranchRecord* r = find(icon, false);
    return r ? r->erase_list : std::vector<uint16_t>{};
}
void exbr_replace_erase_list_of(NodeId icon, const std::vector<uint16_t>& list) {
    if (BranchRecord* r = find(icon, true)) r->erase_list = list;
}
