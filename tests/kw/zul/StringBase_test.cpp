// Tests of the string classes: construction, the capacity rules, searches,
// editing, comparisons, the range failures and the vector of wide strings.
#include "kw/zul/StringBase.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>

#include "ThrowSite.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/SafeInteger.h"

namespace ex = kw::zul::exception;
using kw::zul::AnsiString;
using kw::zul::AsciiString;
using kw::zul::npos;
using kw::zul::String;
using kw::zul::StringVector;

namespace {

// Source names handed to ExpectThrowAt together with a line constant. They tell two kinds of
// rejection apart: an offset check in the string code itself, or the checked 32-bit arithmetic
// that computes lengths and byte sizes.
constexpr const char* kStringBase = "kw/zul/StringBase";
constexpr const char* kSafeInteger = "kw/zul/SafeInteger";
// Full message expected with OutOfRange2 for a bad position. Failures of the checked arithmetic
// are expected with plain "Out of range" instead, so the text also shows which check fired.
constexpr const char* kOffsetText = "Out of range: String offset out of range";

// The same ASCII text in the element type of S.
template <class S>
S Make(const char* text) {
    // The text is built one element at a time because a char literal can't be handed to all three
    // classes unchanged. The loop stops at the first null, so tests that need an embedded null
    // build a raw array instead.
    S s;
    for (; *text != '\0'; ++text) {
        s.push_back(static_cast<typename S::value_type>(*text));
    }
    // Appending leaves spare room: for "hello" the capacity goes 2, then 6 at the third element.
    // Building a new string from pointer and length brings it down to 5, and many capacity checks
    // below start from that exact value.
    return S(s.c_str(), s.length());  // exact capacity
}

// Copies from begin to end, so embedded nulls survive, and cuts each element to a char, which is
// lossless for the ASCII text used here. Comparing the results as std::string is case-sensitive,
// whereas operator== of the string classes ignores case.
template <class S>
std::string Narrow(const S& s) {
    std::string out;
    for (auto ch : s) {
        out.push_back(static_cast<char>(ch));
    }
    return out;
}

// A string of n elements 'a', 'b', ... with capacity n.
template <class S>
S Letters(uint32_t n) {
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        // The letters repeat after 'z', so any n works: element 26 is 'a' again. Neighbouring
        // elements differ, which makes a shifted or misplaced copy visible.
        text.push_back(static_cast<char>('a' + i % 26));
    }
    return Make<S>(text.c_str());
}

template <class S>
class StringClassTest : public ::testing::Test {};
using StringClasses = ::testing::Types<String, AnsiString, AsciiString>;

// GoogleTest calls GetName for each type in the list and uses the result in the suite's name in
// place of a bare index. A type added to StringClasses needs its own branch, or it would be
// reported as "AsciiString".
struct ClassNames {
    template <class S>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<S, String>) {
            return "String";
        } else if constexpr (std::is_same_v<S, AnsiString>) {
            return "AnsiString";
        } else {
            return "AsciiString";
        }
    }
};
TYPED_TEST_SUITE(StringClassTest, StringClasses, ClassNames);

// ---- construction and accessors ----

TYPED_TEST(StringClassTest, DefaultIsEmptyWithNullElement) {
    // An empty string with capacity 0 must still hand out a readable null element, so callers can
    // use c_str() as text without checking for a null pointer.
    TypeParam s;
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_TRUE(s.empty());
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_EQ(s.c_str()[0], 0);
    EXPECT_EQ(s.begin(), s.end());
}

TYPED_TEST(StringClassTest, ConstructorsAllocateExactly) {
    using C = typename TypeParam::value_type;
    const TypeParam text = Make<TypeParam>("hello");
    EXPECT_EQ(Narrow(text), "hello");
    EXPECT_EQ(text.capacity(), 5u);

    // The counted constructor takes the length as given and does not look for a null. Index 4, one
    // past the last element, is readable and holds the terminator, which capacity does not count.
    const C raw[] = {'a', 0, 'b', 'c'};
    const TypeParam counted(raw, 4);  // embedded null kept
    EXPECT_EQ(counted.length(), 4u);
    EXPECT_EQ(counted.capacity(), 4u);
    EXPECT_EQ(counted[1], 0);
    EXPECT_EQ(counted[4], 0);

    const TypeParam repeated(3, C('z'));
    EXPECT_EQ(Narrow(repeated), "zzz");
    EXPECT_EQ(repeated.capacity(), 3u);

    // "ab" is full at 2, so appending six elements makes length 8 and capacity 16. The assertion
    // on spare room matters: without it, the copy's capacity of 8 would not prove that a copy
    // allocates by length rather than by the source's capacity.
    TypeParam grown = Make<TypeParam>("ab");
    grown.append(Make<TypeParam>("cdefgh"));
    ASSERT_GT(grown.capacity(), grown.length());
    const TypeParam copy(grown);
    EXPECT_EQ(Narrow(copy), "abcdefgh");
    EXPECT_EQ(copy.capacity(), 8u);
    EXPECT_NE(copy.c_str(), grown.c_str());

    // A count of 3 from position 1 gives "ell", and leaving the count out takes the rest. Position
    // 5 equals the length and is still valid, giving an empty string; the first position to throw
    // is length + 1.
    EXPECT_EQ(Narrow(TypeParam(text, 1, 3)), "ell");
    EXPECT_EQ(Narrow(TypeParam(text, 2)), "llo");
    EXPECT_EQ(Narrow(TypeParam(text, 5, 1)), "");
    EXPECT_EQ(TypeParam(text, 1, 3).capacity(), 3u);
}

TYPED_TEST(StringClassTest, NullTextIsEmpty) {
    using C = typename TypeParam::value_type;
    // The typed variable selects the overload for text of the string's own element type. Null
    // counts as empty text there, even when a length of 3 comes with it, so the pointer is not
    // read.
    const C* none = nullptr;
    EXPECT_TRUE(TypeParam(none).empty());
    EXPECT_TRUE(TypeParam(none, 3).empty());
    TypeParam s = Make<TypeParam>("abc");
    s = none;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.c_str()[0], 0);
}

TYPED_TEST(StringClassTest, SubstringConstructorPastTheEndThrows) {
    const TypeParam s = Make<TypeParam>("abcd");
    // Position 5 lies past the length of 4. The requested count doesn't soften this: counts are
    // clipped to what remains, positions are not.
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { TypeParam t(s, 5, 1); }, kStringBase,
                                           kw::zul::kStringSubstringLine, kOffsetText);
}

