// The registry's dictionaries and its cache file: typed values and their errors, a tree
// written and read back, cache bytes that are refused as a whole, and the file stream.
#include "platform/kernel/drives.h"
#include "plugins/plx_host.h"
#include "plugins/plxrt_internal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const CLSID kClass = {0x55555555, 0x5555, 0x5555, {5, 5, 5, 5, 5, 5, 5, 5}};

class Registry : public ::testing::Test {
protected:
    void SetUp() override { session = make(); }
    void TearDown() override { plxrt_destroy_session(session); }
    static PlxSession* make() {
        PlxSession* s = nullptr;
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
        ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\KITLETS\\wipe.k32", 3, 4, 0, &file), S_OK);
        ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\SHARED\\b.txt", 5, 6, 7, nullptr), S_OK);
        IPlxDictionary* kitlet = nullptr;
        KitletLibrary* lib = nullptr;
        plx_library_new(s, "C:\\KITLETS\\wipe.k32", 0, &lib);
        ASSERT_EQ(r->lpVtbl->AttachKitlet(r, file, lib, &kitlet), S_OK);
        lib->vt->Release(lib);
        const PlxClassInfo info[2] = {{kClass, 1, IID_IClassFactory, 1}, {}};
        ASSERT_EQ(kitlet->lpVtbl->Set(kitlet, PLX_BYTES, info, sizeof info, "KitletClassInfo"), S_OK);
        for (int i = 0; i < 2; ++i) {
            IPlxDictionary* reg = nullptr;
            ASSERT_EQ(r->lpVtbl->AddRegistration(r, kitlet, &kClass, i ? &IID_IPlxStart : &IID_IPlxTransition, &reg), S_OK);
            const int32_t actor = 2 + i;
            reg->lpVtbl->Set(reg, PLX_INT32, &actor, 4, "actorType");
            reg->lpVtbl->Set(reg, PLX_TEXT, i ? "Second registration name" : "Wipe", 0, "symbolString");
            IPlxDictionary* nested = nullptr;
            ASSERT_EQ(reg->lpVtbl->NewDictionary(reg, &nested, "options"), S_OK);
            nested->lpVtbl->Set(nested, PLX_FLAG, "\1", 1, "on");
        }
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
        std::function<void(const PlxDict*, int)> dict = [&](const PlxDict* d, int depth) {
            for (const PlxDictEntry& e : d->entries) {
                // The lists of the tree are shown by their items.
                if (e.type == PLX_OBJECT) {
                    for (PlxListNode* n = reinterpret_cast<PlxList*>(e.value)->head; n; n = n->next)
                        dict(static_cast<const PlxDict*>(n->item), depth + 1);
                    continue;
                }
                out += std::string(static_cast<size_t>(depth) * 2, ' ') + e.key + ":" + std::to_string(e.type) + ":" +
                       std::to_string(e.size);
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
    PlxDict* d = plx_dict_new(session->allocator, &session->symbols, 0);
    IPlxDictionary* i = plx_dict_interface(d);
    const int32_t seven = 7;
    EXPECT_EQ(i->lpVtbl->Set(i, PLX_INT32, &seven, 4, "count"), S_OK);
    const int32_t eight = 8;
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
    const HRESULT expected[] = {PLX_E_NO_KEY, PLX_E_TYPE, PLX_E_SIZE, PLX_E_TYPE, PLX_E_TYPE,
                                PLX_E_SIZE,   PLX_E_SIZE, PLX_E_SIZE, PLX_E_SIZE, PLX_E_NO_KEY};
    for (size_t n = 0; n < std::size(cases); ++n) EXPECT_EQ(cases[n].result, expected[n]) << cases[n].what;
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
    const std::string tree = describe(other);
    EXPECT_EQ(tree.find("_rt_"), std::string::npos) << tree;
    for (const char* key : {"DirSpec", "FileName", "Date", "KitletClassInfo", "ClassID", "symbolString", "on"})
        EXPECT_NE(tree.find(key), std::string::npos) << key << "\n" << tree;
    // Folders, files and registrations keep their order: the newest first.
    EXPECT_LT(tree.find("SHARED"), tree.find("KITLETS"));
    EXPECT_LT(tree.find("wipe.k32"), tree.find("a.txt"));
    EXPECT_LT(tree.find("Second registration name"), tree.find("Wipe"));
    std::vector<uint8_t> second = bytes(other);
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
    const size_t symbols_end = [&] {
        uint32_t n = 0;
        std::memcpy(&n, good.data() + 16, 4);
        size_t at = 20;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t length = 0;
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
    const Case cases[] = {
        {"a wrong signature", [](auto& b) { b[0] = 'X'; }, PLX_E_IO},
        {"cut short", [](auto& b) { b.resize(b.size() - 3); }, PLX_E_END},
        {"a name count beyond the file", [](auto& b) { b[19] = 0x40; }, PLX_E_END},
        {"a name number out of range", [](auto& b) { b[20] = 0xEE; }, PLX_E_IO},
        {"an unterminated name", [](auto& b) {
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
        EXPECT_TRUE(plx_list_empty(registry(other)->dirs)) << c.what;
        plxrt_destroy_session(other);
    }
}

TEST_F(Registry, NestingDeeperThanFourLevelsIsRefused) {
    PlxRegistry* r = registry(session);
    ASSERT_EQ(r->lpVtbl->BeginPass(r), S_OK);
    IPlxDictionary* file = nullptr;
    ASSERT_EQ(r->lpVtbl->RegisterFile(r, "C:\\K\\deep.txt", 1, 1, 0, &file), S_OK);
    r->index.reset();
    for (int depth = 1; depth <= 5; ++depth) {
        PlxSession* other = make();
        PlxRegistry* o = registry(other);
        const std::vector<uint8_t> base = bytes(session);
        ASSERT_EQ(plxrt_read_cache_bytes(other, base.data(), base.size()), S_OK);
        PlxDict* dir = static_cast<PlxDict*>(o->dirs->head->item);
        PlxDict* f = static_cast<PlxDict*>(plx_child_list(dir, o->keys.file_list)->head->item);
        IPlxDictionary* d = plx_dict_interface(f);
        for (int i = 0; i < depth; ++i) d->lpVtbl->NewDictionary(d, &d, "inner");
        const std::vector<uint8_t> deep = bytes(other);
        PlxSession* reader = make();
        EXPECT_EQ(plxrt_read_cache_bytes(reader, deep.data(), deep.size()) == S_OK, depth <= 4) << depth;
        plxrt_destroy_session(reader);
        plxrt_destroy_session(other);
    }
}

TEST(KitletFileStream, PositionsMoveOverWrittenAndReadBytesWithinTheirLimits) {
    const std::string path = win::windows_from_posix(test_support::temp_dir("plugins-stream") + "/stream.bin");
    PlxFileStream stream(path, 8);
    int64_t at = -1;
    EXPECT_EQ(stream.position(&at), PLX_E_NOT_OPEN);
    EXPECT_EQ(stream.set_position(0), PLX_E_NOT_OPEN);
    EXPECT_EQ(stream.end_position(&at), PLX_E_NOT_OPEN);
    ASSERT_EQ(stream.open(2), S_OK);
    // Bytes waiting in the buffer count, and a write larger than the buffer goes through.
    ASSERT_EQ(stream.write("abcde", 5), S_OK);
    ASSERT_EQ(stream.position(&at), S_OK);
    EXPECT_EQ(at, 5);
    ASSERT_EQ(stream.write("fghijklmnop", 11), S_OK);
    ASSERT_EQ(stream.end_position(&at), S_OK);
    EXPECT_EQ(at, 16);
    struct Case {
        int64_t position;
        HRESULT answer;
    } limits[] = {{-1, PLX_E_SEEK}, {0x80000000LL, PLX_E_SEEK}, {0x7FFFFFFF, S_OK}, {3, S_OK}};
    for (const Case& c : limits) EXPECT_EQ(stream.set_position(c.position), c.answer) << c.position;
    ASSERT_EQ(stream.write("XY", 2), S_OK);
    ASSERT_EQ(stream.close(), S_OK);

    ASSERT_EQ(stream.open(1), S_OK);
    char got[17] = {};
    uint32_t n = 0;
    ASSERT_EQ(stream.read(got, 4, &n), S_OK);
    ASSERT_EQ(stream.position(&at), S_OK);
    EXPECT_EQ(at, 4);  // the rest of the buffer read ahead does not count
    // A write after a read goes where the read stopped.
    ASSERT_EQ(stream.write("Z", 1), S_OK);
    ASSERT_EQ(stream.set_position(0), S_OK);
    ASSERT_EQ(stream.read(got, 16, &n), S_OK);
    EXPECT_STREQ(got, "abcXZfghijklmnop");
    EXPECT_EQ(stream.read(got, 1, &n), PLX_E_END);
    ASSERT_EQ(stream.end_position(&at), S_OK);
    EXPECT_EQ(at, 16);
    EXPECT_EQ(stream.close(), S_OK);
    EXPECT_EQ(stream.close(), PLX_E_NOT_OPEN);
}
