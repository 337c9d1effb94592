/*
 * Turns the key-list texts of responses into key codes and keeps two sets of them, one for the
 * presented Interaction and one for the live always-active responses. exhot_build_key_lists fills
 * both, and the key tests look through both. exhot_judge_key uses them as a first filter, then has
 * the event judged and enters the matched response. Each set is saved in a record of its own, and
 * the module's block holds the two record numbers.
 */
#include "engine/exhot.h"

#include "base/bytes.h"
#include "engine/exans.h"
#include "engine/exbtn.h"
#include "engine/exjdg.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Bounds the walk over an Interaction's children, so a chain of siblings that loops still ends.
constexpr int CHILD_LIMIT = 0x10000;
constexpr size_t TEXT_LIMIT = 409;

// Both sets hold no zero and no key twice: add_key keeps this rule, and read_set refuses a record
// that breaks it.
std::vector<uint32_t> local_keys;
std::vector<uint32_t> always_keys;
uint16_t local_record = 0;
uint16_t always_record = 0;

namespace {
void reset_process_state() {
    local_keys.clear();
    always_keys.clear();
    local_record = 0;
    always_record = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void add_key(std::vector<uint32_t>* set, uint32_t key) {
    if (key != 0 && std::find(set->begin(), set->end(), key) == set->end()) set->push_back(key);
}

uint32_t menu_key(uint32_t key) {
    // The any-key code must stay as it is, or the tests for it would no longer find it; keys with
    // one of these two modifiers are also left alone.
    if (key == EXHOT_ANY_KEY || (key & (KEY_ALT | KEY_CAPS_LOCK))) return key;
    const uint32_t c = key & 0xFF;
    // A plain 's' (0x73) becomes 'S' (0x53) and then gets the Ctrl bit. The low byte of a named
    // key is not a letter, so it is not folded.
    if (!(key & KEY_NAMED) && c >= 'a' && c <= 'z') key = (key & ~0xFFu) | (c - 'a' + 'A');
    return key | KEY_CTRL;
}

bool has_key_list(int kind) {
    return kind == EXANS_HOT_SPOT || kind == EXANS_MENU || kind == EXANS_KEY || kind == EXANS_BUTTON ||
           kind == EXANS_HOT_OBJECT;
}

std::string key_text(NodeId r) {
    const int type = nd_type(r);
    // For these keypress responses the icon's title is itself the key list; the other cases read
    // it from a group item.
    if (exans_kind(r) == EXANS_KEY && type != ND_INTERACTION && type != ND_DECISION && type != ND_FRAMEWORK) {
        char title[ND_TITLE_MAX + 2];
        nd_title(r, title, sizeof title);
        return title;
    }
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(r, EXANS_KEYS_ITEM, &length);
    if (!p) return {};
    // The item needs no terminator: the text ends at its first zero byte or at its length. One
    // byte more than the limit may be taken, which the parser cuts.
    const size_t n = std::min<size_t>(length, TEXT_LIMIT + 1);
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

bool in(const std::vector<uint32_t>& set, uint32_t key) { return std::find(set.begin(), set.end(), key) != set.end(); }

int write_set(uint16_t record, const std::vector<uint32_t>& set) {
    // The layout is a 16-bit count, two zero bytes, then four bytes a key from offset 4, so two
    // keys take 12 bytes.
    std::vector<uint8_t> bytes(4 + 4 * set.size(), 0);
    put_le16(bytes.data(), static_cast<uint16_t>(set.size()));
    for (size_t i = 0; i < set.size(); ++i) put_le32(bytes.data() + 4 + 4 * i, set[i]);
    return exrun_write_record(record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int read_set(uint16_t record, std::vector<uint32_t>* set) {
    std::vector<uint8_t> bytes;
    // Cleared first, and again on a bad key, so the set is empty after any failure.
    set->clear();
    if (!exrun_read_record(record, &bytes)) return EX_ERR_NO_MEMORY;
    if (bytes.size() < 4) return EX_ERR_MISMATCH;
    const int16_t count = static_cast<int16_t>(get_le16(bytes.data()));
    // Checked before any key is read: a count of 3 needs at least 16 bytes. A longer record is
    // accepted and its tail ignored.
    if (count < 0 || bytes.size() < 4 + 4 * static_cast<size_t>(count)) return EX_ERR_MISMATCH;
    for (int16_t i = 0; i < count; ++i) {
        const uint32_t key = get_le32(bytes.data() + 4 + 4 * i);
        if (key == 0 || in(*set, key)) {
            set->clear();
            return EX_ERR_MISMATCH;
        }
        set->push_back(key);
    }
    return 0;
}

void fill_block(uint8_t* block) {
    std::memset(block, 0, EXHOT_BLOCK_SIZE);
    EXHOT_BLOCK_LAYOUT.encode({local_record, always_record}, block);
}

} // namespace

std::vector<uint32_t> exhot_parse_text(const char* text, bool menu) {
    std::string t(text ? text : "");
    if (t.size() > TEXT_LIMIT) t.resize(TEXT_LIMIT);
    // The first pass cuts a comment, so "a|b--note" leaves "a|b". The character after a backslash
    // is skipped, so an escaped '-' cannot start one.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
            continue;
        }
        if (t[i] == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            t.resize(i);
            break;
        }
    }
    std::vector<uint32_t> keys;
    // A zero must bypass menu_key: the Ctrl bit would make it nonzero and carry it past the zero
    // test in add_key.
    auto add = [&](uint32_t key) { add_key(&keys, menu && key ? menu_key(key) : key); };
    std::string entry;
    auto end_entry = [&] {
        // The entry has to be exactly "?" to mean any key; an escaped question mark is the key
        // itself. Empty entries, as in "a||b", add nothing.
        if (entry == "?") add(EXHOT_ANY_KEY);
        else if (!entry.empty()) add(key_name_parse(entry.data()));
        entry.clear();
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\') {
            // An escape also closes the entry before it. In "a\||b" the entry a ends here, the
            // first bar is a key, the second is its separator, and b follows.
            end_entry();
            if (i + 1 >= t.size()) {
                // A backslash that ends the text stands for the backslash key.
                add('\\');
                break;
            }
            // The cast keeps a character above 127 from being sign-extended into the modifier
            // bits.
            add(static_cast<uint8_t>(t[i + 1]));
            // The character after the escaped key is its separator.
            i += 2;
        } else if (t[i] == '|') {
            end_entry();
        } else {
            entry += t[i];
        }
    }
    end_entry();
    return keys;
}

std::vector<uint32_t> exhot_parse_keys(NodeId r) {
    const int kind = exans_kind(r);
    if (!has_key_list(kind)) return {};
    // Only menu responses have Ctrl added to their keys. The text is parsed anew on every call, so
    // a changed list shows at once.
    return exhot_parse_text(key_text(r).c_str(), kind == EXANS_MENU);
}

void exhot_build_key_lists(NodeId g) {
    local_keys.clear();
    int guard = 0;
    for (NodeId r = nd_first_child(g); r && guard < CHILD_LIMIT; r = nd_next(r), ++guard)
        if (!exans_always_active(r))
            for (uint32_t key : exhot_parse_keys(r)) add_key(&local_keys, key);
    exhot_rebuild_always_active_keys();
}

void exhot_rebuild_always_active_keys() {
    // The set is a snapshot of the live responses and has to be rebuilt when they change.
    always_keys.clear();
    for (NodeId r : exans_live_set())
        for (uint32_t key : exhot_parse_keys(r)) add_key(&always_keys, key);
}

void exhot_clear_local_keys() { local_keys.clear(); }

int exhot_is_optional_key(KeyCode key) {
    for (const auto* set : {&local_keys, &always_keys})
        if (in(*set, key) || in(*set, EXHOT_ANY_KEY)) return 1;
    return 0;
}

int exhot_names_key(KeyCode key) {
    for (const auto* set : {&local_keys, &always_keys})
        if (in(*set, key)) return 1;
    return 0;
}

int exhot_key_matches_response(KeyCode key, NodeId r) {
    // Reads the response's own text rather than the two sets, so it works for a response that is
    // not in them.
    const std::vector<uint32_t> keys = exhot_parse_keys(r);
    return in(keys, key) || in(keys, EXHOT_ANY_KEY) ? 1 : 0;
}

int exhot_judge_key(KeyCode key) {
    // Spares the judging for a key that no current list accepts. Passing this test is not yet a
    // match, hence the second check below.
    if (!exhot_is_optional_key(key)) return 0;
    JudgeEvent e;
    e.kind = EXANS_KEY;
    e.key = static_cast<int32_t>(key);
    const JudgeResult r = exjdg_judge_event(e);
    if (!r.matched) return 0;
    // A button chosen by its key looks and acts as clicked, which enters its response;
    // a highlighted hot spot flashes.
    if (exans_kind(r.matched) == EXANS_BUTTON && exobj_exists(r.matched, EXOBJ_KIND_BUTTON)) {
        // The press enters the response itself, so returning here keeps it from being entered
        // twice.
        exbtn_press_by_key(r.matched);
        return 1;
    }
    if (r.highlight) exbtn_flash_area(r.highlight);
    exques_enter_response(r.matched, 1);
    return 1;
}

int exhot_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN: {
        local_keys.clear();
        always_keys.clear();
        local_record = exrec_new_record();
        always_record = exrec_new_record();
        m->block_size = EXHOT_BLOCK_SIZE;
        if (m->block) fill_block(m->block);
        if (local_record == 0 || always_record == 0) return EX_ERR_NO_MEMORY;
        // The empty sets are written at once, because read_set needs at least the four-byte head;
        // a restore before the first save then finds two empty sets.
        const int rc = write_set(local_record, local_keys);
        return rc != 0 ? rc : write_set(always_record, always_keys);
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXHOT_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        const HotkeyBlock saved = EXHOT_BLOCK_LAYOUT.read(m->block);
        local_record = saved.local_record;
        always_record = saved.always_record;
        const int rc = read_set(local_record, &local_keys);
        return rc != 0 ? rc : read_set(always_record, &always_keys);
    }
    case EX_MSG_SAVE: {
        int rc = write_set(local_record, local_keys);
        if (rc == 0) rc = write_set(always_record, always_keys);
        // The block is filled even when a write failed; the failure is still returned.
        if (m->block && m->block_size >= EXHOT_BLOCK_SIZE) fill_block(m->block);
        return rc;
    }
    case EX_MSG_END:
        if (local_record) exrec_release(local_record);
        if (always_record) exrec_release(always_record);
        local_record = always_record = 0;
        local_keys.clear();
        always_keys.clear();
        return 0;
    case EX_MSG_DISCARD:
        // Unlike the end message, this deletes the records and leaves the sets in memory, where a
        // later begin clears them.
        exrun_delete_record(local_record);
        exrun_delete_record(always_record);
        local_record = always_record = 0;
        return 0;
    default: return 0;
    }
}
