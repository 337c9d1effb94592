// Triggers on builder-made pieces whose settings carry dependency lists: changes of what
// an expression reads call its handler once per new value, events match by kind and id,
// the block refuses what it cannot hold, and the saved block comes back without values.
#include "engine/extrig.h"

#include "base/bytes.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extask.h"
#include "exec_fixture.h"
#include "expr/ev_value.h"
#include "expr/varstore.h"
#include "platform/backend/backend.h"

#include <string>
#include <vector>

using namespace engine_test;

namespace {

constexpr int16_t SLOT = 1100;

struct Call {
    NodeId icon;
    int16_t property;
    int32_t value;
};
std::vector<Call> calls;
// What the handler does besides recording: remove the trigger it was called for, or
// mark another icon's trigger pending.
bool remove_in_handler = false;
NodeId mark_in_handler = 0;

void record(NodeId icon, int16_t property, Value* value) {
    Value copy;
    ev_copy_value(&copy, value);
    ev_convert_value(&copy, VT_INTEGER);
    calls.push_back({icon, property, copy.u.integer});
    if (remove_in_handler) extrig_remove_property(icon, property);
    if (mark_in_handler && icon != mark_in_handler) extrig_set_pending(mark_in_handler, property);
}

class Triggers : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        calls.clear();
        remove_in_handler = false;
        mark_in_handler = 0;
        extrig_set_handler(EXTRIG_MOTION, record);
        // Program start: the variable store reports its changes here.
        ModuleMessage m{};
        m.message = EX_MSG_PROGRAM_START;
        ASSERT_EQ(ex_send_module(4, &m), 0);
    }
    void TearDown() override {
        exvar_set_change_hook(nullptr);
        extrig_set_handler(EXTRIG_MOTION, nullptr);
        ExecTest::TearDown();
    }
    // A piece with the variables x and y and a Calc icon "W" whose setting of slot 1100 is
    // the given one (an expression text, or a JSON object with its dependencies).
    void open_setting(const std::string& setting, const std::string& more = "") {
        open(R"({"variables": [{"name": "x", "value": 0}, {"name": "y", "value": 0}],
                 "root": {"type": "map", "children": [
                   {"type": "calc", "title": "W", "number": 7, "expressions": {"1100": )" + setting + R"(}})" + more +
             "]}}");
    }
    NodeId watched() { return by_title("W"); }
    void set(const char* name, int32_t value) {
        exvar_set_number(watched(), 0, name[0] == 'x' ? 1 : 2, value);
        extrig_process();
    }
    std::vector<int32_t> values() const {
        std::vector<int32_t> out;
        for (const Call& c : calls) out.push_back(c.value);
        return out;
    }
};

TEST_F(Triggers, AHandlerIsCalledOncePerNewValueOfWhatTheExpressionReads) {
    open_setting(R"("x * 2")");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    struct Step {
        const char* variable;
        int32_t value;
        std::vector<int32_t> calls;  // the values handed to the handler so far
    } steps[] = {
        {"x", 3, {6}},        // no value cached yet: the first change calls it
        {"x", 3, {6}},        // the same value again: no call
        {"y", 9, {6}},        // not read by the expression
        {"x", 4, {6, 8}},     // a new value: one call
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.variable) + " := " + std::to_string(s.value));
        set(s.variable, s.value);
        EXPECT_EQ(values(), s.calls);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].icon, watched());
    EXPECT_EQ(calls[0].property, SLOT);
}

TEST_F(Triggers, TheTruthFlagHandsTheTruthOfTheValue) {
    open_setting(R"("x")");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, EXTRIG_TRUTH), 1);
    set("x", 5);
    set("x", 7);  // still true
    set("x", 0);
    EXPECT_EQ(values(), (std::vector<int32_t>{1, 0}));
}

