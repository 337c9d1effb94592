// Item, file and composite monikers: names of objects that a container hands its servers.
// They give their display names, compose and compare; they do not bind, as no object here
// is found by its name.
#include "platform/ole/ole.h"
#include "platform/ole/object.h"

#include <cstring>
#include <string>

namespace win {

namespace {

// Builds the shared IMoniker answers on two things each kind supplies: its number from
// IsSystemMoniker and its text from display_name. IsEqual, Hash and GetDisplayName need nothing
// else. Calls that would bind, store or parse fail, with their interface out pointers set to null.
class Moniker : public Object<IMoniker> {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        if (clsid) *clsid = CLSID{};
        return E_NOTIMPL;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** object) override { return unbindable(object); }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** object) override { return unbindable(object); }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        if (!reduced) return E_POINTER;
        *reduced = this;
        AddRef();
        return MK_S_REDUCED_TO_SELF;
    }
    // No kind has a composition of its own, so a caller that refuses a generic composite gets
    // MK_E_NEEDGENERIC. With a null `right` the result is this moniker with one more reference.
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** composite) override {
        if (!composite) return E_POINTER;
        *composite = nullptr;
        if (only_if_not_generic) return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, right, composite);
    }
    // Success comes with a null enumerator, so callers must test the pointer and not only the
    // result.
    HRESULT Enum(BOOL, IEnumMoniker** monikers) override {
        if (monikers) *monikers = nullptr;
        return S_OK;
    }
    // Monikers are equal when they are of one kind with one display name.
    HRESULT IsEqual(IMoniker* other) override {
        if (!other) return E_INVALIDARG;
        // Zero is none of the kinds here, so a moniker that reports no kind never compares equal.
        DWORD mine = 0, theirs = 0;
        IsSystemMoniker(&mine);
        other->IsSystemMoniker(&theirs);
        LPOLESTR name = nullptr;
        // Kind matters as well as text: a composite of file "a.doc" and item "!b" reads "a.doc!b",
        // yet differs from a file moniker of that path (1 against 2). Two composites compare by
        // joined text alone, however their parts are nested.
        if (mine != theirs || FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || !name) return S_FALSE;
        const bool same = display_name() == std::u16string(name);
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash) return E_POINTER;
        DWORD h = 0;
        // Equal monikers hash alike because equality requires the same text. The kind is not mixed
        // in, and long names wrap modulo 2^32. "AB" gives 65, then 65 * 33 + 66 = 2211.
        for (char16_t c : display_name()) h = h * 33 + c;
        *hash = h;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    HRESULT Inverse(IMoniker** inverse) override {
        if (inverse) *inverse = nullptr;
        return MK_E_NOINVERSE;
    }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** prefix) override {
        if (prefix) *prefix = nullptr;
        return MK_E_NOPREFIX;
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** path) override {
        if (path) *path = nullptr;
        return MK_E_NOTBINDABLE;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_POINTER;
        const std::u16string text = display_name();
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!*name) return E_OUTOFMEMORY;
        // The copy includes the closing zero: "!Obj" takes 5 characters, 10 bytes. The caller
        // frees it with CoTaskMemFree.
        std::memcpy(*name, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* eaten, IMoniker** out) override {
        if (eaten) *eaten = 0;
        if (out) *out = nullptr;
        return MK_E_SYNTAX;
    }

    virtual std::u16string display_name() const = 0;

protected:
    // IPersistStream does not derive from IPersist here, but GetClassID follows the IUnknown
    // methods in both, so one pointer serves either interface. That order must stay.
    bool offers(REFIID iid) const override {
        return IsEqualGUID(iid, IID_IPersist) || IsEqualGUID(iid, IID_IPersistStream) || IsEqualGUID(iid, IID_IMoniker);
    }

private:
    static HRESULT unbindable(void** object) {
        if (object) *object = nullptr;
        return MK_E_NOOBJECT;
    }
};

// An item or a file moniker: its kind and its display name.
class SimpleMoniker final : public Moniker {
public:
    SimpleMoniker(DWORD kind, std::u16string text) : kind_(kind), text_(std::move(text)) {}
    HRESULT IsSystemMoniker(DWORD* kind) override {
        if (kind) *kind = kind_;
        return S_OK;
    }
    std::u16string display_name() const override { return text_; }

private:
    DWORD kind_;
    std::u16string text_;
};

class CompositeMoniker final : public Moniker {
public:
    // Takes its own reference to each part; the caller still releases those it passed in. Neither
    // part may be null, which CreateGenericComposite ensures.
    CompositeMoniker(IMoniker* left, IMoniker* right) : parts_{left, right} {
        for (IMoniker* m : parts_) m->AddRef();
    }
    ~CompositeMoniker() override {
        for (IMoniker* m : parts_) m->Release();
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        if (kind) *kind = MKSYS_GENERICCOMPOSITE;
        return S_OK;
    }
    // A nested composite answers with its own joined text, so the whole reads left to right. A
    // part that gives no name adds nothing.
    std::u16string display_name() const override {
        std::u16string out;
        for (IMoniker* m : parts_) {
            LPOLESTR name = nullptr;
            if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name)) && name) out += name;
            CoTaskMemFree(name);
        }
        return out;
    }

private:
    IMoniker* parts_[2];
};

std::u16string text_of(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }

} // namespace

// Either text may be null and then counts as empty: "!" and "Obj" give "!Obj", a null delimiter
// gives "Obj".
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out) {
    if (!out) return E_POINTER;
    *out = new SimpleMoniker(MKSYS_ITEMMONIKER, text_of(delimiter) + text_of(item));
    return S_OK;
}

HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path || !*path) return E_INVALIDARG;
    *out = new SimpleMoniker(MKSYS_FILEMONIKER, path);
    return S_OK;
}

HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!left && !right) return E_INVALIDARG;
    // A single part needs no wrapper. The added reference lets the caller release the result the
    // same way in both cases.
    if (!left || !right) {
        *out = left ? left : right;
        (*out)->AddRef();
        return S_OK;
    }
    *out = new CompositeMoniker(left, right);
    return S_OK;
}

HRESULT MkParseDisplayName(IBindCtx*, LPCOLESTR, ULONG* eaten, IMoniker** out) {
    if (eaten) *eaten = 0;
    if (out) *out = nullptr;
    return MK_E_SYNTAX;
}

} // namespace win
