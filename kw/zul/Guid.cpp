// Text form, parsing and byte-buffer form of kw::zul::Guid.
#include "kw/zul/Guid.h"

#include <array>

#include "kw/zul/Exception.h"
#include "kw/zul/Serialization.h"
#include "kw/zul/osdep/CreateGuid.h"

namespace kw::zul {

namespace {

constexpr const char* kUnit = "kw/zul/Guid";

// 32 digits, 4 hyphens and 2 braces; the terminating null is not counted.
constexpr uint32_t kTextLength = 38;
// Cannot be confused with a digit, whose value is at most 15.
constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeHexValues() {
    std::array<uint8_t, 256> values{};
    // The marker goes in first, so that a character not assigned below counts as a bad digit.
    values.fill(kNotHex);
    for (uint8_t i = 0; i < 10; ++i) {
        values['0' + i] = i;
    }
    for (uint8_t i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<uint8_t>(10 + i);
        values['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}

constexpr std::array<uint8_t, 256> kHexValues = MakeHexValues();
constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Does not return, which lets Reader stop in the middle of a field without inventing a value.
[[noreturn]] void Fail(int32_t line) { exception::Throw<exception::BadGuidString>(kUnit, line); }

// Reads the text in order; the first rule broken decides the failure.
class Reader {
public:
    explicit Reader(const wchar_t* text) : p_(text) {}

    void Expect(wchar_t c) {
        if (*p_++ != c) {
            Fail(kGuidBadSeparatorLine);
        }
    }

    // count digits, most significant first.
    uint32_t Hex(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            // The unsigned cast turns a negative wchar_t into a large number, so the one size test
            // keeps the table index in range for any character.
            const auto c = static_cast<uint32_t>(*p_++);
            const uint8_t digit = c < kHexValues.size() ? kHexValues[c] : kNotHex;
            if (digit == kNotHex) {
                Fail(kGuidBadDigitLine);
            }
            // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 0x1F. Eight
            // digits fill the 32 bits exactly; a ninth would push the first one out.
            value = (value << 4) | digit;
        }
        return value;
    }

private:
    // Carries no end of its own; the constructor's length check is what keeps the reads inside the
    // text.
    const wchar_t* p_;
};

// The two digits of every byte value, high half first.
struct HexPair {
    wchar_t digits[2];
};

constexpr std::array<HexPair, 256> MakeHexPairs() {
    std::array<HexPair, 256> pairs{};
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Byte 0xA7 gets the pair 'A', '7', so WriteHex needs one lookup per byte.
        pairs[i] = {{kHexDigits[i >> 4], kHexDigits[i & 0xF]}};
    }
    return pairs;
}

constexpr std::array<HexPair, 256> kHexPairs = MakeHexPairs();

// Writes the bytes of value, most significant first.
template <int Bytes>
wchar_t* WriteHex(wchar_t* out, uint32_t value) {
    // For two bytes of 0x1234 the shifts are 8 and 0, giving "12" and then "34".
    for (int i = Bytes - 1; i >= 0; --i) {
        const HexPair& pair = kHexPairs[(value >> (8 * i)) & 0xFF];
        *out++ = pair.digits[0];
        *out++ = pair.digits[1];
    }
    return out;
}

}  // namespace

Guid::Guid(const String& text) : GUID{} {
    // Must come before any reading, because Reader takes exactly 38 characters without looking for
    // an end.
    if (text.length() != kTextLength) {
        Fail(kGuidBadLengthLine);
    }
    Reader in(text.c_str());
    GUID value;
    in.Expect(L'{');
    value.Data1 = in.Hex(8);
    in.Expect(L'-');
    value.Data2 = static_cast<uint16_t>(in.Hex(4));
    in.Expect(L'-');
    value.Data3 = static_cast<uint16_t>(in.Hex(4));
    in.Expect(L'-');
    // The last hyphen of the text falls inside Data4, after its second byte, so the array is read
    // in runs of two and six.
    for (int i = 0; i < 2; ++i) {
        value.Data4[i] = static_cast<uint8_t>(in.Hex(2));
    }
    in.Expect(L'-');
    for (int i = 2; i < 8; ++i) {
        value.Data4[i] = static_cast<uint8_t>(in.Hex(2));
    }
    in.Expect(L'}');
    static_cast<GUID&>(*this) = value;
}

void Guid::ToString(String& out) const {
    // A string that already holds a text of this length in a buffer that
    // assignment would keep is written in place; the result is the same.
    const bool inPlace = out.length() == kTextLength && out.capacity() <= 2 * kTextLength;
    wchar_t text[kTextLength + 1];
    wchar_t* p = inPlace ? out.begin() : text;
    *p++ = L'{';
    p = WriteHex<4>(p, Data1);
    *p++ = L'-';
    p = WriteHex<2>(p, Data2);
    *p++ = L'-';
    p = WriteHex<2>(p, Data3);
    *p++ = L'-';
    p = WriteHex<1>(p, Data4[0]);
    p = WriteHex<1>(p, Data4[1]);
    *p++ = L'-';
    for (int i = 2; i < 8; ++i) {
        p = WriteHex<1>(p, Data4[i]);
    }
    *p = L'}';
    // A string written in place already has its null at index 38, so just the local array needs
    // one before it is assigned.
    if (!inPlace) {
        text[kTextLength] = 0;
        out = text;
    }
}

void Guid::Create() { osdep::CreateGuid(*this); }

void Guid::Serialize(uint8_t*& cursor, const uint8_t* end) const {
    // All 16 bytes are checked up front, so that none of the field writes can fail halfway and
    // leave a partial GUID or a moved cursor. The order test comes first because the subtraction
    // is meaningful just for a cursor at or before the end.
    if (end < cursor || end - cursor < static_cast<ptrdiff_t>(sizeof(GUID))) {
        throw exception::BufferOverflow();
    }
    SerializeUInt32(Data1, cursor, end);
    SerializeUInt16(Data2, cursor, end);
    SerializeUInt16(Data3, cursor, end);
    for (uint8_t byte : Data4) {
        SerializeUInt8(byte, cursor, end);
    }
}

void Guid::Deserialize(const uint8_t*& cursor, const uint8_t* end) {
    // The same single check protects the value: without it a short buffer could replace Data1 and
    // then throw. It also covers the bytes of Data4, which are read directly below.
    if (end < cursor || end - cursor < static_cast<ptrdiff_t>(sizeof(GUID))) {
        throw exception::DeserializationError();
    }
    DeserializeUInt32(Data1, cursor, end);
    DeserializeUInt16(Data2, cursor, end);
    DeserializeUInt16(Data3, cursor, end);
    for (uint8_t& byte : Data4) {
        byte = *cursor++;
    }
}

}  // namespace kw::zul
