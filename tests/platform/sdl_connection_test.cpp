// The window system's connection of an SDL window, lost while a call into SDL uses it.
#include "platform/backend/sdl/connection.h"
#include "platform/kernel/host_library.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace win::sdl {
namespace connection_test {

HOST_FUNCTION_POINTER(SDL_CreateWindow)
HOST_FUNCTION_POINTER(SDL_GetError)
HOST_FUNCTION_POINTER(SDL_Init)
HOST_FUNCTION_POINTER(SDL_PumpEvents)
HOST_FUNCTION_POINTER(SDL_SetHint)
const HostFunction functions[] = {HOST_FUNCTION_ENTRY(SDL_CreateWindow) HOST_FUNCTION_ENTRY(SDL_GetError)
                                      HOST_FUNCTION_ENTRY(SDL_Init) HOST_FUNCTION_ENTRY(SDL_PumpEvents)
                                          HOST_FUNCTION_ENTRY(SDL_SetHint)};
HostLibrary sdl("libSDL2-2.0.so.0", functions);

// The loss of the display ends the whole program's use of it, so the window is made once
// the server is running, and its server is killed once.
void lose_the_connection() {
    xvfb::XServer x_server;
    std::string why;
    ASSERT_TRUE(x_server.start("640x480x24", &why)) << why;
    ASSERT_TRUE(sdl.open(&why)) << why;
    const char* display = std::getenv("DISPLAY");
    const std::string saved_display = display ? display : "";
    setenv("DISPLAY", x_server.display().c_str(), 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("connection", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(watch_connection(window));

    bool whole = false;
    window_system_call([&] {
        SDL_PumpEvents();
        whole = true;
    });
    EXPECT_TRUE(whole);
    EXPECT_FALSE(connection_broken());

    // Gone for good before the next call: the call finds the connection broken.
    x_server.stop(SIGKILL);
    const auto earlier_pipe = std::signal(SIGPIPE, SIG_IGN);
    bool past_the_loss = false;
    window_system_call([&] {
        SDL_PumpEvents();
        past_the_loss = true;
    });
    EXPECT_TRUE(connection_broken());
    EXPECT_FALSE(past_the_loss) << "the call went on after the connection broke";
    bool called = false;
    window_system_call([&] { called = true; });
    EXPECT_FALSE(called) << "a call went to a broken connection";
    std::signal(SIGPIPE, earlier_pipe);
    if (saved_display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", saved_display.c_str(), 1);
}

// The display libraries keep a lost connection's state to the end of the process, so the
// test runs in a new process of the test program of its own each time it runs (GoogleTest's
// death-test child, started afresh), in whatever order and however often the tests run.
TEST(SdlConnection, ACallInWhichTheConnectionBreaksEndsThereAndNoCallFollows) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            lose_the_connection();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace connection_test
} // namespace win::sdl
