// The compound layout: reading and writing the directory of sub-streams,
// and the sub-stream operations of every stream.
#include "runtime/stream/CkwStreamBaseImp.h"

#include <algorithm>
#include <boost/numeric/conversion/cast.hpp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "kw/zul/NumericCast.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

// {D300BBA1-C3D6-47CF-B752-CB9FFD8ABCCC}
constexpr GUID kCompoundSignature = {
    0xD300BBA1, 0xC3D6, 0x47CF, {0xB7, 0x52, 0xCB, 0x9F, 0xFD, 0x8A, 0xBC, 0xCC}};

// Written as header word a of every directory. ReadDirectory reads the word but does not test it.
constexpr uint32_t kDirectoryWordA = 1;
constexpr uint64_t kTrailerSize = 24;
// The header (13 bytes) and the entry count (4) that every directory has.
constexpr uint64_t kDirectoryHead = 17;
// Name length and data size of one entry.
constexpr uint64_t kEntryHead = 8;

// Entry buffers end up in a CkwMemoryStream, which resizes them with realloc and releases them
// with free, so they must come from malloc and not from new.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct Trailer {
    GUID signature;
    uint64_t offset;
};
// The trailer is read and written as raw memory, so the struct must have no padding: 16 bytes of
// GUID and 8 of offset make 24. Its numbers are not reversed for another byte order.
static_assert(sizeof(Trailer) == kTrailerSize);

// How deep the directories being read on this thread nest.
thread_local int32_t tNesting = 0;

