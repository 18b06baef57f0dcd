// Fuzz target: the typed-stream header reader on arbitrary bytes. The only
// acceptable failure is the stream family's end-of-stream exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzStreams.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/stream/CkwStreamException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kwfuzz::MemoryStream stream = kwfuzz::StreamOf(data, size);
    try {
        CkwInStream in(stream.Get());
        if (size < 13) {
            std::abort();  // a header needs 13 bytes
        }
        CkwInStream again(in);
        (void)again.GetHeaderWordC();
    } catch (const CkwEndOfStreamException&) {
    }
    return 0;
}
