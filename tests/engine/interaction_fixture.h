// Interactions on the kernel of a builder-made piece: a presentation window for the
// engine objects, the program start of the response modules and of the clock, clicks
// and keys handed to the dispatchers, and the virtual clock ticked through the tasks.
#pragma once

#include "exec_fixture.h"

#include "base/key.h"
#include "engine/exans.h"
#include "engine/exbr.h"

#include <string>

namespace engine_test {

class InteractionTest : public ExecTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Builds and opens the piece and runs the kernel until it waits.
    void start(const std::string& json);
    void click(int x, int y, bool double_click = false);
    // A key down offered to the engine's key dispatch; 1 when something took it.
    int key(KeyCode code);
    void tick(uint32_t ms);
    int32_t tries(const std::string& interaction) { return exbr_get_count(by_title(interaction)); }
    bool waiting_at(const std::string& title);
    win::HWND window = nullptr;
};

// A piece with the user variables x, y, z and n, the given icons under the root map.
std::string piece_with(const std::string& icons);

} // namespace engine_test
