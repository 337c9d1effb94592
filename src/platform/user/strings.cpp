// The program's string table.
#include "platform/kernel/kernel.h"
#include "platform/kernel/resdata.h"
#include "platform/user/user.h"

#include <algorithm>
#include <cstring>

namespace win {

// Finds a string by binary search, so the table must stay sorted by ascending id. An unknown id
// gives an empty string and 0.
int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
    const resdata::String* end = resdata::strings + resdata::string_count;
    const resdata::String* s = std::lower_bound(resdata::strings, end, id,
                                                [](const resdata::String& e, UINT key) { return e.id < key; });
    if (!buffer || size <= 0) return 0;
    if (s == end || s->id != id) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One byte is kept for the terminator: with a size of 5, "Cancel" becomes "Canc" and the
    // result is 4.
    size_t len = std::min<size_t>(std::strlen(s->text), static_cast<size_t>(size - 1));
    std::memcpy(buffer, s->text, len);
    buffer[len] = 0;
    return static_cast<int>(len);
}

} // namespace win
