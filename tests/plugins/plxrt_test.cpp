// The Kitlet run time with libraries made of procedures in this program: the allocator,
// the class table's version, duplicate and wildcard rules, instances and their
// initialisation, and the states of a session.
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "plugins/plxrt_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives the run time with four libraries that live in this program. The templates stamp out one
// set of entry points for each index N, and each set touches only fakes[N], so a test fills that
// element before a pass and reads its counters afterwards. The fixture holds one session per test;
// pass() begins a registration, installs the host's library and then the chosen fakes, and ends
// it, after which instances can be made. The tests outside the fixture call the allocator, the
// component model and the walk over the built-in classes directly.
const CLSID kClassX = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
const IID kInterfaceY = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
const IID kInterfaceZ = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

// Up to four fake libraries, each with its class information, whether its
// initialisation fails, and what happened to it.
struct Fake {
    // Holds the rows without an end marker; get_class_info<N> adds the zero row when it copies
    // them.
    std::vector<PlxClassInfo> info;
    // Read each time an instance is initialised, not when the library is installed, so a test can
    // change it between two instances without another pass.
    HRESULT init_result = S_OK;
    int interfaces_made = 0;
    int cleanups = 0;
};
// Global because the entry points are plain functions that get no pointer to the test; the
// template index is how each finds its own element. The contents outlive a test, so SetUp has to
// clear them.
Fake fakes[4];

// Shared by all the fakes, so an object does not show who made it; the interfaces_made counters
// tell that instead.
const IPlxUnknownVtbl fake_vtbl = {PLX_OBJECT_UNKNOWN};

template <int N> HRESULT get_class_info(IPlxAllocator* a, PlxClassInfo** out) {
    const auto& info = fakes[N].info;
    // One row more than info holds: the allocator hands out zeroed memory, so the last row keeps a
    // zero class id, which ends the table. The two rows of class_of make an allocation of three,
    // and an empty info gives the end row alone.
    auto* table = static_cast<PlxClassInfo*>(a->lpVtbl->Alloc(a, (info.size() + 1) * sizeof(PlxClassInfo)));
    std::memcpy(table, info.data(), info.size() * sizeof(PlxClassInfo));
    *out = table;
    return S_OK;
}
template <int N> HRESULT init(PlxInstance*) { return fakes[N].init_result; }
template <int N> void cleanup(PlxInstance*) { ++fakes[N].cleanups; }
// Answers the same form whatever class is asked for: the instance header and 16 bytes more, with
// the init and cleanup that count for this N.
template <int N> HRESULT get_class_form(const CLSID*, size_t* size, PlxInitProc* i, PlxCleanupProc* c) {
    *size = sizeof(PlxInstance) + 16;
    *i = init<N>;
    *c = cleanup<N>;
    return S_OK;
}
// Ignores the class and the interface asked for, so only the rows in info decide which requests
// reach this fake. The count rises before the interface is made, and would do so even if the
// making failed.
template <int N> HRESULT get_interface(PlxInstance* owner, const CLSID*, const IID*, void** out) {
    ++fakes[N].interfaces_made;
    return plx_make_interface(owner, &fake_vtbl, out);
}
// Every fake refuses a class object, so the instances these tests create must come by way of
// get_class_form and get_interface.
HRESULT no_class_object(const CLSID*, const IID*, void** out) {
    *out = nullptr;
    return PLX_E_NO_CLASS;
}
HRESULT can_unload() { return S_OK; }

template <int N> const PlxEntryPoints* entries() {
    // Static, so each N has one table whose address stays good for as long as a session may keep
    // it.
    static const PlxEntryPoints e = {no_class_object, get_interface<N>, get_class_form<N>, can_unload, get_class_info<N>};
    return &e;
}
const PlxEntryPoints* const fake_entries[] = {entries<0>(), entries<1>(), entries<2>(), entries<3>()};

// Gives both rows, the class factory's and the interface's, the same class version, so the version
// rules can be checked on either of them.
std::vector<PlxClassInfo> class_of(const CLSID& c, int32_t version, const IID& iid, int32_t interface_version = 1) {
    return {{c, version, IID_IClassFactory, 1}, {c, version, iid, interface_version}};
}

class RunTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears counters, rows and init_result left by the test before. The assignments to info
        // in a test must therefore come after SetUp, also where a loop calls it again.
        for (Fake& f : fakes) f = Fake{};
        ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, 0, &session), S_OK);
    }
    // Leaves the pointer as it is. A test that calls this itself must call SetUp straight after,
    // or the framework's own call at the end would destroy the same session twice.
    void TearDown() override { plxrt_destroy_session(session); }

    // One pass with the host's classes and the fakes, in this order.
    void pass(std::initializer_list<int> order) {
        // A failing ASSERT leaves only this helper; the test that called it goes on, with the
        // failure recorded. The order of the list is the order of installation, which decides
        // between equal versions.
        ASSERT_EQ(plxrt_begin_registration(session), S_OK);
        ASSERT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), S_OK);
        for (int n : order) ASSERT_EQ(plxrt_install_host_callbacks(session, fake_entries[n]), S_OK);
        ASSERT_EQ(plxrt_end_registration(session), S_OK);
    }
    // Which fake made the interface of an instance of (class, interface); -1 for none.
    int maker_of(const CLSID& c, const IID& iid) {
        int before[4];
        // The counters only grow during a test, so the library that served is the one whose count
        // differs from this snapshot.
        for (int i = 0; i < 4; ++i) before[i] = fakes[i].interfaces_made;
        void* object = nullptr;
        if (plxrt_create_instance(session, &c, &iid, &object) != S_OK) return -1;
        plx_release(object);
        for (int i = 0; i < 4; ++i)
            if (fakes[i].interfaces_made != before[i]) return i;
        // Also reached when the instance was made but no fake's count moved, as for an interface
        // that the host's library makes.
        return -1;
    }

    PlxSession* session = nullptr;
};

} // namespace

TEST(RunTimeAllocator, BlocksAreZeroedAlignedAndReused) {
    IPlxAllocator* a = plxrt_new_allocator(0x10000, 4096);
    struct Case {
        size_t size;
        bool pooled;  // from a pool block, so the chunk comes back
    } cases[] = {{1, true},     {4, true},     {15, true},     {16, true},     {17, true},     {100, true},
                 {4000, true},  {4064, true},  {4079, false},  {5000, false},  {70000, false}};
    // Rows that are not pooled make no claim about the address of the second block, which may or
    // may not be the same; they check alignment and zeroing only.
    for (const Case& c : cases) {
        auto* p = static_cast<uint8_t*>(a->lpVtbl->Alloc(a, c.size));
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.size;
        for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], 0) << c.size;
        // Dirties the whole block, so that a reused chunk handed out without clearing would show
        // 0xAB in the check of q[0] below.
        std::memset(p, 0xAB, c.size);
        a->lpVtbl->Free(a, p);
        // A freed chunk is found again, zeroed.
        auto* q = static_cast<uint8_t*>(a->lpVtbl->Alloc(a, c.size));
        if (c.pooled) {
            EXPECT_EQ(q, p) << c.size;
        }
        EXPECT_EQ(q[0], 0) << c.size;
        a->lpVtbl->Free(a, q);
    }
    // Many small blocks span several pool blocks and stay apart.
    std::vector<uint8_t*> blocks;
    // 5000 blocks of 40 bytes are 200,000 bytes, more than three times the 0x10000 given to the
    // allocator.
    for (int i = 0; i < 5000; ++i) {
        blocks.push_back(static_cast<uint8_t*>(a->lpVtbl->Alloc(a, 40)));
        // Neighbours get different values, as the pattern repeats only after 256 blocks: block 300
        // holds 44. A block that overlapped a later neighbour would lose its last byte, which is
        // the one read back.
        std::memset(blocks.back(), i & 0xFF, 40);
    }
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(blocks[static_cast<size_t>(i)][39], i & 0xFF);
    for (uint8_t* b : blocks) a->lpVtbl->Free(a, b);
    // The count falls to zero only if nothing but this test still refers to the allocator.
    EXPECT_EQ(a->lpVtbl->Release(a), 0u);
}

TEST_F(RunTime, TheHigherVersionStaysWhicheverComesFirst) {
    for (auto order : {std::vector<int>{0, 1}, std::vector<int>{1, 0}}) {
        // Each order needs a session whose table is empty. The old one goes first, since SetUp
        // overwrites the pointer.
        TearDown();
        SetUp();
        fakes[0].info = class_of(kClassX, 2, kInterfaceY);
        fakes[1].info = class_of(kClassX, 3, kInterfaceY);
        pass({order[0], order[1]});
        const PlxClassInfo* entry = nullptr;
        ASSERT_NE(plx_find_library(session, &kClassX, &kInterfaceY, &entry), nullptr);
        EXPECT_EQ(entry->class_version, 3);
        // The class factory's row follows the same rule as the interface's, so no row of version 2
        // stays behind in either order.
        ASSERT_NE(plx_find_library(session, &kClassX, &IID_IClassFactory, &entry), nullptr);
        EXPECT_EQ(entry->class_version, 3);
        EXPECT_EQ(maker_of(kClassX, kInterfaceY), 1);
        // Different versions are not a duplicate, whichever library came first; only equal ones
        // are reported, as the next test shows.
        EXPECT_EQ(plxrt_registry_changed(session), S_OK);
    }
}

