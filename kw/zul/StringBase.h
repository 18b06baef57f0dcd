// The foundation's strings: one template over a null-terminated buffer with
// exact allocation, a keep-or-shrink rule on assignment and doubling growth on
// append; the wide String and the two narrow classes made from it; and a
// vector of wide strings on the library allocator.
//
// Sizes and positions are the library's own 32-bit counts (npos = 0xFFFFFFFF),
// checked against overflow. Equality and ordering ignore case through the
// C library's case mappings of the current locale (towupper for wide text,
// strncasecmp for narrow text): a map keyed by strings whose keys fold
// differently in another locale must not outlive a change of LC_CTYPE.
#pragma once

#include <cctype>
#include <cstdint>
#include <cwctype>

namespace kw::zul {

// The lines that the strings' range failures report with the source
// "kw/zul/StringBase"; the overflow checks report those of SafeInteger.
inline constexpr int32_t kStringSubstringLine =
    627;  // substring constructor, compare (pos, n, ...)
inline constexpr int32_t kStringCopyLine = 1043;
inline constexpr int32_t kStringEraseLine = 1215;
inline constexpr int32_t kStringReplaceLine = 1247;
inline constexpr int32_t kStringReplaceTooLargeLine = 1253;

// Position "not found" as a result; "to the end" as a count.
inline constexpr uint32_t npos = 0xFFFFFFFFu;

// Encodings of the narrow classes, named as iconv names them: the empty name
// is the encoding of the current locale.
struct AnsiEncoding {
    static constexpr const char* kName = "";
};
struct AsciiEncoding {
    static constexpr const char* kName = "US-ASCII";
};

namespace string_detail {

// a - b as a comparison result, its sign kept for any two 32-bit lengths.
inline int LengthDifference(uint32_t a, uint32_t b) noexcept {
    const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int>(d);
}

// The one-element wcsncmp: wide elements compare as the signed wchar_t.
inline int CompareOrdinal(wchar_t a, wchar_t b) noexcept { return (a > b) - (a < b); }
// The one-byte strncmp: bytes compare unsigned.
inline int CompareOrdinal(char a, char b) noexcept {
    return static_cast<unsigned char>(a) - static_cast<unsigned char>(b);
}

// The locale's upper-case forms (towupper) compared as one-element wcsncmp
// does. Equal elements have equal forms, so they skip the mapping.
inline int CompareNoCase(wchar_t a, wchar_t b) noexcept {
    if (a == b) {
        return 0;
    }
    return CompareOrdinal(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(a))),
                          static_cast<wchar_t>(std::towupper(static_cast<wint_t>(b))));
}
// One-byte strncasecmp: the difference of the locale's lower-case forms.
inline int CompareNoCase(char a, char b) noexcept {
    if (a == b) {
        return 0;
    }
    return std::tolower(static_cast<unsigned char>(a)) -
           std::tolower(static_cast<unsigned char>(b));
}

// Element by element with compare; an empty side, or the end of the
// shorter, gives the difference of the lengths, so a proper prefix orders
// first.
template <class C, class Compare>
int CompareRanges(const C* a, uint32_t na, const C* b, uint32_t nb, Compare compare) noexcept {
    const uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n; ++i) {
        const int r = compare(a[i], b[i]);
        if (r != 0) {
            return r;
        }
    }
    return LengthDifference(na, nb);
}

}  // namespace string_detail

// CharT is the element; OtherCharT the element of the classes this one
// converts to and from; Encoding names the narrow form this class converts
// through (for the wide class it is wchar_t itself: the encoding of each
// conversion is then the narrow side's).
//
// Invariants: the buffer holds capacity() + 1 elements and the element at
// end() is 0; an empty string owns a one-element buffer; copies never share.
// Elements are not interpreted, so embedded nulls count as elements except
// where an operation takes a text pointer. Every range and overflow check
// runs before the string changes. None of this is guarded: one string object
// is used by one thread at a time.
template <class CharT, class OtherCharT, class Encoding>
class StringBase {
public:
    using size_type = uint32_t;
    using value_type = CharT;
    static constexpr size_type npos = kw::zul::npos;
    static constexpr bool kIsWide = sizeof(CharT) > 1;

    // The narrow classes this one converts to and from: for the wide class
    // both narrow classes, each through its own encoding; for a narrow class
    // the wide class, through this class's encoding.
    template <class E>
    using Other = StringBase<OtherCharT, CharT, E>;

    StringBase();
    // Copies the text up to its null; a null pointer is the empty text.
    StringBase(const CharT* text);
    // Copies n elements (embedded nulls included); a null pointer gives "".
    StringBase(const CharT* text, size_type n);
    // Copies the range.
    StringBase(const CharT* first, const CharT* last) requires kIsWide
        : StringBase(Range(), first, last) {}
    StringBase(const StringBase& other);
    // n copies of ch.
    StringBase(size_type n, CharT ch);
    // min(n, other.length() - pos) elements of other from pos; pos past the
    // end throws OutOfRange2.
    StringBase(const StringBase& other, size_type pos, size_type n = npos);

