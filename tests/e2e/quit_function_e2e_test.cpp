// The Quit function: a calculation that calls it ends there, and the player quits after
// the calculation with the run saved (the piece resumes, so its records are kept); the
// script's later screenshot, after the About box of the quit has gone, is never taken.
#include "e2e_support.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

TEST(QuitFunction, QuitEndsTheCalculationAndThePlayer) {
    const std::string dir = temp_dir("e2e-quit-function");
    const std::string piece = make_piece(dir + "/intro.qpp", R"J({"variables": [{"name": "Before", "value": 0},
        {"name": "After", "value": 0}],
      "root": {"type": "map", "selectors": [{"selector": "0x02000308", "value": 1}], "children": [
        {"type": "calc", "title": "Leave", "calc": ["Before := 1", "Quit(0)", "After := 1"]},
        {"type": "wait", "title": "Never", "options": {"key": true}}]}})J");
    const std::string late = dir + "/late.png";
    RunResult r = run_script(dir, "wait 300\nwait 8000\nscreenshot " + late + "\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(late));
    const std::vector<std::string> values = user_values(dir + "/drive_c", 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "1");
    EXPECT_EQ(values[1], "0");
}

} // namespace
