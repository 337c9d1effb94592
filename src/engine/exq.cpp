/*
 * Holds the steps of a jump plan in a vector whose end runs first, and stores them for a later
 * restore. exq_begin_plan fixes the mark, exq_push inserts at that mark and exq_pop takes from the
 * end, so steps run in the order they were pushed and before any kept ones. The module block holds
 * the queue's numbers and a separate record its entries, so a save writes both and a restore needs
 * both. A snapshot puts back the queue in memory and leaves the record alone.
 */
#include "engine/exq.h"

#include "base/mem.h"
#include "base/trace.h"
#include "engine/exj.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace {

// The queue: entries in index order, popped from the highest index.
std::vector<JumpAction> queue;
int32_t queue_capacity = 0;  // bytes
int32_t queue_mark = 0;
// Only saved in the block; entries are read and written by EXQ_ENTRY_SIZE.
int32_t entry_size = EXQ_ENTRY_SIZE;
uint16_t queue_record = 0;

namespace {
void reset_process_state() {
    queue.clear();
    queue_capacity = 0;
    queue_mark = 0;
    entry_size = EXQ_ENTRY_SIZE;
    queue_record = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

constexpr int32_t GROWTH = 50;

// Whether a stored entry is one a plan makes: one of the plan's actions, and an arrival
// at a state of the kernel. Any other would be passed over, losing its step of the plan,
// or would leave the kernel in a state no step leaves.
bool entry_planned(const JumpAction& a) {
    // The range test depends on the order of the action codes: an action numbered outside these
    // two ends would be refused on restore.
    if (a.action < EXJ_ENTER_CONTAINER || a.action > EXJ_DONE) return false;
    return (a.action != EXJ_ARRIVE && a.action != EXJ_ARRIVE_AND_CALL) || exk_is_state(a.state);
}

} // namespace

void exq_begin_plan(int size, int keep) {
    entry_size = size;
    if (!keep) queue.clear();
    queue_mark = static_cast<int32_t>(queue.size());
}

int exq_limit() { return static_cast<int>(MEM_BLOCK_LIMIT / EXQ_ENTRY_SIZE); }

int exq_push(const JumpAction& a) {
    // Pops may have taken kept entries since the plan began, and a mark beyond the end would be no
    // valid place to insert.
    if (queue_mark > static_cast<int32_t>(queue.size())) queue_mark = static_cast<int32_t>(queue.size());
    if (static_cast<int32_t>(queue.size() + 1) * EXQ_ENTRY_SIZE > queue_capacity) {
        // Room is counted in steps of 50 entries (900 bytes), apart from the vector's own memory.
        // A refused step leaves the queue as it was.
        const int32_t grown = queue_capacity + GROWTH * EXQ_ENTRY_SIZE;
        if (grown > static_cast<int32_t>(exq_limit()) * EXQ_ENTRY_SIZE) return 0;
        queue_capacity = grown;
    }
    // With X and Y kept the mark is 2: pushing A, then B gives X, Y, B, A, popped as A, B, Y, X.
    queue.insert(queue.begin() + queue_mark, a);
    return 1;
}

int exq_pop(JumpAction* out) {
    if (queue.empty()) return 0;
    *out = queue.back();
    queue.pop_back();
    return 1;
}

int exq_count() { return static_cast<int>(queue.size()); }

int exq_module_proc(ModuleMessage* m) {
    auto fill = [&] {
        if (!m->block || m->block_size < EXQ_BLOCK_SIZE) return;
        // No field of the layout covers bytes 0 to 3, so this clearing is what makes them zero.
        std::memset(m->block, 0, EXQ_BLOCK_SIZE);
        EXQ_BLOCK_LAYOUT.encode({queue_capacity, static_cast<int32_t>(queue.size()), queue_mark, queue_record, entry_size},
                                m->block);
    };
    auto write = [&] {
        std::vector<uint8_t> bytes(queue.size() * EXQ_ENTRY_SIZE);
        for (size_t i = 0; i < queue.size(); ++i) EXQ_ENTRY_LAYOUT.encode(queue[i], bytes.data() + i * EXQ_ENTRY_SIZE);
        return exrun_write_record(queue_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
    };
    switch (m->message) {
    case EX_MSG_BEGIN:
        queue.clear();
        queue_capacity = 0;
        queue_mark = 0;
        entry_size = EXQ_ENTRY_SIZE;
        queue_record = exrec_new_record();
        m->block_size = EXQ_BLOCK_SIZE;
        fill();
        if (queue_record == 0) return EX_ERR_NO_MEMORY;
        return write();
    case EX_MSG_RESTORE: {
        if (m->block_size != EXQ_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        const QueueBlock saved = EXQ_BLOCK_LAYOUT.read(m->block);
        // Tested before any state changes, so this refusal leaves the queue and its record number
        // as they were.
        if (exrun_names_blocks_record({saved.record})) return EX_ERR_DAMAGED;
        const int32_t count = saved.count;
        queue_mark = saved.mark;
        queue_record = saved.record;
        entry_size = EXQ_ENTRY_SIZE;
        std::vector<uint8_t> bytes;
        if (!exrun_read_record(queue_record, &bytes)) return EX_ERR_NO_MEMORY;
        queue_capacity = static_cast<int32_t>(bytes.size());
        // The smaller number wins: a count of 5 with a record of 72 bytes gives 4 entries, and a
        // negative count gives none.
        const size_t n = std::min<size_t>(count > 0 ? static_cast<size_t>(count) : 0, bytes.size() / EXQ_ENTRY_SIZE);
        // Gathered apart, so that a refused entry does not leave half a plan in the queue.
        std::vector<JumpAction> entries;
        for (size_t i = 0; i < n; ++i) {
            entries.push_back(EXQ_ENTRY_LAYOUT.read(bytes.data() + i * EXQ_ENTRY_SIZE));
            if (!entry_planned(entries.back())) {
                trace(TraceChannel::kernel, "restore refused: queue entry %d action %d state %d", static_cast<int>(i),
                      entries.back().action, entries.back().state);
                return EX_ERR_DAMAGED;
            }
        }
        queue = std::move(entries);
        // A mark outside the entries goes to the end, where the next push runs before all of them.
        if (queue_mark < 0 || queue_mark > static_cast<int32_t>(queue.size())) queue_mark = static_cast<int32_t>(queue.size());
        return 0;
    }
    case EX_MSG_SAVE: fill(); return write();
    case EX_MSG_END:
        if (queue_record) exrec_release(queue_record);
        queue_record = 0;
        return 0;
    case EX_MSG_DISCARD:
        if (queue_record) exrec_release(queue_record);
        // The number is cleared only after this, since the deletion needs it.
        exrun_delete_record(queue_record);
        queue_record = 0;
        return 0;
    default: return 0;
    }
}

ExqSnapshot exq_snapshot() { return {queue, queue_mark, queue_capacity}; }

void exq_put_back(const ExqSnapshot& s) {
    queue = s.entries;
    queue_mark = s.mark;
    queue_capacity = s.capacity;
}