    // Conversions. Wide from narrow uses the narrow class's encoding, from a
    // narrow text pointer the locale's; narrow from wide uses this class's
    // encoding. Characters that cannot be converted become '?'.
    template <class E>
    StringBase(const Other<E>& other) : StringBase() {
        ConvertFrom(other.begin(), other.end(), ConversionEncoding<E>());
    }
    StringBase(const OtherCharT* text);

    ~StringBase();

    // Keep-or-shrink: the buffer stays when length <= capacity <= 2 * length,
    // otherwise it is resized to exactly the new length. Assigning a string to
    // itself, or its own text, does nothing; a pointer into the string's own
    // buffer assigns the text it points at.
    StringBase& operator=(const StringBase& other);
    StringBase& operator=(const CharT* text);
    // Converts into a new buffer before the old one goes, so a failed
    // conversion leaves the text as it was.
    StringBase& operator=(const OtherCharT* text);

    // Builds a string of n elements from text and swaps it in.
    StringBase& assign(const CharT* text, size_type n);
    void swap(StringBase& other) noexcept;

    const CharT* c_str() const noexcept { return begin_; }
    CharT* begin() noexcept { return begin_; }
    const CharT* begin() const noexcept { return begin_; }
    CharT* end() noexcept { return end_; }
    const CharT* end() const noexcept { return end_; }
    size_type length() const noexcept { return static_cast<size_type>(end_ - begin_); }
    size_type size() const noexcept { return length(); }
    size_type capacity() const noexcept { return static_cast<size_type>(capacityEnd_ - begin_); }
    bool empty() const noexcept { return end_ == begin_; }
    // No range check.
    CharT& operator[](size_type i) noexcept { return begin_[i]; }
    const CharT& operator[](size_type i) const noexcept { return begin_[i]; }

    // Searches; each returns npos when nothing is found.
    size_type find(CharT ch, size_type pos = 0) const noexcept;
    // pos >= length() gives npos, even for an empty str.
    size_type find(const StringBase& str, size_type pos = 0) const noexcept;
    size_type rfind(const StringBase& str, size_type pos = npos) const noexcept;
    size_type rfind(CharT ch, size_type pos = npos) const noexcept;
    // Walk down from min(length() - 1, pos) to the first element that does
    // (does not) occur in str.
    size_type find_last_of(const StringBase& str, size_type pos = npos) const noexcept;
    size_type find_last_not_of(const StringBase& str, size_type pos = npos) const noexcept;
    size_type find_last_of(CharT ch, size_type pos = npos) const noexcept;
    size_type find_last_not_of(CharT ch, size_type pos = npos) const noexcept;

    // A new string of min(n, length() - pos) elements from pos. pos + n must
    // not overflow unless n is npos; pos past the end throws OutOfRange.
    StringBase substr(size_type pos = 0, size_type n = npos) const;

    // Appends grow the buffer to twice the new length when they must grow
    // (exactly the new length when that cannot be had). A string may be
    // appended to itself, and a pointer into its own buffer may be appended.
    StringBase& append(const StringBase& str, size_type pos, size_type n);
    StringBase& append(const StringBase& str);
    StringBase& append(const CharT* text);
    // The first min(n, length of text) elements of text.
    StringBase& append(const CharT* text, size_type n);
    StringBase& append(size_type n, CharT ch);
    StringBase& operator+=(const StringBase& str) { return append(str); }
    StringBase& operator+=(const CharT* text) { return append(text); }
    StringBase& operator+=(CharT ch) { return append(1, ch); }
    void push_back(CharT ch) { append(1, ch); }

    // Removes min(n, length() - pos) elements from pos, then applies the
    // keep-or-shrink rule; pos past the end throws OutOfRange2.
    StringBase& erase(size_type pos = 0, size_type n = npos);
    // Returns where first now is (the buffer may have moved).
    CharT* erase(CharT* first, CharT* last);
    void resize(size_type n, CharT ch = CharT());
    // Copies min(n, length() - pos) elements from pos to dest, without a
    // null, and returns their count; pos past the end throws OutOfRange2.
    size_type copy(CharT* dest, size_type n, size_type pos = 0) const;
    // Replaces min(n, length() - pos) elements from pos by min(len2,
    // str.length() - pos2) elements of str from pos2; str may be this string.
    StringBase& replace(size_type pos, size_type n, const StringBase& str, size_type pos2,
                        size_type len2);
    StringBase& replace(size_type pos, size_type n, const StringBase& str);

