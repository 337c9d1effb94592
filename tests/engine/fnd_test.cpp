#include "base/bytes.h"
#include "base/stem.h"
#include "base/task.h"
#include "builder/piece.h"
#include "builder/world.h"
#include "engine/exhylk_find.h"
#include "engine/fnd.h"
#include "exec_fixture.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "expr/varstore.h"
#include "platform/backend/backend.h"
#include "platform/user/input_state.h"
#include "store/lib.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace engine_test;

namespace {

TEST(FndMatch, FindsLiteralsWildcardsAndWholeWords) {
    const struct {
        const char* text;
        const char* pattern;
        uint32_t options;
        int32_t from;
        int found;
        int32_t first, last;
    } cases[] = {
        {"The Cat sat", "cat", 0, 0, 1, 4, 7},
        {"The Cat sat", "cat", FND_MATCH_CASE, 0, 0, 0, 0},
        {"The Cat sat", "at", 0, 0, 1, 5, 7},
        {"The Cat sat", "at", 0, 7, 1, 9, 11},
        {"The Cat sat", "at", FND_WHOLE_WORDS, 0, 0, 0, 0},
        {"cats, cat.", "cat", FND_WHOLE_WORDS, 0, 1, 6, 9},
        {"a category", "cat*", FND_WHOLE_WORDS, 0, 1, 2, 10},  // widened to the word
        {"a category", "c?t", 0, 0, 1, 2, 5},
        {"a category", "c?t", FND_WHOLE_WORDS, 0, 1, 2, 10},
        {"one two one", "one", FND_BACKWARD, -1, 1, 8, 11},
        {"one two one", "one", FND_BACKWARD, 8, 1, 0, 3},
        {"one two one", "one", FND_BACKWARD, 0, 0, 0, 0},
        {"a*b", "\\*", 0, 0, 1, 1, 2},
        {"", "x", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t first = -1, last = -1;
        const int found = fnd_match_text(c.text, static_cast<int32_t>(std::strlen(c.text)), c.pattern, c.options,
                                         c.from, &first, &last);
        EXPECT_EQ(found, c.found) << c.text << " / " << c.pattern;
        if (found && c.found) {
            EXPECT_EQ(first, c.first) << c.text << " / " << c.pattern;
            EXPECT_EQ(last, c.last) << c.text << " / " << c.pattern;
        }
    }
}

std::string display(const std::string& title, const std::string& text, const std::string& extra = "") {
    return R"({"type": "display", "title": ")" + title + R"(", "graphics": {"elements": [{"text": {"rect": [10, 10, 300, 60], "text": ")" +
           text + R"("}}]})" + extra + "}";
}

// A Framework of three pages; P1 holds two displays that mention apples, P3 one, and P2
// a display whose signature lacks the word it shows. An Interaction outside carries
// keywords.
std::string book_piece() {
    return R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "Book", "children": [
            {"type": "map", "title": "P1", "children": [)" +
           display("D1", "Apples are red.") + "," + display("D2", "Green apple pie") + R"(]},
            {"type": "map", "title": "P2", "children": [)" +
           display("D3", "An apple hides here", R"(, "signature": {"form": "compressed", "words": "pears only"})") + R"(]},
            {"type": "map", "title": "P3", "children": [)" +
           display("D4", "Pears and an apple", R"(, "signature": "plain")") + R"(]}]},
        {"type": "interaction", "title": "Q", "keywords": ["orchard", "fruit tree"]}]}})";
}

class FindTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        stem_load_tables();
        open(book_piece());
        run();
    }
    void TearDown() override {
        exhylk_stop_search();
        exhylk_clear_results();
        for (int vk : {win::VK_CONTROL, win::VK_CANCEL}) win::input::async_key(vk, false);
        stem_free_tables();
        ExecTest::TearDown();
    }
    std::string result_titles() {
        std::string out;
        SearchResult r;
        for (int32_t n = 1; exhylk_get_result(n, &r); ++n) out += (n > 1 ? " " : "") + title_of(static_cast<NodeId>(r.result_icon));
        return out;
    }
};

TEST_F(FindTest, ABlankTextFindsNothingAndChangesNoVariable) {
    exhylk_set_progress(42);
    exhylk_set_match_count(7);
    EXPECT_EQ(exhylk_search_pages("   ", 0, EXHYLK_FIND_BOTH, FND_AS_PAGES, 0, nullptr, nullptr), 0);
    EXPECT_EQ(exhylk_progress(), 42);
    EXPECT_EQ(exhylk_match_count(), 7);
    // SearchPercentComplete and MatchCount read them.
    ModuleMessage start{};
    start.message = EX_MSG_PROGRAM_START;
    exhylk_find_module_proc(&start);
    for (const auto& [id, value] : {std::pair<uint16_t, int32_t>{8377, 42}, {8359, 7}}) {
        Value v;
        ev_init_value(&v);
        ASSERT_EQ(sv_get_value(by_title("D1"), id, 0, &v), 0);
        EXPECT_EQ(v.u.integer, value) << id;
    }
}

