// Tests of the memory stream: growth, reading, seeking, resizing, external
// buffers and its interfaces.
#include "runtime/stream/CkwMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "kw/zul/Exception.h"

namespace {

using streamtest::Bytes;
using streamtest::Contents;
using streamtest::MemoryStream;
using streamtest::MemoryStreamWith;
using streamtest::NewMemoryStream;
using streamtest::PositionOf;

Bytes Count(uint32_t n) {
    Bytes bytes(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each byte holds its own index, so the bytes read show where they came from. The value
        // wraps after 255.
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

TEST(CkwMemoryStream, AnswersEveryStreamInterfaceAtItsStart) {
    MemoryStream stream = NewMemoryStream();
    for (const IID* iid : {&IID_IUnknown, &IID_IkwStream, &IID_IkwStream2, &IID_IkwStream3}) {
        void* out = kwtest::Poison<void>();
        ASSERT_EQ(stream->QueryInterface(*iid, &out), S_OK);
        // The four interfaces must share one address, which a test can compare directly because
        // IkwStream3 is the one asked for by cast.
        EXPECT_EQ(out, static_cast<IkwStream3*>(stream.Get()));
        // Gives back the reference that the query added.
        static_cast<IUnknown*>(out)->Release();
    }
}

// The writes run one after another on a new stream; capacity is what the buffer must measure after
// the last of them.
struct GrowthCase {
    const char* label;
    std::vector<uint32_t> writes;
    uint32_t capacity;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.label; }

class CkwMemoryStreamGrowth : public ::testing::TestWithParam<GrowthCase> {};

// Capacity starts at 64 and doubles until the total fits. Writes of 10 and 100 make 110, which
// needs 128; a single write of 1000 goes through 128, 256 and 512 to 1024. Exactly 64 bytes do not
// cause a doubling, and a write of nothing allocates nothing.
TEST_P(CkwMemoryStreamGrowth, DoublesFrom64UntilTheDataFits) {
    MemoryStream stream = NewMemoryStream();
    uint32_t total = 0;
    for (uint32_t n : GetParam().writes) {
        const Bytes data = Count(n);
        ULONG done = 0;
        // For the row that writes 0 bytes, data() may be null, and the call must still succeed.
        ASSERT_EQ(stream->Write(data.data(), n, &done), S_OK);
        EXPECT_EQ(done, n);
        total += n;
    }
    EXPECT_EQ(stream->GetCapacity(), GetParam().capacity);
    EXPECT_EQ(streamtest::SizeOf(stream), total);
}

INSTANTIATE_TEST_SUITE_P(Writes, CkwMemoryStreamGrowth,
                         ::testing::Values(GrowthCase{"TenBytes", {10}, 64},
                                           GrowthCase{"TenThenHundred", {10, 100}, 128},
                                           GrowthCase{"Exactly64", {64}, 64},
                                           GrowthCase{"Just65", {65}, 128},
                                           GrowthCase{"OneLargeWrite", {1000}, 1024},
                                           GrowthCase{"NothingWritten", {0}, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CkwMemoryStream, WriteOverwritesAndExtendsFromThePosition) {
    MemoryStream stream = MemoryStreamWith({1, 2, 3, 4});
    // From position 2 the three bytes replace the last two and add one, so the size goes from 4 to
    // 5.
    stream->Seek(2, kwStreamSeekSet, nullptr);
    const uint8_t more[] = {9, 9, 9};
    ASSERT_EQ(stream->Write(more, 3, nullptr), S_OK);
    EXPECT_EQ(Contents(stream), (Bytes{1, 2, 9, 9, 9}));
    EXPECT_EQ(PositionOf(stream), 5u);
}

TEST(CkwMemoryStream, ShortReadAtTheEndReportsWhatCame) {
    MemoryStream stream = MemoryStreamWith(Count(10));
    // The position is now 6 of 10, so a Read of 8 finds four bytes, 6 to 9, and reports the end
    // together with them.
    stream->Seek(-4, kwStreamSeekEnd, nullptr);
    uint8_t buffer[8] = {};
    ULONG done = 0xdead;
    EXPECT_EQ(stream->Read(buffer, 8, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{6, 7, 8, 9}));
    EXPECT_EQ(stream->Read(buffer, 1, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 0u);
    // Asking for nothing is fully met even at the end, so this is S_OK.
    EXPECT_EQ(stream->Read(buffer, 0, &done), S_OK);
}

TEST(CkwMemoryStream, NullBuffersAreRefused) {
    MemoryStream stream = MemoryStreamWith(Count(4));
    // The size matters here: null is refused because two bytes are asked for.
    EXPECT_EQ(stream->Read(nullptr, 2, nullptr), E_POINTER);
    EXPECT_EQ(stream->Write(nullptr, 2, nullptr), E_POINTER);
    EXPECT_EQ(Contents(stream), Count(4));
}

struct SeekCase {
    const char* label;
    int64_t offset;
    ULONG origin;
    uint64_t expected;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.label; }

class CkwMemoryStreamSeek : public ::testing::TestWithParam<SeekCase> {};

// On 10 bytes, starting at position 4.
TEST_P(CkwMemoryStreamSeek, KeepsThePositionWithinTheData) {
    MemoryStream stream = MemoryStreamWith(Count(10));
    stream->Seek(4, kwStreamSeekSet, nullptr);
    // A value that no row expects, so a Seek that does not report is noticed.
    uint64_t reported = 0xdeadbeef;
    EXPECT_EQ(stream->Seek(GetParam().offset, GetParam().origin, &reported), S_OK);
    EXPECT_EQ(reported, GetParam().expected);
    EXPECT_EQ(PositionOf(stream), GetParam().expected);
}

// Results are held between 0 and the size, 10. From position 4, +3 gives 7 and -20 stops at 0; -11
// from the end would be -1 and also gives 0. Offsets count as signed 32-bit values: 0x100000005
// becomes 5, and 0xFFFFFFFE becomes -2, so 8 from the end. An unknown origin stays at 4.
INSTANTIATE_TEST_SUITE_P(
    Offsets, CkwMemoryStreamSeek,
    ::testing::Values(SeekCase{"PastTheEnd", 1000, kwStreamSeekSet, 10},
                      SeekCase{"BackFromTheEnd", -2, kwStreamSeekEnd, 8},
                      SeekCase{"UnknownOrigin", 0, 3, 4},
                      SeekCase{"ForwardFromHere", 3, kwStreamSeekCurrent, 7},
                      SeekCase{"BeforeTheStart", -5, kwStreamSeekSet, 0},
                      SeekCase{"BeforeTheStartFromHere", -20, kwStreamSeekCurrent, 0},
                      SeekCase{"BeforeTheStartFromTheEnd", -11, kwStreamSeekEnd, 0},
                      SeekCase{"FarBeforeTheStart", INT32_MIN, kwStreamSeekSet, 0},
                      SeekCase{"OnlyTheLow32BitsCount", 0x100000005, kwStreamSeekSet, 5},
                      SeekCase{"Low32BitsAreSigned", 0xFFFFFFFE, kwStreamSeekEnd, 8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CkwMemoryStream, ReadAndWriteAfterASeekBeforeTheStartStayInTheBuffer) {
    MemoryStream stream = MemoryStreamWith(Count(4));
    // The position is an index into the buffer, so one below zero would read or write in front of
    // it. Here it must stop at 0.
    stream->Seek(-100, kwStreamSeekSet, nullptr);
    uint8_t first = 0xff;
    EXPECT_EQ(stream->Read(&first, 1, nullptr), S_OK);
    EXPECT_EQ(first, 0);
    // The read moved the position to 1; going back 100 from there must again stop at 0.
    stream->Seek(-100, kwStreamSeekCurrent, nullptr);
    const uint8_t mark = 0xAA;
    EXPECT_EQ(stream->Write(&mark, 1, nullptr), S_OK);
    EXPECT_EQ(Contents(stream), (Bytes{0xAA, 1, 2, 3}));
}

TEST(CkwMemoryStream, SetSizeZeroEmptiesTheStream) {
    MemoryStream stream = MemoryStreamWith(Count(10));
    ASSERT_EQ(stream->SetSize(0), S_OK);
    // Size 0 gives the buffer up completely, unlike other sizes, which keep one.
    EXPECT_EQ(stream->GetBuffer(), nullptr);
    EXPECT_EQ(stream->GetCapacity(), 0u);
    uint8_t byte = 0;
    ULONG done = 0xdead;
    EXPECT_EQ(stream->Read(&byte, 1, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), S_OK);
    // With no buffer left, growth begins again at 64.
    EXPECT_EQ(stream->GetCapacity(), 64u);
}

TEST(CkwMemoryStream, SetSizeResizesExactlyAndKeepsThePositionInside) {
    MemoryStream stream = MemoryStreamWith(Count(10));
    stream->Seek(8, kwStreamSeekSet, nullptr);
    ASSERT_EQ(stream->SetSize(5), S_OK);
    // SetSize makes the buffer exactly as large as asked, without the doubling that Write uses.
    EXPECT_EQ(stream->GetCapacity(), 5u);
    EXPECT_EQ(PositionOf(stream), 5u);
    EXPECT_EQ(Contents(stream), Count(5));
    ASSERT_EQ(stream->SetSize(12), S_OK);
    EXPECT_EQ(stream->GetCapacity(), 12u);
    EXPECT_EQ(streamtest::SizeOf(stream), 12u);
    EXPECT_EQ(PositionOf(stream), 5u);
    const Bytes grown = Contents(stream);
    // Only the old bytes are compared. The test makes no statement about the values of the seven
    // new ones.
    EXPECT_EQ(Bytes(grown.begin(), grown.begin() + 5), Count(5));
}

TEST(CkwMemoryStream, SetSizeOnAnEmptyStreamAllocates) {
    MemoryStream stream = NewMemoryStream();
    ASSERT_EQ(stream->SetSize(3), S_OK);
    EXPECT_NE(stream->GetBuffer(), nullptr);
    // Setting a size does not move the position, so data can be written from the start.
    EXPECT_EQ(PositionOf(stream), 0u);
    EXPECT_EQ(streamtest::SizeOf(stream), 3u);
}

class CkwMemoryStreamHugeSize : public ::testing::TestWithParam<uint64_t> {};

// A memory stream holds fewer than 2^31 bytes; larger sizes are refused
// rather than cut to their low 32 bits.
TEST_P(CkwMemoryStreamHugeSize, IsRefusedAndChangesNothing) {
    MemoryStream stream = MemoryStreamWith(Count(10));
    EXPECT_EQ(stream->SetSize(GetParam()), E_FAIL);
    EXPECT_EQ(Contents(stream), Count(10));
}

// Cut to 32 bits, the second size would be 5 and would shrink the ten bytes to five, so the test
// would see the difference.
INSTANTIATE_TEST_SUITE_P(Sizes, CkwMemoryStreamHugeSize,
                         ::testing::Values(uint64_t{1} << 31, (uint64_t{1} << 32) + 5,
                                           ~uint64_t{0}),
                         [](const auto& info) { return "Size" + std::to_string(info.param); });

TEST(CkwMemoryStream, WriteThatWouldNeed2To31BytesThrowsOutOfRange) {
    MemoryStream stream = NewMemoryStream();
    const uint8_t byte = 1;
    try {
        // The buffer really has one byte, so the size must be checked before anything is copied.
        stream->Write(&byte, 0x80000000u, nullptr);
        FAIL() << "no exception";
    } catch (const kw::zul::exception::OutOfRange& e) {
        EXPECT_STREQ(e.GetFile(), CkwMemoryStream::kSource);
        // The recorded file and line are part of what is tested, so they have to match the
        // constants of the class even if its code moves.
        EXPECT_EQ(e.GetLine(), CkwMemoryStream::kSizeLimitLine);
    }
    EXPECT_EQ(streamtest::SizeOf(stream), 0u);
}

TEST(CkwMemoryStream, GrowingACapacityOf2To30ThrowsOutOfRange) {
    MemoryStream stream = NewMemoryStream();
    // Makes the capacity exactly 2^30, so the next byte forces a doubling. This allocates a full
    // gibibyte.
    ASSERT_EQ(stream->SetSize(uint64_t{1} << 30), S_OK);
    stream->Seek(0, kwStreamSeekEnd, nullptr);
    const uint8_t byte = 1;
    try {
        stream->Write(&byte, 1, nullptr);
        FAIL() << "no exception";
    } catch (const kw::zul::exception::OutOfRange& e) {
        // One more byte would keep the data below 2^31, but the doubled capacity would reach it.
        // The line constant tells this limit from the one on the data size.
        EXPECT_EQ(e.GetLine(), CkwMemoryStream::kGrowthLimitLine);
    }
    // The failed growth must leave the old buffer and size in place.
    EXPECT_EQ(streamtest::SizeOf(stream), uint64_t{1} << 30);
}

TEST(CkwMemoryStream, ExternalBufferIsReadButNeverChanged) {
    uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    MemoryStream stream = NewMemoryStream();
    // S_FALSE is the answer of a successful attach. The last argument, true, marks the buffer as
    // the caller's, which the stream may read but not change or free.
    EXPECT_EQ(stream->AttachBuffer(buffer, sizeof buffer, true), S_FALSE);
    EXPECT_EQ(stream->GetBuffer(), buffer);
    uint8_t got[6] = {};
    EXPECT_EQ(stream->Read(got, 6, nullptr), S_OK);
    EXPECT_EQ(Bytes(got, got + 6), Bytes(buffer, buffer + 6));
    stream->Seek(0, kwStreamSeekSet, nullptr);
    ULONG done = 0xdead;
    // Even a write that would fit is refused, and the count is set to 0.
    EXPECT_EQ(stream->Write(got, 1, &done), E_FAIL);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream->SetSize(2), E_FAIL);
    // Size 0 would otherwise give the buffer up, so it needs the same refusal.
    EXPECT_EQ(stream->SetSize(0), E_FAIL);
    EXPECT_EQ(streamtest::SizeOf(stream), 6u);
    // Releasing the stream must not free the caller's (stack) buffer.
}

TEST(CkwMemoryStream, AttachBufferTakesOwnershipAndStartsAtTheBeginning) {
    MemoryStream stream = MemoryStreamWith(Count(3));
    uint8_t* heap = streamtest::HeapCopy(Count(7));
    // With false the stream owns the block from here on, and the caller must not free it. The
    // three bytes held before are replaced.
    EXPECT_EQ(stream->AttachBuffer(heap, 7, false), S_FALSE);
    EXPECT_EQ(stream->GetBuffer(), heap);
    EXPECT_EQ(PositionOf(stream), 0u);
    EXPECT_EQ(stream->GetCapacity(), 7u);
    EXPECT_EQ(Contents(stream), Count(7));
    const uint8_t byte = 0xEE;
    stream->Seek(0, kwStreamSeekEnd, nullptr);
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), S_OK);
    // Doubling starts from the attached size, so the eighth byte takes the capacity from 7 to 14,
    // not to 64.
    EXPECT_EQ(stream->GetCapacity(), 14u);
}

TEST(CkwMemoryStream, AttachBufferRefusesANullBufferWithASize) {
    MemoryStream stream = MemoryStreamWith(Count(3));
    // The refusal has to come before the old buffer is dropped, as the unchanged contents show.
    EXPECT_EQ(stream->AttachBuffer(nullptr, 4, false), E_POINTER);
    EXPECT_EQ(Contents(stream), Count(3));
    // Null with size 0 is accepted and leaves the stream empty.
    EXPECT_EQ(stream->AttachBuffer(nullptr, 0, false), S_FALSE);
    EXPECT_EQ(streamtest::SizeOf(stream), 0u);
}

TEST(CkwMemoryStream, DetachBufferHandsTheDataOverAndEmptiesTheStream) {
    MemoryStream stream = MemoryStreamWith(Count(5));
    uint8_t* buffer = stream->DetachBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + 5), Count(5));
    // The caller now owns the block and frees it with std::free, so the stream's buffers must come
    // from the matching C allocation functions.
    std::free(buffer);
    // The stream must forget the block it handed over, or it would free it a second time when it
    // goes.
    EXPECT_EQ(stream->GetBuffer(), nullptr);
    EXPECT_EQ(streamtest::SizeOf(stream), 0u);
}

TEST(CkwMemoryStream, CommitDoesNothing) {
    MemoryStream stream = MemoryStreamWith(Count(5));
    // The data lives in memory alone, so there is nothing to bring to disk and success is the
    // plain answer.
    EXPECT_EQ(stream->Commit(), S_OK);
    EXPECT_EQ(Contents(stream), Count(5));
}

}  // namespace
