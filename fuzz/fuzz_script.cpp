// Arbitrary bytes as the input script of a headless run: read into actions, or refused
// with the line that is not understood. Every action read keeps to its command's range.
#include "platform/backend/headless/script.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<win::headless::Action> actions;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!win::headless::parse_script(text, &actions, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const win::headless::Action& a : actions)
        if (a.kind == win::headless::Action::wait && a.value < 0) std::abort();
    return 0;
}
