// The icon functions of the expression language: walking the icon tree, showing,
// layering and erasing icons' objects, reading the executed-icon log and putting
// decision paths back into play.
#pragma once

// Registers the icon functions, at program start.
void exicons_register();