    // Negative, zero or positive, ignoring case. An empty side gives the
    // difference of the lengths; a proper prefix orders first.
    int CompareNoCase(const StringBase& str) const noexcept {
        return string_detail::CompareRanges(
            begin_, length(), str.begin_, str.length(),
            [](CharT a, CharT b) { return string_detail::CompareNoCase(a, b); });
    }
    // Against a null-terminated wide text; stops at the first null of either.
    int CompareNoCase(const CharT* text) const noexcept requires kIsWide {
        return CompareText(text);
    }
    bool EqualsNoCase(const CharT* text) const noexcept requires kIsWide {
        return CompareText(text) == 0;
    }
    // Ordinal comparison, element by element; for exact matches.
    int compare(const StringBase& str) const noexcept;
    // CompareNoCase of substr(pos, n) with len elements of text (all of it
    // when len is npos); pos past the end throws OutOfRange2.
    int compare(size_type pos, size_type n, const CharT* text, size_type len = npos) const;

    friend StringBase operator+(const StringBase& a, const StringBase& b) { return Concat(a, b); }
    friend bool operator==(const StringBase& a, const StringBase& b) noexcept {
        return a.CompareNoCase(b) == 0;
    }
    friend bool operator!=(const StringBase& a, const StringBase& b) noexcept {
        return a.CompareNoCase(b) != 0;
    }
    friend bool operator<(const StringBase& a, const StringBase& b) noexcept {
        return a.CompareNoCase(b) < 0;
    }

private:
    // The encoding of a conversion with the class Other<E>.
    template <class E>
    static constexpr const char* ConversionEncoding() {
        if constexpr (kIsWide) {
            return E::kName;
        } else {
            return Encoding::kName;
        }
    }
    struct Uninitialized {};
    // A string of n elements (and the null) whose text the caller writes.
    StringBase(Uninitialized, size_type n);
    struct Range {};
    StringBase(Range, const CharT* first, const CharT* last);
    // CompareNoCase with a null-terminated text (null is "").
    int CompareText(const CharT* text) const noexcept;
    static StringBase Concat(const StringBase& a, const StringBase& b);

    // Replaces the empty buffer by the conversion of [first, last).
    void ConvertFrom(const OtherCharT* first, const OtherCharT* last, const char* encoding);
    // Allocates an exact buffer of n elements (plus the null) for a string
    // that owns none yet; only the null is written.
    void AllocateExact(size_type n);
    // The keep-or-shrink rule for a new length n, keeping the first n
    // elements; sets end and writes the null.
    void KeepOrShrink(size_type n);
    // Makes room for k more elements by the growth rule.
    void Grow(size_type k);
    // Appends n elements from src, which may lie in this string's buffer.
    StringBase& AppendElements(const CharT* src, size_type n);
    // Replaces n elements at pos by k elements from src, which must not lie
    // in this string's buffer.
    StringBase& ReplaceElements(size_type pos, size_type n, const CharT* src, size_type k);

    CharT* begin_;        // first element
    CharT* end_;          // the terminating null
    CharT* capacityEnd_;  // the last element the buffer holds
};

// The wide string of the whole system (UTF-32 elements).
using String = StringBase<wchar_t, char, wchar_t>;
// Narrow text in the current locale's encoding: paths, messages, OS texts.
using AnsiString = StringBase<char, wchar_t, AnsiEncoding>;
// Narrow text converted through US-ASCII.
using AsciiString = StringBase<char, wchar_t, AsciiEncoding>;

extern template class StringBase<wchar_t, char, wchar_t>;
extern template class StringBase<char, wchar_t, AnsiEncoding>;
extern template class StringBase<char, wchar_t, AsciiEncoding>;

// A vector of wide strings whose storage comes from the library allocator.
// Copies are exact; push_back grows a full vector to 2 * capacity + 1 and
// leaves the vector unchanged when a copy fails. Not guarded.
class StringVector {
public:
    using size_type = uint32_t;

    StringVector() noexcept = default;
    StringVector(const StringVector& other);
    StringVector& operator=(const StringVector& other);
    ~StringVector();

    void push_back(const String& s);
    void swap(StringVector& other) noexcept;

    size_type size() const noexcept { return static_cast<size_type>(last_ - first_); }
    size_type capacity() const noexcept { return static_cast<size_type>(storageEnd_ - first_); }
    bool empty() const noexcept { return last_ == first_; }
    // No range check.
    String& operator[](size_type i) noexcept { return first_[i]; }
    const String& operator[](size_type i) const noexcept { return first_[i]; }
    String* begin() noexcept { return first_; }
    const String* begin() const noexcept { return first_; }
    String* end() noexcept { return last_; }
    const String* end() const noexcept { return last_; }

private:
    // New storage of capacity elements holding copies of [first, last) and,
    // when extra is given, a copy of it after them; *used receives the end
    // of the copies.
    static String* CopyInto(size_type capacity, const String* first, const String* last,
                            const String* extra, String** used);
    void Destroy() noexcept;

    String* first_ = nullptr;       // first element
    String* last_ = nullptr;        // end of the used elements
    String* storageEnd_ = nullptr;  // end of the storage
};

}  // namespace kw::zul
