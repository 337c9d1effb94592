// Video devices through the test driver (tests/fixtures/outside/video_driver.c), whose
// commands are logged to a file: opening and verifying the configured devices, the
// built-in drivers, playing a Video icon's segment, waiting for its end, the Controller,
// and the video functions and variables. The driver is found in the player's folder, so
// every test runs from a folder of its own (driver_folder.h).
#include "driver_folder.h"
#include "exec_fixture.h"

#include "base/ini.h"
#include "engine/exk.h"
#include "engine/exvdo.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "media/vdo.h"
#include "present/pal.h"
#include "present/scr.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace engine_test;

namespace {

// This one file serves as both player and overlay driver, unless a test names another.
constexpr const char* kDriver = "tvideo.vdr";

// A Calc icon running the calculation.
std::string calc_icon(const std::string& title, const std::string& calc) {
    return R"({"type": "calc", "title": ")" + title + R"(", "word_flags": 1, "group": [)" + calc_item(1001, calc) + "]}";
}

// A piece of a Video icon "Clip" with the options given, then a Calc "After".
std::string video_piece(const std::string& options) {
    // The options go in as they are between the braces, so they have to be JSON members separated
    // by commas. The Calc after the icon sets n to 1, which shows whether the engine got past the
    // video.
    return R"({"root": {"type": "map", "children": [
        {"type": "video", "title": "Clip", "options": {)" + options + R"(}}, )" + calc_icon("After", "n := 1") + "]}}";
}

std::string one_calc_piece(const std::string& calc) {
    return R"({"root": {"type": "map", "children": [)" + calc_icon("C", calc) + "]}}";
}

