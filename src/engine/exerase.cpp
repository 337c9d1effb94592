/*
 * Decides which entry serials go when a container is erased to a level, and hands them on as
 * ranges. Each container has a mask of levels that still show something and a list of packed
 * serial and option entries, both kept through the exbr functions. Finishing children and added
 * entries set mask bits; exerase_level reads them, then erases either one open range or, through
 * erase_general, ranges that step round what must stay. The serial ranges erased here all pass
 * through erase_range, which also records them, so later passes can skip serials already gone.
 */
#include "engine/exerase.h"

#include "base/bytes.h"
#include "engine/exbr.h"
#include "engine/exj.h"
#include "engine/exk.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exdata.h"
#include "engine/exseq.h"
#include "engine/exwind.h"

#include <algorithm>
#include <vector>

namespace {

// Default hooks that answer no icon, so that media always points at a table and its users need no
// null test.
NodeId no_media() { return 0; }
void no_stop() {}
const ExeraseMedia no_media_hooks = {no_media, no_stop, no_media, no_stop};
const ExeraseMedia* media = &no_media_hooks;

// Bounds the walks along siblings and parents, so that a looping chain of links still ends.
constexpr int32_t CHILD_LIMIT = 0x10000;

// The serial of an erase-list entry and its option.
int entry_serial(uint16_t entry) { return entry >> 2; }
// The option takes the low two bits and the serial the rest: entry 30 is serial 7 with option 2.
int entry_option(uint16_t entry) { return entry & 3; }

// Every child of a container in all its lists (the paths, responses or pages, and a
// Framework's entry and exit panes).
template <class F> void each_child(NodeId container, F f) {
    for (int list = 2; list <= 4; ++list) {
        int32_t guard = 0;
        for (NodeId c = nd_first_child_in_list(container, list); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c);
    }
}

// Levels 0..n, and the bits above them.
int bits_up_to(int n) { return n >= 7 ? 0xFF : (2 << n) - 1; }

// The end of an erased range that starts at v: just below the smallest kept serial not
// below v, or 0 (every serial from v on) when none is kept there.
int range_end(int v, const std::vector<int>& kept) {
    // With v = 5 and kept {3, 9, 12} the answer is 8. A kept serial equal to v gives v - 1, a
    // reversed range that erase_range ignores.
    int end = 0;
    for (int k : kept)
        if (k >= v && (end == 0 || k - 1 < end)) end = k - 1;
    return end;
}

// A high of 0 leaves the range open at the top, so it is exempt from the test for a reversed
// range.
void erase_range(int low, int high) {
    if (high != 0 && high < low) return;
    exobj_erase_serials(low, high);
    exseq_add_range(static_cast<int16_t>(low), static_cast<int16_t>(high));
}

void without_transition() { exwind_set_no_transition(); }

// Stops media whose icon lies under the container when the level reaches the option of
// the container's child that holds it.
void stop_media(NodeId container, int level) {
    if (const NodeId s = media->sound_icon()) {
        const NodeId child = exerase_child_toward(container, s);
        if (child && level >= exerase_option(child)) media->stop_sound();
    }
    if (const NodeId v = media->video_icon()) {
        const NodeId child = exerase_child_toward(container, v);
        if (child && level >= exerase_option(child)) media->stop_video();
    }
}

// Sorts the serials of live children and of list entries into those to erase and those to keep.
// The new mask is built only from what is kept, so levels that no longer show anything drop out of
// it.
void erase_general(NodeId container, int level, int* new_mask) {
    std::vector<int> erase, keep;
    each_child(container, [&](NodeId c) {
        const int s = exseq_live_serial(c);
        if (s == 0) return;
        const int k = exerase_option(c);
        if (k > level) {
            keep.push_back(s);
            *new_mask |= 1 << k;
        } else {
            erase.push_back(s);
        }
    });
    std::vector<uint16_t> kept_entries;
    for (uint16_t e : exbr_erase_list_of(container)) {
        const int v = entry_serial(e), k = entry_option(e);
        // An entry whose serial is already recorded as erased joins neither group and so falls out
        // of the rewritten list.
        if (exseq_is_recorded(v)) continue;
        if (k > level) {
            keep.push_back(v);
            *new_mask |= 1 << k;
            kept_entries.push_back(e);
        } else {
            erase.push_back(v);
        }
    }
    std::sort(erase.begin(), erase.end());
    // A Framework keeps its page transition for the erase; any other container erases
    // without one.
    if (!erase.empty() && nd_type(container) != ND_FRAMEWORK) without_transition();
    // Ascending order lets one range take in later serials: erasing {4, 6, 9} with 8 kept gives 4
    // to 7, skips 6 as recorded, then erases from 9 on.
    for (int v : erase) {
        if (exseq_is_recorded(v)) continue;
        erase_range(v, range_end(v, keep));
    }
    exbr_replace_erase_list_of(container, kept_entries);
}

struct ObjectName {
    NodeId icon;
    int16_t kind;
};

} // namespace

