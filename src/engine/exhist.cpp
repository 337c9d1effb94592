/*
 * Keeps the entered pages in one array, oldest first, with a count and the position of the page
 * shown. Page entries come in through exhist_note_page, which decides whether the entry belongs to
 * a back move, lets exhist_add store it, and then marks the triggers and refreshes the recent
 * list. Back moves lower only the position, so later entries stay in the array. The module
 * messages tie this state to a record for the array and a small block for the counts and the
 * record's number.
 */
#include "engine/exhist.h"

#include "base/bytes.h"
#include "base/text.h"
#include "engine/exhsd.h"
#include "engine/exhylk.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extrig.h"
#include "expr/ev_sysfunc.h"
#include "expr/var.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int16_t PAGE_HISTORY_ID = sysfn::PageHistoryID;
constexpr int16_t PAGE_HISTORY_TITLE = sysfn::PageHistoryTitle;
constexpr int16_t PURGE_PAGE_HISTORY = sysfn::PurgePageHistory;
constexpr int32_t ARRAY_BYTES = EXHIST_CAPACITY * 4;

// Only the first `count` entries mean anything: a purge resets the counts and leaves the old
// values here.
int32_t pages[EXHIST_CAPACITY] = {};
int count = 0;
// An index from 0 to count - 1, and 0 when the history is empty.
int position = 0;
// 0 means there is no record to hold the array.
uint16_t record = 0;
// The Framework page a back move entered, while the pages it enters on its own (its first
// page, after its entry pane) belong to that move.
NodeId back_into = 0;

