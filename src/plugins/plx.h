// The plug-in host: the Kitlet folders (the KITLETS folder beside the program, the shared
// Kitlets folder, the KITLETS folder beside the open piece), the run-time session with
// its cache file in the Windows folder, the start and stop notices, and the symbol
// dictionary Kitlets name things by. What the plug-ins' own code needs besides is in
// plx_host.h.
#pragma once

#include <cstdint>

// Start-up: makes the session, registers folders 1 and 2, tells their Kitlets that the
// player starts and shows message 23 when a duplicate was met. 1 when the host started,
// 0 when the run time failed (its code is traced).
int plx_start_host();
// Shut-down: the stop notices, then the session ends (its cache file is written).
void plx_stop_host();

// The symbol dictionary: case-insensitive names of at most 31 characters, numbered from
// 1 in the order first added, for the whole run.
void plx_create_symbol_dictionary();
void plx_free_symbol_dictionary();
// The symbol of a name, added when new; 0 when it cannot be added.
int32_t plx_symbol_add(const char* name);
// The name of a symbol, cut to size - 1 characters; 0 for an unknown symbol.
int plx_symbol_name(int32_t symbol, char* buffer, int32_t size);
