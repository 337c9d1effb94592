// The Find window (dialog 100, or 101 when the Navigate icon asks for the context of
// hits) and the Recent Pages window (dialog 102): floating tool windows that Navigate
// icons of kinds 8 and 7 open. The Find window searches in the background, lists the
// pages found by title and goes to the chosen one; the Recent Pages window lists the
// page history, most recent first, and goes back to the chosen page.
#pragma once

#include "engine/exhylk.h"
#include "present/dlg.h"

#include <cstdint>

constexpr int EXHSD_FIND = 100;
constexpr int EXHSD_FIND_CONTEXT = 101;
constexpr int EXHSD_RECENT = 102;

// Registers the windows' event procedures and their openers with navigation.
void exhsd_install();
// Opens the Find window with the link's settings (closing the other kind of Find
// window), or brings the open one to the top.
void exhsd_open_find(const LinkRecord* link);
void exhsd_open_recent();
intptr_t exhsd_find_proc(int event, DialogEvent* e);
intptr_t exhsd_recent_proc(int event, DialogEvent* e);
// Refills the Recent Pages window, when it is open.
void exhsd_refresh_recent();
// Closes both windows.
void exhsd_close_all();
// Paints the Find window's progress at once when its search runs and the progress rose.
void exhsd_show_progress();
// While the first slice of the Find window's search keeps the program busy: paints what
// changed in the window and answers a press of its Pause button.
void exhsd_take_input();
