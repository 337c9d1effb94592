// User-code functions end to end: a piece declares functions of the tests' user-code
// library (tests/fixtures/outside), its calculations call them and keep the results in
// variables, which the user records file holds after the run. Failures are message 115,
// which a headless run also writes to stderr.
#include "e2e_support.h"
#include "user_values.h"

#include "base/mem.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace test_support;
using namespace e2e;

namespace {

struct UserFunction {
    const char* name;
    const char* entry;      // "" none stored
    const char* signature;  // "" none stored
    const char* dll;        // "" no file
};

// The libraries are named by their Windows paths in `dir`, where the builder (which
// compiles the calls) and the player both find them.
std::string functions_json(const std::vector<UserFunction>& functions, const std::string& dir) {
    std::string out = "[";
    for (const UserFunction& f : functions) {
        if (out.size() > 1) out += ",";
        out += std::string("{\"name\": \"") + f.name + "\"";
        if (*f.entry) out += std::string(", \"entry\": \"") + f.entry + "\"";
        if (*f.signature) out += std::string(", \"signature\": \"") + f.signature + "\"";
        if (*f.dll) {
            std::string path;
            for (char c : win::windows_from_posix(dir + "/" + f.dll)) path += c == '\\' ? std::string("\\\\") : std::string(1, c);
            out += ", \"dll\": \"" + path + "\"";
        }
        out += "}";
    }
    return out + "]";
}

// A piece that keeps its user records, whose calculation icons run the calls in turn,
// one a calculation, the result of call n going to variable n ("v1", "v2" ...).
// A call given as compiled code ("hex:...") goes into the icon's group as it is.
std::string usercode_json(const std::vector<UserFunction>& functions, const std::vector<std::string>& calls,
                       const std::string& dir) {
    std::string children, variables;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string escaped;
        for (char c : calls[i]) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        const std::string n = std::to_string(i + 1);
        const std::string calc = calls[i].rfind("hex:", 0) == 0
                                     ? "\"word_flags\": 1, \"group\": [{\"tag\": 1001, \"hex\": \"" + calls[i].substr(4) + "\"}]"
                                     : "\"calc\": \"v" + n + " := " + escaped + "\"";
        children += (i ? "," : "") + std::string("{\"type\": \"calc\", \"title\": \"Call ") + n + "\", " + calc + "}";
        variables += (i ? "," : "") + std::string("{\"name\": \"v") + n + "\", \"value\": \"unset\"}";
    }
    return "{\"variables\": [" + variables + "], \"functions\": " + functions_json(functions, dir) +
           ", \"root\": {\"type\": \"map\", \"title\": \"Intro\", \"selectors\": [{\"selector\": 33555208, \"value\": 1}],"
           " \"children\": [" + children + "]}}";
}

// The piece's folder with the fixture libraries beside it: usercode.ucd, retry.u32 (found
// for a missing retry.ucd) and a Windows executable named old.ucd.
std::string folder_with_libraries(const std::string& name) {
    const std::string dir = temp_dir(name);
    namespace fs = std::filesystem;
    fs::copy_file(QUILLORA_USERCODE_FIXTURE, dir + "/usercode.ucd", fs::copy_options::overwrite_existing);
    fs::copy_file(QUILLORA_RETRY_FIXTURE, dir + "/retry.u32", fs::copy_options::overwrite_existing);
    write_file(dir + "/old.ucd", std::string("MZ\x90\0", 4) + std::string(60, '\0'));
    write_file(dir + "/bad.dll", "not a library");
    return dir;
}

std::vector<std::string> usercode_messages(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("quillora-player: ", 0) == 0) out.push_back(line.substr(17));
    return out;
}

// "vN := F(...)" compiled as if F were function `id` with the compiler's argument
// letters given, whatever the piece declares: code that a piece keeps from a library
// that has changed since it was compiled. As a call of piece_json.
int16_t compiled_id = 0;
uint32_t compiled_ref = 0;
const char* compiled_letters = "";

