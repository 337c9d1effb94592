// The container's classes behind the OLE layer (media/ole.h): the application (one per
// run, OLE initialised), the piece's document (its objects), the objects themselves, and
// the interface objects through which OLE calls the container back.
#pragma once

#include "base/fsp.h"
#include "base/mem.h"
#include "platform/win.h"

#include <cstdint>
#include <string>
#include <vector>

// The entry points of the utility library the container calls.
struct OleUtility {
    void* (*query_interface)(win::IUnknown* object, win::REFIID iid);
    win::IStorage* (*create_storage_on_hglobal)(win::HGLOBAL block, win::BOOL delete_on_release, win::DWORD mode);
    win::HRESULT (*switch_display_aspect)(win::IOleObject* object, win::DWORD* aspect, win::DWORD new_aspect,
                                          win::HGLOBAL icon, win::BOOL delete_old, win::BOOL advise,
                                          win::IAdviseSink* sink, win::BOOL* must_update);
    void (*himetric_to_pixels)(win::HDC dc, const win::SIZEL* himetric, win::SIZEL* pixels);
    win::LPOLESTR (*copy_string)(win::LPOLESTR text, void* allocator);
    void (*free_string)(win::LPOLESTR text, void* allocator);
    void (*draw_shading)(const win::RECT* rect, win::HDC dc, win::DWORD flags, win::UINT width);
};
// Null while OLE is not running.
const OleUtility* ole_utility();

class OleSite;
class OleDocument;

// What every object keeps: the settings a block stores and, without OLE, the stored bytes.
class OleStaticObject {
public:
    virtual ~OleStaticObject();
    // A copy of the object's compound file; none when memory is short.
    virtual MemHandle storage_bytes();
    virtual void set_iconic(int flag);
    virtual bool live() const { return false; }
    void reset_settings();
    void keep_bytes(MemHandle bytes);

    int iconic = 0;
    int trigger_kind = 0;
    int32_t trigger_verb = -1;
    int32_t update_option = 1;
    bool success = false;
    // The display object that holds this object, by id in the presentation list.
    int32_t display_id = 0;

private:
    MemHandle bytes_ = nullptr;
};

// An object loaded while OLE runs: through its server, or, for a class whose server is not
// here, through the default handler, which does not run it: such an object draws its cached
// presentation (else the block's picture) and keeps the bytes it was loaded from.
class OleEmbeddedObject : public OleStaticObject {
public:
    // Loads the object from a copy of its compound file; `success` says whether it loaded.
    OleEmbeddedObject(OleDocument* document, const uint8_t* bytes, uint32_t size);
    ~OleEmbeddedObject() override;
    MemHandle storage_bytes() override;
    void set_iconic(int flag) override;
    bool live() const override { return true; }
    void apply_changed_extent();
    // The object saves itself into the storage it was loaded into (its client site's
    // SaveObject).
    win::HRESULT save_to_own_storage();

    // False when the object had nothing to draw (no cached presentation).
    bool draw(win::HDC dc, const win::RECT* rect);
    // Runs a verb with the object's rectangle in the frame window; whether it did not fail.
    bool do_verb(int32_t verb);
    int count_verbs();
    // The verb n (1-based) as the object names it; false when there is none.
    bool verb(int n, int32_t* id, std::string* name);
    void set_rect(const win::RECT* rect);
    win::HPALETTE make_palette();
    // The object leaves in-place activation (its user interface first).
    void deactivate_in_place();
    // The object's link interface (the caller releases it); none for an embedded object.
    win::IOleLink* ole_link();
    // A link: its source found through the piece's file references (a source moved there is
    // named anew), then the object updated from it (bound, its presentation cached). False
    // when it is no link or its source or the source's server is missing (the link is then
    // marked unavailable and keeps its last presentation).
    bool update_link();
    // A link: updated always (1) or on request (3).
    bool set_update_option(int32_t option);
    // Whether a save draws a fresh picture: objects that run, and links while bound.
    bool renders();

    // The moniker the client site answers: relative to the document (an item moniker of
    // the item name), or the document's composed with it. Forcing assigns it and tells the
    // object; "only if there" answers none until then; unassigning forgets it. None (null)
    // without document or object; the caller releases it.
    win::IMoniker* moniker(win::DWORD assign, win::DWORD which);

    win::DWORD aspect = win::DVASPECT_CONTENT;
    win::IOleObject* object = nullptr;
    win::IOleInPlaceObject* in_place = nullptr;
    bool open = false;
    bool running = true;
    bool link = false;
    bool link_unavailable = false;
    bool extent_changed = false;
    bool moniker_assigned = false;
    std::string item_name;  // given by the document
    win::RECT rect{};
    OleDocument* document;
    OleSite* site = nullptr;

private:
    void set_up();
    win::IStorage* own_ = nullptr;
    win::DWORD connection_ = 0;
};

// The piece's document: its name and its objects.
class OleDocument {
public:
    explicit OleDocument(const char* piece_name);
    ~OleDocument();
    void add(OleEmbeddedObject* object);
    void remove(OleEmbeddedObject* object);

    std::string name;
    bool changed = false;
    bool locked = false;
    std::vector<OleEmbeddedObject*> objects;
    win::IOleItemContainer* container = nullptr;
    // The links of its objects, for the links dialog and the layer.
    win::IOleUILinkContainer* links = nullptr;
    // An item moniker of the piece's display name.
    win::IMoniker* moniker = nullptr;

private:
    int items_named = 0;
};

// The interface objects of one object (client site, advise sink, in-place site, frame and
// user-interface window); they live as long as their object.
OleSite* ole_site_create(OleEmbeddedObject* object);
void ole_site_delete(OleSite* site);
win::IOleClientSite* ole_site_client(OleSite* site);
win::IAdviseSink* ole_site_advise(OleSite* site);
win::IOleItemContainer* ole_item_container_create(OleDocument* document);
void ole_item_container_delete(win::IOleItemContainer* container);
// A link is named by its place in the document's object list, from 1.
win::IOleUILinkContainer* ole_link_container_create(OleDocument* document);
void ole_link_container_delete(win::IOleUILinkContainer* container);

// The search for a file the piece names (media/ole.h, ole_set_file_finder): 1 when found,
// `found` a new spec or none when the spec itself was changed to the file.
int ole_find_file(Fsp spec, Fsp* found);

// The open piece's document, or none.
OleDocument* ole_current_document();

// The window OLE objects are shown in: the window list's active window, else the main
// window.
win::HWND ole_frame_window();
// Layer services the interface objects call.
void ole_activate_ui(OleEmbeddedObject* object, bool active);
void ole_set_display_rect(OleEmbeddedObject* object, const win::RECT* rect);
void ole_redraw(OleEmbeddedObject* object);
// The object active in place, or none.
OleEmbeddedObject* ole_inplace_object();
// The application's name (for servers' titles).
const char* ole_application_name();
// Accelerator table 2, loaded once (null when it cannot be).
win::HACCEL ole_accelerators();
