// Arbitrary text compiled in both modes: the scanner and the parser must answer a code or
// a block, and a block must pass its own check, run, and detokenize.
#include "expr/ev_compile.h"
#include "base/check.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int steps = 0;
int halt_after_steps() { return ++steps > 5000; }

// Every name of up to 40 characters is a variable (id from its length), a name starting
// with "f" before "(" is a function taking any arguments.
int resolve(uint32_t, const char* name, const char* title, uint32_t* out) {
    size_t n = std::strlen(name);
    if (n > 40) return 27;
    if (title != nullptr && title[0] == 0) return 28;
    *out = static_cast<uint32_t>(1 + n) << 16 | (title ? 5u : 0u);
    return 0;
}
int assignable(uint32_t) { return 1; }
int lookup(uint32_t, const char* name, int16_t* out) {
    if (name[0] != 'f' && name[0] != 'F') return 21;
    *out = name[1] == 'v' ? 31001 : 31000;
    return 0;
}
int signature(uint32_t, int16_t id, FunctionSignature* out) {
    *out = FunctionSignature{id == 31001 ? "Vl" : "a.", 2, 0, 0};
    return 1;
}
int name_of(uint32_t, char* buffer, int size) { return std::snprintf(buffer, static_cast<size_t>(size), "v"); }
int function_name(int16_t, char* buffer, int size) { return std::snprintf(buffer, static_cast<size_t>(size), "f"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    static ExprHost host = [] {
        ExprHost h = ev_host();
        h.run_halted = halt_after_steps;
        h.resolve_variable = resolve;
        h.is_assignable = assignable;
        h.lookup_function = lookup;
        h.function_signature = signature;
        h.variable_text = name_of;
        h.function_name = function_name;
        return h;
    }();
    ev_set_host(&host);
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    for (int mode = 0; mode < 4; ++mode) {
        MemHandle block;
        int32_t out_size, position, length;
        int error = ev_compile_text(0, text.c_str(), &block, &out_size, mode & 1, (mode & 2) ? ',' : 0,
                                    (mode & 2) ? ';' : 0, mode & 2, &position, &length);
        if (error != 0) {
            if (block != nullptr || position < 0 || length < 0 ||
                static_cast<size_t>(position) > text.size())
                __builtin_trap();
            mem_free(ev_get_error_text(error, text.c_str(), position, length));
            continue;
        }
        const uint8_t* code = static_cast<const uint8_t*>(win::GlobalLock(block));
        if (ev_check_code(code, mem_size(block)) != 0) __builtin_trap();
        steps = 0;
        Value v;
        // Any outcome will do; the checks around the run are what the target asks.
        ignore_result(ev_evaluate_expression(0, code, mem_size(block), &v, 1));
        ev_free_value(&v);
        mem_free(ev_detokenize(code, mem_size(block)));
        win::GlobalUnlock(block);
        mem_free(block);
        if (ev_stack_depth() != 0) __builtin_trap();
    }
    ev_set_host(nullptr);
    return 0;
}
