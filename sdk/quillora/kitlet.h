/* Kitlets: plug-ins of the player. A Kitlet is a library of outside code with the
 * extension ".k32" (quillora_outside_module(... SUFFIX .k32)) that the player finds in its
 * KITLETS folder, in the shared Kitlets folder and in the KITLETS folder beside a piece.
 * It exports five entry points (below) and reaches the player only through the objects
 * of this header; docs/outside-code.md tells how to write one.
 *
 * Objects follow the component model: an interface pointer points to a pointer to a
 * table of functions, each taking the interface pointer first (as void*), and every
 * table begins with QueryInterface, AddRef and Release. Class and interface ids are the
 * GUIDs below, compared as 16 bytes. */
#ifndef QUILLORA_KITLET_H
#define QUILLORA_KITLET_H

#include <quillora/com.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- results ----------------------------------------------------------------------- */

#define PLX_E_ARGUMENT ((HRESULT)0x80040001)         /* bad argument, or a value of the wrong kind */
#define PLX_E_MEMORY ((HRESULT)0x80040002)           /* out of memory */
#define PLX_E_CANNOT_UNLOAD ((HRESULT)0x80040003)    /* objects or locks still exist */
#define PLX_E_NO_INTERFACE ((HRESULT)0x80040004)
#define PLX_E_NO_CLASS ((HRESULT)0x80040005)         /* no such class, or the wildcard class */
#define PLX_E_NOT_FOUND ((HRESULT)0x80040006)        /* file or folder missing, or not registered */
#define PLX_E_NO_ENTRY ((HRESULT)0x80040008)         /* a library entry point is missing */
#define PLX_E_NOT_LOADED ((HRESULT)0x80040009)       /* a library could not be loaded */
#define PLX_E_NOT_BOUND ((HRESULT)0x8004000a)        /* a library or one entry point is not bound */
#define PLX_E_NO_MEMORY_INTERFACE ((HRESULT)0x80040012)
#define PLX_E_UNKNOWN_KIND ((HRESULT)0x80040013)     /* unknown information kind */
#define PLX_E_STATE ((HRESULT)0x80040014)            /* not available in this state */
#define PLX_E_DUPLICATE ((HRESULT)0x80040016)        /* a duplicate Kitlet was met */
#define PLX_E_DESTROYED ((HRESULT)0x80040017)        /* the object has been destroyed */
#define PLX_E_NO_KEY ((HRESULT)0x8004002a)           /* key not in the dictionary */
#define PLX_E_TYPE ((HRESULT)0x8004002b)             /* value of another type, or a type outside 1-12 */
#define PLX_E_SIZE ((HRESULT)0x8004002d)             /* size does not match, or buffer too small */
#define PLX_E_NOT_OPEN ((HRESULT)0x80040050)         /* file or stream not open, not being accessed */
#define PLX_E_OPEN ((HRESULT)0x80040051)             /* already open, already being accessed */
#define PLX_E_STREAM_ARGUMENT ((HRESULT)0x80040052)
#define PLX_E_IO ((HRESULT)0x80040053)               /* read or write error; a foreign cache file */
#define PLX_E_END ((HRESULT)0x80040054)              /* end of the data */
#define PLX_E_ACCESS ((HRESULT)0x80040055)           /* access not allowed */
#define PLX_E_SEEK ((HRESULT)0x80040056)             /* seeking not allowed */
#define PLX_E_CAPACITY ((HRESULT)0x80040058)         /* a write reached the capacity */
#define PLX_E_NOT_IMPLEMENTED ((HRESULT)0x800407d0)
#define PLX_E_NOT_INTEGER ((HRESULT)0x800407d9)
#define PLX_E_NOT_TEXT ((HRESULT)0x800407dc)

/* --- ids ----------------------------------------------------------------------------- */

