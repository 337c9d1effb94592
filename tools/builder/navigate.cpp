// The options of Navigate icons: the kind of move, the page of a move to a named page, the
// call flag, the expressions of a calculated page and of a Find window's first search
// text, and the Find window's settings.
#include "builder/describe.h"
#include "builder/piece.h"

namespace builder {

using nlohmann::json;

namespace {

constexpr int kNavigate = 13;

struct Choice {
    const char* name;
    uint32_t selector;     // a bit field of the variable part
    const char* words[10]; // names of the values 0, 1, 2 ...
};

const Choice choices[] = {
    {"kind", 0x020204F0,
     {"page", "next", "previous", "first", "last", "exit", "back", "recent_pages", "find", "calculated"}},
    {"call", 0x02020308, {}},
    {"find_in_framework", 0x02020204, {}},
    {"find_what", 0x02020003, {"text_and_keywords", "keywords", "text"}},
    {"find_at_once", 0x02030780, {}},
    {"find_context", 0x02030640, {}},
};

uint32_t choice_value(const Choice& c, const json& v, const std::string& where) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string() && c.words[0]) {
        std::string known;
        for (uint32_t i = 0; i < 10 && c.words[i]; ++i) {
            if (v.get<std::string>() == c.words[i]) return i;
            known += std::string(known.empty() ? "" : ", ") + "\"" + c.words[i] + "\"";
        }
        describe_fail(where, "one of " + known + " or a number is expected");
    }
    return describe_number(v, where, 0, 15);
}

} // namespace

bool describe_navigate_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    if (icon->type != kNavigate) return false;
    const std::string at = where + "." + name;
    if (name == "target") {
        PageTarget& t = icon->page_target;
        t.set = true;
        t.where = at;
        if (v.is_string()) t.title = describe_text(v, at);
        else t.number = static_cast<uint16_t>(describe_number(v, at, 1, 32767));
        return true;
    }
    if (name == "page" || name == "search") {
        icon->expressions.push_back(describe_setting(name == "page" ? 1045 : 1046, v, at, true));
        return true;
    }
    for (const Choice& c : choices) {
        if (name != c.name) continue;
        icon->options.push_back({c.selector, choice_value(c, v, at)});
        return true;
    }
    return false;
}

} // namespace builder
