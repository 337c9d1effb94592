// Arbitrary bytes as a resume file: checked, and when the check accepts them, made the
// jump stack and popped to the bottom, every entry giving both of its specs. A refused
// file leaves the stack empty; nothing may crash or read outside the bytes.
#include "base/fsp.h"
#include "engine/jmp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = fsp_manager_create() != 0;
    (void)made;
    if (size > static_cast<size_t>(JMP_RESUME_LIMIT)) return 0;
    const int32_t n = static_cast<int32_t>(size);
    const bool accepted = jmp_stack_check(data, n) != 0;
    if ((jmp_stack_load_bytes(data, n) == 0) != accepted) std::abort();
    const int depth = jmp_stack_depth();
    for (int k = 0; k < depth; ++k) {
        Fsp piece = nullptr, records = nullptr;
        std::string text;
        if (jmp_stack_pop(&piece, &records, &text) != 1 || !piece || !records) std::abort();
        fsp_free(piece);
        fsp_free(records);
    }
    if (!jmp_stack_is_empty()) std::abort();
    jmp_stack_free();
    return 0;
}
