// The options of Motion icons, the position and drag options of Display icons and the drag
// option of Interactions. Paths are given as points and stored with their segments worked
// out by the player's own path code, as the player would store them.
#include "builder/append.h"
#include "builder/describe.h"
#include "builder/piece.h"

#include "present/curve.h"

namespace builder {

using nlohmann::json;

namespace {

// These are values of Icon::type and serve as bit positions in Choice::types, not as masks: a
// Motion icon is tested with 1 << 2, which is 4.
constexpr int kDisplay = 1;
constexpr int kMotion = 2;
constexpr int kInteraction = 4;

// One option of the table below. Either `selector` or `slot` is non-zero, and that decides whether
// the value goes to the icon's options or to its expressions.
struct Choice {
    const char* name;
    int types;            // bit 1 Display, bit 2 Motion, bit 4 Interaction
    uint32_t selector;    // a bit field; 0 for the others
    uint16_t slot;        // an expression slot; 0 for the others
    const char* words[5]; // names of the values 0, 1, 2 ... ("" for a value without one)
};

constexpr int kBoth = (1 << kDisplay) | (1 << kMotion);
constexpr int kOnlyMotion = 1 << kMotion;

// The place of a word is the value stored, so words can't be reordered: "path" is 2 for
// "position", and the empty strings keep the places of 1 and 3. Options with {} have no words at
// all.
const Choice choices[] = {
    {"motion", kOnlyMotion, 0x020004F0, 0, {"offset", "path_end", "path_position", "line", "area"}},
    {"position", 1 << kDisplay, 0x020604F0, 0, {"fixed", "", "path", "", "area"}},
    {"movable", (1 << kDisplay) | (1 << kInteraction), 0x020306C0, 0, {"no", "anywhere", "within_limits"}},
    {"concurrency", kOnlyMotion, 0x0200020C, 0, {"wait", "concurrent", "perpetual"}},
    {"beyond", kOnlyMotion, 0x02000003, 0, {"stop", "loop", "no_limit"}},
    {"rate_is_speed", kOnlyMotion, 0x02010780, 0, {}},
    {"rate", kOnlyMotion, 0, 1012, {}},
    {"layer", kOnlyMotion, 0, 1013, {}},
    {"condition", kOnlyMotion, 0, 1024, {}},
    {"value_x", kBoth, 0, 1025, {}},
    {"value_y", kBoth, 0, 1026, {}},
    {"start_x", kBoth, 0, 1027, {}},
    {"start_y", kBoth, 0, 1028, {}},
    {"end_x", kBoth, 0, 1029, {}},
    {"end_y", kBoth, 0, 1030, {}},
};

int16_t coordinate(const json& v, const std::string& where) {
    return static_cast<int16_t>(describe_number(v, where, -32768, 32767));
}

// Turns a boolean, a word or a number into the stored value: for "position", "area" gives 4, and
// for "rate_is_speed", true gives 1. Numbers from 0 to 15 pass even where the table has no word
// for them.
uint32_t choice_value(const Choice& c, const json& v, const std::string& where) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string() && c.words[0]) {
        std::string known;
        // The bound of 5 is needed because "motion" fills the whole array and leaves no null
        // pointer to stop at.
        for (uint32_t i = 0; i < 5 && c.words[i]; ++i) {
            // Skipped so that an empty string in the description can't match a gap and the gap
            // isn't offered in the message.
            if (!*c.words[i]) continue;
            if (v.get<std::string>() == c.words[i]) return i;
            known += std::string(known.empty() ? "" : ", ") + "\"" + c.words[i] + "\"";
        }
        describe_fail(where, "one of " + known + " or a number is expected");
    }
    return describe_number(v, where, 0, 15);
}

