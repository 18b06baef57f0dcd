// The library's own UTF-8 codec, with the five- and six-byte forms.
#include "kw/zul/Utf8ToWide.h"

#include <cstddef>
#include <cwchar>
#include <memory>

#include "kw/zul/Exception.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/Utf8ToWide";
constexpr int32_t kTwoByteLine = 52;
constexpr int32_t kThreeByteLine = 61;
constexpr int32_t kFourByteLine = 75;
constexpr int32_t kLongFormLine = 107;
constexpr int32_t kBadLeadLine = 117;
constexpr int32_t kCutOffLine = 139;

[[noreturn]] void ThrowInvalidSequence(int32_t line) {
    exception::Throw<exception::InvalidSequence>(kSource, line);
}

// Decodes the character at p, of which left bytes remain, into *value and
// returns its size in bytes. The lead byte fixes the size (0x80 to 0xC1 count
// as two-byte leads that fail their form), the size is checked against the
// input before any continuation byte is read, then the form is validated.
uint32_t DecodeOne(const unsigned char* p, size_t left, uint32_t* value) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        *value = b;
        return 1;
    }
    uint32_t size;
    int32_t line;
    bool shortest;  // the form is the shortest for its value
    if (b < 0xE0) {
        size = 2;
        line = kTwoByteLine;
    } else if (b < 0xF0) {
        size = 3;
        line = kThreeByteLine;
    } else if (b < 0xF8) {
        size = 4;
        line = kFourByteLine;
    } else if (b < 0xFE) {
        size = b < 0xFC ? 5 : 6;
        line = kLongFormLine;
    } else {
        ThrowInvalidSequence(kBadLeadLine);
    }
    if (size > left) {
        ThrowInvalidSequence(kCutOffLine);
    }
    switch (size) {
        case 2:
            shortest = b >= 0xC2;
            break;
        case 3:
            shortest = b > 0xE0 || p[1] >= 0xA0;
            break;
        case 4:
            shortest = b > 0xF0 || p[1] >= 0x90;
            break;
        case 5:
            shortest = b > 0xF8 || p[1] >= 0x88;
            break;
        default:
            shortest = b == 0xFD || p[1] >= 0x84;
            break;
    }
    if (!shortest) {
        ThrowInvalidSequence(line);
    }
    uint32_t v = b & (0x7Fu >> size);
    for (uint32_t i = 1; i < size; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ThrowInvalidSequence(line);
        }
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    *value = v;
    return size;
}

// Bytes of the UTF-8 form of one wide character; an unencodable code is the
// one byte of its '?'.
uint32_t EncodedSize(wchar_t ch) {
    const uint32_t v = static_cast<uint32_t>(ch);
    if (v < 0x80) return 1;
    if (v < 0x800) return 2;
    if (v < 0x10000) return 3;
    if (v < 0x200000) return 4;
    if (v < 0x4000000) return 5;
    if (v < 0x80000000u) return 6;
    return 1;
}

// Writes the form of ch at out; returns its size.
uint32_t EncodeOne(wchar_t ch, unsigned char* out) {
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    const uint32_t v = static_cast<uint32_t>(ch);
    if (v >= 0x80000000u) {
        out[0] = '?';
        return 1;
    }
    const uint32_t size = EncodedSize(ch);
    if (size == 1) {
        out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    for (uint32_t i = size - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | ((v >> (6 * (size - 1 - i))) & 0x3F));
    }
    out[0] = static_cast<unsigned char>(kLead[size] | (v >> (6 * (size - 1))));
    return size;
}

}  // namespace

uint32_t Utf8ToWideLength(const char* p, uint32_t n) {
    if (p == nullptr) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(p);
    uint32_t count = 0;
    uint32_t value;
    for (size_t used = 0; used < n; ++count) {
        used += DecodeOne(in + used, n - used, &value);
    }
    return count;
}

wchar_t* Utf8ToWide(const char* p, uint32_t n) {
    const uint32_t count = Utf8ToWideLength(p, n);
    wchar_t* buffer = new wchar_t[static_cast<size_t>(count) + 1];
    const unsigned char* in = reinterpret_cast<const unsigned char*>(p);
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        used += DecodeOne(in + used, n - used, &value);
        buffer[i] = static_cast<wchar_t>(value);
    }
    buffer[count] = 0;
    return buffer;
}

uint32_t WideToUtf8Length(const wchar_t* first, const wchar_t* last, uint32_t limit) {
    if (first == nullptr) {
        return 0;
    }
    uint32_t total = 0;
    for (; first < last; ++first) {
        const uint32_t size = EncodedSize(*first);
        if (size > limit - total) {
            break;
        }
        total += size;
    }
    return total;
}

char* WideToUtf8(const wchar_t* first, const wchar_t* last) {
    const uint32_t count = WideToUtf8Length(first, last, 0xFFFFFFFFu);
    char* buffer = new char[static_cast<size_t>(count) + 1];
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    size_t written = 0;
    // Exactly the characters counted: the count may have stopped at the limit.
    for (; written < count; ++first) {
        written += EncodeOne(*first, out + written);
    }
    buffer[count] = '\0';
    return buffer;
}

char* WideToUtf8(const wchar_t* text) {
    return WideToUtf8(text, text == nullptr ? nullptr : text + std::wcslen(text));
}

}  // namespace kw::zul::osdep
