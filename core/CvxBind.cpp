// The bind record's aggregation, completion notices and end.
#include "core/CvxBind.h"

#include "IvxBindable.h"
#include "core/CvxOrv.h"
#include "runtime/com/CKWMutex.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

template <>
HRESULT CKWComObject<CvxBind>::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // IUnknown has to come from the record itself, so that callers comparing IUnknown pointers see
    // one identity for the whole aggregation.
    if (KWIsIUnknownIID(iid)) {
        return CKWComObjectRootBase::InternalQueryInterface(static_cast<CvxBind*>(this),
                                                            _GetEntries(), iid, out);
    }
    return ForwardQueryInterface(iid, out);
}

template <>
ULONG CKWComObject<CvxBind>::Release() {
    int32_t count = 0;
    {
        CKWComRefCountLockHolder hold;
        if (refCount_ < 1) {
            std::abort();  // broken count: Release below 1
        }
        count = --refCount_;
        ending_ = count == 0;
    }
    // The test uses the local copy: once the lock is released, another thread may drop the last
    // reference and end the record.
    if (count == 0) {
        Destroy(this);
    }
    return static_cast<ULONG>(count);
}

// The cast from void* holds only if object is the CvxBind pointer itself, as ForwardQueryInterface
// passes it.
HRESULT CvxBind::AskInner(void* object, REFIID iid, void** out, uintptr_t) {
    IUnknown* inner = static_cast<CvxBind*>(object)->inner_;
    if (inner == nullptr) {
        return E_NOINTERFACE;
    }
    return inner->QueryInterface(iid, out);
}

HRESULT CvxBind::ForwardQueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    return AskInner(this, iid, out, 0);
}

// The new reference is taken before the old one is released, so setting the same object again
// cannot end it: a count of 1 goes to 2 and back to 1.
void CvxBind::SetItem(IUnknown* inner, CvxAggregateItemUI* aggregate) {
    IUnknown* previous = inner_;
    inner_ = CkwComAddRef(inner);
    aggregate_ = aggregate;
    if (previous != nullptr) {
        previous->Release();
    }
}

void CvxBind::SetPrimaryObject(IvxProvider*, IUnknown* primary) {
    IUnknown* previous = primary_;
    primary_ = CkwComAddRef(primary);
    if (previous != nullptr) {
        previous->Release();
    }
}

void CvxBind::KeepLibrary(CvxModuleHold library) {
    if (library == nullptr) {
        return;
    }
    const auto kept = [&](const auto& holds) {
        return std::find(holds.begin(), holds.end(), library) != holds.end();
    };
    // Both stores are searched before a slot is chosen. Keeping A, B, A, C in turn leaves A and B
    // in place and puts C in moreLibraries_.
    if (kept(firstLibraries_) || kept(moreLibraries_)) {
        return;
    }
    const auto slot = std::find(firstLibraries_.begin(), firstLibraries_.end(), nullptr);
    if (slot != firstLibraries_.end()) {
        *slot = std::move(library);
    } else {
        moreLibraries_.push_back(std::move(library));
    }
}

HRESULT CvxBind::NotifyBindingComplete() {
    CkwComPtr<IvxBindable> bindable;
    // Attach takes over the query's reference, which bindable gives back after the answer is
    // obtained.
    bindable.Attach(CkwComQI<IvxBindable>(IID_IvxBindable, inner_));
    return bindable ? bindable->BindingComplete() : S_OK;
}

HRESULT CvxBind::NotifyReBindingComplete() {
    CkwComPtr<IvxBindable2> bindable;
    bindable.Attach(CkwComQI<IvxBindable2>(IID_IvxBindable2, inner_));
    return bindable ? bindable->ReBindingComplete() : S_OK;
}

void CvxBind::FinalRelease() {
    core_.Call([this](CvxOrv* core) { core->DropBind(this); });
    // aggregate_ points into the inner object, so it is cleared before that object can go.
    aggregate_ = nullptr;
    // The field is emptied before Release, so code that reenters the record meanwhile finds null.
    if (IUnknown* primary = std::exchange(primary_, nullptr)) {
        primary->Release();
    }
    if (IUnknown* inner = std::exchange(inner_, nullptr)) {
        inner->Release();
    }
    // The objects are gone: their code may be unmapped now.
    firstLibraries_.fill(nullptr);
    moreLibraries_.clear();
}