std::string compiled_call(const std::string& source, int16_t id, uint16_t variable, const char* letters) {
    compiled_id = id;
    compiled_ref = static_cast<uint32_t>(variable) << 16;
    compiled_letters = letters;
    const ExprHost* outer = &ev_host();
    ExprHost host = *outer;
    host.lookup_function = [](uint32_t, const char*, int16_t* out) {
        *out = compiled_id;
        return 0;
    };
    host.function_signature = [](uint32_t, int16_t, FunctionSignature* out) {
        *out = FunctionSignature{compiled_letters, 2, 1, 1};
        return 1;
    };
    host.resolve_variable = [](uint32_t, const char*, const char*, uint32_t* ref) {
        *ref = compiled_ref;
        return 0;
    };
    host.is_assignable = [](uint32_t) { return 1; };
    ev_set_host(&host);
    MemHandle block = nullptr;
    int32_t size = 0, position = 0, length = 0;
    const int error = ev_compile_text(0x00010010, source.c_str(), &block, &size, 1, 0, 0, 0, &position, &length);
    ev_set_host(outer);
    std::string hex = "hex:";
    if (error != 0) return hex;
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    char digits[3];
    for (int32_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        hex += digits;
    }
    win::GlobalUnlock(block);
    mem_free(block);
    return hex;
}

const std::vector<UserFunction> library_functions = {
    {"AsI", "Echo", "IL", "usercode.ucd"},       {"AsB", "Echo", "BL", "usercode.ucd"},
    {"AsC", "Echo", "CL", "usercode.ucd"},       {"AsW", "Echo", "WL", "usercode.ucd"},
    {"ByteOf", "Echo", "LB", "usercode.ucd"},    {"CharOf", "Echo", "LC", "usercode.ucd"},
    {"WideI", "Wide", "IV", "usercode.ucd"},     {"WideL", "Wide", "LV", "usercode.ucd"},
    {"EchoF", "EchoF", "FF", "usercode.ucd"},    {"Twice", "Twice", "DD", "usercode.ucd"},
    {"HighHalf", "HighHalf", "LP", "usercode.ucd"}, {"TextLength", "TextLength", "LP", "usercode.ucd"},
    {"Upper", "Upper", "SS", "usercode.ucd"},    {"Nothing", "Nothing", "VV", "usercode.ucd"},
    {"NothingCalls", "NothingCalls", "LV", "usercode.ucd"}, {"WithBlock", "WithBlock", "LAL", "usercode.ucd"},
    {"NumberAndText", "NumberAndText", "LLS", "usercode.ucd"}, {"Add", "Add", "LLL", "usercode.ucd"},
    {"Times", "@5", "LLL", "usercode.ucd"},      {"Square", "", "", "usercode.ucd"},
    {"Retried", "Retried", "LV", "retry.ucd"},
};

} // namespace

TEST(PlayerUserCode, ArgumentsAndResultsFollowTheSignatureLetters) {
    struct Case {
        const char* call;
        const char* result;
    };
    const Case cases[] = {
        {"AsI(131071)", "-1"},        {"AsB(511)", "255"},        {"AsC(384)", "-128"},
        {"AsW(131071)", "65535"},     {"ByteOf(511)", "255"},     {"CharOf(384)", "-128"},
        {"WideI()", "-1"},            {"WideL()", "131071"},      {"EchoF(0.1) = 0.1", "0"},
        {"EchoF(0.5)", "0.5"},        {"Twice(1.25)", "2.5"},     {"HighHalf(-5)", "-1"},
        {"HighHalf(5)", "0"},         {"TextLength(\"a pointer\")", "9"},
        {"Upper(\"quill\")", "QUILL"}, {"Nothing()", "0"},        {"NothingCalls()", "1"},
        {"WithBlock(41)", "42"},      {"NumberAndText(7)", "7"},  {"Add(1, 2, 3)", "3"},
        {"Times(6, 7)", "42"},        {"Square(12)", "144"},      {"Retried()", "32"},
    };
    std::vector<std::string> calls;
    for (const Case& c : cases) calls.push_back(c.call);
    // The compiler gives a missing argument as 0; code compiled for one argument leaves the
    // S argument to the call, which passes an empty text.
    calls[18] = compiled_call("v19 := NumberAndText(7)", 17, 19, "L");
    const std::string dir = folder_with_libraries("e2e-usercode");
    const std::string piece = make_piece(dir + "/intro.qpp", usercode_json(library_functions, calls, dir));
    RunResult r = run_script(dir, "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", std::size(cases));
    ASSERT_EQ(values.size(), std::size(cases)) << r.err;
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], cases[i].result) << cases[i].call;
    EXPECT_TRUE(usercode_messages(r.err).empty()) << r.err;
}

