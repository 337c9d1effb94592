/*
 * Keeps a compound file as a tree of nodes in memory, read from and written to a byte array, which
 * may lie on global memory. Opening builds a shared Docfile, and the storage and stream objects
 * hold it together with a plain pointer to their node. Changes go straight into the shared tree
 * and are seen by other objects on the same node. They reach the byte array when the root storage
 * is committed, so a caller must commit the root before releasing it. Nodes that leave the tree
 * are parked in the Docfile, which keeps the pointers of open objects valid.
 */
#include "platform/ole/storage.h"
#include "platform/ole/object.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace win {

namespace {

// Accepts 1 to 31 characters without the four reserved ones. The length test runs while a
// character is still present at n, so a 31-character name ends in time and a 32-character one
// fails at n = 31.
bool valid_name(LPCOLESTR name) {
    if (!name || !*name) return false;
    size_t n = 0;
    for (; name[n]; ++n)
        if (n >= 31 || name[n] == u'\\' || name[n] == u'/' || name[n] == u':' || name[n] == u'!') return false;
    return true;
}

// The copy includes the terminating zero and belongs to the caller, who frees it with
// CoTaskMemFree. Null means that memory ran out.
LPOLESTR task_copy(const std::u16string& text) {
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return copy;
}

// Shared by streams, storages and the element list. Unless flag is STATFLAG_NONAME, the caller
// receives a name to free; callers here that need no name pass that flag and so have nothing to
// release.
HRESULT fill_stat(const StorageNode& node, DWORD mode, DWORD flag, STATSTG* stat) {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    if (flag != STATFLAG_NONAME) {
        stat->pwcsName = task_copy(node.name);
        if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    }
    stat->type = node.storage ? STGTY_STORAGE : STGTY_STREAM;
    // A storage reports size 0, since only streams carry data.
    stat->cbSize.QuadPart = node.storage ? 0 : node.data.size();
    stat->mtime = node.modified;
    stat->ctime = node.created;
    stat->grfMode = mode;
    stat->clsid = node.clsid;
    stat->grfStateBits = node.state_bits;
    return S_OK;
}

// --- byte arrays on global memory ---------------------------------------------------------

// The byte arrays made here, told apart from those of outside code without asking the
// objects (which need not be C++ objects).
std::set<const ILockBytes*>& own_arrays() {
    static std::set<const ILockBytes*> set;
    return set;
}

// A byte array over a movable global block, locked only while bytes are copied. The logical size
// is kept apart from the size of the block, which may be larger.
class HGlobalBytes final : public Object<ILockBytes> {
  public:
    HGlobalBytes(HGLOBAL block, bool owned, size_t size) : block_(block), owned_(owned), size_(size) {
        // Registered for its whole life, so that GetHGlobalFromILockBytes can recognise it; the
        // destructor takes it out again.
        own_arrays().insert(this);
    }
    HGLOBAL block() const { return block_; }

