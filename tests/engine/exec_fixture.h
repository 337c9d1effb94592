// The kernel on a builder-made piece with the expression language connected to the live
// variable store, so that attached calculations and expression-valued settings run.
#pragma once

#include "calc_support.h"
#include "kernel_fixture.h"

#include <string>

namespace engine_test {

class ExecTest : public KernelTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The titles of the icons entered since start_trace whose title begins with the
    // prefix, in order, separated by blanks.
    std::string entered(const std::string& prefix = "");
    // Ends the run and closes the piece, so that a table of cases can open the next one.
    void close();
};

// A Display icon showing one text, with more of its description (beginning with a comma)
// when given.
inline std::string display(const std::string& title, const std::string& text, const std::string& extra = "") {
    return R"({"type": "display", "title": ")" + title + R"(", "graphics": {"elements": [{"text": {"rect": [10, 10, 300, 60], "text": ")" +
           text + R"("}}]})" + extra + "}";
}

// Counts the trigger passes that the kernel's services are asked for.
extern int trigger_passes;
void install_counting_services();

} // namespace engine_test
