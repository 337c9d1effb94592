#include "platform/kernel/drives.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/profile.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace win;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("profile-c");
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        drives_reset();
        char dir[MAX_PATH];
        GetWindowsDirectoryA(dir, sizeof dir);
    }
    void TearDown() override {
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    void put(const std::string& text) { std::ofstream(root + "/WINDOWS/TEST.INI", std::ios::binary) << text; }
    std::string contents() {
        std::ifstream in(root + "/WINDOWS/TEST.INI", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string get(const char* section, const char* key, const char* def = "dflt") {
        char buf[256];
        GetPrivateProfileStringA(section, key, def, buf, sizeof buf, "test.ini");
        return buf;
    }
    std::string root;
};

const char* const sample =
    "; settings\r\n"
    "[Options]\r\n"
    "  QuickTime  =  no  \r\n"
    "Quoted=\"  spaced value  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    ";Commented=1\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Empty=\r\n"
    "Number= 42 apples\r\n"
    "Negative=-7\r\n"
    "Hex=0x1F\r\n"
    "\r\n"
    "[Debug]\r\n"
    "ShowErrors=Yes\r\n"
    "[options]\r\n"
    "Later=ignored\r\n";

} // namespace

TEST_F(ProfileTest, ReadsFollowTheWindowsRules) {
    put(sample);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Options", "QuickTime", "no"},        {"OPTIONS", "quicktime", "no"},
        {"Options", "Quoted", "  spaced value  "}, {"Options", "Single", "x"},
        {"Options", "Half", "\"open"},         {"Options", "Commented", "dflt"},
        {";Commented", "1", "dflt"},           {"Options", "Dup", "first"},
        {"Options", "Empty", ""},              {"Options", "Later", "dflt"},
        {"Debug", "ShowErrors", "Yes"},        {"Debug", "QuickTime", "dflt"},
        {"Missing", "Key", "dflt"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.section, c.key), c.value) << c.section << "/" << c.key;
    // A default loses its trailing blanks and the quotes around it, as a stored value does.
    struct Default {
        const char* given;
        const char* answered;
    };
    const Default defaults[] = {
        {"  trailing  ", "  trailing"}, {"\"quoted def\"", "quoted def"}, {"'single'", "single"},
        {"\" padded \"  ", " padded "},  {"\"half", "\"half"},            {"\"mixed'", "\"mixed'"},
        {"\"\"", ""},
    };
    for (const Default& d : defaults) EXPECT_EQ(get("Missing", "Key", d.given), d.answered) << d.given;
    EXPECT_EQ(GetPrivateProfileIntA("Options", "Number", 5, "test.ini"), 42u);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Options", "Negative", 5, "test.ini")), -7);
    EXPECT_EQ(GetPrivateProfileIntA("Options", "Hex", 5, "test.ini"), 31u);
    EXPECT_EQ(GetPrivateProfileIntA("Options", "QuickTime", 5, "test.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Options", "Nothing", 5, "test.ini"), 5u);
    char small[4];
    EXPECT_EQ(GetPrivateProfileStringA("Debug", "ShowErrors", "", small, sizeof small, "test.ini"), 3u);
    EXPECT_STREQ(small, "Yes");
    EXPECT_EQ(GetPrivateProfileStringA("Debug", "ShowErrors", "", small, 3, "test.ini"), 2u);
    EXPECT_STREQ(small, "Ye");
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(get("Options", "QuickTime", "yes"), "yes");
    EXPECT_EQ(GetPrivateProfileIntA("Options", "N", 9, "test.ini"), 9u);
    char buf[8] = "xxxxxxx";
    // An empty list is a single zero.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, "test.ini"), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
    put(sample);
    char buf[256];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, "test.ini");
    EXPECT_EQ(std::string(buf, n), std::string("Options\0Debug\0options\0", 22));
    EXPECT_EQ(buf[n], 0);
    n = GetPrivateProfileStringA("debug", nullptr, "", buf, sizeof buf, "test.ini");
    EXPECT_EQ(std::string(buf, n), std::string("ShowErrors\0", 11));
    // A list that does not fit is cut and still ends with two zeros.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 10, "test.ini");
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, 10), std::string("Options\0\0\0", 10));
}

