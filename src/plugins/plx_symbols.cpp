// The symbol dictionary of Kitlets: names of at most 31 characters, compared ignoring
// case, numbered from 1 in the order first added and never removed, so that a symbol
// stays valid for the whole run. The spelling first added is the one kept.
#include "plugins/plx.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kNameSize = 32;

using Name = std::array<char, kNameSize>;

std::unique_ptr<std::vector<Name>> dictionary;

bool same_name(const Name& a, const Name& b) {
    for (size_t i = 0; i < kNameSize; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

void plx_create_symbol_dictionary() { dictionary = std::make_unique<std::vector<Name>>(); }

void plx_free_symbol_dictionary() { dictionary.reset(); }

int32_t plx_symbol_add(const char* name) {
    if (!dictionary || !name) return 0;
    Name record{};
    std::strncpy(record.data(), name, kNameSize - 1);
    for (size_t i = 0; i < dictionary->size(); ++i)
        if (same_name((*dictionary)[i], record)) return static_cast<int32_t>(i + 1);
    dictionary->push_back(record);
    return static_cast<int32_t>(dictionary->size());
}

int plx_symbol_name(int32_t symbol, char* buffer, int32_t size) {
    if (!dictionary || symbol < 1 || static_cast<size_t>(symbol) > dictionary->size() || !buffer || size <= 0) return 0;
    const Name& record = (*dictionary)[static_cast<size_t>(symbol) - 1];
    const size_t n = std::min(std::strlen(record.data()), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, record.data(), n);
    buffer[n] = 0;
    return 1;
}
