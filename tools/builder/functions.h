// User-code functions of a description: the "functions" array read into the description,
// and the four record groups of the world keyed by function id (1, 2, 3 ... in order):
// names (header word 13), entries (15), signatures (16) and library file references (17).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct UserFunction {
    std::string name;
    std::string entry;      // empty: none stored ("%"), the library's header gives it
    std::string signature;  // empty: none stored, the library's header gives it
    std::string dll;        // the library's Windows path; empty: no file reference
};

// [{"name", "entry", "signature", "dll"}]: names unique ignoring case, at most 40
// characters, at most 0x2FFF functions.
std::vector<UserFunction> describe_functions(const nlohmann::json& v, const std::string& where);

struct FunctionGroups {
    std::vector<uint8_t> names, entries, signatures, files;
};
FunctionGroups function_groups(const std::vector<UserFunction>& functions);

} // namespace builder