// Reading a directory recurses: ReadEntry attaches a buffer to a sub-stream, whose OpenDirectory
// calls ReadDirectory again. The guard bounds that depth, so that deeply nested data end in an
// exception and not in an exhausted stack.
class NestingGuard {
public:
    NestingGuard() {
        if (++tNesting > CkwStreamBaseImp::kMaxNesting) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // taken back here.
            --tNesting;
            throw CkwStreamException();
        }
    }
    ~NestingGuard() { --tNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// Puts a stream's position back when the scope ends, also on an exception.
class PositionGuard {
public:
    PositionGuard(IkwStream* stream, uint64_t position) : stream_(stream), position_(position) {}
    ~PositionGuard() {
        // An exception leaving a destructor would end the program, so a failed Seek is swallowed
        // and the position stays where it is.
        try {
            stream_->Seek(static_cast<int64_t>(position_), kwStreamSeekSet, nullptr);
        } catch (...) {
        }
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    IkwStream* stream_;
    uint64_t position_;
};

const wchar_t* NameOrEmpty(const wchar_t* name) { return name == nullptr ? L"" : name; }

void WriteAll(IkwStream* stream, const void* data, uint32_t n) {
    // Skipping zero bytes keeps the null buffer of an empty sub-stream away from Write.
    if (n > 0 && FAILED(stream->Write(data, n, nullptr))) {
        throw CkwStreamException();
    }
}

}  // namespace

CkwStreamBaseImp::CkwStreamBaseImp() = default;

CkwStreamBaseImp::~CkwStreamBaseImp() { ReleaseSubStreams(); }

uint64_t CkwStreamBaseImp::Position() { return SeekTo(0, kwStreamSeekCurrent); }

// The result code of Seek is not looked at; a Seek that reports no position yields 0.
uint64_t CkwStreamBaseImp::SeekTo(uint64_t position, ULONG origin) {
    uint64_t now = 0;
    Seek(static_cast<int64_t>(position), origin, &now);
    return now;
}

void CkwStreamBaseImp::ReleaseSubStreams() {
    SubStreamMap subs;
    // The map is emptied before the first Release, so whatever a release sets off finds no pointer
    // to a sub-stream that may be gone.
    subs.swap(subStreams_);
    for (auto& entry : subs) {
        entry.second->Release();
    }
}

void CkwStreamBaseImp::Store(const kw::zul::String& name, CkwComPtr<CkwMemoryStream> sub) {
    // When a directory names a sub-stream twice, the later entry replaces the earlier one.
    auto found = subStreams_.find(name);
    if (found != subStreams_.end()) {
        CkwMemoryStream* old = found->second;
        subStreams_.erase(found);
        old->Release();
    }
    subStreams_.emplace(name, sub.Get());
    // Given up only after emplace has succeeded; had it thrown, sub would still release the
    // reference.
    sub.Detach();  // the map's reference now
}

// ---------------------------------------------------------------------------
// Reading the directory

HRESULT CkwStreamBaseImp::OpenDirectory(bool writable) {
    // The directory is read once; later calls change nothing, not even the writable flag, until
    // Clear resets opened_.
    if (opened_) {
        return S_OK;
    }
    opened_ = true;
    directoryWritable_ = writable;
    // The probing below moves the position, so the caller's is put back on every way out, after
    // the truncation too.
    PositionGuard restore(this, Position());
    const uint64_t size = SeekTo(0, kwStreamSeekEnd);
    uint64_t offset = 0;
    if (!FindDirectory(size, offset)) {
        return S_FALSE;
    }
    directoryOffset_ = offset;
    try {
        // The entries must end where the trailer begins, so the trailer is left out of the
        // readable range.
        ReadDirectory(offset, size - kTrailerSize);
    } catch (...) {
        // Marks the directory as dealt with, so that a later CommitDirectory does not append a
        // half-read set of sub-streams to the damaged stream.
        committed_ = true;
        throw;
    }
    if (directoryWritable_) {
        // The sub-streams now live in the map, so their stored form is cut off: a 200-byte stream
        // with its directory at 100 shrinks to 100 bytes. New data then follow the old directly,
        // and CommitDirectory appends a fresh directory behind them.
        SetSize(offset);
    }
    return S_OK;
}

// Whether the stream ends in a trailer whose directory offset can be right.
bool CkwStreamBaseImp::FindDirectory(uint64_t size, uint64_t& offset) {
    if (size <= kTrailerSize) {
        return false;
    }
    SeekTo(size - kTrailerSize, kwStreamSeekSet);
    Trailer trailer{};
    ULONG done = 0;
    if (Read(&trailer, sizeof trailer, &done) != S_OK || done != sizeof trailer ||
        trailer.signature != kCompoundSignature || trailer.offset == kNoDirectory) {
        return false;
    }
    // The smallest compound stream is 24 + 17 = 41 bytes; testing that first keeps the subtraction
    // from wrapping. In a stream of 100 bytes the offset may be at most 59.
    if (size < kTrailerSize + kDirectoryHead ||
        trailer.offset > size - kTrailerSize - kDirectoryHead) {
        return false;
    }
    offset = trailer.offset;
    return true;
}

void CkwStreamBaseImp::ReadDirectory(uint64_t offset, uint64_t end) {
    NestingGuard nesting;
    SeekTo(offset, kwStreamSeekSet);
    CkwInStream in(this);
    uint32_t count = 0;
    in >> count;
    // Counts along with the bytes read instead of asking the stream, so it must advance by exactly
    // what each read consumes. It begins behind the header and the entry count just read.
    uint64_t position = offset + kDirectoryHead;
    // The count is taken as signed: 2^31 or more turns negative and no entry is read.
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        ReadEntry(in, position, end);
    }
}

