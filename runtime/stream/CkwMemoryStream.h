// CkwMemoryStream, the stream over a growable heap buffer; every sub-stream
// is one.
#pragma once

#include <cstdint>

#include "runtime/stream/CkwStreamBaseImp.h"

// The data are the first size bytes of a buffer from the process heap
// (malloc, realloc, free), which grows by doubling from 64 bytes; the
// position lies between 0 and the size. A stream holds fewer than 2^31 bytes.
// An external buffer belongs to someone else: it is never grown, shrunk,
// written or freed. Created as CKWComObject<CkwMemoryStream>; used by one
// thread at a time.
class CkwMemoryStream : public CkwStreamBaseImp {
public:
    // Source of the exceptions thrown at the size limit, with the line that
    // tells which check failed.
    static constexpr const char* kSource = "runtime/stream/CkwMemoryStream";
    static constexpr int32_t kGrowthLimitLine = 1;  // the capacity is already 2^30 or more
    static constexpr int32_t kSizeLimitLine = 2;    // a write would need 2^31 bytes or more
    static constexpr int32_t kAttachLimitLine = 3;  // an attached buffer of 2^31 bytes or more

    // A stream holds fewer bytes than this.
    static constexpr uint64_t kMaxSize = uint64_t{1} << 31;

    // IkwStream. Read gives what is there, KW_E_END_OF_STREAM when that is
    // less than asked for. Write refuses an external buffer and a failed
    // allocation with E_FAIL (done 0) and throws
    // kw::zul::exception::OutOfRange at the size limit. Seek uses the low 32
    // bits of the offset as a signed number and keeps the position between 0
    // and the size; an unknown origin leaves it. SetSize refuses an external
    // buffer, a size of 2^31 or more and a failed allocation with E_FAIL;
    // size 0 frees the buffer, any other size reallocates it to exactly that
    // size (added bytes are not cleared) and keeps the position within it.
    HRESULT Read(void* buffer, ULONG count, ULONG* done) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override;
    HRESULT Seek(int64_t offset, ULONG origin, uint64_t* newPosition) override;
    HRESULT SetSize(uint64_t size) override;
    HRESULT Commit() override;

    // Frees the stream's own buffer and takes buffer (size bytes, from
    // malloc unless external), position at its start; then reads its
    // directory (writable unless external) and answers as OpenDirectory.
    // A buffer of 2^31 bytes or more throws kw::zul::exception::OutOfRange,
    // and a null buffer with a size gives E_POINTER, before anything changes.
    HRESULT AttachBuffer(uint8_t* buffer, uint32_t size, bool external);
    // Commits the directory and hands the buffer (free it with free) to the
    // caller; the stream is empty afterwards.
    uint8_t* DetachBuffer();
    uint8_t* GetBuffer() const { return buffer_; }
    uint32_t GetCapacity() const { return capacity_; }

protected:
    CkwMemoryStream();
    ~CkwMemoryStream() override;

private:
    void FreeBuffer();
    bool Grow(uint64_t needed);

    bool external_ = false;
    uint8_t* buffer_ = nullptr;
    uint32_t capacity_ = 0;  // bytes allocated
    uint32_t size_ = 0;      // bytes of data
    uint32_t position_ = 0;  // 0 <= position_ <= size_ <= capacity_
};
