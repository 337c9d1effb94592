// The OLE layer's state, start and stop, and the container's classes.
#include "media/ole.h"

#include "base/app.h"
#include "base/dll.h"
#include "base/fs.h"
#include "base/trace.h"
#include "media/ole_container.h"
#include "platform/win.h"
#include "present/fdlg.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/scr.h"
#include "present/wnd.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Starts and stops OLE for the player and implements the container side of each embedded object:
// loading, drawing, verbs, links, monikers and saving. The shared state sits in one Layer: the
// library must be loaded and its entries bound before OLE is initialised, and shutdown runs in the
// reverse order. An embedded object joins the current document while it is being constructed, gets
// its own storage and site, and is then loaded from a copy of its stored bytes. Methods on the
// object reach the bound library functions through ole_utility(), which gives null unless OLE
// runs. Many calls fail quietly by returning null, false or 0, so callers have to test the answer.
constexpr int kLibraryNameString = 7408;
constexpr int kMissingUtilityMessage = 203;
constexpr int kAcceleratorTable = 2;
constexpr int kApplicationNameString = 7017;
// Buffers are declared one longer for the closing zero, so window titles and the application name
// are cut at 40 characters.
constexpr int kTitleLength = 40;
constexpr int kPathSize = 260;
constexpr win::DWORD kOwnStorageMode = win::STGM_CREATE | win::STGM_READWRITE | win::STGM_SHARE_EXCLUSIVE;
// The stored copy opened with this mode is only read from, so nothing is ever committed to it.
constexpr win::DWORD kOpenMode = win::STGM_TRANSACTED | win::STGM_READWRITE | win::STGM_SHARE_EXCLUSIVE;

// The utility's entry points, bound by name in this order.
constexpr const char* kUtilityNames[] = {
    "XformRectInPixelsToHimetric", "XformSizeInPixelsToHimetric", "XformSizeInHimetricToPixels",
    "OleStdQueryInterface", "OleStdCreateStorageOnHGlobal", "OleStdDoConvert", "OleStdDoTreatAsClass",
    "OleStdSwitchDisplayAspect", "OleStdSetIconInCache", "OleStdGetData", "OleStdGetPriorityClipboardFormat",
    "OleStdIsDuplicateFormat", "OleStdGetLenFilePrefixOfMoniker", "OleStdFree", "OleStdFreeString",
    "OleStdCopyString", "OleStdGetUserTypeOfClass", "OleStdFillObjectDescriptorFromData",
    "OleUIMetafilePictIconFree", "OleUIDrawShading"};

// The library handle is set only once all entries are bound, and application only once OLE is
// initialised, so these two fields together tell whether OLE runs. saved_title holds the frame's
// title from an object's activation until its deactivation.
struct Layer {
    win::HMODULE library = nullptr;
    void* entries[std::size(kUtilityNames)] = {};
    OleUtility utility{};
    bool application = false;
    bool initialised = false;
    char name[kTitleLength + 1] = "";
    OleDocument* document = nullptr;
    OleEmbeddedObject* active = nullptr;
    bool busy = false;
    char saved_title[kTitleLength + 1] = "";
    win::HACCEL accelerators = nullptr;  // table 2, loaded when first asked for
};
Layer layer;

// Looks the entry up by name, so the order of kUtilityNames can change without touching the
// callers. A name that is not in the table leaves the pointer as it was. The entries must have
// been filled by bind_utility first.
template <typename F> void bind(F*& to, const char* name) {
    for (size_t i = 0; i < std::size(kUtilityNames); ++i)
        if (std::strcmp(kUtilityNames[i], name) == 0) to = reinterpret_cast<F*>(layer.entries[i]);
}

// Loads the library the spec names and binds its twenty names; false (the library freed and
// every entry cleared) when it cannot be loaded or lacks one.
bool bind_utility(Fsp spec, const char* name) {
    // The error mode belongs to the whole process, so it is changed only around the load and put
    // back before the result is looked at, on success and failure alike.
    const win::UINT mode = win::SetErrorMode(0x8000);
    win::HMODULE library = dll_load_checked(spec);
    win::SetErrorMode(mode);
    if (!library) {
        trace(TraceChannel::media, "ole: %s cannot be loaded (%d)", name, dll_last_error());
        return false;
    }
    // All or nothing: one absent name frees the library and wipes the entries already found,
    // because those addresses would point into unloaded code.
    for (size_t i = 0; i < std::size(kUtilityNames); ++i) {
        layer.entries[i] = win::GetProcAddress(library, kUtilityNames[i]);
        if (!layer.entries[i]) {
            trace(TraceChannel::media, "ole: %s lacks %s", name, kUtilityNames[i]);
            win::FreeLibrary(library);
            std::memset(layer.entries, 0, sizeof layer.entries);
            return false;
        }
    }
    layer.library = library;
    return true;
}

