// The named options of Interaction icons' responses: an icon with a response kind (its
// `response`, 2-11) takes the options of its kind, stored in its fixed part, its
// expression slots and its group items.
#include "builder/append.h"
#include "builder/describe.h"
#include "builder/piece.h"

namespace builder {

using json = nlohmann::json;

namespace {

// Decides which list of the icon takes the value: bits, word and area become selector and value
// pairs in options, expression goes to expressions, keys and point become group items, and objects
// go to erase_list.
enum class Stored { bits, expression, area, keys, objects, word, point };

// One row of the option table: a name as written in the description, the kinds that accept it, and
// how and where its value is stored.
struct ResponseOption {
    const char* name;
    // The response kinds it belongs to, as a mask of 1 << kind.
    uint32_t kinds;
    Stored stored;
    uint32_t selector;  // bits and word: the selector; expression: the slot; objects and point: the item
    // Names for the values 0, 1, 2 and so on, in that order. Unused places are null; with no words
    // at all, the option takes only a boolean or a number.
    const char* words[4];
};

// The bit of one response kind in a mask: kind(3) is 8, so SPOTS, with kinds 3 and 11, is 0x808.
constexpr uint32_t kind(int k) { return 1u << k; }
constexpr uint32_t ANY = 0xFFC;  // kinds 2-11
constexpr uint32_t SPOTS = kind(3) | kind(11);
constexpr uint32_t AREAS = kind(3) | kind(4) | kind(7) | kind(11);
constexpr uint32_t KEYED = kind(3) | kind(5) | kind(7) | kind(11);

// A name may have several rows with different storage, as positioned does for spots, target areas
// and buttons. Their kind masks must not overlap, because the lookup would silently take the later
// row.
const ResponseOption response_options[] = {
    {"always_active", ANY, Stored::bits, 0x01000102, {}},
    {"status", ANY, Stored::bits, 0x0100020C, {"none", "correct", "wrong"}},
    {"branching", ANY, Stored::bits, 0x01000430, {"try_again", "exit", "continue", "return"}},
    {"erase", ANY, Stored::bits, 0x010006C0, {}},
    {"active_if", ANY, Stored::expression, 1008, {}},
    {"area", AREAS, Stored::area, 0, {}},
    {"left", AREAS, Stored::expression, 1040, {}},
    {"top", AREAS, Stored::expression, 1041, {}},
    {"width", AREAS, Stored::expression, 1042, {}},
    {"height", AREAS, Stored::expression, 1043, {}},
    {"keys", KEYED, Stored::keys, 10, {}},
    // Hot spots and hot objects.
    {"positioned", SPOTS, Stored::bits, 0x010B0204, {}},
    {"check_mark", kind(3), Stored::bits, 0x010B0308, {}},
    {"cursor_matching", SPOTS, Stored::bits, 0x010B0520, {}},
    {"highlight", SPOTS, Stored::bits, 0x010B0640, {}},
    {"double_click", SPOTS, Stored::bits, 0x010B0780, {}},
    {"objects", kind(11), Stored::objects, 30, {}},
    // The cursor over hot spots, buttons and hot objects: 0-6 standard, 50 + index custom.
    {"cursor", SPOTS | kind(7), Stored::word, 0x03090002, {}},
    // Target areas.
    {"positioned", kind(4), Stored::bits, 0x01090410, {}},
    {"accept_any", kind(4), Stored::bits, 0x01090520, {}},
    {"on_match", kind(4), Stored::bits, 0x010906C0, {"leave", "put_back", "snap"}},
    {"object", kind(4), Stored::objects, 39, {}},
    // Buttons.
    {"positioned", kind(7), Stored::bits, 0x010B0520, {}},
    {"shown_disabled", kind(7), Stored::bits, 0x010B0640, {}},
    {"default", kind(7), Stored::bits, 0x010B0780, {}},
    {"style", kind(7), Stored::word, 0x030C0002, {}},
    // Conditions.
    {"condition", kind(8), Stored::expression, 1011, {}},
    {"firing", kind(8), Stored::bits, 0x010106C0, {"none", "while_true", "when_true"}},
    // Time limits.
    {"limit", kind(9), Stored::expression, 1009, {}},
    {"interruption", kind(9), Stored::bits, 0x01010430, {"keep_timing", "pause", "restart", "restart_unless_expired"}},
    {"restart_each_try", kind(9), Stored::bits, 0x01010640, {}},
    {"countdown", kind(9), Stored::bits, 0x01010780, {}},
    {"clock_position", kind(9), Stored::point, 7, {}},
    // Tries limits.
    {"tries", kind(10), Stored::expression, 1010, {}},
};

// Turns a boolean into 1 or 0, a known word into its place in the row's list, and leaves the rest
// to describe_number with the range 0 to 255. For status, "wrong" gives 2.
uint32_t bits_value(const ResponseOption& o, const json& v, const std::string& where) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string() && o.words[0]) {
        std::string known;
        // The limit of 4 matters as much as the null test: branching fills all four places and has
        // no null to stop at.
        for (uint32_t i = 0; i < 4 && o.words[i]; ++i) {
            if (v.get<std::string>() == o.words[i]) return i;
            // Collects the words passed over, so that after a failed search the message can list
            // them all.
            known += std::string(known.empty() ? "" : ", ") + "\"" + o.words[i] + "\"";
        }
        describe_fail(where, "one of " + known + " or a number is expected");
    }
    return describe_number(v, where, 0, 0xFF);
}