TEST_F(ProfileTest, AWriteWritesTheFileAnew) {
    put(sample);
    // A key written in another case keeps the file's spelling and its place; the file is
    // written with every line trimmed, keys as name=value, CR LF line ends and no blank
    // lines; comments, lines that are neither keys nor headers and repeated keys and
    // sections stay where they are.
    ASSERT_TRUE(WritePrivateProfileStringA("debug", "showerrors", "no", "test.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("options", "QUICKTIME", "yes", "test.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "NewKey", "v", "test.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Video", "Port", "COM2", "test.ini"));
    EXPECT_EQ(contents(), "; settings\r\n[Options]\r\nQuickTime=yes\r\nQuoted=\"  spaced value  \"\r\nSingle='x'\r\n"
                          "Half=\"open\r\n;Commented=1\r\nDup=first\r\ndup=second\r\nEmpty=\r\nNumber=42 apples\r\n"
                          "Negative=-7\r\nHex=0x1F\r\nNewKey=v\r\n[Debug]\r\nShowErrors=no\r\n[options]\r\n"
                          "Later=ignored\r\n[Video]\r\nPort=COM2\r\n");
    EXPECT_EQ(get("Debug", "ShowErrors"), "no");
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "Dup", nullptr, "test.ini"));
    EXPECT_EQ(get("Options", "Dup"), "second");
    ASSERT_TRUE(WritePrivateProfileStringA("Video", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(get("Video", "Port"), "dflt");
    EXPECT_EQ(get("Options", "QuickTime"), "yes");
}

// A write that changes nothing (the value a key holds, a key or section deleted that is
// not there) leaves the file byte for byte.
TEST_F(ProfileTest, AWriteThatChangesNothingLeavesTheFile) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"options", "quicktime", "no"}, {"Options", "Quoted", "\"  spaced value  \""}, {"Options", "nokey", nullptr},
        {"NoSection", "k", nullptr},    {"NoSection", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        put(sample);
        ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, "test.ini")) << c.section;
        EXPECT_EQ(contents(), sample) << c.section;
    }
}

TEST_F(ProfileTest, AWriteCreatesTheFile) {
    ASSERT_TRUE(WritePrivateProfileStringA("Directory", "Last", "C:\\x", "TEST.INI"));
    EXPECT_EQ(contents(), "[Directory]\r\nLast=C:\\x\r\n");
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\no\\such\\folder\\x.ini"));
}

TEST_F(ProfileTest, WinIniReadsEnglishIntlDefaultsWhileMissing) {
    char buf[64];
    GetProfileStringA("intl", "sDecimal", "?", buf, sizeof buf);
    EXPECT_STREQ(buf, ".");
    GetProfileStringA("intl", "sShortDate", "?", buf, sizeof buf);
    EXPECT_STREQ(buf, "M/d/yy");
    EXPECT_EQ(GetProfileIntA("intl", "iTime", 5), 0u);
    ASSERT_TRUE(WriteProfileStringA("intl", "sDecimal", ","));
    GetProfileStringA("intl", "sDecimal", "?", buf, sizeof buf);
    EXPECT_STREQ(buf, ",");
    GetProfileStringA("intl", "sThousand", "?", buf, sizeof buf);
    EXPECT_STREQ(buf, ",");
}

namespace {

const char* const unclosed =
    "[First]\r\n"
    "a=1\r\n"
    "[Broken\r\n"
    "b=2\r\n"
    "[ Spaced ]\r\n"
    "c=3\r\n"
    "empty=\r\n"
    "blank=   \r\n";

} // namespace

// A header without its closing bracket starts no section; names asked for are compared
// without their blanks; the key list of a missing section and an empty number give the
// default.
TEST_F(ProfileTest, HeadersNamesListsAndEmptyNumbers) {
    put(unclosed);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"First", "b", "2"}, {"Broken", "b", "dflt"}, {" Spaced ", "c", "3"}, {"Spaced", " c ", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.section, c.key), c.value) << c.section << "/" << c.key;
    char buf[64];
    DWORD n = GetPrivateProfileStringA("First", nullptr, "", buf, sizeof buf, "test.ini");
    EXPECT_EQ(std::string(buf, n), std::string("a\0b\0", 4));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, "test.ini");
    EXPECT_EQ(std::string(buf, n), std::string("First\0Spaced\0", 13));
    n = GetPrivateProfileStringA("Nosuch", nullptr, "dflt  ", buf, sizeof buf, "test.ini");
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetPrivateProfileIntA("Spaced", "empty", 7, "test.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Spaced", "blank", 7, "test.ini"), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Spaced", "c", 7, "test.ini"), 3u);
}