// The user is told that the library is missing and may look for it (Browse, the first
// button; the dialog's title names at most 40 characters of it): the file chosen is tried
// next. False when the user runs without OLE (Continue, or a cancelled dialog).
bool locate_utility(Fsp spec, const char* name) {
    if (msg_show(kMissingUtilityMessage, name) != 1) return false;
    char shown[kTitleLength + 1] = "";
    // The buffer starts zeroed and at most 40 bytes are copied, so the text stays terminated: of a
    // 50-character name, 40 are copied and shown[40] remains 0.
    std::memcpy(shown, name, std::min(std::strlen(name), static_cast<size_t>(kTitleLength)));
    FdlgRequest request;
    request.title_index = FDLG_TITLE_WHERE_IS_DLL;
    request.filter_index = FDLG_FILTER_DLLS;
    request.folder_key = FDLG_KEY_DLLS;
    if (fdlg_run(&request, static_cast<const char*>(shown)) != 1) return false;
    fsp_assign(spec, request.result);
    fsp_free(request.result);
    return true;
}

// Tries the named library in the system directory first, then whatever file the user picks, until
// one binds or the user gives up. The spec is freed on either outcome, and the function table is
// filled only after a successful bind.
bool load_utility() {
    char name[win::MAX_PATH] = "";
    if (win::LoadStringA(app_instance(), kLibraryNameString, name, sizeof name) <= 0) return false;
    Fsp spec = fsp_new();
    if (!spec) return false;
    char dir[win::MAX_PATH + 2] = "";
    const win::UINT n = win::GetSystemDirectoryA(dir, win::MAX_PATH);
    // A return value of MAX_PATH or more means the path did not fit and the buffer holds no usable
    // path, so the directory is left empty.
    if (n == 0 || n >= win::MAX_PATH) dir[0] = 0;
    // The test of dir[0] keeps strlen - 1 from wrapping on an empty string. The buffer's two spare
    // bytes leave room for the added backslash: a 259-character path grows to 260 plus the closing
    // zero, within 262.
    if (dir[0] && dir[std::strlen(dir) - 1] != '\\') std::strcat(dir, "\\");
    bool bound = fsp_set_dir(spec, dir) == 0 && fsp_set_name(spec, name) == 0;
    // bind_utility ends the loop by succeeding, locate_utility by answering false. A chosen file
    // that does not bind brings the question up again.
    while (bound && !bind_utility(spec, name)) {
        bound = locate_utility(spec, name);
        // The name is refreshed from the new spec, so the next trace or message names the file
        // just tried.
        if (bound) fsp_get_display(spec, name, sizeof name, 0);
    }
    fsp_free(spec);
    if (!bound) {
        trace(TraceChannel::media, "ole: running without OLE");
        return false;
    }
    // Only these seven functions are called through the table. The other thirteen names must still
    // be present, or bind_utility rejects the library.
    OleUtility& u = layer.utility;
    bind(u.query_interface, "OleStdQueryInterface");
    bind(u.create_storage_on_hglobal, "OleStdCreateStorageOnHGlobal");
    bind(u.switch_display_aspect, "OleStdSwitchDisplayAspect");
    bind(u.himetric_to_pixels, "XformSizeInHimetricToPixels");
    bind(u.copy_string, "OleStdCopyString");
    bind(u.free_string, "OleStdFreeString");
    bind(u.draw_shading, "OleUIDrawShading");
    return true;
}

// Can be called when nothing is loaded. The table is reset along with the entries so that no
// pointer into the freed library remains.
void unload_utility() {
    if (layer.library) win::FreeLibrary(layer.library);
    layer.library = nullptr;
    std::memset(layer.entries, 0, sizeof layer.entries);
    layer.utility = OleUtility{};
}

