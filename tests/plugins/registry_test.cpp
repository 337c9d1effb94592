// The registry's dictionaries and its cache file: typed values and their errors, a tree
// written and read back, cache bytes that are refused as a whole, and the file stream.
#include "platform/kernel/drives.h"
#include "plugins/plx_host.h"
#include "plugins/plxrt_internal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the registry as a tree of dictionaries, folders over files over Kitlets over
// registrations, by turning it into bytes and reading those into another session. The fixture's
// fill builds a small tree by hand, bytes writes it and describe flattens it to text, so that two
// trees can be compared. The damage tests at the end start from a cache made by a real pass,
// change its bytes or its dictionaries, and expect a fresh reader to refuse it and stay empty. The
// file stream is tested alone, on a small buffer.
const CLSID kClass = {0x55555555, 0x5555, 0x5555, {5, 5, 5, 5, 5, 5, 5, 5}};

// Owns one session for each test. Any further session from make() belongs to the test, which must
// destroy it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { session = make(); }
    void TearDown() override { plxrt_destroy_session(session); }
    static PlxSession* make() {
        PlxSession* s = nullptr;
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that has a result. After a failure the caller gets what the call left in s.
        EXPECT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &s), S_OK);
        return s;
    }
    static PlxRegistry* registry(PlxSession* s) { return s->registry; }

    // A tree of two folders: three files, one of them a Kitlet with two registrations.
    static void fill(PlxSession* s) {
        PlxRegistry* r = registry(s);
        ASSERT_EQ(r->lpVtbl->BeginPass(r), S_OK);
        IPlxDictionary* file = nullptr;
        ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\KITLETS\\a.txt", 1, 2, 0, &file), S_OK);
        // Reuses the same variable, so from here on file means wipe.k32, the one that gets a
        // Kitlet below; a.txt keeps its plain entry.
        ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\KITLETS\\wipe.k32", 3, 4, 0, &file), S_OK);
        // Nothing more is done with this file, so no dictionary is asked for. Its folder is
        // registered last and therefore comes first in the list.
        ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\SHARED\\b.txt", 5, 6, 7, nullptr), S_OK);
        IPlxDictionary* kitlet = nullptr;
        KitletLibrary* lib = nullptr;
        plx_library_new(s, "C:\\KITLETS\\wipe.k32", 0, &lib);
        ASSERT_EQ(r->lpVtbl->AttachKitlet(r, file, lib, &kitlet), S_OK);
        // Gives up the reference that plx_library_new returned; the lines below work on the
        // Kitlet's dictionary only.
        lib->vt->Release(lib);
        const PlxClassInfo info[2] = {{kClass, 1, IID_IClassFactory, 1}, {}};
        // Both rows are stored, the zero row that ends the table included.
        ASSERT_EQ(kitlet->lpVtbl->Set(kitlet, PLX_BYTES, info, sizeof info, "KitletClassInfo"), S_OK);
        // Set by hand here. A cache whose file has Kitlets while this flag is false would be
        // refused on reading.
        ASSERT_EQ(file->lpVtbl->Set(file, PLX_FLAG, "\1", 1, "FileHasKitletEntriesAdded"), S_OK);
        // The first round makes a transition with actor type 2, the second a start interface with
        // actor type 3. The pairing matters, because a cache with type 3 under the transition
        // interface, or type 2 under another, is refused.
        for (int i = 0; i < 2; ++i) {
            IPlxDictionary* reg = nullptr;
            ASSERT_EQ(r->lpVtbl->AddRegistration(r, kitlet, &kClass, i ? &IID_IPlxStart : &IID_IPlxTransition, &reg), S_OK);
            const int32_t actor = 2 + i;
            reg->lpVtbl->Set(reg, PLX_INT32, &actor, 4, "actorType");
            // A size of 0 stores the text up to its terminator; a size too small for the text is
            // an error, as the test of dictionary values shows.
            reg->lpVtbl->Set(reg, PLX_TEXT, i ? "Second registration name" : "Wipe", 0, "symbolString");
            // Puts a dictionary below a registration, so that the round trip covers nesting and
            // not only the fixed levels of the tree.
            IPlxDictionary* nested = nullptr;
            ASSERT_EQ(reg->lpVtbl->NewDictionary(reg, &nested, "options"), S_OK);
            nested->lpVtbl->Set(nested, PLX_FLAG, "\1", 1, "on");
        }
        // No end of the pass is called in this helper; the index is dropped directly.
        r->index.reset();
    }

    static std::vector<uint8_t> bytes(PlxSession* s) {
        std::vector<uint8_t> out;
        EXPECT_EQ(plx_registry_cache_bytes(registry(s), &out), S_OK);
        return out;
    }

    // The tree as text: every dictionary's keys and sizes, depth first.
    static std::string describe(PlxSession* s) {
        std::string out;
        // A std::function, because the lambda has to call itself by name for lists and nested
        // dictionaries.
        std::function<void(const PlxDict*, int)> dict = [&](const PlxDict* d, int depth) {
            for (const PlxDictEntry& e : d->entries) {
                // The lists of the tree are shown by their items.
                if (e.type == PLX_OBJECT) {
                    // Every entry of type PLX_OBJECT is taken to be a list of dictionaries. The
                    // list gets no line of its own; its items are printed one level deeper, in
                    // list order.
                    for (PlxListNode* n = reinterpret_cast<PlxList*>(e.value)->head; n; n = n->next)
                        dict(static_cast<const PlxDict*>(n->item), depth + 1);
                    continue;
                }
                // A line is the key, the type number and the size, indented by two spaces for each
                // level.
                out += std::string(static_cast<size_t>(depth) * 2, ' ') + e.key + ":" + std::to_string(e.type) + ":" +
                       std::to_string(e.size);
                // Folder names are stored as bytes with their terminator, so short byte values are
                // shown as text. This relies on any byte value of 5 to 39 bytes holding a
                // terminated string; the class information made in fill is longer and stays out.
                if (e.type == PLX_TEXT || (e.type == PLX_BYTES && e.size > 4 && e.size < 40))
                    out += " " + std::string(static_cast<const char*>(plx_dict_bytes(d, e.key, nullptr)));
                out += "\n";
                if (e.type == PLX_DICTIONARY) dict(reinterpret_cast<const PlxDict*>(e.value), depth + 1);
            }
        };
        for (PlxListNode* n = registry(s)->dirs->head; n; n = n->next) dict(static_cast<const PlxDict*>(n->item), 0);
        return out;
    }

    PlxSession* session = nullptr;
};

} // namespace

