// Fuzz target: the typed value reader on arbitrary bytes, reading a header
// and then values in the order of the golden value files, over and over.
// Integers, strings and GUIDs that were read must write and read back
// unchanged; the only acceptable failure is the end-of-stream exception.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <iterator>

#include "FuzzStreams.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

enum class Kind { Number, Text, Guid, Time };
constexpr Kind kSchedule[] = {Kind::Number, Kind::Number, Kind::Text, Kind::Text,
                              Kind::Text,   Kind::Guid,   Kind::Time, Kind::Time};

using kwfuzz::Check;

// Writes value natively and reads it back.
template <class T>
T RoundTrip(const T& value) {
    kwfuzz::MemoryStream stream = kwfuzz::NewMemoryStream();
    {
        CkwOutStream out(stream.Get());
        out << value;
    }
    stream->Seek(0, kwStreamSeekSet, nullptr);
    CkwInStream in(stream.Get());
    T back{};
    in >> back;
    return back;
}

void ReadOne(CkwInStream& in, Kind kind) {
    switch (kind) {
        case Kind::Number: {
            uint32_t value = 0;
            in >> value;
            Check(RoundTrip(value) == value);
            break;
        }
        case Kind::Text: {
            kw::zul::String value;
            in >> value;
            const kw::zul::String back = RoundTrip(value);
            Check(back.length() == value.length() &&
                  std::wmemcmp(back.c_str(), value.c_str(), value.length()) == 0);
            break;
        }
        case Kind::Guid: {
            GUID value{};
            in >> value;
            Check(IsEqualGUID(RoundTrip(value), value));
            break;
        }
        case Kind::Time: {
            kw::zul::AbsTime value;
            in >> value;
            (void)RoundTrip(value);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kwfuzz::MemoryStream stream = kwfuzz::StreamOf(data, size);
    try {
        CkwInStream in(stream.Get());
        for (size_t i = 0;; ++i) {
            ReadOne(in, kSchedule[i % std::size(kSchedule)]);
        }
    } catch (const CkwEndOfStreamException&) {
    }
    return 0;
}
