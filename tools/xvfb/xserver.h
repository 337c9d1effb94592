// An X server of a test's or benchmark's own (Xvfb), so the player can open a real window
// on a machine without a display, with a window manager (openbox) on it when asked.
// Started by `start`, stopped when the object goes. Every test and benchmark that needs a
// display starts it here.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xvfb {

class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    // Starts the server with one screen of the geometry given ("1280x1024x24"; empty keeps
    // the server's own), and with `window_manager` openbox on it; true once the server
    // answers a client (and the window manager names its check window on the root).
    // A start that fails is made again with a new server (and window manager), twice at
    // most, each retry said on the standard error; false with the reasons in `*error`.
    bool start(const std::string& screen, std::string* error, bool window_manager = false) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            *error = "Xvfb is not installed";
            return false;
        }
        if (window_manager && access("/usr/bin/openbox", X_OK) != 0) {
            *error = "openbox is not installed";
            return false;
        }
        std::string reasons;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            std::string why;
            if (start_once(screen, window_manager, &why)) return true;
            reasons += (reasons.empty() ? "" : "; ") + why;
            stop();
            if (attempt < kAttempts) std::fprintf(stderr, "xvfb: %s; starting a new X server\n", why.c_str());
        }
        *error = reasons;
        return false;
    }

    // The DISPLAY value of the running server (":N").
    std::string display() const { return ":" + std::to_string(display_); }

    // The server's process, whose processor time a benchmark may count (-1 when none runs).
    pid_t pid() const { return pid_; }

    // Ends the window manager, then the server; SIGKILL takes the server away at once, as
    // when it crashes.
    void stop(int signal = SIGTERM) {
        end(&wm_, SIGTERM);
        end(&pid_, signal);
    }

  private:
    // In a child just forked: it is ended (SIGTERM) when the test or benchmark that started
    // it ends, even by a crash or a kill, rather than living on as an orphaned server;
    // a parent gone before the request was made ends it at once.
    static void end_with(pid_t parent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
    }

    static constexpr int kAttempts = 3;

    // One start: the server, its first answer, then the window manager. The server runs
    // with -noreset: without it, it resets once its last client has gone (the first
    // `xprop` that found it answering), and drops whatever client connects while it
    // resets, which on a loaded machine was the window manager's connection.
    bool start_once(const std::string& screen, bool window_manager, std::string* error) {
        int fds[2];
        if (pipe(fds) != 0) {
            *error = "no pipe";
            return false;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            end_with(parent);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (screen.empty())
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                      static_cast<char*>(nullptr));
            else
                execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                      "tcp", "-noreset", static_cast<char*>(nullptr));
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
            return false;
        }
        display_ = std::atoi(number.c_str());
        // The server answers a client before the window manager is started on it, so that
        // a server that cannot be reached shows as such rather than as a window manager
        // that never came. Each wait ends when what it waits for has ended (the server,
        // the window manager) or at a hang guard no load comes near.
        std::string root;
        if (!wait_while_running(pid_, [&] { return query_root(&root); })) {
            *error = "the X server " + display() + " does not answer";
            return false;
        }
        if (!window_manager) return true;
        wm_ = fork();
        if (wm_ == 0) {
            end_with(parent);
            setenv("DISPLAY", display().c_str(), 1);
            execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The window manager is there once it names its check window on the root.
        if (!wait_while_running(wm_, [&] { return query_root(&root) && root.find("window id") != std::string::npos; })) {
            *error = "no window manager came on the X server " + display();
            return false;
        }
        return true;
    }

    // Asks the server for the root window's _NET_SUPPORTING_WM_CHECK (xprop); true when it
    // answered, with `*out` what xprop printed. Without xprop the server is taken as
    // answering once it gave its number.
    bool query_root(std::string* out) const {
        out->clear();
        if (access("/usr/bin/xprop", X_OK) != 0) return true;
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            setenv("DISPLAY", display().c_str(), 1);
            execl("/usr/bin/xprop", "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[256];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Polls `done` until it holds (true), the process `pid` has ended or the hang guard
    // of a minute has passed (false).
    template <class Done>
    static bool wait_while_running(pid_t& pid, Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (done()) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() >= give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static void end(pid_t* pid, int signal) {
        if (*pid <= 0) return;
        kill(*pid, signal);
        waitpid(*pid, nullptr, 0);
        *pid = -1;
    }

    pid_t pid_ = -1;
    pid_t wm_ = -1;
    int display_ = -1;
};

} // namespace xvfb
