// The interface objects through which OLE calls the container back: for each object a site
// with five parts (client site, advise sink, in-place site, in-place frame, in-place user
// interface window), and the document's item container and link container. Each part answers QueryInterface
// through its site and counts its references along with the site's; the site is deleted
// with its object.
#include "base/app.h"
#include "base/trace.h"
#include "media/ole.h"
#include "media/ole_container.h"
#include "platform/platform.h"
#include "present/scr.h"
#include "present/wnd.h"

#include <cstring>
#include <string>

using namespace win;

// Answers the calls OLE and object servers make into the container and turns them into changes of
// the embedded object, redraws or calls of the layer. A call reaches a part, which finds its
// object through the site. In-place editing runs in order: the site stores the object's in-place
// interface, the frame lends its menu and title, and deactivation undoes both the menu and the
// stored interface. The remembered main menu is shared by the frames of all sites. Counting
// references deletes nothing here; the delete functions at the end do that.
class OleSite;

namespace {

constexpr int kFileMenuString = 7007;
constexpr int kMenuText = 64;

// The main window's own menu while an object's shared menu is shown.
bool menu_remembered = false;
// Null is a possible remembered value, for a main window without a menu, so the flag beside it
// says whether something is remembered.
HMENU remembered_menu = nullptr;

namespace {
void reset_process_state() {
    menu_remembered = false;
    remembered_menu = nullptr;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Gives each interface the same IUnknown: a reference to a part is counted on the part and on the
// site, which starts at 1 while the parts start at 0.
template <typename Interface> class Part : public Interface {
public:
    explicit Part(OleSite* site) : site_(site) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

protected:
    OleSite* site_;
    ULONG refs_ = 0;
};

// Codes below 256 keep their value as one byte, others become "?": 0xE9 stays 0xE9, 0x0416 turns
// into "?". A null text gives an empty string.
std::string narrow(LPCOLESTR text) {
    std::string out;
    for (const OLECHAR* p = text; p && *p; ++p) out.push_back(*p < 256 ? static_cast<char>(*p) : '?');
    return out;
}

class ClientSite final : public Part<IOleClientSite> {
public:
    using Part::Part;
    HRESULT SaveObject() override;
    HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    HRESULT GetContainer(IOleContainer** container) override;
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL show) override;
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
};

class AdviseSink final : public Part<IAdviseSink> {
public:
    using Part::Part;
    void OnDataChange(FORMATETC*, STGMEDIUM*) override;
    void OnViewChange(DWORD, LONG) override;
    void OnRename(IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}
};

class Frame final : public Part<IOleInPlaceFrame> {
public:
    using Part::Part;
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT GetWindow(HWND* window) override {
        *window = app_main_window();
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    // The client area moved to the origin, so the server gets plain width and height as right and
    // bottom.
    HRESULT GetBorder(RECT* border) override {
        if (!border) return E_INVALIDARG;
        GetClientRect(app_main_window(), border);
        OffsetRect(border, -border->left, -border->top);
        return S_OK;
    }
    HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return S_OK; }
    HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return S_OK; }
    HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) override;
    HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND object_window) override;
    HRESULT RemoveMenus(HMENU shared) override;
    HRESULT SetStatusText(LPCOLESTR) override { return E_FAIL; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the server that the key was not one of the container's, so it can go on with
    // it.
    HRESULT TranslateAccelerator(MSG* message, WORD) override {
        return ole_translate_accelerator(message) ? S_OK : S_FALSE;
    }
};

class UIWindow final : public Part<IOleInPlaceUIWindow> {
public:
    using Part::Part;
    HRESULT GetWindow(HWND* window) override {
        *window = ole_frame_window();
        return *window ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetBorder(RECT*) override { return S_OK; }
    HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return S_OK; }
    HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return S_OK; }
    HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
};

