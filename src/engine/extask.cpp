/*
 * Keeps periodic engine work as records in the program's task list and saves them with the run.
 * Scheduling adds an EngineTask whose callback is extask_dispatch; the task's kind then selects a
 * row of handlers, and the handler's answer decides whether the task stays. Walks over the list
 * pick engine tasks out by that same callback. Beginning or restoring a run sets group_record, the
 * record that saving writes to, and restored tasks wait suspended until the run is resumed or
 * first shown.
 */
#include "engine/extask.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/mg.h"
#include "base/trace.h"
#include "engine/exclock.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extrig.h"
#include "platform/platform.h"

#include <cstring>
#include <vector>

namespace {

// A kind whose module is not part of the program yet: its task ends at its first run.
int not_built(int32_t icon, int32_t value) {
    trace(TraceChannel::kernel, "engine task of icon %d value %d: kind not built", icon, value);
    return 0;
}

int save_task(int32_t, int32_t value) { return extask_save_records(value); }

// Kind 2 steps the objects that ask for it, while any does.
int step_task(int32_t, int32_t) { return exobj_step_objects(); }

constexpr ExtaskHandler program_handlers[EXTASK_KIND_COUNT] = {
    extrig_evaluate_now, not_built, step_task, save_task, exclock_task, not_built,
};
// The table extask_dispatch calls through; program_handlers stays constant beside it so that
// extask_set_handler can put a row back.
ExtaskHandler handlers[EXTASK_KIND_COUNT] = {
    extrig_evaluate_now, not_built, step_task, save_task, exclock_task, not_built,
};

// The number of the record holding the stored tasks, 0 for none; a begun run makes it, a restored
// run reads it from its block.
uint16_t group_record = 0;

namespace {
void reset_process_state() {
    group_record = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The callback and the size are checked before the cast: a shorter record would be read past its
// end.
bool is_engine_task(const TaskRecord* r) { return r->callback == extask_dispatch && r->size >= sizeof(EngineTask); }
EngineTask* as_engine_task(TaskRecord* r) { return is_engine_task(r) ? reinterpret_cast<EngineTask*>(r) : nullptr; }

struct Match {
    int32_t kind, icon, value;
};
bool matches(const EngineTask* t, const Match* m) { return t->kind == m->kind && t->icon == m->icon && t->value == m->value; }

// Copies just the interval and the three identifying values, so the id, due time and finished flag
// of a stored task do not come back; the new record starts with a due time of 0.
int add(const EngineTask& from, bool suspended) {
    EngineTask t{};
    t.head.size = sizeof(EngineTask);
    t.head.callback = extask_dispatch;
    t.head.interval = from.head.interval;
    t.head.event_mask = EXTASK_EVENT_MASK;
    t.head.suspended = suspended ? 1 : 0;
    t.kind = from.kind;
    t.icon = from.icon;
    t.value = from.value;
    return task_add(&t.head) != 0 ? 1 : 0;
}

void finish_all() {
    task_for_each([](TaskRecord* r, void*) { return is_engine_task(r) ? 1 : 0; }, nullptr);
}

// A save that fails is shown to the user by ex_save_state itself.
void save_now(int32_t) { ignore_result(ex_save_state(1)); }

// --- module 3 ------------------------------------------------------------------------------

int restore_item(uint16_t, uint8_t* data, uint16_t length, void*, MgEnumContext*) {
    EngineTask t{};
    // Suspended whatever the stored flag says: the run's resume or first-shown message starts it.
    if (extask_decode(data, length, &t)) add(t, true);
    else trace(TraceChannel::kernel, "stored engine task dropped: %u bytes", length);
    return 1;
}

int restore_all() {
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(group_record, &bytes)) return EX_ERR_NO_MEMORY;
    MemHandle group = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!group) return EX_ERR_NO_MEMORY;
    int changed = 0;
    mg_enumerate(group, restore_item, nullptr, &changed);
    mem_free(group);
    return 0;
}

int save_all() {
    MemHandle group = mg_create();
    if (!group) return EX_ERR_NO_MEMORY;
    struct Collect {
        MemHandle group;
        uint16_t tag;
        bool failed;
    } c{group, 0, false};
    task_for_each(
        [](TaskRecord* r, void* data) {
            auto* c = static_cast<Collect*>(data);
            const EngineTask* t = as_engine_task(r);
            if (!t) return 0;
            uint8_t bytes[EXTASK_STORED_SIZE];
            extask_encode(*t, bytes);
            // Tags count from 1 and keep the items apart; restore_item ignores them. On failure 2
            // ends the walk, and the half-filled group is freed instead of being written.
            if (!mg_set(c->group, ++c->tag, bytes, sizeof bytes)) {
                c->failed = true;
                return 2;
            }
            return 0;
        },
        &c);
    if (c.failed) {
        mg_free(group);
        return EX_ERR_NO_MEMORY;
    }
    // The record store takes the group block over.
    return exrec_write(group_record, group, static_cast<int32_t>(mem_size(group)));
}

} // namespace

ExtaskHandler extask_set_handler(int32_t kind, ExtaskHandler handler) {
    if (kind < 0 || kind >= EXTASK_KIND_COUNT) return nullptr;
    ExtaskHandler before = handlers[kind];
    handlers[kind] = handler ? handler : program_handlers[kind];
    return before;
}

