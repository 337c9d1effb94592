// Engine tasks: the periodic work of the engine (triggers, video polling, motion, saving
// the records, clocks and the inactivity time-out, conditional responses) as tasks of the
// program's task list, each carrying an engine task kind, an icon and a value. They are
// execution module 3: saved with the run, restored with it, suspended while it is paused.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "base/task.h"

#include <cstdint>

constexpr int16_t EXTASK_BLOCK_SIZE = 2;
// The saved block: the record of the tasks' group.
struct TaskBlock {
    uint16_t group_record;
};
inline constexpr auto EXTASK_BLOCK_LAYOUT =
    layout::table<TaskBlock, EXTASK_BLOCK_SIZE>(layout::u16("group_record", 0, &TaskBlock::group_record));
// The stored form of one engine task: the 28-byte task head and three i32.
constexpr int EXTASK_STORED_SIZE = 40;
// The task head as a stored task keeps it. Its size (bytes 0-1) is always
// EXTASK_STORED_SIZE, written and checked apart; bytes 6-9 (the callback) a stored task
// never carries and stay zero.
inline constexpr auto EXTASK_HEAD_LAYOUT = layout::table<TaskRecord, 28>(
    layout::s32("id", 2, &TaskRecord::id), layout::s32("interval", 10, &TaskRecord::interval),
    layout::u32("due", 14, &TaskRecord::due), layout::u16("event_mask", 18, &TaskRecord::event_mask),
    layout::s32("suspended", 20, &TaskRecord::suspended), layout::s32("finished", 24, &TaskRecord::finished));
// The event mask of every engine task.
constexpr uint16_t EXTASK_EVENT_MASK = 4;

enum : int32_t {
    EXTASK_TRIGGER = 0,
    EXTASK_VIDEO = 1,
    EXTASK_MOTION = 2,
    EXTASK_SAVE = 3,
    EXTASK_CLOCK = 4,
    EXTASK_CONDITION = 5,
    EXTASK_KIND_COUNT = 6,
};

struct EngineTask {
    TaskRecord head;
    int32_t kind;
    int32_t icon;
    int32_t value;
};
inline constexpr auto EXTASK_STORED_LAYOUT = layout::table<EngineTask, EXTASK_STORED_SIZE>(
    layout::nested("head", 0, &EngineTask::head, EXTASK_HEAD_LAYOUT), layout::s32("kind", 28, &EngineTask::kind),
    layout::s32("icon", 32, &EngineTask::icon), layout::s32("value", 36, &EngineTask::value));

// The work of one kind: nonzero keeps the task, 0 ends it.
using ExtaskHandler = int (*)(int32_t icon, int32_t value);
// Installs the handler of a kind (null puts back the program's own row); answers the
// handler in use before, null for a kind outside the table.
ExtaskHandler extask_set_handler(int32_t kind, ExtaskHandler handler);

// Answers 1 when a task of the same kind, icon and value exists; otherwise adds one, due
// at once and suspended while the run is paused, and answers whether it was added.
int extask_schedule(int32_t kind, int32_t icon, int32_t value, int32_t interval);
int extask_schedule_once(int32_t kind, int32_t icon, int32_t value, int32_t interval);
// Finishes every task of that kind, icon and value; answers 0.
int extask_cancel(int32_t kind, int32_t icon, int32_t value);
[[nodiscard]] int extask_exists(int32_t kind, int32_t icon, int32_t value);
// Suspends (0) or resumes (1) every engine task.
void extask_set_running(int running);
// The task callback of every engine task.
[[nodiscard]] int extask_dispatch(TaskRecord* task);
// Kind 3: has the run state saved by a deferred kernel action; answers whether the task
// stays (a flag of 0 saves once).
[[nodiscard]] int extask_save_records(int32_t flag);
// The number of unfinished engine tasks (tests and diagnostics).
[[nodiscard]] int extask_count();

void extask_encode(const EngineTask& task, uint8_t* out);
// False when the stored record is not an engine task of a known kind.
[[nodiscard]] bool extask_decode(const uint8_t* in, uint16_t length, EngineTask* task);

int extask_module_proc(ModuleMessage* message);
