// Arbitrary bytes restored as the saved engine tasks (execution module 3) and the saved
// time-out of the clock module (module 18): the input is the group record of the tasks,
// its first 16 bytes also the clock module's block; the restored tasks are then run on
// the task list. Nothing may crash, hang or read outside the record.
#include "base/bytes.h"
#include "base/check.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extask.h"
#include "base/task.h"
#include "store/rm.h"
#include "fuzz_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        if (!task_init()) std::abort();
        ready = true;
    }
    if (!data || size > 0x10000) return 0;
    if (exrec_open(nullptr) != 0) return 0;
    uint8_t block[EX_BLOCK_BUFFER] = {};
    ModuleMessage m{};
    m.message = EX_MSG_BEGIN;
    m.block = block;
    if (extask_module_proc(&m) == 0) {
        // A record the store refuses is one more input the module must read as missing.
        ignore_result(exrun_write_record(get_le16(block), data, static_cast<uint32_t>(size)));
        m.message = EX_MSG_RESTORE;
        m.block_size = EXTASK_BLOCK_SIZE;
        extask_module_proc(&m);
        uint8_t clock[EXCLOCK_BLOCK_SIZE] = {};
        std::memcpy(clock, data, size < sizeof clock ? size : sizeof clock);
        ModuleMessage c{};
        c.message = EX_MSG_RESTORE;
        c.block = clock;
        c.block_size = EXCLOCK_BLOCK_SIZE;
        exclock_module_proc(&c);
        extask_set_running(1);
        task_run_due(EXTASK_EVENT_MASK);
        task_run_due(EXTASK_EVENT_MASK);
        m.message = EX_MSG_END;
        extask_module_proc(&m);
        task_run_due(EXTASK_EVENT_MASK);
    }
    exclock_stop_timeout();
    exrec_close();
    return 0;
}