    HRESULT ReadAt(ULARGE_INTEGER offset, void* data, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!data && size) return STG_E_INVALIDPOINTER;
        // Reading at or past the end succeeds with 0 bytes. The test also keeps the subtraction on
        // the next line from wrapping below zero.
        if (offset.QuadPart >= size_) return S_OK;
        const size_t n = std::min<size_t>(size, size_ - static_cast<size_t>(offset.QuadPart));
        const auto* p = static_cast<const BYTE*>(GlobalLock(block_));
        if (!p) return STG_E_INVALIDHANDLE;
        std::memcpy(data, p + offset.QuadPart, n);
        GlobalUnlock(block_);
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* data, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!data && size) return STG_E_INVALIDPOINTER;
        // A write past the end first grows the array. With size 10, writing 4 bytes at offset 8
        // sets the size to 12 before anything is copied.
        if (offset.QuadPart + size > size_) {
            ULARGE_INTEGER grown;
            grown.QuadPart = offset.QuadPart + size;
            if (HRESULT hr = SetSize(grown); FAILED(hr)) return hr;
        }
        if (size) {
            auto* p = static_cast<BYTE*>(GlobalLock(block_));
            if (!p) return STG_E_INVALIDHANDLE;
            std::memcpy(p + offset.QuadPart, data, size);
            GlobalUnlock(block_);
        }
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (size.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
        const size_t n = static_cast<size_t>(size.QuadPart);
        // The block is reallocated only when it is too small; shrinking changes just the logical
        // size. Growing may answer a new handle, so block_ must be replaced, and a handle obtained
        // earlier through block() may no longer be the current one.
        if (n > GlobalSize(block_)) {
            HGLOBAL grown = GlobalReAlloc(block_, n, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (!grown) return STG_E_MEDIUMFULL;
            block_ = grown;
        }
        size_ = n;
        return S_OK;
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }

  private:
    ~HGlobalBytes() override {
        own_arrays().erase(this);
        // A block that is not owned stays with whoever supplied it.
        if (owned_) GlobalFree(block_);
    }
    bool offers(REFIID iid) const override { return IsEqualGUID(iid, IID_ILockBytes); }

    HGLOBAL block_;
    bool owned_;
    size_t size_;
};

// --- the shared tree ------------------------------------------------------------------------

// One compound file open on a byte array: its tree, and the elements that left it while
// objects still held them.
struct Docfile {
    // Holds a reference taken in open_docfile and given back by the destructor, also when opening
    // fails halfway.
    ILockBytes* bytes = nullptr;
    bool writable = false;
    DWORD mode = 0;
    std::unique_ptr<StorageNode> root;
    // Nothing is removed from here before the Docfile itself goes, because streams and storages
    // keep plain pointers to these nodes.
    std::vector<std::unique_ptr<StorageNode>> detached;

    ~Docfile() {
        if (bytes) bytes->Release();
    }

    // Reads the whole byte array and builds a new tree beside the old one. The root is replaced
    // only after parsing succeeds, so a failed Revert leaves the current tree as it was.
    HRESULT load() {
        STATSTG stat;
        if (HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
        if (stat.cbSize.QuadPart > 0x7FFFFFFF) return STG_E_DOCFILECORRUPT;
        std::vector<BYTE> file(static_cast<size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        ULARGE_INTEGER at{};
        if (HRESULT hr = bytes->ReadAt(at, file.data(), static_cast<ULONG>(file.size()), &read); FAILED(hr)) return hr;
        auto tree = std::make_unique<StorageNode>();
        if (HRESULT hr = storage_file_read(file.data(), read, tree.get()); FAILED(hr)) return hr;
        // Objects opened before a Revert still point into the old tree, so it is parked instead of
        // destroyed.
        if (root) detached.push_back(std::move(root));
        root = std::move(tree);
        return S_OK;
    }

    // Writes the complete tree anew each time. The array is set to the exact length first, so that
    // no tail of a longer earlier file remains behind the new one.
    HRESULT save() {
        const std::vector<BYTE> file = storage_file_write(*root);
        ULARGE_INTEGER size;
        size.QuadPart = file.size();
        if (HRESULT hr = bytes->SetSize(size); FAILED(hr)) return hr;
        ULONG written = 0;
        ULARGE_INTEGER at{};
        if (HRESULT hr = bytes->WriteAt(at, file.data(), static_cast<ULONG>(file.size()), &written); FAILED(hr))
            return hr;
        return bytes->Flush();
    }

    // Takes an element out of its storage; objects open on it keep it.
    void detach(StorageNode* parent, StorageNode* element) {
        auto& list = parent->children;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == element; });
        // An element that is no longer in this storage is left alone. This happens when a stream
        // is moved onto its own name: the copy has already detached the old node.
        if (it == list.end()) return;
        // Ownership moves to the parked list before the emptied slot is erased; erasing first
        // would destroy the node under its open objects. The children of a storage go along with
        // it.
        detached.push_back(std::move(*it));
        list.erase(it);
    }
};

// An open view of one stream node, with its own position and access mode. Data is read and written
// directly in the node, so other streams open on it see changes at once.
class Stream final : public Object<IStream> {
  public:
    Stream(std::shared_ptr<Docfile> file, StorageNode* node, DWORD mode) : file_(std::move(file)), node_(node), mode_(mode) {}

