// The plug-in host: which folders hold Kitlets, the session's start and end, the order in
// which folders are registered and their Kitlets told that the player starts or stops,
// the warning about duplicate Kitlets, and the piece's own Kitlets folder.
#include "plugins/plx_host.h"

#include "base/fsp.h"
#include "base/text.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "platform/win.h"
#include "plugins/plxrt_internal.h"
#include "present/msg.h"

#include <cctype>

namespace {

constexpr int kDuplicateMessage = 23;
// The text under this id must also end with a backslash, because the run time takes a path for a
// folder only when it ends in one and otherwise reads it as a search pattern.
constexpr int kKitletsFolderString = 7867;
constexpr int kCacheFileString = 7868;

// While plx_stop_host sends its notices, session is still set but started is already 0, so
// plx_get_session answers null although the notices can still go out.
PlxSession* session = nullptr;
bool started = false;

std::string string_of(int32_t id) {
    char text[64] = {};
    text_load_string(text, sizeof text, id, 0);
    return text;
}

// A base folder joined to a string that begins with a backslash, without doubling it.
std::string joined(std::string base, int32_t string_id) {
    while (!base.empty() && base.back() == '\\') base.pop_back();
    return base + string_of(string_id);
}

// Keeps the final backslash: "C:\A\B.EXE" gives "C:\A\", and a name without a backslash gives an
// empty string.
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Compares paths without regard to case, as Windows file names do. The casts matter because
// toupper is undefined for negative char values, which letters outside ASCII can be.
bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

struct Notice {
    PlxSession* session;
    const IID* iid;
};

// Called for each registration met in a folder; those of other interfaces are passed over. The
// registry is asked for an object first, and one is created only if that fails. The answer is S_OK
// even when no object can be had, so one Kitlet's failure does not come back as an error.
HRESULT notify_one(const char*, IPlxDictionary*, DWORD, DWORD, int32_t, IPlxDictionary*, IPlxDictionary* registration,
                   const CLSID* clsid, const IID* iid, void* context) {
    auto* notice = static_cast<Notice*>(context);
    if (!plx_same_id(iid, notice->iid)) return S_OK;
    PlxRegistry* r = notice->session->registry;
    void* object = nullptr;
    if (r->lpVtbl->GetInstance(r, registration, notice->iid, &object) != S_OK &&
        plxrt_create_instance(notice->session, clsid, notice->iid, &object) != S_OK)
        return S_OK;
    // Start and stop objects are both called through IPlxNotify, so Notify must keep the same slot
    // in both interfaces.
    auto* n = static_cast<IPlxNotify*>(object);
    n->lpVtbl->Notify(object);
    plx_release(object);
    return S_OK;
}

} // namespace

std::string plx_folder(int number) {
    char path[PLXRT_PATH_SIZE] = {};
    switch (number) {
    case 1:
        if (!win::GetPlayerFilesFolderA(path, sizeof path)) return {};
        return joined(folder_of(path), kKitletsFolderString);
    case 2:
        // The 1 asks for the shared folder to be made when it is missing, so even a plain query
        // can create it.
        return plxrt_shared_folder(path, sizeof path, 1) == S_OK ? std::string(path) : std::string();
    case 3: {
        Fsp piece = ex_shell_hooks().piece_file ? ex_shell_hooks().piece_file() : nullptr;
        if (!piece || fsp_get_full_path(piece, path, sizeof path) != 0) return {};
        const std::string folder = folder_of(path);
        // An empty folder must not reach joined: the result would begin with a backslash and so
        // name a folder at the root of the current drive.
        return folder.empty() ? std::string() : joined(folder, kKitletsFolderString);
    }
    case 4:
        if (!win::GetWindowsDirectoryA(path, sizeof path)) return {};
        return joined(path, kCacheFileString);
    default: return {};
    }
}

