// The memory stream: a byte stream over one heap buffer.
#include "runtime/stream/CkwMemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kw/zul/Exception.h"

namespace {

constexpr uint32_t kFirstCapacity = 64;
// Growing doubles the capacity, so a buffer of 2^30 bytes cannot grow without reaching 2^31.
constexpr uint64_t kGrowthLimit = uint64_t{1} << 30;
constexpr uint64_t kSizeLimit = CkwMemoryStream::kMaxSize;

[[noreturn]] void ThrowLimit(int32_t line) {
    kw::zul::exception::Throw<kw::zul::exception::OutOfRange>(CkwMemoryStream::kSource, line);
}

}  // namespace

CkwMemoryStream::CkwMemoryStream() = default;

CkwMemoryStream::~CkwMemoryStream() { FreeBuffer(); }

// Relies on external_ still describing the buffer being dropped, and leaves that flag for the
// caller to update.
void CkwMemoryStream::FreeBuffer() {
    if (!external_) {
        std::free(buffer_);
    }
    buffer_ = nullptr;
    capacity_ = size_ = position_ = 0;
}

HRESULT CkwMemoryStream::Read(void* buffer, ULONG count, ULONG* done) {
    if (buffer == nullptr && count != 0) {
        return E_POINTER;
    }
    // position_ <= size_ keeps the subtraction from wrapping. A short read still delivers what is
    // left: with 10 bytes, position 8 and count 5, it copies 2 and answers end of stream.
    const uint32_t n = std::min(count, size_ - position_);
    if (n > 0) {
        std::memcpy(buffer, buffer_ + position_, n);
        position_ += n;
    }
    if (done != nullptr) {
        *done = n;
    }
    return n == count ? S_OK : KW_E_END_OF_STREAM;
}

// Makes room for needed bytes: doubling from 64, never 2^31 or more.
bool CkwMemoryStream::Grow(uint64_t needed) {
    if (capacity_ >= kGrowthLimit) {
        ThrowLimit(kGrowthLimitLine);
    }
    // The doubling is done in 64 bits so that it cannot wrap. From capacity 64, a need of 200 goes
    // through 128 to 256; after SetSize(100), a need of 150 gives 200.
    uint64_t capacity = capacity_ == 0 ? kFirstCapacity : uint64_t{capacity_} * 2;
    while (capacity < needed) {
        capacity *= 2;
    }
    // The rounded-up capacity is tested, not needed: starting from 64, a need of 2^30 + 1 rounds
    // to 2^31 and throws.
    if (capacity >= kSizeLimit) {
        ThrowLimit(kSizeLimitLine);
    }
    // realloc of null allocates afresh, and on failure the old block stays valid, so the members
    // change only after success.
    void* grown = std::realloc(buffer_, capacity);
    if (grown == nullptr) {
        return false;
    }
    buffer_ = static_cast<uint8_t*>(grown);
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

HRESULT CkwMemoryStream::Write(const void* buffer, ULONG count, ULONG* done) {
    if (done != nullptr) {
        *done = 0;
    }
    if (external_) {
        return E_FAIL;
    }
    if (buffer == nullptr && count != 0) {
        return E_POINTER;
    }
    // Summed in 64 bits, as a wrapped 32-bit sum could pass the capacity check.
    const uint64_t end = uint64_t{position_} + count;
    if (end > capacity_ && !Grow(end)) {
        return E_FAIL;
    }
    if (count > 0) {
        std::memcpy(buffer_ + position_, buffer, count);
    }
    position_ = static_cast<uint32_t>(end);
    // Overwriting inside the data keeps the size: size 10, position 2 and count 3 give position 5,
    // size still 10.
    size_ = std::max(size_, position_);
    if (done != nullptr) {
        *done = count;
    }
    return S_OK;
}

HRESULT CkwMemoryStream::Seek(int64_t offset, ULONG origin, uint64_t* newPosition) {
    const int64_t distance = static_cast<int32_t>(static_cast<uint32_t>(offset));
    int64_t target = position_;
    switch (origin) {
        case kwStreamSeekSet:
            target = distance;
            break;
        case kwStreamSeekCurrent:
            target = int64_t{position_} + distance;
            break;
        case kwStreamSeekEnd:
            target = int64_t{size_} + distance;
            break;
        default:
            break;
    }
    // With size 10 and position 4, an offset of -6 from the current position gives -2, which
    // becomes 0.
    position_ = static_cast<uint32_t>(std::clamp<int64_t>(target, 0, size_));
    if (newPosition != nullptr) {
        *newPosition = position_;
    }
    return S_OK;
}

HRESULT CkwMemoryStream::SetSize(uint64_t size) {
    if (external_ || size >= kSizeLimit) {
        return E_FAIL;
    }
    if (size == 0) {
        FreeBuffer();
        return S_OK;
    }
    void* resized = std::realloc(buffer_, size);
    if (resized == nullptr) {
        return E_FAIL;
    }
    buffer_ = static_cast<uint8_t*>(resized);
    capacity_ = size_ = static_cast<uint32_t>(size);
    position_ = std::min(position_, size_);
    return S_OK;
}

HRESULT CkwMemoryStream::Commit() { return S_OK; }

HRESULT CkwMemoryStream::AttachBuffer(uint8_t* buffer, uint32_t size, bool external) {
    if (size >= kSizeLimit) {
        ThrowLimit(kAttachLimitLine);
    }
    if (buffer == nullptr && size != 0) {
        return E_POINTER;
    }
    // Must come before external_ is replaced, or the old buffer would be freed or kept by the new
    // buffer's rule.
    FreeBuffer();
    buffer_ = buffer;
    capacity_ = size_ = size;
    position_ = 0;
    external_ = external;
    return OpenDirectory(!external);
}

uint8_t* CkwMemoryStream::DetachBuffer() {
    // Must come before buffer_ is read: appending the directory can reallocate the buffer and move
    // it.
    CommitDirectory();
    uint8_t* buffer = buffer_;
    buffer_ = nullptr;
    capacity_ = size_ = position_ = 0;
    external_ = false;
    return buffer;
}
