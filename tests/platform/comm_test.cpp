// Serial ports: "COMn" opens the device QUILLORA_COM<n> names, held by one opener at a time.
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace win;

namespace {

TEST(CommPort, APortOpensOnceAtATimeAndAMissingDeviceIsNotFound) {
    const std::string dir = test_support::temp_dir("comm-ports");
    const std::string device = dir + "/ttyS0";
    // An empty regular file stands in for the serial device, so the test needs no hardware. COM2
    // names a path that is never created.
    std::ofstream(device) << "";
    setenv("QUILLORA_COM1", device.c_str(), 1);
    setenv("QUILLORA_COM2", (dir + "/absent").c_str(), 1);
    struct Case {
        const char* name;
        bool opens;
        DWORD error;
    } cases[] = {{"COM1", true, 0}, {"com1:", false, ERROR_ACCESS_DENIED}, {"COM2", false, ERROR_FILE_NOT_FOUND}};
    HANDLE held = INVALID_HANDLE_VALUE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                               nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        EXPECT_TRUE(SetupComm(h, 64, 512));
        // Kept open past the loop round so that the following cases meet a port in use.
        held = h;
    }
    // Closed, the port opens again.
    EXPECT_TRUE(CloseHandle(held));
    HANDLE again = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    unsetenv("QUILLORA_COM1");
    unsetenv("QUILLORA_COM2");
}

} // namespace
