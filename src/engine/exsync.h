// The timing functions of the expression language: SyncPoint and SyncWait over the sync
// clock of the session statistics, and TimeOutGoTo over the inactivity time-out.
#pragma once

// Registers the three functions, at program start.
void exsync_register();
