/*
 * Tests the matcher fnd_match_text on its own, and then whole searches started with
 * exhylk_search_pages on pieces built from JSON. The matcher is held against a table of cases and
 * against a slow reference matcher fed with random input. For the searches a fixture opens a small
 * book; tests that need other content close it and open their own piece. Results, match count and
 * progress stay in the search module after a call, so a test reads them back from there, and the
 * fixture clears the results afterwards. Callbacks, a substitute backend and the manual clock
 * interrupt a search or stretch its time from within.
 */
#include "base/bytes.h"
#include "base/mtx.h"
#include "base/stem.h"
#include "base/task.h"
#include "builder/piece.h"
#include "builder/wordindex.h"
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
#include "store/widx.h"
#include "support/case_random.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace engine_test;

namespace {

TEST(FndMatch, FindsLiteralsWildcardsAndWholeWords) {
    // A hit runs from first up to, but not including, last: "cat" in "The Cat sat" is 4 to 7.
    // Forward, from is the earliest start allowed, so from 7 the "at" of "Cat" at 5 is passed over
    // for the one at 9. Backward, a hit has to start before from: from 8 passes over the "one" at
    // 8 and gives 0 to 3, and from 0 leaves nothing. A backward from of -1 means the end of the
    // text.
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
        // The offsets are compared only when both sides report a hit; the zeros in the rows
        // without one are fillers and not expected positions.
        if (found && c.found) {
            EXPECT_EQ(first, c.first) << c.text << " / " << c.pattern;
            EXPECT_EQ(last, c.last) << c.text << " / " << c.pattern;
        }
    }
}

// What a search of a pattern with wildcards finds: the comparison of mtx_match_wildcard
// tried at each position in turn, forward or backward.
int match_each_position(const std::string& text, const char* pattern, uint32_t options, int32_t from, int32_t* first,
                        int32_t* last) {
    const int32_t length = static_cast<int32_t>(text.size());
    const bool whole = (options & FND_WHOLE_WORDS) != 0;
    // Reads the character without a range check, so callers must pass a position from 0 to length
    // - 1; both uses below test the bound first.
    auto separator = [&](int32_t at) {
        const char c = text[static_cast<size_t>(at)];
        return mtx_is_white_space(c) || mtx_is_punctuation(c);
    };
    auto hit_at = [&](int32_t at) -> int32_t {
        // A whole-word hit may start only at the beginning of the text or right after a separator,
        // so "at" inside "Cat" is turned down here.
        if (whole && at > 0 && !separator(at - 1)) return -1;
        const char* end = mtx_match_wildcard(text.data() + at, text.data() + length, pattern,
                                             !(options & FND_MATCH_CASE), false, false);
        // An end equal to the start would be a hit of no characters; it counts as no hit, just
        // like a failed comparison.
        if (!end || end == text.data() + at) return -1;
        // With whole words the hit grows to the next separator or the end of the text: "c?t" in "a
        // category" matches 2 to 5 and is widened to 10.
        int32_t stop = static_cast<int32_t>(end - text.data());
        while (whole && stop < length && !separator(stop)) ++stop;
        return stop;
    };
    const bool backward = (options & FND_BACKWARD) != 0;
    // Backward, a from below 0 or beyond the text stands for its end, and the first position tried
    // is the one before it. With from 8 the loop starts at 7; with from 0 it starts at -1 and does
    // not run at all. Forward, a negative from is raised to 0.
    int32_t at = backward ? (from < 0 || from > length ? length : from) - 1 : std::max(from, 0);
    for (; at >= 0 && at < length; at += backward ? -1 : 1) {
        // A hit ends at least one character after its start, so its stop is above 0 and a negative
        // value can stand for no hit.
        const int32_t stop = hit_at(at);
        if (stop < 0) continue;
        *first = at;
        *last = stop;
        return 1;
    }
    // Without a hit, first and last are left as the caller set them.
    return 0;
}

