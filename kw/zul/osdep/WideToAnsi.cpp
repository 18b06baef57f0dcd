// Wide text to narrow text: through iconv, and the character-for-byte form.
#include "kw/zul/osdep/WideToAnsi.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/IConv.h"

namespace kw::zul::osdep {

namespace {

// Null must not reach wcslen; returned as the end, it makes last - first zero, so the text
// converts as empty.
const wchar_t* TextEnd(const wchar_t* text) {
    return text == nullptr ? nullptr : text + std::wcslen(text);
}

}  // namespace

size_t WideToAnsiInto(const wchar_t* first, const wchar_t* last, const char* encoding, char* out) {
    const size_t n = static_cast<size_t>(last - first);
    // Four bytes of room per wide character; an unrepresentable character
    // becomes one '?'.
    const IConvSubstitute substitute{"?", 1, sizeof(wchar_t)};
    return IConv("wchar_t", encoding, reinterpret_cast<const char*>(first), n * sizeof(wchar_t),
                 out, 4 * n, substitute);
}

char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding, char*& outFirst,
                 char*& outLast) {
    const size_t n = static_cast<size_t>(last - first);
    // Owned here so that a throw from the conversion frees it. Three characters get 13 bytes: at
    // most 12 of converted text and one for the null.
    std::unique_ptr<char[]> buffer(new char[4 * n + 1]);
    const size_t bytes = WideToAnsiInto(first, last, encoding, buffer.get());
    outFirst = buffer.get();
    outLast = outFirst + bytes;
    *outLast = '\0';
    // The caller now owns the buffer; outFirst and outLast point into it.
    return buffer.release();
}

char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding) {
    char* outFirst = nullptr;
    char* outLast = nullptr;
    return WideToAnsi(first, last, encoding, outFirst, outLast);
}

char* WideToAnsi(const wchar_t* text, const char* encoding) {
    return WideToAnsi(text, TextEnd(text), encoding);
}

namespace bytewise {

namespace {
constexpr const char* kSource = "kw/zul/osdep/WideToAnsi";
}  // namespace

char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding, char*& outFirst,
                 char*& outLast) {
    // Null is refused before strcmp could read it, and the match is case-sensitive, so "us-ascii"
    // throws. Checking ahead of the allocation leaves nothing to free.
    if (encoding == nullptr || (*encoding != '\0' && std::strcmp(encoding, "US-ASCII") != 0)) {
        exception::Throw<exception::InvalidLocale>(kSource, kWideToAnsiEncodingLine);
    }
    const size_t n = static_cast<size_t>(last - first);
    char* buffer = new char[n + 1];
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so a negative wchar_t becomes a large code and turns into '?'. Codes 128 to
        // 255 pass as bytes even under US-ASCII: 233 becomes byte 0xE9, 8364 becomes '?'.
        const uint32_t code = static_cast<uint32_t>(first[i]);
        buffer[i] = code < 256 ? static_cast<char>(code) : '?';
    }
    buffer[n] = '\0';
    outFirst = buffer;
    outLast = buffer + n;
    return buffer;
}

char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding) {
    char* outFirst = nullptr;
    char* outLast = nullptr;
    return WideToAnsi(first, last, encoding, outFirst, outLast);
}

char* WideToAnsi(const wchar_t* text, const char* encoding) {
    // Lookup stops at this namespace's overloads, so the call stays with the form above and does
    // not reach iconv.
    return WideToAnsi(text, TextEnd(text), encoding);
}

}  // namespace bytewise

}  // namespace kw::zul::osdep
