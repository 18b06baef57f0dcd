// kw::zul::Guid: a GUID value with the system's text form, its strict
// parser, its byte-buffer form and creation of new values; and the system's
// GUID order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "kw/zul/StringBase.h"
#include "vxTypes.h"

namespace kw::zul {

// The lines that a malformed GUID text reports with the source "kw/zul/Guid".
inline constexpr int32_t kGuidBadDigitLine = 59;
inline constexpr int32_t kGuidBadSeparatorLine = 83;
inline constexpr int32_t kGuidBadLengthLine = 269;

// The 16 bytes of a GUID and nothing else; converts freely to and from GUID.
class Guid : public GUID {
public:
    // The null GUID.
    Guid() noexcept : GUID{} {}
    Guid(const GUID& value) noexcept : GUID(value) {}
    // Parses the 38-character text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    // (hexadecimal digits of either case). A malformed text throws
    // BadGuidString, with kGuidBadLengthLine for a wrong length,
    // kGuidBadSeparatorLine for a wrong brace or hyphen and kGuidBadDigitLine
    // for a bad digit, whichever the reading meets first.
    explicit Guid(const String& text);
    ~Guid() = default;

    // Replaces out with the 38-character text form, digits in upper case.
    void ToString(String& out) const;

    // Replaces the value with a new time-based GUID (osdep::CreateGuid).
    void Create();

    // The 16-byte buffer form: Data1, Data2 and Data3 in the processor's byte
    // order, then the 8 bytes of Data4. Each advances the cursor past the
    // bytes; with fewer than 16 bytes left Serialize throws BufferOverflow
    // and Deserialize DeserializationError, leaving cursor and value alone.
    void Serialize(uint8_t*& cursor, const uint8_t* end) const;
    void Deserialize(const uint8_t*& cursor, const uint8_t* end);
};

static_assert(sizeof(Guid) == sizeof(GUID), "a Guid is the 16 bytes of a GUID");

// The system's GUID order: Data1, Data2 and Data3 as unsigned numbers, then
// the eight bytes of Data4 in turn, unsigned. -1, 0 or 1.
inline int32_t CompareGuid(const GUID& a, const GUID& b) noexcept {
    if (a.Data1 != b.Data1) {
        return a.Data1 < b.Data1 ? -1 : 1;
    }
    if (a.Data2 != b.Data2) {
        return a.Data2 < b.Data2 ? -1 : 1;
    }
    if (a.Data3 != b.Data3) {
        return a.Data3 < b.Data3 ? -1 : 1;
    }
    // Data4 as one number whose most significant byte is Data4[0].
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a.Data4, sizeof x);
    std::memcpy(&y, b.Data4, sizeof y);
    if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
    }
    return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace kw::zul
