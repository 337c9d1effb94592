// The motion task (engine task kind 2 once the motion module has started): in one run
// every moving object moves and every stepping object gets one step message, after its
// move, whatever its step does to the stack; the task answers whether anything moved or
// stepped.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "engine/exmot.h"
#include "engine/exobj.h"
#include "platform/backend/backend.h"
#include "present/dob.h"

#include <map>
#include <string>
#include <vector>

using namespace engine_test;

namespace {

// What an object of the tallying class does when it is stepped.
enum class OnStep { nothing, finishes, sinks_to_the_bottom, erases_the_next };

// The moves and steps that the tallying class received, as "move:title" and
// "step:title", in order, and what each object does on its step.
std::vector<std::string> tallied;
std::map<NodeId, OnStep> on_step;
// The object that an object erasing "the next" erases.
NodeId erased_by_step = 0;
std::string (*title_for)(NodeId) = nullptr;

int32_t tallying_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    const NodeId icon = exobj_icon(object);
    if (message == DOB_MSG_SET_RECT) tallied.push_back("move:" + title_for(icon));
    if (message != DOB_MSG_STEP) return dob_default_handler(object, message, block);
    tallied.push_back("step:" + title_for(icon));
    switch (on_step[icon]) {
    case OnStep::nothing: return 0;
    case OnStep::finishes: return 1;
    case OnStep::sinks_to_the_bottom: exobj_set_layer(icon, EXOBJ_KIND_DISPLAY, -100, 2); return 0;
    case OnStep::erases_the_next: exobj_erase(erased_by_step, EXOBJ_KIND_DISPLAY); return 0;
    }
    return 0;
}

class MotionTask : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        open(R"({"root": {"type": "map", "children": [
            {"type": "display", "title": "A"}, {"type": "display", "title": "B"},
            {"type": "display", "title": "C"}, {"type": "display", "title": "D"}]}})");
        ASSERT_TRUE(exobj_init());
        tallied.clear();
        on_step.clear();
        erased_by_step = 0;
        the_test = this;
        title_for = [](NodeId icon) { return the_test->title_of(icon); };
    }
    void TearDown() override {
        dml_free(dob_presentation_list());
        KernelTest::TearDown();
    }
    // A 40 x 40 display object of the tallying class at layer 0, centred on (30, 30),
    // stacked above the ones before it.
    void make(const char* title, bool stepping, OnStep step = OnStep::nothing) {
        std::vector<uint8_t> r(DOB_CLASS_DATA_AT + 8, 0);
        put_le16(r.data(), static_cast<uint16_t>(r.size()));
        const win::RECT bounds{10, 10, 50, 50};
        dob_set_bounds(r.data(), &bounds);
        const NodeId icon = by_title(title);
        ASSERT_NE(exobj_create(r.data(), tallying_class, icon, EXOBJ_KIND_DISPLAY, DOB_LAYER_BACKGROUND, 0), 0);
        uint8_t* o = exobj_find(icon, EXOBJ_KIND_DISPLAY);
        ASSERT_NE(o, nullptr);
        exobj_set_stepping(o, stepping ? 1 : 0);
        exobj_unlock();
        on_step[icon] = step;
    }
    // Starts a motion of the object to (230, 30) over 10 s and lets a second pass.
    void set_moving(const char* title) {
        exmot_move_icon_object(by_title(title), EXOBJ_KIND_DISPLAY, {230, 30}, 10000);
        win::backend::advance_manual_clock(1000);
        tallied.clear();
    }
    bool stepping(const char* title) {
        uint8_t* o = exobj_find(by_title(title), EXOBJ_KIND_DISPLAY);
        if (!o) return false;
        const bool on = exobj_stepping(o) != 0;
        exobj_unlock();
        return on;
    }
    std::string stack() {
        std::string out;
        RecordList* list = dob_presentation_list();
        if (!dml_lock(list)) return out;
        for (uint8_t* r = dml_first(list); r; r = dml_next(r))
            if (exobj_is_engine_object(r) && !(dob_flags(r) & DOB_ERASED)) out += title_of(exobj_icon(r));
        dml_unlock(list);
        return out;
    }
    static MotionTask* the_test;
};
MotionTask* MotionTask::the_test = nullptr;

} // namespace

TEST_F(MotionTask, EveryStepperIsSteppedOnceARunAfterItsMoveWhateverItsStepDoes) {
    // An object of the run: whether it steps, what its step does, whether it moves, and
    // whether it still steps after the run.
    struct Object {
        bool steps;
        OnStep does;
        bool moves;
        bool still_stepping;
    };
    const Object still{false, OnStep::nothing, false, false};
    const Object stepper{true, OnStep::nothing, false, true};
    const Object mover{false, OnStep::nothing, true, false};
    const Object moving_stepper{true, OnStep::nothing, true, true};
    const Object finisher{true, OnStep::finishes, false, false};
    const Object sinker{true, OnStep::sinks_to_the_bottom, false, true};
    const Object eraser{true, OnStep::erases_the_next, false, true};
    const Object erased{true, OnStep::nothing, false, false};
    struct Case {
        const char* what;
        std::vector<Object> objects;    // A, B, C and D from the bottom up
        std::vector<std::string> seen;  // the moves and steps of one run, from the top down
        std::string stack;              // the live objects after the run, from the bottom up
    } cases[] = {
        {"steppers beside a moving object", {stepper, mover, stepper, still}, {"step:C", "move:B", "step:A"}, "ABCD"},
        {"a stepper that moves is stepped after its move", {stepper, moving_stepper}, {"move:B", "step:B", "step:A"}, "AB"},
        {"a stepper that finishes loses the flag", {stepper, finisher}, {"step:B", "step:A"}, "AB"},
        {"a stepper that sinks below the others is not stepped again", {stepper, stepper, sinker},
         {"step:C", "step:B", "step:A"}, "CAB"},
        {"a stepper erased by a step above it is not stepped", {stepper, stepper, erased, eraser},
         {"step:D", "step:B", "step:A"}, "ABD"},
    };
    const char* titles[] = {"A", "B", "C", "D"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.objects.size(); ++i) make(titles[i], c.objects[i].steps, c.objects[i].does);
        erased_by_step = by_title("C");
        for (size_t i = 0; i < c.objects.size(); ++i)
            if (c.objects[i].moves) set_moving(titles[i]);
        tallied.clear();
        EXPECT_EQ(exmot_step_task(0, 0), 1) << "something moved or stepped";
        EXPECT_EQ(tallied, c.seen);
        for (size_t i = 0; i < c.objects.size(); ++i)
            EXPECT_EQ(stepping(titles[i]), c.objects[i].still_stepping) << titles[i];
        EXPECT_EQ(stack(), c.stack);
        EXPECT_EQ(dob_presentation_list()->locks, 0);
        dml_free(dob_presentation_list());
        on_step.clear();
    }
}

TEST_F(MotionTask, ARunWithNothingToMoveOrStepAnswersNothing) {
    make("A", false);
    make("B", true, OnStep::finishes);
    EXPECT_EQ(exmot_step_task(0, 0), 1) << "B stepped and finished";
    tallied.clear();
    EXPECT_EQ(exmot_step_task(0, 0), 0);
    EXPECT_TRUE(tallied.empty());
}
