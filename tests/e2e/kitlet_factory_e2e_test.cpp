// A Kitlet whose class object offers the run time's factory interface but not
// IClassFactory: the player asks for IClassFactory, cannot make the Kitlet's objects, and
// says so in its trace instead of leaving the piece to find a Kitlet missing.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

TEST(KitletClassObject, OneWithoutIClassFactoryIsSaidNotToRegister) {
    const std::string dir = temp_dir("e2e-kitlet-factory");
    std::filesystem::create_directories(dir + "/KITLETS");
    std::filesystem::copy_file(std::string(QUILLORA_KITLET_DIR) + "/plxonly.k32", dir + "/KITLETS/plxonly.k32");
    const std::string piece = make_piece(dir + "/intro.qpp");
    const RunResult r = run_script(dir, "wait 300\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "plugins");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bool said = false;
    for (const std::string& line : trace_lines(r.err, "plugins"))
        said = said || line.rfind("class 85d03af1: its class object offers no IClassFactory", 0) == 0;
    EXPECT_TRUE(said) << r.err;
}

} // namespace
