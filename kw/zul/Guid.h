// kw::zul::Guid: a GUID value with the system's text form, its strict
// parser, its byte-buffer form and creation of new values.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"
#include "vxTypes.h"

namespace kw::zul {

// The 16 bytes of a GUID and nothing else; converts freely to and from GUID.
class Guid : public GUID {
public:
    // The null GUID.
    Guid() noexcept : GUID{} {}
    Guid(const GUID& value) noexcept : GUID(value) {}
    // Parses the 38-character text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    // (hexadecimal digits of either case). A malformed text throws
    // BadGuidString, with line 269 for a wrong length, 83 for a wrong brace
    // or hyphen and 59 for a bad digit, whichever the reading meets first.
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

}  // namespace kw::zul