int extask_exists(int32_t kind, int32_t icon, int32_t value) {
    Match m{kind, icon, value};
    return task_for_each(
               [](TaskRecord* r, void* data) {
                   // 2 ends the walk at the first match and makes its answer nonzero.
                   const EngineTask* t = as_engine_task(r);
                   return t && matches(t, static_cast<Match*>(data)) ? 2 : 0;
               },
               &m) != 0
               ? 1
               : 0;
}

int extask_schedule(int32_t kind, int32_t icon, int32_t value, int32_t interval) {
    // The interval is not compared: with a task for kind 2, icon 7, value 0 at interval 100,
    // asking again with interval 50 answers 1 and leaves it at 100.
    if (extask_exists(kind, icon, value)) return 1;
    EngineTask t{};
    t.head.interval = interval;
    t.kind = kind;
    t.icon = icon;
    t.value = value;
    return add(t, ex_run_paused());
}

// Sets no mark for a single run; the handler's answer ends the task, as a save with value 0 does
// once it is posted.
int extask_schedule_once(int32_t kind, int32_t icon, int32_t value, int32_t interval) {
    return extask_schedule(kind, icon, value, interval);
}

int extask_cancel(int32_t kind, int32_t icon, int32_t value) {
    Match m{kind, icon, value};
    task_for_each(
        [](TaskRecord* r, void* data) {
            const EngineTask* t = as_engine_task(r);
            return t && matches(t, static_cast<Match*>(data)) ? 1 : 0;
        },
        &m);
    return 0;
}

void extask_set_running(int running) {
    int32_t suspended = running ? 0 : 1;
    task_for_each(
        [](TaskRecord* r, void* data) {
            if (is_engine_task(r)) r->suspended = *static_cast<int32_t*>(data);
            return 0;
        },
        &suspended);
}

int extask_count() {
    int count = 0;
    task_for_each(
        [](TaskRecord* r, void* data) {
            if (is_engine_task(r)) ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

int extask_dispatch(TaskRecord* task) {
    EngineTask* t = as_engine_task(task);
    if (!t || t->kind < 0 || t->kind >= EXTASK_KIND_COUNT) return 1;
    // The two answers are opposite: a handler's nonzero means keep, while this callback's 1 means
    // finished. not_built answers 0, so an EXTASK_VIDEO task with the default handler ends here
    // with 1.
    return handlers[t->kind](t->icon, t->value) ? 0 : 1;
}

int extask_save_records(int32_t flag) {
    // When another deferred action is pending the save cannot be posted now: the task
    // stays and tries again at its next run, so a save asked for once is not lost.
    if (!ex_host().post_callback(save_now, 0)) return 1;
    return flag != 0 ? 1 : 0;
}

void extask_encode(const EngineTask& t, uint8_t* out) {
    // save_all passes an uninitialised buffer, so bytes without a layout field must be cleared
    // before encoding.
    std::memset(out, 0, EXTASK_STORED_SIZE);
    EXTASK_STORED_LAYOUT.encode(t, out);
    put_le16(out, EXTASK_STORED_SIZE);
}

bool extask_decode(const uint8_t* in, uint16_t length, EngineTask* t) {
    // The length is tested first, so that neither the size word nor the layout is read beyond the
    // data.
    if (length != EXTASK_STORED_SIZE || get_le16(in) != EXTASK_STORED_SIZE) return false;
    *t = EXTASK_STORED_LAYOUT.read(in);
    return t->kind >= 0 && t->kind < EXTASK_KIND_COUNT && t->head.interval >= 0;
}

int extask_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN:
        group_record = exrec_new_record();
        m->block_size = EXTASK_BLOCK_SIZE;
        if (m->block) EXTASK_BLOCK_LAYOUT.encode({group_record}, m->block);
        return group_record != 0 ? 0 : EX_ERR_NO_MEMORY;
    case EX_MSG_RESTORE: {
        if (m->block_size != EXTASK_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        const uint16_t saved = EXTASK_BLOCK_LAYOUT.read(m->block).group_record;
        // Checked before group_record changes: a number from a refused block must not reach the
        // release or delete at the run's end.
        if (exrun_names_blocks_record({saved})) return EX_ERR_DAMAGED;
        group_record = saved;
        return restore_all();
    }
    case EX_MSG_SAVE:
        if (m->block && m->block_size >= EXTASK_BLOCK_SIZE) EXTASK_BLOCK_LAYOUT.encode({group_record}, m->block);
        return save_all();
    case EX_MSG_END:
        finish_all();
        if (group_record) exrec_release(group_record);
        group_record = 0;
        return 0;
    case EX_MSG_DISCARD:
        finish_all();
        exrun_delete_record(group_record);
        group_record = 0;
        return 0;
    case EX_MSG_PAUSE:
    case EX_MSG_QUIT: extask_set_running(0); return 0;
    case EX_MSG_RESUME:
        // A run resumed before its window exists leaves the tasks suspended; EX_MSG_FIRST_SHOWN
        // then starts them, unless the run is paused by that time.
        if (ex_host().presentation_window()) extask_set_running(1);
        return 0;
    case EX_MSG_FIRST_SHOWN:
        if (!ex_run_paused()) extask_set_running(1);
        return 0;
    default: return 0;
    }
}