// Item 15: [[x, y], [x, y, "curve"], ...], stored as the player's path records.
GroupItem path_item(const json& v, const std::string& where) {
    if (!v.is_array() || v.empty() || v.size() > 4000) describe_fail(where, "a path is an array of 1 to 4000 points");
    Path path;
    // The path has to be initialised before the first point is inserted.
    curve_init(&path);
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& p = v[i];
        if (!p.is_array() || p.size() < 2 || p.size() > 3) describe_fail(at, "a point is [x, y] or [x, y, \"curve\"]");
        if (p.size() == 3 && !(p[2].is_string() && p[2].get<std::string>() == "curve"))
            describe_fail(at + "[2]", "\"curve\" is expected");
        // Positions count from 1 and rise with the array, so each point is put behind the ones
        // before it. The last argument is 1 for a point marked "curve" and 0 for a plain one.
        curve_insert_point(&path, static_cast<int>(i) + 1, coordinate(p[0], at + "[0]"), coordinate(p[1], at + "[1]"),
                           p.size() == 3 ? 1 : 0);
    }
    GroupItem item;
    item.tag = 15;
    item.data = curve_copy_points(&path);
    return item;
}

// Item 16: [x0, y0, x1, y1].
GroupItem area_item(const json& v, const std::string& where) {
    if (!v.is_array() || v.size() != 4) describe_fail(where, "a line or an area is [x0, y0, x1, y1]");
    GroupItem item;
    item.tag = 16;
    // Negative coordinates keep their 16-bit two's complement form: -1 is stored as 0xFFFF.
    for (size_t i = 0; i < 4; ++i)
        append_le16(item.data, static_cast<uint16_t>(coordinate(v[i], where + "[" + std::to_string(i) + "]")));
    return item;
}

// Accepts a title, a number or {"icon": ..., "kind": ...}. It only notes the title or the number
// in the icon together with `where`; no icon is looked up here.
void target_of(Icon* icon, const json& v, const std::string& where) {
    MotionTarget& t = icon->motion_target;
    t.set = true;
    t.where = where;
    // Points at the value that names the icon, so the short form and the object form share the
    // last two lines.
    const json* named = &v;
    if (v.is_object()) {
        describe_keys(v, where, {"icon", "kind"});
        if (!v.contains("icon")) describe_fail(where, "a target names its icon");
        named = &v["icon"];
        if (v.contains("kind")) t.kind = static_cast<uint16_t>(describe_number(v["kind"], where + ".kind", 0, 0xFFFF));
    }
    if (named->is_string()) t.title = describe_text(*named, where);
    else t.number = static_cast<uint16_t>(describe_number(*named, where, 1, 32767));
}

} // namespace

// Returns true once the option has been stored and false when the name is no option of this icon
// type, so the caller can tell the two apart. A bad value ends in describe_fail instead.
bool describe_motion_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    if (icon->type != kDisplay && icon->type != kMotion && !(icon->type == kInteraction && name == "movable")) return false;
    const std::string at = where + "." + name;
    if (icon->type == kMotion && name == "target") {
        target_of(icon, v, at);
        return true;
    }
    // "target" and "offset" fill different fields of the same motion_target and neither resets the
    // other's, so they may come in either order.
    if (icon->type == kMotion && name == "offset") {
        if (!v.is_array() || v.size() != 2) describe_fail(at, "an offset is [x, y]");
        icon->motion_target.set = true;
        icon->motion_target.dx = coordinate(v[0], at + "[0]");
        icon->motion_target.dy = coordinate(v[1], at + "[1]");
        return true;
    }
    // Interactions have already left at the first test unless the name is "movable", so paths,
    // lines and areas reach only Display and Motion icons.
    if (name == "path") {
        icon->group.push_back(path_item(v, at));
        return true;
    }
    if (name == "line" || name == "area") {
        icon->group.push_back(area_item(v, at));
        return true;
    }
    for (const Choice& c : choices) {
        // A name that fits with the wrong type is passed over: "movable" on a Motion icon runs
        // through the table and returns false.
        if (name != c.name || !(c.types & (1 << icon->type))) continue;
        if (c.selector) icon->options.push_back({c.selector, choice_value(c, v, at)});
        else icon->expressions.push_back(describe_setting(c.slot, v, at, true));
        return true;
    }
    return false;
}

} // namespace builder