/* The player's own classes and their interfaces. */
static const CLSID CLSID_PlxHostServices = {0x7CEB2264, 0xF02F, 0x4DA4, {0xBC, 0x50, 0xF6, 0x23, 0x96, 0x8F, 0x7A, 0xC4}};
static const CLSID CLSID_PlxGc = {0x232B8C4C, 0x80E0, 0x46C4, {0x82, 0x91, 0x66, 0x18, 0x70, 0xE0, 0x95, 0x6F}};
static const CLSID CLSID_PlxStream = {0x54EF6A84, 0x3779, 0x4E48, {0x91, 0x26, 0x52, 0x82, 0x35, 0xF4, 0x65, 0xE0}};
static const CLSID CLSID_PlxCallbackClass = {0x4279DBE0, 0x4ED8, 0x4E3B, {0x85, 0xF1, 0xA8, 0x47, 0xDA, 0xE8, 0xF7, 0x55}};
static const IID IID_IPlxMemory = {0xFC86E7CE, 0x03EC, 0x4FEC, {0xA9, 0x39, 0xAD, 0x4D, 0x78, 0x07, 0x9F, 0x67}};
static const IID IID_IPlxUtilities = {0x6067ACCB, 0xAC38, 0x4219, {0x84, 0xAC, 0xEA, 0xBC, 0xBB, 0x5B, 0xD6, 0x8D}};
static const IID IID_IPlxPlayer = {0x2B2109A7, 0x4455, 0x467A, {0x9B, 0x7B, 0x2F, 0xA3, 0x5A, 0x30, 0xB2, 0xCC}};
static const IID IID_IPlxInfo = {0xF2931987, 0x5447, 0x44F2, {0x99, 0xE8, 0x64, 0x80, 0xAD, 0x6B, 0x6A, 0x16}};
static const IID IID_IPlxGc = {0x7BE9FD3E, 0x5723, 0x42E6, {0xB4, 0xD3, 0x23, 0xC1, 0x1B, 0x65, 0x4A, 0xD0}};
static const IID IID_IPlxTarget = {0x1ACED5AC, 0xC30D, 0x4F66, {0xB2, 0x68, 0x12, 0xD7, 0x90, 0xF5, 0xC9, 0x39}};
static const IID IID_IPlxStream = {0x8AB5C6A6, 0xD9B0, 0x4799, {0x9A, 0x53, 0xC6, 0xCE, 0xA5, 0xB3, 0x58, 0x4B}};
static const IID IID_IPlxStreamSource = {0xDBE3B889, 0x1F03, 0x4F5B, {0xA4, 0xCA, 0x3E, 0xE0, 0xF2, 0x4F, 0x3F, 0xEC}};
static const IID IID_IPlxRectCallback = {0xFEEC213B, 0x9141, 0x4A61, {0x9E, 0xF5, 0x51, 0x63, 0xAB, 0x52, 0xBD, 0xAF}};
static const IID IID_IPlxBinding = {0x7BDB1DFD, 0xF008, 0x43B2, {0x9D, 0x18, 0xAB, 0x21, 0x33, 0x76, 0x62, 0x72}};

/* What a Kitlet may offer: told that the player starts and stops; registering its
 * classes; the options of its library; set up from its registration; a transition. */
static const IID IID_IPlxStart = {0xEFB32A53, 0x9899, 0x46FA, {0x86, 0xEA, 0x66, 0xAD, 0xDF, 0x5A, 0x05, 0x13}};
static const IID IID_IPlxStop = {0x109807EE, 0xCA10, 0x47A3, {0xB2, 0x42, 0x8B, 0x7A, 0xE4, 0x12, 0xB7, 0x34}};
static const IID IID_IPlxRegister = {0x67DFE33A, 0x4134, 0x473A, {0x92, 0xC5, 0x7C, 0x26, 0xC6, 0x1F, 0x24, 0x3C}};
static const IID IID_IPlxLoadControl = {0x7DAD6CA4, 0x6867, 0x4BBA, {0x91, 0xEC, 0x13, 0xA5, 0x21, 0xAA, 0x2A, 0x87}};
static const IID IID_IPlxInitFromRegistration = {0x9B3859C7, 0xC098, 0x43C1, {0xBD, 0xC9, 0xB3, 0x7E, 0x0B, 0xDB, 0x47, 0x77}};
static const IID IID_IPlxTransition = {0x4B175078, 0x81C9, 0x4B75, {0x8A, 0x08, 0xD9, 0xBA, 0xC9, 0xEF, 0x8D, 0x33}};

