// Embedded objects (OLE 2) over the component model: the interfaces that objects and their
// container exchange, laid out as the C tables of sdk/quillora/ole.h, and the calls that
// load, save and draw an object.
//
// An object's class is the class id of its storage; its server is the in-process server
// registered for that class (com.h). Loading asks the server for the object and hands it
// the storage through IPersistStorage; saving writes the class id and lets the object
// write its streams; drawing goes through IViewObject.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ole/com.h"
#include "platform/ole/storage.h"

namespace win {

inline constexpr IID IID_IEnumOLEVERB = com_interface_id(0x00000104);
inline constexpr IID IID_IPersistStorage = com_interface_id(0x0000010A);
inline constexpr IID IID_IPersist = com_interface_id(0x0000010C);
inline constexpr IID IID_IViewObject = com_interface_id(0x0000010D);
inline constexpr IID IID_IAdviseSink = com_interface_id(0x0000010F);
inline constexpr IID IID_IOleObject = com_interface_id(0x00000112);
inline constexpr IID IID_IOleInPlaceObject = com_interface_id(0x00000113);
inline constexpr IID IID_IOleWindow = com_interface_id(0x00000114);
inline constexpr IID IID_IOleInPlaceUIWindow = com_interface_id(0x00000115);
inline constexpr IID IID_IOleInPlaceFrame = com_interface_id(0x00000116);
inline constexpr IID IID_IOleInPlaceActiveObject = com_interface_id(0x00000117);
inline constexpr IID IID_IOleClientSite = com_interface_id(0x00000118);
inline constexpr IID IID_IOleInPlaceSite = com_interface_id(0x00000119);
inline constexpr IID IID_IParseDisplayName = com_interface_id(0x0000011A);
inline constexpr IID IID_IOleContainer = com_interface_id(0x0000011B);
inline constexpr IID IID_IOleItemContainer = com_interface_id(0x0000011C);

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_ICON = 4;
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr DWORD OLEMISC_ISLINKOBJECT = 0x40;
constexpr DWORD ADVF_PRIMEFIRST = 2;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr HRESULT OLE_E_BLANK = static_cast<HRESULT>(0x80040007);
constexpr HRESULT OLE_E_NOTRUNNING = static_cast<HRESULT>(0x80040005);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);
constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004);
// Clipboard formats of cached presentations: a metafile picture, a device-independent bitmap.
constexpr DWORD CF_METAFILEPICT = 3;
constexpr DWORD CF_DIB = 8;

struct SIZEL {
    LONG cx;
    LONG cy;
};
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct OLEVERB {
    LONG lVerb;
    LPOLESTR lpszVerbName;
    DWORD fuFlags;
    DWORD grfAttribs;
};
using HOLEMENU = HGLOBAL;
struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};
struct OLEMENUGROUPWIDTHS {
    LONG width[6];
};
struct BORDERWIDTHS {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

inline constexpr IID IID_IPersistStream = com_interface_id(0x00000109);
inline constexpr IID IID_IMoniker = com_interface_id(0x0000000F);

// Passed along, never called here.
struct IBindCtx;
struct IEnumMoniker;
struct IDataObject;
struct IEnumSTATDATA;
struct IEnumUnknown;
struct DVTARGETDEVICE;
struct FORMATETC;
struct STGMEDIUM;

struct IPersistStream : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

// Names of objects: an item within its container, a file, or a composite of the two read
// left to right. They name objects for their servers; nothing here binds them.
struct IMoniker : IPersistStream {
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    virtual HRESULT Reduce(IBindCtx* context, DWORD how_far, IMoniker** left, IMoniker** reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** monikers) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newly_running) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* context, IMoniker* left, FILETIME* time) = 0;
    virtual HRESULT Inverse(IMoniker** inverse) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** path) = 0;
    // The name as text, in memory of CoTaskMemAlloc.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR name, ULONG* eaten,
                                     IMoniker** out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;
};

