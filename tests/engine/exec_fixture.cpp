/*
 * Connects the expression language to the kernel fixture: SetUp builds the variable and function
 * tables before it installs the host, and TearDown removes the host after the kernel has gone
 * down.
 */
#include "exec_fixture.h"

#include "expr/ev_host.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"

namespace engine_test {

int trigger_passes = 0;

namespace {
ExkServices counting;
void count_pass() { ++trigger_passes; }
} // namespace

void install_counting_services() {
    // Cleared first, so that the copy below is not taken from an earlier counting set.
    exk_set_services(nullptr);
    counting = exk_services();
    counting.process_triggers = count_pass;
    exk_set_services(&counting);
}

void ExecTest::SetUp() {
    KernelTest::SetUp();
    ASSERT_EQ(sv_build_table(), 1);
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    ev_install_system_host();
    trigger_passes = 0;
}

std::string ExecTest::entered(const std::string& prefix) {
    std::string titles;
    for (const std::string& line : take_trace()) {
        const size_t quote = line.find(" \"" + prefix);
        if (line.rfind("enter ", 0) != 0 || quote == std::string::npos) continue;
        // For a line ending in "P1" in quotes, the offset skips the blank and opening quote, and
        // the 3 also drops the closing one.
        titles += (titles.empty() ? "" : " ") + line.substr(quote + 2, line.size() - quote - 3);
    }
    return titles;
}

void ExecTest::close() {
    ex_stop_modules();
    nd_world_close(1);
    EXPECT_EQ(rm_close_file(1), 0);
}

void ExecTest::TearDown() {
    KernelTest::TearDown();
    ev_set_host(nullptr);
}

} // namespace engine_test
