// The table of the execution modules, in broadcast order, with the sizes of their saved
// blocks. The sizes are part of the layout of the user records file.
#include "engine/ex.h"
#include "engine/exans.h"
#include "engine/exhist.h"
#include "engine/exhot.h"
#include "engine/exhylk_find.h"
#include "engine/exjdg.h"
#include "engine/exscore.h"
#include "engine/exbr.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/experm.h"
#include "engine/exk.h"
#include "engine/exmenu.h"
#include "engine/exdata.h"
#include "engine/exmisc.h"
#include "engine/exq.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/exseq.h"
#include "engine/exsnd.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exvdo.h"
#include "engine/exwind.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd.h"

namespace {

// The variable store keeps its records through the records file's operations, which
// report a failure once per run.
const ExvarRecordOps variable_records = {exrec_new_record, exrec_new_written_record, exrec_write,     exrec_release,
                                         exrec_get_item,   exrec_put_item,           exrec_walk_items};

// Module 9: the variable store over the running piece's world. At program start the
// store is given the records file's operations, and every world that opens from then on
// finds its variables.
int variable_store_proc(ModuleMessage* message) {
    int slot = ex_host().piece_slot();
    switch (message->message) {
    case EX_MSG_PROGRAM_START:
        exvar_set_record_ops(&variable_records);
        var_install_world_steps();
        return 0;
    case EX_MSG_BEGIN:
        exvar_set_piece(slot, slot != 0 ? nd_header_word(slot, NDH_VARIABLES) : 0);
        message->block_size = VAR_SAVED_BLOCK_SIZE;
        return exvar_begin(message->block);
    case EX_MSG_RESTORE: {
        if (message->block && message->block_size == VAR_SAVED_BLOCK_SIZE) {
            const VarSavedBlock saved = VAR_SAVED_BLOCK_LAYOUT.read(message->block);
            if (exrun_names_blocks_record({saved.values_record})) return EX_ERR_DAMAGED;
        }
        exvar_set_piece(slot, slot != 0 ? nd_header_word(slot, NDH_VARIABLES) : 0);
        return exvar_restore(message->block, message->block_size);
    }
    case EX_MSG_SAVE: return exvar_save(message->block);
    case EX_MSG_END: exvar_end(); return 0;
    case EX_MSG_DISCARD: exvar_discard(); return 0;
    default: return 0;
    }
}

const ExModule program_modules[EX_MODULE_COUNT] = {
    {"kernel", EXK_BLOCK_SIZE, exk_module_proc},
    {"session statistics", EXPERM_BLOCK_SIZE, experm_module_proc},
    {"engine tasks", EXTASK_BLOCK_SIZE, extask_module_proc},
    {"triggers", EXTRIG_BLOCK_SIZE, extrig_module_proc},
    {"responses", EXANS_BLOCK_SIZE, exans_module_proc},
    {"judging", EXJDG_BLOCK_SIZE, exjdg_module_proc},
    {"icon run flags", EXDATA_BLOCK_SIZE, exdata_module_proc},
    {"branch records", EXBR_BLOCK_SIZE, exbr_module_proc},
    {"variable store", VAR_SAVED_BLOCK_SIZE, variable_store_proc},
    {"display sequence numbers", EXSEQ_BLOCK_SIZE, exseq_module_proc},
    {"keys of responses", EXHOT_BLOCK_SIZE, exhot_module_proc},
    {"presentation window", EXWIND_BLOCK_SIZE, exwind_module_proc},
    {"pull-down menus", EXMENU_BLOCK_SIZE, exmenu_module_proc},
    {"video devices", 0, exvdo_module_proc},
    {"sound", 0, exsnd_module_proc},
    {"scoring", EXSCORE_BLOCK_SIZE, exscore_module_proc},
    {"active areas and cursors", EXCURS_BLOCK_SIZE, excurs_module_proc},
    {"time-limit clock", EXCLOCK_BLOCK_SIZE, exclock_module_proc},
    {"jump queue", EXQ_BLOCK_SIZE, exq_module_proc},
    {"page history", EXHIST_BLOCK_SIZE, exhist_module_proc},
    {"find results", EXHYLK_FIND_BLOCK_SIZE, exhylk_find_module_proc},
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
