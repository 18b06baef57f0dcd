// CkwStreamBaseImp, what every stream class shares: the directory of named
// sub-streams that a stream carries after its own data (the compound
// layout), and the interface map of the three stream interfaces.
//
// A compound stream is, in order:
//   the stream's own data;
//   the directory: a typed-stream header with the words 1, 0, 0, the u32
//     entry count and the entries, each a u32 name length n, n UTF-32
//     characters, a u32 data size s and s bytes (the sub-stream's whole
//     content, its own directory and trailer included), in directory order
//     (names ascending, compared without regard to case);
//   the trailer, 24 bytes: the signature GUID
//     D300BBA1-C3D6-47CF-B752-CB9FFD8ABCCC in memory layout, then the u64
//     offset of the directory from the start of the stream.
// Numbers are in the writer's byte order; the trailer is recognised only in
// this platform's order.
//
// Sub-streams are memory streams held in a map from the time the directory is
// read (or they are opened) until the next commit, which writes them and
// releases them. Reading the directory of a writable stream cuts it off the
// data, so that the next commit writes a fresh one: a stream opened writable
// and dropped without a commit loses its sub-streams. Both the reading and the
// writing happen once, until Clear.
#pragma once

#include <cstdint>
#include <map>

#include "IkwStream.h"
#include "kw/zul/StringBase.h"
#include "runtime/com/ComObject.h"

class CkwMemoryStream;

class CkwStreamBaseImp : public IkwStream3, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CkwStreamBaseImp)
    KW_COM_INTERFACE_ENTRY(IkwStream)
    KW_COM_INTERFACE_ENTRY(IkwStream2)
    KW_COM_INTERFACE_ENTRY(IkwStream3)
    KW_END_COM_MAP()

    // Directory offset while there is none.
    static constexpr uint64_t kNoDirectory = ~uint64_t{0};
    // Directories nest no deeper than this; a deeper one is refused with
    // CkwStreamException.
    static constexpr int32_t kMaxNesting = 32;

    // IkwStream2. OpenDirectory accepts a trailer only when its directory
    // offset leaves room for a directory header and count before the
    // trailer; any other trailer means no directory (S_FALSE, nothing
    // changed). A damaged directory (a count, name or size that runs past the
    // trailer: CkwEndOfStreamException; a name holding a null character, or
    // nesting deeper than kMaxNesting: CkwStreamException) throws with the position
    // restored; the sub-streams read before it stay, the stream is not cut,
    // and the directory counts as committed, so nothing is written back to
    // the damaged stream until Clear.
    HRESULT OpenDirectory(bool writable) override;
    // A failed write throws CkwStreamException after the partial directory
    // has been cut off again; the sub-streams are kept and a later commit
    // may try once more.
    HRESULT CommitDirectory() override;
    HRESULT GetSubStream(const wchar_t* name, IkwStream3** out) override;
    HRESULT OpenSubStream(const wchar_t* name, IkwStream3** out) override;
    HRESULT RemoveSubStream(const wchar_t* name) override;
    HRESULT RewindAll() override;
    // E_FAIL when read-only; the stream's failure when it cannot be emptied.
    HRESULT Clear() override;
    HRESULT GetSubStreamCount(ULONG* count) override;
    HRESULT GetSubStreamNames(OLECHAR*** names, ULONG* count) override;
    // IkwStream3. A source too large for 32-bit sizes throws
    // boost::numeric::positive_overflow; a short read or write gives
    // E_OUTOFMEMORY; a destination that cannot open a sub-stream ends the
    // copy with its failure.
    HRESULT CopyTo(IUnknown* destination) override;

protected:
    CkwStreamBaseImp();
    // Releases every sub-stream.
    virtual ~CkwStreamBaseImp();

private:
    using SubStreamMap = std::map<kw::zul::String, CkwMemoryStream*>;

    uint64_t Position();
    uint64_t SeekTo(uint64_t position, ULONG origin);
    bool FindDirectory(uint64_t size, uint64_t& offset);
    void ReadDirectory(uint64_t offset, uint64_t end);
    void ReadEntry(class CkwInStream& in, uint64_t& position, uint64_t end);
    void WriteDirectory(uint64_t offset);
    // Stores sub under name (taking over the holder's reference), replacing
    // and releasing a sub-stream stored under an equal name.
    void Store(const kw::zul::String& name, CkwComPtr<CkwMemoryStream> sub);
    void ReleaseSubStreams();

    SubStreamMap subStreams_;        // one reference held on each
    bool opened_ = false;            // the directory was read
    bool committed_ = false;         // the directory was written
    bool directoryWritable_ = true;  // the directory may be changed and written
    uint64_t directoryOffset_ = kNoDirectory;
};
