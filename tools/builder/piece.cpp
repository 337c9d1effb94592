/*
 * Turns the JSON text of a piece or library into a PieceDescription. parse_description reads the
 * JSON and calls parse, which fills the top-level fields and builds the icon trees through icon_of
 * and icons_of, which call each other for nested icons. option_of sends each named option to a
 * handler or to the table of named options, and the describe_ functions check and convert single
 * values. A fault throws DescriptionFault with the place in the description; parse_description
 * catches it and returns an empty result. Defaults that depend on finished trees are set near the
 * end of parse, before the explicit header words.
 */
#include "builder/piece.h"

#include "builder/append.h"
#include "builder/cursors.h"
#include "builder/describe.h"
#include "builder/styles.h"
#include "builder/wordindex.h"

#include "platform/win.h"

#include <cstring>
#include <set>

namespace builder {

using nlohmann::json;

namespace {

// Looks at the icon's own graphics first, then down through its three lists, and stops at the
// first OLE object found. An icon without graphics simply falls through to its lists.
bool holds_ole(const Icon& icon) {
    if (icon.graphics.ole) return true;
    for (const auto* list : {&icon.children, &icon.list3, &icon.list4})
        for (const auto& child : *list)
            if (holds_ole(*child)) return true;
    return false;
}

// The responses of a Framework's entry pane answer while the learner is on any page and
// bring the learner back to that page: unless the description says otherwise (or gives
// the fixed bytes), they are always active and their branching is return.
constexpr uint32_t kAlwaysActive = 0x01000102, kBranching = 0x01000430, kReturn = 3;

// Walks a finished tree. The flag turns true on the way into a list3 and stays true for everything
// below it, so an interaction nested in a map inside the entry pane is reached too. The other two
// lists pass on the value they got, so a Framework's own children are not affected unless that
// Framework itself stands in an entry pane.
void entry_pane_response_defaults(Icon& icon, bool in_entry_pane) {
    if (in_entry_pane && icon.type == 4)
        for (const auto& response : icon.children) {
            // Icons with a layout outside 2 to 11 are left alone, and so are those with fixed
            // bytes, whose content is taken as the description gives it.
            if (response->layout < 2 || response->layout > 11 || !response->fixed.empty()) continue;
            // Looks for the exact selector among the options already collected. Entries from
            // `selectors` are in the same list, so a setting given as a raw number also keeps the
            // default away, whatever its value, 0 included.
            const auto given = [&](uint32_t selector) {
                for (const SelectorValue& o : response->options)
                    if (o.selector == selector) return true;
                return false;
            };
            if (!given(kAlwaysActive)) response->options.push_back({kAlwaysActive, 1});
            if (!given(kBranching)) response->options.push_back({kBranching, kReturn});
        }
    // The walk goes on for icons of any type, since an interaction can lie at any depth.
    for (const auto& child : icon.children) entry_pane_response_defaults(*child, in_entry_pane);
    for (const auto& child : icon.list3) entry_pane_response_defaults(*child, true);
    for (const auto& child : icon.list4) entry_pane_response_defaults(*child, in_entry_pane);
}

// The position gives the type number less one: "display" is 1, "interaction" is 4, "navigate" is
// 13. The numbers compared in this code (1, 4, 6, 9, 10, 12, 13) depend on this order, so a name
// can't be moved or inserted.
const char* const type_names[] = {"display", "motion", "erase", "interaction", "decision", "map", "wait",
                                  "calc", "movie", "sound", "video", "framework", "navigate"};

// What a named option sets.
enum class OptionKind {
    selector,    // a bit field or bytes of the node, through its selector
    expression,  // an expression slot: a number or an expression text
    erase_list,  // item 11 of an Erase icon: the icons to erase, by title or number
    offset,      // a point [x, y] in item `slot`, or item 5 (a Display icon's offset of its position)
    color,       // an item holding a colour, a little-endian COLORREF; the item's tag in `slot`
    palette,     // item 36: the piece's palette, a stored LOGPALETTE of the colours listed
    overlay,     // item 32 of a Video icon: the icon number and object kind of the overlay's place
};

// One row of the table below. `kind` decides which of `selector` and `slot` is used; the unused
// one is 0. The place of a word in `words` is the value it stands for, so a gap needs "" to keep
// the later words at their values, and a null pointer ends the list.
struct NamedOption {
    const char* name;
    int type;             // the icon type it belongs to; 0 any
    OptionKind kind;
    uint32_t selector;    // kind selector
    uint16_t slot;        // kind expression
    const char* words[16]; // names of the values 0, 1, 2 ... ("" for a value without one)
};
// Must equal the size of `words`. The list of stage_size fills all 16 places and has no null at
// its end, so this limit is what stops the loops there.
constexpr uint32_t kOptionWords = 16;

// Options that the program reads by name. Later modules add theirs here.
const NamedOption named_options[] = {
    {"links_by_name", 0, OptionKind::selector, 0x02010410, 0, {}},
    // The stage: its size by setting (docs/piece-description.md has the table), centred on
    // the screen, and whether the learner's place is kept in the user records to resume.
    {"stage_size", 0, OptionKind::selector, 0x020004F0, 0,
     {"512x342", "screen", "stored", "640x480", "640x350", "800x600", "1024x768", "512x384", "640x400", "", "", "", "",
      "640x870", "832x624", "1152x870"}},
    {"center", 0, OptionKind::selector, 0x02080780, 0, {}},
    {"resume", 0, OptionKind::selector, 0x02000308, 0, {}},
    {"background_color", 0, OptionKind::color, 0, 26, {}},
    {"transparent_color", 0, OptionKind::color, 0, 31, {}},
    {"palette", 0, OptionKind::palette, 0, 36, {}},
    {"system_window_color", 0, OptionKind::selector, 0x02010001, 0, {}},
    {"whole_palette", 0, OptionKind::selector, 0x02010102, 0, {}},
    {"menu_bar", 0, OptionKind::selector, 0x02000204, 0, {}},
    {"menu_overlay", 0, OptionKind::selector, 0x02010640, 0, {}},
    {"no_title_bar", 0, OptionKind::selector, 0x02000102, 0, {}},
    {"cover_taskbar", 0, OptionKind::selector, 0x020A0308, 0, {}},
    {"return_transition", 0, OptionKind::selector, 0x04070001, 0, {}},
    {"return_transition_duration", 0, OptionKind::expression, 0, 1047, {}},
    {"return_transition_smoothness", 0, OptionKind::expression, 0, 1048, {}},
    // Display icons.
    {"layer", 1, OptionKind::expression, 0, 1044, {}},
    {"erase_previous", 1, OptionKind::selector, 0x02030001, 0, {}},
    {"offset", 1, OptionKind::offset, 0, 0, {}},
    // Erase icons.
    {"mode", 3, OptionKind::selector, 0x020105E0, 0, {"listed", "all_but_listed", "all"}},
    {"update", 3, OptionKind::selector, 0x02010308, 0, {}},
    {"icons", 3, OptionKind::erase_list, 0, 0, {}},
    // Decision icons.
    {"repeat", 5, OptionKind::selector, 0x020005E0, 0,
     {"once", "", "until_all_taken", "times", "until_interrupted", "until_true"}},
    {"selection", 5, OptionKind::selector, 0x02000318, 0, {"sequential", "random_untaken", "random", "calculated"}},
    {"reset", 5, OptionKind::selector, 0x02000102, 0, {}},
    {"countdown", 5, OptionKind::selector, 0x02000204, 0, {}},
    {"repeat_count", 5, OptionKind::expression, 0, 1002, {}},
    {"until", 5, OptionKind::expression, 0, 1003, {}},
    {"path", 5, OptionKind::expression, 0, 1004, {}},
    {"time_limit", 5, OptionKind::expression, 0, 1005, {}},
    // Wait icons.
    {"time", 7, OptionKind::expression, 0, 1007, {}},
    {"key", 7, OptionKind::selector, 0x02000640, 0, {}},
    {"mouse", 7, OptionKind::selector, 0x02000780, 0, {}},
    {"button", 7, OptionKind::selector, 0x02000520, 0, {}},
    {"countdown", 7, OptionKind::selector, 0x02000410, 0, {}},
    // Interaction icons.
    {"erase_transition", 4, OptionKind::selector, 0x04060001, 0, {}},
    {"erase", 4, OptionKind::selector, 0x02080430, 0, {}},
    {"pause_at_exit", 4, OptionKind::selector, 0x02080640, 0, {}},
    {"layer", 4, OptionKind::expression, 0, 1044, {}},
    // Framework icons.
    {"page_transition", 12, OptionKind::selector, 0x04040001, 0, {}},
    // Movie icons.
    {"play", 9, OptionKind::selector, 0x0204000F, 0, {"", "times", "until", "while_moved", "times_over_motion", "every_frame"}},
    {"times", 9, OptionKind::expression, 0, 1017, {}},
    {"until", 9, OptionKind::expression, 0, 1018, {}},
    {"times_over_motion", 9, OptionKind::expression, 0, 1019, {}},
    {"concurrency", 9, OptionKind::selector, 0x02050318, 0, {"wait", "concurrent", "perpetual"}},
    {"start", 9, OptionKind::expression, 0, 1014, {}},
    {"end", 9, OptionKind::expression, 0, 1015, {}},
    {"rate", 9, OptionKind::expression, 0, 1016, {}},
    {"fastest", 9, OptionKind::selector, 0x02060640, 0, {}},
    {"layer", 9, OptionKind::expression, 0, 1044, {}},
    {"draw_mode", 9, OptionKind::selector, 0x020505E0, 0, {"mask", "mask_bits", "", "copy", "xnor"}},
    {"black_transparent", 9, OptionKind::selector, 0x02060780, 0, {}},
    {"direct", 9, OptionKind::selector, 0x02050204, 0, {}},
    {"offset", 9, OptionKind::offset, 0, 0, {}},
    {"audio", 9, OptionKind::selector, 0x02060001, 0, {}},
    {"movie_palette", 9, OptionKind::selector, 0x02060102, 0, {}},
    {"controller", 9, OptionKind::selector, 0x02060204, 0, {}},
    {"driver_option", 9, OptionKind::selector, 0x02060430, 0, {}},
    // Sound icons.
    {"play", 10, OptionKind::selector, 0x02020430, 0, {"once", "times", "until"}},
    {"concurrency", 10, OptionKind::selector, 0x020206C0, 0, {"wait", "concurrent", "perpetual"}},
    {"wait_previous", 10, OptionKind::selector, 0x02020308, 0, {}},
    {"rate", 10, OptionKind::expression, 0, 1020, {}},
    {"condition", 10, OptionKind::expression, 0, 1021, {}},
    {"times", 10, OptionKind::expression, 0, 1022, {}},
    {"until", 10, OptionKind::expression, 0, 1023, {}},
    // Video icons.
    {"speed", 11, OptionKind::selector, 0x02010338, 0, {"still", "slowest", "slow", "normal", "fast", "fastest"}},
    {"audio_1", 11, OptionKind::selector, 0x02000640, 0, {}},
    {"audio_2", 11, OptionKind::selector, 0x02000520, 0, {}},
    {"device_option", 11, OptionKind::selector, 0x02000410, 0, {}},
    {"display", 11, OptionKind::selector, 0x02000780, 0, {}},
    {"at_end", 11, OptionKind::selector, 0x020106C0, 0, {"display_off", "condition", "seek_end"}},
    {"stop_on_condition", 11, OptionKind::selector, 0x02000204, 0, {}},
    {"concurrent", 11, OptionKind::selector, 0x02000001, 0, {}},
    {"controller", 11, OptionKind::selector, 0x02000308, 0, {}},
    {"stop_on_erase", 11, OptionKind::selector, 0x02000102, 0, {}},
    {"display_off", 11, OptionKind::expression, 0, 1031, {}},
    {"stop", 11, OptionKind::expression, 0, 1032, {}},
    {"start", 11, OptionKind::expression, 0, 1033, {}},
    {"end", 11, OptionKind::expression, 0, 1034, {}},
    {"controller_position", 11, OptionKind::offset, 0, 8, {}},
    {"overlay", 11, OptionKind::overlay, 0, 32, {}},
};

// Returns the first row that fits, or null for a name the type doesn't have. The same name may
// stand in several rows for different types: "times" gives slot 1017 for a Movie icon and 1022 for
// a Sound icon. A row of type 0 fits any icon, and these rows come first, so a name added there
// would hide a later row of the same name.
const NamedOption* named_option(int type, const std::string& name) {
    for (const NamedOption& o : named_options)
        if (name == o.name && (o.type == 0 || o.type == type)) return &o;
    return nullptr;
}

// A string is looked up as a name and never read as a number, so "4" is refused while 4 is an
// Interaction icon.
int type_of(const json& v, const std::string& where) {
    if (v.is_string()) {
        const int t = icon_type_by_name(v.get<std::string>());
        if (t == 0) describe_fail(where, "unknown icon type \"" + v.get<std::string>() + "\"");
        return t;
    }
    return static_cast<int>(describe_number(v, where, 1, 13));
}

// Reads a raw item: a tag and its data in exactly one of five forms. Each form found raises
// `forms`, so both a missing form and a second one are caught by the one check at the end, and
// data from two forms is never accepted.
GroupItem item_of(const json& v, const std::string& where) {
    describe_keys(v, where, {"tag", "hex", "bytes", "text", "u16", "u32"});
    GroupItem item;
    if (!v.contains("tag")) describe_fail(where, "an item needs a tag");
    item.tag = static_cast<uint16_t>(describe_number(v["tag"], where + ".tag", 1, 0xFFFF));
    int forms = 0;
    if (v.contains("hex")) ++forms, item.data = describe_bytes(v["hex"], where + ".hex");
    if (v.contains("bytes")) ++forms, item.data = describe_bytes(v["bytes"], where + ".bytes");
    if (v.contains("text")) {
        ++forms;
        const std::string t = describe_text(v["text"], where + ".text");
        // The text is stored in the ANSI code page with a closing zero, so "ab" makes 3 bytes and
        // an empty text makes 1.
        item.data.assign(t.begin(), t.end());
        item.data.push_back(0);
    }
    for (const char* width : {"u16", "u32"}) {
        if (!v.contains(width)) continue;
        ++forms;
        const json& a = v[width];
        if (!a.is_array()) describe_fail(where + "." + width, "an array of numbers is expected");
        // The second character tells "u32" from "u16".
        const bool wide = width[1] == '3';
        for (size_t i = 0; i < a.size(); ++i) {
            // Signed and unsigned values are both allowed and end as the same bytes: in u16, -2
            // and 65534 both give FE FF. The loop below writes the low byte first.
            const uint32_t n = describe_number(a[i], where + "." + width, wide ? INT32_MIN : -32768, wide ? UINT32_MAX : 0xFFFF);
            for (int b = 0; b < (wide ? 4 : 2); ++b) item.data.push_back(static_cast<uint8_t>(n >> (8 * b)));
        }
    }
    if (forms != 1) describe_fail(where, "an item has exactly one of hex, bytes, text, u16 and u32");
    if (item.data.size() > 65498) describe_fail(where, "an item holds at most 65498 bytes");
    return item;
}

std::unique_ptr<Icon> icon_of(const json& v, const std::string& where, const std::string& folder);

// Expression text: one string, or an array of lines joined with line ends.
std::string expression_text(const json& v, const std::string& where) {
    if (v.is_array()) {
        std::string joined;
        for (size_t i = 0; i < v.size(); ++i) {
            // The line end goes between lines and not after the last one; an empty array gives an
            // empty text.
            if (i) joined += "\r\n";
            joined += describe_text(v[i], where + "[" + std::to_string(i) + "]");
        }
        return joined;
    }
    return describe_text(v, where);
}

// A setting: an expression text (or lines; a number too where `numbers` allows it), or
// {"expression": ..., "depends": [[KIND, ID], ...], "period": MS} with the events it
// depends on and its period.
IconExpression setting_of(uint16_t slot, const json& v, const std::string& where, bool numbers) {
    // Keeps the slot and the place in the description with the setting, so that the setting can
    // still be traced to its origin after parsing.
    IconExpression x;
    x.slot = slot;
    x.where = where;
    // Points at the expression itself: the whole value in the short form, the "expression" member
    // in the object form. Comparing it with &v further down tells the two forms apart for the
    // place named in a fault.
    const json* source = &v;
    if (v.is_object()) {
        describe_keys(v, where, {"expression", "depends", "period"});
        if (!v.contains("expression")) describe_fail(where, "a setting needs its expression");
        source = &v["expression"];
        if (v.contains("depends")) {
            const json& d = v["depends"];
            if (!d.is_array()) describe_fail(where + ".depends", "an array of [kind, id] is expected");
            for (size_t i = 0; i < d.size(); ++i) {
                const std::string at = where + ".depends[" + std::to_string(i) + "]";
                if (!d[i].is_array() || d[i].size() != 2) describe_fail(at, "an event is [kind, id]");
                Dependency dep;
                dep.kind = static_cast<int16_t>(describe_number(d[i][0], at + "[0]", 0, 31));
                // The range takes an id written as signed or as unsigned 32 bits: -1 and
                // 4294967295 are stored as the same value.
                dep.id = static_cast<int32_t>(describe_number(d[i][1], at + "[1]", INT32_MIN, UINT32_MAX));
                x.depends.push_back(dep);
            }
        }
        if (v.contains("period")) x.period = static_cast<int32_t>(describe_number(v["period"], where + ".period", 0, INT32_MAX));
    }
    // A number becomes its own text, so 2.5 is the expression "2.5". Where `numbers` is false a
    // number goes to expression_text and is refused there as not being a text.
    x.source = numbers && source->is_number() ? source->dump()
                                              : expression_text(*source, source == &v ? where : where + ".expression");
    return x;
}

// The value of a selector option: true or false, a number, or one of the option's words.
uint32_t option_value(const NamedOption& o, const json& v, const std::string& where) {
    // true and false mean 1 and 0 even for an option with words, so true for "repeat" is 1, a
    // value that has no word.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string() && o.words[0]) {
        // Places holding "" are passed over, so an empty string in the description matches no
        // value. For the Decision icon's "repeat", "until_all_taken" is at place 2 and gives 2.
        for (uint32_t i = 0; i < kOptionWords && o.words[i]; ++i)
            if (*o.words[i] && v.get<std::string>() == o.words[i]) return i;
        std::string known;
        for (uint32_t i = 0; i < kOptionWords && o.words[i]; ++i)
            if (*o.words[i]) known += std::string(known.empty() ? "" : ", ") + "\"" + o.words[i] + "\"";
        // A string that is none of the words stops here, so such an option takes a number as a
        // JSON number and not as "3". An option without words goes on to describe_number, where
        // "3" or "0x3" is accepted.
        describe_fail(where, "one of " + known + " or a number is expected");
    }
    return describe_number(v, where, 0, 0xFFFF);
}

// An entry is an icon alone, or an object with the icon and a kind. The title or the number is
// stored, not both, and no search for the icon is made here. Without "kind" the entry keeps the
// default of EraseEntry.
EraseEntry erase_entry_of(const json& v, const std::string& where) {
    EraseEntry e;
    e.where = where;
    const json* icon = &v;
    if (v.is_object()) {
        describe_keys(v, where, {"icon", "kind"});
        if (!v.contains("icon")) describe_fail(where, "an entry names its icon");
        icon = &v["icon"];
        if (v.contains("kind")) e.kind = static_cast<uint16_t>(describe_number(v["kind"], where + ".kind", 0, 0xFFFF));
    }
    // A string is taken as a title even when it consists of digits: "12" is the icon titled 12,
    // and 12 is the icon of that number.
    if (icon->is_string()) e.title = describe_text(*icon, where);
    else e.number = static_cast<uint16_t>(describe_number(*icon, where, 1, 32767));
    return e;
}

void option_of(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    // The order of these handlers matters: the first one that returns true has taken the option,
    // and the table is not asked. A name added to the table has no effect on an icon type for
    // which one of them already claims it. These four get the place without the option's name;
    // describe_navigate_option, for one, appends it itself.
    if (describe_motion_option(icon, name, v, where) || describe_transition_option(icon, name, v, where) ||
        describe_navigate_option(icon, name, v, where) || describe_find_window_option(icon, name, v, where))
        return;
    // From here on the handlers get the place with the option's name already added.
    if (describe_entry_option(icon, name, v, where + "." + name)) return;
    const NamedOption* o = named_option(icon->type, name);
    // The response handler comes after the table, so it sees just the names that have no row for
    // this icon type. If it declines as well, the option is an error and isn't dropped silently.
    if (!o && describe_response_option(icon, name, v, where + "." + name)) return;
    if (!o) describe_fail(where, "unknown option \"" + name + "\"");
    const std::string at = where + "." + name;
    switch (o->kind) {
    case OptionKind::selector:
        // The value is added to a list and not merged with an earlier value of the same selector.
        // Options are read before `selectors`, so a raw entry for the same field comes later in
        // the list.
        icon->options.push_back({o->selector, option_value(*o, v, at)});
        break;
    case OptionKind::expression:
        // A number is the expression of that number.
        icon->expressions.push_back(setting_of(o->slot, v, at, true));
        break;
    case OptionKind::erase_list:
        if (!v.is_array()) describe_fail(at, "an array of icons is expected");
        for (size_t i = 0; i < v.size(); ++i) icon->erase_list.push_back(erase_entry_of(v[i], at + "[" + std::to_string(i) + "]"));
        break;
    case OptionKind::offset: {
        if (!v.is_array() || v.size() != 2) describe_fail(at, "an offset is [x, y]");
        GroupItem item;
        // A slot of 0 stands for item 5, used by the "offset" option; "controller_position" has
        // its own tag, 8.
        item.tag = o->slot ? o->slot : 5;
        for (size_t i = 0; i < 2; ++i) {
            const uint32_t n = describe_number(v[i], at + "[" + std::to_string(i) + "]", -32768, 32767);
            // Each coordinate is 16 bits with its sign kept, x first: [-1, 2] gives FF FF 02 00.
            append_le16(item.data, static_cast<uint16_t>(n));
        }
        icon->group.push_back(item);
        break;
    }
    case OptionKind::overlay: {
        // The engine object whose bounds the overlay takes: {"icon": number, "kind": k}.
        describe_keys(v, at, {"icon", "kind"});
        if (!v.contains("icon")) describe_fail(at, "the overlay names the number of an icon");
        GroupItem item;
        item.tag = o->slot;
        // The item is four words: 0, the icon's number, 0 and the kind. Icon 20 without a kind
        // gives 00 00 14 00 00 00 00 00. The icon has to be given by number, as no title is looked
        // up here.
        append_le16(item.data, 0);
        append_le16(item.data, static_cast<uint16_t>(describe_number(v["icon"], at + ".icon", 1, 32767)));
        append_le16(item.data, 0);
        append_le16(item.data, static_cast<uint16_t>(v.contains("kind") ? describe_number(v["kind"], at + ".kind", 0, 32767) : 0));
        icon->group.push_back(item);
        break;
    }
    case OptionKind::color: {
        const uint32_t rgb = describe_color(v, at);
        GroupItem item;
        item.tag = o->slot;
        // Red and blue change places: "#FF8000" becomes 0x000080FF and is stored as FF 80 00 00.
        // The shift by 16 needs no mask because describe_color returns nothing above 24 bits.
        append_le32(item.data, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
        icon->group.push_back(item);
        break;
    }
    case OptionKind::palette: {
        if (!v.is_array() || v.empty() || v.size() > 256) describe_fail(at, "a palette is an array of 1 to 256 colours");
        GroupItem item;
        item.tag = o->slot;
        // The head of a LOGPALETTE is the version 0x300 and the number of entries. The limit of
        // 256 colours keeps the item at 4 + 256 * 4 = 1028 bytes or less.
        append_le16(item.data, 0x300);
        append_le16(item.data, static_cast<uint16_t>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) {
            const uint32_t rgb = describe_color(v[i], at + "[" + std::to_string(i) + "]");
            // A palette entry is red, green, blue and a flag byte of 0, so "#FF8000" gives FF 80
            // 00 00.
            for (uint8_t b : {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), uint8_t{0}})
                item.data.push_back(b);
        }
        icon->group.push_back(item);
        break;
    }
    }
}

Variable variable_of(const json& v, const std::string& where) {
    describe_keys(v, where, {"name", "value"});
    if (!v.contains("name")) describe_fail(where, "a variable needs a name");
    Variable var;
    var.name = describe_text(v["name"], where + ".name");
    // The length is counted after describe_text, so the limit of 40 applies to bytes in the ANSI
    // code page and not to the UTF-8 bytes of the JSON.
    if (var.name.empty() || var.name.size() > 40) describe_fail(where + ".name", "a name of 1 to 40 characters");
    if (var.name == "%") describe_fail(where + ".name", "\"%\" marks a deleted variable");
    if (!v.contains("value")) {
        // No initial value: the empty value.
        var.type = 0;
        return var;
    }
    const json& value = v["value"];
    // The way the number is written decides the type: 1 is an integer and 1.0 is a real. The
    // integer branch leaves the type at the default of Variable. A whole number beyond 32 bits is
    // refused and doesn't turn into a real.
    if (value.is_number_integer()) {
        var.integer = static_cast<int32_t>(describe_number(value, where + ".value", INT32_MIN, INT32_MAX));
    } else if (value.is_number_float()) {
        var.type = 2;
        var.real = value.get<double>();
    } else if (value.is_string()) {
        // Text has the same type as the missing value above, which amounts to an empty text.
        var.type = 0;
        var.text = describe_text(value, where + ".value");
        if (var.text.size() > 30000) describe_fail(where + ".value", "a text of at most 30000 characters");
    } else {
        describe_fail(where + ".value", "a number or a text is expected");
    }
    return var;
}

// Appends to `out` in the order of the array. The index is added to the place, so a fault deep in
// a tree reads like "root.children[2].children[0].title".
void icons_of(const json& v, const std::string& where, const std::string& folder,
              std::vector<std::unique_ptr<Icon>>* out) {
    if (!v.is_array()) describe_fail(where, "an array of icons is expected");
    for (size_t i = 0; i < v.size(); ++i) out->push_back(icon_of(v[i], where + "[" + std::to_string(i) + "]", folder));
}

// Builds one icon and, through icons_of, the icons below it. The type is read first because the
// options, the checks on graphics, movie and sound, and the lists all depend on it. The returned
// pointer owns the whole subtree, so a fault thrown halfway releases what has been built.
std::unique_ptr<Icon> icon_of(const json& v, const std::string& where, const std::string& folder) {
    describe_keys(v, where, {"type", "number", "title", "layout", "response", "word_flags", "fixed", "variable",
                          "options", "selectors", "group", "library_name", "library_flag", "link", "graphics",
                          "movie", "calc", "expressions", "children", "list3", "list4", "sound",
                          "keywords", "signature", "external_movie"});
    auto icon = std::make_unique<Icon>();
    if (!v.contains("type")) describe_fail(where, "an icon needs a type");
    icon->type = type_of(v["type"], where + ".type");
    if (v.contains("number")) icon->number = static_cast<uint16_t>(describe_number(v["number"], where + ".number", 7, 32767));
    if (v.contains("title")) icon->title = describe_text(v["title"], where + ".title");
    // Both keys write icon->layout, so giving the two together is refused; otherwise the second
    // would replace the first without notice.
    if (v.contains("layout") && v.contains("response")) describe_fail(where, "layout and response name the same field");
    for (const char* key : {"layout", "response"})
        if (v.contains(key)) icon->layout = static_cast<int>(describe_number(v[key], where + "." + key, 0, 15));
    // Must be read before "calc", which adds a bit to this value; the assignment here would wipe
    // that bit out.
    if (v.contains("word_flags")) icon->word_flags = static_cast<int>(describe_number(v["word_flags"], where + ".word_flags", 0, 3));
    if (v.contains("fixed")) icon->fixed = describe_bytes(v["fixed"], where + ".fixed");
    if (v.contains("variable")) icon->variable = describe_bytes(v["variable"], where + ".variable");
    if (v.contains("options")) {
        const json& o = v["options"];
        if (!o.is_object()) describe_fail(where + ".options", "an object of named options is expected");
        // The JSON library keeps the keys of an object sorted, so the options arrive in
        // alphabetical order and not in the order they are written. No handler should count on an
        // earlier option as the author of a description wrote it.
        for (auto it = o.begin(); it != o.end(); ++it) option_of(icon.get(), it.key(), it.value(), where + ".options");
    }
    if (v.contains("selectors")) {
        const json& s = v["selectors"];
        if (!s.is_array()) describe_fail(where + ".selectors", "an array is expected");
        for (size_t i = 0; i < s.size(); ++i) {
            const std::string at = where + ".selectors[" + std::to_string(i) + "]";
            describe_keys(s[i], at, {"selector", "value"});
            if (!s[i].contains("selector") || !s[i].contains("value")) describe_fail(at, "a selector and a value are needed");
            // A raw selector skips the table of names, so any field in this range can be set,
            // including one without a name. The value is limited to 16 bits, as in option_value.
            icon->options.push_back({describe_number(s[i]["selector"], at + ".selector", 0x01000000, 0x04FFFFFF),
                                     describe_number(s[i]["value"], at + ".value", 0, 0xFFFF)});
        }
    }
    // These items are added after those that named options such as "offset" or "palette" have put
    // in the same list. Nothing here checks whether a tag occurs twice.
    if (v.contains("group")) {
        const json& g = v["group"];
        if (!g.is_array()) describe_fail(where + ".group", "an array of items is expected");
        for (size_t i = 0; i < g.size(); ++i) icon->group.push_back(item_of(g[i], where + ".group[" + std::to_string(i) + "]"));
    }
    if (v.contains("library_name")) icon->library_name = describe_text(v["library_name"], where + ".library_name");
    if (v.contains("library_flag")) {
        if (!v["library_flag"].is_boolean()) describe_fail(where + ".library_flag", "true or false");
        icon->library_flag = v["library_flag"].get<bool>();
    }
    if (v.contains("link")) {
        const json& l = v["link"];
        const std::string at = where + ".link";
        describe_keys(l, at, {"library", "node", "type", "name"});
        // Library and node are both needed; type and name may be left out and then keep the
        // defaults of the link.
        if (!l.contains("library") || !l.contains("node")) describe_fail(at, "a link names its library and node");
        icon->has_link = true;
        icon->link.library = describe_text(l["library"], at + ".library");
        icon->link.node = static_cast<uint16_t>(describe_number(l["node"], at + ".node", 0, 0xFFFF));
        if (l.contains("type")) icon->link.type = type_of(l["type"], at + ".type");
        if (l.contains("name")) icon->link.name = describe_text(l["name"], at + ".name");
    }
    if (v.contains("graphics")) {
        if (icon->type != 1 && icon->type != 4) describe_fail(where + ".graphics", "only Display and Interaction icons have graphics");
        icon->has_graphics = true;
        describe_graphics(v["graphics"], where + ".graphics", folder, &icon->graphics);
        // The expressions found while reading the graphics are copied into the icon's own list, so
        // that they stand with its other expressions. The graphics keep their copy.
        icon->expressions.insert(icon->expressions.end(), icon->graphics.expressions.begin(),
                                 icon->graphics.expressions.end());
    }
    if (v.contains("movie")) {
        if (icon->type != 9) describe_fail(where + ".movie", "only Movie icons have a movie");
        describe_movie(v["movie"], where + ".movie", folder, icon.get());
    }
    if (v.contains("external_movie")) {
        // "movie" and "external_movie" exclude each other, whichever icon has them.
        if (icon->type != 9 || v.contains("movie"))
            describe_fail(where + ".external_movie", "only Movie icons without frames have an external movie");
        describe_external_movie(v["external_movie"], where + ".external_movie", icon.get());
    }
    if (v.contains("sound")) {
        if (icon->type != 10) describe_fail(where + ".sound", "only Sound icons have a sound");
        describe_sound(v["sound"], where + ".sound", folder, icon.get());
    }
    if (v.contains("calc")) {
        // Slot 1001 holds the icon's calculation, with no events and a period of 0. Bit 0 of the
        // word flags is set with it, even if "word_flags" was given as 0.
        icon->expressions.push_back({1001, expression_text(v["calc"], where + ".calc"), where + ".calc", {}, 0});
        icon->word_flags |= 1;
    }
    if (v.contains("expressions")) {
        const json& e = v["expressions"];
        const std::string at = where + ".expressions";
        if (!e.is_object()) describe_fail(at, "an object of slot numbers and expression texts is expected");
        for (auto it = e.begin(); it != e.end(); ++it) {
            const std::string place = at + "." + it.key();
            // The JSON key is text, so it is wrapped as a string for describe_number: "1002" and
            // "0x3EA" name the same slot. The range starts at 1002 because 1001 belongs to "calc".
            const uint16_t slot = static_cast<uint16_t>(describe_number(json(it.key()), place, 1002, 0xFFFF));
            // Numbers are not allowed here: a slot given by its number needs a text such as "5",
            // while a named option takes 5 as well.
            icon->expressions.push_back(setting_of(slot, it.value(), place, false));
        }
    }
    describe_text_items(v, where, icon.get());
    if (v.contains("children")) icons_of(v["children"], where + ".children", folder, &icon->children);
    for (const char* key : {"list3", "list4"}) {
        if (!v.contains(key)) continue;
        if (icon->type != 12) describe_fail(where + "." + key, "only Framework icons have lists 3 and 4");
        // The fifth character of the key is the digit that picks the list.
        icons_of(v[key], where + "." + key, folder, key[4] == '3' ? &icon->list3 : &icon->list4);
    }
    return icon;
}

// Fills `out` key by key in a fixed order that does not depend on the order in the text. Some
// steps need an earlier one: "icons" needs the kind, and the defaults at the end need the finished
// trees. A throw leaves `out` half filled, and parse_description clears it.
void parse(const json& v, const std::string& folder, PieceDescription* out) {
    describe_keys(v, "description", {"kind", "version_code", "title_hashes", "direct", "root", "icons",
                                     "libraries", "variables", "records", "header_words", "styles",
                                     "buttons", "default_button", "functions", "cursors", "link_icons"});
    if (v.contains("kind")) {
        // A kind that isn't a string becomes an empty text, which the next check refuses with the
        // same message as a wrong word.
        const std::string kind = v["kind"].is_string() ? v["kind"].get<std::string>() : "";
        if (kind != "piece" && kind != "library") describe_fail("kind", "\"piece\" or \"library\"");
        out->library = kind == "library";
    }
    if (v.contains("version_code"))
        out->version_code = static_cast<int32_t>(describe_number(v["version_code"], "version_code", INT32_MIN, INT32_MAX));
    for (const char* key : {"title_hashes", "direct"}) {
        if (!v.contains(key)) continue;
        // The first letter tells "title_hashes" from "direct" when the value is stored.
        if (!v[key].is_boolean()) describe_fail(key, "true or false");
        (key[0] == 't' ? out->title_hashes : out->direct) = v[key].get<bool>();
    }
    if (v.contains("root")) {
        out->root = icon_of(v["root"], "root", folder);
    } else {
        // Without a root the result still gets one, an empty Map icon, so a description of a
        // library alone has a root too.
        out->root = std::make_unique<Icon>();
        out->root->type = 6;
    }
    if (v.contains("icons")) {
        if (!out->library) describe_fail("icons", "only a library has icons under node 2");
        icons_of(v["icons"], "icons", folder, &out->library_icons);
    }
    if (v.contains("link_icons")) {
        icons_of(v["link_icons"], "link_icons", folder, &out->link_icons);
        // The icons are read in full before their types are checked, so a fault inside one of them
        // is reported before a wrong type.
        for (size_t i = 0; i < out->link_icons.size(); ++i)
            if (out->link_icons[i]->type != 13)
                describe_fail("link_icons[" + std::to_string(i) + "]", "only Navigate icons stand under node 3");
    }
    if (v.contains("libraries")) {
        const json& a = v["libraries"];
        if (!a.is_array()) describe_fail("libraries", "an array is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string at = "libraries[" + std::to_string(i) + "]";
            describe_keys(a[i], at, {"name", "file", "internal", "flags", "values"});
            Library lib;
            if (!a[i].contains("name")) describe_fail(at, "a library needs a name");
            lib.name = describe_text(a[i]["name"], at + ".name");
            if (a[i].contains("file")) lib.file = describe_text(a[i]["file"], at + ".file");
            if (a[i].contains("internal")) {
                if (!a[i]["internal"].is_boolean()) describe_fail(at + ".internal", "true or false");
                lib.internal = a[i]["internal"].get<bool>();
            }
            // Checked after both keys are read, because either one can satisfy it: an internal
            // library may leave out its file, another one may not.
            if (!lib.internal && lib.file.empty()) describe_fail(at, "a library that is not internal needs a file");
            if (a[i].contains("flags")) lib.flags = static_cast<int16_t>(describe_number(a[i]["flags"], at + ".flags", 0, 0x7FFF));
            if (a[i].contains("values")) {
                const json& vals = a[i]["values"];
                if (!vals.is_array() || vals.size() != 3) describe_fail(at + ".values", "three numbers are expected");
                for (int k = 0; k < 3; ++k)
                    lib.values[k] = static_cast<int32_t>(describe_number(vals[k], at + ".values", INT32_MIN, UINT32_MAX));
            }
            // Library names are compared exactly as written, so two that differ in case are both
            // accepted, unlike the names of variables below.
            for (const Library& other : out->libraries)
                if (other.name == lib.name) describe_fail(at, "a second library named \"" + lib.name + "\"");
            out->libraries.push_back(lib);
        }
    }
    if (v.contains("variables")) {
        const json& a = v["variables"];
        if (!a.is_array()) describe_fail("variables", "an array is expected");
        if (a.size() > 8192) describe_fail("variables", "at most 8192 variables");
        std::set<std::string> names;  // upper case: names differing in case are the same
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string at = "variables[" + std::to_string(i) + "]";
            Variable var = variable_of(a[i], at);
            std::string folded = var.name;
            // Changes the copy in place, so "Score" and "SCORE" collide in the set while the
            // variable keeps the spelling of the description. The names are never empty here, as
            // variable_of has refused those.
            win::CharUpperA(folded.data());
            if (!names.insert(folded).second) describe_fail(at + ".name", "a second variable named \"" + var.name + "\"");
            out->variables.push_back(std::move(var));
        }
    }
    if (v.contains("records")) {
        const json& a = v["records"];
        if (!a.is_array()) describe_fail("records", "an array is expected");
        for (size_t i = 0; i < a.size(); ++i) {
            const std::string at = "records[" + std::to_string(i) + "]";
            describe_keys(a[i], at, {"number", "hex", "bytes"});
            if (!a[i].contains("number")) describe_fail(at, "a record needs a number");
            RawRecord r;
            // Record numbers start at 1. A record with neither "hex" nor "bytes" is kept with no
            // data.
            r.number = static_cast<uint16_t>(describe_number(a[i]["number"], at + ".number", 1, 0xFFFF));
            if (a[i].contains("hex")) r.data = describe_bytes(a[i]["hex"], at + ".hex");
            if (a[i].contains("bytes")) r.data = describe_bytes(a[i]["bytes"], at + ".bytes");
            out->records.push_back(std::move(r));
        }
    }
    if (v.contains("functions")) out->functions = describe_functions(v["functions"], "functions");
    if (v.contains("styles")) describe_styles(v["styles"], "styles", &out->styles);
    if (v.contains("buttons")) describe_buttons(v["buttons"], "buttons", folder, &out->buttons);
    if (v.contains("cursors")) describe_cursors(v["cursors"], "cursors", folder, out);
    if (v.contains("default_button")) {
        out->has_default_button = true;
        out->default_button = static_cast<uint16_t>(describe_number(v["default_button"], "default_button", 0, 0x7FFF));
    }
    // A piece with OLE objects asks for OLE (world header word 1) unless it says otherwise.
    for (auto* list : {&out->library_icons, &out->link_icons})
        for (const auto& icon : *list) entry_pane_response_defaults(*icon, false);
    // The walks start outside any entry pane; only a Framework's list3 found on the way switches
    // the defaults on.
    if (out->root) entry_pane_response_defaults(*out->root, false);
    // Just the root's tree is searched for OLE objects, not the icons of a library or the link
    // icons.
    if (out->root && holds_ole(*out->root)) out->header_words[1] = 1;
    if (v.contains("header_words")) {
        const json& h = v["header_words"];
        if (!h.is_object()) describe_fail("header_words", "an object of word index and value is expected");
        // Reading this after the OLE check lets an entry such as {"1": 0} replace the 1 set above.
        // The keys are index texts from "0" to "605" and may be hexadecimal, so "0x10" is word 16.
        for (auto it = h.begin(); it != h.end(); ++it)
            out->header_words[static_cast<int>(describe_number(json(it.key()), "header_words", 0, 605))] =
                static_cast<uint16_t>(describe_number(it.value(), "header_words." + it.key(), 0, 0xFFFF));
    }
}

} // namespace

