#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace test_support {

std::string temp_dir(const std::string& name) {
    const char* base = std::getenv("QUILLORA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp/quillora-test") /
                                (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace test_support
