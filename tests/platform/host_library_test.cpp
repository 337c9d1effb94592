// Host libraries opened when first used: the pointers of a library's list are filled when it
// opens, and a library that cannot be opened, or lacks a function, is named in the answer.
#include "platform/kernel/host_library.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

// A function that no library defines; only its type is used.
extern "C" int quillora_no_such_function(void);

namespace host_library_test {

HOST_FUNCTION_POINTER(getpid)
HOST_FUNCTION_POINTER(quillora_no_such_function)

const win::HostFunction present_functions[] = {HOST_FUNCTION_ENTRY(getpid)};
const win::HostFunction with_missing_function[] = {HOST_FUNCTION_ENTRY(getpid)
                                                       HOST_FUNCTION_ENTRY(quillora_no_such_function)};

TEST(HostLibrary, OpensOnceAndNamesWhatIsMissing) {
    struct {
        const char* what;
        win::HostLibrary library;
        const char* error;  // null: it opens
    } cases[] = {
        {"present", {"libc.so.6", present_functions}, nullptr},
        {"no such library", {"libquillora-absent.so.1", present_functions}, "libquillora-absent.so.1: cannot open"},
        {"a function missing", {"libc.so.6", with_missing_function},
         "libc.so.6 has no function quillora_no_such_function"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        getpid = nullptr;
        for (int call = 0; call < 2; ++call) {
            std::string error;
            EXPECT_EQ(c.library.open(&error), c.error == nullptr);
            if (c.error)
                EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            else
                EXPECT_EQ(error, "");
        }
        if (!c.error) {
            ASSERT_NE(getpid, nullptr);
            EXPECT_EQ(getpid(), ::getpid());
        }
    }
}

} // namespace host_library_test
