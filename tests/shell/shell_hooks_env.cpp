// The shell's tests run with the shell's hooks of the engine in place, as the player does
// from its entry on.
#include "engine/ex.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

class ShellHooks : public ::testing::Environment {
  public:
    void SetUp() override { shell_install_engine_hooks(); }
    void TearDown() override { ex_set_shell_hooks(nullptr); }
};

[[maybe_unused]] const ::testing::Environment* const shell_hooks =
    ::testing::AddGlobalTestEnvironment(new ShellHooks);

} // namespace