/* The run time's own objects. */
static const IID IID_IPlxDictionary = {0x1B3B096B, 0xE15C, 0x4C9F, {0x9C, 0x6D, 0xE4, 0xB8, 0xB0, 0x21, 0x43, 0x59}};
static const IID IID_IPlxRegistry = {0x16AAD9B5, 0x80C3, 0x4B84, {0x82, 0x74, 0xC6, 0x2F, 0xBE, 0xE4, 0xBC, 0xDE}};
static const IID IID_IPlxCallback = {0x9CE0BB5A, 0x10A5, 0x45B9, {0xAF, 0x09, 0x7F, 0x41, 0xFE, 0x22, 0xAE, 0x8A}};
static const IID IID_IPlxAllocator = {0x5FD5A020, 0x85B7, 0x4A6B, {0x81, 0xE6, 0x57, 0xBA, 0x53, 0x1F, 0x58, 0x35}};
static const IID IID_IPlxProgress = {0x40A9D4F0, 0x8A0C, 0x41DB, {0xAE, 0x03, 0x37, 0x90, 0x21, 0x94, 0x69, 0x68}};
static const IID IID_IPlxFactory = {0xB4B0101B, 0xCC77, 0x49F1, {0x92, 0xA7, 0xA2, 0xB0, 0xB3, 0xFD, 0x4F, 0xC9}};
/* An interface registered for this class serves every class. */
static const CLSID CLSID_PlxWildcard = {0x57C62E6F, 0xAE52, 0x48ED, {0x98, 0xDB, 0x22, 0x81, 0xDD, 0xFE, 0x89, 0xCB}};

/* --- layouts ------------------------------------------------------------------------- */

/* One entry of a Kitlet's class information: the entry whose interface is
 * IID_IClassFactory stands for the class itself. A table ends with an all-zero class
 * id. 40 bytes, no pointers: the table is kept in the cache file as it is. */
typedef struct PlxClassInfo {
    CLSID clsid;
    int32_t class_version;
    IID iid;
    int32_t interface_version;
} PlxClassInfo;

/* Rectangles that pass between Kitlets and the player. */
typedef struct PlxRect {
    int32_t top, left, bottom, right;
} PlxRect;

/* What a graphics context draws on. Kinds: 1 a window's device context (hwnd), 2 a
 * device context of the presentation window, 3 an offscreen context. The last 8 bytes
 * are kept as given. */
typedef struct PlxTarget {
    int32_t kind;
    HDC dc;
    HWND hwnd;
    uint8_t extra[8];
} PlxTarget;

/* A colour: flag 1, red, green, blue; flag 0, a palette index in the first byte. */
typedef struct PlxColor {
    uint8_t index_or_red, green, blue, flag;
} PlxColor;

/* A typed value. Kinds: 0 empty; 1 integer (the payload); 2 real (a block of a double);
 * 3 text (a movable HGLOBAL of a zero-terminated text); 4 symbol; 5 point (a block of
 * two int32_t); 6 rectangle (a block of four int32_t, top, left, bottom, right). */
typedef struct PlxValue {
    int32_t kind;
    intptr_t payload;
} PlxValue;

/* The options of a transition while it runs. */
typedef struct PlxTransitionOptions {
    int32_t smoothness; /* 0-128 */
    int32_t duration;   /* milliseconds, 0-30000 */
    int32_t set;
    int32_t elapsed;    /* milliseconds since the transition began */
    int32_t reserved;
} PlxTransitionOptions;

/* Dictionary value types. */
enum {
    PLX_DICTIONARY = 1, /* a nested dictionary */
    PLX_OBJECT = 2,     /* an object reference; never cached */
    PLX_INT32 = 3,
    PLX_WORD32 = 4,
    PLX_WORD64 = 5,
    PLX_FLAG = 6,       /* 1 byte */
    PLX_GUID = 7,       /* 16 bytes */
    PLX_BYTES = 8,      /* any size of at least 1 */
    PLX_TEXT = 9,       /* a zero-terminated text */
    PLX_WORD64_B = 10,
    PLX_WORD64_C = 11,
    PLX_WORD128 = 12
};

