// Text layout: lines broken inside each paragraph's margins, their heights and baselines
// from the fonts of their runs, left, centred, right and full justification and tab
// stops; hit tests between points and characters; painting in the five draw modes with
// the highlighted ranges.
#include "present/ted.h"

#include "present/msg.h"
#include "present/pal.h"
#include "present/ted_internal.h"
#include "present/txt_style.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using win::RECT;

// ted_reflow_lines clears this on entry and sets TED_ERR_NO_MEMORY when the line table cannot
// grow; ted_last_error hands it out, so it speaks of the latest reflow of whichever text was laid
// out last.
int32_t last_error = 0;
int32_t past_end = 0;

constexpr int16_t kLongText = 5000;  // longer full layouts show the wait cursor

// An index outside the text reads as 0, which equals none of the characters the scans look for, so
// callers can peek before the start or past the end. The cast to unsigned keeps characters above
// 127 greater than 32 in decimal_width.
uint8_t at(const EditRecord* r, int i) { return i >= 0 && i < r->length ? static_cast<uint8_t>(r->chars[i]) : 0; }

// The tab stops of a line format as read from its block.
struct Tabs {
    std::vector<int32_t> stops;
    explicit Tabs(const LineFormat& f) {
        if (!f.tabs || f.tab_count <= 0) return;
        const auto* p = static_cast<const int32_t*>(win::GlobalLock(f.tabs));
        if (!p) return;
        // The count is capped at the whole 4-byte entries the block holds, so a tab_count larger
        // than its block does not read past it. The stops are copied out, and the block is locked
        // just for the copy.
        const int32_t n = std::min<int32_t>(f.tab_count, static_cast<int32_t>(mem_size(f.tabs) / 4));
        stops.assign(p, p + n);
        win::GlobalUnlock(f.tabs);
    }
};

// The paragraph settings in force for one line, with its tab stops.
struct Paragraph {
    // The block in format.tabs belongs to this object once made is set; release frees it.
    LineFormat format{};
    std::vector<int32_t> tabs;
    bool made = false;
    int16_t style = 0;  // the style the settings were read from
    int line = -1;      // the last line it was looked up for
    // The settings of the paragraph at the position; those in hand stay when its style
    // is the one they were read from, as the record's bounds stay during an operation.
    void make(const EditRecord* r, int16_t position) {
        // The run that holds the given position decides for the whole paragraph.
        // paragraph_for_line passes the paragraph's first character, so later style changes inside
        // the paragraph do not move its margins.
        const int16_t wanted = r->run[ted_run_at(r, position)].style;
        if (made && wanted == style) return;
        release();
        ted_line_format(r, wanted, &format);
        tabs = Tabs(format).stops;
        style = wanted;
        made = true;
    }
    void release() {
        if (made) mem_free(format.tabs);
        format = LineFormat{};
        tabs.clear();
        made = false;
    }
    ~Paragraph() { release(); }
    // Whether a stop lies beyond the pen at least 3 pixels and left of the right edge.
    bool usable(int32_t pen) const {
        // The size of a value is the distance from bounds_left and its sign marks a decimal stop.
        // With bounds_left 10, a stop of 50 or -50 lies at x 60: it is usable for a pen at 57 and
        // too near for one at 58.
        for (int32_t v : tabs) {
            const int32_t x = format.bounds_left + (v < 0 ? -v : v);
            if (x >= pen + 3 && x < format.right) return true;
        }
        return false;
    }
    // The stop for a pen x: its value (negative: decimal), 0 for none.
    int32_t stop_after(int32_t pen, int32_t* x) const {
        // The first stop far enough ahead wins, so the stops are expected in rising order of
        // distance. If that one reaches the right edge the search ends with 0 and *x is left
        // untouched.
        for (int32_t v : tabs) {
            const int32_t a = v < 0 ? -v : v;
            // This is the 3-pixel rule of usable, solved for the distance instead of the x.
            if (a < pen - format.bounds_left + 3) continue;
            if (format.bounds_left + a >= format.right) return 0;
            *x = format.bounds_left + a;
            // A stop at distance 0 is reported as 1, because 0 tells the caller that there is no
            // stop.
            return v == 0 ? 1 : v;
        }
        return 0;
    }
};

// The width of [start, end) across its runs; hidden runs count 0. No CR or TAB inside.
int32_t range_width(const EditRecord* r, TedFonts& fonts, int start, int end) {
    if (start >= end) return 0;
    int32_t width = 0;
    // Starts at the run that holds the start and clips each run to the range, since neighbouring
    // runs may differ in font or be hidden.
    for (int16_t i = ted_run_at(r, static_cast<int16_t>(start)); i < r->run_count && r->run[i].first < end; ++i) {
        const int s = std::max<int>(start, r->run[i].first), e = std::min<int>(end, ted_run_end(r, i));
        if (e <= s || (r->run[i].flags & TED_RUN_HIDDEN)) continue;
        width += fonts.width(r->run[i].style, r->chars + s, e - s);
    }
    return width;
}

// The width of the characters after a TAB up to the first "." or blank.
int32_t decimal_width(const EditRecord* r, TedFonts& fonts, int from) {
    // Any character up to 32 ends the number, so a CR or another TAB does too. After a TAB,
    // "12.50" gives the width of "12", the part that must end at the stop.
    int end = from;
    while (end < r->length && at(r, end) != '.' && at(r, end) > 32) ++end;
    return range_width(r, fonts, from, end);
}

