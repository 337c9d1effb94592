// Names with icon titles over a piece made by the builder: resolution, the icon a
// system variable speaks of, and the text written back for a reference.
#include "base/bytes.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* piece = R"({
  "variables": [{"name": "i"}, {"name": "x"}, {"name": "t"}],
  "root": {"type": "map", "children": [
    {"type": "interaction", "title": "Intro"},
    {"type": "display", "title": "Twice"},
    {"type": "display", "title": "Twice"},
    {"type": "calc", "title": "Say \"hi\""},
    {"type": "decision", "title": "Choose"}
  ]}
})";

class NamesTest : public NodeDatabaseTest {
protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(open_piece(piece), 0);
        nd_set_running_world(1);
        ASSERT_EQ(rm_open_memory(&records, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
        ASSERT_EQ(sv_build_table(), 1);
        ASSERT_EQ(ev_build_sysfunc_table(), 1);
        ev_install_system_host();
        exvar_set_piece(1, 0);
        uint8_t block[VAR_SAVED_BLOCK_SIZE];
        ASSERT_EQ(exvar_begin(block), 0);
        intro = nd_find_by_title(1, "Intro", 0, nullptr);
        ASSERT_NE(intro, 0u);
    }
    void TearDown() override {
        exvar_end();
        exvar_set_piece(0, 0);
        ev_set_host(nullptr);
        NodeDatabaseTest::TearDown();
    }
    // Compiles and runs on behalf of the root's first child; the result as text.
    std::string run(const std::string& source, int* error, std::string* detokenized = nullptr) {
        MemHandle block;
        int32_t size, position, length;
        *error = ev_compile_text(evaluating, source.c_str(), &block, &size, 0, 0, 0, 0, &position, &length);
        if (*error != 0) return "";
        if (detokenized) {
            auto* code = static_cast<const uint8_t*>(win::GlobalLock(block));
            MemHandle text = ev_detokenize(code, mem_size(block));
            win::GlobalUnlock(block);
            *detokenized = text ? static_cast<const char*>(win::GlobalLock(text)) : "";
            if (text) win::GlobalUnlock(text);
            mem_free(text);
        }
        return evaluate(block, error);
    }
    // Runs a compiled block, which it frees; the result as text.
    std::string evaluate(MemHandle block, int* error) {
        Value result;
        *error = ev_evaluate_block(evaluating, block, &result, 1);
        mem_free(block);
        ev_convert_value(&result, VT_STRING);
        std::string s = ev_lock_text(&result);
        ev_unlock_text(&result);
        ev_free_value(&result);
        return s;
    }
    std::vector<uint8_t> records;
    NodeId intro = 0;
    NodeId evaluating = nd_id(1, 1);
};

TEST_F(NamesTest, TitledReferencesResolveOrGiveTheirErrors) {
    struct Case {
        const char* source;
        int error;
    };
    const Case cases[] = {{"IconID@\"Intro\"", 0},    {"IconID@\"intro\"", 0},   {"IconID@\"Twice\"", 26},
                          {"IconID@\"Nowhere\"", 23}, {"IconID@\"Untitled\"", 28}, {"IconID@\"DELETEDICON\"", 28},
                          {"Random@\"Intro\"", 24},   {"nothing@\"Intro\"", 25},  {"@\"Intro\"", 0}};
    for (const Case& c : cases) {
        int error;
        run(c.source, &error);
        EXPECT_EQ(error, c.error) << c.source;
    }
    int error;
    EXPECT_EQ(run("IconID@\"Intro\"", &error), std::to_string(intro));
    EXPECT_EQ(run("@\"Intro\"", &error), std::to_string(intro)) << "a bare @ reads the icon's id";
}

TEST_F(NamesTest, AReferenceIsWrittenBackWithItsTitle) {
    int error;
    std::string text;
    run("IconID@\"Intro\" + 1", &error, &text);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, "IconID@\"Intro\" + 1");
    run("IconID@\"Say \\\"hi\\\"\"", &error, &text);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, "IconID@\"Say \\\"hi\\\"\"");
}

TEST_F(NamesTest, AnIconsIdReadsTheSameAfterAnAssignmentTheCompilerWouldRefuse) {
    // Code from a damaged or foreign piece may assign IconID@"Intro": the store takes the
    // number as it takes any system variable's, and the icon's id still reads as before,
    // however often the evaluation reads it after the assignment.
    int error;
    EXPECT_EQ(run("IconID@\"Intro\" + IconID@\"Intro\"", &error), std::to_string(2 * intro));
    MemHandle block;
    int32_t size, position, length;
    ASSERT_EQ(ev_compile_text(evaluating, "(EvalStatus := 7) + EvalStatus + IconID@\"Intro\" + EvalStatus", &block, &size,
                              0, 0, 0, 0, &position, &length),
              0);
    auto* code = static_cast<uint8_t*>(win::GlobalLock(block));
    const uint32_t pool_end = 4u * get_le16(code + 2);
    int patched = 0;
    for (uint32_t at = 6; at + 4 <= pool_end; ++at) {
        if (get_le16(code + at) != 0 || get_le16(code + at + 2) != 8288) continue;
        put_le16(code + at, nd_number_of(intro));
        put_le16(code + at + 2, SV_ICON_ID);
        ++patched;
    }
    win::GlobalUnlock(block);
    ASSERT_GT(patched, 0) << "the reference of EvalStatus is in the pool";
    // Now every EvalStatus is IconID@"Intro": the assignment leaves its 7 on the stack, and
    // each read after it still gives the id.
    EXPECT_EQ(evaluate(block, &error), std::to_string(7 + 3 * intro));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(run("IconID@\"Intro\"", &error), std::to_string(intro));
}

