// A moniker enumerator over a fixed list, for the C++ examples. The monikers
// it gives carry no host and no further GUIDs, so a caller frees nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "ExampleProvider.h"
#include "IEnumKWIM.h"

class ExampleKWIMList final : public IEnumKWIM {
public:
    explicit ExampleKWIMList(std::vector<KWIM> monikers, size_t cursor = 0)
        : monikers_(std::move(monikers)), cursor_(cursor) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IEnumKWIM)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IEnumKWIM*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT Next(ULONG n, KWIM* out, ULONG* fetched) override {
        ULONG given = 0;
        for (; given < n && cursor_ < monikers_.size(); ++given, ++cursor_) {
            out[given] = monikers_[cursor_];
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == n ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG n) override {
        cursor_ = std::min(monikers_.size(), cursor_ + n);
        return cursor_ < monikers_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        cursor_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumKWIM** out) override {
        *out = new ExampleKWIMList(monikers_, cursor_);
        return S_OK;
    }

private:
    ~ExampleKWIMList() = default;

    std::vector<KWIM> monikers_;
    size_t cursor_;
    std::atomic<ULONG> refs_{1};
};

// An example item's moniker: no host, the item's GUID and number, the
// example item type.
inline KWIM ExampleItemMoniker(uint8_t number) {
    KWIM k{};
    k.cbSize = KWIM_CBSIZE;
    k.primary = EXAMPLE_ITEM_ID(number);
    k.number = number;
    k.secondary = EXAMPLE_ITEM_CLASS;
    return k;
}
