// The system variables of the engine's state: decisions and their paths, the session
// statistics, the kernel and its call frames, frameworks and navigation, the objects of
// icons, the presentation window and the input, and the piece file.
#pragma once

// Registers the variables and the icons they speak of, at program start.
void exsv_register_variables();
