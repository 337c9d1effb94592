// The general system functions of the engine: going to an icon and restarting, keys and
// waiting for the mouse button's release, the presentation window and its bars, records
// saving, preloading and media control, areas of icons, the page that holds an icon and
// an icon's keywords, requests by name to display objects, resetting variables, and
// BackDoor's internal settings.
#pragma once

#include <cstdint>

// Gives those rows of the system-function table their handlers (program start).
void exsysfn_register();

// BackDoor 7: the budget after adding the amount, held between the bytes in use and the
// machine's memory.
[[nodiscard]] int32_t exsysfn_grow_budget(int32_t budget, int32_t amount, int32_t in_use, int32_t physical);
// BackDoor 6: the number of bitmap-cache entries asked for, held to 1-1000.
[[nodiscard]] int32_t exsysfn_cache_entries(int32_t asked);
