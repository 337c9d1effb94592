// The edit control: single- and multi-line text fields with a selection, the caret,
// the mouse and the clipboard. Lines of a multi-line field end in "\r\n".
#include "platform/kernel/memory.h"
#include "platform/user/controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace win::ctl {

namespace {

// Keeps the state of each edit field in a map keyed by window and turns window messages into
// changes of its text, selection and scroll position. Typing, pasting, cutting and deleting end in
// replace_selection, which filters and limits the new text and hands over to changed; that scrolls
// the caret into view, asks for a repaint and, for text changes, tells the owner. Screen lines are
// not stored: lines_of works them out from the text, font and client size when needed, and
// painting, hit testing and caret movement share its result. WM_NCCREATE must come first, because
// the other handlers work on the entry it makes.
struct Edit {
    std::string text;
    // Byte offsets into text, from 0 to its size. The selection lies between them in either order
    // and is empty when they are equal. Extending a selection moves the caret and leaves the
    // anchor, so code that needs the ends in order goes through sel_min and sel_max.
    size_t anchor = 0, caret = 0;
    int scroll_x = 0;      // pixels, single-line fields
    // An index into the result of lines_of, so wrapped pieces count as lines of their own.
    size_t first_line = 0; // multi-line fields
    // Bounds what replace_selection may insert. Text given at creation or by WM_SETTEXT is not cut
    // to it.
    size_t limit = 30000;
};

// An entry lives from WM_NCCREATE to WM_NCDESTROY. References into a std::map survive the adding
// and removal of other entries, so the Edit& held during a message stays good when nested messages
// create or destroy other fields.
std::map<HWND, Edit> edits;

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }
bool multiline(HWND h) { return (style_of(h) & ES_MULTILINE) != 0; }

struct Line {
    size_t start, end;  // end excludes a line break; a wrapped line keeps its trailing spaces
    bool wrapped;       // the line goes on in the next one (no line break between them)
};

// A multi-line field without horizontal scrolling wraps its lines at the words that fit.
bool wraps(HWND h) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    return (style & ES_MULTILINE) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL));
}

// Breaks one line of text [start, end) into the lines that fit `room` pixels.
void wrap_line(const std::string& text, size_t start, size_t end, const int* widths, int room, std::vector<Line>* out) {
    // An empty range skips the loop and still yields one empty line, which keeps blank lines
    // visible. For example, with characters 10 pixels wide and a room of 60, "aa bbb cc" fits up
    // to offset 6; the space there is taken along, giving {0, 7, wrapped} and then {7, 9}.
    while (end - start > 0) {
        int x = 0;
        size_t fit = start;
        while (fit < end && x + widths[static_cast<unsigned char>(text[fit])] <= room) x += widths[static_cast<unsigned char>(text[fit++])];
        if (fit == end) break;
        // Break after the last space that fits (spaces stay on the line), else inside the
        // word; a line always takes at least one character.
        size_t cut = fit;
        while (cut < end && text[cut] == ' ') ++cut;
        // No space follows the part that fits, so the cut would fall inside a word.
        if (cut == fit) {
            size_t space = fit;
            while (space > start && text[space - 1] != ' ') --space;
            // With a room of 50, "aa bbb" fits up to 5; walking back finds the space before offset
            // 3, so the line is "aa " and "bbb" moves down. If the word fills the whole line, it
            // is cut at fit. The start + 1 matters when not even one character fits: without it
            // the cut would equal start and the loop would never end.
            cut = space > start ? space : std::max(fit, start + 1);
        }
        // Only spaces were left past the edge, so they stay on this last line instead of making a
        // line of blanks.
        if (cut >= end) break;
        out->push_back({start, cut, true});
        start = cut;
    }
    out->push_back({start, end, false});
}

