// The player's dynamic symbols: exactly the functions of sdk/quillora/winapi.h, as its
// dynamic list names them, and exactly the functions that the SDK's headers declare.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace test_support;

namespace {

// The player's own dynamic symbols, as nm names them (demangled or not).
std::set<std::string> exported_names(bool demangled) {
    // nm's list comes on stderr, which run_program keeps.
    RunResult r = run_program(
        {"/bin/sh", "-c", std::string("nm -D") + (demangled ? "C" : "") + " --defined-only " + player_path() + " 1>&2"}, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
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
        // Undemangled, a C++ name begins with _Z and falls under the rule of the "_".
        exported.insert(name);
    }
    return exported;
}

// Every function that a header of sdk/quillora/ declares for outside code to call, as the
// C compiler reads the headers: their prototypes (-aux-info) without the inline helpers and
// without the entry points a library itself exports (QUILLORA_EXPORT made static here).
std::set<std::string> declared_functions() {
    const std::string dir = temp_dir("sdk-declarations");
    std::string source;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUILLORA_SDK_DIR) + "/quillora"))
        if (entry.path().extension() == ".h") source += "#include <quillora/" + entry.path().filename().string() + ">\n";
    write_file(dir + "/all.c", source);
    RunResult r = run_program({QUILLORA_C_COMPILER, "-fsyntax-only", "-DQUILLORA_EXPORT=static", "-I", QUILLORA_SDK_DIR,
                               "-aux-info", dir + "/declared.txt", dir + "/all.c"},
                              {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> declared;
    std::ifstream list(dir + "/declared.txt");
    const std::string sdk = std::string(QUILLORA_SDK_DIR) + "/quillora/";
    // A line: /* FILE:LINE:FLAGS */ extern TYPE NAME (ARGUMENTS);
    for (std::string line; std::getline(list, line);) {
        const size_t comment_end = line.find(" */ ");
        if (line.rfind("/* " + sdk, 0) != 0 || comment_end == std::string::npos) continue;
        const std::string declaration = line.substr(comment_end + 4);
        if (declaration.rfind("extern ", 0) != 0) continue;
        const size_t open = declaration.find(" (");
        const size_t start = declaration.find_last_of(" *", open - 1) + 1;
        declared.insert(declaration.substr(start, open - start));
    }
    return declared;
}

} // namespace

TEST(PlayerExports, ThePlayerExportsEveryListedNameAndNoOtherOfOurs) {
    std::set<std::string> listed;
    std::ifstream list(QUILLORA_EXPORT_LIST);
    for (std::string line; std::getline(list, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.back() != ';' || line[start] == '}') continue;
        listed.insert(line.substr(start, line.size() - 1 - start));
    }
    ASSERT_GT(listed.size(), 60u);
    EXPECT_EQ(exported_names(true), listed);
}

TEST(PlayerExports, ThePlayerExportsEveryFunctionTheSdkDeclaresAndNoOtherOfOurs) {
    const std::set<std::string> declared = declared_functions();
    ASSERT_TRUE(declared.count("GlobalAlloc") && declared.count("CoCreateInstance") &&
                declared.count("QuilloraPaintDeviceRows"));
    // The entry points that outside code exports are no function of the player's.
    EXPECT_FALSE(declared.count("DllGetClassObject"));
    const std::set<std::string> exported = exported_names(false);
    for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << name << " is declared, not exported";
    for (const std::string& name : exported) EXPECT_TRUE(declared.count(name)) << name << " is exported, not declared";
}