// The application object: OLE initialised, the name servers show.
bool create_application() {
    win::LoadStringA(app_instance(), kApplicationNameString, layer.name, sizeof layer.name);
    // SUCCEEDED also accepts the answer that OLE was already initialised on this thread. That call
    // counts as well and needs its own OleUninitialize, which the initialised flag records.
    layer.initialised = win::SUCCEEDED(win::OleInitialize(nullptr));
    if (!layer.initialised) return false;
    win::SetMessageQueue(96);
    layer.application = true;
    return true;
}

void delete_application() {
    // Must come before the flags are cleared: ole_close_document does nothing unless
    // ole_is_running() is true, and the document would then stay allocated.
    ole_close_document();
    if (layer.initialised) win::OleUninitialize();
    layer.initialised = false;
    layer.application = false;
}

// Widens byte by byte without a code page. The unsigned cast matters: byte 0xE9 becomes U+00E9,
// where a signed char would extend to 0xFFE9. A null text gives an empty string.
std::u16string wide(const char* text) {
    std::u16string out;
    for (const char* p = text; p && *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// The reverse of wide() for code units below 256. Anything higher becomes a question mark, so
// U+20AC is lost while U+00E9 comes through as byte 0xE9.
std::string narrow(const win::OLECHAR* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 256 ? static_cast<char>(*text) : '?');
    return out;
}

int (*file_finder)(Fsp spec, Fsp* found) = nullptr;

// A link's source as the piece's file references find it: the path found, or the path
// as it is when nothing is found.
std::string found_source(const std::string& path) {
    Fsp spec = nullptr;
    if (fsp_new_from_path(path.c_str(), &spec) != 0 || !spec) {
        fsp_free(spec);
        return path;
    }
    Fsp found = nullptr;
    char full[kPathSize] = {};
    std::string answer = path;
    // A successful search can leave found null, meaning that spec itself was changed to the file,
    // so the full path is taken from whichever applies. If the search or the path conversion
    // fails, the original path stands.
    if (ole_find_file(spec, &found) && fsp_get_full_path(found ? found : spec, full, sizeof full) == 0) answer = full;
    fsp_free(found);
    fsp_free(spec);
    return answer;
}

} // namespace

void ole_set_file_finder(int (*find_file)(Fsp spec, Fsp* found)) { file_finder = find_file; }

int ole_find_file(Fsp spec, Fsp* found) {
    *found = nullptr;
    // An installed finder decides alone. Without one, the file counts as found only if it exists
    // exactly where the spec says, and found stays null.
    if (file_finder) return file_finder(spec, found);
    return fs_file_exists(spec);
}

// --- the layer -------------------------------------------------------------------------------

const OleUtility* ole_utility() { return ole_is_running() ? &layer.utility : nullptr; }
// Both are needed because the library is loaded before OLE is initialised. Between these steps, or
// after the second fails, OLE counts as off.
bool ole_is_running() { return layer.library && layer.application; }
const char* ole_application_name() { return layer.name; }
OleEmbeddedObject* ole_inplace_object() { return layer.active; }

// Answers 1 at once when the piece does not ask for OLE or OLE already runs, so repeated starts
// neither load the library nor initialise OLE twice.
int ole_start_for_piece(uint16_t header_word) {
    if (header_word == 0) return 1;
    if (ole_is_running()) return 1;
    if (!load_utility()) return 0;
    if (!create_application()) {
        trace(TraceChannel::media, "ole: OLE could not be initialised");
        // The library is already loaded here but application is still false, so this skips
        // delete_application and just unloads.
        ole_stop();
        return 0;
    }
    return 1;
}

void ole_stop() {
    // The application goes first, since closing the document requires the library to be loaded
    // still. The library is freed after that.
    if (layer.application) delete_application();
    unload_utility();
    if (layer.accelerators) win::DestroyAcceleratorTable(layer.accelerators);
    layer.accelerators = nullptr;
}

win::HACCEL ole_accelerators() {
    // A failed load leaves the handle null, so the next call tries again.
    if (!layer.accelerators) layer.accelerators = win::LoadAcceleratorsA(app_instance(), win::MAKEINTRESOURCEA(kAcceleratorTable));
    return layer.accelerators;
}

int ole_translate_accelerator(win::MSG* message) {
    win::HACCEL table = ole_accelerators();
    return table && win::TranslateAcceleratorA(app_main_window(), table, message) ? 1 : 0;
}