TEST(FndMatch, AWildcardSearchFindsWhatTheComparisonAtEachPositionFinds) {
    test_support::CaseRandom random(12345);
    const uint32_t option_sets[] = {0, FND_MATCH_CASE, FND_WHOLE_WORDS, FND_BACKWARD, FND_BACKWARD | FND_WHOLE_WORDS,
                                    FND_BACKWARD | FND_MATCH_CASE};
    for (int round = 0; round < 20000; ++round) {
        // The alphabet is tiny on purpose: a few letters in both cases mixed with separators make
        // hits, near misses and word borders frequent in short random texts.
        const std::string text = random.text("abAB .,x", 0, 39);
        std::string pattern = random.text("abA*?\\.x", 1, 7);
        // A pattern that came out as plain letters gets a star, so that each round compares a
        // pattern with at least one special character in it.
        if (pattern.find_first_of("*?\\") == std::string::npos) pattern += '*';
        const uint32_t options = option_sets[random.below(std::size(option_sets))];
        // Drawing below size + 2 and taking 1 away gives every start from -1 to the text's size:
        // for a text of 5 characters, -1 to 5. Both borders are thus tried in both directions.
        const int32_t from = static_cast<int32_t>(random.below(static_cast<uint32_t>(text.size()) + 2)) - 1;
        int32_t first = -1, last = -1, want_first = -1, want_last = -1;
        const int found = fnd_match_text(text.data(), static_cast<int32_t>(text.size()), pattern.c_str(), options, from,
                                         &first, &last);
        // For an empty text the expected answer is set to 0 directly, without asking the
        // reference.
        const int wanted = text.empty() ? 0 : match_each_position(text, pattern.c_str(), options, from, &want_first, &want_last);
        ASSERT_EQ(found, wanted) << "'" << text << "' / '" << pattern << "' options " << options << " from " << from;
        // Both sides agree by now, so a round without a hit has no offsets to compare.
        if (!found) continue;
        ASSERT_EQ(first, want_first) << "'" << text << "' / '" << pattern << "' options " << options << " from " << from;
        ASSERT_EQ(last, want_last) << "'" << text << "' / '" << pattern << "' options " << options << " from " << from;
    }
}

// A Framework of three pages; P1 holds two displays that mention apples, P3 one, and P2
// a display whose signature lacks the word it shows. An Interaction outside carries
// keywords.
std::string book_piece() {
    // D1 holds the word only inside "Apples", so a whole-word search for the plain word apple
    // reaches P1 through D2 alone. D3 carries a signature made from other words than its text,
    // which lets a test tell whether a hit came from the index or from the text.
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

// Opens the book for each test, with the stem tables loaded before the piece is opened. The
// teardown undoes this in reverse: the search is stopped and its results are dropped while the
// tables and the piece still exist.
class FindTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        EXPECT_TRUE(stem_load_tables());
        open(book_piece());
        run();
    }
    void TearDown() override {
        exhylk_stop_search();
        exhylk_clear_results();
        // The break tests can leave these keys down. The key state lies outside the fixture, so
        // without the release a later foreground search could end at once.
        for (int vk : {win::VK_CONTROL, win::VK_CANCEL}) win::input::async_key(vk, false);
        stem_free_tables();
        ExecTest::TearDown();
    }
    std::string result_titles() {
        std::string out;
        SearchResult r;
        // Results are numbered from 1, and exhylk_get_result answers 0 past the last one, which
        // ends the loop. The titles therefore come out in the order of the result list.
        for (int32_t n = 1; exhylk_get_result(n, &r); ++n) out += (n > 1 ? " " : "") + title_of(static_cast<NodeId>(r.result_icon));
        return out;
    }
};

TEST_F(FindTest, ABlankTextFindsNothingAndChangesNoVariable) {
    // Values that a finished search would not leave behind here: had the blank search started, the
    // progress or the count would no longer be 42 and 7.
    exhylk_set_progress(42);
    exhylk_set_match_count(7);
    EXPECT_EQ(exhylk_search_pages("   ", 0, EXHYLK_FIND_BOTH, FND_AS_PAGES, 0, nullptr, nullptr), 0);
    EXPECT_EQ(exhylk_progress(), 42);
    EXPECT_EQ(exhylk_match_count(), 7);
    // SearchPercentComplete and MatchCount read them.
    ModuleMessage start{};
    start.message = EX_MSG_PROGRAM_START;
    // The find module gets its program start before the two variables are read by number; 8377
    // then has to give 42 and 8359 has to give 7.
    exhylk_find_module_proc(&start);
    for (const auto& [id, value] : {std::pair<uint16_t, int32_t>{8377, 42}, {8359, 7}}) {
        Value v;
        ev_init_value(&v);
        ASSERT_EQ(sv_get_value(by_title("D1"), id, 0, &v), 0);
        EXPECT_EQ(v.u.integer, value) << id;
    }
}

