// System variables: the table, names, getters, setters and resets.
#include "expr/var_fixture.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "expr/sv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Rows are checked both ways: the id gives the table's spelling of the name, and that spelling
// leads back to the same id.
TEST(SysVarTable, NamesAndIdsMatchInBothDirections) {
    ASSERT_EQ(sv_build_table(), 1);
    struct Row {
        uint16_t id;
        const char* name;
    };
    const Row rows[] = {{8193, "NumEntry"}, {8261, "Pi"}, {8262, "e"}, {8264, "Version"}, {8380, "IconID"},
                        {8390, "NetLocation"}};
    for (const Row& r : rows) {
        char name[64];
        sv_get_name(r.id, name, sizeof name);
        EXPECT_STREQ(name, r.name);
        EXPECT_EQ(sv_find_by_name(r.name), r.id) << r.name;
    }
    // The look-up ignores case, while sv_get_name gives the one spelling the table holds.
    EXPECT_EQ(sv_find_by_name("iconid"), 8380);
    EXPECT_EQ(sv_find_by_name("PI"), 8261);
    // Hidden and unnamed ids have no name and are never found.
    for (uint16_t id : {8263, 8265, 8374, 8391}) {
        char name[64];
        // The buffer is not initialised, so the next check also shows that a failed call still
        // writes an empty string into it.
        EXPECT_EQ(sv_get_name(id, name, sizeof name), 0) << id;
        EXPECT_STREQ(name, "");
    }
    // 0 is the answer for not found. The empty name must give it too, although the table has rows
    // without a name that it could otherwise match.
    EXPECT_EQ(sv_find_by_name(""), 0);
    EXPECT_EQ(sv_find_by_name("NoSuchVariable"), 0);
}

TEST(SysVarTable, TypesContextsAndWritability) {
    struct Row {
        uint16_t id;
        int16_t type;
        int kind;
        int writable;
    };
    const Row rows[] = {{8195, VT_INTEGER, SVK_GLOBAL, 0},   {8201, VT_STRING, SVK_INTERACTION, 1},
                        {8216, VT_INTEGER, SVK_RESPONSE, 1}, {8227, VT_INTEGER, SVK_PATH, 0},
                        {8260, VT_INTEGER, SVK_EXECUTING, 0}, {8290, SVT_LOGICAL, SVK_ICON, 1},
                        {8356, VT_INTEGER, SVK_FRAMEWORK, 0}, {8374, VT_INTEGER, SVK_ICON, 0},
                        {8391, VT_STRING, SVK_GLOBAL, 1}};
    for (const Row& r : rows) {
        // An assertion, not an expectation, since the next line reads through the row. Ids 8374
        // and 8391 have no name and still have a row.
        ASSERT_NE(sv_entry(r.id), nullptr);
        EXPECT_EQ(sv_entry(r.id)->type, r.type) << r.id;
        EXPECT_EQ(sv_context_kind(r.id), r.kind) << r.id;
        EXPECT_EQ(sv_is_writable(r.id), r.writable) << r.id;
    }
    // The ids just outside both ends: rows run from 8193 to 8391.
    EXPECT_EQ(sv_entry(8192), nullptr);
    EXPECT_EQ(sv_entry(8392), nullptr);
}

using SysVarRun = VarStoreTest;

// Reads a system variable as text, whatever its type, with 0x00010010 as the evaluating icon. An
// icon of 0 stands for a reference that names none. The conversion works on a copy, and the string
// is built before the copy is unlocked and freed.
std::string sysvar_text(uint16_t id, uint32_t icon = 0) {
    Value v;
    sv_get_value(0x00010010, id, icon, &v);
    Value copy;
    ev_copy_value(&copy, &v);
    ev_convert_value(&copy, VT_STRING);
    std::string s = ev_lock_text(&copy);
    ev_unlock_text(&copy);
    ev_free_value(&copy);
    ev_free_value(&v);
    return s;
}

