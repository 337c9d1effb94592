// The task list: work that must happen later or repeatedly, run by the engine's idle
// runner between window messages.
#pragma once

#include "base/mem.h"

#include <cstdint>

struct TaskRecord;
// Called with the locked record. 1 finishes the task, 2 stops the walk, anything else
// goes on.
using TaskCallback = int (*)(TaskRecord* record);

// The head of a task record; the caller's data follows it within `size` bytes.
struct TaskRecord {
    uint16_t size;
    int32_t id;
    TaskCallback callback;
    int32_t interval;
    uint32_t due;
    uint16_t event_mask;
    int32_t suspended;
    int32_t finished;
    // The task runs at every run of the due tasks rather than on its interval
    // (task_set_at_every_run).
    int32_t at_every_run;
};

// A task falls due again this many milliseconds before its interval has passed (half its
// interval at most).
constexpr int32_t TASK_EARLY_MS = 56;

[[nodiscard]] int task_init();
void task_shutdown();
// Adds a copy of a record whose head the caller filled; it is due at once. Answers the
// task's id, 0 on failure.
[[nodiscard]] int32_t task_add(const TaskRecord* record);
// Fills the head (not suspended, not finished), replaces the task with `id` (a new id
// when 0) and adds a copy due at now + interval - 56 (- interval / 2 for short
// intervals). The id, or 0.
[[nodiscard]] int32_t task_add_with_id(int32_t id, TaskRecord* record, uint16_t size, TaskCallback callback,
                         int32_t interval, uint16_t event_mask);
// The time from one run of a task of this interval to its next: the interval less what
// the task falls due early.
[[nodiscard]] int32_t task_period(int32_t interval);
// Called from a task's callback: its next run comes `runs` periods later than it would,
// because the caller knows that the runs in between would do nothing. The run it gets is
// the one it would have had then, `runs` + 1 periods after this one.
void task_skip_runs(int32_t runs);
// Called from a task's callback: the time the run of the due tasks began, from which the
// task's next due time is counted.
uint32_t task_run_time();
void task_remove(int32_t id);
void task_restart(int32_t id);
// Runs the tasks that are due and whose mask meets `mask`; answers 1.
int task_run_due(uint16_t mask);
// Whether task_run_due(mask) called now would run a task. The list keeps the earliest due
// time of the tasks of the mask last asked until a task changes, so that asking again
// costs no walk over the tasks.
[[nodiscard]] bool task_would_run(uint16_t mask);
// Calls `callback` for every unfinished task: 1 finishes it, 2 stops the walk and
// answers that task's id; otherwise the walk goes on and 0 is answered.
int32_t task_for_each(int (*callback)(TaskRecord* record, void* data), void* data);
// The earliest due time of the tasks that a run with `mask` would consider (false when
// there are none), so that a waiting loop can sleep until then.
// Tasks that run at every run are not counted: they never keep a loop awake or wake it.
[[nodiscard]] bool task_next_due(uint16_t mask, uint32_t* due);
// Makes a task run at every run of the due tasks whose mask it meets, whatever its due
// time, or on its interval again: for a task that looks for work that wakes the waiting
// loop by itself (a posted message), which then needs no timer for the task.
void task_set_at_every_run(int32_t id, bool on);
