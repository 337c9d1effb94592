// Crash safety: a child process commits generation after generation of a user records
// file and is killed (SIGKILL) at its N-th file operation, for every N up to past the
// end of its work. The file must then open and hold exactly the last committed
// generation (or the one whose header had reached the file), nothing lost, nothing
// half-written. The same holds when a file operation of a commit fails (EIO, a full
// disk) and the file is closed after it.
#include "base/check.h"
#include "store/rm.h"
#include "store/rm_fixture.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int GENERATIONS = 10;

using State = std::map<uint16_t, std::vector<uint8_t>>;

// Generation g: records 1..12, some absent, sizes and bytes changing every time.
State generation(int g) {
    State s;
    if (g == 0) return s;
    for (uint16_t n = 1; n <= 12; ++n) {
        if ((n + g) % 5 == 0) continue;
        size_t size = 1 + static_cast<size_t>((n * 37 + g * 101) % 700);
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(g * 31 + n * 7 + i);
        s[n] = data;
    }
    return s;
}

// The file operations of the child, counted; the chosen one kills the process, a write
// after putting half of its bytes on the disk.
VerFileOps counting_ops;
const VerFileOps* real_ops = nullptr;
long countdown = 0;

void tick_or_die() {
    if (--countdown == 0) raise(SIGKILL);
}

int32_t counted_write(void* f, int64_t offset, const void* buffer, int32_t count, int32_t* done) {
    if (countdown == 1 && count > 1) real_ops->write_at(f, offset, buffer, count / 2, done);
    tick_or_die();
    return real_ops->write_at(f, offset, buffer, count, done);
}
int32_t counted_set_size(void* f, int64_t size) {
    tick_or_die();
    return real_ops->set_size(f, size);
}
int32_t counted_flush(void* f) {
    tick_or_die();
    return real_ops->flush(f);
}

[[noreturn]] void child(const std::string& path, long kill_at, int report) {
    Fsp spec = nullptr;
    if (fsp_new_from_path(path.c_str(), &spec) != 0) _exit(2);
    EXPECT_TRUE(rm_init());
    rm_set_budget(16 << 20);
    for (int g = 1; g <= GENERATIONS; ++g) {
        if (!fs_file_exists(spec) && fs_create_new_file(spec) != 0) _exit(3);
        FileRef ref = fs_open(spec, FS_MODE_READ_WRITE);
        if (!fs_is_open(ref)) _exit(3);
        VerFile file = ver_fs_file(ref);
        real_ops = file.ops;
        counting_ops = *file.ops;
        counting_ops.write_at = counted_write;
        counting_ops.set_size = counted_set_size;
        counting_ops.flush = counted_flush;
        file.ops = &counting_ops;
        if (g == 1) countdown = kill_at;
        if (rm_open_on_file(file, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1, 0) != 0) _exit(4);
        State want = generation(g), before = generation(g - 1);
        for (auto& [n, data] : before)
            if (!want.count(n) && rm_write_record(rm_id(23, n), nullptr, 0) != 0) _exit(5);
        for (auto& [n, data] : want) {
            MemHandle b = mem_alloc_copy(data.data(), static_cast<uint32_t>(data.size()));
            if (rm_write_record(rm_id(23, n), b, static_cast<int32_t>(data.size())) != 0) _exit(6);
            rm_release_record(rm_id(23, n), 0);
        }
        if (rm_commit_file(23) != 0) _exit(7);
        if (write(report, &g, sizeof g) != sizeof g) _exit(8);
        EXPECT_EQ(rm_close_file(23), 0);
    }
    _exit(0);
}

State read_state(const std::string& path, int32_t* rc) {
    State s;
    // Opened as the player opens its user records file: for writing, empty allowed.
    Fsp spec = nullptr;
    *rc = fsp_new_from_path(("Z:" + path).c_str(), &spec);
    if (*rc != 0) return s;
    *rc = rm_open_file(spec, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    fsp_free(spec);
    if (*rc != 0) return s;
    for (uint16_t n = 1; n <= 12; ++n) {
        int32_t size = rm_record_size(rm_id(23, n));
        if (size == 0) continue;
        MemHandle b = rm_load_record(rm_id(23, n));
        if (!b) {
            *rc = -1;
            break;
        }
        auto* p = static_cast<uint8_t*>(win::GlobalLock(b));
        s[n] = std::vector<uint8_t>(p, p + size);
        win::GlobalUnlock(b);
        rm_release_record(rm_id(23, n), 0);
    }
    EXPECT_EQ(rm_close_file(23), 0);
    return s;
}

using CrashSafety = RecordManagerTest;

TEST_F(CrashSafety, KilledAtEveryFileOperationKeepsTheLastCommit) {
    std::string dir = test_support::temp_dir("crash");
    int points = 0;
    bool finished = false;
    for (long kill_at = 1; !finished; ++kill_at) {
        std::string path = dir + "/run" + std::to_string(kill_at) + ".rec";
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipe_fds[0]);
            child("Z:" + path, kill_at, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        int last = 0, g = 0;
        while (read(pipe_fds[0], &g, sizeof g) == sizeof g) last = g;
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "child failed at kill point " << kill_at;
            finished = true;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++points;
        }
        int32_t rc = 0;
        State got = read_state(path, &rc);
        ASSERT_EQ(rc, 0) << "kill point " << kill_at;
        const bool old_one = got == generation(last);
        const bool next_one = !finished && got == generation(last + 1);
        EXPECT_TRUE(old_one || next_one) << "kill point " << kill_at << " after generation " << last;
    }
    EXPECT_GE(points, 100);
}

