// A test fixture with a fresh record manager and memory images that live until the
// slots over them are closed.
#pragma once

#include "base/fs.h"
#include "store/rm.h"

#include <string>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

class RecordManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fsp_manager_create(), 1);
        ASSERT_EQ(fs_init(), 1);
        ASSERT_EQ(rm_init(), 1);
        rm_set_budget(64 << 20);
    }
    void TearDown() override {
        rm_close_all();
        for (Fsp spec : specs) fsp_free(spec);
        fs_shutdown();
        fsp_manager_destroy();
    }
    // A spec of a path (freed with the fixture).
    Fsp spec_of(const std::string& path) {
        Fsp spec = nullptr;
        EXPECT_EQ(fsp_new_from_path(path.c_str(), &spec), 0);
        specs.push_back(spec);
        return spec;
    }
    std::vector<uint8_t>& hold(std::vector<uint8_t> bytes) {
        held.push_back(std::move(bytes));
        return held.back();
    }
    std::deque<std::vector<uint8_t>> held;
    std::vector<Fsp> specs;
};