const ExeraseMedia* exerase_set_media(const ExeraseMedia* m) {
    const ExeraseMedia* before = media;
    // Only the pointer is stored, so the table must outlive its use here.
    media = m ? m : &no_media_hooks;
    return before;
}

int exerase_option(NodeId icon) { return exj_erase_option(icon); }

bool exerase_has_displays(NodeId icon) {
    const int s = exseq_live_serial(icon);
    return s != 0 && s < exseq_counter();
}

void exerase_child_finished(NodeId container, NodeId child) {
    if (!exerase_has_displays(child)) {
        exdata_set_serial(child, 0);
        return;
    }
    exerase_note_level(container, exerase_option(child));
}

void exerase_note_level(NodeId container, int option) { exbr_add_erase_level(container, option); }

void exerase_level(NodeId container, int level) {
    // Comes before the mask test, so media stops even when no displays are noted at this level.
    stop_media(container, level);
    const int mask = exbr_get_erase_mask(container);
    if (mask & bits_up_to(level)) {
        const int16_t s = exseq_live_serial(container);
        int new_mask = 0;
        // The quick way: with nothing noted above the level, all serials after the container's own
        // can go at once. At level 1 the bits are 3, so mask 2 passes, while mask 6 has level 2 to
        // keep and needs erase_general.
        if ((mask & ~bits_up_to(level)) == 0 && !exbr_get_flag(container, EXBR_CALLED) && s != 0) {
            without_transition();
            erase_range(s + 1, 0);
        } else {
            erase_general(container, level, &new_mask);
        }
        exbr_set_erase_mask(container, new_mask);
    }
    // From level 2 up the container starts afresh: mask and list are emptied whatever
    // erase_general kept in them.
    if (level >= 2) {
        exbr_set_erase_mask(container, 0);
        exbr_replace_erase_list_of(container, {});
    }
}

void exerase_add_entry(NodeId container, int serial, int option) {
    if (serial <= 0 || serial > EXSEQ_LAST + 1) return;
    const uint16_t entry = static_cast<uint16_t>(serial * 4 + (option & 3));
    std::vector<uint16_t> list = exbr_erase_list_of(container);
    // The mask's bit says that the entry still shows something, so that no erase of a
    // lower level takes the quick way over it.
    exerase_note_level(container, option & 3);
    // Only an equal pair of serial and option counts as a duplicate; the same serial with another
    // option gets its own entry.
    if (std::find(list.begin(), list.end(), entry) != list.end()) return;
    list.push_back(entry);
    exbr_replace_erase_list_of(container, list);
}

void exerase_into(NodeId container, NodeId icon) {
    const int s = exseq_live_serial(icon);
    if (s == 0) return;
    int option = exerase_option(icon);
    // Displays go no later than the child holding them: an icon of option 3 inside a child of
    // option 1 is recorded with 1. Outside the container the icon's own option stands.
    if (const NodeId child = exerase_child_toward(container, icon)) option = std::min(option, exerase_option(child));
    exerase_add_entry(container, s, option);
}

NodeId exerase_child_toward(NodeId container, NodeId icon) {
    if (container == 0 || icon == container) return 0;
    int32_t guard = 0;
    for (NodeId x = icon; x && guard < CHILD_LIMIT; x = nd_parent(x), ++guard)
        if (nd_parent(x) == container) return x;
    return 0;
}