TEST_F(SysVarRun, FixedValuesReadAsTheyAreGiven) {
    Value pi;
    sv_get_value(0, 8261, 0, &pi);
    EXPECT_EQ(pi.type, VT_REAL);
    // An exact comparison: the variable holds pi rounded to ten decimals, so a fuller constant in
    // its place would fail here.
    EXPECT_EQ(pi.u.real, 3.1415926536);
    EXPECT_EQ(sysvar_text(8270), "IBM-PC or compatible");
    EXPECT_EQ(sysvar_text(8272), "Microsoft Windows");
    EXPECT_EQ(sysvar_text(8386), "32-bit");
    EXPECT_EQ(sysvar_text(8385), "2");
    EXPECT_EQ(sysvar_text(8324), "\t");
    EXPECT_EQ(sysvar_text(8309), "Quillora");
}

TEST_F(SysVarRun, StoredValuesGoThroughTheStoreAndTakeTheVariablesType) {
    Value v;
    ev_make_text_value(&v, "12abc");
    // The text is converted to the variable's integer type on the way in: "12abc" gives its
    // leading number, 12. The caller still owns v and frees it.
    sv_set_value(0x00010010, 8198, 0, &v);  // MinRand, integer
    ev_free_value(&v);
    Value back;
    sv_get_value(0x00010010, 8198, 0, &back);
    EXPECT_EQ(back.type, VT_INTEGER);
    EXPECT_EQ(back.u.integer, 12);
    sv_reset_value(0, 8198);
    sv_get_value(0x00010010, 8198, 0, &back);
    EXPECT_EQ(back.u.integer, 0);
}

// The first name is the first word after the comma, past any spaces, or the name itself where
// there is no comma, and gets a capital: "smith, john william" gives "John". The user name keeps
// the text as it was set.
TEST_F(SysVarRun, UserNameSetsTheFirstName) {
    struct Case {
        const char* user;
        const char* first;
    };
    const Case cases[] = {{"smith, john william", "John"}, {"doe,   jane", "Jane"}, {"ann", "Ann"}};
    for (const Case& c : cases) {
        Value v;
        ev_make_text_value(&v, c.user);
        sv_set_value(0, SV_USER_NAME, 0, &v);
        ev_free_value(&v);
        EXPECT_EQ(sysvar_text(SV_USER_NAME), c.user);
        EXPECT_EQ(sysvar_text(SV_FIRST_NAME), c.first) << c.user;
    }
}

TEST_F(SysVarRun, VariablesOfModulesNotBuiltAnswerTheirEmptyValue) {
    EXPECT_FALSE(sv_is_built(8204));  // Tries
    EXPECT_FALSE(sv_is_built(8219));  // a score counter
    EXPECT_TRUE(sv_is_built(8261));
    Value v;
    ev_make_int_value(5, &v);
    sv_set_value(0, 8219, 0, &v);
    // The 5 was dropped: the row reads as 0, the empty value of an integer.
    EXPECT_EQ(sysvar_text(8219), "0");
    // Layer stores nothing.
    sv_set_value(0x00010010, 8347, 0, &v);
    EXPECT_EQ(sysvar_text(8347), "-1");
}

// Procedures that a module registers for rows of its family.
uint32_t asked_icon = 0;
// What count_setter last received; -1 marks a value that did not arrive as an integer.
int32_t written = 0;
// Notes the icon it is asked for, and answers 7 so that its result differs from the 0 of a row
// that is not built.
void count_getter(uint32_t icon, Value* out) {
    asked_icon = icon;
    ev_make_int_value(7, out);
}
void count_setter(uint32_t, const Value* value) { written = value->type == VT_INTEGER ? value->u.integer : -1; }
void remaining_getter(uint32_t icon, Value* out) {
    asked_icon = icon;
    ev_make_real_value(1.5, out);
}

