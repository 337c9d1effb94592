#include "engine/exrun.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "base/mg.h"
#include "base/trace.h"
#include "engine/exbr.h"
#include "engine/exrec.h"
#include "present/msg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// --- run flags -----------------------------------------------------------------------------
std::vector<uint8_t> run_flags;
uint16_t run_flags_record = 0;

// The byte offset of an icon's entry, or -1 when the icon is not in the block.
int32_t entry_of(NodeId icon) {
    if (nd_world_of(icon) != nd_running_world()) return -1;
    const int32_t offset = 4 * static_cast<int32_t>(nd_number_of(icon)) + 4;
    if (nd_number_of(icon) == 0 || offset + 4 > static_cast<int32_t>(run_flags.size())) return -1;
    return offset;
}

int32_t node_bound() {
    const int32_t bound = nd_header_word(nd_running_world(), NDH_NODE_BOUND);
    return bound > 1 ? bound : 2;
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
    const uint32_t wanted = static_cast<uint32_t>(node_bound()) * 4 + 4;
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p && size == wanted && get_le32(p) == 1) {
        run_flags.assign(p, p + size);
        taken = true;
    }
    if (p) win::GlobalUnlock(block);
    rm_release_record(id, 0);
    return taken;
}

void init_run_flags() {
    if (take_ready_made()) return;
    const int32_t bound = node_bound();
    run_flags.assign(static_cast<size_t>(bound) * 4 + 4, 0);
    put_le32(run_flags.data(), 1);
    for (int32_t n = 1; n < bound; ++n) {
        const NodeId icon = nd_id(nd_running_world(), static_cast<uint16_t>(n));
        if (nd_type(icon) == 0) continue;
        put_le32(run_flags.data() + 4 * n + 4, exdata_init_icon(icon));
    }
}

// --- serials -------------------------------------------------------------------------------
int16_t counter = 1;
std::vector<SerialRange> ranges;
uint16_t ranges_record = 0;
bool too_many_shown = false;
bool no_objects_between(int, int) { return false; }
void no_renumber(int (*)(int)) {}
const ExseqObjects no_objects = {no_objects_between, no_renumber};
const ExseqObjects* objects = &no_objects;

std::vector<uint8_t> encode_ranges() {
    std::vector<uint8_t> out(ranges.size() * 4);
    for (size_t i = 0; i < ranges.size(); ++i) {
        put_le16(out.data() + 4 * i, static_cast<uint16_t>(ranges[i].low));
        put_le16(out.data() + 4 * i + 2, static_cast<uint16_t>(ranges[i].high));
    }
    return out;
}

void decode_ranges(const std::vector<uint8_t>& bytes, int32_t length) {
    ranges.clear();
    const size_t n = std::min<size_t>(bytes.size(), length > 0 ? static_cast<size_t>(length) : 0) / 4;
    for (size_t i = 0; i < n; ++i)
        ranges.push_back({static_cast<int16_t>(get_le16(bytes.data() + 4 * i)),
                          static_cast<int16_t>(get_le16(bytes.data() + 4 * i + 2))});
}

// The numbering that renumbering builds: kept old serials in ascending order.
std::vector<int> kept_serials;

int new_number_of(int old) {
    // The 1-based position of the last kept value not above the old serial.
    auto it = std::upper_bound(kept_serials.begin(), kept_serials.end(), old);
    return static_cast<int>(it - kept_serials.begin());
}

// --- miscellaneous ---------------------------------------------------------------------------
uint16_t misc_flags = 0;
uint8_t draw_state[48] = {};

} // namespace

// --- records ---------------------------------------------------------------------------------

int32_t exrun_write_record(uint16_t number, const uint8_t* bytes, uint32_t size) {
    MemHandle block = mem_alloc_copy(bytes, size);
    if (!block) return EX_ERR_NO_MEMORY;
    // The record store takes the block over.
    return exrec_write(number, block, static_cast<int32_t>(size));
}

