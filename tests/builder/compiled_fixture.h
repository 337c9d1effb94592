// A node-database test with the expression tables the builder's compiler needs, and the
// source text of an icon's compiled expression read back through the detokenizer.
#pragma once

#include "base/mem.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "store/nd.h"
#include "store/nd_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class CompiledPieceTest : public NodeDatabaseTest {
  protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        ASSERT_EQ(sv_build_table(), 1);
        ASSERT_EQ(ev_build_sysfunc_table(), 1);
        ev_install_system_host();
    }
    void TearDown() override {
        ev_set_host(nullptr);
        NodeDatabaseTest::TearDown();
    }
    // "(none)" without an expression in the slot, "(damaged)" when it cannot be read.
    static std::string source_of(NodeId icon, uint16_t slot) {
        uint16_t length = 0;
        const uint8_t* code = nd_group_item_find(icon, slot, &length);
        if (!code) return "(none)";
        MemHandle text = ev_detokenize(code, length);
        nd_group_item_release(icon, slot, 0, nullptr);
        if (!text) return "(damaged)";
        std::string out = static_cast<const char*>(win::GlobalLock(text));
        win::GlobalUnlock(text);
        mem_free(text);
        return out;
    }
    // The bytes of an item of the icon's property group (none when it has none).
    static std::vector<uint8_t> item(NodeId icon, uint16_t tag) {
        uint16_t length = 0;
        const uint8_t* data = nd_group_item_find(icon, tag, &length);
        if (!data) return {};
        std::vector<uint8_t> out(data, data + length);
        nd_group_item_release(icon, tag, 0, nullptr);
        return out;
    }
};
