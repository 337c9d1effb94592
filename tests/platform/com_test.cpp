// The component model: ids as text, initialising, and in-process servers found through
// the registry, loaded, asked for objects and freed.
#include "platform/kernel/drives.h"
#include "platform/ole/com.h"
#include "platform/reg/registry.h"
#include "platform/win.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

using namespace win;

// The fixture server's interface, as C++ code declares it. Like every interface of objects
// that outside code makes, it has external linkage: in an unnamed namespace the optimiser
// would see no class implementing it and turn its calls into the pure-virtual stub.
struct ICounter : IUnknown {
    // Calls go through the vtable, so this must stay the first method after the three of
    // `IUnknown`, as in the server. The tests see it count from 1 for a new object.
    virtual int32_t Next() = 0;
};

namespace {

const CLSID counter_class = {0x9B1E2C40, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x01}};
const IID counter_interface = {0x9B1E2C41, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x01}};
// The braced text must spell the same id as `counter_class`, since the tests register the server
// under this key and then look it up by the binary id.
const char* const counter_key = "CLSID\\{9B1E2C40-5A3D-4F61-8E27-1C0D6A4B3F01}";

// Gives each test its own drive C in a temporary directory and undoes whatever initialising the
// test did, so that the next one starts with an uninitialised component model.
class ComTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = test_support::temp_dir("com-c");
        setenv("QUILLORA_DRIVE_C", root.c_str(), 1);
        // The reset comes after the change of the variable, here and in `TearDown`, so that no
        // drive mapping from an earlier root stays in use.
        drives_reset();
    }
    void TearDown() override {
        // Each successful initialise call needs its own uninitialise. `InitialisingCounts` depends
        // on a zero count at its start, where it expects `CO_E_NOTINITIALIZED`.
        if (ole_initialised) OleUninitialize();
        while (initialised-- > 0) CoUninitialize();
        unsetenv("QUILLORA_DRIVE_C");
        drives_reset();
    }
    void initialise() {
        CoInitialize(nullptr);
        ++initialised;
    }
    // Writes a default value under HKEY_CLASSES_ROOT, as a server's registration does.
    static void put(const std::string& path, const std::string& value) {
        HKEY key = nullptr;
        // Missing keys along the path are created too, so a test can write an InprocServer32 value
        // without making the class key first.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null value name addresses the key's default value. The size includes the terminating
        // zero, which belongs to `REG_SZ` data.
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void register_counter(const std::string& library) { put(std::string(counter_key) + "\\InprocServer32", library); }
    static bool server_loaded() {
        // `RTLD_NOLOAD` gives a handle only if the library is already loaded, so asking never
        // loads it. A handle does add a reference, and without the `dlclose` the check itself
        // would keep the server in memory.
        void* handle = dlopen(QUILLORA_COUNTER_SERVER, RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }
    std::string root;
    // A test that calls `CoUninitialize` itself must lower this, or `TearDown` would uninitialise
    // once too often.
    int initialised = 0;  // CoInitialize calls of the test
    bool ole_initialised = false;
};

} // namespace

TEST_F(ComTest, IdsReadAndWriteAsBracedText) {
    // The text has 38 characters with its braces and hyphens, and the terminator makes 39. A
    // buffer of 38 is therefore refused with 0.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(counter_class, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{9B1E2C40-5A3D-4F61-8E27-1C0D6A4B3F01}");
    EXPECT_EQ(StringFromGUID2(counter_class, text, 38), 0);
    CLSID read{};
    ASSERT_EQ(CLSIDFromString(u"{9b1e2c40-5a3d-4f61-8e27-1c0d6a4b3f01}", &read), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, counter_class));
    // The bad texts are an empty one, one digit too few, one too many, a wrong separator, a digit
    // that is not hexadecimal, and two names without a registered class.
    for (const char16_t* bad : {u"", u"{9B1E2C40-5A3D-4F61-8E27-1C0D6A4B3F0}", u"{9B1E2C40-5A3D-4F61-8E27-1C0D6A4B3F012}",
                                u"{9B1E2C40+5A3D-4F61-8E27-1C0D6A4B3F01}", u"{9B1E2C4G-5A3D-4F61-8E27-1C0D6A4B3F01}",
                                u"Quill.Unknown", u"Back\\slash"})
        EXPECT_EQ(CLSIDFromString(bad, &read), CO_E_CLASSSTRING) << std::string(bad, bad + std::u16string(bad).size());
    // A program id names its class through its CLSID key.
    put("Quill.Counter\\CLSID", "{9B1E2C40-5A3D-4F61-8E27-1C0D6A4B3F01}");
    // Cleared so that the id compared below can only come from the program id lookup, not from the
    // braced text read earlier.
    read = GUID{};
    ASSERT_EQ(CLSIDFromString(u"Quill.Counter", &read), S_OK);
    EXPECT_TRUE(IsEqualGUID(read, counter_class));
}