class InPlaceSite final : public Part<IOleInPlaceSite> {
public:
    using Part::Part;
    HRESULT GetWindow(HWND* window) override {
        *window = ole_frame_window();
        return *window ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT CanInPlaceActivate() override;
    HRESULT OnInPlaceActivate() override;
    HRESULT OnUIActivate() override;
    HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                             OLEINPLACEFRAMEINFO* info) override;
    HRESULT Scroll(SIZE) override { return S_OK; }
    HRESULT OnUIDeactivate(BOOL) override;
    HRESULT OnInPlaceDeactivate() override;
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override;
    HRESULT OnPosRectChange(const RECT* position) override;
};

} // namespace

// Holds the five parts by value, so they come and go with the site and their pointers back to it
// stay valid. As the parts just store the pointer, passing this during construction is allowed.
class OleSite final : public IUnknown {
public:
    explicit OleSite(OleEmbeddedObject* o)
        : object(o), client(this), advise(this), frame(this), ui(this), in_place(this) {}
    // Gives back the reference SetActiveObject took, in case the server did not reset it to null
    // before.
    ~OleSite() {
        if (active) active->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The casts pick the interface's own address before it becomes a void pointer; a plain
        // conversion of the site would hand out the wrong object.
        if (IsEqualGUID(iid, IID_IUnknown)) *out = static_cast<IUnknown*>(this);
        else if (IsEqualGUID(iid, IID_IOleClientSite)) *out = static_cast<IOleClientSite*>(&client);
        else if (IsEqualGUID(iid, IID_IAdviseSink)) *out = static_cast<IAdviseSink*>(&advise);
        else if (IsEqualGUID(iid, IID_IOleInPlaceFrame)) *out = static_cast<IOleInPlaceFrame*>(&frame);
        else if (IsEqualGUID(iid, IID_IOleInPlaceUIWindow)) *out = static_cast<IOleInPlaceUIWindow*>(&ui);
        else if (IsEqualGUID(iid, IID_IOleInPlaceSite) || IsEqualGUID(iid, IID_IOleWindow))
            *out = static_cast<IOleInPlaceSite*>(&in_place);
        else return E_NOINTERFACE;
        // Goes through the pointer just chosen, so a part's own AddRef runs and counts on both
        // part and site. For IUnknown the site counts alone.
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching 0 does not delete the site, since its lifetime is that of the embedded object.
    ULONG Release() override { return --refs; }

    OleEmbeddedObject* object;
    // The active object the frame keeps while the object is active in place.
    IOleInPlaceActiveObject* active = nullptr;
    ULONG refs = 1;
    ClientSite client;
    AdviseSink advise;
    Frame frame;
    UIWindow ui;
    InPlaceSite in_place;
};

namespace {

template <typename Interface> HRESULT Part<Interface>::QueryInterface(REFIID iid, void** object) {
    return site_->QueryInterface(iid, object);
}
template <typename Interface> ULONG Part<Interface>::AddRef() {
    site_->AddRef();
    return ++refs_;
}
// An own count already at 0 stays there; being unsigned, it would otherwise wrap to the largest
// value.
template <typename Interface> ULONG Part<Interface>::Release() {
    site_->Release();
    return refs_ ? --refs_ : 0;
}

// --- client site -------------------------------------------------------------------------------

HRESULT ClientSite::SaveObject() { return site_->object->save_to_own_storage(); }

HRESULT ClientSite::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = site_->object->moniker(assign, which);
    return *moniker ? S_OK : E_FAIL;
}

HRESULT ClientSite::GetContainer(IOleContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    OleDocument* d = site_->object->document;
    // Without a document or container the out pointer has already been set to null, as COM callers
    // expect on failure.
    if (!d || !d->container) return E_NOINTERFACE;
    *container = d->container;
    (*container)->AddRef();
    return S_OK;
}

// The open flag makes ole_is_busy_object true, which keeps the display object from being hit while
// its server window shows. When the window closes, a size changed in the meantime is applied.
HRESULT ClientSite::OnShowWindow(BOOL show) {
    OleEmbeddedObject* o = site_->object;
    o->open = show != FALSE;
    ole_redraw(o);
    if (!show) o->apply_changed_extent();
    return S_OK;
}

// --- advise sink -------------------------------------------------------------------------------

void AdviseSink::OnDataChange(FORMATETC*, STGMEDIUM*) {
    // Data alone changes nothing on the screen, so this just marks the document; OnViewChange
    // brings the redraw.
    if (site_->object->document) site_->object->document->changed = true;
}

void AdviseSink::OnViewChange(DWORD, LONG) {
    OleEmbeddedObject* o = site_->object;
    if (o->document) o->document->changed = true;
    if (ole_frame_window()) ole_redraw(o);
}

// --- in-place frame ------------------------------------------------------------------------------

HRESULT Frame::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // The frame answers for its own base interfaces. Left to the site, IOleInPlaceUIWindow and
    // IOleWindow would lead to the user interface window or the in-place site, which are other
    // objects.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleWindow) ||
        IsEqualGUID(iid, IID_IOleInPlaceUIWindow) || IsEqualGUID(iid, IID_IOleInPlaceFrame)) {
        *object = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        return S_OK;
    }
    return Part::QueryInterface(iid, object);
}

