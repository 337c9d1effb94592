/*
 * Gives each kernel test a fresh engine and a piece built in memory, and tears both down again.
 * SetUp makes the world and library tables, open() turns a JSON description into a running world
 * 1, and run() steps it until there is nothing left to do. What happened is read back in two ways:
 * fake executors add to the shared message log, and the kernel's trace is caught from stderr
 * between start_trace and take_trace.
 */
#include "kernel_fixture.h"

#include "base/trace.h"
#include "expr/var.h"

#include <cstdlib>
#include <sstream>

namespace engine_test {

std::vector<std::string> messages;

void log_message(const IconMessage* m) {
    char title[64];
    nd_title(static_cast<NodeId>(m->icon), title, sizeof title);
    messages.push_back(std::to_string(m->message) + ":" + title);
}

int fake_framework(IconMessage* m) {
    log_message(m);
    const NodeId w = static_cast<NodeId>(m->icon);
    const NodeId child = static_cast<NodeId>(m->argument);
    switch (m->message) {
    case EXK_MSG_BEGIN_WAIT:
        if (!exj_framework_first_pane(w)) exk_halt();
        return 0;
    case EXK_MSG_FRAMEWORK_CONTINUES:
        // List 3 is the entry pane. With nothing queued, its end leads to the first page. With a
        // plan waiting, the answer 2 leaves the way to that plan, which entering a page here would
        // disturb.
        if (nd_list_in_parent(w, child) == 3 && exq_count() == 0) {
            exj_enter_child(w, nd_first_child(w), 0);
            return 1;
        }
        return 2;
    case EXK_MSG_CHILD_FINISHED: return 3;
    default: return 0;
    }
}

void KernelTest::SetUp() {
    EngineTest::SetUp();
    ex_set_host(nullptr);
    var_install_world_steps();
    ASSERT_EQ(nd_world_table_create(), 1);
    ASSERT_EQ(lib_links_create(), 1);
    ASSERT_EQ(lib_list_create(), 1);
    messages.clear();
}

void KernelTest::TearDown() {
    // A test that stops early may leave stderr captured. Taking the trace ends the capture and
    // turns tracing off for the next test.
    if (tracing) take_trace();
    // The modules stop while the world and library tables still exist, and the tables are
    // destroyed afterwards.
    ex_stop_modules();
    for (int t = 1; t <= 13; ++t) exk_set_executor(t, nullptr);
    exk_set_services(nullptr);
    exseq_set_objects(nullptr);
    lib_close_all();
    nd_world_table_destroy();
    lib_links_destroy();
    lib_list_destroy();
    nd_set_running_world(0);
    EngineTest::TearDown();
}

void KernelTest::open(const std::string& json) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    ASSERT_TRUE(builder::parse_description(json, &d, &error)) << error;
    ASSERT_TRUE(builder::build_world_file(d, &file, &error)) << error;
    // The record manager gets the address of this image. A deque does not move its elements when
    // another is added at the end, so earlier images stay where they are.
    images.push_back(std::move(file));
    ASSERT_EQ(rm_open_memory(&images.back(), 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    ASSERT_EQ(nd_world_open(1), 0);
    nd_set_running_world(1);
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
}

NodeId KernelTest::by_title(const std::string& title) {
    int unique = 0;
    return nd_find_by_title(1, title.c_str(), 0, &unique);
}

std::string KernelTest::title_of(NodeId icon) {
    char buffer[ND_TITLE_MAX + 1];
    nd_title(icon, buffer, sizeof buffer);
    return buffer;
}

int KernelTest::run(int limit, int (*step)()) {
    int steps = 0;
    while (steps < limit) {
        ++steps;
        // The step that answers 1 is counted too.
        if (step() == 1) break;
    }
    return steps;
}

void KernelTest::one_state_a_step() {
    // Kept in the fixture and not in a local, because the kernel is given its address.
    one_state = exk_services();
    one_state.steps_on = [] { return 0; };
    exk_set_services(&one_state);
}

void KernelTest::start_trace() {
    setenv("QUILLORA_TRACE", "kernel", 1);
    // The variable is read on a reload, so it must be set before this call, and take_trace reloads
    // after removing it.
    trace_reload();
    testing::internal::CaptureStderr();
    tracing = true;
}

std::vector<std::string> KernelTest::take_trace() {
    const std::string text = testing::internal::GetCapturedStderr();
    tracing = false;
    unsetenv("QUILLORA_TRACE");
    trace_reload();
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Other output on stderr is dropped, and the nine characters of the prefix are cut off.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[kernel] ", 0) == 0) lines.push_back(line.substr(9));
    return lines;
}

Lines split_lines(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

} // namespace engine_test
