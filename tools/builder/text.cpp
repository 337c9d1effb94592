/*
 * Builds the packed form of one text element from its JSON description. The text is read first,
 * since its length limits the positions in runs, items and line records; after these are read, the
 * embedded values are worked in as hidden runs and extra items. The finished description is laid
 * out as a fixed header followed by sections of varying length and handed to the picture writer.
 * The expressions of embedded values go separately, into the caller's list, and are tied to the
 * text by their numbers.
 */
#include "builder/text.h"

#include "builder/append.h"
#include "builder/describe.h"

#include <algorithm>

namespace builder {

namespace {

using json = nlohmann::json;

constexpr uint32_t kHeader = 76;
// Positions are 16-bit signed numbers; this limit keeps the position after the last character
// within them.
constexpr int64_t kMaxLength = 32766;

void rect(std::vector<uint8_t>& v, PigRect r) {
    append_le16(v, static_cast<uint16_t>(r.left));
    append_le16(v, static_cast<uint16_t>(r.top));
    append_le16(v, static_cast<uint16_t>(r.right));
    append_le16(v, static_cast<uint16_t>(r.bottom));
}

// Writes over bytes that already exist, unlike the append functions, so the buffer must already
// reach past the given place.
void put16(std::vector<uint8_t>& v, size_t at, int32_t value) { put_le16(v.data() + at, static_cast<uint16_t>(value)); }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) { put_le32(v.data() + at, value); }

PigRect rect_of(const json& v, const std::string& where) {
    if (!v.is_array() || v.size() != 4) describe_fail(where, "a rect is [left, top, right, bottom]");
    int16_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<int16_t>(static_cast<int32_t>(describe_number(v[i], where, -32768, 32767)));
    return PigRect{r[0], r[1], r[2], r[3]};
}

int16_t i16_of(const json& v, const std::string& where, int64_t low = -32768, int64_t high = 32767) {
    return static_cast<int16_t>(static_cast<int32_t>(describe_number(v, where, low, high)));
}

// An embedded value: its place in the text and the number of its expression.
struct Embedded {
    int16_t at;
    int32_t number;
};

// The `text` key: a string, or a list of strings and embedded values {"expr", "number"};
// each value takes one "{" and its expression goes to the icon under its number.
std::string text_of(const json& v, const std::string& where, std::vector<Embedded>* places,
                    std::vector<IconExpression>* expressions) {
    // A plain string holds no embedded values, so a "{" in it is an ordinary character.
    if (!v.is_array()) return describe_text(v, where);
    std::string text;
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!v[i].is_object()) {
            text += describe_text(v[i], at);
            continue;
        }
        describe_keys(v[i], at, {"expr", "number"});
        if (!v[i].contains("expr") || !v[i].contains("number")) describe_fail(at, "an embedded value has its expr and number");
        const auto number = static_cast<int32_t>(describe_number(v[i]["number"], at + ".number", 1002, 32767));
        // Numbers are compared only within this text, as places starts empty for each text
        // element.
        for (const Embedded& e : *places)
            if (e.number == number) describe_fail(at + ".number", "each embedded value has a number of its own");
        // The text may already be too long here, as its length is checked only after it is
        // complete. The limit keeps the position within 16 bits until the caller refuses such a
        // text.
        places->push_back(Embedded{static_cast<int16_t>(std::min<size_t>(text.size(), kMaxLength)), number});
        // In ["Total ", value, " units"] the text becomes "Total { units" and the place is 6.
        text += '{';
        // A null list marks a caller whose texts cannot hold embedded values.
        if (!expressions) describe_fail(at, "only the graphics of an icon hold embedded values");
        expressions->push_back(IconExpression{static_cast<uint16_t>(number), describe_text(v[i]["expr"], at + ".expr"),
                                              at + ".expr", {}, 0});
    }
    return text;
}