TEST_F(Triggers, RegisteringTwiceKeepsOneAndRemovalForgetsIt) {
    open_setting(R"("x")");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    const int32_t used = extrig_used();
    EXPECT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0x10), 1);
    EXPECT_EQ(extrig_count(), 1);
    EXPECT_EQ(extrig_used(), used);
    EXPECT_EQ(extrig_global_mask(), 1u << EXTRIG_EV_VARIABLE);
    extrig_remove_kind(watched(), EXTRIG_MOTION);
    EXPECT_EQ(extrig_count(), 0);
    EXPECT_EQ(extrig_global_mask(), 0u);
    set("x", 1);
    EXPECT_TRUE(calls.empty());
    // Without a dependency list there is nothing to register.
    EXPECT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT + 1, 0), 0);
}

TEST_F(Triggers, RemovalInsideItsOwnHandlerLeavesTheNewValueUncached) {
    open_setting(R"("x")");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    remove_in_handler = true;
    set("x", 2);
    EXPECT_EQ(values(), (std::vector<int32_t>{2}));
    EXPECT_EQ(extrig_count(), 0);
    // Registered again, the same value calls the handler: nothing was kept of the old one.
    remove_in_handler = false;
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    Value v;
    EXPECT_EQ(extrig_get_cached(watched(), SLOT, &v), 0);
    set("x", 2);
    EXPECT_EQ(values(), (std::vector<int32_t>{2, 2}));
}

TEST_F(Triggers, ATriggerMarkedByAHandlerIsEvaluatedInTheSamePass) {
    open_setting(R"("x")", R"(, {"type": "calc", "title": "Later", "number": 8, "expressions": {"1100": "y + 1"}})");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    const NodeId later = by_title("Later");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, later, SLOT, 0), 1);
    // Only the first trigger reads x; its handler marks the one registered after it.
    mark_in_handler = later;
    set("x", 3);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].icon, watched());
    EXPECT_EQ(calls[1].icon, later);
    EXPECT_EQ(values(), (std::vector<int32_t>{3, 1}));
    EXPECT_FALSE(extrig_get_flags(later, SLOT) & EXTRIG_PENDING);
}

TEST_F(Triggers, EventsMatchByKindAndIdWithZeroForAny) {
    struct Case {
        const char* dependency;  // [kind, id]
        int event;
        uint32_t id;
        bool calls;
    } cases[] = {
        {"[12, 0]", 12, 0x10009, true},        // a dependency id of 0 takes any id
        {"[23, 5]", 23, 0, true},              // an event id of 0 reaches every dependency
        {"[23, 5]", 23, 6, false},
        {"[23, 5]", 22, 5, false},             // another kind
        {"[8, \"0x1005F\"]", 8, 0x10011, true},  // a key dependency on any key
        {"[9, \"0x1005F\"]", 9, 0x10011, true},
        {"[9, \"0x1005F\"]", 9, 0x10012, false},
        {"[6, \"0x1005F\"]", 6, 0x10011, false},  // only key events
        {"[2, 7]", 2, 0x10007, true},          // icon numbers take the icon's world
        {"[2, 7]", 2, 0x10008, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dependency) + " against " + std::to_string(c.event) + "/" + std::to_string(c.id));
        calls.clear();
        open_setting(std::string(R"({"expression": "x", "depends": [)") + c.dependency + "]}");
        ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
        extrig_signal(c.event, c.id);
        EXPECT_EQ(calls.size(), c.calls ? 1u : 0u);
        // Marked, the event waits for the next pass.
        calls.clear();
        extrig_remove_all();
        ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
        extrig_mark(c.event, c.id);
        EXPECT_TRUE(calls.empty());
        extrig_process();
        EXPECT_EQ(calls.size(), c.calls ? 1u : 0u);
        close();
    }
}

TEST_F(Triggers, ADependencyListIsTakenOnlyWhole) {
    struct Case {
        int bytes;  // of the list: 12 bytes of head and 6 a dependency
        int answer;
    } cases[] = {{12, 1}, {18, 1}, {6, 0}, {11, 0}, {13, 0}, {17, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string hex(static_cast<size_t>(c.bytes) * 2, '0');
        open(R"({"root": {"type": "map", "children": [{"type": "calc", "title": "W", "group": [{"tag": 3100, "hex": ")" +
             hex + R"("}]}]}})");
        EXPECT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), c.answer);
        close();
    }
}

