// The system variables of Interactions and their responses (Tries, TimeInInteraction,
// ResponseStatus, the scores, ...), of the last click, and the icons that Interaction
// variables speak of when no icon is named.
#pragma once

// Registers the variables' procedures and the icon context with the system-variable
// table (program start).
void exques_register_variables();
