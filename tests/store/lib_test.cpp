// Library links over pieces and libraries written to disk by the builder: shared
// entries, links found again by name, unresolved links, world slots and damaged tables.
#include "store/nd_fixture.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds pieces and libraries from JSON descriptions, opens the pieces as worlds and checks where
// their library links lead. The usual path is to write a library into the test's own folder, open
// a piece that names it, call lib_open_all, then find a linked icon by title and resolve it.
// Opening the piece makes the library's entry, but its world stays 0 until lib_open_all, so
// resolving comes after that call. The library's world number is read from the entry, as the store
// picks the slot. The locate-hook test shares two globals with its hook: the answers to give and
// the questions asked.
class Lib : public NodeDatabaseTest {
protected:
    void SetUp() override {
        NodeDatabaseTest::SetUp();
        dir = test_support::temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Writes a built file into the test's folder and answers its path.
    std::string write(const std::string& name, const std::string& json) {
        const std::vector<uint8_t> bytes = build(json);
        const std::string path = dir + "/" + name;
        test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // A piece naming libraries, each given as "name":"path".
    static std::string libraries(const std::vector<std::pair<std::string, std::string>>& libs) {
        // Pasted together without escaping, so names and paths must hold no quotes or backslashes.
        // One pair shapes and /t/s.qpl gives [{"name": "shapes", "file": "/t/s.qpl"}].
        std::string out;
        for (const auto& [name, path] : libs)
            out += std::string(out.empty() ? "" : ",") + R"({"name": ")" + name + R"(", "file": ")" + path + R"("})";
        return "[" + out + "]";
    }
    std::string dir;
};

// A library of three icons; the calc icon's library name is "square".
const char* shapes_library = R"({"kind": "library", "icons": [
    {"type": "display", "number": 7, "title": "Circle", "library_name": "circle",
     "variable": "00 00 00 00 2A 00"},
    {"type": "calc", "number": 8, "title": "Square", "library_name": "square"},
    {"type": "sound", "number": 9, "title": "Triangle"}]})";

TEST_F(Lib, TwoPiecesShareOneEntryWithCountedLinks) {
    const std::string lib = write("shapes.qpl", shapes_library);
    const std::string libs = libraries({{"shapes", lib}});
    ASSERT_EQ(open_piece(R"({"libraries": )" + libs + R"(, "root": {"type": "map", "children": [
        {"type": "display", "title": "A1", "link": {"library": "shapes", "node": 7}},
        {"type": "calc", "title": "A2", "link": {"library": "shapes", "node": 8}}]}})", 1),
              0);
    ASSERT_EQ(open_piece(R"({"libraries": )" + libs + R"(, "root": {"type": "map", "children": [
        {"type": "display", "title": "B1", "link": {"library": "shapes", "node": 7}}]}})", 5),
              0);
    // One entry, registered by both worlds.
    ASSERT_NE(lib_entry(2), nullptr);
    // Naming the same file from a second piece adds no second entry.
    EXPECT_EQ(lib_entry(3), nullptr);
    EXPECT_EQ(lib_entry(2)->world, 0);

    lib_open_all(1);
    const LibEntry* e = lib_entry(2);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->world, 0);
    EXPECT_EQ(nd_world_is_library(e->world), 1);
    // A1 and A2 from world 1 and B1 from world 5 make three.
    EXPECT_EQ(e->references, 3);
    EXPECT_TRUE(e->flags & LIB_REFERENCED);
    EXPECT_FALSE(e->flags & (LIB_UNCHECKED | LIB_NOT_OPENED | LIB_NAMED_BY_WORLD));

    const NodeId a1 = nd_find_by_title(1, "A1", 0, nullptr);
    const NodeId b1 = nd_find_by_title(5, "B1", 0, nullptr);
    EXPECT_EQ(lib_resolve_icon(a1), nd_id(e->world, 7));
    EXPECT_EQ(lib_resolve_icon(b1), nd_id(e->world, 7));
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "A2", 0, nullptr)), nd_id(e->world, 8));
    // The circle icon's variable part holds 2A 00 at offset 4, which is 42; the record is looked
    // up in the library's world, not in the piece's.
    EXPECT_EQ(lib_graphics_record_id(a1), rm_id(e->world, 42));
    // Both edges from both sides: 2000 and 2998 lead to the library icon, while 1999 and 2999 give
    // back the linked node itself.
    EXPECT_EQ(lib_resolve_icon_in_range(a1, 2000), nd_id(e->world, 7));
    EXPECT_EQ(lib_resolve_icon_in_range(a1, 2998), nd_id(e->world, 7));
    EXPECT_EQ(lib_resolve_icon_in_range(a1, 1999), a1);
    EXPECT_EQ(lib_resolve_icon_in_range(a1, 2999), a1);
    EXPECT_EQ(lib_resolve_icon_or_self(nd_id(1, 1)), nd_id(1, 1));

    char name[64];
    lib_display_name(2, name, sizeof name);
    EXPECT_STREQ(name, "shapes.qpl");
    Fsp spec = spec_of("Z:" + lib);
    // Answers 0 for the file behind the open entry and 2 for a file that no entry names.
    EXPECT_EQ(lib_file_in_use_answer(spec), 0);
    EXPECT_EQ(lib_file_in_use_answer(spec_of("Z:" + dir + "/other.qpl")), 2);

    // Closing a world takes its links off the count.
    nd_world_close(5);
    // B1 was world 5's one link, so 3 becomes 2; the entry stays because world 1 still uses it.
    EXPECT_EQ(lib_entry(2)->references, 2);
}