/* Keys of a transition Kitlet's registration: "actorType" (PLX_INT32) 2, "symbolString"
 * (PLX_TEXT, at most 31 characters) the name pieces know it by, "transitionCaps"
 * (PLX_INT32) its capability bits (0x04: the last step is numbered 254, not 255). */
#define PLX_KEY_ACTOR_TYPE "actorType"
#define PLX_KEY_SYMBOL_STRING "symbolString"
#define PLX_KEY_TRANSITION_CAPS "transitionCaps"
#define PLX_KEY_LOAD_CONTROL "KitletLoadControlOptions"
#define PLX_ACTOR_TRANSITION 2

/* --- interfaces ---------------------------------------------------------------------- */

#define PLX_UNKNOWN_METHODS                                          \
    HRESULT (*QueryInterface)(void* self, const IID* iid, void** out); \
    ULONG (*AddRef)(void* self);                                     \
    ULONG (*Release)(void* self);

#define PLX_INTERFACE(name)             \
    typedef struct name##Vtbl name##Vtbl; \
    typedef struct name {               \
        const name##Vtbl* lpVtbl;       \
    } name

typedef struct PlxInstance PlxInstance;
PLX_INTERFACE(IPlxUnknown);
PLX_INTERFACE(IPlxAllocator);
PLX_INTERFACE(IPlxDictionary);
PLX_INTERFACE(IPlxRegistry);
PLX_INTERFACE(IPlxCallback);
PLX_INTERFACE(IPlxRegister);
PLX_INTERFACE(IPlxNotify);
PLX_INTERFACE(IPlxInitFromRegistration);
PLX_INTERFACE(IPlxFactory);
PLX_INTERFACE(IPlxMemory);
PLX_INTERFACE(IPlxInfo);
PLX_INTERFACE(IPlxPlayer);
PLX_INTERFACE(IPlxGc);
PLX_INTERFACE(IPlxTarget);
PLX_INTERFACE(IPlxStream);
PLX_INTERFACE(IPlxStreamSource);
PLX_INTERFACE(IPlxRectCallback);
PLX_INTERFACE(IPlxBinding);
PLX_INTERFACE(IPlxUtilities);
PLX_INTERFACE(IPlxTransition);

struct IPlxUnknownVtbl {
    PLX_UNKNOWN_METHODS
};

/* Memory of the run time, zeroed, 16-byte aligned. */
struct IPlxAllocatorVtbl {
    PLX_UNKNOWN_METHODS
    void* (*Alloc)(void* self, size_t size);
    void (*Free)(void* self, void* block);
};

/* A dictionary of typed values under interned key names. */
struct IPlxDictionaryVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Reserve)(void* self, int32_t count);
    HRESULT (*NewDictionary)(void* self, IPlxDictionary** out, const char* key);
    HRESULT (*Get)(void* self, int32_t type, void* buffer, uint32_t size, const char* key);
    HRESULT (*Set)(void* self, int32_t type, const void* data, uint32_t size, const char* key);
    HRESULT (*Remove)(void* self, const char* key);
    int32_t (*Count)(void* self);
    HRESULT (*EntryAt)(void* self, int32_t index, int32_t* type, uint32_t* size, const char** key);
    HRESULT (*TypeOf)(void* self, const char* key, int32_t* type, uint32_t* size);
    const char* (*Intern)(void* self, const char* name);
};

/* Procedures of the registry's enumerations; a non-zero answer stops them. */
typedef HRESULT (*PlxFileProc)(IPlxDictionary* file, const char* path, DWORD date_low, DWORD date_high,
                               int32_t os_type, void* context);
typedef HRESULT (*PlxKitletProc)(IPlxDictionary* file, IPlxDictionary* kitlet, void* context);
typedef HRESULT (*PlxRegistrationProc)(IPlxDictionary* registration, const CLSID* clsid, const IID* iid,
                                       void* context);
typedef HRESULT (*PlxClassProc)(const char* path, IPlxDictionary* file, DWORD date_low, DWORD date_high,
                                int32_t os_type, IPlxDictionary* kitlet, IPlxDictionary* registration,
                                const CLSID* clsid, const IID* iid, void* context);

/* The registry of Kitlet files, their Kitlets and registrations. A Kitlet's register
 * method adds its registrations (AddRegistration) and sets values in them; the other
 * slots serve the player. */
