/* The interfaces of embedded objects, as an in-process server written in C sees them: the
 * ones it implements (IOleObject, IViewObject, IPersistStorage, IOleInPlaceObject,
 * IOleInPlaceActiveObject, IEnumOLEVERB) and the ones it calls (the player's client site,
 * advise sink, in-place site and frame, and the storages and streams it is saved in).
 * The ids are the published ones; each interface is a table of functions taking the
 * interface pointer first, in the published slot order (see com.h).
 *
 * The player loads an object by asking the server registered for the storage's class
 * (com.h) for IOleObject, then IPersistStorage::Load; it draws it through IViewObject,
 * runs its verbs with IOleObject::DoVerb and saves it through IPersistStorage::Save. */
#ifndef QUILLORA_OLE_H
#define QUILLORA_OLE_H

#include <quillora/com.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out, for plain C, the binary contract between an embedded object's server and the player:
   interface ids, mode and status codes, the plain structs passed between them, and one table of
   function pointers per interface. An interface struct here holds just a pointer to its constant
   table, so a call reads object->lpVtbl->Method(object, ...). Functions are found by their
   position in the table, so moving, adding or dropping a slot breaks modules that were built
   separately, even though both still compile. The server fills the tables of the interfaces it
   implements and calls through those the player hands it, chiefly the client site, storage and
   sinks. */
static const IID IID_IStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* The ids are static, so each source that includes this header has its own copies: compare ids by
   their bytes, not by their addresses. */
