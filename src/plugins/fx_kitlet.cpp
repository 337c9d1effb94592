// Transition Kitlets: found through their registrations ("actorType" 2, named by
// "symbolString"), sorted by name, and run step by step against the clock with the
// options of the icon handed over as a stream.
#include "plugins/fx_kitlet.h"

#include "base/trace.h"
#include "platform/platform.h"
#include "plugins/plx_host.h"
#include "plugins/plx_internal.h"
#include "plugins/plxrt_internal.h"
#include "present/msg.h"
#include "present/scr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the transition classes in the list kitlets and runs one of them by its 1-based position.
// fx_init_kitlets and fx_rescan_kitlets enumerate registrations through list_one, which appends
// entries; sort_list then restores the order that the binary search in fx_find_kitlet depends on.
// The hooks table offers lookup and running to the transition code, and find_hook also reports
// names it cannot find. fx_run_kitlet hands the options over as a stream and drives the transition
// object through Begin, Step and End. An index holds only until the list next changes.
constexpr int kMissingMessage = 24;
constexpr int kDuplicateMessage = 23;
constexpr size_t kNameSize = 32;
// Without a smoothness, a transition Kitlet draws a step every 20 ms.
constexpr int32_t kFrameMs = 20;

struct Entry {
    std::string name;  // at most 31 characters
    CLSID clsid;
    bool shared;       // not from a piece's own folder
};

// Between calls this is sorted by compare and holds no two equal names; whoever appends must call
// sort_list afterwards.
std::vector<Entry> kitlets;
std::vector<std::string> missing;

