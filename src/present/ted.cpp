// The edit record: making and freeing it, editing, typing, the editing keys, mouse
// selection, the highlight, the caret, activation, the style of the selection, items and
// the accessors.
#include "present/ted.h"

#include "platform/platform.h"
#include "present/ted_internal.h"
#include "present/txt_style.h"

#include <algorithm>
#include <cstring>

namespace {

using win::RECT;

// Blocks made with these flags are movable, so their contents can be addressed only between
// GlobalLock and GlobalUnlock, and they start out filled with zeros. The code relies on the zeros
// for unset fields and for the terminator of copied text.
constexpr uint32_t kZeroed = win::GMEM_MOVEABLE | win::GMEM_ZEROINIT;

// The caret of the program: one system caret and the window that owns it.
win::HWND caret_owner = nullptr;

namespace {
// Only forgets the owner and makes no system call, so the next caret_show does not try to destroy
// a caret left from before the reset.
void reset_process_state() {
    caret_owner = nullptr;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Everything above the space counts as part of a word, punctuation and bytes from 128 up included.
// Tab, return, space and the 0 that char_at gives outside the text are separators.
bool is_word_char(uint8_t c) { return c > 32; }

// Answers 0 outside the text, so the word scans can look one past either end without a check of
// their own. The unsigned cast keeps bytes from 128 up positive, which is_word_char needs.
uint8_t char_at(const EditRecord* r, int16_t i) {
    return i >= 0 && i < r->length ? static_cast<uint8_t>(r->chars[i]) : 0;
}

// Word boundaries: backwards and forwards from a position.
int16_t word_back(const EditRecord* r, int16_t pos) {
    // On a separator this moves back at most one place, and only if the character before is a
    // separator too. With "ab  cd", position 3 gives 2, while position 2 stays because 'b' comes
    // before it.
    if (!is_word_char(char_at(r, pos))) return pos > 0 && !is_word_char(char_at(r, pos - 1)) ? pos - 1 : pos;
    while (pos > 0 && is_word_char(char_at(r, pos - 1))) --pos;
    return pos;
}

int16_t word_forward(const EditRecord* r, int16_t pos) {
    // On a separator this passes just that one character. At the end of the text char_at gives 0,
    // so the limit of the length holds the position there.
    if (!is_word_char(char_at(r, pos))) return std::min<int16_t>(pos + 1, r->length);
    while (pos < r->length && is_word_char(char_at(r, pos))) ++pos;
    return pos;
}

// Makes room in the items and runs for characters already spliced in at pos. With paragraph set,
// an entry starting at pos stays and takes in the new text; otherwise it moves and the entry
// before it grows. With runs at 0 and 5 and 3 characters inserted at 5, the second run stays at 5
// in the first case and moves to 8 in the second.
void shift_for_insert(EditRecord* r, int16_t pos, int16_t count, bool paragraph) {
    for (int i = 0; i < r->item_count; ++i) {
        TextItem& it = r->item[i];
        if (paragraph ? it.start > pos : (it.start >= pos && it.start != 0)) it.start += count;
        if (paragraph ? it.end > pos : it.end >= pos) it.end += count;
    }
    // Starts at 1 because run 0 must go on beginning at position 0; ted_run_at answers it for
    // every position before the second run.
    for (int i = 1; i < r->run_count; ++i) {
        StyleRun& run = r->run[i];
        if (paragraph ? run.first > pos : run.first >= pos) run.first += count;
    }
}

void mark_changed(EditRecord* r) {
    if (r->scroll_state) r->scroll_state->changed = 1;
}

// Inserts at the start of the selection and leaves a caret behind the new text. It removes
// nothing, so callers that want to replace the selection run delete_selection first.
void insert_at_selection(EditRecord* r, const char* chars, int16_t count) {
    // Cuts the text to the room left below the maximum length; a full text takes nothing and is
    // not marked as changed.
    count = static_cast<int16_t>(std::min<int32_t>(count, TED_MAX_LENGTH - r->length));
    if (count <= 0) return;
    const int16_t pos = r->sel_start;
    // At a paragraph start the new text takes the style of the paragraph it opens, not of the one
    // before. The end of a non-empty text is excepted, even after a return: no character follows
    // there, so the text continues the last run.
    const bool paragraph = (pos == 0 || char_at(r, pos - 1) == '\r') && !(pos == r->length && r->length > 0);
    if (!ted_splice(r, pos, 0, chars, count)) return;
    ted_lower_reflow(r, pos);
    shift_for_insert(r, pos, count, paragraph);
    // Styles chosen for the bare caret stop counting here, so ted_get_selection_style reads the
    // run table again.
    r->caret_styles_in_force = 0;
    r->sel_start = r->sel_end = static_cast<int16_t>(pos + count);
    mark_changed(r);
}

// Closes the gap in the items and runs as well as in the text. Entries behind the start move back
// by n but never before the start: deleting 4 to 9 brings an entry at 12 to 7 and one at 6 to 4.
// If the splice fails, nothing has changed.
void delete_selection(EditRecord* r) {
    const int16_t s = r->sel_start, e = r->sel_end;
    if (s >= e) return;
    const int16_t n = static_cast<int16_t>(e - s);
    if (!ted_splice(r, s, n, nullptr, 0)) return;
    r->sel_end = s;
    ted_lower_reflow(r, s);
    for (int i = 0; i < r->item_count; ++i) {
        TextItem& it = r->item[i];
        if (it.start > s) it.start = std::max<int16_t>(it.start - n, s);
        if (it.end > s) it.end = std::max<int16_t>(it.end - n, s);
    }
    for (int i = 1; i < r->run_count; ++i)
        if (r->run[i].first > s) r->run[i].first = std::max<int16_t>(r->run[i].first - n, s);
    // Runs that began inside the deleted range now share one start, and normalizing folds them
    // together. While `pasted` is set they are left as they are.
    if (!r->pasted) ted_normalize_runs(r);
    mark_changed(r);
}

// Splits the run holding the position so that a run begins there; false without memory.
bool split_run_at(EditRecord* r, int16_t pos) {
    // Position 0 already begins run 0, and at the end of the text there is no character for a new
    // run to hold.
    if (pos <= 0 || pos >= r->length) return true;
    const int16_t i = ted_run_at(r, pos);
    if (r->run[i].first == pos) return true;
    void* p = r->run;
    // The table is enlarged before anything is moved, so a failure leaves the runs intact. The
    // block may get a new address, hence the pointer is taken back from p.
    if (!ted_resize_table(r->runs, sizeof(StyleRun), r->run_count + 1, &p)) return false;
    r->run = static_cast<StyleRun*>(p);
    // Moves the runs behind i up one slot. The copy of run i that fills the gap differs only in
    // its start, so the split by itself changes no character's style.
    std::memmove(r->run + i + 2, r->run + i + 1, sizeof(StyleRun) * (r->run_count - i - 1));
    r->run[i + 1] = r->run[i];
    r->run[i + 1].first = pos;
    ++r->run_count;
    return true;
}

// Carries out a move that ted_set_view_rect put off. The loop includes line_count itself, because
// the table holds a closing record behind the last line and that must move too.
void apply_shift(EditRecord* r) {
    for (int i = 0; i <= r->line_count; ++i) {
        r->line[i].top += r->shift_y;
        r->line[i].baseline += r->shift_y;
        r->line[i].left += r->shift_x;
    }
    r->shift_x = r->shift_y = 0;
    r->reflow_start = TED_REFLOW_DONE;
}

int32_t caret_line_height(EditRecord* r, win::RECT* rect) {
    ted_char_to_point(r, r->sel_start, rect, 0);
    return rect->bottom - rect->top;
}

// The target of a movement key from a position.
int16_t key_target(EditRecord* r, int32_t key, int16_t from) {
    // Ctrl selects the wider form of a key and is then masked off with Shift, so that the switch
    // sees the bare key. No selection is changed here; apply_key does that with the answer.
    const bool ctrl = (key & TED_KEY_CTRL) != 0;
    switch (key & ~(TED_KEY_CTRL | TED_KEY_SHIFT)) {
    case TED_KEY_PAGE_UP:
    case TED_KEY_PAGE_DOWN: return from;
    case TED_KEY_END: {
        if (ctrl) return r->length;
        const int16_t line = ted_line_of_char(r, from);
        // The last line has no following line to measure from, so it ends at the text's length.
        // For other lines the answer is one before the next line's start: if that starts at 12,
        // End goes to 11.
        if (line >= r->line_count - 1) return r->length;
        return static_cast<int16_t>(r->line[line + 1].first - 1);
    }
    case TED_KEY_HOME: return ctrl ? 0 : r->line[ted_line_of_char(r, from)].first;
    case TED_KEY_LEFT: {
        // With Ctrl the first step back leaves the current word start. The loops then skip
        // separators and run to the beginning of the word before: in "ab cd", position 3 goes to
        // 2, then 1, then 0.
        int16_t p = std::max<int16_t>(from - 1, 0);
        if (!ctrl) return p;
        while (p > 0 && char_at(r, p) <= 32) --p;
        while (p > 0 && is_word_char(char_at(r, p - 1))) --p;
        return p;
    }
    case TED_KEY_RIGHT: {
        const int16_t p = std::min<int16_t>(from + 1, r->length);
        if (!ctrl) return p;
        // Finds the end of this word, steps on, then settles on a word's start. In "ab cd" from 0,
        // a is 2, b is 3 and c is 3, the 'c'. If this leads back to where it began, the end of the
        // text is answered instead.
        const int16_t a = word_forward(r, p), b = word_forward(r, a), c = word_back(r, b);
        return c == from ? r->length : c;
    }
    case TED_KEY_UP:
    case TED_KEY_DOWN: {
        // Up and Down keep the caret's horizontal place: they take its left edge and look for the
        // nearest character at the top of the neighbouring line. The line number is clamped, so on
        // the first or last line the search stays in that line.
        RECT caret{};
        ted_char_to_point(r, from, &caret, 0);
        int16_t line = ted_line_of_char(r, from);
        line = static_cast<int16_t>(line + ((key & 0xFFFF) == (TED_KEY_UP & 0xFFFF) ? -1 : 1));
        line = std::clamp<int16_t>(line, 0, static_cast<int16_t>(std::max(r->line_count - 1, 0)));
        const int16_t p = ted_point_to_char_locked(r, caret.left, r->line[line].top, TED_HIT_NEAREST, nullptr);
        return p < 0 ? from : p;
    }
    default: return from;
    }
}

// Brings the highlight from the old range (os, oe) to the new one (ns, ne) by inverting, which
// cancels itself when done twice. If an end of the new range lies in the old, only the differences
// are inverted: from 3..8 to 3..10 just 8..10 flips, which avoids flicker.
void invert_changes(EditRecord* r, int16_t os, int16_t oe, int16_t ns, int16_t ne) {
    if (os == oe) {
        ted_invert_highlight(r, ns, ne);
    } else if ((ns >= os && ns <= oe) || (ne >= os && ne <= oe)) {
        ted_invert_highlight(r, std::min(ne, oe), std::max(ne, oe));
        ted_invert_highlight(r, std::min(ns, os), std::max(ns, os));
    } else {
        // Reached for separate ranges, and also when the new range passes the old at both ends.
        // There the old part is inverted twice and once more counts as highlighted, so the result
        // is still right.
        ted_invert_highlight(r, os, oe);
        ted_invert_highlight(r, ns, ne);
    }
}

} // namespace

// --- shared helpers ------------------------------------------------------------------------

bool ted_resize_table(MemHandle table, uint32_t size, int32_t count, void** pointer) {
    // The product is taken in 64 bits, so that a large count cannot wrap round to a small size
    // before it is compared.
    if (count < 0 || static_cast<uint64_t>(size) * count > INT32_MAX) return false;
    if (!mem_realloc(table, static_cast<int32_t>(size * count), kZeroed)) return false;
    // A caller that works on a locked table passes its pointer to have it renewed, as the block
    // may have moved. The lock and unlock pair leaves the lock count as it was. A null pointer
    // stays null.
    if (pointer && *pointer) {
        *pointer = win::GlobalLock(table);
        win::GlobalUnlock(table);
    }
    return true;
}

// Binary search for the last run that begins at or before the position; there must be at least one
// run. With starts 0, 5 and 9, position 7 tries run 1, then run 2, and answers 1. Positions past
// the end give the last run.
int16_t ted_run_at(const EditRecord* r, int16_t position) {
    int lo = 0, hi = r->run_count - 1;
    while (lo < hi) {
        // Rounded up, since with lo and hi next to each other a middle rounded down would equal lo
        // and the loop would never end.
        const int mid = (lo + hi + 1) / 2;
        if (r->run[mid].first <= position) lo = mid;
        else hi = mid - 1;
    }
    return static_cast<int16_t>(lo);
}

// Runs store no length; each lasts until the next one begins and the last until the end of the
// text.
int16_t ted_run_end(const EditRecord* r, int16_t run) {
    return run + 1 < r->run_count ? r->run[run + 1].first : r->length;
}

bool ted_paragraph_start(const EditRecord* r, int16_t position) {
    return position <= 0 || char_at(r, position - 1) == '\r';
}

// Notes that the layout is stale from this position on. The mark only moves towards the start: at
// 40, a change at 25 lowers it to 25 and one at 60 leaves it. After a change of the characters
// this must be called, or the lines keep their old starts.
void ted_lower_reflow(EditRecord* r, int16_t position) {
    if (r->reflow_start == TED_REFLOW_ALL) return;
    // A pending move must reach the lines first. A partial reflow replaces the single reflow mark,
    // and the lines above the position would otherwise stay at their old coordinates.
    if (r->reflow_start == TED_REFLOW_SHIFT) apply_shift(r);
    if (r->reflow_start == TED_REFLOW_DONE || position < r->reflow_start) r->reflow_start = std::max<int16_t>(position, 0);
}

// Replaces `remove` characters at `at` by `count` new ones, or by spaces when chars is null. Only
// the characters and the length change; selection, items, runs and the reflow mark are left to the
// caller. On false the text is as it was. The record must be locked.
bool ted_splice(EditRecord* r, int16_t at, int16_t remove, const char* chars, int16_t count) {
    const int32_t length = r->length + count - remove;
    if (length < 0 || length > TED_MAX_LENGTH) return false;
    // The characters' block grows with room to spare, so that typing one character after
    // another moves the text to a larger block only now and then.
    if (count > remove && mem_size(r->text) < static_cast<uint32_t>(length)) {
        void* p = r->chars;
        // An eighth and 16 bytes are added: a length of 800 asks for 916. If that much cannot be
        // had, the exact length is tried before giving up.
        const int32_t room = std::min<int32_t>(length + length / 8 + 16, TED_MAX_LENGTH);
        if (!ted_resize_table(r->text, 1, room, &p) && !ted_resize_table(r->text, 1, length, &p)) return false;
        r->chars = static_cast<char*>(p);
    }
    // The tail is moved before the new characters are written, otherwise they would overwrite it.
    // With length 10, at 4, remove 2 and count 5, the four characters from 6 move to 9 and the
    // length becomes 13.
    std::memmove(r->chars + at + count, r->chars + at + remove, r->length - at - remove);
    if (count) {
        if (chars) std::memcpy(r->chars + at, chars, count);
        else std::memset(r->chars + at, ' ', count);
    }
    r->length = static_cast<int16_t>(length);
    return true;
}

// Restores the rule that runs start at rising positions inside the text and that neighbours
// differ. Runs starting at or past the end go first, but run 0 stays even in an empty text.
void ted_normalize_runs(EditRecord* r) {
    while (r->run_count > 1 && r->run[r->run_count - 1].first >= r->length) --r->run_count;
    // Goes from the back, so that removing entry i + 1 does not disturb the pairs still to be
    // looked at.
    for (int i = r->run_count - 2; i >= 0; --i) {
        StyleRun& a = r->run[i];
        const StyleRun& b = r->run[i + 1];
        // Two runs with the same start mean that the earlier one holds no characters, so the later
        // one's style and flags win. For neighbours that are alike in both, the copy changes
        // nothing.
        if (a.first != b.first && (a.style != b.style || a.flags != b.flags)) continue;
        a.style = b.style;
        a.flags = b.flags;
        std::memmove(r->run + i + 1, r->run + i + 2, sizeof(StyleRun) * (r->run_count - i - 2));
        --r->run_count;
    }
}

// --- records -------------------------------------------------------------------------------

TedHandle ted_create(const RECT* view, const RECT* bounds, int16_t style_table, win::HWND owner) {
    TedHandle h = mem_new_block(sizeof(EditRecord), kZeroed);
    if (!h) return nullptr;
    auto* r = static_cast<EditRecord*>(win::GlobalLock(h));
    r->text = mem_new_block(8, kZeroed);
    r->runs = mem_new_block(sizeof(StyleRun), kZeroed);
    r->lines = mem_new_block(2 * sizeof(LineRecord), kZeroed);
    r->items = mem_new_block(8, kZeroed);
    r->caret_styles = set_create();
    // All parts are requested before this one check, so a single branch undoes a partly made
    // record and the caller gets either a whole one or null.
    if (!r->text || !r->runs || !r->lines || !r->items || !r->caret_styles) {
        mem_free(r->text);
        mem_free(r->runs);
        mem_free(r->lines);
        mem_free(r->items);
        set_free(r->caret_styles);
        win::GlobalUnlock(h);
        mem_free(h);
        return nullptr;
    }
    r->view = *view;
    r->bounds = *bounds;
    r->spacing = TED_SINGLE_SPACING;
    r->draw_mode = TED_OPAQUE_DEFAULT;
    // Nothing has been laid out yet, so the first reflow has to cover the whole text.
    r->reflow_start = TED_REFLOW_ALL;
    r->fill = 0xFFFFFF;
    r->border = 1;
    r->style_table = style_table;
    r->owner = owner;
    // An empty text still has one run and one line. ted_run_at and the line lookups need that
    // first entry, so the counts must match the blocks filled below.
    r->run_count = 1;
    r->line_count = 1;
    auto* run = static_cast<StyleRun*>(win::GlobalLock(r->runs));
    *run = StyleRun{0, 0, 2, 0};
    win::GlobalUnlock(r->runs);
    auto* lines = static_cast<LineRecord*>(win::GlobalLock(r->lines));
    // The second record closes the table: line_count is 1, but entry 1 is read as the end of the
    // last line.
    lines[0] = lines[1] = LineRecord{0, view->top, view->left, view->top};
    win::GlobalUnlock(r->lines);
    win::GlobalUnlock(h);
    return h;
}

void ted_dispose(TedHandle text) {
    if (!text) return;
    auto* r = static_cast<EditRecord*>(win::GlobalLock(text));
    if (!r) return;
    // The system caret is shared by the whole program, so a record that shows it must take it down
    // before it goes.
    if (r->caret_shown) caret_destroy();
    for (int i = 0; i < r->lock_count; ++i) {
        win::GlobalUnlock(r->text);
        win::GlobalUnlock(r->runs);
        win::GlobalUnlock(r->lines);
        win::GlobalUnlock(r->items);
    }
    mem_free(r->text);
    mem_free(r->runs);
    mem_free(r->lines);
    mem_free(r->items);
    set_free(r->caret_styles);
    // scroll_state points into this block, so the bar it holds is freed while the block is still
    // locked.
    if (r->scroll) {
        ssb_free(r->scroll_state->bar);
        win::GlobalUnlock(r->scroll);
        mem_free(r->scroll);
    }
    win::GlobalUnlock(text);
    mem_free(text);
}

// Calls nest. Every call adds a lock on the record, but only the outermost locks the four tables
// and fills in their addresses. That lets the functions here call each other on the same text
// without losing their pointers. Each success needs one ted_unlock.
EditRecord* ted_lock(TedHandle text) {
    auto* r = static_cast<EditRecord*>(win::GlobalLock(text));
    if (!r) return nullptr;
    if (r->lock_count++ == 0) {
        r->chars = static_cast<char*>(win::GlobalLock(r->text));
        r->run = static_cast<StyleRun*>(win::GlobalLock(r->runs));
        r->line = static_cast<LineRecord*>(win::GlobalLock(r->lines));
        r->item = static_cast<TextItem*>(win::GlobalLock(r->items));
    }
    return r;
}

void ted_unlock(TedHandle text) {
    auto* r = static_cast<EditRecord*>(win::GlobalLock(text));
    if (!r) return;
    if (r->lock_count > 0 && --r->lock_count == 0) {
        win::GlobalUnlock(r->text);
        win::GlobalUnlock(r->runs);
        win::GlobalUnlock(r->lines);
        win::GlobalUnlock(r->items);
        // The addresses are valid only while the tables are locked, so they are cleared with the
        // last unlock.
        r->chars = nullptr;
        r->run = nullptr;
        r->line = nullptr;
        r->item = nullptr;
    }
    // Two unlocks are due: one for the lock taken at the top of this function to reach the record,
    // one for the lock ted_lock left in place.
    win::GlobalUnlock(text);
    win::GlobalUnlock(text);
}

// --- the operation dc ------------------------------------------------------------------------

TedDc::TedDc(EditRecord* r, win::HDC dc) : record_(r), previous_(r->dc) {
    // The owner may have been destroyed in the meantime. With a null owner GetDC below gives a
    // context for the screen, so text can still be measured.
    if (r->owner && !win::IsWindow(r->owner)) r->owner = nullptr;
    if (!dc) {
        window_ = r->owner;
        fetched_ = win::GetDC(window_);
        dc = fetched_;
    }
    r->dc = dc;
}

TedDc::~TedDc() {
    // The record goes back to its earlier context first, so that it does not name one that has
    // been released.
    record_->dc = previous_;
    if (fetched_) win::ReleaseDC(window_, fetched_);
}

// --- editing ---------------------------------------------------------------------------------

void ted_insert(TedHandle text, const char* chars, int16_t count) {
    TedLock r(text);
    if (r) insert_at_selection(r.get(), chars, count);
}

void ted_delete_selection(TedHandle text) {
    TedLock r(text);
    if (r) delete_selection(r.get());
}

void ted_replace_selection(TedHandle text, const char* chars, int16_t count) {
    TedLock r(text);
    if (!r) return;
    TedDc dc(r.get(), nullptr);
    delete_selection(r.get());
    if (count > 0) insert_at_selection(r.get(), chars, count);
}

// Puts new text in a range, as for a displayed value, without touching the user's selection beyond
// moving it along. Start and end are clamped and an end before the start counts as an empty range.
void ted_replace_range(TedHandle text, const char* zero_terminated, int16_t start, int16_t end) {
    TedLock r(text);
    if (!r) return;
    start = std::clamp<int16_t>(start, 0, r->length);
    end = std::clamp<int16_t>(end, start, r->length);
    // A range given no text keeps one character, a "{", in a run marked hidden. The range thus
    // never shrinks to nothing, and a later call with real text clears the mark again.
    const bool empty = !zero_terminated || !*zero_terminated;
    const char* chars = empty ? "{" : zero_terminated;
    const int16_t given = static_cast<int16_t>(std::min<size_t>(std::strlen(chars), TED_MAX_LENGTH));
    // The room is counted as if the old range were already gone, so a full text can still exchange
    // characters for as many new ones.
    const int16_t count = static_cast<int16_t>(std::min<int32_t>(given, TED_MAX_LENGTH - (r->length - (end - start))));
    // Runs begin at both ends of the range, so that hiding the run at its start hides
    // only the range.
    const int16_t runs_before = r->run_count;
    if (!split_run_at(r.get(), start) || !split_run_at(r.get(), end)) return;
    const int16_t run = ted_run_at(r.get(), start);
    uint16_t flags = r->run[run].flags;
    if (r->run[run].first == start || start == 0)
        flags = empty ? static_cast<uint16_t>(flags | TED_RUN_HIDDEN) : static_cast<uint16_t>(flags & ~TED_RUN_HIDDEN);
    // A range that already holds the characters, in runs as they would be made, stays as
    // it is: a refresh of values that did not change lays nothing out again.
    if (r->run_count == runs_before && flags == r->run[run].flags && count == end - start &&
        std::memcmp(r->chars + start, chars, static_cast<size_t>(count)) == 0)
        return;
    r->run[run].flags = flags;
    // Done before the splice as well as after it, so that a pending shift is applied to the lines
    // while they still match the text.
    ted_lower_reflow(r.get(), start);
    if (!ted_splice(r.get(), start, static_cast<int16_t>(end - start), chars, count)) return;
    const int16_t delta = static_cast<int16_t>(count - (end - start));
    // Ends of the selection behind the start move by delta but stay at or after the start.
    // Replacing 10..20 by 3 characters gives a delta of -7: an end at 25 goes to 18, one at 12 to
    // 10.
    if (r->sel_start > start) r->sel_start = std::max<int16_t>(r->sel_start + delta, start);
    if (r->sel_end > start) r->sel_end = std::max<int16_t>(r->sel_end + delta, r->sel_start);
    for (int i = 0; i < r->item_count; ++i) {
        TextItem& it = r->item[i];
        // Tested against the old end, so an item that covers exactly the range keeps its start
        // while its end follows the new text.
        if (it.start >= end) it.start += delta;
        if (it.end >= end) it.end += delta;
    }
    // Run 0 is skipped because it must stay at 0. When the range was empty, the run at start also
    // satisfies first >= end; the test on `run` keeps it in place, so that it takes in the new
    // text.
    for (int i = std::max<int>(ted_run_at(r.get(), end), 1); i < r->run_count; ++i)
        if (r->run[i].first >= end && !(i == run && r->run[i].first == start)) r->run[i].first += delta;
    if (r->reflow_start == TED_REFLOW_SHIFT) apply_shift(r.get());
    // Starts one character early so that the line before the range is laid out again too, since
    // the new text can change where that line breaks.
    ted_lower_reflow(r.get(), std::max<int16_t>(start - 1, 0));
}

int ted_type_char(TedHandle text, win::HDC dc, int character) {
    // Of the control characters only tab and return are text. The rest, and 127, are refused with
    // 0 so that the caller can treat them as something else.
    if ((character < 32 && character != '\t' && character != '\r') || character == 127) return 0;
    TedLock r(text);
    if (!r) return 0;
    TedDc use(r.get(), dc);
    // The pointer hides while the user types, until the mouse moves.
    win::SetCursor(nullptr);
    r->caret_at_line_end = 0;
    // A typed character replaces the selection; with a bare caret this call does nothing.
    delete_selection(r.get());
    const char c = static_cast<char>(character);
    insert_at_selection(r.get(), &c, 1);
    mark_changed(r.get());
    return 1;
}

namespace {

// An editing key on a locked record with its operation dc: -1 when the key is not one the
// editor takes, 1 when the text changed, else 0.
int apply_key(TedHandle text, EditRecord* r, int32_t key) {
    // The key targets and the highlight are computed from the line table, so it has to be current
    // before anything else happens.
    ted_reflow_lines(r, nullptr);
    r->caret_at_line_end = 0;
    const bool shift = (key & TED_KEY_SHIFT) != 0;
    // The first Shift movement from a bare caret fixes the anchor there; the end that moves is
    // told from it in later calls.
    if (shift && r->sel_start == r->sel_end) r->anchor_start = r->anchor_end = r->sel_start;
    const int32_t base = key & ~(TED_KEY_CTRL | TED_KEY_SHIFT);
    if (base == TED_KEY_BACKSPACE || base == TED_KEY_DELETE) {
        // A selection is deleted as it stands. A bare caret is first widened by one character,
        // backwards for Backspace and forwards for Delete.
        int16_t s = r->sel_start, e = r->sel_end;
        if (s == e) {
            if (base == TED_KEY_BACKSPACE && s > 0) --s;
            if (base == TED_KEY_DELETE && e < r->length) ++e;
        }
        // At the very start or end of the text there is nothing to delete, and the key is reported
        // as not taken.
        if (s == e) return -1;
        // The highlight must be taken off while the text still lies where it was drawn; after the
        // deletion the same positions would give other rectangles.
        if (r->active) ted_invert_highlight(r, r->sel_start, r->sel_end);
        r->sel_start = s;
        r->sel_end = e;
        delete_selection(r);
        ted_reflow_lines(r, nullptr);
        ted_update_caret(r);
        return 1;
    }
    // In a text with a scroll bar, the page keys without Shift scroll the view and leave the
    // selection alone.
    if ((base == TED_KEY_PAGE_UP || base == TED_KEY_PAGE_DOWN) && !shift && r->scroll_state && r->scroll_state->bar) {
        ted_page(text, base == TED_KEY_PAGE_UP ? -1 : 1);
        return 0;
    }
    switch (base) {
    case TED_KEY_PAGE_UP: case TED_KEY_PAGE_DOWN: case TED_KEY_END: case TED_KEY_HOME:
    case TED_KEY_LEFT: case TED_KEY_RIGHT: case TED_KEY_UP: case TED_KEY_DOWN: break;
    default: return -1;
    }
    if (!shift) {
        // A plain Right starts from the end of the selection and the other movements from its
        // start. With 3..7 selected, Right leads to 8 and Left to 2.
        const int16_t from = base == TED_KEY_RIGHT && !(key & TED_KEY_CTRL) ? r->sel_end : r->sel_start;
        const int16_t target = key_target(r, key, from);
        ted_set_selection(r, target, target);
        return 0;
    }
    // The end that matches the anchor stays and the other moves. With the anchor at 5 and 5..9
    // selected, Shift+Left gives 5..8; with 2..5 selected, the 2 moves.
    const int16_t fixed = r->sel_start == r->anchor_start ? r->sel_start : r->sel_end;
    const int16_t moving = fixed == r->sel_start ? r->sel_end : r->sel_start;
    const int16_t target = key_target(r, key, moving);
    r->anchor_start = r->anchor_end = fixed;
    // The moving end may cross the anchor, so the pair is put in order before it is set.
    ted_set_selection(r, std::min(fixed, target), std::max(fixed, target));
    return 0;
}

} // namespace

int ted_key_command(TedHandle text, win::HDC dc, int32_t key) {
    // A code of 32 or more without the named flag is an ordinary character, which belongs to
    // ted_type_char.
    if (!(key & TED_KEY_NAMED) && (key & 0xFFFF) >= 32) return 0;
    TedLock r(text);
    if (!r) return 0;
    TedDc use(r.get(), dc);
    const int answer = apply_key(text, r.get(), key);
    // The caller learns only whether the text changed: a key that is not taken and a mere movement
    // both answer 0, but only the movement goes on to hide the pointer and scroll.
    if (answer < 0) return 0;
    // As while typing the pointer hides; a scrolling text keeps the selection in view.
    win::SetCursor(nullptr);
    if (r->scroll_state && r->scroll_state->bar) ted_scroll_to_selection(text);
    return answer;
}

void ted_mouse_down(TedHandle text, win::HDC dc, int32_t x, int32_t y, int32_t extend, int32_t word_mode) {
    TedLock r(text);
    if (!r) return;
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    int16_t c = ted_point_to_char_locked(r.get(), x, y, TED_HIT_NEAREST, nullptr);
    // With no character at the point the press counts as one at the start of the text.
    if (c < 0) c = 0;
    r->word_mode = word_mode;
    const int16_t os = r->sel_start, oe = r->sel_end;
    if (!extend) {
        // The whole word becomes the anchor, not just the character hit, so that a drag which
        // follows cannot leave part of it unselected.
        if (word_mode) {
            r->anchor_start = word_back(r.get(), c);
            r->anchor_end = word_forward(r.get(), c);
            if (r->anchor_end < r->anchor_start) r->anchor_end = r->anchor_start;
        } else {
            r->anchor_start = r->anchor_end = c;
        }
        ted_set_selection(r.get(), r->anchor_start, r->anchor_end);
        return;
    }
    // Extending moves the end nearer to the click. With 10..20 selected the middle is 15: a click
    // at 18 gives 10..18, one at 12 gives 12..20. The other end becomes the anchor for a drag.
    if ((os + oe) / 2 < c) {
        if (word_mode) c = word_forward(r.get(), c);
        r->anchor_start = r->anchor_end = os;
        ted_set_selection(r.get(), os, c);
    } else {
        if (word_mode) c = word_back(r.get(), c);
        r->anchor_start = r->anchor_end = oe;
        ted_set_selection(r.get(), c, oe);
    }
}

// Continues a press and depends on the anchor and word mode that ted_mouse_down stored. The layout
// is not refreshed here.
void ted_mouse_drag(TedHandle text, win::HDC dc, int32_t x, int32_t y) {
    TedLock r(text);
    if (!r) return;
    TedDc use(r.get(), dc);
    int16_t c = ted_point_to_char_locked(r.get(), x, y, TED_HIT_NEAREST, nullptr);
    if (c < 0) return;
    if (r->word_mode) c = c < r->anchor_start ? word_back(r.get(), c) : word_forward(r.get(), c);
    // The anchor stays selected in both directions. With a word anchor of 4..8, dragging to 2
    // selects 2..8 and dragging to 11 selects 4..11.
    ted_set_selection(r.get(), std::min(c, r->anchor_start), std::max(c, r->anchor_end));
}

// The one place that changes a visible selection together with its highlight. It measures with the
// present lines, so callers reflow first. Positions are clamped and the end is never before the
// start.
void ted_set_selection(EditRecord* r, int16_t start, int16_t end) {
    start = std::clamp<int16_t>(start, 0, r->length);
    end = std::clamp<int16_t>(end, start, r->length);
    const int16_t os = r->sel_start, oe = r->sel_end;
    r->sel_start = start;
    r->sel_end = end;
    // Without a device context or in an inactive text only the numbers change; ted_activate
    // inverts the highlight when the text becomes active.
    if (r->active && r->dc && (os != start || oe != end)) invert_changes(r, os, oe, start, end);
    ted_update_caret(r);
}

void ted_select_range(TedHandle text, win::HDC dc, int16_t start, int16_t end) {
    TedLock r(text);
    if (!r) return;
    // Selecting everything in an inactive text shows nothing, so the layout and a device context
    // are spared.
    if (!r->active && start == 0 && end >= r->length) {
        r->sel_start = 0;
        r->sel_end = r->length;
        return;
    }
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    ted_set_selection(r.get(), start, end);
}

// Inverts the pixels of a range, so a second call with the same range and layout removes what the
// first drew. Whoever changes the selection, the text or the layout must keep these calls in
// pairs.
void ted_invert_highlight(EditRecord* r, int16_t start, int16_t end) {
    if (start >= end || !r->dc) return;
    // The caret may be set to show at the end of a line; that setting would shift the range's
    // corner points, so it is put aside while they are measured.
    const int32_t saved = r->caret_at_line_end;
    r->caret_at_line_end = 0;
    RECT a{}, b{};
    ted_char_to_point(r, start, &a, 0);
    ted_char_to_point(r, end, &b, 0);
    r->caret_at_line_end = saved;
    if (a.top == b.top) {
        const RECT one{a.left, a.top, b.left, a.bottom};
        win::InvertRect(r->dc, &one);
        return;
    }
    // A range over several lines is made of up to three pieces: the first line out to the right
    // edge, the full lines between, and the last line from the left edge. The middle piece is left
    // out when the two lines touch.
    const RECT first{a.left, a.top, r->view.right, a.bottom};
    const RECT last{r->view.left, b.top, b.left, b.bottom};
    win::InvertRect(r->dc, &first);
    if (b.top > a.bottom) {
        const RECT middle{r->view.left, a.bottom, r->view.right, b.top};
        win::InvertRect(r->dc, &middle);
    }
    win::InvertRect(r->dc, &last);
}

void ted_update_caret(EditRecord* r) {
    // A caret is shown only in an active text with an empty selection, and needs an owner window
    // and a device context. In all other cases one that is up is taken down.
    if (!r->active || r->sel_start != r->sel_end || !r->owner || !r->dc) {
        if (r->caret_shown) caret_destroy();
        r->caret_shown = 0;
        return;
    }
    RECT c{};
    caret_line_height(r, &c);
    RECT frame = r->bounds;
    if (r->scroll_state) frame.bottom += r->scroll_state->adjustment;
    RECT shown{};
    // The caret is cut to the visible frame, so a half scrolled line shows half a caret and one
    // out of view shows none.
    if (!win::IntersectRect(&shown, &c, &frame)) {
        if (r->caret_shown) caret_destroy();
        r->caret_shown = 0;
        return;
    }
    // Caret positions are client coordinates, while the text is measured in the drawing
    // coordinates of the context. With an origin at y 200, a caret top of 230 is placed at 30.
    win::POINT origin{};
    win::GetWindowOrgEx(r->dc, &origin);
    caret_show(r->owner, shown.left - origin.x, shown.top - origin.y, 1, shown.bottom - shown.top);
    r->caret_shown = 1;
}

void ted_show_caret(TedHandle text, win::HDC dc) {
    TedLock r(text);
    if (!r) return;
    TedDc use(r.get(), dc);
    ted_update_caret(r.get());
}

void ted_invert_range(TedHandle text, win::HDC dc, int16_t start, int16_t end) {
    TedLock r(text);
    if (!r) return;
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    ted_invert_highlight(r.get(), start, end);
}

void ted_activate(TedHandle text, win::HDC dc, int32_t on) {
    TedLock r(text);
    if (!r) return;
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    // The clipping holds for this operation only. It keeps the inverted pixels inside the visible
    // frame, and RestoreDC removes it again.
    const int saved = r->dc ? win::SaveDC(r->dc) : 0;
    if (r->dc) {
        const RECT frame = ted_get_visible_frame(text);
        win::IntersectClipRect(r->dc, frame.left, frame.top, frame.right, frame.bottom);
    }
    // Inverts only on a real change of state; activating an active text a second time would
    // otherwise wipe its highlight.
    if ((r->active != 0) != (on != 0)) ted_invert_highlight(r.get(), r->sel_start, r->sel_end);
    r->active = on ? 1 : 0;
    ted_update_caret(r.get());
    if (saved) win::RestoreDC(r->dc, saved);
}

uint32_t ted_get_selection_style(TedHandle text, SelectionStyleInfo* style, LineFormat* format,
                                 SelectionDisplayInfo* display) {
    TedLock r(text);
    if (!r) return 0;
    const int world = r->style_table;
    const bool caret = r->sel_start == r->sel_end;
    int16_t reference = r->sel_start;
    // When the anchor is at the end of the selection, the user was extending backwards, and the
    // style is read from the last selected character instead of the first.
    if (!caret && r->anchor_end == r->sel_end && r->anchor_start != r->sel_start) reference = r->sel_end - 1;
    // A bare caret reports the style of the character before it, except at a paragraph start,
    // where the character after it counts.
    if (caret && reference > 0 && char_at(r.get(), reference - 1) != '\r') --reference;
    // The styles are merged into a temporary entry of the table, from which all answers are read.
    // It must be freed before returning, and the line format takes its own copy of the tabs.
    const int16_t temp = txt_style_new_temporary(TXT_KIND_SELECTION, world);
    if (caret && r->caret_styles_in_force) {
        txt_style_merge(1, temp, world);
        txt_style_merge_set(r->caret_styles, temp, world);
    } else {
        txt_style_merge(r->run[ted_run_at(r.get(), reference)].style, temp, world);
    }
    if (style) {
        *style = SelectionStyleInfo{};
        style->number_format = txt_style_number_format(temp, world);
        txt_style_font_name(temp, world, style->font, sizeof style->font);
        style->size = txt_style_size(temp, world);
        style->face = txt_style_face(temp, world);
        style->color = txt_style_color(temp, world);
    }
    if (format) ted_line_format(r.get(), temp, format);
    if (display) *display = SelectionDisplayInfo{r->fill, r->draw_mode, r->spacing};
    txt_style_free(temp, world);
    uint32_t mask = TED_SELECTION_ATTRIBUTES;
    if (!caret) {
        // The end is exclusive, so the last selected character is at sel_end - 1; a run that
        // begins right at the end must not count.
        const int16_t first = ted_run_at(r.get(), r->sel_start), last = ted_run_at(r.get(), r->sel_end - 1);
        // The mask begins with all attributes and loses those in which two neighbouring runs
        // differ. What is left is uniform over the whole selection.
        for (int16_t i = first; i < last; ++i) mask &= ~txt_style_diff(r->run[i].style, r->run[i + 1].style, world);
    }
    return mask;
}

void ted_set_draw_callback(TedHandle text, TedDrawCallback callback, void* data) {
    TedLock r(text);
    if (!r) return;
    r->callback = callback;
    r->callback_data = data;
}

void ted_set_draw_callback_data(TedHandle text, void* data) {
    TedLock r(text);
    // The data belongs to a callback, so without one the call has no effect.
    if (r && r->callback) r->callback_data = data;
}

void ted_paint(TedHandle text, win::HDC dc, const RECT* clip) {
    TedLock r(text);
    if (!r || !dc) return;
    TedDc use(r.get(), dc);
    const int saved = win::SaveDC(dc);
    RECT frame = r->bounds;
    if (r->scroll_state) frame.bottom += r->scroll_state->adjustment;
    win::IntersectClipRect(dc, frame.left, frame.top, frame.right, frame.bottom);
    // Painting over a visible system caret would leave traces of it, so it is removed first. It is
    // not put back here; that takes a later ted_show_caret or another caret update.
    if (r->active && r->sel_start == r->sel_end && r->caret_shown) {
        caret_destroy();
        r->caret_shown = 0;
    }
    ted_paint_lines(r.get(), clip);
    // The fresh painting has covered the old highlight, so it is inverted anew, after the text and
    // still inside the clipping.
    if (r->active) ted_invert_highlight(r.get(), r->sel_start, r->sel_end);
    win::RestoreDC(dc, saved);
}

int32_t ted_reflow(TedHandle text, win::HDC dc, RECT* changed, int32_t follow_height) {
    TedLock r(text);
    if (!r) return 0;
    win::HDC screen = nullptr;
    // Without a context of the caller's the text is measured with one of the screen, which is
    // released at the end.
    if (!dc) dc = screen = win::GetDC(nullptr);
    const win::HDC before = r->dc;
    r->dc = dc;
    int32_t bottom = ted_reflow_lines(r.get(), changed);
    if (follow_height && r->scrolling && r->scroll_state) {
        ted_follow_height(text, r.get());
        // Following the height may have changed the scroll state, so the bottom is worked out
        // again from the closing line record.
        bottom = r->line[r->line_count].top + r->scroll_state->position + r->scroll_state->adjustment;
    }
    r->dc = before;
    if (screen) win::ReleaseDC(nullptr, screen);
    return bottom;
}

int ted_word_at_point(TedHandle text, win::HDC dc, int32_t x, int32_t y, char* buffer, int16_t* line, int16_t maximum) {
    if (buffer && maximum > 0) buffer[0] = 0;
    if (line) *line = 0;
    TedLock r(text);
    if (!r) return 0;
    const win::POINT p{x, y};
    if (!win::PtInRect(&r->bounds, p)) return 0;
    TedDc use(r.get(), dc);
    ted_reflow_lines(r.get(), nullptr);
    const int16_t c = ted_point_to_char_locked(r.get(), x, y, TED_HIT_EXACT, nullptr);
    if (c < 0 || c >= r->length) return 0;
    if (line) *line = static_cast<int16_t>(ted_line_of_char(r.get(), c) + 1);
    // Over a separator the buffer stays empty, yet the answer is still 1 because a character was
    // hit.
    if (buffer && maximum > 0 && is_word_char(char_at(r.get(), c))) {
        const int16_t s = word_back(r.get(), c), e = word_forward(r.get(), c);
        // One byte is kept for the terminator: with a maximum of 5, a word of 8 letters is cut to
        // 4.
        const int n = std::min<int>(e - s, maximum - 1);
        std::memcpy(buffer, r->chars + s, n);
        buffer[n] = 0;
    }
    return 1;
}

// --- items -----------------------------------------------------------------------------------

int16_t ted_add_item(TedHandle text, const TextItem* item) {
    TedLock r(text);
    if (!r) return 0;
    void* p = r->item;
    if (!ted_resize_table(r->items, sizeof(TextItem), r->item_count + 1, &p)) return 0;
    r->item = static_cast<TextItem*>(p);
    r->item[r->item_count++] = *item;
    // The new count is also the new item's index, since items are counted from 1; 0 means it could
    // not be added.
    return r->item_count;
}

int16_t ted_item_count(TedHandle text) {
    TedLock r(text);
    return r ? r->item_count : 0;
}

int ted_get_item(TedHandle text, int16_t index, TextItem* out) {
    TedLock r(text);
    if (!r || index < 1 || index > r->item_count) return 0;
    *out = r->item[index - 1];
    return 1;
}

// Later items move down by one, so indexes above the removed one that a caller has kept no longer
// fit.
void ted_remove_item(TedHandle text, int16_t index) {
    TedLock r(text);
    if (!r || index < 1 || index > r->item_count) return;
    std::memmove(r->item + index - 1, r->item + index, sizeof(TextItem) * (r->item_count - index));
    --r->item_count;
}

int32_t ted_number_format_at(TedHandle text, int16_t position) {
    TedLock r(text);
    return r ? txt_style_number_format(r->run[ted_run_at(r.get(), position)].style, r->style_table) : 0;
}

void ted_mark_range(TedHandle text, int16_t start, int16_t end, int32_t add, int32_t color) {
    if (start >= end) return;
    if (add) {
        TextItem item{start, std::min(end, ted_get_length(text)), color, TED_ITEM_HIGHLIGHT, 0};
        ted_add_item(text, &item);
        return;
    }
    TedLock r(text);
    if (!r) return;
    // Goes from the back because each removal moves the later items down. Only highlights lying
    // wholly inside the range are removed, whatever their color.
    for (int i = r->item_count - 1; i >= 0; --i) {
        const TextItem& it = r->item[i];
        if (it.kind == TED_ITEM_HIGHLIGHT && it.start >= start && it.end <= end) ted_remove_item(text, static_cast<int16_t>(i + 1));
    }
}

// --- accessors -------------------------------------------------------------------------------

int16_t ted_get_length(TedHandle text) {
    TedLock r(text);
    return r ? r->length : 0;
}

int16_t ted_get_style_table(TedHandle text) {
    TedLock r(text);
    return r ? r->style_table : 0;
}

MemHandle ted_copy_range(TedHandle text, int16_t start, int16_t end) {
    TedLock r(text);
    if (!r) return nullptr;
    start = std::clamp<int16_t>(start, 0, r->length);
    end = std::clamp<int16_t>(end, start, r->length);
    // The extra byte is zero from the start and ends the copied string. The block belongs to the
    // caller.
    MemHandle out = mem_new_block(static_cast<uint32_t>(end - start + 1), kZeroed);
    if (!out) return nullptr;
    auto* p = static_cast<char*>(win::GlobalLock(out));
    std::memcpy(p, r->chars + start, end - start);
    win::GlobalUnlock(out);
    return out;
}

// The buffer must hold end - start + 1 bytes, as a terminator is added.
void ted_copy_range_to_buffer(TedHandle text, int16_t start, int16_t end, char* buffer) {
    TedLock r(text);
    if (!r) return;
    start = std::clamp<int16_t>(start, 0, r->length);
    end = std::clamp<int16_t>(end, start, r->length);
    std::memcpy(buffer, r->chars + start, end - start);
    buffer[end - start] = 0;
}

RECT ted_get_view_rect(TedHandle text) {
    TedLock r(text);
    return r ? r->view : RECT{};
}

void ted_set_view_rect(TedHandle text, const RECT* view) {
    TedLock r(text);
    if (!r) return;
    const RECT old = r->view;
    const bool same_width = view->right - view->left == old.right - old.left;
    // A view with an unbounded bottom counts as equally high, as its height sets no limit to the
    // lines.
    const bool same_height = view->bottom - view->top == old.bottom - old.top || view->bottom == TED_UNBOUNDED;
    r->view = *view;
    // A view that only moves needs no new line breaks, so the distance is noted and added to the
    // lines later. Further moves add up: 10 down and then 4 up leaves a shift of 6. A new size, or
    // a layout already stale in part, calls for a full reflow.
    if (same_width && same_height && r->reflow_start == TED_REFLOW_DONE) {
        r->reflow_start = TED_REFLOW_SHIFT;
        r->shift_x = view->left - old.left;
        r->shift_y = view->top - old.top;
    } else if (same_width && same_height && r->reflow_start == TED_REFLOW_SHIFT) {
        r->shift_x += view->left - old.left;
        r->shift_y += view->top - old.top;
    } else {
        r->reflow_start = TED_REFLOW_ALL;
    }
}

RECT ted_get_bounds(TedHandle text) {
    TedLock r(text);
    return r ? r->bounds : RECT{};
}

void ted_set_bounds(TedHandle text, const RECT* bounds) {
    TedLock r(text);
    if (r) r->bounds = *bounds;
}

RECT ted_get_full_rect(TedHandle text) {
    TedLock r(text);
    if (!r) return RECT{};
    RECT full = r->bounds;
    if (r->scroll_state) {
        // The bar stands to the right of the bounds, 16 wide as in SSB_WIDTH. ted_set_full_rect
        // takes off the same amounts, so the two must be changed together.
        full.right += 16;
        full.bottom += r->scroll_state->adjustment;
    }
    return full;
}

void ted_set_full_rect(TedHandle text, const RECT* full) {
    TedLock r(text);
    if (!r) return;
    r->bounds = *full;
    if (r->scroll_state) {
        r->bounds.right -= 16;
        r->bounds.bottom -= r->scroll_state->adjustment;
    }
}

RECT ted_get_frame_rect(TedHandle text) {
    TedLock r(text);
    if (!r) return RECT{};
    RECT frame = r->bounds;
    if (r->border > 1) win::InflateRect(&frame, 1, 1);
    // Room for the bar is added only while the text is scrolling, unlike in ted_get_full_rect,
    // which asks only for the scroll state.
    if (r->scrolling && r->scroll_state) frame.right += 16;
    if (r->scroll_state) frame.bottom += r->scroll_state->adjustment;
    return frame;
}

RECT ted_get_visible_frame(TedHandle text) {
    TedLock r(text);
    if (!r) return RECT{};
    RECT frame = r->bounds;
    if (r->scroll_state) frame.bottom += r->scroll_state->adjustment;
    return frame;
}

void ted_get_selection(TedHandle text, int16_t* start, int16_t* end) {
    TedLock r(text);
    if (start) *start = r ? r->sel_start : 0;
    if (end) *end = r ? r->sel_end : 0;
}

int16_t ted_get_draw_mode(TedHandle text) {
    TedLock r(text);
    return r ? r->draw_mode : 0;
}

int16_t ted_get_border(TedHandle text) {
    TedLock r(text);
    return r ? r->border : 1;
}

int32_t ted_is_active(TedHandle text) {
    TedLock r(text);
    return r ? r->active : 0;
}

int32_t ted_is_scrolling(TedHandle text) {
    TedLock r(text);
    return r ? r->scrolling : 0;
}

int32_t ted_has_scroll_state(TedHandle text) {
    TedLock r(text);
    return r && r->scroll_state ? 1 : 0;
}

// Null between operations, because TedDc puts the earlier context back when it ends.
win::HDC ted_get_operation_dc(TedHandle text) {
    TedLock r(text);
    return r ? r->dc : nullptr;
}

int32_t ted_selection_indent(TedHandle text) {
    TedLock r(text);
    return r ? txt_style_indent(r->run[ted_run_at(r.get(), r->sel_start)].style, r->style_table) : 0;
}

void ted_invalidate_layout(TedHandle text) {
    TedLock r(text);
    if (r) r->reflow_start = TED_REFLOW_ALL;
}

void ted_set_owner(TedHandle text, win::HWND owner) {
    TedLock r(text);
    if (!r) return;
    // A context kept from the old window must not be used for drawing in the new one. The scroll
    // bar is drawn in the owner too and has to follow.
    r->dc = nullptr;
    r->owner = owner;
    if (r->scroll_state) ssb_set_owner(r->scroll_state->bar, owner);
}

int32_t ted_height_adjustment(TedHandle text) {
    TedLock r(text);
    return r && r->scroll_state ? r->scroll_state->adjustment : 0;
}

void ted_set_height_adjustment(TedHandle text, int32_t adjustment) {
    TedLock r(text);
    if (r && r->scroll_state) r->scroll_state->adjustment = adjustment;
}

int16_t ted_style_at(TedHandle text, int16_t position) {
    TedLock r(text);
    return r ? r->run[ted_run_at(r.get(), position)].style : 0;
}

// Finds the stretch around a position that reacts as one. Every style item that covers the
// position and has the hot action in its mask widens it: items 3..8 and 5..12 give 3..12 for
// position 6. With none, start and end both stay at the position.
int ted_hot_range_at(TedHandle text, int16_t position, int16_t* start, int16_t* end) {
    *start = *end = position;
    TedLock r(text);
    if (!r) return 0;
    int found = 0;
    for (int i = 0; i < r->item_count; ++i) {
        const TextItem& it = r->item[i];
        if (it.kind != TED_ITEM_STYLE || position < it.start || position >= it.end) continue;
        if (!(txt_style_mask(static_cast<int16_t>(it.data), r->style_table) & TXT_HOT_ACTION)) continue;
        if (!found || it.start < *start) *start = it.start;
        if (!found || it.end > *end) *end = it.end;
        found = 1;
    }
    return found;
}

void ted_line_format(const EditRecord* r, int16_t style, LineFormat* f) {
    // The style is read once for all its paragraph settings.
    TextStyle t;
    txt_style_get(style, r->style_table, &t);
    *f = LineFormat{};
    f->justification = static_cast<int16_t>(t.justification);
    // A justification above 3 is treated as 0.
    if (f->justification > 3) f->justification = 0;
    const int32_t left_margin = t.left_margin;
    f->left = r->bounds.left + left_margin;
    f->right = r->bounds.right - t.right_margin;
    f->bounds_left = r->bounds.left;
    int32_t indent = t.indent;
    // A hanging indent may reach back to the left bound but not past it: with a margin of 10, an
    // indent of -15 becomes -10. A positive one leaves at least 20 of the line's width, so between
    // 100 and 300 it is at most 180.
    if (left_margin + indent < 0) indent = -left_margin;
    else indent = std::min(indent, f->right - f->left - 20);
    f->indent = indent;
    if (t.tabs && t.tab_count > 0) {
        // The format gets its own copy of the tabs, which outlives the style it came from. If the
        // copy fails, the count is 0 and no reader follows a null handle.
        f->tabs = mem_duplicate(t.tabs);
        f->tab_count = f->tabs ? t.tab_count : 0;
    }
}

// --- the caret -------------------------------------------------------------------------------

void caret_show(win::HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The caret is made anew each time because its height follows the line. CreateCaret leaves it
    // hidden, so ShowCaret has to come last.
    if (caret_owner) win::DestroyCaret();
    win::CreateCaret(window, nullptr, width, height);
    win::SetCaretPos(x, y);
    win::ShowCaret(window);
    caret_owner = window;
}

void caret_hide() {
    // The owner is kept, as the caret still exists while hidden; the next caret_show replaces it.
    if (caret_owner) win::HideCaret(caret_owner);
}

void caret_destroy() {
    // May be called when no caret is up; the owner is null then and nothing is destroyed.
    if (caret_owner) win::DestroyCaret();
    caret_owner = nullptr;
}
