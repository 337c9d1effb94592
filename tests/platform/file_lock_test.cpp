// Files held by another player: the open-file-description locks seen from outside.
#include "platform/kernel/drives.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

// Maps drive D to a temporary directory holding one small file, which the tests open from this
// process and from a child.
class FileLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("file-lock-d");
        setenv("QUILLORA_DRIVE_D", root.c_str(), 1);
        drives_reset();
        std::ofstream(root + "/piece.qpp", std::ios::binary) << "data";
    }
    void TearDown() override {
        unsetenv("QUILLORA_DRIVE_D");
        drives_reset();
    }
    std::string root;
};

// A child process that opens the file as asked and waits until it is killed.
pid_t hold_in_child(DWORD access) {
    // The pipe makes the parent wait until the child has tried its open; otherwise a probe could
    // run before the lock exists.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        HANDLE h = CreateFileA("D:\\piece.qpp", access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // The child must never return from here, or it would carry on running the tests as a
        // second copy of the parent.
        for (;;) pause();
    }
    char ok = 0;
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    close(ready[1]);
    // A child whose open failed is still waiting in `pause`, so it is killed and reaped before the
    // failure is reported.
    if (ok != 'y') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST_F(FileLockTest, AnotherProcessHoldsSharedWhileReadingAndExclusiveWhileWriting) {
    struct Case {
        const char* name;
        DWORD access;
        // Whether the child's hold stops an open for reading (probe with `FALSE`) and one for
        // writing (probe with `TRUE`). A reader stops only writers; a writer stops both.
        bool keeps_readers, keeps_writers;
    } cases[] = {
        {"reader", GENERIC_READ, false, true},
        {"writer", GENERIC_READ | GENERIC_WRITE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(file_held_elsewhere("D:\\piece.qpp", FALSE));
        EXPECT_FALSE(file_held_elsewhere("D:\\piece.qpp", TRUE));
        pid_t pid = hold_in_child(c.access);
        ASSERT_GT(pid, 0);
        // The name is in upper case on purpose: the probe has to find the same file whatever the
        // case.
        EXPECT_EQ(file_held_elsewhere("D:\\PIECE.QPP", FALSE) != 0, c.keeps_readers);
        EXPECT_EQ(file_held_elsewhere("D:\\piece.qpp", TRUE) != 0, c.keeps_writers);
        // What the probe says is what an open meets.
        HANDLE r = CreateFileA("D:\\piece.qpp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(r == INVALID_HANDLE_VALUE, c.keeps_readers);
        if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
        // A player that is killed holds nothing afterwards.
        kill(pid, SIGKILL);
        // `kill` only sends the signal. Waiting for the child makes sure that its handles are
        // closed and its locks gone before the next probe.
        waitpid(pid, nullptr, 0);
        EXPECT_FALSE(file_held_elsewhere("D:\\piece.qpp", TRUE));
        HANDLE w = CreateFileA("D:\\piece.qpp", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        EXPECT_NE(w, INVALID_HANDLE_VALUE);
        CloseHandle(w);
    }
}

TEST_F(FileLockTest, OpensOfThisProcessCountAndMissingFilesAreFree) {
    // Locks of this kind belong to the open file, not to the process, so a handle held here counts
    // against a probe from the same process.
    HANDLE r = CreateFileA("D:\\piece.qpp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file_held_elsewhere("D:\\piece.qpp", FALSE));
    EXPECT_TRUE(file_held_elsewhere("D:\\piece.qpp", TRUE));
    CloseHandle(r);
    EXPECT_FALSE(file_held_elsewhere("D:\\piece.qpp", TRUE));
    EXPECT_FALSE(file_held_elsewhere("D:\\no such file.qpp", TRUE));
    // A null name is answered as not held, like a missing file.
    EXPECT_FALSE(file_held_elsewhere(nullptr, TRUE));
}

} // namespace
