// Writing the library's values into a caller's byte buffer and reading them
// back: integers, and wide and narrow strings (GUIDs: kw::zul::Guid).
//
// Every operation works on a cursor into the buffer and the buffer's end,
// advances the cursor past what it wrote or read, and throws rather than pass
// the end: writers BufferOverflow, readers DeserializationError. Integers are
// in the processor's byte order, without alignment or padding. A failed
// operation leaves the cursor, the buffer and the destination as they were.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul {

void SerializeUInt8(uint8_t value, uint8_t*& cursor, const uint8_t* end);
void SerializeUInt16(uint16_t value, uint8_t*& cursor, const uint8_t* end);
void SerializeUInt32(uint32_t value, uint8_t*& cursor, const uint8_t* end);
void DeserializeUInt16(uint16_t& value, const uint8_t*& cursor, const uint8_t* end);
void DeserializeUInt32(uint32_t& value, const uint8_t*& cursor, const uint8_t* end);

// A wide string is a u32 count n of UTF-8 bytes, then those n bytes, with no
// terminator. Its size is 4 + n, or npos when n would pass 0xFFFFFFFB; such a
// text is never written (BufferOverflow), since its count would not fit.
uint32_t SerializedSize(const String& s);
void Serialize(const String& s, uint8_t*& cursor, const uint8_t* end);
// Bad UTF-8 throws InvalidSequence.
void Deserialize(String& s, const uint8_t*& cursor, const uint8_t* end);

// A narrow string is a u32 count length + 1, the bytes of the text and one 0
// byte. Its size is length + 5, or npos when that does not fit in 32 bits. A
// count whose last byte is not 0 throws DeserializationError from
// "kw/zul/StringBase", line 1454.
uint32_t SerializedSize(const AnsiString& s);
void Serialize(const AnsiString& s, uint8_t*& cursor, const uint8_t* end);
void Deserialize(AnsiString& s, const uint8_t*& cursor, const uint8_t* end);
uint32_t SerializedSize(const AsciiString& s);
void Serialize(const AsciiString& s, uint8_t*& cursor, const uint8_t* end);
void Deserialize(AsciiString& s, const uint8_t*& cursor, const uint8_t* end);

}  // namespace kw::zul