// googletest calls TearDown even when SetUp returned early. Both therefore test driver_folder()
// first, so nothing is closed that was never opened.
class Vdo : public ExecTest {
  protected:
    void SetUp() override {
        if (!driver_folder()) return;
        ExecTest::SetUp();
        log_path = std::string(driver_folder()) + "/commands.log";
        setenv("QUILLORA_VDO_LOG", log_path.c_str(), 1);
        // The environment outlives a test. Without this, a script such as silent=1 set by one test
        // would still act on the next one in the same process.
        setenv("QUILLORA_VDO_SCRIPT", "", 1);
        EXPECT_TRUE(ini_open());
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
    }
    void TearDown() override {
        if (!driver_folder()) return;
        // The devices are shut down first, while their window and the settings file still exist;
        // the window is detached before it is destroyed.
        vdo_shutdown();
        vdo_reset_state();
        scr_detach_window();
        win::DestroyWindow(window);
        ini_close();
        ExecTest::TearDown();
    }
    // Writes [Video] and starts module 14, which reads it.
    void configure(const char* player, const char* overlay, const char* port = "Com1", const char* file = kDriver) {
        // Tests with a table of cases configure again and again. Devices left open would make the
        // next vdo_open_devices do nothing, so the new settings would go untried.
        vdo_shutdown();
        ini_write_string("Video", "Port", port);
        ini_write_string("Video", "Player", player);
        ini_write_string("Video", "Overlay", overlay);
        ini_write_string("Video", "PlayerDriver32", file);
        ini_write_string("Video", "OverlayDriver32", file);
        ModuleMessage start{};
        start.message = EX_MSG_PROGRAM_START;
        exvdo_module_proc(&start);
    }
    void open_configured() {
        configure("Test Player", "Test Overlay");
        // A failed assertion here only leaves this helper; the calling test goes on.
        ASSERT_EQ(vdo_open_devices(), 0);
        // The opening commands are dropped, so a test sees only what it causes itself.
        take_log();
    }
    // The commands logged since the last call.
    Lines take_log() {
        // The whole file is read each time and the lines already returned are skipped: with 8 seen
        // and 10 in the file, the last 2 come back. The std::min keeps the start inside the list
        // should the file have fewer lines than were seen.
        Lines lines = split_lines(test_support::read_file(log_path));
        Lines fresh(lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        return fresh;
    }
    std::string key_line() {
        char text[16];
        std::snprintf(text, sizeof text, "28 %06x", static_cast<unsigned>(pal_get_transparent_color()));
        return text;
    }
    std::string log_path;
    size_t seen = 0;
    win::HWND window = nullptr;
};

// The player is asked for in lower case, and the name still matches. Of the commands numbered 0,
// those ending in 1 come with the player and the one ending in 2 with the overlay; the port is
// passed only after both.
TEST_F(Vdo, TheConfiguredDevicesAreFoundByNameAndOpenedInOrder) {
    FROM_DRIVER_FOLDER(kDriver);
    configure("test player", "Test Overlay");
    EXPECT_EQ(vdo_open_devices(), 0);
    EXPECT_EQ(take_log(), (Lines{"17", "0 2,1", "0 1,1", "17", "0 1,2", "1 Com1", "25", "27"}));
    EXPECT_TRUE(vdo_responding());
    EXPECT_TRUE(vdo_overlay_loaded());
    EXPECT_EQ(vdo_verify_devices(0), VDO_USABLE);
    EXPECT_EQ(vdo_length(), 300);
    // Open devices are not opened again.
    EXPECT_EQ(vdo_open_devices(), 0);
    // An empty log proves it: the second call also answers 0, but sends the driver nothing.
    EXPECT_EQ(take_log(), Lines{});
}

// The answer alone does not tell whether there is video. A refused version or an unknown player
// name still answers 0, a failing command 7 and a missing driver file 1, yet each leaves no video.
// Where the driver was loaded, the log ends with 2 and 26; the missing file logs nothing.
TEST_F(Vdo, DevicesThatCannotBeOpenedLeaveNoVideo) {
    FROM_DRIVER_FOLDER(kDriver);
    struct Case {
        const char* script;
        const char* player;
        const char* file;
        int answer;
        Lines log;
    } cases[] = {
        {"version=1", "Test Player", kDriver, 0, {"17", "2", "26"}},
        {"", "Missing Player", kDriver, 0, {"17", "0 2,1", "0 1,1", "2", "26"}},
        {"fail=1", "Test Player", kDriver, 7, {"17", "0 2,1", "0 1,1", "17", "0 1,2", "1 Com1", "2", "26"}},
        {"fail=25", "Test Player", kDriver, 7, {"17", "0 2,1", "0 1,1", "17", "0 1,2", "1 Com1", "25", "2", "26"}},
        {"", "Test Player", "absent.vdr", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.player + " " + c.file);
        setenv("QUILLORA_VDO_SCRIPT", c.script, 1);
        configure(c.player, "Test Overlay", "Com1", c.file);
        // Configuring shuts down what the previous case left, so the log is emptied before the
        // opening that is compared.
        take_log();
        EXPECT_EQ(vdo_open_devices(), c.answer);
        EXPECT_EQ(take_log(), c.log);
        EXPECT_FALSE(vdo_responding());
        EXPECT_TRUE(vdo_no_video());
        EXPECT_EQ(vdo_verify_devices(0), VDO_NO_VIDEO);
    }
}

TEST_F(Vdo, WithNoDevicesTheFirstVerifyAsksAndLaterOnesPassSilently) {
    FROM_DRIVER_FOLDER(kDriver);
    configure("None", "None");
    box_answer = 2;
    answer_boxes();
    EXPECT_EQ(vdo_verify_devices(1), VDO_USER_NO_VIDEO);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("There are no Player or Overlay Video Device Drivers selected."), std::string::npos);
    EXPECT_EQ(vdo_verify_devices(1), VDO_NO_VIDEO);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(vdo_responding());
    // The stand-ins answer as idle devices.
    EXPECT_EQ(vdo_frame(), 0);
    EXPECT_EQ(vdo_length(), 0xFFFF);
    EXPECT_TRUE(vdo_done());
    EXPECT_EQ(take_log(), Lines{});
}

// The devices are configured but do not respond. After the answer 2 the video counts as absent, so
// the second verify returns VDO_NO_VIDEO and the count of boxes stays at 1.
TEST_F(Vdo, AFailingDeviceIsReportedAndGoingOnWithoutVideoClosesIt) {
    FROM_DRIVER_FOLDER(kDriver);
    setenv("QUILLORA_VDO_SCRIPT", "silent=1", 1);
    configure("Test Player", "Test Overlay");
    box_answer = 2;
    answer_boxes();
    EXPECT_EQ(vdo_verify_devices(1), VDO_USER_NO_VIDEO);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Unable to communicate with the current overlay device."), std::string::npos);
    EXPECT_TRUE(vdo_no_video());
    EXPECT_EQ(vdo_verify_devices(1), VDO_NO_VIDEO);
    EXPECT_EQ(boxes.size(), 1u);
}