TEST_F(RunTime, EqualVersionsLetTheLaterWinAndReportADuplicate) {
    fakes[0].info = class_of(kClassX, 2, kInterfaceY);
    fakes[1].info = class_of(kClassX, 2, kInterfaceY);
    pass({0, 1});
    EXPECT_EQ(maker_of(kClassX, kInterfaceY), 1);
    EXPECT_EQ(plxrt_registry_changed(session), PLX_E_DUPLICATE);
}

TEST_F(RunTime, AWildcardInterfaceServesEveryClassButIsNoClass) {
    fakes[0].info = class_of(kClassX, 1, kInterfaceY);
    // The wildcard's rows carry class version 0 and are still found for class X, which has version
    // 1.
    fakes[1].info = {{CLSID_PlxWildcard, 0, IID_IClassFactory, 1}, {CLSID_PlxWildcard, 0, kInterfaceZ, 1}};
    pass({0, 1});
    const PlxClassInfo* entry = nullptr;
    EXPECT_NE(plx_find_library(session, &kClassX, &kInterfaceZ, &entry), nullptr);
    // No library registers this class, yet the wildcard's interface is found for it. The null last
    // argument shows that a caller may leave out the entry.
    const CLSID other = {0x44444444, 0, 0, {}};
    EXPECT_NE(plx_find_library(session, &other, &kInterfaceZ, nullptr), nullptr);
    // An instance of class X reaches the wildcard's interface.
    void* object = nullptr;
    ASSERT_EQ(plxrt_create_instance(session, &kClassX, &IID_IUnknown, &object), S_OK);
    void* z = nullptr;
    // The instance belongs to fake 0, whose rows do not name this interface; the query crosses to
    // fake 1, whose count then rises to 1.
    EXPECT_EQ(static_cast<IPlxUnknown*>(object)->lpVtbl->QueryInterface(object, &kInterfaceZ, &z), S_OK);
    EXPECT_EQ(fakes[1].interfaces_made, 1);
    plx_release(z);
    plx_release(object);
    // The wildcard cannot be made as a class of its own. Here object still holds the released
    // pointer, so the null check after this shows that a refused call clears it.
    EXPECT_EQ(plxrt_create_instance(session, &CLSID_PlxWildcard, &kInterfaceZ, &object), PLX_E_NO_CLASS);
    EXPECT_EQ(object, nullptr);
}

TEST_F(RunTime, StatesRefuseInstancesBeforeTheTableAndASecondBegin) {
    void* object = nullptr;
    EXPECT_EQ(plxrt_create_instance(session, &CLSID_PlxHostServices, &IID_IPlxMemory, &object), PLX_E_STATE);
    ASSERT_EQ(plxrt_begin_registration(session), S_OK);
    // The refused second call leaves the first pass open: the install and the end after it still
    // succeed.
    EXPECT_EQ(plxrt_begin_registration(session), PLX_E_STATE);
    EXPECT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), S_OK);
    EXPECT_EQ(plxrt_end_registration(session), S_OK);
    EXPECT_EQ(plxrt_end_registration(session), PLX_E_STATE);
    EXPECT_EQ(plxrt_register_folder(session, "C:\\", 0), PLX_E_STATE);
    EXPECT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), PLX_E_STATE);
    ASSERT_EQ(plxrt_create_instance(session, &CLSID_PlxHostServices, &IID_IPlxMemory, &object), S_OK);
    plx_release(object);
    // The host class must be there with its memory interface.
    PlxSession* other = nullptr;
    // Class X is accepted as the host class at this point. The lack shows only at the end of the
    // pass, because the host's library, the only one installed, does not offer that class.
    ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &kClassX, 0, &other), S_OK);
    ASSERT_EQ(plxrt_begin_registration(other), S_OK);
    ASSERT_EQ(plxrt_install_host_callbacks(other, plx_host_entry_points()), S_OK);
    EXPECT_EQ(plxrt_end_registration(other), PLX_E_MEMORY);
    plxrt_destroy_session(other);
    // The wildcard is turned down at creation already, so there is no session to destroy.
    EXPECT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxWildcard, 0, &other), PLX_E_NO_CLASS);
}

