// Request messages end to end: user-code functions of the tests' request library
// (tests/fixtures/outside/requests.c) send them from the piece's calculations to the
// presentation window and keep what they answered in variables, which the user records
// file holds after the run. A DLL display object of the same library draws, answers a
// click and keeps a log of the commands it got.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// One row of the table below. The name serves twice in the piece: as the name that calculations
// call and as the entry to find in the library, so it must match the library's own spelling.
struct Function {
    const char* name;
    const char* signature;
};

// request_library declares these rows in the piece, so a function that a calculation calls needs
// its row here.
const Function functions[] = {
    {"Evaluate", "SASL"},        {"CompileThenEvaluate", "SAS"}, {"EvaluateNothing", "LA"},
    {"ReadVariable", "SASSLL"},  {"SetVariable", "LASSLLS"},     {"NullRequests", "SA"},
    {"CreateObject", "LASSLLLLL"}, {"EraseObject", "LAL"},       {"CallObject", "LALLL"},
    {"DirtyObject", "LAL"},      {"PaletteRequests", "LA"},      {"PictureValue", "LALL"},
    {"StopSound", "LA"},         {"ObjectLog", "SV"},            {"SetPaletteRequest", "LA"},
};

// Calculation n keeps the result of its call in variable n + 1 ("v1" ..., after Score).
std::string call_calc(int n, const std::string& call) {
    // The text begins with a comma, so it has to follow another child in the list; the tests put
    // stage_display first. The call holds quotes of its own and is escaped to sit inside a JSON
    // string. For n = 2 the node is titled "Call 2" and its calculation reads v2 := and the call.
    return ", {\"type\": \"calc\", \"title\": \"Call " + std::to_string(n) + "\", \"calc\": \"v" + std::to_string(n) +
           " := " + escaped(call) + "\"}";
}

// The request library copied beside the piece: the piece's declarations of its
// functions, and its path as a text of the expression language.
struct Library {
    // JSON objects joined by commas, without the brackets of the "functions" array they go into.
    std::string declared;
    // Carries its own quotation marks, so it can be put straight into a call as an argument.
    std::string path;
};

Library request_library(const std::string& dir) {
    // A failed copy throws and so fails the test before any player starts; a library already in
    // the folder is replaced.
    std::filesystem::copy_file(QUILLORA_REQUESTS_FIXTURE, dir + "/requests.ucd",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string windows_path = win::windows_from_posix(dir + "/requests.ucd");
    const std::string library = escaped(windows_path);
    Library out;
    for (const Function& f : functions)
        out.declared += std::string(out.declared.empty() ? "" : ",") + "{\"name\": \"" + f.name + "\", \"entry\": \"" +
                        f.name + "\", \"signature\": \"" + f.signature + "\", \"dll\": \"" + library + "\"}";
    // A backslash is doubled in a text of the expression language.
    out.path = "\"";
    // This doubling is for the expression language alone. call_calc escapes the whole call once
    // more for JSON, so the path must not be JSON-escaped here, unlike the one in the
    // declarations.
    for (char c : windows_path) out.path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    out.path += "\"";
    return out;
}

} // namespace

