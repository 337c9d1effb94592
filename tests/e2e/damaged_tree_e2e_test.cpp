// Pieces whose icon tree loops, each made by the builder and then changed in one link of
// one node: the piece is refused as a damaged file with the opener's message, the player
// ends with the code of a piece that cannot be opened, and the records of the session
// before are kept as they were; SIGTERM ends it in order at each step of the refusal,
// headless and in a window.
#include "desktop_window.h"
#include "e2e_support.h"

#include "base/bytes.h"
#include "store/nd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Keeps user records and preloads the Map Unit at its end. Node 7 is a Map holding
// node 8; 9 and 10 follow 7 under the root.
const char* const tree_piece = R"json({"variables": [{"name": "n", "value": 0}], "root": {"type": "map", "title": "Intro",
  "selectors": [{"selector": 33555208, "value": 1}], "children": [
    {"type": "map", "title": "Unit", "number": 7, "children": [{"type": "display", "title": "Welcome", "number": 8}]},
    {"type": "display", "title": "Two", "number": 9},
    {"type": "calc", "title": "Three", "number": 10, "calc": ["n := Preload(IconID@\"Unit\")"]}]}})json";

// Offsets of a node's links in its stored record.
constexpr uint32_t kParent = 4, kNext = 6, kFirstChild = 8;

struct LoopKind {
    const char* what;
    uint16_t node;
    uint32_t offset;
    uint16_t value;
};
const LoopKind kLoops[] = {
    {"a node its own first child", 7, kFirstChild, 7},
    {"a first child that is its parent", 7, kFirstChild, 1},
    {"a node its own next sibling", 9, kNext, 9},
    {"three siblings in a ring", 10, kNext, 7},
    {"parents that lead round", 7, kParent, 8},
};

// The piece's records with one 16-bit word of one node's record changed: the node's
// chunk is found through the world header (record 1), its record through the chunk's
// table of offsets.
std::vector<uint8_t> patched_piece(const LoopKind& loop) {
    std::vector<builder::Record> records = piece_records(tree_piece);
    uint16_t chunk = 0;
    for (const builder::Record& r : records)
        if (r.number == 1) chunk = get_le16(r.data.data() + 2 * ndh_node_chunk(loop.node / ND_CHUNK_NODES));
    for (builder::Record& r : records) {
        if (r.number != chunk || chunk == 0) continue;
        const uint32_t at = get_le16(r.data.data() + 2 * (loop.node % ND_CHUNK_NODES)) + loop.offset;
        EXPECT_LE(at + 2, r.data.size());
        if (at + 2 <= r.data.size()) put_le16(r.data.data() + at, loop.value);
    }
    EXPECT_NE(chunk, 0);
    return builder::write_record_file(records, {});
}

std::string damaged_message(const std::string& piece) {
    return "message 15: The file \"" + piece +
           "\" cannot be opened because the following error has occurred: file is damaged or not a Quillora file.";
}

// A folder with its own drive C: where the sound piece ran once and quit, keeping its
// records; then the piece is damaged in place. Answers the folder; the records file's
// bytes go to *records.
std::string after_a_good_session(const std::string& name, const LoopKind& loop, std::string* records) {
    const std::string dir = temp_dir(name);
    const std::string piece = make_piece(dir + "/intro.qpp", tree_piece);
    RunResult first = run_script(dir, "wait 200\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    *records = read_file(user_records_file(dir + "/drive_c"));
    EXPECT_FALSE(records->empty()) << first.err;
    write_bytes(piece, patched_piece(loop));
    return dir;
}

TEST(PlayerDamagedTree, APieceWhoseTreeLoopsIsRefusedAsDamagedAndItsRecordsAreKept) {
    for (const LoopKind& loop : kLoops) {
        SCOPED_TRACE(loop.what);
        std::string records;
        const std::string dir = after_a_good_session("e2e-tree-loop", loop, &records);
        const std::string piece = dir + "/intro.qpp";
        RunResult r = run_script(dir, "wait 200\nkey Enter\nwait 200\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        EXPECT_EQ(r.exit_code, 3) << r.err;
        const std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_GE(index_of(t, damaged_message(piece)), 0) << r.err;
        EXPECT_EQ(index_of(t, "open piece: start the run"), -1) << r.err;
        EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
        EXPECT_TRUE(read_file(user_records_file(dir + "/drive_c")) == records) << "the records of the session before changed";
    }
}

// The player stops itself after the line of QUILLORA_TRACE_STOP; the signal is pending
// when it goes on, so it arrives at that very moment.
void terminate_when_stopped(int pid) {
    wait_for_event(pid, [&] { return stopped(pid); });
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
}

TEST(PlayerDamagedTree, SigtermWhileADamagedTreeIsRefusedEndsThePlayerInOrder) {
    for (const LoopKind& loop : kLoops) {
        for (const char* line : {"[shell] open piece intro.qpp", "[shell] message 15: "}) {
            SCOPED_TRACE(std::string(loop.what) + ", after " + line);
            std::string records;
            const std::string dir = after_a_good_session("e2e-tree-loop-signal", loop, &records);
            write_file(dir + "/script.txt", "wait 60000\n");
            RunResult r = run_program({player_path(), "--headless", "--script", dir + "/script.txt", dir + "/intro.qpp"},
                                      {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell",
                                       std::string("QUILLORA_TRACE_STOP=") + line},
                                      run_bound_ms, terminate_when_stopped);
            EXPECT_EQ(r.exit_code, 3) << r.err;  // the piece did not open
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            EXPECT_EQ(count(trace_lines(r.err, "shell"), "shutdown done"), 1u) << r.err;
            EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
            EXPECT_TRUE(read_file(user_records_file(dir + "/drive_c")) == records) << "the records of the session before changed";
        }
    }
}

using PlayerDamagedTreeInAWindow = Desktop;

TEST_F(PlayerDamagedTreeInAWindow, SigtermWhileTheMessageIsUpEndsThePlayerInOrder) {
    for (const LoopKind& loop : kLoops) {
        SCOPED_TRACE(loop.what);
        std::string records;
        const std::string dir = after_a_good_session("e2e-tree-loop-window-signal", loop, &records);
        std::vector<std::string> environment = env(dir);
        environment.push_back("QUILLORA_TRACE_STOP=[shell] message 15: ");
        RunResult r = run_program({player_path(), dir + "/intro.qpp"}, environment, run_bound_ms, terminate_when_stopped);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        const std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_GE(index_of(t, damaged_message(dir + "/intro.qpp")), 0) << r.err;
        EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
        EXPECT_TRUE(read_file(user_records_file(dir + "/drive_c")) == records) << "the records of the session before changed";
    }
}

} // namespace
