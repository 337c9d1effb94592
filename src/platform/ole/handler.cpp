/*
 * Answers for an embedded object without running its server. default_handler_create makes a
 * Handler, Load or InitNew gives it a storage, and GetExtent and Draw then work from the picture
 * that presentation_find reads out of that storage for the aspect asked. presentation_draw plays
 * the picture as a metafile or stretches it as a bitmap, and presentation_write lays out the bytes
 * that presentation_read takes apart. Calls that would need the live object return the reason
 * given at creation or OLE_E_NOTRUNNING. The pictures are cached by aspect, and the cache is
 * dropped whenever the storage is set or handed off.
 */
#include "platform/ole/handler.h"

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/metafile.h"
#include "platform/ole/object.h"
#include "platform/reg/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace win {

namespace {

// After either of these two markers comes a 4-byte format number; another nonzero marker is itself
// the length of bytes to pass over.
constexpr DWORD kStandardFormat = 0xFFFFFFFF;
constexpr DWORD kStandardFormatToo = 0xFFFFFFFE;
// Keeps stream numbers at three digits, which is all that the buffer in stream_name holds.
constexpr int kPresentationStreams = 1000;

// A short read answers S_FALSE, which SUCCEEDED would accept, so callers must compare with S_OK.
HRESULT read_exact(IStream* stream, void* data, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    return FAILED(hr) ? hr : read == size ? S_OK : S_FALSE;
}

// Puts the bytes together low one first, whatever the host's order: 2C 01 00 00 gives 300. The
// value is left alone when the stream ends early.
bool read_u32(IStream* stream, DWORD* value) {
    BYTE b[4];
    if (read_exact(stream, b, 4) != S_OK) return false;
    *value = static_cast<DWORD>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24));
    return true;
}

// Passes over `size` bytes; false when the stream ends before.
bool skip(IStream* stream, DWORD size) {
    ULARGE_INTEGER at{}, end{};
    LARGE_INTEGER none{};
    if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &at)) || FAILED(stream->Seek(none, STREAM_SEEK_END, &end))) return false;
    // The length is checked by hand because a seek beyond the end need not fail. At position 12 of
    // 20, a size of 8 passes and 9 does not. After a refusal the position is left at the end.
    if (end.QuadPart - at.QuadPart < size) return false;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<int64_t>(at.QuadPart + size);
    return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr));
}

// The counterpart of read_u32: 300 is written as 2C 01 00 00.
void put_u32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The name begins with the character of code 2, and the number is padded to three digits: 7 gives
// OlePres007 after it.
std::u16string stream_name(int n) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", n);
    std::u16string name = u"\2OlePres";
    for (const char* p = digits; *p; ++p) name.push_back(static_cast<char16_t>(*p));
    return name;
}

// Uses the task allocator because the strings go out through interfaces whose callers free them
// with CoTaskMemFree. Null when memory runs out.
LPOLESTR task_string(const std::u16string& text) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return out;
}

LPOLESTR copy_of(LPCOLESTR text) { return text ? task_string(text) : nullptr; }

std::u16string wide(const std::string& text) {
    std::u16string out;
    // The cast to unsigned keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The class's registered verbs, in the order of their keys.
std::vector<OLEVERB> registered_verbs(REFCLSID clsid) {
    // The names in the result are task memory that passes to whoever takes the vector; here that
    // is VerbList, which frees them.
    std::vector<OLEVERB> verbs;
    const std::string key = class_key(clsid) + "\\Verb";
    HKEY verb_key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &verb_key) != ERROR_SUCCESS) return verbs;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // Set again on each turn because RegEnumKeyExA overwrites it with the length of the name
        // it found.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(verb_key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string text;
        if (!classes_text(key + "\\" + name, &text)) continue;
        // "name,menu flags,attributes"
        OLEVERB v{};
        v.lVerb = std::atoi(name);
        // "Edit,0,2" gives the name Edit, flags 0 and attributes 2. Without a comma the whole text
        // is the name and both numbers stay 0.
        const size_t comma = text.find(',');
        unsigned flags = 0, attributes = 0;
        if (comma != std::string::npos) std::sscanf(text.c_str() + comma + 1, "%u,%u", &flags, &attributes);
        v.fuFlags = flags;
        v.grfAttribs = attributes;
        v.lpszVerbName = task_string(wide(text.substr(0, comma)));
        verbs.push_back(v);
    }
    RegCloseKey(verb_key);
    return verbs;
}

