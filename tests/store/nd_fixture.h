// A fixture for the node database: a fresh record manager, world table and library
// list, and worlds opened from pieces that the builder makes from descriptions.
#pragma once

#include "builder/piece.h"
#include "builder/world.h"
#include "expr/var.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm_fixture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class NodeDatabaseTest : public RecordManagerTest {
public:
    void SetUp() override {
        RecordManagerTest::SetUp();
        var_install_world_steps();
        ASSERT_EQ(nd_world_table_create(), 1);
        ASSERT_EQ(lib_links_create(), 1);
        ASSERT_EQ(lib_list_create(), 1);
    }
    void TearDown() override {
        lib_close_all();
        nd_world_table_destroy();
        lib_links_destroy();
        lib_list_destroy();
        nd_set_running_world(0);
        RecordManagerTest::TearDown();
    }
    // The file a description makes; fails the test when it cannot be built.
    static std::vector<uint8_t> build(const std::string& json) {
        builder::PieceDescription d;
        std::string error;
        std::vector<uint8_t> file;
        EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
        EXPECT_TRUE(builder::build_world_file(d, &file, &error)) << error;
        return file;
    }
    static std::vector<builder::Record> records_of(const std::string& json) {
        builder::PieceDescription d;
        std::string error;
        std::vector<builder::Record> records;
        EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
        EXPECT_TRUE(builder::build_world_records(d, &records, &error)) << error;
        return records;
    }
    // Opens a file image as a world in the slot: nd_world_open's answer.
    int32_t open_image(std::vector<uint8_t> bytes, int world, uint32_t magic = VER_MAGIC_PIECE) {
        int32_t rc = rm_open_memory(&hold(std::move(bytes)), world, 2, ver_header_callback, magic, 0);
        if (rc != 0) return rc;
        rc = nd_world_open(world);
        if (rc != 0) {
            EXPECT_EQ(rm_close_file(world), 0);
        }
        return rc;
    }
    int32_t open_piece(const std::string& json, int world = 1) { return open_image(build(json), world); }
    static std::string title_of(NodeId node) {
        char buffer[ND_TITLE_MAX + 1];
        nd_title(node, buffer, sizeof buffer);
        return buffer;
    }
};

// A description's records by their number.
inline std::map<uint16_t, std::vector<uint8_t>> records_by_number(const std::string& json) {
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (builder::Record& r : NodeDatabaseTest::records_of(json)) out[r.number] = r.data;
    return out;
}

// The i-th little-endian 16-bit word of a record.
inline uint16_t record_word(const std::vector<uint8_t>& record, int i) {
    return static_cast<uint16_t>(record[2 * i] | (record[2 * i + 1] << 8));
}
