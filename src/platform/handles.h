// Handle tables of the platform layer. A handle is an opaque id that encodes its kind,
// a slot and the slot's generation; every use looks it up, so a stale handle, a handle
// of another kind or a made-up value fails cleanly instead of touching freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace win {

enum class HandleKind : uint8_t {
    none,
    window,
    instance,
    dc,
    bitmap,
    brush,
    pen,
    font,
    palette,
    region,
    icon,
    cursor,
    menu,
    resource,
    global,
    file,
    find,
    key,
    module,
    other,
    wave_out,
    metafile,
    printer,
    accelerator,
};

template <class T> class HandleTable {
  public:
    explicit HandleTable(HandleKind kind) : kind_(kind) {}

    // Stores the object and answers its new handle, as a void pointer to be cast to the
    // typed handle by the caller.
    void* add(std::unique_ptr<T> object) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back({});
        }
        Slot& s = slots_[index];
        s.object = std::move(object);
        s.generation = static_cast<uint16_t>(s.generation + 1);
        if (s.generation == 0) s.generation = 1;
        return encode(index, s.generation);
    }

    T* get(const void* handle) const {
        uint32_t index;
        if (!decode(handle, &index)) return nullptr;
        return slots_[index].object.get();
    }

    // Removes the object and answers it (null for a handle that is not valid).
    std::unique_ptr<T> remove(const void* handle) {
        uint32_t index;
        if (!decode(handle, &index)) return nullptr;
        std::unique_ptr<T> object = std::move(slots_[index].object);
        free_.push_back(index);
        return object;
    }

    // Calls f(handle, object) for every live object, in slot order.
    template <class F> void for_each(F f) const {
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].object) f(encode(i, slots_[i].generation), slots_[i].object.get());
    }

    size_t count() const { return slots_.size() - free_.size(); }

    static HandleKind kind_of(const void* handle) {
        return static_cast<HandleKind>((reinterpret_cast<uintptr_t>(handle) >> 40) & 0xFF);
    }

  private:
    struct Slot {
        std::unique_ptr<T> object;
        uint16_t generation = 0;
    };

    // Layout of the id: kind in bits 40-47, generation in bits 24-39, slot + 1 in bits 0-23;
    // the top bits stay clear so ids never look like real pointers.
    void* encode(uint32_t index, uint16_t generation) const {
        uintptr_t v = (static_cast<uintptr_t>(kind_) << 40) |
                      (static_cast<uintptr_t>(generation) << 24) | (index + 1);
        return reinterpret_cast<void*>(v);
    }
    bool decode(const void* handle, uint32_t* index) const {
        uintptr_t v = reinterpret_cast<uintptr_t>(handle);
        if (v == 0 || ((v >> 40) & 0xFF) != static_cast<uintptr_t>(kind_) || (v >> 48) != 0)
            return false;
        uint32_t slot = static_cast<uint32_t>(v & 0xFFFFFF);
        if (slot == 0 || slot > slots_.size()) return false;
        const Slot& s = slots_[slot - 1];
        if (!s.object || s.generation != static_cast<uint16_t>((v >> 24) & 0xFFFF)) return false;
        *index = slot - 1;
        return true;
    }

    HandleKind kind_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace win
