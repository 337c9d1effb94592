// One-file pieces: the builder's command writes a copy of the player with a piece
// appended, which runs that piece when started without an argument; a piece appended
// without its offsets written for its place is refused as damaged.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

std::string builder_path() { return std::string(QUILLORA_BINARY_DIR) + "/quillora-build"; }

// A piece whose stage shows a square of `colour` at its origin and waits for a key.
std::string marked_piece(const std::string& colour) {
    return R"({"root": {"type": "map", "title": "Kiosk", "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": ")" + colour + R"("}, {"rect": [0, 0, 10, 10]}]}},
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

// Runs `program` without a piece name from another folder; answers the result and the
// screenshot it took.
RunResult run_alone(const std::string& dir, const std::string& program, Image* shot) {
    std::filesystem::create_directories(dir + "/elsewhere");
    write_file(dir + "/script.txt", "wait 300\nscreenshot " + dir + "/shot.png\nquit\n");
    const RunResult r = run_program({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir + "/elsewhere", program, "--headless",
                                     "--script", dir + "/script.txt"},
                                    {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell"});
    if (shot) read_png(dir + "/shot.png", shot);
    return r;
}

RunResult build_kiosk(const std::string& description, const std::string& player, const std::string& out) {
    return run_program({builder_path(), description, "-o", out, "--player", player}, {});
}

TEST(OneFilePiece, TheBuildersCommandWritesAPlayerThatRunsItsPieceAlone) {
    const std::string dir = temp_dir("e2e-kiosk");
    write_file(dir + "/kiosk.json", marked_piece("#804020"));
    const RunResult built = build_kiosk(dir + "/kiosk.json", player_path(), dir + "/kiosk");
    ASSERT_EQ(built.exit_code, 0) << built.err;
    struct stat st {};
    ASSERT_EQ(stat((dir + "/kiosk").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);

    Image shot;
    const RunResult r = run_alone(dir, dir + "/kiosk", &shot);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open appended piece"), 0) << r.err;
    EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
    int x = -1, y = -1;
    EXPECT_TRUE(shot.find(0x804020, &x, &y)) << r.err;
}

TEST(OneFilePiece, APlayerThatCarriesAPieceGetsTheNewPieceInstead) {
    const std::string dir = temp_dir("e2e-kiosk-again");
    write_file(dir + "/first.json", marked_piece("#804020"));
    write_file(dir + "/second.json", marked_piece("#208040"));
    ASSERT_EQ(build_kiosk(dir + "/first.json", player_path(), dir + "/first").exit_code, 0);
    const RunResult built = build_kiosk(dir + "/second.json", dir + "/first", dir + "/second");
    ASSERT_EQ(built.exit_code, 0) << built.err;
    // The old piece was cut off: the copy is as long as the first one give or take the piece.
    EXPECT_EQ(std::filesystem::file_size(dir + "/second"), std::filesystem::file_size(dir + "/first"));

    Image shot;
    const RunResult r = run_alone(dir, dir + "/second", &shot);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int x = -1, y = -1;
    EXPECT_TRUE(shot.find(0x208040, &x, &y)) << r.err;
    EXPECT_FALSE(shot.find(0x804020, &x, &y)) << r.err;
}

TEST(OneFilePiece, ALibraryIsNotAppended) {
    const std::string dir = temp_dir("e2e-kiosk-library");
    write_file(dir + "/art.json", R"({"kind": "library"})");
    const RunResult built = build_kiosk(dir + "/art.json", player_path(), dir + "/art");
    EXPECT_EQ(built.exit_code, 1);
    EXPECT_NE(built.err.find("a library cannot be appended"), std::string::npos) << built.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/art"));
}

// A copy of the player followed by `tail` and a trailer that names `base`.
std::string appended_by_hand(const std::string& path, const std::string& tail, uint32_t base) {
    std::string bytes = read_file(player_path()) + tail + "QLPIECE1";
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((base >> (8 * i)) & 0xFF);
    write_file(path, bytes);
    chmod(path.c_str(), 0755);
    return path;
}

TEST(OneFilePiece, APieceAppendedWithoutItsOffsetsWrittenForItsPlaceIsRefused) {
    const std::string dir = temp_dir("e2e-kiosk-by-hand");
    const std::string piece = read_file(make_piece(dir + "/intro.qpp", marked_piece("#804020")));
    const uint32_t program = static_cast<uint32_t>(std::filesystem::file_size(player_path()));
    struct Case {
        const char* name;
        uint32_t base;
    } cases[] = {
        {"the piece's own offsets, from its start", program},
        {"a base inside the program's headers", 16},
        {"a base past the trailer", program + static_cast<uint32_t>(piece.size()) + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kiosk = appended_by_hand(dir + "/kiosk", piece, c.base);
        Image shot;
        const RunResult r = run_alone(dir, kiosk, &shot);
        const std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_GE(index_of(t, "open appended piece"), 0) << r.err;
        EXPECT_NE(r.err.find("file is damaged or not a Quillora file"), std::string::npos) << r.err;
        EXPECT_LT(index_of(t, "open piece: done"), 0) << r.err;
    }
}

} // namespace