std::vector<Line> lines_of(HWND hwnd, const Edit& e) {
    std::vector<Line> out;
    // A single-line field is one line whatever its text holds, so callers can index the result
    // without checking the style.
    if (!multiline(hwnd)) return {{0, e.text.size(), false}};
    int widths[256] = {};
    int room = 0;
    bool wrap = wraps(hwnd);
    if (wrap) {
        HDC dc = GetDC(hwnd);
        HGDIOBJ old = SelectObject(dc, font_of(hwnd));
        // Fetches the widths of all 256 byte values once, so wrap_line can add them up without a
        // call for each character. The field's own font must be selected first, or the breaks
        // would not match what paint draws.
        GetCharWidthA(dc, 0, 255, widths);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        RECT r;
        GetClientRect(hwnd, &r);
        // Text is drawn from x = 1, so two pixels leave a margin on both sides. The floor of 1
        // covers a window that has no width yet.
        room = std::max(1, static_cast<int>(r.right) - 2);
    }
    // The text after the last break always makes a line, even an empty one: "ab\r\n" gives {0, 2}
    // and {4, 4}, and empty text gives {0, 0}. The result therefore has at least one line, which
    // line_index and pos_at rely on when they subtract 1 from its size.
    size_t start = 0;
    for (;;) {
        size_t br = e.text.find("\r\n", start);
        size_t end = br == std::string::npos ? e.text.size() : br;
        if (wrap) wrap_line(e.text, start, end, widths, room, &out);
        else out.push_back({start, end, false});
        if (br == std::string::npos) return out;
        start = br + 2;
    }
}

// With wrapped line {0, 3} followed by {3, 6}, position 3 belongs to the second line. After an
// unwrapped line {0, 3}, position 3 still belongs to the first, since the line break comes after
// it.
size_t line_index(const std::vector<Line>& lines, size_t pos) {
    // The end of a wrapped line is the start of the next: the caret shows there.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].wrapped ? pos < lines[i].end : pos <= lines[i].end) return i;
    return lines.size() - 1;
}

// A password becomes stars of the same count, so offsets into the real text still match the
// characters on screen.
std::string shown(HWND hwnd, const std::string& s) {
    if (style_of(hwnd) & ES_PASSWORD) return std::string(s.size(), '*');
    return s;
}

// Takes the real text and masks it here, so measured positions agree with the drawn stars. The
// font must already be selected into dc.
int width_of(HWND hwnd, HDC dc, const std::string& s) {
    std::string t = shown(hwnd, s);
    SIZE sz{0, 0};
    if (!t.empty()) GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    return sz.cx;
}