    HRESULT Read(void* data, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!data && size) return STG_E_INVALIDPOINTER;
        const auto& bytes = node_->data;
        // The position may lie past the end, after a Seek or after another stream shortened the
        // data. That case must give 0, as the unsigned subtraction would otherwise wrap.
        const size_t n = position_ >= bytes.size() ? 0 : std::min<size_t>(size, bytes.size() - position_);
        if (n) std::memcpy(data, bytes.data() + position_, n);
        position_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!writable()) return STG_E_ACCESSDENIED;
        if (!data && size) return STG_E_INVALIDPOINTER;
        auto& bytes = node_->data;
        // Writing beyond the end extends the data, and the gap is filled with zeros. With 4 bytes
        // and position 10, writing 3 bytes makes 13, of which bytes 4 to 9 are zero.
        if (position_ + size > bytes.size()) bytes.resize(position_ + size);
        if (size) std::memcpy(bytes.data() + position_, data, size);
        position_ += size;
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(node_->data.size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        const int64_t to = base + move.QuadPart;
        // The target may lie past the end of the data, and seeking there does not lengthen it. A
        // refused move leaves the position unchanged.
        if (to < 0 || to > 0x7FFFFFFF) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<size_t>(to);
        if (position) position->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (!writable()) return STG_E_ACCESSDENIED;
        if (size.QuadPart > 0x7FFFFFFF) return STG_E_INVALIDFUNCTION;
        node_->data.resize(static_cast<size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (!to) return STG_E_INVALIDPOINTER;
        const auto& bytes = node_->data;
        // The request is cut to what remains in 64 bits, so a huge size simply means the rest of
        // the stream. With 100 bytes and position 40, a larger request gives 60.
        const size_t n = position_ >= bytes.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(size.QuadPart, bytes.size() - position_));
        ULONG done = 0;
        HRESULT hr = n ? to->Write(bytes.data() + position_, static_cast<ULONG>(n), &done) : S_OK;
        position_ += n;
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = done;
        return hr;
    }
    // There is nothing to do here: writes are already in the shared tree, and the root storage's
    // Commit saves them.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return fill_stat(*node_, mode_, flag, stat); }
    HRESULT Clone(IStream** copy) override {
        if (!copy) return STG_E_INVALIDPOINTER;
        // The clone shares the node and the file but starts with a copy of the position, after
        // which the two move independently.
        auto* c = new Stream(file_, node_, mode_);
        c->position_ = position_;
        *copy = c;
        return S_OK;
    }

  private:
    bool offers(REFIID iid) const override {
        return IsEqualGUID(iid, IID_IStream) || IsEqualGUID(iid, IID_ISequentialStream);
    }
    // Both the file and this stream must have been opened for writing. The low two bits of the
    // mode hold the access: read 0, write 1, read and write 2.
    bool writable() const { return file_->writable && (mode_ & 3) != STGM_READ; }

    std::shared_ptr<Docfile> file_;
    StorageNode* node_;
    DWORD mode_;
    size_t position_ = 0;
};

// A snapshot of a storage's elements, taken by EnumElements; elements added or removed later do
// not show. The two vectors run in parallel, with the names held apart from the records.
class ElementList final : public Object<IEnumSTATSTG> {
  public:
    ElementList(std::vector<STATSTG> stats, std::vector<std::u16string> names)
        : stats_(std::move(stats)), names_(std::move(names)) {}

    HRESULT Next(ULONG count, STATSTG* elements, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!elements) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        for (; n < count && next_ < stats_.size(); ++n, ++next_) {
            elements[n] = stats_[next_];
            // The stored record has no name, so each fetch makes a fresh copy that the caller
            // frees. Sharing one pointer would have it freed twice after a Reset or Clone.
            elements[n].pwcsName = task_copy(names_[next_]);
        }
        if (fetched) *fetched = n;
        // S_FALSE means fewer than asked for. With three elements, Next(2) answers S_OK, and a
        // second Next(2) fetches one and answers S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = stats_.size() - next_;
        next_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumSTATSTG** copy) override {
        if (!copy) return STG_E_INVALIDPOINTER;
        auto* c = new ElementList(stats_, names_);
        c->next_ = next_;
        *copy = c;
        return S_OK;
    }

  private:
    bool offers(REFIID iid) const override { return IsEqualGUID(iid, IID_IEnumSTATSTG); }

    std::vector<STATSTG> stats_;
    std::vector<std::u16string> names_;
    size_t next_ = 0;
};

