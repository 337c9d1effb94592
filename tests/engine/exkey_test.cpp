// The engine's input queue: filtering, the 20 entries, the order of the key dispatch, and
// a key that nobody takes staying at the front.
#include "engine/ex.h"
#include "engine/exdec.h"
#include "engine/exk.h"
#include "engine/exkey.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, NodeId>> signalled;
void record_signal(int event, NodeId id) { signalled.emplace_back(event, id); }

InputEvent event(int32_t kind, KeyCode code, int32_t repeat = 0, int32_t character = 0) {
    return InputEvent{kind, static_cast<int32_t>(code), repeat, character};
}

class InputQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exkey_flush_queue();
        signalled.clear();
        services = exk_services();
        services.signal_event = record_signal;
        exk_set_services(&services);
        saved = *exk_state();
        exk_set_state(EXK_ENTER);
    }
    void TearDown() override {
        *exk_state() = saved;
        exk_set_services(nullptr);
        exkey_flush_queue();
    }
    ExkServices services{};
    KernelState saved{};
};

TEST_F(InputQueueTest, TheFilterTakesKeysAndAdjustsTheirModifiers) {
    struct Case {
        InputEvent in;
        int taken;
        KeyCode code;  // after the filter
    } cases[] = {
        // A key down needs a key; Caps Lock and bit 21 go, Shift goes for printable keys.
        {event(INPUT_KEY_DOWN, 0), 0, 0},
        {event(INPUT_KEY_DOWN, KEY_SHIFT | KEY_CTRL), 0, KEY_SHIFT | KEY_CTRL},
        {event(INPUT_KEY_DOWN, 'A' | KEY_SHIFT | KEY_CAPS_LOCK | 0x200000), 1, 'A'},
        {event(INPUT_KEY_DOWN, 'a' | KEY_CTRL | KEY_SHIFT), 1, 'a' | KEY_CTRL},
        {event(INPUT_KEY_DOWN, KEY_F1 | KEY_SHIFT), 1, KEY_F1 | KEY_SHIFT},
        {event(INPUT_KEY_DOWN, 13 | KEY_SHIFT), 1, 13 | KEY_SHIFT},
        // Characters always; key ups only of keys without a character of their own.
        {event(INPUT_CHARACTER, 0, 0, 'x'), 1, 0},
        {event(INPUT_KEY_UP, 'a'), 0, 'a'},
        {event(INPUT_KEY_UP, '5'), 0, '5'},
        {event(INPUT_KEY_UP, 0), 0, 0},
        {event(INPUT_KEY_UP, 13), 1, 13},
        {event(INPUT_KEY_UP, ' '), 1, ' '},
        {event(INPUT_KEY_UP, 0x10025), 1, 0x10025},
        {event(INPUT_KEY_UP, 0x10012), 1, 0x10012},
        {event(7, 'a'), 0, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.in.kind << " code " << std::hex << c.in.code);
        InputEvent e = c.in;
        EXPECT_EQ(exkey_filter_event(&e), c.taken);
        EXPECT_EQ(static_cast<KeyCode>(e.code), c.code);
    }
}

TEST_F(InputQueueTest, PostingQueuesWhatTheFilterTakesAndATwentyFirstEventIsDropped) {
    InputEvent up = event(INPUT_KEY_UP, 'a');
    exkey_post_event(&up);
    EXPECT_EQ(exkey_pending(), 0);
    for (int i = 0; i < EXKEY_QUEUE_SIZE + 1; ++i) {
        InputEvent e = event(INPUT_KEY_DOWN, static_cast<KeyCode>('a' + i));
        exkey_post_event(&e);
    }
    EXPECT_EQ(exkey_pending(), EXKEY_QUEUE_SIZE);
    InputEvent front = event(INPUT_KEY_DOWN, '!');
    exkey_push_front(&front);
    EXPECT_EQ(exkey_pending(), EXKEY_QUEUE_SIZE);
    InputEvent out{};
    for (int i = 0; i < EXKEY_QUEUE_SIZE; ++i) {
        ASSERT_EQ(exkey_pop(&out), 1);
        EXPECT_EQ(out.code, 'a' + i);
    }
    EXPECT_EQ(exkey_pop(&out), 0);
}

TEST_F(InputQueueTest, PressKeyQueuesDownCharacterAndUp) {
    struct Case {
        KeyCode code;
        std::vector<int32_t> kinds;
    } cases[] = {
        {'a', {INPUT_KEY_DOWN, INPUT_CHARACTER, INPUT_KEY_UP}},
        {'a' | KEY_CTRL, {INPUT_KEY_DOWN, INPUT_KEY_UP}},
        {KEY_F1, {INPUT_KEY_DOWN, INPUT_KEY_UP}},
    };
    for (const Case& c : cases) {
        exkey_flush_queue();
        exkey_press_key(c.code);
        std::vector<int32_t> kinds;
        InputEvent e{};
        while (exkey_pop(&e)) {
            kinds.push_back(e.kind);
            if (e.kind == INPUT_CHARACTER) EXPECT_EQ(e.character, 'a');
            else EXPECT_EQ(static_cast<KeyCode>(e.code), c.code);
        }
        EXPECT_EQ(kinds, c.kinds) << std::hex << c.code;
    }
}

