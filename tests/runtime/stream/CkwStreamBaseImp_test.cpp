// Tests of the compound layout: the directory of sub-streams written after a
// stream's data and read back, against the golden files, with damaged
// directories, nesting, copying and the sub-stream operations.
#include "runtime/stream/CkwStreamBaseImp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

using streamtest::Bytes;
using streamtest::Contents;
using streamtest::Golden;
using streamtest::HeapCopy;
using streamtest::MemoryStream;
using streamtest::MemoryStreamWith;
using streamtest::NewMemoryStream;
using streamtest::PositionOf;
using streamtest::SizeOf;

using SubStream = CkwComPtr<IkwStream3>;

// OpenSubStream returns a counted reference and Attach takes it over without adding one, so the
// returned holder gives it back when it goes out of scope. A failed open is recorded, but the test
// carries on with whatever pointer came back.
SubStream Open(IkwStream2* stream, const wchar_t* name) {
    IkwStream3* sub = nullptr;
    EXPECT_EQ(stream->OpenSubStream(name, &sub), S_OK);
    SubStream held;
    held.Attach(sub);
    return held;
}

// The result pointer starts out poisoned, so a miss that left the argument untouched would break
// the rule checked here: S_OK comes with a pointer, and a miss comes with null. A missing name is
// not a failure of this helper; the caller gets an empty holder and can compare it with nullptr.
SubStream Get(IkwStream2* stream, const wchar_t* name) {
    IkwStream3* sub = kwtest::Poison<IkwStream3>();
    const HRESULT hr = stream->GetSubStream(name, &sub);
    EXPECT_EQ(hr == S_OK, sub != nullptr);
    SubStream held;
    held.Attach(sub);
    return held;
}

