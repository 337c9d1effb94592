/*
 * Keeps a block of run-time state for the icons of the running world: a format word, then four
 * bytes for each node number, made up of a 16-bit word, a times count and a flag byte. BEGIN
 * copies a ready-made block from the piece or builds one from the icons' properties; RESTORE reads
 * it from a record and SAVE writes it back. The accessors find their bytes through entry_of, so an
 * icon without an entry reads as 0 or null and writes to it are dropped.
 */
#include "engine/exdata.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "platform/platform.h"

#include <cstring>

namespace {

std::vector<uint8_t> run_flags;
uint16_t run_flags_record = 0;

namespace {
void reset_process_state() {
    run_flags.clear();
    run_flags_record = 0;
    ++exdata_block_generation;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The byte offset of an icon's entry, or -1 when the icon is not in the block.
int32_t entry_of(NodeId icon) {
    if (nd_world_of(icon) != nd_running_world()) return -1;
    // Number 3 has its entry at 4 * 3 + 4 = 16 and needs a block of at least 20 bytes. Number 0
    // has room at offset 4 but is refused below.
    const int32_t offset = 4 * static_cast<int32_t>(nd_number_of(icon)) + 4;
    if (nd_number_of(icon) == 0 || offset + 4 > static_cast<int32_t>(run_flags.size())) return -1;
    return offset;
}

// The piece's ready-made block: taken only when its format word is 1 and it holds an
// entry for every node.
bool take_ready_made() {
    const int world = nd_running_world();
    const uint16_t number = nd_header_word(world, NDH_RUN_DATA);
    if (number == 0) return false;
    const RecordId id = rm_id(world, number);
    MemHandle block = rm_load_record(id);
    if (!block) return false;
    bool taken = false;
    const uint32_t size = mem_size(block);
    const uint32_t wanted = static_cast<uint32_t>(exdata_node_bound()) * 4 + 4;
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    // The size must match exactly: a node bound of 100 wants 404 bytes.
    if (p && size == wanted && get_le32(p) == 1) {
        // Copied, because the record is released below.
        run_flags.assign(p, p + size);
        taken = true;
    }
    if (p) win::GlobalUnlock(block);
    rm_release_record(id, 0);
    return taken;
}

void init_run_flags() {
    if (take_ready_made()) return;
    const int32_t bound = exdata_node_bound();
    run_flags.assign(static_cast<size_t>(bound) * 4 + 4, 0);
    put_le32(run_flags.data(), 1);
    for (int32_t n = 1; n < bound; ++n) {
        const NodeId icon = nd_id(nd_running_world(), static_cast<uint16_t>(n));
        // A number without a node keeps its zero entry, so EXDATA_PRESENT is set only for numbers
        // in use.
        if (nd_type(icon) == 0) continue;
        put_le32(run_flags.data() + 4 * n + 4, exdata_init_icon(icon));
    }
}

} // namespace

// The bound is exclusive. Header values of 0 and 1 become 2, so a block built from it has room for
// number 1 at least, 12 bytes in all.
int32_t exdata_node_bound() {
    const int32_t bound = nd_header_word(nd_running_world(), NDH_NODE_BOUND);
    return bound > 1 ? bound : 2;
}

// Only the low 16 bits are filled, so storing the result also starts the times count and the flag
// byte at 0. The branching bits are taken over only for children of an Interaction.
uint32_t exdata_init_icon(NodeId icon) {
    uint16_t word = EXDATA_PRESENT | EXDATA_PATH_NOT_TAKEN;
    const int type = nd_type(icon);
    if ((type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE) &&
        nd_property(icon, nd_selector(2, 3, 6, 0xC0)) != 0)
        word |= EXDATA_MOVABLE;
    if (nd_parent_is_interaction(icon))
        word |= static_cast<uint16_t>((nd_property(icon, nd_selector(1, 0, 4, 0x30)) & 3) << EXDATA_BRANCHING_SHIFT);
    return word;
}

namespace {
void fill_block(uint8_t* block) {
    std::memset(block, 0, EXDATA_BLOCK_SIZE);
    EXDATA_BLOCK_LAYOUT.encode({run_flags_record, static_cast<uint32_t>(run_flags.size())}, block);
}
} // namespace

int exdata_module_proc(ModuleMessage* m) {
    // exdata_entry and exdata_block hand out the vector's own storage, which BEGIN and RESTORE can
    // reallocate; the new generation marks a pointer kept from before as out of date.
    if (m->message == EX_MSG_BEGIN || m->message == EX_MSG_RESTORE || m->message == EX_MSG_END ||
        m->message == EX_MSG_DISCARD)
        ++exdata_block_generation;
    switch (m->message) {
    case EX_MSG_BEGIN: {
        init_run_flags();
        run_flags_record = exrec_new_record();
        m->block_size = EXDATA_BLOCK_SIZE;
        if (m->block) {
            fill_block(m->block);
        }
        if (run_flags_record == 0) return EX_ERR_NO_MEMORY;
        return exrun_write_record(run_flags_record, run_flags.data(), static_cast<uint32_t>(run_flags.size()));
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXDATA_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        const uint16_t saved = EXDATA_BLOCK_LAYOUT.read(m->block).record;
        if (exrun_names_blocks_record({saved})) return EX_ERR_DAMAGED;
        run_flags_record = saved;
        std::vector<uint8_t> bytes;
        // Read into a local first, so a failed read leaves run_flags as it was. If the record is
        // shorter than the node bound asks for, entry_of treats the numbers past its end as having
        // no entry.
        if (!exrun_read_record(run_flags_record, &bytes) || bytes.size() < 4) return EX_ERR_NO_MEMORY;
        run_flags = std::move(bytes);
        return 0;
    }
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXDATA_BLOCK_SIZE) {
            fill_block(m->block);
        }
        return exrun_write_record(run_flags_record, run_flags.data(), static_cast<uint32_t>(run_flags.size()));
    case EX_MSG_END:
        if (run_flags_record) exrec_release(run_flags_record);
        run_flags_record = 0;
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(run_flags_record);
        run_flags_record = 0;
        return 0;
    default: return 0;
    }
}

uint16_t exdata_word(NodeId icon) {
    const int32_t e = entry_of(icon);
    return e < 0 ? 0 : get_le16(run_flags.data() + e);
}

void exdata_set_word(NodeId icon, uint16_t word) {
    const int32_t e = entry_of(icon);
    if (e >= 0) put_le16(run_flags.data() + e, word);
}

uint8_t exdata_flag_byte(NodeId icon) {
    const int32_t e = entry_of(icon);
    return e < 0 ? 0 : run_flags[static_cast<size_t>(e) + 3];
}

void exdata_set_flag_byte(NodeId icon, uint8_t flags) {
    const int32_t e = entry_of(icon);
    if (e >= 0) run_flags[static_cast<size_t>(e) + 3] = flags;
}

uint16_t exdata_serial(NodeId icon) { return exdata_word(icon) & EXDATA_SERIAL_MASK; }

uint8_t* exdata_entry(NodeId icon) {
    const int32_t e = entry_of(icon);
    return e < 0 ? nullptr : run_flags.data() + e;
}

void exdata_set_serial(NodeId icon, uint16_t serial) {
    if (uint8_t* entry = exdata_entry(icon)) exdata_entry_set_serial(entry, serial);
}

int exdata_branching(NodeId icon) { return (exdata_word(icon) >> EXDATA_BRANCHING_SHIFT) & 3; }

void exdata_set_branching(NodeId icon, int branching) {
    // Both bits are cleared before the new ones go in, and the rest of the word stays. A value of
    // 5 is cut to 1.
    const uint16_t word = exdata_word(icon) & ~(3u << EXDATA_BRANCHING_SHIFT);
    exdata_set_word(icon, static_cast<uint16_t>(word | ((branching & 3) << EXDATA_BRANCHING_SHIFT)));
}

bool exdata_notify(NodeId icon) {
    const uint8_t* entry = exdata_entry(icon);
    return entry && exdata_entry_notify(entry);
}

void exdata_set_notify(NodeId icon, bool on) {
    // The whole byte is read and written back so that its other flags survive.
    const uint8_t f = exdata_flag_byte(icon);
    exdata_set_flag_byte(icon, static_cast<uint8_t>(on ? (f | EXDATA_NOTIFY) : (f & ~EXDATA_NOTIFY)));
}

uint8_t exdata_times(NodeId icon) {
    const int32_t e = entry_of(icon);
    return e < 0 ? 0 : run_flags[static_cast<size_t>(e) + 2];
}

void exdata_add_time(NodeId icon) {
    const int32_t e = entry_of(icon);
    // The count stops at 255, since a wrap to 0 would look like an icon that was never counted.
    if (e >= 0 && run_flags[static_cast<size_t>(e) + 2] < 255) ++run_flags[static_cast<size_t>(e) + 2];
}

void exdata_clear_times(NodeId icon) {
    const int32_t e = entry_of(icon);
    if (e >= 0) run_flags[static_cast<size_t>(e) + 2] = 0;
}

// A view of the live block and not a copy: later setters change what the caller sees.
const std::vector<uint8_t>& exdata_block() { return run_flags; }