// The fitting routine: the first character of the next line from f, with the width
// available in *remaining on entry and the width left over on return.
int16_t fit_line(const EditRecord* r, TedFonts& fonts, const Paragraph& para, int16_t f, int32_t pen_start,
                 int32_t* remaining) {
    // Works segment by segment, a segment being the text up to the next CR or TAB. w is what is
    // left of the given width, so the pen can be worked out at any time as pen_start + (given -
    // w). The result is past f unless f is already the text's end, and ted_reflow_lines relies on
    // that to come to an end.
    const int32_t given = *remaining;
    int32_t w = given;
    int pos = f;
    const int length = r->length;
    for (;;) {
        int seg_end = pos;
        while (seg_end < length && at(r, seg_end) != '\r' && at(r, seg_end) != '\t') ++seg_end;
        int fitted = pos;
        int32_t fitted_w = 0;
        bool whole = false;
        for (int p = pos;;) {
            if (p >= seg_end) {
                whole = true;
                break;
            }
            // One step takes the blanks before a word together with the word, so a word that does
            // not fit leaves its blanks behind as well.
            int q = p;
            while (q < seg_end && at(r, q) == ' ') ++q;
            while (q < seg_end && at(r, q) != ' ') ++q;
            // Advances add up, so the width from the segment start grows word by word.
            const int32_t width = fitted_w + range_width(r, fonts, p, q);
            if (width >= w) {
                // A word that fills the width exactly still belongs to the line. The segment
                // counts as whole only if that word was its last, and then a following CR or TAB
                // is still handled below.
                if (width == w) {
                    fitted = q;
                    fitted_w = width;
                    whole = q == seg_end;
                }
                break;
            }
            fitted = q;
            fitted_w = width;
            p = q;
        }
        // Not even the first word of the segment fits, so it is split between characters, after a
        // TAB as well as at the line's start. With 25 pixels left and characters 10 wide, two are
        // taken and 5 pixels remain.
        if (!whole && fitted == pos) {
            int q = pos;
            fitted_w = 0;
            while (q < seg_end) {
                const int32_t width = fitted_w + range_width(r, fonts, q, q + 1);
                if (width > w) break;
                ++q;
                fitted_w = width;
                if (width == w) break;
            }
            fitted = q;
        }
        w -= fitted_w;
        if (!whole) {
            // A line takes at least one character even when that is wider than the margins;
            // otherwise the next line would start at f again and the layout would not end. The
            // width left can drop below 0 here.
            if (fitted == f) {
                fitted = f + 1;
                w -= range_width(r, fonts, f, f + 1);
            }
            while (fitted < length && at(r, fitted) == ' ') ++fitted;
            *remaining = w;
            // The blanks just stepped over stay on this line, but their width was not taken from
            // *remaining, so centring and right alignment go by the last visible word.
            return static_cast<int16_t>(fitted);
        }
        *remaining = w;
        if (seg_end >= length) return static_cast<int16_t>(length);
        // The CR belongs to the line it ends; the next line starts after it.
        if (at(r, seg_end) == '\r') return static_cast<int16_t>(seg_end + 1);
        // A TAB.
        const int32_t pen = pen_start + (given - w);
        const int16_t tab_style = r->run[ted_run_at(r, static_cast<int16_t>(seg_end))].style;
        int32_t stop = 0;
        // usable is asked from the line's start, to learn whether stops matter to this line at
        // all, and stop_after from the present pen.
        const int32_t value = para.usable(pen_start) ? para.stop_after(pen, &stop) : 0;
        if (value == 0) {
            // No stop: measured as a space, or the line ends before the TAB when stops
            // exist but none lies ahead.
            const int32_t space = fonts.width(tab_style, " ", 1);
            // The test seg_end > f keeps a TAB that is the line's first character on the line;
            // breaking before it would give an empty line and no progress.
            if ((para.usable(pen_start) || space > w) && seg_end > f) return static_cast<int16_t>(seg_end);
            w -= space;
        } else {
            // A decimal stop is pulled left by the width of the number's whole part, though not
            // nearer than 3 pixels to the pen. With the stop at 100 and the pen at 60, a part 30
            // wide starts at 70, while one 50 wide is held at 63.
            if (value < 0) stop -= std::min(decimal_width(r, fonts, seg_end + 1), std::max(stop - pen - 3, 0));
            // The width left is worked out anew from the stop rather than reduced: 200 given from
            // pen_start 0 and a stop at 70 leave 130.
            w = given - (stop - pen_start);
        }
        *remaining = w;
        pos = seg_end + 1;
        if (pos >= length) return static_cast<int16_t>(length);
    }
}

// Baseline and next top of line li from its runs; the runs' vertical offsets are set.
void line_metrics(EditRecord* r, TedFonts& fonts, int li) {
    // Needs this line's top and the next record's first character, and writes the next record's
    // top. Lines therefore have to be measured from top to bottom, each after its break is known.
    LineRecord& line = r->line[li];
    const int16_t next = r->line[li + 1].first;
    int32_t ascent = 0, descent = 0;
    bool seen_normal = false;
    int32_t normal_ascent = 0;
    const int16_t first_run = ted_run_at(r, line.first);
    // The first run is taken even when the line has no characters, so the empty line after a final
    // CR gets the height of its font.
    for (int16_t i = first_run; i < r->run_count && (i == first_run || r->run[i].first < next); ++i) {
        StyleRun& run = r->run[i];
        int32_t a = fonts.ascent(run.style), d = fonts.descent(run.style);
        const int16_t face = fonts.face(run.style);
        if (face & (TXT_SUPERSCRIPT | TXT_SUBSCRIPT)) {
            int32_t s = 0;
            if (seen_normal) {
                s = normal_ascent / 2;
            } else {
                // The line starts with raised or lowered text, so the shift comes from the nearest
                // earlier run that is neither. With no such run it stays 0.
                for (int j = i - 1; j >= 0; --j) {
                    if (fonts.face(r->run[j].style) & (TXT_SUPERSCRIPT | TXT_SUBSCRIPT)) continue;
                    s = fonts.ascent(r->run[j].style) / 2;
                    break;
                }
            }
            if (face & TXT_SUPERSCRIPT) {
                // The shift is half the ascent of the normal text before it. After text of ascent
                // 12, a superscript of ascent 8 is raised by 6 and needs 14 above the baseline; a
                // subscript adds its 6 to the descent instead. Painting subtracts this offset from
                // the baseline.
                run.offset = s;
                a += s;
            } else {
                run.offset = -s;
                d += s;
            }
        } else {
            run.offset = 0;
            seen_normal = true;
            normal_ascent = a;
        }
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
    }
    line.baseline = line.top + ascent;
    const int32_t spacing = r->spacing;
    // Below TED_SINGLE_SPACING the value is extra pixels: ascent 12, descent 4 and spacing 2 put
    // the next top 18 lower. From there on, the excess over 28670 multiplies half the height,
    // rounded up: a height of 15 and an excess of 3 give 3 * 8 = 24.
    r->line[li + 1].top = spacing < TED_SINGLE_SPACING ? line.top + ascent + descent + spacing
                                                      : line.top + (spacing - 28670) * ((ascent + descent + 1) / 2);
}

