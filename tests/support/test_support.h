// Helpers shared by the test programs.
#pragma once

#include <string>

namespace test_support {

// A fresh, empty folder for one test (under the build tree's test-tmp folder).
std::string temp_dir(const std::string& name);

} // namespace test_support
