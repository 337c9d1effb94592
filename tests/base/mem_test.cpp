/*
 * Exercises the mem_* block functions, the growing FlexBuffer, the counted objects with their
 * linked ObjectList, and the platform's Global* calls used alongside them. A typical test makes a
 * block, works through its handle, locks it to look at the bytes, and frees it at the end.
 * Out-of-memory paths are reached by setting a limit just above the bytes now in use. That limit
 * outlives the call that sets it, so the fixture lifts it after each test. Freed small blocks are
 * kept for reuse, so several tests free blocks first and then check that later ones inherit
 * neither contents nor handles.
 */
#include "base/mem.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, while Clang answers through __has_feature.
// The Clang question sits in a nested #if because a preprocessor without __has_feature could not
// parse the call on the same line as the defined() test.
#define QUILLORA_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_LEAK_CHECKER 1
#endif
#endif
#ifdef QUILLORA_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

#include <cstring>
#include <string>
#include <vector>

namespace {

// Memory tests that squeeze the machine run under a limit; the limit is lifted after
// every test.
class Mem : public ::testing::Test {
  protected:
    // A limit of 0 means no limit. Doing this here rather than at the end of each test matters
    // because a failed ASSERT returns from the test body early.
    void TearDown() override { win::memory::set_limit(0); }
};

// The block has exactly the text's length, with no terminator and no rounding up to 8, so
// block_of("ab") is 2 bytes long.
MemHandle block_of(const std::string& text) {
    return mem_alloc_copy(text.data(), static_cast<uint32_t>(text.size()));
}

// Takes the length from the block, so zero bytes inside or at the end are part of the result. The
// string is built before the unlock, while the address is still held. The block must be lockable:
// tests of freed handles call GlobalLock themselves instead.
std::string contents(MemHandle h) {
    const char* p = static_cast<const char*>(win::GlobalLock(h));
    std::string s(p, mem_size(h));
    win::GlobalUnlock(h);
    return s;
}

#ifdef QUILLORA_LEAK_CHECKER
TEST_F(Mem, StorageKeptForReuseIsNeverTakenForALeak) {
    // Freed small blocks wait for the next allocation of their size, chained through
    // storage that is poisoned against stale pointers; the leak checker, which looks for
    // leaks while the program runs (as a fuzzer does after each input), must still see
    // every one of them held.
    std::vector<MemHandle> blocks;
    // Four blocks of one size, so that freeing them builds a chain of several links and not just a
    // single entry.
    for (int i = 0; i < 4; ++i) blocks.push_back(mem_new_block(40, win::GMEM_MOVEABLE));
    for (MemHandle b : blocks) mem_free(b);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

// A request for no bytes is rounded up to 8, which keeps an empty block distinct from a discarded
// one, whose size is 0.
TEST_F(Mem, NewBlockOfSizeZeroHasEightBytes) {
    MemHandle h = mem_new_block(0, win::GMEM_MOVEABLE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem_size(h), 8u);
    EXPECT_FALSE(mem_is_discarded(h));
    mem_free(h);
}

TEST_F(Mem, ABlockToFillAnswersItsBytesUnlocked) {
    // Covers the rounded-up zero size, two small sizes and one well past the small blocks kept for
    // reuse.
    for (uint32_t size : {0u, 5u, 300u, 5000u}) {
        void* bytes = nullptr;
        MemHandle h = mem_new_block_to_fill(size, win::GMEM_MOVEABLE, &bytes);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(mem_size(h), size ? size : 8u);
        EXPECT_EQ(win::GlobalFlags(h) & win::GMEM_LOCKCOUNT, 0u);
        // Writes through the returned address without taking a lock. The lock below must then
        // answer the same address, or the bytes would have gone elsewhere.
        std::memset(bytes, 0x5A, mem_size(h));
        EXPECT_EQ(contents(h), std::string(mem_size(h), '\x5A'));
        EXPECT_EQ(win::GlobalLock(h), bytes);
        win::GlobalUnlock(h);
        mem_free(h);
    }
}

// The largest ordinary size is 65504 (0xFFE0). One byte more is refused and leaves the block at
// its 100 bytes. Sizes below 8 are raised to 8, so 0 and 3 both give 8, while 9 stays 9.
TEST_F(Mem, ResizeLimits) {
    struct Case {
        uint32_t size;
        int ok;
        uint32_t result;
    } cases[] = {{65504, 1, 65504}, {65505, 0, 100}, {0, 1, 8}, {3, 1, 8}, {9, 1, 9}};
    for (const Case& c : cases) {
        MemHandle h = mem_new_block(100, win::GMEM_MOVEABLE);
        EXPECT_EQ(mem_resize(h, c.size, 0), c.ok) << c.size;
        EXPECT_EQ(mem_size(h), c.result) << c.size;
        mem_free(h);
    }
    EXPECT_EQ(mem_resize(nullptr, 10, 0), 0);
}

TEST_F(Mem, ResizeKeepsContentsAndZeroesGrowthOnRequest) {
    MemHandle h = block_of("abcdefgh");
    // Passes GMEM_DISCARDABLE along with the zero-init flag to show that a resize cannot change
    // the kind of block. mem_set_discardable answers the earlier state, which is how the test
    // reads it.
    ASSERT_EQ(mem_resize(h, 16, win::GMEM_ZEROINIT | win::GMEM_DISCARDABLE), 1);
    EXPECT_EQ(contents(h), std::string("abcdefgh") + std::string(8, '\0'));
    // Only the zero-init flag is passed on: the block did not become discardable.
    EXPECT_EQ(mem_set_discardable(h, 0), 0);
    mem_free(h);
}

// With flags of 0 the growth from 8 to 12 bytes is zeroed. A negative size is refused and the
// block keeps its 12 bytes. Shrinking to 2 stops at the minimum of 8.
TEST_F(Mem, ReallocZeroInitUnlessOtherFlagsGiven) {
    MemHandle h = block_of("xyzxyzxy");
    ASSERT_EQ(mem_realloc(h, 12, 0), h);
    EXPECT_EQ(contents(h).substr(8), std::string(4, '\0'));
    EXPECT_EQ(mem_realloc(h, -1, 0), nullptr);
    EXPECT_EQ(mem_size(h), 12u);
    ASSERT_EQ(mem_realloc(h, 2, 0), h);
    EXPECT_EQ(mem_size(h), 8u);
    mem_free(h);
}

TEST_F(Mem, ReallocOrReplaceKeepsTheOldBlockOnFailure) {
    MemHandle h = block_of("precious");
    // Only 100 bytes of headroom remain, so a request for 100000 must fail whether the block is
    // extended or replaced.
    win::memory::set_limit(win::memory::bytes_in_use() + 100);
    EXPECT_EQ(mem_realloc_or_replace(h, 100000, 0), nullptr);
    win::memory::set_limit(0);
    EXPECT_EQ(contents(h), "precious");
    // Size 0 gives a block of 1 byte here, unlike mem_realloc, whose minimum is 8.
    ASSERT_EQ(mem_realloc_or_replace(h, 0, 0), h);
    EXPECT_EQ(mem_size(h), 1u);
    mem_free(h);
}

// Each call sets the new state and answers the old one, so the sequence 1, 1, 0, 0 answers 0, 1,
// 1, 0.
TEST_F(Mem, SetDiscardableAnswersThePreviousState) {
    MemHandle h = mem_new_block(16, win::GMEM_MOVEABLE);
    EXPECT_EQ(mem_set_discardable(h, 1), 0);
    EXPECT_EQ(mem_set_discardable(h, 1), 1);
    EXPECT_EQ(mem_set_discardable(h, 0), 1);
    EXPECT_EQ(mem_set_discardable(h, 0), 0);
    mem_free(h);
}

// The 3000-byte request overruns the 1000 bytes of headroom by 2000, so something has to be
// discarded. Both older blocks are discardable and 4000 bytes long, but one is locked, and a
// locked block's address must stay good. The unlocked one therefore gives way.
TEST_F(Mem, DiscardableBlocksGiveWayUnderPressure) {
    MemHandle cached = mem_new_block(4000, win::GMEM_MOVEABLE);
    mem_set_discardable(cached, 1);
    MemHandle locked = mem_new_block(4000, win::GMEM_MOVEABLE | win::GMEM_DISCARDABLE);
    ASSERT_NE(win::GlobalLock(locked), nullptr);
    win::memory::set_limit(win::memory::bytes_in_use() + 1000);
    MemHandle fresh = mem_new_block(3000, win::GMEM_MOVEABLE);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(mem_is_discarded(cached));
    // The handle of a discarded block stays valid with size 0, so it still has to be freed below.
    // Having no contents, it cannot be duplicated.
    EXPECT_EQ(mem_size(cached), 0u);
    EXPECT_EQ(mem_duplicate(cached), nullptr);
    EXPECT_FALSE(mem_is_discarded(locked));
    win::GlobalUnlock(locked);
    mem_free(cached);
    mem_free(locked);
    mem_free(fresh);
}

TEST_F(Mem, DuplicateCopiesTheContents) {
    MemHandle h = block_of("hello world");
    MemHandle d = mem_duplicate(h);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, h);
    EXPECT_EQ(contents(d), "hello world");
    mem_free(h);
    mem_free(d);
    EXPECT_EQ(mem_duplicate(nullptr), nullptr);
}

TEST_F(Mem, AllocCopyHasAtLeastOneByte) {
    MemHandle h = mem_alloc_copy("", 0);
    EXPECT_EQ(mem_size(h), 1u);
    mem_free(h);
}

// The limit applies to the end of the write, offset plus length: 0xFFDC + 4 = 0xFFE0 is accepted
// and 0xFFDC + 5 is refused. In the last case 0xFFFFFFFF + 1 wraps to 0 in 32 bits, so a check on
// the plain sum would let it through. A refusal leaves the old contents in place.
TEST_F(Mem, PutBytesUsesTheOrdinaryBlockLimit) {
    struct Case {
        uint32_t length, offset;
        int ok;
    } cases[] = {{4, 0xFFDC, 1}, {5, 0xFFDC, 0}, {0xFFE0, 0, 1}, {0xFFE1, 0, 0}, {1, 0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        MemHandle h = block_of("ab");
        std::vector<uint8_t> data(c.length, 0x5A);
        EXPECT_EQ(mem_put_bytes(h, data.data(), c.length, c.offset), c.ok) << c.length << "@" << c.offset;
        if (c.ok) {
            EXPECT_EQ(mem_size(h), c.length + c.offset);
        } else {
            EXPECT_EQ(contents(h), "ab");
        }
        mem_free(h);
    }
}

// The block always ends where the write ends. Writing 2 bytes at offset 4 grows it to 6 and zeroes
// offsets 2 and 3; writing 1 byte at offset 1 then cuts it to 2, dropping the old tail.
TEST_F(Mem, PutBytesPlacesBytesAndZeroesTheGap) {
    MemHandle h = block_of("ab");
    ASSERT_EQ(mem_put_bytes(h, "XY", 2, 4), 1);
    EXPECT_EQ(contents(h), std::string("ab\0\0XY", 6));
    ASSERT_EQ(mem_put_bytes(h, "Q", 1, 1), 1);
    EXPECT_EQ(contents(h), "aQ");
    mem_free(h);
}

// Answers the handle rather than 1, and is not bound by the 0xFFE0 limit: 2 + 0x20000 = 0x20002
// bytes.
TEST_F(Mem, PutBytesLargeGoesBeyondTheLimit) {
    MemHandle h = block_of("ab");
    std::vector<uint8_t> data(0x20000, 7);
    ASSERT_EQ(mem_put_bytes_large(h, data.data(), 0x20000, 2), h);
    EXPECT_EQ(mem_size(h), 0x20002u);
    EXPECT_EQ(contents(h).substr(0, 3), std::string("ab\7"));
    mem_free(h);
}

// The first differing byte decides before length does, so "abc" comes before "b". The 0xFF case
// shows that bytes compare as unsigned: as a signed char it would be -1 and sort before "b".
TEST_F(Mem, CompareOrdersNoneFirstThenBytesThenLength) {
    MemHandle ab = block_of("ab"), abc = block_of("abc"), b = block_of("b"), hi = block_of("\xff");
    struct Case {
        MemHandle a, b;
        int r;
    } cases[] = {{ab, abc, -1}, {abc, ab, 1}, {nullptr, ab, -1}, {abc, nullptr, 1},
                 {nullptr, nullptr, 0}, {ab, ab, 0}, {abc, b, -1}, {b, hi, -1}};
    for (const Case& c : cases) EXPECT_EQ(mem_compare(c.a, c.b), c.r);
    for (MemHandle h : {ab, abc, b, hi}) mem_free(h);
}

// About 3000 bytes are left, far below the maximum of 0x40000, so the size must settle between the
// minimum and what remains. The second call then finds less than the 512-byte minimum, which shows
// that the first one came close to the limit.
TEST_F(Mem, AllocLargestFitsWhatIsLeft) {
    win::memory::set_limit(win::memory::bytes_in_use() + 3000);
    MemHandle h = mem_alloc_largest(512, 0x40000);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(mem_size(h), 512u);
    EXPECT_LE(mem_size(h), 3000u);
    std::string zeros(mem_size(h), '\0');
    EXPECT_EQ(contents(h), zeros);
    // Less than 512 bytes left: none.
    EXPECT_EQ(mem_alloc_largest(512, 0x40000), nullptr);
    mem_free(h);
}

// Follows one block through resize, discard and free, keeping its two old addresses. They are only
// compared afterwards, not read through, because their storage no longer belongs to the block.
TEST_F(Mem, AnAddressLeadsToItsBlockOnlyWhileTheBytesStayThere) {
    MemHandle h = mem_new_block(16, win::GMEM_MOVEABLE);
    ASSERT_NE(h, nullptr);
    auto* first = static_cast<uint8_t*>(win::GlobalLock(h));
    ASSERT_NE(first, nullptr);
    std::memset(first, 7, 16);
    EXPECT_EQ(win::GlobalHandle(first), h);
    win::GlobalUnlock(h);
    // Resized, the bytes move: the old address leads nowhere, the new one to the block.
    ASSERT_EQ(win::GlobalReAlloc(h, 64, win::GMEM_MOVEABLE), h);
    EXPECT_EQ(win::GlobalHandle(first), nullptr);
    auto* second = static_cast<uint8_t*>(win::GlobalLock(h));
    EXPECT_EQ(second[15], 7);
    EXPECT_EQ(win::GlobalHandle(second), h);
    win::GlobalUnlock(h);
    // Discarded, the bytes are gone; freed, the block is never found again, while every
    // address handed out since (some in the same places) leads to its own block.
    ASSERT_EQ(win::GlobalReAlloc(h, 0, win::GMEM_MOVEABLE), h);
    EXPECT_EQ(win::GlobalHandle(second), nullptr);
    mem_free(h);
    std::vector<MemHandle> many;
    // The sizes alternate between 16 and 64, the two sizes the freed block had, so that its old
    // storage is likely to be handed out again. Locking once makes each block give out an address.
    for (int n = 0; n < 3000; ++n) {
        many.push_back(mem_new_block(n % 2 ? 16 : 64, win::GMEM_MOVEABLE));
        win::GlobalLock(many.back());
        win::GlobalUnlock(many.back());
    }
    // The old address may by now lead to a newer block or to none, so the test only rules out the
    // freed handle.
    EXPECT_NE(win::GlobalHandle(first), h);
    EXPECT_NE(win::GlobalHandle(second), h);
    for (MemHandle m : many) {
        EXPECT_EQ(win::GlobalHandle(win::GlobalLock(m)), m);
        win::GlobalUnlock(m);
        mem_free(m);
    }
}

TEST_F(Mem, AllocLargestTakesTheMaximumWhenThereIsRoom) {
    MemHandle h = mem_alloc_largest(512, 0x40000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem_size(h), 0x40000u);
    mem_free(h);
}

// These functions hand out an address instead of a handle, with one lock held on the block.
// GlobalHandle finds the way back, and mem_free_locked takes the address, leaving the handle
// invalid. It also accepts null.
TEST_F(Mem, LockedAllocationsComeBackThroughTheirAddress) {
    auto* p = static_cast<char*>(mem_alloc_copy_locked("abc", 3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 3), "abc");
    MemHandle h = win::GlobalHandle(p);
    EXPECT_EQ(win::GlobalFlags(h) & win::GMEM_LOCKCOUNT, 1u);
    mem_free_locked(p);
    EXPECT_EQ(win::GlobalFlags(h), win::GMEM_INVALID_HANDLE);
    void* q = mem_alloc_locked(0, win::GHND);
    EXPECT_EQ(mem_size(win::GlobalHandle(q)), 8u);
    mem_free_locked(q);
    mem_free_locked(nullptr);
}

TEST_F(Mem, BudgetIsPhysicalMemoryLessThreeMegabytesCapped) {
    mem_init_budget();
    win::MEMORYSTATUSEX s{};
    win::GlobalMemoryStatusEx(&s);
    // 0x300000 is three megabytes. The subtraction is done in 64 bits and then capped, since the
    // budget must fit a signed 32-bit range.
    uint64_t expect = s.ullTotalPhys - 0x300000;
    if (expect > INT32_MAX) expect = INT32_MAX;
    EXPECT_EQ(static_cast<uint64_t>(mem_budget()), expect);
    EXPECT_GT(mem_budget(), 0);
    // The limit counts as the machine's physical memory: 0x500000 - 0x300000 = 0x200000. The
    // budget is worked out only by mem_init_budget, so it is called again after each change.
    win::memory::set_limit(0x500000);
    mem_init_budget();
    EXPECT_EQ(mem_budget(), 0x200000);
    // Less memory than the three megabytes held back gives 0, not a negative or wrapped budget.
    win::memory::set_limit(0x100000);
    mem_init_budget();
    EXPECT_EQ(mem_budget(), 0);
}

// --- FlexBuffer ----------------------------------------------------------------------

TEST_F(Mem, FlexBufferGrowsKeepingEverythingInOrder) {
    FlexBuffer fb;
    ASSERT_EQ(flex_init(&fb, 10, 7), 1);
    std::string expect;
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 0 to 12, so empty pieces are appended too, and many pieces are longer
        // than the increment of 7.
        std::string piece(static_cast<size_t>(i % 13), static_cast<char>('a' + i % 26));
        ASSERT_EQ(flex_append(&fb, piece.data(), static_cast<int32_t>(piece.size())), 1);
        expect += piece;
    }
    int32_t size = -1;
    MemHandle h = flex_detach(&fb, &size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(size, static_cast<int32_t>(expect.size()));
    // Detaching trims the spare room: the block is exactly as long as the bytes appended, and the
    // buffer gives up its handle to the caller.
    EXPECT_EQ(mem_size(h), expect.size());
    EXPECT_EQ(contents(h), expect);
    EXPECT_EQ(fb.block, nullptr);
    mem_free(h);
}

TEST_F(Mem, FlexBufferGrowthFollowsTheIncrementRule) {
    FlexBuffer fb;
    ASSERT_EQ(flex_init(&fb, 4, 10), 1);
    ASSERT_EQ(flex_append(&fb, "abc", 3), 1);
    EXPECT_EQ(fb.room, 1);
    ASSERT_EQ(flex_append(&fb, "defgh", 5), 1);
    // room := 10 + 1 + 5 = 16, block = 3 + 16 = 19, then 5 used of it.
    EXPECT_EQ(mem_size(fb.block), 19u);
    // 16 - 5 = 11 bytes of room and 3 + 5 = 8 used, which together make up the 19-byte block.
    EXPECT_EQ(fb.room, 11);
    EXPECT_EQ(fb.used, 8);
    int32_t size;
    mem_free(flex_detach(&fb, &size));
}

TEST_F(Mem, FlexBufferFailureReleasesAndStaysFailed) {
    FlexBuffer fb;
    ASSERT_EQ(flex_init(&fb, 4, 0), 1);
    ASSERT_EQ(flex_append(&fb, "ab", 2), 1);
    uint64_t before = win::memory::bytes_in_use();
    // Ten bytes of headroom cannot hold the growth that a 100-byte append needs. The failure frees
    // the buffer's block, so the bytes in use fall below the earlier figure.
    win::memory::set_limit(before + 10);
    std::vector<char> big(100, 'x');
    EXPECT_EQ(flex_append(&fb, big.data(), 100), 0);
    EXPECT_EQ(fb.failed, 1);
    EXPECT_LT(win::memory::bytes_in_use(), before);
    win::memory::set_limit(0);
    // The limit is lifted, yet even one byte is refused: the failed flag sticks. A caller can
    // therefore append many times and check once, at the detach, which answers null and size 0.
    EXPECT_EQ(flex_append(&fb, "c", 1), 0);
    int32_t size = 99;
    EXPECT_EQ(flex_detach(&fb, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(Mem, FlexBufferRefusesNegativeLengthsAndDetachesEmpty) {
    FlexBuffer fb;
    ASSERT_EQ(flex_init(&fb, 0, 8), 1);
    // A negative length is refused without marking the buffer failed, so it can still be detached.
    // A negative starting size, below, does mark it failed.
    EXPECT_EQ(flex_append(&fb, "x", -1), 0);
    EXPECT_EQ(fb.failed, 0);
    int32_t size = -1;
    MemHandle h = flex_detach(&fb, &size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(size, 0);
    // An empty buffer detaches as a real block of 0 bytes, not null and not rounded up to 8, so
    // empty and failed can be told apart.
    EXPECT_EQ(mem_size(h), 0u);
    mem_free(h);
    EXPECT_EQ(flex_init(&fb, -5, 8), 0);
    EXPECT_EQ(fb.failed, 1);
}

// --- objects and ObjectList ------------------------------------------------------------

struct Item {
    // Must stay the first member: the list deals in MListElement pointers, and the casts back to
    // Item, as well as the free, need both to have the same address.
    MListElement link;
    int value;
};

// Values in the order destroyed. It is global because the destroy callback receives nothing but
// the element; a test clears it before use.
std::vector<int> destroyed;

// Reads the value before freeing, since the element's storage is gone afterwards.
void destroy_item(MListElement* e) {
    destroyed.push_back(reinterpret_cast<Item*>(e)->value);
    mlist_object_free(e);
}
const MListElementOps item_ops = {destroy_item};

// The storage arrives zeroed and no constructor runs, so only the ops table and the value need
// setting. The caller owns the item until it is linked into a list.
Item* new_item(int value) {
    auto* it = static_cast<Item*>(mlist_object_alloc(sizeof(Item)));
    it->link.ops = &item_ops;
    it->value = value;
    return it;
}

// The cursor keeps the position between calls and a null element ends the walk, so an empty list
// gives an empty vector.
std::vector<int> walk(const ObjectList* list) {
    std::vector<int> out;
    MListCursor c;
    for (MListElement* e = mlist_iter_begin(list, &c); e; e = mlist_iter_next(&c))
        out.push_back(reinterpret_cast<Item*>(e)->value);
    return out;
}

// The total counts bytes, not objects: one object of 40 bytes adds 40.
TEST_F(Mem, ObjectsAreZeroedAndCounted) {
    int64_t before = mlist_object_total();
    auto* p = static_cast<uint8_t*>(mlist_object_alloc(40));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(mlist_object_total(), before + 40);
    mlist_object_free(p);
    EXPECT_EQ(mlist_object_total(), before);
}

TEST_F(Mem, ObjectListUnlinksAndDestroysEveryElement) {
    auto* list = static_cast<ObjectList*>(mlist_object_alloc(sizeof(ObjectList)));
    mlist_init(list);
    EXPECT_EQ(mlist_count(list), 0);
    Item* items[4];
    for (int i = 0; i < 4; ++i) mlist_append(list, &(items[i] = new_item(i + 1))->link);
    EXPECT_EQ(list->ops->count(list), 4);
    // Takes out the first and a middle element, then the last, so that the list's head, its inner
    // links and its last pointer each have to be repaired.
    mlist_unlink(list, &items[0]->link);
    mlist_unlink(list, &items[2]->link);
    EXPECT_EQ(walk(list), (std::vector<int>{2, 4}));
    mlist_unlink(list, &items[3]->link);
    EXPECT_EQ(list->last, &items[1]->link);
    // Unlinking again does nothing: the element is no longer in the list.
    mlist_unlink(list, &items[3]->link);
    EXPECT_EQ(walk(list), (std::vector<int>{2}));
    // An unlinked element can be linked again. Value 3 now follows value 2, and deletion destroys
    // them in that order.
    mlist_append(list, &items[2]->link);
    destroyed.clear();
    int64_t before = mlist_object_total();
    mlist_delete(list);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 3}));
    // mlist_delete also frees the list object itself. The two items left unlinked are untouched
    // and still belong to the test, which frees them below.
    EXPECT_EQ(mlist_object_total(), before - 2 * static_cast<int64_t>(sizeof(Item)) -
                                        static_cast<int64_t>(sizeof(ObjectList)));
    mlist_object_free(items[0]);
    mlist_object_free(items[3]);
}

// --- the platform's blocks -------------------------------------------------------------

TEST_F(Mem, StaleAndForeignHandlesFailCleanly) {
    MemHandle h = mem_new_block(8, win::GMEM_MOVEABLE);
    mem_free(h);
    EXPECT_EQ(win::GlobalLock(h), nullptr);
    EXPECT_EQ(mem_size(h), 0u);
    // GlobalFree answers null on success and the handle itself on failure.
    EXPECT_EQ(win::GlobalFree(h), h);
    EXPECT_EQ(mem_realloc(h, 10, 0), nullptr);
    EXPECT_EQ(win::GlobalHandle("not a block"), nullptr);
}

// A freed block's slot goes to a later block: neither the old handle nor one that differs
// from the new handle in its kind, generation or bits above them reaches the new block.
TEST_F(Mem, HandlesOfAReusedSlotReachOnlyTheirOwnBlock) {
    MemHandle old = block_of("old");
    mem_free(old);
    MemHandle fresh = block_of("new");
    ASSERT_NE(fresh, nullptr);
    const uintptr_t bits = reinterpret_cast<uintptr_t>(fresh);
    for (uintptr_t other : {reinterpret_cast<uintptr_t>(old), bits ^ (uintptr_t{1} << 40),
                            bits ^ (uintptr_t{1} << 24), bits | (uintptr_t{1} << 56)}) {
        MemHandle h = reinterpret_cast<MemHandle>(other);
        EXPECT_EQ(win::GlobalLock(h), nullptr);
        EXPECT_EQ(win::GlobalFlags(h), win::GMEM_INVALID_HANDLE);
        EXPECT_EQ(win::GlobalFree(h), h);
    }
    EXPECT_EQ(contents(fresh), "new");
    // The rejected calls above left no lock behind and did not change the new block.
    EXPECT_EQ(win::GlobalFlags(fresh), 0u);
    mem_free(fresh);
}

// GlobalUnlock answers TRUE while locks remain. FALSE has two meanings, told apart by the last
// error: 0 when this call released the final lock, ERROR_NOT_LOCKED when there was none to
// release.
TEST_F(Mem, LockCountsNest) {
    MemHandle h = mem_new_block(8, win::GMEM_MOVEABLE);
    win::GlobalLock(h);
    win::GlobalLock(h);
    EXPECT_EQ(win::GlobalUnlock(h), win::TRUE);
    EXPECT_EQ(win::GlobalUnlock(h), win::FALSE);
    EXPECT_EQ(win::GetLastError(), 0u);
    EXPECT_EQ(win::GlobalUnlock(h), win::FALSE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_LOCKED);
    mem_free(h);
}

TEST_F(Mem, MemoryStatusCapsAt32Bits) {
    // This is 6 GB. Cutting it to its low 32 bits would give 0x80000000, so the expected
    // 0xFFFFFFFF shows a cap and not a truncation.
    win::memory::set_limit(0x180000000ull);
    win::MEMORYSTATUS s{};
    win::GlobalMemoryStatus(&s);
    EXPECT_EQ(s.dwTotalPhys, 0xFFFFFFFFu);
    EXPECT_EQ(mem_avail_page_file(), 0xFFFFFFFFu);
}

} // namespace

namespace {

// Small blocks freed and made again, of every size around the 16-byte classes, have their
// own size, the bytes written into them, and zeros when asked for.
// Blocks to fill made again from the storage and the slots of freed ones count their
// bytes in the memory in use, are neither locked nor discardable, and lead back from
// their bytes to their own handles.
TEST_F(Mem, BlocksToFillFromFreedStorageCountTheirBytesAndAreTheirOwn) {
    for (uint32_t size : {1u, 16u, 17u, 300u, 1024u}) {
        std::vector<MemHandle> blocks;
        for (int i = 0; i < 3; ++i) {
            void* bytes = nullptr;
            blocks.push_back(mem_new_block_to_fill(size, win::GMEM_MOVEABLE, &bytes));
        }
        for (MemHandle h : blocks) mem_free(h);
        // Taken after the frees, so storage kept for reuse does not count as in use. Each block
        // then adds its requested size, not its class: three blocks of 17 bytes add 51.
        const uint64_t before = win::memory::bytes_in_use();
        std::vector<MemHandle> again;
        for (int i = 0; i < 3; ++i) {
            void* bytes = nullptr;
            MemHandle h = mem_new_block_to_fill(size, win::GMEM_MOVEABLE, &bytes);
            ASSERT_NE(h, nullptr);
            // A different letter for each block, so two blocks sharing storage would show up when
            // the contents are compared below.
            std::memset(bytes, 'a' + i, size);
            again.push_back(h);
            EXPECT_EQ(win::memory::bytes_in_use(), before + size * (i + 1u)) << size;
            EXPECT_EQ(win::GlobalFlags(h), 0u) << size;
            EXPECT_EQ(win::handle_of_locked(bytes), h) << size;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(contents(again[static_cast<size_t>(i)]), std::string(size, static_cast<char>('a' + i)));
        // The old handles must stay invalid even though their slots may now serve the new blocks.
        for (MemHandle h : blocks) EXPECT_EQ(win::GlobalFlags(h), win::GMEM_INVALID_HANDLE) << size;
        for (MemHandle h : again) mem_free(h);
        EXPECT_EQ(win::memory::bytes_in_use(), before) << size;
    }
}

TEST_F(Mem, BlocksMadeAfterFreedOnesHaveTheirSizeContentsAndZeros) {
    for (uint32_t size : {1u, 15u, 16u, 17u, 100u, 1023u, 1024u, 1025u, 5000u}) {
        std::vector<MemHandle> freed;
        // Filling the blocks with letters before freeing them leaves non-zero bytes in the
        // storage, so a zeroed block made from it without clearing would be noticed.
        for (int i = 0; i < 4; ++i) freed.push_back(block_of(std::string(size, static_cast<char>('a' + i))));
        for (MemHandle h : freed) mem_free(h);
        MemHandle zeroed = mem_new_block(size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        MemHandle copied = block_of(std::string(size, 'z'));
        ASSERT_NE(zeroed, nullptr);
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(mem_size(zeroed), size);
        EXPECT_EQ(contents(zeroed), std::string(size, '\0')) << size;
        EXPECT_EQ(contents(copied), std::string(size, 'z')) << size;
        // Growing past the class keeps the bytes and zeroes the growth.
        ASSERT_EQ(mem_resize(zeroed, size + 40, win::GMEM_ZEROINIT), 1);
        EXPECT_EQ(contents(zeroed), std::string(size + 40, '\0')) << size;
        mem_free(zeroed);
        mem_free(copied);
    }
}

} // namespace