class VerbList final : public Object<IEnumOLEVERB> {
  public:
    // Takes over the names inside the vector; the destructor frees them.
    explicit VerbList(std::vector<OLEVERB> verbs) : verbs_(std::move(verbs)) {}
    // Each verb handed out carries its own copy of the name, the caller's to free.
    HRESULT Next(ULONG count, OLEVERB* out, ULONG* fetched) override {
        ULONG given = 0;
        // Stops at the count or at the end of the list, whichever comes first; with 2 verbs left,
        // a call for 3 gives 2 and answers S_FALSE.
        for (; given < count && at_ < verbs_.size(); ++given, ++at_) {
            out[given] = verbs_[at_];
            out[given].lpszVerbName = copy_of(verbs_[at_].lpszVerbName);
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // A skip past the end stops at the end: with 3 left, skipping 5 moves by 3 and answers
        // S_FALSE.
        const size_t left = verbs_.size() - at_;
        at_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumOLEVERB** copy) override {
        if (!copy) return E_POINTER;
        std::vector<OLEVERB> verbs = verbs_;
        // Copying the vector copied only the name pointers. Each list frees its names when it
        // goes, so the clone needs its own.
        for (OLEVERB& v : verbs) v.lpszVerbName = copy_of(v.lpszVerbName);
        auto* list = new VerbList(std::move(verbs));
        list->at_ = at_;
        *copy = list;
        return S_OK;
    }

  private:
    ~VerbList() override {
        for (OLEVERB& v : verbs_) CoTaskMemFree(v.lpszVerbName);
    }
    bool offers(REFIID iid) const override { return IsEqualGUID(iid, IID_IEnumOLEVERB); }
    std::vector<OLEVERB> verbs_;
    // Index of the next verb to hand out; a clone starts from the same place.
    size_t at_ = 0;
};

// One object answering for the object, its view, its storage and whether it runs.
class Handler final : public IOleObject, public IViewObject, public IPersistStorage, public IRunnableObject {
  public:
    // `reason` is what DoVerb, Update and Run answer, so the caller learns why the object cannot
    // be activated.
    Handler(REFCLSID clsid, HRESULT reason) : clsid_(clsid), reason_(reason) {}