constexpr HRESULT MK_S_REDUCED_TO_SELF = static_cast<HRESULT>(0x000401E2);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3);
constexpr HRESULT MK_E_SYNTAX = static_cast<HRESULT>(0x800401E4);
constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5);
constexpr HRESULT MK_E_NOTBINDABLE = static_cast<HRESULT>(0x800401E8);
constexpr HRESULT MK_E_NEEDGENERIC = static_cast<HRESULT>(0x800401E2);
constexpr HRESULT MK_E_NOINVERSE = static_cast<HRESULT>(0x800401EC);
constexpr HRESULT MK_E_NOPREFIX = static_cast<HRESULT>(0x800401EE);
constexpr DWORD MKSYS_GENERICCOMPOSITE = 1;
constexpr DWORD MKSYS_FILEMONIKER = 2;
constexpr DWORD MKSYS_ITEMMONIKER = 4;
// What a client site is asked for: assign (1 only if there, 2 force, 3 unassign, 4 for the
// user), which (1 the container's, 2 relative to the container, 3 the full name).
constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
constexpr DWORD OLEGETMONIKER_FORCEASSIGN = 2;
constexpr DWORD OLEGETMONIKER_UNASSIGN = 3;
constexpr DWORD OLEGETMONIKER_TEMPFORUSER = 4;
constexpr DWORD OLEWHICHMK_CONTAINER = 1;
constexpr DWORD OLEWHICHMK_OBJREL = 2;
constexpr DWORD OLEWHICHMK_OBJFULL = 3;

// An item moniker's display name is the delimiter followed by the item; a file moniker's
// is its path; a composite's is its parts' names in turn.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out);
HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out);
// `left` then `right`; either may be null, leaving the other (with a reference).
HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** out);
// Display names are not parsed: only the links dialog would, and nothing shows it.
HRESULT MkParseDisplayName(IBindCtx* context, LPCOLESTR name, ULONG* eaten, IMoniker** out);

struct IAdviseSink : IUnknown {
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG index) = 0;
    virtual void OnRename(IMoniker* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};

struct IParseDisplayName : IUnknown {
    virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** moniker) = 0;
};
struct IOleContainer : IParseDisplayName {
    virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
    virtual HRESULT LockContainer(BOOL lock) = 0;
};
struct IOleItemContainer : IOleContainer {
    virtual HRESULT GetObject(LPOLESTR item, DWORD speed, IBindCtx* context, REFIID iid, void** object) = 0;
    virtual HRESULT GetObjectStorage(LPOLESTR item, IBindCtx* context, REFIID iid, void** storage) = 0;
    virtual HRESULT IsRunning(LPOLESTR item) = 0;
};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};

struct IEnumOLEVERB : IUnknown {
    virtual HRESULT Next(ULONG count, OLEVERB* verbs, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumOLEVERB** copy) = 0;
};

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) = 0;
    virtual HRESULT Close(DWORD save) = 0;
    virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                           const RECT* rect) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* type) = 0;
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** advises) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};

struct IViewObject : IUnknown {
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device, HDC target_info,
                         HDC draw, const RECTL* bounds, const RECTL* window_bounds, BOOL (*keep_going)(uintptr_t),
                         uintptr_t keep_going_data) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                                HDC target_info, LOGPALETTE** colors) = 0;
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
struct IPersistStorage : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL same_as_load) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};

struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};
struct IOleInPlaceUIWindow;
struct IOleInPlaceActiveObject : IOleWindow {
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL active) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL active) = 0;
    virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};
struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};
struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(RECT* border) = 0;
    virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND object_window) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(MSG* message, WORD id) = 0;
};
struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                     RECT* clip, OLEINPLACEFRAMEINFO* info) = 0;
    virtual HRESULT Scroll(SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(const RECT* position) = 0;
};

inline constexpr IID IID_IOleLink = com_interface_id(0x0000011D);
constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD OLEUPDATE_ALWAYS = 1;
constexpr DWORD OLEUPDATE_ONCALL = 3;
constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = static_cast<HRESULT>(0x8004010A);

