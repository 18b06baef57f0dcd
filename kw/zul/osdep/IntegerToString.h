// Integers of every width as text in any radix from 2 to 36: most
// significant digit first, upper-case letters, no prefix, no leading zeros.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The digit character for value in radix ("0"-"9", then "A"-"Z"). Throws
// UnableToConvert (line 33) for a radix outside 2..36 or a value not below
// the radix.
wchar_t DigitToChar(uint32_t value, uint32_t radix);

// The text of value in radix. A negative signed value is written in radix 10
// as "-" and its magnitude, in any other radix as the two's-complement
// pattern of its own width. Throws UnableToConvert for radix 0 (line 53) or
// outside 2..36 (line 33). long and unsigned long take the 64-bit forms.
String IntegerToString(unsigned long long value, uint32_t radix);
String IntegerToString(long long value, uint32_t radix);
String IntegerToString(unsigned long value, uint32_t radix);
String IntegerToString(long value, uint32_t radix);
String IntegerToString(unsigned int value, uint32_t radix);
String IntegerToString(int value, uint32_t radix);
String IntegerToString(unsigned short value, uint32_t radix);
String IntegerToString(short value, uint32_t radix);
String IntegerToString(unsigned char value, uint32_t radix);
String IntegerToString(signed char value, uint32_t radix);

}  // namespace kw::zul::osdep
