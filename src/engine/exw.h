// The engine's side of the presentation window: where the user records files live, and
// the end of the window at quit.
#pragma once

#include "base/fsp.h"
#include "platform/win.h"

// Determines the records folder: the setting RecordsLocation of the settings file under
// the section named by the piece's base name (no piece: none), else under [Directory],
// else the folder Q3W_DATA in the Windows folder.
void exw_init_records_location(Fsp piece);
// The records folder as last determined (ends in a backslash; empty when none).
const char* exw_records_folder();
// The records spec of a piece: the records folder, the piece's base name and the
// extension "rec". 0 or a code; the caller frees *out.
int exw_records_spec(Fsp piece, Fsp* out);
// At quit: saves the run state (not forced), sends the quit message to the modules, ends
// the run and destroys the window.
void exw_destroy_window(win::HWND window);
