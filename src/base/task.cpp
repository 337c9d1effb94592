#include "base/task.h"

#include "base/clk.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The list of task blocks in the order of adding. The blocks are movable memory; the
// list of their handles is process state of this module.
bool list_open = false;
std::vector<MemHandle> tasks;
int32_t next_id = 1;
// When the last run of the due tasks began (the one going on now, during a callback).
uint32_t last_run = 0;

// now + interval - 56, never below 0: a short interval near the start of the clock must
// not wrap to a due time far in the future. The early margin is at most half the
// interval: a task of 56 ms or less would otherwise be due again at once, forever, and
// the loop would spin without ever waiting (a countdown face steps every limit / 128 ms).
uint32_t due_after(uint32_t now, int32_t interval) {
    int64_t due = static_cast<int64_t>(now) + task_period(interval);
    return due < 0 ? 0 : static_cast<uint32_t>(due);
}

// The runs the callback running now asked to skip.
int32_t runs_to_skip = 0;

// What the list answers of the tasks that a run with `mask` would consider (unfinished,
// not suspended, meeting the mask): whether one runs at every run, and of the others
// (`due_any`: whether there is one) the earliest due time and the earliest counted across
// a wrap of the clock, as task_next_due answers it. Kept from one question to the next
// while no record can have changed: every change of the list or of a record (a task
// added, finished, restarted, run, or handed to a callback) drops it, and while a
// callback holds a record, which it may change at any time, nothing is kept.
struct Earliest {
    bool valid = false;
    uint16_t mask = 0;
    bool every_run = false;
    bool due_any = false;
    uint32_t due = 0;
    uint32_t next_due = 0;
};
Earliest earliest;
// Callbacks running now with a record of the list.
int records_out = 0;
void list_changed() { earliest.valid = false; }

TaskRecord* lock(MemHandle h) { return static_cast<TaskRecord*>(win::GlobalLock(h)); }
void unlock(MemHandle h) { win::GlobalUnlock(h); }

void free_finished() {
    list_changed();
    std::vector<MemHandle> kept;
    for (MemHandle h : tasks) {
        TaskRecord* r = lock(h);
        bool finished = r->finished != 0;
        unlock(h);
        if (finished) mem_free(h);
        else kept.push_back(h);
    }
    tasks.swap(kept);
}

} // namespace

int task_init() {
    list_changed();
    tasks.clear();
    next_id = 1;
    last_run = clk_now_ms();
    list_open = true;
    return 1;
}

void task_shutdown() {
    list_changed();
    for (MemHandle h : tasks) mem_free(h);
    tasks.clear();
    list_open = false;
}