TEST(StringConstructionTest, WideRangeIsCopiedExactly) {
    const wchar_t raw[] = {L'a', 0, L'b', L'c'};
    // The length comes from the distance between the two pointers, so the null at index 1 is kept.
    // Equal pointers give an empty string, and that includes a pair of nulls.
    const String s(raw, raw + 4);  // embedded null kept
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_NE(s.c_str(), raw);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[3], L'c');
    EXPECT_EQ(s[4], 0);
    EXPECT_TRUE(String(raw, raw).empty());
    const wchar_t* none = nullptr;
    const String fromNull(none, none);
    EXPECT_TRUE(fromNull.empty());
    EXPECT_EQ(fromNull.c_str()[0], 0);
}

TYPED_TEST(StringClassTest, AssignAndSwap) {
    using C = typename TypeParam::value_type;
    const C raw[] = {'x', 0, 'y'};
    // "old text" has capacity 8. Assigning 3 elements resizes the buffer to exactly 3, because 8
    // is more than twice the new length.
    TypeParam s = Make<TypeParam>("old text");
    s.assign(raw, 3);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.capacity(), 3u);
    EXPECT_EQ(s[2], C('y'));

    TypeParam a = Make<TypeParam>("first");
    TypeParam b = Make<TypeParam>("second one");
    // After the swap, b must own the very buffer a had before. That proves the buffers change
    // hands and the characters are not copied.
    const C* bufferA = a.c_str();
    a.swap(b);
    EXPECT_EQ(Narrow(a), "second one");
    EXPECT_EQ(Narrow(b), "first");
    EXPECT_EQ(b.c_str(), bufferA);
}

TYPED_TEST(StringClassTest, ConcatenationIsExact) {
    TypeParam a = Make<TypeParam>("ab");
    a.append(Make<TypeParam>("c"));  // capacity 6 now
    // The left operand has capacity 6 for 3 elements, yet the sum gets exactly 3 + 2 = 5.
    // Concatenation neither inherits spare room nor applies the doubling used by append.
    const TypeParam sum = a + Make<TypeParam>("de");
    EXPECT_EQ(Narrow(sum), "abcde");
    EXPECT_EQ(sum.capacity(), 5u);
    EXPECT_EQ(Narrow(TypeParam() + TypeParam()), "");
}

// ---- the keep-or-shrink rule ----

struct KeepOrShrinkCase {
    // Capacity of the string before the assignment; the test builds it full, so this is also its
    // old length.
    uint32_t capacity;
    // Length of the text being assigned. The buffer stays if assigned <= capacity <= 2 * assigned;
    // otherwise it is resized to exactly this length.
    uint32_t assigned;
    // True if the same buffer must still be in use afterwards, checked by its address.
    bool keeps;
    uint32_t capacityAfter;
};

// Names the case in failure messages.
void PrintTo(const KeepOrShrinkCase& c, std::ostream* os) {
    *os << "capacity " << c.capacity << ", assigned " << c.assigned;
}

class KeepOrShrinkTest : public ::testing::TestWithParam<KeepOrShrinkCase> {};

TEST_P(KeepOrShrinkTest, AssignmentKeepsOrResizesTheBuffer) {
    const KeepOrShrinkCase& c = GetParam();
    const String source = Letters<String>(c.assigned);
    // Form 0 assigns a string object and form 1 a text pointer. They are separate assignment
    // operators, and both must follow the same rule, so each row runs through both.
    for (int form = 0; form < 2; ++form) {
        String s = Letters<String>(c.capacity);
        // Stops the row if the starting capacity is not the one named in it, since the later
        // checks would then be testing a different case.
        ASSERT_EQ(s.capacity(), c.capacity);
        const wchar_t* before = s.c_str();
        if (form == 0) {
            s = source;
        } else {
            s = source.c_str();
        }
        EXPECT_EQ(s.capacity(), c.capacityAfter) << "form " << form;
        EXPECT_EQ(s.length(), c.assigned);
        EXPECT_EQ(s.CompareNoCase(source), 0);
        EXPECT_EQ(s.c_str()[c.assigned], 0);
        // The address is compared just for the rows that keep the buffer. A resized buffer may
        // move or stay where it was, so a changed address can't be demanded of the other rows.
        if (c.keeps) {
            EXPECT_EQ(s.c_str(), before) << "form " << form;
        }
    }
}

// Rows around both edges for length 10: capacity 20 is the largest kept and 21 the first that
// shrinks, while 10 is an exact fit. Capacity 5 is too small and grows to exactly 10, not to 20,
// because assignment does not double. With length 0 the upper bound is 0 as well, so capacity 3 is
// given up.
INSTANTIATE_TEST_SUITE_P(
    Rule, KeepOrShrinkTest,
    ::testing::Values(KeepOrShrinkCase{25, 10, false, 10}, KeepOrShrinkCase{20, 10, true, 20},
                      KeepOrShrinkCase{10, 10, true, 10}, KeepOrShrinkCase{21, 10, false, 10},
                      KeepOrShrinkCase{5, 10, false, 10}, KeepOrShrinkCase{3, 0, false, 0},
                      KeepOrShrinkCase{0, 0, true, 0}));

TYPED_TEST(StringClassTest, SelfAssignmentDoesNothing) {
    TypeParam s = Make<TypeParam>("abc");
    const auto* before = s.c_str();
    const TypeParam& same = s;
    // Both forms hand the string its own buffer, once through a reference to itself and once
    // through its own text pointer. Freeing or resizing that buffer before reading it would lose
    // the text.
    s = same;
    s = s.c_str();
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(Narrow(s), "abc");
}

TYPED_TEST(StringClassTest, AssigningATextInsideTheOwnBuffer) {
    // The buffer shrinks to the tail's length; the tail must be read before.
    TypeParam s = Letters<TypeParam>(26);
    // The source is 6 elements inside a buffer of 26. Since 26 > 12 the buffer shrinks to 6, and
    // the source pointer would dangle if the tail were not saved first.
    s = s.c_str() + 20;
    EXPECT_EQ(Narrow(s), "uvwxyz");
    EXPECT_EQ(s.capacity(), 6u);

    TypeParam t = Letters<TypeParam>(10);
    t = t.c_str() + 4;  // kept: 6 <= 10 <= 12
    EXPECT_EQ(Narrow(t), "efghij");
    EXPECT_EQ(t.capacity(), 10u);
    // end() points at the terminating null, so this assigns empty text that lies inside the
    // string's own buffer.
    t = t.end();
    EXPECT_TRUE(t.empty());
}