NodeId exerase_enclosing() {
    if (const NodeId e = nd_enclosing_compound(exk_sv_icon())) return e;
    // Searched from the newest frame outward. Here the frame's current icon may itself be the
    // answer, whereas the system-variable icon above is only asked for what encloses it.
    const std::vector<CallFrame>& frames = exj_frames();
    for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
        const NodeId x = static_cast<NodeId>(f->registers.current);
        if (nd_is_compound(x)) return x;
        if (const NodeId e = nd_enclosing_compound(x)) return e;
    }
    return 0;
}

void exerase_rematched(NodeId response) {
    const NodeId e = exerase_enclosing();
    if (e == 0 || nd_type(e) == ND_FRAMEWORK) return;
    std::vector<uint16_t> list = exbr_erase_list_of(e);
    if (list.empty()) return;
    int v = 0;
    int32_t guard = 0;
    // The highest live serial among the response's children stands for its earlier displays.
    for (NodeId c = nd_first_child(response); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard)
        v = std::max<int>(v, exseq_live_serial(c));
    if (v == 0) return;
    // Only an entry recorded with option 1 is looked for; under another option the displays stay.
    const uint16_t entry = static_cast<uint16_t>(v * 4 + 1);
    auto at = std::find(list.begin(), list.end(), entry);
    if (at == list.end()) return;
    list.erase(at);
    std::vector<int> kept;
    for (uint16_t other : list)
        if (!exseq_is_recorded(entry_serial(other))) kept.push_back(entry_serial(other));
    each_child(e, [&](NodeId c) {
        if (const int s = exseq_live_serial(c)) kept.push_back(s);
    });
    without_transition();
    // The search starts at v + 1 because v itself may still be in kept, as a child's live serial
    // or under another option. With v = 10 and kept {10, 14} this erases 10 to 13; starting at 10
    // would end at 9 and erase nothing.
    erase_range(v, range_end(v + 1, kept));
    exbr_replace_erase_list_of(e, list);
}

void exerase_all_but(NodeId erase_icon, const uint8_t* list, int count, int erase) {
    struct Walk {
        const uint8_t* list;
        int count;
        int world;
        std::vector<ObjectName> others;
    } w{list, list ? count : 0, nd_world_of(erase_icon), {}};
    // The Erase icon's transition: the first byte of its variable part.
    exwind_set_transition(nd_property(erase_icon, nd_selector(4, 0, 0, 1)), erase_icon, EXWIND_LAYERS_DISPLAY);
    // The walk only names the objects; they are erased or hidden outside it.
    exobj_walk(
        [](uint8_t* object, void* data) {
            auto* w = static_cast<Walk*>(data);
            const NodeId icon = exobj_icon(object);
            const int16_t kind = exobj_kind(object);
            for (int i = 0; i < w->count; ++i) {
                const uint8_t* entry = w->list + 4 * i;
                // Icon and kind must both match, so another kind of object of a listed icon still
                // goes.
                if (nd_id(w->world, get_le16(entry)) == icon && static_cast<int16_t>(get_le16(entry + 2)) == kind)
                    return 1;
            }
            w->others.push_back({icon, kind});
            return 1;
        },
        &w, nullptr, nullptr);
    for (const ObjectName& o : w.others) {
        // Menus are removed in either mode, even when the other objects are only hidden.
        if (o.kind == EXOBJ_KIND_MENU) exmenu_remove_menu(o.icon);
        else if (erase) exobj_erase(o.icon, o.kind);
        else exobj_hide(o.icon, o.kind);
    }
}

void exerase_stop_media_of(NodeId icon) {
    if (icon == 0) return;
    // Erase options play no part here, unlike in stop_media: being under the icon is enough.
    if (const NodeId s = media->sound_icon(); s && nd_is_ancestor(s, icon)) media->stop_sound();
    if (const NodeId v = media->video_icon(); v && nd_is_ancestor(v, icon)) media->stop_video();
}