static const IID IID_IStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IEnumOLEVERB = {0x00000104, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IPersistStorage = {0x0000010A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* IPersist has no table of its own. Its one added slot, GetClassID, comes right after the IUnknown
   slots of IPersistStorage, so an IPersistStorage pointer can answer a query for this id. */
static const IID IID_IPersist = {0x0000010C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IViewObject = {0x0000010D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IAdviseSink = {0x0000010F, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleObject = {0x00000112, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleInPlaceObject = {0x00000113, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* IOleWindow has no table either: GetWindow and ContextSensitiveHelp directly follow the IUnknown
   slots in the in-place interfaces below, so a pointer to one of those can answer this id. */
static const IID IID_IOleWindow = {0x00000114, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleInPlaceUIWindow = {0x00000115, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleInPlaceFrame = {0x00000116, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleInPlaceActiveObject = {0x00000117, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleClientSite = {0x00000118, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IOleInPlaceSite = {0x00000119, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

/* Several unrelated groups share this enum and their values overlap: 0 is at once
   OLEIVERB_PRIMARY, STGM_READ and STREAM_SEEK_SET. A value has meaning only next to the parameter
   it is passed for. */
enum {
    DVASPECT_CONTENT = 1,
    DVASPECT_ICON = 4,
    OLEIVERB_PRIMARY = 0,
    OLEIVERB_SHOW = -1,
    OLEIVERB_OPEN = -2,
    OLEIVERB_HIDE = -3,
    OLEIVERB_UIACTIVATE = -4,
    OLEIVERB_INPLACEACTIVATE = -5,
    OLEIVERB_DISCARDUNDOSTATE = -6,
    OLEMISC_ISLINKOBJECT = 0x40,
    /* The cast keeps the constant a signed 32-bit value: 0x80040180 becomes -2147221120, so a test
       for results below zero sees a failure. */
    OLEOBJ_E_NOVERBS = (int32_t)0x80040180,
    OLE_E_NOCONNECTION = (int32_t)0x80040004,
    /* The top bit is clear, so this is a success code; a caller that tests only for failure will
       not notice that the verb was unknown. */
    OLEOBJ_S_INVALIDVERB = 0x00040181,
    /* The access modes are numbers, not flags: read-write is 2, while STGM_READ | STGM_WRITE gives
       1, which is write only. Sharing and creation bits are added on top, as in 0x1012 for create,
       exclusive, read-write. */
    STGM_READ = 0x0,
    STGM_WRITE = 0x1,
    STGM_READWRITE = 0x2,
    STGM_SHARE_EXCLUSIVE = 0x10,
    STGM_CREATE = 0x1000,
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2
};

typedef struct SIZEL {
    LONG cx;
    LONG cy;
} SIZEL;
typedef struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL;
/* Two 32-bit halves of one 64-bit time. The struct needs only 4-byte alignment, so join the halves
   by shifting rather than by casting its address to a 64-bit pointer. */
typedef struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;
/* Both views share the same eight bytes, with the low half first as on little-endian machines: a
   QuadPart of 0x100000002 reads as HighPart 1 and LowPart 2. Setting LowPart alone leaves the
   upper half undefined in a fresh variable. */
typedef union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
} ULARGE_INTEGER;
/* The sign lives in HighPart: -1 is LowPart 0xFFFFFFFF with HighPart -1. A negative move built
   from LowPart alone, with HighPart 0, would be a jump of almost 4 GB forward. */
typedef union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER;
typedef struct STATSTG {
    /* When Stat returns a name here, it is task memory that the caller must free. */
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

/* A verb as IEnumOLEVERB lists it; the name is task memory the caller frees. */
typedef struct OLEVERB {
    LONG lVerb;
    LPOLESTR lpszVerbName;
    DWORD fuFlags;
    DWORD grfAttribs;
} OLEVERB;

typedef HANDLE HACCEL;
typedef HGLOBAL HOLEMENU;
/* The object sets cb to the struct's size before calling GetWindowContext; the site fills in the
   rest. */
typedef struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
} OLEINPLACEFRAMEINFO;
/* The widths are counts of neighbouring items, so they also fix positions. With {2, 1, 0, 3, 1,
   0}, items 0-1 are the container's, 2-5 the object's and 6 the container's again. */
typedef struct OLEMENUGROUPWIDTHS {
    LONG width[6];
} OLEMENUGROUPWIDTHS;
/* Has the same four fields as a rectangle, but they are thicknesses measured from each side, not
   coordinates: {0, 28, 0, 20} asks for 28 pixels along the top and 20 along the bottom. */
typedef struct BORDERWIDTHS {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} BORDERWIDTHS;

/* Interfaces the player passes along but whose methods a simple server need not call. */
typedef struct MSG MSG;
/* These types stay incomplete here: their pointers can be stored and passed on, but with these
   declarations alone nothing can be called through them, not even Release. */
typedef struct IMoniker IMoniker;
typedef struct IDataObject IDataObject;
typedef struct IEnumSTATDATA IEnumSTATDATA;
typedef struct IOleContainer IOleContainer;
typedef struct DVTARGETDEVICE DVTARGETDEVICE;
typedef struct FORMATETC FORMATETC;
typedef struct STGMEDIUM STGMEDIUM;

/* Stands in for inheritance: each table starts with these three slots, typed for its own interface
   so that no casts are needed. The last slot has no semicolon because the place of use supplies
   it. A successful QueryInterface hands out a counted reference that the caller must release. */
#define QUILLORA_IUNKNOWN_SLOTS(Self)                                        \
    HRESULT (*QueryInterface)(Self * self, REFIID iid, void** object);       \
    ULONG (*AddRef)(Self * self);                                            \
    ULONG (*Release)(Self * self)

typedef struct IStream IStream;
typedef struct IStreamVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IStream);
    /* Near the end of the stream fewer bytes than asked may arrive without a failure code, so
       check the count read as well as the result. */
    HRESULT (*Read)(IStream* self, void* data, ULONG size, ULONG* read);
    HRESULT (*Write)(IStream* self, const void* data, ULONG size, ULONG* written);
    /* Moving by 0 from STREAM_SEEK_END reports the stream's length in position, but leaves the
       stream at its end; seek back before reading. */
    HRESULT (*Seek)(IStream* self, LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position);
    HRESULT (*SetSize)(IStream* self, ULARGE_INTEGER size);
    HRESULT (*CopyTo)(IStream* self, IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written);
    HRESULT (*Commit)(IStream* self, DWORD flags);
    HRESULT (*Revert)(IStream* self);
    HRESULT (*LockRegion)(IStream* self, ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type);
    HRESULT (*UnlockRegion)(IStream* self, ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type);
    HRESULT (*Stat)(IStream* self, STATSTG* stat, DWORD flag);
    /* The copy works on the same bytes but has its own position, which starts where this stream's
       stands. */
    HRESULT (*Clone)(IStream* self, IStream** copy);
} IStreamVtbl;
/* An implementation embeds this struct in its own object. If it is the first member, the interface
   pointer is also the object's address; for a second interface in the same object, its functions
   must subtract that member's offset to get back to the object. */
struct IStream {
    const IStreamVtbl* lpVtbl;
};

typedef struct IStorage IStorage;
typedef struct IStorageVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IStorage);
    /* Without STGM_CREATE, an element that already has this name makes the call fail. The stream
       returned belongs to the caller, who releases it. */
    HRESULT (*CreateStream)(IStorage* self, LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                            IStream** stream);
    HRESULT (*OpenStream)(IStorage* self, LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2,
                          IStream** stream);
    HRESULT (*CreateStorage)(IStorage* self, LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                             IStorage** storage);
    HRESULT (*OpenStorage)(IStorage* self, LPCOLESTR name, IStorage* priority, DWORD mode, OLECHAR** exclude,
                           DWORD reserved, IStorage** storage);
    HRESULT (*CopyTo)(IStorage* self, DWORD exclude_count, const IID* exclude_ids, OLECHAR** exclude_names,
                      IStorage* to);
    HRESULT (*MoveElementTo)(IStorage* self, LPCOLESTR name, IStorage* to, LPCOLESTR new_name, DWORD flags);
    HRESULT (*Commit)(IStorage* self, DWORD flags);
    HRESULT (*Revert)(IStorage* self);
    /* The enumerator is typed only as IUnknown, so these declarations allow no more than querying,
       counting and releasing it. */
    HRESULT (*EnumElements)(IStorage* self, DWORD reserved1, void* reserved2, DWORD reserved3, IUnknown** elements);
    HRESULT (*DestroyElement)(IStorage* self, LPCOLESTR name);
    HRESULT (*RenameElement)(IStorage* self, LPCOLESTR old_name, LPCOLESTR new_name);
    /* The times are taken as created, accessed, modified, while STATSTG lists them as modified,
       created, accessed. All have the same type, so the compiler will not catch a swap. */
    HRESULT (*SetElementTimes)(IStorage* self, LPCOLESTR name, const FILETIME* created, const FILETIME* accessed,
                               const FILETIME* modified);
    HRESULT (*SetClass)(IStorage* self, REFCLSID clsid);
    /* Only bits set in mask change: bits 1 with mask 3 sets bit 0, clears bit 1 and leaves the
       others as they were. */
    HRESULT (*SetStateBits)(IStorage* self, DWORD bits, DWORD mask);
    HRESULT (*Stat)(IStorage* self, STATSTG* stat, DWORD flag);
} IStorageVtbl;
struct IStorage {
    const IStorageVtbl* lpVtbl;
};

typedef struct IAdviseSink IAdviseSink;
typedef struct IAdviseSinkVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IAdviseSink);
    /* The sink's notifications return nothing, so the object cannot learn from them whether the
       sink acted. */
    void (*OnDataChange)(IAdviseSink* self, FORMATETC* format, STGMEDIUM* medium);
    void (*OnViewChange)(IAdviseSink* self, DWORD aspect, LONG index);
    void (*OnRename)(IAdviseSink* self, IMoniker* moniker);
    void (*OnSave)(IAdviseSink* self);
    void (*OnClose)(IAdviseSink* self);
} IAdviseSinkVtbl;
struct IAdviseSink {
    const IAdviseSinkVtbl* lpVtbl;
};

typedef struct IOleClientSite IOleClientSite;
typedef struct IOleClientSiteVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IOleClientSite);
    /* The container normally answers by calling back into the object's IPersistStorage::Save
       before this returns, so the object's state must be consistent at the time of the call. */
    HRESULT (*SaveObject)(IOleClientSite* self);
    HRESULT (*GetMoniker)(IOleClientSite* self, DWORD assign, DWORD which, IMoniker** moniker);
    HRESULT (*GetContainer)(IOleClientSite* self, IOleContainer** container);
    HRESULT (*ShowObject)(IOleClientSite* self);
    HRESULT (*OnShowWindow)(IOleClientSite* self, BOOL show);
    HRESULT (*RequestNewObjectLayout)(IOleClientSite* self);
} IOleClientSiteVtbl;
struct IOleClientSite {
    const IOleClientSiteVtbl* lpVtbl;
};

typedef struct IEnumOLEVERB IEnumOLEVERB;
typedef struct IEnumOLEVERBVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IEnumOLEVERB);
    /* Fewer verbs than asked is S_FALSE, not a failure: with three verbs and a count of 2, the
       first call gives two and the second gives one with S_FALSE. The fetched pointer may be null
       only when count is 1. */
    HRESULT (*Next)(IEnumOLEVERB* self, ULONG count, OLEVERB* verbs, ULONG* fetched);
    HRESULT (*Skip)(IEnumOLEVERB* self, ULONG count);
    HRESULT (*Reset)(IEnumOLEVERB* self);
    HRESULT (*Clone)(IEnumOLEVERB* self, IEnumOLEVERB** copy);
} IEnumOLEVERBVtbl;
struct IEnumOLEVERB {
    const IEnumOLEVERBVtbl* lpVtbl;
};

typedef struct IOleObject IOleObject;
typedef struct IOleObjectVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IOleObject);
    /* The object keeps a counted reference to the site. Take the new one before releasing the old,
       since both may be the same; a null site just drops the old one. */
    HRESULT (*SetClientSite)(IOleObject* self, IOleClientSite* site);
    HRESULT (*GetClientSite)(IOleObject* self, IOleClientSite** site);
    HRESULT (*SetHostNames)(IOleObject* self, LPCOLESTR application, LPCOLESTR object);
    HRESULT (*Close)(IOleObject* self, DWORD save);
    HRESULT (*SetMoniker)(IOleObject* self, DWORD which, IMoniker* moniker);
    HRESULT (*GetMoniker)(IOleObject* self, DWORD assign, DWORD which, IMoniker** moniker);
    HRESULT (*InitFromData)(IOleObject* self, IDataObject* data, BOOL creation, DWORD reserved);
    HRESULT (*GetClipboardData)(IOleObject* self, DWORD reserved, IDataObject** data);
    /* The rectangle is in the client coordinates of parent. A server that does not know a positive
       verb runs its primary one and answers OLEOBJ_S_INVALIDVERB. */
    HRESULT (*DoVerb)(IOleObject* self, LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                      const RECT* rect);
    HRESULT (*EnumVerbs)(IOleObject* self, IEnumOLEVERB** verbs);
    HRESULT (*Update)(IOleObject* self);
    HRESULT (*IsUpToDate)(IOleObject* self);
    HRESULT (*GetUserClassID)(IOleObject* self, CLSID* clsid);
    HRESULT (*GetUserType)(IOleObject* self, DWORD form, LPOLESTR* type);
    /* Extents are in hundredths of a millimetre, not pixels: one inch is 2540, so at 96 dots per
       inch 2540 stands for 96 pixels. */
    HRESULT (*SetExtent)(IOleObject* self, DWORD aspect, SIZEL* size);
    HRESULT (*GetExtent)(IOleObject* self, DWORD aspect, SIZEL* size);
    /* The object holds a reference to the sink until Unadvise is given the number returned in
       connection; a number it does not know gets OLE_E_NOCONNECTION. */
    HRESULT (*Advise)(IOleObject* self, IAdviseSink* sink, DWORD* connection);
    HRESULT (*Unadvise)(IOleObject* self, DWORD connection);
    HRESULT (*EnumAdvise)(IOleObject* self, IEnumSTATDATA** advises);
    HRESULT (*GetMiscStatus)(IOleObject* self, DWORD aspect, DWORD* status);
    HRESULT (*SetColorScheme)(IOleObject* self, LOGPALETTE* palette);
} IOleObjectVtbl;
struct IOleObject {
    const IOleObjectVtbl* lpVtbl;
};