// ---- the growth rule ----

TYPED_TEST(StringClassTest, AppendDoublesTheNewLength) {
    using C = typename TypeParam::value_type;
    // The string starts full at 10. Length 11 doesn't fit, so the new capacity is 2 * 11 = 22: the
    // new length is doubled, not the old capacity. The next 11 elements fill it exactly without
    // moving it, and one more makes length 23 and capacity 46.
    TypeParam s = Letters<TypeParam>(10);
    s.push_back(C('!'));
    EXPECT_EQ(s.length(), 11u);
    EXPECT_EQ(s.capacity(), 22u);
    const auto* buffer = s.c_str();
    s.append(11, C('.'));  // fits exactly
    EXPECT_EQ(s.capacity(), 22u);
    EXPECT_EQ(s.c_str(), buffer);
    s += C('+');
    EXPECT_EQ(s.capacity(), 46u);
    EXPECT_EQ(s.length(), 23u);
    EXPECT_EQ(s[22], C('+'));
    EXPECT_EQ(s[23], 0);
}

TYPED_TEST(StringClassTest, AppendForms) {
    using C = typename TypeParam::value_type;
    const TypeParam source = Make<TypeParam>("0123456789");
    TypeParam s;
    s.append(source, 2, 3);
    EXPECT_EQ(Narrow(s), "234");
    // Two elements remain from position 8, so the count npos is clipped to 2 and "89" is added.
    s.append(source, 8, npos);
    EXPECT_EQ(Narrow(s), "23489");
    s += Make<TypeParam>("-");
    s += Make<TypeParam>("ab").c_str();
    EXPECT_EQ(Narrow(s), "23489-ab");
    // The count given with a text pointer is an upper limit in append: 10 still stops at the null
    // after "xy", and 1 takes just "x". The counted constructor differs, as it keeps embedded
    // nulls.
    const C text[] = {'x', 'y', 0, 'z'};
    s.append(text, 10);  // stops at the text's null
    EXPECT_EQ(Narrow(s), "23489-abxy");
    s.append(text, 1);
    EXPECT_EQ(Narrow(s), "23489-abxyx");
    // A null text and a count of zero both append nothing and must leave the string as it was.
    s.append(static_cast<const C*>(nullptr));
    s.append(0, C('q'));
    EXPECT_EQ(Narrow(s), "23489-abxyx");
    // The source has 10 elements, so position 11 is past its end. The check that follows shows
    // that the failed append left the target unchanged.
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { s.append(source, 11, 1); }, nullptr, 0,
                                           kOffsetText);
    EXPECT_EQ(Narrow(s), "23489-abxyx");
}

TYPED_TEST(StringClassTest, AppendingItselfReadsTheGrownBuffer) {
    TypeParam s = Make<TypeParam>("abc");
    // The string is full at 3, so appending itself reallocates the buffer it is reading from. The
    // source has to be read from the new buffer, and with its old length of 3, not the grown one.
    s += s;
    EXPECT_EQ(Narrow(s), "abcabc");
    s.append(s, 4, npos);
    EXPECT_EQ(Narrow(s), "abcabcbc");

    TypeParam t = Make<TypeParam>("xyz");  // full: the append reallocates
    // The pointer refers to the old buffer, which the growth to capacity 10 may free. Only its
    // offset of 1 stays meaningful, and reading "yz" from there gives "xyzyz".
    t.append(t.c_str() + 1);
    EXPECT_EQ(Narrow(t), "xyzyz");
    // Now 5 + 2 = 7 fits into capacity 10, so the same self-reference is also tried without a
    // reallocation.
    t.append(t.c_str(), 2);
    EXPECT_EQ(Narrow(t), "xyzyzxy");
}

// ---- searches ----

TEST(StringSearchTest, FindAndRfind) {
    const String s = L"abcabc";
    EXPECT_EQ(s.find(L'b'), 1u);
    // The position is where the search starts, not a bound on it: from index 2 the next 'b' is at
    // 4.
    EXPECT_EQ(s.find(L'b', 2), 4u);
    EXPECT_EQ(s.find(L'z'), npos);
    EXPECT_EQ(s.find(L'a', 6), npos);
    EXPECT_EQ(s.find(String(L"ca")), 2u);
    EXPECT_EQ(s.find(String(L"abc"), 1), 3u);
    EXPECT_EQ(s.find(String(L"abcd")), npos);
    EXPECT_EQ(s.find(String(L""), 6), npos);  // pos at the end, even for ""
    EXPECT_EQ(s.find(String(L""), 2), 2u);
    EXPECT_EQ(s.rfind(String(L"abc")), 3u);
    // For rfind the position is the highest index at which a match may start. The match at 3 lies
    // beyond 2, so the one at 0 is found.
    EXPECT_EQ(s.rfind(String(L"abc"), 2), 0u);
    // The needle is longer than the string. The difference of the unsigned lengths would wrap
    // around, so this case has to be caught before any start index is computed.
    EXPECT_EQ(s.rfind(String(L"abcabca")), npos);
    EXPECT_EQ(s.rfind(String(L"")), 6u);  // min(length, pos)
    EXPECT_EQ(s.rfind(String(L""), 4), 4u);
    EXPECT_EQ(s.rfind(L'a'), 3u);
    EXPECT_EQ(s.rfind(L'a', 2), 0u);
    EXPECT_EQ(s.rfind(L'z'), npos);
    EXPECT_EQ(String().rfind(L'a'), npos);
    EXPECT_EQ(String().rfind(String(L"")), 0u);
}

TEST(StringSearchTest, FindCountsEmbeddedNulls) {
    // Searches go by the stored length and don't stop at a null. Indexes 1 and 3 are the nulls
    // found from either side; the terminator at index 5 is not part of the text.
    const wchar_t raw[] = {L'a', 0, L'b', 0, L'b'};
    const String s(raw, 5);
    EXPECT_EQ(s.find(L'\0'), 1u);
    EXPECT_EQ(s.find(String(L"b"), 3), 4u);
    EXPECT_EQ(s.rfind(L'\0'), 3u);
}