// Gives the code outside this namespace block the same reading of settings that the table's
// options use. describe_navigate_option calls it for slots 1045 and 1046 with numbers allowed.
IconExpression describe_setting(uint16_t slot, const json& v, const std::string& where, bool numbers) {
    return setting_of(slot, v, where, numbers);
}

EraseEntry describe_icon_entry(const json& v, const std::string& where) { return erase_entry_of(v, where); }

// Ends the parse by throwing. Callers rely on it never returning: they use a value right after the
// check, or have no return after the call.
[[noreturn]] void describe_fail(const std::string& where, const std::string& what) {
    throw DescriptionFault{where + ": " + what};
}

// Accepts a JSON integer or a string in C notation: "0x1F" is 31 and "010" is 8, being octal. A
// real is refused even when whole, like 3.0. Both ends of the range are allowed.
uint32_t describe_number(const json& v, const std::string& where, int64_t low, int64_t high) {
    int64_t n = 0;
    if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        // A number too long for 64 bits comes back as the largest or smallest value, which then
        // fails the range check.
        n = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end) describe_fail(where, "\"" + s + "\" is not a number");
    } else {
        describe_fail(where, "a number is expected");
    }
    if (n < low || n > high)
        describe_fail(where, std::to_string(n) + " is outside " + std::to_string(low) + " ... " + std::to_string(high));
    // A negative number keeps its bits: -1 returns 0xFFFFFFFF. A caller whose range goes below 0
    // must cast the result to its own signed type, as the offsets and ids do.
    return static_cast<uint32_t>(n);
}