TEST_F(RunTime, AFailingInitialisationIsCleanedUp) {
    fakes[0].info = class_of(kClassX, 1, kInterfaceY);
    fakes[0].init_result = PLX_E_ARGUMENT;
    pass({0});
    // Starts as a value that is not null, so the check below can tell that the failing call set it
    // to null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(plxrt_create_instance(session, &kClassX, &kInterfaceY, &object), PLX_E_ARGUMENT);
    EXPECT_EQ(object, nullptr);
    // The cleanup runs although the initialisation failed, so a Kitlet's cleanup must cope with an
    // instance that was only partly set up. No interface was asked for before that.
    EXPECT_EQ(fakes[0].cleanups, 1);
    EXPECT_EQ(fakes[0].interfaces_made, 0);
    // A good one is cleaned up once its last interface goes.
    fakes[0].init_result = S_OK;
    ASSERT_EQ(plxrt_create_instance(session, &kClassX, &kInterfaceY, &object), S_OK);
    EXPECT_EQ(fakes[0].cleanups, 1);
    plx_release(object);
    EXPECT_EQ(fakes[0].cleanups, 2);
}

TEST_F(RunTime, TheHostAnnouncesFourteenEntriesAndUnloadsWhenNoInterfaceLives) {
    IPlxAllocator* a = plxrt_new_allocator(0x10000, 4096);
    PlxClassInfo* table = nullptr;
    ASSERT_EQ(plx_host_entry_points()->get_class_info(a, &table), S_OK);
    // Counts rows up to the first one with a zero class id.
    int n = 0;
    while (!plx_zero_id(&table[n].clsid)) ++n;
    // Four classes and ten interfaces, the numbers that the walk in HostClasses counts, make 14
    // rows.
    EXPECT_EQ(n, 14);
    EXPECT_TRUE(plx_same_id(&table[0].clsid, &CLSID_PlxHostServices));
    EXPECT_TRUE(plx_same_id(&table[13].clsid, &CLSID_PlxCallbackClass));
    // The table came from this allocator, so every read of it has to come before this release.
    a->lpVtbl->Release(a);
    pass({});
    void* gc = nullptr;
    ASSERT_EQ(plxrt_create_instance(session, &CLSID_PlxGc, &IID_IPlxGc, &gc), S_OK);
    void* memory = nullptr;
    // Both classes belong to the host's library, but an instance of one does not reach the
    // interfaces of another.
    EXPECT_EQ(static_cast<IPlxUnknown*>(gc)->lpVtbl->QueryInterface(gc, &IID_IPlxMemory, &memory), PLX_E_NO_INTERFACE);
    // The session's services hold interfaces of their own only while asked for.
    EXPECT_EQ(plx_host_entry_points()->can_unload(), PLX_E_CANNOT_UNLOAD);
    plx_release(gc);
    EXPECT_EQ(plx_host_entry_points()->can_unload(), S_OK);
}

TEST_F(RunTime, TheEndOfAPassWithTheFlagVisitsEveryLibrary) {
    struct Case {
        bool flag;
        size_t visits;  // the host's library and the two fakes, or none
    } cases[] = {{false, 0}, {true, 3}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        fakes[0].info = class_of(kClassX, 1, kInterfaceY);
        // The two fakes offer class X at versions 1 and 2. Fake 0 is the lower one and is visited
        // all the same, hence 3 with the host's library.
        fakes[1].info = class_of(kClassX, 2, kInterfaceZ);
        ASSERT_EQ(plxrt_begin_registration(session), S_OK);
        ASSERT_EQ(plxrt_install_host_callbacks(session, plx_host_entry_points()), S_OK);
        for (int n : {0, 1}) ASSERT_EQ(plxrt_install_host_callbacks(session, fake_entries[n]), S_OK);
        std::vector<KitletLibrary*> visited;
        // Captures nothing, so it converts to a plain function pointer; the list travels through
        // the context argument.
        const PlxLibraryProc proc = [](KitletLibrary* lib, void* context) {
            static_cast<std::vector<KitletLibrary*>*>(context)->push_back(lib);
        };
        ASSERT_EQ(plxrt_end_registration(session, c.flag, proc, &visited), S_OK);
        ASSERT_EQ(visited.size(), c.visits) << c.flag;
        // Newest first, as the session lists them.
        KitletLibrary* lib = session->libraries;
        for (KitletLibrary* v : visited) {
            EXPECT_EQ(v, lib);
            lib = lib->next;
        }
    }
}

