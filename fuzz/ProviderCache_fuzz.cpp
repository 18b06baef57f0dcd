// Fuzz target: the provider cache reader on arbitrary bytes. A damaged image
// may only be refused with the stream family's exception, never crash or
// allocate beyond the input; what it reads must write back to an image that
// reads whole again, to tables of the same shape (times far outside any file
// time may move in the seconds-as-double encoding, so bytes are not compared).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStreams.h"
#include "core/providers/CvxProviderCache.h"
#include "core/providers/CvxProviderModule.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

std::vector<uint8_t> ReadAndWrite(const uint8_t* data, size_t size, bool* complete) {
    static const CvxProviderOwner owner;
    CvxProviderTables tables;
    *complete = true;
    try {
        CvxProviderCache::Read(data, size, tables, owner, nullptr);
    } catch (const CkwStreamException&) {
        *complete = false;
    }
    return CvxProviderCache::Write(tables);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool complete = false;
    const std::vector<uint8_t> image = ReadAndWrite(data, size, &complete);
    bool again = false;
    const std::vector<uint8_t> rewritten = ReadAndWrite(image.data(), image.size(), &again);
    kwfuzz::Check(again);
    kwfuzz::Check(rewritten.size() == image.size());
    return 0;
}