// Takes an array of numbers from 0 to 255, or hex digits. An empty array or string gives no bytes
// and is no fault.
std::vector<uint8_t> describe_bytes(const json& v, const std::string& where) {
    std::vector<uint8_t> out;
    if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            out.push_back(static_cast<uint8_t>(describe_number(v[i], where + "[" + std::to_string(i) + "]", 0, 255)));
        return out;
    }
    if (!v.is_string()) describe_fail(where, "bytes are a hexadecimal string or an array of numbers");
    std::string digits;
    for (char c : v.get<std::string>()) {
        // Blanks are dropped before the digits are paired, so "0A ff" and "0 Aff" both give 0A FF.
        if (c == ' ' || c == '\n' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            describe_fail(where, "\"" + std::string(1, c) + "\" is not a hexadecimal digit");
        digits += c;
    }
    if (digits.size() % 2) describe_fail(where, "an odd number of hexadecimal digits");
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The JSON text is UTF-8 and the result is in the ANSI code page, so lengths checked by callers
// are counted in that form.
std::string describe_text(const json& v, const std::string& where) {
    if (!v.is_string()) describe_fail(where, "a text is expected");
    return win::ansi_from_utf8(v.get<std::string>());
}

// Returns 0x00RRGGBB from either form: "#FF8000" and [255, 128, 0] both give 0xFF8000. Callers
// that need a COLORREF or a bitmap's order swap the bytes themselves.
uint32_t describe_color(const json& v, const std::string& where) {
    if (v.is_array()) {
        if (v.size() != 3) describe_fail(where, "a colour is [red, green, blue]");
        uint32_t c = 0;
        for (size_t i = 0; i < 3; ++i) c = (c << 8) | describe_number(v[i], where + "[" + std::to_string(i) + "]", 0, 255);
        return c;
    }
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    // With the length and the digits checked here, the conversion below can't fail. The short form
    // "#RGB" is refused.
    if (s.size() != 7 || s[0] != '#' || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        describe_fail(where, "a colour is \"#RRGGBB\" or [red, green, blue]");
    return static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
}

// Stricter than a selector option: 0 and 1 are refused, and so are "true" and "false" as texts.
bool describe_bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) describe_fail(where, "true or false");
    return v.get<bool>();
}