TEST(RunTimeSession, TheSessionInitialisesTheComponentModelUnlessAsked) {
    struct Case {
        uint32_t flags;
        HRESULT while_open;  // what a further initialisation answers while the session lives
    } cases[] = {{0, S_FALSE}, {PLXRT_NO_PROGRESS, S_FALSE}, {PLXRT_NO_OLE, S_OK}};
    for (const Case& c : cases) {
        PlxSession* session = nullptr;
        ASSERT_EQ(plxrt_create_session(nullptr, nullptr, &CLSID_PlxHostServices, c.flags, &session), S_OK);
        // Answers S_FALSE when this thread is already initialised and S_OK when this call is the
        // first. With PLXRT_NO_OLE the session has not done it, so S_OK is right.
        EXPECT_EQ(win::CoInitialize(nullptr), c.while_open) << c.flags;
        // Even a call answered S_FALSE has to be balanced; otherwise the check after the session
        // is gone would still find the thread initialised.
        win::CoUninitialize();
        plxrt_destroy_session(session);
        // The session's own initialisation has ended with it.
        EXPECT_EQ(win::CoInitialize(nullptr), S_OK) << c.flags;
        win::CoUninitialize();
    }
}

TEST(HostClasses, TheWalkOverTheBuiltinClassesFiltersAndStops) {
    // Keeps the addresses of the ids and not copies. They are read after the walk has returned, so
    // they must stay valid beyond it.
    struct Walk {
        std::vector<const CLSID*> classes;
        std::vector<const IID*> interfaces;
        size_t stop_after = 100;  // calls answered 0 before one answers S_FALSE
    };
    const auto on_class = [](const PlxBuiltinClass* c) -> HRESULT {
        auto* w = static_cast<Walk*>(c->context);
        EXPECT_EQ(c->version, 1);
        EXPECT_GE(c->instance_size, sizeof(PlxInstance));
        w->classes.push_back(c->clsid);
        // Counts this call too: with stop_after 2 the first two calls go on and the third stops.
        // One class and two interfaces show that a class is announced before its own interfaces.
        return w->classes.size() + w->interfaces.size() > w->stop_after ? S_FALSE : S_OK;
    };
    const auto on_interface = [](const PlxBuiltinInterface* i) -> HRESULT {
        auto* w = static_cast<Walk*>(i->context);
        EXPECT_EQ(i->flags, 1);
        EXPECT_NE(i->make, nullptr);
        w->interfaces.push_back(i->iid);
        return w->classes.size() + w->interfaces.size() > w->stop_after ? S_FALSE : S_OK;
    };
    // A null callback skips its kind without ending the walk, and a class that is not built in
    // gives no calls and S_OK.
    struct Case {
        const CLSID* only;
        bool classes, interfaces;
        size_t stop_after;
        HRESULT answer;
        size_t class_calls, interface_calls;
    } cases[] = {
        {nullptr, true, true, 100, S_OK, 4, 10},
        {nullptr, true, false, 100, S_OK, 4, 0},
        {nullptr, false, true, 100, S_OK, 0, 10},
        {&CLSID_PlxStream, true, true, 100, S_OK, 1, 2},
        {&kClassX, true, true, 100, S_OK, 0, 0},
        // The third call (the host services' second interface) stops the walk.
        {nullptr, true, true, 2, S_FALSE, 1, 2},
    };
    for (const Case& c : cases) {
        Walk w;
        w.stop_after = c.stop_after;
        // The plus turns each lambda into a function pointer; without it the conditional would
        // have no common type with nullptr.
        EXPECT_EQ(plx_register_builtin_classes(c.only, c.classes ? +on_class : nullptr,
                                               c.interfaces ? +on_interface : nullptr, &w),
                  c.answer);
        EXPECT_EQ(w.classes.size(), c.class_calls);
        EXPECT_EQ(w.interfaces.size(), c.interface_calls);
    }
    Walk all;
    plx_register_builtin_classes(nullptr, on_class, on_interface, &all);
    // The order counts as well: these are the first and last of the four classes and of the ten
    // interfaces.
    EXPECT_TRUE(plx_same_id(all.classes[0], &CLSID_PlxHostServices));
    EXPECT_TRUE(plx_same_id(all.classes[3], &CLSID_PlxCallbackClass));
    EXPECT_TRUE(plx_same_id(all.interfaces[0], &IID_IPlxMemory));
    EXPECT_TRUE(plx_same_id(all.interfaces[9], &IID_IPlxBinding));
}