bool exrun_read_record(uint16_t number, std::vector<uint8_t>* out) {
    out->clear();
    if (number == 0) return false;
    MemHandle block = exrec_load(number);
    if (!block) return false;
    // The block may be larger than the record it holds (a new record is an empty record
    // in an 8-byte block): the record's own size counts.
    const int32_t record_size = rm_record_size(rm_id(EXREC_SLOT, number));
    const uint32_t size = std::min(mem_size(block), static_cast<uint32_t>(std::max(record_size, 0)));
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) out->assign(p, p + size);
    if (p) win::GlobalUnlock(block);
    exrec_release(number);
    return p != nullptr;
}

uint32_t exrun_group_get(const std::vector<uint8_t>& group, uint16_t tag, std::vector<uint8_t>* out) {
    out->clear();
    if (group.empty()) return 0;
    MemHandle block = mem_alloc_copy(group.data(), static_cast<uint32_t>(group.size()));
    if (!block) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) {
        const uint16_t length = mg_item_length(p, tag);
        out->resize(length);
        if (length && mg_get(p, tag, out->data(), length) != length) out->clear();
        win::GlobalUnlock(block);
    }
    mem_free(block);
    return static_cast<uint32_t>(out->size());
}

void exrun_delete_record(uint16_t number) {
    if (number != 0) exrec_write(number, nullptr, 0);
}

// --- run flags -------------------------------------------------------------------------------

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