TEST_F(Triggers, TheBlockRefusesARegistrationPast32767Bytes) {
    // Each setting depends on 500 events: a record of 48 + 3000 bytes.
    std::string depends;
    for (int i = 0; i < 500; ++i) depends += std::string(i ? ", " : "") + "[20, " + std::to_string(i + 1) + "]";
    std::string settings;
    for (int s = 0; s < 12; ++s)
        settings += std::string(s ? ", " : "") + "\"" + std::to_string(SLOT + s) + R"(": {"expression": "x", "depends": [)" +
                    depends + "]}";
    open(R"({"variables": [{"name": "x"}], "root": {"type": "map", "children": [
             {"type": "calc", "title": "W", "expressions": {)" + settings + "}}]}}");
    for (int s = 0; s < 10; ++s) ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), static_cast<int16_t>(SLOT + s), 0), 1) << s;
    EXPECT_EQ(extrig_used(), 48 + 10 * 3054);
    EXPECT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT + 10, 0), 0);
    EXPECT_EQ(extrig_count(), 10);
    EXPECT_LE(extrig_capacity(), 32767);
    // A removal makes room again.
    extrig_remove_property(watched(), SLOT);
    EXPECT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT + 10, 0), 1);
}

TEST_F(Triggers, APeriodReevaluatesOnTheVirtualClock) {
    open_setting(R"({"expression": "x", "period": 200})");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    EXPECT_EQ(extask_exists(EXTASK_TRIGGER, static_cast<int32_t>(watched()), SLOT), 1);
    set("x", 1);
    ASSERT_EQ(values(), (std::vector<int32_t>{1}));
    // A change while the trigger is suspended is passed over; the period catches up.
    extrig_set_flags(watched(), SLOT, EXTRIG_SUSPENDED);
    set("x", 2);
    extrig_set_flags(watched(), SLOT, 0);
    EXPECT_EQ(values(), (std::vector<int32_t>{1}));
    for (int ms = 0; ms < 250; ms += 10) {
        win::backend::advance_manual_clock(10);
        task_run_due(EXTASK_EVENT_MASK);
    }
    EXPECT_EQ(values(), (std::vector<int32_t>{1, 2}));
    // The task ends with its trigger.
    extrig_remove_all();
    win::backend::advance_manual_clock(300);
    task_run_due(EXTASK_EVENT_MASK);
    EXPECT_EQ(extask_exists(EXTASK_TRIGGER, static_cast<int32_t>(watched()), SLOT), 0);
}

TEST_F(Triggers, AfterARestoreTheFirstDependencyToFireCallsTheHandler) {
    open_setting(R"("x")");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    set("x", 4);
    ASSERT_EQ(values(), (std::vector<int32_t>{4}));
    uint8_t block[EXTRIG_BLOCK_SIZE] = {};
    ModuleMessage m{};
    m.message = EX_MSG_SAVE;
    m.block = block;
    m.block_size = EXTRIG_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(4, &m), 0);
    m = ModuleMessage{};
    m.message = EX_MSG_END;
    ASSERT_EQ(ex_send_module(4, &m), 0);
    EXPECT_EQ(extrig_count(), 0);
    m = ModuleMessage{};
    m.message = EX_MSG_RESTORE;
    m.block = block;
    m.block_size = EXTRIG_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(4, &m), 0);
    EXPECT_EQ(extrig_count(), 1);
    EXPECT_EQ(extrig_global_mask(), 1u << EXTRIG_EV_VARIABLE);
    set("x", 4);
    EXPECT_EQ(values(), (std::vector<int32_t>{4, 4}));
    set("x", 4);
    EXPECT_EQ(values(), (std::vector<int32_t>{4, 4}));
}

TEST_F(Triggers, ACalculationsChangeReachesItsTriggersBeforeTheNextIcon) {
    open(R"({"variables": [{"name": "x"}, {"name": "y"}], "root": {"type": "map", "children": [
             {"type": "calc", "title": "W", "expressions": {"1100": "x + 1"}},
             {"type": "calc", "title": "Set", "calc": "x := 5"},
             {"type": "calc", "title": "After", "calc": "y := 1"}]}})");
    ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
    run();
    EXPECT_TRUE(exk_is_ended());
    EXPECT_EQ(values(), (std::vector<int32_t>{6}));
}