TYPED_TEST(StringClassTest, FindLastOfAndNotOf) {
    using C = typename TypeParam::value_type;
    // Indexes: a is 0, '.' is 1, b is 2, '/' is 3 and c is 4. These searches run backwards from
    // min(length - 1, pos), with the start included, so starting at 2 finds the '.' at 1 and
    // starting at 0 finds no separator.
    const TypeParam s = Make<TypeParam>("a.b/c");
    const TypeParam separators = Make<TypeParam>("/.");
    const TypeParam none;
    EXPECT_EQ(s.find_last_of(separators), 3u);
    EXPECT_EQ(s.find_last_of(separators, 2), 1u);
    EXPECT_EQ(s.find_last_of(separators, 0), npos);
    // With an empty set no element can match, so find_last_of gives npos. Every element counts as
    // "not of" the same set, so find_last_not_of stops at its start index. An empty string has no
    // start index, and both give npos.
    EXPECT_EQ(s.find_last_of(none), npos);
    EXPECT_EQ(s.find_last_not_of(Make<TypeParam>("c/")), 2u);
    EXPECT_EQ(s.find_last_not_of(none), 4u);  // min(length - 1, pos)
    EXPECT_EQ(s.find_last_not_of(none, 2), 2u);
    EXPECT_EQ(s.find_last_not_of(Make<TypeParam>("abc./")), npos);
    EXPECT_EQ(s.find_last_of(C('.')), 1u);
    EXPECT_EQ(s.find_last_of(C('.'), 0), npos);
    EXPECT_EQ(s.find_last_not_of(C('c')), 3u);
    EXPECT_EQ(TypeParam().find_last_of(separators), npos);
    EXPECT_EQ(TypeParam().find_last_not_of(none), npos);
    EXPECT_EQ(s.find(Make<TypeParam>("b/")), 2u);
}

// ---- editing ----

TYPED_TEST(StringClassTest, Substr) {
    const TypeParam s = Make<TypeParam>("abcd");
    EXPECT_EQ(Narrow(s.substr(2, npos)), "cd");
    EXPECT_EQ(s.substr(2, npos).capacity(), 2u);
    // 1 + 0xFFFFFFFE is 0xFFFFFFFF, which still fits in 32 bits, so the end is merely clipped to
    // the length.
    EXPECT_EQ(Narrow(s.substr(1, 0xFFFFFFFEu)), "bcd");
    EXPECT_EQ(Narrow(s.substr(1, 2)), "bc");
    EXPECT_EQ(Narrow(s.substr(4)), "");
    EXPECT_EQ(Narrow(s.substr()), "abcd");
    // 2 + 0xFFFFFFFE is 2^32 and overflows, so the checked addition throws where a smaller count
    // would be clipped. npos is exempt: substr(2, npos) above means "to the end" and gives "cd".
    kwtest::ExpectThrowAt<ex::OutOfRange>([&] { s.substr(2, 0xFFFFFFFEu); }, kSafeInteger,
                                          kw::zul::kSafeAddLine, "Out of range");
    // A start past the end throws even for a count of 0 or npos. The type expected here is
    // OutOfRange, not the OutOfRange2 that the substring constructor throws.
    kwtest::ExpectThrowAt<ex::OutOfRange>([&] { s.substr(5, 0); }, nullptr, 0, "Out of range");
    kwtest::ExpectThrowAt<ex::OutOfRange>([&] { s.substr(5, npos); }, nullptr, 0);
}

TYPED_TEST(StringClassTest, Erase) {
    TypeParam s = Make<TypeParam>("abcdef");
    // Position 6 equals the length, so it is valid and there is nothing to remove, whatever the
    // count.
    s.erase(6, 5);
    EXPECT_EQ(Narrow(s), "abcdef");
    EXPECT_EQ(s.capacity(), 6u);
    s.erase(1, 2);
    EXPECT_EQ(Narrow(s), "adef");
    EXPECT_EQ(s.capacity(), 6u);  // 4 <= 6 <= 8
    // One element is left in a buffer of 6. As 6 > 2 * 1, the buffer is given up for one of
    // capacity 1; the terminator has to be in place in the new buffer too.
    s.erase(1, npos);
    EXPECT_EQ(Narrow(s), "a");
    EXPECT_EQ(s.capacity(), 1u);  // shrunk to the new length
    EXPECT_EQ(s.c_str()[1], 0);
    s.erase();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.capacity(), 0u);

    TypeParam t = Make<TypeParam>("abc");
    // The position is checked even though the count is 0, so a call that would remove nothing
    // still fails.
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { t.erase(4, 0); }, kStringBase,
                                           kw::zul::kStringEraseLine, kOffsetText);
    EXPECT_EQ(Narrow(t), "abc");
    // An offset failure is an OutOfRange too, with the range code.
    try {
        t.erase(4, 0);
        ADD_FAILURE() << "nothing thrown";
    } catch (const ex::OutOfRange& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC7007u);
    }
}

TYPED_TEST(StringClassTest, EraseRangeReturnsThePositionInTheNewBuffer) {
    TypeParam s = Letters<TypeParam>(20);
    // This pointer belongs to the buffer before the erase. Leaving 2 of 20 elements shrinks the
    // buffer, so first must not be used afterwards; the returned pointer replaces it, here equal
    // to the new end.
    auto* first = s.begin() + 2;
    auto* at = s.erase(first, s.end());  // shrinks to 2: the buffer may move
    EXPECT_EQ(at, s.begin() + 2);
    EXPECT_EQ(at, s.end());
    EXPECT_EQ(Narrow(s), "ab");
    EXPECT_EQ(s.capacity(), 2u);
}

TYPED_TEST(StringClassTest, Resize) {
    using C = typename TypeParam::value_type;
    TypeParam s = Make<TypeParam>("abc");
    // Growing appends the given fill element, and shrinking cuts the text.
    s.resize(5, C('x'));
    EXPECT_EQ(Narrow(s), "abcxx");
    s.resize(2);
    EXPECT_EQ(Narrow(s), "ab");
    s.resize(2);
    EXPECT_EQ(Narrow(s), "ab");
    // Without a fill element the new positions hold nulls. They count towards the length, so s[2]
    // is an element here, not the terminator.
    s.resize(3);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s[2], 0);
}

