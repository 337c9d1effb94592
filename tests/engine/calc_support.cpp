/*
 * Compiles calculation text into the hex of a group item, and reads and writes the variables it
 * names through the variable store. While calc_item compiles, a copy of the current expression
 * host is in place that answers x, y, z and n itself and passes other names on to the host it
 * found. The ids 1 to 4 it hands out are the ones calc_value and calc_set use, so a test can check
 * what the compiled text did.
 */
#include "calc_support.h"

#include "base/mem.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/varstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace engine_test {

namespace {

const char* const names[] = {"x", "y", "z", "n"};
const ExprHost* outer = nullptr;

// The id goes in the high 16 bits of the reference: "z" has id 3 and gives 0x00030000, which
// assignable shifts back to 3. A name qualified by an icon title goes to the outer host, even if
// it is "x".
int resolve(uint32_t icon, const char* name, const char* title, uint32_t* out_ref) {
    if (title == nullptr)
        if (const uint16_t id = calc_variable(name)) {
            *out_ref = static_cast<uint32_t>(id) << 16;
            return 0;
        }
    return outer->resolve_variable(icon, name, title, out_ref);
}

int assignable(uint32_t ref) { return (ref >> 16) >= 1 && (ref >> 16) <= 4 ? 1 : outer->is_assignable(ref); }

} // namespace

uint16_t calc_variable(const char* name) {
    for (uint16_t i = 0; i < 4; ++i)
        if (strcasecmp(name, names[i]) == 0) return static_cast<uint16_t>(i + 1);
    return 0;
}

std::string calc_item(uint16_t slot, const std::string& source) {
    outer = &ev_host();
    ExprHost host = *outer;
    host.resolve_variable = resolve;
    host.is_assignable = assignable;
    ev_set_host(&host);
    MemHandle block = nullptr;
    int32_t size = 0, position = 0, length = 0;
    // Attached calculations are statements; settings are expressions.
    const int statement_mode = slot == 1001 ? 1 : 0;
    const int error =
        ev_compile_text(0x00010010, source.c_str(), &block, &size, statement_mode, 0, 0, 0, &position, &length);
    // Put back before the result is checked, so the host on this stack frame does not stay
    // installed when the text fails to compile.
    ev_set_host(outer);
    EXPECT_EQ(error, 0) << source;
    std::string hex;
    if (error == 0) {
        const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
        char digits[3];
        for (int32_t i = 0; i < size; ++i) {
            std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
            hex += digits;
        }
        win::GlobalUnlock(block);
        mem_free(block);
    }
    return "{\"tag\": " + std::to_string(slot) + ", \"hex\": \"" + hex + "\"}";
}

int32_t calc_value(const char* name) {
    Value v;
    exvar_get(0x00010010, 0, calc_variable(name), &v);
    ev_convert_value(&v, VT_INTEGER);
    // A value that does not become an integer reads as 0, the same as a stored 0.
    const int32_t n = v.type == VT_INTEGER ? v.u.integer : 0;
    ev_free_value(&v);
    return n;
}

void calc_set(const char* name, int32_t value) { exvar_set_number(0x00010010, 0, calc_variable(name), value); }

} // namespace engine_test
