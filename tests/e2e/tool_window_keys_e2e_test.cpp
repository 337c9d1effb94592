// Keys while a tool window of the piece is open: the Find window and the Recent Pages
// window take the keys typed into them, but Ctrl+Q still quits the piece.
#include "e2e_support.h"
#include "stage_shot.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// A book whose entry pane opens the window of the Navigate kind given.
std::string book(const std::string& kind) {
    return std::string(R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)") +
           stage_display + R"(,
        {"type": "framework", "title": "Book",
         "list3": [{"type": "navigate", "title": "Open", "options": {"kind": ")" + kind + R"(", "search": "\"zebra\"",
                    "find_what": "text"}}],
         "children": [{"type": "display", "title": "Page", "graphics": {"elements": [
            {"text": {"rect": [40, 40, 400, 80], "text": "A zebra at the zoo"}}]}}]}]}})";
}

TEST(ToolWindowKeys, CtrlQQuitsWhileTheFindOrRecentPagesWindowIsOpen) {
    for (const char* kind : {"find", "recent_pages"}) {
        SCOPED_TRACE(kind);
        const std::string dir = temp_dir("e2e-tool-window-keys");
        const std::string piece = make_piece(dir + "/intro.qpp", book(kind));
        // The window is open and active; a letter typed goes into it, Ctrl+Q quits.
        const std::string script = "wait 500\nscreenshot " + dir + "/open.png\nkey A\nwait 100\nkey Ctrl+Q\nwait 7000\n"
                                   "screenshot " + dir + "/late.png\n";
        RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Shot open = read_shot(dir + "/open.png");
        ASSERT_GE(open.x, 0);
        EXPECT_GT(open.count_other(300, 40, 620, 240, kStage), 10000) << "the window is not open";
        EXPECT_FALSE(std::filesystem::exists(dir + "/late.png")) << "Ctrl+Q did not quit\n" << r.err;
    }
}

} // namespace