// Expected lines start with a command number: 9 sets the speed, 5 seeks, 12 sets the sound, 10 the
// display and 4 plays. In these cases the numbers after 4 are the last frame, 1 at normal speed,
// and 1 when playing backwards. Command 12 comes twice, the second adding the other channel:
// audio_2 alone gives 0, then 2.
TEST_F(Vdo, AVideoIconPlaysItsSegmentWithinTheDisc) {
    FROM_DRIVER_FOLDER(kDriver);
    struct Case {
        const char* options;
        Lines played;
    } cases[] = {
        {R"("speed": "normal", "start": 10, "end": 50)", {"9 3", "5 10", "12 0", "12 0", "11 0", "10 0", "4 50,1,0"}},
        // Speed 0 only seeks.
        {R"("speed": "still", "start": 10, "end": 50)", {"9 0", "5 10", "12 0", "12 0", "11 0", "10 0"}},
        // An end past the disc's 300 frames plays to 300; a start past it becomes 300.
        {R"("speed": "normal", "end": 500)", {"9 3", "5 1", "12 0", "12 0", "11 0", "10 0", "4 300,1,0"}},
        {R"("speed": "normal", "start": 400, "end": 500)", {"9 3", "5 300", "12 0", "12 0", "11 0", "10 0", "4 300,1,0"}},
        // The start is held within the segment's length; only an end before frame 1 plays
        // backwards, to frame 0.
        {R"("speed": "fast", "start": 50, "end": 10, "audio_2": true, "display": true, "device_option": 1)",
         {"9 4", "5 10", "12 0", "12 2", "11 1", "10 1", "4 10,0,0"}},
        {R"("speed": "normal", "start": 1, "end": "0 - 5")", {"9 3", "5 1", "12 0", "12 0", "11 0", "10 0", "4 0,1,1"}},
        {R"("speed": "slow", "audio_1": true)", {"9 2", "5 1", "12 1", "12 1", "11 0", "10 0", "4 300,0,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        open_configured();
        open(video_piece(c.options));
        exvdo_play_icon(by_title("Clip"), 0);
        // Each case begins with the same two commands, for the window and the key colour, so the
        // table leaves them out.
        Lines expected{"29 0,0,0,0,w", key_line()};
        expected.insert(expected.end(), c.played.begin(), c.played.end());
        EXPECT_EQ(take_log(), expected);
        EXPECT_EQ(exvdo_current_icon(), by_title("Clip"));
        // Forgetting the icon stops the player and turns the display off, even after the still
        // case, which never played.
        exvdo_forget_icon();
        EXPECT_EQ(take_log(), (Lines{"8", "10 0"}));
        close();
    }
}

// While the driver reports busy, run() returns with the kernel waiting at the Clip icon. Two
// things hold it there, the playing and the open Controller, and the test removes them one at a
// time. Only then does the second run() reach the Calc that sets n.
TEST_F(Vdo, TheEngineWaitsForTheEndOfPlayAndTheControllerHoldsIt) {
    FROM_DRIVER_FOLDER(kDriver);
    open_configured();
    setenv("QUILLORA_VDO_SCRIPT", "busy=1", 1);
    open(video_piece(R"("speed": "normal", "end": 20, "controller": true)"));
    run();
    const NodeId clip = by_title("Clip");
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(clip));
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    ASSERT_NE(vdo_controller(), nullptr);
    EXPECT_EQ(exvdo_check_playing(static_cast<int32_t>(clip), 0), 1);
    // Finished, but the Controller is open: the video is not done.
    setenv("QUILLORA_VDO_SCRIPT", "", 1);
    EXPECT_FALSE(vdo_done());
    EXPECT_EQ(exvdo_check_playing(static_cast<int32_t>(clip), 0), 1);
    vdo_controller_command(18);
    vdo_controller_command(14);
    // Drops what commands 18 and 14 sent, so that the next check sees command 13 alone: speed 1
    // and a backward play to frame 0.
    take_log();
    vdo_controller_command(13);
    EXPECT_EQ(take_log(), (Lines{"9 1", "4 0,0,1"}));
    vdo_destroy_controller();
    EXPECT_TRUE(vdo_done());
    EXPECT_EQ(exvdo_check_playing(static_cast<int32_t>(clip), 0), 0);
    EXPECT_EQ(take_log(), Lines{"10 0"});
    run();
    EXPECT_EQ(calc_value("n"), 1);
}

// The same trigger is sent twice. Before the icon has played it is not the current video, and
// nothing is logged; afterwards the stop command, 8, goes out.
TEST_F(Vdo, TheStopConditionStopsOnlyTheCurrentVideo) {
    FROM_DRIVER_FOLDER(kDriver);
    open_configured();
    open(video_piece(R"("speed": "normal", "concurrent": true)"));
    Value yes{};
    ev_make_int_value(1, &yes);
    exvdo_on_trigger(by_title("Clip"), static_cast<int16_t>(EXVDO_STOP_SLOT), &yes);
    EXPECT_EQ(take_log(), Lines{});
    exvdo_play_icon(by_title("Clip"), 0);
    take_log();
    exvdo_on_trigger(by_title("Clip"), static_cast<int16_t>(EXVDO_STOP_SLOT), &yes);
    EXPECT_EQ(take_log(), Lines{"8"});
}

// The sign of the speed gives the direction, so -3 plays at speed 3 back to frame 0. Values out of
// range, speed 6 and sound 4, send nothing. A colour given in parts is reduced from sixteen bits
// to eight, 65535 becoming ff in the low byte. In the last case a responding device gives 100 and
// the seek and frame together the other 5.
TEST_F(Vdo, TheVideoFunctionsSendTheirCommands) {
    FROM_DRIVER_FOLDER(kDriver);
    struct Case {
        const char* calc;
        Lines log;
        int32_t n;
    } cases[] = {
        {"VideoSpeed(-3)", {"9 3", "4 0,1,1"}, 0},
        {"VideoSpeed(6)", {}, 0},
        {"VideoSpeed(2)", {"9 2", "4 300,0,0"}, 0},
        {"VideoSpeed(0)", {"8"}, 0},
        {"VideoDisplay(5)", {"10 1"}, 0},
        {"VideoSound(3, 1)", {"12 3"}, 0},
        {"VideoSound(4, 1)", {}, 0},
        {"VideoPause()", {"8"}, 0},
        {"VideoStep(1)", {"7"}, 0},
        {"VideoStep(0)", {"6"}, 0},
        {"VideoSeek(42)", {"5 42"}, 0},
        {"VideoPlay(0)", {"4 0,1,1"}, 0},
        {"VideoChromaKey(65535, 0, 0)", {"28 0000ff"}, 0},
        {"VideoChromaKey(255)", {"28 0000ff"}, 0},
        {"VideoText(\"hi\", 7)", {"18 hi,7,0"}, 0},
        {"n := CharCount(VideoSend(\"PL\", 3))", {"20 PL,3"}, 9},
        {"n := VideoSeek(5) + VideoFrame + VideoResponding * 100", {"5 5"}, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calc);
        open_configured();
        open(one_calc_piece(c.calc));
        run();
        EXPECT_EQ(take_log(), c.log);
        EXPECT_EQ(calc_value("n"), c.n);
        close();
    }
}

} // namespace

