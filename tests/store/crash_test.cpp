// Crash safety: a child process commits generation after generation of a user records
// file and is killed (SIGKILL) at its N-th file operation, for every N up to past the
// end of its work. The file must then open and hold exactly the last committed
// generation (or the one whose header had reached the file), nothing lost, nothing
// half-written. And the power fails at every file operation of such a run, over a disk
// that keeps any part of what was written since its last flush: the disk must then hold
// one whole generation, never one older than the last header that was flushed.
#include "store/rm.h"
#include "store/rm_fixture.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>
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
    rm_init();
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
        rm_close_file(23);
    }
    _exit(0);
}

// The records of slot 23, open, which it then closes.
State read_open_slot(int32_t* rc) {
    State s;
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
    rm_close_file(23);
    return s;
}

State read_state(const std::string& path, int32_t* rc) {
    // Opened as the player opens its user records file: for writing, empty allowed.
    Fsp spec = nullptr;
    *rc = fsp_new_from_path(("Z:" + path).c_str(), &spec);
    if (*rc != 0) return {};
    *rc = rm_open_file(spec, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
    fsp_free(spec);
    if (*rc != 0) return {};
    return read_open_slot(rc);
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

// A disk with a write cache. Reads see every write; a flush puts them on the disk. A
// power cut leaves what the disk held at the last flush, with each 512-byte sector
// written since then in any one of its versions since then (or as it was), and the file
// at any one of its lengths since then: the cache writes back in any order.
constexpr int64_t SECTOR = 512;

struct PowerCut {
    std::vector<uint8_t> disk;
    std::map<int64_t, std::vector<std::vector<uint8_t>>> sectors;
    std::vector<size_t> lengths;
    // The generations the disk may hold: from the one whose header was flushed to the
    // one whose header was written last.
    int oldest = 0, newest = 0;
};

struct CachedDisk {
    std::vector<uint8_t> seen, disk;
    std::map<int64_t, std::vector<std::vector<uint8_t>>> sectors;
    std::vector<size_t> lengths;
    uint64_t changes = 1;
    int committing = 0, header_written = 0, header_flushed = 0;
    std::vector<PowerCut> cuts;

    void note_cut() { cuts.push_back({disk, sectors, lengths, header_flushed, header_written}); }
};

CachedDisk* cached(void* f) { return static_cast<CachedDisk*>(f); }

int32_t cached_read(void* f, int64_t offset, void* buffer, int32_t count, int32_t* done) {
    CachedDisk* d = cached(f);
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(d->seen.size()) - offset, 0, count);
    if (n > 0) std::memcpy(buffer, d->seen.data() + offset, static_cast<size_t>(n));
    *done = static_cast<int32_t>(n);
    return 0;
}
int32_t cached_write(void* f, int64_t offset, const void* buffer, int32_t count, int32_t* done) {
    CachedDisk* d = cached(f);
    if (static_cast<int64_t>(d->seen.size()) < offset + count) {
        d->seen.resize(static_cast<size_t>(offset + count));
        d->lengths.push_back(d->seen.size());
    }
    std::memcpy(d->seen.data() + offset, buffer, static_cast<size_t>(count));
    for (int64_t at = offset / SECTOR; at * SECTOR < offset + count; ++at) {
        std::vector<uint8_t> version(SECTOR);
        const int64_t n = std::min<int64_t>(SECTOR, static_cast<int64_t>(d->seen.size()) - at * SECTOR);
        std::memcpy(version.data(), d->seen.data() + at * SECTOR, static_cast<size_t>(n));
        d->sectors[at].push_back(version);
    }
    if (offset == VER_HEADER_AT && count == VER_HEADER_SIZE) d->header_written = d->committing;
    ++d->changes;
    d->note_cut();
    *done = count;
    return 0;
}
int64_t cached_size(void* f) { return static_cast<int64_t>(cached(f)->seen.size()); }
int32_t cached_set_size(void* f, int64_t size) {
    CachedDisk* d = cached(f);
    d->seen.resize(static_cast<size_t>(size));
    d->lengths.push_back(d->seen.size());
    ++d->changes;
    d->note_cut();
    return 0;
}
int32_t cached_flush(void* f) {
    CachedDisk* d = cached(f);
    d->disk = d->seen;
    d->sectors.clear();
    d->lengths.clear();
    d->header_flushed = d->header_written;
    d->note_cut();
    return 0;
}
int32_t cached_get_time(void* f, uint64_t* time) {
    *time = cached(f)->changes;
    return 1;
}
int32_t cached_set_time(void* f, uint64_t) {
    ++cached(f)->changes;
    return 0;
}
void cached_close(void*) {}
int cached_stamp(void* f, FsStamp* stamp) {
    CachedDisk* d = cached(f);
    *stamp = FsStamp{1, 1, d->seen.size(), d->changes, d->changes};
    return 1;
}
const VerFileOps cached_ops = {cached_read,     cached_write,    cached_size,  cached_set_size, cached_flush,
                               cached_get_time, cached_set_time, cached_close, cached_stamp};

// What a power cut may leave: each changed sector in the version `pick` answers for it,
// from 0 (the disk's own bytes) to n - 1 (the last written), and the length it answers
// for sector -1.
using Pick = std::function<size_t(int64_t sector, size_t n)>;
std::vector<uint8_t> after_cut(const PowerCut& c, const Pick& pick) {
    std::vector<uint8_t> image = c.disk;
    for (const auto& [at, versions] : c.sectors) {
        const size_t k = pick(at, versions.size() + 1);
        if (k == 0) continue;
        if (static_cast<int64_t>(image.size()) < (at + 1) * SECTOR) image.resize(static_cast<size_t>((at + 1) * SECTOR));
        std::memcpy(image.data() + at * SECTOR, versions[k - 1].data(), SECTOR);
    }
    const size_t k = pick(-1, c.lengths.size() + 1);
    image.resize(k == 0 ? c.disk.size() : c.lengths[k - 1]);
    return image;
}

using PowerLoss = RecordManagerTest;

TEST_F(PowerLoss, TheDiskHoldsAWholeGenerationAtEveryMoment) {
    // Generation after generation, as players save, in turns of three: an opening by a
    // new process that knows nothing of how the file was left, with one commit; then an
    // opening by the process that closed it, with two.
    CachedDisk disk;
    const VerFile file{&cached_ops, &disk, 0};
    for (int g = 1; g <= GENERATIONS; ++g) {
        if (g % 3 != 0) {
            if (g % 3 == 1) {
                ASSERT_EQ(rm_init(), 0);
            }
            ASSERT_EQ(rm_open_on_file(file, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1, 0), 0);
        }
        State want = generation(g), before = generation(g - 1);
        for (auto& [n, data] : before)
            if (!want.count(n)) {
                ASSERT_EQ(rm_write_record(rm_id(23, n), nullptr, 0), 0);
            }
        for (auto& [n, data] : want) {
            MemHandle b = mem_alloc_copy(data.data(), static_cast<uint32_t>(data.size()));
            ASSERT_EQ(rm_write_record(rm_id(23, n), b, static_cast<int32_t>(data.size())), 0);
            rm_release_record(rm_id(23, n), 0);
        }
        disk.committing = g;
        ASSERT_EQ(rm_commit_file(23), 0);
        if (g == GENERATIONS || g % 3 != 2) rm_close_file(23);
    }
    ASSERT_GE(disk.cuts.size(), 100u);
    std::mt19937 random(33);
    for (size_t at = 0; at < disk.cuts.size(); ++at) {
        const PowerCut& cut = disk.cuts[at];
        // Nothing written back, everything, the header's sector alone or all but it, and
        // choices at random.
        std::vector<Pick> picks = {[](int64_t, size_t) { return size_t{0}; },
                                   [](int64_t, size_t n) { return n - 1; },
                                   [](int64_t sector, size_t n) { return sector == 0 ? n - 1 : 0; },
                                   [](int64_t sector, size_t n) { return sector == 0 ? 0 : n - 1; }};
        for (int k = 0; k < 30; ++k)
            picks.push_back([&](int64_t, size_t n) { return static_cast<size_t>(random() % n); });
        for (size_t p = 0; p < picks.size(); ++p) {
            std::vector<uint8_t> image = after_cut(cut, picks[p]);
            int32_t rc = rm_open_memory(&image, 23, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1);
            ASSERT_EQ(rc, 0) << "cut " << at << ", choice " << p;
            State got = read_open_slot(&rc);
            ASSERT_EQ(rc, 0) << "cut " << at << ", choice " << p;
            bool whole = false;
            for (int g = cut.oldest; g <= cut.newest; ++g) whole = whole || got == generation(g);
            EXPECT_TRUE(whole) << "cut " << at << ", choice " << p << ": not one of generations " << cut.oldest
                               << " to " << cut.newest;
        }
    }
}

} // namespace
