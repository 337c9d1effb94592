// Compound files: trees written and read back by our code and by an independent
// implementation (libgsf) in both directions, damaged files refused, and storages and
// streams on global memory used through their interfaces.
#include "platform/bytes.h"
#include "platform/ole/storage.h"

#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

const CLSID some_class = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// The i >> 9 term makes 512-byte blocks differ. Without it the bytes repeat every 256, and sectors
// read back in the wrong order would go unnoticed. With seed 1, byte 0 is 7 and byte 512 is 8.
std::vector<BYTE> pattern(size_t size, unsigned seed) {
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<BYTE>((i * 31 + seed * 7 + (i >> 9)) & 0xFF);
    return data;
}

// The parent owns the new node. The returned pointer stays valid when more siblings are added,
// because the vector moves the unique_ptr and not the node. The seed mixes name length and sibling
// count, so neighbouring streams of one size usually differ in content.
StorageNode* add(StorageNode* parent, const std::u16string& name, bool storage, size_t size = 0) {
    auto node = std::make_unique<StorageNode>();
    node->name = name;
    node->storage = storage;
    node->data = pattern(size, static_cast<unsigned>(name.size() + parent->children.size()));
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

std::u16string numbered(const char* stem, size_t n) {
    std::string s = stem + std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// A tree as text, children in name order: what two readers must agree on.
std::string describe(const StorageNode& node, bool with_class = true) {
    // Keeps just the low byte of each name unit, which is enough for the ASCII and control
    // characters used in these trees.
    std::string out(node.name.begin(), node.name.end());
    if (node.storage) {
        if (with_class) out += "{" + std::to_string(node.clsid.Data1) + "," + std::to_string(node.state_bits) + "}";
        std::vector<std::string> parts;
        for (const auto& c : node.children) parts.push_back(describe(*c, with_class));
        std::sort(parts.begin(), parts.end());
        out += "(";
        for (const std::string& p : parts) out += p + ";";
        out += ")";
    } else {
        uint32_t sum = 0;
        // Depends on the order of the bytes, so swapped blocks show up and not just changed ones;
        // the unsigned sum wraps on overflow.
        for (BYTE b : node.data) sum = sum * 33 + b;
        out += "=" + std::to_string(node.data.size()) + ":" + std::to_string(sum);
    }
    return out;
}

struct Tree {
    const char* what;
    std::function<void(StorageNode*)> build;
};

// The damage tests take the tree at index 2 by position, so new trees belong at the end. The 8 MiB
// stream of the last tree fills 16384 sectors of 512 bytes, whose entries take 128
// allocation-table sectors, more than the 109 that a compound file header can list.
const std::vector<Tree>& trees() {
    static const std::vector<Tree> list = {
        {"an empty root", [](StorageNode*) {}},
        {"streams around the mini-stream cutoff",
         [](StorageNode* root) {
             // Sizes lie on both sides of the 64-byte mini sector and of the 4096-byte cutoff.
             // 70000 bytes take 137 sectors, more than the 128 entries in one allocation-table
             // sector.
             for (size_t size : {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000}) add(root, numbered("s", size), false, size);
         }},
        {"nested storages with classes",
         [](StorageNode* root) {
             root->clsid = some_class;
             StorageNode* a = add(root, u"Outer", true);
             a->clsid = some_class;
             a->clsid.Data1 = 7;
             a->state_bits = 5;
             // The literal is split because the hex escape would otherwise take in the C that
             // follows it.
             add(a, u"\x01" u"CompObj", false, 90);
             StorageNode* b = add(a, u"Inner", true);
             add(b, u"Deep", false, 5000);
             add(b, u"Empty", true);
             add(root, u"\x02OlePres000", false, 300);
         }},
        {"hundreds of elements in one storage",
         [](StorageNode* root) {
             // Six elements are storages and 294 are streams. The largest stream has 299 * 13 =
             // 3887 bytes, so they all stay below the 4096-byte cutoff. Storages from 50 on also
             // get data, which describe and gsf_write_into ignore.
             for (size_t i = 0; i < 300; ++i) add(root, numbered("Element ", i), i % 50 == 0, i * 13);
         }},
        {"a file whose allocation table needs extension sectors",
         [](StorageNode* root) { add(root, u"Big", false, 8u << 20); }},
    };
    return list;
}

// The root's name takes part in describe, so it must equal the name a reader gives the root;
// gsf_read sets the same one by hand.
StorageNode make_tree(const Tree& t) {
    StorageNode root;
    root.storage = true;
    root.name = u"Root Entry";
    t.build(&root);
    return root;
}

// --- the independent implementation ------------------------------------------------------

std::string utf8(const std::u16string& s) {
    // Handles units up to 0x7FF, the range of one- and two-byte UTF-8. For example 0xE9 becomes C3
    // A9.
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out += static_cast<char>(c);
        else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string from_utf8(const char* s) {
    std::u16string out;
    for (size_t i = 0; s[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A lead byte right before the terminator is taken as a character by itself, so the loop
        // never steps past the end.
        if (c >= 0xC0 && s[i + 1]) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            ++i;
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Fills a node passed in instead of returning one, because the ASSERT macros need a function that
// returns void. A failed assertion leaves just the current level of the recursion.
void gsf_read_into(GsfInfile* dir, StorageNode* node) {
    for (int i = 0; i < gsf_infile_num_children(dir); ++i) {
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        ASSERT_NE(child, nullptr);
        auto element = std::make_unique<StorageNode>();
        element->name = from_utf8(gsf_infile_name_by_index(dir, i));
        // The type check alone is not enough, since libgsf gives streams of a compound file the
        // same type as storages; a negative child count marks a stream. An empty storage has count
        // 0 and is still a storage.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            element->storage = true;
            guint8 id[16];
            if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), id)) std::memcpy(&element->clsid, id, 16);
            gsf_read_into(GSF_INFILE(child), element.get());
        } else {
            element->data.resize(static_cast<size_t>(gsf_input_size(child)));
            // Empty streams skip the read, as their vector may have no buffer and a null result
            // would count as a failure.
            if (!element->data.empty()) {
                ASSERT_NE(gsf_input_read(child, element->data.size(), element->data.data()), nullptr);
            }
        }
        node->children.push_back(std::move(element));
        g_object_unref(child);
    }
}

StorageNode gsf_read(const std::vector<BYTE>& file) {
    StorageNode root;
    root.storage = true;
    // FALSE leaves the bytes with the caller's vector, which must outlive this input.
    GsfInput* in = gsf_input_memory_new(file.data(), static_cast<gsf_off_t>(file.size()), FALSE);
    GError* error = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(in, &error);
    // ASSERT cannot be used in a function that returns a value. On failure the root comes back
    // without name or children, so the caller's comparison fails too.
    EXPECT_NE(infile, nullptr) << (error ? error->message : "");
    if (infile) {
        guint8 id[16];
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(infile), id)) std::memcpy(&root.clsid, id, 16);
        root.name = u"Root Entry";
        gsf_read_into(infile, &root);
        g_object_unref(infile);
    }
    if (error) g_error_free(error);
    g_object_unref(in);
    return root;
}