// One run makes all the calls: the calculations store their answers in variables, and the test
// reads these from the user records once the player has quit. The object's drawing is checked in
// two screenshots, one before and one after it is erased.
TEST(PlayerRequests, CalculationsDriveThePieceThroughTheRequestMessages) {
    const std::string dir = temp_dir("e2e-requests");
    const Library lib = request_library(dir);
    const std::string& declared = lib.declared;
    const std::string& path = lib.path;
    struct Case {
        // Expression text as a calculation would hold it; escaping for JSON is left to call_calc.
        std::string call;
        // The stored variable as text, compared character by character, so spaces and inner quotes
        // count.
        std::string result;
    };
    // The calls run in this order in one piece and share its variables. Score has to stay 41 for
    // the sums to hold: 41 + 1 = 42, 41 / 2 = 20.5, 41 * 2 = 82. "Made" is not among the declared
    // variables, so reading 'new' from it depends on the SetVariable row just before. "Call 1" in
    // the "Unmade" row is the title call_calc gives the first calculation.
    const std::vector<Case> cases = {
        {"EvaluateNothing()", "20"},
        {"Evaluate(\"Score + \", 1)", "14 0 0 8 1 0"},
        {"Evaluate(\"Score + 1\", 0)", "0 0 0 0 0 '42'"},
        {"Evaluate(\"Score + 1\", 1)", "0 0 0 0 1 42"},
        {"Evaluate(\"Score / 2\", 2)", "0 0 0 0 2 20.5"},
        {"Evaluate(\"Score\", 3)", "0 0 0 0 1 41"},
        {"Evaluate(\"Score\", 7)", "20 0 0 0 7 0"},
        {"CompileThenEvaluate(\"Score * 2\")", "0 0 82 82"},
        {"ReadVariable(\"Score\", \"\", 0, 3)", "0 1 41"},
        {"ReadVariable(\"Score\", \"\", 0, 2)", "0 2 41"},
        {"SetVariable(\"Made\", \"\", 0, 1, \"new\")", "0"},
        {"ReadVariable(\"Made\", \"\", 0, 3)", "0 0 'new'"},
        {"SetVariable(\"Unmade\", \"Call 1\", 0, 1, \"x\")", "25"},
        {"SetVariable(\"Score\", \"\", 9999, 0, \"x\")", "23"},
        {"NullRequests()", "20 20 20 20"},
        {"CreateObject(" + path + ", \"LogObject\", 1025, 0, 0, 10, 10)", "-3"},
        {"CreateObject(\"\", \"LogObject\", 0, 0, 0, 10, 10)", "0"},
        {"CreateObject(" + path + ", \"\", 0, 0, 0, 10, 10)", "-1"},
        {"CreateObject(" + path + ", \"NoSuchEntry\", 0, 0, 0, 10, 10)", "-1"},
        {"PaletteRequests()", "1"},
        {"SetPaletteRequest()", "11"},
        {"PictureValue(2, 5)", "-1"},
        {"StopSound()", "0"},
        {"CallObject(12345, 100, 20)", "0"},
    };
    std::string children;
    for (size_t i = 0; i < cases.size(); ++i) children += call_calc(static_cast<int>(i + 1), cases[i].call);
    // The object's own calls are numbered after the table. With its 24 rows they fill v25 to v28,
    // and a row added to the table moves them along.
    const int base = static_cast<int>(cases.size());
    // Names the variable that will hold the new object's id; the later calls pass it on to say
    // which object they mean.
    const std::string gauge = "v" + std::to_string(base + 1);
    children += call_calc(base + 1, "CreateObject(" + path + ", \"LogObject\", 16, 100, 100, 540, 380)");
    children += call_calc(base + 2, "CallObject(" + gauge + ", 100, 20)");
    // Holds the piece with the object on show while the script takes its first screenshot and
    // clicks. The script's Space then lets it go on to the erasing.
    children += ", {\"type\": \"wait\", \"title\": \"Look\", \"options\": {\"key\": true}}";
    children += call_calc(base + 3, "EraseObject(" + gauge + ")");
    children += ", {\"type\": \"wait\", \"title\": \"Gone\", \"options\": {\"time\": \"0.5\"}}";
    // Read after the erasing, so that the log also covers the freeing of the object.
    children += call_calc(base + 4, "ObjectLog()");
    // Results start as "unset" so that a calculation that never ran cannot pass for one that
    // answered 0.
    std::string variables = "{\"name\": \"Score\", \"value\": 41}";
    for (int n = 1; n <= base + 4; ++n) variables += ", {\"name\": \"v" + std::to_string(n) + "\", \"value\": \"unset\"}";
    // Selector 33555208 is 0x02000308, the option that makes the piece keep user records; the
    // results are read from there after the run.
    const std::string json = "{\"variables\": [" + variables + "], \"functions\": [" + declared + "],"
                             " \"root\": {\"type\": \"map\", \"title\": \"Intro\","
                             " \"selectors\": [{\"selector\": 33555208, \"value\": 1}],"
                             " \"children\": [" + std::string(stage_display) + children + "]}}";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    // The click is given in window coordinates. The 1000 after Space outlasts the half-second
    // wait, so the object is gone and the log stored before the second screenshot and the quit.
    RunResult r = run_script(dir,
                             "wait 500\nscreenshot " + dir + "/shown.png\nclick 556 414\nwait 200\nkey Space\n"
                             "wait 1000\nscreenshot " + dir + "/gone.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "expr,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Variable 1 is Score; v1 ... follow.
    const std::vector<std::string> values = user_values(dir + "/drive_c", cases.size() + 5);
    // Stops here on a wrong count, since the checks below index up to the last value: Score, the
    // table's results and the four object calls make cases.size() + 5.
    ASSERT_EQ(values.size(), cases.size() + 5) << r.err;
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values[i + 1], cases[i].result) << cases[i].call;
    // The id itself is not fixed, just positive. A refusal such as -1 fails this, and so does
    // "unset", which atoi turns into 0.
    EXPECT_GT(std::atoi(values[cases.size() + 1].c_str()), 0) << "the object's id";
    EXPECT_EQ(values[cases.size() + 2], "41");
    EXPECT_EQ(values[cases.size() + 3], "0");
    // Added, drawn, hit and clicked, then freed when erased.
    EXPECT_EQ(values[cases.size() + 4], "0 100 2 14 5 1") << r.err;

    const Shot before = read_shot(dir + "/shown.png");
    ASSERT_GE(before.x, 0);
    EXPECT_EQ(before.at(200, 150), 0xFF0000u);
    EXPECT_EQ(before.at(50, 50), kStage);
    // The shot is read in stage coordinates, so the stage's origin is taken off the click's window
    // position.
    EXPECT_EQ(before.at(556 - before.x, 414 - before.y), 0xFF0000u) << "the click lands on the object";
    const Shot after = read_shot(dir + "/gone.png");
    EXPECT_EQ(after.at(200, 150), kStage);  // (where the pointer is not)
}