// Each embedded place becomes a hidden run of its own in the style around it, under an
// item of kind 4 that names its expression.
void hide_places(const std::vector<Embedded>& places, int16_t length, PackedTextDescription* d) {
    // The search below steps back one run from the place it finds, so there has to be a run at the
    // start of the text.
    if (d->runs.empty()) d->runs.push_back(TextRun{});
    for (const Embedded& e : places) {
        auto after = std::upper_bound(d->runs.begin(), d->runs.end(), e.at,
                                      [](int16_t at, const TextRun& run) { return at < run.at; });
        // A copy, because the steps below may mark that run hidden or move the list in memory, and
        // the text after the place needs the old style and visibility.
        const TextRun around = *(after - 1);
        // A run that already begins right after the place takes over there, so no second one is
        // added at the same position.
        const bool next_starts = after != d->runs.end() && after->at == e.at + 1;
        auto at = after;
        // A run that starts exactly at the place is hidden itself; otherwise a hidden run is put
        // in behind it. With one run at 0 and a place at 2 in "ab{cd", the runs become 0, 2
        // (hidden) and 3.
        if (around.at == e.at) {
            (after - 1)->hidden = true;
            at = after;
        } else {
            // Inserting can invalidate the earlier iterators, so the place for the next run is
            // taken from the returned one.
            at = d->runs.insert(after, TextRun{e.at, around.style, true}) + 1;
        }
        // Goes back to the surrounding look after the place, unless the place is the last
        // character and no text follows.
        if (e.at + 1 < length && !next_starts) d->runs.insert(at, TextRun{static_cast<int16_t>(e.at + 1), around.style, around.hidden});
        d->items.push_back(TextItemDescription{e.at, static_cast<int16_t>(e.at + 1), e.number, 4});
    }
}

} // namespace

// Appends the sections and notes where each begins, then fills their sizes into the header, which
// was set aside as zeros.
std::vector<uint8_t> packed_text_bytes(const PackedTextDescription& d) {
    std::vector<uint8_t> out(kHeader, 0);
    put32(out, 0, 9);
    std::vector<uint8_t> r;
    rect(r, d.bounds);
    rect(r, d.view);
    std::copy(r.begin(), r.end(), out.begin() + 4);
    put16(out, 22, d.spacing);
    put16(out, 24, d.draw_mode);
    put32(out, 42, d.fill);
    put16(out, 48, d.border);
    put16(out, 50, d.adjustment);
    put16(out, 52, d.has_bar);
    put16(out, 54, d.position);
    put16(out, 56, d.scrolling);
    // Section 0: the record size, then the runs.
    const size_t s0 = out.size();
    // The size of one run record, the four 16-bit values written in the loop below; the two must
    // change together.
    append_le16(out, 8);
    std::vector<TextRun> runs = d.runs;
    // The stored form has at least one run, also when a caller passes a description without any.
    if (runs.empty()) runs.push_back(TextRun{});
    for (const TextRun& run : runs) {
        append_le16(out, static_cast<uint16_t>(run.at));
        append_le16(out, 0);
        append_le16(out, static_cast<uint16_t>(run.style));
        append_le16(out, run.hidden ? 1 : 0);
    }
    const size_t s1 = out.size();
    for (const TextLine& line : d.lines) {
        append_le16(out, static_cast<uint16_t>(line.first));
        append_le16(out, static_cast<uint16_t>(line.top));
        append_le16(out, static_cast<uint16_t>(line.left));
        append_le16(out, static_cast<uint16_t>(line.baseline));
    }
    const size_t s2 = out.size();
    // Each item takes 10 bytes: two positions, a 32-bit value, the kind and a zero byte.
    for (const TextItemDescription& item : d.items) {
        append_le16(out, static_cast<uint16_t>(item.start));
        append_le16(out, static_cast<uint16_t>(item.end));
        append_le32(out, static_cast<uint32_t>(item.data));
        out.push_back(item.kind);
        out.push_back(0);
    }
    const size_t s4 = out.size();
    out.insert(out.end(), d.text.begin(), d.text.end());
    // Sizes are differences between section starts. One run, no lines, no items and 5 characters
    // give 10, 0, 0 and a text length of 5.
    put32(out, 26, static_cast<uint32_t>(s1 - s0));
    put32(out, 60, static_cast<uint32_t>(s2 - s1));
    put32(out, 64, static_cast<uint32_t>(s4 - s2));
    put32(out, 38, static_cast<uint32_t>(d.text.size()));
    // Pads to an even length after the text size is set, so the extra byte is not counted as text:
    // 76 + 10 + 5 = 91 becomes 92.
    if (out.size() % 2) out.push_back(0);
    return out;
}

