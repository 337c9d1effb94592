// A test fixture with a fresh record manager and memory images that live until the
// slots over them are closed.
#pragma once

#include "store/rm.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

class RecordManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rm_init(), 0);
        rm_set_budget(64 << 20);
    }
    void TearDown() override { rm_close_all(); }
    std::vector<uint8_t>& hold(std::vector<uint8_t> bytes) {
        held.push_back(std::move(bytes));
        return held.back();
    }
    std::deque<std::vector<uint8_t>> held;
};
