// Tests of outside drivers, which the player finds in its own folder: each such test runs
// again as a child from a folder of its own that holds a hard link to this program and
// copies of the drivers it names.
#pragma once

#include <initializer_list>

namespace engine_test {

// In the parent: makes the folder, runs the current test there and answers false (its
// body is not run here). In the child: true.
bool in_driver_folder(std::initializer_list<const char*> drivers);
// The folder the child runs from; null in the parent.
const char* driver_folder();

} // namespace engine_test

#define FROM_DRIVER_FOLDER(...) \
    if (!::engine_test::in_driver_folder({__VA_ARGS__})) return