// The list ends with a null pointer, and a null list excludes nothing.
bool excluded(SNB names, const std::u16string& name) {
    for (; names && *names; ++names)
        if (storage_name_compare(*names, name) == 0) return true;
    return false;
}

// An open view of one storage node. Elements are looked up, added and removed in the shared tree,
// and new objects receive the same Docfile, which therefore outlives this storage if a child is
// still open.
class Storage final : public Object<IStorage> {
  public:
    Storage(std::shared_ptr<Docfile> file, StorageNode* node, bool root)
        : file_(std::move(file)), node_(node), root_(root) {}

    HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        StorageNode* made = nullptr;
        if (HRESULT hr = create(name, mode, false, &made); FAILED(hr)) return hr;
        *stream = new Stream(file_, made, mode);
        return S_OK;
    }
    HRESULT OpenStream(LPCOLESTR name, void*, DWORD mode, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (!valid_name(name)) return STG_E_INVALIDNAME;
        StorageNode* found = node().find(name);
        // A storage of that name counts as not found, just as OpenStorage refuses a stream.
        if (!found || found->storage) return STG_E_FILENOTFOUND;
        *stream = new Stream(file_, found, mode);
        return S_OK;
    }
    HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        StorageNode* made = nullptr;
        if (HRESULT hr = create(name, mode, true, &made); FAILED(hr)) return hr;
        *storage = new Storage(file_, made, false);
        return S_OK;
    }
    HRESULT OpenStorage(LPCOLESTR name, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (!valid_name(name)) return STG_E_INVALIDNAME;
        StorageNode* found = node().find(name);
        if (!found || !found->storage) return STG_E_FILENOTFOUND;
        *storage = new Storage(file_, found, false);
        return S_OK;
    }
    // Copies every element (but those excluded) into the other storage, merging storages
    // of the same name and replacing streams; the class and state bits go too.
    HRESULT CopyTo(DWORD exclude_count, const IID* exclude_ids, SNB exclude_names, IStorage* to) override {
        if (!to || (exclude_count && !exclude_ids)) return STG_E_INVALIDPOINTER;
        bool storages = true, streams = true;
        for (DWORD i = 0; i < exclude_count; ++i) {
            // An excluded interface leaves out that whole kind of element; other identifiers have
            // no effect.
            if (IsEqualGUID(exclude_ids[i], IID_IStorage)) storages = false;
            if (IsEqualGUID(exclude_ids[i], IID_IStream)) streams = false;
        }
        return copy_contents(node(), storages, streams, exclude_names, to);
    }
    HRESULT MoveElementTo(LPCOLESTR name, IStorage* to, LPCOLESTR new_name, DWORD flags) override {
        if (!to) return STG_E_INVALIDPOINTER;
        if (!valid_name(name) || !valid_name(new_name)) return STG_E_INVALIDNAME;
        if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
        StorageNode* found = node().find(name);
        if (!found) return STG_E_FILENOTFOUND;
        if (flags == STGMOVE_MOVE && !file_->writable) return STG_E_ACCESSDENIED;
        // The copy comes first, so a failed move leaves the source in place. The element is
        // detached only after it has arrived in full.
        if (HRESULT hr = copy_element(*found, new_name, to); FAILED(hr)) return hr;
        if (flags == STGMOVE_MOVE) file_->detach(&node(), found);
        return S_OK;
    }
    HRESULT Commit(DWORD) override {
        // A substorage has nothing to save by itself, since its changes are already in the shared
        // tree. The root's Commit writes them all.
        if (!root_ || !file_->writable) return S_OK;
        return file_->save();
    }
    HRESULT Revert() override {
        if (!root_) return S_OK;
        if (HRESULT hr = file_->load(); FAILED(hr)) return hr;
        // The node behind the old pointer is now parked, so the root must follow the new tree.
        // Substorages and streams opened earlier stay on the old one and have to be opened again
        // to see the restored contents.
        node_ = file_->root.get();
        return S_OK;
    }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements) override {
        if (!elements) return STG_E_INVALIDPOINTER;
        std::vector<STATSTG> stats;
        std::vector<std::u16string> names;
        for (const auto& child : node().children) {
            STATSTG s;
            // Without a name this call allocates nothing and cannot fail, as the target is not
            // null.
            fill_stat(*child, 0, STATFLAG_NONAME, &s);
            stats.push_back(s);
            names.push_back(child->name);
        }
        *elements = new ElementList(std::move(stats), std::move(names));
        return S_OK;
    }
    HRESULT DestroyElement(LPCOLESTR name) override {
        if (!valid_name(name)) return STG_E_INVALIDNAME;
        if (!file_->writable) return STG_E_ACCESSDENIED;
        StorageNode* found = node().find(name);
        if (!found) return STG_E_FILENOTFOUND;
        file_->detach(&node(), found);
        return S_OK;
    }
    HRESULT RenameElement(LPCOLESTR old_name, LPCOLESTR new_name) override {
        if (!valid_name(old_name) || !valid_name(new_name)) return STG_E_INVALIDNAME;
        if (!file_->writable) return STG_E_ACCESSDENIED;
        StorageNode* found = node().find(old_name);
        if (!found) return STG_E_FILENOTFOUND;
        StorageNode* clash = node().find(new_name);
        // A new name that finds the element itself is no clash, so such a rename goes through.
        if (clash && clash != found) return STG_E_FILEALREADYEXISTS;
        found->name = new_name;
        return S_OK;
    }
    HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* created, const FILETIME*, const FILETIME* modified) override {
        if (!file_->writable) return STG_E_ACCESSDENIED;
        // A null name means this storage itself. The access time in the parameters is ignored,
        // while a null created or modified time leaves that value as it is.
        StorageNode* element = &node();
        if (name) {
            if (!valid_name(name)) return STG_E_INVALIDNAME;
            element = node().find(name);
            if (!element) return STG_E_FILENOTFOUND;
        }
        if (created) element->created = *created;
        if (modified) element->modified = *modified;
        return S_OK;
    }
    HRESULT SetClass(REFCLSID clsid) override {
        if (!file_->writable) return STG_E_ACCESSDENIED;
        node().clsid = clsid;
        return S_OK;
    }
    HRESULT SetStateBits(DWORD bits, DWORD mask) override {
        if (!file_->writable) return STG_E_ACCESSDENIED;
        // Only the bits in the mask change. State 0xC with bits 0x5 and mask 0x3 keeps 0xC, takes
        // 0x1 and becomes 0xD.
        node().state_bits = (node().state_bits & ~mask) | (bits & mask);
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return fill_stat(node(), file_->mode, flag, stat); }

  private:
    bool offers(REFIID iid) const override { return IsEqualGUID(iid, IID_IStorage); }
    StorageNode& node() const { return *node_; }

    // The common part of CreateStream and CreateStorage. With STGM_CREATE an existing element of
    // either kind is replaced, and objects open on it keep the detached node; without it the call
    // fails.
    HRESULT create(LPCOLESTR name, DWORD mode, bool storage, StorageNode** made) {
        if (!valid_name(name)) return STG_E_INVALIDNAME;
        if (!file_->writable) return STG_E_ACCESSDENIED;
        if (StorageNode* old = node().find(name)) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            file_->detach(&node(), old);
        }
        auto element = std::make_unique<StorageNode>();
        element->name = name;
        element->storage = storage;
        *made = element.get();
        // The list owns nodes through pointers, so growing it moves the pointers and not the
        // nodes, and the address in made stays valid.
        node().children.push_back(std::move(element));
        return S_OK;
    }

    // Works through the target's interface alone, so the target need not be a storage from here. A
    // stream is replaced, and a storage is copied recursively through copy_contents.
    static HRESULT copy_element(const StorageNode& element, LPCOLESTR name, IStorage* to) {
        const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        if (!element.storage) {
            IStream* stream = nullptr;
            if (HRESULT hr = to->CreateStream(name, mode | STGM_CREATE, 0, 0, &stream); FAILED(hr)) return hr;
            ULONG written = 0;
            HRESULT hr = element.data.empty() ? S_OK
                                              : stream->Write(element.data.data(),
                                                              static_cast<ULONG>(element.data.size()), &written);
            stream->Release();
            return hr;
        }
        IStorage* sub = nullptr;
        // Opening is tried first so that an existing storage is merged into. Creating at once with
        // STGM_CREATE would discard the elements it already has.
        if (FAILED(to->OpenStorage(name, nullptr, mode, nullptr, 0, &sub)))
            if (HRESULT hr = to->CreateStorage(name, mode | STGM_CREATE, 0, 0, &sub); FAILED(hr)) return hr;
        // The exclusions of CopyTo apply to its top level; nested storages are copied whole.
        HRESULT hr = copy_contents(element, true, true, nullptr, sub);
        sub->Release();
        return hr;
    }

    static HRESULT copy_contents(const StorageNode& from, bool storages, bool streams, SNB exclude_names,
                                 IStorage* to) {
        // Stops at the first failure, and what has been copied by then remains in the target.
        if (HRESULT hr = to->SetClass(from.clsid); FAILED(hr)) return hr;
        if (HRESULT hr = to->SetStateBits(from.state_bits, 0xFFFFFFFF); FAILED(hr)) return hr;
        for (const auto& child : from.children) {
            if (excluded(exclude_names, child->name) || (child->storage ? !storages : !streams)) continue;
            if (HRESULT hr = copy_element(*child, child->name.c_str(), to); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    std::shared_ptr<Docfile> file_;
    StorageNode* node_;
    bool root_;
};

// Shared by creating and opening. On failure the Docfile goes with its last holder and gives the
// byte array's reference back, while the caller's pointer stays null.
HRESULT open_docfile(ILockBytes* bytes, DWORD mode, bool create, IStorage** storage) {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!bytes) return STG_E_INVALIDPOINTER;
    // Both access bits set together name no access mode.
    if ((mode & 3) == 3) return STG_E_INVALIDFLAG;
    auto file = std::make_shared<Docfile>();
    file->bytes = bytes;
    bytes->AddRef();
    file->mode = mode;
    file->writable = (mode & 3) != STGM_READ;
    if (create) {
        file->root = std::make_unique<StorageNode>();
        file->root->storage = true;
        file->root->name = u"Root Entry";
        // Saved at once, so the byte array holds a valid empty compound file even before the first
        // Commit.
        if (HRESULT hr = file->save(); FAILED(hr)) return hr;
    } else if (HRESULT hr = file->load(); FAILED(hr)) {
        return hr;
    }
    // Taken before the file is moved into the new storage, after which this pointer to it is
    // empty.
    StorageNode* root = file->root.get();
    *storage = new Storage(std::move(file), root, true);
    return S_OK;
}

} // namespace

