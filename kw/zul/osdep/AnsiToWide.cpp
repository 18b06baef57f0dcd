// Narrow text to wide text: through iconv, and the byte-for-character form.
#include "kw/zul/osdep/AnsiToWide.h"

#include <cstring>
#include <memory>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/IConv.h"

namespace kw::zul::osdep {

namespace {
// The replacement is handed to iconv as raw bytes, so it is stored already in the output's wide
// form.
const wchar_t kQuestionMark = L'?';
}  // namespace

size_t AnsiToWideInto(const char* first, const char* last, const char* encoding, wchar_t* out) {
    const size_t n = static_cast<size_t>(last - first);
    // One wide character of room per input byte; an unconvertible byte
    // becomes one '?'.
    const IConvSubstitute substitute{reinterpret_cast<const char*>(&kQuestionMark), sizeof(wchar_t),
                                     1};
    // IConv counts in bytes, both for the room given and for its result; with a 4-byte wchar_t, a
    // result of 12 means 3 characters.
    return IConv(encoding, "wchar_t", first, n, reinterpret_cast<char*>(out), n * sizeof(wchar_t),
                 substitute) /
           sizeof(wchar_t);
}

wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding, wchar_t*& outFirst,
                    wchar_t*& outLast) {
    const size_t n = static_cast<size_t>(last - first);
    // The conversion can throw for an unknown encoding, so the buffer stays owned until the end;
    // the extra element keeps room for the null when every byte yields a character.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[n + 1]);
    const size_t chars = AnsiToWideInto(first, last, encoding, buffer.get());
    // Set only after the conversion succeeds, so a throw leaves the caller's pointers untouched.
    // outFirst equals the returned pointer: release one of them, not both.
    outFirst = buffer.get();
    outLast = outFirst + chars;
    *outLast = 0;
    return buffer.release();
}

wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding) {
    wchar_t* outFirst = nullptr;
    wchar_t* outLast = nullptr;
    return AnsiToWide(first, last, encoding, outFirst, outLast);
}

namespace bytewise {

namespace {
constexpr const char* kSource = "kw/zul/osdep/AnsiToWide";
}  // namespace

wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding, wchar_t*& outFirst,
                    wchar_t*& outLast) {
    // Null is tested before the name is dereferenced.
    if (encoding == nullptr || (*encoding != '\0' && std::strcmp(encoding, "US-ASCII") != 0)) {
        exception::Throw<exception::InvalidLocale>(kSource, kAnsiToWideEncodingLine);
    }
    const size_t n = static_cast<size_t>(last - first);
    wchar_t* buffer = new wchar_t[n + 1];
    for (size_t i = 0; i < n; ++i) {
        // Going through unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, where a
        // signed char would be sign-extended to a negative code.
        buffer[i] = static_cast<unsigned char>(first[i]);
    }
    buffer[n] = 0;
    outFirst = buffer;
    outLast = buffer + n;
    return buffer;
}

wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding) {
    wchar_t* outFirst = nullptr;
    wchar_t* outLast = nullptr;
    // Inside bytewise this name finds the five-argument form above, which hides the iconv one.
    return AnsiToWide(first, last, encoding, outFirst, outLast);
}

}  // namespace bytewise

}  // namespace kw::zul::osdep