// --- the pieces of a painted line --------------------------------------------------------------

struct Piece {
    // A piece covers [start, end) inside one run, and run is an index into the record's runs. A
    // TAB is a piece by itself, so readers recognise one by its first character alone.
    int16_t start;
    int16_t end;
    int16_t run;
    int32_t x;
    // The drawn width alone: the jump of a TAB to its stop and the extra pixels after a justified
    // space lie between x + width and the next piece's x.
    int32_t width;
};

// One line as it is drawn, its pieces in text order. Painting, hit tests and caret places all take
// it from line_geometry, which is what keeps them in agreement; right is the pen after the last
// piece.
struct LineGeometry {
    std::vector<Piece> pieces;
    int16_t end = 0;  // the line's last character drawn, exclusive (a final CR left out)
    int32_t right = 0;
};

// Such a line keeps its natural spaces under full justification. A line counts as last when it is
// the text's last, reaches the text's end or ends with a CR.
bool is_last_of_paragraph(const EditRecord* r, int li) {
    const int16_t next = r->line[li + 1].first;
    return li + 1 >= r->line_count || next >= r->length || at(r, next - 1) == '\r';
}

// Splits the line at runs and TABs, places each piece, and widens the spaces of a fully
// justified line after its last TAB.
void line_geometry(const EditRecord* r, TedFonts& fonts, const Paragraph& para, int li, LineGeometry* g) {
    g->pieces.clear();
    const LineRecord& line = r->line[li];
    int16_t end = r->line[li + 1].first;
    if (end > line.first && at(r, end - 1) == '\r') --end;
    g->end = end;
    const bool indented = ted_paragraph_start(r, line.first);
    const int32_t natural_left = para.format.left + (indented ? para.format.indent : 0);
    // Tab stops were chosen in fit_line for a line at its natural left, before centring or right
    // alignment moved it. The move is taken off the pen to look a stop up and added to the result:
    // with a shift of 30, a pen at 70 looks from 40, and a stop at 90 is drawn at 120.
    const int32_t shift = line.left - natural_left;
    int32_t x = line.left;
    int last_tab_piece = -1;
    for (int16_t p = line.first; p < end;) {
        if (at(r, p) == '\t') {
            const int16_t run = ted_run_at(r, p);
            int32_t stop = 0;
            // The choice of stop and the pull of a decimal stop repeat those of fit_line. Change
            // them together, or a line is drawn with a width other than the one it was broken for.
            const int32_t v = para.stop_after(x - shift, &stop);
            if (v == 0) {
                const int32_t w = fonts.width(r->run[run].style, " ", 1);
                g->pieces.push_back(Piece{p, static_cast<int16_t>(p + 1), run, x, w});
                x += w;
            } else {
                if (v < 0) stop -= std::min(decimal_width(r, fonts, p + 1), std::max(stop - (x - shift) - 3, 0));
                g->pieces.push_back(Piece{p, static_cast<int16_t>(p + 1), run, x, 0});
                x = stop + shift;
            }
            last_tab_piece = static_cast<int>(g->pieces.size()) - 1;
            ++p;
            continue;
        }
        const int16_t run = ted_run_at(r, p);
        int16_t e = std::min(ted_run_end(r, run), end);
        for (int16_t q = p; q < e; ++q)
            if (at(r, q) == '\t') {
                e = q;
                break;
            }
        // A hidden run still gets a piece, of width 0, so that positions inside it have an x.
        const int32_t w = (r->run[run].flags & TED_RUN_HIDDEN) ? 0 : fonts.width(r->run[run].style, r->chars + p, e - p);
        g->pieces.push_back(Piece{p, e, run, x, w});
        x += w;
        p = e;
    }
    g->right = x;
    if (para.format.justification != 3 || is_last_of_paragraph(r, li)) return;
    // Full justification of the rest after the last TAB: each space of it (trailing
    // spaces aside) widened so that the rest ends on the right edge.
    const size_t from = static_cast<size_t>(last_tab_piece + 1);
    // The line ends with a TAB, so there is nothing after it to widen.
    if (from >= g->pieces.size()) return;
    int16_t rest_end = end;
    while (rest_end > g->pieces[from].start && at(r, rest_end - 1) == ' ') --rest_end;
    const int32_t rest_x = g->pieces[from].x;
    // Measured without the trailing blanks: the last visible character, not a blank, is to meet
    // the right edge.
    const int32_t natural = range_width(r, fonts, g->pieces[from].start, rest_end);
    const int32_t surplus = para.format.right - rest_x - natural;
    int spaces = 0;
    for (int16_t q = g->pieces[from].start; q < rest_end; ++q)
        if (at(r, q) == ' ') ++spaces;
    // Without a space there is nowhere to put the surplus, and a line that already fills its width
    // is not squeezed.
    if (surplus <= 0 || spaces == 0) return;
    std::vector<Piece> out(g->pieces.begin(), g->pieces.begin() + static_cast<long>(from));
    int32_t given = 0, k = 0, pen = rest_x;
    for (size_t i = from; i < g->pieces.size(); ++i) {
        const Piece piece = g->pieces[i];
        int16_t s = piece.start;
        const bool hidden = (r->run[piece.run].flags & TED_RUN_HIDDEN) != 0;
        for (int16_t q = piece.start; q < piece.end; ++q) {
            const bool space = at(r, q) == ' ' && q < rest_end && !hidden;
            // Characters gather from s until a space to be widened or the piece's end, so each
            // widened space closes a piece and its gap falls between two pieces.
            if (!space && q + 1 < piece.end) continue;
            const int16_t e = static_cast<int16_t>(q + 1);
            const int32_t w = hidden ? 0 : fonts.width(r->run[piece.run].style, r->chars + s, e - s);
            out.push_back(Piece{s, e, piece.run, pen, w});
            pen += w;
            if (space && given < surplus) {
                ++k;
                // Each space gets the rounded share due so far less what was already given, so
                // rounding errors do not add up, and the last takes the rest. A surplus of 10 over
                // 3 spaces is given as 3, 4 and 3. The product is 64-bit so that it cannot
                // overflow.
                int32_t extra = k == spaces ? surplus - given
                                            : static_cast<int32_t>((((static_cast<int64_t>(surplus) * 1024 / spaces) * k + 512) / 1024) - given);
                extra = std::clamp(extra, 0, surplus - given);
                given += extra;
                pen += extra;
            }
            s = e;
        }
    }
    g->pieces.swap(out);
    g->right = pen;
}

