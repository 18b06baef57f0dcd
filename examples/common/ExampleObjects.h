// Small C++ building blocks of the examples: strings in task memory,
// reference-counted objects of one interface, and enumerators over a fixed
// list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <vxorv/Unknown.h>

// A length-prefixed string in task memory (the process heap), as the core
// frees it: the character count, the characters, a null; the pointer is at
// the first character. Null when memory runs out.
inline OLECHAR* ExampleAllocString(const std::string& text) {
    auto* block = static_cast<uint32_t*>(std::malloc(4 + sizeof(OLECHAR) * (text.size() + 1)));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = static_cast<uint32_t>(text.size());
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        chars[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    }
    chars[text.size()] = 0;
    return chars;
}

// An object answering IUnknown and I (when I has an identifier), deleted
// with its last reference.
template <class I>
class ExampleCounted : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        bool known = IsEqualGUID(iid, IID_IUnknown);
        if constexpr (requires { KWInterfaceId<I>::value; }) {
            known = known || IsEqualGUID(iid, KWInterfaceId<I>::value);
        }
        if (!known) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<I*>(this);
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

protected:
    virtual ~ExampleCounted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// An enumerator interface I (Next, Skip, Reset, Clone) over a fixed list of
// items; Give(item, out) fills one entry the caller receives.
template <class I, class Item, class Out, void (*Give)(const Item&, Out*)>
class ExampleEnumerator final : public ExampleCounted<I> {
public:
    explicit ExampleEnumerator(std::vector<Item> items, size_t cursor = 0)
        : items_(std::move(items)), cursor_(cursor) {}

    HRESULT Next(ULONG n, Out* out, ULONG* fetched) override {
        ULONG given = 0;
        for (; given < n && cursor_ < items_.size(); ++given, ++cursor_) {
            Give(items_[cursor_], &out[given]);
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == n ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG n) override {
        cursor_ = std::min(items_.size(), cursor_ + n);
        return cursor_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        cursor_ = 0;
        return S_OK;
    }
    HRESULT Clone(I** out) override {
        *out = new ExampleEnumerator(items_, cursor_);
        return S_OK;
    }

private:
    ~ExampleEnumerator() override = default;

    const std::vector<Item> items_;
    size_t cursor_;
};

// One reference to an object, as a list item: copies add references.
template <class T>
class ExampleRef {
public:
    explicit ExampleRef(T* object) : object_(object) { object_->AddRef(); }
    ExampleRef(const ExampleRef& other) : ExampleRef(other.object_) {}
    ExampleRef& operator=(const ExampleRef&) = delete;
    ~ExampleRef() { object_->Release(); }
    T* Get() const { return object_; }

private:
    T* const object_;
};

// Gives the caller a reference of its own.
template <class T>
void ExampleGiveRef(const ExampleRef<T>& item, T** out) {
    *out = item.Get();
    (*out)->AddRef();
}
