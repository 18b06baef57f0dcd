// Typed values on any byte stream: CkwOutStream writes and CkwInStream reads
// the 13-byte typed-stream header and 32-bit integers, wide strings, GUIDs
// and times, in the writer's byte order.
//
// Header, at the stream's position when the typed stream is made:
//   u8 byte order flag (0: little-endian, this platform; any other value: the
//   other order), then the header words a, b and c (u32 each).
// Values:
//   u32                 4 bytes
//   kw::zul::String     u32 character count n, then n UTF-32 characters
//   GUID                Data1 (4 bytes), Data2 (2), Data3 (2), Data4 (8 x 1)
//   kw::zul::AbsTime    i64 whole seconds, then the f64 fraction
// A reader whose header names the other byte order reverses every
// multi-byte number and each 4-byte character; Data4 is a byte array.
#pragma once

#include <cstdint>

#include "IkwStream.h"
#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"

// What both typed streams share: the stream (not reference-counted: the
// caller keeps it alive while the typed stream exists), the header words and
// the byte order flag. Neither typed stream flushes or closes anything.
class CkwStreamBase {
public:
    // The flag that this platform writes.
    static constexpr uint32_t kNativeByteOrder = 0;
    // The header words of a typed stream made without any.
    static constexpr uint32_t kDefaultHeaderWord = 0;

    virtual ~CkwStreamBase();
    CkwStreamBase& operator=(const CkwStreamBase&) = delete;

    IkwStream* GetStream() const { return stream_; }
    uint32_t GetHeaderWordA() const { return a_; }
    uint32_t GetHeaderWordB() const { return b_; }
    uint32_t GetHeaderWordC() const { return c_; }
    uint32_t GetByteOrder() const { return byteOrder_; }

    // The stream's sub-stream of that name with one reference for the caller,
    // created empty when missing (OpenSubStream); null when the stream keeps
    // no sub-streams or, for GetSubStream, has none of that name.
    IkwStream3* OpenSubStream(const kw::zul::String& name) const;
    IkwStream3* GetSubStream(const kw::zul::String& name) const;

protected:
    CkwStreamBase(IkwStream* stream, uint32_t a, uint32_t b, uint32_t c);
    CkwStreamBase(const CkwStreamBase&) = default;

    bool IsOtherByteOrder() const { return byteOrder_ != kNativeByteOrder; }

    IkwStream* stream_;
    uint32_t a_;
    uint32_t b_;
    uint32_t c_;
    uint32_t byteOrder_ = kNativeByteOrder;  // kept as one byte in the stream
};

// Writes the header at construction, then values. Each piece is one Write
// with its exact size (Data4 eight writes of one byte); a failed Write throws
// CkwStreamException, and what was written before stays in the stream. The
// flag written is always this platform's.
class CkwOutStream : public CkwStreamBase {
public:
    // Header words 0, 0, 0.
    explicit CkwOutStream(IkwStream* stream);
    CkwOutStream(IkwStream* stream, uint32_t a, uint32_t b, uint32_t c);
    // On other's stream, with other's header words.
    explicit CkwOutStream(const CkwStreamBase& other);
    CkwOutStream(const CkwStreamBase& other, uint32_t a, uint32_t b, uint32_t c);
    CkwOutStream(const CkwOutStream& other);
    ~CkwOutStream() override;

    CkwOutStream& operator<<(uint32_t value);
    CkwOutStream& operator<<(const kw::zul::String& value);
    CkwOutStream& operator<<(const GUID& value);
    CkwOutStream& operator<<(const kw::zul::AbsTime& value);

private:
    void WriteHeader();
    void WriteBytes(const void* data, uint32_t n);
};

// Reads the header at construction, then values. The end of the data during
// a read throws CkwEndOfStreamException, with what was read before left in
// the target; any other failed read leaves the target as it was. A string
// whose characters cannot all be there (more than any stream holds) throws
// CkwEndOfStreamException before anything is read.
class CkwInStream : public CkwStreamBase {
public:
    explicit CkwInStream(IkwStream* stream);
    // Reads a header from other's stream at its position.
    explicit CkwInStream(const CkwStreamBase& other);
    CkwInStream(const CkwInStream& other);
    ~CkwInStream() override;

    CkwInStream& operator>>(uint32_t& value);
    CkwInStream& operator>>(kw::zul::String& value);
    CkwInStream& operator>>(GUID& value);
    CkwInStream& operator>>(kw::zul::AbsTime& value);

    // As operator>>, but a count whose characters would take more than
    // maxBytes bytes throws CkwEndOfStreamException before they are read.
    void ReadString(kw::zul::String& value, uint32_t maxBytes);

private:
    void ReadHeader();
    // False when the read failed for another reason than the end of the data.
    bool ReadBytes(void* data, uint32_t n);
    bool ReadU32(uint32_t& value);
    // The count characters of a long string, read piece by piece into a
    // buffer that grows only with what the stream really holds; false as
    // ReadBytes.
    bool ReadLongString(kw::zul::String& chars, uint32_t count);
};