TEST_F(Registry, DictionaryValuesAndTheirErrors) {
    // Keys are interned in the session's symbol table, so the dictionary has to go before the
    // session does.
    PlxDict* d = plx_dict_new(session->allocator, &session->symbols, 0);
    IPlxDictionary* i = plx_dict_interface(d);
    const int32_t seven = 7;
    EXPECT_EQ(i->lpVtbl->Set(i, PLX_INT32, &seven, 4, "count"), S_OK);
    const int32_t eight = 8;
    // Setting a key again replaces its value: the count stays 1 and the later value is read.
    EXPECT_EQ(i->lpVtbl->Set(i, PLX_INT32, &eight, 4, "count"), S_OK);
    EXPECT_EQ(i->lpVtbl->Count(i), 1);
    int32_t got = 0;
    EXPECT_EQ(i->lpVtbl->Get(i, PLX_INT32, &got, 4, "count"), S_OK);
    EXPECT_EQ(got, 8);
    struct Case {
        const char* what;
        HRESULT result;
    };
    const GUID id{};
    char small[2];
    // The calls run in the order written, all on the one dictionary, while this array is being
    // filled. Each row must therefore leave the dictionary as it found it.
    const Case cases[] = {
        {"get of a missing key", i->lpVtbl->Get(i, PLX_INT32, &got, 4, "missing")},
        {"get of another type", i->lpVtbl->Get(i, PLX_WORD32, &got, 4, "count")},
        {"get into a small buffer", i->lpVtbl->Get(i, PLX_INT32, small, 2, "count")},
        {"set of type 13", i->lpVtbl->Set(i, 13, &seven, 4, "x")},
        {"set of type 0", i->lpVtbl->Set(i, 0, &seven, 4, "x")},
        {"set of an integer of 3 bytes", i->lpVtbl->Set(i, PLX_INT32, &seven, 3, "x")},
        {"set of an id of 15 bytes", i->lpVtbl->Set(i, PLX_GUID, &id, 15, "x")},
        {"set of no bytes", i->lpVtbl->Set(i, PLX_BYTES, &id, 0, "x")},
        {"set of a text shorter than its size", i->lpVtbl->Set(i, PLX_TEXT, "long text", 4, "x")},
        {"remove of a missing key", i->lpVtbl->Remove(i, "missing")},
    };
    // Matched to the cases by position, so a new case needs its answer at the same place here.
    const HRESULT expected[] = {PLX_E_NO_KEY, PLX_E_TYPE, PLX_E_SIZE, PLX_E_TYPE, PLX_E_TYPE,
                                PLX_E_SIZE,   PLX_E_SIZE, PLX_E_SIZE, PLX_E_SIZE, PLX_E_NO_KEY};
    for (size_t n = 0; n < std::size(cases); ++n) EXPECT_EQ(cases[n].result, expected[n]) << cases[n].what;
    // The refused sets have left no entry named x behind, and nothing has removed the first key.
    EXPECT_EQ(i->lpVtbl->Count(i), 1);
    // Equal names interned apart are one address.
    const std::string a = "count";
    EXPECT_EQ(i->lpVtbl->Intern(i, a.c_str()), i->lpVtbl->Intern(i, "count"));
    i->lpVtbl->Release(i);
}

