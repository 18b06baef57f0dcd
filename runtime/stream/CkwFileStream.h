// CkwFileStream, the stream over an operating-system file.
#pragma once

#include <cstdint>
#include <memory>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/BinaryFile.h"
#include "runtime/stream/CkwStreamBaseImp.h"

// Opened for reading, writing or both; files of 2 GiB or more are not
// supported. Opening for reading without truncation reads the file's
// directory of sub-streams at once; a stream opened for writing writes its
// directory when its last reference goes, so a file with sub-streams is
// complete only then. Created as CKWComObject<CkwFileStream>, normally
// through Create; used by one thread at a time.
//
// Writes go to the file at once, so another reader of the file sees every
// byte as soon as Write returns. Reads come through a read-ahead buffer that
// every other operation drops first, so positions, sizes and the bytes read
// are those of the file; only a change that someone else makes to the file
// while this stream reads it may go unseen for up to kReadAhead bytes.
class CkwFileStream : public CkwStreamBaseImp {
public:
    // A new stream with one reference, opened with Open; null when the
    // stream cannot be made or the file cannot be opened. A damaged directory in a file
    // opened for reading throws the stream exception, the stream released.
    static CkwFileStream* Create(const kw::zul::String& path, bool truncate, bool read, bool write);

    // Opens path (created with permissions 0600 when writing) and answers
    // whether a file is open; the access flags are kept also when it is not.
    // Note that truncate with read only truncates the file as well.
    bool Open(const kw::zul::String& path, bool truncate, bool read, bool write);

    // IkwStream. Every operation on a stream whose file is not open gives
    // E_FAIL (Seek reports position 0). Read without read access and Write
    // or SetSize without write access give E_ACCESSDENIED. Read answers
    // KW_E_END_OF_STREAM and Write E_FAIL when fewer bytes than asked for
    // were moved; *done receives the file's result (0xFFFFFFFF for a failed
    // read). Seek uses the low 32 bits of the offset; an unknown origin moves
    // nothing and reports 0. SetSize refuses sizes of 2^31 or more with
    // E_FAIL; SetSize(0) closes, truncates and reopens the file, and gives
    // E_FAIL when the reopening fails. Commit forces the data to the device.
    // Failures of the file's flush and resize throw
    // kw::zul::osdep::PosixError.
    HRESULT Read(void* buffer, ULONG count, ULONG* done) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override;
    HRESULT Seek(int64_t offset, ULONG origin, uint64_t* newPosition) override;
    HRESULT SetSize(uint64_t size) override;
    HRESULT Commit() override;

    // Writes the directory of a writable stream before it goes; a failure
    // passes on to the caller of the last Release.
    void FinalRelease();

    // Bytes read ahead from the file at a time.
    static constexpr uint32_t kReadAhead = 65536;

protected:
    CkwFileStream();
    ~CkwFileStream() override;

private:
    // Moves the file back to the logical position and forgets the bytes read
    // ahead; every operation but Read starts with it.
    void DropReadAhead();
    // Reads from the file straight into buffer (large reads) or through the
    // read-ahead buffer; the file layer's result. For requests that the bytes
    // already read ahead cannot satisfy.
    int32_t ReadFromFile(uint8_t* buffer, uint32_t count);
    // Refills the read-ahead buffer from the file; the file layer's result.
    int32_t ReadAhead();

    kw::zul::String path_;
    std::unique_ptr<kw::zul::osdep::BinaryFile> file_;  // null while closed
    bool readable_ = false;
    bool writable_ = false;
    // Bytes read from the file ahead of the logical position: the file's own
    // position is at readAhead_ + readAheadSize_, the logical one at
    // readAhead_ + readOffset_ (readOffset_ <= readAheadSize_). The buffer is
    // made on the first read that needs it and kept while the stream lives;
    // only its first readAheadSize_ bytes hold data.
    std::unique_ptr<uint8_t[]> readAhead_;
    uint32_t readAheadSize_ = 0;
    uint32_t readOffset_ = 0;
};
