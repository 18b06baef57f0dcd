// Task memory, the heap of everything that crosses an interface, the
// length-prefixed wide strings (OLECHAR strings) made from it with their
// owning holder CkwOleString, and the tolerant GUID text reader.
#pragma once

#include <cstdint>
#include <cstring>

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

// The tolerant reading of a GUID text used by the filter parser and the
// moniker text reader: parses the braced 38-character text (hexadecimal digits
// of either case) into *out and returns 0. A malformed or null text stores the
// null GUID and returns 1. Failures other than a malformed text (memory
// exhaustion while copying the text) are thrown. out must not be null.
uint32_t vxStringToGUID(const wchar_t* text, GUID* out);
