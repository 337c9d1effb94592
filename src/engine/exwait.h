// The Wait icon's executor: it waits for a time, a key, a click or the Continue button.
#pragma once

#include "engine/exk.h"
#include "store/nd.h"

int exwait_executor(IconMessage* message);
// Ends the wait of a Wait icon: 1 when the kernel let it continue (its Continue button and
// clock are then erased), 0 when it was not waiting.
int exwait_finish(NodeId icon);