TEST_F(ComTest, InitialisingCounts) {
    // Starts as a non-null value to prove that a failed call clears the caller's pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(counter_class, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    ole_initialised = true;
    // `OleInitialize` already initialised the component model, so this call answers `S_FALSE`. It
    // still counts and needs its own `CoUninitialize`.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    initialised = 1;
    // A request for zero bytes still yields a real block, which can be grown and freed like
    // others.
    void* block = CoTaskMemAlloc(0);
    ASSERT_NE(block, nullptr);
    block = CoTaskMemRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    CoTaskMemFree(block);
}

TEST_F(ComTest, ClassesWithoutAUsableServerAnswerWhy) {
    initialise();
    const std::string missing = windows_from_posix(root) + "\\NOSERVER.DLL";
    // This file exists but cannot be loaded, which must give a different error from a library that
    // is not there.
    test_support::write_file(root + "/TEXT.DLL", "not a library");
    struct Case {
        const char* what;
        std::string inproc;    // empty: no InprocServer32 key
        bool local;            // a LocalServer32 key
        DWORD context;
        HRESULT expected;
    };
    // The requested context changes the answer for the same registration: with only a
    // LocalServer32 key, an in-process request finds no class, while `CLSCTX_SERVER` gets as far
    // as looking for the program.
    const Case cases[] = {
        {"not registered", "", false, CLSCTX_SERVER, REGDB_E_CLASSNOTREG},
        {"a Windows program only, asked in process", "", true, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"a Windows program only", "", true, CLSCTX_SERVER, CO_E_APPNOTFOUND},
        {"a missing library", missing, false, CLSCTX_SERVER, CO_E_DLLNOTFOUND},
        {"not a library", windows_from_posix(root + "/TEXT.DLL"), false, CLSCTX_SERVER, CO_E_ERRORINDLL},
        {"a library without DllGetClassObject", windows_from_posix(QUILLORA_USERCODE_FIXTURE), false, CLSCTX_SERVER,
         CO_E_ERRORINDLL},
    };
    for (const Case& c : cases) {
        // Clears the keys of the previous case, subkeys first, because `RegDeleteKeyA` may refuse
        // a key that still has subkeys. The results are ignored since a key may not exist.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(counter_key) + "\\InprocServer32").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(counter_key) + "\\LocalServer32").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, counter_key);
        if (!c.inproc.empty()) register_counter(c.inproc);
        if (c.local) put(std::string(counter_key) + "\\LocalServer32", "C:\\SWATCH.EXE");
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(counter_class, nullptr, c.context, IID_IUnknown, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

TEST_F(ComTest, AnInProcessServerMakesObjectsAndIsFreedWhenUnused) {
    initialise();
    register_counter(windows_from_posix(QUILLORA_COUNTER_SERVER));
    void* found = nullptr;
    ASSERT_EQ(CoCreateInstance(counter_class, nullptr, CLSCTX_INPROC_SERVER, counter_interface, &found), S_OK);
    auto* counter = static_cast<ICounter*>(found);
    EXPECT_EQ(counter->Next(), 1);
    EXPECT_EQ(counter->Next(), 2);
    void* same = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, &same), S_OK);
    EXPECT_EQ(same, counter);
    // `QueryInterface` added a reference, so releasing it leaves the one held through `counter`.
    EXPECT_EQ(static_cast<IUnknown*>(same)->Release(), 1u);
    // `same` still holds the old address here, so the null check shows that a refused interface
    // clears the result.
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &same), E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);

    // Aggregation is the server's to refuse; its factory can be held.
    IUnknown* outer = counter;
    EXPECT_EQ(CoCreateInstance(counter_class, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &found), CLASS_E_NOAGGREGATION);
    void* factory_found = nullptr;
    ASSERT_EQ(CoGetClassObject(counter_class, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory_found), S_OK);
    auto* factory = static_cast<IClassFactory*>(factory_found);

    // The library stays while an object lives or the server is locked.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(server_loaded());
    // The object is gone now, but the factory is still held and the lock taken next also keeps the
    // library loaded.
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(server_loaded());
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // With the object released, the lock undone and now the factory released, nothing uses the
    // server and the next call can unload it.
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(server_loaded());

    // Loaded again on demand; the last CoUninitialize frees it even while it is locked.
    ASSERT_EQ(CoCreateInstance(counter_class, nullptr, CLSCTX_INPROC_SERVER, counter_interface, &found), S_OK);
    // A count of 1 shows that the new object does not continue from the earlier one.
    EXPECT_EQ(static_cast<ICounter*>(found)->Next(), 1);
    EXPECT_EQ(static_cast<ICounter*>(found)->Release(), 0u);
    ASSERT_EQ(CoGetClassObject(counter_class, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory_found), S_OK);
    static_cast<IClassFactory*>(factory_found)->LockServer(TRUE);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(server_loaded());
    // From here on `factory_found` must not be used, because the code behind it is unloaded
    // despite the lock.
    CoUninitialize();
    // The call above already balanced `initialise`, so `TearDown` has nothing left to undo.
    initialised = 0;
    EXPECT_FALSE(server_loaded());
}
