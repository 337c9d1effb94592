// Checking a shared object's file against its own ELF headers before the system's loader
// maps it: the loader maps every segment the headers name and reads the dynamic tables at
// the addresses they give, and a part of a segment that lies past the end of a truncated
// file faults when it is first touched, inside the loader, killing the program. A library
// that is not whole is refused as one that is not a library at all.
#pragma once

#include <cstdint>

namespace win {

// Whether the ELF file open at `fd` is a shared object of this machine's kind whose
// program headers, segments, dynamic table and the tables it names (strings, symbols,
// hashes, relocations, versions, initialisers) and section headers and sections all lie
// within the file's `size` bytes.
bool shared_object_is_whole(int fd, uint64_t size);

} // namespace win
