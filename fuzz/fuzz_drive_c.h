// Drive C of a fuzz run: a folder of this process under the temporary folder, removed when
// the run ends.
#pragma once

#include "platform/kernel/drives.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::filesystem::path fuzz_drive_c(const std::string& name) {
    static std::filesystem::path dir;
    if (!dir.empty()) return dir;
    dir = std::filesystem::temp_directory_path() / ("quillora-fuzz-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("QUILLORA_DRIVE_C", dir.c_str(), 1);
    win::drives_reset();
    std::atexit([] { std::filesystem::remove_all(dir); });
    return dir;
}