// One entry; every length must fit between position and the trailer (end).
void CkwStreamBaseImp::ReadEntry(CkwInStream& in, uint64_t& position, uint64_t end) {
    // position never passes end, as FindDirectory leaves room for the directory's head and each
    // later step is checked, so this subtraction cannot wrap.
    if (end - position < kEntryHead) {
        throw CkwEndOfStreamException();
    }
    kw::zul::String name;
    // Both length fields are set aside before the name gets its limit: with 50 bytes left, the
    // name may take 42, which is 10 characters.
    in.ReadString(
        name, static_cast<uint32_t>(std::min<uint64_t>(end - position - kEntryHead, 0xFFFFFFFFu)));
    position += 4 + uint64_t{name.length()} * sizeof(wchar_t);
    if (name.find(L'\0') != kw::zul::npos) {
        // No caller could name such a sub-stream: the directory is damaged.
        throw CkwStreamException();
    }
    uint32_t size = 0;
    in >> size;
    position += 4;
    // Checked before allocating, so that a damaged size cannot claim more memory than the stream
    // has bytes.
    if (size > end - position) {
        throw CkwEndOfStreamException();
    }
    // malloc(0) may answer null, which would look like a failed allocation, so an empty sub-stream
    // still gets one byte.
    MallocBuffer buffer(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    ULONG done = 0;
    if (Read(buffer.get(), size, &done) != S_OK || done != size) {
        throw CkwEndOfStreamException();
    }
    position += size;
    CkwComPtr<CkwMemoryStream> sub;
    sub.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    // Must precede AttachBuffer, which throws for such a size before it takes the buffer; already
    // released from its guard, the buffer would then have no owner.
    if (size >= CkwMemoryStream::kMaxSize) {
        throw CkwEndOfStreamException();  // no stream holds that much
    }
    // From here the sub-stream owns the buffer, also when reading its own
    // directory throws.
    sub->AttachBuffer(buffer.release(), size, false);
    Store(name, std::move(sub));
}

// ---------------------------------------------------------------------------
// Writing the directory

HRESULT CkwStreamBaseImp::CommitDirectory() {
    if (committed_) {
        return S_OK;
    }
    // Set before writing, so that a repeated call does nothing; only a failure clears it again,
    // which allows another try.
    committed_ = true;
    if (!directoryWritable_ || subStreams_.empty()) {
        return S_OK;
    }
    // The directory goes behind the data wherever the position was, and the position is not put
    // back afterwards.
    const uint64_t offset = SeekTo(0, kwStreamSeekEnd);
    try {
        WriteDirectory(offset);
    } catch (...) {
        try {
            // Cuts off the partly written directory so that the stream holds just its data. If
            // this fails too, that exception is dropped and the first one goes on to the caller.
            SetSize(offset);
        } catch (...) {
        }
        committed_ = false;
        throw;
    }
    directoryOffset_ = offset;
    // Callers may still hold references to these sub-streams, but what they write from now on no
    // longer reaches this stream.
    ReleaseSubStreams();
    return S_OK;
}

// Lays down header, count, entries and trailer. One sub-stream with a one-character name and 5
// bytes of data takes 13 + 4 + (4 + 4) + (4 + 5) + 24 = 58 bytes.
void CkwStreamBaseImp::WriteDirectory(uint64_t offset) {
    CkwOutStream out(this, kDirectoryWordA, 0, 0);
    out << static_cast<uint32_t>(kw::zul::NumericCast<int32_t>(subStreams_.size()));
    for (auto& [name, sub] : subStreams_) {
        // Comes before the size and the buffer are taken, because the sub-stream appends its own
        // directory here, which lengthens its data and may move its buffer.
        sub->CommitDirectory();
        uint64_t end = 0;
        sub->Seek(0, kwStreamSeekEnd, &end);
        const auto size = static_cast<uint32_t>(end);
        out << name << size;
        WriteAll(this, sub->GetBuffer(), size);
    }
    const Trailer trailer{kCompoundSignature, offset};
    WriteAll(this, &trailer, sizeof trailer);
}

// ---------------------------------------------------------------------------
// Sub-streams

HRESULT CkwStreamBaseImp::GetSubStream(const wchar_t* name, IkwStream3** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    auto found = subStreams_.find(kw::zul::String(NameOrEmpty(name)));
    if (found == subStreams_.end()) {
        return S_FALSE;
    }
    // This reference is the caller's; the map keeps its own, so the sub-stream outlives whichever
    // of the two goes first.
    found->second->AddRef();
    *out = found->second;
    return S_OK;
}

HRESULT CkwStreamBaseImp::OpenSubStream(const wchar_t* name, IkwStream3** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const kw::zul::String key(NameOrEmpty(name));
    auto found = subStreams_.find(key);
    if (found == subStreams_.end()) {
        // There is no test for a writable directory: in a read-only stream the new sub-stream
        // exists in memory only, as CommitDirectory then writes nothing.
        CKWComObject<CkwMemoryStream>* sub = nullptr;
        const HRESULT hr = CKWComObject<CkwMemoryStream>::CreateInstance(&sub);
        if (FAILED(hr)) {
            return hr;
        }
        // Owns the sub-stream until the map does, so it is released if emplace throws.
        CkwComPtr<CkwMemoryStream> held(sub);
        found = subStreams_.emplace(key, held.Get()).first;
        held.Detach();  // the map's reference now
    }
    found->second->AddRef();
    *out = found->second;
    return S_OK;
}

HRESULT CkwStreamBaseImp::RemoveSubStream(const wchar_t* name) {
    if (!directoryWritable_) {
        return E_FAIL;
    }
    auto found = subStreams_.find(kw::zul::String(NameOrEmpty(name)));
    if (found == subStreams_.end()) {
        return S_FALSE;
    }
    // Saved first because erase invalidates found. A caller's own reference keeps the removed
    // sub-stream usable.
    CkwMemoryStream* sub = found->second;
    subStreams_.erase(found);
    sub->Release();
    return S_OK;
}

HRESULT CkwStreamBaseImp::RewindAll() {
    Seek(0, kwStreamSeekSet, nullptr);
    for (auto& entry : subStreams_) {
        entry.second->RewindAll();
    }
    return S_OK;
}

HRESULT CkwStreamBaseImp::Clear() {
    if (!directoryWritable_) {
        return E_FAIL;
    }
    // Done before anything is forgotten, so a refused SetSize leaves the sub-streams in place.
    const HRESULT hr = SetSize(0);
    if (FAILED(hr)) {
        return hr;
    }
    ReleaseSubStreams();
    // With both flags down, a directory can be read again and the next CommitDirectory writes one.
    // directoryWritable_ stays as it was.
    opened_ = false;
    committed_ = false;
    return S_OK;
}

HRESULT CkwStreamBaseImp::GetSubStreamCount(ULONG* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = static_cast<ULONG>(subStreams_.size());
    return S_OK;
}

HRESULT CkwStreamBaseImp::GetSubStreamNames(OLECHAR*** names, ULONG* count) {
    if (names == nullptr || count == nullptr) {
        return E_POINTER;
    }
    CkwTaskMemArray<OLECHAR*, kwFreeString> made;
    if (!made.Allocate(subStreams_.size())) {
        return E_OUTOFMEMORY;
    }
    OLECHAR** name = made.data();
    for (const auto& entry : subStreams_) {
        *name = kwAllocString(entry.first.c_str());
        if (*name == nullptr) {
            return E_OUTOFMEMORY;  // the names made so far go with the holder
        }
        ++name;
    }
    made.Detach(names, count);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Copying

HRESULT CkwStreamBaseImp::CopyTo(IUnknown* destination) {
    CkwComPtr<IkwStream2> target;
    target.Attach(CkwComQI<IkwStream2>(IID_IkwStream2, destination));
    if (target == nullptr) {
        return E_FAIL;
    }
    // numeric_cast throws when the size does not fit in 32 bits, where a plain cast would silently
    // copy only part of the data.
    const auto size = boost::numeric_cast<uint32_t>(SeekTo(0, kwStreamSeekEnd));
    SeekTo(0, kwStreamSeekSet);
    std::vector<uint8_t> data(size);
    ULONG done = 0;
    if (Read(data.data(), size, &done) != S_OK || done != size) {
        return E_OUTOFMEMORY;
    }
    // Written at the target's current position, without emptying it first; this stream's own
    // position is left at its end.
    if (target->Write(data.data(), size, &done) != S_OK || done != size) {
        return E_OUTOFMEMORY;
    }
    for (auto& [name, sub] : subStreams_) {
        IkwStream3* opened = nullptr;
        // A sub-stream of that name already in the target is reused, not replaced. The copy then
        // recurses into it, carrying nested sub-streams along.
        const HRESULT hr = target->OpenSubStream(name.c_str(), &opened);
        if (FAILED(hr)) {
            return hr;
        }
        CkwComPtr<IkwStream3> targetSub;
        targetSub.Attach(opened);
        sub->CopyTo(targetSub);
    }
    return S_OK;
}
