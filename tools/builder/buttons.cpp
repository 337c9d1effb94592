// The button group of a description:
//   "buttons": {"version": 4, "buttons": [{"number": 39, "flags": "0x01", "width": 40,
//                "height": 20, "graphic": 3 | "graphics": [...], "sounds": [{"state": 2, "hex": "..."}],
//                "states": [{"state": 0, "flags": "0x22", "graphic": 0, "align": 0,
//                            "label": [l, t, r, b], "position": [x, y], "style": 0}]}]}
#include "builder/describe.h"
#include "builder/piece.h"

#include <set>

namespace builder {

using json = nlohmann::json;

namespace {

// The position in this array is the state number, so the order must not change: "down" is state 2
// and "down_checked" is 6.
const char* const state_names[8] = {"up", "over", "down", "disabled", "up_checked", "over_checked", "down_checked",
                                    "disabled_checked"};

// Accepts a state by name or by number. A string that matches no name is not refused here but goes
// on to describe_number with the range 0 to 7.
int state_of(const json& v, const std::string& where) {
    if (v.is_string())
        for (int s = 0; s < 8; ++s)
            if (v.get<std::string>() == state_names[s]) return s;
    return static_cast<int>(describe_number(v, where, 0, 7));
}

// Fills exactly `count` values of `out`, which must have room for them. The size check comes
// first, and the loop counts on describe_fail not returning when it does not hold.
void int16s(const json& v, const std::string& where, int16_t* out, size_t count) {
    if (!v.is_array() || v.size() != count) describe_fail(where, std::to_string(count) + " numbers are expected");
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(describe_number(v[i], where, -32768, 32767));
}

// Reads one button. Each key that is absent leaves the default of ButtonDescription in place, and
// only the number is required. `at` is the path of the button in the description and grows with
// each key, so that a message can name the exact spot.
ButtonDescription button_of(const json& v, const std::string& at, const std::string& folder) {
    describe_keys(v, at, {"number", "flags", "authoring", "width", "height", "graphic", "graphics", "sounds", "states"});
    ButtonDescription b;
    if (!v.contains("number")) describe_fail(at, "a button needs a number");
    b.number = static_cast<uint16_t>(describe_number(v["number"], at + ".number", 39, 0xFFFF));
    if (v.contains("flags")) b.flags = static_cast<uint8_t>(describe_number(v["flags"], at + ".flags", 0, 0xFF));
    if (v.contains("authoring"))
        b.authoring = static_cast<uint8_t>(describe_number(v["authoring"], at + ".authoring", 0, 0xFF));
    // Sizes are stored as signed 16-bit values, hence the limit of 32767 where the other fields
    // allow their full unsigned range.
    if (v.contains("width")) b.width = static_cast<int16_t>(describe_number(v["width"], at + ".width", 0, 32767));
    if (v.contains("height")) b.height = static_cast<int16_t>(describe_number(v["height"], at + ".height", 0, 32767));
    if (v.contains("graphic") && v.contains("graphics")) describe_fail(at, "a graphic or graphics, not both");
    if (v.contains("graphic"))
        b.graphic = static_cast<uint16_t>(describe_number(v["graphic"], at + ".graphic", 0, 0xFFFF));
    if (v.contains("graphics")) {
        // Set whenever the key is there, whatever the list holds.
        b.has_graphics = true;
        describe_graphics(v["graphics"], at + ".graphics", folder, &b.graphics);
    }
    if (v.contains("sounds")) {
        const json& a = v["sounds"];
        if (!a.is_array()) describe_fail(at + ".sounds", "an array is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string w = at + ".sounds[" + std::to_string(i) + "]";
            describe_keys(a[i], w, {"state", "hex", "bytes"});
            if (!a[i].contains("state")) describe_fail(w, "a sound needs its state");
            const int state = state_of(a[i]["state"], w + ".state");
            // Sounds are kept as pairs of state and bytes in the order given. Unlike the states
            // below, two sounds may name the same state. When both "hex" and "bytes" are present,
            // "hex" is used.
            b.sounds.emplace_back(state, describe_bytes(a[i].contains("hex") ? a[i]["hex"] : a[i]["bytes"], w));
        }
    }
    if (v.contains("states")) {
        const json& a = v["states"];
        if (!a.is_array()) describe_fail(at + ".states", "an array is expected");
        // Holds the state numbers already filled, whether they were written out or taken from the
        // position in the array.
        std::set<int> seen;
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string w = at + ".states[" + std::to_string(i) + "]";
            describe_keys(a[i], w, {"state", "flags", "graphic", "align", "label", "position", "style"});
            const int s = a[i].contains("state") ? state_of(a[i]["state"], w + ".state") : static_cast<int>(i);
            // An entry without "state" takes its position as its number, so mixing both forms can
            // clash: {"state": 1} followed by an entry with no state gives 1 twice. Without this
            // check the second would silently overwrite fields of the first.
            if (!seen.insert(s).second) describe_fail(w, "state " + std::to_string(s) + " is given twice");
            // A reference, so the fields are written straight into the button; those not given
            // keep their defaults.
            ButtonStateDescription& st = b.states[s];
            if (a[i].contains("flags")) st.flags = static_cast<uint8_t>(describe_number(a[i]["flags"], w + ".flags", 0, 0xFF));
            if (a[i].contains("graphic"))
                st.graphic = static_cast<uint8_t>(describe_number(a[i]["graphic"], w + ".graphic", 0, 0xFF));
            if (a[i].contains("align")) st.align = static_cast<uint8_t>(describe_number(a[i]["align"], w + ".align", 0, 0xFF));
            // The label needs all four edges (left, top, right, bottom) and the position both
            // coordinates; a partial list is refused rather than filled up.
            if (a[i].contains("label")) int16s(a[i]["label"], w + ".label", st.label, 4);
            if (a[i].contains("position")) int16s(a[i]["position"], w + ".position", st.position, 2);
            if (a[i].contains("style"))
                st.style = static_cast<int16_t>(describe_number(a[i]["style"], w + ".style", -32768, 32767));
        }
    }
    return b;
}

} // namespace

