// An X server of a test's or benchmark's own (Xvfb), so the player can open a real window
// on a machine without a display. Started by `start`, stopped when the object goes.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb {

class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    // Starts the server with one screen of the geometry given ("1280x1024x24"; empty keeps
    // the server's own); answers false with the reason in `*error`.
    bool start(const std::string& screen, std::string* error) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            *error = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            *error = "no pipe";
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (screen.empty())
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            else
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                      "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and then a newline, and dies if the pipe is closed
        // in between: read to the newline before closing.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            *error = "Xvfb did not start";
            stop();
            return false;
        }
        display_ = std::atoi(number.c_str());
        return true;
    }

    // The DISPLAY value of the running server (":N").
    std::string display() const { return ":" + std::to_string(display_); }

    // Ends the server; SIGKILL takes it away at once, as when it crashes.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int display_ = -1;
};

} // namespace xvfb
