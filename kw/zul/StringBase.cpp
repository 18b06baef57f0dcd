// The string template's operations, its three classes and the vector of wide
// strings. The range failures are thrown from out-of-line helpers here, so the
// header does not depend on the message-carrying exceptions (which hold an
// AnsiString themselves).
#include "kw/zul/StringBase.h"

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/SafeInteger.h"
#include "kw/zul/osdep/AnsiToWide.h"
#include "kw/zul/osdep/Memory.h"
#include "kw/zul/osdep/WideToAnsi.h"

namespace kw::zul {

namespace {

constexpr const char* kSource = "kw/zul/StringBase";

// A position past the end; file may be null for checks that name no line.
[[noreturn]] __attribute__((noinline)) void ThrowOffsetOutOfRange(const char* file, int32_t line) {
    // Building the AnsiString here keeps the message exception out of the callers. The source and
    // line pass through unchanged, so each check can report its own.
    exception::Throw<exception::OutOfRange2>(file, line, AnsiString("String offset out of range"));
}

[[noreturn]] __attribute__((noinline)) void ThrowResultTooLarge() {
    exception::Throw<exception::BoundExceeded2>(kSource, kStringReplaceTooLargeLine,
                                                AnsiString("Resulting string too large"));
}

// A length that cannot be allocated (npos or more), reported as the sum
// check of the terminating element would report it.
[[noreturn]] void ThrowLengthOverflow() {
    exception::Throw<exception::OutOfRange>(kSafeIntegerSource, kSafeAddLine);
}

// Bytes of a buffer of n elements and the null: n = npos fails the sum check
// (line 122), a wide byte size past 32 bits the product check (line 160).
template <class C>
uint32_t BufferBytes(uint32_t n) {
    // The null is added before multiplying. With 4-byte characters, n = 5 needs 24 bytes, while n
    // = 0x3FFFFFFF makes a product of 2^32 and throws.
    return SafeMultiply(SafeAdd(n, 1), sizeof(C));
}

size_t RawLength(const char* p) { return std::strlen(p); }
size_t RawLength(const wchar_t* p) { return std::wcslen(p); }
// Looks at no more than max elements, so the text need not be terminated within them.
size_t RawLength(const char* p, size_t max) { return strnlen(p, max); }
size_t RawLength(const wchar_t* p, size_t max) { return wcsnlen(p, max); }

// The length of a null-terminated text as a string length; null is "".
template <class C>
uint32_t TextLength(const C* text) {
    if (text == nullptr) {
        return 0;
    }
    const size_t n = RawLength(text);
    // Compared in size_t before narrowing. npos itself is refused too, since the terminating null
    // would bring the count to 2^32.
    if (n >= npos) {
        ThrowLengthOverflow();
    }
    return static_cast<uint32_t>(n);
}

template <class C>
void CopyElements(C* dest, const C* src, size_t n) {
    // A null source arrives here with n = 0 from the constructors, and memcpy must not be given a
    // null pointer even for zero bytes.
    if (n != 0) {
        std::memcpy(dest, src, n * sizeof(C));
    }
}

template <class C>
void FillElements(C* dest, C ch, size_t n) {
    if constexpr (sizeof(C) == 1) {
        std::memset(dest, static_cast<unsigned char>(ch), n);
    } else {
        std::wmemset(dest, ch, n);
    }
}

template <class C>
void MoveElements(C* dest, const C* src, size_t n) {
    // memmove, because the callers shift text within one buffer and the two ranges may overlap.
    if (n != 0) {
        std::memmove(dest, src, n * sizeof(C));
    }
}

// Whether p points into [first, last] (comparing unrelated pointers safely).
template <class C>
bool PointsInto(const C* p, const C* first, const C* last) {
    // Both ends are included, so a pointer to the terminating null of a full buffer counts as
    // inside.
    return std::less_equal<const C*>()(first, p) && std::less_equal<const C*>()(p, last);
}

using string_detail::CompareOrdinal;
using string_detail::CompareRanges;

// The last index at or below min(count - 1, pos) for which matches holds;
// npos when none does or count is 0.
template <class Matches>
uint32_t FindLast(uint32_t count, uint32_t pos, Matches matches) {
    if (count == 0) {
        return npos;
    }
    // The index is unsigned, so a condition such as i >= 0 would never end the loop; zero is
    // tested before the decrement instead. With count 5 and pos npos the search starts at 4.
    for (uint32_t i = pos < count - 1 ? pos : count - 1;; --i) {
        if (matches(i)) {
            return i;
        }
        if (i == 0) {
            return npos;
        }
    }
}

// Wraps the character comparison in an object, so that CompareRanges can take it as an argument
// for either character type.
struct NoCase {
    template <class C>
    int operator()(C a, C b) const {
        return string_detail::CompareNoCase(a, b);
    }
};
struct Ordinal {
    template <class C>
    int operator()(C a, C b) const {
        return CompareOrdinal(a, b);
    }
};

}  // namespace

// ---- construction ----

template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::AllocateExact(size_type n) {
    // Does not free an earlier buffer, so it is for constructors, where begin_ owns nothing yet.
    begin_ = static_cast<CharT*>(osdep::Allocate(BufferBytes<CharT>(n)));
    end_ = begin_ + n;
    // The capacity leaves out the element for the null, so a buffer of capacity c holds c + 1
    // elements and writing the null at capacityEnd_ is valid.
    capacityEnd_ = end_;
    *end_ = CharT();
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase() {
    // Even an empty string owns a one-element buffer holding the null, so the other methods can
    // read begin_ without a null test.
    AllocateExact(0);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(Uninitialized, size_type n) {
    // The characters before the null are left unset; the caller has to fill all n of them, as
    // Concat does.
    AllocateExact(n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(const CharT* text) {
    const size_type n = TextLength(text);
    AllocateExact(n);
    CopyElements(begin_, text, n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(const CharT* text, size_type n) {
    // A null text gives an empty string whatever n says. Otherwise exactly n elements are taken,
    // embedded nulls included, unlike append with a count, which stops at a null.
    if (text == nullptr) {
        n = 0;
    }
    AllocateExact(n);
    CopyElements(begin_, text, n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(Range, const CharT* first, const CharT* last) {
    // A null or reversed range counts as empty, which also keeps the subtraction from turning
    // negative and becoming a huge size.
    const size_t n = (first == nullptr || last <= first) ? 0 : static_cast<size_t>(last - first);
    if (n >= npos) {
        ThrowLengthOverflow();
    }
    AllocateExact(static_cast<size_type>(n));
    CopyElements(begin_, first, n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(const StringBase& other) {
    // Just the length is taken over; spare capacity of the source is not reproduced.
    const size_type n = other.length();
    AllocateExact(n);
    CopyElements(begin_, other.begin_, n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(size_type n, CharT ch) {
    AllocateExact(n);
    FillElements(begin_, ch, n);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(const StringBase& other, size_type pos,
                                                    size_type n) {
    const size_type length = other.length();
    // A position equal to the length is allowed and gives an empty string.
    if (pos > length) {
        ThrowOffsetOutOfRange(kSource, kStringSubstringLine);
    }
    // Comparing n with the rest avoids computing pos + n, which could wrap. Length 5, pos 3 and n
    // 10 give 2 characters.
    const size_type count = n < length - pos ? n : length - pos;
    AllocateExact(count);
    CopyElements(begin_, other.begin_ + pos, count);
}

// Delegating to the default constructor first gives ConvertFrom a buffer to replace, and means the
// destructor runs if the conversion throws.
template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::StringBase(const OtherCharT* text) : StringBase() {
    if (text != nullptr) {
        ConvertFrom(text, text + RawLength(text), ConversionEncoding<AnsiEncoding>());
    }
}

template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::ConvertFrom(const OtherCharT* first,
                                                          const OtherCharT* last,
                                                          const char* encoding) {
    if (first == last) {
        return;
    }
    // The converter's room: one wide character per byte, four bytes per wide
    // character. Short texts convert on the stack; the result is copied into
    // an exact buffer either way.
    const size_t room = static_cast<size_t>(last - first) * (kIsWide ? 1 : 4);
    // The stack array takes 1024 bytes. For a narrow result that is 1024 elements, enough for 256
    // wide characters at four bytes each; a longer text goes to the heap.
    constexpr size_t kLocalRoom = 1024 / sizeof(CharT);
    CharT local[kLocalRoom];
    // Owns the temporary buffer, so it is released on a throw as well as on return.
    std::unique_ptr<CharT[]> heap;
    CharT* out = local;
    if (room > kLocalRoom) {
        heap.reset(new CharT[room]);
        out = heap.get();
    }
    size_t n;
    if constexpr (kIsWide) {
        n = osdep::AnsiToWideInto(first, last, encoding, out);
    } else {
        n = osdep::WideToAnsiInto(first, last, encoding, out);
    }
    // Tested while n is still a size_t, because BufferBytes takes 32 bits and would receive a cut
    // value.
    if (n >= npos) {
        ThrowLengthOverflow();
    }
    CharT* buffer = static_cast<CharT*>(osdep::Allocate(BufferBytes<CharT>(n)));
    CopyElements(buffer, out, n);
    buffer[n] = CharT();
    // The old text is released after the conversion and the allocation have succeeded, so an
    // exception from either leaves the string as it was.
    osdep::Free(begin_);
    begin_ = buffer;
    end_ = buffer + n;
    capacityEnd_ = end_;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>::~StringBase() {
    osdep::Free(begin_);
    begin_ = nullptr;
}

// ---- assignment ----

template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::KeepOrShrink(size_type n) {
    const size_type c = capacity();
    // Keeps the buffer when n <= c <= 2n, computed in 64 bits because 2n can pass 32. With
    // capacity 10, lengths 5 to 10 keep it, 4 cuts it to 4 and 11 enlarges it to exactly 11. When
    // the length falls, text that must survive has to be within the first n elements before the
    // call.
    if (!(n <= c && c <= 2 * static_cast<uint64_t>(n))) {
        // begin_ is assigned on return, so a throw leaves all three pointers at the old buffer.
        begin_ = static_cast<CharT*>(osdep::ReallocateOrThrow(begin_, BufferBytes<CharT>(n)));
        capacityEnd_ = begin_ + n;
    }
    end_ = begin_ + n;
    *end_ = CharT();
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::operator=(
    const StringBase& other) {
    // Without this test a self-assignment could shrink the buffer and would copy the text onto
    // itself with memcpy.
    if (&other != this) {
        const size_type n = other.length();
        KeepOrShrink(n);
        CopyElements(begin_, other.begin_, n);
    }
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::operator=(
    const CharT* text) {
    // Assigning the string's own start changes nothing, so even text after an embedded null is
    // kept.
    if (text == begin_) {
        return *this;
    }
    if (text != nullptr && PointsInto<CharT>(text, begin_, capacityEnd_)) {
        // A text inside this buffer: bring it to the front before the buffer
        // may shrink under it.
        const size_t n = RawLength(text, static_cast<size_t>(capacityEnd_ - text) + 1);
        // With "abcdef" and a text starting at index 2, "cdef" moves to the front. The null need
        // not move, since KeepOrShrink writes a new one at n.
        MoveElements(begin_, text, n);
        KeepOrShrink(static_cast<size_type>(n));
        return *this;
    }
    const size_type n = TextLength(text);
    KeepOrShrink(n);
    CopyElements(begin_, text, n);
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::operator=(
    const OtherCharT* text) {
    // The conversion finishes in a separate string before the swap, so a failure leaves this one
    // unchanged; the old buffer goes with the temporary.
    StringBase converted(text);
    swap(converted);
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::assign(
    const CharT* text, size_type n) {
    // text may point into this string, because the old buffer lives until the copy is destroyed
    // after the swap. The result has no spare capacity.
    StringBase copy(text, n);
    swap(copy);
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::swap(StringBase& other) noexcept {
    // Exchanges pointers without touching the characters, so it cannot fail. Pointers into one
    // string's text belong to the other afterwards.
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacityEnd_, other.capacityEnd_);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding> StringBase<CharT, OtherCharT, Encoding>::Concat(
    const StringBase& a, const StringBase& b) {
    const size_type na = a.length();
    const size_type nb = b.length();
    // Lengths whose sum passes 32 bits throw here, before anything is allocated. A sum of exactly
    // npos passes SafeAdd but fails when the null is added.
    StringBase result(Uninitialized(), SafeAdd(na, nb));
    CopyElements(result.begin_, a.begin_, na);
    CopyElements(result.begin_ + na, b.begin_, nb);
    return result;
}

// ---- search ----

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find(CharT ch, size_type pos) const noexcept {
    const size_type length = this->length();
    for (size_type i = pos; i < length; ++i) {
        if (begin_[i] == ch) {
            return i;
        }
    }
    return npos;
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find(const StringBase& str, size_type pos) const noexcept {
    const size_type length = this->length();
    const size_type n = str.length();
    // A start at or past the end finds nothing, even for an empty str; at an earlier pos an empty
    // str matches at once. The second test also keeps length - n below from wrapping.
    if (pos >= length || n > length - pos) {
        return npos;
    }
    // The last start that leaves room for str is included: with length 5 and n 2, index 3.
    for (size_type i = pos; i <= length - n; ++i) {
        if (std::memcmp(begin_ + i, str.begin_, n * sizeof(CharT)) == 0) {
            return i;
        }
    }
    return npos;
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::rfind(const StringBase& str,
                                               size_type pos) const noexcept {
    const size_type length = this->length();
    const size_type n = str.length();
    if (n > length) {
        return npos;
    }
    // There are length - n + 1 possible starts; length 5 and n 2 give 0 to 3. An empty str adds
    // the start at length itself, so with pos npos the answer is the length, where find would give
    // npos.
    return FindLast(length - n + 1, pos, [&](size_type i) {
        return std::memcmp(begin_ + i, str.begin_, n * sizeof(CharT)) == 0;
    });
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::rfind(CharT ch, size_type pos) const noexcept {
    return FindLast(length(), pos, [&](size_type i) { return begin_[i] == ch; });
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find_last_of(const StringBase& str,
                                                      size_type pos) const noexcept {
    // Each character is looked up in str, so the cost grows with the product of the two lengths.
    // An empty str matches nothing.
    return FindLast(length(), pos, [&](size_type i) { return str.find(begin_[i], 0) != npos; });
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find_last_not_of(const StringBase& str,
                                                          size_type pos) const noexcept {
    // With an empty str every character qualifies, so the answer is the last index at or below
    // pos.
    return FindLast(length(), pos, [&](size_type i) { return str.find(begin_[i], 0) == npos; });
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find_last_of(CharT ch, size_type pos) const noexcept {
    return rfind(ch, pos);
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::find_last_not_of(CharT ch, size_type pos) const noexcept {
    return FindLast(length(), pos, [&](size_type i) { return begin_[i] != ch; });
}

// ---- editing ----

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding> StringBase<CharT, OtherCharT, Encoding>::substr(
    size_type pos, size_type n) const {
    const size_type length = this->length();
    if (n != npos) {
        // Called for its check alone. npos means "to the end" and is exempt: substr(1, npos) is
        // accepted, while substr(2, 0xFFFFFFFE) throws although the count would have been clipped.
        SafeAdd(pos, n);
    }
    if (pos > length) {
        // Thrown without a source or line, unlike the sum check above.
        throw exception::OutOfRange();
    }
    const size_type count = n < length - pos ? n : length - pos;
    return StringBase(begin_ + pos, count);
}

// The growth rule. The doubled capacity is tried only when 2m (line 191),
// 2m + 1 (line 122) and, for wide text, its byte size (line 160) pass the
// overflow checks; a failed check or a failed reallocation falls back to
// exactly m, whose own checks throw.
template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::Grow(size_type k) {
    const size_type length = this->length();
    const size_type c = capacity();
    // Spare room is enough, so the buffer and pointers into it stay valid.
    if (k <= c - length) {
        return;
    }
    // Tested before the addition, since length + k would wrap. A sum of exactly npos gets through
    // and fails in BufferBytes with the same error.
    if (k > npos - length) {
        ThrowLengthOverflow();
    }
    const size_type m = length + k;
    CharT* buffer = nullptr;
    size_type newCapacity = m;
    // Below 2^31 both 2m and 2m + 1 fit in 32 bits. For narrow text of length 6 and capacity 8,
    // adding 5 gives m = 11, so the new capacity is 22 in 23 bytes.
    if (m < 0x80000000u) {
        const uint64_t bytes = (2 * static_cast<uint64_t>(m) + 1) * sizeof(CharT);
        if (bytes <= 0xFFFFFFFFu) {
            // The result is not stored in begin_ yet: null means failure, and the old block is
            // still needed for the second attempt.
            buffer = static_cast<CharT*>(osdep::Reallocate(begin_, static_cast<uint32_t>(bytes)));
            newCapacity = 2 * m;
        }
    }
    // Reached when doubling was ruled out as well as when it failed. The capacity is set again
    // because the failed attempt has already changed it to 2m.
    if (buffer == nullptr) {
        newCapacity = m;
        buffer = static_cast<CharT*>(osdep::ReallocateOrThrow(begin_, BufferBytes<CharT>(m)));
    }
    begin_ = buffer;
    // The length is unchanged and no null is written; the caller adds its characters and then
    // terminates the text.
    end_ = buffer + length;
    capacityEnd_ = buffer + newCapacity;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::AppendElements(
    const CharT* src, size_type n) {
    // Returns before src is looked at, since append of a null text arrives here with a null src
    // and n = 0.
    if (n == 0) {
        return *this;
    }
    // The source may be this string's own text: find it again after growing.
    const bool own = PointsInto<CharT>(src, begin_, capacityEnd_);
    // Growing may move the buffer, which would leave src pointing at the old one, but the distance
    // from the start still holds. This is what makes appending a string to itself work: "ab"
    // becomes "abab".
    const size_t offset = own ? static_cast<size_t>(src - begin_) : 0;
    Grow(n);
    if (own) {
        src = begin_ + offset;
    }
    MoveElements(end_, src, n);
    end_ += n;
    *end_ = CharT();
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::append(
    const StringBase& str, size_type pos, size_type n) {
    const size_type length = str.length();
    // Reports no source or line, in contrast to the position checks of erase, copy and replace.
    if (pos > length) {
        ThrowOffsetOutOfRange(nullptr, 0);
    }
    return AppendElements(str.begin_ + pos, n < length - pos ? n : length - pos);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::append(
    const StringBase& str) {
    return AppendElements(str.begin_, str.length());
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::append(
    const CharT* text) {
    return AppendElements(text, TextLength(text));
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::append(
    const CharT* text, size_type n) {
    if (text == nullptr) {
        return *this;
    }
    // n is an upper limit: the text ends at its first null or after n elements, whichever comes
    // first, so the length fits 32 bits.
    return AppendElements(text, static_cast<size_type>(RawLength(text, n)));
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::append(
    size_type n, CharT ch) {
    // Fails before anything is written if n cannot be added, and leaves the buffer alone when n is
    // 0.
    Grow(n);
    FillElements(end_, ch, n);
    end_ += n;
    *end_ = CharT();
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::erase(
    size_type pos, size_type n) {
    const size_type length = this->length();
    if (pos > length) {
        ThrowOffsetOutOfRange(kSource, kStringEraseLine);
    }
    const size_type count = n < length - pos ? n : length - pos;
    // The tail moves down together with its null, and must do so before KeepOrShrink can cut the
    // buffer. Erasing 2 at index 1 of "abcdef" moves "def" to index 1 and gives "adef"; capacity 6
    // is within twice the new length 4, so it is kept.
    MoveElements(begin_ + pos, begin_ + pos + count, static_cast<size_t>(length - pos - count) + 1);
    KeepOrShrink(length - count);
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
CharT* StringBase<CharT, OtherCharT, Encoding>::erase(CharT* first, CharT* last) {
    // Kept as an index because erasing may reallocate; the returned pointer is then formed from
    // the new buffer, and the caller's first and last must not be used again.
    const size_type pos = static_cast<size_type>(first - begin_);
    erase(pos, static_cast<size_type>(last - first));
    return begin_ + pos;
}

template <class CharT, class OtherCharT, class Encoding>
void StringBase<CharT, OtherCharT, Encoding>::resize(size_type n, CharT ch) {
    const size_type length = this->length();
    if (length > n) {
        // The count is larger than what remains and is clipped by erase. Cutting to less than half
        // the capacity also gives memory back.
        erase(n, length);
    } else if (length < n) {
        append(n - length, ch);
    }
}

template <class CharT, class OtherCharT, class Encoding>
typename StringBase<CharT, OtherCharT, Encoding>::size_type
StringBase<CharT, OtherCharT, Encoding>::copy(CharT* dest, size_type n, size_type pos) const {
    const size_type length = this->length();
    if (pos > length) {
        ThrowOffsetOutOfRange(kSource, kStringCopyLine);
    }
    const size_type count = n < length - pos ? n : length - pos;
    // Writes no terminating null; the caller uses the returned count. dest must have room for
    // count elements and may overlap this string's text.
    MoveElements(dest, begin_ + pos, count);
    return count;
}

// Relies on its caller for three things: pos + n lies within the text, the new length fits, and
// src does not point into this buffer, which may move or be overwritten before the copy.
template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::ReplaceElements(
    size_type pos, size_type n, const CharT* src, size_type k) {
    const size_type length = this->length();
    const size_type m = length - n + k;
    const size_t tail = static_cast<size_t>(length - pos - n) + 1;  // with the null
    // The order depends on the direction. A longer text needs room before the tail moves up; a
    // shorter one must bring the tail down before the buffer may be cut. Replacing 2 characters at
    // index 1 of "abcdef" with 4 makes m = 8 and moves "def" and the null from index 3 to 5. Equal
    // lengths leave the tail and buffer alone.
    if (n < k) {
        KeepOrShrink(m);
        MoveElements(begin_ + pos + k, begin_ + pos + n, tail);
    } else if (k < n) {
        MoveElements(begin_ + pos + k, begin_ + pos + n, tail);
        KeepOrShrink(m);
    }
    CopyElements(begin_ + pos, src, k);
    return *this;
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::replace(
    size_type pos, size_type n, const StringBase& str, size_type pos2, size_type len2) {
    const size_type length = this->length();
    const size_type length2 = str.length();
    // Both positions may equal their lengths, and either one past its end gives the same failure.
    if (pos > length || pos2 > length2) {
        ThrowOffsetOutOfRange(kSource, kStringReplaceLine);
    }
    const size_type removed = n < length - pos ? n : length - pos;
    const size_type k = len2 < length2 - pos2 ? len2 : length2 - pos2;
    // Written as a subtraction so that the sum cannot wrap. A result of npos characters is refused
    // as well, because the null would not fit.
    if (length - removed >= npos - k) {
        ThrowResultTooLarge();
    }
    if (&str == this) {
        // Moving the tail would shift the source under the copy: take the
        // replacement out first.
        const StringBase source(begin_ + pos2, k);
        return ReplaceElements(pos, removed, source.begin_, k);
    }
    return ReplaceElements(pos, removed, str.begin_ + pos2, k);
}

template <class CharT, class OtherCharT, class Encoding>
StringBase<CharT, OtherCharT, Encoding>& StringBase<CharT, OtherCharT, Encoding>::replace(
    size_type pos, size_type n, const StringBase& str) {
    // The npos count is clipped to the whole of str.
    return replace(pos, n, str, 0, npos);
}

// ---- comparison ----

template <class CharT, class OtherCharT, class Encoding>
int StringBase<CharT, OtherCharT, Encoding>::CompareText(const CharT* text) const noexcept {
    // Stands in for a null text, so the loop has a terminator to read.
    static const CharT kEmpty[1] = {};
    if (text == nullptr) {
        text = kEmpty;
    }
    const CharT* s = begin_;
    // Stops at the first null in either text, so characters after an embedded null are ignored
    // here, while compare works with the stored lengths.
    for (; *s != 0 && *text != 0; ++s, ++text) {
        const int r = string_detail::CompareNoCase(*s, *text);
        if (r != 0) {
            return r;
        }
    }
    // At least one text has ended. If both have, two nulls are compared; for "ab" against "abc" it
    // is a null against 'c', so a prefix does not count as equal.
    return CompareOrdinal(*s, *text);
}

template <class CharT, class OtherCharT, class Encoding>
int StringBase<CharT, OtherCharT, Encoding>::compare(const StringBase& str) const noexcept {
    // Uses Ordinal, whereas the overload with a position uses NoCase, so the two can disagree
    // about the same characters.
    return CompareRanges(begin_, length(), str.begin_, str.length(), Ordinal());
}

template <class CharT, class OtherCharT, class Encoding>
int StringBase<CharT, OtherCharT, Encoding>::compare(size_type pos, size_type n, const CharT* text,
                                                     size_type len) const {
    const size_type length = this->length();
    if (pos > length) {
        // Reports the same line as the substring constructor, since the failed check is the same
        // one.
        ThrowOffsetOutOfRange(kSource, kStringSubstringLine);
    }
    const size_type count = n < length - pos ? n : length - pos;
    size_type textLength = 0;
    if (text != nullptr) {
        // npos asks for the length up to the null; another value is used as given, so text must
        // have that many elements. A null text has length 0 whatever len says.
        textLength = len == npos ? TextLength(text) : len;
    }
    return CompareRanges(begin_ + pos, count, text, textLength, NoCase());
}

// The member definitions above are visible in this source alone, so a further character or
// encoding type needs its own line here to link.
template class StringBase<wchar_t, char, wchar_t>;
template class StringBase<char, wchar_t, AnsiEncoding>;
template class StringBase<char, wchar_t, AsciiEncoding>;

static_assert(sizeof(String) == 3 * sizeof(void*), "a string is its three pointers");

// ---- the vector of wide strings ----

String* StringVector::CopyInto(size_type capacity, const String* first, const String* last,
                               const String* extra, String** used) {
    // Raw storage, in which the strings are then constructed one by one. capacity must cover the
    // range and the extra element, as nothing below checks it.
    String* storage = static_cast<String*>(osdep::Allocate(SafeMultiply(capacity, sizeof(String))));
    String* p = storage;
    // p advances after each finished copy, so when one throws, the handler destroys exactly the
    // strings that exist, frees the storage and passes the exception on. The source elements are
    // not changed.
    try {
        for (; first != last; ++first, ++p) {
            new (p) String(*first);
        }
        if (extra != nullptr) {
            new (p) String(*extra);
            ++p;
        }
    } catch (...) {
        while (p != storage) {
            (--p)->~String();
        }
        osdep::Free(storage);
        throw;
    }
    *used = p;
    return storage;
}

StringVector::StringVector(const StringVector& other) {
    const size_type n = other.size();
    // An empty source takes no storage, even if it has spare capacity.
    if (n == 0) {
        return;
    }
    first_ = CopyInto(n, other.first_, other.last_, nullptr, &last_);
    storageEnd_ = first_ + n;
}

StringVector& StringVector::operator=(const StringVector& other) {
    if (&other != this) {
        // The copy is complete before the swap, so a failure leaves this vector unchanged; the old
        // elements are destroyed with the temporary.
        StringVector copy(other);
        swap(copy);
    }
    return *this;
}

StringVector::~StringVector() { Destroy(); }

void StringVector::Destroy() noexcept {
    // The elements were built in raw storage, so each destructor is run by hand before the block
    // is freed.
    for (String* p = first_; p != last_; ++p) {
        p->~String();
    }
    osdep::Free(first_);
    // Leaves a valid empty vector, so a later destructor run finds no elements to destroy again.
    first_ = last_ = storageEnd_ = nullptr;
}

void StringVector::push_back(const String& s) {
    if (last_ != storageEnd_) {
        // last_ moves after the copy has succeeded; if it throws, the vector still ends at the old
        // last element.
        new (last_) String(s);
        ++last_;
        return;
    }
    const size_type c = capacity();
    // Grows as 2c + 1, which also gets an empty vector started: 0, 1, 3, 7, 15. From 2^31 on it
    // adds just one element, since doubling would wrap, and SafeAdd guards the last step.
    const size_type capacity = SafeAdd(c < 0x80000000u ? 2 * c : c, 1);
    String* used = nullptr;
    // s may be one of the elements: it is copied before the old ones go.
    String* storage = CopyInto(capacity, first_, last_, &s, &used);
    // Runs after CopyInto has returned, so a failed copy leaves the old elements in place.
    // References and pointers to them end here.
    Destroy();
    first_ = storage;
    last_ = used;
    storageEnd_ = storage + capacity;
}

void StringVector::swap(StringVector& other) noexcept {
    // No string is copied or moved, so pointers to elements stay valid and now belong to the other
    // vector.
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(storageEnd_, other.storageEnd_);
}

}  // namespace kw::zul
