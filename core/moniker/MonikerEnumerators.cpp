// The array and single-moniker enumerators.
#include "core/moniker/MonikerEnumerators.h"

#include <cstddef>

#include "runtime/com/TaskMemory.h"

namespace {

void SetFetched(ULONG* fetched, ULONG n) {
    if (fetched != nullptr) {
        *fetched = n;
    }
}

void ClearEach(KWIM* begin, KWIM* end) noexcept {
    for (KWIM* k = begin; k != end; ++k) {
        vxClearKWIM(k);
    }
}

}  // namespace

CvxpEnumKWIMOnArray::~CvxpEnumKWIMOnArray() {
    if (owner_ != nullptr) {
        owner_->Release();
        return;
    }
    FreeArray();
}

void CvxpEnumKWIMOnArray::FreeArray() noexcept {
    switch (mode_) {
        case kTaskMemory:
            ClearEach(begin_, end_);
            kwTaskMemFree(begin_);
            break;
        case kNewKWIMArray:
            ClearEach(begin_, end_);
            delete[] begin_;
            break;
        case kNewCKWIMArray:
            // The records are the CKWIM elements that new[] made.
            delete[] static_cast<CKWIM*>(begin_);
            break;
        default:
            break;
    }
}

void CvxpEnumKWIMOnArray::Init(KWIM* begin, uint32_t count, uint32_t mode) {
    begin_ = begin;
    end_ = begin + count;
    cursor_ = begin;
    mode_ = mode;
}

void CvxpEnumKWIMOnArray::InitShared(KWIM* begin, uint32_t count, IUnknown* owner) {
    if (owner != nullptr) {
        owner->AddRef();
    }
    if (owner_ != nullptr) {
        owner_->Release();
    }
    owner_ = owner;
    begin_ = begin;
    end_ = begin + count;
    cursor_ = begin;
}

HRESULT CvxpEnumKWIMOnArray::Next(ULONG n, KWIM* out, ULONG* fetched) {
    SetFetched(fetched, 0);
    if (n == 0 || cursor_ == end_) {
        return S_FALSE;
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    ULONG copied = 0;
    for (; copied < n && cursor_ != end_; ++copied, ++cursor_) {
        vxCopyKWIM(&out[copied], cursor_);
    }
    SetFetched(fetched, copied);
    return S_OK;
}

HRESULT CvxpEnumKWIMOnArray::Skip(ULONG n) {
    if (static_cast<size_t>(end_ - cursor_) >= n) {
        cursor_ += n;
        return S_OK;
    }
    cursor_ = end_;
    return S_FALSE;
}

HRESULT CvxpEnumKWIMOnArray::Reset() {
    cursor_ = begin_;
    return S_OK;
}

HRESULT CvxpEnumKWIMOnArray::Clone(IEnumKWIM** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IUnknown> self;
    self.Attach(CkwComQIThrow<IUnknown>(IID_IUnknown, static_cast<IEnumKWIM*>(this)));
    auto* clone = CKWComObject<CvxpEnumKWIMOnArray>::CreateInstanceOrThrow();
    clone->InitShared(begin_, static_cast<uint32_t>(end_ - begin_), self);
    clone->mode_ = mode_;
    *out = clone;
    return S_OK;
}

void CvxpEnumSingleKWIM::Init(const KWIM* kwim) { vxCopyKWIM(&kwim_, kwim); }

HRESULT CvxpEnumSingleKWIM::Next(ULONG, KWIM* out, ULONG* fetched) {
    SetFetched(fetched, 0);
    if (!pending_) {
        return S_FALSE;
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    vxCopyKWIM(out, &kwim_);
    pending_ = false;
    SetFetched(fetched, 1);
    return S_OK;
}

HRESULT CvxpEnumSingleKWIM::Skip(ULONG n) {
    if (n != 1 || !pending_) {
        return S_FALSE;
    }
    pending_ = false;
    return S_OK;
}

HRESULT CvxpEnumSingleKWIM::Reset() {
    pending_ = true;
    return S_OK;
}

HRESULT CvxpEnumSingleKWIM::Clone(IEnumKWIM** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    auto* clone = CKWComObject<CvxpEnumSingleKWIM>::CreateInstanceOrThrow();
    CkwComPtr<IEnumKWIM> holder;
    holder.Attach(clone);
    clone->Init(&kwim_);
    *out = holder.Detach();
    return S_OK;
}
