#include "base/stem.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string stem(const char* word, int* from_list = nullptr) {
    char out[STEM_WORD_MAX];
    const int r = stem_word(out, word);
    if (from_list) *from_list = r;
    return out;
}

std::vector<std::pair<std::string, std::string>> source_pairs() {
    std::ifstream in(std::string(QUILLORA_SOURCE_DIR) + "/resources/words/irregular.lst");
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string form, base;
    while (in >> form >> base) pairs.emplace_back(form, base);
    return pairs;
}

class Stem : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stem_load_tables(), 1); }
    void TearDown() override { stem_free_tables(); }
};

TEST_F(Stem, ReducesWordsByTheSuffixRulesAndTheIrregularForms) {
    const struct {
        const char* word;
        const char* stem;
    } cases[] = {
        // Double consonants: one goes, unless the stem is short or ends in f, s or z.
        {"running", "run"}, {"stopped", "stop"}, {"added", "add"}, {"kissing", "kiss"}, {"kissed", "kiss"},
        {"telling", "tel"},
        // A consonant-vowel-consonant stem gains its "e" back.
        {"hoping", "hope"}, {"hoped", "hope"}, {"baking", "bake"},
        // "ied" becomes "y"; "ying" of a five-letter word becomes "ie".
        {"tried", "try"}, {"carried", "carry"}, {"dying", "die"}, {"tying", "tie"}, {"playing", "play"},
        // "eed" keeps its ending; "ing" after a stem without a vowel stays.
        {"agreed", "agreed"}, {"string", "string"}, {"jumped", "jump"},
        // Plurals: "es" goes after ch, sh, ss and zz, "ies" becomes "y", else the "s" goes.
        {"boxes", "box"}, {"wishes", "wish"}, {"churches", "church"}, {"glasses", "glass"}, {"buzzes", "buzz"},
        {"ponies", "pony"}, {"flies", "fly"}, {"dogs", "dog"}, {"glass", "glass"},
        // Final endings: "ll" loses an "l", a final "e" goes by the measure, "ve" becomes "fe".
        {"ball", "bal"}, {"relate", "relat"}, {"related", "relat"}, {"rate", "rate"}, {"cease", "ceas"},
        {"leaves", "leaf"}, {"knives", "knife"}, {"lived", "life"}, {"living", "life"}, {"lives", "life"},
        // "'s", short words and case.
        {"john's", "john"}, {"cat's", "cat"}, {"is", "is"}, {"gas", "gas"}, {"Running", "run"},
        // The irregular forms.
        {"women", "woman"}, {"wrote", "write"}, {"children", "child"}, {"been", "be"}, {"Arose", "arise"},
    };
    for (const auto& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST_F(Stem, SaysWhenTheStemCameFromTheIrregularForms) {
    int from_list = -1;
    EXPECT_EQ(stem("women", &from_list), "woman");
    EXPECT_EQ(from_list, 1);
    EXPECT_EQ(stem("woman", &from_list), "woman");
    EXPECT_EQ(from_list, 0);
    stem_free_tables();
    EXPECT_EQ(stem("women", &from_list), "women");
    EXPECT_EQ(from_list, 0);
    EXPECT_EQ(stem("running"), "run");
}

TEST_F(Stem, EveryListedFormReachesTheListAndGivesItsBase) {
    const auto pairs = source_pairs();
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(stem_irregular_count(), static_cast<int32_t>(pairs.size()));
    for (size_t i = 1; i < pairs.size(); ++i) EXPECT_LT(pairs[i - 1].first, pairs[i].first) << "sorted, no repeats";
    for (const auto& [form, base] : pairs) {
        int from_list = 0;
        EXPECT_EQ(stem(form.c_str(), &from_list), base) << form;
        EXPECT_EQ(from_list, 1) << form;
    }
}

// Each pair agrees with the exception lists of the lexical database (Debian package
// wordnet-base) wherever the form is listed there.
TEST_F(Stem, ListedPairsAgreeWithTheLexicalDatabase) {
    std::map<std::string, std::set<std::string>> bases;
    for (const char* name : {"/usr/share/wordnet/verb.exc", "/usr/share/wordnet/noun.exc"}) {
        std::ifstream in(name);
        ASSERT_TRUE(in) << name << " (package wordnet-base)";
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string form, base;
            words >> form;
            while (words >> base) bases[form].insert(base);
        }
    }
    int checked = 0;
    for (const auto& [form, base] : source_pairs()) {
        auto at = bases.find(form);
        if (at == bases.end()) continue;
        ++checked;
        EXPECT_TRUE(at->second.count(base)) << form << " -> " << base;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(Stem, CutsLongWords) {
    const std::string word(200, 'a');
    char out[STEM_WORD_MAX];
    stem_word(out, word.c_str());
    EXPECT_EQ(std::string(out), std::string(STEM_WORD_MAX - 1, 'a'));
}

} // namespace