TEST_F(FindTest, ListsPagesOnceOrIconsAndDuplicates) {
    const struct {
        uint32_t options;
        const char* titles;
    } cases[] = {
        {FND_AS_PAGES, "P1 P2 P3"},
        {FND_AS_PAGES | FND_KEEP_DUPLICATES, "P1 P1 P2 P3"},
        {0, "D1 D2 D3 D4"},
        {FND_AS_PAGES | FND_BACKWARD, "P3 P2 P1"},
        {FND_AS_PAGES | FND_WHOLE_WORDS, "P1 P2 P3"},
        // The index only skips icons: D3's signature lacks "apple", D4's has it.
        {FND_AS_PAGES | FND_WHOLE_WORDS | FND_USE_INDEX | FND_CHECK_TEXT, "P1 P3"},
        {FND_AS_PAGES | FND_WHOLE_WORDS | FND_USE_INDEX, "P1 P3"},
    };
    for (const auto& c : cases) {
        const int32_t n = exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, c.options, 0, nullptr, nullptr);
        EXPECT_EQ(result_titles(), c.titles) << c.options;
        EXPECT_EQ(n, exhylk_result_count());
        EXPECT_EQ(exhylk_match_count(), n);
        EXPECT_EQ(exhylk_progress(), 100);
    }
    // The text searched is kept in LastSearchString.
    Value v;
    ev_init_value(&v);
    ASSERT_EQ(exvar_load_value(8378, &v), 1);
    EXPECT_STREQ(ev_lock_text(&v), "apple");
    ev_free_value(&v);
}

// A whole-word pattern with wildcards is matched against the texts of every icon, whatever
// its signature holds (D3's lacks the word it shows, D4's has it, P1's displays have none);
// a word without wildcards is still ruled out by a signature that lacks it.
TEST_F(FindTest, AWildcardPatternPassesTheSignaturesAndIsMatchedInTheTexts) {
    const struct {
        const char* text;
        uint32_t options;
        const char* titles;
    } cases[] = {
        {"app?e", FND_AS_PAGES | FND_WHOLE_WORDS, "P1 P2 P3"},
        {"app?e", FND_AS_PAGES | FND_WHOLE_WORDS | FND_USE_INDEX, "P1 P2 P3"},
        {"app?e", FND_AS_PAGES | FND_WHOLE_WORDS | FND_USE_INDEX | FND_CHECK_TEXT, "P1 P2 P3"},
        {"an*", FND_WHOLE_WORDS | FND_USE_INDEX, "D3 D4"},
        {"pe?rs", FND_WHOLE_WORDS | FND_USE_INDEX, "D4"},
        {"apple", FND_AS_PAGES | FND_WHOLE_WORDS | FND_USE_INDEX, "P1 P3"},
    };
    for (const auto& c : cases) {
        exhylk_search_pages(c.text, 0, EXHYLK_FIND_TEXT, c.options, 0, nullptr, nullptr);
        EXPECT_EQ(result_titles(), c.titles) << c.text << " " << c.options;
    }
}