// Writes depth first and closes a child before opening its next sibling. Classes and state bits
// are not passed on, so trees written here are compared without them.
void gsf_write_into(GsfOutfile* dir, const StorageNode& node) {
    for (const auto& c : node.children) {
        GsfOutput* child = gsf_outfile_new_child(dir, utf8(c->name).c_str(), c->storage);
        ASSERT_NE(child, nullptr);
        if (c->storage) {
            gsf_write_into(GSF_OUTFILE(child), *c);
        } else if (!c->data.empty()) {
            ASSERT_TRUE(gsf_output_write(child, c->data.size(), c->data.data()));
        }
        gsf_output_close(child);
        g_object_unref(child);
    }
}

std::vector<BYTE> gsf_write(const StorageNode& root) {
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* out = gsf_outfile_msole_new(memory);
    gsf_write_into(out, root);
    // Closing the root is what makes libgsf write out the finished file, so it has to come before
    // the bytes are fetched.
    gsf_output_close(GSF_OUTPUT(out));
    g_object_unref(out);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    // The bytes belong to the memory output and are copied before its last reference goes.
    std::vector<BYTE> file(bytes, bytes + gsf_output_size(memory));
    g_object_unref(memory);
    return file;
}

// libgsf has to be initialised before its first use; this runs once ahead of the suite's tests.
class StorageFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gsf_init(); }
};

} // namespace