TEST_F(FindTest, ListsPagesOnceOrIconsAndDuplicates) {
    // Four icons hold the word, two of them on P1. As pages, P1 is listed once, or twice when
    // duplicates are kept; without FND_AS_PAGES the icons themselves are listed. Backward turns
    // the order of the pages round.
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
        // The return value counts the entries listed and not the icons that matched: as pages
        // without duplicates it is 3, although D1 to D4 all match. Each search starts a new list,
        // otherwise the titles of the previous case would show up in the next.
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
    // The text is compared before ev_free_value gives the value up.
    EXPECT_STREQ(ev_lock_text(&v), "apple");
    ev_free_value(&v);
}

// A whole-word pattern with wildcards is matched against the texts of every icon, whatever
// its signature holds (D3's lacks the word it shows, D4's has it, P1's displays have none);
// a word without wildcards is still ruled out by a signature that lacks it.
TEST_F(FindTest, AWildcardPatternPassesTheSignaturesAndIsMatchedInTheTexts) {
    // "an*" is found in "An" of D3 and in "and" of D4. "pe?rs" gives D4 alone: D3's signature was
    // made from "pears only", but its text shows no such word, so with wildcards a signature does
    // not produce a hit by itself.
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
    // The word is only part of the keyword "fruit tree", which is enough without FND_WHOLE_WORDS.
    // Q is the only icon with keywords, and no display text contains the word, so the same search
    // over the texts gives 0 further down.
    EXPECT_EQ(exhylk_search_pages("fruit", 0, EXHYLK_FIND_KEYWORDS, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(result_titles(), "Q");
    SearchResult r;
    ASSERT_EQ(exhylk_get_result(1, &r), 1);
    EXPECT_EQ(r.kind, FND_HIT_KEYWORD);
    EXPECT_EQ(exhylk_search_pages("fruit", 0, EXHYLK_FIND_TEXT, 0, 0, nullptr, nullptr), 0);
    // The query wants apple and rules out pears. P3 drops out because D4 shows both words; P2
    // stays, since without FND_USE_INDEX the word pears in D3's signature plays no part.
    EXPECT_EQ(exhylk_search_pages("apple !pears", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES | FND_QUERY | FND_WHOLE_WORDS, 0,
                                  nullptr, nullptr), 2);
    EXPECT_EQ(result_titles(), "P1 P2");
    // An unfinished query, with a parenthesis left open, gives no results, although apple alone
    // would match.
    EXPECT_EQ(exhylk_search_pages("apple & (", 0, EXHYLK_FIND_TEXT, FND_QUERY, 0, nullptr, nullptr), 0);
}

TEST_F(FindTest, RecordsHitPositionsAndContext) {
    ASSERT_EQ(exhylk_search_pages("pie", 0, EXHYLK_FIND_TEXT, FND_POSITIONS, 0, nullptr, nullptr), 1);
    SearchResult r;
    ASSERT_EQ(exhylk_get_result(1, &r), 1);
    EXPECT_EQ(title_of(static_cast<NodeId>(r.hit_icon)), "D2");
    EXPECT_EQ(r.object, 0);
    // In "Green apple pie" the word pie starts after "Green " (6 characters) and "apple " (6
    // more), so the hit is 12 to 15.
    EXPECT_EQ(r.first, 12);
    EXPECT_EQ(r.last, 15);
    // The context begins at 6, with the word before the hit, and ends with the hit at 15: nine
    // characters.
    EXPECT_EQ(exhylk_result_context(1, 1, 9), "apple pie");
    EXPECT_EQ(exhylk_get_result(2, &r), 0);
    // The same r still held the hit from before, so a 0 here shows that the failed call cleared
    // it.
    EXPECT_EQ(r.result_icon, 0);
}

struct BreakAfterFirst {
    int hits = 0;
};
// Counts the hit and then holds Ctrl+Break down from inside the search. The keys are not let go
// here; the fixture's teardown does that. A call without a result is no hit and presses nothing.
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
    // Four icons hold the word, so a count of 1 shows that the search stopped at the break before
    // it reported another hit.
    EXPECT_EQ(seen.hits, 1);
    EXPECT_LT(exhylk_progress(), 100);
}

// A backend that presses Ctrl+Break the first time the program, busy, takes its input in.
class BreakWhenBusy : public win::backend::Backend {
  public:
    // The clock stands still, so no time passes for the search and only the key press can cut it
    // short.
    uint32_t now() override { return 0; }
    bool wait(std::optional<uint32_t>) override { return false; }
    void poll() override {}
    // Both keys are up again when this returns. The search must therefore notice a press that is
    // already over; looking only at whether the keys are down now would miss it.
    void busy() override {
        ++looks;
        win::input::async_key(win::VK_CONTROL, true);
        win::input::async_key(win::VK_CANCEL, true);
        win::input::async_key(win::VK_CANCEL, false);
        win::input::async_key(win::VK_CONTROL, false);
    }
    void present() override {}
    int looks = 0;
};

// A Framework of 100 pages whose display mentions an apple.
std::string orchard_piece() {
    // With one display on each page, a complete search reports a hundred hits, enough to watch the
    // progress climb and to see a break take effect well before the end.
    std::string pages;
    for (int i = 1; i <= 100; ++i)
        pages += std::string(i > 1 ? "," : "") + R"({"type": "map", "title": "Page )" + std::to_string(i) + R"(", "children": [)" +
                 display("D" + std::to_string(i), "An apple tree") + "]}";
    return R"({"root": {"type": "map", "children": [{"type": "framework", "title": "Orchard", "children": [)" + pages + "]}]}}";
}

int count_hits(const SearchResult* r, void* data) {
    if (r) ++*static_cast<int*>(data);
    return 1;
}

TEST_F(FindTest, AForegroundSearchTakesTheInputInAndEndsAtABreakPressedMeanwhile) {
    close();
    open(orchard_piece());
    run();
    auto backend = std::make_unique<BreakWhenBusy>();
    // The ownership moves into install, so a plain pointer is kept to read the counter. It may be
    // used only while this backend is installed, which is why looks is copied before
    // install(nullptr).
    BreakWhenBusy* watching = backend.get();
    win::backend::install(std::move(backend));
    int hits = 0;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES, 0, count_hits, &hits);
    const int looks = watching->looks;
    win::backend::install(nullptr);
    EXPECT_GE(looks, 1);
    // The break pressed and let go is seen within the next steps of the search.
    EXPECT_LT(hits, 40);
    EXPECT_LT(exhylk_progress(), 100);
}

