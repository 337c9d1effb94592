
/*
 * Tests an invariant macro in both ways it can be built. With QUILLORA_INVARIANTS defined, a false
 * condition must abort with a message giving the file, line, reason and condition, and unbalanced
 * unlocks of two containers must trip it too. Without it, the condition must not even be
 * evaluated.
 */
#include "base/check.h"
#include "base/dml.h"
#include "base/wbs.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

int checked_lock_count(int locks) {
    QL_INVARIANT(locks >= 0, "a lock count is never negative");
    return locks;
}

} // namespace

#if defined(QUILLORA_INVARIANTS)

TEST(InvariantDeathTest, AFailedCheckSaysWhatAndWhereAndAborts) {
    EXPECT_EQ(checked_lock_count(2), 2);
    EXPECT_DEATH(checked_lock_count(-1),
                 "Invariant failed: .*check_test\\.cpp:[0-9]+: a lock count is never negative \\(locks >= 0 does not hold\\)");
}

// An unlock more than the locks is a fault of the caller: it stops the run where it
// happens instead of leaving a count the next lock would trust.
TEST(InvariantDeathTest, UnlockingWhatIsNotLockedAborts) {
    struct Case {
        const char* name;
        std::function<void()> unlock_once_too_often;
        const char* said;
    } cases[] = {
        {"record list",
         [] {
             RecordList l;
             dml_init(&l);
             // If the allocation fails, the function returns normally, and EXPECT_DEATH reports
             // that nothing died.
             if (!dml_alloc(&l)) return;
             dml_lock(&l);
             dml_unlock(&l);
             dml_unlock(&l);
         },
         "a record list with a block is unlocked only while it is locked"},
        {"record array",
         [] {
             RecordArray a;
             if (!wbs_init(&a, 8, nullptr)) return;
             wbs_lock(&a);
             wbs_unlock(&a);
             wbs_unlock(&a);
         },
         "a record array with a block is unlocked only while it is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.unlock_once_too_often(), c.said);
    }
}

#else

TEST(Invariant, IsNotEvaluatedWhenCompiledOut) {
    int evaluated = 0;
    // The increment is a side effect that would show if the condition ran.
    QL_INVARIANT(++evaluated > 0, "never evaluated");
    EXPECT_EQ(evaluated, 0);
    // The value that aborts in the other build passes straight through here.
    EXPECT_EQ(checked_lock_count(-1), -1);
}

#endif
