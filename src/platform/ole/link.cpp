/*
 * Implements a linked OLE object whose source is a whole file on disk, together with the reading
 * and writing of the storage stream that records that source. link_object_create wraps a default
 * handler in a Link, which answers from the handler until BindToSource has loaded the file's
 * object, and from then on sends verbs, extents and content drawing to that object. InitNew or
 * Load supplies the storage that link and handler both hold, and a later change of source or
 * update option rewrites the link stream there at once. Update joins the two sides: it binds,
 * stores a picture of the source in the storage and has the handler load it again, so that the
 * link still draws once unbound.
 */
#include "platform/ole/link.h"

#include "platform/bytes.h"
#include "platform/kernel/file.h"
#include "platform/kernel/memory.h"
#include "platform/ole/handler.h"

#include <cstring>
#include <vector>

namespace win {

namespace {

// Written at the head of the stream; link_stream_read takes the field but does not compare it, so
// streams with another version are read too.
constexpr DWORD kVersion = 0x02000001;
// The bit that marks the stream as a link's: link_stream_read refuses a stream without it.
constexpr DWORD kLinkFlag = 1;
constexpr CLSID kFileMonikerClass = {0x00000303, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr OLECHAR kStreamName[] = u"\1Ole";
// Source paths are at most this long.
constexpr DWORD kPathLimit = 260;

// Low byte first whatever the host's order: 0xDEAD goes out as AD DE. The reader's get_le16 undoes
// it.
void put16(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
// Low byte first, as in put16: kVersion, 0x02000001, goes out as 01 00 00 02.
void put32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// The id goes out as it lies in memory, with no reordering of its fields; link_stream_read copies
// it back the same way, so the two must change together.
void put_id(std::vector<BYTE>& out, const CLSID& id) {
    const auto* p = reinterpret_cast<const BYTE*>(&id);
    out.insert(out.end(), p, p + sizeof id);
}

// Reads little-endian fields of bytes, every one checked against what is left.
struct Fields {
    // p and left move together: whoever advances p by hand must take the same amount off left,
    // after checking that it is there.
    const BYTE* p;
    size_t left;
    bool take(void* out, size_t n) {
        // Tested before anything moves, so a failed take leaves p and left as they were, and left,
        // being unsigned, cannot wrap below zero.
        if (left < n) return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool u16(WORD* v) {
        BYTE b[2];
        if (!take(b, sizeof b)) return false;
        *v = get_le16(b);
        return true;
    }
    bool u32(DWORD* v) {
        BYTE b[4];
        if (!take(b, sizeof b)) return false;
        *v = get_le32(b);
        return true;
    }
};

// A file moniker's path: the wide one when there is one, else the narrow one.
bool read_file_moniker(Fields& in, std::string* path) {
    WORD anti = 0, end_server = 0, version = 0;
    DWORD length = 0;
    // The length counts the closing NUL. Zero is refused here because length - 1 below would wrap
    // round; the bound by in.left comes before the string is built straight from the buffer.
    if (!in.u16(&anti) || !in.u32(&length) || length == 0 || length > kPathLimit || in.left < length) return false;
    // Drops the NUL that the length counts: a length of 9 gives 8 characters. The later copy
    // through c_str() also ends the path at a NUL found earlier in the text.
    std::string narrow(reinterpret_cast<const char*>(in.p), length - 1);
    in.p += length;
    in.left -= length;
    BYTE reserved[20];
    DWORD wide_size = 0;
    if (!in.u16(&end_server) || !in.u16(&version) || !in.take(reserved, sizeof reserved) || !in.u32(&wide_size))
        return false;
    *path = narrow.c_str();
    // A size of zero means no wide path follows, which is what link_stream_write produces; the
    // narrow path then has to be non-empty.
    if (wide_size == 0) return !path->empty();
    DWORD bytes = 0;
    WORD key = 0;
    // wide_size covers the 4-byte count, the 2-byte key and the characters: 8 characters give
    // bytes = 16 and wide_size = 22. The test for less than 6 comes first so that wide_size - 6
    // cannot wrap, and an odd count is refused because the loop reads two bytes at a time.
    if (wide_size < 6 || !in.u32(&bytes) || !in.u16(&key) || bytes != wide_size - 6 || bytes % 2 ||
        bytes > 2 * kPathLimit || in.left < bytes)
        return false;
    path->clear();
    for (DWORD i = 0; i < bytes; i += 2) {
        // Joins two bytes, low one first: 41 00 gives 0x0041, kept as 'A'. A character of 0x100 or
        // more has no place in the narrow path and becomes '?', so such a path no longer names its
        // file.
        const OLECHAR c = static_cast<OLECHAR>(in.p[i] | (in.p[i + 1] << 8));
        path->push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    in.p += bytes;
    in.left -= bytes;
    return !path->empty();
}

// Each byte becomes the character of the same value. The cast to unsigned char matters where char
// is signed: byte 0xE9 must give 0x00E9, not 0xFFE9.
std::u16string wide_of(const std::string& text) {
    std::u16string out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}
// The reverse of wide_of for characters below 0x100; others turn into '?'. Null text gives an
// empty string, which SetSourceDisplayName relies on to refuse a null name.
std::string narrow_of(LPCOLESTR text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x100 ? static_cast<char>(*text) : '?');
    return out;
}
// The copy includes the closing NUL and belongs to the caller, who frees it with CoTaskMemFree;
// null when memory runs out.
LPOLESTR task_copy(const std::u16string& text) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return out;
}

// The compound file at the path, opened in memory (read and written there, never on
// disk); null when it cannot be read or is no compound file.
IStorage* open_source(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const DWORD size = GetFileSize(file, nullptr);
    // An empty file, or one whose size cannot be had, gets no block and so ends in the null return
    // below, after the file has been closed.
    HGLOBAL block = size && size != INVALID_FILE_SIZE ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
    DWORD read = 0;
    // A short read counts as failure, so the storage is not opened over a block whose tail was
    // never filled.
    const bool whole = block && ReadFile(file, GlobalLock(block), size, &read, nullptr) && read == size;
    if (block) GlobalUnlock(block);
    CloseHandle(file);
    if (!whole) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    ILockBytes* bytes = nullptr;
    // TRUE hands the block to the lock bytes, which free it on their last release. Only when this
    // call fails is the block still ours to free.
    if (FAILED(CreateILockBytesOnHGlobal(block, TRUE, &bytes))) {
        GlobalFree(block);
        return nullptr;
    }
    IStorage* storage = nullptr;
    StgOpenStorageOnILockBytes(bytes, nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                               &storage);
    // The opened storage holds its own reference to the lock bytes. If opening failed, this is the
    // last one and frees the block, and storage is still null.
    bytes->Release();
    return storage;
}

// The iid must be the one of T, because the void pointer is cast without a check. The result
// carries a reference that the caller releases; a null object gives null.
template <class T> T* query(IUnknown* object, REFIID iid) {
    void* found = nullptr;
    return object && SUCCEEDED(object->QueryInterface(iid, &found)) ? static_cast<T*>(found) : nullptr;
}

// The link: the default handler of its class while unbound, the source's object while
// bound.
class Link final : public IOleObject, public IOleLink, public IViewObject, public IPersistStorage, public IRunnableObject {
  public:
    // Takes over the caller's reference to the handler without adding one. view_ and persist_ are
    // null when the handler lacks those interfaces, so whole() must be asked before the link is
    // used: the methods call through them unchecked.
    Link(REFCLSID clsid, IOleObject* handler)
        : handler_(handler), view_(query<IViewObject>(handler, IID_IViewObject)),
          persist_(query<IPersistStorage>(handler, IID_IPersistStorage)) {
        link_.clsid = clsid;
    }

    // The casts choose one base each, since five bases all derive from IUnknown. IUnknown is
    // answered through IOleObject each time, which keeps the pointer the same, as COM's identity
    // rule demands.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleObject))
            *object = static_cast<IOleObject*>(this);
        else if (IsEqualGUID(iid, IID_IOleLink)) *object = static_cast<IOleLink*>(this);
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
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // --- IOleObject: the handler's answers while unbound
    HRESULT SetClientSite(IOleClientSite* site) override { return handler_->SetClientSite(site); }
    HRESULT GetClientSite(IOleClientSite** site) override { return handler_->GetClientSite(site); }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Closing only lets go of the source, whatever save option is passed. The link stays usable
    // and binds again at the next verb, Run or Update.
    HRESULT Close(DWORD) override { return UnbindSource(); }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return S_OK; }
    HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override {
        return handler_->GetMoniker(assign, which, moniker);
    }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject** data) override {
        if (data) *data = nullptr;
        return E_NOTIMPL;
    }
    // A verb runs on the source, which is bound for it; in place activation is the
    // source's container's, not this one's, so the source gets no site.
    HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite*, LONG index, HWND parent, const RECT* rect) override {
        // A link already bound passes straight through; otherwise a source that cannot be loaded
        // ends the verb with BindToSource's error.
        if (HRESULT hr = BindToSource(0, nullptr); FAILED(hr)) return hr;
        return source_->DoVerb(verb, message, nullptr, index, parent, rect);
    }
    HRESULT EnumVerbs(IEnumOLEVERB** verbs) override { return (source_ ? source_ : handler_)->EnumVerbs(verbs); }
    HRESULT Update() override { return Update(nullptr); }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
    HRESULT GetUserType(DWORD form, LPOLESTR* type) override { return handler_->GetUserType(form, type); }
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
        return source_ ? source_->SetExtent(aspect, size) : OLE_E_NOTRUNNING;
    }
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
        return (source_ ? source_ : handler_)->GetExtent(aspect, size);
    }
    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override { return handler_->Advise(sink, connection); }
    HRESULT Unadvise(DWORD connection) override { return handler_->Unadvise(connection); }
    HRESULT EnumAdvise(IEnumSTATDATA** advises) override { return handler_->EnumAdvise(advises); }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = OLEMISC_ISLINKOBJECT;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // --- IOleLink
    HRESULT SetUpdateOptions(DWORD options) override {
        if (options != OLEUPDATE_ALWAYS && options != OLEUPDATE_ONCALL) return E_INVALIDARG;
        link_.update_option = options;
        // Without a storage the option is held in link_ alone. With one, the whole stream is
        // written again, so a moniker of another kind must have been kept in other_moniker to
        // survive this.
        return storage_ ? link_stream_write(storage_, link_) : S_OK;
    }
    HRESULT GetUpdateOptions(DWORD* options) override {
        if (!options) return E_POINTER;
        *options = link_.update_option;
        return S_OK;
    }
    // Only a file moniker names a source here: the whole of a file.
    HRESULT SetSourceMoniker(IMoniker* moniker, REFCLSID) override {
        // A null moniker clears the source; the stream is then written with an absolute moniker of
        // length 0.
        if (!moniker) return set_source({});
        DWORD kind = 0;
        LPOLESTR name = nullptr;
        if (FAILED(moniker->IsSystemMoniker(&kind)) || kind != MKSYS_FILEMONIKER) return MK_E_SYNTAX;
        if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return E_FAIL;
        const std::string path = narrow_of(name);
        CoTaskMemFree(name);
        return set_source(path);
    }
    HRESULT GetSourceMoniker(IMoniker** moniker) override {
        if (!moniker) return E_POINTER;
        *moniker = nullptr;
        if (link_.source.empty()) return MK_E_UNAVAILABLE;
        return CreateFileMoniker(wide_of(link_.source).c_str(), moniker);
    }
    HRESULT SetSourceDisplayName(LPCOLESTR name) override {
        const std::string path = narrow_of(name);
        // The longest path let in has 259 characters: with its NUL that makes 260, the most
        // read_file_moniker accepts when the stream is read back.
        return path.empty() || path.size() >= kPathLimit ? E_INVALIDARG : set_source(path);
    }
    HRESULT GetSourceDisplayName(LPOLESTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (link_.source.empty()) return MK_E_UNAVAILABLE;
        *name = task_copy(wide_of(link_.source));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // The source file is read and its object loaded through the server of its class.
    HRESULT BindToSource(DWORD, IBindCtx*) override {
        // The object already loaded is kept, so later changes to the file are not seen until
        // UnbindSource has run and the link binds again.
        if (source_) return S_OK;
        if (link_.source.empty()) return MK_E_UNAVAILABLE;
        IStorage* storage = open_source(link_.source);
        if (!storage) return MK_E_NOOBJECT;
        CLSID clsid{};
        HRESULT hr = ReadClassStg(storage, &clsid);
        void* made = nullptr;
        // The class comes from the source file, not from the link. When ReadClassStg failed
        // nothing is made, made stays null, and the null passes through query to the failure
        // branch.
        if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, &made);
        auto* object = static_cast<IOleObject*>(made);
        auto* persist = query<IPersistStorage>(object, IID_IPersistStorage);
        if (SUCCEEDED(hr)) hr = persist ? persist->Load(storage) : E_NOINTERFACE;
        if (persist) persist->Release();
        // Our reference goes whether or not Load succeeded; a loaded object that still needs the
        // storage holds its own, as IPersistStorage requires.
        storage->Release();
        if (FAILED(hr)) {
            if (object) object->Release();
            return OLE_E_CANT_BINDTOSOURCE;
        }
        // Takes over the reference from CoCreateInstance; UnbindSource gives it back. From here on
        // GetClassID answers the source's class, and the next write of the stream records it.
        source_ = object;
        link_.clsid = clsid;
        return S_OK;
    }
    HRESULT BindIfRunning() override { return source_ ? S_OK : S_FALSE; }
    HRESULT GetBoundSource(IUnknown** source) override {
        if (!source) return E_POINTER;
        *source = source_;
        if (!source_) return E_FAIL;
        // The caller gets a reference of its own, so the object outlives an UnbindSource for as
        // long as the caller holds it.
        source_->AddRef();
        return S_OK;
    }
    HRESULT UnbindSource() override {
        if (source_) {
            // Closed without saving: the object was loaded from a copy of the file in memory, and
            // the file itself is not written.
            source_->Close(OLECLOSE_NOSAVE);
            source_->Release();
        }
        source_ = nullptr;
        return S_OK;
    }
    // Binds, and caches a picture of the source's content in the link's storage (the
    // handler reads it from there), telling the view's sink.
    HRESULT Update(IBindCtx* context) override {
        if (HRESULT hr = BindToSource(0, context); FAILED(hr)) return hr;
        Presentation fresh;
        fresh.format = CF_DIB;
        // Needs a storage to put the picture in, so Update fails before InitNew or Load and after
        // HandsOffStorage. The source stays bound even then.
        if (!storage_ || !content_presentation(source_, &fresh)) return E_FAIL;
        // The first name in stream order, so presentation_find comes to this picture before any
        // other content entry in the storage.
        HRESULT hr = presentation_write(storage_, u"\2OlePres000", fresh);
        // Without loading again the handler would not have been told of the new stream. This must
        // come before the sink is called, since a sink may draw at once.
        if (SUCCEEDED(hr)) hr = persist_->Load(storage_);
        IAdviseSink* sink = nullptr;
        // The sink is the one SetAdvise registered with the handler's view; GetAdvise returns it
        // with a reference, released after the call.
        if (SUCCEEDED(hr) && SUCCEEDED(view_->GetAdvise(nullptr, nullptr, &sink)) && sink) {
            sink->OnViewChange(DVASPECT_CONTENT, -1);
            sink->Release();
        }
        return hr;
    }

    // --- IViewObject: the source while bound, else the cached presentation
    HRESULT Draw(DWORD aspect, LONG index, void* info, DVTARGETDEVICE* device, HDC target, HDC draw,
                 const RECTL* bounds, const RECTL* window, BOOL (*keep_going)(uintptr_t), uintptr_t data) override {
        // Only the content aspect is asked of the source. bounds is tested because it is read on
        // the next line; without it, or when OleDraw fails, the handler's cached presentation is
        // drawn.
        if (source_ && aspect == DVASPECT_CONTENT && bounds) {
            const RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
            if (SUCCEEDED(OleDraw(source_, aspect, draw, &r))) return S_OK;
        }
        return view_->Draw(aspect, index, info, device, target, draw, bounds, window, keep_going, data);
    }
    HRESULT GetColorSet(DWORD aspect, LONG index, void* info, DVTARGETDEVICE* device, HDC target,
                        LOGPALETTE** colors) override {
        return view_->GetColorSet(aspect, index, info, device, target, colors);
    }
    HRESULT Freeze(DWORD aspect, LONG index, void* info, DWORD* freeze) override {
        return view_->Freeze(aspect, index, info, freeze);
    }
    HRESULT Unfreeze(DWORD freeze) override { return view_->Unfreeze(freeze); }
    HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
        return view_->SetAdvise(aspects, flags, sink);
    }
    HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
        return view_->GetAdvise(aspects, flags, sink);
    }

    // --- IPersistStorage: the handler keeps the storage and saves a copy of it; a new
    // source, update option or presentation is written into it at once
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = link_.clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // The handler's call is an argument and so runs first; keep then adopts the storage only if
    // the handler accepted it.
    HRESULT InitNew(IStorage* storage) override { return keep(storage, persist_->InitNew(storage)); }
    HRESULT Load(IStorage* storage) override {
        // Read into a local because link_stream_read may change its output before it fails; a
        // damaged stream thus leaves link_ untouched.
        LinkStream read;
        if (!storage || !link_stream_read(storage, &read)) return STG_E_INVALIDHEADER;
        // link_stream_read does not fill in the class, so the one the link already has is carried
        // over before link_ is replaced.
        read.clsid = link_.clsid;
        link_ = read;
        return keep(storage, persist_->Load(storage));
    }
    HRESULT Save(IStorage* to, BOOL same_as_load) override { return persist_->Save(to, same_as_load); }
    HRESULT SaveCompleted(IStorage* storage) override {
        // A null storage means the link goes on with the one it has; another one takes its place.
        // This is also how a storage returns after HandsOffStorage.
        return storage ? keep(storage, persist_->SaveCompleted(storage)) : persist_->SaveCompleted(storage);
    }
    HRESULT HandsOffStorage() override {
        // Link and handler each hold a reference and both must let go, or the container could not
        // replace the storage. Until SaveCompleted brings one, setters change only link_.
        if (storage_) storage_->Release();
        storage_ = nullptr;
        return persist_->HandsOffStorage();
    }

    // --- IRunnableObject: running while bound
    HRESULT GetRunningClass(CLSID* clsid) override { return GetClassID(clsid); }
    HRESULT Run(IBindCtx* context) override { return BindToSource(0, context); }
    BOOL IsRunning() override { return source_ != nullptr; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

    // True when the handler offers all the interfaces the link forwards to; link_object_create
    // asks it once, before handing the link out.
    bool whole() const { return handler_ && view_ && persist_; }

  private:
    // Private, so that Release is the way a link ends. It also runs for a link that failed
    // whole(), hence the null tests.
    ~Link() {
        UnbindSource();
        if (storage_) storage_->Release();
        if (persist_) persist_->Release();
        if (view_) view_->Release();
        if (handler_) handler_->Release();
    }
    HRESULT keep(IStorage* storage, HRESULT hr) {
        if (FAILED(hr)) return hr;
        // The new reference is added before the old one is released: given the storage it already
        // holds, the link would otherwise risk destroying it in between.
        storage->AddRef();
        if (storage_) storage_->Release();
        storage_ = storage;
        return hr;
    }
    // A new source unbinds the old one; the link's own storage learns it at once.
    HRESULT set_source(const std::string& path) {
        UnbindSource();
        link_.source = path;
        // Cleared because link_stream_write falls back to it when the source is empty; a link
        // whose source was just removed would otherwise be saved with its former moniker.
        link_.other_moniker.clear();
        return storage_ ? link_stream_write(storage_, link_) : S_OK;
    }

    ULONG refs_ = 1;
    // These three pointers are references to one handler, each released on its own in the
    // destructor.
    IOleObject* handler_;
    IViewObject* view_;
    IPersistStorage* persist_;
    // Null before InitNew or Load and after HandsOffStorage; otherwise a reference of the link's
    // own.
    IStorage* storage_ = nullptr;
    // Null while unbound, and the single test for being bound that IsRunning, BindIfRunning and
    // the forwarding methods use.
    IOleObject* source_ = nullptr;
    LinkStream link_;
};

} // namespace