TEST_F(Triggers, EnteredTextAndRunTimeVariablesReachTheirTriggers) {
    struct Case {
        const char* dependency;
        void (*change)(NodeId icon);
    } cases[] = {
        {"[13, 9]", [](NodeId icon) { exvar_set_entry_text(nd_id(nd_world_of(icon), 9), "typed"); }},
        {"[1, 12289]", [](NodeId icon) {
             const uint16_t made = exvar_add_name("made");
             ASSERT_EQ(made, 12289);
             exvar_set_number(icon, 0, made, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dependency);
        calls.clear();
        open_setting(std::string(R"({"expression": "y", "depends": [)") + c.dependency + "]}");
        ASSERT_EQ(extrig_add(EXTRIG_MOTION, watched(), SLOT, 0), 1);
        c.change(watched());
        extrig_process();
        EXPECT_EQ(calls.size(), 1u);
        close();
    }
}

// A saved trigger record of the given records (size, kind) followed by nothing else.
std::vector<uint8_t> records_of(std::initializer_list<std::pair<int16_t, int32_t>> records) {
    std::vector<uint8_t> bytes;
    for (const auto& [size, kind] : records) {
        std::vector<uint8_t> r(static_cast<size_t>(size > 6 ? size : 6), 0);
        put_le16(r.data(), static_cast<uint16_t>(size));
        put_le32(r.data() + 2, static_cast<uint32_t>(kind));
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

TEST_F(Triggers, ADamagedSavedBlockIsRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        int16_t used;
        int16_t block_size;
        int answer;
    } cases[] = {
        {"a live trigger and the end", records_of({{54, EXTRIG_MOTION}, {48, EXTRIG_END}}), 102, 14, 0},
        {"another block size", records_of({{48, EXTRIG_END}}), 48, 13, EX_ERR_MISMATCH},
        {"used below one record", records_of({{48, EXTRIG_END}}), 40, 14, EX_ERR_DAMAGED},
        {"used beyond the record", records_of({{48, EXTRIG_END}}), 96, 14, EX_ERR_DAMAGED},
        {"no end record", records_of({{48, EXTRIG_FREE}}), 48, 14, EX_ERR_DAMAGED},
        {"a record too short", records_of({{20, EXTRIG_MOTION}, {48, EXTRIG_END}}), 68, 14, EX_ERR_DAMAGED},
        {"a part of a dependency", records_of({{51, EXTRIG_MOTION}, {48, EXTRIG_END}}), 99, 14, EX_ERR_DAMAGED},
        {"an unknown kind", records_of({{48, 9}, {48, EXTRIG_END}}), 96, 14, EX_ERR_DAMAGED},
        {"an end record that is not last", records_of({{48, EXTRIG_END}, {48, EXTRIG_FREE}}), 96, 14, EX_ERR_DAMAGED},
    };
    open_setting(R"("x")");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t number = exrec_new_record();
        ASSERT_NE(number, 0);
        ASSERT_EQ(exrun_write_record(number, c.record.data(), static_cast<uint32_t>(c.record.size())), 0);
        uint8_t block[EXTRIG_BLOCK_SIZE] = {};
        put_le16(block + 4, number);
        put_le16(block + 6, static_cast<uint16_t>(c.used));
        put_le16(block + 8, static_cast<uint16_t>(c.record.size()));
        put_le32(block + 10, 1u << EXTRIG_EV_VARIABLE);
        ModuleMessage m{};
        m.message = EX_MSG_RESTORE;
        m.block = block;
        m.block_size = c.block_size;
        EXPECT_EQ(ex_send_module(4, &m), c.answer);
        // Whatever came back, the triggers answer without harm.
        set("x", 1);
        extrig_signal(EXTRIG_EV_VARIABLE, 0);
    }
}

} // namespace