TYPED_TEST(StringClassTest, Copy) {
    using C = typename TypeParam::value_type;
    const TypeParam s = Make<TypeParam>("abcdef");
    C dest[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    // The count comes before the position: 3 elements from index 2, "cde". The return value is the
    // number actually copied, which callers need because no terminator marks the end.
    EXPECT_EQ(s.copy(dest, 3, 2), 3u);
    EXPECT_EQ(dest[0], C('c'));
    EXPECT_EQ(dest[2], C('e'));
    EXPECT_EQ(dest[3], C('-'));  // no null added
    // Two elements remain from index 4, so a count of 10 copies 2. At index 6, the end, the result
    // is 0, and index 7 throws.
    EXPECT_EQ(s.copy(dest, 10, 4), 2u);
    EXPECT_EQ(s.copy(dest, 10, 6), 0u);
    EXPECT_EQ(s.copy(dest, 10), 6u);
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { s.copy(dest, 1, 7); }, kStringBase,
                                           kw::zul::kStringCopyLine, kOffsetText);
}

struct ReplaceCase {
    const char* text;
    // The part of text to be replaced; n is clipped to what remains after pos.
    uint32_t pos, n;
    const char* with;
    // The part of with that is inserted, clipped in the same way.
    uint32_t pos2, len2;
    const char* result;
    // Expected capacity afterwards. The starting capacity is the length of text, 6 in every row.
    uint32_t capacity;
};

// GoogleTest finds this overload through the struct's namespace, so it has to stay beside
// ReplaceCase. It prints the call as it would be written in code.
void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << '"' << c.text << "\".replace(" << c.pos << ", " << c.n << ", \"" << c.with << "\", "
        << c.pos2 << ", " << c.len2 << ')';
}

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesAndAppliesTheRule) {
    const ReplaceCase& c = GetParam();
    AnsiString s = c.text;
    s.replace(c.pos, c.n, AnsiString(c.with), c.pos2, c.len2);
    EXPECT_STREQ(s.c_str(), c.result);
    EXPECT_EQ(s.capacity(), c.capacity);
}

// The new length decides the capacity by the keep-or-shrink rule. Replacing 2 of 6 by 3 gives 7,
// which doesn't fit and is allocated exactly, not doubled. Replacing 3 by 1 gives 4, and 4 <= 6 <=
// 8 keeps the buffer. Leaving 2 makes 6 > 4, so it shrinks. In the fifth row the count 9 at the
// end is clipped to 0, making the call an insertion.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(ReplaceCase{"abcdef", 1, 2, "XYZ", 0, npos, "aXYZdef", 7},   // grows exactly
                      ReplaceCase{"abcdef", 1, 3, "XYZ", 0, npos, "aXYZef", 6},    // same size
                      ReplaceCase{"abcdef", 0, 6, "XYZ", 1, npos, "YZ", 2},        // shrinks
                      ReplaceCase{"abcdef", 0, 3, "XYZ", 1, 1, "Ydef", 6},         // kept
                      ReplaceCase{"abcdef", 6, 9, "XYZ", 0, 2, "abcdefXY", 8},     // at the end
                      ReplaceCase{"abcdef", 2, npos, "", 0, npos, "ab", 2},        // removes
                      ReplaceCase{"abcdef", 3, 0, "XYZ", 3, npos, "abcdef", 6}));  // nothing

// The inserted part must be the text as it was before the call, although the edit shifts elements
// over it and may move the buffer. In the second case "bcde" gives way to the whole old text: "a"
// + "abcdef" + "f".
TEST(StringReplaceTest, TheStringItselfAsTheSource) {
    String s = L"abcdef";
    s.replace(0, 0, s, 2, 2);
    EXPECT_STREQ(s.c_str(), L"cdabcdef");
    String t = L"abcdef";
    t.replace(1, 4, t, 0, npos);
    EXPECT_STREQ(t.c_str(), L"aabcdeff");
    String u = L"abcdef";
    u.replace(0, 4, u, 2, npos);
    EXPECT_STREQ(u.c_str(), L"cdefef");
    String v = L"abc";
    v.replace(1, 1, v);
    EXPECT_STREQ(v.c_str(), L"aabcc");
}

TEST(StringReplaceTest, PositionsPastTheEndThrow) {
    String s = L"abc";
    const String with = L"xy";
    // Both positions are checked, pos against this string and then pos2 against the source: 4 is
    // past "abc", and 3 is past "xy".
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { s.replace(4, 0, with); }, kStringBase,
                                           kw::zul::kStringReplaceLine, kOffsetText);
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { s.replace(0, 1, with, 3, 1); }, kStringBase,
                                           kw::zul::kStringReplaceLine, kOffsetText);
    s.replace(3, 0, with, 2, 1);  // pos2 at the end is allowed
    EXPECT_STREQ(s.c_str(), L"abc");
}

// ---- comparisons ----

TYPED_TEST(StringClassTest, CaseInsensitiveEqualityAndOrder) {
    const TypeParam lower = Make<TypeParam>("abc");
    const TypeParam upper = Make<TypeParam>("ABC");
    EXPECT_EQ(lower.CompareNoCase(upper), 0);
    EXPECT_TRUE(lower == upper);
    EXPECT_FALSE(lower != upper);
    EXPECT_FALSE(lower < upper);
    EXPECT_FALSE(upper < lower);
    // operator==, operator< and CompareNoCase ignore case, while compare with another string is
    // ordinal. Two strings can thus be equal by == and still differ by compare.
    EXPECT_NE(lower.compare(upper), 0);
    EXPECT_EQ(lower.compare(Make<TypeParam>("abc")), 0);

    const TypeParam ab = Make<TypeParam>("ab");
    EXPECT_TRUE(ab < upper);
    EXPECT_LT(ab.CompareNoCase(upper), 0);
    EXPECT_GT(upper.CompareNoCase(ab), 0);
    // Ignoring case, 'd' comes before 'E'. By element value the order would be reversed, as 'd' is
    // 0x64 and 'E' is 0x45, so this line would catch an ordinal comparison.
    EXPECT_LT(Make<TypeParam>("abd").CompareNoCase(Make<TypeParam>("ABE")), 0);
    EXPECT_GT(Make<TypeParam>("b").CompareNoCase(Make<TypeParam>("ABC")), 0);
    EXPECT_TRUE(Make<TypeParam>("x") != Make<TypeParam>("y"));

    // An empty side gives the difference of the lengths.
    EXPECT_EQ(TypeParam().CompareNoCase(upper), -3);
    EXPECT_EQ(upper.CompareNoCase(TypeParam()), 3);
    EXPECT_EQ(TypeParam().CompareNoCase(TypeParam()), 0);
    // The ordinal order is checked against std::string: 'a' is greater than 'A', so "ab" comes
    // after "ABC", the opposite of the order by operator<.
    EXPECT_EQ(ab.compare(upper) < 0, std::string("ab") < std::string("ABC"));
}

