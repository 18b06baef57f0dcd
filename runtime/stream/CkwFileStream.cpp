// The file stream: a byte stream over one BinaryFile.
#include "runtime/stream/CkwFileStream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kw/zul/osdep/OSException.h"

namespace {

using kw::zul::osdep::BinaryFile;
using Mode = BinaryFile::Mode;

// SetSize refuses sizes from this value up, because file positions are handled as int32_t:
// 2147483647 is the largest size that passes.
constexpr uint64_t kSizeLimit = uint64_t{1} << 31;

// Create is added only when writing is asked for, so a read-only open of a missing file does not
// create it.
uint32_t OpenMode(bool truncate, bool read, bool write) {
    uint32_t mode = 0;
    if (read && write) {
        mode = Mode::ReadWrite | Mode::Create;
    } else if (read) {
        mode = Mode::Read;
    } else if (write) {
        mode = Mode::Write | Mode::Create;
    }
    return truncate ? mode | Mode::Truncate : mode;
}

// memcpy, with the sizes of the typed values copied inline.
void CopyPiece(uint8_t* to, const uint8_t* from, uint32_t n) {
    switch (n) {
        case 1:
            *to = *from;
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, n);
            break;
    }
}

}  // namespace

CkwFileStream::CkwFileStream() = default;

CkwFileStream::~CkwFileStream() = default;

// The caller receives one reference. A null result means that creation failed or the file could
// not be opened; other exceptions from Open pass through.
CkwFileStream* CkwFileStream::Create(const kw::zul::String& path, bool truncate, bool read,
                                     bool write) {
    CKWComObject<CkwFileStream>* stream = nullptr;
    if (FAILED(CKWComObject<CkwFileStream>::CreateInstance(&stream))) {
        return nullptr;
    }
    // The new object starts at count 0. Taking the reference before Open lets both failure paths
    // destroy the stream with a plain Release.
    stream->AddRef();
    bool opened = false;
    try {
        opened = stream->Open(path, truncate, read, write);
    } catch (...) {
        stream->Release();
        throw;
    }
    if (!opened) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

// Also serves SetSize(0), which reopens the same path. The read-ahead state is cleared with the
// old file, since its bytes and offsets mean nothing for the new one.
bool CkwFileStream::Open(const kw::zul::String& path, bool truncate, bool read, bool write) {
    file_.reset();
    readAheadSize_ = 0;
    readOffset_ = 0;
    try {
        file_ = std::make_unique<BinaryFile>(path, OpenMode(truncate, read, write));
    } catch (const kw::zul::osdep::PosixError&) {
        file_.reset();
    }
    // SetSize passes path_ itself as path, so this can be a self-assignment.
    path_ = path;
    readable_ = read;
    writable_ = write;
    if (file_ == nullptr) {
        return false;
    }
    if (read && !truncate) {
        OpenDirectory(write);
    }
    return true;
}

// Brings the file's position back to where the stream's user believes it is. With 100 bytes read
// ahead and 30 consumed, the file stands 70 too far, so it seeks by -70. Write, Seek, SetSize and
// Commit call this before they touch the file.
void CkwFileStream::DropReadAhead() {
    const auto unread = static_cast<int32_t>(readAheadSize_ - readOffset_);
    // The difference is made signed first, because negating an unsigned value would give a huge
    // forward offset.
    if (unread > 0) {
        file_->Seek(-unread, SEEK_CUR);
    }
    readAheadSize_ = 0;
    readOffset_ = 0;
}

int32_t CkwFileStream::ReadAhead() {
    if (readAhead_ == nullptr) {
        // Not cleared: only bytes that the file gives are ever read from it.
        readAhead_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAhead);
    }
    // Emptied before the read, so that a failure leaves no stale bytes to be served.
    readAheadSize_ = 0;
    readOffset_ = 0;
    const int32_t ahead = file_->Read(readAhead_.get(), kReadAhead);
    readAheadSize_ = ahead > 0 ? static_cast<uint32_t>(ahead) : 0;
    return ahead;
}

// Drains the read-ahead buffer first, then refills it or reads directly. A negative result is
// returned only when nothing was delivered; after partial success the count so far is returned.
int32_t CkwFileStream::ReadFromFile(uint8_t* buffer, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        if (readOffset_ < readAheadSize_) {
            const uint32_t n = std::min(count - got, readAheadSize_ - readOffset_);
            std::memcpy(buffer + got, readAhead_.get() + readOffset_, n);
            readOffset_ += n;
            got += n;
            continue;
        }
        readAheadSize_ = 0;
        readOffset_ = 0;
        // A remainder of at least a full buffer goes straight to the caller's memory, which saves
        // a copy. A short direct read loops again; only 0 ends it.
        if (count - got >= kReadAhead) {
            const int32_t direct = file_->Read(buffer + got, count - got);
            if (direct < 0) {
                return got > 0 ? static_cast<int32_t>(got) : direct;
            }
            got += static_cast<uint32_t>(direct);
            if (direct == 0) {
                break;
            }
            continue;
        }
        const int32_t ahead = ReadAhead();
        if (ahead <= 0) {
            return ahead < 0 && got == 0 ? ahead : static_cast<int32_t>(got);
        }
    }
    return static_cast<int32_t>(got);
}