// ASSERT_EQ leaves only this function, so the calling test continues after a failed write. A
// temporary holder passed as the argument, as in Put(Open(...), ...), lives until the call ends,
// which keeps the raw pointer valid. Empty bytes must be accepted with S_OK too.
void Put(IkwStream* stream, const Bytes& bytes) {
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

// A stream holding bytes whose directory has been read: writable through
// AttachBuffer, read-only with OpenDirectory(false).
MemoryStream Attached(const Bytes& bytes, bool writable, HRESULT expected = S_OK) {
    // The read-only branch leaves the directory's bytes in the stream, so Contents still shows
    // them afterwards; the writable branch below expects them to be cut off.
    if (!writable) {
        MemoryStream stream = MemoryStreamWith(bytes);
        EXPECT_EQ(stream->OpenDirectory(false), expected);
        return stream;
    }
    // AttachBuffer both loads the bytes and reads the directory, so no OpenDirectory call follows.
    // The heap copy is given to the stream and is not freed here.
    MemoryStream stream = NewMemoryStream();
    EXPECT_EQ(stream->AttachBuffer(HeapCopy(bytes), static_cast<uint32_t>(bytes.size()), false),
              expected);
    return stream;
}

// The caller owns what GetSubStreamNames returns: each string is freed on its own, then the array
// that held them. Both results start with junk values, so a call that forgets to set one of them
// shows up.
std::vector<std::wstring> Names(IkwStream2* stream) {
    OLECHAR** names = kwtest::Poison<OLECHAR*>();
    ULONG count = 0xdead;
    EXPECT_EQ(stream->GetSubStreamNames(&names, &count), S_OK);
    std::vector<std::wstring> result;
    for (ULONG i = 0; i < count; ++i) {
        result.emplace_back(names[i], kwStringLen(names[i]));
        kwFreeString(&names[i]);
    }
    // With no sub-streams the call must replace the poisoned array pointer with null rather than
    // return an empty array.
    if (count == 0) {
        EXPECT_EQ(names, nullptr);
    }
    kwTaskMemFree(names);
    return result;
}

// The tree of golden/compound_nested.hex.
MemoryStream BuildNested() {
    // The names are created in the order _, a, Nest but are listed as a, Nest, _. That order comes
    // out when names compare in upper case: A is 0x41, N is 0x4E and _ is 0x5F. Compared in lower
    // case, _ would come before a (0x61), and the bytes of the written directory would differ.
    MemoryStream stream = NewMemoryStream();
    Put(stream, {'H', 'I'});
    Put(Open(stream, L"_"), {});
    Put(Open(stream, L"a"), {'x', '1'});
    // The holder is kept because Nest gets data of its own and then a sub-stream of its own, which
    // makes the tree two levels deep.
    SubStream nest = Open(stream, L"Nest");
    Put(nest, {0x7A});
    Put(Open(nest, L"in"), {0x01});
    return stream;
}

// A stream with no sub-streams gets neither an empty directory nor a trailer, so plain streams
// keep their exact bytes through a commit.
TEST(CkwStreamDirectory, CommitWithoutSubStreamsLeavesTheBytes) {
    MemoryStream stream = MemoryStreamWith({1, 2, 3});
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(Contents(stream), (Bytes{1, 2, 3}));
}

TEST(CkwStreamDirectory, CommitWritesTheGoldenLayout) {
    MemoryStream stream = MemoryStreamWith({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Put(Open(stream, L"a"), {0xAA, 0xBB, 0xCC});
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    // The result is 66 bytes: 10 of data, a 13-byte header, a 4-byte count, then the entry with
    // name length 4, name 4, size 4 and data 3, and last a 24-byte trailer. Comparing hex text
    // makes a mismatch readable in the test output.
    EXPECT_EQ(streamtest::Hex(Contents(stream)), streamtest::Hex(Golden("compound_simple")));
    // Starting from 9 shows that the call really stores the zero.
    ULONG count = 9;
    EXPECT_EQ(stream->GetSubStreamCount(&count), S_OK);
    EXPECT_EQ(count, 0u) << "committing releases the sub-streams";
}

// Reading for writing takes the 66 bytes back to the 10 bytes of data, so that a later commit can
// append a fresh directory. The sub-stream's bytes must outlive that cut, which is why its
// contents are compared after the size.
TEST(CkwStreamDirectory, ReadingWritableCutsTheDirectoryOff) {
    MemoryStream stream = Attached(Golden("compound_simple"), true);
    EXPECT_EQ(SizeOf(stream), 10u);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{L"a"});
    SubStream a = Get(stream, L"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Contents(a), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(PositionOf(stream), 0u);
}

TEST(CkwStreamDirectory, ReadingReadOnlyKeepsTheBytesAndThePosition) {
    const Bytes golden = Golden("compound_simple");
    MemoryStream stream = MemoryStreamWith(golden);
    // A position other than zero is needed here, since a reader that simply rewound would pass
    // unnoticed with zero.
    stream->Seek(3, kwStreamSeekSet, nullptr);
    EXPECT_EQ(stream->OpenDirectory(false), S_OK);
    EXPECT_EQ(PositionOf(stream), 3u);
    EXPECT_EQ(Contents(stream), golden);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{L"a"});
    EXPECT_EQ(stream->OpenDirectory(false), S_OK) << "read once";
    // Once the directory has been read without write access, changes to it are refused with
    // E_FAIL, while CommitDirectory below still answers S_OK and does nothing. Callers can
    // therefore commit without asking how the stream was opened.
    EXPECT_EQ(stream->RemoveSubStream(L"a"), E_FAIL);
    EXPECT_EQ(stream->Clear(), E_FAIL);
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(Contents(stream), golden) << "a read-only directory is never written";
}

TEST(CkwStreamDirectory, NestedTreeWritesTheGoldenLayoutAndReadsBack) {
    MemoryStream stream = BuildNested();
    // Listed in comparison order, not in the order of creation; the same list must come back after
    // reading.
    EXPECT_EQ(Names(stream), (std::vector<std::wstring>{L"a", L"Nest", L"_"}));
    ASSERT_EQ(stream->CommitDirectory(), S_OK);
    const Bytes golden = Golden("compound_nested");
    ASSERT_EQ(streamtest::Hex(Contents(stream)), streamtest::Hex(golden));

    MemoryStream back = Attached(golden, true);
    EXPECT_EQ(Contents(back), (Bytes{'H', 'I'}));
    EXPECT_EQ(Names(back), (std::vector<std::wstring>{L"a", L"Nest", L"_"}));
    EXPECT_EQ(Contents(Get(back, L"a")), (Bytes{'x', '1'}));
    EXPECT_EQ(Contents(Get(back, L"_")), Bytes{});
    // Lookups ignore case at both levels: nest finds Nest, and IN finds in inside it.
    SubStream nest = Get(back, L"nest");
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(Contents(nest), (Bytes{0x7A}));
    EXPECT_EQ(Contents(Get(nest, L"IN")), (Bytes{0x01}));
}

// Typed values can be read in either byte order, but the trailer is accepted in one order alone.
// Although OpenDirectory is asked for write access here, the bytes are left whole and the answer
// is S_FALSE.
TEST(CkwStreamDirectory, BigEndianTrailerIsNotRecognised) {
    const Bytes golden = Golden("compound_be");
    MemoryStream stream = MemoryStreamWith(golden);
    EXPECT_EQ(stream->OpenDirectory(true), S_FALSE);
    EXPECT_EQ(Contents(stream), golden);
}

TEST(CkwStreamDirectory, TwentyFourBytesAreNoDirectory) {
    const Bytes golden = Golden("compound_simple");
    // The last 24 bytes are exactly the trailer, signature included, with its offset field still
    // saying 10. The trailer now starts at 0, so no directory can lie in front of it and the
    // intact signature alone must not be enough.
    MemoryStream stream = MemoryStreamWith(Bytes(golden.end() - 24, golden.end()));
    stream->Seek(5, kwStreamSeekSet, nullptr);
    EXPECT_EQ(stream->OpenDirectory(true), S_FALSE);
    EXPECT_EQ(PositionOf(stream), 5u);
    EXPECT_EQ(SizeOf(stream), 24u);
}

// The bytes replace those at the offset and leave the total length as it was. Numbers are stored
// low byte first, so a one-byte patch such as {2} on the count turns 1 into 2.
struct PatchCase {
    const char* label;
    size_t offset;  // into compound_simple
    Bytes bytes;
};

// gtest finds this overload through the argument's type and prints the label in place of a raw
// dump of the struct.
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.label; }

// The offset plus the number of patch bytes must stay within the 66 bytes of the golden file;
// std::copy does not check it.
Bytes Patched(const PatchCase& c) {
    Bytes bytes = Golden("compound_simple");
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    return bytes;
}

// Offsets into compound_simple: directory 10, count 23, name length 27,
// name 31, size 35, data 39, trailer 42 (its offset field at 58).
constexpr size_t kCount = 23;
constexpr size_t kNameLength = 27;
constexpr size_t kSize = 35;
// The signature takes 16 bytes, 42 to 57, so a patch at kSignature + 15 changes its last byte and
// leaves the first 15 correct.
constexpr size_t kSignature = 42;
// The offset field fills the last 8 bytes, 58 to 65, and holds 10 in the undamaged file.
constexpr size_t kOffset = 58;

class CkwStreamNoDirectory : public ::testing::TestWithParam<PatchCase> {};

// A trailer that cannot be right means a plain stream: S_FALSE, the position
// kept and nothing cut.
TEST_P(CkwStreamNoDirectory, IsAPlainStream) {
    // Write access is requested in this test, since that is the mode in which a wrongly accepted
    // trailer would cut the stream.
    const Bytes bytes = Patched(GetParam());
    MemoryStream stream = MemoryStreamWith(bytes);
    stream->Seek(7, kwStreamSeekSet, nullptr);
    EXPECT_EQ(stream->OpenDirectory(true), S_FALSE);
    EXPECT_EQ(PositionOf(stream), 7u);
    EXPECT_EQ(Contents(stream), bytes);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{});
}

