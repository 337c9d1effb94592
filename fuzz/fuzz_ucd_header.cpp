// Arbitrary bytes as a user-code library's DLL_HEADER resources: resource 1's lines
// searched for a function name (the input's first line), a function's own resource read
// for its signature, and the signature found (and the bytes as a text) read as the
// compiler reads signatures.
#include "expr/ucd.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const auto length = static_cast<uint32_t>(size);
    const std::string name = size ? std::string(reinterpret_cast<const char*>(data),
                                                strnlen(reinterpret_cast<const char*>(data), size))
                                  : std::string();
    char entry[UCD_NAME_LIMIT + 1];
    if (ucd_header_entry(data, length, name.c_str(), entry, sizeof entry) &&
        (std::strlen(entry) == 0 || std::strlen(entry) > UCD_NAME_LIMIT))
        std::abort();
    char signature[UCD_SIGNATURE_LIMIT + 1];
    UcdSignatureInfo info;
    if (ucd_header_signature(data, length, signature, sizeof signature)) {
        if (signature[0] == 0) std::abort();
        ucd_read_signature(signature, &info);
        if (info.declared < 0 || std::strlen(info.kinds) > static_cast<size_t>(info.declared)) std::abort();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    ucd_read_signature(text.c_str(), &info);
    if (std::strlen(info.kinds) > static_cast<size_t>(info.declared)) std::abort();
    return 0;
}