    // Each base has its own table of functions, so the pointer must be cast to the very interface
    // asked for. IUnknown is answered with the IOleObject base every time, which lets callers
    // compare two IUnknown pointers to see whether they have the same object.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleObject))
            *object = static_cast<IOleObject*>(this);
        else if (IsEqualGUID(iid, IID_IViewObject)) *object = static_cast<IViewObject*>(this);
        else if (IsEqualGUID(iid, IID_IPersistStorage) || IsEqualGUID(iid, IID_IPersist))
            *object = static_cast<IPersistStorage*>(this);
        else if (IsEqualGUID(iid, IID_IRunnableObject)) *object = static_cast<IRunnableObject*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local because refs_ is gone once the object is deleted.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // --- IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override {
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot drop its last reference in between.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override {
        if (!site) return E_POINTER;
        *site = site_;
        if (site_) site_->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return S_OK; }
    HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override {
        if (!moniker) return E_POINTER;
        *moniker = nullptr;
        // The handler stores no moniker; the site is asked for one, and without a site there is
        // nobody to ask.
        return site_ ? site_->GetMoniker(assign, which, moniker) : E_UNEXPECTED;
    }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return OLE_E_NOTRUNNING; }
    HRESULT GetClipboardData(DWORD, IDataObject** data) override {
        if (data) *data = nullptr;
        return OLE_E_NOTRUNNING;
    }
    HRESULT DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) override { return reason_; }
    HRESULT EnumVerbs(IEnumOLEVERB** verbs) override {
        if (!verbs) return E_POINTER;
        *verbs = new VerbList(registered_verbs(clsid_));
        return S_OK;
    }
    HRESULT Update() override { return reason_; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
    // The type name is the default value of the class's key, whatever form was asked for. The
    // string is task memory, the caller's to free.
    HRESULT GetUserType(DWORD, LPOLESTR* type) override {
        if (!type) return E_POINTER;
        std::string name;
        *type = classes_text(class_key(clsid_), &name) ? task_string(wide(name)) : nullptr;
        return *type ? S_OK : REGDB_E_CLASSNOTREG;
    }
    HRESULT SetExtent(DWORD, SIZEL*) override { return OLE_E_NOTRUNNING; }
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
        if (!size) return E_POINTER;
        const Presentation* entry = cached(aspect);
        // Without a stored picture for the aspect there is no size to give, as nothing else here
        // knows the extent.
        if (!entry) return OLE_E_BLANK;
        *size = entry->extent;
        return S_OK;
    }
    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
        if (!sink || !connection) return E_INVALIDARG;
        sink->AddRef();
        // The connection number is the sink's place plus one: the first sink gets 1, which leaves
        // 0 as a number that is never valid.
        sinks_.push_back(sink);
        *connection = static_cast<DWORD>(sinks_.size());
        return S_OK;
    }
    HRESULT Unadvise(DWORD connection) override {
        if (connection == 0 || connection > sinks_.size() || !sinks_[connection - 1]) return OLE_E_NOCONNECTION;
        sinks_[connection - 1]->Release();
        // The slot is emptied, not erased, so the other numbers stay good: after Unadvise(1),
        // connection 2 is still at index 1. A second Unadvise of the same number finds null and is
        // refused.
        sinks_[connection - 1] = nullptr;
        return S_OK;
    }
    HRESULT EnumAdvise(IEnumSTATDATA** advises) override {
        if (advises) *advises = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return OLE_E_NOTRUNNING; }

    // --- IViewObject
    HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw, const RECTL* bounds, const RECTL*,
                 BOOL (*)(uintptr_t), uintptr_t) override {
        if (!draw || !bounds) return E_INVALIDARG;
        // Only the aspect selects the picture; the target device and the window bounds play no
        // part.
        const Presentation* entry = cached(aspect);
        return entry && presentation_draw(draw, *entry, *bounds) ? S_OK : OLE_E_BLANK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) override {
        if (colors) *colors = nullptr;
        return S_FALSE;
    }
    HRESULT Freeze(DWORD, LONG, void*, DWORD* freeze) override {
        if (freeze) *freeze = 0;
        return E_NOTIMPL;
    }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    // Holds one view sink at a time. A new one replaces it, and null removes it.
    HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
        if (sink) sink->AddRef();
        if (view_sink_) view_sink_->Release();
        view_sink_ = sink;
        view_aspects_ = aspects;
        view_flags_ = flags;
        return S_OK;
    }
    HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
        if (aspects) *aspects = view_aspects_;
        if (flags) *flags = view_flags_;
        if (sink) {
            *sink = view_sink_;
            if (view_sink_) view_sink_->AddRef();
        }
        return S_OK;
    }

    // --- IPersistStorage
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = clsid_;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT InitNew(IStorage* storage) override { return keep(storage); }
    HRESULT Load(IStorage* storage) override { return keep(storage); }
    // The storage it was loaded from is copied whole: every stream and its cached pictures.
    HRESULT Save(IStorage* to, BOOL same_as_load) override {
        if (!to) return E_INVALIDARG;
        // The data is already in this storage, and nothing in the handler alters it, so there is
        // nothing to write.
        if (same_as_load || to == storage_) return S_OK;
        return storage_ ? storage_->CopyTo(0, nullptr, nullptr, to) : E_UNEXPECTED;
    }
    // Null means that the storage in use stays, together with its cached pictures.
    HRESULT SaveCompleted(IStorage* storage) override { return storage ? keep(storage) : S_OK; }
    // Until keep is given a storage again, aspects are looked up without one, so Draw and
    // GetExtent answer OLE_E_BLANK and Save to another storage fails.
    HRESULT HandsOffStorage() override {
        if (storage_) storage_->Release();
        storage_ = nullptr;
        cache_.clear();
        return S_OK;
    }

    // --- IRunnableObject
    HRESULT GetRunningClass(CLSID* clsid) override { return GetClassID(clsid); }
    HRESULT Run(IBindCtx*) override { return reason_; }
    BOOL IsRunning() override { return FALSE; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

  private:
    // Private, so a handler ends through Release and cannot be deleted or put on the stack from
    // outside.
    ~Handler() {
        for (IAdviseSink* sink : sinks_)
            if (sink) sink->Release();
        if (view_sink_) view_sink_->Release();
        if (site_) site_->Release();
        if (storage_) storage_->Release();
    }
    // References the new storage before releasing the old one, since SaveCompleted may pass the
    // one already held. The cache goes because its pictures came from the previous storage.
    HRESULT keep(IStorage* storage) {
        if (!storage) return E_INVALIDARG;
        storage->AddRef();
        if (storage_) storage_->Release();
        storage_ = storage;
        cache_.clear();
        return S_OK;
    }
    // The entry of the aspect, read from the storage when first asked for; null when none.
    const Presentation* cached(DWORD aspect) {
        // Misses are remembered as well, so an aspect without a picture does not search the
        // streams again at each Draw. The pointer returned leads into cache_ and holds until
        // another aspect is added or the cache is cleared.
        for (const Cached& c : cache_)
            if (c.aspect == aspect) return c.found ? &c.entry : nullptr;
        Cached c;
        c.aspect = aspect;
        c.found = storage_ && presentation_find(storage_, aspect, &c.entry);
        cache_.push_back(std::move(c));
        return cache_.back().found ? &cache_.back().entry : nullptr;
    }
    struct Cached {
        DWORD aspect = 0;
        bool found = false;
        Presentation entry;
    };

    CLSID clsid_;
    HRESULT reason_;
    // Starts at 1, the creator's reference, which default_handler_create gives back.
    ULONG refs_ = 1;
    IStorage* storage_ = nullptr;
    IOleClientSite* site_ = nullptr;
    // Indexed by connection number less one; null where a sink was taken off.
    std::vector<IAdviseSink*> sinks_;
    IAdviseSink* view_sink_ = nullptr;
    DWORD view_aspects_ = 0;
    DWORD view_flags_ = 0;
    std::vector<Cached> cache_;
};

} // namespace