HRESULT Frame::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) {
    // The frame holds one reference to the active object. SetMenu passes that object on to OLE,
    // and a call with null ends the hold.
    if (site_->active) site_->active->Release();
    site_->active = object;
    if (object) object->AddRef();
    HWND window = ole_frame_window();
    if (window && name && site_->object->display_id) {
        trace(TraceChannel::media, "ole: frame title \"%s\"", narrow(name).c_str());
        SetWindowTextA(window, narrow(name).c_str());
    }
    return S_OK;
}

// The container's part of a shared menu: the first top-level item of the main window's own
// menu (the one put aside while a shared menu is shown) that has a text, when it is a
// popup, appears in the shared menu as the "File" group.
HRESULT Frame::InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) {
    if (!shared || !widths) return E_INVALIDARG;
    // While a shared menu is shown, GetMenu would answer that one, so the menu put aside is used
    // instead.
    HMENU own = menu_remembered ? remembered_menu : GetMenu(app_main_window());
    const int count = own ? GetMenuItemCount(own) : 0;
    for (int i = 0; i < count; ++i) {
        char text[kMenuText] = "";
        // Items without text, such as bitmaps, are passed over. If the first item with text has no
        // popup, the shared menu gets nothing and the widths stay as they were.
        if (GetMenuStringA(own, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION) <= 0) continue;
        HMENU popup = GetSubMenu(own, i);
        if (!popup) return S_OK;
        char title[kMenuText] = "";
        LoadStringA(app_instance(), kFileMenuString, title, sizeof title);
        // The same popup handle now sits in the main window's menu and in the shared one. It must
        // therefore be detached later, not destroyed with the shared menu.
        if (!AppendMenuA(shared, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), title)) return E_FAIL;
        // Groups 0, 2 and 4 are the container's share, the odd ones the object's. One popup in
        // group 0 gives 1, 0, 0.
        widths->width[0] = 1;
        widths->width[2] = 0;
        widths->width[4] = 0;
        return S_OK;
    }
    return S_OK;
}

// The shared menu replaces the main window's own while the object is active; the object's
// commands go to its window.
HRESULT Frame::SetMenu(HMENU shared, HOLEMENU descriptor, HWND object_window) {
    HWND main = app_main_window();
    if (shared && descriptor) {
        // Just the first shared menu stores the old one: at a second call GetMenu would return the
        // shared menu, and the main window's own would be lost.
        if (!menu_remembered) remembered_menu = GetMenu(main);
        menu_remembered = true;
        ::win::SetMenu(main, shared);
        trace(TraceChannel::media, "ole: shared menu of %d menus shown", GetMenuItemCount(shared));
        // With the descriptor OLE can tell which of the menus belong to the object and send their
        // commands to its window.
        return OleSetMenuDescriptor(descriptor, main, object_window, this, site_->active);
    }
    // Nothing was put aside, so there is nothing to restore; a repeated call with nulls ends here.
    if (!menu_remembered) return S_OK;
    ::win::SetMenu(main, remembered_menu);
    trace(TraceChannel::media, "ole: the player's menu is back");
    menu_remembered = false;
    remembered_menu = nullptr;
    // A null descriptor ends OLE's dispatching of menu commands for the main window.
    return OleSetMenuDescriptor(nullptr, main, nullptr, nullptr, nullptr);
}

