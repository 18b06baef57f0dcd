// Tests of the byte-buffer forms of integers and strings: the exact bytes,
// the room checks, the readers' failures and what a failure leaves behind.
#include "kw/zul/Serialization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kw/zul/Exception.h"
#include "kw/zul/Guid.h"

namespace {

using kw::zul::AnsiString;
using kw::zul::AsciiString;
using kw::zul::String;
using kw::zul::exception::BufferOverflow;
using kw::zul::exception::DeserializationError;
using kw::zul::exception::InvalidSequence;
using Bytes = std::vector<uint8_t>;

// Checks the byte forms of integers and strings by comparing exact bytes, then reading them back.
// Writers and readers share one calling style: a cursor passed by reference, which moves past what
// was handled, and an end pointer that limits it. The helpers wrap this for success and for
// failure, where cursor, buffer and destination must stay as they were. Buffers are prefilled with
// a known byte so that stray writes can be seen.
constexpr uint8_t kFill = 0xEE;

// Writes with the writer given exactly `room` bytes, in a buffer with spare
// fill bytes after them, and returns what was written.
template <class Write>
Bytes Written(size_t room, Write write) {
    // The four spare bytes keep a small overrun inside the vector, though the writer is told that
    // only `room` bytes exist.
    Bytes buffer(room + 4, kFill);
    uint8_t* cursor = buffer.data();
    write(cursor, buffer.data() + room);
    // Cuts the buffer at the cursor, so a cursor moved too far or too little changes the result.
    buffer.resize(static_cast<size_t>(cursor - buffer.data()));
    return buffer;
}

// Expects the writer to throw BufferOverflow without a source and to leave
// the cursor and the buffer alone.
template <class Write>
void ExpectOverflow(size_t room, Write write) {
    Bytes buffer(room + 4, kFill);
    uint8_t* cursor = buffer.data();
    try {
        write(cursor, buffer.data() + room);
        ADD_FAILURE() << "no overflow";
    } catch (const BufferOverflow& e) {
        EXPECT_STREQ(e.what(), "Buffer overflowed");
        EXPECT_EQ(e.GetFile(), nullptr);
        EXPECT_EQ(e.GetLine(), 0);
    }
    EXPECT_EQ(cursor, buffer.data());
    // Covers the bytes before the stated end too, so writing part of a value before throwing
    // counts as a failure.
    EXPECT_EQ(buffer, Bytes(room + 4, kFill));
}

// Element-for-element equality, case included.
template <class Value>
bool SameText(const Value& a, const Value& b) {
    // Lengths are compared first, which keeps memcmp within both texts and lets embedded nulls
    // take part in the comparison.
    return a.length() == b.length() &&
           std::memcmp(a.c_str(), b.c_str(), a.length() * sizeof a.c_str()[0]) == 0;
}

template <class Value>
Bytes Serialized(const Value& v) {
    // The room is exactly the computed size, so a size that is too small makes the writer throw
    // instead of passing unnoticed.
    return Written(kw::zul::SerializedSize(v),
                   [&](uint8_t*& c, const uint8_t* e) { kw::zul::Serialize(v, c, e); });
}

// Reads a value from bytes and checks that the whole input was used.
template <class Value>
Value ReadAll(const Bytes& bytes) {
    Value v;
    const uint8_t* cursor = bytes.data();
    kw::zul::Deserialize(v, cursor, bytes.data() + bytes.size());
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    return v;
}

// Expects reading bytes into a destination holding "keep" to throw E with the
// source given, leaving the cursor and the destination alone.
template <class E, class Value>
void ExpectReadFailure(const Bytes& bytes, const char* file, int32_t line) {
    // A non-empty start value shows whether a failed read cleared or partly replaced the
    // destination.
    Value v("keep");
    const uint8_t* cursor = bytes.data();
    try {
        kw::zul::Deserialize(v, cursor, bytes.data() + bytes.size());
        ADD_FAILURE() << "read";
    } catch (const E& e) {
        if (file == nullptr) {
            EXPECT_EQ(e.GetFile(), nullptr);
        } else {
            ASSERT_NE(e.GetFile(), nullptr);
            EXPECT_STREQ(e.GetFile(), file);
        }
        EXPECT_EQ(e.GetLine(), line);
    }
    EXPECT_EQ(cursor, bytes.data());
    EXPECT_TRUE(SameText(v, Value("keep")));
}

TEST(SerializationIntegers, LittleEndianWithoutPadding) {
    // 1 + 2 + 4 bytes: the values follow one another directly, so the 16-bit one starts at an odd
    // offset.
    const Bytes bytes = Written(7, [](uint8_t*& c, const uint8_t* e) {
        kw::zul::SerializeUInt8(0xAB, c, e);
        kw::zul::SerializeUInt16(0x1234, c, e);
        kw::zul::SerializeUInt32(0xDEADBEEF, c, e);
    });
    EXPECT_EQ(bytes, (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));

    // Skips the single byte, so both reads start at odd offsets.
    const uint8_t* cursor = bytes.data() + 1;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    kw::zul::DeserializeUInt16(u16, cursor, bytes.data() + bytes.size());
    kw::zul::DeserializeUInt32(u32, cursor, bytes.data() + bytes.size());
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
}

TEST(SerializationIntegers, RoomIsCheckedFirst) {
    ExpectOverflow(0, [](uint8_t*& c, const uint8_t* e) { kw::zul::SerializeUInt8(1, c, e); });
    ExpectOverflow(1, [](uint8_t*& c, const uint8_t* e) { kw::zul::SerializeUInt16(1, c, e); });
    ExpectOverflow(3, [](uint8_t*& c, const uint8_t* e) { kw::zul::SerializeUInt32(1, c, e); });

    const uint8_t bytes[3] = {1, 2, 3};
    const uint8_t* cursor = bytes;
    uint16_t u16 = 7;
    uint32_t u32 = 7;
    EXPECT_THROW(kw::zul::DeserializeUInt16(u16, cursor, bytes + 1), DeserializationError);
    // Three bytes are one short of a 32-bit value; the output variable must keep its 7.
    EXPECT_THROW(kw::zul::DeserializeUInt32(u32, cursor, bytes + 3), DeserializationError);
    EXPECT_EQ(cursor, bytes);
    EXPECT_EQ(u16, 7);
    EXPECT_EQ(u32, 7u);
    // A cursor already past the end has no room at all.
    const uint8_t* past = bytes + 3;
    // Here the remaining room is -1. Treated as an unsigned size it would look huge and the read
    // would go ahead.
    EXPECT_THROW(kw::zul::DeserializeUInt16(u16, past, bytes + 2), DeserializationError);
    EXPECT_EQ(past, bytes + 3);
}

TEST(SerializationWide, Forms) {
    // The leading count is the number of UTF-8 bytes, not of characters: the euro sign takes 3 and
    // the emoji 4, giving 7. The value 0x200000 lies beyond Unicode and still gets a five-byte
    // form.
    struct Case {
        String text;
        Bytes bytes;
    } cases[] = {
        {String(), {0, 0, 0, 0}},
        {String(L"\u00E9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {String(L"ab"), {2, 0, 0, 0, 'a', 'b'}},
        {String(L"\u20AC\U0001F600"), {7, 0, 0, 0, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
        {String(L"\x200000", 1), {5, 0, 0, 0, 0xF8, 0x88, 0x80, 0x80, 0x80}},
        {String(L"a\0b", 3), {3, 0, 0, 0, 'a', 0, 'b'}},  // embedded nulls are kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kw::zul::SerializedSize(c.text), c.bytes.size());
        EXPECT_EQ(Serialized(c.text), c.bytes);
        EXPECT_TRUE(SameText(ReadAll<String>(c.bytes), c.text));
    }
}

TEST(SerializationWide, UnencodableCharacterIsAQuestionMark) {
    const wchar_t text[] = {L'x', static_cast<wchar_t>(0xFFFFFFFF)};
    const String s(text, 2);
    // The replacement is a single byte, so the count stays 2 and the text cannot be recovered by
    // reading it back.
    EXPECT_EQ(Serialized(s), (Bytes{2, 0, 0, 0, 'x', '?'}));
}

TEST(SerializationWide, WriterNeedsRoomForTheWholeForm) {
    const String s(L"\u00E9t\u00E9");
    // 4 bytes of count, then 2 + 1 + 2 bytes of UTF-8.
    ASSERT_EQ(kw::zul::SerializedSize(s), 9u);
    ExpectOverflow(8, [&](uint8_t*& c, const uint8_t* e) { kw::zul::Serialize(s, c, e); });
    // An empty string still needs its four-byte count.
    ExpectOverflow(3, [&](uint8_t*& c, const uint8_t* e) { kw::zul::Serialize(String(), c, e); });
}

TEST(SerializationWide, ReaderFailures) {
    const char* none = nullptr;
    // No room for the count; a count larger than what is left.
    ExpectReadFailure<DeserializationError, String>({1, 0, 0}, none, 0);
    // The count claims 3 bytes and only 2 follow.
    ExpectReadFailure<DeserializationError, String>({3, 0, 0, 0, 'a', 'b'}, none, 0);
    // Bad UTF-8 is found before the text is copied.
    ExpectReadFailure<InvalidSequence, String>({2, 0, 0, 0, 0xC0, 0x80}, "kw/zul/Utf8ToWide", 52);
    // E2 opens a three-byte sequence, but the counted text ends right after it. The C0 80 case
    // above is an overlong form of null and is rejected from a different line.
    ExpectReadFailure<InvalidSequence, String>({1, 0, 0, 0, 0xE2}, "kw/zul/Utf8ToWide", 139);
}

TEST(SerializationWide, ReaderKeepsOrShrinksTheBuffer) {
    const Bytes ten = Serialized(String(L"0123456789"));
    // For a text of 10 characters, a capacity of 25 is given up while the 20 below is kept.
    String roomy(L"0123456789abcdefghijklmno");  // capacity 25: shrinks to 10
    const uint8_t* cursor = ten.data();
    kw::zul::Deserialize(roomy, cursor, ten.data() + ten.size());
    EXPECT_EQ(roomy.capacity(), 10u);

    String near(L"0123456789abcdefghij");  // capacity 20: kept
    const wchar_t* buffer = near.c_str();
    cursor = ten.data();
    kw::zul::Deserialize(near, cursor, ten.data() + ten.size());
    EXPECT_EQ(near.capacity(), 20u);
    // An unchanged pointer shows that the text was written into the existing buffer.
    EXPECT_EQ(near.c_str(), buffer);
    EXPECT_TRUE(SameText(near, String(L"0123456789")));
}

template <class Narrow>
class SerializationNarrow : public testing::Test {};

using NarrowClasses = testing::Types<AnsiString, AsciiString>;
// Runs the narrow tests once per string class, so both must share the same byte form.
TYPED_TEST_SUITE(SerializationNarrow, NarrowClasses);

TYPED_TEST(SerializationNarrow, Forms) {
    // Unlike the wide form, the count includes the terminating null, which is written too: "abc"
    // has count 4 and an empty string has count 1.
    struct Case {
        TypeParam text;
        Bytes bytes;
    } cases[] = {
        {TypeParam(), {1, 0, 0, 0, 0}},
        {TypeParam("abc"), {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {TypeParam("a\0b", 3), {4, 0, 0, 0, 'a', 0, 'b', 0}},
        {TypeParam("\xC3\xA9"), {3, 0, 0, 0, 0xC3, 0xA9, 0}},  // bytes, not characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kw::zul::SerializedSize(c.text), c.bytes.size());
        EXPECT_EQ(Serialized(c.text), c.bytes);
        EXPECT_TRUE(SameText(ReadAll<TypeParam>(c.bytes), c.text));
    }
}

TYPED_TEST(SerializationNarrow, WriterNeedsRoomForTheWholeForm) {
    const TypeParam s("abc");
    // "abc" needs 4 + 3 + 1 = 8 bytes, so 7 is one short.
    ExpectOverflow(7, [&](uint8_t*& c, const uint8_t* e) { kw::zul::Serialize(s, c, e); });
    // An empty string takes 5 bytes, the count and its null.
    ExpectOverflow(4,
                   [&](uint8_t*& c, const uint8_t* e) { kw::zul::Serialize(TypeParam(), c, e); });
}

TYPED_TEST(SerializationNarrow, ReaderFailures) {
    const char* none = nullptr;
    ExpectReadFailure<DeserializationError, TypeParam>({4, 0, 0}, none, 0);
    ExpectReadFailure<DeserializationError, TypeParam>({0, 0, 0, 0}, none, 0);
    // A zero count is refused even with a byte left to read, because a valid count covers at least
    // the null.
    ExpectReadFailure<DeserializationError, TypeParam>({0, 0, 0, 0, 0}, none, 0);
    // The count of 5 exceeds the 4 bytes that follow, although those would form a complete string.
    ExpectReadFailure<DeserializationError, TypeParam>({5, 0, 0, 0, 'a', 'b', 'c', 0}, none, 0);
    // The counted bytes must end in the null.
    ExpectReadFailure<DeserializationError, TypeParam>({3, 0, 0, 0, 'a', 'b', 'c'},
                                                       "kw/zul/StringBase", 1454);
    // The shortest possible text, but its only byte is not the null.
    ExpectReadFailure<DeserializationError, TypeParam>({1, 0, 0, 0, 'x'}, "kw/zul/StringBase",
                                                       1454);
}

TYPED_TEST(SerializationNarrow, ReaderLeavesTheRestOfTheBuffer) {
    const Bytes bytes = {2, 0, 0, 0, 'z', 0, 0xAA, 0xBB};
    TypeParam s;
    const uint8_t* cursor = bytes.data();
    kw::zul::Deserialize(s, cursor, bytes.data() + bytes.size());
    // The cursor stops after 4 + 2 bytes, leaving the two trailing ones for the next reader.
    EXPECT_EQ(cursor, bytes.data() + 6);
    EXPECT_TRUE(SameText(s, TypeParam("z")));
}

// Values are written back to back with no tags or padding, so a reader has to take them in the
// same order and with the same types.
TEST(Serialization, RecordOfSeveralValues) {
    const GUID id = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    const String name(L"caf\u00E9");
    const AnsiString path("/tmp/x");
    Bytes buffer(64, kFill);
    uint8_t* out = buffer.data();
    const uint8_t* end = buffer.data() + buffer.size();
    kw::zul::SerializeUInt8(7, out, end);
    kw::zul::Guid(id).Serialize(out, end);
    kw::zul::Serialize(name, out, end);
    kw::zul::Serialize(path, out, end);
    kw::zul::SerializeUInt32(42, out, end);
    // The wide name has 5 UTF-8 bytes because its last letter takes two; the narrow path has 6
    // characters and a null.
    EXPECT_EQ(out - buffer.data(), 1 + 16 + (4 + 5) + (4 + 7) + 4);

    // Starts past the leading byte, which is not read back here.
    const uint8_t* in = buffer.data() + 1;
    kw::zul::Guid idBack;
    String nameBack;
    AnsiString pathBack;
    uint32_t tail = 0;
    idBack.Deserialize(in, end);
    kw::zul::Deserialize(nameBack, in, end);
    kw::zul::Deserialize(pathBack, in, end);
    kw::zul::DeserializeUInt32(tail, in, end);
    // Equal cursors show that the readers used exactly the bytes that the writers produced.
    EXPECT_EQ(in, out);
    EXPECT_TRUE(IsEqualGUID(idBack, id));
    EXPECT_TRUE(SameText(nameBack, name));
    EXPECT_STREQ(pathBack.c_str(), "/tmp/x");
    EXPECT_EQ(tail, 42u);
}

}  // namespace
