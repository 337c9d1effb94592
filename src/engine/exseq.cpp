/*
 * Hands out ascending serials from a counter and remembers which of them are closed as a list of
 * inclusive ranges. A serial counts as live when it is not 0 and lies in no range. When the
 * counter passes its limit, the next request first renumbers: live serials on icons, in erase
 * lists and on engine objects are mapped to a dense sequence from 1, and the ranges are dropped.
 * The module procedure saves the counter in its block and the ranges in a record of their own, so
 * a restore needs both.
 */
#include "engine/exseq.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "engine/exbr.h"
#include "engine/exdata.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "platform/platform.h"
#include "present/msg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int16_t counter = 1;
std::vector<SerialRange> ranges;
uint16_t ranges_record = 0;
bool too_many_shown = false;
bool no_objects_between(int, int) { return false; }
void no_renumber(int (*)(int)) {}
const ExseqObjects no_objects = {no_objects_between, no_renumber};
// Points at the do-nothing table until another is installed, so renumbering calls through it
// without a null test.
const ExseqObjects* objects = &no_objects;

std::vector<uint8_t> encode_ranges() {
    std::vector<uint8_t> out(ranges.size() * 4);
    for (size_t i = 0; i < ranges.size(); ++i) {
        put_le16(out.data() + 4 * i, static_cast<uint16_t>(ranges[i].low));
        put_le16(out.data() + 4 * i + 2, static_cast<uint16_t>(ranges[i].high));
    }
    return out;
}

// Trusts neither length alone: the smaller of the record's size and the saved size counts, a
// negative saved size counts as 0, and a partial last entry is dropped. 10 bytes give 2 ranges.
void decode_ranges(const std::vector<uint8_t>& bytes, int32_t length) {
    ranges.clear();
    const size_t n = std::min<size_t>(bytes.size(), length > 0 ? static_cast<size_t>(length) : 0) / 4;
    for (size_t i = 0; i < n; ++i)
        ranges.push_back({static_cast<int16_t>(get_le16(bytes.data() + 4 * i)),
                          static_cast<int16_t>(get_le16(bytes.data() + 4 * i + 2))});
}

// The numbering that renumbering builds: kept old serials in ascending order.
std::vector<int> kept_serials;

// With 3, 7 and 9 kept, 7 becomes 2, 8 also becomes 2, and 2 becomes 0. A serial that was not kept
// therefore shares the number of the kept one below it.
int new_number_of(int old) {
    // The 1-based position of the last kept value not above the old serial.
    auto it = std::upper_bound(kept_serials.begin(), kept_serials.end(), old);
    return static_cast<int>(it - kept_serials.begin());
}

void reset_process_state() {
    counter = 1;
    ranges.clear();
    ranges_record = 0;
    too_many_shown = false;
    kept_serials.clear();
}
const win::ResetAtStart reset_at_start(reset_process_state);

} // namespace

int exseq_module_proc(ModuleMessage* m) {
    auto fill = [&] {
        if (!m->block || m->block_size < EXSEQ_BLOCK_SIZE) return;
        std::memset(m->block, 0, EXSEQ_BLOCK_SIZE);
        EXSEQ_BLOCK_LAYOUT.encode({counter, ranges_record, static_cast<int32_t>(ranges.size() * 4)}, m->block);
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
        const SequenceBlock saved = EXSEQ_BLOCK_LAYOUT.read(m->block);
        // Tested before any state is assigned, so a damaged block leaves the current counter and
        // record number alone.
        if (exrun_names_blocks_record({saved.ranges_record})) return EX_ERR_DAMAGED;
        counter = saved.counter;
        ranges_record = saved.ranges_record;
        std::vector<uint8_t> bytes;
        if (!exrun_read_record(ranges_record, &bytes)) return EX_ERR_NO_MEMORY;
        decode_ranges(bytes, saved.ranges_bytes);
        // Serial 0 means that there is none, so numbering must start at 1 or higher.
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
    // The counter stops at the mask, and from then on each call returns that same number until a
    // renumbering makes room.
    if (counter < EXDATA_SERIAL_MASK) ++counter;
    return value;
}

void exseq_add_range(int16_t low, int16_t high) {
    // A high of 0 closes everything up to the last serial handed out: with the counter at 12 the
    // range ends at 11, and a low of 12 then closes nothing.
    if (high == 0) high = static_cast<int16_t>(counter - 1);
    if (high < low) return;
    for (SerialRange& r : ranges)
        if (r.low <= high && r.high >= low) {
            // Adding 7-12 to 5-8 gives 5-12. Only the first overlapping range grows, so it may
            // come to overlap a later one; the membership test scans the whole list and does not
            // mind.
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
    const int32_t bound = exdata_node_bound();
    // 1. Collect the live serials; compound icons as negative values.
    std::vector<int> values;
    for (int32_t n = 1; n < bound; ++n) {
        const NodeId icon = nd_id(world, static_cast<uint16_t>(n));
        const int serial = exdata_serial(icon);
        if (serial == 0) continue;
        if (exseq_is_recorded(serial)) {
            // 0 and a closed serial both read as recorded, so this changes no answer, and the icon
            // no longer depends on the ranges that step 4 clears.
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
        // For equal absolute values the negative one sorts first, and unique keeps the first of a
        // run: -7, 7 collapses to -7, so the compound mark survives.
        return std::abs(a) != std::abs(b) ? std::abs(a) < std::abs(b) : a < b;
    });
    values.erase(std::unique(values.begin(), values.end(), [](int a, int b) { return std::abs(a) == std::abs(b); }),
                 values.end());
    // 3. The new numbering.
    std::vector<int> kept;
    int last = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int a = std::abs(values[i]);
        // Below 256 distinct serials all are kept. From 256 on, one is kept only when an engine
        // object's serial separates it from the last kept: after 5, serial 9 stays if an object
        // carries 7, and otherwise merges with 5. The first is kept in either case, so no live
        // serial maps to 0.
        const bool keep = i == 0 || values.size() < 256 || objects->carries_between(last, a);
        if (keep && (kept.empty() || kept.back() < a)) {
            kept.push_back(a);
            last = a;
        }
        // A compound icon also keeps the serial after its own, so that later serials get a higher
        // number than the icon. For -7 this adds 8; a following 8 is not added twice, since the
        // list must stay strictly ascending for the binary search.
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
        // Counter and ranges stay as they are, which is why exseq_next_number limits its result
        // itself.
        return;
    }
    // The mapping is passed on as a plain function pointer, so its list lives at file scope and
    // must be in place before the first new_number_of call.
    kept_serials = kept;
    // At most 505 serials are kept here, so the counter is at most 506 and at least five numbers
    // can be handed out before the next renumbering.
    counter = static_cast<int16_t>(kept.size() + 1);
    // The ranges hold old serials; left in place, they would close live icons under their new
    // numbers.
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

