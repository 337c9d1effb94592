// A test whose drive (C: or another letter) is a fresh temporary folder.
#pragma once

#include "base/fs.h"
#include "base/ini.h"
#include "platform/kernel/drives.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// SetUp points an environment variable named after the drive letter at the folder, then starts the
// file layers; TearDown undoes this in reverse.
class DriveTest : public ::testing::Test {
  protected:
    explicit DriveTest(char letter = 'C') : variable_(std::string("QUILLORA_DRIVE_") + letter) {}
    void SetUp() override {
        root = test_support::temp_dir(variable_);
        setenv(variable_.c_str(), root.c_str(), 1);
        // Runs after the variable changes, here and in TearDown, so one test's mapping does not
        // reach the next.
        win::drives_reset();
        char dir[win::MAX_PATH];
        win::GetWindowsDirectoryA(dir, sizeof dir);  // makes C:\WINDOWS
        EXPECT_TRUE(fsp_manager_create());
        EXPECT_TRUE(fs_init());
    }
    void TearDown() override {
        ini_close();
        fs_shutdown();
        fsp_manager_destroy();
        unsetenv(variable_.c_str());
        win::drives_reset();
    }
    // Host path of the folder, for reaching the drive's files directly.
    std::string root;

  private:
    std::string variable_;
};