/* The continue routine of Draw may be null. */
typedef struct IViewObject IViewObject;
typedef struct IViewObjectVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IViewObject);
    /* The drawing context is the caller's, so whatever is selected or changed in it must be put
       back. When keep_going is given, it is called with keep_going_data now and then, and FALSE
       from it means to stop drawing. */
    HRESULT (*Draw)(IViewObject* self, DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                    HDC target_info, HDC draw, const RECTL* bounds, const RECTL* window_bounds,
                    BOOL (*keep_going)(uintptr_t), uintptr_t keep_going_data);
    HRESULT (*GetColorSet)(IViewObject* self, DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                           HDC target_info, LOGPALETTE** colors);
    HRESULT (*Freeze)(IViewObject* self, DWORD aspect, LONG index, void* aspect_info, DWORD* freeze);
    HRESULT (*Unfreeze)(IViewObject* self, DWORD freeze);
    /* Holds a single sink, unlike IOleObject's Advise: a new one replaces the old, and null
       removes it. */
    HRESULT (*SetAdvise)(IViewObject* self, DWORD aspects, DWORD flags, IAdviseSink* sink);
    HRESULT (*GetAdvise)(IViewObject* self, DWORD* aspects, DWORD* flags, IAdviseSink** sink);
} IViewObjectVtbl;
struct IViewObject {
    const IViewObjectVtbl* lpVtbl;
};

