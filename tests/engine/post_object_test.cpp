// DLL display objects of the tests' request library (tests/fixtures/outside/requests.c)
// answering the requests addressed to them by name: SetProperty, GetProperty and
// CloseWindow reach the object whose text is that name as commands 10, 11 and 12.
#include "interaction_fixture.h"

#include "engine/post.h"
#include "present/dob.h"
#include "support/test_paths.h"

#include <quillora/requests.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace engine_test;

namespace {

// The request of messages 57-59 offered to the presentation list: the id of the object
// that took it (0: none) and the text it answered.
struct Offered {
    int32_t taker;
    std::string answer;
};

Offered offer(int16_t message, const char* name, const char* property, const char* value) {
    DobPropertyRequest request{name, property, value, nullptr};
    DisplayMessage block{};
    block.message = message;
    block.data = &request;
    Offered out{dob_find(dob_presentation_list(), dob_forward_message, &block), ""};
    if (request.answer) {
        if (const char* text = static_cast<const char*>(win::GlobalLock(request.answer))) out.answer = text;
        win::GlobalUnlock(request.answer);
        win::GlobalFree(request.answer);
    }
    return out;
}

std::string object_log(win::HMODULE library) {
    auto log = reinterpret_cast<win::HGLOBAL (*)()>(win::GetProcAddress(library, "ObjectLog"));
    if (!log) return "no log";
    win::HGLOBAL block = log();
    std::string text = static_cast<const char*>(win::GlobalLock(block));
    win::GlobalUnlock(block);
    win::GlobalFree(block);
    return text;
}

} // namespace

TEST_F(InteractionTest, RequestsByNameReachTheDllObjectOfThatName) {
    start(piece_with(R"({"type": "wait", "title": "Hold", "options": {"key": true}})"));
    const std::string path = win::windows_from_posix(QUILLORA_REQUESTS_FIXTURE);
    QuilloraDllObjectRequest create{};
    create.size = sizeof create;
    create.path = path.c_str();
    create.entry = "LogObject";
    create.rect = {10, 10, 60, 40};
    create.text = "Gauge";
    win::LRESULT id = 0;
    ASSERT_EQ(post_dispatch_request(window, QUILLORA_CREATE_DLL_OBJECT, 0, reinterpret_cast<win::LPARAM>(&create), &id), 1);
    ASSERT_GT(id, 0);

    struct Case {
        int16_t message;
        const char* name;
        const char* property;
        const char* value;
        bool taken;
        const char* answer;
    } cases[] = {
        {DOB_MSG_GET_PROPERTY, "GAUGE", "colour", nullptr, true, "red"},  // the name ignores case
        {DOB_MSG_GET_PROPERTY, "Gauge", "size", nullptr, true, ""},       // taken, no text
        {DOB_MSG_GET_PROPERTY, "Dial", "colour", nullptr, false, ""},
        {DOB_MSG_SET_PROPERTY, "gauge", "colour", "green", true, ""},
        {DOB_MSG_CLOSE_WINDOW, "Gauge", nullptr, nullptr, true, ""},      // answers 1: stays
        {DOB_MSG_CLOSE_WINDOW, "Dial", "yes", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.name << " " << (c.property ? c.property : "-"));
        const Offered o = offer(c.message, c.name, c.property, c.value);
        EXPECT_EQ(o.taker, c.taken ? id : 0);
        EXPECT_EQ(o.answer, c.answer);
    }
    win::HMODULE library = win::LoadLibraryA(path.c_str());
    ASSERT_NE(library, nullptr);
    // Added; two property reads; the set, logging the length of "green"; the close.
    EXPECT_EQ(object_log(library), "0 11 10 5 12");
    // A close answered 0 erases the object.
    EXPECT_EQ(offer(DOB_MSG_CLOSE_WINDOW, "Gauge", "yes", nullptr).taker, id);
    EXPECT_EQ(offer(DOB_MSG_GET_PROPERTY, "Gauge", "colour", nullptr).taker, 0);
    win::FreeLibrary(library);
}