TEST_F(StorageFile, TreesSurviveOurWriterAndBothReaders) {
    for (const Tree& t : trees()) {
        const StorageNode tree = make_tree(t);
        const std::vector<BYTE> file = storage_file_write(tree);
        ASSERT_EQ(file.size() % 512, 0u) << t.what;
        StorageNode back;
        ASSERT_EQ(storage_file_read(file.data(), file.size(), &back), S_OK) << t.what;
        EXPECT_EQ(describe(back), describe(tree)) << t.what;
        // Compared without class and state bits, because gsf_read_into does not read the state
        // bits.
        EXPECT_EQ(describe(gsf_read(file), false), describe(tree, false)) << t.what;
        // Written again, the tree gives the same bytes.
        EXPECT_EQ(storage_file_write(back), file) << t.what;
    }
}

TEST_F(StorageFile, FilesOfTheIndependentWriterRead) {
    for (const Tree& t : trees()) {
        const StorageNode tree = make_tree(t);
        const std::vector<BYTE> file = gsf_write(tree);
        StorageNode back;
        ASSERT_EQ(storage_file_read(file.data(), file.size(), &back), S_OK) << t.what;
        EXPECT_EQ(describe(back, false), describe(tree, false)) << t.what;
    }
}

// Each case changes one spot in a good file. Damage to the header itself gives
// STG_E_INVALIDHEADER; a readable header whose sectors, chains or directory do not fit together
// gives STG_E_DOCFILECORRUPT.
TEST_F(StorageFile, DamagedFilesAreRefused) {
    StorageNode tree = make_tree(trees()[2]);
    const std::vector<BYTE> good = storage_file_write(tree);
    const uint32_t directory = get_le32(good.data() + 48);
    // Sector n starts at 512 + n * 512, because the header takes up the first 512 bytes.
    const size_t first_fat = 512 + static_cast<size_t>(get_le32(good.data() + 76)) * 512;
    // Directory entries are 128 bytes, four to a sector. This looks just in the first directory
    // sector, so ids must be 0 to 3; 0 is the root.
    auto entry = [&](std::vector<BYTE>& f, size_t id) { return f.data() + 512 + directory * 512 + id * 128; };
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
        HRESULT expected;
    };
    const Case cases[] = {
        {"not a compound file", [](std::vector<BYTE>& f) { f[0] = 'M'; }, STG_E_INVALIDHEADER},
        {"cut inside the header", [](std::vector<BYTE>& f) { f.resize(300); }, STG_E_INVALIDHEADER},
        {"an odd sector size", [](std::vector<BYTE>& f) { put_le16(f.data() + 30, 10); }, STG_E_INVALIDHEADER},
        {"a chain that loops", [&](std::vector<BYTE>& f) { put_le32(f.data() + first_fat + directory * 4, directory); },
         STG_E_DOCFILECORRUPT},
        {"a directory beyond the file", [](std::vector<BYTE>& f) { put_le32(f.data() + 48, 100000); },
         STG_E_DOCFILECORRUPT},
        {"an allocation table beyond the file", [](std::vector<BYTE>& f) { put_le32(f.data() + 76, 0xFFFFFF00); },
         STG_E_DOCFILECORRUPT},
        {"a directory cycle", [&](std::vector<BYTE>& f) { put_le32(entry(f, 1) + 76, 0); }, STG_E_DOCFILECORRUPT},
        {"an element that is its own sibling", [&](std::vector<BYTE>& f) { put_le32(entry(f, 1) + 72, 1); },
         STG_E_DOCFILECORRUPT},
        {"a stream longer than its chain", [&](std::vector<BYTE>& f) { put_le32(entry(f, 0) + 120, 1u << 30); },
         STG_E_DOCFILECORRUPT},
        {"a root that is not a root", [&](std::vector<BYTE>& f) { entry(f, 0)[66] = 1; }, STG_E_DOCFILECORRUPT},
        {"the file cut short", [](std::vector<BYTE>& f) { f.resize(1024); }, STG_E_DOCFILECORRUPT},
    };
    for (const Case& c : cases) {
        // Damage is done in place, so every case starts from a new copy.
        std::vector<BYTE> file = good;
        c.damage(file);
        StorageNode back;
        EXPECT_EQ(storage_file_read(file.data(), file.size(), &back), c.expected) << c.what;
    }
}

