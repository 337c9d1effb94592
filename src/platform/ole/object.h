// The reference count and QueryInterface that the platform's own component objects share.
#pragma once

#include "platform/ole/com.h"

namespace win {

// One object offering interface T (and the interfaces T derives from, which `offers`
// lists), freed when its last reference goes.
template <class T> class Object : public T {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !offers(iid)) return E_NOINTERFACE;
        *object = static_cast<T*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~Object() = default;
    virtual bool offers(REFIID iid) const = 0;

  private:
    ULONG refs_ = 1;
};

} // namespace win