TEST_F(Registry, ACacheReadBackIsTheSameTreeWithoutRunTimeKeysAndTheSameBytes) {
    fill(session);
    const std::vector<uint8_t> first = bytes(session);
    PlxSession* other = make();
    ASSERT_EQ(plxrt_read_cache_bytes(other, first.data(), first.size()), S_OK);
    // Describes the session that read the cache and not the one that was filled, since the keys
    // that must be gone are kept while running and left out on writing.
    const std::string tree = describe(other);
    EXPECT_EQ(tree.find("_rt_"), std::string::npos) << tree;
    for (const char* key : {"DirSpec", "FileName", "Date", "KitletClassInfo", "ClassID", "symbolString", "on"})
        EXPECT_NE(tree.find(key), std::string::npos) << key << "\n" << tree;
    // Folders, files and registrations keep their order: the newest first.
    EXPECT_LT(tree.find("SHARED"), tree.find("KITLETS"));
    EXPECT_LT(tree.find("wipe.k32"), tree.find("a.txt"));
    // The search minds capitals, so this finds the registration's name and not the file wipe.k32,
    // which stands earlier in the text.
    EXPECT_LT(tree.find("Second registration name"), tree.find("Wipe"));
    std::vector<uint8_t> second = bytes(other);
    // The other session has its own symbol table and its own addresses, so equal bytes mean that
    // the output depends on the tree alone.
    EXPECT_EQ(second, first);
    // A third session reading the second's bytes writes them once more.
    PlxSession* third = make();
    ASSERT_EQ(plxrt_read_cache_bytes(third, second.data(), second.size()), S_OK);
    EXPECT_EQ(bytes(third), first);
    EXPECT_EQ(describe(third), tree);
    plxrt_destroy_session(third);
    plxrt_destroy_session(other);
}

