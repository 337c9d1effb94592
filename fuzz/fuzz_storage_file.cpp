// Arbitrary bytes read as a compound file; a file that reads is written again, and what
// was written must read back to the same bytes once more.
#include "platform/ole/storage_file.h"

#include <cstdlib>
#include <vector>

using namespace win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StorageNode root;
    if (FAILED(storage_file_read(data, size, &root))) return 0;
    const std::vector<BYTE> file = storage_file_write(root);
    StorageNode again;
    if (FAILED(storage_file_read(file.data(), file.size(), &again))) std::abort();
    if (storage_file_write(again) != file) std::abort();
    return 0;
}