TYPED_TEST(StringClassTest, MapsKeyedByStringsIgnoreCase) {
    std::map<TypeParam, int> m;
    // std::map orders its keys by operator<, so "ABC" and "Abc" are one key. The third assignment
    // overwrites the value 1 with 3 and adds no entry, leaving two.
    m[Make<TypeParam>("ABC")] = 1;
    m[Make<TypeParam>("abd")] = 2;
    m[Make<TypeParam>("Abc")] = 3;
    EXPECT_EQ(m.size(), 2u);
    ASSERT_NE(m.find(Make<TypeParam>("abc")), m.end());
    EXPECT_EQ(m.find(Make<TypeParam>("abc"))->second, 3);
    EXPECT_EQ(m.begin()->second, 3);
}

TYPED_TEST(StringClassTest, CompareWithASubstring) {
    const TypeParam s = Make<TypeParam>("xxHELLOyy");
    const TypeParam hello = Make<TypeParam>("hello");
    // This form of compare, taking a position and a count, ignores case, unlike compare with a
    // whole string. "HELLO" therefore equals "hello" here.
    EXPECT_EQ(s.compare(2, 5, hello.c_str()), 0);
    EXPECT_EQ(s.compare(2, 5, hello.c_str(), 4), 1);  // "HELLO" against "hell"
    EXPECT_LT(s.compare(2, 4, hello.c_str()), 0);
    // Position 9 is the end, so an empty part is compared with empty text. Position 10 throws from
    // the same place as the substring constructor.
    EXPECT_EQ(s.compare(9, 3, TypeParam().c_str()), 0);
    kwtest::ExpectThrowAt<ex::OutOfRange2>([&] { s.compare(10, 1, hello.c_str()); }, kStringBase,
                                           kw::zul::kStringSubstringLine, kOffsetText);
}

TEST(StringCompareTest, WideTextPointerForms) {
    const String s = L"Hello";
    EXPECT_EQ(s.CompareNoCase(L"HELLO"), 0);
    EXPECT_TRUE(s.EqualsNoCase(L"hello"));
    EXPECT_FALSE(s.EqualsNoCase(L"hell"));
    EXPECT_GT(s.CompareNoCase(L"hell"), 0);
    EXPECT_LT(s.CompareNoCase(L"hello!"), 0);
    EXPECT_LT(s.CompareNoCase(L"help"), 0);
    // A null pointer is treated as empty text, so any non-empty string compares greater.
    EXPECT_GT(s.CompareNoCase(static_cast<const wchar_t*>(nullptr)), 0);
    // The text form stops at the string's first null.
    const wchar_t raw[] = {L'a', 0, L'b'};
    // The string has three elements, but the comparison with a text pointer sees only "a".
    EXPECT_TRUE(String(raw, 3).EqualsNoCase(L"A"));
}

TEST(StringCompareTest, WideFoldingFollowsTheLocale) {
    // The test main runs under C.UTF-8, whose case mapping covers Latin-1.
    EXPECT_TRUE(String(L"caf\u00E9") == String(L"CAF\u00C9"));
    EXPECT_TRUE(String(L"\u00E9").EqualsNoCase(L"\u00C9"));
    // Case folding applies to the comparisons that ignore case; the ordinal compare still tells
    // the two accented letters apart.
    EXPECT_NE(String(L"caf\u00E9").compare(String(L"CAF\u00C9")), 0);
}

TEST(StringCompareTest, OrdinalCompareOfWideElementsIsSigned) {
    // On a platform with a signed wchar_t the element -1 sorts below 'a'. Compared as unsigned it
    // would be the largest value and come last, in both comparisons.
    const wchar_t negative[] = {static_cast<wchar_t>(-1)};
    EXPECT_LT(String(negative, 1).compare(String(L"a")), 0);
    EXPECT_LT(String(negative, 1).CompareNoCase(String(L"a")), 0);
}

// ---- conversions ----

TEST(StringConversionTest, WideFromLocaleText) {
    // The last two bytes are the UTF-8 form of one character, U+00E9. Five bytes become four wide
    // elements, and the capacity follows the converted length, not the byte count.
    const AnsiString narrow = "caf\xC3\xA9";
    const String wide = narrow;
    ASSERT_EQ(wide.length(), 4u);
    EXPECT_EQ(wide[3], 0xE9);
    EXPECT_EQ(wide.capacity(), 4u);
    EXPECT_STREQ(String("caf\xC3\xA9").c_str(), L"caf\u00E9");
    String assigned = L"old";
    assigned = "x\xC3\xA9y";
    EXPECT_STREQ(assigned.c_str(), L"x\u00E9y");
    EXPECT_TRUE(String(AnsiString()).empty());
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
}

TEST(StringConversionTest, NarrowFromWide) {
    const String wide = L"caf\u00E9";
    const AnsiString ansi = wide;
    EXPECT_STREQ(ansi.c_str(), "caf\xC3\xA9");
    // The other direction grows: four wide elements need five bytes in UTF-8, and the buffer is
    // sized for the bytes.
    EXPECT_EQ(ansi.capacity(), 5u);
    const AsciiString ascii = wide;
    // ASCII has no form for U+00E9, so the one wide element becomes one question mark, whatever
    // the locale's encoding could express.
    EXPECT_STREQ(ascii.c_str(), "caf?");
    AnsiString assigned = "old";
    assigned = L"\u20AC1";
    // The literal is split because a hex escape takes every hex digit that follows: "\xAC1" would
    // be read as a single escape rather than as a byte and the digit 1.
    EXPECT_STREQ(assigned.c_str(),
                 "\xE2\x82\xAC"
                 "1");
    EXPECT_STREQ(AsciiString(L"a\u00E9b").c_str(), "a?b");
    EXPECT_TRUE(AnsiString(String()).empty());
    EXPECT_TRUE(AnsiString(static_cast<const wchar_t*>(nullptr)).empty());
}

TEST(StringConversionTest, WideFromAsciiUsesAscii) {
    const AsciiString ascii = AsciiString("caf\xC3\xA9");  // bytes kept as given
    // Each byte outside ASCII is replaced separately, so the two bytes of the accented letter give
    // two question marks. An AnsiString with the same bytes gives one character, as it is read by
    // the locale.
    EXPECT_STREQ(String(ascii).c_str(), L"caf??");
    EXPECT_STREQ(String(AsciiString("plain")).c_str(), L"plain");
}

