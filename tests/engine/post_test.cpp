// The request dispatcher takes exactly its fourteen messages.
#include "engine/post.h"

#include <gtest/gtest.h>

TEST(Requests, OnlyTheFourteenMessagesAreTaken) {
    struct Case {
        win::UINT message;
        int taken;
    } cases[] = {{0x5FFF, 0}, {0x6000, 1}, {0x6003, 1}, {0x6004, 1}, {0x600E, 0}, {0x7000, 0}};
    for (const Case& c : cases) {
        win::LRESULT result = 77;
        EXPECT_EQ(post_dispatch_request(nullptr, c.message, 0, 0, &result), c.taken) << std::hex << c.message;
        if (!c.taken) {
            EXPECT_EQ(result, 77);
        }
    }
    // A request without its block answers 20; erasing an id that names no DLL object, 0.
    win::LRESULT result = 77;
    ASSERT_EQ(post_dispatch_request(nullptr, 0x6008, 0, 0, &result), 1);
    EXPECT_EQ(result, 20);
    ASSERT_EQ(post_dispatch_request(nullptr, 0x600B, 0, 0, &result), 1);
    EXPECT_EQ(result, 20);
    ASSERT_EQ(post_dispatch_request(nullptr, 0x6001, 0, 4711, &result), 1);
    EXPECT_EQ(result, 0);
}