int line_height(HDC dc) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Callers divide by this height, so it must not be zero when the metrics cannot be read.
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// A DC of the field with its font selected.
struct FieldDC {
    HWND hwnd;
    HDC dc;
    HGDIOBJ old;
    // Members are initialised in the order they are declared, so dc is ready when the font is
    // selected into it. Keep hwnd, dc and old in that order.
    explicit FieldDC(HWND h) : hwnd(h), dc(GetDC(h)), old(SelectObject(dc, font_of(h))) {}
    // The earlier font goes back before the DC is released, so the field's font is not left
    // selected in it.
    ~FieldDC() {
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
};

size_t lines_per_page(HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    // Counts whole lines only: a client height of 100 with lines of 16 gives 6. At least one is
    // reported, so paging moves even in a very low field.
    return static_cast<size_t>(std::max(1, static_cast<int>(r.bottom) / line_height(dc)));
}

// A field with WS_VSCROLL shows its lines on the bar; the first line shown stays within them.
void sync_bar(HWND hwnd, Edit& e, size_t count, size_t page) {
    // With 20 lines and a page of 6 the last top line is 14. The comparison avoids wrapping below
    // zero in unsigned arithmetic when the lines all fit.
    size_t last_top = count > page ? count - page : 0;
    if (e.first_line > last_top) e.first_line = last_top;
    // The clamp above comes before this test, so fields without a bar also keep first_line in
    // range.
    if (!(style_of(hwnd) & WS_VSCROLL)) return;
    // The range ends at count - 1 because a scroll bar with a page stops its thumb at max - page +
    // 1: 19 - 6 + 1 = 14, the same value as last_top.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, static_cast<int>(count) - 1, static_cast<UINT>(page),
                  static_cast<int>(e.first_line), 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void keep_caret_visible(HWND hwnd, Edit& e) {
    FieldDC f(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    std::vector<Line> lines = lines_of(hwnd, e);
    size_t li = line_index(lines, e.caret);
    if (multiline(hwnd)) {
        size_t page = lines_per_page(hwnd, f.dc);
        if (li < e.first_line) e.first_line = li;
        if (li >= e.first_line + page) e.first_line = li - page + 1;
        sync_bar(hwnd, e, lines.size(), page);
        return;
    }
    int x = width_of(hwnd, f.dc, e.text.substr(0, e.caret));
    int room = std::max(1, static_cast<int>(r.right) - 3);
    // Going left, the caret lands a third of the way in, so the next few steps need no scrolling.
    // With x = 40 and room = 90, scroll_x becomes 10 and the caret shows 30 pixels in.
    if (x < e.scroll_x) e.scroll_x = std::max(0, x - room / 3);
    // The same to the right: x = 200 and room = 90 give a scroll of 140, which puts the caret 60
    // pixels in, a third of the room from the right edge.
    if (x > e.scroll_x + room) e.scroll_x = x - room + room / 3;
}

// Call it after text, caret and anchor have their final values. The notice goes last, so an owner
// that reads the field back while handling EN_CHANGE gets the finished state. Moves of the caret
// alone pass false.
void changed(HWND hwnd, Edit& e, bool notify_change) {
    keep_caret_visible(hwnd, e);
    InvalidateRect(hwnd, nullptr, TRUE);
    if (notify_change) notify(hwnd, EN_CHANGE);
}

size_t sel_min(const Edit& e) { return std::min(e.anchor, e.caret); }
size_t sel_max(const Edit& e) { return std::max(e.anchor, e.caret); }

// Takes the string by value because it trims and recases it in place. An empty string deletes the
// selection, which is how the Delete, Backspace, cut and clear paths use it. Read-only fields are
// not refused here; callers check that where it applies.
void replace_selection(HWND hwnd, Edit& e, std::string s) {
    if (!multiline(hwnd)) {
        // A single line keeps what comes before the first line break.
        size_t br = s.find_first_of("\r\n");
        if (br != std::string::npos) s.resize(br);
    }
    DWORD style = style_of(hwnd);
    for (char& c : s) {
        if (style & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (style & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    size_t a = sel_min(e), b = sel_max(e);
    // The selected text is about to go, so its space counts as free: a limit of 10 with 8
    // characters, 3 of them selected, leaves 10 - 5 = 5. Text already at or over the limit gives 0
    // instead of wrapping around.
    size_t room = e.limit > e.text.size() - (b - a) ? e.limit - (e.text.size() - (b - a)) : 0;
    if (s.size() > room) {
        s.resize(room);
        // Beeps only when nothing goes in and nothing comes out. With a selection the replacement
        // still happens, even if only as a deletion.
        if (s.empty() && a == b) MessageBeep(0);
    }
    e.text.replace(a, b - a, s);
    // Collapses the selection to the end of the inserted text, so typing continues from there.
    e.caret = e.anchor = a + s.size();
    changed(hwnd, e, true);
}

std::string selected(const Edit& e) { return e.text.substr(sel_min(e), sel_max(e) - sel_min(e)); }

void copy(HWND hwnd, const Edit& e) {
    // An empty selection leaves the clipboard as it was, and a password is not copied out in
    // clear.
    if (sel_min(e) == sel_max(e) || (style_of(hwnd) & ES_PASSWORD)) return;
    std::string s = selected(e);
    // CF_TEXT data ends in a null, hence the extra byte, and the clipboard requires a movable
    // block.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
    if (!g) return;
    char* p = static_cast<char*>(GlobalLock(g));
    std::memcpy(p, s.c_str(), s.size() + 1);
    GlobalUnlock(g);
    if (!OpenClipboard(hwnd)) {
        GlobalFree(g);
        return;
    }
    EmptyClipboard();
    // On success the system owns the block and it must not be freed here; on failure it is still
    // ours.
    if (!SetClipboardData(CF_TEXT, g)) GlobalFree(g);
    CloseClipboard();
}

void paste(HWND hwnd, Edit& e) {
    if (!OpenClipboard(hwnd)) return;
    HGLOBAL g = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    std::string s;
    if (g) {
        const char* p = static_cast<const char*>(GlobalLock(g));
        size_t n = GlobalSize(g);
        // The text is copied out while the clipboard is open, since the block belongs to the
        // clipboard. The block's size bounds the scan in case it has no terminator.
        if (p) s.assign(p, strnlen(p, n));
        GlobalUnlock(g);
    }
    CloseClipboard();
    // Runs after the clipboard is closed, so an owner reacting to EN_CHANGE can open it. With no
    // text to paste, the selection stays.
    if (!s.empty()) replace_selection(hwnd, e, s);
}

// The text position in a line nearest a horizontal point of the client area.
size_t pos_in_line(HWND hwnd, const Edit& e, HDC dc, const Line& l, int client_x) {
    // Undoes what paint adds: the margin of one pixel and, in single-line fields, the sideways
    // scroll.
    int x = client_x - 1 + (multiline(hwnd) ? 0 : e.scroll_x);
    // A wrapped line's last place is the next line's first.
    size_t last = l.wrapped && l.end > l.start ? l.end - 1 : l.end;
    size_t best = l.start;
    int prev = 0;
    for (size_t p = l.start + 1; p <= last; ++p) {
        int w = width_of(hwnd, dc, e.text.substr(l.start, p - l.start));
        // A position wins once the point reaches the middle of the character before it. With
        // characters 10 pixels wide the borders are at 5 and 15, so x = 14 gives the position
        // after the first character. Points left of the text keep l.start and points beyond it end
        // at last.
        if (x >= (prev + w) / 2) best = p;
        prev = w;
    }
    return best;
}

// The text position nearest a client point.
size_t pos_at(HWND hwnd, Edit& e, POINT pt) {
    FieldDC f(hwnd);
    std::vector<Line> lines = lines_of(hwnd, e);
    size_t li = 0;
    if (multiline(hwnd)) {
        // During a drag the point can lie outside the field: above it counts as the first line
        // shown, and below the text as the last line. With lines of 16, y = 40 gives 39 / 16 = 2
        // lines below the top one.
        int y = std::max(0, static_cast<int>(pt.y) - 1) / line_height(f.dc);
        li = std::min(lines.size() - 1, e.first_line + static_cast<size_t>(y));
    }
    return pos_in_line(hwnd, e, f.dc, lines[li], static_cast<int>(pt.x));
}

size_t step_left(const Edit& e, size_t p) {
    if (p == 0) return 0;
    // A line break counts as one step, so the caret does not stop between "\r" and "\n" and
    // Backspace removes both.
    if (p >= 2 && e.text.compare(p - 2, 2, "\r\n") == 0) return p - 2;
    return p - 1;
}
size_t step_right(const Edit& e, size_t p) {
    if (p >= e.text.size()) return e.text.size();
    // Near the end of the text compare sees fewer than two characters and simply reports a
    // difference.
    if (e.text.compare(p, 2, "\r\n") == 0) return p + 2;
    return p + 1;
}

// The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
// would be where char is signed.
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Movement keys work out a new position p and share the code after the switch. Editing keys return
// from their own case, since replace_selection already updates the caret and the view.
void key_down(HWND hwnd, Edit& e, int vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    std::vector<Line> lines = lines_of(hwnd, e);
    size_t li = line_index(lines, e.caret);
    size_t p = e.caret;
    switch (vk) {
    case VK_LEFT:
        // Without Shift, an existing selection is collapsed to its near edge rather than moving
        // one step from the caret.
        if (!shift && sel_min(e) != sel_max(e)) p = sel_min(e);
        else p = step_left(e, p);
        break;
    case VK_RIGHT:
        if (!shift && sel_min(e) != sel_max(e)) p = sel_max(e);
        else p = step_right(e, p);
        break;
    case VK_HOME: p = ctrl ? 0 : lines[li].start; break;
    case VK_END:
        // On a wrapped line, End stops one short of its end, because the end offset is shown as
        // the start of the next line. For wrapped line {0, 7} it gives 6.
        p = ctrl ? e.text.size() : lines[li].wrapped && lines[li].end > lines[li].start ? lines[li].end - 1 : lines[li].end;
        break;
    case VK_UP:
    case VK_DOWN: {
        if (!multiline(hwnd)) {
            p = vk == VK_UP ? step_left(e, p) : step_right(e, p);
            break;
        }
        // To the same place across in the line above or below.
        size_t target = vk == VK_UP ? (li == 0 ? 0 : li - 1) : std::min(lines.size() - 1, li + 1);
        FieldDC f(hwnd);
        // The added 1 is the margin that pos_in_line takes off again. On the first line Up targets
        // that same line, so the caret keeps its place; Down does likewise on the last.
        int x = 1 + width_of(hwnd, f.dc, e.text.substr(lines[li].start, p - lines[li].start));
        p = pos_in_line(hwnd, e, f.dc, lines[target], x);
        break;
    }
    case VK_DELETE:
        if (style_of(hwnd) & ES_READONLY) return;
        if (shift) {  // cut
            copy(hwnd, e);
        } else if (sel_min(e) == sel_max(e)) {
            // With nothing selected, moving only the caret selects the next character or line
            // break, and the call below then deletes it.
            e.caret = step_right(e, e.caret);
        }
        replace_selection(hwnd, e, "");
        return;
    case VK_INSERT:
        if (ctrl) copy(hwnd, e);
        else if (shift && !(style_of(hwnd) & ES_READONLY)) paste(hwnd, e);
        return;
    default: return;
    }
    e.caret = p;
    // Without Shift the anchor follows the caret, which clears the selection; with Shift it stays
    // and the selection grows or shrinks.
    if (!shift) e.anchor = p;
    changed(hwnd, e, false);
}

void character(HWND hwnd, Edit& e, unsigned char ch) {
    bool readonly = (style_of(hwnd) & ES_READONLY) != 0;
    switch (ch) {
    // Ctrl+C, Ctrl+X and Ctrl+V arrive as the control characters 0x03, 0x18 and 0x16. Copying is
    // allowed in a read-only field; the other two are not.
    case 0x03: copy(hwnd, e); return;
    case 0x18:
        if (readonly) return;
        copy(hwnd, e);
        replace_selection(hwnd, e, "");
        return;
    case 0x16:
        if (!readonly) paste(hwnd, e);
        return;
    case '\b':
        if (readonly) return;
        // Mirrors the Delete key: selects the character or line break before the caret so that it
        // can be removed.
        if (sel_min(e) == sel_max(e)) e.caret = step_left(e, e.caret);
        replace_selection(hwnd, e, "");
        return;
    case '\r':
        if (!readonly && multiline(hwnd)) replace_selection(hwnd, e, "\r\n");
        return;
    default: break;
    }
    // Drops the remaining control characters, such as Escape, so they do not end up in the text.
    // Tab is kept for multi-line fields only.
    if (ch < 0x20 && ch != '\t') return;
    if (ch == '\t' && !multiline(hwnd)) return;
    if (!readonly) replace_selection(hwnd, e, std::string(1, static_cast<char>(ch)));
}

void paint(HWND hwnd, Edit& e, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    bool enabled = IsWindowEnabled(hwnd) != 0;
    bool readonly = (style_of(hwnd) & ES_READONLY) != 0;
    HBRUSH back = colors(hwnd, dc, (enabled && !readonly) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillRect(dc, &r, back);
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Read after colors() and the grey setting, because the loop switches colours for the
    // selection and needs these to go back to.
    COLORREF fg = GetTextColor(dc), bg = GetBkColor(dc);
    bool focused = GetFocus() == hwnd;
    bool show_sel = focused || (style_of(hwnd) & ES_NOHIDESEL);
    int h = line_height(dc);
    std::vector<Line> lines = lines_of(hwnd, e);
    int caret_x = -1, caret_y = 0;
    int y = 1;
    for (size_t li = multiline(hwnd) ? e.first_line : 0; li < lines.size() && y < r.bottom; ++li, y += h) {
        const Line& l = lines[li];
        int x0 = 1 - (multiline(hwnd) ? 0 : e.scroll_x);
        // Three runs: before, inside and after the selection.
        size_t a = std::clamp(sel_min(e), l.start, l.end), b = std::clamp(sel_max(e), l.start, l.end);
        // With the selection hidden, the first two runs become empty and the whole line falls into
        // the third, drawn in normal colours.
        if (!show_sel) a = b = l.start;
        // A line {0, 10} with a selection from 3 to 6 gives cuts at 0, 3, 6 and 10. The clamping
        // leaves the middle run empty on lines the selection does not touch.
        size_t cuts[4] = {l.start, a, b, l.end};
        int x = x0;
        for (int k = 0; k < 3; ++k) {
            std::string run = shown(hwnd, e.text.substr(cuts[k], cuts[k + 1] - cuts[k]));
            if (run.empty()) continue;
            bool sel = k == 1;
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            SetBkColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHT) : bg);
            SetBkMode(dc, sel ? OPAQUE : TRANSPARENT);
            TextOutA(dc, x, y, run.c_str(), static_cast<int>(run.size()));
            // Passes the real text, not run, because width_of does its own masking.
            x += width_of(hwnd, dc, e.text.substr(cuts[k], cuts[k + 1] - cuts[k]));
        }
        // Follows the same rule as line_index, so the caret is drawn on the line that keyboard
        // movement takes it to be on.
        if (e.caret >= l.start && (l.wrapped ? e.caret < l.end : e.caret <= l.end)) {
            caret_x = x0 + width_of(hwnd, dc, e.text.substr(l.start, e.caret - l.start));
            caret_y = y;
        }
    }
    SelectObject(dc, old);
    // If the caret's line is scrolled out of view, caret_x is still -1 and the system caret is
    // left where it was.
    if (focused && caret_x >= 0) SetCaretPos(caret_x, caret_y);
}

} // namespace

LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    if (font_message(hwnd, message, wParam, lParam, &result)) return result;
    if (message == WM_NCCREATE) {
        Edit& e = edits[hwnd];
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName) e.text = cs->lpszName;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto it = edits.find(hwnd);
    // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE; with no entry yet
    // they get default handling.
    if (it == edits.end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    Edit& e = it->second;
    switch (message) {
    // The erase ends the life of e, so nothing may use it afterwards.
    case WM_NCDESTROY: edits.erase(it); return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // Inside a dialog this claims Enter for the field, which would otherwise press the default
        // button.
        if (multiline(hwnd) && (style_of(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT:
        e.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (!multiline(hwnd)) {
            size_t br = e.text.find_first_of("\r\n");
            if (br != std::string::npos) e.text.resize(br);
        }
        // The old offsets may lie beyond the new text, so they are reset before changed() measures
        // with them.
        e.anchor = e.caret = 0;
        e.scroll_x = 0;
        e.first_line = 0;
        changed(hwnd, e, true);
        return TRUE;
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        // The zero test must come before wParam - 1 below, which would wrap to a huge size.
        if (!out || wParam == 0) return 0;
        size_t n = std::min<size_t>(e.text.size(), wParam - 1);
        std::memcpy(out, e.text.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e.text.size());
    case WM_PAINT: {
        // The caret is taken off while the field draws over it.
        bool own = GetFocus() == hwnd;
        if (own) HideCaret(hwnd);
        LRESULT r = paint_message(hwnd, [&](HDC dc) { paint(hwnd, e, dc); });
        if (own) ShowCaret(hwnd);
        return r;
    }
    // paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS: {
        FieldDC f(hwnd);
        // The system caret is shared between windows, so it is made on gaining focus and destroyed
        // on losing it. The repaint asked for below puts it in place through SetCaretPos.
        CreateCaret(hwnd, nullptr, 1, line_height(f.dc));
        ShowCaret(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS:
        DestroyCaret();
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SIZE:
        // A new width can change where lines wrap, so the caret's line and the bar are worked out
        // again. The text is the same, hence no EN_CHANGE.
        if (multiline(hwnd)) changed(hwnd, e, false);
        return 0;
    case WM_VSCROLL: {
        if (!multiline(hwnd)) return 0;
        FieldDC f(hwnd);
        size_t count = lines_of(hwnd, e).size(), page = lines_per_page(hwnd, f.dc);
        // Signed, because scrolling up from the first line goes below zero before it is clamped.
        long long top = static_cast<long long>(e.first_line);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= static_cast<long long>(page); break;
        case SB_PAGEDOWN: top += static_cast<long long>(page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(wParam); break;
        case SB_TOP: top = 0; break;
        // Deliberately past the last top line; sync_bar brings it back.
        case SB_BOTTOM: top = static_cast<long long>(count); break;
        default: return 0;
        }
        size_t old_top = e.first_line;
        e.first_line = static_cast<size_t>(std::max<long long>(0, top));
        sync_bar(hwnd, e, count, page);
        if (e.first_line != old_top) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        // The capture keeps mouse moves coming when a drag leaves the field, and WM_MOUSEMOVE
        // takes it as the sign that a drag is on.
        SetCapture(hwnd);
        e.caret = pos_at(hwnd, e, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (!(wParam & MK_SHIFT)) e.anchor = e.caret;
        changed(hwnd, e, false);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        size_t p = pos_at(hwnd, e, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Grows both ways over word characters: in "foo bar" a double click at offset 5 selects 4
        // to 7. With no word character on either side the selection is empty.
        size_t a = p, b = p;
        while (a > 0 && is_word(e.text[a - 1])) --a;
        while (b < e.text.size() && is_word(e.text[b])) ++b;
        e.anchor = a;
        e.caret = b;
        changed(hwnd, e, false);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd) {
            e.caret = pos_at(hwnd, e, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            changed(hwnd, e, false);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_KEYDOWN: key_down(hwnd, e, static_cast<int>(wParam)); return 0;
    case WM_CHAR: character(hwnd, e, static_cast<unsigned char>(wParam)); return 0;
    case EM_GETSEL: {
        DWORD a = static_cast<DWORD>(sel_min(e)), b = static_cast<DWORD>(sel_max(e));
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
        // The return value has only 16 bits for each end, so larger offsets are capped at 0xFFFF;
        // the pointers above receive the full values.
        return MAKELPARAM(static_cast<int>(std::min<DWORD>(a, 0xFFFF)), static_cast<int>(std::min<DWORD>(b, 0xFFFF)));
    }
    case EM_SETSEL: {
        intptr_t a = static_cast<intptr_t>(wParam), b = lParam;
        size_t n = e.text.size();
        // A negative start drops the selection and leaves the caret in place. Otherwise a negative
        // end means the end of the text, so (0, -1) selects everything. Both ends are held within
        // the text, as substr and replace elsewhere need.
        if (a < 0) {
            e.anchor = e.caret;
        } else {
            e.anchor = std::min(static_cast<size_t>(a), n);
            e.caret = b < 0 ? n : std::min(static_cast<size_t>(b), n);
        }
        changed(hwnd, e, false);
        return 0;
    }
    case EM_REPLACESEL:
        replace_selection(hwnd, e, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 0;
    // Zero lifts the limit to the largest value. Text already in the field is not shortened.
    case EM_LIMITTEXT: e.limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE; return 0;
    case EM_SETREADONLY: {
        LONG s = GetWindowLongA(hwnd, GWL_STYLE);
        // The window style itself holds the read-only state, and the key, character and clipboard
        // handlers look there. The repaint is needed because paint chooses its colours by it.
        SetWindowLongA(hwnd, GWL_STYLE, wParam ? (s | static_cast<LONG>(ES_READONLY)) : (s & ~static_cast<LONG>(ES_READONLY)));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines_of(hwnd, e).size());
    case WM_COPY: copy(hwnd, e); return 0;
    case WM_CUT:
    case WM_CLEAR:
        // Tested before the copy, so WM_CUT on a read-only field leaves the clipboard untouched
        // too.
        if (style_of(hwnd) & ES_READONLY) return 0;
        if (message == WM_CUT) copy(hwnd, e);
        replace_selection(hwnd, e, "");
        return 0;
    case WM_PASTE:
        if (!(style_of(hwnd) & ES_READONLY)) paste(hwnd, e);
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