typedef struct IPersistStorage IPersistStorage;
typedef struct IPersistStorageVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IPersistStorage);
    HRESULT (*GetClassID)(IPersistStorage* self, CLSID* clsid);
    /* S_OK means changed and S_FALSE means unchanged. Both are success codes, so compare with
       S_OK; a plain success test would call every object changed. */
    HRESULT (*IsDirty)(IPersistStorage* self);
    /* An object gets either InitNew or Load, once, before its other storage calls. */
    HRESULT (*InitNew)(IPersistStorage* self, IStorage* storage);
    HRESULT (*Load)(IPersistStorage* self, IStorage* storage);
    /* After saving, the object must not write to its storage until SaveCompleted arrives.
       same_as_load tells whether the target is the storage it was loaded from. */
    HRESULT (*Save)(IPersistStorage* self, IStorage* storage, BOOL same_as_load);
    HRESULT (*SaveCompleted)(IPersistStorage* self, IStorage* storage);
    /* The object must release every storage and stream it holds from its storage; SaveCompleted
       then brings the storage to go on with. */
    HRESULT (*HandsOffStorage)(IPersistStorage* self);
} IPersistStorageVtbl;
struct IPersistStorage {
    const IPersistStorageVtbl* lpVtbl;
};

typedef struct IOleInPlaceActiveObject IOleInPlaceActiveObject;
/* Declared ahead of its struct because the two interfaces refer to each other: ResizeBorder takes
   a UI window, and that window's SetActiveObject takes an active object. */