// Runs the body under the "C" locale and restores the test main's locale.
class CLocaleTest : public ::testing::Test {
protected:
    // The locale belongs to the whole process, so a test that left "C" in place would change the
    // conversions and case folding of the tests run after it. TearDown also runs when the test
    // body fails.
    void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C"), nullptr); }
    void TearDown() override { setlocale(LC_ALL, "C.UTF-8"); }
};

TEST_F(CLocaleTest, NonAsciiTextBecomesQuestionMarks) {
    // In the "C" locale the two UTF-8 bytes are two unknown characters, hence two question marks.
    // The wide string below holds one such element and gives one.
    EXPECT_STREQ(String(AnsiString("caf\xC3\xA9")).c_str(), L"caf??");
    EXPECT_STREQ(AnsiString(String(L"caf\u00E9")).c_str(), "caf?");
    // The C locale folds ASCII only.
    EXPECT_FALSE(String(L"\u00E9") == String(L"\u00C9"));
    EXPECT_TRUE(String(L"abc") == String(L"ABC"));
}

// ---- limits ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(StringLimitTest, ExactAllocationsPastTheSizeTypeThrowBeforeAllocating) {
    // npos elements plus the terminator make 2^32, which the checked addition rejects before any
    // memory is requested.
    kwtest::ExpectThrowAt<ex::OutOfRange>([] { AnsiString s(npos, 'a'); }, kSafeInteger,
                                          kw::zul::kSafeAddLine);
    // 2^30 wide elements (with the null) no longer have a 32-bit byte size.
    kwtest::ExpectThrowAt<ex::OutOfRange>([] { String s(0x3FFFFFFFu, L'a'); }, kSafeInteger,
                                          kw::zul::kSafeMultiplyLine);
    // The addition for the terminator comes before the multiplication by the element size, so a
    // wide string of npos elements fails at the addition, just like the narrow one.
    kwtest::ExpectThrowAt<ex::OutOfRange>([] { String s(npos, L'a'); }, kSafeInteger,
                                          kw::zul::kSafeAddLine);
}

// Appends whose new length fails the growth rule's checks without any memory
// being asked for: the sum passing npos, npos itself as the length to
// allocate, and a wide byte size past 32 bits once the doubled try is skipped.
struct GrowthLimitCase {
    bool wide;
    // Also its capacity, so any appended element forces the growth rule to run.
    uint32_t length;  // of the string appended to, full
    uint32_t added;
    // Tells which check must fail: the line of the checked addition or that of the checked
    // multiplication.
    int32_t line;  // of kw/zul/SafeInteger
};

void PrintTo(const GrowthLimitCase& c, std::ostream* os) {
    *os << (c.wide ? "String" : "AnsiString") << " of " << c.length << " + " << c.added;
}

class GrowthLimitTest : public ::testing::TestWithParam<GrowthLimitCase> {
protected:
    template <class S>
    static void Check(const GrowthLimitCase& c) {
        using C = typename S::value_type;
        S s = Letters<S>(c.length);
        kwtest::ExpectThrowAt<ex::OutOfRange>([&] { s.append(c.added, C('x')); }, kSafeInteger,
                                              c.line, "Out of range");
        // A failed append must leave text and capacity as they were, so the sizes have to be
        // checked before the buffer is touched. The expected text is built afresh.
        EXPECT_EQ(Narrow(s), Narrow(Letters<S>(c.length)));
        EXPECT_EQ(s.capacity(), c.length);
    }
};

TEST_P(GrowthLimitTest, ThrowsBeforeTheTextChanges) {
    if (GetParam().wide) {
        Check<String>(GetParam());
    } else {
        Check<AnsiString>(GetParam());
    }
}

// 2 + (npos - 1) already overflows in the sum. 0 + npos and 2 + (npos - 2) give npos, which fits,
// but adding the terminator fails. For wide strings, 0x3FFFFFFF plus the terminator is 2^30
// elements, and times 4 bytes that is 2^32, so the multiplication fails; 5 + 0x3FFFFFFB is one
// element longer and fails there too.
INSTANTIATE_TEST_SUITE_P(
    Checks, GrowthLimitTest,
    ::testing::Values(GrowthLimitCase{false, 2, npos - 1, kw::zul::kSafeAddLine},
                      GrowthLimitCase{false, 0, npos, kw::zul::kSafeAddLine},
                      GrowthLimitCase{true, 2, npos - 1, kw::zul::kSafeAddLine},
                      GrowthLimitCase{true, 2, npos - 2, kw::zul::kSafeAddLine},
                      GrowthLimitCase{true, 0, 0x3FFFFFFFu, kw::zul::kSafeMultiplyLine},
                      GrowthLimitCase{true, 5, 0x3FFFFFFBu, kw::zul::kSafeMultiplyLine}));

// A narrow string of 2^31 elements: the largest whose doubling is skipped and
// whose sums with itself pass npos. It needs 2 GiB (twice that while growing).
TEST(StringLimitTest, HugeLengthsFailTheirChecksAndKeepTheText) {
    // Held by pointer so that the construction alone can sit inside the try block while the string
    // outlives it. Too little memory skips the test instead of failing it.
    std::unique_ptr<AnsiString> big;
    try {
        big = std::make_unique<AnsiString>(0x80000000u, 'a');
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "2 GiB not available";
    }
    AnsiString& s = *big;
    // 2^31 + 2^31 is 2^32, one more than npos. replace has its own check for this and throws
    // BoundExceeded2, whereas append and operator+ fail in the checked addition with OutOfRange.
    kwtest::ExpectThrowAt<ex::BoundExceeded2>(
        [&] { s.replace(0, 0, s); }, kStringBase, kw::zul::kStringReplaceTooLargeLine,
        "A request was made that would exceed the bounds: Resulting string too large");
    kwtest::ExpectThrowAt<ex::OutOfRange>([&] { s.append(s); }, kSafeInteger,
                                          kw::zul::kSafeAddLine);
    kwtest::ExpectThrowAt<ex::OutOfRange>([&] { AnsiString sum = s + s; }, kSafeInteger,
                                          kw::zul::kSafeAddLine);
    EXPECT_EQ(s.length(), 0x80000000u);
    EXPECT_EQ(s.capacity(), 0x80000000u);
    if (kSanitized) {
        return;  // their realloc copies: another 2 GiB and seconds more
    }
    try {
        // The new length is 2^31 + 1, and twice that doesn't fit in 32 bits. The growth rule
        // therefore allocates exactly the length needed, so capacity equals length afterwards.
        s.push_back('b');  // m >= 2^31: no doubled try, exactly m
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "4 GiB not available";
    }
    EXPECT_EQ(s.length(), 0x80000001u);
    EXPECT_EQ(s.capacity(), 0x80000001u);
    EXPECT_EQ(s[0x80000000u], 'b');
    EXPECT_EQ(s[0x80000001u], '\0');
}

