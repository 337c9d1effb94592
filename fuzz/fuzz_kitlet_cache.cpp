// Arbitrary Kitlet cache files read into a session's registry: a file refused leaves the
// registry empty; one accepted is written again and must read back to the same bytes.
// Nothing may crash, hang or read outside the input.
#include "plugins/plxrt_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlxSession* session = nullptr;
    if (plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &session) != S_OK) return 0;
    if (plxrt_read_cache_bytes(session, data, size) != S_OK) {
        if (!plx_list_empty(session->registry->dirs)) std::abort();
    } else {
        std::vector<uint8_t> written, again;
        plx_registry_cache_bytes(session->registry, &written);
        PlxSession* other = nullptr;
        plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &other);
        if (plxrt_read_cache_bytes(other, written.data(), written.size()) != S_OK) std::abort();
        plx_registry_cache_bytes(other->registry, &again);
        if (again != written) std::abort();
        plxrt_destroy_session(other);
    }
    plxrt_destroy_session(session);
    return 0;
}
