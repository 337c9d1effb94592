// Outside code as the player sees it: a library built against sdk/ alone, calling the
// functions the program exports, with its resource and ordinal tables; and calls into it
// with typed arguments.
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace win;

namespace {

// Loads a separately built fixture library and checks what crosses its boundary: memory blocks,
// resources, exports found by name or ordinal, and arguments passed through call plans. The
// build's path is turned into its Windows form first, as LoadLibraryA expects. Each test loads the
// library itself and frees it last, because function and resource pointers are valid only while it
// stays loaded.
HMODULE load_fixture() { return LoadLibraryA(windows_from_posix(QUILLORA_USERCODE_FIXTURE).c_str()); }

} // namespace

TEST(OutsideCode, CallsTheProgramsExportedFunctions) {
    HMODULE module = load_fixture();
    ASSERT_NE(module, nullptr);
    auto upper = reinterpret_cast<HGLOBAL (*)(const char*)>(GetProcAddress(module, "Upper"));
    ASSERT_NE(upper, nullptr);
    // The library returns a global memory block that the test then owns. It is locked to be read,
    // unlocked, and freed; GlobalFree answers null on success.
    HGLOBAL block = upper("quill");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "QUILL");
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    FreeLibrary(module);
}

TEST(OutsideCode, ResourcesAndOrdinalsComeFromTheLibrarysTables) {
    HMODULE module = load_fixture();
    ASSERT_NE(module, nullptr);
    // Names and types are matched without regard to case: the lower-case spelling here and the
    // upper-case type below find the same table.
    HRSRC found = FindResourceA(module, "square", "dll_header");
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(bytes, nullptr);
    // The text has 19 characters and the resource 24 bytes, so the size covers data past the end
    // of the string and cannot be taken from strlen alone.
    EXPECT_EQ(SizeofResource(module, found), std::strlen("Squares an integer.") + 5);
    EXPECT_STREQ(bytes, "Squares an integer.");
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), "DLL_HEADER"), nullptr);
    // The two failures differ: here the type exists and the name does not, while the RT_RCDATA
    // lookup fails on the type itself. The last error is read at once, before another call can
    // change it.
    EXPECT_EQ(FindResourceA(module, "CUBE", "DLL_HEADER"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(RT_RCDATA)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    // The program's own resources are still there, and not the library's.
    EXPECT_EQ(FindResourceA(nullptr, "SQUARE", "DLL_HEADER"), nullptr);
    // A made-up resource handle reads as nothing.
    EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(const_cast<char*>(bytes))), nullptr);

    // An ordinal is passed in place of the name pointer. Number 5 is in the library's table and
    // multiplies; number 6 is not and gives null.
    auto times = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(GetProcAddress(module, MAKEINTRESOURCEA(5)));
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times(6, 7), 42);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
}

// Each call takes three steps: prepare a plan from the types, call through it, free it. A plan
// fixes the signature, so every combination of types needs its own.
TEST(OutsideCode, CalloutPassesTypedArgumentsAndReadsTheWholeRegister) {
    HMODULE module = load_fixture();
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* entry;
        CallType result;
        CallType argument;
        CallValue value;
    };
    CallValue seven;
    seven.int32 = 7;
    CallValue half;
    half.real64 = 0.25;
    CallValue tenth;
    tenth.real32 = 0.1f;
    CallValue negative;
    negative.int64 = -5;
    {
        const CallType args[] = {CallType::int32};
        CallPlan* plan = callout_prepare(CallType::int32, args, 1);
        ASSERT_NE(plan, nullptr);
        CallValue out;
        callout_call(plan, GetProcAddress(module, "Echo"), &seven, &out);
        EXPECT_EQ(static_cast<int32_t>(out.int64), 7);
        callout_free(plan);
    }
    {
        CallPlan* plan = callout_prepare(CallType::int64, nullptr, 0);
        CallValue out;
        callout_call(plan, GetProcAddress(module, "Wide"), nullptr, &out);
        // Both halves of the result are nonzero, so a return value cut to 32 bits would lose the
        // upper 0x7FFFFFFF and fail.
        EXPECT_EQ(out.int64, 0x7FFFFFFF00000000LL | 131071);
        callout_free(plan);
    }
    // The values can be compared exactly: 0.25 doubled is 0.5 without rounding, and 0.1f must come
    // back as the same float. The upper half of the 64-bit -5 is all ones, which reads as -1 in 32
    // bits.
    const Case cases[] = {
        {"Twice", CallType::real64, CallType::real64, half},
        {"EchoF", CallType::real32, CallType::real32, tenth},
        {"HighHalf", CallType::int32, CallType::int64, negative},
    };
    for (const Case& c : cases) {
        CallPlan* plan = callout_prepare(c.result, &c.argument, 1);
        ASSERT_NE(plan, nullptr) << c.entry;
        CallValue out;
        callout_call(plan, GetProcAddress(module, c.entry), &c.value, &out);
        if (c.result == CallType::real64) EXPECT_EQ(out.real64, 0.5) << c.entry;
        else if (c.result == CallType::real32) EXPECT_EQ(out.real32, 0.1f) << c.entry;
        else EXPECT_EQ(static_cast<int32_t>(out.int64), -1) << c.entry;
        callout_free(plan);
    }
    // `none` is not accepted as an argument type, so no plan is made and there is nothing to free.
    const CallType bad[] = {CallType::none};
    EXPECT_EQ(callout_prepare(CallType::int32, bad, 1), nullptr);
    FreeLibrary(module);
}
