// A hash table cloned from an arbitrary stored slot block: inserts and lookups must end,
// whatever the slot count and contents.
#include "base/check.h"
#include "base/ht.h"

#include <cstddef>
#include <cstdint>

namespace {

int match_odd(const char*, uint16_t value, void*) { return value & 1; }
int match_none(const char*, uint16_t, void*) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x50000) return 0;
    HashTable t;
    if (!ht_clone(&t, data, static_cast<uint32_t>(size))) return 0;
    const char* keys[] = {"", "a", "Abc", "\xff\x80z", "a rather longer name of a variable"};
    for (const char* k : keys) {
        ht_find(&t, k, match_odd, nullptr);
        ht_find(&t, k, match_none, nullptr);
        // A full table refuses the key, which is one of the cases under test.
        ignore_result(ht_insert(&t, k, 0x1235));
        ht_find(&t, k, match_none, nullptr);
    }
    ht_free(&t);
    return 0;
}