namespace {

// What the timer below found in Video Setup (where the dialog lay too), and the rows it
// chooses there.
std::vector<std::string> setup_seen;
win::RECT setup_rect{};
// Timer callbacks take no pointer to data of their own, so the choices go in, and the findings
// come out, through these variables. Row 0 is None in both lists.
int choose_player = 0, choose_overlay = 0;

std::vector<std::string> combo_texts(win::HWND dialog, int id) {
    std::vector<std::string> out;
    const int count = static_cast<int>(win::SendDlgItemMessageA(dialog, id, win::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[64] = "";
        // CB_GETLBTEXT is given no buffer size, so a row has to fit in 64 characters with its
        // ending zero.
        win::SendDlgItemMessageA(dialog, id, win::CB_GETLBTEXT, static_cast<win::WPARAM>(i),
                                 reinterpret_cast<win::LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

// Runs from inside the dialog's message loop, while vdo_setup_devices is still waiting for the
// dialog to close.
void operate_setup(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
    // A Windows timer repeats until it is killed, and a second firing would record the lists
    // again.
    win::KillTimer(nullptr, id);
    win::HWND dialog = win::GetActiveWindow();
    win::GetWindowRect(dialog, &setup_rect);
    for (int list : {100, 104, 101}) {
        std::string joined;
        for (const std::string& t : combo_texts(dialog, list)) joined += (joined.empty() ? "" : "|") + t;
        const int selected = static_cast<int>(win::SendDlgItemMessageA(dialog, list, win::CB_GETCURSEL, 0, 0));
        setup_seen.push_back(joined + " @" + std::to_string(selected));
    }
    win::SendDlgItemMessageA(dialog, 100, win::CB_SETCURSEL, static_cast<win::WPARAM>(choose_player), 0);
    win::SendDlgItemMessageA(dialog, 104, win::CB_SETCURSEL, static_cast<win::WPARAM>(choose_overlay), 0);
    // Posted and not sent, so this callback returns before the dialog handles OK.
    win::PostMessageA(dialog, win::WM_COMMAND, win::IDOK, 0);
}

TEST_F(Vdo, VideoSetupOffersTheDevicesAndPortsAndKeepsTheChoice) {
    FROM_DRIVER_FOLDER(kDriver);
    const std::string port = std::string(driver_folder()) + "/ttyS0";
    test_support::write_file(port, "");
    setenv("QUILLORA_COM1", port.c_str(), 1);
    // Pointing the other three ports at a path that does not exist leaves Com1 as the only port in
    // the list.
    for (const char* n : {"QUILLORA_COM2", "QUILLORA_COM3", "QUILLORA_COM4"})
        setenv(n, (std::string(driver_folder()) + "/absent").c_str(), 1);
    configure("None", "None", "Com1", "");
    setup_seen.clear();
    choose_player = 2;
    choose_overlay = 1;
    // The timer has to be set before the call, which returns only once the dialog is closed.
    win::SetTimer(nullptr, 0, 20, operate_setup);
    EXPECT_EQ(vdo_setup_devices(), 0);
    EXPECT_EQ(setup_seen, (Lines{"None|Other Player|Test Player @0", "None|Test Overlay @0", "Com1 @0"}));
    // Centred on the screen, as the other dialogs are.
    EXPECT_LE(std::abs(setup_rect.left + setup_rect.right - win::GetSystemMetrics(win::SM_CXSCREEN)), 1);
    // For a centred window the two edges add up to the screen size, less 1 when the space left
    // over is odd.
    EXPECT_LE(std::abs(setup_rect.top + setup_rect.bottom - win::GetSystemMetrics(win::SM_CYSCREEN)), 1);
    EXPECT_EQ(take_log(), (Lines{"17", "0 2,1", "0 1,1", "0 1,2", "1 Com1", "25", "27"}));
    EXPECT_TRUE(vdo_responding());
    char text[64];
    ini_read_string(text, sizeof text, "Video", "Player", "");
    EXPECT_STREQ(text, "Test Player");
    ini_read_string(text, sizeof text, "Video", "OverlayDriver32", "");
    EXPECT_STREQ(text, kDriver);
    // The next setup shows the choice.
    setup_seen.clear();
    win::SetTimer(nullptr, 0, 20, operate_setup);
    EXPECT_EQ(vdo_setup_devices(), 0);
    ASSERT_EQ(setup_seen.size(), 3u);
    EXPECT_EQ(setup_seen[0], "None|Other Player|Test Player @2");
    // Removed again because the environment is shared with the tests that follow.
    for (const char* n : {"QUILLORA_COM1", "QUILLORA_COM2", "QUILLORA_COM3", "QUILLORA_COM4"}) unsetenv(n);
}

} // namespace