namespace {
void reset_process_state() {
    for (auto& entry : pages) entry = {};
    count = 0;
    position = 0;
    record = 0;
    back_into = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Whether history entry i holds a Framework that encloses the page at entry j: going back
// to it would only enter that page again.
bool encloses(int i, int j) {
    // The same page entered twice is not its own encloser, so a back move can still reach an
    // earlier entry of it.
    const NodeId outer = static_cast<NodeId>(pages[i]), inner = static_cast<NodeId>(pages[j]);
    return outer != inner && nd_is_ancestor(inner, outer);
}

// The entry a back move from the position reaches: the one before it, passing over the
// Frameworks that hold the page shown; -1 when there is none.
int back_index() {
    if (count == 0 || position <= 0) return -1;
    // With entries A, F, P, where F encloses P, and position 2, F is passed over and index 0 is
    // the answer; with just F and P the search runs out at -1.
    int i = position - 1;
    while (i >= 0 && encloses(i, position)) --i;
    return i;
}

void fill_block(uint8_t* b) {
    std::memset(b, 0, EXHIST_BLOCK_SIZE);
    EXHIST_BLOCK_LAYOUT.encode({ARRAY_BYTES, count, EXHIST_CAPACITY, position, record}, b);
}

int write_array() {
    uint8_t bytes[ARRAY_BYTES];
    // The whole array goes out whatever the count, stale entries included, so the record has a
    // fixed size.
    for (int i = 0; i < EXHIST_CAPACITY; ++i) put_le32(bytes + 4 * i, static_cast<uint32_t>(pages[i]));
    return exrun_write_record(record, bytes, sizeof bytes);
}

// A stored count beyond the capacity, or a position at or beyond the count, is clamped.
int restore(const uint8_t* b) {
    const HistoryBlock saved = EXHIST_BLOCK_LAYOUT.read(b);
    // This refusal comes before any assignment, so the history in memory is still intact when it
    // happens.
    if (exrun_names_blocks_record({saved.record})) return EX_ERR_DAMAGED;
    record = saved.record;
    std::memset(pages, 0, sizeof pages);
    count = std::clamp<int32_t>(saved.count, 0, EXHIST_CAPACITY);
    position = count == 0 ? 0 : std::clamp<int32_t>(saved.position, 0, count - 1);
    // A save without a record writes no array, so such a block has counts but no pages; the
    // history is left empty.
    if (record == 0) {
        count = position = 0;
        return EX_ERR_NO_MEMORY;
    }
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(record, &bytes)) {
        count = position = 0;
        return EX_ERR_NO_MEMORY;
    }
    // A short record limits the count too: 42 bytes hold 10 entries, so a stored count of 25
    // becomes 10 and a position of 20 becomes 9.
    const int held = std::min<int>(EXHIST_CAPACITY, static_cast<int>(bytes.size() / 4));
    for (int i = 0; i < held; ++i) pages[i] = static_cast<int32_t>(get_le32(bytes.data() + 4 * i));
    count = std::min(count, held);
    position = count == 0 ? 0 : std::min(position, count - 1);
    return 0;
}

int32_t int_arg(int count, Value* args, int index, int32_t fallback) { return index < count ? args[index].u.integer : fallback; }

// PageHistoryID (n): the n-th most recent page.
int32_t page_history_id(int count, Value* args) { return static_cast<int32_t>(exhist_get_page(int_arg(count, args, 0, 0))); }

// PageHistoryTitle (first, last): the titles of those entries, each ended by a return.
MemHandle page_history_title(int arguments, Value* args) {
    const int32_t first = int_arg(arguments, args, 0, 0);
    // One argument asks for one title, as last defaults to first; with none both are 0 and the
    // loop does not run.
    const int32_t last = int_arg(arguments, args, 1, first);
    std::string titles;
    // Here `count` is the history's, which is why the parameter is called `arguments`. With 2
    // pages, a range of 0 to 3 gives entries 1 and 2, newest first.
    for (int32_t n = std::max(first, 1); n <= last && n <= count; ++n) {
        char title[ND_TITLE_MAX + 1];
        title_get_icon_title(exhist_get_page(n), title, sizeof title);
        titles += title;
        titles += '\r';
    }
    return titles.empty() ? nullptr : text_to_block(titles.c_str());
}

int32_t purge_page_history(int, Value*) {
    exhist_purge();
    // Both functions read the list just emptied, so both are marked as changed.
    exk_services().mark_event(EXTRIG_EV_FUNCTION, static_cast<uint16_t>(PAGE_HISTORY_ID));
    exk_services().mark_event(EXTRIG_EV_FUNCTION, static_cast<uint16_t>(PAGE_HISTORY_TITLE));
    return 0;
}

void register_rows() {
    // A handler's slot goes with its return type: the MemHandle one stands first, the int32_t ones
    // second.
    static const SysFuncProc rows[] = {
        {PAGE_HISTORY_ID, {nullptr, page_history_id, nullptr, nullptr}},
        {PAGE_HISTORY_TITLE, {page_history_title, nullptr, nullptr, nullptr}},
        {PURGE_PAGE_HISTORY, {nullptr, purge_page_history, nullptr, nullptr}},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
}

} // namespace

int exhist_add(NodeId page, bool back) {
    if (back) return 0;
    // The comparison is with the newest entry, not the one at the position. After going back from
    // C to A in A, B, C, entering D gives A, B, C, D, and the next back move reaches C.
    if (count > 0 && pages[count - 1] == static_cast<int32_t>(page)) {
        position = count - 1;
        return 0;
    }
    // When full, the oldest page gives way: entries 1-99 move to 0-98, and the new page takes
    // index 99.
    if (count == EXHIST_CAPACITY) {
        std::memmove(pages, pages + 1, sizeof pages - sizeof pages[0]);
        --count;
        if (position > 0) --position;
    }
    pages[count] = static_cast<int32_t>(page);
    position = count++;
    return 1;
}

NodeId exhist_get_page(int n) {
    if (n <= 0 || n > count) return 0;
    // n counts from the end: with 5 pages, 1 is index 4 and 5 is index 0.
    return static_cast<NodeId>(pages[count - n]);
}

NodeId exhist_back() {
    const int i = back_index();
    if (i < 0) return 0;
    position = i;
    return static_cast<NodeId>(pages[i]);
}

NodeId exhist_peek_back() {
    // Shares its search with exhist_back, so both give the same page while the history is
    // unchanged.
    const int i = back_index();
    return i < 0 ? 0 : static_cast<NodeId>(pages[i]);
}

void exhist_purge() {
    count = position = 0;
    back_into = 0;
}
int exhist_count() { return count; }
int exhist_position() { return position; }

void exhist_note_page(NodeId page, uint16_t flags) {
    bool back = (flags & EXJ_PAGE_FLAG) != 0;
    // After a back move into Framework F, the page P that F enters inside itself is taken as part
    // of the move and not recorded.
    if (!back && back_into && page != back_into && nd_is_ancestor(page, back_into)) back = true;
    // Any other page ends the back move, so the next page entered is recorded again; a nested
    // Framework carries it on to its own first page.
    back_into = back && nd_type(page) == ND_FRAMEWORK ? page : 0;
    // Must precede the refresh below, which reads the list. The result is ignored, so the events
    // are marked even when nothing was added.
    exhist_add(page, back);
    exk_services().mark_event(EXTRIG_EV_PAGE, page);
    exk_services().mark_event(EXTRIG_EV_FUNCTION, static_cast<uint16_t>(PAGE_HISTORY_ID));
    exk_services().mark_event(EXTRIG_EV_FUNCTION, static_cast<uint16_t>(PAGE_HISTORY_TITLE));
    exhsd_refresh_recent();
}

int exhist_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        nd_set_untitled_namer(hlk_get_type_name);
        register_rows();
        return 0;
    case EX_MSG_BEGIN:
        std::memset(pages, 0, sizeof pages);
        count = position = 0;
        back_into = 0;
        // Reserved before the block is filled, because the block carries the record's number.
        record = exrec_new_record();
        m->block_size = EXHIST_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        return record == 0 ? EX_ERR_NO_MEMORY : 0;
    case EX_MSG_RESTORE:
        if (m->block_size != EXHIST_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        back_into = 0;
        return restore(m->block);
    case EX_MSG_SAVE: {
        if (m->block && m->block_size >= EXHIST_BLOCK_SIZE) fill_block(m->block);
        // Without a record the save still succeeds, with only the block written.
        return record == 0 ? 0 : write_array();
    }
    case EX_MSG_END:
        if (record) exrec_release(record);
        record = 0;
        return 0;
    case EX_MSG_DISCARD:
        // Discarding deletes the record, where the end message releases it; neither clears the
        // pages in memory, which a begin does.
        exrun_delete_record(record);
        record = 0;
        return 0;
    default: return 0;
    }
}
