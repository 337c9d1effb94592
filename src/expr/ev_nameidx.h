// A name index over a run of the string table: rows 0..count-1 named by strings
// first_string + row, found ignoring case. The hash of the lower-cased names is made on
// first use and kept discardable; when it has been discarded it is made again, and when
// it cannot be made the names are compared one by one.
#pragma once

#include "base/ht.h"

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