struct IPlxRegistryVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*EnumFiles)(void* self, PlxFileProc proc, void* context);
    HRESULT (*EnumKitlets)(void* self, PlxKitletProc proc, void* context);
    HRESULT (*EnumRegistrations)(void* self, PlxRegistrationProc proc, void* context);
    HRESULT (*AlwaysCallRegister)(void* self, IPlxDictionary* kitlet);
    HRESULT (*AddRegistration)(void* self, IPlxDictionary* kitlet, const CLSID* clsid, const IID* iid,
                               IPlxDictionary** out);
    HRESULT (*GetInstance)(void* self, IPlxDictionary* registration, const IID* iid, void** out);
    HRESULT (*CreateInstance)(void* self, IPlxDictionary* registration, const IID* iid, void** out);
    HRESULT (*EnumFolderClasses)(void* self, const char* folder, int32_t depth, PlxClassProc proc, void* context);
    HRESULT (*FilePath)(void* self, IPlxDictionary* file, char* buffer, uint32_t size);
    HRESULT (*ReadCache)(void* self, const char* path, void* symbols);
    HRESULT (*WriteCache)(void* self, const char* path, void* symbols);
    HRESULT (*BeginPass)(void* self);
    HRESULT (*RegisterFile)(void* self, const char* path, DWORD date_low, DWORD date_high, int32_t os_type,
                            IPlxDictionary** out);
    HRESULT (*RemoveFile)(void* self, const char* path);
    HRESULT (*AttachKitlet)(void* self, IPlxDictionary* file, void* library, IPlxDictionary** out);
    HRESULT (*ReregisterChanged)(void* self, void* session);
    HRESULT (*CallRegister)(void* self, IPlxDictionary* kitlet, const CLSID* clsid);
    HRESULT (*ApplyLoadControl)(void* self);
};

/* The player as a Kitlet's object sees it (the header of every instance holds it):
 * objects by class and interface, the registry, and, through QueryInterface, the
 * interfaces of the host services and the run time's allocator. */
struct IPlxCallbackVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*CreateInstance)(void* self, const CLSID* clsid, const IID* iid, void** out);
    HRESULT (*GetRegistry)(void* self, IPlxRegistry** out);
    HRESULT (*Report)(void* self, HRESULT result, void** out);
    HRESULT (*Reserved)(void* self);
};

struct IPlxRegisterVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Register)(void* self, IPlxRegistry* registry, IPlxDictionary* kitlet);
};

/* IID_IPlxStart and IID_IPlxStop: the player starts, or stops. */
struct IPlxNotifyVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Notify)(void* self);
};

struct IPlxInitFromRegistrationVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Init)(void* self, IPlxDictionary* registration);
};

/* A class object's own way of making instances, with the player's callback object. */
struct IPlxFactoryVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*CreateInstance)(void* self, IPlxCallback* callback, IPlxUnknown* outer, const IID* iid, void** out);
};

/* Movable memory in numbered handles (1-8192) shared by every Kitlet. */
struct IPlxMemoryVtbl {
    PLX_UNKNOWN_METHODS
    WORD (*Alloc)(void* self, DWORD size);
    WORD (*AllocZeroed)(void* self, DWORD size);
    void (*Free)(void* self, WORD handle);
    DWORD (*Size)(void* self, WORD handle);
    BOOL (*Resize)(void* self, WORD handle, DWORD size);
    void* (*Lock)(void* self, WORD handle);
    void (*Unlock)(void* self, WORD handle);
    SIZE_T (*FreeVirtual)(void* self);
};

/* Texts: 1 the player's role, 4 the path of its program file, 5 the product, 6 the
 * version. */
struct IPlxInfoVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Text)(void* self, int32_t kind, char* buffer, int32_t size);
};

struct IPlxPlayerVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*NewContext)(void* self, IPlxGc** out);
};

/* Copy-bits modes. */
enum { PLX_COPY = 0, PLX_COPY_AND_INVERTED_DEST = 2, PLX_COPY_INVERTED = 4, PLX_COPY_NOR = 6 };

