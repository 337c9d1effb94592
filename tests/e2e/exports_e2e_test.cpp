// The player's dynamic symbols: exactly the functions of sdk/quillora/winapi.h, as its
// dynamic list names them.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace test_support;

TEST(PlayerExports, ThePlayerExportsEveryListedNameAndNoOtherOfOurs) {
    std::set<std::string> listed;
    std::ifstream list(QUILLORA_EXPORT_LIST);
    for (std::string line; std::getline(list, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.back() != ';' || line[start] == '}') continue;
        listed.insert(line.substr(start, line.size() - 1 - start));
    }
    ASSERT_GT(listed.size(), 60u);
    // nm's list (demangled) comes on stderr, which run_program keeps.
    RunResult r = run_program({"/bin/sh", "-c", std::string("nm -DC --defined-only ") + player_path() + " 1>&2"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> exported;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 20) continue;
        const std::string name = line.substr(19);
        // Not ours: data of other libraries that the program holds a copy of (versioned),
        // the C++ library's templates that it also defines (whatever their return type;
        // a program linked to our libraries as shared objects exports those it shares
        // with them), the entry point and the linker's own names.
        const std::string head = name.substr(0, name.find('('));
        if (name.find('@') != std::string::npos || head.find("std::") != std::string::npos ||
            head.find("__gnu_cxx::") != std::string::npos || name.rfind("decltype", 0) == 0 ||
            name.rfind("operator ", 0) == 0 || name[0] == '_' || name == "main")
            continue;
        exported.insert(name);
    }
    EXPECT_EQ(exported, listed);
}