typedef struct IOleInPlaceUIWindow IOleInPlaceUIWindow;
typedef struct IOleInPlaceActiveObjectVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IOleInPlaceActiveObject);
    HRESULT (*GetWindow)(IOleInPlaceActiveObject* self, HWND* window);
    HRESULT (*ContextSensitiveHelp)(IOleInPlaceActiveObject* self, BOOL enter);
    /* S_OK means the key was used and S_FALSE that it was not, so the caller must tell the two
       apart to know whether to process the message further. */
    HRESULT (*TranslateAccelerator)(IOleInPlaceActiveObject* self, MSG* message);
    HRESULT (*OnFrameWindowActivate)(IOleInPlaceActiveObject* self, BOOL active);
    HRESULT (*OnDocWindowActivate)(IOleInPlaceActiveObject* self, BOOL active);
    HRESULT (*ResizeBorder)(IOleInPlaceActiveObject* self, const RECT* border, IOleInPlaceUIWindow* window,
                            BOOL frame);
    HRESULT (*EnableModeless)(IOleInPlaceActiveObject* self, BOOL enable);
} IOleInPlaceActiveObjectVtbl;
struct IOleInPlaceActiveObject {
    const IOleInPlaceActiveObjectVtbl* lpVtbl;
};

typedef struct IOleInPlaceObject IOleInPlaceObject;
typedef struct IOleInPlaceObjectVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IOleInPlaceObject);
    HRESULT (*GetWindow)(IOleInPlaceObject* self, HWND* window);
    HRESULT (*ContextSensitiveHelp)(IOleInPlaceObject* self, BOOL enter);
    /* An object whose user interface is still active must take that down first, as UIDeactivate
       does, before it leaves its place. */
    HRESULT (*InPlaceDeactivate)(IOleInPlaceObject* self);
    HRESULT (*UIDeactivate)(IOleInPlaceObject* self);
    /* The visible part is where the two rectangles overlap: position {0, 0, 200, 100} with clip
       {0, 0, 150, 100} shows 150 of the 200 columns, without scaling. */
    HRESULT (*SetObjectRects)(IOleInPlaceObject* self, const RECT* position, const RECT* clip);
    HRESULT (*ReactivateAndUndo)(IOleInPlaceObject* self);
} IOleInPlaceObjectVtbl;
struct IOleInPlaceObject {
    const IOleInPlaceObjectVtbl* lpVtbl;
};

/* The frame's table begins with exactly the slots of the UI window's table, so a frame pointer
   also works, after a cast, where a UI window is expected. */
#define QUILLORA_IOLEINPLACEUIWINDOW_SLOTS(Self)                                                     \
    QUILLORA_IUNKNOWN_SLOTS(Self);                                                                   \
    HRESULT (*GetWindow)(Self * self, HWND * window);                                                \
    HRESULT (*ContextSensitiveHelp)(Self * self, BOOL enter);                                        \
    HRESULT (*GetBorder)(Self * self, RECT * border);                                                \
    HRESULT (*RequestBorderSpace)(Self * self, const BORDERWIDTHS* widths);                          \
    HRESULT (*SetBorderSpace)(Self * self, const BORDERWIDTHS* widths);                              \
    HRESULT (*SetActiveObject)(Self * self, IOleInPlaceActiveObject * object, LPCOLESTR name)

