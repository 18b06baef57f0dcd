// Length-prefixed wide strings.
#include "kw/zul/osdep/AllocString.h"

#include <cwchar>

#include "kw/zul/osdep/Memory.h"

namespace kw::zul::osdep {

namespace {

static_assert(sizeof(wchar_t) == 4 && sizeof(uint32_t) == 4,
              "the string block is a u32 count followed by 4-byte characters");

// The count sits in the 4 bytes before the text.
uint32_t* CountOf(const wchar_t* s) {
    return reinterpret_cast<uint32_t*>(const_cast<wchar_t*>(s)) - 1;
}

}  // namespace

wchar_t* AllocString(const wchar_t* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::wcslen(text);
    if (n > UINT32_MAX) {
        return nullptr;
    }
    return AllocStringLen(text, static_cast<uint32_t>(n));
}

// The block size, 4 * n + 8, is formed in 64 bits: at 32 bits it would wrap
// for large n and leave a small block for n characters.
wchar_t* AllocStringLen(const wchar_t* text, uint32_t n) noexcept {
    const uint64_t bytes = 4 * static_cast<uint64_t>(n) + 8;
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    auto* block = static_cast<uint32_t*>(AllocateNoThrow(static_cast<uint32_t>(bytes)));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = n;
    wchar_t* s = reinterpret_cast<wchar_t*>(block + 1);
    if (text != nullptr) {
        std::wmemcpy(s, text, n);
        s[n] = L'\0';
    }
    return s;
}

void FreeString(wchar_t* s) noexcept {
    if (s != nullptr) {
        Free(CountOf(s));
    }
}

uint32_t StringLength(const wchar_t* s) noexcept { return s == nullptr ? 0 : *CountOf(s); }

}  // namespace kw::zul::osdep
