// Tagged-group walks over arbitrary bytes: finding, reading, enumerating and changing
// items of a damaged group must stay inside its block.
#include "base/check.h"
#include "base/mg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int visit(uint16_t, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* sum = static_cast<uint32_t*>(user);
    for (uint16_t i = 0; i < length; ++i) *sum += data[i];
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x30000) return 0;
    MemHandle g = mem_alloc_copy(data, static_cast<uint32_t>(size));
    if (!g) return 0;
    uint16_t probe = size >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 1;
    auto* p = static_cast<uint8_t*>(win::GlobalLock(g));
    uint32_t s = mg_size(p);
    if (s > mem_size(g)) __builtin_trap();
    uint8_t buffer[64];
    mg_get(p, probe, buffer, sizeof buffer);
    char text[16];
    mg_get_string(p, probe, text, sizeof text);
    MemHandle copy = mg_get_handle_p(p, probe);
    if (copy != mg_no_memory()) mem_free(copy);
    win::GlobalUnlock(g);
    uint32_t sum = 0;
    mg_enumerate(g, visit, &sum, nullptr);
    // A refused item leaves the group as it was, which the walk below must read as well.
    ignore_result(mg_set(g, static_cast<uint16_t>(probe | 1), data, size < 40 ? static_cast<uint32_t>(size) : 40));
    // A refused item leaves the group as it was, which the walk below must read as well.
    ignore_result(mg_set(g, probe, nullptr, 3));
    mg_delete(g, probe);
    // A refused item leaves the group as it was, which the walk below must read as well.
    ignore_result(mg_set_ex(g, 0x7777, data, size < 300 ? static_cast<uint32_t>(size) : 300, 1));
    mg_free(g);
    return 0;
}
