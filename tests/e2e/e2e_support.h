// Helpers of the whole-player tests: pieces made by the builder, scripts and traces.
#pragma once

#include "builder/piece.h"
#include "builder/recfile.h"
#include "builder/world.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "platform/kernel/drives.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {

// A script that takes screenshot i, DIR/shotI.png, at each virtual time (ms from the start).
inline std::string timed_screenshots(const std::string& dir, const std::vector<int>& times) {
    std::string script;
    int now = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        script += "wait " + std::to_string(times[i] - now) + "\nscreenshot " + dir + "/shot" + std::to_string(i) + ".png\n";
        now = times[i];
    }
    return script;
}

// The screenshots that script took, in order; one missing fails the test (with the run's
// stderr) and stands as an empty image.
inline std::vector<test_support::Image> read_timed_screenshots(const std::string& dir, size_t count, const std::string& err) {
    std::vector<test_support::Image> shots;
    for (size_t i = 0; i < count; ++i) {
        test_support::Image image;
        EXPECT_TRUE(test_support::read_png(dir + "/shot" + std::to_string(i) + ".png", &image)) << err;
        shots.push_back(image);
    }
    return shots;
}

// A small piece: a map with one display.
inline const char* simple_piece = R"({"root": {"type": "map", "title": "Intro", "children": [
    {"type": "display", "title": "Welcome"}]}})";

inline std::vector<builder::Record> piece_records(const std::string& json) {
    builder::PieceDescription d;
    std::string error;
    std::vector<builder::Record> records;
    EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
    EXPECT_TRUE(builder::build_world_records(d, &records, &error)) << error;
    return records;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the piece (or library) a description describes; answers its path.
inline std::string make_piece(const std::string& path, const std::string& json = simple_piece) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
    EXPECT_TRUE(builder::build_world_file(d, &file, &error)) << error;
    write_bytes(path, file);
    return path;
}

// The lines of one trace channel, without their "[channel] " prefix.
inline std::vector<std::string> trace_lines(const std::string& err, const std::string& channel) {
    std::vector<std::string> out;
    std::string prefix = "[" + channel + "] ";
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return out;
}

inline size_t count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == text;
    return n;
}

// Index of the first line equal to text, or -1.
inline long index_of(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return static_cast<long>(i);
    return -1;
}

// The user records file of the piece intro.qpp under a drive C: folder.
inline std::string user_records_file(const std::string& drive_c) {
    const std::string dir = drive_c + "/WINDOWS/Q3W_DATA/";
    return std::filesystem::exists(dir + "INTRO.REC") ? dir + "INTRO.REC" : dir + "intro.rec";
}

// Module 2's session count in the user records file, read with the player's own record
// manager; -1 when the file or the block cannot be read.
inline int session_count(const std::string& drive_c) {
    setenv("QUILLORA_DRIVE_C", drive_c.c_str(), 1);
    win::drives_reset();
    fsp_manager_create();
    fs_init();
    rm_init();
    int sessions = -1;
    Fsp spec = nullptr;
    if (fsp_new_from_path("C:\\WINDOWS\\Q3W_DATA\\intro.rec", &spec) == 0 &&
        rm_open_file(spec, EXREC_SLOT, 0, ver_header_callback, VER_MAGIC_RECORDS, 0) == 0) {
        uint8_t block[EXPERM_BLOCK_SIZE];
        if (fg_get_block(rm_id(EXREC_SLOT, 1), 2, block, sizeof block) == static_cast<uint32_t>(EXPERM_BLOCK_SIZE)) {
            SessionStats stats{};
            experm_decode(block, &stats);
            sessions = stats.sessions;
        }
        rm_close_file(EXREC_SLOT);
    }
    fsp_free(spec);
    rm_close_all();
    fs_shutdown();
    fsp_manager_destroy();
    unsetenv("QUILLORA_DRIVE_C");
    win::drives_reset();
    return sessions;
}

// Runs the player headless with a script in `dir` and the shell trace on.
inline test_support::RunResult run_script(const std::string& dir, const std::string& script,
                                          std::vector<std::string> extra_args = {}, std::vector<std::string> env = {},
                                          const std::string& channels = "shell") {
    std::string path = dir + "/script.txt";
    test_support::write_file(path, script);
    std::vector<std::string> args{test_support::player_path(), "--headless", "--script", path};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    env.push_back("QUILLORA_TRACE=" + channels);
    return test_support::run_program(args, env);
}

} // namespace e2e