// A call that leaves the second argument out: the compiler fills it with 0, and the
// function gets the empty value of its letter, 0 for a number and an empty text for S.
// The entries answer the first argument when the second is zero or empty, else -1.
TEST(PlayerUserCode, AnArgumentLeftOutArrivesAsTheEmptyValueOfItsLetter) {
    struct Case {
        char letter;
        const char* entry;
    };
    const Case letters[] = {
        {'B', "ZeroInt"},     {'C', "ZeroInt"},  {'I', "ZeroInt"},    {'L', "ZeroInt"},          {'U', "ZeroInt"},
        {'W', "ZeroInt"},     {'P', "ZeroPointer"}, {'D', "ZeroReal"}, {'F', "ZeroSingle"}, {'S', "NumberAndText"},
    };
    std::vector<std::string> names, signatures;
    for (const Case& c : letters) {
        names.push_back(std::string("Omit") + c.letter);
        signatures.push_back(std::string("LL") + c.letter);
    }
    std::vector<UserFunction> functions;
    std::vector<std::string> calls;
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(letters); ++i) {
        functions.push_back({names[i].c_str(), letters[i].entry, signatures[i].c_str(), "usercode.ucd"});
        calls.push_back(names[i] + "(7)");
        expected.push_back("7");
    }
    // Given, a 0 is a value: for S the text "0"; an empty text is empty.
    calls.push_back("OmitS(7, 0)");
    expected.push_back("-1");
    calls.push_back("OmitS(7, \"\")");
    expected.push_back("7");
    calls.push_back("OmitL(7, 0)");
    expected.push_back("7");
    const std::string dir = folder_with_libraries("e2e-usercode-omitted");
    const std::string piece = make_piece(dir + "/intro.qpp", usercode_json(functions, calls, dir));
    RunResult r = run_script(dir, "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", calls.size()), expected) << r.err;
    EXPECT_TRUE(usercode_messages(r.err).empty()) << r.err;
}

// A library named without a folder: the builder finds it in the current folder for the
// signature and entry its header gives, the player beside the piece; a library that the
// user code loads by a bare name is found in a folder of PATH.
TEST(PlayerUserCode, LibrariesNamedWithoutAFolderAreFoundAsTheSystemFindsThem) {
    const std::string dir = folder_with_libraries("e2e-usercode-bare");
    const std::string path_dir = temp_dir("e2e-usercode-bare-path");
    // Names that lie in none of the programs' folders.
    std::filesystem::rename(dir + "/usercode.ucd", dir + "/bare.ucd");
    std::filesystem::rename(dir + "/retry.u32", path_dir + "/sibling.u32");
    const std::string json = R"json({
      "variables": [{"name": "v1", "value": "unset"}, {"name": "v2", "value": "unset"}, {"name": "v3", "value": "unset"}],
      "functions": [{"name": "Square", "dll": "bare.ucd"},
                    {"name": "CallLibrary", "entry": "CallLibrary", "signature": "LSS", "dll": "bare.ucd"}],
      "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}],
               "children": [{"type": "calc", "title": "Calls", "calc": ["v1 := Square(12)",
                   "v2 := CallLibrary(\"sibling.u32\", \"Retried\")", "v3 := CallLibrary(\"absent.u32\", \"Retried\")"]}]}
    })json";
    char current[win::MAX_PATH + 1];
    win::GetCurrentDirectoryA(sizeof current, current);
    ASSERT_TRUE(win::SetCurrentDirectoryA(win::windows_from_posix(dir).c_str()));
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    win::SetCurrentDirectoryA(current);
    const char* path = std::getenv("PATH");
    RunResult r = run_script(dir, "wait 500\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "PATH=" + path_dir + ":" + (path ? path : "")}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"144", "32", "-1"})) << r.err;
    EXPECT_TRUE(usercode_messages(r.err).empty()) << r.err;
}

