// The player in a window of a real desktop, for the windowed tests: an X server of the
// test's own (Xvfb), of 800 x 600 unless a test asks for another size, with a window
// manager (openbox), driven with xdotool as a user would drive it. What the user sees is
// read from the window system: the window's title, size, place and frame, and its pixels
// as the screen shows them.
#pragma once

#include "e2e_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

inline constexpr int kScreenW = 800, kScreenH = 600;

// What the window manager says of a window: its client area on the screen and the widths
// of the frame it drew around it (left, right, top, bottom).
struct HostWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    int frame[4] = {0, 0, 0, 0};
};

class Desktop : public ::testing::Test {
  protected:
    // The X server's screen, width and height: 800 x 600 unless a fixture asks for another.
    virtual std::pair<int, int> screen_size() const { return {kScreenW, kScreenH}; }

    void SetUp() override {
        for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/xprop",
                                 "/usr/bin/xmodmap", "/usr/bin/ffmpeg"})
            if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
        const auto [width, height] = screen_size();
        start_x_server(&xserver, std::to_string(width) + "x" + std::to_string(height) + "x24", true);
    }

    // A command run against the test's display; what it prints.
    std::string x(const std::string& command) const {
        return test_support::command_output("DISPLAY=" + xserver.display() + " " + command + " 2>/dev/null");
    }

    // The player's environment, its trace of the shell, the window and the kernel, with
    // `more_channels` (",screen") after them.
    std::vector<std::string> env(const std::string& dir, const std::string& more_channels = "") const {
        return {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                "QUILLORA_TRACE=shell,win,kernel" + more_channels, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    }

    // The player's shown window, once it has presented a picture.
    HostWindow window_of(int pid) const {
        HostWindow w;
        wait_for_trace(pid, "[win] present");
        wait_for_event(pid, [&] {
            std::istringstream ids(x("xdotool search --onlyvisible --pid " + std::to_string(pid)));
            return static_cast<bool>(ids >> w.id);
        });
        return geometry(w.id);
    }

    HostWindow geometry(const std::string& id) const {
        HostWindow w;
        w.id = id;
        std::istringstream lines(x("xwininfo -id " + id));
        std::string line;
        auto after = [&](const char* key, int* out) {
            const size_t at = line.find(key);
            if (at != std::string::npos) *out = std::atoi(line.c_str() + at + std::strlen(key));
        };
        while (std::getline(lines, line)) {
            after("Absolute upper-left X:", &w.x);
            after("Absolute upper-left Y:", &w.y);
            after("Width:", &w.width);
            after("Height:", &w.height);
        }
        const std::string extents = x("xprop -id " + id + " _NET_FRAME_EXTENTS");
        const size_t at = extents.find('=');
        if (at != std::string::npos)
            std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &w.frame[0], &w.frame[1], &w.frame[2], &w.frame[3]);
        return w;
    }

    std::string name_of(const std::string& id) const {
        std::string name = x("xdotool getwindowname " + id);
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // The screen's pixels of a window's client area, as the user sees them (without the
    // pointer); an empty image while it cannot be read.
    test_support::Image capture(const HostWindow& w, const std::string& png) const {
        x("ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size " + std::to_string(w.width) + "x" + std::to_string(w.height) +
          " -i " + xserver.display() + "+" + std::to_string(w.x) + "," + std::to_string(w.y) + " -frames:v 1 -y " + png);
        test_support::Image image;
        if (!test_support::read_png(png, &image)) image = test_support::Image{};
        return image;
    }

    // Runs the player on the piece while `during` acts on it (given its process id); the
    // player is then ended as a desktop's shut-down ends it.
    test_support::RunResult run_player(const std::string& dir, const std::vector<std::string>& args, std::function<void(int)> during) {
        std::vector<std::string> all = {test_support::player_path()};
        all.insert(all.end(), args.begin(), args.end());
        current = [during](int pid) {
            during(pid);
            kill(pid, SIGTERM);
        };
        return test_support::run_program(all, env(dir), test_support::run_bound_ms, [](int pid) { current(pid); });
    }

    static inline std::function<void(int)> current;
    xvfb::XServer xserver;
};

// The longest row of one colour in an image (the first of equal ones): its length, where it
// starts and ends, and its row.
struct PixelRun {
    int length = 0, left = 0, right = 0, y = 0;
};
inline PixelRun longest_run(const test_support::Image& image, uint32_t colour) {
    PixelRun best;
    for (int y = 0; y < image.height; ++y)
        for (int xx = 0; xx < image.width;) {
            int end = xx;
            while (end < image.width && image.at(end, y) == colour) ++end;
            if (end - xx > best.length) best = {end - xx, xx, end, y};
            xx = end > xx ? end : xx + 1;
        }
    return best;
}

// The caption of the window on top: the longest row of the active or the inactive
// caption's colour.
inline PixelRun caption_run(const test_support::Image& image) {
    const PixelRun active = longest_run(image, 0x000080u), inactive = longest_run(image, 0x808080u);
    return active.length >= inactive.length ? active : inactive;
}

} // namespace e2e
