// Transition Kitlets: the name-sorted list of installed transitions that transitions
// 255 + k run, filled at start-up from the program's and the shared Kitlets folders and
// again when a piece with its own Kitlets folder opens; and the names reported missing.
#pragma once

#include "platform/win.h"
#include "present/fx.h"
#include "store/nd.h"

#include <cstdint>

// Lists the transition Kitlets of folders 1 and 2 and installs the transition hooks.
int fx_init_kitlets();
// Frees the lists and takes the hooks away.
void fx_term();
// The 1-based index of a listed Kitlet by name (ignoring case), 0 when missing.
int32_t fx_find_kitlet(const char* name);
int32_t fx_kitlet_count();
// The first time a name is met: shows message 24 with it.
void fx_report_missing(const char* name);
// After a piece opened: its own Kitlets folder is registered and its transitions listed.
void fx_rescan_kitlets();
// A piece closes: the missing list empties, and the piece's own Kitlets folder is told
// that the player stops and leaves the session.
void fx_on_world_close();
// Runs Kitlet k over the rect from the source dc to the target dc; 0 when it could not
// run or was cut short (the caller copies the rect).
int fx_run_kitlet(win::HDC target, win::HDC source, const win::RECT* rect, int32_t k, NodeId icon, int32_t kind,
                  const TransitionOptions* options);
