// Where a world's libraries lie: the stored file references of the world's libraries.
#pragma once

#include "base/fsp.h"

#include <cstdint>

// The spec of the file that library n of the world names (item n of the group record of
// header word 36); none when it names none.
Fsp lib_reference_spec(int world, uint32_t n);
