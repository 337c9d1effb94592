// The thin executors of the icon types whose work other modules do: they start that work
// and tell the kernel whether to wait. Video hands over to a module the program does not
// have yet; its executor does what needs nothing more and says in the kernel trace what it
// left undone. Motion, movies and sound have their own modules (exmot, exmov, exsnd).
#pragma once

#include "engine/exk.h"

int exdisp_executor(IconMessage* message);
int exerase_executor(IconMessage* message);
int exmot_executor(IconMessage* message);
int exvdo_executor(IconMessage* message);
