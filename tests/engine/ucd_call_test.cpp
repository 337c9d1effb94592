// User-code calls made by the interpreter over the live variable store: the calls of a
// loop, which go straight from the interpreter to the function found and bound once, give
// what single calls give; what a call found stays right once the libraries are freed or a
// library is gone.
#include "exec_fixture.h"

#include "base/mem.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_run.h"
#include "expr/ucd.h"
#include "expr/varstore.h"
#include "platform/kernel/drives.h"
#include "support/test_paths.h"
#include "support/test_support.h"

#include <filesystem>
#include <vector>

using namespace engine_test;

namespace {

std::vector<int64_t> shown;

int record_message(int, const AprintfArg* args, int) {
    shown.push_back(args[0].number);
    return 1;
}

class UcdCallTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        shown.clear();
        const UcdHooks hooks{nullptr, record_message};
        ucd_set_hooks(&hooks);
    }
    void TearDown() override {
        ucd_free_libraries();
        ucd_set_hooks(nullptr);
        ExecTest::TearDown();
    }
    // Opens a piece with the variables x, y, z, n and s and the functions of the tests'
    // library in `library`.
    void open_with(const std::string& library) {
        std::string dll;
        for (char c : win::windows_from_posix(library)) dll += c == '\\' ? std::string("\\\\") : std::string(1, c);
        const std::string functions = R"([{"name": "Add", "entry": "Add", "signature": "LLL", "dll": ")" + dll +
                                      R"("}, {"name": "AsI", "entry": "Echo", "signature": "IL", "dll": ")" + dll +
                                      R"("}, {"name": "AsB", "entry": "Echo", "signature": "BL", "dll": ")" + dll +
                                      R"("}, {"name": "Upper", "entry": "Upper", "signature": "SS", "dll": ")" + dll +
                                      R"("}, {"name": "Twice", "entry": "Twice", "signature": "DD", "dll": ")" + dll + R"("}])";
        open(R"({"variables": [{"name": "x", "value": 0}, {"name": "y", "value": 0}, {"name": "z", "value": 0},
                 {"name": "n", "value": 0}, {"name": "s", "value": ""}], "functions": )" +
             functions + R"(, "root": {"type": "map", "children": [{"type": "calc", "title": "C"}]}})");
    }
    // The compiled statements, or null when they do not compile; with `letters`, the
    // user-code functions are compiled as if they took arguments of those kinds (code kept
    // from a library that has changed since).
    MemHandle compile(const std::string& source, const char* letters = nullptr) {
        const ExprHost* outer = &ev_host();
        ExprHost host = *outer;
        static const char* compiled_letters;
        compiled_letters = letters;
        if (letters)
            host.function_signature = [](uint32_t, int16_t, FunctionSignature* out) {
                *out = FunctionSignature{compiled_letters, 2, 1, 1};
                return 1;
            };
        ev_set_host(&host);
        MemHandle block = nullptr;
        int32_t size = 0, position = 0, length = 0;
        const int error = ev_compile_text(nd_id(1, 1), source.c_str(), &block, &size, 1, 0, 0, 0, &position, &length);
        ev_set_host(outer);
        return error == 0 ? block : nullptr;
    }
    // Runs the compiled statements; the error code.
    int run_block(MemHandle block) {
        Value result;
        const int error = ev_evaluate_block(nd_id(1, 1), block, &result, 1);
        ev_free_value(&result);
        return error;
    }
    // Compiles and runs the statements; the value of the variable `name` after them as text.
    std::string after(const std::string& source, uint16_t variable) {
        MemHandle block = compile(source);
        EXPECT_NE(block, nullptr) << source;
        if (!block) return "(does not compile)";
        EXPECT_EQ(run_block(block), 0) << source;
        mem_free(block);
        Value v;
        exvar_get(nd_id(1, 1), 0, variable, &v);
        ev_convert_value(&v, VT_STRING);
        std::string text = ev_lock_text(&v);
        ev_unlock_text(&v);
        ev_free_value(&v);
        return text;
    }
};

