// A name index over a run of the string table: rows 0..count-1 named by strings
// first_string + row, found ignoring case. The hash of the lower-cased names is made on
// first use and kept discardable; when it has been discarded it is made again, and when
// it cannot be made the names are compared one by one.
#pragma once

#include "base/ht.h"

#include <string>

struct NameIndex {
    unsigned first_string;
    int count;
    HashTable table;
    bool made;
};

constexpr int NAME_INDEX_LIMIT = 40;

// The row with that name (at most 40 characters), -1 when none.
[[nodiscard]] int name_index_find(NameIndex* index, const char* name);
// Forgets the hash.
void name_index_reset(NameIndex* index);
// The name of a row; its length, 0 for a row without a name.
[[nodiscard]] int name_index_name(const NameIndex* index, int row, char* buffer, int size);

// One row of a table whose ids stand in one run and whose names are the index's: the id
// the row claims and the name it gives.
struct NamedRow {
    int id;
    const char* name;
};
// What is wrong with rows meant to fill the ids first_id .. first_id + ids - 1, one row
// each in id order, every row named as the index names it (a row the index has no name
// for has an empty name): the first of an id outside the run, an id claimed twice, one no
// row claims, a row out of order, a name not the index's. Empty when nothing is.
std::string name_index_check_rows(const NameIndex* index, int first_id, int ids, const NamedRow* rows, int count);

// Whether each row of a table claims first_id + its position: the same check at compile
// time, for a table whose rows are constants.
template <class Row, int N> constexpr bool name_index_rows_in_order(const Row (&rows)[N], int first_id) {
    for (int i = 0; i < N; ++i)
        if (rows[i].id != first_id + i) return false;
    return true;
}
