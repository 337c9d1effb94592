// The root icon's settings of the Find and Recent Pages windows: their texts, the rectangles
// they open at, the number of pages Recent Pages lists, the highlighting of Find's hits and
// its colour.
#include "builder/append.h"
#include "builder/describe.h"
#include "builder/piece.h"

namespace builder {

using nlohmann::json;

namespace {

// The windows' texts: root group items, each a zero-terminated text.
struct TextItem {
    const char* name;
    uint16_t tag;
};
const TextItem text_items[] = {
    {"recent_pages_title", 42}, {"find_title", 43},   {"word_label", 44},    {"page_label", 45},
    {"find_button", 46},        {"go_button", 47},    {"cancel_button", 48}, {"not_loaded", 49},
    {"pause_button", 57},       {"resume_button", 58},
};

// The rectangles the windows open at while none is remembered: items of four i16 (left,
// top, right, bottom) in the stage's coordinates.
struct RectItem {
    const char* name;
    uint16_t tag;
};
const RectItem rect_items[] = {{"find_window_rect", 50}, {"find_context_window_rect", 51}, {"recent_pages_rect", 52}};

struct BitOption {
    const char* name;
    uint32_t selector;
};
const BitOption bit_options[] = {{"find_highlight", 0x02080410}, {"close_after_move", 0x02020204}};

constexpr uint32_t kRecentCount = 0x04050002;
constexpr uint16_t kHighlightColor = 60;

void add_texts(Icon* icon, const json& v, const std::string& at) {
    if (!v.is_object()) describe_fail(at, "an object of named texts is expected");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const TextItem* found = nullptr;
        for (const TextItem& t : text_items)
            if (it.key() == t.name) found = &t;
        if (!found) describe_fail(at, "unknown text \"" + it.key() + "\"");
        const std::string text = describe_text(it.value(), at + "." + it.key());
        if (text.empty() || text.size() > 255) describe_fail(at + "." + it.key(), "a text of 1 to 255 characters");
        GroupItem item;
        item.tag = found->tag;
        item.data.assign(text.begin(), text.end());
        item.data.push_back(0);
        icon->group.push_back(item);
    }
}

void add_rect(Icon* icon, uint16_t tag, const json& v, const std::string& at) {
    if (!v.is_array() || v.size() != 4) describe_fail(at, "a rectangle is [left, top, right, bottom]");
    GroupItem item;
    item.tag = tag;
    int32_t r[4];
    for (size_t i = 0; i < 4; ++i) {
        r[i] = static_cast<int16_t>(describe_number(v[i], at + "[" + std::to_string(i) + "]", -32768, 32767));
        append_le16(item.data, static_cast<uint16_t>(r[i]));
    }
    if (r[2] <= r[0] || r[3] <= r[1]) describe_fail(at, "the right and bottom lie beyond the left and top");
    icon->group.push_back(item);
}

} // namespace

bool describe_find_window_option(Icon* icon, const std::string& name, const json& v, const std::string& where) {
    const std::string at = where + "." + name;
    if (name == "find_texts") {
        add_texts(icon, v, at);
        return true;
    }
    for (const RectItem& r : rect_items)
        if (name == r.name) {
            add_rect(icon, r.tag, v, at);
            return true;
        }
    for (const BitOption& b : bit_options)
        if (name == b.name) {
            icon->options.push_back({b.selector, describe_bool(v, at) ? 1u : 0u});
            return true;
        }
    if (name == "recent_pages_count") {
        icon->options.push_back({kRecentCount, describe_number(v, at, 0, 0xFFFF)});
        return true;
    }
    if (name == "highlight_color") {
        const uint32_t rgb = describe_color(v, at);
        GroupItem item;
        item.tag = kHighlightColor;
        append_le32(item.data, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
        icon->group.push_back(item);
        return true;
    }
    return false;
}

} // namespace builder
