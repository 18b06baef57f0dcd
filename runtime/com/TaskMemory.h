// Task memory, the heap of everything that crosses an interface, the
// length-prefixed wide strings (OLECHAR strings) made from it with their
// owning holder CkwOleString, the holders of the arrays handed across an
// interface (CkwTaskMemArray, CkwInterfaceArray), and the tolerant GUID text
// reader.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "kw/zul/StringBase.h"
#include "vxTypes.h"

// A block of size bytes, or null when the heap is exhausted. A receiver frees
// it with kwTaskMemFree whoever allocated it.
void* kwTaskMemAlloc(uint32_t size) noexcept;
// p not null and size 0: frees p and returns null. Otherwise resizes as the
// platform's realloc does (a null p allocates); null on failure, p then
// staying valid.
void* kwTaskMemRealloc(void* p, uint32_t size) noexcept;
// Frees p; null is ignored.
void kwTaskMemFree(void* p) noexcept;

// A length-prefixed string is one task-memory block: the u32 character count,
// the characters and a null character. Its pointer addresses the first
// character, so it is also a null-terminated wide string.

// A new string holding text (its length as wcslen counts it); null for a null
// text, when the heap is exhausted or when the block would exceed the 32-bit
// size. Nothing is thrown.
OLECHAR* kwAllocString(const wchar_t* text) noexcept;
// Frees the string that *pp holds (null is ignored). *pp keeps its value: the
// caller clears it.
void kwFreeString(OLECHAR** pp) noexcept;
// The stored character count; 0 for null. Inline, since the moniker order
// reads it at every comparison of two hosts.
inline uint32_t kwStringLen(const OLECHAR* s) noexcept {
    uint32_t n = 0;
    if (s != nullptr) {
        std::memcpy(&n, reinterpret_cast<const unsigned char*>(s) - sizeof n, sizeof n);
    }
    return n;
}

// Owns one length-prefixed string, or null. Copies that find the heap
// exhausted hold null.
class CkwOleString {
public:
    CkwOleString() noexcept = default;
    CkwOleString(const CkwOleString& other) noexcept;
    // attach true, or p null: takes p itself over; attach false: holds a copy.
    CkwOleString(OLECHAR* p, bool attach) noexcept;
    // A null text holds null; otherwise the text widened with the locale's
    // encoding.
    explicit CkwOleString(const char* text);
    explicit CkwOleString(const kw::zul::String& text) noexcept;
    ~CkwOleString() { Empty(); }

    // The copy is made before the held string goes, so assigning a holder to
    // itself keeps its text.
    CkwOleString& operator=(const CkwOleString& other) noexcept;
    CkwOleString& operator=(const kw::zul::String& text) noexcept;
    // A null text changes nothing.
    CkwOleString& operator=(const char* text);

    // Frees the held string and holds null.
    void Empty() noexcept;

    OLECHAR* Get() const noexcept { return str_; }
    // The held text; empty for null.
    kw::zul::String ToString() const;
    // The held text narrowed with the locale's encoding.
    kw::zul::AnsiString ToAnsiString() const;

    // The address of the held pointer, for an interface call's out-parameter;
    // the holder then owns what the callee stores. The holder must be empty
    // (what it held would leak); debug builds check this.
    OLECHAR** operator&() noexcept;

private:
    // Holds copy in place of the current string.
    void Replace(OLECHAR* copy) noexcept;

    OLECHAR* str_ = nullptr;
};

// ---------------------------------------------------------------------------
// Arrays handed across an interface

// Owns a task-memory array of T and its element count, as one side of an
// interface hands it to the other: an array a callee stores into the
// out-parameters Out and Count, or one made here (Allocate, Assign) and
// handed out with Detach or HandOut. Keep(&element) runs on every element
// Assign copies in (a copied interface pointer gets its own reference). When
// the holder goes, or is reset, Drop(&element) runs on every element still in
// it (for elements that own something: a string, a moniker's parts, a
// reference) and the block is freed. Drop must accept a value-initialised
// element, which is what Allocate makes and Take leaves behind. A null array
// holds no elements, whatever the count says. An array can grow and be
// appended to (Reserve, Append), so its block may have room for more
// elements than it holds.
template <class T, auto Drop = nullptr, auto Keep = nullptr>
class CkwTaskMemArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "task memory holds plain records only");

