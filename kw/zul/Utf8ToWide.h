// UTF-8 in its original six-byte form (codes 0 to 0x7FFFFFFF) to wide text
// and back: the byte-buffer form of wide strings.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// The number of characters in n bytes of UTF-8 at p, validating all of them
// (forms longer than needed are rejected; surrogates and codes past Unicode
// are accepted). A null p or n = 0 gives 0. Throws InvalidSequence (source
// kw/zul/Utf8ToWide) for a bad form, a lead byte 0xFE/0xFF, or a character
// cut off by the end of the input, which is never read past.
uint32_t Utf8ToWideLength(const char* p, uint32_t n);
inline uint32_t Utf8ToWideLength(const uint8_t* p, uint32_t n) {
    return Utf8ToWideLength(reinterpret_cast<const char*>(p), n);
}

// A new[] buffer of Utf8ToWideLength(p, n) + 1 characters holding the decoded
// text and a null; the input is validated before anything is allocated.
wchar_t* Utf8ToWide(const char* p, uint32_t n);
inline wchar_t* Utf8ToWide(const uint8_t* p, uint32_t n) {
    return Utf8ToWide(reinterpret_cast<const char*>(p), n);
}

// The number of UTF-8 bytes of [first, last), adding whole characters only
// while the sum stays within limit. A code of 0x80000000 or more (a negative
// wchar_t) counts 1 byte: it is written as '?'.
uint32_t WideToUtf8Length(const wchar_t* first, const wchar_t* last, uint32_t limit);

// A new[] buffer holding the UTF-8 form of [first, last) and a null; the
// characters written are those WideToUtf8Length counts with the limit
// 0xFFFFFFFF. A null range gives a buffer holding only the null.
char* WideToUtf8(const wchar_t* first, const wchar_t* last);
// The same for a null-terminated text.
char* WideToUtf8(const wchar_t* text);

}  // namespace kw::zul::osdep
