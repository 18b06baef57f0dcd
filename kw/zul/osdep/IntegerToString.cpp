// Integer text in radixes 2 to 36.
#include "kw/zul/osdep/IntegerToString.h"

#include <type_traits>

#include "kw/zul/Exception.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/IntegerToString";
constexpr int32_t kBadRadixLine = 33;
constexpr int32_t kZeroRadixLine = 53;
constexpr int32_t kBufferOverrunLine = 64;

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

[[noreturn]] void ThrowUnableToConvert(int32_t line) {
    exception::Throw<exception::UnableToConvert>(kSource, line);
}

// Writes the digits of v into a buffer of Bits digits plus a terminator
// (enough for radix 2) and prepends sign when given.
template <unsigned Bits, class U>
String UnsignedToString(U v, uint32_t radix, const wchar_t* sign = nullptr) {
    static_assert(std::is_unsigned_v<U>);
    if (radix == 0) {
        ThrowUnableToConvert(kZeroRadixLine);
    }
    wchar_t buffer[Bits + 2] = {};  // the digits, a sign and the terminator
    wchar_t* const first = buffer + 1;
    wchar_t* cursor = buffer + Bits + 1;
    do {
        const U q = static_cast<U>(v / radix);
        const uint32_t d = static_cast<uint32_t>(v % radix);
        if (cursor == first) {
            ThrowUnableToConvert(kBufferOverrunLine);
        }
        *--cursor = DigitToChar(d, radix);
        v = q;
    } while (v != 0);
    if (sign != nullptr) {
        *--cursor = *sign;
    }
    return String(cursor, static_cast<uint32_t>(buffer + Bits + 1 - cursor));
}

// Radix 10 writes "-" and the magnitude, computed in the unsigned type of
// the wider of the value's width and 32 bits, so the most negative value
// gives its true magnitude; other radixes write the pattern of Bits bits.
template <unsigned Bits, class S>
String SignedToString(S value, uint32_t radix) {
    using Pattern = std::make_unsigned_t<S>;
    if (radix == 10 && value < 0) {
        using Wide = std::conditional_t<(sizeof(S) > 4), unsigned long long, uint32_t>;
        const Wide magnitude = Wide{0} - static_cast<Wide>(value);
        static const wchar_t minus = L'-';
        return UnsignedToString<Bits>(magnitude, radix, &minus);
    }
    return UnsignedToString<Bits>(static_cast<Pattern>(value), radix);
}

}  // namespace

wchar_t DigitToChar(uint32_t value, uint32_t radix) {
    if (radix < 2 || radix > 36 || value >= radix) {
        ThrowUnableToConvert(kBadRadixLine);
    }
    return static_cast<wchar_t>(kDigits[value]);
}

String IntegerToString(unsigned long long value, uint32_t radix) {
    return UnsignedToString<64>(value, radix);
}
String IntegerToString(long long value, uint32_t radix) { return SignedToString<64>(value, radix); }
String IntegerToString(unsigned long value, uint32_t radix) {
    return UnsignedToString<64>(static_cast<unsigned long long>(value), radix);
}
String IntegerToString(long value, uint32_t radix) {
    return SignedToString<64>(static_cast<long long>(value), radix);
}
String IntegerToString(unsigned int value, uint32_t radix) {
    return UnsignedToString<32>(value, radix);
}
String IntegerToString(int value, uint32_t radix) { return SignedToString<32>(value, radix); }
String IntegerToString(unsigned short value, uint32_t radix) {
    return UnsignedToString<16>(value, radix);
}
String IntegerToString(short value, uint32_t radix) { return SignedToString<16>(value, radix); }
String IntegerToString(unsigned char value, uint32_t radix) {
    return UnsignedToString<8>(value, radix);
}
String IntegerToString(signed char value, uint32_t radix) {
    return SignedToString<8>(value, radix);
}

}  // namespace kw::zul::osdep
