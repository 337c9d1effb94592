/*
 * Checks how the default printer entry is split into device, driver and port, how a screen image
 * is scaled to a page, and when saved printer settings are dropped after a profile change. The
 * fixture maps drive C to a temporary folder, and the tests write the device entry through the
 * profile API before they call the printer code. Setups that open a dialog need the scripted
 * headless backend installed first. The scaling test is plain arithmetic and runs without the
 * fixture.
 */
#include "present/prn.h"

#include "platform/backend/backend.h"
#include "platform/backend/headless/headless.h"
#include "platform/kernel/drives.h"
#include "platform/user/wm.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace win;

namespace {

class PrinterSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("prn-c");
        // The variable changes before drives_reset here and in TearDown, so each reset runs with
        // the folder that is to hold from then on.
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        drives_reset();
    }
    void TearDown() override {
        // The printer is released while the backend is still installed. Clearing the queue and the
        // input afterwards keeps leftover script keys out of the next test.
        prn_release();
        backend::install(nullptr);
        queue::reset();
        input::reset();
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    // A null value deletes the entry, which is how the case without a default printer is made.
    static void set_device(const char* value) { ASSERT_TRUE(WriteProfileStringA("windows", "device", value)); }
    // The properties dialog of each setup is closed with Enter by a headless script.
    static void answer_dialogs(int count) {
        // One Enter for each expected dialog, then a long wait, so the script still has an action
        // pending after the last dialog closes.
        std::string script;
        for (int i = 0; i < count; ++i) script += "key Enter\n";
        std::vector<headless::Action> actions;
        std::string error;
        ASSERT_TRUE(headless::parse_script(script + "wait 100000\n", &actions, &error)) << error;
        backend::install(headless::make_backend(std::move(actions), ""));
    }
    std::string root;
};

TEST_F(PrinterSetup, TheDefaultPrinterSplitsAtTheFirstTwoCommas) {
    struct Case {
        const char* value;
        const char* device;
        const char* driver;
        const char* port;
    } cases[] = {
        {"Page Writer,  PDF,   C:\\out.pdf", "Page Writer", "PDF", "C:\\out.pdf"},
        {"Page Writer,PDF", "Page Writer", "PDF", ""},
        {"Page Writer,PDF,LPT1:,fast,draft", "Page Writer", "PDF", "LPT1:,fast,draft"},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        set_device(c.value);
        // The buffers start as "x" so that an empty part counts as right only if prn_get_default
        // really wrote an empty string.
        char device[PRN_NAME_SIZE] = "x", driver[PRN_NAME_SIZE] = "x", port[PRN_NAME_SIZE] = "x";
        prn_get_default(device, driver, port);
        const std::string what = c.value ? c.value : "(none)";
        EXPECT_STREQ(device, c.device) << what;
        EXPECT_STREQ(driver, c.driver) << what;
        EXPECT_STREQ(port, c.port) << what;
    }
}

TEST(PrinterScale, TheScreenPrintsAtNinetySixPixelsAnInchOrShrinksToFit) {
    struct Case {
        int dpi, page_width, page_height, screen_width, screen_height;
        LONG width, height;  // of a whole-screen image
    } cases[] = {
        {300, 2400, 3150, 640, 480, 2000, 1500},
        {300, 2400, 3150, 1024, 768, 2376, 1782},
        // A fit of exactly 1.01 shrinks to 99 % of it; a little more room prints unshrunk.
        {96, 101, 1000, 100, 100, 99, 99},
        {96, 102, 1000, 100, 100, 100, 100},
    };
    for (const Case& c : cases) {
        // At 300 dpi the wanted scale is 300 / 96 = 3.125, which makes 640 pixels 2000 wide and
        // fits. 1024 pixels would need 3200 of the 2400 available, so the scale is 99 % of 2400 /
        // 1024, or 2.3203125, giving 2376 by 1782. In the third case 100 * 1.01 * 0.99 = 99.99 is
        // cut to 99.
        PrnScale s = prn_fit_scale(c.dpi, c.dpi, c.page_width, c.page_height, c.screen_width, c.screen_height);
        SIZE size = prn_scaled_size(c.screen_width, c.screen_height, s);
        EXPECT_EQ(size.cx, c.width) << c.page_width << " for " << c.screen_width;
        EXPECT_EQ(size.cy, c.height) << c.page_width << " for " << c.screen_width;
    }
    EXPECT_EQ(prn_fit_scale(300, 300, 2400, 3150, 1024, 768).x, 2.3203125);
}

// The section name is compared without regard to case, and null stands for all sections. Even a
// matching section keeps the settings if the device entry is still the same, and a change
// announced for "intl" keeps them although the device did change.
TEST_F(PrinterSetup, ASettingsChangeReleasesThePrinterOnlyWhenTheWindowsSectionNoLongerMatches) {
    struct Case {
        const char* section;
        bool change_device;
        bool kept;
    } cases[] = {
        {"WINDOWS", false, true},
        {"wInDoWs", true, false},
        {nullptr, true, false},
        {"intl", true, true},
    };
    answer_dialogs(static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        set_device("Page Writer,PDF,C:\\out.pdf");
        ASSERT_EQ(prn_setup(), 1);
        ASSERT_EQ(prn_has_settings(), 1);
        if (c.change_device) set_device("Other Writer,PDF,C:\\other.pdf");
        prn_on_ini_change(c.section);
        const std::string what = c.section ? c.section : "(all)";
        EXPECT_EQ(prn_has_settings(), c.kept ? 1 : 0) << what;
        // Drops settings that a case kept, so the next prn_setup starts from none.
        prn_release();
    }
    // Without saved settings nothing is looked at.
    prn_on_ini_change("windows");
    EXPECT_EQ(prn_has_settings(), 0);
}

} // namespace
