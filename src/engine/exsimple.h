// The thin executors of the icon types whose work other modules do: they start that work
// and tell the kernel whether to wait. Motion, movies, sound and video have their own
// modules (exmot, exmov, exsnd, exvdo).
#pragma once

#include "engine/exk.h"

int exdisp_executor(IconMessage* message);
int exerase_executor(IconMessage* message);
int exmot_executor(IconMessage* message);
int exvdo_executor(IconMessage* message);