// A linked object: its data live in a source file that another object (the source's class,
// through its server) reads; the link keeps the source's name (a file moniker: the path)
// and a cached presentation of it. Binding finds the file, loads the source object and
// keeps it while bound; updating binds and caches a fresh presentation of the source.
struct IOleLink : IUnknown {
    virtual HRESULT SetUpdateOptions(DWORD options) = 0;
    virtual HRESULT GetUpdateOptions(DWORD* options) = 0;
    // A null moniker leaves the link without a source.
    virtual HRESULT SetSourceMoniker(IMoniker* moniker, REFCLSID clsid) = 0;
    virtual HRESULT GetSourceMoniker(IMoniker** moniker) = 0;
    virtual HRESULT SetSourceDisplayName(LPCOLESTR name) = 0;
    virtual HRESULT GetSourceDisplayName(LPOLESTR* name) = 0;
    virtual HRESULT BindToSource(DWORD flags, IBindCtx* context) = 0;
    virtual HRESULT BindIfRunning() = 0;
    virtual HRESULT GetBoundSource(IUnknown** source) = 0;
    virtual HRESULT UnbindSource() = 0;
    virtual HRESULT Update(IBindCtx* context) = 0;
};

// What a container offers the utility library's links dialog: its links one after the
// other (a link is named by a number the container gives; 0 before the first and after
// the last), their update options and sources, opening, updating and cancelling them.
struct IOleUILinkContainer : IUnknown {
    virtual DWORD GetNextLink(DWORD link) = 0;
    virtual HRESULT SetLinkUpdateOptions(DWORD link, DWORD options) = 0;
    virtual HRESULT GetLinkUpdateOptions(DWORD link, DWORD* options) = 0;
    virtual HRESULT SetLinkSource(DWORD link, LPOLESTR name, ULONG file_part, ULONG* eaten, BOOL validate) = 0;
    // The strings are the caller's to free (CoTaskMemFree).
    virtual HRESULT GetLinkSource(DWORD link, LPOLESTR* name, ULONG* file_part, LPOLESTR* full_type,
                                  LPOLESTR* short_type, BOOL* available, BOOL* selected) = 0;
    virtual HRESULT OpenLinkSource(DWORD link) = 0;
    virtual HRESULT UpdateLink(DWORD link, BOOL error_message, BOOL reserved) = 0;
    virtual HRESULT CancelLink(DWORD link) = 0;
};

inline constexpr IID IID_IRunnableObject = com_interface_id(0x00000126);

// Whether an object's server runs it. Objects of in-process servers always run; the
// default handler of a class whose server is not here never does.
struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* context) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL last_unlock_closes) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

// Loads the object whose class the storage names through its server: the object is
// created, given the client site and its storage (IPersistStorage::Load), and asked for
// `iid`. A class without a server here (none registered, a Windows program, a library
// that is missing or not a server) gets the default handler (handler.h), which shows the
// storage's cached presentation and keeps its streams. A storage whose "\1Ole" stream
// marks a link loads as a link object (link.h) of the storage's class.
HRESULT OleLoad(IStorage* storage, REFIID iid, IOleClientSite* site, void** object);
// Writes the object's class id into the storage and lets it save its streams there. For an
// object that runs, a picture of its content drawn through IViewObject is cached too, as the
// presentation stream "\2OlePres000" (a device-independent bitmap), so that a player
// without the server still shows it.
HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL same_as_load);
// False for an object whose server does not run it (IRunnableObject), true otherwise.
BOOL OleIsRunning(IOleObject* object);
// Draws the aspect of the object into the rectangle through its IViewObject.
HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds);
// In-process objects run as long as they are referenced: there is nothing to lock.
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);
// The message queue grows as needed: every size is accepted.
BOOL SetMessageQueue(int size);

// Shared menus of objects active in place. A descriptor tells which top-level items of the
// shared menu are the object's: the widths count the items of six groups in turn, the
// container's (0, 2, 4) and the object's (1, 3, 5).
HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths);
// Frees the descriptor; a frame still sending commands on with it stops.
HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor);
// With a descriptor, a command chosen in the frame window from one of the object's menus
// (and the opening of such a menu) goes to the object's window; without one the frame
// keeps all its commands again.
HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND object_window, IOleInPlaceFrame* frame_object,
                             IOleInPlaceActiveObject* active);

} // namespace win
