/*
 * probes_strings.c - the word sort of lstrcmpA and lstrcmpiA, case mapping and character
 * classes of the system code page, and the string table's answers.
 *
 * Records:
 *   KV str.null                 lstrcmpA/lstrcmpiA with null texts
 *   KV str.rank.XX LT EQ        of the one-character text XX (0x01-0xFF): how many of the
 *   KV str.ranki.XX LT EQ       others lstrcmpA (lstrcmpiA) puts before it, and how many
 *                               it finds equal (itself among them)
 *   KV str.pair.N "A" "B" S SI R   the signs of lstrcmpA(A, B), lstrcmpiA(A, B) and
 *                               lstrcmpA(B, A)
 *   KV str.gen.N "A" "B" S SI R    the same for pairs made by a fixed pseudo-random
 *                               generator: texts that differ only in accents, case,
 *                               marks, ligatures spelt out or one byte
 *   KV str.sorted.N I           lstrcmpA (lstrcmpiA for str.sortedi) sorts the word list:
 *   KV str.sortedi.N I          the word at place N is words[I]
 *   KV str.case.XX U L CU CL A N   CharUpperA and CharLowerA of the text XX and of the
 *                               character XX, IsCharAlphaA, IsCharAlphaNumericA
 *   KV str.case.word.XXXX U L   CharUpperA and CharLowerA of the 16-bit value XXXX
 *   KV str.load.*               LoadStringA of an id that is not in the table
 */
#include "probe_support.h"