typedef struct IOleInPlaceUIWindowVtbl {
    QUILLORA_IOLEINPLACEUIWINDOW_SLOTS(IOleInPlaceUIWindow);
} IOleInPlaceUIWindowVtbl;
struct IOleInPlaceUIWindow {
    const IOleInPlaceUIWindowVtbl* lpVtbl;
};

typedef struct IOleInPlaceFrame IOleInPlaceFrame;
typedef struct IOleInPlaceFrameVtbl {
    QUILLORA_IOLEINPLACEUIWINDOW_SLOTS(IOleInPlaceFrame);
    HRESULT (*InsertMenus)(IOleInPlaceFrame* self, HMENU shared, OLEMENUGROUPWIDTHS* widths);
    /* Comes after InsertMenus, the object's own insertions and OleCreateMenuDescriptor. On the way
       out, a call with null handles takes the shared menu off the frame before RemoveMenus and the
       descriptor's destruction. */
    HRESULT (*SetMenu)(IOleInPlaceFrame* self, HMENU shared, HOLEMENU descriptor, HWND object_window);
    HRESULT (*RemoveMenus)(IOleInPlaceFrame* self, HMENU shared);
    HRESULT (*SetStatusText)(IOleInPlaceFrame* self, LPCOLESTR text);
    HRESULT (*EnableModeless)(IOleInPlaceFrame* self, BOOL enable);
    HRESULT (*TranslateAccelerator)(IOleInPlaceFrame* self, MSG* message, WORD id);
} IOleInPlaceFrameVtbl;
struct IOleInPlaceFrame {
    const IOleInPlaceFrameVtbl* lpVtbl;
};

typedef struct IOleInPlaceSite IOleInPlaceSite;
typedef struct IOleInPlaceSiteVtbl {
    QUILLORA_IUNKNOWN_SLOTS(IOleInPlaceSite);
    HRESULT (*GetWindow)(IOleInPlaceSite* self, HWND* window);
    HRESULT (*ContextSensitiveHelp)(IOleInPlaceSite* self, BOOL enter);
    /* S_FALSE is a refusal though it is a success code, so go on to OnInPlaceActivate and then
       OnUIActivate only after S_OK. Leaving runs in reverse: OnUIDeactivate, then
       OnInPlaceDeactivate. */
    HRESULT (*CanInPlaceActivate)(IOleInPlaceSite* self);
    HRESULT (*OnInPlaceActivate)(IOleInPlaceSite* self);
    HRESULT (*OnUIActivate)(IOleInPlaceSite* self);
    /* The frame and document come with references that the object releases. The document is null
       when it is the same window as the frame, so test it before calling through it. */
    HRESULT (*GetWindowContext)(IOleInPlaceSite* self, IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info);
    HRESULT (*Scroll)(IOleInPlaceSite* self, SIZEL extent);
    HRESULT (*OnUIDeactivate)(IOleInPlaceSite* self, BOOL undoable);
    HRESULT (*OnInPlaceDeactivate)(IOleInPlaceSite* self);
    HRESULT (*DiscardUndoState)(IOleInPlaceSite* self);
    HRESULT (*DeactivateAndUndo)(IOleInPlaceSite* self);
    /* The object asks here instead of moving itself; the site replies through SetObjectRects,
       possibly before this call returns. */
    HRESULT (*OnPosRectChange)(IOleInPlaceSite* self, const RECT* position);
} IOleInPlaceSiteVtbl;
struct IOleInPlaceSite {
    const IOleInPlaceSiteVtbl* lpVtbl;
};

/* A shared menu's descriptor, for IOleInPlaceFrame's SetMenu: the widths count the items of
   six groups in turn, the container's (0, 2, 4) and the object's (1, 3, 5); commands of the
   object's groups go to the object's window. */
HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths);
/* Frees the descriptor only; the shared menu remains for its creator to destroy. */
HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor);

#undef QUILLORA_IOLEINPLACEUIWINDOW_SLOTS
#undef QUILLORA_IUNKNOWN_SLOTS

#ifdef __cplusplus
}
#endif

#endif
