// The thin executors of the icon types whose work other modules do: they start that work
// and tell the kernel whether to wait. Motion, movies and video hand over to
// modules the program does not have yet; their executors do what needs nothing more and
// say in the kernel trace what they left undone.
#pragma once

#include "engine/exk.h"

int exdisp_executor(IconMessage* message);
int exerase_executor(IconMessage* message);
int exmot_executor(IconMessage* message);
int exmov_executor(IconMessage* message);
int exvdo_executor(IconMessage* message);