TEST_F(Registry, DamagedCachesLeaveAnEmptyRegistry) {
    fill(session);
    const std::vector<uint8_t> good = bytes(session);
    // Finds where the table of names ends, so that the later cases can hit the first dictionary
    // whatever the names are. The count lies at 16 and the records start at 20, each a 4-byte
    // number, a 2-byte length and the name. The length includes the terminator: a first name
    // "Date" has length 5 and ends at 20 + 6 + 5 = 31.
    const size_t symbols_end = [&] {
        uint32_t n = 0;
        std::memcpy(&n, good.data() + 16, 4);
        size_t at = 20;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t length = 0;
            // Copied byte by byte, because names of odd length leave the next record unaligned.
            std::memcpy(&length, good.data() + at + 4, 2);
            at += 6 + length;
        }
        return at;
    }();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        HRESULT result;
    };
    // Numbers are stored lowest byte first. Byte 19 is the top of the name count, so 0x40 there
    // claims over a billion names; 0x10 in the third byte of the entry count claims at least
    // 1,048,576 entries. The first entry starts 8 bytes after the names, with its key number first
    // and its type at offset 10. The different answers tell which check refused the bytes.
    const Case cases[] = {
        {"a wrong signature", [](auto& b) { b[0] = 'X'; }, PLX_E_IO},
        {"cut short", [](auto& b) { b.resize(b.size() - 3); }, PLX_E_END},
        {"a name count beyond the file", [](auto& b) { b[19] = 0x40; }, PLX_E_END},
        {"a name number out of range", [](auto& b) { b[20] = 0xEE; }, PLX_E_IO},
        {"an unterminated name", [](auto& b) {
             // The first name's length lies at 24 and its characters start at 26, so this
             // overwrites the terminator, the last byte that the length covers.
             uint16_t length = 0;
             std::memcpy(&length, b.data() + 24, 2);
             b[26 + length - 1] = 'x';
         }, PLX_E_IO},
        {"an entry count beyond the file", [&](auto& b) { b[symbols_end + 2] = 0x10; }, PLX_E_IO},
        {"a key number beyond the names", [&](auto& b) { b[symbols_end + 8 + 3] = 0x70; }, PLX_E_STATE},
        {"a type of 13", [&](auto& b) { b[symbols_end + 8 + 10] = 13; }, PLX_E_TYPE},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.change(b);
        PlxSession* other = make();
        EXPECT_EQ(plxrt_read_cache_bytes(other, b.data(), b.size()), c.result) << c.what;
        // Whatever was built before the damage was met must be gone, not just reported as an
        // error.
        EXPECT_TRUE(plx_list_empty(registry(other)->dirs)) << c.what;
        plxrt_destroy_session(other);
    }
}

TEST_F(Registry, NestingDeeperThanFourLevelsIsRefused) {
    PlxRegistry* r = registry(session);
    ASSERT_EQ(r->lpVtbl->BeginPass(r), S_OK);
    IPlxDictionary* file = nullptr;
    // One plain file without Kitlets keeps the tree small; it is the place where the nested
    // dictionaries are hung.
    ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\K\\deep.txt", 1, 1, 0, &file), S_OK);
    r->index.reset();
    for (int depth = 1; depth <= 5; ++depth) {
        PlxSession* other = make();
        PlxRegistry* o = registry(other);
        const std::vector<uint8_t> base = bytes(session);
        // Every depth starts from an unchanged copy in a session of its own, so the nesting does
        // not add up over the rounds.
        ASSERT_EQ(plxrt_read_cache_bytes(other, base.data(), base.size()), S_OK);
        PlxDict* dir = static_cast<PlxDict*>(o->dirs->head->item);
        PlxDict* f = static_cast<PlxDict*>(plx_child_list(dir, o->keys.file_list)->head->item);
        IPlxDictionary* d = plx_dict_interface(f);
        // Each new dictionary replaces d and becomes the parent of the next, so depth 3 gives one
        // inside one inside one and not three side by side.
        for (int i = 0; i < depth; ++i) d->lpVtbl->NewDictionary(d, &d, "inner");
        const std::vector<uint8_t> deep = bytes(other);
        PlxSession* reader = make();
        // The limit belongs to the reader: bytes() expects the writing to succeed at depth 5 too,
        // and only the reading back is refused.
        EXPECT_EQ(plxrt_read_cache_bytes(reader, deep.data(), deep.size()) == S_OK, depth <= 4) << depth;
        plxrt_destroy_session(reader);
        plxrt_destroy_session(other);
    }
}