// The paragraph of line li, made when the line starts one or when none is made yet.
void paragraph_for_line(const EditRecord* r, int li, Paragraph* para, int16_t* made_at) {
    // Going down line by line, a line that does not start a paragraph keeps the settings in hand
    // without a search. After any jump the paragraph's start is looked for again.
    const bool next_line = para->made && li == para->line + 1;
    para->line = li;
    if (next_line && !ted_paragraph_start(r, r->line[li].first)) return;
    // Back to the character after the last CR before the line.
    const int16_t from = std::min(r->line[li].first, r->length);
    const void* cr = from > 0 ? memrchr(r->chars, '\r', static_cast<size_t>(from)) : nullptr;
    const int16_t p = cr ? static_cast<int16_t>(static_cast<const char*>(cr) - r->chars + 1) : 0;
    // The caller keeps made_at beside its Paragraph and starts it at -1; the same start position
    // means that the settings in hand still hold.
    if (para->made && *made_at == p) return;
    para->make(r, p);
    *made_at = p;
}

// The x of a position on line li.
int32_t x_of(const EditRecord* r, TedFonts& fonts, const LineGeometry& g, int16_t position) {
    for (const Piece& piece : g.pieces) {
        // Pieces lie in text order, so the first one that ends beyond the position either holds it
        // or comes after it.
        if (position >= piece.end) continue;
        if (position <= piece.start) return piece.x;
        // The inside of a hidden run or a TAB cannot be measured by character widths, so the
        // piece's left edge stands for it.
        if (r->run[piece.run].flags & TED_RUN_HIDDEN || at(r, piece.start) == '\t') return piece.x;
        return piece.x + fonts.width(r->run[piece.run].style, r->chars + piece.start, position - piece.start);
    }
    return g.right;
}

// Mode 2 of painting: the text black on white in a monochrome bitmap, combined with
// the destination so that what lies under the characters is inverted.
bool draw_inverse(win::HDC dc, TedFonts& fonts, int16_t style, int32_t x, int32_t y, const char* chars, int count,
                  int32_t width) {
    // The bitmap leaves 8 pixels on each side of the text, room for glyphs that reach beyond their
    // advance. On false nothing has been drawn, and the caller draws the text the ordinary way.
    const int32_t ascent = fonts.ascent(style), height = ascent + fonts.descent(style);
    win::HDC memory = win::CreateCompatibleDC(dc);
    win::HBITMAP bits = memory ? win::CreateBitmap(width + 16, height + 16, 1, 1, nullptr) : nullptr;
    if (!bits) {
        if (memory) win::DeleteDC(memory);
        return false;
    }
    win::HGDIOBJ old_bits = win::SelectObject(memory, bits);
    win::PatBlt(memory, 0, 0, width + 16, height + 16, win::WHITENESS);
    // Takes over the font selected in the target dc, so the caller must have selected the style's
    // font first.
    win::HGDIOBJ old_font = win::SelectObject(memory, win::GetCurrentObject(dc, win::OBJ_FONT));
    win::SetTextAlign(memory, win::TA_BASELINE | win::TA_LEFT);
    win::SetBkMode(memory, win::TRANSPARENT);
    win::SetTextColor(memory, win::RGB(0, 0, 0));
    win::TextOutA(memory, 8, 8 + ascent, chars, count);
    // When a monochrome bitmap is copied to a colour dc, its 0 bits take the target's text colour
    // and its 1 bits the background colour. Both are set to plain black and white for the copy and
    // put back after it.
    const win::COLORREF text = win::SetTextColor(dc, win::RGB(0, 0, 0));
    const win::COLORREF back = win::SetBkColor(dc, win::RGB(255, 255, 255));
    // The text was drawn at (8, 8 + ascent) in the bitmap, so moving the copy back by that much
    // puts its origin at (x, y), with y on the baseline.
    win::BitBlt(dc, x - 8, y - ascent - 8, width + 16, height + 16, memory, 0, 0, 0x990066);
    win::SetTextColor(dc, text);
    win::SetBkColor(dc, back);
    // The bitmap has to leave the memory dc before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    win::SelectObject(memory, old_font);
    win::SelectObject(memory, old_bits);
    win::DeleteObject(bits);
    win::DeleteDC(memory);
    return true;
}

// Drawing an empty text with ETO_OPAQUE fills the rectangle with the background colour, so no
// brush has to be made and deleted.
void fill_rect(win::HDC dc, const RECT& rect, int32_t color) {
    const win::COLORREF old = win::SetBkColor(dc, static_cast<win::COLORREF>(color) | 0x2000000);
    win::ExtTextOutA(dc, 0, 0, win::ETO_OPAQUE, &rect, "", 0, nullptr);
    win::SetBkColor(dc, old);
}

// Shows the wait cursor for a scope when asked to. The destructor puts the old one back on each
// way out, the early return of a reflow short of memory included.
class WaitCursor {
public:
    explicit WaitCursor(bool on) : on_(on) {
        if (on_) old_ = win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_WAIT)));
    }
    ~WaitCursor() {
        if (on_) win::SetCursor(old_);
    }