struct Progress {
    std::vector<int32_t> seen;
};
int note_progress(const SearchResult* r, void* data) {
    // The progress is read inside the callback, so each entry is its value at the moment of a hit
    // and not the final one.
    if (r) static_cast<Progress*>(data)->seen.push_back(exhylk_progress());
    return 1;
}

TEST_F(FindTest, TheProgressRisesAsTheSearchGoes) {
    close();
    open(orchard_piece());
    run();
    Progress p;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_AS_PAGES, 0, note_progress, &p);
    // This has to hold before the lines below use front() and the element at 50.
    ASSERT_EQ(p.seen.size(), 100u);
    EXPECT_GT(p.seen.front(), 0);
    EXPECT_LT(p.seen.front(), 10);
    EXPECT_TRUE(std::is_sorted(p.seen.begin(), p.seen.end()));
    // The sorted check also accepts a progress that stands still, so this line demands a real rise
    // between the first hit and the 51st.
    EXPECT_GT(p.seen[50], p.seen.front());
    EXPECT_EQ(exhylk_progress(), 100);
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
    // One hit alone uses up the first slice, so the search has to give way after it.
    win::backend::advance_manual_clock(FND_FIRST_SLICE_MS + 10);
    return 1;
}

TEST_F(FindTest, ABackgroundSearchGoesOnAsATaskUntilFull) {
    // The search keeps the pointer to s after the call returns and counts into it from the task,
    // so s must live until the search has ended.
    SlowClock s;
    exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, 0, 1, slow_hits, &s);
    EXPECT_EQ(s.hits, 1);
    EXPECT_TRUE(exhylk_search_running());
    EXPECT_LT(exhylk_progress(), 100);
    // The limit of 50 rounds turns a search that never ends into a failed check instead of a hang.
    // The clock is moved before the due tasks are run, as a waiting task becomes due only with
    // time.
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
    // Only D4 shows pears, so the new search lists one page. The count in first stays at 1, which
    // shows that the stopped search reported no further hit.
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
    // The library is built in memory and written to disk before the piece is opened, because the
    // piece names it by its path and L links to the icon with number 7 in it.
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
    // The text "An apple" has no pears in it, so this hit rests on the signature alone;
    // FND_CHECK_TEXT is not set.
    EXPECT_EQ(exhylk_search_pages("pears", 0, EXHYLK_FIND_TEXT, FND_WHOLE_WORDS | FND_USE_INDEX, 0, nullptr, nullptr), 1);
}