TEST_F(NamesTest, AnIconsIdReadEveryTurnOfALoopIsTheIconsId) {
    // Past the turns after which a loop looks at the run, and with a text assigned every
    // turn, after which the store's slots are asked for again.
    const char* const bodies[] = {"x := x + IconID@\"Intro\"", "x := x + IconID@\"Intro\"\r\n  t := \"turn \" ^ i",
                                  "t := \"turn \" ^ i\r\n  x := @\"Intro\" + x"};
    for (const char* body : bodies) {
        const std::string source = std::string("x := 0\r\nrepeat with i := 1 to 40\r\n  ") + body + "\r\nend repeat";
        MemHandle block;
        int32_t size, position, length;
        ASSERT_EQ(ev_compile_text(evaluating, source.c_str(), &block, &size, 1, 0, 0, 0, &position, &length), 0)
            << source;
        int error;
        evaluate(block, &error);
        EXPECT_EQ(error, 0) << body;
        Value x;
        exvar_get(evaluating, 0, var_find_user_by_name(1, "x"), &x);
        EXPECT_EQ(x.type, VT_INTEGER) << body;
        EXPECT_EQ(x.u.integer, static_cast<int32_t>(40 * intro)) << body;
    }
}

TEST_F(NamesTest, InteractionVariablesReadOnlyThroughAnInteraction) {
    ASSERT_EQ(exvar_set_entry_text(intro, "my answer"), 0);
    int error;
    EXPECT_EQ(run("EntryText@\"Intro\"", &error), "my answer");
    EXPECT_EQ(run("CharCount@\"Intro\"", &error), "9");
    EXPECT_EQ(run("WordCount@\"Intro\"", &error), "2");
    EXPECT_EQ(run("EntryText@\"Choose\"", &error), "") << "a Decision is not an interaction";
    EXPECT_EQ(error, 0);
    EXPECT_EQ(run("EntryText", &error), "") << "no current interaction";
}

TEST_F(NamesTest, LibraryIconsAreNodeTwoAndBelow) {
    EXPECT_FALSE(var_is_library_icon(nd_id(1, 1)));
    EXPECT_TRUE(var_is_library_icon(nd_id(1, 2)));
    EXPECT_FALSE(var_is_library_icon(intro));
    EXPECT_FALSE(var_is_library_icon(0));
}

// A long text in a user variable is read by the string functions and the concatenation
// where the store keeps it, as many times as the code names it, unless something between
// its push and the step that takes it may change it: it is then an owned copy, read as it
// was pushed.
TEST_F(NamesTest, ALongTextArgumentReadsAsItWasPushed) {
    int error = 0;
    run("t := RepeatString(\"abcdefghij\", 30) ^ \"xyz\"", &error);
    ASSERT_EQ(error, 0);
    run("i := 299", &error);
    ASSERT_EQ(error, 0);
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"SubStr(t, 301, CharCount(t))", "xyz"},
        {"SubStr(t, i, i + 2) ^ Code(SubStr(t, i + 3, i + 3))", "ijx121"},
        {"Find(\"xyz\", t) + CharCount(SubStr(t, 2, Find(\"j\", t)))", "310"},
        {"SubStr(t ^ \"!\", 302, 400)", "yz!"},
        {"SubStr(\"<\" ^ t, 1, 3)", "<ab"},
        // The assignment between the push and the call or the concatenation lets the store
        // free the text.
        {"SubStr(t, 1, (t := \"ab\") + 3)", "abc"},
        {"t", "ab"},
        {"CharCount(t := RepeatString(\"abcdefghij\", 30) ^ \"xyz\")", "303"},
        {"CharCount(t ^ ((t := \"q\") ^ \"r\"))", "305"},
        {"t", "q"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.source, &error), c.expected) << c.source;
        EXPECT_EQ(error, 0) << c.source;
    }
}

// Concatenations one after another read the numbers and short texts of the store's slots
// where they are, and join as they do one by one.
TEST_F(NamesTest, ConcatenationsInARowReadTheStoresSlots) {
    int error = 0;
    const std::string setup = "t := RepeatString(\"abcdefghij\", 30) ^ \"xyz\"";
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"SubStr(t ^ i ^ x ^ \"!\", 300, 310)", "jxyz299ab!"},
        {"x ^ i ^ x ^ 7", "ab299ab7"},
        {"x ^ \"-\" ^ i ^ \"-\" ^ x", "ab-299-ab"},
        {"SubStr(t ^ i ^ t, 300, 308)", "jxyz299ab"},
    };
    for (const bool unfused : {true, false}) {
        ev_set_unfused(unfused);
        for (const Case& c : cases) {
            run(setup, &error);
            run("i := 299", &error);
            run("x := \"ab\"", &error);
            EXPECT_EQ(run(c.source, &error), c.expected) << c.source << (unfused ? " one by one" : "");
            EXPECT_EQ(error, 0) << c.source;
        }
    }
    ev_set_unfused(false);
}

} // namespace