// Takes out position 0 again and again because the rest move up: three menus go in three rounds.
// RemoveMenu detaches a popup without destroying it, which the main window's popup needs. A failed
// removal has to return, or the loop would not end.
HRESULT Frame::RemoveMenus(HMENU shared) {
    if (!shared) return E_INVALIDARG;
    while (GetMenuItemCount(shared) > 0)
        if (!RemoveMenu(shared, 0, MF_BYPOSITION)) return E_FAIL;
    return S_OK;
}

// --- in-place site ------------------------------------------------------------------------------

HRESULT InPlaceSite::CanInPlaceActivate() { return site_->object->iconic ? S_FALSE : S_OK; }

HRESULT InPlaceSite::OnInPlaceActivate() {
    OleEmbeddedObject* o = site_->object;
    void* in_place = nullptr;
    if (!o->object || FAILED(o->object->QueryInterface(IID_IOleInPlaceObject, &in_place)) || !in_place) return E_FAIL;
    // Keeps the reference QueryInterface added until OnInPlaceDeactivate releases it. A set
    // pointer also marks the object as busy.
    o->in_place = static_cast<IOleInPlaceObject*>(in_place);
    return S_OK;
}

HRESULT InPlaceSite::OnUIActivate() {
    ole_activate_ui(site_->object, true);
    return S_OK;
}

HRESULT InPlaceSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                      RECT* clip, OLEINPLACEFRAMEINFO* info) {
    if (!frame || !document || !position || !clip || !info) return E_INVALIDARG;
    *frame = &site_->frame;
    site_->frame.AddRef();
    *document = nullptr;
    *position = site_->object->rect;
    scr_offset_rect(position);
    *clip = RECT{0, 0, 0x7FFF, 0x7FFF};
    info->fMDIApp = FALSE;
    info->hwndFrame = app_main_window();
    info->haccel = ole_accelerators();
    // With no target buffer CopyAcceleratorTable copies nothing and returns the number of entries.
    info->cAccelEntries = static_cast<UINT>(CopyAcceleratorTableA(info->haccel, nullptr, 0));
    return S_OK;
}

HRESULT InPlaceSite::OnUIDeactivate(BOOL) {
    // The main window's own menu returns before the layer is told that the object's user interface
    // is gone.
    site_->frame.SetMenu(nullptr, nullptr, nullptr);
    ole_activate_ui(site_->object, false);
    return E_FAIL;
}

HRESULT InPlaceSite::OnInPlaceDeactivate() {
    OleEmbeddedObject* o = site_->object;
    if (o->in_place) o->in_place->Release();
    // Cleared before the verb runs, so whatever the verb calls back finds the object no longer in
    // place. The verb lets the object drop its undo data.
    o->in_place = nullptr;
    o->do_verb(OLEIVERB_DISCARDUNDOSTATE);
    return S_OK;
}

HRESULT InPlaceSite::DeactivateAndUndo() {
    // The object answers this with OnInPlaceDeactivate, which releases and clears in_place, so the
    // pointer is not to be used afterwards.
    if (site_->object->in_place) site_->object->in_place->InPlaceDeactivate();
    return S_OK;
}

HRESULT InPlaceSite::OnPosRectChange(const RECT* position) {
    OleEmbeddedObject* o = site_->object;
    if (!position || !o->object) return E_FAIL;
    RECT inside = *position;
    ole_set_display_rect(o, &inside);
    return S_OK;
}

// --- the document's item container --------------------------------------------------------------

