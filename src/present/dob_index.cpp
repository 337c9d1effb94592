// The index of a group's members' areas: for each nested list a group has drawn, every
// member's offset and serial in list order, the plain shapes' rects in a grid of cells and
// the other members, so that a pass over the list finds the records it must visit without
// looking at the rest. The index follows its list through the record lists' change hook
// and the group's messages; records appended at the end are taken in when it is next used.
#include "present/dob_internal.h"

#include "present/dob.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Cells of 64 x 64 pixels, 32 x 32 of them from (-256, -256); a rect beyond them lies in
// the border cells, which keeps every two rects that meet in a common cell.
constexpr int CELL_SHIFT = 6;
constexpr int GRID = 32;
constexpr int GRID_ORIGIN = 4;

int cell(int32_t v) { return std::clamp((v >> CELL_SHIFT) + GRID_ORIGIN, 0, GRID - 1); }

struct Member {
    uint32_t offset;
    int32_t serial;
    bool plain;
    win::RECT rect;  // a plain shape's drawing rect
};

int32_t serial_at(const RecordList* list, uint32_t offset) {
    return static_cast<int32_t>(get_le32(list->ptr + offset + 2));
}

bool is_plain(const uint8_t* object) {
    const uint16_t flags = dob_flags(object);
    return dob_is_shape(object) && (flags & DOB_DRAWN) && !(flags & DOB_ERASED) && !dob_list(object, DOB_REDRAW_AT) &&
           !dob_list(object, DOB_ERASE_AT) && !dob_list(object, DOB_THIRD_AT);
}

Member describe(RecordList* list, uint32_t offset) {
    uint8_t* object = list->ptr + offset;
    Member m{offset, serial_at(list, offset), is_plain(object), {0, 0, 0, 0}};
    if (m.plain) m.rect = dob_shape_draw_rect(object);
    return m;
}

bool same(const Member& a, const Member& b) {
    return a.plain == b.plain && (!a.plain || win::EqualRect(&a.rect, &b.rect));
}

} // namespace

struct DobIndex {
    std::vector<Member> members;
    std::vector<uint32_t> others;              // members that are not plain shapes
    std::vector<std::vector<uint32_t>> cells;  // plain shapes by the cells their rects cover
    uint32_t end = 2;                          // the offset after the last member
    bool stale = true;
    uint32_t changes = 0;  // counts the changes that end a walk's use of the index
    int walks = 0;
    bool dropped = false;  // the list was freed during a walk

    void add(const Member& m) {
        const uint32_t number = static_cast<uint32_t>(members.size());
        members.push_back(m);
        if (!m.plain) {
            others.push_back(number);
            return;
        }
        if (win::IsRectEmpty(&m.rect)) return;
        for (int y = cell(m.rect.top); y <= cell(m.rect.bottom - 1); ++y)
            for (int x = cell(m.rect.left); x <= cell(m.rect.right - 1); ++x) cells[y * GRID + x].push_back(number);
    }

    void rebuild(RecordList* list) {
        members.clear();
        others.clear();
        cells.resize(GRID * GRID);
        for (std::vector<uint32_t>& c : cells) c.clear();
        end = 2;
        stale = false;
        ++changes;
        take_appended(list);
    }

    void take_appended(RecordList* list) {
        for (; dob_record_at(list, end); end = dob_next_offset(list, end)) add(describe(list, end));
    }

    // Made again after a change, else the records appended since taken in.
    void bring_up_to_date(RecordList* list) {
        bool valid = !stale && end + 2 <= list->used;
        if (valid && !members.empty()) {
            const Member& last = members.back();
            valid = dob_record_at(list, last.offset) && serial_at(list, last.offset) == last.serial &&
                    dob_next_offset(list, last.offset) == end;
        }
        if (valid) take_appended(list);
        else rebuild(list);
    }

    // The plain shapes from member `from` on whose rects meet the bounds, in list order.
    void query(const win::RECT& b, uint32_t from, std::vector<uint32_t>* out) const {
        if (win::IsRectEmpty(&b)) return;
        const int x0 = cell(b.left), x1 = cell(b.right - 1), y0 = cell(b.top), y1 = cell(b.bottom - 1);
        size_t listed = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) listed += cells[y * GRID + x].size();
        if (listed >= members.size() - from) {
            // Bounds over most of the list: its members in order are found sooner.
            for (uint32_t m = from; m < members.size(); ++m)
                if (members[m].plain && dob_rects_meet(members[m].rect, b)) out->push_back(m);
            return;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (uint32_t m : cells[y * GRID + x])
                    if (m >= from && dob_rects_meet(members[m].rect, b)) out->push_back(m);
        std::sort(out->begin(), out->end());
        out->erase(std::unique(out->begin(), out->end()), out->end());
    }
};

