// The X servers of the windowed tests (tools/xvfb/xserver.h): what a test finds once the
// start has answered.
#include "e2e_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

std::string on(const xvfb::XServer& server, const std::string& command) {
    return test_support::command_output("DISPLAY=" + server.display() + " " + command + " 2>&1");
}

// The server keeps what a client left once that client, its last, has gone: it does not
// reset itself then, which would also drop a client connecting during the reset (a
// window manager started right after the start's own check).
TEST(XServerStart, WhatTheLastClientLeftStaysAfterItHasGone) {
    if (access("/usr/bin/xprop", X_OK) != 0) GTEST_SKIP() << "xprop is not installed";
    xvfb::XServer server;
    if (!e2e::start_x_server(&server, "640x480x24")) return;
    on(server, "xprop -root -f QUILLORA_MARK 8s -set QUILLORA_MARK kept");
    EXPECT_EQ(on(server, "xprop -root QUILLORA_MARK"), "QUILLORA_MARK(STRING) = \"kept\"\n");
}

// With a window manager asked for, the start answers once the window manager has named
// its check window on the root, so a test's first window is managed.
TEST(XServerStart, AWindowManagerAskedForIsThereOnceTheStartAnswers) {
    for (const char* tool : {"/usr/bin/xprop", "/usr/bin/openbox"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    xvfb::XServer server;
    if (!e2e::start_x_server(&server, "640x480x24", true)) return;
    EXPECT_NE(on(server, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id"), std::string::npos);
}

} // namespace