TEST(KitletFileStream, PositionsMoveOverWrittenAndReadBytesWithinTheirLimits) {
    const std::string path = win::windows_from_posix(test_support::temp_dir("plugins-stream") + "/stream.bin");
    // A buffer of 8 bytes lets the short write of 5 stay in it, while the write of 11 and the read
    // of 16 exceed it.
    PlxFileStream stream(path, 8);
    int64_t at = -1;
    // Positions are refused before the first open, with the same answer that a second close gets
    // at the end.
    EXPECT_EQ(stream.position(&at), PLX_E_NOT_OPEN);
    EXPECT_EQ(stream.set_position(0), PLX_E_NOT_OPEN);
    EXPECT_EQ(stream.end_position(&at), PLX_E_NOT_OPEN);
    ASSERT_EQ(stream.open(2), S_OK);
    // Bytes waiting in the buffer count, and a write larger than the buffer goes through.
    ASSERT_EQ(stream.write("abcde", 5), S_OK);
    ASSERT_EQ(stream.position(&at), S_OK);
    EXPECT_EQ(at, 5);
    ASSERT_EQ(stream.write("fghijklmnop", 11), S_OK);
    // 5 and 11 bytes make 16, whether or not they have reached the file yet.
    ASSERT_EQ(stream.end_position(&at), S_OK);
    EXPECT_EQ(at, 16);
    // The largest position is 0x7FFFFFFF, one less than the value refused, and it may lie beyond
    // the end of the file. The row with 3 must stay last, since the next write starts where it
    // leaves the stream.
    struct Case {
        int64_t position;
        HRESULT answer;
    } limits[] = {{-1, PLX_E_SEEK}, {0x80000000LL, PLX_E_SEEK}, {0x7FFFFFFF, S_OK}, {3, S_OK}};
    for (const Case& c : limits) EXPECT_EQ(stream.set_position(c.position), c.answer) << c.position;
    // Replaces the characters at 3 and 4, so the file now begins with abcXY.
    ASSERT_EQ(stream.write("XY", 2), S_OK);
    ASSERT_EQ(stream.close(), S_OK);

    // This mode keeps the 16 bytes already in the file and allows both reading and writing.
    ASSERT_EQ(stream.open(1), S_OK);
    // One byte more than the file holds stays zero, so the text comparison finds a terminator.
    char got[17] = {};
    uint32_t n = 0;
    ASSERT_EQ(stream.read(got, 4, &n), S_OK);
    ASSERT_EQ(stream.position(&at), S_OK);
    EXPECT_EQ(at, 4);  // the rest of the buffer read ahead does not count
    // A write after a read goes where the read stopped.
    ASSERT_EQ(stream.write("Z", 1), S_OK);
    // The Z may still wait in the buffer; it has to be in what the read below gets.
    ASSERT_EQ(stream.set_position(0), S_OK);
    ASSERT_EQ(stream.read(got, 16, &n), S_OK);
    EXPECT_STREQ(got, "abcXZfghijklmnop");
    EXPECT_EQ(stream.read(got, 1, &n), PLX_E_END);
    ASSERT_EQ(stream.end_position(&at), S_OK);
    EXPECT_EQ(at, 16);
    EXPECT_EQ(stream.close(), S_OK);
    EXPECT_EQ(stream.close(), PLX_E_NOT_OPEN);
}