private:
    bool on_;
    win::HCURSOR old_ = nullptr;
};

} // namespace

// --- the fonts of an operation -------------------------------------------------------------------

// The fonts that styles draw in, kept for the whole run and shared by every text: one
// per font description and face, with the advances of its characters once they are
// measured. Styles of different worlds and numbers that make the same font share it.
struct TedSharedFont {
    char name[win::LF_FACESIZE];
    int16_t height;
    int16_t face;
    uint8_t charset;
    uint8_t pitch_family;
    // Set when the style names no font or its font cannot be read. All such styles share one
    // entry, whatever their face, since shared_font compares nothing else for them.
    bool system;
    int32_t ascent;
    int32_t descent;
    StockFont font;
    // The advances are read at the first measurement, because that needs a dc with the font
    // selected and shared_font has none.
    bool advances_read;
    int32_t advance[256];
};

namespace {

constexpr size_t kSharedFonts = 64;
// A plain table, so that it stays as it is until the process ends.
TedSharedFont* shared_table[kSharedFonts];
// Entries [0, shared_count) are in use, in the order they were made.
size_t shared_count = 0;

TedSharedFont* shared_font(int16_t style, int world) {
    TextStyle t;
    txt_style_get(style, world, &t);
    FontDescriptor d{};
    const bool system = !t.font || !txt_font_get(t.font, &d);
    for (size_t i = 0; i < shared_count; ++i) {
        TedSharedFont* f = shared_table[i];
        if (f->system != system) continue;
        if (system || (f->height == d.height && f->face == t.face && f->charset == d.charset &&
                       f->pitch_family == d.pitch_family && std::strncmp(f->name, d.face_name, sizeof f->name) == 0))
            return f;
    }
    // The oldest font goes when the table is full.
    if (shared_count == kSharedFonts) {
        // The age is that of making, not of the last use: a hit does not move its entry, and the
        // shift below keeps the order so that index 0 is the next to go.
        font_release(&shared_table[0]->font);
        delete shared_table[0];
        std::memmove(shared_table, shared_table + 1, sizeof shared_table[0] * (kSharedFonts - 1));
        --shared_count;
    }
    auto* f = new TedSharedFont{};
    static_assert(sizeof f->name == sizeof d.face_name);
    std::memcpy(f->name, d.face_name, sizeof f->name);
    f->name[sizeof f->name - 1] = 0;
    f->height = d.height;
    f->face = t.face;
    f->charset = d.charset;
    f->pitch_family = d.pitch_family;
    f->system = system;
    txt_style_make_font(style, world, &f->font);
    f->ascent = txt_style_ascent(style, world);
    f->descent = txt_style_descent(style, world) + txt_style_leading(style, world);
    shared_table[shared_count++] = f;
    return f;
}

} // namespace

// Without an operation dc the screen's is borrowed. It is also kept in screen_, so that the
// destructor releases a dc fetched here and not the record's own.
TedFonts::TedFonts(const EditRecord* r) : record_(r), dc_(r->dc) {
    if (!dc_) dc_ = screen_ = win::GetDC(nullptr);
}

TedFonts::~TedFonts() {
    // The dc's first font goes back before a borrowed dc is released, and before the caller uses
    // its own dc again.
    if (selected_ && dc_) win::SelectObject(dc_, old_);
    if (screen_) win::ReleaseDC(nullptr, screen_);
}

// The pointer leads into the entries_ array. Once all the slots are in use, a later find for
// another style may refill the same slot, so use the result before asking for the next style.
TedFonts::Entry* TedFonts::find(int16_t style) {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].style == style) return &entries_[i];
    Entry* e;
    if (count_ < kSlots) {
        e = &entries_[count_++];
    } else {
        // With the table full, slots are refilled in turn: 0 first, then 1, and so on round.
        e = &entries_[next_];
        next_ = (next_ + 1) % kSlots;
    }
    const int world = record_->style_table;
    e->style = style;
    e->face = txt_style_face(style, world);
    e->shared = shared_font(style, world);
    e->ascent = e->shared->ascent;
    e->descent = e->shared->descent;
    return e;
}

void TedFonts::select(int16_t style) {
    if (!dc_) return;
    Entry* e = find(style);
    // Fonts are compared by handle, not by style, so styles that share a font cause no new
    // selection. The font found in the dc is remembered at the first change alone. The text colour
    // is left to ted_paint_lines.
    if (selected_font_ != e->shared->font.font) {
        win::HGDIOBJ before = win::SelectObject(dc_, e->shared->font.font);
        if (!selected_) old_ = static_cast<win::HFONT>(before);
        selected_ = style;
        selected_font_ = e->shared->font.font;
    }
}

int32_t TedFonts::width(int16_t style, const char* chars, int count) {
    if (count <= 0 || !dc_) return 0;
    TedSharedFont* f = find(style)->shared;
    if (!f->advances_read) {
        // GetCharWidthA measures the font selected in the dc, so the style's font has to be in it
        // first.
        select(style);
        win::INT widths[256];
        if (!win::GetCharWidthA(dc_, 0, 255, widths)) {
            win::SIZE size{};
            // If the advances cannot be read, this one text is measured directly; advances_read
            // stays false and the next call tries again.
            return win::GetTextExtentPoint32A(dc_, chars, count, &size) ? size.cx : 0;
        }
        for (int i = 0; i < 256; ++i) f->advance[i] = widths[i];
        f->advances_read = true;
    }
    // The extent of a text is the sum of its characters' advances.
    int32_t total = 0;
    // The cast keeps characters above 127 from becoming negative indexes.
    for (int i = 0; i < count; ++i) total += f->advance[static_cast<uint8_t>(chars[i])];
    return total;
}

int32_t TedFonts::ascent(int16_t style) { return find(style)->ascent; }
int32_t TedFonts::descent(int16_t style) { return find(style)->descent; }
int16_t TedFonts::face(int16_t style) { return find(style)->face; }

// --- layout --------------------------------------------------------------------------------------

int32_t ted_last_error() { return last_error; }

