/*
 * Shared helpers for the tests: scratch folders, file and PNG reading, child processes, font
 * lookup, one-bit text rendering and JSON for signature records. Part of it runs before main:
 * static initializers register two GoogleTest listeners and set the drive C variable. Each folder
 * from temp_dir goes into one list, which a listener walks when the program ends. run_program
 * builds on temp_dir and read_file to hand back what a child wrote to stderr.
 */
#include "support/test_support.h"

#include "platform/platform.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {
// The folders a test program made: removed when all its tests passed, so that a full run
// leaves only the folders of failed tests to look at.
std::vector<std::filesystem::path>& made_dirs() {
    // Built on first use, so it is ready even if another static initializer asks for a folder.
    static std::vector<std::filesystem::path> dirs;
    return dirs;
}

// One failed test keeps the folders of the passed ones too. The error_code overload stops a folder
// that cannot be removed from throwing at the end of the run.
class RemoveFoldersOfPassedRuns : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override {
        if (!unit_test.Passed()) return;
        std::error_code ignored;
        for (const std::filesystem::path& dir : made_dirs()) std::filesystem::remove_all(dir, ignored);
    }
};

// Before each test, before its fixture is made: the modules' state as the process began.
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
};

// The variable exists only for its initializer, which runs before main. GoogleTest owns the
// appended listeners and deletes them itself.
[[maybe_unused]] const bool listener_added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveFoldersOfPassedRuns);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return true;
}();
} // namespace

void reset() { win::platform_reset_state(); }