TEST_F(Lib, MovedIconIsFoundAgainByNameAndType) {
    const std::string libs = libraries({{"shapes", write("shapes.qpl", shapes_library)}});
    // The links name nodes that hold other icons now.
    const std::string piece = R"({"libraries": )" + libs + R"(, "root": {"type": "map", "options": {"links_by_name": OPTION},
      "children": [
        {"type": "calc", "title": "ByName", "link": {"library": "shapes", "node": 7, "name": "Square"}},
        {"type": "sound", "title": "ByTitle", "link": {"library": "shapes", "node": 8, "name": "triangle"}},
        {"type": "display", "title": "Lost", "link": {"library": "shapes", "node": 8, "name": "nothing"}},
        {"type": "display", "title": "Wrong name", "link": {"library": "shapes", "node": 7, "name": "square"}}]}})";
    std::string with = piece;
    // OPTION is a six-letter placeholder. Replacing it in a copy lets both halves of the test
    // share one description and differ in that setting alone.
    with.replace(with.find("OPTION"), 6, "true");
    ASSERT_EQ(open_piece(with, 1), 0);
    nd_set_running_world(1);
    lib_open_all(1);
    const int lw = lib_entry(2)->world;
    // The link says node 7, a display; the calc whose library name is "square" sits at node 8.
    // Case does not matter.
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "ByName", 0, nullptr)), nd_id(lw, 8));
    // The triangle has no library name in its description, so its title is what matches.
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "ByTitle", 0, nullptr)), nd_id(lw, 9));
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "Lost", 0, nullptr)), 0u);
    // Node 7 is a display, but its library name is "circle": no match by name, and the
    // only display in the library is that one.
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "Wrong name", 0, nullptr)), 0u);
    LibLink link;
    // Link numbers start at 2, so this is the ByName link. Its stored node has changed from the
    // described 7 to 8: a search by name corrects the link itself.
    ASSERT_EQ(lib_link_get(1, 2, &link), 1);
    EXPECT_EQ(link.node, 8);
    EXPECT_STREQ(link.name, "Square");
    EXPECT_EQ(link.flags & LIB_LINK_RESOLVED, LIB_LINK_RESOLVED);
    EXPECT_EQ(nd_world_flags(lw) & ND_WORLD_LINKS_EXACT, 0);
    // Libraries and piece are both closed, so the second half starts again with world 1 and entry
    // 2.
    lib_close_all();
    nd_world_close(1);

    // Without the option, a link is taken by node number and type alone.
    std::string without = piece;
    without.replace(without.find("OPTION"), 6, "false");
    ASSERT_EQ(open_piece(without, 1), 0);
    lib_open_all(1);
    const int lw2 = lib_entry(2)->world;
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "ByName", 0, nullptr)), 0u);   // node 7 is no calc
    // Node 7 is a display as the link expects, so the differing name is not held against it.
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "Wrong name", 0, nullptr)), nd_id(lw2, 7));
}

