// What the display-object sources share: walking a locked record list by offsets, and the
// index of a group's members' areas (dob_index.cpp), which lets the screen update's passes
// over the group's nested list leave out the shapes they would not change.
#pragma once

#include "base/bytes.h"
#include "base/dml.h"
#include "platform/win.h"

#include <cstdint>
#include <vector>

// Records of a locked list are reached by offsets, so that records appended by a handler
// (which may move the block) do not leave a walk with stale addresses.
[[gnu::always_inline]] inline bool dob_record_at(const RecordList* list, uint32_t offset) {
    return list->ptr && offset >= 2 && offset + DML_HEADER + 2 <= list->used &&
           get_le16(list->ptr + offset) >= DML_HEADER && offset + get_le16(list->ptr + offset) + 2 <= list->used;
}

inline uint32_t dob_next_offset(const RecordList* list, uint32_t offset) {
    return offset + get_le16(list->ptr + offset) + 2;
}

// 0 when the record is the first.
inline uint32_t dob_prev_offset(const RecordList* list, uint32_t offset) {
    if (offset <= 2) return 0;
    uint32_t size = get_le16(list->ptr + offset - 2);
    return size && offset >= size + 2 + 2 ? offset - 2 - size : 0;
}

inline uint32_t dob_last_offset(const RecordList* list) {
    uint8_t* last = dml_last(list);
    return last ? static_cast<uint32_t>(last - list->ptr) : 0;
}

// Whether two rects have a non-empty intersection.
inline bool dob_rects_meet(const win::RECT& a, const win::RECT& b) {
    return (a.left > b.left ? a.left : b.left) < (a.right < b.right ? a.right : b.right) &&
           (a.top > b.top ? a.top : b.top) < (a.bottom < b.bottom ? a.bottom : b.bottom);
}

// --- the index of a group's members --------------------------------------------------------
// A plain shape is a line, rectangle or oval that is drawn, not erased, and has no pending
// areas (redraw, erase and third lists empty): a pass leaves it as it is unless it draws it,
// which the update pass does only where its rect meets the region. The index holds every
// member's offset and serial, each plain shape's rect in a grid, and the other members.

struct DobIndex;

// Gives the list an index when it has none (a group does, for its nested list), and has
// the record lists report their changes to the indexes.
void dob_index_track(const RecordList* list);
// Whether the message, sent to a line, rectangle or oval, can change what the index holds of
// it: its rect, flags or lists.
bool dob_index_changing_message(int16_t message);
// The list's index, if it has one, is made again before it is next used.
void dob_index_changed(const RecordList* list);

// The records a pass visits, forward (first to last) or backward. Over a list with an
// index, brought up to date first: the members that are not plain shapes, the plain shapes
// whose rects meet the bounds given by `meet` (forward walks only; none until then), and
// the records appended since. After a change the walk did not make itself (the list's
// records moved, a message that changes shapes went to the members, a record not found
// where the index had it), and over a list without an index: every record. The caller
// keeps the list locked during the walk.
class DobVisits {
  public:
    DobVisits(RecordList* list, bool forward);
    ~DobVisits();
    DobVisits(const DobVisits&) = delete;
    DobVisits& operator=(const DobVisits&) = delete;
    // Whether the walk leaves records out.
    bool indexed() const { return index_ != nullptr && !every_; }
    // The first record; 0 when there is none.
    uint32_t first();
    // The record after `here`, the one visited last, in the walk's direction; 0 at the end.
    uint32_t next(uint32_t here);
    // The plain shapes visited after `here` are those whose rects meet the bounds (none: no
    // plain shape).
    void meet(const win::RECT* bounds, uint32_t here);
    // After the record at `here` was visited: when it is a member whose state the index no
    // longer describes, the index is made again before it is next used.
    void visited(uint32_t here);
    // From here on, every record is visited.
    void visit_every() { every_ = true; }

  private:
    bool current();
    uint32_t step(uint32_t here) const;
    uint32_t checked(uint32_t member, uint32_t here);
    RecordList* list_;
    DobIndex* index_;
    bool forward_;
    bool every_;
    uint32_t changes_ = 0;
    std::vector<uint32_t> order_;  // member numbers still to come, in the walk's direction
    size_t pos_ = 0;
};