// Caps the process's address space at its present size plus room bytes, so
// that larger allocations fail.
bool LimitAddressSpace(size_t room) {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return false;
    }
    // The first field of statm is the total size of the process's address space, counted in pages.
    unsigned long pages = 0;
    // The result is kept until the file is closed, so the file is closed on both paths; a failed
    // read makes the function return false.
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    // Turns pages into bytes at 4096 each and adds the room. Only the soft limit is lowered, and
    // it holds for the whole process, so callers apply it inside a death test's child.
    const rlimit limit{pages * 4096 + room, RLIM_INFINITY};
    return read && setrlimit(RLIMIT_AS, &limit) == 0;
}

class StringMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all.
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizers reserve address space of their own";
        }
        // In this style the child process starts the test program anew and runs just the one test,
        // so the memory it measures and limits is its own, not a copy of the parent's state.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(StringMemoryTest, GrowthFallsBackToTheExactLengthWhenDoublingFails) {
    // Runs in a child process that reports by exit code: 0 for success, 1 for a wrong result, 2 if
    // the limit could not be set. With 64 MiB in use and 32 MiB of room, the doubled try fails,
    // and the exact length of n + 1 must succeed. Losing the fallback would let bad_alloc escape.
    EXPECT_EXIT(
        {
            const uint32_t n = 64u << 20;
            AnsiString s(n, 'x');
            // Growing the block in place or moving it costs the address space
            // it adds: n + 1 elements for the doubled try, a page for the exact.
            if (!LimitAddressSpace(32u << 20)) {
                std::_Exit(2);
            }
            s.push_back('y');
            std::_Exit(s.capacity() == n + 1 && s[n] == 'y' ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StringMemoryTest, AVectorWhoseCopiesFailIsUnchanged) {
    EXPECT_EXIT(
        {
            StringVector v;
            const uint32_t n = 4u << 20;
            for (int i = 0; i < 7; ++i) {
                // Seven pushes take the vector through the capacities 1, 3 and 7, so it ends up
                // full and the next push must reallocate. Each string has its own letter, which
                // lets the check below notice swapped or lost elements.
                v.push_back(String(n, static_cast<wchar_t>(L'a' + i)));
            }
            String* before = v.begin();
            if (v.capacity() != 7 || !LimitAddressSpace(40u << 20)) {
                std::_Exit(2);
            }
            try {
                // Copying all seven strings needs 112 MiB, but only 40 MiB of room is left, so a
                // copy fails partway. The vector may drop its old storage only after every copy
                // has succeeded; size, capacity, address and texts are then still the old ones.
                v.push_back(String(L"new"));  // copies 7 strings of 16 MiB
                // Reached if the push succeeds, which would mean the limit was never hit; a
                // separate code keeps that apart from a damaged vector.
                std::_Exit(3);
            } catch (const std::bad_alloc&) {
            }
            bool same = v.size() == 7 && v.capacity() == 7 && v.begin() == before;
            for (uint32_t i = 0; i < 7; ++i) {
                same = same && v[i].length() == n && v[i][n - 1] == static_cast<wchar_t>(L'a' + i);
            }
            std::_Exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the vector of wide strings ----

TEST(StringVectorTest, PushBackGrowsToTwiceTheCapacityPlusOne) {
    StringVector v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.empty());
    // Capacity after each push: 0 becomes 1, then 3, 7 and 15, each twice the old value plus one.
    // The extra one lets growth start from zero.
    const uint32_t expected[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (uint32_t i = 0; i < 8; ++i) {
        v.push_back(String(std::to_wstring(i).c_str()));
        EXPECT_EQ(v.size(), i + 1);
        EXPECT_EQ(v.capacity(), expected[i]);
    }
    // Read again after all the pushes, since each growth moved the earlier elements to new
    // storage.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(v[i].c_str(), std::to_wstring(i).c_str());
    }
    EXPECT_EQ(v.end() - v.begin(), 8);
}

TEST(StringVectorTest, PushBackOfOwnElement) {
    StringVector v;
    v.push_back(L"first");
    // The argument refers to an element in the storage being replaced, so it must be copied before
    // that storage is released.
    v.push_back(v[0]);  // full: the storage moves while the element is copied
    v.push_back(v[1]);  // room left
    // Size and capacity are both 3 again, so this push repeats the reallocation with several
    // elements in place.
    v.push_back(v[2]);
    ASSERT_EQ(v.size(), 4u);
    for (const String& s : v) {
        EXPECT_STREQ(s.c_str(), L"first");
    }
}

TEST(StringVectorTest, CopiesAreExactAndIndependent) {
    StringVector v;
    v.push_back(L"a");
    v.push_back(L"b");
    // One slot is spare, so the copy's capacity of 2 shows that copying allocates by size, not by
    // capacity.
    ASSERT_EQ(v.capacity(), 3u);
    StringVector copy(v);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.capacity(), 2u);
    // The strings have buffers of their own in the copy, so changing one there leaves the source
    // as it was.
    EXPECT_NE(copy[0].c_str(), v[0].c_str());
    copy[0] = L"changed";
    EXPECT_STREQ(v[0].c_str(), L"a");

    StringVector assigned;
    assigned.push_back(L"x");
    assigned = v;
    EXPECT_EQ(assigned.size(), 2u);
    EXPECT_STREQ(assigned[1].c_str(), L"b");
    const StringVector& same = assigned;
    // Assigning a vector to itself must not destroy the elements before they are copied.
    assigned = same;
    EXPECT_EQ(assigned.size(), 2u);

    const StringVector empty;
    StringVector fromEmpty(empty);
    EXPECT_EQ(fromEmpty.capacity(), 0u);
    // Copying an empty vector allocates nothing, so begin() is null. It equals end(), and loops
    // over the elements still work.
    EXPECT_EQ(fromEmpty.begin(), nullptr);
}

}  // namespace
