// The registry: keys and values kept in a readable text file in the Windows folder,
// written whole after each change and read again when it changed on disk.
#include "platform/kernel/drives.h"
#include "platform/reg/registry.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace win;

namespace {

// Runs the registry API against a temporary directory that stands as drive C, and checks each
// result from two sides: what the calls answer and what the text file holds. SetUp points the
// drive there and works out the file's host path, so a test can read the file with contents() or
// write one by hand between calls. The helpers create() and query() check the calls they make with
// EXPECT, so a failure in them is reported but the test goes on. TearDown takes the drive setting
// away again for the tests that follow.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("registry-c");
        // Set before drives_reset(), so that whatever looks the drives up after the reset finds
        // this directory.
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        drives_reset();
        char dir[MAX_PATH];
        GetWindowsDirectoryA(dir, sizeof dir);
        file = root + "/WINDOWS/REGISTRY.REG";
    }
    void TearDown() override {
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    // Opens the file anew at each call, so it gives what is on disk now. Binary mode keeps the
    // \r\n line ends that the tests compare, and a file that can't be opened reads as an empty
    // string.
    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The caller closes the handle. It stays null if the call fails without setting it.
    HKEY create(HKEY parent, const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        return key;
    }
    // Asks twice, as the API is meant to be used: with no buffer to learn the size, then with a
    // buffer of just that size. An empty value gives size 0 and an empty vector.
    std::vector<BYTE> query(HKEY key, const char* name, DWORD* type) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
        return data;
    }
    std::string root;
    std::string file;
};

// Goes by the string's length, so NULs inside it or at its end are kept as data.
std::vector<BYTE> bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

} // namespace

