// The transition options of Display, Erase, Interaction and Framework icons: the number
// of the transition, whether it covers the whole window, and its duration and smoothness.
#include "builder/describe.h"
#include "builder/piece.h"

namespace builder {

using nlohmann::json;

namespace {

struct Place {
    int type;
    uint32_t number;  // the transition number's byte
    uint32_t area;    // the area flag's bit
};

const Place places[] = {
    {1, 0x04020001, 0x02060308},   // Display
    {3, 0x04000001, 0x02010410},   // Erase
    {4, 0x04020001, 0x02080204},   // Interaction
    {12, 0x04040001, 0x02050780},  // Framework
};

} // namespace

bool describe_transition_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    const Place* place = nullptr;
    for (const Place& p : places)
        if (p.type == icon->type) place = &p;
    if (!place) return false;
    const std::string at = where + "." + name;
    if (name == "transition") {
        icon->options.push_back({place->number, describe_number(v, at, 0, 255)});
        return true;
    }
    if (name == "transition_area") {
        icon->options.push_back({place->area, describe_bool(v, at) ? 1u : 0u});
        return true;
    }
    if (name == "transition_duration" || name == "transition_smoothness") {
        icon->expressions.push_back(describe_setting(name == "transition_duration" ? 1047 : 1048, v, at, true));
        return true;
    }
    return false;
}

} // namespace builder