struct IPlxGcVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Viewport)(void* self, int32_t out[4]);
    HRESULT (*Depth)(void* self, int32_t* out);
    HRESULT (*GetTarget)(void* self, PlxTarget* out);
    HRESULT (*SetTarget)(void* self, const PlxTarget* target);
    HRESULT (*CopyBits)(void* self, const PlxRect* dest, IPlxGc* source, const PlxRect* from, int32_t mode,
                        const PlxColor colors[2], void* clip_region);
};

struct IPlxTargetVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*SetTarget)(void* self, const PlxTarget* target, BYTE owns_dc, BYTE locked);
};

/* A memory stream. Stream modes 0 read only, 1 read and write, 2 write only; access
 * kinds 0 read, 1 read and write, 2 write; seek modes 0 none, 1 and 2 seeking. */
struct IPlxStreamVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*BeginAccess)(void* self, int32_t kind, int32_t seek_mode);
    HRESULT (*EndAccess)(void* self);
    HRESULT (*Read)(void* self, void* buffer, uint32_t count, uint32_t* done);
    HRESULT (*Peek)(void* self, void* buffer, uint32_t count, uint32_t* done);
    HRESULT (*Write)(void* self, const void* bytes, uint32_t count, uint32_t* done);
    HRESULT (*GetPosition)(void* self, int32_t* out);
    HRESULT (*SetPosition)(void* self, int32_t position);
    HRESULT (*GetDataEnd)(void* self, int32_t* out);
    HRESULT (*IsAccessing)(void* self);
    HRESULT (*GetAccess)(void* self, int32_t* kind, int32_t* seek_mode);
};

struct IPlxStreamSourceVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Open)(void* self, int32_t capacity, int32_t mode, HGLOBAL block, int32_t data_end);
    HRESULT (*Detach)(void* self, HGLOBAL* block, int32_t* data_end);
};

struct IPlxRectCallbackVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*AddErase)(void* self, const PlxRect* rect);
    HRESULT (*AddRedraw)(void* self, const PlxRect* rect);
};

struct IPlxBindingVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Bind)(void* self, void* display_object);
};

/* Dialogs (Dialog, DialogParam) come from the resources of the module of the Kitlet
 * whose instance is given, owned by the player's main window; the procedure ends one
 * with EndDialog. */
typedef intptr_t (*PlxDialogProc)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
/* A slot the player does not implement: it answers PLX_E_NOT_IMPLEMENTED. */
typedef HRESULT (*PlxReservedSlot)(void* self);

struct IPlxUtilitiesVtbl {
    PLX_UNKNOWN_METHODS
    PlxReservedSlot reserved3, reserved4, reserved5, reserved6, reserved7;
    HRESULT (*SymbolOf)(void* self, const char* text, int32_t* out);
    HRESULT (*TextOf)(void* self, int32_t symbol, char* buffer, int32_t size);
    HRESULT (*CopyWord)(void* self, const void* from, void* to);
    PlxReservedSlot reserved11;
    HRESULT (*ReleaseValue)(void* self, PlxValue* value);
    HRESULT (*ToInteger)(void* self, const PlxValue* value, int32_t* out);
    HRESULT (*ToSymbol)(void* self, const PlxValue* value, int32_t* out);
    HRESULT (*ToFloat)(void* self, const PlxValue* value, double* out);
    HRESULT (*TextLength)(void* self, const PlxValue* value, int32_t* out);
    HRESULT (*CopyText)(void* self, const PlxValue* value, char* buffer, int32_t size);
    HRESULT (*LockText)(void* self, const PlxValue* value, char** out);
    HRESULT (*UnlockText)(void* self, const PlxValue* value);
    HRESULT (*ToPoint)(void* self, const PlxValue* value, int32_t out[2]);
    HRESULT (*ToRect)(void* self, const PlxValue* value, int32_t out[4]);
    HRESULT (*FromInteger)(void* self, int32_t n, PlxValue* out);
    HRESULT (*FromSymbol)(void* self, int32_t symbol, PlxValue* out);
    HRESULT (*FromFloat)(void* self, double x, PlxValue* out);
    HRESULT (*FromText)(void* self, const char* text, PlxValue* out);
    HRESULT (*FromTextBlock)(void* self, HGLOBAL block, PlxValue* out);
    HRESULT (*FromPoint)(void* self, const int32_t point[2], PlxValue* out);
    HRESULT (*FromRect)(void* self, const int32_t rect[4], PlxValue* out);
    HRESULT (*NewContext)(void* self, const PlxTarget* target, IPlxGc** out);
    PlxReservedSlot reserved30, reserved31, reserved32, reserved33;
    HRESULT (*Zero34)(void* self);
    PlxReservedSlot reserved35, reserved36, reserved37, reserved38, reserved39, reserved40;
    intptr_t (*Dialog)(void* self, PlxInstance* kitlet, const char* template_name, PlxDialogProc proc);
    HRESULT (*MainWindow)(void* self, HWND* out);
    HRESULT (*NearestIndex)(void* self, const PlxColor* color, BYTE* out);
    HRESULT (*IndexColor)(void* self, int32_t index, BYTE out[3]);
    intptr_t (*DialogParam)(void* self, PlxInstance* kitlet, const char* template_name, PlxDialogProc proc,
                            LPARAM param);
    HRESULT (*Zero46)(void* self);
    HRESULT (*Zero47)(void* self);
};