// Reads the group's version and then its buttons through button_of, adding them to `out` in the
// order of the description.
void describe_buttons(const json& v, const std::string& where, const std::string& folder, ButtonGroupDescription* out) {
    describe_keys(v, where, {"version", "version_bytes", "buttons"});
    // Set before anything else is read, so a group with no buttons, or with only a version, still
    // counts as present.
    out->present = true;
    if (v.contains("version") && v.contains("version_bytes")) describe_fail(where, "a version or its bytes, not both");
    if (v.contains("version")) {
        const uint16_t version = static_cast<uint16_t>(describe_number(v["version"], where + ".version", 0, 0xFFFF));
        // The version is spread over four bytes, low byte first, with the upper two 0: version 4
        // becomes 4 0 0 0 and 0x0102 becomes 2 1 0 0.
        out->version = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8), 0, 0};
    }
    // Takes the bytes as they are given, so a description can hold a version field that the number
    // form cannot express.
    if (v.contains("version_bytes")) out->version = describe_bytes(v["version_bytes"], where + ".version_bytes");
    if (!v.contains("buttons")) return;
    const json& a = v["buttons"];
    if (!a.is_array()) describe_fail(where + ".buttons", "an array is expected");
    std::set<uint16_t> numbers;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string at = where + ".buttons[" + std::to_string(i) + "]";
        ButtonDescription b = button_of(a[i], at, folder);
        // Button numbers must be unique within the group. The number is read here, before the
        // button is moved into the list.
        if (!numbers.insert(b.number).second) describe_fail(at, "a second button numbered " + std::to_string(b.number));
        out->buttons.push_back(std::move(b));
    }
}

} // namespace builder
