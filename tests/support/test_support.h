// Helpers shared by the test programs.
#pragma once

#include "support/test_paths.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// Brings the state that every module keeps for the process back to how the process began
// (win::platform_reset_state). Every test program runs it before each test, so that no test
// depends on what ran before it, in whatever order the tests run.
void reset();

// A fresh, empty folder for one test (under the build tree's test-tmp folder).
std::string temp_dir(const std::string& name);

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// A PNG file decoded to 8-bit RGB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // 0x00RRGGBB of one pixel.
    uint32_t at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
    }
    // The first pixel of `colour` in reading order; false (x and y left alone) when none is.
    bool find(uint32_t colour, int* x, int* y) const {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                if (at(column, row) == colour) {
                    *x = column;
                    *y = row;
                    return true;
                }
        return false;
    }
};
// False when the file is missing or not a valid PNG.
bool read_png(const std::string& path, Image* image);

// The file fontconfig chooses for an installed family ("" when it has none).
std::string font_file(const std::string& family);
// FreeType's own unsmoothed rendering of characters of a face file at an em size in
// pixels, side by side at their rounded advances from x 0, on a baseline at `ascent`: one
// byte a pixel, 1 for ink. Empty when the face cannot be read or lacks a character.
struct MonoText {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
};
MonoText render_mono(const std::string& file, int em, const std::vector<uint32_t>& characters, int ascent, int height);

struct RunResult {
    int exit_code = -1;  // the exit status, or 128 + signal
    std::string err;     // what the program wrote to stderr
};
// Runs a program with arguments and extra environment variables (NAME=VALUE), waiting at
// most `timeout_ms`; stdout is discarded. `after_start` runs while the program runs
// (given its process id), for tests that signal it. The bound is one no load comes near
// (ten minutes): the player's own guards end a run that waits for nothing or computes
// for ever, and a slow machine must not make a sound run fail.
constexpr int run_bound_ms = 600000;
RunResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                int timeout_ms = run_bound_ms, void (*after_start)(int pid) = nullptr);

// What a shell command prints on its standard output (empty when it cannot be run).
std::string command_output(const std::string& command);

// The player built with the tests.
std::string player_path();

// The "records" and "header_words" entries of a piece description (without braces) that
// give node chunk 0 a record of word signatures of its own: each node number's item as
// given, bytes that the builder would not make (a damaged signature).
std::string signature_chunk(const std::map<int, std::vector<uint8_t>>& items);

} // namespace test_support