constexpr uint16_t N = 4;
constexpr uint16_t S = 5;

TEST_F(UcdCallTest, CallsInALoopGiveWhatSingleCallsGive) {
    open_with(QUILLORA_USERCODE_FIXTURE);
    struct Case {
        const char* source;
        uint16_t variable;
        const char* value;
    };
    const Case cases[] = {
        {"repeat with x := 1 to 5\r\n  n := Add(n, x)\r\nend repeat", N, "15"},
        {"n := 0\r\nrepeat with x := 1 to 3\r\n  n := Add(x, 1)\r\nend repeat", N, "4"},
        // Converted in place: a text and a real become integers.
        {"repeat with x := 1 to 2\r\n  n := Add(\"40\", x)\r\nend repeat", N, "42"},
        {"repeat with x := 1 to 2\r\n  n := Add(x * 1.0, 10)\r\nend repeat", N, "12"},
        // The result narrowed by its letter.
        {"repeat with x := 1 to 2\r\n  n := AsI(131071)\r\nend repeat", N, "-1"},
        {"repeat with x := 1 to 2\r\n  n := AsB(511 + x)\r\nend repeat", N, "1"},
        // Left out (as 0) and one too many (cut off, the library being there).
        {"repeat with x := 1 to 3\r\n  n := Add(x)\r\nend repeat", N, "3"},
        {"repeat with x := 1 to 3\r\n  n := Add(x, 1, 100)\r\nend repeat", N, "4"},
        // A result used in an expression, and one dropped.
        {"n := 0\r\nrepeat with x := 1 to 3\r\n  n := n + Add(x, x) * 2\r\nend repeat", N, "24"},
        {"n := 7\r\nrepeat with x := 1 to 3\r\n  Add(x, 1)\r\nend repeat", N, "7"},
        // Texts and reals take the letters' own ways.
        {"repeat with x := 1 to 3\r\n  s := Upper(\"ab\" ^ x)\r\nend repeat", S, "AB3"},
        {"repeat with x := 1 to 2\r\n  n := Twice(x + 0.25)\r\nend repeat", N, "4.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(after(c.source, c.variable), c.value) << c.source;
    EXPECT_TRUE(shown.empty());
}

TEST_F(UcdCallTest, AFunctionFoundOnceIsFoundAgainOnceTheLibrariesAreFreed) {
    const std::string dir = test_support::temp_dir("ucd-call-freed");
    std::filesystem::copy_file(QUILLORA_USERCODE_FIXTURE, dir + "/usercode.ucd",
                               std::filesystem::copy_options::overwrite_existing);
    open_with(dir + "/usercode.ucd");
    MemHandle call = compile("n := Add(n, 1)");
    MemHandle too_many = compile("n := Add(n, 1, 1)", "LLL");
    ASSERT_NE(call, nullptr);
    ASSERT_NE(too_many, nullptr);
    EXPECT_EQ(run_block(call), 0);
    EXPECT_EQ(calc_value("n"), 1);
    ucd_free_libraries();
    EXPECT_EQ(run_block(call), 0);
    EXPECT_EQ(calc_value("n"), 2);
    EXPECT_TRUE(shown.empty());

    // Without its file a call of the wrong count is refused though the function is bound,
    // and once the libraries are freed a call of the right count finds no library.
    std::filesystem::rename(dir + "/usercode.ucd", dir + "/moved.ucd");
    calc_set("n", 10);
    EXPECT_EQ(run_block(call), 0);
    EXPECT_EQ(calc_value("n"), 11);
    EXPECT_EQ(run_block(too_many), 0);
    EXPECT_EQ(shown, (std::vector<int64_t>{6}));
    ucd_free_libraries();
    EXPECT_EQ(run_block(call), 0);
    EXPECT_EQ(shown, (std::vector<int64_t>{6, 2}));
    mem_free(call);
    mem_free(too_many);
}

} // namespace