// Runs before the destructor, while file_ is still open. After a failed open file_ is null and
// nothing is committed.
void CkwFileStream::FinalRelease() {
    if (writable_ && file_ != nullptr) {
        CommitDirectory();
    }
}

HRESULT CkwFileStream::Read(void* buffer, ULONG count, ULONG* done) {
    if (file_ == nullptr) {
        return E_FAIL;
    }
    if (!readable_) {
        return E_ACCESSDENIED;
    }
    if (buffer == nullptr && count != 0) {
        return E_POINTER;
    }
    // The typed readers' small pieces nearly always lie wholly in the bytes
    // already read ahead.
    if (count != 0 && count <= readAheadSize_ - readOffset_) {
        // readOffset_ never passes readAheadSize_, so the unsigned subtraction in the test above
        // cannot wrap.
        CopyPiece(static_cast<uint8_t*>(buffer), readAhead_.get() + readOffset_, count);
        readOffset_ += count;
        if (done != nullptr) {
            *done = count;
        }
        return S_OK;
    }
    const int32_t got = ReadFromFile(static_cast<uint8_t*>(buffer), count);
    if (done != nullptr) {
        *done = static_cast<ULONG>(got);
    }
    // The sign is tested before the cast, since -1 would become 4294967295 and could equal count.
    return got >= 0 && static_cast<ULONG>(got) == count ? S_OK : KW_E_END_OF_STREAM;
}

HRESULT CkwFileStream::Write(const void* buffer, ULONG count, ULONG* done) {
    if (file_ == nullptr) {
        return E_FAIL;
    }
    if (!writable_) {
        return E_ACCESSDENIED;
    }
    // Without this, a write after reading 4 of 100 buffered bytes would land at 100 instead of 4.
    DropReadAhead();
    const int32_t put = file_->Write(buffer, count);
    if (done != nullptr) {
        *done = static_cast<ULONG>(put);
    }
    return put >= 0 && static_cast<ULONG>(put) == count ? S_OK : E_FAIL;
}

HRESULT CkwFileStream::Seek(int64_t offset, ULONG origin, uint64_t* newPosition) {
    if (newPosition != nullptr) {
        *newPosition = 0;
    }
    if (file_ == nullptr) {
        return E_FAIL;
    }
    // A relative seek must count from the consumed position: at 30 of 100 buffered bytes, +5 has
    // to reach 35, not 105.
    DropReadAhead();
    int32_t whence = 0;
    switch (origin) {
        case kwStreamSeekSet:
            whence = SEEK_SET;
            break;
        case kwStreamSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kwStreamSeekEnd:
            whence = SEEK_END;
            break;
        default:
            return S_OK;
    }
    const int32_t now = file_->Seek(static_cast<int32_t>(static_cast<uint32_t>(offset)), whence);
    if (newPosition != nullptr) {
        *newPosition = static_cast<uint64_t>(int64_t{now});
    }
    return S_OK;
}

HRESULT CkwFileStream::SetSize(uint64_t size) {
    if (file_ == nullptr) {
        return E_FAIL;
    }
    if (!writable_) {
        return E_ACCESSDENIED;
    }
    if (size >= kSizeLimit) {
        return E_FAIL;
    }
    // Emptying is done by reopening with truncation, which also puts the position at 0. If the
    // reopen fails, the stream has no file and later calls return E_FAIL.
    if (size == 0) {
        file_.reset();
        return Open(path_, true, readable_, writable_) ? S_OK : E_FAIL;
    }
    DropReadAhead();
    const auto newSize = static_cast<int32_t>(size);
    const int32_t position = file_->Seek(0, SEEK_CUR);
    file_->Seek(newSize, SEEK_SET);
    file_->SetSize(newSize);
    // The position survives unless it lies beyond the new end: with a new size of 200, 50 stays 50
    // and 500 becomes 200.
    file_->Seek(std::min(position, newSize), SEEK_SET);
    return S_OK;
}

// Flushes the file only; CommitDirectory is not run here but in FinalRelease.
HRESULT CkwFileStream::Commit() {
    if (file_ == nullptr) {
        return E_FAIL;
    }
    DropReadAhead();
    file_->Flush();
    return S_OK;
}