TEST(Storage, StoragesAndStreamsOnGlobalMemory) {
    ILockBytes* bytes = nullptr;
    // TRUE ties the memory to this object, which frees it on its last release.
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* root = nullptr;
    const DWORD rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, rw | STGM_CREATE, 0, &root), S_OK);
    ASSERT_EQ(WriteClassStg(root, some_class), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream(u"Contents", rw, 0, 0, &stream), S_OK);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("hello, world", 12, &done), S_OK);
    EXPECT_EQ(done, 12u);
    stream->Release();
    // Names are matched without regard to case, and a failed call must clear the output pointer,
    // which still holds the released stream here.
    EXPECT_EQ(root->CreateStream(u"contents", rw, 0, 0, &stream), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(stream, nullptr);
    // The last name has 35 characters, over the limit of 31; the others are empty or hold a
    // forbidden character.
    for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"x:", u"bang!", u"a name longer than thirty-one chars"})
        EXPECT_EQ(root->CreateStream(bad, rw, 0, 0, &stream), STG_E_INVALIDNAME);
    IStorage* sub = nullptr;
    ASSERT_EQ(root->CreateStorage(u"Sub", rw, 0, 0, &sub), S_OK);
    ASSERT_EQ(sub->CreateStream(u"Inner", rw, 0, 0, &stream), S_OK);
    stream->Write("x", 1, nullptr);
    stream->Release();
    sub->Release();
    // The later Revert returns to this state, and the reader opened further down sees it in the
    // shared memory.
    ASSERT_EQ(root->Commit(0), S_OK);

    // Changes after the commit go with a revert; destroyed and renamed elements come back.
    ASSERT_EQ(root->RenameElement(u"Contents", u"Renamed"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Sub"), S_OK);
    EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, rw, nullptr, 0, &sub), STG_E_FILENOTFOUND);
    ASSERT_EQ(root->Revert(), S_OK);
    ASSERT_EQ(root->OpenStream(u"CONTENTS", nullptr, rw, 0, &stream), S_OK);
    char text[16] = {};
    // Fewer bytes than asked for is still S_OK; the count tells how many of the 16 arrived.
    ASSERT_EQ(stream->Read(text, sizeof text, &done), S_OK);
    EXPECT_EQ(std::string(text, done), "hello, world");
    LARGE_INTEGER to{};
    to.QuadPart = -5;
    ULARGE_INTEGER at{};
    // Five back from the end of 12 bytes is position 7, the w of "world".
    ASSERT_EQ(stream->Seek(to, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 7u);
    IStream* clone = nullptr;
    // The clone starts at the original's position, so its first three bytes are "wor".
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Read(text, 3, &done), S_OK);
    EXPECT_EQ(std::string(text, done), "wor");
    clone->Release();
    stream->Release();

    // The same memory opened again, read-only: the class, the elements and no writes.
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromILockBytes(nullptr, &block), E_INVALIDARG);
    ASSERT_EQ(GetHGlobalFromILockBytes(bytes, &block), S_OK);
    ILockBytes* again = nullptr;
    // FALSE, since the first lock bytes object already owns this block; a second owner would free
    // it twice.
    ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &again), S_OK);
    IStorage* reader = nullptr;
    ASSERT_EQ(StgOpenStorageOnILockBytes(again, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &reader), S_OK);
    CLSID read_class{};
    ASSERT_EQ(ReadClassStg(reader, &read_class), S_OK);
    EXPECT_TRUE(IsEqualGUID(read_class, some_class));
    IEnumSTATSTG* list = nullptr;
    ASSERT_EQ(reader->EnumElements(0, nullptr, 0, &list), S_OK);
    STATSTG stats[3];
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call reports S_FALSE but still delivers both.
    // Inner is not listed, as the enumeration covers one level.
    EXPECT_EQ(list->Next(3, stats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<std::string> seen;
    for (ULONG i = 0; i < fetched; ++i) {
        seen.push_back(std::string(stats[i].pwcsName, stats[i].pwcsName + std::u16string(stats[i].pwcsName).size()) +
                       (stats[i].type == STGTY_STORAGE ? "/" : "=" + std::to_string(stats[i].cbSize.QuadPart)));
        // The caller owns each returned name and has to free it.
        CoTaskMemFree(stats[i].pwcsName);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Contents=12", "Sub/"}));
    list->Release();
    // The mode the storage was opened with decides, even though the new stream asks for write
    // access.
    EXPECT_EQ(reader->CreateStream(u"New", rw, 0, 0, &stream), STG_E_ACCESSDENIED);
    EXPECT_EQ(reader->SetClass(CLSID{}), STG_E_ACCESSDENIED);

    // Copied into a second file, everything comes along.
    ILockBytes* other_bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &other_bytes), S_OK);
    IStorage* copy = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(other_bytes, rw, 0, &copy), S_OK);
    ASSERT_EQ(reader->CopyTo(0, nullptr, nullptr, copy), S_OK);
    ASSERT_EQ(copy->OpenStorage(u"sub", nullptr, rw, nullptr, 0, &sub), S_OK);
    ASSERT_EQ(sub->OpenStream(u"inner", nullptr, rw, 0, &stream), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 1u);
    // With STATFLAG_NONAME no name is allocated, so there is nothing to free.
    EXPECT_EQ(stat.pwcsName, nullptr);
    stream->Release();
    sub->Release();
    ASSERT_EQ(ReadClassStg(copy, &read_class), S_OK);
    EXPECT_TRUE(IsEqualGUID(read_class, some_class));

    // Storages are released ahead of the lock bytes they lie on, and the owner of the shared block
    // goes last.
    copy->Release();
    other_bytes->Release();
    reader->Release();
    again->Release();
    root->Release();
    bytes->Release();
}

