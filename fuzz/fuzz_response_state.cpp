// Arbitrary bytes restored as the saved state of responses: the live always-active set
// (module 5), the stored judge events (module 6), the two key sets (module 11), all read
// from the input as their record, and the score counters (module 16) from its first 12
// bytes. A bad record is refused; nothing may crash or read outside the record.
#include "base/bytes.h"
#include "base/check.h"
#include "engine/ex.h"
#include "engine/exans.h"
#include "engine/exhot.h"
#include "engine/exjdg.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/exscore.h"
#include "fuzz_store.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Proc = int (*)(ModuleMessage*);

// Begins the module, writes the input into the records its block names, restores it and
// ends it.
void restore(Proc proc, const uint8_t* data, size_t size, std::initializer_list<int> record_words) {
    uint8_t block[EX_BLOCK_BUFFER] = {};
    ModuleMessage m{};
    m.message = EX_MSG_BEGIN;
    m.block = block;
    if (proc(&m) != 0) return;
    const int16_t block_size = m.block_size;
    // A record the store refuses is one more input the module must read as missing.
    for (int at : record_words) ignore_result(exrun_write_record(get_le16(block + at), data, static_cast<uint32_t>(size)));
    m.message = EX_MSG_RESTORE;
    m.block_size = block_size;
    proc(&m);
    m.message = EX_MSG_SAVE;
    proc(&m);
    m.message = EX_MSG_END;
    proc(&m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_init_record_store();
        ready = true;
    }
    if (!data || size > 0x10000) return 0;
    if (exrec_open(nullptr) != 0) return 0;
    restore(exans_module_proc, data, size, {4});
    restore(exjdg_module_proc, data, size, {4});
    restore(exhot_module_proc, data, size, {8, 10});
    uint8_t scores[EXSCORE_BLOCK_SIZE] = {};
    std::memcpy(scores, data, size < sizeof scores ? size : sizeof scores);
    ModuleMessage m{};
    m.message = EX_MSG_RESTORE;
    m.block = scores;
    m.block_size = EXSCORE_BLOCK_SIZE;
    exscore_module_proc(&m);
    exscore_percent_correct();
    exrec_close();
    return 0;
}