class SysVarProcsTest : public VarStoreTest {
protected:
    // Registered procedures outlast a test, so both rows are given back here, even when an
    // assertion ends the test early.
    void TearDown() override {
        const SvProcs none[] = {{8219, nullptr, nullptr}, {SV_TIME_REMAINING, nullptr, nullptr}};
        sv_register_procs(none, 2);
        VarStoreTest::TearDown();
    }
};

TEST_F(SysVarProcsTest, RegisteredProceduresBuildTheRowsOfAModule) {
    EXPECT_FALSE(sv_is_built(SV_TIME_REMAINING));
    // The third row lies past the end of the table; the two before it must still take effect.
    const SvProcs procs[] = {{8219, count_getter, count_setter},
                             {SV_TIME_REMAINING, remaining_getter, nullptr},
                             {SV_LAST + 1, count_getter, nullptr}};
    sv_register_procs(procs, 3);
    EXPECT_TRUE(sv_is_built(8219));
    EXPECT_EQ(sysvar_text(8219), "7");
    EXPECT_EQ(asked_icon, 0u) << "a global variable speaks of no icon";
    Value v;
    ev_make_text_value(&v, "12abc");
    // Had the text reached the setter unconverted, written would be -1.
    sv_set_value(0, 8219, 0, &v);
    ev_free_value(&v);
    EXPECT_EQ(written, 12) << "the setter takes the value in the variable's type";
    Value stored;
    // A row with its own setter hands the value to that setter alone, so nothing for 8219 is found
    // in the store.
    EXPECT_FALSE(exvar_load_value(8219, &stored)) << "the store keeps nothing";
    Value remaining;
    sv_get_value(0x00010010, SV_TIME_REMAINING, 0, &remaining);
    EXPECT_EQ(remaining.u.real, 1.5);
    EXPECT_EQ(asked_icon, 0x00010010u) << "an icon variable is asked for its icon";
    // Without its getter the row answers as not built again.
    const SvProcs none[] = {{8219, nullptr, nullptr}};
    sv_register_procs(none, 1);
    EXPECT_FALSE(sv_is_built(8219));
    EXPECT_EQ(sysvar_text(8219), "0");
}

TEST_F(SysVarRun, TheIconOfAReferenceIsTheEvaluatingOneOrAValidNamedOne) {
    // The id reads as a decimal number: 0x00010010 gives "65552".
    EXPECT_EQ(sysvar_text(SV_ICON_ID), std::to_string(0x00010010));
    EXPECT_EQ(sysvar_text(SV_ICON_OF_REFERENCE, 0x00010033), "0") << "not an icon of an open world";
    // An interaction variable with no current interaction: none, the empty value.
    EXPECT_EQ(sysvar_text(SV_ENTRY_TEXT), "");
}

// The expected errors are all the compiler's, so a bad reference or a set of a read-only variable
// is refused before anything runs.
TEST_F(SysVarRun, CompiledReferencesFollowTheResolutionRules) {
    struct Case {
        const char* source;
        int error;
    };
    const Case cases[] = {{"Pi", 0},           {"score", 0},          {"nothing", 22},
                          {"score@\"Intro\"", 25}, {"Random@\"Intro\"", 24}, {"IconID@\"untitled\"", 28},
                          {"Pi := 3", 12},     {"MinRand := 3", 0}};
    for (const Case& c : cases) {
        MemHandle block = nullptr;
        int32_t size, position, length;
        // The 0 after the size asks for an expression, not statements; an assignment is accepted
        // in that form too.
        int error = ev_compile_text(0x00010010, c.source, &block, &size, 0, 0, 0, 0, &position, &length);
        EXPECT_EQ(error, c.error) << c.source;
        // A failed compile leaves nothing to evaluate, and the block is freed only on the path
        // where it was made.
        if (error != 0) continue;
        Value result;
        EXPECT_EQ(ev_evaluate_block(0x00010010, block, &result, 1), 0) << c.source;
        ev_free_value(&result);
        mem_free(block);
    }
    // Depends on the last case having run: its assignment left 3 in MinRand, which is 8198.
    EXPECT_EQ(sysvar_text(8198), "3");
}

} // namespace