// Offset 42 is the trailer's own start. From 26 there are 16 bytes left before it, but the header
// and the count need 13 + 4 = 17. The bytes 00 10 make 4096, far past the end. The case with bit
// 32 is 0x10000000A, which would become the correct 10 if it were shortened to 32 bits, so the
// check has to use all 64. The negative case is -10.
INSTANTIATE_TEST_SUITE_P(
    Trailers, CkwStreamNoDirectory,
    ::testing::Values(
        PatchCase{"WrongSignature", kSignature + 15, {0xCD}},
        PatchCase{"OffsetAllOnes", kOffset, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        PatchCase{"OffsetIntoTheTrailer", kOffset, {42}},
        PatchCase{"OffsetLeavesNoRoomForTheHeader", kOffset, {26}},
        PatchCase{"OffsetPastTheEnd", kOffset, {0x00, 0x10}},
        PatchCase{"OffsetWithBit31", kOffset, {0x0A, 0x00, 0x00, 0x80}},
        PatchCase{"OffsetWithBit32", kOffset, {0x0A, 0x00, 0x00, 0x00, 0x01}},
        PatchCase{"OffsetNegative", kOffset, {0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.label); });

class CkwStreamDamagedDirectory : public ::testing::TestWithParam<PatchCase> {};

// A directory that runs past its trailer ends in CkwEndOfStreamException; the
// stream is not cut, its position is kept, and nothing is written back.
TEST_P(CkwStreamDamagedDirectory, ThrowsEndOfStreamAndWritesNothing) {
    // Unlike the cases above, the trailer is intact here, so the stream is known to be compound
    // and the damage is reported by an exception rather than by S_FALSE.
    const Bytes bytes = Patched(GetParam());
    MemoryStream stream = MemoryStreamWith(bytes);
    stream->Seek(4, kwStreamSeekSet, nullptr);
    EXPECT_THROW(stream->OpenDirectory(true), CkwEndOfStreamException);
    EXPECT_EQ(PositionOf(stream), 4u);
    EXPECT_EQ(Contents(stream), bytes);
    // Sub-streams can still be opened after the failure, but the commit must not write them: the
    // damaged directory is still in the stream, and a second one would be appended behind it. The
    // commit answers S_OK all the same.
    Put(Open(stream, L"later"), {1});
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(Contents(stream), bytes);
}

// A count of 2 looks for a second entry at 42, where the trailer starts. A name length of 5 needs
// 20 bytes from 31 and ends at 51. A data size of 4 ends at 43, one byte too far. A name length of
// 0x40000000 times 4 bytes is 2^32, which is 0 in 32 bits, so the size must be checked without
// wrapping.
INSTANTIATE_TEST_SUITE_P(
    Entries, CkwStreamDamagedDirectory,
    ::testing::Values(PatchCase{"CountOneTooMany", kCount, {2}},
                      PatchCase{"LargestSignedCount", kCount, {0xFF, 0xFF, 0xFF, 0x7F}},
                      PatchCase{"NameLongerThanTheDirectory", kNameLength, {5}},
                      PatchCase{"NameWhoseSizeOverflows", kNameLength, {0x00, 0x00, 0x00, 0x40}},
                      PatchCase{"LargestNameLength", kNameLength, {0xFF, 0xFF, 0xFF, 0xFF}},
                      PatchCase{"DataIntoTheTrailer", kSize, {4}},
                      PatchCase{"LargestDataSize", kSize, {0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.label); });

// A name that no caller could pass (it holds a null character) marks the
// directory as damaged.
TEST(CkwStreamDirectory, NameWithANullCharacterIsRefused) {
    // The name starts 4 bytes after its length. Its single character is stored as 61 00 00 00, so
    // clearing the first byte turns it into a null character while the length stays 1.
    const Bytes bytes = Patched({"NullInName", kNameLength + 4, {0x00}});
    MemoryStream stream = MemoryStreamWith(bytes);
    EXPECT_THROW(stream->OpenDirectory(true), CkwStreamException);
    EXPECT_EQ(Contents(stream), bytes);
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(Contents(stream), bytes);
}

TEST(CkwStreamDirectory, EntriesReadBeforeTheDamageStay) {
    // The first entry is complete and is added before the reader looks for the second. The
    // exception leaves AttachBuffer with the buffer in place, so both the sub-stream read so far
    // and all 66 bytes can still be reached.
    const Bytes bytes = Patched({"CountOneTooMany", kCount, {2}});
    MemoryStream stream = NewMemoryStream();
    EXPECT_THROW(stream->AttachBuffer(HeapCopy(bytes), static_cast<uint32_t>(bytes.size()), false),
                 CkwEndOfStreamException);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{L"a"});
    EXPECT_EQ(Contents(stream), bytes) << "not cut";
}

// The count is read as a signed number: 0x80000000 is negative, so no entry is read and the
// directory counts as valid and is cut off. Compare LargestSignedCount above, 0x7FFFFFFF, which
// does try to read entries and runs into the trailer.
TEST(CkwStreamDirectory, NegativeCountIsAnEmptyDirectory) {
    MemoryStream stream =
        Attached(Patched({"NegativeCount", kCount, {0x00, 0x00, 0x00, 0x80}}), true);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{});
    EXPECT_EQ(SizeOf(stream), 10u);
}

// A chain of sub-streams, each holding the next: depth levels of directories.
Bytes Chain(int depth) {
    // The depth includes the root, so Chain(3) is the root, a sub-stream n and another n inside
    // that one. Chain(1) has no sub-stream, and the byte goes into the root itself.
    MemoryStream root = NewMemoryStream();
    std::vector<SubStream> chain;
    IkwStream2* parent = root;
    for (int i = 0; i < depth - 1; ++i) {
        // The vector keeps a reference to each level, so the raw parent pointer stays valid while
        // the next level is opened in it.
        chain.push_back(Open(parent, L"n"));
        parent = chain.back();
    }
    Put(chain.empty() ? static_cast<IkwStream*>(root) : chain.back(), {0x55});
    // Dropping these references does not destroy the chain, because each stream holds its own
    // sub-streams. The single commit on the root then writes every level.
    chain.clear();
    EXPECT_EQ(root->CommitDirectory(), S_OK);
    return Contents(root);
}

TEST(CkwStreamDirectory, NestingUpToTheLimitIsRead) {
    // With the root counted, this makes exactly kMaxNesting sub-streams inside one another, the
    // deepest tree the reader accepts.
    const Bytes bytes = Chain(CkwStreamBaseImp::kMaxNesting + 1);
    MemoryStream stream = NewMemoryStream();
    EXPECT_EQ(stream->AttachBuffer(HeapCopy(bytes), static_cast<uint32_t>(bytes.size()), false),
              S_OK);
    SubStream level = Get(stream, L"n");
    // The first Get above reached level 1, so kMaxNesting - 1 further steps reach the innermost
    // stream. The assertion stops the test before a missing level is dereferenced.
    for (int i = 1; i < CkwStreamBaseImp::kMaxNesting; ++i) {
        ASSERT_NE(level, nullptr) << i;
        level = Get(level, L"n");
    }
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(Contents(level), Bytes{0x55});
}

// One level more is refused when reading, although Chain could commit it: the limit is applied to
// reading, not to writing. The refusal happens before the outer stream is cut.
TEST(CkwStreamDirectory, NestingBeyondTheLimitIsRefused) {
    const Bytes bytes = Chain(CkwStreamBaseImp::kMaxNesting + 2);
    MemoryStream stream = MemoryStreamWith(bytes);
    EXPECT_THROW(stream->OpenDirectory(true), CkwStreamException);
    EXPECT_EQ(Contents(stream), bytes);
}

// The second open returns the existing object, and the spelling used first is the one that stays
// in the list.
TEST(CkwStreamDirectory, NamesDifferingInCaseShareOneSubStream) {
    MemoryStream stream = NewMemoryStream();
    SubStream lower = Open(stream, L"name");
    SubStream upper = Open(stream, L"NAME");
    EXPECT_EQ(lower.Get(), upper.Get());
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{L"name"});
}

