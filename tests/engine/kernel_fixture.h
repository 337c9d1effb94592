// The kernel on a piece the builder makes: a fresh drive, record manager, world table and
// a run begun with its records in memory; fake executors recorded through a message log;
// and the kernel trace captured line by line.
#pragma once

#include "builder/piece.h"
#include "builder/world.h"
#include "engine/exbr.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exdata.h"
#include "engine/exq.h"
#include "engine/exseq.h"
#include "engine_fixture.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/ver.h"

#include <deque>
#include <string>
#include <vector>

namespace engine_test {

class KernelTest : public EngineTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the piece, opens it as world 1, makes it the running piece and begins a run.
    void open(const std::string& json);
    NodeId by_title(const std::string& title);
    std::string title_of(NodeId icon);
    // Steps (exk_step, or exk_walk) until a step answers "nothing to do" (at most `limit`
    // steps): the number taken.
    int run(int limit = 10000, int (*step)() = exk_step);
    // The kernel trace lines written since the last call to start_trace.
    void start_trace();
    std::vector<std::string> take_trace();
    // Holds back the kernel's walk through runs of Calc icons: each exk_walk then takes one
    // state, as exk_step does.
    void one_state_a_step();
    ExkServices one_state{};
    std::deque<std::vector<uint8_t>> images;
    bool tracing = false;
};

using Lines = std::vector<std::string>;
// The lines of a text, without their line ends.
Lines split_lines(const std::string& text);

// Icon number `n` of world 1.
inline NodeId icon(int n) { return nd_id(1, static_cast<uint16_t>(n)); }

// The messages that fake executors received, as "message:title".
extern std::vector<std::string> messages;
void log_message(const IconMessage* m);

// A Framework executor: its entry pane runs first (it halts when there is none); a finished
// entry pane goes on with a plan waiting behind it in the queue, else with the first page;
// a finished page halts.
int fake_framework(IconMessage* m);

// A Framework "W" with two pages, an entry and an exit pane, followed by a Calc "Out".
inline const char* framework_piece = R"({"root": {"type": "map", "children": [
    {"type": "framework", "title": "W",
     "children": [{"type": "calc", "title": "Page1"}, {"type": "calc", "title": "Page2"}],
     "list3": [{"type": "calc", "title": "Entry"}],
     "list4": [{"type": "calc", "title": "Exit"}]},
    {"type": "calc", "title": "Out"}]}})";

} // namespace engine_test