int exdata_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN: {
        init_run_flags();
        run_flags_record = exrec_new_record();
        m->block_size = EXDATA_BLOCK_SIZE;
        if (m->block) {
            put_le16(m->block, run_flags_record);
            put_le32(m->block + 2, 0);
            put_le32(m->block + 6, static_cast<uint32_t>(run_flags.size()));
        }
        if (run_flags_record == 0) return EX_ERR_NO_MEMORY;
        return exrun_write_record(run_flags_record, run_flags.data(), static_cast<uint32_t>(run_flags.size()));
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXDATA_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        run_flags_record = get_le16(m->block);
        std::vector<uint8_t> bytes;
        if (!exrun_read_record(run_flags_record, &bytes) || bytes.size() < 4) return EX_ERR_NO_MEMORY;
        run_flags = std::move(bytes);
        return 0;
    }
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXDATA_BLOCK_SIZE) {
            put_le16(m->block, run_flags_record);
            put_le32(m->block + 2, 0);
            put_le32(m->block + 6, static_cast<uint32_t>(run_flags.size()));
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

void exdata_set_serial(NodeId icon, uint16_t serial) {
    exdata_set_word(icon, static_cast<uint16_t>((exdata_word(icon) & ~EXDATA_SERIAL_MASK) | (serial & EXDATA_SERIAL_MASK)));
}

void exdata_set_completed(NodeId icon) { exdata_set_word(icon, exdata_word(icon) | EXDATA_COMPLETED); }

int exdata_branching(NodeId icon) { return (exdata_word(icon) >> EXDATA_BRANCHING_SHIFT) & 3; }

void exdata_set_branching(NodeId icon, int branching) {
    const uint16_t word = exdata_word(icon) & ~(3u << EXDATA_BRANCHING_SHIFT);
    exdata_set_word(icon, static_cast<uint16_t>(word | ((branching & 3) << EXDATA_BRANCHING_SHIFT)));
}

bool exdata_notify(NodeId icon) { return (exdata_flag_byte(icon) & EXDATA_NOTIFY) != 0; }

void exdata_set_notify(NodeId icon, bool on) {
    const uint8_t f = exdata_flag_byte(icon);
    exdata_set_flag_byte(icon, static_cast<uint8_t>(on ? (f | EXDATA_NOTIFY) : (f & ~EXDATA_NOTIFY)));
}

uint8_t exdata_times(NodeId icon) {
    const int32_t e = entry_of(icon);
    return e < 0 ? 0 : run_flags[static_cast<size_t>(e) + 2];
}

void exdata_add_time(NodeId icon) {
    const int32_t e = entry_of(icon);
    if (e >= 0 && run_flags[static_cast<size_t>(e) + 2] < 255) ++run_flags[static_cast<size_t>(e) + 2];
}

void exdata_clear_times(NodeId icon) {
    const int32_t e = entry_of(icon);
    if (e >= 0) run_flags[static_cast<size_t>(e) + 2] = 0;
}

const std::vector<uint8_t>& exdata_block() { return run_flags; }

// --- serials ---------------------------------------------------------------------------------

int exseq_module_proc(ModuleMessage* m) {
    auto fill = [&] {
        if (!m->block || m->block_size < EXSEQ_BLOCK_SIZE) return;
        put_le16(m->block, static_cast<uint16_t>(counter));
        put_le16(m->block + 2, ranges_record);
        put_le32(m->block + 4, 0);
        put_le32(m->block + 8, static_cast<uint32_t>(ranges.size() * 4));
    };
    switch (m->message) {
    case EX_MSG_BEGIN:
        ranges.clear();
        counter = 1;
        ranges_record = exrec_new_record();
        m->block_size = EXSEQ_BLOCK_SIZE;
        fill();
        if (ranges_record == 0) return EX_ERR_NO_MEMORY;
        return exrun_write_record(ranges_record, nullptr, 0);
    case EX_MSG_RESTORE: {
        if (m->block_size != EXSEQ_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        counter = static_cast<int16_t>(get_le16(m->block));
        ranges_record = get_le16(m->block + 2);
        std::vector<uint8_t> bytes;
        if (!exrun_read_record(ranges_record, &bytes)) return EX_ERR_NO_MEMORY;
        decode_ranges(bytes, static_cast<int32_t>(get_le32(m->block + 8)));
        if (counter < 1) counter = 1;
        return 0;
    }
    case EX_MSG_SAVE: {
        fill();
        const std::vector<uint8_t> bytes = encode_ranges();
        return exrun_write_record(ranges_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    case EX_MSG_END:
        if (ranges_record) exrec_release(ranges_record);
        ranges_record = 0;
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(ranges_record);
        ranges_record = 0;
        return 0;
    default: return 0;
    }
}

int16_t exseq_counter() { return counter; }
void exseq_set_counter(int16_t value) { counter = value; }

int16_t exseq_next_number() {
    if (counter > EXSEQ_LAST) exseq_renumber();
    // Renumbering that could not make room leaves the counter where it is: stay inside
    // the serial field.
    const int16_t value = std::min<int16_t>(counter, EXDATA_SERIAL_MASK);
    if (counter < EXDATA_SERIAL_MASK) ++counter;
    return value;
}

void exseq_add_range(int16_t low, int16_t high) {
    if (high == 0) high = static_cast<int16_t>(counter - 1);
    if (high < low) return;
    for (SerialRange& r : ranges)
        if (r.low <= high && r.high >= low) {
            r.low = std::min(r.low, low);
            r.high = std::max(r.high, high);
            return;
        }
    ranges.push_back({low, high});
}

void exseq_clear_ranges() { ranges.clear(); }

const std::vector<SerialRange>& exseq_ranges() { return ranges; }

int exseq_is_recorded(int serial) {
    if (serial == 0) return 1;
    for (const SerialRange& r : ranges)
        if (serial >= r.low && serial <= r.high) return 1;
    return 0;
}

int16_t exseq_live_serial(NodeId icon) {
    const int serial = exdata_serial(icon);
    return exseq_is_recorded(serial) ? 0 : static_cast<int16_t>(serial);
}

void exseq_set_objects(const ExseqObjects* o) { objects = o ? o : &no_objects; }

void exseq_renumber() {
    const int world = nd_running_world();
    const int32_t bound = node_bound();
    // 1. Collect the live serials; compound icons as negative values.
    std::vector<int> values;
    for (int32_t n = 1; n < bound; ++n) {
        const NodeId icon = nd_id(world, static_cast<uint16_t>(n));
        const int serial = exdata_serial(icon);
        if (serial == 0) continue;
        if (exseq_is_recorded(serial)) {
            exdata_set_serial(icon, 0);
            continue;
        }
        const bool compound = nd_is_compound(icon) != 0;
        values.push_back(compound ? -serial : serial);
        if (!compound) continue;
        std::vector<uint16_t> list = exbr_erase_list_of(icon);
        std::vector<uint16_t> live;
        for (uint16_t s : list)
            if (!exseq_is_recorded(s)) live.push_back(s);
        if (live.size() != list.size()) exbr_replace_erase_list_of(icon, live);
        for (uint16_t s : live) values.push_back(s);
    }
    // 2. By absolute value; duplicates collapse first (a compound one wins), so that the
    // count below is the count of distinct serials.
    std::sort(values.begin(), values.end(), [](int a, int b) {
        return std::abs(a) != std::abs(b) ? std::abs(a) < std::abs(b) : a < b;
    });
    values.erase(std::unique(values.begin(), values.end(), [](int a, int b) { return std::abs(a) == std::abs(b); }),
                 values.end());
    // 3. The new numbering.
    std::vector<int> kept;
    int last = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int a = std::abs(values[i]);
        const bool keep = i == 0 || values.size() < 256 || objects->carries_between(last, a);
        if (keep && (kept.empty() || kept.back() < a)) {
            kept.push_back(a);
            last = a;
        }
        if (values[i] < 0 && (kept.empty() || kept.back() < a + 1)) {
            kept.push_back(a + 1);
            last = a + 1;
        }
    }
    // 4. Apply it, or say once that there are too many.
    if (kept.size() >= 506) {
        trace(TraceChannel::kernel, "renumbering: %zu serials kept, none changed", kept.size());
        if (!too_many_shown) {
            too_many_shown = true;
            msg_show(58, 500);
        }
        return;
    }
    kept_serials = kept;
    counter = static_cast<int16_t>(kept.size() + 1);
    ranges.clear();
    for (int32_t n = 1; n < bound; ++n) {
        const NodeId icon = nd_id(world, static_cast<uint16_t>(n));
        const int serial = exdata_serial(icon);
        if (serial != 0) exdata_set_serial(icon, static_cast<uint16_t>(new_number_of(serial)));
        if (!nd_is_compound(icon)) continue;
        std::vector<uint16_t> list = exbr_erase_list_of(icon);
        if (list.empty()) continue;
        for (uint16_t& s : list) s = static_cast<uint16_t>(new_number_of(s));
        exbr_replace_erase_list_of(icon, list);
    }
    objects->renumber(new_number_of);
    trace(TraceChannel::kernel, "renumbering: %zu serials kept, counter %d", kept.size(), counter);
}

// --- miscellaneous ---------------------------------------------------------------------------

int exmisc_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN:
        m->block_size = EXMISC_BLOCK_SIZE;
        misc_flags = 1;
        std::memset(draw_state, 0, sizeof draw_state);
        if (m->block) {
            put_le16(m->block, misc_flags);
            std::memcpy(m->block + 2, draw_state, sizeof draw_state);
        }
        return 0;
    case EX_MSG_RESTORE:
        if (m->block_size != EXMISC_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        misc_flags = get_le16(m->block);
        std::memcpy(draw_state, m->block + 2, sizeof draw_state);
        return 0;
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXMISC_BLOCK_SIZE) {
            put_le16(m->block, misc_flags);
            std::memcpy(m->block + 2, draw_state, sizeof draw_state);
        }
        return 0;
    case EX_MSG_END:
    case EX_MSG_DISCARD: misc_flags = 0; return 0;
    default: return 0;
    }
}

void exmisc_set_entry_preset(int flag) { misc_flags = static_cast<uint16_t>(flag ? (misc_flags | 1) : (misc_flags & ~1)); }
int exmisc_entry_preset() { return misc_flags & 1; }
uint8_t* exmisc_draw_state() { return draw_state; }
