// What the stream fuzz targets share: a memory stream holding the input and
// the check that reports a broken property as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwMemoryStream.h"

namespace kwfuzz {

// A property that must hold for every input; the fuzzer sees a crash.
inline void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

using MemoryStream = CkwComPtr<CkwMemoryStream>;

inline MemoryStream NewMemoryStream() {
    MemoryStream stream;
    stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    return stream;
}

// A stream whose data are the input, positioned at the start; its directory
// is not read.
inline MemoryStream StreamOf(const uint8_t* data, size_t size) {
    MemoryStream stream = NewMemoryStream();
    stream->Write(data, static_cast<ULONG>(size), nullptr);
    stream->Seek(0, kwStreamSeekSet, nullptr);
    return stream;
}

// A heap copy of the input, for AttachBuffer, which takes it over.
inline uint8_t* HeapCopy(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) {
        std::memcpy(copy, data, size);
    }
    return copy;
}

}  // namespace kwfuzz
