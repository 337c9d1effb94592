/*
 * Checks that the ShowErrors setting switches the error log, how entries are laid out, and that a
 * fatal error is logged and then thrown. The tests write an INI file below the fixture's root,
 * reopen the settings, and read the log back from the same folder.
 */
#include "base/fs_fixture.h"
#include "base/ini.h"
#include "base/syserr.h"

#include "platform/user/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class SyserrTest : public DriveTest {
  protected:
    // The temporary stream closes at the end of its statement, so the file is complete before
    // ini_open reads it.
    void show_errors(const char* value) {
        std::ofstream(root + "/WINDOWS/Q35W.INI") << "[Debug]\r\nShowErrors=" << value << "\r\n";
        EXPECT_TRUE(ini_open());
    }
    std::string log() {
        // Binary mode keeps each "\r\n" as written, so the tests can compare line ends.
        std::ifstream in(root + "/WINDOWS/Q3W.LOG", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(SyserrTest, ShowErrorsSwitchesTheLog) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"yes", true}, {"Y", true}, {"True", true}, {"t", true}, {"1", true},
                          {"no", false}, {"0", false}, {"false", false}, {"", false}, {" x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A log left by the row before would hide that this one wrote none.
        std::filesystem::remove(root + "/WINDOWS/Q3W.LOG");
        show_errors(c.value);
        EXPECT_EQ(syserr_log("Internal Error", "text"), c.on ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(root + "/WINDOWS/Q3W.LOG"), c.on);
    }
    std::filesystem::remove(root + "/WINDOWS/Q35W.INI");
    EXPECT_TRUE(ini_open());
    EXPECT_EQ(syserr_log("Internal Error", "text"), 0);
}

TEST_F(SyserrTest, EntriesAreAppended) {
    show_errors("Yes");
    ASSERT_EQ(syserr_log("trace", "one line"), 1);
    EXPECT_EQ(log(), "one line\r\n");
    ASSERT_EQ(syserr_log("A title longer than twenty characters", "the text"), 1);
    std::string text = log();
    // rfind from position 0 tests the start only. The title is cut to 20 characters, the last a
    // blank, hence "than :".
    EXPECT_EQ(text.rfind("one line\r\n+++ A title longer than : the text\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(" 3.5.2 (32-bit)\r\nWindows 4.0\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Course: "), std::string::npos);
}

TEST_F(SyserrTest, FatalErrorsAreLoggedAndUnwind) {
    show_errors("TRUE");
    // The report's message box is closed by Enter.
    win::input::key(win::VK_RETURN, true);
    win::input::key(win::VK_RETURN, false);
    // The Enter key is queued beforehand because the box would otherwise wait for it inside the
    // call.
    try {
        syserr_fatal("%s, %d", "main2_w", 207);
        FAIL() << "syserr_fatal returned";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.value, 1);
    }
    EXPECT_EQ(log().rfind("+++ Internal Error: main2_w, 207\r\n", 0), 0u) << log();
}