void store_int16s(Icon* icon, uint32_t first_selector, const json& v, const std::string& where, size_t count) {
    // The count must match exactly; a partly given rectangle is an error rather than filled up
    // with zeros.
    if (!v.is_array() || v.size() != count) describe_fail(where, std::to_string(count) + " numbers are expected");
    for (size_t i = 0; i < count; ++i) {
        const uint32_t n = describe_number(v[i], where + "[" + std::to_string(i) + "]", -32768, 32767);
        // Bits 16 and up of the selector hold the byte position, so each number moves it by 2:
        // from 0x03010002 the next are 0x03030002, 0x03050002 and 0x03070002. The mask keeps the
        // low 16 bits of a negative number, so -1 is stored as 0xFFFF.
        icon->options.push_back({first_selector + (static_cast<uint32_t>(2 * i) << 16), n & 0xFFFF});
    }
}

} // namespace

// Answers false, with the icon untouched, when the icon has no response kind or its kind has no
// option of this name, so the caller can tell an unknown name from a stored one. icon->layout must
// already hold the kind. Values are appended without looking for earlier ones, so naming an option
// twice stores it twice.
bool describe_response_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    // This also keeps the shift in kind() within the width of the mask.
    if (icon->layout < 2 || icon->layout > 11) return false;
    const ResponseOption* o = nullptr;
    // Both the name and the kind have to match: style on a time limit, for example, finds no row.
    for (const ResponseOption& r : response_options)
        if (name == r.name && (r.kinds & kind(icon->layout))) o = &r;
    if (!o) return false;
    switch (o->stored) {
    case Stored::bits: icon->options.push_back({o->selector, bits_value(*o, v, where)}); break;
    case Stored::word: icon->options.push_back({o->selector, describe_number(v, where, 0, 0xFFFF)}); break;
    case Stored::expression:
        icon->expressions.push_back(describe_setting(static_cast<uint16_t>(o->selector), v, where, true));
        break;
    // The stored rectangle: fixed bytes 1-8, {i16 left, top, right, bottom}.
    case Stored::area: store_int16s(icon, 0x03010002, v, where, 4); break;
    case Stored::keys: {
        GroupItem item;
        item.tag = static_cast<uint16_t>(o->selector);
        const std::string text = describe_text(v, where);
        item.data.assign(text.begin(), text.end());
        // The text is stored with a closing zero byte, so "ab" takes 3 bytes.
        item.data.push_back(0);
        icon->group.push_back(item);
        break;
    }
    case Stored::objects:
        // Even the single object of a target area is given as an array. An empty array is accepted
        // and adds nothing.
        if (!v.is_array()) describe_fail(where, "an array of icons is expected");
        for (size_t i = 0; i < v.size(); ++i) {
            EraseEntry e = describe_icon_entry(v[i], where + "[" + std::to_string(i) + "]");
            // The item number from the row marks what the entry is for: 30 for objects, 39 for
            // object.
            e.item = static_cast<uint16_t>(o->selector);
            icon->erase_list.push_back(e);
        }
        break;
    case Stored::point: {
        if (!v.is_array() || v.size() != 2) describe_fail(where, "a point is [x, y]");
        GroupItem item;
        item.tag = static_cast<uint16_t>(o->selector);
        for (size_t i = 0; i < 2; ++i)
            append_le16(item.data, static_cast<uint16_t>(describe_number(v[i], where + "[" + std::to_string(i) + "]", -32768, 32767)));
        icon->group.push_back(item);
        break;
    }
    }
    return true;
}

} // namespace builder
