// Video devices: the drivers of outside equipment in the player's folder. For now the
// walk over driver files, which the external movie drivers use as well.
#pragma once

#include "base/dll.h"

#include <cstdint>

// The answer of a walk that could not name the player's folder.
constexpr int VDO_NO_SPEC = 8;

// Called with the file's name and its bound entry; a nonzero answer ends the walk.
using VdoDriverFileProc = int (*)(const char* file, DllProc* entry, void* data);

// For each file of the player's folder matching the pattern ("*.vdr"), in the order of
// their names: loads it, binds the entry name and calls the callback; the procedure is
// released afterwards. Files that do not load or lack the entry are skipped. Answers the
// nonzero answer that ended the walk, VDO_NO_SPEC without a folder, else 0.
int vdo_enum_driver_files(const char* pattern, VdoDriverFileProc callback, const char* entry_name, void* data);
