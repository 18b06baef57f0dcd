// Tests of the typed streams: the header and every value against the
// golden files in both byte orders, the exact Write calls, write failures,
// and truncated or corrupt input.
#include "runtime/stream/CkwStreamBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

using streamtest::Bytes;
using streamtest::Contents;
using streamtest::Golden;
using streamtest::MemoryStream;
using streamtest::MemoryStreamWith;
using streamtest::NewMemoryStream;

// A byte stream over a vector that counts the calls made on it, can fail the
// writes from a given one on, and can answer every read with a given failure.
class RecordingStream : public IkwStream {
public:
    // No reference is counted here, which matches AddRef and Release answering a fixed 1: the
    // object lives on the test's stack and must not be deleted through its interface.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IkwStream)) {
            *out = static_cast<IkwStream*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Read(void* buffer, ULONG count, ULONG* done) override {
        ++reads;
        // The failure is returned without touching the buffer or the position, so whatever the
        // caller sees afterwards comes from its own defaults.
        if (FAILED(readResult)) {
            return readResult;
        }
        return streamtest::ReadFromVector(data, position, buffer, count, done);
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override {
        // The size is recorded before the failure check, so the failing call is counted as well.
        // With failWritesAfter at 0 the first call already fails, because one recorded size is
        // more than 0.
        writeSizes.push_back(count);
        if (writeSizes.size() > failWritesAfter) {
            return E_FAIL;
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Writes are added at the end whatever the position is; position serves reading alone.
        data.insert(data.end(), bytes, bytes + count);
        if (done != nullptr) {
            *done = count;
        }
        return S_OK;
    }
    // Seek and SetSize are refused, so the tests using this class also show that writing the
    // header and the values needs neither.
    HRESULT Seek(int64_t, ULONG, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }

    Bytes data;
    size_t position = 0;
    std::vector<ULONG> writeSizes;
    size_t failWritesAfter = SIZE_MAX;
    HRESULT readResult = S_OK;
    int reads = 0;
};

GUID TestGuid() {
    return {0x01FB7F2C, 0x69E3, 0x4DBC, {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};
}

kw::zul::AbsTime Time(double seconds, double fraction) {
    return kw::zul::AbsTime(seconds, fraction);
}

// The values that golden/values_le.hex and values_be.hex hold, in order.
struct Values {
    // The first three are the header's words and are passed to the stream's constructor; the rest
    // follow in the order in which they are streamed.
    uint32_t a = 0, b = 0, c = 0;
    uint32_t u1 = 0, u2 = 0;
    kw::zul::String s1, s2, s3;
    GUID guid{};
    kw::zul::AbsTime t1, t2;
};

// The bytes within each header word and within u1 differ from one another, so a missed or doubled
// swap shows. s2 covers the empty string, and s3 has one character each from the one-byte,
// two-byte and larger ranges, three characters in all. The fractions 0.5 and 0.25 are exact in
// binary, which makes comparing with == valid.
Values Expected() {
    Values v;
    v.a = 0x11223344;
    v.b = 0x55667788;
    v.c = 0x99AABBCC;
    v.u1 = 0x01020304;
    v.u2 = 0xFFFFFFFF;
    v.s1 = L"abc";
    v.s2 = L"";
    v.s3 = L"\u00E9\u4E2D\U0001F600";
    v.guid = TestGuid();
    v.t1 = Time(1.0, 0.5);
    v.t2 = Time(3785536452.0, 0.25);
    return v;
}

// The constructor writes the header, so the words go out before the first value. The order of the
// operators is the file format: ReadValues has to name the same fields in the same order, as
// nothing in the stream marks their types.
void WriteValues(IkwStream* stream, const Values& v) {
    CkwOutStream out(stream, v.a, v.b, v.c);
    out << v.u1 << v.u2 << v.s1 << v.s2 << v.s3 << v.guid << v.t1 << v.t2;
}

Values ReadValues(IkwStream* stream, uint32_t* byteOrder = nullptr) {
    // The header is consumed by the constructor, which also learns the byte order there. All later
    // reads depend on it, so the words and the flag are available before a value is read.
    CkwInStream in(stream);
    Values v;
    v.a = in.GetHeaderWordA();
    v.b = in.GetHeaderWordB();
    v.c = in.GetHeaderWordC();
    if (byteOrder != nullptr) {
        *byteOrder = in.GetByteOrder();
    }
    in >> v.u1 >> v.u2 >> v.s1 >> v.s2 >> v.s3 >> v.guid >> v.t1 >> v.t2;
    return v;
}

void ExpectEqual(const Values& got, const Values& want) {
    EXPECT_EQ(got.a, want.a);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.c, want.c);
    EXPECT_EQ(got.u1, want.u1);
    EXPECT_EQ(got.u2, want.u2);
    EXPECT_TRUE(got.s1 == want.s1);
    EXPECT_TRUE(got.s2 == want.s2);
    // The length is checked separately from the characters, because the comparison below looks at
    // the expected number of characters alone.
    EXPECT_EQ(got.s3.length(), want.s3.length());
    EXPECT_EQ(std::wmemcmp(got.s3.c_str(), want.s3.c_str(), want.s3.length()), 0);
    EXPECT_TRUE(IsEqualGUID(got.guid, want.guid));
    EXPECT_TRUE(got.t1 == want.t1);
    EXPECT_TRUE(got.t2 == want.t2);
}

// One flag byte and three words of 4 bytes make 1 + 3 * 4 = 13.
TEST(CkwOutStream, DefaultHeaderIsThirteenBytes) {
    MemoryStream stream = NewMemoryStream();
    CkwOutStream out(stream.Get());
    EXPECT_EQ(Contents(stream), Golden("header_default"));
}

TEST(CkwOutStream, DirectoryHeaderCarriesTheWords) {
    MemoryStream stream = NewMemoryStream();
    CkwOutStream out(stream.Get(), 1, 0, 0);
    EXPECT_EQ(Contents(stream), Golden("header_directory"));
}

// The file is 105 bytes long: 13 for the header, 8 for the two numbers, 16, 4 and 16 for the
// strings with their counts, 16 for the GUID and 32 for the two times.
TEST(CkwOutStream, WritesTheGoldenValues) {
    MemoryStream stream = NewMemoryStream();
    WriteValues(stream.Get(), Expected());
    EXPECT_EQ(streamtest::Hex(Contents(stream)), streamtest::Hex(Golden("values_le")));
}

TEST(CkwOutStream, HeaderFromAnotherTypedStreamUsesItsStreamAndWords) {
    MemoryStream stream = NewMemoryStream();
    CkwOutStream first(stream.Get(), 7, 8, 9);
    // Built from another typed stream, the new one writes its own header to the same underlying
    // stream. Without words it repeats those of the first, 7, 8 and 9; the third passes its own,
    // 1, 0 and 0. The underlying stream thus receives three headers in a row.
    CkwOutStream second(first);
    CkwOutStream third(first, 1, 0, 0);
    EXPECT_EQ(second.GetStream(), stream.Get());
    EXPECT_EQ(second.GetHeaderWordC(), 9u);
    Bytes expected = {0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0};
    expected.insert(expected.end(), expected.begin(), expected.end());
    const Bytes directory = Golden("header_directory");
    expected.insert(expected.end(), directory.begin(), directory.end());
    EXPECT_EQ(Contents(stream), expected);
}

// The expected byte order is the flag stored in the file: 0 for the order of the machine, 1 for
// the swapped one. Both files must give the same values.
struct GoldenCase {
    const char* file;
    uint32_t byteOrder;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

class CkwInStreamGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(CkwInStreamGolden, ReadsTheValuesInEitherByteOrder) {
    MemoryStream stream = MemoryStreamWith(Golden(GetParam().file));
    // The start value 99 is neither flag, so an unset result cannot pass.
    uint32_t byteOrder = 99;
    ExpectEqual(ReadValues(stream.Get(), &byteOrder), Expected());
    EXPECT_EQ(byteOrder, GetParam().byteOrder);
    // Ending exactly at the end shows that each value took the number of bytes it was written
    // with, in both orders.
    EXPECT_EQ(streamtest::PositionOf(stream), streamtest::SizeOf(stream));
}

INSTANTIATE_TEST_SUITE_P(Files, CkwInStreamGolden,
                         ::testing::Values(GoldenCase{"values_le", 0}, GoldenCase{"values_be", 1}),
                         [](const auto& info) { return std::string(info.param.file); });

TEST(CkwInStream, AnyNonZeroFlagMeansTheOtherOrder) {
    // With the flag set, 00 00 00 01 is read high byte first and gives 1; without the swap it
    // would be 0x01000000. GetByteOrder returns the flag as it was stored, 0x7F, so callers should
    // test it against zero and not against 1.
    MemoryStream stream = MemoryStreamWith({0x7F, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    CkwInStream in(stream.Get());
    EXPECT_EQ(in.GetByteOrder(), 0x7Fu);
    EXPECT_EQ(in.GetHeaderWordA(), 1u);
    EXPECT_EQ(in.GetHeaderWordB(), 2u);
    EXPECT_EQ(in.GetHeaderWordC(), 3u);
}

TEST(CkwInStream, ReadsAHeaderFromAnotherTypedStreamsStream) {
    Bytes bytes = Golden("header_directory");
    const Bytes second = Golden("header_default");
    bytes.insert(bytes.end(), second.begin(), second.end());
    MemoryStream stream = MemoryStreamWith(bytes);
    CkwInStream first(stream.Get());
    // On the reading side, building from another typed stream does not copy its words. It reads
    // the next 13 bytes of the shared stream as a new header, so first keeps 1 while next gets 0.
    CkwInStream next(first);
    EXPECT_EQ(first.GetHeaderWordA(), 1u);
    EXPECT_EQ(next.GetHeaderWordA(), 0u);
    EXPECT_EQ(next.GetStream(), stream.Get());
}

// The parameter is the number of header bytes present, 0 to 12; 13 is a complete header and is
// left out by the range.
class CkwInStreamShortHeader : public ::testing::TestWithParam<size_t> {};

TEST_P(CkwInStreamShortHeader, ThrowsEndOfStream) {
    const Bytes header = Golden("header_directory");
    MemoryStream stream = MemoryStreamWith(Bytes(header.begin(), header.begin() + GetParam()));
    // The header is read in the constructor, so the exception comes from the declaration itself
    // and no half-built reader is left.
    EXPECT_THROW(CkwInStream in(stream.Get()), CkwEndOfStreamException);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CkwInStreamShortHeader, ::testing::Range<size_t>(0, 13),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// Every prefix of the golden values ends in CkwEndOfStreamException, never
// in a crash or a value built from bytes that were not there.
TEST(CkwInStream, EveryTruncationEndsInEndOfStream) {
    const Bytes full = Golden("values_le");
    // Shorter prefixes cut into the header and are covered by the tests above. From 13 on the
    // constructor succeeds, and one of the values must run out of bytes.
    for (size_t size = 13; size < full.size(); ++size) {
        MemoryStream stream = MemoryStreamWith(Bytes(full.begin(), full.begin() + size));
        EXPECT_THROW(ReadValues(stream.Get()), CkwEndOfStreamException) << "size " << size;
    }
}

TEST(CkwInStream, ValuesReadBeforeTheEndStay) {
    MemoryStream stream = MemoryStreamWith(
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    CkwInStream in(stream.Get());
    uint32_t number = 0;
    GUID guid = GUID_NULL;
    // A GUID is read field by field straight into its target. Six bytes remain: 11 22 33 44 fill
    // Data1 as 0x44332211, 55 66 fill Data2 as 0x6655, and Data3 finds nothing and keeps its zero.
    // A caller that catches the exception may therefore hold a partly filled GUID.
    EXPECT_THROW(in >> number >> guid, CkwEndOfStreamException);
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(guid.Data1, 0x44332211u);
    EXPECT_EQ(guid.Data2, 0x6655u);
    EXPECT_EQ(guid.Data3, 0u);
}

// The body stands right behind the header, so its first 4 bytes are the count of characters, not
// of bytes.
struct BadStringCase {
    const char* label;
    Bytes body;  // after a native header
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const BadStringCase& c, std::ostream* os) { *os << c.label; }

class CkwInStreamBadString : public ::testing::TestWithParam<BadStringCase> {};

// Strings differ from GUIDs here: the target changes only once the whole string has been read, so
// a failure leaves the old text complete.
TEST_P(CkwInStreamBadString, ThrowsEndOfStreamAndKeepsTheOldValue) {
    Bytes bytes = Golden("header_default");
    bytes.insert(bytes.end(), GetParam().body.begin(), GetParam().body.end());
    MemoryStream stream = MemoryStreamWith(bytes);
    CkwInStream in(stream.Get());
    kw::zul::String value(L"old");
    EXPECT_THROW(in >> value, CkwEndOfStreamException);
    EXPECT_TRUE(value == kw::zul::String(L"old"));
}

// Characters take 4 bytes each, so {'a', 0} is half of one. A count of 0x40000000 makes 2^32
// bytes, which wraps to 0 in 32 bits and would pass for an empty string. A count of 0x3FFFFFFF
// makes 0xFFFFFFFC bytes, which still fits, so the lack of data is what has to stop it.
INSTANTIATE_TEST_SUITE_P(
    Counts, CkwInStreamBadString,
    ::testing::Values(BadStringCase{"NoCount", {}}, BadStringCase{"ShortCount", {3, 0}},
                      BadStringCase{"NoCharacters", {3, 0, 0, 0}},
                      BadStringCase{"FewerCharactersThanCounted", {3, 0, 0, 0, 'a', 0, 0, 0}},
                      BadStringCase{"HalfACharacter", {1, 0, 0, 0, 'a', 0}},
                      BadStringCase{"CountWhoseSizeOverflows", {0x00, 0x00, 0x00, 0x40, 'a', 0}},
                      BadStringCase{"LargestCount", {0xFF, 0xFF, 0xFF, 0xFF}},
                      BadStringCase{"HugeCountFewBytes", {0xFF, 0xFF, 0xFF, 0x3F, 'a', 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CkwInStream, StringMaxBytesRefusesALongerCountBeforeReading) {
    MemoryStream stream = MemoryStreamWith(Golden("values_le"));
    CkwInStream in(stream.Get());
    uint32_t skip = 0;
    in >> skip >> skip;
    const uint64_t before = streamtest::PositionOf(stream);
    kw::zul::String value;
    // The string abc needs 3 * 4 = 12 bytes, one more than the limit of 11. The position moves by
    // the 4 bytes of the count and no further, so the check comes before any character is read.
    EXPECT_THROW(in.ReadString(value, 11), CkwEndOfStreamException);
    EXPECT_EQ(streamtest::PositionOf(stream), before + 4);
}

// The text takes 160000 bytes, and every character must arrive, not just the first part.
TEST(CkwInStream, LongStringsAreReadWhole) {
    const std::wstring text(40000, L'x');
    MemoryStream stream = NewMemoryStream();
    {
        CkwOutStream out(stream.Get());
        out << kw::zul::String(text.c_str());
    }
    // Writing left the position at the end, so reading has to start over from the header.
    stream->Seek(0, kwStreamSeekSet, nullptr);
    CkwInStream in(stream.Get());
    kw::zul::String value;
    in >> value;
    EXPECT_EQ(value.length(), text.size());
    EXPECT_EQ(std::wmemcmp(value.c_str(), text.c_str(), text.size()), 0);
}

TEST(CkwInStream, OtherReadFailuresLeaveTheDefaultsAndTheTargets) {
    RecordingStream stream;
    // This must be set before the reader is built, since the constructor already reads the header.
    stream.readResult = E_ACCESSDENIED;
    CkwInStream in(&stream);
    // A failure other than the end of the data does not throw. The header falls back to the native
    // order and zero words, and each target keeps the value it had, so the caller gets no sign of
    // the failure from the operators.
    EXPECT_EQ(in.GetByteOrder(), CkwStreamBase::kNativeByteOrder);
    EXPECT_EQ(in.GetHeaderWordA(), 0u);
    uint32_t number = 42;
    kw::zul::String text(L"kept");
    GUID guid = TestGuid();
    kw::zul::AbsTime time = Time(9.0, 0.0);
    in >> number >> text >> guid >> time;
    EXPECT_EQ(number, 42u);
    EXPECT_TRUE(text == kw::zul::String(L"kept"));
    EXPECT_TRUE(IsEqualGUID(guid, TestGuid()));
    EXPECT_TRUE(time == Time(9.0, 0.0));
}

// The lambdas in the table capture nothing, so they convert to this plain function pointer. The
// sizes leave out the header's writes.
struct WriteCallCase {
    const char* label;
    void (*write)(CkwOutStream&);
    std::vector<ULONG> sizes;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const WriteCallCase& c, std::ostream* os) { *os << c.label; }

class CkwOutStreamCalls : public ::testing::TestWithParam<WriteCallCase> {};

// Each piece is one Write with its exact size.
TEST_P(CkwOutStreamCalls, WritesEachPieceOnce) {
    RecordingStream stream;
    CkwOutStream out(&stream);
    // The header's four calls are checked and then cleared, so the list compared below holds those
    // of the value alone.
    EXPECT_EQ(stream.writeSizes, (std::vector<ULONG>{1, 4, 4, 4}));
    stream.writeSizes.clear();
    GetParam().write(out);
    EXPECT_EQ(stream.writeSizes, GetParam().sizes);
}

// A string is its count and then its characters, 3 * 4 = 12 bytes in one call; an empty one stops
// after the count, with no call of size 0. The GUID goes out as one 4-byte and two 2-byte fields
// and eight single bytes, since the multi-byte fields depend on the byte order. A time is two
// 8-byte numbers.
INSTANTIATE_TEST_SUITE_P(
    Values, CkwOutStreamCalls,
    ::testing::Values(
        WriteCallCase{"Number", [](CkwOutStream& o) { o << 7u; }, {4}},
        WriteCallCase{"String", [](CkwOutStream& o) { o << kw::zul::String(L"abc"); }, {4, 12}},
        WriteCallCase{"EmptyString", [](CkwOutStream& o) { o << kw::zul::String(); }, {4}},
        WriteCallCase{
            "Guid", [](CkwOutStream& o) { o << TestGuid(); }, {4, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
        WriteCallCase{"Time", [](CkwOutStream& o) { o << Time(1.0, 0.5); }, {8, 8}}),
    [](const auto& info) { return std::string(info.param.label); });

// Of the indexes not explained below, 3 is the last word of the header and 16 is the third of the
// GUID's eight single bytes.
class CkwOutStreamFailure : public ::testing::TestWithParam<size_t> {};

// The write with the given index (counting from the header's first) fails:
// CkwStreamException, and what was written before stays.
TEST_P(CkwOutStreamFailure, ThrowsAndKeepsWhatWasWritten) {
    RecordingStream stream;
    stream.failWritesAfter = GetParam();
    Values v = Expected();
    EXPECT_THROW(WriteValues(&stream, v), CkwStreamException);
    const Bytes golden = Golden("values_le");
    // The range built on the next line ends at the written size, so this stops the test if more
    // bytes were written than the golden file has.
    ASSERT_LE(stream.data.size(), golden.size());
    EXPECT_EQ(stream.data, Bytes(golden.begin(), golden.begin() + stream.data.size()));
    // The failing call is the last one: after the exception no further piece is tried, so the
    // bytes have no gap in them.
    EXPECT_EQ(stream.writeSizes.size(), GetParam() + 1);
}

// 0: the flag; 7: the first string's characters; 10: the third string's
// characters; 11: the GUID's Data1; 25: the last fraction.
INSTANTIATE_TEST_SUITE_P(Writes, CkwOutStreamFailure,
                         ::testing::Values<size_t>(0, 3, 7, 10, 11, 16, 25),
                         [](const auto& info) { return "Write" + std::to_string(info.param); });

TEST(CkwOutStream, WriteToAnExternalBufferThrowsAStreamExceptionWithAnEmptyMessage) {
    // The buffer is declared before the stream and so outlives it, which matters because the
    // stream uses this memory directly.
    uint8_t buffer[4] = {};
    MemoryStream stream = NewMemoryStream();
    stream->AttachBuffer(buffer, sizeof buffer, true);
    bool caughtAsStd = false;
    bool caught = false;
    // The handler order matters. If the exception derived from std::exception, the first handler
    // would take it; reaching the second shows that code catching std::exception alone does not
    // see stream errors.
    try {
        CkwOutStream out(stream.Get());
    } catch (const std::exception&) {
        caughtAsStd = true;
    } catch (const CkwStreamException& e) {
        caught = true;
        EXPECT_STREQ(e.what(), L"");
    }
    EXPECT_FALSE(caughtAsStd);
    EXPECT_TRUE(caught);
}

TEST(CkwStreamException, EndOfStreamIsAStreamException) {
    try {
        // A handler for the base type is enough to catch both kinds, so callers that need to tell
        // the end of the data apart must list the derived type first.
        throw CkwEndOfStreamException();
    } catch (const CkwStreamException& e) {
        EXPECT_STREQ(e.what(), L"");
        return;
    }
    FAIL();
}

struct TimeCase {
    const char* label;
    kw::zul::AbsTime time;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.label; }

class CkwStreamTimeRoundTrip : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CkwStreamTimeRoundTrip, ReadsBackTheSameTime) {
    MemoryStream stream = NewMemoryStream();
    {
        CkwOutStream out(stream.Get());
        out << GetParam().time;
    }
    stream->Seek(0, kwStreamSeekSet, nullptr);
    CkwInStream in(stream.Get());
    kw::zul::AbsTime back;
    in >> back;
    // The comparison is exact, with no tolerance: the two numbers are stored as full 8-byte values
    // and nothing is rounded on the way.
    EXPECT_TRUE(back == GetParam().time);
}

// The two limits and zero must survive like ordinary times. The chosen fractions are exact in
// binary, and 1e15 lies below 2^53, so it is an exact whole number as a double.
INSTANTIATE_TEST_SUITE_P(Times, CkwStreamTimeRoundTrip,
                         ::testing::Values(TimeCase{"Zero", kw::zul::AbsTime::Zero()},
                                           TimeCase{"Earliest", kw::zul::AbsTime::Earliest},
                                           TimeCase{"Latest", kw::zul::AbsTime::Latest},
                                           TimeCase{"OneAndAHalf", Time(1.0, 0.5)},
                                           TimeCase{"SecondsAndAQuarter", Time(3785536452.0, 0.25)},
                                           TimeCase{"FarFuture", Time(1e15, 0.125)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CkwStreamBase, SubStreamsAreReachedThroughTheStream) {
    MemoryStream stream = NewMemoryStream();
    CkwOutStream out(stream.Get());
    // Looking up a name that does not exist gives null and does not create it; OpenSubStream does
    // create it.
    EXPECT_EQ(out.GetSubStream(L"s"), nullptr);
    IkwStream3* opened = out.OpenSubStream(L"s");
    ASSERT_NE(opened, nullptr);
    IkwStream3* got = out.GetSubStream(L"S");
    EXPECT_EQ(got, opened);
    // Both calls return a raw pointer with a reference of its own, even though it is the same
    // object, so each needs its own Release.
    got->Release();
    opened->Release();
}

// The recording stream answers E_NOINTERFACE for everything but its basic interfaces. Both methods
// then return null without throwing, so the caller has to check the pointer.
TEST(CkwStreamBase, SubStreamsNeedADirectory) {
    RecordingStream stream;
    CkwOutStream out(&stream);
    EXPECT_EQ(out.OpenSubStream(L"s"), nullptr);
    EXPECT_EQ(out.GetSubStream(L"s"), nullptr);
}

}  // namespace