int ole_open_document(const char* piece_name) {
    if (!ole_is_running()) return 1;
    // An open document is kept: a second call with another name changes nothing until
    // ole_close_document has run. A null name is treated as empty.
    if (!layer.document) layer.document = new OleDocument(piece_name ? piece_name : "");
    return 1;
}

int ole_close_document() {
    if (!ole_is_running() || !layer.document) return 1;
    delete layer.document;
    layer.document = nullptr;
    return 1;
}

OleDocument* ole_current_document() { return layer.document; }

// Prefers the active window, then the presentation window, then the main window. The result can
// still be null, so callers check it before use.
win::HWND ole_frame_window() {
    if (win::HWND active = wnd_active_window()) return active;
    if (win::HWND presentation = scr_get_window()) return presentation;
    return app_main_window();
}

void ole_activate_ui(OleEmbeddedObject* object, bool active) {
    if (!ole_is_running() || layer.busy || !object || !object->document) return;
    win::HWND frame = ole_frame_window();
    if (active) {
        // Kept because a server may change the frame's title while its object is active;
        // deactivation writes this text back.
        if (frame) win::GetWindowTextA(frame, layer.saved_title, sizeof layer.saved_title);
        layer.active = object;
    } else {
        if (frame) {
            trace(TraceChannel::media, "ole: frame title \"%s\"", layer.saved_title);
            win::SetWindowTextA(frame, layer.saved_title);
        }
        // Cleared only if it still names this object, so a late deactivation does not drop another
        // object that has become active since.
        if (layer.active == object) layer.active = nullptr;
        // Applies a size change that was flagged and not yet acted on, before the redraw below
        // uses the rectangle.
        object->apply_changed_extent();
    }
    ole_redraw(object);
    if (!active && frame) win::InvalidateRect(frame, nullptr, win::FALSE);
}

// --- the static object --------------------------------------------------------------------------

OleStaticObject::~OleStaticObject() {
    if (bytes_) mem_free(bytes_);
}

// The caller gets its own copy to free, and the bytes kept here stay valid for later saves.
MemHandle OleStaticObject::storage_bytes() { return bytes_ ? mem_duplicate(bytes_) : nullptr; }

void OleStaticObject::set_iconic(int flag) { iconic = flag; }

// Also drops the stored bytes, so it has to run before keep_bytes, as it does in the embedded
// object's constructor.
void OleStaticObject::reset_settings() {
    trigger_verb = -1;
    update_option = 1;
    trigger_kind = 0;
    iconic = 0;
    if (bytes_) mem_free(bytes_);
    bytes_ = nullptr;
    success = false;
}

// Takes ownership of the handle and frees the one held before. Null is allowed and simply leaves
// nothing stored.
void OleStaticObject::keep_bytes(MemHandle bytes) {
    if (bytes_) mem_free(bytes_);
    bytes_ = bytes;
}

// --- the embedded object -----------------------------------------------------------------------

