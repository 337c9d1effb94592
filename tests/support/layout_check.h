// Round trips of stored layouts through their tables (base/layout.h): a struct with every
// field set to a value of its own is encoded, the bytes are compared with a fixture the
// test writes byte by byte, and the fixture decoded gives every field back.
#pragma once

#include "base/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace layout_check {

struct FieldValue {
    std::string name;
    int64_t value;
    bool is_signed;
};

// Every field of `s` that `table` lays out, a nested table's fields under its row's name.
template <class Table>
void field_values(const Table& table, const typename Table::Struct& s, const std::string& prefix,
                  std::vector<FieldValue>* out) {
    std::apply(
        [&](const auto&... row) {
            auto one = [&](const auto& r) {
                if constexpr (requires { r.inner; }) field_values(r.inner, s.*r.member, prefix + r.name + ".", out);
                else out->push_back({prefix + r.name, static_cast<int64_t>(s.*r.member), r.is_signed});
            };
            (one(row), ...);
        },
        table.rows);
}

// `value` must give every field a distinct non-zero value, negative in a signed field, so
// that a row at a wrong offset, of a wrong width or signedness, or missing from the
// encoder or the decoder shows; `fixture` holds the block's bytes, zeros where no row is.
template <class Table>
void expect_round_trip(const Table& table, const typename Table::Struct& value, const std::vector<uint8_t>& fixture) {
    ASSERT_EQ(fixture.size(), static_cast<size_t>(Table::size)) << "the fixture is the whole block";
    std::vector<FieldValue> set;
    field_values(table, value, "", &set);
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_NE(set[i].value, 0) << set[i].name << " is left at zero";
        if (set[i].is_signed) {
            EXPECT_LT(set[i].value, 0) << set[i].name << " is signed: give it a negative value";
        }
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(set[i].value, set[j].value) << set[i].name << " and " << set[j].name << " share a value";
    }

    std::vector<uint8_t> block(Table::size, 0);
    table.encode(value, block.data());
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(static_cast<int>(block[i]), static_cast<int>(fixture[i])) << "byte " << i;

    typename Table::Struct back{};
    table.decode(fixture.data(), back);
    std::vector<FieldValue> read;
    field_values(table, back, "", &read);
    ASSERT_EQ(read.size(), set.size());
    for (size_t i = 0; i < set.size(); ++i) EXPECT_EQ(read[i].value, set[i].value) << set[i].name;
}

} // namespace layout_check
