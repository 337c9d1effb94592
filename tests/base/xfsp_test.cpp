/*
 * Checks how lists of file references are read from bytes, written back, converted between kinds
 * and turned into file specs. A list is a row of slots, and the slot number decides the kind of
 * reference: 0 a path, 1 a path with a canonical text, 2 a colon-separated or record form, 3 and
 * up bytes kept as they are. Tests build the stored bytes by hand or with the builder, read them
 * into a list and compare either the references or the bytes written again. Two stored forms
 * exist, a current one with a marker and count and an old one with exactly three items. Lists free
 * themselves through a smart pointer, while specs and converted references are freed by the test.
 */
#include "base/fs_fixture.h"
#include "base/xfsp.h"
#include "builder/fileref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-built blobs: little-endian words, big-endian fields, texts with their zero.
struct Blob {
    // Each append returns the blob itself, so a stored form can be written as one chain in the
    // order of its bytes.
    Bytes b;
    // Lowest byte first: 1 becomes 01 00 00 00.
    Blob& le(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Blob& be32(uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Blob& be16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // An empty text still adds its closing zero, so it is one byte long and not the same as an
    // empty slot.
    Blob& text(const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        return *this;
    }
    // Adds no closing zero, which is how the damaged cases make unterminated texts.
    Blob& raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    Blob& blob(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Blob& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    int32_t size() const { return static_cast<int32_t>(b.size()); }
};

// The stored form of a kind-1 reference.
Bytes kind1(const std::string& path, const std::string& canonical) {
    // Two texts, each behind a length that counts its closing zero. An empty text is a length of 0
    // with no bytes after it, so "D:\x.y" alone takes 4 + 7 + 4 = 15 bytes.
    Blob x;
    x.le(static_cast<uint32_t>(path.empty() ? 0 : path.size() + 1));
    if (!path.empty()) x.text(path);
    x.le(static_cast<uint32_t>(canonical.empty() ? 0 : canonical.size() + 1));
    if (!canonical.empty()) x.text(canonical);
    return x.b;
}

// A current-form blob with one kind-1 item in slot 1.
Bytes slot1_blob(const std::string& path, const std::string& canonical) {
    Bytes item = kind1(path, canonical);
    // Marker 1, then the slot count 2, size 0 for the empty slot 0, and the size and bytes of slot
    // 1.
    return Blob().le(1).le(2).le(0).le(static_cast<uint32_t>(item.size())).blob(item).b;
}

struct ListDeleter {
    // A list has to go back through fsp_list_free. Doing it in the deleter also covers tests that
    // leave early through a failed ASSERT.
    void operator()(FileRefList* list) const { fsp_list_free(list); }
};
using List = std::unique_ptr<FileRefList, ListDeleter>;

List read_list(const Bytes& bytes, int expected = 0) {
    List list(fsp_list_new());
    EXPECT_EQ(list->read(bytes.data(), static_cast<int32_t>(bytes.size())), expected);
    return list;
}

Bytes written(const FileRefList& list) {
    // The buffer has exactly the size the list announces. The 0xCD fill makes a byte that write
    // skips show up in the comparison, since most expected bytes differ from it.
    Bytes out(static_cast<size_t>(list.stored_size()), 0xCD);
    EXPECT_EQ(list.write(out.data()), 0);
    return out;
}

std::string path_of(Fsp spec) {
    // Starts empty, so a spec without a path comes back as "".
    char buf[300] = "";
    fsp_get_full_path(spec, buf, sizeof buf);
    return buf;
}

std::string display(const XfspRef* ref, int size = 300) {
    // Starts as "?", so a call that succeeds without writing cannot pass for an empty text. The
    // size must not go above the 300 bytes of the buffer.
    char buf[300] = "?";
    EXPECT_EQ(ref->display_text(buf, size), 0);
    return buf;
}

class XfspTest : public DriveTest {};

} // namespace

TEST_F(XfspTest, KindOneInSlotOneNamesTheFile) {
    List list = read_list(slot1_blob("C:\\Course\\Shapes.qpl", "C:\\COURSE\\SHAPES.QPL"));
    EXPECT_EQ(list->get(0), nullptr);
    ASSERT_NE(list->get(1), nullptr);
    EXPECT_EQ(list->get(1)->kind(), XFSP_KIND_CANONICAL);
    EXPECT_EQ(list->get(1)->text().str(), "C:\\Course\\Shapes.qpl");
    EXPECT_EQ(list->get(1)->second_text().str(), "C:\\COURSE\\SHAPES.QPL");
    // Starting at -1 proves that the call sets the flag in both directions, not just when
    // something was converted.
    int converted = -1;
    FileSpec* spec = xfsp_list_to_spec(list.get(), &converted);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(path_of(spec), "C:\\Course\\Shapes.qpl");
    EXPECT_EQ(converted, 0);
    fsp_free(spec);
}

TEST_F(XfspTest, OldFormSetsTheConvertedFlagOnce) {
    Blob blob;
    // The old form has no marker: it begins with the size of the first item, here 10 characters
    // and a zero, and the two other items are empty.
    blob.le(11).text("C:\\lib.qpl").le(0).le(0);
    List list = read_list(blob.b);
    EXPECT_EQ(list->converted, 1);
    ASSERT_NE(list->get(0), nullptr);
    EXPECT_EQ(list->get(0)->text().str(), "C:\\lib.qpl");
    EXPECT_EQ(list->get(1), nullptr);
    EXPECT_EQ(list->get(2), nullptr);
    int converted = -1;
    FileSpec* spec = xfsp_list_to_spec(list.get(), &converted);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(path_of(spec), "C:\\lib.qpl");
    EXPECT_EQ(converted, 1);
    fsp_free(spec);
    // The first call reported the conversion and cleared it, so a second spec from the same list
    // reports 0.
    spec = xfsp_list_to_spec(list.get(), &converted);
    EXPECT_EQ(converted, 0);
    fsp_free(spec);
}

TEST_F(XfspTest, FormTestTellsMarkerFromAFirstSizeOfOne) {
    // An old blob whose first item is one byte (an empty path) begins with the word 1; its
    // length is then exactly its three sizes plus their 12 bytes.
    Blob old;
    // The total is 4 + 1 + 4 + 4 = 13 bytes, which equals the sizes 1 + 0 + 0 plus 12, so this is
    // taken as the old form.
    old.le(1).raw({0}).le(0).le(0);
    List list = read_list(old.b);
    EXPECT_EQ(list->converted, 1);
    // The empty path names nothing and would be written as an empty slot: it is not kept.
    EXPECT_EQ(list->get(0), nullptr);
    // The same start as a current blob: marker 1, one slot of one byte.
    Blob current;
    // Read as the old form, this would have a one-byte first item and then a second size of
    // 0x02000000, far past its 14 bytes. The length rule fails, so the 1 is a marker.
    current.le(1).le(1).le(2).text("a");
    list = read_list(current.b);
    EXPECT_EQ(list->converted, 0);
    ASSERT_NE(list->get(0), nullptr);
    EXPECT_EQ(list->get(0)->text().str(), "a");
}

TEST_F(XfspTest, OldFormKindOneIsAPathAlone) {
    Blob blob;
    blob.le(0).le(7).text("D:\\x.y").le(10).be32(0x11223344).be16(1).text("A:b");
    List list = read_list(blob.b);
    EXPECT_EQ(list->converted, 1);
    ASSERT_NE(list->get(1), nullptr);
    EXPECT_EQ(list->get(1)->text().str(), "D:\\x.y");
    EXPECT_EQ(list->get(1)->second_text().str(), "");
    // The cast relies on slot 2 holding the foreign class when it holds anything; a null stays
    // null and is caught by the next check.
    auto* foreign = static_cast<XfspForeignRef*>(list->get(2));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->carried, 0x11223344u);
    EXPECT_EQ(foreign->text().str(), "A:b");
    // Written back in the current form.
    Bytes expected = Blob().le(1).le(3).le(0).le(15).blob(kind1("D:\\x.y", "")).le(10).be32(0x11223344).be16(1).text("A:b").b;
    // The bare 7-byte path grows to 15 bytes, because the current form gives kind 1 two length
    // words. The second one is 0, as the old form had no canonical text.
    EXPECT_EQ(written(*list), expected);
}

TEST_F(XfspTest, KindTwoBecomesAWindowsPath) {
    struct Case {
        Bytes item;
        const char* windows;
        const char* shown;
    };
    // The word after the first four bytes selects the form: 1 for a colon path, 0 for a record. In
    // a colon path the first part becomes the server name, so Disk:Folder:file turns into
    // \\Disk\Folder\file; a name without a colon is used unchanged. A record contributes its name
    // alone, not its volume or folder numbers.
    const Case cases[] = {
        {Blob().be32(0).be16(1).text("Disk:Folder:file").b, "\\\\Disk\\Folder\\file", "Disk:Folder:file"},
        {Blob().be32(7).be16(1).text("plain.qpl").b, "plain.qpl", "plain.qpl"},
        {Blob().be32(0).be16(0).be16(3).be32(0x1234).text("Shapes").zeros(57).b, "Shapes", "Shapes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        Blob blob;
        blob.le(1).le(3).le(0).le(0).le(static_cast<uint32_t>(c.item.size())).blob(c.item);
        List list = read_list(blob.b);
        ASSERT_NE(list->get(2), nullptr);
        EXPECT_EQ(display(list->get(2)), c.shown);
        int converted = -1;
        FileSpec* spec = xfsp_list_to_spec(list.get(), &converted);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(path_of(spec), c.windows);
        EXPECT_EQ(converted, 0);
        fsp_free(spec);
        for (int kind : {XFSP_KIND_PATH, XFSP_KIND_CANONICAL}) {
            XfspRef* made = list->get(2)->convert(kind);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->kind(), kind);
            EXPECT_EQ(made->text().str(), c.windows);
            // The converted reference belongs to the caller, while the one in the slot stays with
            // the list.
            delete made;
        }
    }
}

TEST_F(XfspTest, RecordFormFieldsAreBigEndian) {
    // The record is 4 + 2 + 2 + 4 = 12 bytes of fields and a 64-byte name, 76 in all. Different
    // bytes in each field would expose a swapped order.
    Bytes item = Blob().be32(0xA1B2C3D4).be16(0).be16(0x0102).be32(0x03040506).text("N").zeros(62).b;
    Blob blob;
    blob.le(1).le(3).le(0).le(0).le(76).blob(item);
    List list = read_list(blob.b);
    auto* foreign = static_cast<XfspForeignRef*>(list->get(2));
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(foreign->path_form);
    EXPECT_EQ(foreign->carried, 0xA1B2C3D4u);
    EXPECT_EQ(foreign->volume, 0x0102);
    EXPECT_EQ(foreign->folder, 0x03040506);
    EXPECT_STREQ(foreign->name, "N");
    // Reading and writing must agree to the byte, including the first four bytes, which are
    // carried along and do not affect the name.
    EXPECT_EQ(written(*list), blob.b);
    // A name field of 64 characters without a zero keeps 63 of them.
    Bytes long_name = Blob().be32(0).be16(0).be16(1).be32(2).b;
    long_name.insert(long_name.end(), 64, 'n');
    XfspForeignRef ref;
    // One character is given up for the closing zero, so the name stays a proper C string even
    // when the stored field is full.
    ASSERT_EQ(ref.read(reinterpret_cast<const char*>(long_name.data()), 76), 0);
    EXPECT_EQ(std::string(ref.name), std::string(63, 'n'));
}

TEST_F(XfspTest, OpaqueReferenceIsKeptByteForByte) {
    // Zeros and high bytes in the middle catch any handling of the item as text.
    Bytes strange = {0, 1, 2, 0xFF, 0, 0x80, 'x', 0};
    Blob blob;
    blob.le(1).le(4).le(0).le(0).le(0).le(static_cast<uint32_t>(strange.size())).blob(strange);
    List list = read_list(blob.b);
    ASSERT_NE(list->get(3), nullptr);
    EXPECT_EQ(list->get(3)->kind(), XFSP_KIND_OPAQUE);
    EXPECT_EQ(display(list->get(3)), "Unknown");
    EXPECT_EQ(list->get(3)->convert(XFSP_KIND_PATH), nullptr);
    int converted = -1;
    // An opaque reference cannot be converted and names no file, so a list holding nothing else
    // yields no spec.
    EXPECT_EQ(xfsp_list_to_spec(list.get(), &converted), nullptr);
    EXPECT_EQ(written(*list), blob.b);
    // Slots beyond 3 hold opaque references too, and a copy keeps the bytes.
    Blob two;
    two.le(1).le(6).le(0).le(0).le(0).le(2).raw({9, 8}).le(0).le(3).raw({7, 0, 6});
    list = read_list(two.b);
    ASSERT_NE(list->get(5), nullptr);
    EXPECT_EQ(list->get(5)->kind(), XFSP_KIND_OPAQUE);
    EXPECT_EQ(written(*list), two.b);
    // The copy is made before put, because replacing the slot destroys the reference it was copied
    // from.
    XfspRef* copy = list->get(5)->clone();
    ASSERT_NE(copy, nullptr);
    list->put(5, copy);
    EXPECT_EQ(written(*list), two.b);
}

TEST_F(XfspTest, KindOneWithOnlyCanonicalTextMakesASpecFromIt) {
    Bytes blob = slot1_blob("", "C:\\COURSE\\LIB.QPL");
    List list = read_list(blob);
    ASSERT_NE(list->get(1), nullptr);
    // The display text follows the path, which is empty here, even though the canonical text can
    // still produce a spec.
    EXPECT_EQ(display(list->get(1)), "");
    int converted = -1;
    FileSpec* spec = xfsp_list_to_spec(list.get(), &converted);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(path_of(spec), "C:\\COURSE\\LIB.QPL");
    fsp_free(spec);
    // Writing keeps the canonical text rather than dropping the reference.
    EXPECT_EQ(written(*list), blob);
}

TEST_F(XfspTest, DamagedBlobsAreRefusedWithTheirCodes) {
    struct Case {
        const char* what;
        Bytes blob;
        int code;
    };
    // Code 5000 marks a kind-1 item whose inner lengths do not fit its size; the other faults give
    // 8004, including a kind-1 path without its zero. In the canonical length case, 4 + 2 + 4
    // bytes use up the 10-byte item, so a second text of 9 has no room.
    const Case cases[] = {
        {"first size past the end", Blob().le(1).le(1).le(50).text("abc").b, 8004},
        {"shorter than a word", Blob().raw({1, 0, 0}).b, 8004},
        {"marker without count", Blob().le(1).raw({2, 0}).b, 8004},
        {"count past the blob", Blob().le(1).le(1000).le(0).le(0).b, 8004},
        {"negative count", Blob().le(1).le(0xFFFFFFFF).le(0).b, 8004},
        {"second size field cut short", Blob().le(1).le(2).le(2).text("a").raw({0, 0}).b, 8004},
        {"negative size", Blob().le(1).le(1).le(0xFFFFFFF0).zeros(4).b, 8004},
        {"kind 0 without its zero", Blob().le(1).le(1).le(3).raw({'a', 'b', 'c'}).b, 8004},
        {"kind 1 path length past the item", Blob().le(1).le(2).le(0).le(8).le(100).le(0).b, 5000},
        {"kind 1 canonical length past the item", Blob().le(1).le(2).le(0).le(10).le(2).text("a").le(9).b, 5000},
        {"kind 1 shorter than its first length", Blob().le(1).le(2).le(0).le(2).raw({1, 0}).b, 5000},
        {"kind 1 path without its zero", Blob().le(1).le(2).le(0).le(10).le(2).raw({'a', 'b'}).le(0).b, 8004},
        {"kind 2 shorter than its header", Blob().le(1).le(3).le(0).le(0).le(5).zeros(5).b, 8004},
        {"kind 2 path without its zero", Blob().le(1).le(3).le(0).le(0).le(8).be32(0).be16(1).raw({'a', 'b'}).b, 8004},
        {"kind 2 path form with no text", Blob().le(1).le(3).le(0).le(0).le(6).be32(0).be16(1).b, 8004},
        {"kind 2 record cut in its fields", Blob().le(1).le(3).le(0).le(0).le(10).be32(0).be16(0).be16(1).be16(0).b, 8004},
        {"kind 2 record name cut before its zero",
         Blob().le(1).le(3).le(0).le(0).le(14).be32(0).be16(0).be16(1).be32(2).raw({'a', 'b'}).b, 8004},
        {"old form item past the end", Blob().le(20).text("abc").b, 8004},
        {"old form missing its third size", Blob().le(0).le(0).raw({0, 0}).b, 8004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List list = read_list(c.blob, c.code);
        MemHandle block = mem_alloc_copy(c.blob.data(), static_cast<uint32_t>(c.blob.size()));
        // Loading from a block hides the code: either fault just gives null. The block still
        // belongs to the caller, who frees it afterwards.
        EXPECT_EQ(fsp_list_from_block(block, static_cast<int32_t>(c.blob.size())), nullptr);
        mem_free(block);
    }
}

TEST_F(XfspTest, AFailedReadLeavesTheListEmpty) {
    // Slot 0 is good, slot 1 is damaged, slot 2 would be good: the failure is answered
    // and the list keeps none of the items, not even the one read before the fault.
    Blob blob;
    blob.le(1).le(3).le(2).text("a").le(8).le(100).le(0).le(7).be32(0).be16(1).text("");
    List list(fsp_list_new());
    // Gives the list old content first, to show that a failed read also clears what was there
    // before.
    ASSERT_EQ(list->put(4, xfsp_ref_new(XFSP_KIND_OPAQUE)), 0);
    // Slot 0 reads fine as "a". Slot 1 claims a path of 100 bytes inside an 8-byte item, which
    // answers 5000.
    EXPECT_EQ(list->read(blob.b.data(), blob.size()), 5000);
    EXPECT_EQ(list->slot_count(), 0);
    EXPECT_EQ(list->get(0), nullptr);
    // An empty list is still stored as a marker and a count of 0, eight bytes.
    EXPECT_EQ(written(*list), Blob().le(1).le(0).b);
    // An old-form blob that fails in its second item leaves no first item either.
    List old = read_list(Blob().le(2).text("a").le(30).b, 8004);
    EXPECT_EQ(old->slot_count(), 0);
    // The flag must stay 0 as well, or a later successful use of the list would report a
    // conversion that did not happen.
    EXPECT_EQ(old->converted, 0);
}

TEST_F(XfspTest, AListReadsBackAsItWrites) {
    // Items that read as references storing nothing (an empty path) would be written as
    // empty slots: they are left out when read, so the list and its bytes stay the same
    // however often it is written and read again.
    struct Case {
        const char* what;
        Bytes blob;
        std::vector<int32_t> filled;  // the slots that hold a reference
    };
    const Case cases[] = {
        {"kind 0 with an empty path",
         Blob().le(1).le(2).le(1).raw({0}).le(static_cast<uint32_t>(kind1("a.qpl", "").size())).blob(kind1("a.qpl", "")).b,
         {1}},
        {"kind 1 with both texts empty", Blob().le(1).le(2).le(0).le(8).le(0).le(0).b, {}},
        {"old form with an empty first path", Blob().le(1).raw({0}).le(0).le(0).b, {}},
        {"empty slots after the last item", Blob().le(1).le(4).le(2).text("a").le(0).le(0).le(0).b, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first writing may differ from the case's blob, since an item holding an empty path
        // comes out as a slot of size 0. From then on the bytes must repeat exactly.
        List first = read_list(c.blob);
        std::vector<int32_t> filled;
        for (int32_t slot = 0; slot < first->slot_count(); ++slot)
            if (first->get(slot)) filled.push_back(slot);
        EXPECT_EQ(filled, c.filled);
        Bytes once = written(*first);
        List again = read_list(once);
        // Empty slots at the end still count: the last case keeps all four slots although just
        // slot 0 is filled.
        EXPECT_EQ(again->slot_count(), first->slot_count());
        EXPECT_EQ(written(*again), once);
    }
}

TEST_F(XfspTest, ListFromBlock) {
    Bytes good = builder::fileref_list_for_path("C:\\a.qpl");
    MemHandle block = mem_alloc_copy(good.data(), static_cast<uint32_t>(good.size()));
    FileRefList* list = fsp_list_from_block(block, static_cast<int32_t>(good.size()));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->get(1), nullptr);
    EXPECT_EQ(list->get(1)->text().str(), "C:\\a.qpl");
    fsp_list_free(list);
    // A length that passes the block is refused; length 0 is an empty list.
    EXPECT_EQ(fsp_list_from_block(block, static_cast<int32_t>(mem_size(block)) + 1), nullptr);
    EXPECT_EQ(fsp_list_from_block(block, -1), nullptr);
    // Length 0 needs no block at all and gives a valid list of 8 stored bytes, which is different
    // from the null of a failure.
    list = fsp_list_from_block(nullptr, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->slot_count(), 0);
    EXPECT_EQ(list->stored_size(), 8);
    fsp_list_free(list);
    mem_free(block);
}

TEST_F(XfspTest, EveryKindSurvivesWriteAndRead) {
    using builder::FileRefItem;
    struct Case {
        const char* what;
        // The position in the vector is the slot number, so {} stands for an empty slot in front
        // of the item under test.
        std::vector<FileRefItem> slots;
    };
    const Case cases[] = {
        {"kind 0", {FileRefItem::path_ref("C:\\Course\\Intro.qpp")}},
        {"kind 1 with canonical text", {{}, FileRefItem::canonical_ref("C:\\Long Folder\\x.qpl", "C:\\LONGFO~1\\X.QPL")}},
        {"kind 1 without canonical text", {{}, FileRefItem::canonical_ref("\\\\srv\\share\\x.qpl")}},
        {"kind 2 path form", {{}, {}, FileRefItem::foreign_path("Disk:Folder:file", 0x01020304)}},
        {"kind 2 record form", {{}, {}, FileRefItem::foreign_record(0xFFFE, -2, "Shapes library", 9)}},
        {"kind 3", {{}, {}, {}, FileRefItem::raw_ref({0x00, 0x11, 0x00, 0x22})}},
        {"all kinds",
         {FileRefItem::path_ref("a.qpl"), FileRefItem::canonical_ref("b.qpl", "B.QPL"), FileRefItem::foreign_path("V:c"),
          FileRefItem::raw_ref({1}), {}, FileRefItem::raw_ref({2, 3})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These bytes come from the builder and not from the list code. A mistake made alike in
        // reading and writing would therefore still be noticed.
        Bytes blob = builder::fileref_list(c.slots);
        ASSERT_FALSE(blob.empty());
        List list = read_list(blob);
        EXPECT_EQ(list->converted, 0);
        for (size_t slot = 0; slot < c.slots.size(); ++slot) {
            XfspRef* ref = list->get(static_cast<int32_t>(slot));
            // A default-made item has a negative kind and means an empty slot, which reads back as
            // null.
            if (c.slots[slot].kind < 0) {
                EXPECT_EQ(ref, nullptr);
                continue;
            }
            ASSERT_NE(ref, nullptr);
            EXPECT_EQ(ref->kind(), c.slots[slot].kind);
            if (c.slots[slot].kind <= XFSP_KIND_CANONICAL) { EXPECT_EQ(ref->text().str(), c.slots[slot].path); }
        }
        EXPECT_EQ(list->stored_size(), static_cast<int32_t>(blob.size()));
        EXPECT_EQ(written(*list), blob);
        // A list of copies writes the same bytes.
        List copy(fsp_list_new());
        // Each clone goes into the second list, which then owns it, so the two lists share no
        // references when both are freed.
        for (int32_t slot = 0; slot < list->slot_count(); ++slot)
            if (XfspRef* ref = list->get(slot)) { ASSERT_EQ(copy->put(slot, ref->clone()), 0); }
        EXPECT_EQ(written(*copy), blob);
    }
}

TEST_F(XfspTest, ReferencesBuiltHereMatchTheBuildersBytes) {
    List list(fsp_list_new());
    // The references are made with new because put hands them to the list, which destroys them.
    auto* path = new XfspPathRef;
    path->set("C:\\a b\\c.qpl");
    auto* canonical = new XfspCanonicalRef;
    canonical->set("C:\\a b\\c.qpl");
    canonical->canonical.set("C:\\AB~1\\C.QPL");
    auto* foreign = new XfspForeignRef;
    foreign->path_form = false;
    foreign->volume = 2;
    foreign->folder = 77;
    std::strcpy(foreign->name, "c.qpl");
    ASSERT_EQ(list->put(0, path), 0);
    ASSERT_EQ(list->put(1, canonical), 0);
    ASSERT_EQ(list->put(2, foreign), 0);
    using builder::FileRefItem;
    EXPECT_EQ(written(*list), builder::fileref_list({FileRefItem::path_ref("C:\\a b\\c.qpl"),
                                                     FileRefItem::canonical_ref("C:\\a b\\c.qpl", "C:\\AB~1\\C.QPL"),
                                                     FileRefItem::foreign_record(2, 77, "c.qpl")}));
    // Replacing a slot destroys the old reference; an empty reference writes size 0.
    ASSERT_EQ(list->put(0, new XfspPathRef), 0);
    Bytes out = written(*list);
    // Byte 8 is the low byte of slot 0's size, after four bytes of marker and four of count.
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(list->put(-1, new XfspPathRef), 8004);
}

TEST_F(XfspTest, Conversions) {
    struct Case {
        int from;
        const char* path;
        const char* canonical;
        int to;
        const char* result;  // null: no conversion
    };
    // Going to kind 2 drops the drive letter and turns the separators into colons, so
    // \\srv\share\file becomes srv:share:file. Kind 1 prefers its canonical text when going to
    // kind 0, but uses its path for kind 2 and falls back to the canonical text when the path is
    // empty. Converting to the same kind or to kind 3 gives null.
    const Case cases[] = {
        {0, "C:\\dir\\file", "", 1, "C:\\dir\\file"},
        {0, "C:\\dir\\file", "", 2, "dir:file"},
        {0, "\\\\srv\\share\\file", "", 2, "srv:share:file"},
        {0, "/a/b", "", 2, "a:b"},
        {0, "C:file", "", 2, "file"},
        {0, "dir\\file", "", 2, "dir:file"},
        {0, "C:\\x", "", 0, nullptr},
        {1, "C:\\Long Name\\f.txt", "C:\\LONGNA~1\\F.TXT", 0, "C:\\LONGNA~1\\F.TXT"},
        {1, "C:\\Long Name\\f.txt", "", 0, "C:\\Long Name\\f.txt"},
        {1, "C:\\Long Name\\f.txt", "C:\\LONGNA~1\\F.TXT", 2, "Long Name:f.txt"},
        {1, "", "C:\\LONGNA~1\\F.TXT", 2, "LONGNA~1:F.TXT"},
        {1, "C:\\x", "", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to kind " + std::to_string(c.to));
        XfspRef* ref = xfsp_ref_new(c.from);
        ref->set(c.path);
        if (c.from == XFSP_KIND_CANONICAL) ref->second_text().set(c.canonical);
        XfspRef* made = ref->convert(c.to);
        if (!c.result) {
            EXPECT_EQ(made, nullptr);
        } else {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->kind(), c.to);
            EXPECT_EQ(made->text().str(), c.result);
            // A new kind-1 reference has no canonical text, because a plain path or colon path
            // does not supply one.
            if (c.to == XFSP_KIND_CANONICAL) { EXPECT_EQ(made->second_text().str(), ""); }
            if (c.to == XFSP_KIND_FOREIGN) { EXPECT_EQ(static_cast<XfspForeignRef*>(made)->carried, 0u); }
        }
        // Deleting null is harmless, so rows without a conversion can share this cleanup.
        delete made;
        delete ref;
    }
}

TEST_F(XfspTest, DisplayTexts) {
    XfspPathRef path;
    EXPECT_EQ(display(&path), "");
    path.set("C:\\dir\\f.qpl");
    EXPECT_EQ(display(&path), "C:\\dir\\f.qpl");
    // Five bytes hold four characters and the closing zero. A shortened text still counts as
    // success, whereas a size of 0 or a null buffer gives 8004.
    EXPECT_EQ(display(&path, 5), "C:\\d");
    XfspCanonicalRef both;
    both.set("C:\\Long\\f.qpl");
    both.canonical.set("C:\\LONG\\F.QPL");
    EXPECT_EQ(display(&both), "C:\\Long\\f.qpl (C:\\LONG\\F.QPL)");
    XfspForeignRef foreign;
    foreign.set("Disk:f");
    EXPECT_EQ(display(&foreign), "Disk:f");
    char buf[4];
    EXPECT_EQ(foreign.display_text(buf, 0), 8004);
    EXPECT_EQ(foreign.display_text(nullptr, 4), 8004);
}

TEST_F(XfspTest, SpecsBecomeListsAndBack) {
    std::filesystem::create_directories(root + "/Course");
    // The file is created with other letter case than the path used below, so the spec names an
    // existing file in a different spelling.
    std::ofstream(root + "/Course/Shapes.qpl") << "x";
    Fsp spec = nullptr;
    ASSERT_EQ(fsp_new_from_path("C:\\course\\shapes.qpl", &spec), 0);
    char canonical[300] = "";
    // The expected canonical text is asked from the spec, which keeps the test free of assumptions
    // about how it is spelled.
    ASSERT_EQ(fsp_get_canonical_path(spec, canonical, sizeof canonical), 0);
    List list(fsp_list_new());
    ASSERT_EQ(xfsp_list_add_spec(list.get(), spec), 0);
    // The player's own lists: two slots, slot 0 empty, slot 1 the kind-1 reference.
    EXPECT_EQ(written(*list), builder::fileref_list_for_path("C:\\course\\shapes.qpl", canonical));
    // Adding again replaces slot 1.
    Fsp other = nullptr;
    EXPECT_EQ(fsp_new_from_path("C:\\other.qpl", &other), 0);
    ASSERT_EQ(xfsp_list_add_spec(list.get(), other), 0);
    EXPECT_EQ(list->get(1)->text().str(), "C:\\other.qpl");
    EXPECT_EQ(list->slot_count(), 2);
    // Puts the first spec back, because the round trip below compares against it.
    ASSERT_EQ(xfsp_list_add_spec(list.get(), spec), 0);

    Bytes blob = written(*list);
    List back = read_list(blob);
    Fsp made = nullptr;
    int converted = -1;
    ASSERT_EQ(fsp_new_from_list(back.get(), &made, &converted), 0);
    EXPECT_EQ(fsp_equal(made, spec), 1);
    EXPECT_EQ(converted, 0);
    // Overwrites an existing spec in place: other named C:\other.qpl before and must now equal
    // spec.
    ASSERT_EQ(fsp_set_from_list(back.get(), other, &converted), 0);
    EXPECT_EQ(fsp_equal(other, spec), 1);

    // A list that names no file leaves the spec as it was.
    List empty(fsp_list_new());
    EXPECT_EQ(fsp_set_from_list(empty.get(), other, &converted), 2);
    EXPECT_EQ(fsp_equal(other, spec), 1);
    Fsp none = nullptr;
    // Unlike a refused list, an empty one still yields a new spec with no path, although the
    // result is 2. The caller has to free it all the same.
    EXPECT_EQ(fsp_new_from_list(empty.get(), &none, &converted), 2);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(path_of(none), "");

    Fsp memory = fsp_new_memory();
    // A memory spec is refused in both directions: it cannot be set from a list, nor added to one.
    EXPECT_EQ(fsp_set_from_list(back.get(), memory, &converted), 8004);
    EXPECT_EQ(xfsp_list_add_spec(list.get(), memory), 8004);
    EXPECT_EQ(xfsp_list_add_spec(nullptr, spec), 8004);
    // Adding a spec to a list did not hand it over, so all five are freed here.
    for (Fsp s : {spec, other, made, none, memory}) fsp_free(s);
}

TEST_F(XfspTest, BestReferenceIsChosenInOrder) {
    using builder::FileRefItem;
    struct Case {
        const char* what;
        std::vector<FileRefItem> slots;
        const char* path;  // null: no spec
    };
    // The order of preference is kind 1, then 0, then 2, which is not the slot order. Kind 3 names
    // no file, so it counts like an empty list.
    const Case cases[] = {
        {"kind 1 before kind 0",
         {FileRefItem::path_ref("C:\\zero.qpl"), FileRefItem::canonical_ref("C:\\one.qpl"), FileRefItem::foreign_path("V:two")},
         "C:\\one.qpl"},
        {"kind 0 before kind 2", {FileRefItem::path_ref("C:\\zero.qpl"), {}, FileRefItem::foreign_path("V:two")}, "C:\\zero.qpl"},
        {"kind 2 alone", {{}, {}, FileRefItem::foreign_path("V:two")}, "\\\\V\\two"},
        {"kind 3 alone", {{}, {}, {}, FileRefItem::raw_ref({1, 2})}, nullptr},
        {"nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List list = read_list(builder::fileref_list(c.slots));
        int converted = -1;
        FileSpec* spec = xfsp_list_to_spec(list.get(), &converted);
        if (!c.path) {
            EXPECT_EQ(spec, nullptr);
            // There is no spec to inspect or free in this case.
            continue;
        }
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(path_of(spec), c.path);
        fsp_free(spec);
    }
}

TEST(XfspBuilder, OldFormAndRefusedSlots) {
    using builder::FileRefItem;
    // The old form has three items without marker or count, and its kind 1 is a path alone, so the
    // "B" given here is not written.
    Bytes old = builder::fileref_old_list(FileRefItem::path_ref("a"), FileRefItem::canonical_ref("b", "B"), {});
    EXPECT_EQ(old, Blob().le(2).text("a").le(2).text("b").le(0).b);
    // The builder answers with no bytes when an item's kind does not match its slot: a kind 1 in
    // slot 0, or a path in slot 4.
    EXPECT_TRUE(builder::fileref_old_list(FileRefItem::canonical_ref("b"), {}, {}).empty());
    EXPECT_TRUE(builder::fileref_list({FileRefItem::canonical_ref("b")}).empty());
    EXPECT_TRUE(builder::fileref_list({{}, {}, {}, {}, FileRefItem::path_ref("x")}).empty());
}
