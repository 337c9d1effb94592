// The Framework icon's executor: the entry pane, the pages turned by navigation, and the
// exit pane that runs when the Framework is left.
#pragma once

#include "engine/exk.h"

int exfw_executor(IconMessage* message);