namespace {

// The installed Kitlets of a folder as a pass of a session finds them: each registration
// by file, class, interface and the values the Kitlets set, and whether its class can be
// made. The session may hold a cache read before.
std::vector<std::string> found_in(PlxSession* s, const std::string& folder) {
    // A whole pass, with the host's library first as in the other tests. A session that read a
    // cache beforehand goes through the same steps, which is what makes its result comparable with
    // a run without one.
    EXPECT_EQ(plxrt_begin_registration(s), S_OK);
    EXPECT_EQ(plxrt_install_host_callbacks(s, plx_host_entry_points()), S_OK);
    EXPECT_EQ(plxrt_register_folder(s, folder.c_str(), PLXRT_FOLDER_DEPTH), S_OK);
    EXPECT_EQ(plxrt_end_registration(s), S_OK);
    // The callback captures nothing, so the session for the lookup and the list of lines reach it
    // through the context pointer.
    struct Walk {
        PlxSession* s;
        std::vector<std::string> out;
    } walk{s, {}};
    PlxRegistry* r = s->registry;
    r->lpVtbl->EnumFolderClasses(r, folder.c_str(), PLXRT_FOLDER_DEPTH,
        [](const char* path, IPlxDictionary*, DWORD, DWORD, int32_t, IPlxDictionary*, IPlxDictionary* reg,
           const CLSID* clsid, const IID* iid, void* context) -> HRESULT {
            auto* w = static_cast<Walk*>(context);
            // Builds one line per registration: file name, first number of the class id and of the
            // interface id, then the values that are there. It expects a backslash in the path, as
            // it takes what follows the last one.
            std::string line = std::string(std::strrchr(path, '\\') + 1) + " " + std::to_string(clsid->Data1) + " " +
                               std::to_string(iid->Data1);
            int32_t n = 0;
            for (const char* key : {"actorType", "kind"})
                if (reg->lpVtbl->Get(reg, PLX_INT32, &n, 4, key) == S_OK) line += " " + std::string(key) + "=" + std::to_string(n);
            char name[32] = {};
            // A Get that fails just leaves its part out of the line, so registrations without a
            // name or an actor type are listed as well.
            if (reg->lpVtbl->Get(reg, PLX_TEXT, name, sizeof name, "symbolString") == S_OK) line += " " + std::string(name);
            // Looks up the class factory's row in the session's class table, so the word says
            // whether the class is known after the pass; no instance is made.
            line += plx_find_library(w->s, clsid, &IID_IClassFactory, nullptr) ? " made" : " missing";
            w->out.push_back(line);
            return S_OK;
        }, &walk);
    // Sorted, so that two sessions compare equal whatever order they list their registrations in.
    std::sort(walk.out.begin(), walk.out.end());
    return walk.out;
}

} // namespace

// The names a session's symbol table holds.
std::vector<std::string> names_of(PlxSession* s) {
    std::vector<std::string> out;
    for (PlxSymbol* head : s->symbols.buckets)
        for (PlxSymbol* n = head; n; n = n->next) out.emplace_back(n->key);
    // The order in the buckets and chains says nothing about the content, so the names are sorted
    // before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Every single-byte change of a real cache (its lowest bit, or all its bits) is refused as
// a whole and leaves the session as a fresh one: no tree, no name of the file kept. A
// pass after it (tried at every seventh byte: each is the same pass over an empty
// registry) finds every installed Kitlet as a run without a cache does, and writes the
// cache as it was.
TEST(KitletCacheDamage, EveryChangedByteOfARealCacheIsRefusedAndTheKitletsAreFoundAgain) {
    const std::string dir = test_support::temp_dir("plugins-cache-damage");
    for (const char* name : {"wipe.k32", "logger1.k32", "classform.k32"})
        fs::copy_file(std::string(QUILLORA_KITLET_DIR) + "/" + name, dir + "/" + name);
    const std::string folder = win::windows_from_posix(dir) + "\\";
    PlxSession* first = nullptr;
    ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &first), S_OK);
    // Taken before the pass, which may add names of its own; this is the state a refused cache
    // must lead back to.
    const std::vector<std::string> fresh_names = names_of(first);
    const std::vector<std::string> installed = found_in(first, folder);
    // Three Kitlets give four registrations, so one of them registers more than once.
    ASSERT_EQ(installed.size(), 4u);
    for (const std::string& line : installed) EXPECT_NE(line.find(" made"), std::string::npos) << line;
    std::vector<uint8_t> cache;
    ASSERT_EQ(plx_registry_cache_bytes(first->registry, &cache), S_OK);
    plxrt_destroy_session(first);

    // The cache as it is is trusted: nothing needs loading.
    PlxSession* trusted = nullptr;
    ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &trusted), S_OK);
    ASSERT_EQ(plxrt_read_cache_bytes(trusted, cache.data(), cache.size()), S_OK);
    // The difference over the pass is what counts, because the first session has already loaded
    // libraries. The lines still end in made, so the classes are known from the cache alone.
    const int32_t loads = plx_libraries_loaded();
    EXPECT_EQ(found_in(trusted, folder), installed);
    EXPECT_EQ(plx_libraries_loaded(), loads);
    plxrt_destroy_session(trusted);

    // Failures are gathered and reported once at the end, as a message for each changed byte could
    // bury the result.
    std::vector<std::string> accepted, kept, wrong;
    for (size_t at = 0; at < cache.size(); ++at)
        for (uint8_t change : {0x01, 0xFF}) {
            // Names the change by offset and mask: 12^255 is byte 12 with all its bits turned
            // over.
            const std::string where = std::to_string(at) + "^" + std::to_string(change);
            std::vector<uint8_t> damaged = cache;
            // Neither mask is zero, so the byte always differs from the original and no round
            // tests the good cache by mistake.
            damaged[at] ^= change;
            PlxSession* s = nullptr;
            ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &s), S_OK);
            if (plxrt_read_cache_bytes(s, damaged.data(), damaged.size()) == S_OK) accepted.push_back(where);
            // Checked apart from the answer: a reader that refuses the bytes but keeps a folder or
            // an interned name would fail here and not above.
            if (!plx_list_empty(s->registry->dirs) || names_of(s) != fresh_names) kept.push_back(where);
            // Offsets 0, 7, 14 and so on, with the low bit only, get the costly full pass.
            if (at % 7 == 0 && change == 0x01) {
                std::vector<uint8_t> again;
                // The session is the one that has just refused the damaged bytes, so this shows
                // that a refusal leaves it fit for use. The cache is written only if the Kitlets
                // found match.
                if (found_in(s, folder) != installed || plx_registry_cache_bytes(s->registry, &again) != S_OK ||
                    again != cache)
                    wrong.push_back(where);
            }
            plxrt_destroy_session(s);
        }
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(accepted.empty()) << accepted.size() << " changes read as good, the first " << accepted.front();
    EXPECT_TRUE(kept.empty()) << kept.size() << " changes kept something, the first " << kept.front();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " changes, the first " << wrong.front();
}