// Numbers read as the system reads them: a sign, then decimal digits or, after a small
// 0x, 0o or 0b, hexadecimal, octal or binary ones, wrapping around at 32 bits; only the
// first 29 characters of the value count; a null key or section reads the first name of
// the list it asks for.
TEST_F(ProfileTest, NumbersReadAsTheSystemReadsThem) {
    struct Case {
        const char* value;
        int number;
    };
    const Case cases[] = {
        {"42", 42},          {"-17", -17},           {"+5", 5},           {"0x1f", 31},
        {"0X1F", 0},         {"-0x10", -16},         {"0o17", 15},        {"0b101", 5},
        {"0B1", 0},          {"0x-5", 0},            {"--5", 0},          {"12.5", 12},
        {"\"77\"", 77},      {"0xFFFFFFFF", -1},     {"4294967296", 0},   {"-2147483649", 2147483647},
        {"00000000000000000000000000042", 42},       {"0000000000000000000000000000042", 0},
        {"", 9},             {"abc", 0},
    };
    for (const Case& c : cases) {
        put(std::string("[n]\r\nv=") + c.value + "\r\n");
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("n", "v", 9, "test.ini")), c.number) << c.value;
    }
    put("[n]\r\n5x=1\r\n[7]\r\n[e]\r\n; nothing\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("n", nullptr, 9, "test.ini"), 5u);
    EXPECT_EQ(GetPrivateProfileIntA(nullptr, "x", 9, "test.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("e", nullptr, 9, "test.ini"), 9u);
    EXPECT_EQ(GetPrivateProfileIntA("nosuch", nullptr, 9, "test.ini"), 9u);
}

// Lines end with CR LF, LF or CR alone; a section without keys lists as a missing one.
TEST_F(ProfileTest, LineEndsAndSectionsWithoutKeys) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"[s]\rk=cr\rm=2\r", "s", "m", "2"},       {"[s]\r\nk=crlf\n[t]\nm=lf\r\n", "t", "m", "lf"},
        {"[s]\r\r\nk=crcr\r\r\n", "s", "k", "crcr"}, {"[s]\r\nk=a\rb\r\n", "s", "k", "a"},
        {"[s]\r\nk=v", "s", "k", "v"},             {"[s]\r\n; only a comment\r\n", "s", nullptr, "dflt"},
        {"[s]\r\nnoequals\r\n[t]\r\n", "s", nullptr, "dflt"},
    };
    for (const Case& c : cases) {
        put(c.file);
        EXPECT_EQ(get(c.section, c.key), c.value) << c.file;
    }
}

// A file written anew ends every line with CR LF, whatever its lines ended with and
// whether its last line had an end: no line is joined to another, no stray CR is left.
TEST_F(ProfileTest, WrittenFilesEndTheirLinesWithCrLf) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    const Case cases[] = {
        {"[s]\r\nk=v", "s", "k2", "v2", "[s]\r\nk=v\r\nk2=v2\r\n"},
        {"[s]\r\nk=v", "s", "k", "w", "[s]\r\nk=w\r\n"},
        {"[s]\r\nk=v", "t", "a", "1", "[s]\r\nk=v\r\n[t]\r\na=1\r\n"},
        {"[s]\nk=v", "s", "k2", "v2", "[s]\r\nk=v\r\nk2=v2\r\n"},
        {"[s]\rk=v\r", "s", "k", "w", "[s]\r\nk=w\r\n"},
        {"[s]\n\n  k = v \r\n\t\r[t]\rm=2", "s", "k", "w", "[s]\r\nk=w\r\n[t]\r\nm=2\r\n"},
        {"[ s ] note\r\n[NoClose\r\nn=1\r\n", "s", "k", "v", "[s]\r\n[NoClose\r\nn=1\r\nk=v\r\n"},
        {"[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"[s]\r\nk=v\r\nm=2", "s", "m", nullptr, "[s]\r\nk=v\r\n"},
        {"[s]\r\nk=v\r\n[t]\r\nm=2", "t", nullptr, nullptr, "[s]\r\nk=v\r\n"},
        {"[s]\r\nk=v\r\n", "s", "k", "  padded  ", "[s]\r\nk=padded\r\n"},
        {"[s]\r\nk=v\r\n", " s ", "  new  ", " x ", "[s]\r\nk=v\r\nnew=x\r\n"},
        {"", " t ", "k", "v", "[t]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        put(c.file);
        ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, "test.ini")) << c.file;
        EXPECT_EQ(contents(), c.after) << c.file;
    }
}
