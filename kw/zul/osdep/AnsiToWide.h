// Narrow text to wide text in the encoding a caller names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw::zul::osdep {

// The line the forms without iconv report for an encoding they do not take,
// with the source "kw/zul/osdep/AnsiToWide".
inline constexpr int32_t kAnsiToWideEncodingLine = 58;

// Converts [first, last) from the narrow encoding into a new[] buffer of
// (last - first) + 1 wide characters that the caller releases with delete[].
// outFirst and outLast bound the converted text, which a null follows. Bytes
// that cannot be converted become '?'. Throws InvalidLocale
// (kw/zul/osdep/IConv, line 50) when iconv does not know the encoding.
wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding, wchar_t*& outFirst,
                    wchar_t*& outLast);
// The same, returning only the buffer (its text ends at the first null).
wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding);
// The same conversion into out, which has room for (last - first) wide
// characters; returns how many it wrote (no null follows).
size_t AnsiToWideInto(const char* first, const char* last, const char* encoding, wchar_t* out);

// Forms that do without iconv: only "" and "US-ASCII" are accepted (any other
// name throws InvalidLocale, kw/zul/osdep/AnsiToWide line 58), and each byte
// becomes the character of the same code. The buffer holds
// (last - first) + 1 characters.
namespace bytewise {
wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding, wchar_t*& outFirst,
                    wchar_t*& outLast);
wchar_t* AnsiToWide(const char* first, const char* last, const char* encoding);
}  // namespace bytewise

}  // namespace kw::zul::osdep