TEST_F(InputQueueTest, AKeyNobodyTakesStaysInFrontAndBlocksLaterKeysUntilTheKernelMovesOn) {
    InputEvent taken = event(INPUT_KEY_DOWN, 'z');
    exk_set_state(EXK_WAIT);
    exkey_append(&taken);
    ASSERT_EQ(exkey_process_one(), 1);
    exk_set_state(EXK_ENTER);
    InputEvent first = event(INPUT_KEY_DOWN, 'a');
    InputEvent second = event(INPUT_KEY_DOWN, 'b');
    exkey_append(&first);
    exkey_append(&second);
    EXPECT_EQ(exkey_process_one(), 0);
    EXPECT_EQ(exkey_pending(), 2);
    // The last key is what it was before the key that was put back.
    EXPECT_EQ(exkey_last_key(), static_cast<KeyCode>('z'));
    // The engine step leaves the queue alone while the kernel stays where it was.
    EXPECT_EQ(exkey_input_ready(), 0);
    exk_set_state(EXK_WAIT);
    EXPECT_EQ(exkey_input_ready(), 1);
    ASSERT_EQ(exkey_process_one(), 1);
    EXPECT_EQ(exkey_last_key(), static_cast<KeyCode>('a'));
    EXPECT_EQ(exkey_previous_key(), static_cast<KeyCode>('z'));
    InputEvent left{};
    ASSERT_EQ(exkey_pop(&left), 1);
    EXPECT_EQ(left.code, 'b');
    // A window message offers a put-back key again as well.
    exk_set_state(EXK_ENTER);
    exkey_append(&second);
    EXPECT_EQ(exkey_process_one(), 0);
    EXPECT_EQ(exkey_input_ready(), 0);
    exkey_wake();
    EXPECT_EQ(exkey_input_ready(), 1);
}

TEST_F(InputQueueTest, TheKernelStateDecidesWhoTakesAKeyDown) {
    struct Case {
        int32_t state;
        int processed;
        int left;  // events still queued
    } cases[] = {
        {EXK_WAIT, 1, 0},     // the waiting icon gets message 8
        {EXK_PAUSED, 1, 0},   // a pause before the exit ends
        {EXK_HALTED, 1, 0},   // the halted icon gets the key
        {EXK_ENDED, 1, 0},    // a piece that has ended takes every key
        {EXK_ENTER, 0, 1},    // nobody: put back
        {EXK_CLIMB, 0, 1},
        {EXK_MEDIA_WAIT, 0, 1},  // waiting for media: nothing is taken at all
        {EXK_ENTERED, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        exkey_flush_queue();
        signalled.clear();
        exk_set_state(c.state);
        InputEvent e = event(INPUT_KEY_DOWN, 'q');
        exkey_append(&e);
        EXPECT_EQ(exkey_process_one(), c.processed);
        EXPECT_EQ(exkey_pending(), c.left);
        if (c.processed) {
            std::vector<std::pair<int, NodeId>> expected = {{8, 'q'}, {9, 'q'}};
            EXPECT_EQ(signalled, expected);
        } else {
            EXPECT_TRUE(signalled.empty());
        }
    }
}

TEST_F(InputQueueTest, KeyUpsCharactersModifiersAndRepeatsAreFinishedWithTheirOwnEvents) {
    struct Case {
        InputEvent in;
        std::vector<std::pair<int, NodeId>> events;
        KeyCode last;
    } cases[] = {
        {event(INPUT_KEY_UP, 0x10025 | KEY_CTRL), {{8, 0x10025}}, 0},
        {event(INPUT_CHARACTER, 0, 0, 'x'), {}, 0},
        // A modifier alone is finished without the dispatch and is not the last key.
        {event(INPUT_KEY_DOWN, 0x10010), {}, 0},
        // A repeated key down that is taken signals nothing.
        {event(INPUT_KEY_DOWN, 'r', 1), {}, 'r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.kind);
        exkey_flush_queue();
        signalled.clear();
        exk_set_state(EXK_WAIT);
        InputEvent e = c.in;
        exkey_append(&e);
        const KeyCode before = exkey_last_key();
        EXPECT_EQ(exkey_process_one(), 1);
        EXPECT_EQ(exkey_pending(), 0);
        EXPECT_EQ(signalled, c.events);
        EXPECT_EQ(exkey_last_key(), c.last ? c.last : before);
    }
}

TEST_F(InputQueueTest, AnArmedDecisionInterruptTakesAKeyOnce) {
    exk_set_state(EXK_ENTER);
    exdec_set_interrupt(1);
    InputEvent e = event(INPUT_KEY_DOWN, 'i');
    exkey_append(&e);
    EXPECT_EQ(exkey_process_one(), 1);
    EXPECT_EQ(exdec_interrupted(), 1);
    // Taken once: the next key finds nobody.
    exkey_append(&e);
    EXPECT_EQ(exkey_process_one(), 0);
    exdec_set_interrupt(0);
}

TEST_F(InputQueueTest, CtrlQIsTakenWhateverTheKernelDoes) {
    for (KeyCode code : {KeyCode{'Q' | KEY_CTRL}, KeyCode{'q' | KEY_CTRL}}) {
        exkey_flush_queue();
        exk_set_state(EXK_ENTER);
        InputEvent e = event(INPUT_KEY_DOWN, code);
        exkey_append(&e);
        EXPECT_EQ(exkey_process_one(), 1);
        EXPECT_EQ(exkey_pending(), 0);
    }
    // Without Ctrl, or a named key with the same low byte, it is an ordinary key.
    for (KeyCode code : {KeyCode{'q'}, KeyCode{KEY_NAMED | 'Q' | KEY_CTRL}}) {
        exkey_flush_queue();
        InputEvent e = event(INPUT_KEY_DOWN, code);
        exkey_append(&e);
        EXPECT_EQ(exkey_process_one(), 0) << std::hex << code;
    }
}

} // namespace
