// The table of the execution modules, in broadcast order, with the sizes of their saved
// blocks. The sizes are part of the layout of the user records file.
#include "engine/ex.h"
#include "engine/exbr.h"
#include "engine/exclock.h"
#include "engine/experm.h"
#include "engine/exk.h"
#include "engine/exdata.h"
#include "engine/exmisc.h"
#include "engine/exq.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/varstore.h"

namespace {

const ExModule program_modules[EX_MODULE_COUNT] = {
    {"kernel", EXK_BLOCK_SIZE, exk_module_proc},
    {"session statistics", EXPERM_BLOCK_SIZE, experm_module_proc},
    {"engine tasks", EXTASK_BLOCK_SIZE, extask_module_proc},
    {"triggers", 14, nullptr},
    {"responses", 6, nullptr},
    {"judging", 6, nullptr},
    {"icon run flags", EXDATA_BLOCK_SIZE, exdata_module_proc},
    {"branch records", EXBR_BLOCK_SIZE, exbr_module_proc},
    {"variable store", VAR_SAVED_BLOCK_SIZE, exvar_module_proc},
    {"display sequence numbers", EXSEQ_BLOCK_SIZE, exseq_module_proc},
    {"keys of responses", 12, nullptr},
    {"presentation window", EXWIND_BLOCK_SIZE, exwind_module_proc},
    {"pull-down menus", 10, nullptr},
    {"video devices", 0, nullptr},
    {"sound", 0, nullptr},
    {"scoring", 12, nullptr},
    {"active areas and cursors", 24, nullptr},
    {"time-limit clock", EXCLOCK_BLOCK_SIZE, exclock_module_proc},
    {"jump queue", EXQ_BLOCK_SIZE, exq_module_proc},
    {"page history", 22, nullptr},
    {"find results", 70, nullptr},
    {"miscellaneous engine state", EXMISC_BLOCK_SIZE, exmisc_module_proc},
};

const ExModule* table = program_modules;

} // namespace

const ExModule* ex_module_table() { return table; }

const ExModule* ex_set_module_table(const ExModule* rows) {
    const ExModule* before = table;
    table = rows ? rows : program_modules;
    return before;
}
