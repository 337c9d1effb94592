/*
 * Judges user actions against responses and keeps what an Interaction needs to continue
 * afterwards. Callers hand a JudgeEvent to a judging function; walk goes over the candidate
 * responses, matches adapts the event to each one's kind and asks it, and the first decisive
 * answer ends the walk. When the matched response continues, the event is stored under the
 * Interaction's node number, and exjdg_next_match later tests the following siblings against it.
 * The stored events and the key sets of text entry are the module's only lasting state.
 * exjdg_module_proc writes both into one record, so a record must have been made or restored
 * before a save.
 */
#include "engine/exjdg.h"

#include "base/bytes.h"
#include "engine/exbr.h"
#include "engine/extextq.h"
#include "engine/exdata.h"
#include "engine/exk.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "platform/platform.h"

#include <cstring>
#include <map>

namespace {

// Bounds every walk along siblings. Node numbers are 16 bits wide, so no proper list is longer,
// and a chain that loops back on itself still ends.
constexpr int CHILD_LIMIT = 0x10000;
constexpr NodeSelector SPOT_HIGHLIGHT = nd_selector(1, 11, 6, 0x40);

// The kind k comes from the caller: walk has already read it for its own tests, while
// exjdg_matches looks it up.
bool matches(NodeId r, int k, const JudgeEvent& event, NodeId g, bool tries_adjust);

// At most one event for each Interaction, by node number. The number carries no world, so the
// entries only mean something for the running piece.
std::map<uint16_t, JudgeEvent> stored;
// The incremental states by Interaction and response (node numbers).
std::map<uint16_t, std::map<uint16_t, KeySet>> entry_states;
// The record holding the saved group; 0 means there is none.
uint16_t group_record = 0;

namespace {
void reset_process_state() {
    stored.clear();
    entry_states.clear();
    group_record = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
// Added to an Interaction's number to tag its key sets. For Interaction 5 the event has tag 5 and
// the key sets have tag 0x4005; read_group tells the two apart by comparing with this value.
constexpr uint16_t STATES_TAG = 0x4000;
constexpr int INTERACTION_EVENT = 12;

// The map holds bare set handles, so each must be freed before the entries go; clearing the map
// alone would lose them.
void free_states(std::map<uint16_t, KeySet>* states) {
    for (auto& [tag, set] : *states) set_free(set);
    states->clear();
}

void clear_entry_states() {
    for (auto& [g, states] : entry_states) free_states(&states);
    entry_states.clear();
}

// The head has only 16 bits for the length, which is why write_group measures a nested group
// before passing it here.
void append_item(std::vector<uint8_t>* out, uint16_t tag, const uint8_t* data, size_t length) {
    uint8_t head[EXJDG_ITEM_HEAD];
    EXJDG_ITEM_HEAD_LAYOUT.encode(JudgeItemHead{tag, static_cast<uint16_t>(length)}, head);
    out->insert(out->end(), head, head + EXJDG_ITEM_HEAD);
    out->insert(out->end(), data, data + length);
}

// Builds the nested group of one Interaction. Response 7 with keys 3 and 9 gives tag 7, length 6,
// count 2, then 3 and 9, and the closing 0: twelve bytes in all.
std::vector<uint8_t> states_bytes(const std::map<uint16_t, KeySet>& states) {
    std::vector<uint8_t> out;
    for (const auto& [tag, set] : states) {
        const int32_t n = set_count(set);
        std::vector<uint8_t> items(2 + 2 * static_cast<size_t>(n));
        put_le16(items.data(), static_cast<uint16_t>(n));
        // Set positions count from 1, so key 1 lands at offset 2, just behind the count.
        for (int32_t i = 1; i <= n; ++i) put_le16(items.data() + 2 * i, set_get_at(set, i));
        append_item(&out, tag, items.data(), items.size());
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// A stored states group: items of responses of the Interaction, each a count and as many
// keys.
bool read_states(NodeId g, const uint8_t* p, size_t length, std::map<uint16_t, KeySet>* out) {
    size_t at = 0;
    const int world = nd_running_world();
    while (at + 2 <= length) {
        // Reaching the closing 0 is the only success; bytes that run out before it make the group
        // damaged.
        if (get_le16(p + at) == 0) return true;
        if (at + EXJDG_ITEM_HEAD > length) return false;
        const auto [tag, size] = EXJDG_ITEM_HEAD_LAYOUT.read(p + at);
        // A repeated tag is refused here, since storing a second set under it would lose the
        // handle of the first.
        if (at + EXJDG_ITEM_HEAD + size > length || size < 2 || out->count(tag)) return false;
        const NodeId r = nd_id(world, tag);
        const uint16_t n = get_le16(p + at + EXJDG_ITEM_HEAD);
        // The response must be a child of this very Interaction, and its item must be long enough
        // for the keys it counts: 3 keys need a size of at least 8.
        if (!nd_id_valid(r) || nd_parent(r) != g || n > 0x7FFF || size < 2 + 2 * static_cast<size_t>(n)) return false;
        KeySet set = set_create();
        if (!set) return false;
        (*out)[tag] = set;
        // The set is already in the map, so when a key cannot be added the caller's clearing frees
        // it with the rest.
        for (uint16_t i = 0; i < n; ++i)
            if (!set_add(set, get_le16(p + at + EXJDG_ITEM_HEAD + 2 + 2 * i))) return false;
        at += EXJDG_ITEM_HEAD + size;
    }
    return false;
}

// Answers 0 unless the kernel stands in its waiting state at an Interaction; the other kernel
// states and icon types count as nobody waiting.
NodeId waiting_interaction() {
    const KernelState* ks = exk_state();
    const NodeId current = static_cast<NodeId>(ks->current);
    return ks->state == EXK_WAIT && nd_type(current) == ND_INTERACTION ? current : 0;
}

bool spot_kind(int k) { return k == EXANS_HOT_SPOT || k == EXANS_HOT_OBJECT; }

// Compares the first entry of the response's target item with the event's object, by icon and by
// kind. The entry stores a node number, which is taken in the response's own world; a missing or
// short item, or a number not above 0, is no target.
bool object_is_target_of(NodeId r, const JudgeEvent& e) {
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(r, EXANS_TARGET_OBJECT_ITEM, &length);
    if (!p || length < EXANS_OBJECT_ENTRY_SIZE) return false;
    const ObjectItemEntry target = EXANS_OBJECT_ENTRY_LAYOUT.read(p);
    return target.number > 0 &&
           static_cast<int32_t>(nd_id(nd_world_of(r), static_cast<uint16_t>(target.number))) == e.object_icon &&
           target.kind == e.object_kind;
}

// The walk over candidates in order, each with its Interaction: the first definite match
// wins, and a provisional match (a condition, a tries limit, text matched by a key) only
// wins when a definite one follows it or the event is typed text.
template <class Each> JudgeResult walk(const JudgeEvent& e, NodeId skip_parent, bool always_pass, Each each) {
    JudgeResult out;
    NodeId provisional = 0;
    bool done = false;
    each([&](NodeId r, NodeId parent) {
        // The source of candidates cannot be stopped from here, so those it still offers after the
        // decision are ignored.
        if (done) return;
        // The waiting Interaction's own responses are left out of the pass over live ones;
        // exjdg_judge_event judges them afterwards in their order.
        if (always_pass && skip_parent && parent == skip_parent) return;
        const int k = nd_layout_kind(r);
        if (matches(r, k, e, parent, !always_pass)) {
            const bool tentative = k == EXANS_CONDITION || k == EXANS_TRIES_LIMIT || (k == EXANS_TEXT && e.kind == EXANS_KEY);
            if (tentative) {
                // Only the first provisional match is remembered. An always-active condition is
                // not, so it cannot take the place of a later definite match.
                if (provisional == 0 && !(k == EXANS_CONDITION && exans_always_active(r))) provisional = r;
                // Typed text needs no definite match to follow: the walk ends at once, in favour
                // of an earlier provisional match if there is one.
                if (e.kind == EXANS_TEXT) {
                    out.matched = provisional ? provisional : r;
                    done = true;
                }
                return;
            }
            if (spot_kind(k) && nd_property(r, SPOT_HIGHLIGHT)) out.highlight = r;
            // The earlier provisional match is preferred. With a true condition A before a pressed
            // button B, B's match settles the walk but A is the answer; had B not matched, nothing
            // would be.
            out.matched = provisional ? provisional : r;
            done = true;
            return;
        }
        // A press on an object that this target response is about ends the walk without a match,
        // so later responses are not asked and a provisional match is dropped.
        if ((e.kind == EXANS_HOT_SPOT || e.kind == EXANS_HOT_OBJECT) && k == EXANS_TARGET && object_is_target_of(r, e)) {
            out = JudgeResult{};
            done = true;
        }
    });
    if (!out.matched) out.highlight = 0;
    return out;
}

template <class F> void each_child(NodeId icon, F f) {
    int guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c, icon);
}

// Writes the events first, then the nested key sets, then the closing 0. The whole record is
// replaced, so entries forgotten since the last save disappear from it.
int write_group() {
    std::vector<uint8_t> bytes;
    for (const auto& [tag, e] : stored) {
        uint8_t item[EXJDG_ITEM_HEAD + EXANS_EVENT_SIZE];
        EXJDG_ITEM_HEAD_LAYOUT.encode(JudgeItemHead{tag, EXANS_EVENT_SIZE}, item);
        exans_encode_event(e, item + EXJDG_ITEM_HEAD);
        bytes.insert(bytes.end(), item, item + sizeof item);
    }
    for (const auto& [tag, states] : entry_states) {
        if (states.empty()) continue;
        const std::vector<uint8_t> nested = states_bytes(states);
        // A nested group longer than the 16-bit length can express is left out, and the rest is
        // still saved.
        if (nested.size() > 0xFFFF) continue;
        append_item(&bytes, static_cast<uint16_t>(tag + STATES_TAG), nested.data(), nested.size());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return exrun_write_record(group_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A stored group holds 48-byte events of Interactions of the running piece, each once.
int read_group() {
    std::vector<uint8_t> bytes;
    // Read before anything is cleared, so a failed read leaves the present events and sets in
    // place.
    if (!exrun_read_record(group_record, &bytes)) return EX_ERR_NO_MEMORY;
    stored.clear();
    clear_entry_states();
    const int world = nd_running_world();
    size_t at = 0;
    for (;;) {
        if (at + 2 > bytes.size()) break;
        // The sole successful way out; each break below leads to the refusal at the end.
        if (get_le16(bytes.data() + at) == 0) return 0;
        if (at + EXJDG_ITEM_HEAD > bytes.size()) break;
        const auto [tag, length] = EXJDG_ITEM_HEAD_LAYOUT.read(bytes.data() + at);
        if (tag > STATES_TAG) {
            const uint16_t number = static_cast<uint16_t>(tag - STATES_TAG);
            const NodeId g = nd_id(world, number);
            // The duplicate test must come before the indexing, which creates the entry that
            // read_states fills. If reading fails halfway, the partial entry is freed by the
            // clearing below.
            if (at + EXJDG_ITEM_HEAD + length > bytes.size() || !nd_id_valid(g) || nd_type(g) != ND_INTERACTION ||
                entry_states.count(number) ||
                !read_states(g, bytes.data() + at + EXJDG_ITEM_HEAD, length, &entry_states[number]))
                break;
            at += EXJDG_ITEM_HEAD + length;
            continue;
        }
        const NodeId g = nd_id(world, tag);
        if (length != EXANS_EVENT_SIZE || at + EXJDG_ITEM_HEAD + length > bytes.size() || !nd_id_valid(g) ||
            nd_type(g) != ND_INTERACTION || stored.count(tag))
            break;
        JudgeEvent e;
        exans_decode_event(bytes.data() + at + EXJDG_ITEM_HEAD, &e);
        stored[tag] = e;
        at += EXJDG_ITEM_HEAD + length;
    }
    // A damaged group is refused whole: what was read before the damage is dropped too.
    stored.clear();
    clear_entry_states();
    return EX_ERR_MISMATCH;
}

// The block carries just the record's number; the events and sets themselves are in the record.
void fill_block(uint8_t* block) {
    std::memset(block, 0, EXJDG_BLOCK_SIZE);
    EXRUN_RECORD_BLOCK_LAYOUT.encode({group_record}, block);
}

} // namespace

bool exjdg_matches(NodeId r, const JudgeEvent& event, NodeId g, bool tries_adjust) {
    return matches(r, exans_kind(r), event, g, tries_adjust);
}

namespace {

// The test of one response of kind k (a child of the Interaction g) against the event.
bool matches(NodeId r, int k, const JudgeEvent& event, NodeId g, bool tries_adjust) {
    // From here c is the event's kind as this response sees it. The order of the tests matters:
    // typed text offered to a button first becomes a key, and only then is the button treated as a
    // key response, so that the two agree.
    int c = event.kind;
    // A condition is asked on any event except a tries-limit one, and a tries-limit response on
    // any event at all.
    if (k == EXANS_CONDITION && c != EXANS_TRIES_LIMIT) c = EXANS_CONDITION;
    if (k == EXANS_TRIES_LIMIT) c = EXANS_TRIES_LIMIT;
    if (c == EXANS_KEY && k == EXANS_TEXT) c = EXANS_TEXT;
    if (c == EXANS_TEXT && (k == EXANS_HOT_SPOT || k == EXANS_KEY || k == EXANS_BUTTON || k == EXANS_HOT_OBJECT)) c = EXANS_KEY;
    if (c == EXANS_KEY && (k == EXANS_HOT_SPOT || k == EXANS_BUTTON || k == EXANS_HOT_OBJECT)) k = EXANS_KEY;
    // This goes one way: a hot object also answers hot spot events, but a hot spot does not answer
    // hot object events.
    if (c == EXANS_HOT_SPOT && k == EXANS_HOT_OBJECT) c = EXANS_HOT_OBJECT;
    if (k != c) return false;
    // Uses the kind after the changes above, so a button reached by a key does not count the try
    // while a pressed one does.
    const bool adjust = tries_adjust && k != EXANS_HOT_SPOT && k != EXANS_KEY && k != EXANS_HOT_OBJECT;
    ResponseMessage m;
    m.message = EXANS_MATCH;
    m.interaction = g;
    m.event = event;
    m.event.kind = c;
    // The response sees the count with this try included: with 2 tries so far it is asked at 3,
    // and the count is back at 2 before the result is looked at.
    if (adjust) exbr_add_count(g, 1);
    exans_dispatch(r, &m);
    if (adjust) exbr_add_count(g, -1);
    if (!m.result) return false;
    // A pressed button's answer stands by itself. A button reached by a key has k changed to the
    // key kind and must pass the active-if test like the others.
    return k == EXANS_BUTTON || exans_active_if(r);
}

} // namespace

JudgeResult exjdg_judge_interaction(NodeId g, const JudgeEvent& event) {
    return walk(event, 0, false, [&](auto visit) { each_child(g, visit); });
}

JudgeResult exjdg_judge_event(const JudgeEvent& event) {
    const NodeId w = waiting_interaction();
    // Held by value, so that whatever the asked responses do to the live set cannot disturb the
    // loop.
    const std::vector<NodeId> live = exans_live_set();
    JudgeResult r = walk(event, w, true, [&](auto visit) {
        for (NodeId a : live) {
            const int k = exans_kind(a);
            // Hot spots and hot objects are open when their active-if condition holds; otherwise a
            // response needs its armed flag.
            const bool open = (spot_kind(k) && exans_active_if(a)) || (exdata_flag_byte(a) & EXDATA_ARMED);
            if (open) visit(a, nd_parent(a));
        }
    });
    if (r.matched) {
        // The action went to a response outside, so the waiting Interaction must not later
        // continue with an older event.
        if (w) exjdg_forget_event(w);
        return r;
    }
    if (!w) return JudgeResult{};
    r = exjdg_judge_interaction(w, event);
    // Only a continuing match keeps the event for exjdg_next_match; another branching, or no
    // match, drops it.
    if (r.matched && exdata_branching(r.matched) == EXQUES_CONTINUE) exjdg_store_event(w, event);
    else exjdg_forget_event(w);
    return r;
}

// Answers 0 when the Interaction has no stored event. The responses are asked with Tries as it
// stands.
NodeId exjdg_next_match(NodeId g, NodeId after) {
    JudgeEvent e;
    if (!exjdg_stored_event(g, &e)) return 0;
    int guard = 0;
    for (NodeId s = nd_next(after); s && guard < CHILD_LIMIT; s = nd_next(s), ++guard) {
        JudgeEvent tested = e;
        // matches has no rule that turns a pointing event into text, so without this change a text
        // response would be refused for its kind.
        if (exans_kind(s) == EXANS_TEXT &&
            (e.kind == EXANS_HOT_SPOT || e.kind == EXANS_TARGET || e.kind == EXANS_HOT_OBJECT))
            tested.kind = EXANS_TEXT;
        if (exjdg_matches(s, tested, g, false)) return s;
    }
    return 0;
}

// Answers 0 when nothing is selected. Responses are asked directly rather than through matches, so
// Tries is not raised and the active-if condition plays no part.
NodeId exjdg_tries_limit_reached(NodeId g) {
    const NodeId selected = static_cast<NodeId>(exbr_get_selected(g));
    if (!selected) return 0;
    int guard = 0;
    for (NodeId s = nd_next(selected); s && guard < CHILD_LIMIT; s = nd_next(s), ++guard) {
        if (exans_kind(s) != EXANS_TRIES_LIMIT) continue;
        ResponseMessage m;
        m.message = EXANS_MATCH;
        m.interaction = g;
        m.event.kind = EXANS_TRIES_LIMIT;
        exans_dispatch(s, &m);
        if (m.result) return s;
    }
    return 0;
}

bool exjdg_judge_entry_text(NodeId g) {
    JudgeEvent e;
    e.kind = EXANS_TEXT;
    const JudgeResult r = exjdg_judge_interaction(g, e);
    if (!r.matched) return false;
    // Settled before the response is entered, so that whatever its entry runs finds the event
    // state belonging to this match.
    if (exdata_branching(r.matched) == EXQUES_CONTINUE) exjdg_store_event(g, e);
    else exjdg_forget_event(g);
    exques_enter_response(r.matched, 1);
    return true;
}

void exjdg_judge_entry(NodeId g) {
    const KernelState* ks = exk_state();
    // A call that comes when the kernel no longer waits at this Interaction does nothing.
    if (ks->state != EXK_WAIT || static_cast<NodeId>(ks->current) != g) return;
    extextq_copy_to_entry_text(g);
    if (exjdg_judge_entry_text(g)) return;
    // Here the raised count stays, unlike in matches. It is raised before the event is signalled,
    // so triggers see the new number.
    exbr_add_count(g, 1);
    exk_services().signal_event(INTERACTION_EVENT, g);
    extextq_make_editable(g, false);
}

// The handle remains the map's: callers must not free it, and it ends with
// exjdg_forget_entry_states. If no set could be made, the next call tries again.
KeySet exjdg_entry_state(NodeId g, NodeId r) {
    std::map<uint16_t, KeySet>& states = entry_states[nd_number_of(g)];
    KeySet& set = states[nd_number_of(r)];
    if (!set) set = set_create();
    return set;
}

void exjdg_forget_entry_states(NodeId g) {
    const auto it = entry_states.find(nd_number_of(g));
    if (it == entry_states.end()) return;
    free_states(&it->second);
    entry_states.erase(it);
}

void exjdg_store_event(NodeId g, const JudgeEvent& event) { stored[nd_number_of(g)] = event; }

// Leaves out untouched when there is no event.
bool exjdg_stored_event(NodeId g, JudgeEvent* out) {
    const auto it = stored.find(nd_number_of(g));
    if (it == stored.end()) return false;
    *out = it->second;
    return true;
}

void exjdg_forget_event(NodeId g) { stored.erase(nd_number_of(g)); }

int exjdg_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN:
        stored.clear();
        clear_entry_states();
        group_record = exrec_new_record();
        // The size is reported even when the caller gave no block to fill.
        m->block_size = EXJDG_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        if (group_record == 0) return EX_ERR_NO_MEMORY;
        // Writes an empty group at once, so that the record can be read back before the first
        // save.
        return write_group();
    case EX_MSG_RESTORE:
        if (m->block_size != EXJDG_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        group_record = EXRUN_RECORD_BLOCK_LAYOUT.read(m->block).record;
        return read_group();
    case EX_MSG_SAVE: {
        // The block is filled even if the record could not be written; the returned code tells of
        // the failure.
        const int rc = write_group();
        if (m->block && m->block_size >= EXJDG_BLOCK_SIZE) fill_block(m->block);
        return rc;
    }
    case EX_MSG_END:
        if (group_record) exrec_release(group_record);
        group_record = 0;
        stored.clear();
        clear_entry_states();
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(group_record);
        group_record = 0;
        return 0;
    default: return 0;
    }
}
