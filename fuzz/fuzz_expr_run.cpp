// Arbitrary bytes run as a compiled expression: the block check must refuse what it cannot
// run safely, and whatever runs must stay inside the block and the value stack. The bytes
// are tried as they are and once more with a header made to fit, so that the code itself
// gets exercised. Endless loops end through the interruption check.
#include "base/bytes.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int steps = 0;
int halt_after_steps() { return ++steps > 5000; }

void run_block(const std::vector<uint8_t>& block) {
    steps = 0;
    Value v;
    ev_evaluate_expression(0x00010002, block.data(), static_cast<uint32_t>(block.size()), &v, 1);
    ev_free_value(&v);
    if (ev_stack_depth() != 0) __builtin_trap();
    mem_free(ev_detokenize(block.data(), static_cast<uint32_t>(block.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFF00) return 0;
    static ExprHost host = [] {
        ExprHost h = ev_host();
        h.run_halted = halt_after_steps;
        return h;
    }();
    ev_set_host(&host);
    std::vector<uint8_t> block(data, data + size);
    run_block(block);

    // The first byte gives the pool's length; the rest after the pool is code.
    if (size >= 1) {
        size_t pool = data[0];
        size_t pool_end = (CODE_HEADER_SIZE + pool + 3) & ~size_t{3};
        std::vector<uint8_t> fitted(pool_end, 0);
        for (size_t i = 0; i < pool && 1 + i < size; ++i) fitted[CODE_HEADER_SIZE + i] = data[1 + i];
        size_t code_from = 1 + pool < size ? 1 + pool : size;
        size_t code_bytes = (size - code_from) & ~size_t{3};
        fitted.insert(fitted.end(), data + code_from, data + code_from + code_bytes);
        fitted.insert(fitted.end(), 4, 0);  // the final end
        size_t tokens = fitted.size();
        fitted.push_back(0);
        if (fitted.size() <= 0xFFFF) {
            put_le16(fitted.data(), static_cast<uint16_t>(fitted.size()));
            put_le16(fitted.data() + 2, static_cast<uint16_t>(pool_end / 4));
            put_le16(fitted.data() + 4, static_cast<uint16_t>(tokens));
            run_block(fitted);
        }
    }
    ev_set_host(nullptr);
    return 0;
}