// Reads one presentation stream from its current position: marker and format, target device, seven
// numbers, then the picture's bytes. On false, `out` may be partly filled, so callers must not use
// it.
bool presentation_read(IStream* stream, Presentation* out) {
    DWORD marker = 0;
    if (!read_u32(stream, &marker)) return false;
    // Stays 0 when no standard format is named; presentation_find then passes the stream over.
    out->format = 0;
    if (marker == kStandardFormat || marker == kStandardFormatToo) {
        if (!read_u32(stream, &out->format)) return false;
    } else if (marker != 0 && !skip(stream, marker)) {
        return false;
    }
    DWORD device = 0;
    // The device length counts its own four bytes: 4 means no device, and 20 means 16 more bytes
    // to pass over. Less than 4 would make the subtraction wrap.
    if (!read_u32(stream, &device) || device < 4 || !skip(stream, device - 4)) return false;
    DWORD index = 0, reserved = 0, width = 0, height = 0, size = 0;
    if (!read_u32(stream, &out->aspect) || !read_u32(stream, &index) || !read_u32(stream, &out->advise) ||
        !read_u32(stream, &reserved) || !read_u32(stream, &width) || !read_u32(stream, &height) ||
        !read_u32(stream, &size))
        return false;
    out->index = static_cast<LONG>(index);
    out->extent = SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)};
    // The size is checked against what the stream holds before anything is allocated.
    ULARGE_INTEGER at{}, end{};
    LARGE_INTEGER none{};
    if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &at)) || FAILED(stream->Seek(none, STREAM_SEEK_END, &end)) ||
        end.QuadPart - at.QuadPart < size)
        return false;
    // Finding the end moved the position, so it goes back to the first byte of the picture.
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<int64_t>(at.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    out->data.resize(size);
    return size == 0 || read_exact(stream, out->data.data(), size) == S_OK;
}