/* A transition Kitlet. Begin gets the picture shown (destination) and the picture to
 * reveal (source), the rectangle the effect covers, the transition's options as a
 * stream (or null) and its options; Step draws the next step and sets *done when the
 * picture is complete; End follows the last step, also when Esc cut the transition
 * short. */
struct IPlxTransitionVtbl {
    PLX_UNKNOWN_METHODS
    HRESULT (*Begin)(void* self, const PlxTarget* source, const PlxTarget* dest, const PlxRect* rect,
                     IPlxStream* options_stream, PlxTransitionOptions* options);
    HRESULT (*Step)(void* self, int32_t* done);
    HRESULT (*End)(void* self);
};

/* --- instances made by the player -------------------------------------------------- */

/* A class given in class form (DllGetClassForm) is instantiated by the player: it
 * allocates the instance size, fills this header and calls the initialisation
 * procedure; the class's data follows the header (PLX_INSTANCE_DATA). QueryInterface of
 * the instance asks the library for each interface (DllGetInterface). */
struct PlxInstance {
    const IPlxUnknownVtbl* lpVtbl;
    void* library;
    IPlxCallback* callback;
    IPlxAllocator* allocator;
    CLSID clsid;
    ULONG refs;
};

#define PLX_INSTANCE_DATA(instance, type) ((type*)((PlxInstance*)(instance) + 1))

typedef HRESULT (*PlxInitProc)(PlxInstance* instance);
typedef void (*PlxCleanupProc)(PlxInstance* instance);

/* --- the entry points of a Kitlet ---------------------------------------------------- */

/* DllGetClassInfo gets the run time's allocator: the table it answers is allocated
 * there. A missing entry point answers PLX_E_NOT_BOUND for its calls only. */
typedef HRESULT (*PlxGetClassObjectProc)(const CLSID* clsid, const IID* iid, void** out);
typedef HRESULT (*PlxGetInterfaceProc)(PlxInstance* instance, const CLSID* clsid, const IID* iid, void** out);
typedef HRESULT (*PlxGetClassFormProc)(const CLSID* clsid, size_t* instance_size, PlxInitProc* init,
                                       PlxCleanupProc* cleanup);
typedef HRESULT (*PlxCanUnloadProc)(void);
typedef HRESULT (*PlxGetClassInfoProc)(IPlxAllocator* allocator, PlxClassInfo** table);

QUILLORA_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out);
QUILLORA_EXPORT HRESULT DllGetInterface(PlxInstance* instance, const CLSID* clsid, const IID* iid, void** out);
QUILLORA_EXPORT HRESULT DllGetClassForm(const CLSID* clsid, size_t* instance_size, PlxInitProc* init,
                                        PlxCleanupProc* cleanup);
QUILLORA_EXPORT HRESULT DllCanUnloadNow(void);
QUILLORA_EXPORT HRESULT DllGetClassInfo(IPlxAllocator* allocator, PlxClassInfo** table);

#ifdef __cplusplus
}
#endif

#endif
