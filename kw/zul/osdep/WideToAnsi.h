// Wide text to narrow text in the encoding a caller names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw::zul::osdep {

// The line the forms without iconv report for an encoding they do not take,
// with the source "kw/zul/osdep/WideToAnsi".
inline constexpr int32_t kWideToAnsiEncodingLine = 58;

// Converts [first, last) into the narrow encoding, into a new[] buffer of
// 4 * (last - first) + 1 bytes that the caller releases with delete[].
// outFirst and outLast bound the converted text, which a null follows.
// Characters that the encoding cannot represent become '?'. Throws
// InvalidLocale (kw/zul/osdep/IConv, line 50) when iconv does not know the
// encoding.
char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding, char*& outFirst,
                 char*& outLast);
// The same, returning only the buffer.
char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding);
// The same for a null-terminated text (null is the empty text).
char* WideToAnsi(const wchar_t* text, const char* encoding);
// The same conversion into out, which has room for 4 * (last - first)
// bytes; returns how many it wrote (no null follows).
size_t WideToAnsiInto(const wchar_t* first, const wchar_t* last, const char* encoding, char* out);

// Forms that do without iconv: only "" and "US-ASCII" are accepted (any other
// name throws InvalidLocale, kw/zul/osdep/WideToAnsi line 58); a character
// below 256 becomes its byte, any other '?'. The buffer holds
// (last - first) + 1 bytes.
namespace bytewise {
char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding, char*& outFirst,
                 char*& outLast);
char* WideToAnsi(const wchar_t* first, const wchar_t* last, const char* encoding);
char* WideToAnsi(const wchar_t* text, const char* encoding);
}  // namespace bytewise

}  // namespace kw::zul::osdep
