// Preloading: an icon's content loaded ahead of its use within the free part of the
// memory budget, the graphics of displays drawn into the bitmap cache.
#pragma once

#include "store/nd.h"

#include <cstdint>

// Preload(icon, full): the number of icons whose content was loaded, negated when the
// budget ran out first. `full` makes cached device bitmaps of the graphics.
int32_t expreload_icon(NodeId icon, int full);
// The bytes a preload may take: the budget less what is held, with the records that can
// be let go counted as free, less a reserve of 64 KB.
int64_t expreload_free_budget(int32_t budget, int32_t in_use, int32_t releasable);
