#include "engine/extrig.h"

#include "base/bytes.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extask.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/varstore.h"
#include "platform/platform.h"
#include "store/lib.h"
#include "store/nd.h"

#include <cstring>
#include <vector>

namespace {

// Field offsets of a trigger record.
constexpr int32_t AT_SIZE = 0, AT_KIND = 2, AT_SOURCE = 6, AT_PROPERTY = 10, AT_FLAGS = 12, AT_VALUE = 14,
                  AT_ICON = 36, AT_PERIOD = 40, AT_MASK = 44, AT_DEPENDENCIES = 48;
// The block grows in steps of this many bytes, and an event is signalled with at least
// this much room to spare, so that handlers rarely make it grow in the middle of a walk.
constexpr int32_t GROWTH = 480;
constexpr int32_t SPARE = 240;
constexpr uint16_t OWN_FLAGS = 0x000F;
// A key event of this id also reaches the dependencies on this one, which stands for any key.
constexpr uint32_t KEY_EVENT_ID = 0x10011;
constexpr uint32_t ANY_KEY_ID = 0x1005F;

// In memory a record's cached value is a Value as the program holds it (it may own a
// block); written records carry its stored form, which is never read back as a value.
static_assert(sizeof(Value) <= VALUE_STORED_SIZE, "a value fits its field of the record");

struct Triggers {
    std::vector<uint8_t> block;  // its size is the capacity
    int32_t used = 0;            // up to and with the end record
    uint16_t record = 0;
    bool compaction_needed = false;
    int walks = 0;
    // While triggers are evaluated for their changes, no record past this offset is
    // pending: marking a record raises it, so that the evaluation ends at the last one.
    int32_t pending_limit = -1;
};
Triggers state;

namespace {
void reset_process_state() {
    state = {};
    extrig_watched_events = 0;
    extrig_pass_due = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

constexpr ExtrigHandler program_handlers[8] = {nullptr, nullptr, nullptr, exdisp_on_trigger,
                                               nullptr, nullptr, nullptr, nullptr};
ExtrigHandler handlers[8] = {nullptr, nullptr, nullptr, exdisp_on_trigger, nullptr, nullptr, nullptr, nullptr};

// --- fields --------------------------------------------------------------------------------
uint8_t* at(int32_t offset) { return state.block.data() + offset; }
int16_t size_of(int32_t t) { return static_cast<int16_t>(get_le16(at(t) + AT_SIZE)); }
int32_t kind_of(int32_t t) { return static_cast<int32_t>(get_le32(at(t) + AT_KIND)); }
NodeId source_of(int32_t t) { return get_le32(at(t) + AT_SOURCE); }
int16_t property_of(int32_t t) { return static_cast<int16_t>(get_le16(at(t) + AT_PROPERTY)); }
uint16_t flags_of(int32_t t) { return get_le16(at(t) + AT_FLAGS); }
void set_flags(int32_t t, uint16_t flags) { put_le16(at(t) + AT_FLAGS, flags); }
NodeId icon_of(int32_t t) { return get_le32(at(t) + AT_ICON); }
uint32_t mask_of(int32_t t) { return get_le32(at(t) + AT_MASK); }
int32_t dependency_count(int32_t t) { return (size_of(t) - AT_DEPENDENCIES) / static_cast<int32_t>(EXTRIG_DEPENDENCY_SIZE); }
int16_t dependency_kind(int32_t t, int32_t n) {
    return static_cast<int16_t>(get_le16(at(t) + AT_DEPENDENCIES + EXTRIG_DEPENDENCY_SIZE * n));
}
uint32_t dependency_id(int32_t t, int32_t n) { return get_le32(at(t) + AT_DEPENDENCIES + EXTRIG_DEPENDENCY_SIZE * n + 2); }
void set_dependency_id(int32_t t, int32_t n, uint32_t id) {
    put_le32(at(t) + AT_DEPENDENCIES + EXTRIG_DEPENDENCY_SIZE * n + 2, id);
}
Value cached_of(int32_t t) {
    Value v;
    std::memcpy(&v, at(t) + AT_VALUE, sizeof v);
    return v;
}
void set_cached_value(int32_t t, const Value& v) {
    std::memset(at(t) + AT_VALUE, 0, VALUE_STORED_SIZE);
    std::memcpy(at(t) + AT_VALUE, &v, sizeof v);
}
bool is_live(int32_t t) { return kind_of(t) >= EXTRIG_RESPONSE && kind_of(t) <= EXTRIG_VIDEO; }
uint32_t bit(int event) { return event >= 0 && event < 32 ? 1u << event : 0; }

// Icon ids of these event kinds are node numbers in the list and take the icon's world.
bool names_an_icon(int16_t kind) {
    switch (kind) {
    case EXTRIG_EV_COMPLETED:
    case EXTRIG_EV_MOTION:
    case EXTRIG_EV_DISPLAY:
    case EXTRIG_EV_ENTRY_TEXT:
    case EXTRIG_EV_NOTIFY:
    case EXTRIG_EV_MOVIE_STEP:
    case EXTRIG_EV_MEDIA: return true;
    default: return false;
    }
}

// --- walks ---------------------------------------------------------------------------------
// Calls visit with the offset of every record in front of the end record as it stood when
// the walk began, until visit answers false: records that handlers add meanwhile are not
// visited. Records keep their offsets during a walk (compaction waits for its end), but
// the block may move, so records are reached by offset again after each call.
template <class Visit> void walk_while(Visit visit) {
    const int32_t end = state.used - EXTRIG_RECORD_HEAD;
    ++state.walks;
    for (int32_t t = 0; t < end;) {
        const int16_t size = size_of(t);
        if (size < EXTRIG_RECORD_HEAD || !visit(t)) break;
        t += size;
    }
    --state.walks;
}

template <class Visit> void walk(Visit visit) {
    walk_while([&](int32_t t) {
        visit(t);
        return true;
    });
}

void mark_pending(int32_t t) {
    set_flags(t, static_cast<uint16_t>(flags_of(t) | EXTRIG_PENDING));
    if (t > state.pending_limit) state.pending_limit = t;
}

int32_t find(NodeId icon, int16_t property) {
    int32_t found = -1;
    walk([&](int32_t t) {
        if (found < 0 && is_live(t) && icon_of(t) == icon && property_of(t) == property) found = t;
    });
    return found;
}

void rebuild_mask() {
    uint32_t mask = 0;
    walk([&](int32_t t) {
        if (is_live(t)) mask |= mask_of(t);
    });
    extrig_watched_events = mask;
}

// Drops the free records; the end record stays last.
void compact() {
    if (state.walks != 0 || state.block.empty()) return;
    int32_t to = 0;
    for (int32_t from = 0; from < state.used;) {
        const int16_t size = size_of(from);
        if (size < EXTRIG_RECORD_HEAD) break;
        if (kind_of(from) != EXTRIG_FREE) {
            if (to != from) std::memmove(at(to), at(from), static_cast<size_t>(size));
            to += size;
        }
        from += size;
    }
    state.used = to;
    state.compaction_needed = false;
}

// Makes the capacity at least `needed` bytes in steps of 480, never beyond 32767.
bool reserve(int32_t needed) {
    if (needed > EXTRIG_BLOCK_LIMIT) return false;
    int32_t capacity = static_cast<int32_t>(state.block.size());
    if (capacity >= needed) return true;
    while (capacity < needed) capacity += GROWTH;
    if (capacity > EXTRIG_BLOCK_LIMIT) capacity = EXTRIG_BLOCK_LIMIT;
    state.block.resize(static_cast<size_t>(capacity), 0);
    return true;
}

void keep_spare() {
    if (state.walks == 0 && state.compaction_needed) compact();
    reserve(state.used + SPARE);
}

bool dependency_matches(int16_t kind, uint32_t id, int event, uint32_t event_id) {
    if (kind != event) return false;
    if (id == event_id || id == 0 || event_id == 0) return true;
    return (event == EXTRIG_EV_KEY_DOWN || event == EXTRIG_EV_KEY) && event_id == KEY_EVENT_ID && id == ANY_KEY_ID;
}

bool matches(int32_t t, int event, uint32_t id) {
    if (!(mask_of(t) & bit(event))) return false;
    for (int32_t n = 0; n < dependency_count(t); ++n)
        if (dependency_matches(dependency_kind(t, n), dependency_id(t, n), event, id)) return true;
    return false;
}

// Whether a live trigger other than `except` names the icon in a notify dependency.
bool notify_named_elsewhere(NodeId icon, int32_t except) {
    bool named = false;
    walk([&](int32_t t) {
        if (named || t == except || !is_live(t) || !(mask_of(t) & bit(EXTRIG_EV_NOTIFY))) return;
        for (int32_t n = 0; n < dependency_count(t); ++n)
            if (dependency_kind(t, n) == EXTRIG_EV_NOTIFY && dependency_id(t, n) == icon) named = true;
    });
    return named;
}

void remove_at(int32_t t) {
    state.compaction_needed = true;
    if (flags_of(t) & EXTRIG_CACHED) {
        Value v = cached_of(t);
        ev_free_value(&v);
    }
    set_cached_value(t, Value{});
    put_le32(at(t) + AT_KIND, EXTRIG_FREE);
    set_flags(t, static_cast<uint16_t>(flags_of(t) & ~(EXTRIG_PENDING | EXTRIG_CACHED)));
    if (!(mask_of(t) & bit(EXTRIG_EV_NOTIFY))) return;
    for (int32_t n = 0; n < dependency_count(t); ++n) {
        const uint32_t icon = dependency_id(t, n);
        if (dependency_kind(t, n) == EXTRIG_EV_NOTIFY && icon != 0 && !notify_named_elsewhere(icon, t))
            exdata_set_notify(icon, false);
    }
}

// Evaluates the trigger at offset t and calls its handler when the value changed.
void evaluate(int32_t t) {
    const uint16_t flags = flags_of(t);
    const int32_t kind = kind_of(t);
    if ((flags & (EXTRIG_RUNNING | EXTRIG_SUSPENDED)) || kind < EXTRIG_RESPONSE || kind > EXTRIG_VIDEO) return;
    const NodeId icon = icon_of(t);
    const int16_t property = property_of(t);
    ++state.walks;
    // Library icons speak for the trigger's icon while its expression runs.
    sv_set_context_icon(icon);
    Value value;
    exeval_evaluate(source_of(t), static_cast<uint16_t>(property), &value);
    sv_set_context_icon(0);
    if (flags & EXTRIG_TRUTH) ev_get_truth(&value);
    if (!is_live(t)) {
        ev_free_value(&value);
    } else {
        const Value cached = cached_of(t);
        if ((flags_of(t) & EXTRIG_CACHED) && ev_test_equal(&value, &cached)) {
            ev_free_value(&value);
        } else {
            set_flags(t, static_cast<uint16_t>(flags_of(t) | EXTRIG_RUNNING));
            if (ExtrigHandler handler = handlers[kind]) handler(icon, property, &value);
            set_flags(t, static_cast<uint16_t>(flags_of(t) & ~EXTRIG_RUNNING));
            if (is_live(t)) {
                if (flags_of(t) & EXTRIG_CACHED) {
                    Value old = cached_of(t);
                    ev_free_value(&old);
                }
                set_cached_value(t, value);
                set_flags(t, static_cast<uint16_t>(flags_of(t) | EXTRIG_CACHED));
            } else {
                ev_free_value(&value);
            }
        }
    }
    --state.walks;
}

// The record's dependency ids as the running piece knows them: a library's variables
// become the piece's, icon numbers take the icon's world, and the icons that a notify
// dependency names get their notify flag.
void rewrite_dependencies(int32_t t, NodeId icon, NodeId source) {
    const bool library = nd_world_of(source) != nd_world_of(icon);
    for (int32_t n = 0; n < dependency_count(t); ++n) {
        const int16_t kind = dependency_kind(t, n);
        const uint32_t id = dependency_id(t, n);
        if (id == 0) continue;
        if (kind == EXTRIG_EV_VARIABLE && library) {
            set_dependency_id(t, n, exvar_map_id(source, icon, static_cast<uint16_t>(id)));
        } else if (names_an_icon(kind)) {
            const NodeId named = nd_id(nd_world_of(icon), static_cast<uint16_t>(id));
            set_dependency_id(t, n, named);
            if (kind == EXTRIG_EV_NOTIFY) exdata_set_notify(named, true);
        }
    }
}

// The dependency list of the source's property, checked: its bytes, or false.
bool dependency_list(NodeId source, int16_t property, std::vector<uint8_t>* out) {
    if (property < 0) return false;
    const uint16_t tag = static_cast<uint16_t>(property + EXTRIG_LIST_OFFSET);
    uint16_t length = 0;
    const uint8_t* list = nd_group_item_find(source, tag, &length);
    if (!list) return false;
    const bool whole = length >= EXTRIG_LIST_HEAD && (length - EXTRIG_LIST_HEAD) % EXTRIG_DEPENDENCY_SIZE == 0;
    if (whole) out->assign(list, list + length);
    nd_group_item_release(source, tag, 0, list);
    return whole;
}

void free_block() {
    walk([](int32_t t) {
        if (is_live(t) && (flags_of(t) & EXTRIG_CACHED)) {
            Value v = cached_of(t);
            ev_free_value(&v);
        }
    });
    state.block.clear();
    state.used = 0;
    extrig_watched_events = 0;
    extrig_pass_due = false;
    state.compaction_needed = false;
}

void put_end(int32_t t) {
    std::memset(at(t), 0, EXTRIG_RECORD_HEAD);
    put_le16(at(t) + AT_SIZE, EXTRIG_RECORD_HEAD);
    put_le32(at(t) + AT_KIND, EXTRIG_END);
}

void put_saved_block(uint8_t* block) {
    std::memset(block, 0, EXTRIG_BLOCK_SIZE);
    const TriggerBlock saved{state.record, static_cast<int16_t>(state.used), static_cast<uint16_t>(state.block.size()),
                             extrig_watched_events};
    EXTRIG_BLOCK_LAYOUT.encode(saved, block);
}

// The used bytes as they are written: cached values in their stored form.
std::vector<uint8_t> stored_bytes() {
    std::vector<uint8_t> bytes(state.block.begin(), state.block.begin() + state.used);
    for (int32_t t = 0; t + EXTRIG_RECORD_HEAD <= state.used; t += size_of(t)) {
        Value v;
        std::memcpy(&v, &bytes[static_cast<size_t>(t) + AT_VALUE], sizeof v);
        if (!(get_le16(&bytes[static_cast<size_t>(t) + AT_FLAGS]) & EXTRIG_CACHED)) v = Value{};
        ev_store_value(&v, &bytes[static_cast<size_t>(t) + AT_VALUE]);
    }
    return bytes;
}

// A restored block holds whole records back to back up to an end record of 48 bytes that
// closes the used size.
bool well_formed(const std::vector<uint8_t>& bytes, int32_t used) {
    if (used < EXTRIG_RECORD_HEAD || used > static_cast<int32_t>(bytes.size())) return false;
    for (int32_t t = 0; t + EXTRIG_RECORD_HEAD <= used;) {
        const int32_t size = static_cast<int16_t>(get_le16(&bytes[t]));
        const int32_t kind = static_cast<int32_t>(get_le32(&bytes[static_cast<size_t>(t) + AT_KIND]));
        if (size < EXTRIG_RECORD_HEAD || (size - EXTRIG_RECORD_HEAD) % EXTRIG_DEPENDENCY_SIZE != 0 || t + size > used) return false;
        if (kind == EXTRIG_END) return size == EXTRIG_RECORD_HEAD && t + size == used;
        if (kind < EXTRIG_FREE || kind > EXTRIG_VIDEO) return false;
        t += size;
    }
    return false;
}

int begin(ModuleMessage* m) {
    free_block();
    state.block.assign(GROWTH, 0);
    put_end(0);
    state.used = EXTRIG_RECORD_HEAD;
    state.record = exrec_new_record();
    m->block_size = EXTRIG_BLOCK_SIZE;
    if (m->block) put_saved_block(m->block);
    if (state.record == 0) return EX_ERR_NO_MEMORY;
    return exrun_write_record(state.record, state.block.data(), static_cast<uint32_t>(state.used));
}

int restore(ModuleMessage* m) {
    if (m->block_size != EXTRIG_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
    free_block();
    TriggerBlock saved{};
    EXTRIG_BLOCK_LAYOUT.decode(m->block, saved);
    state.record = saved.record;
    const int32_t used = saved.used;
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(state.record, &bytes)) return EX_ERR_NO_MEMORY;
    if (!well_formed(bytes, used)) return EX_ERR_DAMAGED;
    state.block = std::move(bytes);
    state.used = used;
    extrig_watched_events = saved.mask;
    // No value is cached: every trigger calls its handler once its first dependency fires.
    for (int32_t t = 0; t < state.used; t += size_of(t)) {
        set_cached_value(t, Value{});
        set_flags(t, static_cast<uint16_t>(flags_of(t) & ~(EXTRIG_CACHED | EXTRIG_PENDING | EXTRIG_RUNNING)));
    }
    extrig_pass_due = true;
    state.compaction_needed = false;
    return 0;
}

int save(ModuleMessage* m) {
    if (state.block.empty()) return 0;
    compact();
    if (m->block && m->block_size >= EXTRIG_BLOCK_SIZE) put_saved_block(m->block);
    const std::vector<uint8_t> bytes = stored_bytes();
    return exrun_write_record(state.record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace

ExtrigHandler extrig_set_handler(int32_t kind, ExtrigHandler handler) {
    if (kind < EXTRIG_RESPONSE || kind > EXTRIG_VIDEO) return nullptr;
    ExtrigHandler before = handlers[kind];
    handlers[kind] = handler ? handler : program_handlers[kind];
    return before;
}

int extrig_add(int32_t kind, NodeId icon, int16_t property, uint16_t flags) {
    if (state.block.empty() || kind < EXTRIG_RESPONSE || kind > EXTRIG_VIDEO) return 0;
    const NodeId source = lib_resolve_icon_or_self(icon);
    std::vector<uint8_t> list;
    if (source == 0 || !dependency_list(source, property, &list)) return 0;
    if (find(icon, property) >= 0) return 1;
    if (state.walks == 0 && state.compaction_needed) compact();
    const uint32_t dependencies = static_cast<uint32_t>(list.size()) - EXTRIG_LIST_HEAD;
    const int32_t size = EXTRIG_RECORD_HEAD + static_cast<int32_t>(dependencies);
    if (!reserve(state.used + size)) return 0;
    const int32_t t = state.used - EXTRIG_RECORD_HEAD;
    std::memmove(at(t + size), at(t), EXTRIG_RECORD_HEAD);
    std::memset(at(t), 0, static_cast<size_t>(size));
    put_le16(at(t) + AT_SIZE, static_cast<uint16_t>(size));
    put_le32(at(t) + AT_KIND, static_cast<uint32_t>(kind));
    put_le32(at(t) + AT_SOURCE, source);
    put_le16(at(t) + AT_PROPERTY, static_cast<uint16_t>(property));
    set_flags(t, static_cast<uint16_t>(flags & ~OWN_FLAGS));
    set_cached_value(t, Value{});
    put_le32(at(t) + AT_ICON, icon);
    const int32_t period = static_cast<int32_t>(get_le32(list.data() + 4));
    put_le32(at(t) + AT_PERIOD, static_cast<uint32_t>(period));
    put_le32(at(t) + AT_MASK, get_le32(list.data() + 8));
    std::memcpy(at(t) + AT_DEPENDENCIES, list.data() + EXTRIG_LIST_HEAD, dependencies);
    state.used += size;
    extrig_watched_events |= mask_of(t);
    rewrite_dependencies(t, icon, source);
    if (period > 0) extask_schedule(EXTASK_TRIGGER, static_cast<int32_t>(icon), property, period);
    return 1;
}

void extrig_remove_kind(NodeId icon, int32_t kind) {
    if (state.block.empty()) return;
    walk([&](int32_t t) {
        if (is_live(t) && icon_of(t) == icon && kind_of(t) == kind) remove_at(t);
    });
    rebuild_mask();
}

void extrig_remove_property(NodeId icon, int16_t property) {
    if (state.block.empty()) return;
    walk([&](int32_t t) {
        if (is_live(t) && icon_of(t) == icon && property_of(t) == property) remove_at(t);
    });
    rebuild_mask();
}

void extrig_remove_all() {
    if (state.block.empty()) return;
    walk([](int32_t t) {
        if (is_live(t)) remove_at(t);
    });
    extrig_watched_events = 0;
}

namespace {

// The walk of extrig_mark apart from its first test, so that a change no trigger watches
// (a Calc icon's variable) costs that test alone, without the walk's set-up.
[[gnu::noinline]] void mark_watched(int event, uint32_t id) {
    if (event == EXTRIG_EV_VARIABLE) {
        exvar_mark_changed(static_cast<uint16_t>(id));
    } else {
        walk([&](int32_t t) {
            if (is_live(t) && matches(t, event, id)) mark_pending(t);
        });
    }
    extrig_pass_due = true;
}

} // namespace

void extrig_signal_watched(int event, uint32_t id) {
    keep_spare();
    walk([&](int32_t t) {
        if (is_live(t) && matches(t, event, id)) evaluate(t);
    });
}

void extrig_mark(int event, uint32_t id) {
    if (extrig_watched_events & bit(event)) mark_watched(event, id);
}

void extrig_pass() {
    if (state.walks == 0) keep_spare();
    extrig_pass_due = false;
    // Without changed variables the pending records are not known: every record is looked at.
    int32_t last = state.used;
    if (exvar_any_changed()) {
        last = -1;
        size_t bytes = 0;
        const uint8_t* changed = exvar_changed_bits(&bytes);
        walk([&](int32_t t) {
            if (!is_live(t)) return;
            if (!(flags_of(t) & EXTRIG_PENDING)) {
                for (int32_t n = 0; n < dependency_count(t); ++n) {
                    if (dependency_kind(t, n) != EXTRIG_EV_VARIABLE) continue;
                    const uint32_t id = dependency_id(t, n);
                    const auto low = static_cast<uint16_t>(id);
                    if (id == 0 || (low / 8u < bytes && (changed[low / 8u] >> (low % 8u) & 1))) {
                        set_flags(t, static_cast<uint16_t>(flags_of(t) | EXTRIG_PENDING));
                        break;
                    }
                }
            }
            if (flags_of(t) & EXTRIG_PENDING) last = t;
        });
        exvar_clear_changed();
        if (last < 0) return;
    }
    // Records past the last pending one are passed over unless a handler marks one of them
    // meanwhile; an evaluation inside a handler's own processing only raises the limit.
    if (last > state.pending_limit) state.pending_limit = last;
    walk_while([](int32_t t) {
        if (t > state.pending_limit) return false;
        if (is_live(t) && (flags_of(t) & EXTRIG_PENDING)) {
            set_flags(t, static_cast<uint16_t>(flags_of(t) & ~EXTRIG_PENDING));
            evaluate(t);
        }
        return true;
    });
    if (state.walks == 0) state.pending_limit = -1;
}

int extrig_evaluate_now(int32_t icon, int32_t property) {
    const int32_t t = find(static_cast<NodeId>(icon), static_cast<int16_t>(property));
    if (t < 0) return 0;
    evaluate(t);
    return 1;
}

int extrig_get_cached(NodeId icon, int16_t property, Value* out) {
    ev_init_value(out);
    const int32_t t = find(icon, property);
    if (t < 0 || !(flags_of(t) & EXTRIG_CACHED)) return 0;
    const Value cached = cached_of(t);
    return ev_copy_value(out, &cached) == 0 ? 1 : 0;
}

int extrig_set_cached(NodeId icon, int16_t property, const Value* value) {
    const int32_t t = find(icon, property);
    if (t < 0) return 0;
    Value copy;
    if (ev_copy_value(&copy, value) != 0) return 0;
    if (flags_of(t) & EXTRIG_CACHED) {
        Value old = cached_of(t);
        ev_free_value(&old);
    }
    set_cached_value(t, copy);
    set_flags(t, static_cast<uint16_t>(flags_of(t) | EXTRIG_CACHED));
    return 1;
}

uint16_t extrig_get_flags(NodeId icon, int16_t property) {
    const int32_t t = find(icon, property);
    return t < 0 ? 0 : flags_of(t);
}

void extrig_set_flags(NodeId icon, int16_t property, uint16_t flags) {
    const int32_t t = find(icon, property);
    if (t >= 0) set_flags(t, static_cast<uint16_t>((flags_of(t) & OWN_FLAGS) | (flags & ~OWN_FLAGS)));
}

void extrig_set_pending(NodeId icon, int16_t property) {
    const int32_t t = find(icon, property);
    if (t < 0) return;
    mark_pending(t);
    extrig_pass_due = true;
}

int extrig_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        // Changes of variables and entry texts are reported here from now on.
        exvar_set_change_hook(extrig_mark);
        return 0;
    case EX_MSG_BEGIN: return begin(m);
    case EX_MSG_RESTORE: return restore(m);
    case EX_MSG_SAVE: return save(m);
    case EX_MSG_END:
        extrig_remove_all();
        free_block();
        if (state.record) exrec_release(state.record);
        state.record = 0;
        return 0;
    case EX_MSG_DISCARD:
        free_block();
        exrun_delete_record(state.record);
        state.record = 0;
        return 0;
    default: return 0;
    }
}

int extrig_count() {
    int count = 0;
    if (!state.block.empty())
        walk([&](int32_t t) {
            if (is_live(t)) ++count;
        });
    return count;
}

int32_t extrig_used() { return state.used; }
int32_t extrig_capacity() { return static_cast<int32_t>(state.block.size()); }
uint32_t extrig_global_mask() { return extrig_watched_events; }
