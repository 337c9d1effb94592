// Sound icons in-process: what the sound module does with the run's pauses and saves.
#include "exec_fixture.h"

#include "engine/ex.h"
#include "engine/exsnd.h"
#include "platform/mm/mm.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace {

class Exsnd : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        ASSERT_EQ(exsnd_init(), 0);
    }
    void TearDown() override {
        exsnd_shutdown();
        win::audio_reset_all();
        ExecTest::TearDown();
    }
};

TEST_F(Exsnd, ARecordsSaveLeavesTheSoundPlayingAndAPauseStopsIt) {
    open(R"({"root": {"type": "map", "children": [{"type": "sound", "title": "Tone",
        "sound": {"tone": {"hz": 441, "ms": 5000, "rate": 22050}}, "options": {"concurrency": "concurrent"}}]}})");
    exsnd_play_icon(by_title("Tone"), 1);
    ASSERT_EQ(exsnd_is_playing(), 1);
    // The save pauses the run, saves every module's state and resumes it.
    ex_save_state(1);
    EXPECT_EQ(exsnd_is_playing(), 1);
    EXPECT_FALSE(ex_run_paused());
    ex_set_running(0);
    EXPECT_EQ(exsnd_is_playing(), 0);
}

} // namespace
