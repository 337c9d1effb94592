// The named options of text entry: an Interaction's entry field (its rectangle, place,
// style, length, end keys and flags) and the matching options of its text-entry
// responses (response kind 2).
#include "builder/append.h"
#include "builder/describe.h"
#include "builder/piece.h"
#include "builder/text.h"

namespace builder {

using json = nlohmann::json;

namespace {

constexpr int INTERACTION = 4;
constexpr int TEXT_ENTRY = 2;

struct EntryOption {
    const char* name;
    int type;         // INTERACTION, or 0 for a text-entry response
    uint32_t selector;
    uint16_t slot;    // an expression slot, or 0
};

const EntryOption entry_options[] = {
    // The Interaction's field.
    {"entry_x", INTERACTION, 0, 1036},
    {"entry_y", INTERACTION, 0, 1037},
    {"entry_width", INTERACTION, 0, 1038},
    {"entry_height", INTERACTION, 0, 1039},
    {"max_length", INTERACTION, 0, 1006},
    {"judge_at_max", INTERACTION, 0x02070001, 0},
    {"empty_matches_nothing", INTERACTION, 0x02070102, 0},
    {"erase_entry", INTERACTION, 0x02070204, 0},
    {"entry_marker", INTERACTION, 0x02070308, 0},
    // Text-entry responses: fixed byte 1.
    {"any_entry", 0, 0x01010102, 0},
    {"incremental", 0, 0x01010204, 0},
    {"any_order", 0, 0x01010308, 0},
    {"extra_words", 0, 0x01010410, 0},
    {"ignore_blanks", 0, 0x01010520, 0},
    {"ignore_punctuation", 0, 0x01010640, 0},
    {"ignore_case", 0, 0x01010780, 0},
    {"words_needed", 0, 0, 1035},
};

GroupItem text_item(uint16_t tag, const std::string& text) {
    GroupItem item;
    item.tag = tag;
    item.data.assign(text.begin(), text.end());
    item.data.push_back(0);
    return item;
}

// Item 13: the field's rectangle {i16 left, top, right, bottom}.
GroupItem rect_item(const json& v, const std::string& where) {
    if (!v.is_array() || v.size() != 4) describe_fail(where, "[left, top, right, bottom] is expected");
    GroupItem item;
    item.tag = 13;
    for (size_t i = 0; i < 4; ++i)
        append_le16(item.data, static_cast<uint16_t>(describe_number(v[i], where + "[" + std::to_string(i) + "]", -32768, 32767)));
    return item;
}

// Item 17: the field's style, as an empty packed text of one run of the style.
GroupItem style_item(const json& v, const std::string& where) {
    PackedTextDescription d;
    TextRun run;
    run.style = static_cast<int16_t>(describe_number(v, where, 1, 32767));
    d.runs.push_back(run);
    GroupItem item;
    item.tag = 17;
    item.data = packed_text_bytes(d);
    return item;
}

} // namespace

bool describe_entry_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    const bool interaction = icon->type == INTERACTION;
    const bool response = icon->layout == TEXT_ENTRY && !interaction;
    if (!interaction && !response) return false;
    if (interaction) {
        if (name == "entry_rect") {
            icon->group.push_back(rect_item(v, where));
            return true;
        }
        if (name == "entry_style") {
            icon->group.push_back(style_item(v, where));
            return true;
        }
        if (name == "end_keys") {
            icon->group.push_back(text_item(10, describe_text(v, where)));
            return true;
        }
    }
    for (const EntryOption& o : entry_options) {
        if (name != o.name || (o.type == INTERACTION) != interaction) continue;
        if (o.slot) icon->expressions.push_back(describe_setting(o.slot, v, where, true));
        else icon->options.push_back({o.selector, describe_bool(v, where) ? 1u : 0u});
        return true;
    }
    return false;
}

} // namespace builder
