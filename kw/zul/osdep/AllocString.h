// Length-prefixed wide strings on the library allocator: one block holding
// the u32 character count, the characters and a null terminator. A string is
// handled through the pointer to its first character, 4 bytes into the block.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// A new string holding a copy of text; null for a null text or when no
// memory is available (nothing is thrown).
wchar_t* AllocString(const wchar_t* text) noexcept;

// A new string of n characters. With a text, n characters are copied from it
// and the terminator is written; with a null text the caller writes the n
// characters and the terminator. Null when no memory is available or the
// block would exceed the allocator's 32-bit size.
wchar_t* AllocStringLen(const wchar_t* text, uint32_t n) noexcept;

// Releases a string; null does nothing.
void FreeString(wchar_t* s) noexcept;

// The stored character count; 0 for null.
uint32_t StringLength(const wchar_t* s) noexcept;

}  // namespace kw::zul::osdep