namespace {

std::unordered_map<MemHandle, DobIndex> indexes;

DobIndex* index_of(const RecordList* list) {
    if (!list->block || indexes.empty()) return nullptr;
    auto it = indexes.find(list->block);
    return it == indexes.end() || it->second.dropped ? nullptr : &it->second;
}

void mark_changed(DobIndex* index) {
    index->stale = true;
    ++index->changes;
}

void on_list_change(MemHandle block, int freed) {
    auto it = indexes.find(block);
    if (it == indexes.end()) return;
    mark_changed(&it->second);
    if (!freed) return;
    if (it->second.walks) it->second.dropped = true;
    else indexes.erase(it);
}

} // namespace

void dob_index_track(const RecordList* list) {
    if (!list->block) return;
    dml_set_change_hook(on_list_change);
    indexes.try_emplace(list->block);
}

bool dob_index_changing_message(int16_t message) {
    switch (message) {
    case DOB_MSG_ADD_REDRAW:
    case DOB_MSG_ADD_ERASE:
    case DOB_MSG_SET_RECT:
    case DOB_MSG_MOVE:
    case DOB_MSG_DELIVER:  // hands on any message
    case DOB_MSG_ERASE:
    case DOB_MSG_SEARCH:  // runs the caller's routine on the object
        return true;
    default:
        return false;
    }
}

void dob_index_changed(const RecordList* list) {
    if (DobIndex* index = index_of(list)) mark_changed(index);
}

// --- walks -----------------------------------------------------------------------------------

DobVisits::DobVisits(RecordList* list, bool forward) : list_(list), index_(index_of(list)), forward_(forward) {
    every_ = index_ == nullptr;
    if (!index_) return;
    index_->bring_up_to_date(list_);
    ++index_->walks;
    changes_ = index_->changes;
    if (forward_) order_ = index_->others;
    else order_.assign(index_->others.rbegin(), index_->others.rend());
}

DobVisits::~DobVisits() {
    if (!index_ || --index_->walks || !index_->dropped) return;
    for (auto it = indexes.begin(); it != indexes.end(); ++it)
        if (&it->second == index_) {
            indexes.erase(it);
            break;
        }
}

// Whether the index still describes the list as the walk began.
bool DobVisits::current() {
    if (!every_ && index_->changes != changes_) every_ = true;
    return !every_;
}

uint32_t DobVisits::step(uint32_t here) const {
    if (here == 0) return forward_ ? 2 : dob_last_offset(list_);
    return forward_ ? dob_next_offset(list_, here) : dob_prev_offset(list_, here);
}

// The member's offset, when the record there is still the member; else every record from
// here on.
uint32_t DobVisits::checked(uint32_t member, uint32_t here) {
    const Member& m = index_->members[member];
    if (dob_record_at(list_, m.offset) && serial_at(list_, m.offset) == m.serial) return m.offset;
    every_ = true;
    index_->stale = true;
    return step(here);
}

uint32_t DobVisits::first() {
    if (!index_ || !current()) return step(0);
    if (forward_) return next(0);
    const uint32_t last = dob_last_offset(list_);
    if (last >= index_->end) return last;
    return order_.empty() ? 0 : checked(order_[0], 0);
}

uint32_t DobVisits::next(uint32_t here) {
    if (!index_ || !current()) return step(here);
    const std::vector<Member>& members = index_->members;
    if (forward_) {
        while (pos_ < order_.size() && members[order_[pos_]].offset <= here) ++pos_;
        if (pos_ < order_.size()) return checked(order_[pos_], here);
        // Then the records appended since the index was brought up to date.
        return here < index_->end ? index_->end : step(here);
    }
    if (here >= index_->end) {
        const uint32_t before = step(here);
        if (before >= index_->end) return before;
    }
    while (pos_ < order_.size() && members[order_[pos_]].offset >= here) ++pos_;
    return pos_ < order_.size() ? checked(order_[pos_], here) : 0;
}

void DobVisits::meet(const win::RECT* bounds, uint32_t here) {
    if (!index_ || !forward_ || !current()) return;
    const std::vector<Member>& members = index_->members;
    const uint32_t from = static_cast<uint32_t>(
        std::upper_bound(members.begin(), members.end(), here, [](uint32_t at, const Member& m) { return at < m.offset; }) -
        members.begin());
    std::vector<uint32_t> shapes;
    if (bounds) index_->query(*bounds, from, &shapes);
    const auto others = std::lower_bound(index_->others.begin(), index_->others.end(), from);
    order_.clear();
    std::merge(others, index_->others.end(), shapes.begin(), shapes.end(), std::back_inserter(order_));
    pos_ = 0;
}

void DobVisits::visited(uint32_t here) {
    if (!index_) return;
    if (!current()) {
        index_->stale = true;
        return;
    }
    if (pos_ >= order_.size() || index_->members[order_[pos_]].offset != here) return;
    if (!dob_record_at(list_, here) || !same(describe(list_, here), index_->members[order_[pos_]])) index_->stale = true;
}
