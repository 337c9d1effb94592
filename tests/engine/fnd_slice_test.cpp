// A search in the background keeps the player busy while its slice runs: the time that
// the platform reports passing meanwhile ends the slice, and the search goes on as a task.
#include "base/stem.h"
#include "base/task.h"
#include "engine/exhylk_find.h"
#include "engine/fnd.h"
#include "exec_fixture.h"
#include "platform/backend/backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace engine_test;

namespace {

// A clock that moves to the deadline of a wait, and on by a tenth of a second each time
// the busy program asks for input, as the clock of a headless run moves with the time a
// computation really takes.
class BusyClock : public win::backend::ManualBackend {
  public:
    void busy() override { advance(100); }
};

// Many displays, each with the word searched for.
std::string many_displays(int count) {
    std::string children;
    for (int i = 0; i < count; ++i)
        children += std::string(i ? "," : "") + R"({"type": "display", "title": "D)" + std::to_string(i) +
                    R"(", "graphics": {"elements": [{"text": {"rect": [10, 10, 300, 60], "text": "A zebra"}}]}})";
    return R"({"root": {"type": "map", "children": [{"type": "map", "title": "All", "children": [)" + children + "]}]}}";
}

class FindSliceTest : public ExecTest {
  protected:
    void SetUp() override {
        win::backend::install(std::make_unique<BusyClock>());
        ExecTest::SetUp();
        EXPECT_TRUE(stem_load_tables());
    }
    void TearDown() override {
        exhylk_stop_search();
        exhylk_clear_results();
        stem_free_tables();
        ExecTest::TearDown();
        win::backend::install(nullptr);
    }
};

TEST_F(FindSliceTest, TheTimeABackgroundSearchTakesEndsItsSlice) {
    open(many_displays(600));
    exhylk_search_pages("zebra", 0, EXHYLK_FIND_TEXT, FND_KEEP_DUPLICATES, 1, nullptr, nullptr);
    EXPECT_TRUE(exhylk_search_running());
    EXPECT_LT(exhylk_progress(), 100);
    for (int i = 0; i < 1000 && exhylk_search_running(); ++i) {
        win::Sleep(100);
        task_run_due(0x7FFF);
    }
    EXPECT_FALSE(exhylk_search_running());
    EXPECT_EQ(exhylk_progress(), 100);
}

} // namespace