static int sgn(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

static void probe_null(void)
{
    printf("KV str.null %d %d %d %d %d %d\n", sgn(lstrcmpA(NULL, "")), sgn(lstrcmpA("", NULL)),
           sgn(lstrcmpA(NULL, NULL)), sgn(lstrcmpA(NULL, "\xAD")), sgn(lstrcmpiA(NULL, "a")),
           sgn(lstrcmpiA("a", NULL)));
}

static void probe_ranks(const char *name, int ignore_case)
{
    char a[2], b[2];
    int i, j;
    a[1] = b[1] = 0;
    for (i = 1; i < 256; i++) {
        int lt = 0, eq = 0;
        a[0] = (char)i;
        for (j = 1; j < 256; j++) {
            int r;
            b[0] = (char)j;
            r = ignore_case ? lstrcmpiA(b, a) : lstrcmpA(b, a);
            if (r < 0) lt++;
            else if (r == 0) eq++;
        }
        printf("KV str.%s.%02x %d %d\n", name, i, lt, eq);
    }
}

/* Words, marks (apostrophes, hyphens, dashes), control characters, punctuation and
 * symbols, digits and fractions, accented letters, ligatures and the thorn, case ties,
 * texts of different lengths. */
static const char *const pairs[][2] = {
    {"\x01" "b", "a"},
    {"a\x01", "a"},
    {"\x02" "a", "\x01" "b"},
    {"\x01" "a", "a\x01"},
    {"a\x01", "a'"},
    {"a'", "'a"},
    {"a\x01" "b", "ab"},
    {"a\x01" "b", "a'b"},
    {"a\x02" "b", "a\x01" "b"},
    {"a\x01" "b\x02", "a\x02" "b\x01"},
    {"\x01\x02", "\x02"},
    {"\x02", "\x01\x01"},
    {"\x01", "'"},
    {"'", "-"},
    {"''", "-"},
    {"'a", "-a"},
    {"a'", "a-"},
    {"co-op", "coop"},
    {"co-op", "cop"},
    {"co\x96op", "coop"},
    {"co\x96op", "cop"},
    {"co\x96op", "co-op"},
    {"co\x97op", "co\x96op"},
    {"co op", "coop"},
    {"co op", "cop"},
    {"coop", "Coop"},
    {"co-op", "Coop"},
    {"Co-op", "coop"},
    {"co-op", "co'op"},
    {"a-b-", "a--b"},
    {"-ab", "a-b"},
    {"ab-", "a-b"},
    {"\xAD" "ab", "ab"},
    {"a\xAD" "b", "ab"},
    {"\xBC", "01"},
    {"\xBC", "0z"},
    {"\xBC", "0"},
    {"\xBC", "1"},
    {"\xBC", "0/"},
    {"\xBC", "1/4"},
    {"\xBD", "0z"},
    {"\xB9", "1"},
    {"\xB9", "1a"},
    {"\xB9", "10"},
    {"\xB9" "a", "1b"},
    {"\xFE", "th"},
    {"\xFE" "a", "ti"},
    {"\xFE", "t"},
    {"\xFE", "tz"},
    {"\x99", "TM"},
    {"\x99", "tm"},
    {"\x99" "a", "tn"},
    {"\x83", "f"},
    {"\x83" "a", "fb"},
    {"\x83", "g"},
    {"\xAA", "a"},
    {"\xAA" "b", "ac"},
    {"\xAA", "A"},
    {"\xBA", "o"},
    {"\xBA" "b", "oc"},
    {"\xDF", "ss"},
    {"\xDF", "sS"},
    {"\xDF", "SS"},
    {"\xDF" "a", "ssb"},
    {"\xE6", "ae"},
    {"\xC6", "AE"},
    {"\xC6", "Ae"},
    {"\xE6", "aE"},
    {"\x9C", "oe"},
    {"\x8C", "OE"},
    {"\x8C", "Oe"},
    {"\xB5", "\xB0"},
    {"\xB5", "m"},
    {"\xF0", "d"},
    {"\xF0" "a", "db"},
    {"\xF8" "a", "ob"},
    {"\xD8", "O"},
    {"\x9A", "s"},
    {"\x9A" "a", "sb"},
    {"\x88", "^"},
    {"\x88" "a", "^b"},
    {"\x98", "~"},
    {"\x85", "..."},
    {"\x85", "."},
    {"\x89", "%"},
    {"\x80", "E"},
    {"\x80", "\xA5"},
    {"\xA0", " "},
    {"\xA0" "a", " b"},
    {" a", "\xA0" "b"},
    {"ab-", "a\xAD" "b-"},
    {"a--b", "a-b-"},
    {"ab--", "a-b-"},
    {"a'b", "a\x01" "b"},
    {"\xAA" "e", "a\xE9"},
    {"\xB9" "e", "1\xE9"},
    {"\xF0" "e", "d\xE9"},
    {"\xF8" "e", "o\xE9"},
    {"\x83" "e", "f\xE9"},
    {"\x9A" "e", "s\xE9"},
    {"\xE1" "e", "a\xE9"},
    {"\xAA", "\xE1"},
    {"\xAA", "a\xE9"},
    {"\x99", "u"},
    {"\x99", "tzzzz"},
    {"\x99z", "\x99" "a"},
    {"\x99", "t\xFE"},
    {"\x99", "t\x99"},
    {"\xDE", "th"},
    {"\xDE", "Th"},
    {"\xDE", "TH"},
    {"\xFE", "Th"},
    {"\xFE", "\xDE"},
    {"\xFEh", "tth"},
    {"\ta", " b"},
    {"\t", " "},
    {" a", "\tb"},
    {"\ra", " b"},
    {"\x7F" "a", " b"},
    {"\x7F", "\x01"},
    {"\x1F", "\x7F"},
    {"\x01", "\x1F"},
    {"''''", "-"},
    {"a\x01\x01", "a-"},
    {"a-", "a\x01\x01\x01"},
    {"-", "\x01\x01"},
    {"\x01" "a", "a"},
    {"a", "\x01"},
    {"-a", "a"},
    {"a", "-"},
    {"a", "'"},
    {"A", "a-"},
    {"a-", "A"},
    {"\xE1", "a-"},
    {"\xE9", "e-"},
    {"\xE9-", "e'"},
    {"\xE9-", "e"},
    {"\x9C", "o"},
    {"\x9C", "\xF8"},
    {"\x9C", "oz"},
    {"\x9C", "o\xE9"},
    {"\xE6", "a\xE9"},
    {"\xE6", "\xE1" "e"},
    {"\xDF", "s\xDF"},
    {"s\xDF", "\xDFs"},
    {"\xDF", "st"},
    {"\xDF", "sr"},
    {"a\xDF", "as"},
    {"A", "\xAA"},
    {"A", "\xE1"},
    {"\xC1", "\xE1"},
    {"\xC1", "a"},
    {"\xC1", "\xE0"},
    {"\xC1" "e", "\xE1" "e"},
    {"ae", "\xE6"},
    {"\xE6", "AE"},
    {"\x8D" "e", "\x81\xE9"},
    {"\x81", "\x8D"},
    {"\x81\x81", "\x8D"},
    {"\x8D", "\x81\x81"},
    {"\x81" "A", "\x8D" "a"},
    {"\x81" "a", "\x8D" "A"},
    {"'a", "a-"},
    {"-a", "a'"},
    {"-", "--"},
    {"--", "---"},
    {"a-", "a--"},
    {"\x01", "\x01\x01"},
    {"\x01-", "-\x01"},
    {"a\x01-", "a-\x01"},
    {"a\x01", "\x01" "a"},
    {"\xE9\x01", "e\x01"},
    {"\xDF\x01", "ss\x01"},
    {"s\x01s", "\xDF\x01"},
    {"\xE6-", "a-e"},
    {"\xE6-", "ae-"},
    {"a\xE6-", "aae-"},
    {"\xDE" "a", "tha"},
    {"\xFE-", "t-h"},
    {"\x99-", "t-"},
    {"1\xB9", "\xB9" "1"},
    {"\xB9\xB9", "11"},
    {"\xB9" "a", "1A"},
    {"\xB9" "A", "1a"},
    {"\xAA" "A", "a\xE1"},
    {"\xB5", "\xB5"},
    {"1/4", "\xBC"},
    {"\xBD", "\xBC"},
    {"\xBE", "\xBD"},
    {"\xBC" "1", "\xBD" "0"},
    {"\xB2", "\xB3"},
    {"\xB2" "2", "2\xB2"},
    {"1\x01", "\xB9"},
    {"\xB9", "1\x01"},
    {"coop", "co-op"},
    {"cant", "can't"},
    {"can't", "cane"},
    {"re-sort", "resort"},
    {"-", ""},
    {"a-b", "a-b"},
    {"Stra\xDF" "e", "strasse"},
    {"\xE9t\xE9", "ete"},
    {"a", "A"},
    {"Zebra", "apple"},
    {"apple", "Apple"},
    {"Apple", "APPLE"},
    {"abc", "ab"},
    {"ab", "abc"},
    {"abc", "abd"},
    {"a", "aa"},
    {"\x01", ""},
    {"a\x1F" "b", "ab"},
    {"\x7F", "\x81"},
    {"co\xADop", "coop"},
    {"\r", "!"},
    {" ", "\xA0"},
    {"\xA0", "!"},
    {"\x9Cuvre", "oeuvre"},
    {"\xE6", "ad"},
    {"\xE6", "af"},
    {"\xE6", "\xE0"},
    {"a", "\xE1"},
    {"\xE5", "b"},
    {"\xE9" "a", "eb"},
    {"\x9A", "t"},
    {"\xFF", "y"},
    {"\x9F", "\xFF"},
    {"\xFE", "z"},
    {"\xDE", "\xFE"},
    {"\xB5", "\xFE"},
    {"\xB2", "2"},
    {"\xB2", "3"},
    {"10", "9"},
    {"10", "1"},
    {"1a", "a1"},
    {"a1", "a10"},
    {"a2", "a10"},
    {"file10", "file9"},
    {"x-ray", "xray"},
    {"x-ray", "x ray"},
    {"x_ray", "x-ray"},
    {"it's", "its"},
    {"it's", "it-s"},
    {"its", "it\x92s"},
    {"na\xEFve", "naive"},
    {"na\xEFve", "naivf"},
    {"r\xE9sum\xE9", "resume"},
    {"r\xE9sum\xE9", "resum\xE9"},
    {"R\xE9sum\xE9", "r\xE9sum\xE9"},
    {"\xC5ngstr\xF6m", "Angstrom"},
    {"M\xFCller", "Muller"},
    {"M\xFCller", "Mueller"},
    {"M\xFCller", "Mullex"},
    {"\xD8re", "Ore"},
    {"\xD8re", "Oz"},
    {"Fu\xDF", "Fuss"},
    {"Fu\xDF", "Fu\xDF" "e"},
    {"Fu\xDF", "fuss"},
    {"\xE6on", "aeon"},
    {"\xC6on", "aeon"},
    {"\x8Cuvre", "oeuvre"},
    {"\x8Cuvre", "OEuvre"},
    {"a b", "ab"},
    {"a b", "a-b"},
    {"a.b", "a-b"},
    {"a.b", "a b"},
    {"a,b", "a.b"},
    {"a!", "a"},
    {"a1", "a!"},
    {"$5", "5"},
    {"#1", "$1"},
    {"+1", "-1"},
    {"+", "-"},
    {"<", "="},
    {"(a)", "[a]"},
    {"{", "}"},
    {"|", "~"},
    {"\x80", "$"},
    {"\xA3", "$"},
    {"\xA9", "(c)"},
    {"\xAE", "(r)"},
    {"\xB0", "o"},
    {"\xAB", "<"},
    {"\xBB", ">"},
    {"\xD7", "x"},
    {"\xF7", "/"},
    {"\x85", ".."},
    {"\x91", "'"},
    {"\x92", "'"},
    {"\x93", "\""},
    {"\x94", "\""},
    {"\x96", "-"},
    {"\x97", "--"},
    {"\x97", "\x96"},
    {"\x95", "."},
    {"\x86", "+"},
    {"a\x96" "b", "ab"},
    {"a\x96" "b", "a-b"},
    {"a\x97" "b", "a\x96" "b"},
    {"a\x08" "b", "ab"},
    {"a\x08" "b", "a\x09" "b"},
    {"a\x09" "b", "a b"},
    {"a\x0A" "b", "a\x0D" "b"},
    {"a\x1B" "b", "a\x7F" "b"},
    {"\x1B", "\x7F"},
    {"abc\x01", "abc"},
    {"abc\x01", "abd"},
    {"\x01" "abc", "abc\x01"},
    {"\x02" "abc", "\x01" "abc"},
    {"SS", "ss"},
    {"Ss", "sS"},
    {"\xDF", "S\xDF"},
    {"\xDF\xDF", "ssss"},
    {"\xDF\xDF", "ssst"},
    {"\xE7" "a", "cb"},
    {"\xC7", "c"},
    {"\xC7", "\xE7"},
    {"\xE7", "d"},
    {"\xF1", "n"},
    {"\xF1", "o"},
    {"\xD1" "a", "nb"},
    {"\xFD", "\xFF"},
    {"\xDD", "\xFD"},
    {"\xF0", "\xD0"},
    {"\xF0", "e"},
    {"\xD0", "D"},
    {"i", "\xED"},
    {"\xEC", "\xEE"},
    {"\xEF", "j"},
    {"\xF9", "\xFB"},
    {"\xFC", "v"},
    /* Prefixes and texts of different lengths. */
    {"", "a"},
    {"abc", "abcd"},
    {"abcd", "abc-"},
    {"abc-", "abcd"},
    {"abc'", "abc"},
    {"Abc", "abcd"},
    {"abcD", "Abcd"},
    {"\xE1" "bc", "abcd"},
    {"abc\xE9", "abce-"},
    /* Embedded and trailing spaces weigh as symbols, not as marks. */
    {"a b", "a  b"},
    {"a b", "ab "},
    {"ab ", "ab"},
    {" ab", "ab"},
    {"a b c", "a bc"},
    {"a\xA0" "b", "a b"},
    {"a\t" "b", "a\xA0" "b"},
    {"a b", "a'b"},
    {"a -b", "a- b"},
    /* Digits sort by their characters, not by their values. */
    {"2", "10"},
    {"02", "2"},
    {"007", "07"},
    {"a10b", "a9b"},
    {"1.5", "1,5"},
    {"1-2", "12"},
    {"-12", "12"},
    {"1 2", "12"},
    {"\xB9\xB2", "12"},
    {"\xBD" "0", "\xBC" "9"},
    /* Case ties: lower first, the first difference counting; accents before case. */
    {"aB", "Ab"},
    {"Ab", "aB"},
    {"AB", "ab"},
    {"\xC9" "a", "\xE9" "A"},
    {"\xC9", "\xE8"},
    {"\xE9" "A", "e\xC1"},
    {"e\xE9", "\xE9" "e"},
    {"\xE9" "e", "e\xE9"},
    {"\xC0", "\xE1"},
    {"\xE0" "b", "\xC1" "a"},
    /* Accent order on one base letter. */
    {"\xE1", "\xE0"},
    {"\xE0", "\xE2"},
    {"\xE2", "\xE4"},
    {"\xE4", "\xE3"},
    {"\xE3", "\xE5"},
    {"\xF6", "\xF5"},
    {"\xF5", "\xF8"},
    {"\xFD", "\xFF"},
    /* Ligatures against their letters, with marks and case. */
    {"\xDF", "s"},
    {"\xDF", "s-s"},
    {"\xDF" "-", "s-s"},
    {"-\xDF", "ss-"},
    {"\xC6", "\xE6"},
    {"\xE6" "a", "aea"},
    {"\xE6" "b", "aea"},
    {"\x9C" "e", "oee"},
    {"\x8C", "\x9C"},
    {"\xFE" "e", "the"},
    /* Control characters among words. */
    {"a\x01" "b", "a\x02" "b"},
    {"a\x01" "b", "a-b"},
    {"\x01" "ab", "a\x01" "b"},
    {"ab\x01\x01", "a\x01" "b\x01"},
    {"a\x0E" "b", "a\x08" "b"},
    {"a\x7F" "b", "a'b"},
};

/* A fixed linear congruential generator: the same pairs on every run and every system. */
static unsigned long g_seed = 12345;

static unsigned next_random(unsigned n)
{
    g_seed = (g_seed * 1103515245UL + 12345UL) & 0xFFFFFFFFUL;
    return (unsigned)((g_seed >> 8) % n);
}

/* Characters that weigh alike at the first level: a letter with its capital, accented,
 * ordinal and caron forms; a digit with its superscript; zero with the fractions; the
 * spaces; the unassigned bytes; dots and the ellipsis. */
static const char *const kin[] = {
    "aA\xE0\xE1\xE2\xE3\xE4\xE5\xC0\xC1\xC2\xC3\xC4\xC5\xAA",
    "eE\xE8\xE9\xEA\xEB\xC8\xC9\xCA\xCB",
    "oO\xF2\xF3\xF4\xF5\xF6\xF8\xD2\xD3\xD4\xD5\xD6\xD8\xBA",
    "sS\x9A\x8A",
    "tT",
    "hH",
    "yY\xFD\xFF\xDD\x9F",
    "cC\xE7\xC7",
    "dD\xF0\xD0",
    "nN\xF1\xD1",
    "fF\x83",
    "zZ\x9E\x8E",
    "1\xB9",
    "2\xB2",
    "0\xBC\xBD\xBE",
    " \xA0\t\n\r",
    "\x81\x8D\x8F\x90\x9D",
    "^\x88",
    ".\x85",
};

/* Apostrophes, hyphens, dashes, control characters and the soft hyphen. */
static const char marks[] = "'-\x01\x02\x08\x0E\x1F\x7F\x96\x97\xAD";

/* Ligatures, the thorn and the trade mark sign, each with texts it may be spelt as. */
static const char *const spelt[][4] = {
    {"\xDF", "ss", "sS", "SS"},
    {"\xE6", "ae", "Ae", "\xE1" "e"},
    {"\xC6", "AE", "ae", "aE"},
    {"\x9C", "oe", "OE", "\xF6" "e"},
    {"\x8C", "OE", "oe", "Oe"},
    {"\xFE", "th", "Th", "t-h"},
    {"\xDE", "TH", "th", "tH"},
    {"\x99", "t", "tm", "TM"},
};

static char pick(const char *set) { return set[next_random(p_strlen(set))]; }

static const char *kin_of(char c)
{
    int i;
    for (i = 0; i < NELEM(kin); i++) {
        const char *p;
        for (p = kin[i]; *p; p++)
            if (*p == c) return kin[i];
    }
    return 0;
}

static void put(char *text, unsigned *len, char c)
{
    if (*len < 40) text[(*len)++] = c;
}

static void put_marks(char *text, unsigned *len)
{
    unsigned n = next_random(3), i;
    for (i = 0; i < n; i++) {
        unsigned at = next_random(*len + 1), j;
        if (*len >= 40) return;
        for (j = *len; j > at; j--) text[j] = text[j - 1];
        text[at] = pick(marks);
        (*len)++;
    }
}

/* Two texts that weigh alike at the first level but for what the generator changes. */
static void make_pair(int kind, char *a, char *b)
{
    unsigned la = 0, lb = 0, n = next_random(kind == 0 ? 7 : 9), i;
    for (i = 0; i < n; i++) {
        if (kind == 2 && next_random(2)) {
            const char *const *s = spelt[next_random(NELEM(spelt))];
            const char *p = next_random(4) ? s[1 + next_random(3)] : s[0];
            put(a, &la, s[0][0]);
            for (; *p; p++) put(b, &lb, *p);
        } else if (kind == 0) {
            put(a, &la, (char)(1 + next_random(255)));
            put(b, &lb, (char)(1 + next_random(255)));
        } else {
            const char *k = kin[next_random(NELEM(kin))];
            char c = pick(k);
            put(a, &la, c);
            put(b, &lb, next_random(5) < 2 ? pick(kin_of(c)) : c);
        }
    }
    if (kind != 0) {
        if (next_random(2)) put_marks(a, &la);
        if (next_random(2)) put_marks(b, &lb);
        switch (next_random(8)) {
        case 0: put(b, &lb, pick(kin[next_random(NELEM(kin))])); break;
        case 1: if (lb) lb--; break;
        case 2: if (lb) b[next_random(lb)] = (char)(1 + next_random(255)); break;
        default: break;
        }
    }
    a[la] = b[lb] = 0;
}

static void print_pair(const char *name, int i, const char *a, const char *b)
{
    printf("KV str.%s.%03d ", name, i);
    out_escz(a);
    putchar(' ');
    out_escz(b);
    printf(" %d %d %d\n", sgn(lstrcmpA(a, b)), sgn(lstrcmpiA(a, b)), sgn(lstrcmpA(b, a)));
}

static void probe_generated(void)
{
    char a[48], b[48];
    int i;
    for (i = 0; i < 2400; i++) {
        make_pair(i % 4 == 3 ? 0 : i % 4, a, b);
        if (next_random(2)) print_pair("gen", i, b, a);
        else print_pair("gen", i, a, b);
    }
}

/* Words a sorted list might hold: marks, accents, ligatures, digits and case mixed. */
static const char *const words[] = {
    "coop", "co-op", "Coop", "co'op", "cop", "Co-Op", "co op", "co_op", "co\x96op", "coo",
    "resume", "r\xE9sum\xE9", "R\xE9sum\xE9", "resum\xE9", "Resume", "re-sume", "r\xE9sume",
    "strasse", "Stra\xDF" "e", "Strasse", "stra\xDF" "e", "straBe", "strase",
    "aeon", "\xE6on", "\xC6on", "Aeon", "a-eon", "\xE1" "eon", "af",
    "oeuvre", "\x9Cuvre", "\x8Cuvre", "OEuvre", "\xF6uvre", "ouvre",
    "thorn", "\xFEorn", "\xDEorn", "Thorn", "tiorn", "t\x99",
    "file1", "file10", "file2", "file\xB9", "file\xB2", "file 1", "file-1", "file_1", "file01", "file\xBD",
    "", "\x01", "'", "-", " ", "\xA0", "!", "a", "A", "\xE1", "\xC1", "\xAA", "b", "z", "Z",
    "\x81", "\x8D", "0", "9", "\xBC", "$", "\x80", "+", "~", "\x85", "...",
    "M\xFCller", "Muller", "Mueller", "MULLER", "m\xFCller", "Mull", "Mull-er",
    "na\xEFve", "naive", "Na\xEFve", "na-ive", "nai've",
    "it's", "its", "it-s", "it\x92s", "Its", "it\x01s", "its'",
    "\xC5ngstr\xF6m", "Angstrom", "angstrom", "\xE5ngstr\xF6m",
    "x-ray", "xray", "X-ray", "x ray", "x.ray", "x\xADray",
};

static void probe_sorted(const char *name, int ignore_case)
{
    int order[NELEM(words)];
    int i, j;
    for (i = 0; i < NELEM(words); i++) {
        int w = i;
        for (j = i; j > 0; j--) {
            const char *prev = words[order[j - 1]];
            if ((ignore_case ? lstrcmpiA(prev, words[w]) : lstrcmpA(prev, words[w])) <= 0) break;
            order[j] = order[j - 1];
        }
        order[j] = w;
    }
    for (i = 0; i < NELEM(words); i++) printf("KV str.%s.%03d %d\n", name, i, order[i]);
}

static void probe_pairs(void)
{
    int i;
    for (i = 0; i < NELEM(pairs); i++) print_pair("pair", i, pairs[i][0], pairs[i][1]);
}

static void probe_case(void)
{
    int i;
    for (i = 0; i < 256; i++) {
        char u[2], l[2];
        unsigned cu, cl;
        u[0] = l[0] = (char)i;
        u[1] = l[1] = 0;
        CharUpperA(u);
        CharLowerA(l);
        cu = (unsigned)(UINT_PTR)CharUpperA((LPSTR)(UINT_PTR)i);
        cl = (unsigned)(UINT_PTR)CharLowerA((LPSTR)(UINT_PTR)i);
        printf("KV str.case.%02x %02x %02x %x %x %d %d\n", i, (unsigned char)u[0], (unsigned char)l[0], cu, cl,
               IsCharAlphaA((CHAR)i) ? 1 : 0, IsCharAlphaNumericA((CHAR)i) ? 1 : 0);
    }
    {
        /* A single character in the low word: the high byte of that word plays no part. */
        static const unsigned words16[] = {0x1E1, 0xFFE1, 0x100, 0x161, 0xFF61, 0x8000, 0xFFFF, 0x4DF, 0x29A};
        for (i = 0; i < NELEM(words16); i++)
            printf("KV str.case.word.%04x %lx %lx\n", words16[i],
                   (unsigned long)(UINT_PTR)CharUpperA((LPSTR)(UINT_PTR)words16[i]),
                   (unsigned long)(UINT_PTR)CharLowerA((LPSTR)(UINT_PTR)words16[i]));
    }
    {
        char text[] = "Stra\xDF" "e \xE9t\xE9 \xFF\x9A\xE6 [x] 12";
        LPSTR r = CharUpperA(text);
        printf("KV str.upper.text ");
        out_escz(text);
        printf(" %d\n", r == text);
        r = CharLowerA(text);
        printf("KV str.lower.text ");
        out_escz(text);
        printf(" %d\n", r == text);
    }
}

static void probe_load(void)
{
    HINSTANCE self = GetModuleHandleA(NULL);
    char buf[8];
    int r;
    p_memset(buf, '#', sizeof buf);
    r = LoadStringA(self, 65000, buf, (int)sizeof buf);
    printf("KV str.load.missing %d ", r);
    out_esc(buf, 2);
    putchar('\n');
    p_memset(buf, '#', sizeof buf);
    r = LoadStringA(self, 65000, buf, 1);
    printf("KV str.load.size1 %d ", r);
    out_esc(buf, 2);
    putchar('\n');
}

int main(void)
{
    probe_null();
    probe_ranks("rank", 0);
    probe_ranks("ranki", 1);
    probe_pairs();
    probe_generated();
    probe_sorted("sorted", 0);
    probe_sorted("sortedi", 1);
    probe_case();
    probe_load();
    printf("END\n");
    return 0;
}
