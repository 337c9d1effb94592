// Arbitrary bytes as a stored file-reference list: read, write back, read again, and
// every reference's display text, conversions and spec.
#include "base/xfsp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = fsp_manager_create() != 0;
    (void)made;
    if (size > 0x100000) return 0;
    FileRefList* list = fsp_list_new();
    if (!list) return 0;
    list->read(data, static_cast<int32_t>(size));
    std::vector<uint8_t> blob(static_cast<size_t>(list->stored_size()));
    if (list->write(blob.data()) != 0) std::abort();
    // What the list writes, it reads back into the same bytes.
    FileRefList* again = fsp_list_new();
    if (!again || again->read(blob.data(), static_cast<int32_t>(blob.size())) != 0) std::abort();
    std::vector<uint8_t> second(static_cast<size_t>(again->stored_size()));
    again->write(second.data());
    if (second != blob) std::abort();
    char text[300];
    for (int32_t slot = 0; slot < list->slot_count(); ++slot) {
        XfspRef* ref = list->get(slot);
        if (!ref) continue;
        ref->display_text(text, sizeof text);
        ref->display_text(text, 3);
        for (int kind = XFSP_KIND_PATH; kind <= XFSP_KIND_OPAQUE; ++kind) delete ref->convert(kind);
        delete ref->clone();
    }
    int converted = 0;
    fsp_free(xfsp_list_to_spec(list, &converted));
    fsp_list_free(again);
    fsp_list_free(list);
    return 0;
}
