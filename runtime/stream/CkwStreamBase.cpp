// The typed streams: header and value I/O with byte-order reversal.
#include "runtime/stream/CkwStreamBase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwStreamException.h"

// Numbers are copied to the stream straight from memory, so the flag is true only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "the native byte order flag 0 stands for little-endian");
// Strings go out and come in as raw wchar_t arrays, and ReadString reverses each character as a
// 32-bit number.
static_assert(sizeof(wchar_t) == 4, "string characters are stored as 4-byte units");

namespace {

// Characters read per Read call for longer strings, so that a corrupt count
// costs memory only for characters that are really there; a string up to
// this length is read at once into its final buffer.
constexpr uint32_t kCharsPerRead = 16384;
// A count beyond this cannot be read through the 32-bit byte counts of
// IkwStream: no stream holds that many characters.
constexpr uint32_t kMaxStringChars = 0xFFFFFFFFu / sizeof(wchar_t);

// The shift works on a promoted int, and the cast drops its upper bits: 0x1234 gives 0x123412, cut
// to 0x3412.
uint16_t Reverse(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Reverse(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Reverse(uint64_t v) { return __builtin_bswap64(v); }

template <class T>
T MaybeReverse(T v, bool reverse) {
    return reverse ? Reverse(v) : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// CkwStreamBase

CkwStreamBase::CkwStreamBase(IkwStream* stream, uint32_t a, uint32_t b, uint32_t c)
    : stream_(stream), a_(a), b_(b), c_(c) {}

CkwStreamBase::~CkwStreamBase() = default;

IkwStream3* CkwStreamBase::OpenSubStream(const kw::zul::String& name) const {
    CkwComPtr<IkwStream2> directory;
    directory.Attach(CkwComQI<IkwStream2>(IID_IkwStream2, stream_));
    IkwStream3* sub = nullptr;
    if (directory == nullptr || FAILED(directory->OpenSubStream(name.c_str(), &sub))) {
        return nullptr;
    }
    return sub;
}

IkwStream3* CkwStreamBase::GetSubStream(const kw::zul::String& name) const {
    CkwComPtr<IkwStream2> directory;
    directory.Attach(CkwComQI<IkwStream2>(IID_IkwStream2, stream_));
    IkwStream3* sub = nullptr;
    // Compared with S_OK because CkwStreamBaseImp answers a missing name with S_FALSE, which
    // FAILED would let through as a success.
    if (directory == nullptr || directory->GetSubStream(name.c_str(), &sub) != S_OK) {
        return nullptr;
    }
    return sub;
}

// ---------------------------------------------------------------------------
// CkwOutStream

CkwOutStream::CkwOutStream(IkwStream* stream)
    : CkwOutStream(stream, kDefaultHeaderWord, kDefaultHeaderWord, kDefaultHeaderWord) {}

// The other constructors all delegate to this one, directly or through another, so each new object
// writes exactly one header. A failed write throws out of the constructor.
CkwOutStream::CkwOutStream(IkwStream* stream, uint32_t a, uint32_t b, uint32_t c)
    : CkwStreamBase(stream, a, b, c) {
    WriteHeader();
}

CkwOutStream::CkwOutStream(const CkwStreamBase& other)
    : CkwOutStream(other.GetStream(), other.GetHeaderWordA(), other.GetHeaderWordB(),
                   other.GetHeaderWordC()) {}

CkwOutStream::CkwOutStream(const CkwStreamBase& other, uint32_t a, uint32_t b, uint32_t c)
    : CkwOutStream(other.GetStream(), a, b, c) {}

// The constructor taking a CkwStreamBase does not count as a copy constructor. Without this one
// the compiler would supply a plain member copy, which writes no header; this way a copy puts a
// header of its own at the stream's current position.
CkwOutStream::CkwOutStream(const CkwOutStream& other)
    : CkwOutStream(static_cast<const CkwStreamBase&>(other)) {}

CkwOutStream::~CkwOutStream() = default;

// Success is judged by the result code alone, since no count of written bytes is asked for. The
// streams here answer a short write with a failure code.
void CkwOutStream::WriteBytes(const void* data, uint32_t n) {
    if (FAILED(stream_->Write(data, n, nullptr))) {
        throw CkwStreamException();
    }
}

void CkwOutStream::WriteHeader() {
    // Narrowed to one byte because byteOrder_ is 32 bits wide in memory. The header is then 1 + 4
    // + 4 + 4 = 13 bytes, a length that the directory code in CkwStreamBaseImp counts on.
    const uint8_t flag = static_cast<uint8_t>(byteOrder_);
    WriteBytes(&flag, 1);
    WriteBytes(&a_, 4);
    WriteBytes(&b_, 4);
    WriteBytes(&c_, 4);
}

CkwOutStream& CkwOutStream::operator<<(uint32_t value) {
    WriteBytes(&value, 4);
    return *this;
}

CkwOutStream& CkwOutStream::operator<<(const kw::zul::String& value) {
    // The count is in characters and no terminator is written: a two-character string takes 4 + 8
    // = 12 bytes, an empty one just the 4 of its count.
    const uint32_t count = value.length();
    WriteBytes(&count, 4);
    if (count > 0) {
        WriteBytes(value.c_str(), count * static_cast<uint32_t>(sizeof(wchar_t)));
    }
    return *this;
}

CkwOutStream& CkwOutStream::operator<<(const GUID& value) {
    // Written field by field, because a reader of the other byte order has to reverse the first
    // three fields separately and leave the last eight bytes alone.
    WriteBytes(&value.Data1, 4);
    WriteBytes(&value.Data2, 2);
    WriteBytes(&value.Data3, 2);
    for (const uint8_t& byte : value.Data4) {
        WriteBytes(&byte, 1);
    }
    return *this;
}

CkwOutStream& CkwOutStream::operator<<(const kw::zul::AbsTime& value) {
    const int64_t seconds = value.GetRoundedSeconds();
    const double fraction = value.GetFractionalSeconds();
    WriteBytes(&seconds, 8);
    WriteBytes(&fraction, 8);
    return *this;
}

// ---------------------------------------------------------------------------
// CkwInStream

CkwInStream::CkwInStream(IkwStream* stream)
    : CkwStreamBase(stream, kDefaultHeaderWord, kDefaultHeaderWord, kDefaultHeaderWord) {
    // The default header words set above remain for any word whose read fails without reaching the
    // end of the data.
    ReadHeader();
}

// Takes only the stream from other. Header words and byte order come from the header found at the
// current position, so there must be one there.
CkwInStream::CkwInStream(const CkwStreamBase& other) : CkwInStream(other.GetStream()) {}

CkwInStream::CkwInStream(const CkwInStream& other)
    : CkwInStream(static_cast<const CkwStreamBase&>(other)) {}

CkwInStream::~CkwInStream() = default;

bool CkwInStream::ReadBytes(void* data, uint32_t n) {
    ULONG done = 0;
    const HRESULT hr = stream_->Read(data, n, &done);
    // The end of the data is singled out before the general failure test: it throws, while any
    // other failure is handed back as false for the caller to leave its target alone.
    if (hr == KW_E_END_OF_STREAM) {
        throw CkwEndOfStreamException();
    }
    if (FAILED(hr)) {
        return false;
    }
    if (done != n) {
        // A stream that answers success for a short read: what is missing
        // was never there.
        throw CkwEndOfStreamException();
    }
    return true;
}

bool CkwInStream::ReadU32(uint32_t& value) {
    // Read into a local first, so that a failed read cannot leave partial or unreversed bytes in
    // value.
    uint32_t raw = 0;
    if (!ReadBytes(&raw, 4)) {
        return false;
    }
    value = MaybeReverse(raw, IsOtherByteOrder());
    return true;
}

void CkwInStream::ReadHeader() {
    uint8_t flag = 0;
    if (ReadBytes(&flag, 1)) {
        // The flag has to be in place before the words are read, since ReadU32 reverses by it.
        // With flag 1, the bytes 00 00 00 01 load as 0x01000000 and become 1.
        byteOrder_ = flag;
    }
    ReadU32(a_);
    ReadU32(b_);
    ReadU32(c_);
}

CkwInStream& CkwInStream::operator>>(uint32_t& value) {
    ReadU32(value);
    return *this;
}

CkwInStream& CkwInStream::operator>>(kw::zul::String& value) {
    // This limit never bites: the largest count ReadString accepts, 0x3FFFFFFF characters, takes
    // 0xFFFFFFFC bytes.
    ReadString(value, 0xFFFFFFFFu);
    return *this;
}

void CkwInStream::ReadString(kw::zul::String& value, uint32_t maxBytes) {
    uint32_t count = 0;
    if (!ReadU32(count)) {
        return;
    }
    if (count == 0) {
        value = kw::zul::String();
        return;
    }
    // The first test ensures that the byte counts computed below fit in 32 bits. The second
    // applies the caller's limit: with maxBytes 10, two characters (8 bytes) pass and three (12
    // bytes) throw.
    if (count > kMaxStringChars || count * sizeof(wchar_t) > maxBytes) {
        throw CkwEndOfStreamException();
    }
    // A short string is read at once straight into its final buffer.
    kw::zul::String chars(count <= kCharsPerRead ? count : 0, L'\0');
    const bool read = count <= kCharsPerRead
                          ? ReadBytes(chars.begin(), count * static_cast<uint32_t>(sizeof(wchar_t)))
                          : ReadLongString(chars, count);
    if (!read) {
        return;
    }
    if (IsOtherByteOrder()) {
        for (wchar_t& ch : chars) {
            ch = static_cast<wchar_t>(Reverse(static_cast<uint32_t>(ch)));
        }
    }
    // Only now does the caller's string change, so a read that fails or throws midway leaves it
    // whole.
    value.swap(chars);
}

bool CkwInStream::ReadLongString(kw::zul::String& chars, uint32_t count) {
    // Grows by one piece at a time, each read before the next is allocated: 40000 characters
    // arrive as 16384, 16384 and 7232. A false count thus runs into the end of the data after at
    // most one surplus piece.
    std::vector<wchar_t> read;
    while (read.size() < count) {
        const uint32_t got = static_cast<uint32_t>(read.size());
        const uint32_t part = std::min(count - got, kCharsPerRead);
        read.resize(got + part);
        if (!ReadBytes(read.data() + got, part * static_cast<uint32_t>(sizeof(wchar_t)))) {
            return false;
        }
    }
    chars.assign(read.data(), count);
    return true;
}

CkwInStream& CkwInStream::operator>>(GUID& value) {
    const bool reverse = IsOtherByteOrder();
    uint32_t data1 = 0;
    // Each field goes through a local and is stored only when its own read succeeds; a failure
    // other than the end of the data moves on to the next field.
    if (ReadBytes(&data1, 4)) {
        value.Data1 = MaybeReverse(data1, reverse);
    }
    uint16_t data2 = 0;
    if (ReadBytes(&data2, 2)) {
        value.Data2 = MaybeReverse(data2, reverse);
    }
    uint16_t data3 = 0;
    if (ReadBytes(&data3, 2)) {
        value.Data3 = MaybeReverse(data3, reverse);
    }
    for (uint8_t& byte : value.Data4) {
        uint8_t b = 0;
        if (ReadBytes(&b, 1)) {
            byte = b;
        }
    }
    return *this;
}

CkwInStream& CkwInStream::operator>>(kw::zul::AbsTime& value) {
    const bool reverse = IsOtherByteOrder();
    uint64_t seconds = 0;
    // The fraction is held as an integer so that its bytes can be reversed before the bits are
    // taken as a double.
    uint64_t fraction = 0;
    if (!ReadBytes(&seconds, 8) || !ReadBytes(&fraction, 8)) {
        return *this;
    }
    seconds = MaybeReverse(seconds, reverse);
    fraction = MaybeReverse(fraction, reverse);
    // The seconds pass through int64_t to keep their sign: all bits set means -1.0, not a huge
    // positive number.
    value = kw::zul::AbsTime(static_cast<double>(static_cast<int64_t>(seconds)),
                             std::bit_cast<double>(fraction));
    return *this;
}
