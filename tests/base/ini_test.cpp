#include "base/fs_fixture.h"
#include "base/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class IniTest : public DriveTest {
  protected:
    void TearDown() override {
        std::filesystem::permissions(root + "/WINDOWS", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        DriveTest::TearDown();
    }
};

} // namespace

TEST_F(IniTest, ReadsTheSettingsFile) {
    std::ofstream(root + "/WINDOWS/q35w.ini") << "[Options]\nQuickTime=no\n[SoundBuffers]\nbuffer.size=100000\n"
                                                 "buffer.count=-3\n";
    ASSERT_EQ(ini_open(), 1);
    char buf[32];
    EXPECT_EQ(ini_read_string(buf, sizeof buf, "options", "quicktime", "yes"), 2);
    EXPECT_STREQ(buf, "no");
    // 32 bits: a value past 16 bits is answered whole, for the caller to clamp.
    EXPECT_EQ(ini_read_int("SoundBuffers", "buffer.size", 4), 100000);
    EXPECT_EQ(ini_read_int("SoundBuffers", "buffer.count", 4), -3);
    EXPECT_EQ(ini_read_int("SoundBuffers", "missing", 4), 4);
}

TEST_F(IniTest, WithoutTheFileReadsGiveDefaultsAndTheFirstWriteCreatesIt) {
    ASSERT_EQ(ini_open(), 1);
    char buf[32];
    EXPECT_EQ(ini_read_string(buf, 4, "Options", "QuickTime", "maybe"), 3);
    EXPECT_STREQ(buf, "may");
    EXPECT_EQ(ini_read_int("Video", "Port", 2), 2);
    EXPECT_EQ(ini_write_string("Video", "Port", "5"), 1);
    EXPECT_TRUE(std::filesystem::exists(root + "/WINDOWS/Q35W.INI"));
    EXPECT_EQ(ini_read_int("Video", "Port", 2), 5);
    EXPECT_EQ(ini_write_string("Video", "Player", "x"), 1);
    EXPECT_EQ(ini_read_string(buf, sizeof buf, "Video", "Port", ""), 1);
    EXPECT_STREQ(buf, "5");
}

TEST_F(IniTest, AnUnwritableSettingsFileIsTriedOnce) {
    // A folder where the file should be cannot be written by anyone, the super-user
    // included.
    std::filesystem::create_directories(root + "/WINDOWS/Q35W.INI");
    ASSERT_EQ(ini_open(), 1);
    EXPECT_EQ(ini_write_string("Video", "Port", "5"), 0);
    std::filesystem::remove(root + "/WINDOWS/Q35W.INI");
    // No second attempt: the write is dropped although the folder is writable now.
    EXPECT_EQ(ini_write_string("Video", "Port", "5"), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/WINDOWS/Q35W.INI"));
    EXPECT_EQ(ini_read_int("Video", "Port", 2), 2);
}