void describe_text_element(const json& v, const std::string& where, PigWriter* w, std::vector<IconExpression>* expressions) {
    if (!v.is_object()) describe_fail(where, "a text is an object");
    describe_keys(v, where, {"rect", "text", "runs", "items", "spacing", "draw_mode", "fill", "border", "scroll", "lines"});
    if (!v.contains("rect")) describe_fail(where, "a text needs its rect");
    PackedTextDescription d;
    d.bounds = rect_of(v["rect"], where + ".rect");
    d.view = PigRect{d.bounds.left, d.bounds.top, d.bounds.right, 32000};
    std::vector<Embedded> places;
    if (v.contains("text")) {
        d.text = text_of(v["text"], where + ".text", &places, expressions);
        // One character replaces one character, so the places already noted by text_of stay right.
        std::replace(d.text.begin(), d.text.end(), '\n', '\r');
    }
    // This must come before the length is used as a limit for positions and narrowed to 16 bits
    // below.
    if (static_cast<int64_t>(d.text.size()) > kMaxLength) describe_fail(where + ".text", "a text holds at most 32766 characters");
    const int64_t length = static_cast<int64_t>(d.text.size());
    if (v.contains("runs")) {
        const json& runs = v["runs"];
        if (!runs.is_array() || runs.empty()) describe_fail(where + ".runs", "runs are a list of at least one run");
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string at = where + ".runs[" + std::to_string(i) + "]";
            describe_keys(runs[i], at, {"at", "style", "hidden"});
            TextRun run;
            if (runs[i].contains("at")) run.at = i16_of(runs[i]["at"], at + ".at", 0, length);
            if (runs[i].contains("style")) run.style = i16_of(runs[i]["style"], at + ".style", 1, 32767);
            if (runs[i].contains("hidden")) run.hidden = describe_bool(runs[i]["hidden"], at + ".hidden");
            if (i == 0 && run.at != 0) describe_fail(at + ".at", "the first run begins at 0");
            // Two runs may begin at the same position; hide_places then works with the later of
            // them.
            if (i > 0 && run.at < d.runs.back().at) describe_fail(at + ".at", "runs begin in ascending order");
            d.runs.push_back(run);
        }
    }
    if (v.contains("items")) {
        const json& items = v["items"];
        if (!items.is_array()) describe_fail(where + ".items", "items are a list");
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string at = where + ".items[" + std::to_string(i) + "]";
            describe_keys(items[i], at, {"start", "end", "data", "kind"});
            TextItemDescription item;
            if (items[i].contains("start")) item.start = i16_of(items[i]["start"], at + ".start", 0, length);
            // The start is read first because it is the lower limit of the end; an item may be
            // empty, with both the same.
            if (items[i].contains("end")) item.end = i16_of(items[i]["end"], at + ".end", item.start, length);
            if (items[i].contains("data")) item.data = static_cast<int32_t>(describe_number(items[i]["data"], at + ".data", INT32_MIN, UINT32_MAX));
            if (items[i].contains("kind")) item.kind = static_cast<uint8_t>(describe_number(items[i]["kind"], at + ".kind", 1, 6));
            d.items.push_back(item);
        }
    }
    // Comes after the given runs and items: it splits the runs as they stand and puts its own
    // items behind the given ones.
    hide_places(places, static_cast<int16_t>(length), &d);
    if (v.contains("spacing")) d.spacing = i16_of(v["spacing"], where + ".spacing");
    if (v.contains("draw_mode")) d.draw_mode = i16_of(v["draw_mode"], where + ".draw_mode", 0, 4);
    if (v.contains("fill")) {
        // Stored as the system's colour word: red in the low byte.
        const uint32_t c = describe_color(v["fill"], where + ".fill");
        d.fill = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    }
    if (v.contains("border")) d.border = i16_of(v["border"], where + ".border", 1, 32767);
    if (v.contains("scroll")) {
        const json& s = v["scroll"];
        const std::string at = where + ".scroll";
        describe_keys(s, at, {"adjustment", "bar", "position", "scrolling"});
        if (s.contains("adjustment")) d.adjustment = i16_of(s["adjustment"], at + ".adjustment");
        if (s.contains("bar")) d.has_bar = describe_bool(s["bar"], at + ".bar") ? 1 : 0;
        if (s.contains("position")) d.position = i16_of(s["position"], at + ".position");
        if (s.contains("scrolling")) d.scrolling = describe_bool(s["scrolling"], at + ".scrolling") ? 1 : 0;
    }
    if (v.contains("lines")) {
        const json& lines = v["lines"];
        // The last record closes the list and is not a line of its own, so even a single line
        // takes two.
        if (!lines.is_array() || lines.size() < 2) describe_fail(where + ".lines", "line records are a list of at least two [first, top, left, baseline]");
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string at = where + ".lines[" + std::to_string(i) + "]";
            if (!lines[i].is_array() || lines[i].size() != 4) describe_fail(at, "a line record is [first, top, left, baseline]");
            d.lines.push_back(TextLine{i16_of(lines[i][0], at, 0, length), i16_of(lines[i][1], at), i16_of(lines[i][2], at),
                                       i16_of(lines[i][3], at)});
        }
        // For a text of 5 characters on one line the records begin with 0 and 5. Only the last is
        // compared with the length; the order of the others is not checked.
        if (d.lines.back().first != length) describe_fail(where + ".lines", "the last line record holds the text length");
    }
    pig_text(w, d.bounds, packed_text_bytes(d));
}

} // namespace builder