// What the locate hook answers, one choice a question (an empty path: cancel).
std::vector<std::string> choices;
// Names the hook was asked for, in order. A cancelled question is logged too, since the hook
// records it before it looks at the choices.
std::vector<std::string> asked;
Fsp answer_choice(const char* name, Fsp, int32_t) {
    asked.push_back(name);
    if (choices.empty()) return nullptr;
    const std::string path = choices.front();
    choices.erase(choices.begin());
    Fsp spec = nullptr;
    if (path.empty() || fsp_new_from_path(path.c_str(), &spec) != 0) return nullptr;
    return spec;
}

TEST_F(Lib, AMissingLibraryIsAskedForUntilAChoiceOpensOrTheUserCancels) {
    const std::string lib = "Z:" + dir + "/shapes.qpl", broken = "Z:" + dir + "/broken.qpl";
    struct Case {
        const char* name;
        std::vector<std::string> choices;
        size_t questions;
        bool resolved;
    } cases[] = {
        {"chosen", {lib}, 1, true},
        {"a damaged choice, then the library", {broken, lib}, 2, true},
        {"cancelled", {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once. Each case undoes that and starts over,
        // and the framework's own TearDown closes the last one.
        TearDown();
        SetUp();
        write("shapes.qpl", shapes_library);
        // 300 letters do not make a record file, so choosing it must lead to a second question
        // instead of an open library.
        test_support::write_file(dir + "/broken.qpl", std::string(300, 'z'));
        lib_set_locate_hook(answer_choice);
        choices = c.choices;
        asked.clear();
        ASSERT_EQ(open_piece(R"({"libraries": [{"name": "gone", "file": ")" + dir + R"(/missing.qpl"}],
          "root": {"type": "map", "children": [{"type": "display", "title": "L", "link": {"library": "gone", "node": 7}}]}})"),
                  0);
        lib_open_all(1);
        lib_set_locate_hook(nullptr);
        // Asserted, not expected, because reading asked[0] from an empty list would be undefined.
        ASSERT_EQ(asked.size(), c.questions);
        EXPECT_EQ(asked[0], "missing.qpl");
        const NodeId l = nd_find_by_title(1, "L", 0, nullptr);
        EXPECT_EQ(lib_resolve_icon(l) != 0, c.resolved);
    }
}

TEST_F(Lib, UnresolvedLinksAnswerZero) {
    ASSERT_EQ(open_piece(R"({"libraries": [{"name": "gone", "file": ")" + dir + R"(/missing.qpl"}],
      "root": {"type": "map", "children": [
        {"type": "display", "title": "L", "link": {"library": "gone", "node": 7}},
        {"type": "display", "title": "Plain", "variable": "00 00 00 00 05 00"}]}})"),
              0);
    lib_open_all(1);
    ASSERT_NE(lib_entry(2), nullptr);
    EXPECT_EQ(lib_entry(2)->world, 0);
    const NodeId l = nd_find_by_title(1, "L", 0, nullptr);
    EXPECT_EQ(lib_resolve_icon(l), 0u);
    // Falling back to the node itself is for icons without a link, such as Plain; a linked icon
    // whose library is missing answers 0 here too.
    EXPECT_EQ(lib_resolve_icon_or_self(l), 0u);
    EXPECT_EQ(lib_graphics_record_id(l), 0u);
    const NodeId plain = nd_find_by_title(1, "Plain", 0, nullptr);
    EXPECT_EQ(lib_resolve_icon_or_self(plain), plain);
    EXPECT_EQ(lib_graphics_record_id(plain), rm_id(1, 5));
    // The piece's one link has number 2, so these numbers lie just below it, just above it and far
    // past it.
    for (uint16_t link : {0, 1, 3, 0xFFFF}) EXPECT_EQ(lib_link_target(1, link), 0u) << link;
    EXPECT_EQ(lib_link_target(7, 2), 0u);
}

TEST_F(Lib, InternalLibraryIsThePieceItself) {
    ASSERT_EQ(open_piece(R"({"libraries": [{"name": "own", "internal": true}],
      "root": {"type": "map", "children": [
        {"type": "calc", "number": 7, "title": "Target"},
        {"type": "calc", "title": "L", "link": {"library": "own", "node": 7}}]}})"),
              0);
    lib_open_all(1);
    // The link resolves to node 7 of world 1: an internal library takes no world of its own.
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "L", 0, nullptr)), nd_id(1, 7));
    char name[32];
    lib_display_name(2, name, sizeof name);
    EXPECT_STREQ(name, "[Internal]");
}

