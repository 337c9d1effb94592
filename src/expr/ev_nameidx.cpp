// Names of table rows kept in the string table, found through a hash.
#include "expr/ev_nameidx.h"

#include "base/check.h"

#include "platform/win.h"

#include <cstring>
#include <vector>

namespace {

// The output needs NAME_INDEX_LIMIT + 1 bytes. Stored names and searched names both pass through
// here, so that their keys agree.
void lower_name(const char* name, char* out) {
    int i = 0;
    for (; name[i] != 0 && i < NAME_INDEX_LIMIT; ++i) out[i] = name[i];
    // The end mark must be there before CharLowerA, which works in place up to it.
    out[i] = 0;
    win::CharLowerA(out);
}

// Confirms a candidate of the hash against the row's real name; the hash holds row + 1, hence the
// subtraction.
int name_matches(const char* key, uint16_t value, void* data) {
    const NameIndex* index = static_cast<const NameIndex*>(data);
    char name[NAME_INDEX_LIMIT + 1];
    if (name_index_name(index, value - 1, name, sizeof name) <= 0) return 0;
    return win::lstrcmpiA(name, key) == 0;
}

bool make_hash(NameIndex* index) {
    // The table is asked whether it was discarded only once it has been made.
    if (index->made && !ht_is_discarded(&index->table)) return true;
    name_index_reset(index);
    if (!ht_create(&index->table, index->count)) return false;
    for (int row = 0; row < index->count; ++row) {
        char name[NAME_INDEX_LIMIT + 1], key[NAME_INDEX_LIMIT + 1];
        // Rows without a name get no entry and so cannot be found.
        if (name_index_name(index, row, name, sizeof name) <= 0) continue;
        lower_name(name, key);
        // Storing row + 1 keeps 0 free to mean no entry. The value has 16 bits, so the index can
        // serve at most 65535 rows.
        if (!ht_insert(&index->table, key, static_cast<uint16_t>(row + 1))) {
            // A half-filled table would miss names, so it is given up; made stays false and the
            // next search tries again.
            ht_free(&index->table);
            return false;
        }
    }
    // Set only after the last insertion, so that the table is not discardable while it is being
    // filled.
    ht_set_discardable(&index->table, 1);
    index->made = true;
    return true;
}

} // namespace

int name_index_name(const NameIndex* index, int row, char* buffer, int size) {
    // Leaves an empty text even for a row outside the index.
    if (size > 0) buffer[0] = 0;
    if (row < 0 || row >= index->count) return 0;
    int n = win::LoadStringA(nullptr, index->first_string + static_cast<unsigned>(row), buffer, size);
    return n > 0 ? n : 0;
}

void name_index_reset(NameIndex* index) {
    // Only a finished table is freed here; make_hash frees one it fails to fill.
    if (index->made) ht_free(&index->table);
    index->table = HashTable{};
    index->made = false;
}

int name_index_find(NameIndex* index, const char* name) {
    // A longer name would be cut by lower_name and could then meet the key of another row.
    if (name[0] == 0 || std::strlen(name) > NAME_INDEX_LIMIT) return -1;
    if (make_hash(index)) {
        char key[NAME_INDEX_LIMIT + 1];
        lower_name(name, key);
        // A search that finds nothing gives 0, which becomes -1.
        return ht_find(&index->table, key, name_matches, index) - 1;
    }
    // Without the hash the rows are compared in order, ignoring case as name_matches does.
    for (int row = 0; row < index->count; ++row) {
        char text[NAME_INDEX_LIMIT + 1];
        if (name_index_name(index, row, text, sizeof text) > 0 && win::lstrcmpiA(text, name) == 0) return row;
    }
    return -1;
}

std::string name_index_check_rows(const NameIndex* index, int first_id, int ids, const NamedRow* rows, int count) {
    const int last_id = first_id + ids - 1;
    const std::string run = std::to_string(first_id) + "-" + std::to_string(last_id);
    // Holds for each id the position of the row that claimed it, -1 while none has, so that a
    // second claim can name both rows.
    std::vector<int> claimed(static_cast<size_t>(ids), -1);
    for (int i = 0; i < count; ++i) {
        const int id = rows[i].id;
        if (id < first_id || id > last_id)
            return "the row at " + std::to_string(i) + " claims " + std::to_string(id) + ", outside " + run;
        int& first_claim = claimed[static_cast<size_t>(id - first_id)];
        if (first_claim >= 0)
            return "the rows at " + std::to_string(first_claim) + " and " + std::to_string(i) + " both claim " +
                   std::to_string(id);
        first_claim = i;
    }
    for (int n = 0; n < ids; ++n)
        if (claimed[static_cast<size_t>(n)] < 0) return "no row claims " + std::to_string(first_id + n);
    // By now each id has exactly one row, so count equals ids and only order and names are left to
    // check.
    for (int i = 0; i < count; ++i) {
        if (rows[i].id != first_id + i)
            return "the row of " + std::to_string(rows[i].id) + " stands at " + std::to_string(i) +
                   ", out of id order";
        char name[256];
        // A row the index has no name for leaves the buffer empty, which is what it compares.
        ignore_result(name_index_name(index, i, name, sizeof name));
        const char* given = rows[i].name ? rows[i].name : "";
        // Compares exactly, case included, unlike the search; a null name counts as empty.
        if (std::strcmp(given, name) != 0)
            return "the row of " + std::to_string(rows[i].id) + " is named \"" + given +
                   "\" where the string table has \"" + name + "\"";
    }
    return {};
}