// Brings the line table up to date from reflow_start: nothing to do, a plain move, or new line
// breaks to the end of the text. The record after the last line is an end mark whose top is the
// bottom of the text, so the table holds line_count + 1 records. The result is that bottom, and
// changed receives the area to repaint.
int32_t ted_reflow_lines(EditRecord* r, RECT* changed) {
    last_error = 0;
    if (changed) *changed = RECT{};
    const int32_t old_bottom = r->line[r->line_count].top;
    if (r->reflow_start == TED_REFLOW_DONE) return old_bottom;
    if (r->reflow_start == TED_REFLOW_SHIFT) {
        // The end mark moves along with the lines, hence the <=; without it the last line would
        // change its height.
        for (int i = 0; i <= r->line_count; ++i) {
            r->line[i].top += r->shift_y;
            r->line[i].baseline += r->shift_y;
            r->line[i].left += r->shift_x;
        }
        r->shift_x = r->shift_y = 0;
        r->reflow_start = TED_REFLOW_DONE;
        const int32_t bottom = r->line[r->line_count].top;
        if (changed) *changed = RECT{r->bounds.left, bottom, r->bounds.right, bottom};
        return bottom;
    }
    WaitCursor wait(r->length > kLongText && r->reflow_start == TED_REFLOW_ALL);
    const int16_t start = r->reflow_start == TED_REFLOW_ALL ? 0 : r->reflow_start;
    if (r->scrolling && r->scroll_state) {
        // The lines are stored where they appear on screen, so scrolling down lifts the first one
        // above the frame: with bounds.top 20 and position 50 the text starts at -30.
        r->view.top = r->bounds.top - r->scroll_state->position;
        if (r->view.bottom != TED_UNBOUNDED) r->view.bottom = r->bounds.bottom - r->scroll_state->position;
    }
    const int16_t old_count = r->line_count;
    const int16_t start_line = ted_line_of_char(r, start);
    // Starts one line early, because a change can let a word move back up: when the first word of
    // a line is shortened, it may now fit at the end of the line before.
    int li = start_line > 0 ? start_line - 1 : 0;
    // The records from the first line laid out again on, as they were: the lines before
    // it stay as they are.
    const int first_laid = li;
    const std::vector<LineRecord> old(r->line + first_laid, r->line + old_count + 1);
    if (li == 0) r->line[0] = LineRecord{0, r->view.top, r->view.left, r->view.top};
    RECT rect{r->bounds.left, r->line[li].top, r->bounds.right, old_bottom};
    TedFonts fonts(r);
    Paragraph para;
    int16_t para_at = -1;
    int32_t capacity = static_cast<int32_t>(mem_size(r->lines) / sizeof(LineRecord));
    for (;;) {
        const int16_t f = r->line[li].first;
        paragraph_for_line(r, li, &para, &para_at);
        const bool first = ted_paragraph_start(r, f);
        const int32_t indent = first ? para.format.indent : 0;
        int32_t remaining = para.format.right - para.format.left - indent;
        int32_t left = para.format.left + indent;
        // The pass writes records li and li + 1, so li + 2 of them are needed. At li 9 a table of
        // 10 grows to 20.
        if (li + 2 > capacity) {
            // Room for the next record's index and ten more.
            const int32_t grown = li + 1 + 10;
            // The table holds every line a text can have, one a character and one
            // after the last: it never limits what the text shows.
            void* p = r->line;
            if (!ted_resize_table(r->lines, sizeof(LineRecord), grown, &p)) {
                // The lines as they were are put back: the table never grew smaller than
                // they need.
                std::memcpy(r->line + first_laid, old.data(), sizeof(LineRecord) * old.size());
                r->line_count = old_count;
                // Marked as done although it failed, so that the next call returns the old bottom
                // at once instead of trying and showing the message again.
                r->reflow_start = TED_REFLOW_DONE;
                last_error = TED_ERR_NO_MEMORY;
                msg_show(TED_LAYOUT_MESSAGE, 2);
                return old_bottom;
            }
            r->line = static_cast<LineRecord*>(p);
            capacity = grown;
        }
        const int16_t next = fit_line(r, fonts, para, f, left, &remaining);
        // Stored before line_metrics runs, which reads it to know which runs belong to the line.
        r->line[li + 1].first = next;
        line_metrics(r, fonts, li);
        // Of the width fit_line left over, justification 1 puts half before the line and 2 all of
        // it, less the size of a negative indent. With 3 the line keeps its left, and
        // line_geometry widens the spaces each time the line is used.
        if (para.format.justification == 1) left += remaining / 2;
        else if (para.format.justification == 2) left += remaining + (indent < 0 ? indent : 0);
        r->line[li].left = left;
        // Laid out one line early, the line of the change begins where it began: what
        // changed starts there.
        if (li == start_line && li > 0 && li <= old_count && old[li - first_laid].first == f) rect.top = r->line[li].top;
        // A CR at the very end opens one more, empty line for the caret. The test next > f stops
        // there: for "a" and a CR, the first line runs from 0 to 2, and the second starts and ends
        // at 2.
        const bool more = next < r->length || (next == r->length && next > f && at(r, next - 1) == '\r');
        ++li;
        if (!more) break;
        r->line[li].left = r->view.left;
    }
    r->line_count = static_cast<int16_t>(li);
    // Completes the end mark, which lets the code for a line read the next record's first and top
    // without a special case for the last line.
    r->line[li].first = r->length;
    r->line[li].left = r->view.left;
    r->line[li].baseline = r->line[li].top;
    const int32_t bottom = r->line[li].top;
    // Reaches down to the lower of the two bottoms, so that the strip left free by a text that
    // became shorter is repainted too.
    rect.bottom = std::max(old_bottom, bottom);
    if (changed) *changed = rect;
    r->reflow_start = TED_REFLOW_DONE;
    // Adding the scroll position undoes the lift applied to view.top above, so the result does not
    // depend on how far the text is scrolled.
    return bottom + (r->scrolling && r->scroll_state ? r->scroll_state->position + r->scroll_state->adjustment : 0);
}