HRESULT CreateILockBytesOnHGlobal(HGLOBAL block, BOOL delete_on_release, ILockBytes** bytes) {
    if (!bytes) return E_INVALIDARG;
    *bytes = nullptr;
    size_t size = 0;
    // A given block counts in full as content. A new one is allocated with 1 byte, though the
    // array starts with size 0 and grows on the first write.
    if (block) size = GlobalSize(block);
    else if (!(block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1))) return E_OUTOFMEMORY;
    *bytes = new HGlobalBytes(block, delete_on_release != FALSE, size);
    return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* block) {
    if (!block) return E_INVALIDARG;
    *block = nullptr;
    // Membership is checked before the cast, which would be invalid for another implementation's
    // array. A null pointer is not in the set and is refused as well.
    if (!own_arrays().count(bytes)) return E_INVALIDARG;
    *block = static_cast<HGlobalBytes*>(bytes)->block();
    return S_OK;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD, IStorage** storage) {
    return open_docfile(bytes, mode, true, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage*, DWORD mode, SNB, DWORD, IStorage** storage) {
    return open_docfile(bytes, mode, false, storage);
}

// Asks for the statistics without the name, so there is no string to free. On failure the class is
// set to all zeros instead of being left undefined.
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
    if (!storage || !clsid) return E_INVALIDARG;
    STATSTG stat;
    HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    *clsid = SUCCEEDED(hr) ? stat.clsid : CLSID{};
    return hr;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
    if (!storage) return E_INVALIDARG;
    // For storages from here this changes the tree only; the class is saved with the root's next
    // Commit.
    return storage->SetClass(clsid);
}

} // namespace win