// The first run quits at "Look" with the object on show. The second resumes there, takes its
// screenshot before any key, and then goes on to read the log, so the object seen was not made by
// a fresh call.
TEST(PlayerRequests, ADllObjectIsSavedWithTheRunAndBoundAgainWhenTheRunResumes) {
    const std::string dir = temp_dir("e2e-requests-resume");
    const Library lib = request_library(dir);
    std::string children = call_calc(1, "CreateObject(" + lib.path + ", \"LogObject\", 16, 100, 100, 300, 200)");
    children += ", {\"type\": \"wait\", \"title\": \"Look\", \"options\": {\"key\": true}}";
    children += call_calc(2, "ObjectLog()");
    // Keeps the piece waiting after the log is read, until the script's quit saves the run.
    children += ", {\"type\": \"wait\", \"title\": \"End\", \"options\": {\"key\": true}}";
    const std::string json = "{\"variables\": [{\"name\": \"Score\", \"value\": 0}, {\"name\": \"v1\", \"value\": 0},"
                             " {\"name\": \"v2\", \"value\": \"unset\"}], \"functions\": [" + lib.declared + "],"
                             " \"root\": {\"type\": \"map\", \"title\": \"Intro\","
                             " \"selectors\": [{\"selector\": 33555208, \"value\": 1}],"
                             " \"children\": [" + std::string(stage_display) + children + "]}}";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    // Both runs use the same drive folder, through which the saved state passes from the first to
    // the second.
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c"};
    RunResult first = run_script(dir, "wait 500\nquit\n", {piece}, env, "engine");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    RunResult second = run_script(dir, "wait 500\nscreenshot " + dir + "/resumed.png\nkey Space\nwait 300\nquit\n",
                                  {piece}, env, "engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // The words come from the engine trace, which run_script is asked for in its last argument.
    EXPECT_NE(second.err.find("bound again"), std::string::npos) << second.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 3);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_GT(std::atoi(values[1].c_str()), 0) << "the object's id";
    // In the second run: loaded with the block it saved (44), told the window is active,
    // then drawn.
    EXPECT_EQ(values[2], "4 44 8 2") << second.err;
    const Shot shot = read_shot(dir + "/resumed.png");
    ASSERT_GE(shot.x, 0);
    EXPECT_EQ(shot.at(200, 150), 0xFF0000u);
}

// A DLL object carries the entry serial of the icon that made it, as displays do: turning
// the page whose calculation made it erases it with the page's displays.
TEST(PlayerRequests, ADllObjectIsErasedWithThePageThatMadeIt) {
    // This piece keeps no user records, so the result is judged from the screenshots alone.
    const std::string dir = temp_dir("e2e-requests-page");
    const Library lib = request_library(dir);
    // The id goes into a variable of its own, as nothing erases the object by a call here; turning
    // the page has to do it.
    const std::string make = "gauge := CreateObject(" + lib.path + ", \"LogObject\", 16, 100, 100, 540, 380)";
    const std::string json =
        "{\"variables\": [{\"name\": \"gauge\", \"value\": 0}], \"functions\": [" + lib.declared + "],"
        " \"root\": {\"type\": \"map\", \"title\": \"Intro\", \"children\": [" + std::string(stage_display) + R"(,
          {"type": "framework", "title": "Book",
           "list3": [{"type": "interaction", "title": "Keys", "children": [
             {"type": "navigate", "title": "n", "response": 6, "options": {"kind": "next", "always_active": true}}]}],
           "children": [
             {"type": "map", "title": "Page 1", "children": [{"type": "calc", "title": "Make", "calc": ")" +
        escaped(make) + R"("}]},
             {"type": "display", "title": "Page 2", "graphics": {"elements": [
               {"pen": false}, {"fill_color": "#0000C0"}, {"rect": [10, 10, 30, 30]}]}}]}]}})";
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    RunResult r = run_script(dir,
                             "wait 500\nscreenshot " + dir + "/page1.png\nkey n\nwait 500\nscreenshot " + dir +
                                 "/page2.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Shot page1 = read_shot(dir + "/page1.png");
    ASSERT_GE(page1.x, 0);
    // Without this check the last one would also pass if the object had never been made.
    EXPECT_EQ(page1.at(200, 150), 0xFF0000u) << "the object is drawn";
    const Shot page2 = read_shot(dir + "/page2.png");
    // The point lies inside the second page's rectangle, which spans 10 to 30 both ways. It shows
    // that the key did turn the page before the object's absence is judged.
    EXPECT_EQ(page2.at(20, 20), 0x0000C0u) << "the second page is shown";
    EXPECT_EQ(page2.at(200, 150), kStage) << "the first page's object went with it";
}