int plx_start_host() {
    const std::string cache = plx_folder(4);
    // An empty cache path is passed as null, which gives a session without a cache file.
    if (HRESULT hr = plxrt_create_session(nullptr, cache.empty() ? nullptr : cache.c_str(), &CLSID_PlxHostServices, 0,
                                          &session)) {
        trace(TraceChannel::plugins, "session not made (%x)", static_cast<unsigned>(hr));
        return 0;
    }
    // Set before the registration pass, so that after a failure further down plx_stop_host still
    // destroys the session.
    started = true;
    if (HRESULT hr = plxrt_begin_registration(session)) {
        trace(TraceChannel::plugins, "registration not begun (%x)", static_cast<unsigned>(hr));
        return 0;
    }
    // The host's own classes go in before the folders. If they cannot be installed no folder is
    // registered, but the pass is still ended below.
    if (plxrt_install_host_callbacks(session, plx_host_entry_points()) == S_OK) {
        for (int folder : {1, 2}) {
            const std::string path = plx_folder(folder);
            if (!path.empty()) plxrt_register_folder(session, path.c_str(), PLXRT_FOLDER_DEPTH);
        }
    }
    if (HRESULT hr = plxrt_end_registration(session)) {
        trace(TraceChannel::plugins, "registration failed (%x)", static_cast<unsigned>(hr));
        return 0;
    }
    trace(TraceChannel::plugins, "host started");
    // Notices wait for the end of the pass, since only then is the class table rebuilt and objects
    // can be created from it.
    plx_notify_kitlets(PLX_FOLDER_PROGRAM | PLX_FOLDER_SHARED, 1);
    if (plxrt_registry_changed(session) == PLX_E_DUPLICATE) msg_show(kDuplicateMessage);
    return 1;
}

void plx_stop_host() {
    if (!started) return;
    started = false;
    plx_notify_kitlets(PLX_FOLDER_PROGRAM | PLX_FOLDER_SHARED, 0);
    plxrt_destroy_session(session);
    session = nullptr;
    trace(TraceChannel::plugins, "host stopped");
}

PlxSession* plx_get_session() { return started ? session : nullptr; }

namespace {

// The folders of a mask in the order piece, shared, program.
template <class F> void each_folder(int32_t mask, F f) {
    // Folder n has bit n - 1: 3 tests 4 (piece), 2 tests 2 (shared) and 1 tests 1 (program).
    // Folders without a path are skipped.
    for (int number : {3, 2, 1})
        if (mask & (1 << (number - 1))) {
            const std::string path = plx_folder(number);
            if (!path.empty()) f(path);
        }
}

} // namespace

HRESULT plx_enum_kitlets(PlxClassProc proc, void* context, int32_t mask) {
    if (!plx_get_session()) return PLX_E_STATE;
    PlxRegistry* r = session->registry;
    each_folder(mask, [&](const std::string& path) {
        r->lpVtbl->EnumFolderClasses(r, path.c_str(), PLXRT_FOLDER_DEPTH, proc, context);
    });
    return S_OK;
}

HRESULT plx_notify_kitlets(int32_t mask, int starting) {
    // Tests session itself, not plx_get_session, which would refuse the stop notices sent by
    // plx_stop_host.
    if (!session) return PLX_E_STATE;
    Notice notice{session, starting ? &IID_IPlxStart : &IID_IPlxStop};
    PlxRegistry* r = session->registry;
    each_folder(mask, [&](const std::string& path) {
        r->lpVtbl->EnumFolderClasses(r, path.c_str(), PLXRT_FOLDER_DEPTH, notify_one, &notice);
    });
    return S_OK;
}

// The path is stored in *folder even when the answer is 0. A piece lying beside the player shares
// folder 1, which plx_start_host has already registered, so it does not count as different.
int plx_piece_folder_differs(std::string* folder) {
    const std::string piece = plx_folder(3);
    if (folder) *folder = piece;
    if (piece.empty()) return 0;
    for (int number : {1, 2})
        if (same_text(piece, plx_folder(number))) return 0;
    return 1;
}

// *registered tells that the piece has a folder of its own, and stays 1 when registering it fails;
// the returned code tells of that.
HRESULT plx_register_piece_folder(int* registered) {
    *registered = 0;
    std::string folder;
    if (!plx_get_session() || !plx_piece_folder_differs(&folder)) return S_OK;
    *registered = 1;
    if (HRESULT hr = plxrt_begin_registration(session)) return hr;
    const HRESULT result = plxrt_register_folder(session, folder.c_str(), PLXRT_FOLDER_DEPTH);
    // Ends the pass whatever the folder's result, so that none is left open.
    plxrt_end_registration(session);
    trace(TraceChannel::plugins, "piece folder registered");
    if (result == S_OK) plx_notify_kitlets(PLX_FOLDER_PIECE, 1);
    return result;
}

// Call it while the piece is still open, since the folder is worked out from the piece's file. The
// stop notices go first because they are found through the registrations that the pass then
// removes.
HRESULT plx_unregister_piece_folder() {
    std::string folder;
    if (!plx_get_session() || !plx_piece_folder_differs(&folder)) return S_OK;
    plx_notify_kitlets(PLX_FOLDER_PIECE, 0);
    if (HRESULT hr = plxrt_begin_registration(session)) return hr;
    plxrt_unregister_folder(session, folder.c_str(), PLXRT_FOLDER_DEPTH);
    const HRESULT hr = plxrt_end_registration(session);
    trace(TraceChannel::plugins, "piece folder unregistered");
    return hr;
}