// A binary search for the last line that starts at or before the position. The end mark is not
// searched, so the text's length gives the last line. The middle is rounded up because lo = mid
// would otherwise repeat without end when two lines are left.
int16_t ted_line_of_char(const EditRecord* r, int16_t position) {
    int lo = 0, hi = std::max(r->line_count - 1, 0);
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (r->line[mid].first <= position) lo = mid;
        else hi = mid - 1;
    }
    return static_cast<int16_t>(lo);
}

// A y above or below the text gives the first or last line; callers that must tell these apart
// check the tops themselves first. -1 means that there are no lines or that none holds y.
int16_t ted_line_at_y(const EditRecord* r, int32_t y) {
    if (r->line_count <= 0) return -1;
    if (y < r->line[0].top) return 0;
    if (y >= r->line[r->line_count].top) return static_cast<int16_t>(r->line_count - 1);
    int lo = 0, hi = r->line_count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (r->line[mid].top <= y) lo = mid;
        else hi = mid - 1;
    }
    return y < r->line[lo + 1].top ? static_cast<int16_t>(lo) : -1;
}

// Needs no layout, just runs and fonts. A TAB or CR in the range counts with its character's
// advance, not with a tab stop.
int32_t ted_text_width(EditRecord* r, int16_t start, int16_t count) {
    TedFonts fonts(r);
    return range_width(r, fonts, start, start + count);
}

// --- hit tests -------------------------------------------------------------------------------------

int16_t ted_point_to_char_locked(EditRecord* r, int32_t x, int32_t y, int mode, int32_t* full_justified) {
    // The lines must already be laid out. TED_HIT_EXACT answers -1 for a point off the text, where
    // the other modes take the nearest end or line start. Besides its result it sets
    // caret_at_line_end, which ted_char_to_point reads later.
    ++x;
    r->caret_at_line_end = 0;
    past_end = 0;
    if (full_justified) *full_justified = 0;
    if (y < r->line[0].top) return mode == TED_HIT_EXACT ? -1 : 0;
    if (y >= r->line[r->line_count].top) return mode == TED_HIT_EXACT ? -1 : r->length;
    const int16_t li = ted_line_at_y(r, y);
    if (li < 0) return -1;
    const LineRecord& line = r->line[li];
    if (x < line.left) return mode == TED_HIT_EXACT ? -1 : line.first;
    TedFonts fonts(r);
    Paragraph para;
    int16_t para_at = -1;
    paragraph_for_line(r, li, &para, &para_at);
    if (full_justified) *full_justified = para.format.justification == 3;
    LineGeometry g;
    line_geometry(r, fonts, para, li, &g);
    int16_t answer = -1;
    for (size_t i = 0; i < g.pieces.size() && answer < 0; ++i) {
        const Piece& piece = g.pieces[i];
        // A piece answers for everything up to the next piece's x, so the gap behind a widened
        // space or a TAB belongs to it.
        const int32_t next_x = i + 1 < g.pieces.size() ? g.pieces[i + 1].x : g.right;
        if (x >= next_x) continue;
        if (r->run[piece.run].flags & TED_RUN_HIDDEN) continue;
        if (x >= piece.x + piece.width) {
            // The widened gap after a justified space, or the jump of a TAB.
            answer = static_cast<int16_t>(piece.end - 1);
            // In nearest mode the second half of the gap goes to the next character. For a piece
            // at 10, 50 wide, with the next at 70, the gap is 60 to 70: 66 gives piece.end and 64
            // the character before it.
            if (mode == TED_HIT_NEAREST && x - (piece.x + piece.width) > (next_x - piece.x - piece.width) / 2)
                answer = piece.end;
            break;
        }
        for (int16_t k = piece.start; k < piece.end; ++k) {
            const int32_t left = x_of(r, fonts, g, k);
            const int32_t right = k + 1 < piece.end ? x_of(r, fonts, g, static_cast<int16_t>(k + 1)) : piece.x + piece.width;
            if (x >= right) continue;
            answer = k;
            // Past the middle of a character the nearest place is behind it: for one from 20 to
            // 28, x 25 gives k + 1 and 23 gives k.
            if (mode == TED_HIT_NEAREST && right - x < x - left) {
                answer = static_cast<int16_t>(k + 1);
                past_end = 1;
            }
            break;
        }
    }
    const int16_t line_end = r->line[li + 1].first;
    if (answer < 0) {
        if (mode == TED_HIT_EXACT) return -1;
        // The point lies right of all pieces, so the answer starts as the line's end and is
        // adjusted below.
        answer = li + 1 < r->line_count ? line_end : r->length;
    }
    if (answer >= line_end && line_end > line.first && li + 1 < r->line_count) {
        // The line's end is also the first place of the next line. After a CR the answer steps
        // back in front of it, which keeps the caret on the line that was hit. At a soft break
        // there is no character to step over, so caret_at_line_end records which of the two lines
        // is meant.
        if (at(r, line_end - 1) == '\r') answer = static_cast<int16_t>(line_end - 1);
        else {
            answer = line_end;
            r->caret_at_line_end = 1;
        }
    } else if (answer == r->length && r->length > line.first && at(r, r->length - 1) == '\r' && li + 1 == r->line_count) {
        answer = static_cast<int16_t>(r->length - 1);
    }
    return answer;
}

// The order matters: the dc is set before the reflow, which measures with it, and the reflow comes
// before the hit test, which reads the line table.
int16_t ted_point_to_char(TedHandle text, win::HDC dc, int32_t x, int32_t y, int mode, int32_t* full_justified) {
    TedLock r(text);
    if (!r) return -1;
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    return ted_point_to_char_locked(r.get(), x, y, mode, full_justified);
}

