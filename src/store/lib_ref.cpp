#include "store/lib_ref.h"

Fsp lib_reference_spec(int, uint32_t) { return nullptr; }