// Displays showing "apple" whose signatures lack it: damaged by their length or contents
// (cut short; a remainder outside its block; counts without the 0-bit that ends them),
// they count as none, so their texts are searched and the hits are those of a search
// without the index, in every search; whole, the index rules the icon out.
TEST_F(FindTest, ADamagedSignatureHasTheIconsTextsSearched) {
    const std::vector<uint8_t> whole = builder::signature_bytes("pears only", false);
    // The position is a bit offset counted from the end of the header, which is why
    // WIDX_HEADER_BYTES is added when it is turned into a byte index. Bits count from the top of a
    // byte: bit 10 lies in byte 1 under the mask 0x80 >> 2, or 0x20.
    const uint64_t first_remainder = widx_decode(whole.data(), static_cast<int32_t>(whole.size())).remainders_at;
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 4), outside = whole, unended = whole;
    outside[WIDX_HEADER_BYTES + first_remainder / 8] |= static_cast<uint8_t>(0x80 >> (first_remainder % 8));
    // Sets every bit behind the block part to 1, so no 0-bit is left to end a count.
    for (uint64_t bit = widx_block_count(2); bit < 8 * (unended.size() - WIDX_HEADER_BYTES); ++bit)
        unended[WIDX_HEADER_BYTES + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    // Makes sure that each copy is really refused by the decoder; otherwise the searches below
    // would prove nothing about damage.
    for (const auto* damaged : {&cut, &outside, &unended})
        ASSERT_FALSE(widx_decode(damaged->data(), static_cast<int32_t>(damaged->size())).valid);
    close();
    // The numbers 7 to 10 tie each signature in the chunk to the display with the same number.
    open("{" + test_support::signature_chunk({{7, cut}, {8, outside}, {9, unended}, {10, whole}}) +
         R"(, "root": {"type": "map", "children": [)" + display("D1", "An apple", R"(, "number": 7)") + "," +
         display("D2", "Red apple pie", R"(, "number": 8)") + "," + display("D3", "The apple tree", R"(, "number": 9)") + "," +
         display("D4", "Pears and an apple", R"(, "number": 10)") + "]}}");
    run();
    // Writes each result as title, object and range, so that one string comparison covers the
    // order, the number and the positions of the hits.
    auto hits = [&](uint32_t options) {
        exhylk_search_pages("apple", 0, EXHYLK_FIND_TEXT, FND_WHOLE_WORDS | FND_POSITIONS | options, 0, nullptr, nullptr);
        std::string out;
        SearchResult r;
        for (int32_t n = 1; exhylk_get_result(n, &r); ++n)
            out += title_of(static_cast<NodeId>(r.result_icon)) + " " + std::to_string(r.object) + " " + std::to_string(r.first) +
                   "-" + std::to_string(r.last) + "; ";
        return out;
    };
    const std::string without_index = hits(0);
    ASSERT_EQ(without_index, "D1 0 3-8; D2 0 4-9; D3 0 4-9; D4 0 13-18; ");
    // Cuts the string before D4, the one icon whose signature is intact and lacks the word, so
    // that the index leaves it out.
    const std::string damaged_ones = without_index.substr(0, without_index.find("D4"));
    // The second round repeats the searches, as the answer must not change once the signatures
    // have been met before.
    for (int search = 0; search < 2; ++search) {
        EXPECT_EQ(hits(FND_USE_INDEX), damaged_ones) << search;
        EXPECT_EQ(hits(FND_USE_INDEX | FND_CHECK_TEXT), damaged_ones) << search;
    }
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
    // The results are cleared, and the rectangle is overwritten below, so whatever is there after
    // the restore can only come from the block.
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
    // No rectangle was remembered for 100, and the restore must not make one up.
    EXPECT_FALSE(exhylk_window_rect(100, &remembered));
    // A count beyond the record's results is cut to them; a block of another size fails.
    put_le32(block + 56, 99);
    ASSERT_EQ(exhylk_find_module_proc(&restore), 0);
    EXPECT_EQ(exhylk_result_count(), 3);
    restore.block_size = 68;
    EXPECT_EQ(exhylk_find_module_proc(&restore), EX_ERR_MISMATCH);
}

} // namespace