OleEmbeddedObject::OleEmbeddedObject(OleDocument* doc, const uint8_t* bytes, uint32_t size) : document(doc) {
    // Each failure below returns early with whatever was made so far, which the destructor cleans
    // up by testing each pointer. success becomes true only on the last line, so the creator must
    // check it.
    const OleUtility* u = ole_utility();
    if (!u || !document) return;
    document->add(this);
    site = ole_site_create(this);
    own_ = u->create_storage_on_hglobal(nullptr, win::TRUE, kOwnStorageMode);
    reset_settings();
    if (!site || !own_) return;
    // The stored file is copied into the object's own storage, which it keeps.
    win::HGLOBAL copy = win::GlobalAlloc(win::GMEM_MOVEABLE, size);
    if (!copy) return;
    if (size) std::memcpy(win::GlobalLock(copy), bytes, size), win::GlobalUnlock(copy);
    win::ILockBytes* lock_bytes = nullptr;
    win::IStorage* stored = nullptr;
    bool copied = false;
    // With FALSE, the lock bytes do not own the memory, so copy is freed by hand below, after the
    // storage and the lock bytes that use it have been released.
    if (win::SUCCEEDED(win::CreateILockBytesOnHGlobal(copy, win::FALSE, &lock_bytes)) &&
        win::SUCCEEDED(win::StgOpenStorageOnILockBytes(lock_bytes, nullptr, kOpenMode, nullptr, 0, &stored)))
        copied = win::SUCCEEDED(stored->CopyTo(0, nullptr, nullptr, own_)) && win::SUCCEEDED(own_->Commit(0));
    if (stored) stored->Release();
    if (lock_bytes) lock_bytes->Release();
    win::GlobalFree(copy);
    if (!copied) return;
    void* loaded = nullptr;
    // The site is handed over during the load, so it has to exist before this call.
    const win::HRESULT hr = win::OleLoad(own_, win::IID_IOleObject, ole_site_client(site), &loaded);
    if (win::FAILED(hr) || !loaded) {
        trace(TraceChannel::media, "ole: object not loaded (0x%08x)", static_cast<unsigned>(hr));
        return;
    }
    object = static_cast<win::IOleObject*>(loaded);
    win::DWORD status = 0;
    if (win::SUCCEEDED(object->GetMiscStatus(win::DVASPECT_CONTENT, &status)) && (status & win::OLEMISC_ISLINKOBJECT))
        link = true;
    // A link saves itself (its source's name and the presentation it cached) like an object
    // that runs, bound or not.
    running = link || win::OleIsRunning(object) != win::FALSE;
    // An object that is not running is saved by handing back exactly these bytes. Running objects
    // and links keep none, because storage_bytes asks them to save afresh.
    if (!running) keep_bytes(mem_alloc_copy(bytes, size));
    set_up();
    success = true;
}

void OleEmbeddedObject::set_up() {
    if (auto* view = static_cast<win::IViewObject*>(ole_utility()->query_interface(object, win::IID_IViewObject))) {
        // Asks to be told when the view changes, starting with a first notice for the current
        // aspect.
        view->SetAdvise(aspect, win::ADVF_PRIMEFIRST, ole_site_advise(site));
        view->Release();
    }
    // The connection number is kept for the destructor, which needs it to end the notifications.
    object->Advise(ole_site_advise(site), &connection_);
    const std::u16string application = wide(ole_application_name());
    const std::u16string piece = wide(document->name.c_str());
    object->SetHostNames(application.c_str(), piece.c_str());
    win::OleSetContainedObject(object, win::TRUE);
    iconic = 0;
}