// A path starting with "/" stands as it is; others are joined to the description's folder. An
// empty path stays empty, so it doesn't turn into the folder itself.
std::string describe_path(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.empty() || path[0] == '/') return path;
    return folder + "/" + path;
}

// Refuses a value that isn't an object and any key not in the list, so a misspelt key is reported
// and not ignored. Callers run it before they look up keys. A key newly read by a caller must be
// added to its list, or descriptions that use it fail.
void describe_keys(const json& v, const std::string& where, std::initializer_list<const char*> keys) {
    if (!v.is_object()) describe_fail(where, "an object is expected");
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) describe_fail(where, "unknown key \"" + it.key() + "\"");
    }
}

// Returns 0 for an unknown name, which is no valid type, so callers can test for it. The
// comparison respects case: "Display" isn't found. The 13 must match the length of type_names.
int icon_type_by_name(const std::string& name) {
    for (int i = 0; i < 13; ++i)
        if (name == type_names[i]) return i + 1;
    return 0;
}


// Returns true with `out` filled, or false with `out` empty and the reason in `error`, which must
// therefore point to a string. On success `error` is left as it was. `folder` is the base for
// files the description names.
bool parse_description(const std::string& text, PieceDescription* out, std::string* error, const std::string& folder) {
    *out = PieceDescription{};
    try {
        // Exceptions of the JSON library are caught for both steps, the reading of the text and
        // the walk over it.
        parse(json::parse(text), folder, out);
        return true;
    } catch (const json::exception& e) {
        *error = std::string("not valid JSON: ") + e.what();
    } catch (const DescriptionFault& f) {
        *error = f.message;
    }
    *out = PieceDescription{};
    // Both handlers come through here after `out` has been cleared, so the caller never sees a
    // half-built tree.
    return false;
}

} // namespace builder