TEST_F(Lib, LibrariesNeverTakeTheUserRecordsSlot) {
    std::vector<std::pair<std::string, std::string>> libs;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "l" + std::to_string(i);
        libs.push_back({name, write(name + ".qpl", R"({"kind": "library"})")});
    }
    ASSERT_EQ(open_piece(R"({"libraries": )" + libraries(libs) + R"(, "root": {"type": "map"}})"), 0);
    lib_open_all(1);
    int open = 0;
    // Entries 2 to 25 cover the same numbers as the worlds here, but the two are counted
    // separately: the world an entry got is in its world field.
    for (int16_t i = 2; i < 2 + 24; ++i) {
        const LibEntry* e = lib_entry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->world, RM_USER_RECORDS_SLOT);
        EXPECT_LE(e->world, 25);
        open += e->world != 0;
    }
    // Worlds 2-25 without 23: 23 libraries open, the 24th stays closed.
    EXPECT_EQ(open, 23);
    // Libraries take worlds in entry order, so the one left over is the last entry.
    EXPECT_EQ(lib_entry(25)->world, 0);
}

TEST_F(Lib, DamagedLinkTableOpensTheWorldWithoutLinks) {
    for (const char* table : {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",   // header bit missing
                              "00 80 00 00 00 00 01 00 00 00 00 00 00 00 00 00",   // one link, no room
                              "00 80 00 00 00 00 FF FF FF FF 00 00 00 00 00 00",   // negative count
                              "00 80 01 00 00 00 00 00 00 00 00 00 00 00 00 00"}) { // byte 2 not 0
        // Record 3000 carries the damaged table and header word 5 points the world at it. The
        // display still asks for its link, which must then lead nowhere.
        ASSERT_EQ(open_piece(std::string(R"({"root": {"type": "map", "children": [
            {"type": "display", "title": "L", "link": {"library": "x", "node": 7}}]},
          "libraries": [{"name": "x", "internal": true}],
          "records": [{"number": 3000, "hex": ")") + table + R"("}], "header_words": {"5": 3000}})"),
                  0)
            << table;
        EXPECT_EQ(lib_link_count(1), 0) << table;
        EXPECT_EQ(lib_link_target(1, 2), 0u);
        lib_close_all();
        nd_world_close(1);
    }
}

} // namespace

// A piece read from its file in a folder on disk names its library by the path the
// builder stored for it (a POSIX path on drive Z:), and the link reaches the library icon.
TEST_F(Lib, PieceOpenedFromItsFileOpensTheLibraryItNames) {
    const std::string lib = write("shapes.qpl", shapes_library);
    const std::string piece = write("intro.qpp", R"({"libraries": )" + libraries({{"shapes", lib}}) +
                                                     R"(, "root": {"type": "map", "children": [
        {"type": "display", "title": "A1", "link": {"library": "shapes", "node": 7}}]}})");
    // Turns /t/a.qpl into Z:\t\a.qpl, the form in which fsp_get_full_path gives the path back.
    auto on_z = [](std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return "Z:" + path;
    };
    Fsp spec = nullptr;
    ASSERT_EQ(fsp_new_from_path(on_z(piece).c_str(), &spec), 0);
    // The two steps of open_image are done by hand here, because the file is read from disk and
    // not from memory.
    ASSERT_EQ(rm_open_file(spec, 1, 2, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    fsp_free(spec);
    ASSERT_EQ(nd_world_open(1), 0);
    const LibEntry* e = lib_entry(2);
    ASSERT_NE(e, nullptr);
    // Checked before lib_open_all, so a path that was stored or read badly shows up apart from a
    // library that fails to open.
    ASSERT_NE(e->spec, nullptr) << "the library's stored file reference gave no file";
    char path[300] = "";
    fsp_get_full_path(e->spec, path, sizeof path);
    EXPECT_EQ(std::string(path), on_z(lib));

    lib_open_all(1);
    e = lib_entry(2);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->world, 0);
    EXPECT_EQ(lib_resolve_icon(nd_find_by_title(1, "A1", 0, nullptr)), nd_id(e->world, 7));
}