// The order matters. The object is deactivated and closed while site and document still exist,
// then leaves the document, and is released before the site it was given is deleted. Closing does
// not save, so changes to be kept must have been fetched through storage_bytes beforehand.
OleEmbeddedObject::~OleEmbeddedObject() {
    if (object) {
        deactivate_in_place();
        object->Unadvise(connection_);
        object->Close(win::OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
    }
    // Must precede the removal below, and needs document still set: ole_activate_ui ignores an
    // object without one, and the frame would keep the wrong title.
    if (ole_inplace_object() == this) ole_activate_ui(this, false);
    if (document) document->remove(this);
    if (object) object->Release();
    if (site) ole_site_delete(site);
    if (own_) own_->Release();
}

// A running object is saved into a temporary storage in memory, whose bytes are then copied into a
// new block that the caller owns. One that is not running gives a duplicate of the bytes it was
// loaded from. Null means the save failed.
MemHandle OleEmbeddedObject::storage_bytes() {
    if (!running) return OleStaticObject::storage_bytes();
    if (!object) return nullptr;
    win::ILockBytes* bytes = nullptr;
    win::IStorage* storage = nullptr;
    MemHandle answer = nullptr;
    if (win::SUCCEEDED(win::CreateILockBytesOnHGlobal(nullptr, win::TRUE, &bytes)) &&
        win::SUCCEEDED(win::StgCreateDocfileOnILockBytes(bytes, kOwnStorageMode, 0, &storage))) {
        auto* persist =
            static_cast<win::IPersistStorage*>(ole_utility()->query_interface(object, win::IID_IPersistStorage));
        win::HGLOBAL block = nullptr;
        // FALSE tells the object that this is not the storage it was loaded from, so it writes
        // everything. The commit must come before the memory is read.
        if (persist && win::SUCCEEDED(win::OleSave(persist, storage, win::FALSE)) && win::SUCCEEDED(storage->Commit(0)) &&
            win::SUCCEEDED(win::GetHGlobalFromILockBytes(bytes, &block))) {
            win::STATSTG stat{};
            // The length comes from the stream's own record, since a global block can be larger
            // than the data in it.
            const uint32_t size =
                win::SUCCEEDED(bytes->Stat(&stat, win::STATFLAG_NONAME)) ? static_cast<uint32_t>(stat.cbSize.QuadPart) : 0;
            answer = win::GlobalAlloc(win::GMEM_MOVEABLE, size);
            if (answer && size) {
                std::memcpy(win::GlobalLock(answer), win::GlobalLock(block), size);
                win::GlobalUnlock(block);
                win::GlobalUnlock(answer);
            }
        }
        if (persist) {
            // Ends the state in which the object may not write to its storage. Null means it goes
            // on with the storage it had.
            persist->SaveCompleted(nullptr);
            persist->Release();
        }
    }
    // Releasing the lock bytes also frees block, because they were created to delete their memory;
    // this is why the data was copied out first.
    if (storage) storage->Release();
    if (bytes) bytes->Release();
    return answer;
}

win::HRESULT OleEmbeddedObject::save_to_own_storage() {
    if (!object || !own_) return win::E_FAIL;
    auto* persist = static_cast<win::IPersistStorage*>(ole_utility()->query_interface(object, win::IID_IPersistStorage));
    if (!persist) return win::E_FAIL;
    // TRUE because own_ is the storage the object was loaded from, which lets it write only what
    // changed. The commit follows only if the save succeeded.
    win::HRESULT hr = win::OleSave(persist, own_, win::TRUE);
    persist->SaveCompleted(nullptr);
    persist->Release();
    if (win::SUCCEEDED(hr)) hr = own_->Commit(0);
    return hr;
}

void OleEmbeddedObject::set_iconic(int flag) {
    const win::DWORD wanted = flag ? win::DVASPECT_ICON : win::DVASPECT_CONTENT;
    if (!object || wanted == aspect) return;
    // The call writes the new aspect into its argument, so it gets a copy, and the member changes
    // only once the switch has succeeded.
    win::DWORD current = aspect;
    win::BOOL must_update = win::FALSE;
    if (win::FAILED(ole_utility()->switch_display_aspect(object, &current, wanted, nullptr, win::FALSE, win::TRUE,
                                                    ole_site_advise(site), &must_update)))
        return;
    aspect = wanted;
    // The icon and the content usually differ in size. Setting the flag makes apply_changed_extent
    // measure again, and aspect must already be the new one because the extent is asked for by
    // aspect.
    extent_changed = true;
    apply_changed_extent();
    iconic = flag ? 1 : 0;
    if (must_update) ole_redraw(this);
}

void OleEmbeddedObject::apply_changed_extent() {
    if (!object || !extent_changed) return;
    // Cleared before the work, so a nested call does nothing, and a failed GetExtent is not
    // retried until the flag is set again.
    extent_changed = false;
    win::SIZEL himetric{};
    if (win::FAILED(object->GetExtent(aspect, &himetric))) return;
    win::SIZEL pixels{};
    win::HWND frame = ole_frame_window();
    win::HDC dc = frame ? win::GetDC(frame) : nullptr;
    ole_utility()->himetric_to_pixels(dc, &himetric, &pixels);
    if (dc) win::ReleaseDC(frame, dc);
    // The top left corner stays and only the size follows the object. At 96 dpi, 2540 by 1270
    // hundredths of a millimetre give 96 by 48 pixels, so a rectangle at (10, 20) ends at (106,
    // 68). An equal size changes nothing.
    if (pixels.cx != rect.right - rect.left || pixels.cy != rect.bottom - rect.top) {
        const win::RECT changed{rect.left, rect.top, rect.left + pixels.cx, rect.top + pixels.cy};
        ole_set_display_rect(this, &changed);
    }
}

bool OleEmbeddedObject::draw(win::HDC dc, const win::RECT* to) {
    // An object active in place is shown by its server's own window, so skipping it counts as
    // success, as does having no object.
    if (!object || in_place) return true;
    // The palette has to be in the device context before OleDraw, or the colours would be mapped
    // through the wrong one.
    pal_select_into_dc(dc);
    const bool drawn = win::SUCCEEDED(win::OleDraw(object, aspect, dc, to));
    // Drawn after the picture, so that the hatching lies on top and marks the object as open
    // elsewhere.
    if (open) ole_utility()->draw_shading(to, dc, 1, 0);
    return drawn;
}

bool OleEmbeddedObject::do_verb(int32_t verb) {
    win::HWND frame = ole_frame_window();
    if (!object || !document || !frame) return false;
    // The offset is applied to a copy, so the stored rectangle keeps its own coordinates.
    win::RECT r = rect;
    scr_offset_rect(&r);
    return win::SUCCEEDED(object->DoVerb(verb, nullptr, ole_site_client(site), 0, frame, &r));
}

int OleEmbeddedObject::count_verbs() {
    win::IEnumOLEVERB* verbs = nullptr;
    if (!object || win::FAILED(object->EnumVerbs(&verbs)) || !verbs) return 0;
    verbs->Reset();
    int count = 0;
    win::OLEVERB v{};
    while (verbs->Next(1, &v, nullptr) == win::S_OK) {
        // Each name returned by the enumerator belongs to the caller, even when only the count is
        // wanted.
        win::CoTaskMemFree(v.lpszVerbName);
        ++count;
    }
    verbs->Release();
    return count;
}

bool OleEmbeddedObject::verb(int n, int32_t* id, std::string* name) {
    win::IEnumOLEVERB* verbs = nullptr;
    if (!object || n < 1 || win::FAILED(object->EnumVerbs(&verbs)) || !verbs) return false;
    verbs->Reset();
    // n counts from 1: for n = 3 two verbs are skipped and Next reads the third. Past the end Next
    // fails, and id and name are left untouched. The id is the server's own verb number, which
    // need not equal n.
    if (n > 1) verbs->Skip(static_cast<win::ULONG>(n - 1));
    win::OLEVERB v{};
    const bool found = verbs->Next(1, &v, nullptr) == win::S_OK;
    verbs->Release();
    if (!found) return false;
    *id = v.lVerb;
    name->clear();
    // The system code page: the first 256 code points map to themselves.
    for (const win::OLECHAR* p = v.lpszVerbName; p && *p; ++p) name->push_back(*p < 256 ? static_cast<char>(*p) : '?');
    win::CoTaskMemFree(v.lpszVerbName);
    return true;
}

void OleEmbeddedObject::set_rect(const win::RECT* r) {
    rect = *r;
    if (in_place) {
        win::RECT position = rect;
        scr_offset_rect(&position);
        // The clip rectangle is made so large that it cuts nothing off: the server is limited only
        // by the position rectangle.
        const win::RECT clip{0, 0, 0x7FFF, 0x7FFF};
        in_place->SetObjectRects(&position, &clip);
    }
}

win::HPALETTE OleEmbeddedObject::make_palette() {
    if (!object) return nullptr;
    auto* view = static_cast<win::IViewObject*>(ole_utility()->query_interface(object, win::IID_IViewObject));
    if (!view) return nullptr;
    win::LOGPALETTE* colours = nullptr;
    win::HPALETTE palette = nullptr;
    // The test is for S_OK exactly, because S_FALSE is a success code that means the object has no
    // colour set. The caller owns the palette returned.
    if (view->GetColorSet(aspect, -1, nullptr, nullptr, nullptr, &colours) == win::S_OK && colours) {
        palette = win::CreatePalette(colours);
        win::CoTaskMemFree(colours);
    }
    view->Release();
    return palette;
}

void OleEmbeddedObject::deactivate_in_place() {
    if (!in_place) return;
    in_place->UIDeactivate();
    // Tested again because the member can be cleared while UIDeactivate runs.
    if (in_place) in_place->InPlaceDeactivate();
}

// The caller must release the interface it gets. Null means that the object is not a link or does
// not offer the interface.
win::IOleLink* OleEmbeddedObject::ole_link() {
    if (!link || !object) return nullptr;
    return static_cast<win::IOleLink*>(ole_utility()->query_interface(object, win::IID_IOleLink));
}

bool OleEmbeddedObject::update_link() {
    win::IOleLink* l = ole_link();
    if (!l) return false;
    win::LPOLESTR name = nullptr;
    if (win::SUCCEEDED(l->GetSourceDisplayName(&name)) && name) {
        const std::string named = narrow(name);
        const std::string found = found_source(named);
        // Both sides are in narrowed form, so a source found under its own name is not written
        // back, and characters lost in narrowing do no harm to it.
        if (found != named) {
            trace(TraceChannel::media, "ole: link source %s found as %s", named.c_str(), found.c_str());
            l->SetSourceDisplayName(wide(found.c_str()).c_str());
        }
    }
    win::CoTaskMemFree(name);
    const win::HRESULT hr = l->Update(nullptr);
    l->Release();
    // Records the latest attempt only, so a later update that succeeds clears it.
    link_unavailable = win::FAILED(hr);
    if (link_unavailable) trace(TraceChannel::media, "ole: link not updated (0x%08x)", static_cast<unsigned>(hr));
    return !link_unavailable;
}

bool OleEmbeddedObject::set_update_option(int32_t option) {
    win::IOleLink* l = ole_link();
    if (!l) return false;
    const bool set = win::SUCCEEDED(l->SetUpdateOptions(static_cast<win::DWORD>(option)));
    l->Release();
    // Remembered only when the link accepted it, which keeps the stored setting in step with the
    // link.
    if (set) update_option = option;
    return set;
}

// For a link the running member is set at load whether or not it is bound, so the live state is
// asked for instead.
bool OleEmbeddedObject::renders() { return object && (link ? win::OleIsRunning(object) != win::FALSE : running); }

// --- the document ------------------------------------------------------------------------------

OleDocument::OleDocument(const char* piece_name) : name(piece_name) {
    name.resize(std::min<size_t>(name.size(), kTitleLength));
    container = ole_item_container_create(this);
    links = ole_link_container_create(this);
    win::CreateItemMoniker(u"\\", wide(name.c_str()).c_str(), &moniker);
}

OleDocument::~OleDocument() {
    // Objects that outlive the document no longer belong to it.
    for (OleEmbeddedObject* o : objects) o->document = nullptr;
    if (moniker) moniker->Release();
    ole_item_container_delete(container);
    ole_link_container_delete(links);
}

// Numbers start at 1, and remove leaves the counter alone: after "Object 2" is removed, the next
// object becomes "Object 3". Names already handed out in monikers are therefore not reused.
void OleDocument::add(OleEmbeddedObject* object) {
    objects.push_back(object);
    object->item_name = "Object " + std::to_string(++items_named);
    changed = true;
}

// Answers with a new moniker that the caller releases, or null. OBJREL gives the object's own
// item; other kinds give the document's item followed by the object's, such as \Demo\Object 1 for
// a piece named Demo.
win::IMoniker* OleEmbeddedObject::moniker(win::DWORD assign, win::DWORD which) {
    if (!document || !object) return nullptr;
    switch (assign) {
    case win::OLEGETMONIKER_FORCEASSIGN:
        if (!moniker_assigned) {
            // Set before the nested call and before SetMoniker, so a request that arrives
            // meanwhile does not assign again. The nested call uses TEMPFORUSER, which only builds
            // a moniker and so ends the recursion.
            moniker_assigned = true;
            if (win::IMoniker* relative = moniker(win::OLEGETMONIKER_TEMPFORUSER, win::OLEWHICHMK_OBJREL)) {
                object->SetMoniker(win::OLEWHICHMK_OBJREL, relative);
                relative->Release();
            }
        }
        break;
    case win::OLEGETMONIKER_ONLYIFTHERE:
        if (!moniker_assigned) return nullptr;
        break;
    case win::OLEGETMONIKER_UNASSIGN: moniker_assigned = false; return nullptr;
    default: break;
    }
    win::IMoniker* relative = nullptr;
    if (win::FAILED(win::CreateItemMoniker(u"\\", wide(item_name.c_str()).c_str(), &relative))) return nullptr;
    if (which == win::OLEWHICHMK_OBJREL) return relative;
    win::IMoniker* full = nullptr;
    win::CreateGenericComposite(document->moniker, relative, &full);
    // The composite holds its own reference, so this one is given up whether or not the composite
    // was made.
    relative->Release();
    return full;
}

// Does not keep the order: removing A from A, B, C leaves C, B. Code that walks the list by index
// must allow for this. An object that is not listed changes nothing, not even the changed flag.
void OleDocument::remove(OleEmbeddedObject* object) {
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] == object) {
            // The last entry fills the gap.
            objects[i] = objects.back();
            objects.pop_back();
            changed = true;
            return;
        }
}