public:
    CkwTaskMemArray() noexcept = default;
    CkwTaskMemArray(CkwTaskMemArray&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)),
          count_(std::exchange(other.count_, 0)),
          room_(std::exchange(other.room_, 0)) {}
    CkwTaskMemArray& operator=(CkwTaskMemArray&& other) noexcept {
        if (this != &other) {
            Reset();
            items_ = std::exchange(other.items_, nullptr);
            count_ = std::exchange(other.count_, 0);
            room_ = std::exchange(other.room_, 0);
        }
        return *this;
    }
    CkwTaskMemArray(const CkwTaskMemArray&) = delete;
    CkwTaskMemArray& operator=(const CkwTaskMemArray&) = delete;
    ~CkwTaskMemArray() { Reset(); }

    // The out-parameters of a call that hands an array over; the holder then
    // owns what the callee stores. The holder must be empty (what it held
    // would leak); debug builds check this. Arrays that a call hands over in
    // parallel with one count each get a holder, and the count the callee
    // filled is copied into the others.
    T** Out() noexcept {
        assert(items_ == nullptr && "the held array would leak");
        return &items_;
    }
    ULONG* Count() noexcept { return &count_; }

    // Holds n value-initialised elements in place of what it held; n 0 holds
    // null. False, holding nothing, when the block would exceed the 32-bit
    // size or the heap is exhausted.
    bool Allocate(size_t n) noexcept {
        Reset();
        if (n == 0) {
            return true;
        }
        if (n > UINT32_MAX / sizeof(T)) {
            return false;
        }
        void* block = kwTaskMemAlloc(static_cast<uint32_t>(n * sizeof(T)));
        if (block == nullptr) {
            return false;
        }
        items_ = static_cast<T*>(block);
        count_ = static_cast<ULONG>(n);
        for (T& item : *this) {
            new (&item) T{};
        }
        return true;
    }

    // Holds a copy of values (a sized range of T) in place of what it held;
    // false as Allocate, Keep then running on nothing.
    template <class Range>
    bool Assign(const Range& values) noexcept {
        if (!Allocate(std::size(values))) {
            return false;
        }
        T* to = items_;
        for (const T& value : values) {
            *to = value;
            if constexpr (!std::is_null_pointer_v<decltype(Keep)>) {
                Keep(to);
            }
            ++to;
        }
        return true;
    }

    // Room for n elements in all, the elements kept; room enough already
    // changes nothing. False, nothing changed, when the block would exceed
    // the 32-bit size or the heap is exhausted.
    bool Reserve(size_t n) noexcept {
        if (n <= capacity()) {
            return true;
        }
        if (n > UINT32_MAX / sizeof(T)) {
            return false;
        }
        void* block = kwTaskMemRealloc(items_, static_cast<uint32_t>(n * sizeof(T)));
        if (block == nullptr) {
            return false;
        }
        count_ = size();
        items_ = static_cast<T*>(block);
        room_ = static_cast<ULONG>(n);
        return true;
    }

    // Moves the elements of other after its own, in one block copy (Keep and
    // Drop run on none of them); other then holds nothing, its block freed,
    // or taken over as it is when this holder has no block. When the block
    // lacks room, room(total) (total the elements there will be) says how
    // many to make room for, made as Reserve makes it; room gives total or
    // more. False, both unchanged, when the room cannot be made.
    template <class Room>
    bool Append(CkwTaskMemArray&& other, Room&& room) noexcept {
        assert(this != &other && "an array cannot be appended to itself");
        const ULONG added = other.size();
        if (added == 0) {
            other.Reset();
            return true;
        }
        if (items_ == nullptr) {
            items_ = std::exchange(other.items_, nullptr);
            count_ = std::exchange(other.count_, 0);
            room_ = std::exchange(other.room_, 0);
            return true;
        }
        const size_t total = size_t{count_} + added;
        if (total > capacity() && !Reserve(room(total))) {
            return false;
        }
        std::memcpy(static_cast<void*>(items_ + count_), other.items_, added * sizeof(T));
        count_ = static_cast<ULONG>(total);
        kwTaskMemFree(std::exchange(other.items_, nullptr));
        other.count_ = 0;
        other.room_ = 0;
        return true;
    }
    // Append making room for exactly the elements there will be.
    bool Append(CkwTaskMemArray&& other) noexcept {
        return Append(std::move(other), [](size_t total) { return total; });
    }

    // Hands the array and its count over to out-parameters (null and 0 for
    // none); the holder is empty afterwards.
    template <class Size>
    void Detach(T** array, Size* count) noexcept {
        *count = static_cast<Size>(size());
        *array = std::exchange(items_, nullptr);
        count_ = 0;
        room_ = 0;
    }

    // Hands a copy of values, made as Assign makes it, over to out-parameters:
    // null and 0 for none, and when the copy cannot be made, which gives
    // false.
    template <class Range, class Size>
    static bool HandOut(const Range& values, T** array, Size* count) noexcept {
        CkwTaskMemArray copy;
        const bool made = copy.Assign(values);
        copy.Detach(array, count);
        return made;
    }

    // Element i, given up: the holder keeps a value-initialised one there.
    T Take(size_t i) noexcept { return std::exchange(items_[i], T{}); }

    // Drops every element, frees the block and holds nothing.
    void Reset() noexcept {
        T* items = std::exchange(items_, nullptr);
        const ULONG n = std::exchange(count_, 0);
        room_ = 0;
        if (items == nullptr) {
            return;
        }
        if constexpr (!std::is_null_pointer_v<decltype(Drop)>) {
            for (ULONG i = 0; i < n; ++i) {
                Drop(&items[i]);
            }
        }
        kwTaskMemFree(items);
    }

    ULONG size() const noexcept { return items_ == nullptr ? 0 : count_; }
    bool empty() const noexcept { return size() == 0; }
    // The elements the block has room for: size(), or more after Reserve.
    ULONG capacity() const noexcept { return room_ > size() ? room_ : size(); }
    T* data() const noexcept { return items_; }
    T* begin() const noexcept { return items_; }
    T* end() const noexcept { return items_ + size(); }
    T& operator[](size_t i) const noexcept { return items_[i]; }

