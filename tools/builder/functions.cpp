/*
 * Checks the user-function list of a description and turns it into the item groups that a world
 * stores. describe_functions validates the JSON and returns the functions in array order, and
 * function_groups takes that order as the numbering, so reordering the vector between the two
 * calls would renumber the functions. The code after each check relies on describe_fail not
 * returning.
 */
#include "builder/functions.h"

#include "builder/append.h"
#include "builder/describe.h"
#include "builder/fileref.h"

#include "platform/win.h"

#include <set>

namespace builder {

namespace {

constexpr size_t NAME_LIMIT = 40;
constexpr size_t FUNCTION_LIMIT = 0x2FFF;

std::vector<uint8_t> text_item(const std::string& text) {
    std::vector<uint8_t> item(text.begin(), text.end());
    item.push_back(0);
    return item;
}

} // namespace

std::vector<UserFunction> describe_functions(const nlohmann::json& v, const std::string& where) {
    if (!v.is_array()) describe_fail(where, "an array is expected");
    if (v.size() > FUNCTION_LIMIT) describe_fail(where, "at most 12287 functions");
    std::vector<UserFunction> out;
    std::set<std::string> names;
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        describe_keys(v[i], at, {"name", "entry", "signature", "dll"});
        if (!v[i].contains("name")) describe_fail(at, "a function needs a name");
        UserFunction f;
        f.name = describe_text(v[i]["name"], at + ".name");
        // "%" is refused as a name; function_groups writes the same text for an entry that was
        // left out.
        if (f.name.empty() || f.name.size() > NAME_LIMIT || f.name == "%")
            describe_fail(at + ".name", "a name of 1 to 40 characters is expected");
        // Only the folded copy goes into the set, so "Save" and "SAVE" collide while f.name keeps
        // its spelling.
        std::string folded = f.name;
        win::CharUpperA(folded.data());
        if (!names.insert(folded).second) describe_fail(at + ".name", "a second function named \"" + f.name + "\"");
        if (v[i].contains("entry")) f.entry = describe_text(v[i]["entry"], at + ".entry");
        if (v[i].contains("signature")) f.signature = describe_text(v[i]["signature"], at + ".signature");
        if (v[i].contains("dll")) f.dll = describe_text(v[i]["dll"], at + ".dll");
        out.push_back(std::move(f));
    }
    return out;
}

FunctionGroups function_groups(const std::vector<UserFunction>& functions) {
    FunctionGroups g;
    for (size_t i = 0; i < functions.size(); ++i) {
        const UserFunction& f = functions[i];
        // Ids count from 1, and FUNCTION_LIMIT keeps them within 16 bits.
        const auto id = static_cast<uint16_t>(i + 1);
        append_item(g.names, id, text_item(f.name));
        // Names and entries get an item for every function; signatures and files have gaps, so the
        // id alone ties the groups together.
        append_item(g.entries, id, text_item(f.entry.empty() ? "%" : f.entry));
        if (!f.signature.empty()) append_item(g.signatures, id, text_item(f.signature));
        if (!f.dll.empty()) append_item(g.files, id, fileref_list_for_path(f.dll));
    }
    // No function has id 0, so a 16-bit zero can close each group, even one without items.
    for (std::vector<uint8_t>* group : {&g.names, &g.entries, &g.signatures, &g.files}) append_le16(*group, 0);
    return g;
}

} // namespace builder