TEST_F(RegistryTest, EveryKindOfValueSurvivesTheFile) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The explicit lengths count the closing NUL: "default" has 7 letters and is stored as 8
    // bytes. Several cases don't fit their type, such as a string without its NUL or a dword of 2
    // bytes, and must still come back byte for byte with the same type.
    const std::vector<Case> cases = {
        {"", REG_SZ, bytes(std::string("default", 8))},
        {"Quote \"and\\ slash", REG_SZ, bytes(std::string("C:\\Path \"x\"\xE9", 13))},
        {"Unterminated", REG_SZ, bytes("abc")},
        {"Control", REG_SZ, bytes(std::string("a\tb", 4))},
        {"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Short dword", REG_DWORD, {1, 2}},
        {"Blob", REG_BINARY, {0, 1, 0xFE, 0xFF}},
        {"Empty", REG_BINARY, {}},
        {"Expand", REG_EXPAND_SZ, bytes(std::string("%WINDIR%", 9))},
        {"Multi", REG_MULTI_SZ, bytes(std::string("one\0two\0\0", 9))},
    };
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Quillora\\Test");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    RegCloseKey(key);

    // The file is readable text; edited by hand, the change is seen at the next call.
    std::string text = contents();
    EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Quillora\\Test]\r\n@=\"default\"\r\n"), std::string::npos);
    // The bytes 78 56 34 12 are a little-endian number, so the text shows 12345678.
    EXPECT_NE(text.find("\"Count\"=dword:12345678\r\n"), std::string::npos);
    // Quotes and backslashes are escaped in names and data alike, and the single byte E9 stands in
    // the file as the UTF-8 pair C3 A9.
    EXPECT_NE(text.find("\"Quote \\\"and\\\\ slash\"=\"C:\\\\Path \\\"x\\\"\xC3\xA9\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Blob\"=hex:00,01,fe,ff\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Multi\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n"), std::string::npos);
    // Old and new text are both 14 characters, so the file keeps its length and a change of size
    // can't be what gives the edit away.
    text.replace(text.find("dword:12345678"), 14, "dword:0000002a");
    test_support::write_file(file, text);

    // Spelled in other case than at creation: key paths are matched without regard to case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\quillora\\TEST", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        // Only the edited value differs: hexadecimal 2a is 42, lowest byte first. The others must
        // have survived both the writing and the reading.
        std::vector<BYTE> expected = std::string(c.name) == "Count" ? std::vector<BYTE>{42, 0, 0, 0} : c.data;
        EXPECT_EQ(query(key, c.name, &type), expected) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, ClassesRootIsTheClassesKeyOfTheMachine) {
    // The section is written under HKEY_CLASSES_ROOT and then opened through the machine's
    // Software\Classes, so the reader has to map one root onto the other and pass over the comment
    // line.
    test_support::write_file(file, "REGEDIT4\r\n\r\n; written by hand\r\n"
                                   "[HKEY_CLASSES_ROOT\\Quill.Swatch\\CLSID]\r\n"
                                   "@=\"{11111111-2222-3333-4444-555555555555}\"\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\Quill.Swatch\\CLSID", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY made = create(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}");
    RegCloseKey(made);
    // The mapping holds for writing too: a key made through HKEY_CLASSES_ROOT is saved under its
    // machine path.
    EXPECT_NE(contents().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}]"),
              std::string::npos);
    // The user's keys are apart from the machine's.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\Quill.Swatch", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillora", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The same path in capitals finds the key just made, which the disposition tells, instead of
    // making a second one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QUILLORA", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillora", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationGoesByNameForKeysAndByAgeForValues) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\List");
    // Created out of order, so the sorted list below can't come from the order of creation.
    for (const char* sub : {"beta", "Alpha", "gamma"}) RegCloseKey(create(key, sub));
    const DWORD one = 1;
    for (const char* name : {"zeta", "eta"})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);

    std::vector<std::string> names;
    char name[16];
    for (DWORD i = 0;; ++i) {
        // Set again in each round, because the call uses it both ways: the buffer's room going in,
        // the name's length without the NUL coming out.
        DWORD size = sizeof name;
        LONG r = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(size, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // "Alpha" needs 6 characters with its NUL. With room for 5 the call fails and reports the 6
    // needed, while on success it reports 5.
    DWORD size = 5;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);

    DWORD type = 0, value = 0, data_size = sizeof value;
    size = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&value), &data_size),
              ERROR_SUCCESS);
    // "zeta" was set first and comes first, though "eta" sorts before it.
    EXPECT_STREQ(name, "zeta");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1u);
    size = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "eta");
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Doomed\\Leaf");
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Doomed", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    const BYTE text[] = "x";
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, text, sizeof text), ERROR_SUCCESS);
    // Value names ignore case as well: "V" removes "v", so the second call finds nothing left.
    EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // A key with subkeys stays; a leaf goes, and a handle still open on it sees that.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Doomed"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(parent, "leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "leaf"), ERROR_FILE_NOT_FOUND);
    // The handle outlives its key: writing through it fails with an error of its own, yet it must
    // still be closed and closes normally.
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, text, sizeof text), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A null name means the key of the handle itself. That works now because its only subkey is
    // gone.
    EXPECT_EQ(RegDeleteKeyA(parent, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(contents().find("Doomed"), std::string::npos);
    // An empty path names the root itself, which can't be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, BadCallsAnswerErrors) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Calls");
    const BYTE text[] = "four";
    ASSERT_EQ(RegSetValueExA(key, "t", 0, REG_SZ, text, sizeof text), ERROR_SUCCESS);
    BYTE small[2];
    DWORD size = sizeof small;
    // The value is 5 bytes, "four" and its NUL, so a buffer of 2 is refused and size is raised to
    // 5.
    EXPECT_EQ(RegQueryValueExA(key, "t", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    // A buffer without a size is an error, since the call can't know how much fits.
    EXPECT_EQ(RegQueryValueExA(key, "t", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "t", 0, REG_SZ, nullptr, 3), ERROR_INVALID_PARAMETER);
    HKEY other = nullptr;
    // Key names may have at most 255 characters; this one has 256.
    EXPECT_EQ(RegCreateKeyExA(key, std::string(256, 'k').c_str(), 0, nullptr, 0, 0, nullptr, &other, nullptr),
              ERROR_INVALID_PARAMETER);
    // The null result pointer decides the answer here, not the missing key.
    EXPECT_EQ(RegOpenKeyExA(key, "missing", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // The closed handle is refused even for an empty path, and the failed calls have left the
    // result null.
    EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
    EXPECT_EQ(other, nullptr);
}

TEST_F(RegistryTest, ADamagedFileIsReadButNeverOverwritten) {
    // One good value, one dword that isn't hexadecimal and one section under an unknown root: the
    // first must still be readable.
    const std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"Good\"=dword:00000007\r\n"
                             "\"Bad\"=dword:nothex\r\n[HKEY_NOWHERE\\x]\r\n";
    test_support::write_file(file, text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "Good", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RegQueryValueExA(key, "Bad", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The file is written whole, so saving would drop the lines that could not be read. Changes
    // are therefore refused, both for values and for new keys.
    EXPECT_EQ(RegSetValueExA(key, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_BADDB);
    HKEY made = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, 0, nullptr, &made, nullptr), ERROR_BADDB);
    // Compared byte for byte, bad lines included.
    EXPECT_EQ(contents(), text);
    RegCloseKey(key);
}
