// The rows of the system-function and system-variable tables against their numbering and
// the string table's names, and the check that every row a module computes has been given
// its procedures by exactly one module.
#include "expr/ev_sysfunc.h"
#include "expr/sv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies each row by value, so a test can damage its copy while the program's own table stays as
// it was built. Ids run without a gap from SYSFUNC_FIRST to SYSFUNC_LAST, both included, so a
// row's place is its id less the first one: 31099 stands at 99. Both tests that use it build the
// table first.
std::vector<SysFuncEntry> table_function_rows() {
    std::vector<SysFuncEntry> rows;
    for (int id = SYSFUNC_FIRST; id <= SYSFUNC_LAST; ++id) rows.push_back(*ev_sysfunc_entry(static_cast<int16_t>(id)));
    return rows;
}

// The same copy for the variables, whose ids start at 8193: 8201 stands at 8 and the last one,
// 8391, at 198.
std::vector<SysVarEntry> table_variable_rows() {
    std::vector<SysVarEntry> rows;
    for (int id = SV_FIRST; id <= SV_LAST; ++id) rows.push_back(*sv_entry(static_cast<uint16_t>(id)));
    return rows;
}

// A fault made in a copy of the rows, and what the check must say of it.
template <class Entry> struct TableRowFault {
    const char* what;
    // Edits the copy in place and may also change how many rows there are.
    std::function<void(std::vector<Entry>&)> make;
    // The whole text the check returns, compared exactly.
    const char* said;
};

// Makes each fault in a fresh copy of the rows and holds the check to what it must say.
template <class Entry, size_t N>
void expect_row_faults(const TableRowFault<Entry> (&faults)[N], std::vector<Entry> (*rows_of)(),
                       std::string (*check)(const Entry*, int)) {
    for (const auto& f : faults) {
        // A fresh copy for each fault keeps one fault from hiding or adding to the next.
        std::vector<Entry> rows = rows_of();
        f.make(rows);
        // The count is taken after the fault, so a removed row is really gone for the check. A
        // mismatch is noted and the loop goes on to the other faults.
        EXPECT_EQ(check(rows.data(), static_cast<int>(rows.size())), f.said) << f.what;
    }
}

TEST(TableRows, TheTablesAgreeWithTheirNumberingAndTheStringTable) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    ASSERT_EQ(sv_build_table(), 1);
    const std::vector<SysFuncEntry> functions = table_function_rows();
    const std::vector<SysVarEntry> variables = table_variable_rows();
    EXPECT_EQ(ev_check_sysfunc_rows(functions.data(), static_cast<int>(functions.size())), "");
    EXPECT_EQ(sv_check_rows(variables.data(), static_cast<int>(variables.size())), "");
    // The row check compares rows with their numbering and the string table, but knows nothing of
    // the named constants; these lines tie the constants to their ids.
    EXPECT_EQ(ev_sysfunc_entry(sysfn::Catalog)->id, 31099);
    EXPECT_STREQ(ev_sysfunc_entry(sysfn::Catalog)->name, "Catalog");
    EXPECT_EQ(sv_entry(sysvar::EntryText)->id, 8201);
    EXPECT_STREQ(sv_entry(sysvar::EntryText)->name, "EntryText");
}

TEST(TableRows, AFaultOfAFunctionRowIsNamed) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    using Rows = std::vector<SysFuncEntry>;
    // Some faults bring a second one with them, and the expected text settles which is reported.
    // Giving row 7 the id of row 6 makes 31006 double and also leaves 31007 unclaimed, yet the
    // double is what must be named. After the swap, place 3 holds 31004, the first row out of
    // order.
    const TableRowFault<SysFuncEntry> faults[] = {
        {"an id outside", [](Rows& r) { r[5].id = 31196; }, "the row at 5 claims 31196, outside 31000-31195"},
        {"one id twice", [](Rows& r) { r[7].id = r[6].id; }, "the rows at 6 and 7 both claim 31006"},
        {"a row missing", [](Rows& r) { r.pop_back(); }, "no row claims 31195"},
        {"two rows swapped", [](Rows& r) { std::swap(r[3], r[4]); }, "the row of 31004 stands at 3, out of id order"},
        {"a name not the string table's", [](Rows& r) { r[99].name = "Catalogue"; },
         "the row of 31099 is named \"Catalogue\" where the string table has \"Catalog\""},
        {"a name the string table has not", [](Rows& r) { r[45].name = "Spare"; },
         "the row of 31045 is named \"Spare\" where the string table has \"\""},
        {"no letters", [](Rows& r) { r[12].signature = nullptr; }, "the row of 31012 has no letters"},
    };
    expect_row_faults(faults, table_function_rows, ev_check_sysfunc_rows);
}