// What the levels of the tree need, in caches whose check is right: a registration
// without its class or interface, a transition without the keys it is listed and made
// by, a file with Kitlets whose flag says none were added, a folder without its final
// backslash.
TEST(KitletCacheDamage, ATreeLackingWhatItsLevelsNeedIsRefusedEvenWithARightCheck) {
    // Each change gets one dictionary from every level and alters the live tree. The first row
    // changes nothing and must be accepted; it shows that writing the tree again is not in itself
    // a reason for refusal.
    const struct Case {
        const char* what;
        std::function<void(PlxRegistry*, PlxDict* dir, PlxDict* file, PlxDict* kitlet, PlxDict* reg)> change;
        bool refused;
    } cases[] = {
        {"as written", [](PlxRegistry*, PlxDict*, PlxDict*, PlxDict*, PlxDict*) {}, false},
        {"no class id", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) { plx_dict_remove(reg, r->keys.class_id); }, true},
        {"no interface id", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) { plx_dict_remove(reg, r->keys.interface_id); }, true},
        {"a transition without its name", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) {
             plx_dict_remove(reg, plx_intern(r->symbols, "symbolString"));
         }, true},
        {"a transition of actor type 3", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) {
             // Type 3 is a valid number, but does not go with the transition interface of this
             // registration.
             const int32_t three = 3;
             plx_dict_set(reg, PLX_INT32, &three, 4, plx_intern(r->symbols, "actorType"));
         }, true},
        {"actor type 2 under another interface", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) {
             // The reverse of the row before: the actor type stays, and the interface it belongs
             // to is replaced.
             plx_dict_set(reg, PLX_GUID, &IID_IPlxStart, 16, r->keys.interface_id);
         }, true},
        {"capabilities that are no number", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) {
             plx_dict_set(reg, PLX_TEXT, "x", 0, plx_intern(r->symbols, "transitionCaps"));
         }, true},
        {"a transition without capabilities", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict*, PlxDict* reg) {
             // Capabilities may be missing, but if they are there they must be a number, as the
             // row above shows.
             plx_dict_remove(reg, plx_intern(r->symbols, "transitionCaps"));
         }, false},
        {"Kitlets under a file whose flag says none were added", [](PlxRegistry* r, PlxDict*, PlxDict* file, PlxDict*, PlxDict*) {
             plx_dict_set_flag(file, r->keys.kitlets_added, false);
         }, true},
        {"a flag of 2", [](PlxRegistry* r, PlxDict*, PlxDict* file, PlxDict*, PlxDict*) {
             // A flag is one byte that may hold 0 or 1; any other value is refused and not read as
             // true.
             const uint8_t two = 2;
             plx_dict_set(file, PLX_FLAG, &two, 1, r->keys.kitlets_added);
         }, true},
        {"no date", [](PlxRegistry* r, PlxDict*, PlxDict* file, PlxDict*, PlxDict*) { plx_dict_remove(file, r->keys.date); }, true},
        {"class information cut short", [](PlxRegistry* r, PlxDict*, PlxDict*, PlxDict* kitlet, PlxDict*) {
             // A row has two ids of 16 bytes each and two versions, so 39 bytes do not make whole
             // rows.
             const std::vector<uint8_t> part(39, 1);
             plx_dict_set(kitlet, PLX_BYTES, part.data(), 39, r->keys.class_info);
         }, true},
        {"a folder without its backslash", [](PlxRegistry* r, PlxDict* dir, PlxDict*, PlxDict*, PlxDict*) {
             // Five bytes are the four characters and the terminator, so the size is right and
             // only the final backslash is lacking.
             plx_dict_set(dir, PLX_BYTES, "C:\\K", 5, r->keys.dir_spec);
         }, true},
    };
    const std::string dir = test_support::temp_dir("plugins-cache-levels");
    // The cases rely on this Kitlet: its first registration must be a transition that carries a
    // name, an actor type and capabilities.
    fs::copy_file(std::string(QUILLORA_KITLET_DIR) + "/wipe.k32", dir + "/wipe.k32");
    PlxSession* first = nullptr;
    ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &first), S_OK);
    // Called for the pass it runs; the lines it returns are not needed.
    found_in(first, win::windows_from_posix(dir) + "\\");
    std::vector<uint8_t> real;
    ASSERT_EQ(plx_registry_cache_bytes(first->registry, &real), S_OK);
    plxrt_destroy_session(first);
    for (const Case& c : cases) {
        // The tree is changed where no library stands behind it, and written again.
        PlxSession* s = nullptr;
        ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &s), S_OK);
        ASSERT_EQ(plxrt_read_cache_bytes(s, real.data(), real.size()), S_OK);
        PlxRegistry* r = s->registry;
        // Takes the head of the list at each level. The folder holds a single file with a Kitlet,
        // so every list on the way down has an item.
        PlxDict* d = static_cast<PlxDict*>(r->dirs->head->item);
        PlxDict* f = static_cast<PlxDict*>(plx_child_list(d, r->keys.file_list)->head->item);
        PlxDict* k = static_cast<PlxDict*>(plx_child_list(f, r->keys.kitlet_list)->head->item);
        PlxDict* g = static_cast<PlxDict*>(plx_child_list(k, r->keys.reg_list)->head->item);
        c.change(r, d, f, k, g);
        std::vector<uint8_t> bytes;
        // Writing makes a check that fits the changed tree, so a refusal can come only from the
        // rules for the levels.
        ASSERT_EQ(plx_registry_cache_bytes(r, &bytes), S_OK);
        plxrt_destroy_session(s);
        PlxSession* reader = nullptr;
        ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &reader), S_OK);
        EXPECT_EQ(plxrt_read_cache_bytes(reader, bytes.data(), bytes.size()) != S_OK, c.refused) << c.what;
        // Both sides must agree: a refused cache leaves no folder, and an accepted one leaves its
        // tree.
        EXPECT_EQ(plx_list_empty(reader->registry->dirs), c.refused) << c.what;
        plxrt_destroy_session(reader);
    }
}