TEST_F(FindTest, SearchesKeywordsAndQueries) {
    EXPECT_EQ(exhylk_search_pages("fruit", 0, EXHYLK_FIND_KEYWORDS, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(result_titles(), "Q");
    SearchResult r;
    ASSERT_EQ(exhylk_get_result(1, &r), 1);
    EXPECT_EQ(r.kind, FND_HIT_KEYWORD);
    EXPECT_EQ(exhylk_search_pages("fruit", 0, EXHYLK_FIND_TEXT, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(exhylk_search_pages("apple !pears", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES | FND_QUERY | FND_WHOLE_WORDS, 0,
                                  nullptr, nullptr), 2);
    EXPECT_EQ(result_titles(), "P1 P2");
    EXPECT_EQ(exhylk_search_pages("apple & (", 0, EXHYLK_FIND_TEXT, FND_QUERY, 0, nullptr, nullptr), 0);
}

TEST_F(FindTest, RecordsHitPositionsAndContext) {
    ASSERT_EQ(exhylk_search_pages("pie", 0, EXHYLK_FIND_TEXT, FND_POSITIONS, 0, nullptr, nullptr), 1);
    SearchResult r;
    ASSERT_EQ(exhylk_get_result(1, &r), 1);
    EXPECT_EQ(title_of(static_cast<NodeId>(r.hit_icon)), "D2");
    EXPECT_EQ(r.object, 0);
    EXPECT_EQ(r.first, 12);
    EXPECT_EQ(r.last, 15);
    EXPECT_EQ(exhylk_result_context(1, 1, 9), "apple pie");
    EXPECT_EQ(exhylk_get_result(2, &r), 0);
    EXPECT_EQ(r.result_icon, 0);
}

struct BreakAfterFirst {
    int hits = 0;
};
int press_break(const SearchResult* r, void* data) {
    if (!r) return 1;
    ++static_cast<BreakAfterFirst*>(data)->hits;
    win::input::async_key(win::VK_CONTROL, true);
    win::input::async_key(win::VK_CANCEL, true);
    return 1;
}

TEST_F(FindTest, CtrlBreakEndsAForegroundSearchBelowFull) {
    BreakAfterFirst seen;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, 0, 0, press_break, &seen);
    EXPECT_EQ(seen.hits, 1);
    EXPECT_LT(exhylk_progress(), 100);
}

struct SlowClock {
    int hits = 0;
    int ends = 0;
};
// Each hit takes longer than a slice on the clock.
int slow_hits(const SearchResult* r, void* data) {
    auto* s = static_cast<SlowClock*>(data);
    if (!r) {
        ++s->ends;
        return 1;
    }
    ++s->hits;
    win::backend::advance_manual_clock(FND_FIRST_SLICE_MS + 10);
    return 1;
}

TEST_F(FindTest, ABackgroundSearchGoesOnAsATaskUntilFull) {
    SlowClock s;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, 0, 1, slow_hits, &s);
    EXPECT_EQ(s.hits, 1);
    EXPECT_TRUE(exhylk_search_running());
    EXPECT_LT(exhylk_progress(), 100);
    for (int i = 0; i < 50 && exhylk_search_running(); ++i) {
        win::backend::advance_manual_clock(100);
        task_run_due(0x7FFF);
    }
    EXPECT_FALSE(exhylk_search_running());
    EXPECT_EQ(s.hits, 4);
    EXPECT_EQ(exhylk_progress(), 100);

    // A new search stops the one in the background.
    SlowClock first;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, 0, 1, slow_hits, &first);
    ASSERT_TRUE(exhylk_search_running());
    EXPECT_EQ(exhylk_search_pages("pears", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES, 0, nullptr, nullptr), 1);
    EXPECT_FALSE(exhylk_search_running());
    EXPECT_EQ(first.hits, 1);
}

TEST_F(FindTest, TheIndexReadsALinkedIconsSignatureInItsLibrary) {
    // The library icon shows "apple" but its signature lacks the word: the index rules
    // the icon linked to it out, reading the texts finds it.
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> library;
    ASSERT_TRUE(builder::parse_description(R"({"kind": "library", "icons": [)" +
                                               display("Shown", "An apple", R"(, "number": 7, "signature": {"form": "compressed", "words": "pears only"})") +
                                               "]}",
                                           &d, &error))
        << error;
    ASSERT_TRUE(builder::build_world_file(d, &library, &error)) << error;
    const std::string file = test_support::temp_dir("FindLinkedIcon") + "/fruit.qpl";
    test_support::write_file(file, std::string(library.begin(), library.end()));
    close();
    open(R"({"libraries": [{"name": "fruit", "file": ")" + file + R"("}], "root": {"type": "map", "children": [
        {"type": "display", "title": "L", "link": {"library": "fruit", "node": 7}}]}})");
    lib_open_all(1);
    run();
    EXPECT_EQ(exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_WHOLE_WORDS, 0, nullptr, nullptr), 1);
    EXPECT_EQ(result_titles(), "L");
    EXPECT_EQ(exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_WHOLE_WORDS | FND_USE_INDEX, 0, nullptr, nullptr), 0);
    EXPECT_EQ(exhylk_search_pages("pears", 0, EXHYLK_FIND_TEXT, FND_WHOLE_WORDS | FND_USE_INDEX, 0, nullptr, nullptr), 1);
}

TEST_F(FindTest, ResultsSurviveSaveAndRestore) {
    ASSERT_EQ(exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES, 0, nullptr, nullptr), 3);
    exhylk_remember_window_rect(101, win::RECT{10, 20, 300, 240});
    uint8_t block[EXHYLK_FIND_BLOCK_SIZE] = {};
    ModuleMessage save{};
    save.message = EX_MSG_SAVE;
    save.block = block;
    save.block_size = EXHYLK_FIND_BLOCK_SIZE;
    ASSERT_EQ(exhylk_find_module_proc(&save), 0);
    exhylk_clear_results();
    ModuleMessage restore = save;
    restore.message = EX_MSG_RESTORE;
    exhylk_remember_window_rect(101, win::RECT{0, 0, 0, 0});
    ASSERT_EQ(exhylk_find_module_proc(&restore), 0);
    EXPECT_EQ(result_titles(), "P1 P2 P3");
    // The windows' rectangles come back with them.
    win::RECT remembered{};
    ASSERT_TRUE(exhylk_window_rect(101, &remembered));
    EXPECT_EQ(remembered.left, 10);
    EXPECT_EQ(remembered.bottom, 240);
    EXPECT_FALSE(exhylk_window_rect(100, &remembered));
    // A count beyond the record's results is cut to them; a block of another size fails.
    put_le32(block + 56, 99);
    ASSERT_EQ(exhylk_find_module_proc(&restore), 0);
    EXPECT_EQ(exhylk_result_count(), 3);
    restore.block_size = 68;
    EXPECT_EQ(exhylk_find_module_proc(&restore), EX_ERR_MISMATCH);
}

} // namespace
