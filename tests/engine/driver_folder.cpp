/*
 * Runs the current test a second time, in a child process whose executable stands in a temporary
 * folder beside the drivers asked for. An environment variable holding that folder's path tells
 * the child from the parent.
 */
#include "driver_folder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fsys = std::filesystem;

namespace engine_test {

namespace {
constexpr const char* kChild = "QUILLORA_DRIVER_CHILD";
}

const char* driver_folder() { return std::getenv(kChild); }

bool in_driver_folder(std::initializer_list<const char*> drivers) {
    // The child stops here; without this it would start a child of its own, and so on without end.
    if (driver_folder()) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const fsys::path dir = test_support::temp_dir(std::string("drivers-") + test->name());
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    if (n <= 0) return false;
    self[n] = 0;
    const fsys::path program = dir / fsys::path(self).filename();
    std::error_code error;
    // A hard link cannot cross file systems, so a copy takes its place there.
    fsys::create_hard_link(self, program, error);
    if (error) fsys::copy_file(self, program);
    for (const char* driver : drivers) fsys::copy_file(fsys::path(QUILLORA_MOVIE_DRIVERS) / driver, dir / driver);
    // The shell sends the child's standard output to standard error, so a failure's message below
    // can show its test report.
    const test_support::RunResult r = test_support::run_program(
        {"/bin/sh", "-c", "exec \"$0\" --gtest_filter=\"$1\" 1>&2", program.string(), name},
        {std::string(kChild) + "=" + dir.string()}, 120000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    fsys::remove_all(dir);
    return false;
}

} // namespace engine_test