// The process id keeps test programs running side by side apart: "run" in process 4242 becomes
// run-4242. A second call with the same name in one process returns the same path, emptied, so
// files from the first call are gone.
std::string temp_dir(const std::string& name) {
    const char* base = std::getenv("QUILLORA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp/quillora-test") /
                                (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    made_dirs().push_back(dir);
    return dir.string();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns false with the image untouched when the header cannot be read. The format set between
// the two libpng calls makes it convert any PNG to three bytes per pixel, and the row stride of 0
// means rows without padding.
bool read_png(const std::string& path, Image* image) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(img.width);
    image->height = static_cast<int>(img.height);
    image->rgb.resize(PNG_IMAGE_SIZE(img));
    bool ok = png_image_finish_read(&img, nullptr, image->rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// The child's stderr goes to a file, not a pipe, so it cannot block on a full pipe while the
// parent only polls. Its stdout is discarded. args[0] must be a path, since execv does not search
// PATH.
RunResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env, int timeout_ms,
                void (*after_start)(int pid)) {
    RunResult result;
    std::string err_path = temp_dir("run") + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        FILE* err = std::fopen(err_path.c_str(), "w");
        if (err) dup2(fileno(err), 2);
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test program, which would otherwise run or be written twice.
        _exit(127);
    }
    // The child may not have reached execv yet, and time spent here does not count towards the
    // timeout.
    if (after_start) after_start(pid);
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills in status, so a timeout gives exit code 128 + 9 =
            // 137.
            waitpid(pid, &status, 0);
            result.err = "timed out\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Appended, so that the timeout note stays ahead of the child's own output.
    result.err += read_file(err_path);
    return result;
}

std::string player_path() { return QUILLORA_PLAYER; }

// Returns JSON members without the enclosing braces, which the caller adds. Keys are slots 0 to
// 255.
std::string signature_chunk(const std::map<int, std::vector<uint8_t>>& items) {
    // 257 little-endian offsets, one per node slot and one more, then the items.
    constexpr int slots = 256;
    std::vector<uint8_t> record(4 * (slots + 1), 0);
    std::vector<uint8_t> body;
    for (int slot = 0; slot <= slots; ++slot) {
        // Taken before the slot's item is appended, so an empty slot shares its offset with the
        // next and has length zero. With one 100-byte item in slot 8, offsets 0 to 8 are 1028 and
        // offsets 9 to 256 are 1128.
        const uint32_t at = static_cast<uint32_t>(record.size() + body.size());
        for (int i = 0; i < 4; ++i) record[4 * slot + i] = static_cast<uint8_t>(at >> (8 * i));
        if (auto item = items.find(slot); item != items.end()) body.insert(body.end(), item->second.begin(), item->second.end());
    }
    record.insert(record.end(), body.begin(), body.end());
    std::string bytes;
    for (const uint8_t b : record) bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
    // Header word 96 names the signatures of node chunk 0.
    return R"("records": [{"number": 900, "bytes": [)" + bytes + R"(]}], "header_words": {"96": 900})";
}

// Fontconfig answers with its nearest font even when the family is not installed, so the name
// found must equal the one asked for; otherwise the path is empty. The strings belong to the match
// and are copied before it is destroyed.
std::string font_file(const std::string& family) {
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* found = nullptr;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
        family == reinterpret_cast<char*>(found) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The baseline lies at row `ascent`: with ascent 12, a glyph whose top is 9 above it starts at row
// 3. If the font fails to load or one character has no glyph, the result stays empty.
MonoText render_mono(const std::string& file, int em, const std::vector<uint32_t>& characters, int ascent, int height) {
    MonoText out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return out;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0) {
        struct Placed {
            int x, y, w, h;
            std::vector<uint8_t> bits;
        };
        // Glyphs are kept until the last advance is known, because the width of the bitmap is the
        // final pen position.
        std::vector<Placed> placed;
        int pen = 0;
        bool all = true;
        for (uint32_t c : characters) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
                all = false;
                break;
            }
            const FT_GlyphSlot g = face->glyph;
            Placed p{pen + g->bitmap_left, ascent - g->bitmap_top, static_cast<int>(g->bitmap.width),
                     static_cast<int>(g->bitmap.rows), {}};
            // Mono bitmaps hold eight pixels per byte, highest bit first: x = 10 is byte 1,
            // shifted right by 5.
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) p.bits.push_back((g->bitmap.buffer[y * g->bitmap.pitch + (x >> 3)] >> (7 - (x & 7))) & 1);
            placed.push_back(std::move(p));
            // Advances are in 64ths of a pixel; adding 32 rounds to the nearest: 470 gives 7, 490
            // gives 8.
            pen += static_cast<int>((g->advance.x + 32) >> 6);
        }
        if (all) {
            out.width = pen;
            out.height = height;
            out.ink.assign(static_cast<size_t>(pen) * height, 0);
            // Ink outside the pen width or the height is clipped, and overlapping glyphs merge.
            for (const Placed& p : placed)
                for (int y = 0; y < p.h; ++y)
                    for (int x = 0; x < p.w; ++x)
                        if (p.bits[static_cast<size_t>(y) * p.w + x] && p.x + x >= 0 && p.x + x < pen && p.y + y >= 0 &&
                            p.y + y < height)
                            out.ink[static_cast<size_t>(p.y + y) * pen + p.x + x] = 1;
        }
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

} // namespace test_support

namespace {
// Tests never touch the user's own drive C: it lives in the build tree's test folder.
struct TestDriveC {
    TestDriveC() {
        const char* base = std::getenv("QUILLORA_TEST_TMP");
        std::string dir = std::string(base ? base : "/tmp/quillora-test") + "/drive_c";
        // The final 0 keeps a value already set in the environment. Programs started by
        // run_program inherit the variable.
        setenv("QUILLORA_DRIVE_C", dir.c_str(), 0);
    }
} test_drive_c;
} // namespace

// The font matcher keeps caches of its own to the end of the process, and the C library's
// newlocale does not free the search path it builds when LOCPATH is set (as tests of the
// host locale's paper set it); the message bus library SDL uses as its video starts
// loses a buffer of its own when there is no session bus to reach.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its C name; each line suppresses leaks whose stack
    // matches the pattern.
    return "leak:libfontconfig.so\nleak:__argz_add_sep\nleak:libdbus-1.so\n";
}
