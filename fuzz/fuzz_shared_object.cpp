// Arbitrary bytes as a library's file, checked against its own ELF headers as
// LoadLibraryA checks it before the system's loader may map it: the check reads only
// what the file holds, and answers for any bytes.
#include "platform/kernel/shared_object.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    const int fd = memfd_create("library", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    win::shared_object_is_whole(fd, size);
    close(fd);
    return 0;
}
