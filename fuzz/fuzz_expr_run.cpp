// Arbitrary bytes run as a compiled expression: the block check must refuse what it cannot
// run safely, and whatever runs must stay inside the block and the value stack. The bytes
// are tried as they are and once more with a header made to fit, so that the code itself
// gets exercised. Endless loops end through the interruption check. Each block runs twice,
// unfused (every step by itself) and as the player runs it: where neither run was
// interrupted, the two must give the same value and error.
#include "base/bytes.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int steps = 0;
int halt_after_steps() { return ++steps > 5000; }

// The value and the error of one run, and whether it was interrupted.
struct Outcome {
    int error;
    int16_t type;
    std::string text;
    bool interrupted;
};

Outcome run_once(const std::vector<uint8_t>& block) {
    steps = 0;
    Value v;
    const int error = ev_evaluate_expression(0x00010002, block.data(), static_cast<uint32_t>(block.size()), &v, 1);
    Outcome outcome{error, v.type, "", steps > 5000};
    if (v.type == VT_INTEGER || v.type == VT_REAL || v.type == VT_STRING) {
        const int16_t saved = ev_error();
        ev_convert_value(&v, VT_STRING);
        outcome.text = ev_lock_text(&v);
        ev_unlock_text(&v);
        ev_set_error(saved);
    }
    ev_free_value(&v);
    if (ev_stack_depth() != 0) __builtin_trap();
    return outcome;
}

void run_block(const std::vector<uint8_t>& block) {
    ev_set_unfused(true);
    const Outcome unfused = run_once(block);
    ev_set_unfused(false);
    const Outcome fused = run_once(block);
    if (!unfused.interrupted && !fused.interrupted &&
        (unfused.error != fused.error || unfused.type != fused.type || unfused.text != fused.text))
        __builtin_trap();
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