class ItemContainer final : public IOleItemContainer {
public:
    explicit ItemContainer(OleDocument* d) : document_(d) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IParseDisplayName) ||
            IsEqualGUID(iid, IID_IOleContainer) || IsEqualGUID(iid, IID_IOleItemContainer)) {
            *object = static_cast<IOleItemContainer*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Does not delete at 0: the first count stands for the document, which ends the container
    // through ole_item_container_delete.
    ULONG Release() override { return refs_ ? --refs_ : 0; }
    // The document names no items: every out is null.
    HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG* eaten, IMoniker** moniker) override {
        if (eaten) *eaten = 0;
        if (moniker) *moniker = nullptr;
        return S_OK;
    }
    HRESULT EnumObjects(DWORD, IEnumUnknown** objects) override {
        if (objects) *objects = nullptr;
        return S_OK;
    }
    HRESULT LockContainer(BOOL lock) override {
        document_->locked = lock != FALSE;
        return S_OK;
    }
    HRESULT GetObject(LPOLESTR, DWORD, IBindCtx*, REFIID, void** object) override {
        if (object) *object = nullptr;
        return S_OK;
    }
    HRESULT GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void** storage) override {
        if (storage) *storage = nullptr;
        return S_OK;
    }
    HRESULT IsRunning(LPOLESTR) override { return S_OK; }

private:
    OleDocument* document_;
    ULONG refs_ = 1;
};

// --- the document's link container ------------------------------------------------------------

LPOLESTR task_text(const std::u16string& text) {
    // The receiver of a COM out string frees it with CoTaskMemFree, so it must come from
    // CoTaskMemAlloc. "abc" takes (3 + 1) * 2 = 8 bytes with its end mark; null means no memory.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return out;
}

// The links of the document's objects, each named by its place in the list from 1.
class LinkContainer final : public IOleUILinkContainer {
public:
    explicit LinkContainer(OleDocument* d) : document_(d) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *object = static_cast<IOleUILinkContainer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return refs_ ? --refs_ : 0; }

    DWORD GetNextLink(DWORD link) override {
        // A link's number is its index plus 1, which is also the index to go on from. With links
        // at indexes 1 and 3 of four objects, 0 gives 2, 2 gives 4, and 4 gives 0, the end.
        for (size_t i = link; i < document_->objects.size(); ++i)
            if (document_->objects[i]->link && document_->objects[i]->object) return static_cast<DWORD>(i + 1);
        return 0;
    }
    HRESULT SetLinkUpdateOptions(DWORD link, DWORD options) override {
        OleEmbeddedObject* o = at(link);
        return o && o->set_update_option(static_cast<int32_t>(options)) ? S_OK : E_FAIL;
    }
    HRESULT GetLinkUpdateOptions(DWORD link, DWORD* options) override {
        // link_of hands over a reference, which each method that uses it has to release.
        IOleLink* l = link_of(link);
        if (!l) return E_FAIL;
        const HRESULT hr = l->GetUpdateOptions(options);
        l->Release();
        return hr;
    }
    // The source becomes the file the name's first `file_part` characters name (only a
    // whole file is a source here); with validate it must bind, else the link is updated
    // from it.
    HRESULT SetLinkSource(DWORD link, LPOLESTR name, ULONG file_part, ULONG* eaten, BOOL validate) override {
        if (eaten) *eaten = 0;
        OleEmbeddedObject* o = at(link);
        IOleLink* l = link_of(link);
        // An interface here proves that o is not null as well, since link_of finds its object
        // through the same at().
        if (!l) return E_FAIL;
        // Assumed missing until the new source has been reached, so the early failures below leave
        // the link marked.
        o->link_unavailable = true;
        std::u16string file = name ? std::u16string(name) : std::u16string();
        // A file part shorter than the name means an item inside the file follows: 8 of 12
        // characters is refused, 12 of 12 accepted. An empty name is refused too.
        HRESULT hr = file_part < file.size() || file.empty() ? MK_E_SYNTAX : S_OK;
        if (SUCCEEDED(hr)) hr = l->SetSourceDisplayName(file.c_str());
        if (SUCCEEDED(hr)) {
            if (eaten) *eaten = static_cast<ULONG>(file.size());
            // Validating binds to the source and sets the mark from the result. Otherwise
            // update_link does the work, and its failure becomes the method's.
            if (validate) {
                hr = l->BindToSource(0, nullptr);
                o->link_unavailable = FAILED(hr);
            } else if (!o->update_link()) {
                hr = E_FAIL;
            }
        }
        l->Release();
        if (SUCCEEDED(hr)) ole_redraw(o);
        return SUCCEEDED(hr) ? S_OK : E_FAIL;
    }
    HRESULT GetLinkSource(DWORD link, LPOLESTR* name, ULONG* file_part, LPOLESTR* full_type, LPOLESTR* short_type,
                          BOOL* available, BOOL* selected) override {
        for (LPOLESTR* out : {name, full_type, short_type})
            if (out) *out = nullptr;
        OleEmbeddedObject* o = at(link);
        IOleLink* l = link_of(link);
        if (!l) return E_FAIL;
        LPOLESTR source = nullptr;
        l->GetSourceDisplayName(&source);
        l->Release();
        const std::u16string text = source ? std::u16string(source) : std::u16string();
        CoTaskMemFree(source);
        if (name) *name = task_text(text);
        // The file part is the whole name, in keeping with SetLinkSource, which accepts nothing
        // after it.
        if (file_part) *file_part = static_cast<ULONG>(text.size());
        if (full_type) o->object->GetUserType(USERCLASSTYPE_FULL, full_type);
        if (short_type) o->object->GetUserType(USERCLASSTYPE_SHORT, short_type);
        if (available) *available = o->link_unavailable ? FALSE : TRUE;
        if (selected) *selected = FALSE;
        return S_OK;
    }
    HRESULT OpenLinkSource(DWORD link) override {
        OleEmbeddedObject* o = at(link);
        if (!o) return E_FAIL;
        o->link_unavailable = !o->do_verb(OLEIVERB_SHOW);
        return o->link_unavailable ? E_FAIL : S_OK;
    }
    HRESULT UpdateLink(DWORD link, BOOL, BOOL) override {
        OleEmbeddedObject* o = at(link);
        if (!o) return E_FAIL;
        const bool updated = o->update_link();
        // Redrawn after a failure as well, since the attempt may have changed the link's state.
        ole_redraw(o);
        return updated ? S_OK : E_FAIL;
    }
    // The link is broken: it forgets its source and keeps showing what it last cached.
    HRESULT CancelLink(DWORD link) override {
        IOleLink* l = link_of(link);
        if (!l) return E_FAIL;
        // A null moniker takes the source away from the link. The object stays in the list and is
        // still counted as a link.
        const HRESULT hr = l->SetSourceMoniker(nullptr, CLSID{});
        l->Release();
        at(link)->link_unavailable = true;
        return SUCCEEDED(hr) ? S_OK : E_FAIL;
    }

