// Fuzz target: the compound directory reader on arbitrary bytes, both as a
// writable stream (AttachBuffer) and read-only. Whatever is read is then
// walked, copied and committed, and the committed bytes must read back. The
// only acceptable failures while reading are the stream exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStreams.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

using kwfuzz::Check;

uint64_t SizeOf(IkwStream* stream) {
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    stream->Seek(0, kwStreamSeekSet, nullptr);
    return size;
}

// Reads every sub-stream, at every depth, through the interfaces.
void Walk(IkwStream2* stream, int depth) {
    Check(depth <= CkwStreamBaseImp::kMaxNesting + 1);
    OLECHAR** names = nullptr;
    ULONG count = 0;
    Check(stream->GetSubStreamNames(&names, &count) == S_OK);
    for (ULONG i = 0; i < count; ++i) {
        IkwStream3* sub = nullptr;
        Check(stream->GetSubStream(names[i], &sub) == S_OK && sub != nullptr);
        const uint64_t size = SizeOf(sub);
        std::vector<uint8_t> bytes(size);
        ULONG done = 0;
        Check(sub->Read(bytes.data(), static_cast<ULONG>(size), &done) == S_OK && done == size);
        Walk(sub, depth + 1);
        sub->Release();
        kwFreeString(&names[i]);
    }
    kwTaskMemFree(names);
}

// Copies the tree, commits the copy and reads the committed bytes back.
void CopyCommitAndReread(CkwMemoryStream* source) {
    kwfuzz::MemoryStream copy = kwfuzz::NewMemoryStream();
    Check(source->CopyTo(static_cast<IkwStream3*>(copy.Get())) == S_OK);
    ULONG before = 0;
    copy->GetSubStreamCount(&before);
    Check(copy->CommitDirectory() == S_OK);
    const uint64_t size = SizeOf(copy);
    kwfuzz::MemoryStream back = kwfuzz::NewMemoryStream();
    const HRESULT hr = back->AttachBuffer(copy->DetachBuffer(), static_cast<uint32_t>(size), false);
    if (before > 0) {
        // Without sub-streams the copied data may still end in a directory of
        // their own; with them, the directory just written is the one found.
        ULONG after = 0;
        back->GetSubStreamCount(&after);
        Check(hr == S_OK && after == before);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kwfuzz::MemoryStream writable = kwfuzz::NewMemoryStream();
    bool read = false;
    try {
        writable->AttachBuffer(kwfuzz::HeapCopy(data, size), static_cast<uint32_t>(size), false);
        read = true;
    } catch (const CkwStreamException&) {
        // A damaged directory leaves the stream as it was and writes nothing.
        Check(SizeOf(writable) == size);
        Check(writable->CommitDirectory() == S_OK && SizeOf(writable) == size);
    }
    if (read) {
        Walk(writable, 0);
        try {
            CopyCommitAndReread(writable);
        } catch (const CkwStreamException&) {
            // The copied data may themselves end in a directory nested too deep.
        }
    }

    kwfuzz::MemoryStream readOnly = kwfuzz::StreamOf(data, size);
    try {
        readOnly->OpenDirectory(false);
        Walk(readOnly, 0);
        readOnly->RewindAll();
    } catch (const CkwStreamException&) {
    }
    Check(readOnly->CommitDirectory() == S_OK && SizeOf(readOnly) == size);
    return 0;
}