// A table may end early as long as it has an entry for every sector in use. Cuts are made at the
// end of the file, which works because the table is its last sector, as asserted first.
TEST_F(StorageFile, AnAllocationTableCutShortAtTheEndReadsOnlyWhatItHolds) {
    const StorageNode tree = make_tree(trees()[2]);
    const std::vector<BYTE> good = storage_file_write(tree);
    // Our writer puts the allocation table last when the file needs no extension.
    ASSERT_EQ(512 + static_cast<size_t>(get_le32(good.data() + 76)) * 512, good.size() - 512);
    // One four-byte entry per sector after the header. With 15 such sectors, 60 bytes of the table
    // are in use and the first case cuts the other 452.
    const size_t used_entries = good.size() / 512 - 1;
    struct Case {
        const char* what;
        size_t cut;
        HRESULT expected;
    };
    // Cutting 510 bytes leaves half an entry and cutting 508 leaves exactly one, so in both cases
    // the chains lead to entries that are gone.
    const Case cases[] = {
        {"the unused entries cut off", 512 - used_entries * 4, S_OK},
        {"cut inside the first entry", 510, STG_E_DOCFILECORRUPT},
        {"all but the first entry cut off", 508, STG_E_DOCFILECORRUPT},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> file(good.begin(), good.end() - static_cast<std::ptrdiff_t>(c.cut));
        StorageNode back;
        ASSERT_EQ(storage_file_read(file.data(), file.size(), &back), c.expected) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(describe(back), describe(tree)) << c.what;
        }
    }
}