TEST(CkwStreamDirectory, NullNameIsTheEmptyName) {
    MemoryStream stream = NewMemoryStream();
    SubStream empty = Open(stream, nullptr);
    // A null name and an empty string reach the same entry in all three operations: open, get and
    // remove.
    EXPECT_EQ(Get(stream, L"").Get(), empty.Get());
    EXPECT_EQ(stream->RemoveSubStream(nullptr), S_OK);
    EXPECT_EQ(Get(stream, nullptr), nullptr);
}

TEST(CkwStreamDirectory, GetOfAMissingNameAnswersFalseAndNull) {
    MemoryStream stream = NewMemoryStream();
    IkwStream3* sub = kwtest::Poison<IkwStream3>();
    EXPECT_EQ(stream->GetSubStream(L"none", &sub), S_FALSE);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(stream->RemoveSubStream(L"none"), S_FALSE);
    // A null result pointer is an error of the caller and answers E_POINTER, which keeps it apart
    // from S_FALSE for a name that is not there.
    EXPECT_EQ(stream->GetSubStream(L"none", nullptr), E_POINTER);
    EXPECT_EQ(stream->OpenSubStream(L"none", nullptr), E_POINTER);
}

TEST(CkwStreamDirectory, RemoveReleasesTheSubStream) {
    MemoryStream stream = NewMemoryStream();
    IkwStream3* sub = nullptr;
    ASSERT_EQ(stream->OpenSubStream(L"x", &sub), S_OK);
    // One reference belongs to the parent and one to sub, so AddRef answers 3. Removing the entry
    // drops the parent's, Release then answers 1, and the last Release ends the object's life; it
    // stays usable until then.
    EXPECT_EQ(sub->AddRef(), 3u);
    EXPECT_EQ(stream->RemoveSubStream(L"X"), S_OK);
    EXPECT_EQ(sub->Release(), 1u);
    sub->Release();
}