// Builds the whole stream in memory and writes it in one call: ten 4-byte numbers, 40 bytes, and
// then the picture's data. The order must match presentation_read.
HRESULT presentation_write(IStorage* storage, LPCOLESTR name, const Presentation& entry) {
    if (!storage || !name) return E_INVALIDARG;
    std::vector<BYTE> bytes;
    put_u32(bytes, kStandardFormat);
    put_u32(bytes, entry.format);
    put_u32(bytes, 4);  // no target device
    put_u32(bytes, entry.aspect);
    put_u32(bytes, static_cast<DWORD>(entry.index));
    put_u32(bytes, entry.advise);
    put_u32(bytes, 0);
    put_u32(bytes, static_cast<DWORD>(entry.extent.cx));
    put_u32(bytes, static_cast<DWORD>(entry.extent.cy));
    put_u32(bytes, static_cast<DWORD>(entry.data.size()));
    bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    IStream* stream = nullptr;
    // STGM_CREATE replaces a stream of the same name, so an older, longer picture leaves no bytes
    // behind.
    HRESULT hr = storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Release();
    // A write can succeed and still store fewer bytes; that is reported as a full medium.
    return FAILED(hr) ? hr : written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

bool presentation_find(IStorage* storage, DWORD aspect, Presentation* out) {
    for (int n = 0; n < kPresentationStreams; ++n) {
        IStream* stream = nullptr;
        // The streams are taken to be numbered without gaps, so the first that does not open ends
        // the search: with 000 and 002 present, 002 is not reached.
        if (FAILED(storage->OpenStream(stream_name(n).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
            return false;
        Presentation entry;
        const bool read = presentation_read(stream, &entry);
        stream->Release();
        // A stream that is damaged, of another aspect or of a format that presentation_draw cannot
        // show is passed over, and the search goes on with the next number.
        if (read && entry.aspect == aspect && (entry.format == CF_METAFILEPICT || entry.format == CF_DIB)) {
            *out = std::move(entry);
            return true;
        }
    }
    return false;
}

bool presentation_draw(HDC dc, const Presentation& entry, const RECTL& bounds) {
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (entry.format == CF_METAFILEPICT) {
        HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(entry.data.size()), entry.data.data());
        if (!metafile) return false;
        // The mapping set here and whatever the metafile's records change are undone by RestoreDC,
        // so the caller's DC comes back as it was.
        const int saved = SaveDC(dc);
        // The mode must come before the viewport extent, which fixed-scale modes ignore. This one
        // scales each axis by itself, so the picture fills the bounds even when their proportions
        // differ.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetViewportOrgEx(dc, bounds.left, bounds.top, nullptr);
        SetViewportExtEx(dc, width, height, nullptr);
        const BOOL played = PlayMetaFile(dc, metafile);
        RestoreDC(dc, saved);
        DeleteMetaFile(metafile);
        return played != FALSE;
    }
    if (entry.format != CF_DIB) return false;
    gdi::DibHeader h;
    if (!gdi::dib_parse(entry.data.data(), entry.data.size(), DIB_RGB_COLORS, nullptr, &h)) return false;
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    // Run-length data has no fixed row size, so the header must state its length, and 0 is refused
    // below. Other bitmaps need stride times height: 24-bit rows of 10 pixels take 32 bytes with
    // padding, so 5 rows need 160.
    const size_t needed = rle ? h.size_image : gdi::dib_stride(h.width, h.bpp) * static_cast<size_t>(h.height);
    // The pixels must fit in what follows the header: 200 bytes with a 40-byte header leave 160,
    // just enough for the bitmap above.
    if (needed > entry.data.size() - h.header_bytes || (rle && needed == 0)) return false;
    // The bitmap's header is read from aligned memory.
    std::vector<uint32_t> aligned((entry.data.size() + 3) / 4, 0);
    // The word count was rounded up so that the copy fits: 201 bytes get 51 words, which is 204
    // bytes.
    std::memcpy(aligned.data(), entry.data.data(), entry.data.size());
    const auto* info = reinterpret_cast<const BITMAPINFO*>(aligned.data());
    const BYTE* bits = reinterpret_cast<const BYTE*>(aligned.data()) + h.header_bytes;
    return StretchDIBits(dc, bounds.left, bounds.top, width, height, 0, 0, h.width, h.height, bits, info,
                         DIB_RGB_COLORS, SRCCOPY) != 0;
}

HRESULT default_handler_create(REFCLSID clsid, HRESULT reason, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    auto* handler = new Handler(clsid, reason);
    void* answered = nullptr;
    const HRESULT hr = static_cast<IOleObject*>(handler)->QueryInterface(iid, &answered);
    // Drops the reference from construction. When QueryInterface succeeded, the caller's own keeps
    // the handler alive; when it failed, this deletes it and `object` receives null.
    static_cast<IOleObject*>(handler)->Release();
    *object = answered;
    return hr;
}

} // namespace win