private:
    T* items_ = nullptr;
    ULONG count_ = 0;
    ULONG room_ = 0;  // the room Reserve made; 0 when the block has none beyond count_
};

// The element keeper and dropper of a referenced-interface array: a
// reference added to a non-null element; the element's reference, if any,
// released and the element nulled.
template <class I>
void kwAddRefInterface(I** element) noexcept {
    if (*element != nullptr) {
        (*element)->AddRef();
    }
}
template <class I>
void kwReleaseInterface(I** element) noexcept {
    if (I* held = std::exchange(*element, nullptr)) {
        held->Release();
    }
}

// A task-memory array of interface pointers, each holding a reference (null
// elements are allowed); the references are released and the block freed
// together. Assign and HandOut add a reference to each pointer they copy.
template <class I>
using CkwInterfaceArray = CkwTaskMemArray<I*, kwReleaseInterface<I>, kwAddRefInterface<I>>;

// The tolerant reading of a GUID text used by the filter parser and the
// moniker text reader: parses the braced 38-character text (hexadecimal digits
// of either case) into *out and returns 0. A malformed or null text stores the
// null GUID and returns 1. Failures other than a malformed text (memory
// exhaustion while copying the text) are thrown. out must not be null.
uint32_t vxStringToGUID(const wchar_t* text, GUID* out);