namespace {
void reset_process_state() {
    task_shutdown();
    next_id = 1;
    last_run = 0;
    runs_to_skip = 0;
    earliest = Earliest{};
    records_out = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

int32_t task_add(const TaskRecord* record) {
    if (!list_open || !record || record->size < sizeof(TaskRecord) || !record->callback) return 0;
    MemHandle h = mem_alloc_copy(record, record->size);
    if (!h) return 0;
    TaskRecord* r = lock(h);
    if (r->id == 0) r->id = next_id++;
    else if (r->id >= next_id) next_id = r->id + 1;
    r->due = clk_now_ms();
    int32_t id = r->id;
    unlock(h);
    tasks.push_back(h);
    list_changed();
    return id;
}

int32_t task_add_with_id(int32_t id, TaskRecord* record, uint16_t size, TaskCallback callback, int32_t interval,
                         uint16_t event_mask) {
    if (!list_open || !record || size < sizeof(TaskRecord) || !callback) return 0;
    if (id != 0) task_remove(id);
    record->size = size;
    record->id = id != 0 ? id : next_id++;
    record->callback = callback;
    record->interval = interval;
    record->event_mask = event_mask;
    record->suspended = 0;
    record->finished = 0;
    record->at_every_run = 0;
    MemHandle h = mem_alloc_copy(record, size);
    if (!h) return 0;
    TaskRecord* r = lock(h);
    r->due = due_after(clk_now_ms(), interval);
    unlock(h);
    tasks.push_back(h);
    list_changed();
    return record->id;
}

int32_t task_period(int32_t interval) {
    const int32_t early = interval / 2 < TASK_EARLY_MS ? interval / 2 : TASK_EARLY_MS;
    return interval - early;
}

void task_skip_runs(int32_t runs) { runs_to_skip = std::max<int32_t>(runs, 0); }

uint32_t task_run_time() { return last_run; }

void task_remove(int32_t id) {
    list_changed();
    for (MemHandle h : tasks) {
        TaskRecord* r = lock(h);
        if (r->id == id) r->finished = 1;
        unlock(h);
    }
}

void task_restart(int32_t id) {
    list_changed();
    uint32_t now = clk_now_ms();
    for (MemHandle h : tasks) {
        TaskRecord* r = lock(h);
        if (r->id == id && !r->finished) r->due = due_after(now, r->interval);
        unlock(h);
    }
}

namespace {

// Whether a run of the due tasks at `now` with `mask` runs the task.
bool runs_now(const TaskRecord* r, uint16_t mask, uint32_t now) {
    return !r->finished && !r->suspended && (r->event_mask & mask) && (now >= r->due || r->at_every_run);
}

Earliest earliest_of(uint16_t mask) {
    Earliest e;
    e.valid = true;
    e.mask = mask;
    for (MemHandle h : tasks) {
        const TaskRecord* r = lock(h);
        if (!r->finished && !r->suspended && (r->event_mask & mask)) {
            if (r->at_every_run) {
                e.every_run = true;
            } else {
                if (!e.due_any || r->due < e.due) e.due = r->due;
                if (!e.due_any || static_cast<int32_t>(r->due - e.next_due) < 0) e.next_due = r->due;
                e.due_any = true;
            }
        }
        unlock(h);
    }
    return e;
}

// What earliest_for answers while a callback holds a record, taken at each question.
Earliest taken_now;

// The earliest due times of the tasks a run with `mask` would consider: those kept, unless
// the list changed since they were taken or another mask is asked. Answered in place, so
// that a question of the kept ones copies nothing.
const Earliest& earliest_for(uint16_t mask) {
    if (records_out > 0) return taken_now = earliest_of(mask);
    if (!earliest.valid || earliest.mask != mask) earliest = earliest_of(mask);
    return earliest;
}

} // namespace

bool task_would_run(uint16_t mask) {
    if (!list_open) return false;
    const uint32_t now = clk_now_ms();
    // A clock gone back makes the run's own fix-up fall tasks due: the run has work.
    if (now < last_run) return true;
    // A task runs when it runs at every run, or when it is due: the earliest is.
    const Earliest& e = earliest_for(mask);
    return e.every_run || (e.due_any && now >= e.due);
}

int task_run_due(uint16_t mask) {
    if (!list_open) return 1;
    uint32_t now = clk_now_ms();
    if (now < last_run) {
        // The clock went back or wrapped: tasks due far ahead fall due now.
        for (MemHandle h : tasks) {
            TaskRecord* r = lock(h);
            if (static_cast<int64_t>(r->due) > static_cast<int64_t>(r->interval) - TASK_EARLY_MS) r->due = 0;
            unlock(h);
        }
        list_changed();
    }
    last_run = now;
    bool any_finished = false;
    // Callbacks may add tasks (appended, run from the next run on) or remove them
    // (marked only), so the walk covers the tasks present at its start, by index.
    size_t count = tasks.size();
    for (size_t i = 0; i < count; ++i) {
        MemHandle h = tasks[i];
        TaskRecord* r = lock(h);
        int answer = 0;
        if (runs_now(r, mask, now)) {
            runs_to_skip = 0;
            ++records_out;
            answer = r->callback(r);
            --records_out;
            r->due = due_after(now, r->interval);
            const int64_t period = task_period(r->interval);
            if (runs_to_skip > 0 && period > 0)
                r->due = static_cast<uint32_t>(std::min<int64_t>(now + period * (1 + int64_t{runs_to_skip}), UINT32_MAX));
            runs_to_skip = 0;
            if (answer == 1) r->finished = 1;
            list_changed();
        }
        any_finished |= r->finished != 0;
        unlock(h);
        if (answer == 2) break;
    }
    if (any_finished) free_finished();
    return 1;
}

int32_t task_for_each(int (*callback)(TaskRecord* record, void* data), void* data) {
    size_t count = tasks.size();
    int32_t stopped_at = 0;
    for (size_t i = 0; i < count && !stopped_at; ++i) {
        MemHandle h = tasks[i];
        TaskRecord* r = lock(h);
        if (!r->finished) {
            ++records_out;
            int answer = callback(r, data);
            --records_out;
            if (answer == 1) r->finished = 1;
            if (answer == 2) stopped_at = r->id;
            list_changed();
        }
        unlock(h);
    }
    return stopped_at;
}

bool task_next_due(uint16_t mask, uint32_t* due) {
    const Earliest& e = earliest_for(mask);
    if (e.due_any) *due = e.next_due;
    return e.due_any;
}

void task_set_at_every_run(int32_t id, bool on) {
    list_changed();
    for (MemHandle h : tasks) {
        TaskRecord* r = lock(h);
        if (r->id == id) r->at_every_run = on ? 1 : 0;
        unlock(h);
    }
}