// Clear drops the data together with the sub-streams read from the directory, and the stream then
// behaves like a new one: the same data and entry commit to the same 66 bytes.
TEST(CkwStreamDirectory, ClearEmptiesTheStreamAndAllowsANewDirectory) {
    MemoryStream stream = Attached(Golden("compound_simple"), true);
    ASSERT_EQ(stream->Clear(), S_OK);
    EXPECT_EQ(SizeOf(stream), 0u);
    EXPECT_EQ(Names(stream), std::vector<std::wstring>{});
    Put(stream, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Put(Open(stream, L"a"), {0xAA, 0xBB, 0xCC});
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(Contents(stream), Golden("compound_simple"));
    // The first commit released the sub-streams, so the second finds none and must not append
    // another directory.
    EXPECT_EQ(stream->CommitDirectory(), S_OK) << "written once";
    EXPECT_EQ(Contents(stream), Golden("compound_simple"));
}

TEST(CkwStreamDirectory, RewindAllSeeksEverySubStreamToItsStart) {
    MemoryStream stream = BuildNested();
    SubStream nest = Get(stream, L"Nest");
    SubStream in = Get(nest, L"in");
    // Writing leaves each position behind the last byte, which these checks confirm first;
    // otherwise the zeros below would prove nothing.
    EXPECT_NE(PositionOf(stream), 0u);
    EXPECT_NE(PositionOf(in), 0u);
    EXPECT_EQ(stream->RewindAll(), S_OK);
    EXPECT_EQ(PositionOf(stream), 0u);
    EXPECT_EQ(PositionOf(nest), 0u);
    EXPECT_EQ(PositionOf(in), 0u);
}

TEST(CkwStreamDirectory, CountAndNamesCheckTheirArguments) {
    MemoryStream stream = NewMemoryStream();
    ULONG count = 0;
    OLECHAR** names = nullptr;
    EXPECT_EQ(stream->GetSubStreamCount(nullptr), E_POINTER);
    EXPECT_EQ(stream->GetSubStreamNames(nullptr, &count), E_POINTER);
    EXPECT_EQ(stream->GetSubStreamNames(&names, nullptr), E_POINTER);
}

TEST(CkwStreamDirectory, DetachBufferCommitsTheDirectory) {
    MemoryStream stream = MemoryStreamWith({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Put(Open(stream, L"a"), {0xAA, 0xBB, 0xCC});
    const Bytes golden = Golden("compound_simple");
    // No size comes with the buffer, so the golden file's length is used. The caller owns the
    // memory after the call and releases it with std::free.
    uint8_t* buffer = stream->DetachBuffer();
    EXPECT_EQ(Bytes(buffer, buffer + golden.size()), golden);
    std::free(buffer);
}

TEST(CkwStreamCopy, CopiesDataAndEverySubStream) {
    MemoryStream source = BuildNested();
    MemoryStream target = MemoryStreamWith({'>', '>'});
    target->Seek(0, kwStreamSeekEnd, nullptr);
    EXPECT_EQ(source->CopyTo(static_cast<IkwStream3*>(target.Get())), S_OK);
    EXPECT_EQ(Contents(target), (Bytes{'>', '>', 'H', 'I'}));
    EXPECT_EQ(Names(target), (std::vector<std::wstring>{L"a", L"Nest", L"_"}));
    EXPECT_EQ(Contents(Get(Get(target, L"Nest"), L"in")), Bytes{0x01});
    // Both trees now commit to the same sub-stream layout.
    ASSERT_EQ(source->CommitDirectory(), S_OK);
    ASSERT_EQ(target->CommitDirectory(), S_OK);
    const Bytes a = Contents(source);
    const Bytes b = Contents(target);
    // The data in front differs in length, 2 bytes against 4, so the comparison starts after it.
    // The last 8 bytes hold the directory's offset, which differs for the same reason, and are
    // left out.
    EXPECT_EQ(Bytes(a.begin() + 2, a.end() - 8), Bytes(b.begin() + 4, b.end() - 8));
}

// An object that has IkwStream but not IkwStream2.
class PlainStream : public IkwStream {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        ++queries;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IkwStream)) {
            *out = static_cast<IkwStream*>(this);
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the object lives on the test's stack. The count
    // serves to show whether references were balanced.
    ULONG Release() override { return --refs; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void*, ULONG, ULONG*) override {
        ++writes;
        return E_NOTIMPL;
    }
    HRESULT Seek(int64_t, ULONG, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT Commit() override { return E_NOTIMPL; }

    int queries = 0;
    int writes = 0;
    ULONG refs = 1;
};

TEST(CkwStreamCopy, DestinationWithoutADirectoryIsRefused) {
    MemoryStream source = BuildNested();
    PlainStream plain;
    EXPECT_EQ(source->CopyTo(&plain), E_FAIL);
    // One refused query settles the matter before a byte is written, so a failed copy leaves the
    // destination as it was.
    EXPECT_EQ(plain.queries, 1);
    EXPECT_EQ(plain.writes, 0);
    EXPECT_EQ(plain.refs, 1u);
    EXPECT_EQ(source->CopyTo(nullptr), E_FAIL);
}

// A stream over a vector whose writes can be made to fail, to see what a
// commit leaves behind when the disk fills up.
class FlakyStream : public CkwStreamBaseImp {
public:
    HRESULT Read(void* buffer, ULONG count, ULONG* done) override {
        return streamtest::ReadFromVector(data, position, buffer, count, done);
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override {
        if (done != nullptr) {
            *done = 0;
        }
        // A value of n lets n calls through, so the call with index n, counted from 0, is the
        // first to fail. The counter keeps falling, and later writes fail too until the test
        // resets it. A failing call changes neither data nor position.
        if (writesLeft-- <= 0) {
            return E_FAIL;
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Writing inside the existing bytes overwrites them; the vector grows only when the write
        // reaches past its end.
        if (position + count > data.size()) {
            data.resize(position + count);
        }
        std::copy(bytes, bytes + count, data.begin() + static_cast<long>(position));
        position += count;
        if (done != nullptr) {
            *done = count;
        }
        return S_OK;
    }
    HRESULT Seek(int64_t offset, ULONG origin, uint64_t* newPosition) override {
        const int64_t base = origin == kwStreamSeekSet       ? 0
                             : origin == kwStreamSeekCurrent ? static_cast<int64_t>(position)
                                                             : static_cast<int64_t>(data.size());
        // Seeks are limited to the range from 0 to the size, so a move past the end lands on the
        // end.
        position = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, data.size()));
        if (newPosition != nullptr) {
            *newPosition = position;
        }
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        data.resize(size);
        // After a cut the position may lie beyond the data, so it is pulled back to the new end.
        position = std::min<size_t>(position, size);
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }

    Bytes data;
    size_t position = 0;
    int writesLeft = 1 << 30;
};

class CkwStreamCommitFailure : public ::testing::TestWithParam<int> {};

// The write with the given index of the directory fails (0 is the header's
// flag; the last, 9, is the trailer): the stream is cut back to its data,
// the sub-streams stay and the next commit writes the whole directory.
TEST_P(CkwStreamCommitFailure, LeavesNoPartialDirectory) {
    CkwComPtr<FlakyStream> stream;
    stream.Attach(CKWComObject<FlakyStream>::CreateInstanceOrThrow());
    stream->data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The sub-stream is a separate object, so filling it does not use up the writes allowed on the
    // outer stream. The outer position is still 0 here, and the commit has to go to the end by
    // itself.
    Put(Open(stream, L"a"), {0xAA, 0xBB, 0xCC});
    stream->writesLeft = GetParam();
    EXPECT_THROW(stream->CommitDirectory(), CkwStreamException);
    // Cutting back relies on SetSize, which the write counter does not affect, so the cleanup
    // works even while writes keep failing.
    EXPECT_EQ(stream->data, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ULONG count = 0;
    stream->GetSubStreamCount(&count);
    EXPECT_EQ(count, 1u);
    stream->writesLeft = 1 << 30;
    EXPECT_EQ(stream->CommitDirectory(), S_OK);
    EXPECT_EQ(stream->data, Golden("compound_simple"));
}

// The range excludes 10. The ten writes are the header's four, then the count, the name length,
// the name, the data size, the data and the trailer.
INSTANTIATE_TEST_SUITE_P(Writes, CkwStreamCommitFailure, ::testing::Range(0, 10),
                         [](const auto& info) { return "Write" + std::to_string(info.param); });

}  // namespace