TEST(TableRows, AFaultOfAVariableRowIsNamed) {
    ASSERT_EQ(sv_build_table(), 1);
    using Rows = std::vector<SysVarEntry>;
    // Erasing place 100 removes 8193 + 100 = 8293 and moves each later row down by one; the check
    // must name the missing id and not the moved rows. The id 8192 lies just below the range.
    const TableRowFault<SysVarEntry> faults[] = {
        {"an id outside", [](Rows& r) { r[0].id = 8192; }, "the row at 0 claims 8192, outside 8193-8391"},
        {"one id twice", [](Rows& r) { r[9].id = r[8].id; }, "the rows at 8 and 9 both claim 8201"},
        {"a row missing", [](Rows& r) { r.erase(r.begin() + 100); }, "no row claims 8293"},
        {"a name not the string table's", [](Rows& r) { r[8].name = "EntryTexts"; },
         "the row of 8201 is named \"EntryTexts\" where the string table has \"EntryText\""},
        {"a nameless row named", [](Rows& r) { r[198].name = "Spare"; },
         "the row of 8391 is named \"Spare\" where the string table has \"\""},
        {"no type", [](Rows& r) { r[2].type = 9; }, "the row of 8195 has no type"},
    };
    expect_row_faults(faults, table_variable_rows, sv_check_rows);
}

// Two distinct functions stand in for the handlers of two modules; the tests only register them
// and never call them.
int32_t rows_handler_one(int, Value*) { return 1; }
int32_t rows_handler_two(int, Value*) { return 2; }
void rows_getter_one(uint32_t, Value* out) { ev_make_int_value(1, out); }
void rows_getter_two(uint32_t, Value* out) { ev_make_int_value(2, out); }

// Gives every function row that a module above computes the handler given (an empty one
// hands them back).
void give_rows_functions_above(SysFuncHandler handler) {
    for (int id = SYSFUNC_FIRST; id <= SYSFUNC_LAST; ++id) {
        // Rows without this bit are left alone, so the helper touches just the ones a module has
        // to fill.
        if ((ev_sysfunc_entry(static_cast<int16_t>(id))->status & SFS_ABOVE) == 0) continue;
        const SysFuncProc row{static_cast<int16_t>(id), handler};
        ev_register_sysfuncs(&row, 1);
    }
}

// The counterpart for variables. A null getter takes the claim back, and no setter is given in
// either case.
void give_rows_variables_by_module(SvGetProc get) {
    for (int id = SV_FIRST; id <= SV_LAST; ++id) {
        if (!sv_entry(static_cast<uint16_t>(id))->by_module) continue;
        const SvProcs row{static_cast<uint16_t>(id), get, nullptr};
        sv_register_procs(&row, 1);
    }
}

TEST(TableRows, EveryFunctionAModuleComputesHasItsHandlerFromOneModule) {
    ASSERT_EQ(ev_build_sysfunc_table(), 1);
    // Holds only while no handler is registered for the rows in question, which is why the test
    // hands them all back at its end.
    EXPECT_EQ(ev_sysfunc_unfilled(), "no module gave SetCursor (31016) its handler");
    give_rows_functions_above({nullptr, rows_handler_one, nullptr, nullptr});
    EXPECT_EQ(ev_sysfunc_unfilled(), "");
    // The same handler again is the same claim.
    give_rows_functions_above({nullptr, rows_handler_one, nullptr, nullptr});
    EXPECT_EQ(ev_sysfunc_unfilled(), "");
    // A different handler for a row that has one is kept as a conflict and reported, not quietly
    // taken as a replacement.
    const SysFuncProc other{sysfn::Catalog, {nullptr, rows_handler_two, nullptr, nullptr}};
    ev_register_sysfuncs(&other, 1);
    EXPECT_EQ(ev_sysfunc_unfilled(), "two modules gave Catalog (31099) a handler");
    // An empty handler clears both the claim and the conflict, so the row counts as unfilled
    // again.
    const SysFuncProc back{sysfn::Catalog, {}};
    ev_register_sysfuncs(&back, 1);
    EXPECT_EQ(ev_sysfunc_unfilled(), "no module gave Catalog (31099) its handler");
    give_rows_functions_above({});
}

TEST(TableRows, EveryVariableAModuleComputesHasItsGetterFromOneModule) {
    ASSERT_EQ(sv_build_table(), 1);
    EXPECT_EQ(sv_unfilled(), "no module gave RepCount (8194) its getter");
    give_rows_variables_by_module(rows_getter_one);
    EXPECT_EQ(sv_unfilled(), "");
    give_rows_variables_by_module(rows_getter_one);
    EXPECT_EQ(sv_unfilled(), "");
    // Runs through the same states as the function test: a conflict for a second getter, then an
    // unfilled row once null is registered.
    const SvProcs other{sysvar::FileName, rows_getter_two, nullptr};
    sv_register_procs(&other, 1);
    EXPECT_EQ(sv_unfilled(), "two modules gave FileName (8231) a getter");
    const SvProcs back{sysvar::FileName, nullptr, nullptr};
    sv_register_procs(&back, 1);
    EXPECT_EQ(sv_unfilled(), "no module gave FileName (8231) its getter");
    // The registrations live in the shared table and would otherwise still be there for the next
    // test in this process.
    give_rows_variables_by_module(nullptr);
}

} // namespace