// Gets update option and source from the stream, stopping after the absolute moniker; what
// follows, the class included, is not read. When it returns false, out may already be partly
// changed.
bool link_stream_read(IStorage* storage, LinkStream* out) {
    IStream* stream = nullptr;
    if (!storage || FAILED(storage->OpenStream(kStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return false;
    STATSTG stat{};
    std::vector<BYTE> bytes;
    ULONG read = 0;
    // A stream above 4096 bytes is not read at all: read stays 0, and the first field taken below
    // fails. A failed Stat or Read ends the same way.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart <= 4096) {
        bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
        if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) read = 0;
    }
    stream->Release();
    // Bounded by the bytes really read, not by the size that Stat gave.
    Fields in{bytes.data(), read};
    DWORD version = 0, flags = 0, options = 0, reserved = 0, reserved_moniker = 0, relative = 0, absolute = 0;
    if (!in.u32(&version) || !in.u32(&flags) || !(flags & kLinkFlag) || !in.u32(&options) || !in.u32(&reserved) ||
        !in.u32(&reserved_moniker) || reserved_moniker > in.left)
        return false;
    // The moniker is skipped unread. Its length was checked just above: with 10 bytes left, a
    // length of 12 has already returned false.
    in.p += reserved_moniker;
    in.left -= reserved_moniker;
    if (!in.u32(&relative) || relative > in.left) return false;
    in.p += relative;
    in.left -= relative;
    // Any value other than OLEUPDATE_ONCALL counts as automatic update, so link_ holds one of the
    // two options that SetUpdateOptions accepts.
    out->update_option = options == OLEUPDATE_ONCALL ? OLEUPDATE_ONCALL : OLEUPDATE_ALWAYS;
    out->source.clear();
    if (!in.u32(&absolute) || absolute > in.left) return false;
    out->other_moniker.clear();
    if (absolute) {
        // A view of its own, limited to the moniker's length, so that wrong sizes inside it cannot
        // reach into the fields behind it.
        Fields moniker{in.p, absolute};
        CLSID kind{};
        if (!moniker.take(&kind, sizeof kind)) return false;
        // A moniker of another class is kept byte for byte, its class id included, since in.p
        // still stands at its start. The source stays empty, so binding answers MK_E_UNAVAILABLE.
        if (!IsEqualGUID(kind, kFileMonikerClass)) out->other_moniker.assign(in.p, in.p + absolute);
        else if (!read_file_moniker(moniker, &out->source)) return false;
    }
    return true;
}

// Builds the whole stream in memory and replaces the old one. A path of 260 characters or more is
// refused before the storage is touched.
HRESULT link_stream_write(IStorage* storage, const LinkStream& link) {
    if (!storage || link.source.size() >= kPathLimit) return E_INVALIDARG;
    // With no path the kept moniker goes back as it was read, so a link this code cannot follow is
    // not lost by a rewrite.
    std::vector<BYTE> moniker = link.source.empty() ? link.other_moniker : std::vector<BYTE>{};
    if (!link.source.empty()) {
        put_id(moniker, kFileMonikerClass);
        put16(moniker, 0);
        // Counts the NUL pushed after the text, as read_file_moniker expects: an 8-character path
        // is written with length 9, and its whole moniker takes 59 bytes.
        put32(moniker, static_cast<DWORD>(link.source.size() + 1));
        moniker.insert(moniker.end(), link.source.begin(), link.source.end());
        moniker.push_back(0);
        // read_file_moniker takes these two words and the 20 bytes after them without looking at
        // their values; they must still be there for it to find the wide size.
        put16(moniker, 0xFFFF);
        put16(moniker, 0xDEAD);
        moniker.insert(moniker.end(), 20, 0);
        // A wide size of zero: just the narrow path is stored, and the reader settles for it.
        put32(moniker, 0);
    }
    std::vector<BYTE> bytes;
    put32(bytes, kVersion);
    put32(bytes, kLinkFlag);
    put32(bytes, link.update_option);
    put32(bytes, 0);
    put32(bytes, 0);  // no reserved moniker
    put32(bytes, 0);  // no relative moniker
    put32(bytes, static_cast<DWORD>(moniker.size()));
    bytes.insert(bytes.end(), moniker.begin(), moniker.end());
    // From here on link_stream_read takes nothing back. With no moniker at all the stream comes to
    // 80 bytes: 28 up to here and 52 after.
    put32(bytes, 0xFFFFFFFF);
    put_id(bytes, link.clsid);
    put32(bytes, 0);
    put32(bytes, 0);
    bytes.insert(bytes.end(), 3 * 8, 0);
    IStream* stream = nullptr;
    // STGM_CREATE replaces a stream of that name, so a shorter link leaves no tail of a longer one
    // behind.
    HRESULT hr = storage->CreateStream(kStreamName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Release();
    // A write that succeeds but stores fewer bytes than asked is reported as a full medium.
    return FAILED(hr) ? hr : written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT link_object_create(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    void* handler = nullptr;
    // The reason given is what the handler answers for its missing server: here, that the source
    // cannot be bound.
    if (HRESULT hr = default_handler_create(clsid, OLE_E_CANT_BINDTOSOURCE, IID_IOleObject, &handler); FAILED(hr))
        return hr;
    auto* link = new Link(clsid, static_cast<IOleObject*>(handler));
    // QueryInterface adds the caller's reference to the one the link was born with, and the
    // Release below drops the first, leaving one. When whole() or the query fails, that Release
    // deletes the link and the handler with it.
    HRESULT hr = link->whole() ? static_cast<IOleObject*>(link)->QueryInterface(iid, object) : E_NOINTERFACE;
    static_cast<IOleObject*>(link)->Release();
    return hr;
}

} // namespace win
