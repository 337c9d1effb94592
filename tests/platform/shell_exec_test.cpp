// Command lines split by the Windows rules, and arguments quoted so that they split back
// unchanged.
#include "platform/shell/exec.h"

#include <gtest/gtest.h>

namespace {

// Backslashes are escapes only right before a double quote: each pair there gives one backslash,
// and an odd one left over makes the quote literal. So a\\"b c" gives a\b c, while a\\b keeps
// both. An empty pair of quotes yields one empty argument, an empty line none.
TEST(CommandLine, SplitsByTheWindowsRules) {
    const struct {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {R"("C:\My Programs\tool.exe" "the notes.txt")", {R"(C:\My Programs\tool.exe)", "the notes.txt"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a""b")", {R"(a"b)"}},
        {R"("")", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(win::split_command_line(c.line), c.arguments);
    }
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
    const std::vector<std::string> arguments = {"plain", "with space", "", R"(C:\dir with space\)", R"(say "hi")",
                                                R"(back\\slash\)", "tab\there"};
    std::string line;
    // The space after the last argument must not split off an extra empty one.
    for (const std::string& a : arguments) line += win::quote_argument(a) + " ";
    EXPECT_EQ(win::split_command_line(line), arguments);
    EXPECT_EQ(win::quote_argument("plain"), "plain");
}

} // namespace