// A file whose operations fail from the chosen one on (a failing disk), or at that one
// only (a disk that was full for a moment).
VerFileOps failing_ops;
const VerFileOps* working_ops = nullptr;
long operations_left = -1;
bool fail_from_then_on = false;
constexpr int32_t kIoError = 1117;

bool operation_fails() {
    if (operations_left < 0) return false;
    if (operations_left == 0) {
        if (!fail_from_then_on) operations_left = -1;
        return true;
    }
    --operations_left;
    return false;
}
int32_t failing_write(void* f, int64_t offset, const void* buffer, int32_t count, int32_t* done) {
    *done = 0;
    return operation_fails() ? kIoError : working_ops->write_at(f, offset, buffer, count, done);
}
int32_t failing_set_size(void* f, int64_t size) {
    return operation_fails() ? kIoError : working_ops->set_size(f, size);
}
int32_t failing_flush(void* f) { return operation_fails() ? kIoError : working_ops->flush(f); }

// Commits generations 1 and 2, the second with its n-th file operation failing; answers
// whether the second commit failed.
bool commit_with_failure(const std::string& path, long failing, bool from_then_on) {
    bool failed = false;
    for (int g = 1; g <= 2; ++g) {
        Fsp spec = nullptr;
        EXPECT_EQ(fsp_new_from_path(("Z:" + path).c_str(), &spec), 0);
        if (!fs_file_exists(spec)) {
            EXPECT_EQ(fs_create_new_file(spec), 0);
        }
        FileRef ref = fs_open(spec, FS_MODE_READ_WRITE);
        fsp_free(spec);
        EXPECT_TRUE(fs_is_open(ref));
        VerFile file = ver_fs_file(ref);
        working_ops = file.ops;
        failing_ops = *file.ops;
        failing_ops.write_at = failing_write;
        failing_ops.set_size = failing_set_size;
        failing_ops.flush = failing_flush;
        file.ops = &failing_ops;
        EXPECT_EQ(rm_open_on_file(file, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1, 0), 0);
        State want = generation(g), before = generation(g - 1);
        for (auto& [n, data] : before)
            if (!want.count(n)) {
                EXPECT_EQ(rm_write_record(rm_id(23, n), nullptr, 0), 0);
            }
        for (auto& [n, data] : want) {
            MemHandle b = mem_alloc_copy(data.data(), static_cast<uint32_t>(data.size()));
            EXPECT_EQ(rm_write_record(rm_id(23, n), b, static_cast<int32_t>(data.size())), 0);
            rm_release_record(rm_id(23, n), 0);
        }
        if (g == 2) {
            operations_left = failing - 1;
            fail_from_then_on = from_then_on;
            failed = rm_commit_file(23) != 0;
        } else {
            EXPECT_EQ(rm_commit_file(23), 0);
        }
        // Closing cuts the file to what the slot holds committed; while the file's
        // operations fail, the cut may fail too, and what the file keeps is judged after.
        ignore_result(rm_close_file(23));
        operations_left = -1;
    }
    return failed;
}

TEST_F(CrashSafety, AFailedFileOperationOfACommitKeepsTheLastCommit) {
    std::string dir = test_support::temp_dir("commit-fault");
    for (bool from_then_on : {false, true}) {
        bool finished = false;
        int failures = 0;
        for (long failing = 1; !finished; ++failing) {
            SCOPED_TRACE((from_then_on ? "failing from operation " : "failing at operation ") + std::to_string(failing));
            std::string path = dir + "/f" + std::to_string(from_then_on) + "_" + std::to_string(failing) + ".rec";
            const bool failed = commit_with_failure(path, failing, from_then_on);
            finished = !failed;
            failures += failed;
            int32_t rc = 0;
            State got = read_state(path, &rc);
            ASSERT_EQ(rc, 0);
            if (failed && !from_then_on) {
                // A single failure is answered, and the file is as the first commit left it.
                EXPECT_TRUE(got == generation(1));
            } else {
                // A disk that fails for good may keep the new header where the old one
                // could not go back: either commit, read whole.
                EXPECT_TRUE(got == generation(1) || got == generation(2));
            }
            if (finished) {
                EXPECT_TRUE(got == generation(2));
            }
            ASSERT_LT(failing, 200);
        }
        EXPECT_GE(failures, 4);
    }
}

} // namespace