// Gives a rectangle one pixel wide and as high as the position's line. It reads the line table as
// it stands, so the text must be laid out.
void ted_char_to_point(EditRecord* r, int16_t position, RECT* out, int32_t line_end_side) {
    position = std::clamp<int16_t>(position, 0, r->length);
    int16_t li = ted_line_of_char(r, position);
    if (li + 1 < r->line_count && r->line[li + 1].first <= position) ++li;
    // A position where a line starts has two places, there and at the end of the line before. The
    // flag of the last hit test, or line_end_side, chooses the earlier line, where x_of then
    // returns the right end.
    if ((r->caret_at_line_end || line_end_side) && li > 0 && position == r->line[li].first) --li;
    TedFonts fonts(r);
    Paragraph para;
    int16_t para_at = -1;
    paragraph_for_line(r, li, &para, &para_at);
    LineGeometry g;
    line_geometry(r, fonts, para, li, &g);
    int32_t x = x_of(r, fonts, g, position);
    // An empty text has no pieces, so the caret is kept at or right of the paragraph's indented
    // left margin.
    if (r->length == 0) x = std::max(x, para.format.left + para.format.indent);
    *out = RECT{x, r->line[li].top, x + 1, r->line[li + 1].top};
}

// --- painting --------------------------------------------------------------------------------------

void ted_paint_lines(EditRecord* r, const RECT* clip) {
    RECT area = r->bounds;
    if (r->scroll_state) area.bottom += r->scroll_state->adjustment;
    if (clip && !win::IntersectRect(&area, &area, clip)) return;
    if (win::IsRectEmpty(&area)) return;
    // An empty text has nothing to draw, but the two opaque modes still have to fill their
    // background.
    if (r->length == 0 && r->draw_mode != TED_OPAQUE && r->draw_mode != TED_OPAQUE_DEFAULT) return;
    if (r->owner && !win::IsWindow(r->owner)) r->owner = nullptr;
    win::HDC dc = r->dc;
    if (!dc) return;
    // The caret is drawn by inverting pixels, so it is taken off before painting and shown again
    // as the last step; painting under it would leave marks.
    if (r->caret_shown) caret_hide();
    // The fill comes first, then the highlights, then the characters, since each covers what was
    // drawn before it.
    if (r->draw_mode == TED_OPAQUE || r->draw_mode == TED_OPAQUE_DEFAULT) fill_rect(dc, area, r->fill);
    TedFonts fonts(r);
    Paragraph para;
    int16_t para_at = -1;
    for (int i = 0; i < r->item_count; ++i) {
        const TextItem& it = r->item[i];
        if (it.kind != TED_ITEM_HIGHLIGHT || it.start >= it.end) continue;
        RECT a{}, b{};
        ted_char_to_point(r, it.start, &a, 0);
        // The end is asked for on the line-end side: a highlight that stops exactly at a break
        // then ends on its own line instead of as an empty strip on the next.
        ted_char_to_point(r, it.end, &b, 1);
        if (a.top == b.top) {
            fill_rect(dc, RECT{a.left, a.top, b.left, a.bottom}, it.data);
            continue;
        }
        // Over several lines the highlight is up to three rectangles: from its start to the right
        // margin, the full width of the lines between, and from the left margin to its end. The
        // right edge comes from the start's paragraph, the left from the end's.
        paragraph_for_line(r, ted_line_of_char(r, it.start), &para, &para_at);
        const int32_t right = para.format.right;
        paragraph_for_line(r, ted_line_of_char(r, it.end), &para, &para_at);
        // A negative indent reaches left of the margin, so the rectangles start there to cover it;
        // a positive one is ignored.
        const int32_t left = para.format.left + std::min(para.format.indent, 0);
        fill_rect(dc, RECT{a.left, a.top, right, a.bottom}, it.data);
        // When the two lines are neighbours, b.top equals a.bottom and there is no middle part.
        if (b.top > a.bottom) fill_rect(dc, RECT{left, a.bottom, right, b.top}, it.data);
        fill_rect(dc, RECT{left, b.top, b.left, b.bottom}, it.data);
    }
    const win::COLORREF background = pal_get_background_color();
    // With baseline alignment the y given to TextOutA is the baseline, so runs of different sizes
    // on a line stand level. The old settings are kept and put back, as the dc may be the
    // caller's.
    const win::UINT align = win::SetTextAlign(dc, win::TA_BASELINE | win::TA_LEFT);
    const int bk_mode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF text_color = win::GetTextColor(dc);
    // Lines that end at or above the area are passed over, and the loop below stops at the first
    // one that starts beneath it.
    int li = 0;
    while (li + 1 < r->line_count && r->line[li + 1].top <= area.top) ++li;
    LineGeometry g;
    for (; li < r->line_count && r->line[li].top < area.bottom; ++li) {
        paragraph_for_line(r, li, &para, &para_at);
        line_geometry(r, fonts, para, li, &g);
        for (const Piece& piece : g.pieces) {
            const StyleRun& run = r->run[piece.run];
            if (run.flags & TED_RUN_HIDDEN || at(r, piece.start) == '\t' || piece.end <= piece.start) continue;
            int count = piece.end - piece.start;
            if (at(r, piece.end - 1) == '\r') --count;
            if (count <= 0) continue;
            const int32_t y = r->line[li].baseline - run.offset;
            const char* chars = r->chars + piece.start;
            // Selected for all modes, draw_inverse included, which copies the font it finds in
            // this dc.
            fonts.select(run.style);
            switch (r->draw_mode) {
            case TED_INVERSE:
                // If the bitmap cannot be made, the text is drawn in its own colour instead of
                // being left out.
                if (draw_inverse(dc, fonts, run.style, piece.x, y, chars, count, piece.width)) break;
                [[fallthrough]];
            case TED_OPAQUE:
            case TED_TRANSPARENT:
            case TED_OPAQUE_DEFAULT:
                win::SetTextColor(dc, static_cast<win::COLORREF>(txt_style_color(run.style, r->style_table)) | 0x2000000);
                win::TextOutA(dc, piece.x, y, chars, count);
                break;
            case TED_BACKGROUND:
                win::SetTextColor(dc, background | 0x2000000);
                win::TextOutA(dc, piece.x, y, chars, count);
                break;
            default: break;
            }
        }
    }
    win::SetTextColor(dc, text_color);
    win::SetBkMode(dc, bk_mode);
    win::SetTextAlign(dc, align);
    if (r->caret_shown && r->owner) win::ShowCaret(r->owner);
}