TEST(PlayerUserCode, FailuresAreMessage115AndLeaveTheResultEmpty) {
    struct Case {
        UserFunction function;
        const char* call;
        const char* message;  // "" none
    };
    const Case cases[] = {
        // Three arguments for a function of two (the call compiled earlier): without the
        // library nothing is called.
        {{"Lost", "Add", "LLL", "lost.ucd"}, "",
         "Unable to execute a user code function in icon \"Call 1\". Wrong number of parameters."},
        {{"NoEntry", "NoSuchEntry", "LV", "usercode.ucd"}, "NoEntry()",
         "Unable to execute a user code function. There is no entry point named \"NoSuchEntry\" in the DLL."},
        {{"NoOrdinal", "@6", "LV", "usercode.ucd"}, "NoOrdinal()",
         "Unable to execute a user code function. There is no entry point named \"@6\" in the DLL."},
        {{"Old", "Old", "LV", "old.ucd"}, "Old()",
         "This file is not loadable as a native 64 bit dll on this platform (old.ucd)."},
        {{"Missing", "Missing", "LV", "missing.dll"}, "Missing()",
         "Unable to locate a component needed by this file (missing.dll). The file may not run correctly."},
        // A file that is there and does not load: the loader's error code (bad format).
        {{"Bad", "Bad", "LV", "bad.dll"}, "Bad()",
         "Unable to load a component needed by this file (bad.dll). [LoadLibrary reports error 193.]"},
        {{"NoFile", "Add", "LLL", ""}, "NoFile(1, 2)", "Unable to execute a user code function. This file may be damaged."},
        {{"LongText", "LongText", "SV", "usercode.ucd"}, "LongText()",
         "String returned from user code function LongText is too long. It will be truncated to 30000 bytes."},
        {{"ShortText", "ShortText", "SV", "usercode.ucd"}, "ShortText()",
         "String returned from user code function ShortText is not zero-terminated. It will be truncated."},
        {{"MadeUp", "MadeUpHandle", "SV", "usercode.ucd"}, "MadeUp()",
         "Invalid or discarded handle returned from user code function MadeUp. Result ignored."},
        {{"Freed", "FreedHandle", "SV", "usercode.ucd"}, "Freed()",
         "Invalid or discarded handle returned from user code function Freed. Result ignored."},
    };
    const std::string results_expected[] = {"", "", "", "", "", "", "", std::string(30000, 'x'), "xxxx", "", ""};
    std::vector<UserFunction> functions;
    std::vector<std::string> calls;
    std::string script;
    for (const Case& c : cases) {
        functions.push_back(c.function);
        calls.push_back(*c.call ? c.call : compiled_call("v1 := Lost(1, 2, 3)", 1, 1, "LLL"));
        script += "key Enter\n";
    }
    const std::string dir = folder_with_libraries("e2e-usercode-failures");
    const std::string piece = make_piece(dir + "/intro.qpp", usercode_json(functions, calls, dir));
    RunResult r = run_script(dir, script + "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> shown = usercode_messages(r.err);
    ASSERT_EQ(shown.size(), std::size(cases)) << r.err;
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].message) << i;
    const std::vector<std::string> values = user_values(dir + "/drive_c", std::size(cases));
    ASSERT_EQ(values.size(), std::size(cases)) << r.err;
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], results_expected[i]) << cases[i].call;
}

TEST(PlayerUserCode, TheSecondButtonKeepsFurtherFailuresQuiet) {
    const std::vector<UserFunction> functions = {{"NoEntry", "NoSuchEntry", "LV", "usercode.ucd"}};
    const std::string dir = folder_with_libraries("e2e-usercode-quiet");
    const std::string piece = make_piece(dir + "/intro.qpp", usercode_json(functions, {"NoEntry()", "NoEntry()", "NoEntry()"}, dir));
    RunResult r = run_script(dir, "key Tab\nkey Space\nwait 500\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(usercode_messages(r.err).size(), 1u) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"", "", ""})) << r.err;
}

// The tests' library cut short at ten places, one copy a function: each call answers the
// loader's refusal (bad format) with message 115, and the piece goes on to its last
// calculation.
TEST(PlayerUserCode, ALibraryCutShortAnswersItsLoadFailureAndThePieceGoesOn) {
    const std::string dir = folder_with_libraries("e2e-usercode-cut");
    const std::string whole = read_file(QUILLORA_USERCODE_FIXTURE);
    const std::vector<size_t> cuts = library_cuts(whole.size());
    std::vector<std::string> names, files, calls, expected_messages;
    for (size_t i = 0; i < cuts.size(); ++i) {
        names.push_back("Cut" + std::to_string(i));
        files.push_back("cut" + std::to_string(i) + ".ucd");
        write_file(dir + "/" + files.back(), whole.substr(0, cuts[i]));
        calls.push_back(names.back() + "(1, 2)");
        expected_messages.push_back("Unable to load a component needed by this file (" + files.back() +
                                    "). [LoadLibrary reports error 193.]");
    }
    std::vector<UserFunction> functions;
    for (size_t i = 0; i < cuts.size(); ++i) functions.push_back({names[i].c_str(), "Add", "LLL", files[i].c_str()});
    calls.push_back("2 + 3");
    std::string script;
    for (size_t i = 0; i < cuts.size(); ++i) script += "key Enter\n";
    const std::string piece = make_piece(dir + "/intro.qpp", usercode_json(functions, calls, dir));
    RunResult r = run_script(dir, script + "wait 500\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(usercode_messages(r.err), expected_messages) << r.err;
    std::vector<std::string> expected_values(cuts.size(), "");
    expected_values.push_back("5");
    EXPECT_EQ(user_values(dir + "/drive_c", calls.size()), expected_values) << r.err;
}
