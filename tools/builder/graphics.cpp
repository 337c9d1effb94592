// The graphics of a Display or Interaction icon in a piece description: a list of
// elements (attributes, shapes, colour tables, palette maps, bitmaps, groups) written in
// their order into a display-list stream.
#include "builder/bitmap.h"
#include "builder/describe.h"
#include "builder/ole.h"
#include "builder/piece.h"
#include "builder/text.h"
#include "builder/wordindex.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace builder {

using nlohmann::json;

namespace {

// The range is checked before the cast, so the narrowing to 16 bits never changes a value.
int16_t coordinate(const json& v, const std::string& where) {
    return static_cast<int16_t>(describe_number(v, where, -32768, 32767));
}

// An array of exactly `n` coordinates.
std::vector<int16_t> coordinates(const json& v, const std::string& where, size_t n) {
    if (!v.is_array() || v.size() != n) describe_fail(where, std::to_string(n) + " numbers are expected");
    std::vector<int16_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(coordinate(v[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

PigRect rect_of(const json& v, const std::string& where) {
    // The four numbers go into PigRect in the order given; nothing here demands that the first
    // corner lies above or left of the second.
    const std::vector<int16_t> c = coordinates(v, where, 4);
    return {c[0], c[1], c[2], c[3]};
}

PigPoint point_of(const json& v, const std::string& where) {
    const std::vector<int16_t> c = coordinates(v, where, 2);
    return {c[0], c[1]};
}

PigRgb color_of(const json& v, const std::string& where) {
    // The colour arrives as one number with its first component in the high byte: 0x336699 becomes
    // {0x33, 0x66, 0x99}.
    const uint32_t c = describe_color(v, where);
    return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

std::vector<uint8_t> pattern_of(const json& v, const std::string& where) {
    std::vector<uint8_t> p = describe_bytes(v, where);
    // The callers hand on only the data pointer, without a length, so a shorter pattern would be
    // read past its end.
    if (p.size() != 8) describe_fail(where, "a pattern is 8 bytes, one per row");
    return p;
}

// The picture of a bitmap element: a PNG file or a table of rows of colours.
Pixels picture_of(const json& b, const std::string& where, const std::string& folder) {
    Pixels p;
    // The two tests are equal when both keys are there and when neither is, so one comparison
    // refuses both cases.
    if (b.contains("png") == b.contains("pixels")) describe_fail(where, "a bitmap has either png or pixels");
    if (b.contains("png")) {
        if (!b["png"].is_string()) describe_fail(where + ".png", "a file name is expected");
        std::string error;
        if (!read_png_picture(describe_path(folder, b["png"].get<std::string>()), &p, &error))
            describe_fail(where + ".png", error);
        return p;
    }
    const json& rows = b["pixels"];
    if (!rows.is_array() || rows.empty()) describe_fail(where + ".pixels", "rows of colours are expected");
    for (size_t y = 0; y < rows.size(); ++y) {
        const std::string at = where + ".pixels[" + std::to_string(y) + "]";
        if (!rows[y].is_array() || rows[y].empty()) describe_fail(at, "a row of colours is expected");
        // The first row sets the width and each later row must match it. That keeps rgb at exactly
        // width * height colours, row after row from the top.
        if (y == 0) p.width = static_cast<int>(rows[0].size());
        if (rows[y].size() != static_cast<size_t>(p.width)) describe_fail(at, "the rows differ in length");
        for (size_t x = 0; x < rows[y].size(); ++x) p.rgb.push_back(describe_color(rows[y][x], at + "[" + std::to_string(x) + "]"));
    }
    p.height = static_cast<int>(rows.size());
    return p;
}

PigDib dib_of(const EncodedBitmap& e) { return PigDib{e.bare()}; }

// Works in a fixed order: read the picture, settle the format, split off the mask, encode, work
// out the rectangles, and only then write to the stream. The colour table has to go out before the
// bitmap, and an element that fails a check in the earlier steps has written nothing.
void bitmap_element(const json& b, const std::string& where, const std::string& folder, Graphics* g) {
    describe_keys(b, where, {"png", "pixels", "bits", "compression", "colors", "mask", "at", "destination", "source",
                             "record"});
    const Pixels picture = picture_of(b, where, folder);
    // The width and height are cast to int16_t further down for the rectangles; this bound makes
    // those casts exact.
    if (picture.width > 32767 || picture.height > 32767) describe_fail(where, "a bitmap of at most 32767 x 32767 pixels");
    BitmapFormat format;
    if (b.contains("bits")) {
        format.bits = static_cast<int>(describe_number(b["bits"], where + ".bits", 1, 24));
        if (format.bits != 1 && format.bits != 4 && format.bits != 8 && format.bits != 24)
            describe_fail(where + ".bits", "1, 4, 8 or 24 bits per pixel");
    }
    if (b.contains("compression")) {
        // A value that is not a string becomes "" and so ends in the same message as an unknown
        // word.
        const std::string c = b["compression"].is_string() ? b["compression"].get<std::string>() : "";
        if (c == "rgb") format.compression = BITMAP_RGB;
        else if (c == "rle8") format.compression = BITMAP_RLE8;
        else if (c == "rle4") format.compression = BITMAP_RLE4;
        else describe_fail(where + ".compression", "\"rgb\", \"rle8\" or \"rle4\"");
    }
    if (b.contains("colors")) {
        if (!b["colors"].is_array()) describe_fail(where + ".colors", "an array of colours is expected");
        for (size_t i = 0; i < b["colors"].size(); ++i)
            format.table.push_back(describe_color(b["colors"][i], where + ".colors[" + std::to_string(i) + "]"));
    }
    std::string error;
    bool has_mask = false;
    EncodedBitmap mask;
    // The player draws a masked bitmap by whitening the opaque area and then combining the
    // image with what is there (AND): the left-out pixels must be white to leave it alone.
    Pixels shown = picture;
    if (b.contains("mask")) {
        // The mask is made from `picture`, which stays as read, while the whitening below changes
        // only `shown`. A pixel that was white from the start therefore remains opaque unless
        // white is the key itself.
        const uint32_t key = describe_color(b["mask"], where + ".mask");
        if (!encode_mask(picture.width, picture.height, opaque_where_not(picture, key), BITMAP_RGB, &mask, &error))
            describe_fail(where + ".mask", error);
        has_mask = true;
        for (uint32_t& c : shown.rgb)
            if (c == key) c = 0xFFFFFF;
        // A table given by the description may lack the white that the left-out pixels now need.
        // It is added only while the depth has room: at 4 bits a table of 15 colours gets white as
        // its 16th, and a table of 16 is passed on as it is. An empty table is left empty.
        if (!format.table.empty() && std::find(format.table.begin(), format.table.end(), 0xFFFFFFu) == format.table.end() &&
            format.table.size() < (size_t{1} << format.bits))
            format.table.push_back(0xFFFFFF);
    }
    EncodedBitmap image;
    if (!encode_bitmap(shown, format, &image, &error)) describe_fail(where, error);

    // Both rectangles start out as the whole picture at the origin, so a bitmap without placement
    // keys is drawn unscaled at 0, 0.
    const int16_t w = static_cast<int16_t>(picture.width), h = static_cast<int16_t>(picture.height);
    PigRect source{0, 0, w, h};
    if (b.contains("source")) source = rect_of(b["source"], where + ".source");
    if (b.contains("at") && b.contains("destination")) describe_fail(where, "a bitmap is placed by at or destination");
    PigRect destination{0, 0, w, h};
    if (b.contains("at")) {
        const PigPoint at = point_of(b["at"], where + ".at");
        // The sums are computed as int, so they can't wrap before the test: x 32000 with a width
        // of 1000 gives 33000 and is refused. Past this point the casts to int16_t are exact.
        if (at.x + w > 32767 || at.y + h > 32767) describe_fail(where + ".at", "the bitmap ends beyond 32767");
        destination = {at.x, at.y, static_cast<int16_t>(at.x + w), static_cast<int16_t>(at.y + h)};
    }
    if (b.contains("destination")) destination = rect_of(b["destination"], where + ".destination");

    // The colours of a bitmap with a colour table come from the stream's table before it.
    if (!image.table.empty()) {
        // The table comes from the encoded image, not from the description, so it matches the
        // indices in the encoded bits. It goes into the stream whether the bitmap itself is kept
        // there or in a record.
        std::vector<PigRgb> colors;
        for (uint32_t c : image.table)
            colors.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        pig_color_table(&g->stream, colors);
    }
    // Without a mask the second DIB stays empty, and the calls below get a null pointer instead of
    // it.
    const PigDib dib = dib_of(image), mask_dib = has_mask ? dib_of(mask) : PigDib{};
    bool in_record = false;
    uint16_t number = 0;
    if (b.contains("record")) {
        // `true` asks for a record and leaves its number 0; a number from 2 up asks for a record
        // and names it; `false` is the same as leaving the key out.
        if (b["record"].is_boolean()) in_record = b["record"].get<bool>();
        else in_record = true, number = static_cast<uint16_t>(describe_number(b["record"], where + ".record", 2, 0xFFFF));
    }
    if (in_record) {
        GraphicsBitmapRecord r;
        r.number = number;
        // The offset is taken after the colour table was written and before pig_bitmap_record is
        // given the stream, so it marks the start of the bitmap element and not of its table.
        r.element_offset = g->stream.body.size();
        r.data = pig_bitmap_record(&g->stream, 0, source, destination, dib, has_mask ? &mask_dib : nullptr);
        g->bitmaps.push_back(std::move(r));
    } else {
        pig_bitmap(&g->stream, source, destination, dib, has_mask ? &mask_dib : nullptr);
    }
}

// The keys that make an object an element. A name added here also needs a branch in element(): a
// kind that no branch knows ends in the last one and is read as raw bytes.
const char* const element_names[] = {"ink", "options", "fill", "fill_color", "fill_bk_color", "fill_pattern",
                                     "pen", "pen_size", "pen_color", "pen_bk_color", "pen_pattern", "arrows",
                                     "rect", "oval", "round_rect", "line", "polygon", "arc", "pie", "color_table",
                                     "palette_map", "bitmap", "group", "comment", "text", "ole", "raw"};

// Declared ahead because element() and elements() call each other for groups.
void elements(const json& list, const std::string& where, const std::string& folder, Graphics* g, int depth);

// Finds the one key that names the kind, checks that only its companion keys stand beside it, and
// then writes the element to the stream of `g`. Bitmaps, text and OLE elements also leave data in
// other fields of `g`.
void element(const json& e, const std::string& where, const std::string& folder, Graphics* g, int depth) {
    if (!e.is_object()) describe_fail(where, "an element is an object");
    std::string kind;
    // The loop goes through all the names instead of stopping at the first hit, so that {"rect":
    // ..., "line": ...} is refused rather than one of the two being dropped silently.
    for (const char* name : element_names) {
        if (!e.contains(name)) continue;
        if (!kind.empty()) describe_fail(where, "an element is one of " + kind + " and " + name);
        kind = name;
    }
    if (kind.empty()) describe_fail(where, "an element without a kind");
    const json& v = e[kind];
    const std::string at = where + "." + kind;
    PigWriter* w = &g->stream;
    if (kind == "round_rect") describe_keys(e, where, {"round_rect", "corner"});
    else if (kind == "arc" || kind == "pie") describe_keys(e, where, {"arc", "pie", "start", "end"});
    else if (kind == "palette_map") describe_keys(e, where, {"palette_map", "checksum"});
    else describe_keys(e, where, {kind.c_str()});

    // The kinds stored as a single byte are checked against their range first, so the casts in
    // this chain lose nothing.
    if (kind == "ink") pig_ink(w, static_cast<uint8_t>(describe_number(v, at, 0, 255)));
    else if (kind == "options") pig_options(w, static_cast<uint8_t>(describe_number(v, at, 0, 255)));
    else if (kind == "fill") pig_fill(w, describe_bool(v, at));
    else if (kind == "fill_color") pig_fill_color(w, color_of(v, at));
    else if (kind == "fill_bk_color") pig_fill_bk_color(w, color_of(v, at));
    else if (kind == "fill_pattern") pig_fill_pattern(w, pattern_of(v, at).data());
    else if (kind == "pen") pig_pen(w, describe_bool(v, at));
    else if (kind == "pen_size") {
        const std::vector<int16_t> s = coordinates(v, at, 2);
        pig_pen_size(w, s[0], s[1]);
    } else if (kind == "pen_color") pig_pen_color(w, color_of(v, at));
    else if (kind == "pen_bk_color") pig_pen_bk_color(w, color_of(v, at));
    else if (kind == "pen_pattern") pig_pen_pattern(w, pattern_of(v, at).data());
    else if (kind == "arrows") pig_arrows(w, static_cast<uint8_t>(describe_number(v, at, 0, 3)));
    else if (kind == "rect") pig_rect(w, rect_of(v, at));
    else if (kind == "oval") pig_oval(w, rect_of(v, at));
    else if (kind == "round_rect") {
        if (!e.contains("corner")) describe_fail(where, "a round_rect needs its corner [width, height]");
        // The corner is its own key beside the rectangle: {"round_rect": [0, 0, 100, 50],
        // "corner": [10, 10]}.
        const PigPoint c = point_of(e["corner"], where + ".corner");
        pig_round_rect(w, rect_of(v, at), c.x, c.y);
    } else if (kind == "line") {
        const std::vector<int16_t> c = coordinates(v, at, 4);
        pig_line(w, {c[0], c[1]}, {c[2], c[3]});
    } else if (kind == "polygon") {
        if (!v.is_array() || v.size() < 2 || v.size() > 8000) describe_fail(at, "2 to 8000 points [x, y] are expected");
        std::vector<PigPoint> points;
        for (size_t i = 0; i < v.size(); ++i) points.push_back(point_of(v[i], at + "[" + std::to_string(i) + "]"));
        pig_polygon(w, points);
    } else if (kind == "arc" || kind == "pie") {
        // Tested before any use, since reading an absent key of a const JSON object is undefined
        // behaviour.
        if (!e.contains("start") || !e.contains("end")) describe_fail(where, "an " + kind + " needs its start and end points");
        const PigRect r = rect_of(v, at);
        const PigPoint s = point_of(e["start"], where + ".start"), t = point_of(e["end"], where + ".end");
        if (kind == "arc") pig_arc(w, r, s, t);
        else pig_pie(w, r, s, t);
    } else if (kind == "color_table") {
        if (!v.is_array() || v.empty() || v.size() > 256) describe_fail(at, "1 to 256 colours are expected");
        std::vector<PigRgb> colors;
        for (size_t i = 0; i < v.size(); ++i) colors.push_back(color_of(v[i], at + "[" + std::to_string(i) + "]"));
        pig_color_table(w, colors);
    } else if (kind == "palette_map") {
        if (!v.is_array() || v.empty() || v.size() > 256) describe_fail(at, "1 to 256 palette indices are expected");
        if (!e.contains("checksum")) describe_fail(where, "a palette map names the checksum of its palette");
        std::vector<uint8_t> indexes;
        // The position in the array is the position in the map, so the order of the indices
        // matters.
        for (size_t i = 0; i < v.size(); ++i)
            indexes.push_back(static_cast<uint8_t>(describe_number(v[i], at + "[" + std::to_string(i) + "]", 0, 255)));
        pig_palette_map(w, describe_number(e["checksum"], where + ".checksum", 0, UINT32_MAX), indexes);
    } else if (kind == "bitmap") {
        bitmap_element(v, at, folder, g);
    } else if (kind == "group") {
        // Elements of the outermost list have depth 0, so a group there is the first level and the
        // sixteenth is met at depth 15. The limit also bounds the recursion between element() and
        // elements().
        if (depth >= 16) describe_fail(at, "groups nest at most 16 deep");
        // The begin and end records enclose whatever the nested list writes to the same stream,
        // and an empty list still gives a matching pair.
        pig_group_begin(w);
        elements(v, at, folder, g, depth + 1);
        pig_group_end(w);
    } else if (kind == "comment") {
        pig_comment(w, describe_text(v, at));
    } else if (kind == "text") {
        describe_text_element(v, at, w, &g->expressions);
        // The words of all text elements, those in groups included, gather in one string. The
        // space keeps the last word of one element from joining the first word of the next.
        if (v.contains("text")) g->words += text_element_words(v["text"], at + ".text") + " ";
    } else if (kind == "ole") {
        describe_ole_element(v, at, w);
        // Set by the first OLE element and not cleared by later ones, so it tells whether the
        // whole graphic holds at least one.
        g->ole = true;
    } else {
        // An element as given, opcode first, for elements without a key of their own.
        const std::vector<uint8_t> raw = describe_bytes(v, at);
        // Only the minimum length is checked; the operands are not compared with what the opcode
        // needs, so the description answers for them.
        if (raw.size() < 2) describe_fail(at, "an element has at least its opcode");
        pig_raw(w, raw);
    }
}

void elements(const json& list, const std::string& where, const std::string& folder, Graphics* g, int depth) {
    if (!list.is_array()) describe_fail(where, "an array of elements is expected");
    // The index is added to `where` at each level, so an error inside a group reads like
    // elements[3].group[0].
    for (size_t i = 0; i < list.size(); ++i) element(list[i], where + "[" + std::to_string(i) + "]", folder, g, depth);
}

} // namespace

void describe_graphics(const json& v, const std::string& where, const std::string& folder, Graphics* out) {
    describe_keys(v, where, {"record", "elements"});
    *out = Graphics{};
    // `out` has been reset by now, so nothing from an earlier use survives. Without "elements" the
    // stream keeps its initial state, which is a valid empty graphic for this function.
    if (v.contains("record")) out->record = static_cast<uint16_t>(describe_number(v["record"], where + ".record", 2, 0xFFFF));
    if (v.contains("elements")) elements(v["elements"], where + ".elements", folder, out, 0);
}

} // namespace builder
