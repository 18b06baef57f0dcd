// The one conversion loop between two encodings through iconv, shared by the
// narrow-to-wide and wide-to-narrow conversions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw::zul::osdep {

// The line an unusable pair of encodings reports with the source
// "kw/zul/osdep/IConv".
inline constexpr int32_t kIConvOpenLine = 50;

// What IConv writes where the input cannot be converted.
struct IConvSubstitute {
    const char* bytes;  // the substitute in the target encoding
    size_t size;        // its size in bytes
    size_t skip;        // input bytes it stands for
};

// Converts inSize bytes at in from the encoding `from` to `to` (iconv names;
// "" is the current locale's encoding, "wchar_t" the wide form) into at most
// outSize bytes at out, and returns the number of bytes written. Wherever
// iconv stops on an error while input and room remain, the substitute is
// written and its skip of input passed over; conversion ends when either side
// runs out. No shift-state flush is written. Throws InvalidLocale
// (kw/zul/osdep/IConv, line 50) when iconv cannot convert between the two
// encodings.
//
// The result is that of a descriptor opened for this one conversion: each
// thread keeps its descriptors for the last few pairs it converted between,
// puts one back in its initial state before each use and opens it again when
// the locale's codeset that the empty name stands for has changed; text
// wholly below 0x80 is copied unit for unit when the pair is known to
// convert it so. Any number of threads may convert at once.
size_t IConv(const char* from, const char* to, const char* in, size_t inSize, char* out,
             size_t outSize, const IConvSubstitute& substitute);

}  // namespace kw::zul::osdep