namespace {
void reset_process_state() {
    kitlets.clear();
    missing.clear();
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Compares byte by byte in lower case, and a name that begins another sorts before it: "Fade"
// equals "fade" and precedes "Fade In". Sorting and lookup must share this order.
int compare(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The casts keep bytes above 127 from reaching tolower as negative numbers, for which it
        // is undefined.
        const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Sorted by name; of two equal names the later stays only when it is the piece's own.
void sort_list() {
    // The sort is stable, so equal names stay in the order they were listed and "later" below
    // means listed later.
    std::stable_sort(kitlets.begin(), kitlets.end(), [](const Entry& a, const Entry& b) { return compare(a.name, b.name) < 0; });
    std::vector<Entry> kept;
    for (Entry& e : kitlets) {
        if (!kept.empty() && compare(kept.back().name, e.name) == 0) {
            if (!e.shared) kept.back() = std::move(e);
            continue;
        }
        kept.push_back(std::move(e));
    }
    kitlets.swap(kept);
}

// The result of Get is not looked at: v starts as the fallback and keeps it when Get writes
// nothing.
int32_t value_of(IPlxDictionary* d, const char* key, int32_t fallback) {
    int32_t v = fallback;
    d->lpVtbl->Get(d, PLX_INT32, &v, sizeof v, key);
    return v;
}

struct Listing {
    bool shared;
};

// Answers S_OK on every path, so a registration of another type or without a text name is simply
// passed over.
HRESULT list_one(const char*, IPlxDictionary*, DWORD, DWORD, int32_t, IPlxDictionary*, IPlxDictionary* reg,
                 const CLSID* clsid, const IID*, void* context) {
    if (value_of(reg, PLX_KEY_ACTOR_TYPE, 0) != PLX_ACTOR_TRANSITION) return S_OK;
    char name[kNameSize] = {};
    uint32_t size = 0;
    int32_t type = 0;
    if (reg->lpVtbl->TypeOf(reg, PLX_KEY_SYMBOL_STRING, &type, &size) != S_OK || type != PLX_TEXT) return S_OK;
    // One zero byte more than the stored size ends the text even if Get copies no terminator.
    std::vector<char> text(size + 1, 0);
    reg->lpVtbl->Get(reg, PLX_TEXT, text.data(), size, PLX_KEY_SYMBOL_STRING);
    // At most 31 characters are copied into the zeroed array, so its last byte remains the
    // terminator.
    std::strncpy(name, text.data(), kNameSize - 1);
    kitlets.push_back(Entry{name, *clsid, static_cast<Listing*>(context)->shared});
    return S_OK;
}

// A null or empty name returns before the report, since fx_report_missing measures the name it is
// given.
int32_t find_hook(const char* name) {
    const int32_t k = fx_find_kitlet(name);
    if (k || !name || !*name) return k;
    // The transition of a change of pieces is reported by its display name when it has one.
    const FxCurrent* current = fx_current();
    const bool shown_name = current && current->display_name[0] && std::strncmp(name, current->name, kNameSize) == 0;
    fx_report_missing(shown_name ? current->display_name : name);
    return k;
}

const FxPluginHooks hooks = {find_hook, fx_run_kitlet};

// A movable copy of the transition options: the icon's item kind + 2, or without an icon
// those of the transition set for a run without one; null when there are none.
win::HGLOBAL options_block(NodeId icon, int32_t kind, uint16_t* length) {
    *length = 0;
    const uint8_t* bytes = nullptr;
    const uint16_t tag = static_cast<uint16_t>(kind + 2);
    if (icon) {
        // The tag has 16 bits, so a kind that would wrap is refused: 65533 gives tag 65535, while
        // 65534 would give 0.
        if (kind < 0 || kind + 2 > 0xFFFF) return nullptr;
        bytes = nd_group_item_find(icon, tag, length);
    } else if (const FxCurrent* current = fx_current(); current && current->options.size() <= 0xFFFF) {
        bytes = current->options.data();
        *length = static_cast<uint16_t>(current->options.size());
    }
    if (!bytes) return nullptr;
    // Options of length 0 get no block, and the transition then runs with a null stream.
    win::HGLOBAL block = *length ? win::GlobalAlloc(win::GHND, *length) : nullptr;
    if (block) {
        std::memcpy(win::GlobalLock(block), bytes, *length);
        win::GlobalUnlock(block);
    }
    // The item is given back once its bytes are copied. The options of the current transition stay
    // with their vector and need no release.
    if (icon) nd_group_item_release(icon, tag, 0, bytes);
    return block;
}

// A read-only stream of the transition options (options_block), or null.
void* options_stream(NodeId icon, int32_t kind) {
    uint16_t length = 0;
    win::HGLOBAL block = options_block(icon, kind, &length);
    if (!block) return nullptr;
    void* stream = nullptr;
    void* source = nullptr;
    if (plxrt_create_instance(plx_get_session(), &CLSID_PlxStream, &IID_IPlxStreamSource, &source) != S_OK) {
        win::GlobalFree(block);
        return nullptr;
    }
    auto* s = static_cast<IPlxStreamSource*>(source);
    // Mode 0 allows reading only, with capacity and data end both at the length. Once Open
    // succeeds the block belongs to the stream object; until then it must be freed here.
    if (s->lpVtbl->Open(source, length, 0, reinterpret_cast<HGLOBAL>(block), length) == S_OK)
        static_cast<IPlxUnknown*>(source)->lpVtbl->QueryInterface(source, &IID_IPlxStream, &stream);
    else win::GlobalFree(block);
    // The stream interface holds its own reference, so the object outlives the release of source.
    plx_release(source);
    return stream;
}

} // namespace

int fx_init_kitlets() {
    kitlets.clear();
    missing.clear();
    // The hooks are set before the session is tested, so without a session lookups still work and
    // find an empty list.
    fx_set_plugin_hooks(&hooks);
    if (!plx_get_session()) return 1;
    Listing listing{true};
    plx_enum_kitlets(list_one, &listing, PLX_FOLDER_PROGRAM | PLX_FOLDER_SHARED);
    sort_list();
    trace(TraceChannel::plugins, "%zu transition kitlets", kitlets.size());
    return 1;
}

void fx_term() {
    fx_set_plugin_hooks(nullptr);
    kitlets.clear();
    kitlets.shrink_to_fit();
    missing.clear();
    missing.shrink_to_fit();
}

int32_t fx_find_kitlet(const char* name) {
    if (!name) return 0;
    // The key is cut to 31 characters as the listed names are, so a longer name still meets its
    // entry.
    std::string key(name, strnlen(name, kNameSize - 1));
    auto it = std::lower_bound(kitlets.begin(), kitlets.end(), key,
                               [](const Entry& e, const std::string& k) { return compare(e.name, k) < 0; });
    // lower_bound gives the first entry not below the key, which may be another name. With
    // "Blinds" and "Wipe" listed, "wipe" gives 2, while "Fade" lands on "Wipe", differs and gives
    // 0.
    return it != kitlets.end() && compare(it->name, key) == 0 ? static_cast<int32_t>(it - kitlets.begin() + 1) : 0;
}

int32_t fx_kitlet_count() { return static_cast<int32_t>(kitlets.size()); }

void fx_report_missing(const char* name) {
    // The name must not be null. The test below is exact, so "Wipe" and "wipe" are reported
    // separately.
    const std::string text(name, strnlen(name, 64));
    for (const std::string& m : missing)
        if (m == text) return;
    // Noted before the message is shown, so a second report during the message would stay silent.
    missing.push_back(text);
    msg_show(kMissingMessage, text.c_str());
}

void fx_rescan_kitlets() {
    int registered = 0;
    if (!plx_get_session() || plx_register_piece_folder(&registered) != S_OK || !registered) return;
    // list_one only appends, so a larger size is enough to tell that the order must be restored.
    const size_t before = kitlets.size();
    Listing listing{false};
    plx_enum_kitlets(list_one, &listing, PLX_FOLDER_PIECE);
    if (plxrt_registry_changed(plx_get_session()) == PLX_E_DUPLICATE) msg_show(kDuplicateMessage);
    if (kitlets.size() > before) sort_list();
}

void fx_on_world_close() {
    missing.clear();
    if (!plx_get_session()) return;
    // The piece's own transitions leave with its folder.
    std::erase_if(kitlets, [](const Entry& e) { return !e.shared; });
    plx_unregister_piece_folder();
}

// Gives 1 only when the transition itself reports done; a refused index, a failed Begin or an
// interrupted wait gives 0. The options in given must not be null.
int fx_run_kitlet(win::HDC target, win::HDC source, const win::RECT* rect, int32_t k, NodeId icon, int32_t kind,
                  const TransitionOptions* given) {
    PlxSession* session = plx_get_session();
    if (!session || k < 1 || k > fx_kitlet_count() || !rect) return 0;
    const Entry& entry = kitlets[static_cast<size_t>(k) - 1];
    void* object = nullptr;
    if (plxrt_create_instance(session, &entry.clsid, &IID_IPlxTransition, &object) != S_OK) {
        trace(TraceChannel::plugins, "transition %s cannot be made", entry.name.c_str());
        return 0;
    }
    auto* transition = static_cast<IPlxTransition*>(object);
    // Step takes no time argument, so elapsed reaches the transition only through the pointer
    // passed to Begin. This record must therefore stay in place until End.
    PlxTransitionOptions options{given->smoothness, given->duration, given->set, 0, 0};
    void* stream = options_stream(icon, kind);
    const PlxTarget from = plx_target(3, source, nullptr);
    const PlxTarget to = plx_target(1, target, scr_get_window());
    const PlxRect r{rect->top, rect->left, rect->bottom, rect->right};
    int result = 0;
    if (transition->lpVtbl->Begin(object, &from, &to, &r, static_cast<IPlxStream*>(stream), &options) == S_OK) {
        trace(TraceChannel::plugins, "transition %s runs", entry.name.c_str());
        // Steps follow the clock: the smoothness gives their number over the duration.
        const uint32_t start = win::GetTickCount();
        // With smoothness 0, a duration of 1000 ms gives 50 steps, and one of 10 ms still gives 1.
        const int32_t last = options.smoothness > 0 ? options.smoothness : std::max(options.duration / kFrameMs, 1);
        int32_t done = 0;
        for (int32_t step = 1; step <= last && !done; ++step) {
            if (!fx_wait_frame(start, options.duration, last, step)) break;
            // The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10
            // is 32 ms. A late step is held to the duration.
            options.elapsed = std::min<int32_t>(static_cast<int32_t>(win::GetTickCount() - start), options.duration);
            // The last step is told the full duration even when the clock is slightly short of it,
            // so it can draw the final picture.
            if (step == last) options.elapsed = options.duration;
            if (transition->lpVtbl->Step(object, &done) != S_OK) break;
        }
        result = done ? 1 : 0;
        // End sees the time really taken, which may be below the duration after a break or above
        // it.
        options.elapsed = static_cast<int32_t>(win::GetTickCount() - start);
        transition->lpVtbl->End(object);
    }
    if (stream) plx_release(stream);
    plx_release(object);
    return result;
}
