// The settings file Q35W.INI in the Windows folder. Without it, reads answer their
// defaults and the first write creates it (tried once).
#pragma once

#include <cstdint>

// Finds the settings file; answers 0 only when its name cannot be made.
[[nodiscard]] int ini_open();
// Forgets the settings file (shut-down).
void ini_close();
// Copies the value (at most size - 1 characters) or the default; answers the characters copied.
int ini_read_string(char* out, int size, const char* section, const char* key, const char* default_value);
// The value as a 32-bit integer, or the default; callers clamp it to the range they need.
[[nodiscard]] int32_t ini_read_int(const char* section, const char* key, int32_t default_value);
// Answers 1 when written, 0 when there is no settings file or the write failed.
int ini_write_string(const char* section, const char* key, const char* value);