private:
    OleEmbeddedObject* at(DWORD link) {
        // Valid numbers run from 1 to the size of the list; 0 is caught first, as link - 1 would
        // wrap. Embedded objects and links without an interface give null.
        if (link < 1 || link > document_->objects.size()) return nullptr;
        OleEmbeddedObject* o = document_->objects[link - 1];
        return o->link && o->object ? o : nullptr;
    }
    IOleLink* link_of(DWORD link) {
        OleEmbeddedObject* o = at(link);
        return o ? o->ole_link() : nullptr;
    }

    OleDocument* document_;
    ULONG refs_ = 1;
};

} // namespace

OleSite* ole_site_create(OleEmbeddedObject* object) { return new OleSite(object); }
// Deletes whatever the count is, so OLE must have let go of the site's interfaces before.
void ole_site_delete(OleSite* site) { delete site; }
// No reference is added here or for the advise sink: the pointer is borrowed and ends with the
// site.
IOleClientSite* ole_site_client(OleSite* site) { return &site->client; }
IAdviseSink* ole_site_advise(OleSite* site) { return &site->advise; }
IOleItemContainer* ole_item_container_create(OleDocument* document) { return new ItemContainer(document); }
// The interface has no virtual destructor, so the pointer goes back to its concrete class before
// the delete. It must therefore come from ole_item_container_create.
void ole_item_container_delete(IOleItemContainer* container) { delete static_cast<ItemContainer*>(container); }
IOleUILinkContainer* ole_link_container_create(OleDocument* document) { return new LinkContainer(document); }
void ole_link_container_delete(IOleUILinkContainer* container) { delete static_cast<LinkContainer*>(container); }
