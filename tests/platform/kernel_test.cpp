/*
 * Checks the length and text LoadStringA gives when the buffer fits, when it is too short and when
 * the id is missing.
 */
#include "platform/kernel/drives.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

#include <gtest/gtest.h>

using namespace win;

TEST(Resources, StringTableHoldsTheProductName) {
    char buf[128];
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 0, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "Quillora");
    // Four bytes hold three characters and the terminator.
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 0, buf, 4), 3);
    EXPECT_STREQ(buf, "Qui");
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 12345, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}
