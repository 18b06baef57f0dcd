// Byte-buffer forms of integers and strings.
#include "kw/zul/Serialization.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kw/zul/Exception.h"
#include "kw/zul/Utf8ToWide.h"

namespace kw::zul {

namespace {

// Checked by the narrow reader for the null that ends the counted bytes.
constexpr const char* kStringUnit = "kw/zul/StringBase";
constexpr int32_t kLineMissingNull = 1454;

// The largest UTF-8 count of a wide string, so that adding the 4 bytes of the
// count cannot overflow.
constexpr uint32_t kMaxUtf8Count = 0xFFFFFFFBu;

bool HasRoom(const uint8_t* cursor, const uint8_t* end, uint64_t size) {
    return cursor <= end && static_cast<uint64_t>(end - cursor) >= size;
}

template <class T>
void Write(T value, uint8_t*& cursor, const uint8_t* end) {
    if (!HasRoom(cursor, end, sizeof value)) {
        throw exception::BufferOverflow();
    }
    std::memcpy(cursor, &value, sizeof value);
    cursor += sizeof value;
}

template <class T>
void Read(T& value, const uint8_t*& cursor, const uint8_t* end) {
    if (!HasRoom(cursor, end, sizeof value)) {
        throw exception::DeserializationError();
    }
    std::memcpy(&value, cursor, sizeof value);
    cursor += sizeof value;
}

// The UTF-8 byte count of the text in 64 bits, in pieces short enough that
// no piece's count can reach the 32-bit limit of the counting function.
uint64_t Utf8Count(const wchar_t* first, const wchar_t* last) {
    constexpr ptrdiff_t kPiece = 0xFFFFFFFFu / 6;  // at most 6 bytes a character
    uint64_t total = 0;
    while (first != last) {
        const wchar_t* next = first + std::min(kPiece, last - first);
        total += osdep::WideToUtf8Length(first, next, 0xFFFFFFFFu);
        first = next;
    }
    return total;
}

template <class Narrow>
uint32_t NarrowSize(const Narrow& s) {
    const uint64_t size = uint64_t{s.length()} + 5;
    return size > 0xFFFFFFFFu ? npos : static_cast<uint32_t>(size);
}

template <class Narrow>
void NarrowWrite(const Narrow& s, uint8_t*& cursor, const uint8_t* end) {
    const uint32_t size = NarrowSize(s);
    if (size == npos || !HasRoom(cursor, end, size)) {
        throw exception::BufferOverflow();
    }
    SerializeUInt32(s.length() + 1, cursor, end);
    std::memcpy(cursor, s.c_str(), s.length());
    cursor += s.length();
    *cursor++ = 0;
}

template <class Narrow>
void NarrowRead(Narrow& s, const uint8_t*& cursor, const uint8_t* end) {
    const uint8_t* p = cursor;
    uint32_t n = 0;
    DeserializeUInt32(n, p, end);
    if (n == 0 || !HasRoom(p, end, n)) {
        throw exception::DeserializationError();
    }
    if (p[n - 1] != 0) {
        exception::Throw<exception::DeserializationError>(kStringUnit, kLineMissingNull);
    }
    // Assigned from a named copy: assignment applies the keep-or-shrink rule.
    const Narrow text(reinterpret_cast<const char*>(p), n - 1);
    s = text;
    cursor = p + n;
}

}  // namespace

void SerializeUInt8(uint8_t value, uint8_t*& cursor, const uint8_t* end) {
    Write(value, cursor, end);
}

void SerializeUInt16(uint16_t value, uint8_t*& cursor, const uint8_t* end) {
    Write(value, cursor, end);
}

void SerializeUInt32(uint32_t value, uint8_t*& cursor, const uint8_t* end) {
    Write(value, cursor, end);
}

void DeserializeUInt16(uint16_t& value, const uint8_t*& cursor, const uint8_t* end) {
    Read(value, cursor, end);
}

void DeserializeUInt32(uint32_t& value, const uint8_t*& cursor, const uint8_t* end) {
    Read(value, cursor, end);
}

uint32_t SerializedSize(const String& s) {
    const uint64_t count = Utf8Count(s.begin(), s.end());
    return count > kMaxUtf8Count ? npos : static_cast<uint32_t>(count + 4);
}

// The count itself decides, not SerializedSize: its npos for a text too long
// to count is also the size of a text of exactly kMaxUtf8Count bytes.
void Serialize(const String& s, uint8_t*& cursor, const uint8_t* end) {
    const uint64_t count = Utf8Count(s.begin(), s.end());
    if (count > kMaxUtf8Count || !HasRoom(cursor, end, count + 4)) {
        throw exception::BufferOverflow();
    }
    const auto n = static_cast<uint32_t>(count);
    // Converted before anything is written, so a failure leaves the buffer.
    std::unique_ptr<char[]> utf8;
    if (n != 0) {
        utf8.reset(osdep::WideToUtf8(s.begin(), s.end()));
    }
    SerializeUInt32(n, cursor, end);
    if (n != 0) {
        std::memcpy(cursor, utf8.get(), n);
        cursor += n;
    }
}

void Deserialize(String& s, const uint8_t*& cursor, const uint8_t* end) {
    const uint8_t* p = cursor;
    uint32_t n = 0;
    DeserializeUInt32(n, p, end);
    if (n == 0) {
        const String empty;
        s = empty;
    } else {
        if (!HasRoom(p, end, n)) {
            throw exception::DeserializationError();
        }
        const auto* bytes = reinterpret_cast<const char*>(p);
        const uint32_t count = osdep::Utf8ToWideLength(bytes, n);
        const std::unique_ptr<wchar_t[]> wide(osdep::Utf8ToWide(bytes, n));
        const String text(wide.get(), count);
        s = text;
    }
    cursor = p + n;
}

uint32_t SerializedSize(const AnsiString& s) { return NarrowSize(s); }
void Serialize(const AnsiString& s, uint8_t*& cursor, const uint8_t* end) {
    NarrowWrite(s, cursor, end);
}
void Deserialize(AnsiString& s, const uint8_t*& cursor, const uint8_t* end) {
    NarrowRead(s, cursor, end);
}

uint32_t SerializedSize(const AsciiString& s) { return NarrowSize(s); }
void Serialize(const AsciiString& s, uint8_t*& cursor, const uint8_t* end) {
    NarrowWrite(s, cursor, end);
}
void Deserialize(AsciiString& s, const uint8_t*& cursor, const uint8_t* end) {
    NarrowRead(s, cursor, end);
}

}  // namespace kw::zul
