// The provider cache file of the process-wide core: its image in memory
// (read and written as a typed stream) and the file operations around it.
//
// Layout, after the 13-byte typed-stream header (words 0, 0, 0), every number
// in the writer's byte order (String: u32 count, then UTF-32 characters;
// AbsTime: i64 seconds since 1904, then the f64 fraction):
//   u32 moduleCount, then per module (provider GUID order):
//     GUID provider, String path, AbsTime mtime,
//     u32 dependencyCount, per dependency:
//       String pattern, u32 fileCount, per file: String path, AbsTime mtime
//     u32 answerCount, per answer: GUID question, u32 length, length chars
//   u32 classCount, per class (GUID order): GUID class, provider set
//   provider set of the legacy modules
//   u32 interfaceCount, per interface (GUID order): GUID iid, provider set
//   provider set: u32 n, then n provider GUIDs
// A reader of the other byte order swaps numbers and characters alike.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/CvxSortedVector.h"
#include "core/providers/CvxProviderOwner.h"
#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"

class CvxProviderModule;

// The module table and its indexes, as the manager keeps them and the cache
// file records them: sorted vectors, looked up by binary search. Module sets
// are ordered by module pointer; an index entry stays when its set becomes
// empty.
struct CvxProviderTables {
    using ModuleSet = CvxSortedSet<CvxProviderModule*>;
    using Index = CvxSortedMap<GUID, ModuleSet, CvxGuidLess>;

    CvxProviderTables() = default;
    // Destroys the modules in GUID order, before the sets that name them.
    ~CvxProviderTables();
    CvxProviderTables(const CvxProviderTables&) = delete;
    CvxProviderTables& operator=(const CvxProviderTables&) = delete;

    CvxSortedMap<GUID, std::unique_ptr<CvxProviderModule>, CvxGuidLess> modules;
    Index classes;
    Index interfaces;
    ModuleSet legacy;

    // Takes the module out of every set and the table and hands it to the
    // caller, whose owner destroys it; null when the table does not hold it.
    [[nodiscard]] std::unique_ptr<CvxProviderModule> Detach(CvxProviderModule* module);
};

// The reader of a cache image held in memory: the typed-stream header and
// values (the layout above), read straight from the bytes with every count
// and length bounded by the bytes that are left, so that damaged data is
// refused before anything is allocated for it. Refusals and short data throw
// the stream layer's CkwEndOfStreamException.
class CvxProviderCacheReader {
public:
    // The bytes of a GUID value and of a time value.
    static constexpr size_t kGuidBytes = 16;
    static constexpr size_t kTimeBytes = 16;

    // Reads the header at data; data must outlive the reader.
    CvxProviderCacheReader(const uint8_t* data, size_t size);

    uint32_t ReadU32();
    GUID ReadGuid();
    kw::zul::AbsTime ReadTime();
    kw::zul::String ReadString();
    // A count of items; a count above the bytes left (no item is shorter than
    // a byte) is refused. Items are read one by one and nothing is reserved
    // for them, so an honest count in a file cut short reads the items that
    // are there before the end of the data. A count that reads as negative
    // (signed) reads no items: 0.
    uint32_t ReadCount();
    // A string value left where it is: its character count goes to count and
    // the result points at its characters in the image (not aligned, in the
    // writer's byte order; see CopyChars).
    const uint8_t* ReadChars(uint32_t& count);
    // Copies count characters that ReadChars pointed at to dest, swapped
    // when the writer had the other byte order.
    void CopyChars(wchar_t* dest, const uint8_t* chars, uint32_t count) const;
    // Of count characters that ReadChars pointed at, how many come before
    // the first null (count when there is none), in either byte order.
    static uint32_t CharsBeforeNull(const uint8_t* chars, uint32_t count);
    // Passes over n bytes.
    void Skip(size_t n) { Take(n); }

    // The bytes not read yet; no item needs less than one.
    size_t Remaining() const { return static_cast<size_t>(end_ - cursor_); }
    // Where the next value is read, and going back there to read again.
    const uint8_t* Position() const { return cursor_; }
    void Rewind(const uint8_t* position) { cursor_ = position; }

    // Whether the writer had the other byte order (header flag not 0).
    bool IsOtherByteOrder() const { return swap_; }

private:
    // Throws the stream layer's end-of-stream error.
    [[noreturn]] static void Refuse();
    // The next n bytes, consumed; throws when fewer are left.
    const uint8_t* Take(size_t n);
    // The character count of a string value, checked against the bytes left.
    uint32_t ReadLength();
    template <class T>
    T ReadNumber();
    // The number whose bytes are at bytes, in this platform's byte order.
    template <class T>
    T Decode(const uint8_t* bytes) const;

    const uint8_t* cursor_;
    const uint8_t* end_;
    bool swap_ = false;
};

// The readers of single values are inline: a cache image is mostly GUIDs,
// counts and short strings.

inline const uint8_t* CvxProviderCacheReader::Take(size_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) {
        Refuse();
    }
    const uint8_t* at = cursor_;
    cursor_ += n;
    return at;
}

template <class T>
inline T CvxProviderCacheReader::Decode(const uint8_t* bytes) const {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    if (swap_) {
        if constexpr (sizeof(T) == 2) {
            value = static_cast<T>(__builtin_bswap16(value));
        } else if constexpr (sizeof(T) == 4) {
            value = static_cast<T>(__builtin_bswap32(value));
        } else {
            value = static_cast<T>(__builtin_bswap64(value));
        }
    }
    return value;
}

template <class T>
inline T CvxProviderCacheReader::ReadNumber() {
    return Decode<T>(Take(sizeof(T)));
}

inline uint32_t CvxProviderCacheReader::ReadU32() { return ReadNumber<uint32_t>(); }

inline GUID CvxProviderCacheReader::ReadGuid() {
    // One bound check for the whole value.
    const uint8_t* bytes = Take(kGuidBytes);
    GUID value;
    value.Data1 = Decode<uint32_t>(bytes);
    value.Data2 = Decode<uint16_t>(bytes + 4);
    value.Data3 = Decode<uint16_t>(bytes + 6);
    std::memcpy(value.Data4, bytes + 8, sizeof value.Data4);
    return value;
}

inline uint32_t CvxProviderCacheReader::ReadLength() {
    const uint32_t count = ReadU32();
    if (count > static_cast<size_t>(end_ - cursor_) / sizeof(wchar_t)) {
        Refuse();
    }
    return count;
}

inline const uint8_t* CvxProviderCacheReader::ReadChars(uint32_t& count) {
    count = ReadLength();
    // ReadLength has checked that the characters are there.
    const uint8_t* at = cursor_;
    cursor_ += size_t{count} * sizeof(wchar_t);
    return at;
}

inline uint32_t CvxProviderCacheReader::CharsBeforeNull(const uint8_t* chars, uint32_t count) {
    // The characters are read where they are stored, not from a copy just
    // written. Most texts hold no null: one pass without early exit (which
    // the compiler can vectorise) finds that out, and only a text that has
    // one is searched for it.
    uint32_t nulls = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c;
        std::memcpy(&c, chars + i * sizeof c, sizeof c);
        nulls |= static_cast<uint32_t>(c == 0);
    }
    if (nulls == 0) {
        return count;
    }
    for (uint32_t i = 0;; ++i) {
        uint32_t c;
        std::memcpy(&c, chars + i * sizeof c, sizeof c);
        if (c == 0) {
            return i;
        }
    }
}

inline kw::zul::AbsTime CvxProviderCacheReader::ReadTime() {
    const uint8_t* bytes = Take(kTimeBytes);  // one bound check for both numbers
    const uint64_t secondBits = Decode<uint64_t>(bytes);
    const uint64_t fractionBits = Decode<uint64_t>(bytes + sizeof secondBits);
    const auto seconds = static_cast<int64_t>(secondBits);
    // A file time is whole seconds with a zero fraction: when a double holds
    // the seconds exactly, that is the time the conversion below gives.
    constexpr int64_t kExact = int64_t{1} << 53;
    if ((fractionBits << 1) == 0 && seconds >= -kExact && seconds <= kExact) {
        return kw::zul::AbsTime(static_cast<uint32_t>(secondBits >> 32),
                                static_cast<uint32_t>(secondBits), 0, 0);
    }
    return kw::zul::AbsTime(static_cast<double>(seconds), std::bit_cast<double>(fractionBits));
}

inline void CvxProviderCacheReader::CopyChars(wchar_t* dest, const uint8_t* chars,
                                              uint32_t count) const {
    std::memcpy(dest, chars, count * sizeof(wchar_t));
    if (swap_) {
        for (uint32_t i = 0; i < count; ++i) {
            dest[i] = static_cast<wchar_t>(__builtin_bswap32(static_cast<uint32_t>(dest[i])));
        }
    }
}

inline uint32_t CvxProviderCacheReader::ReadCount() {
    const uint32_t count = ReadU32();
    if (static_cast<int32_t>(count) <= 0) {
        return 0;
    }
    if (count > static_cast<size_t>(end_ - cursor_)) {
        Refuse();
    }
    return count;
}

namespace CvxProviderCache {

// The module for a GUID named in a provider set that is not in the table, or
// null; a module it returns is in the table already.
using ModuleResolver = std::function<CvxProviderModule*(const GUID&)>;

// Reads an image (size bytes at data) into tables, each module record into a
// new, unloaded module of owner; the modules of the whole records are made in
// one arena (CvxProviderModuleArena). A damaged or short image throws the
// stream layer's error; what was read before it stays in tables (a module
// record cut short enters no module). A module record whose provider GUID is
// already in the table replaces nothing: it is dropped.
void Read(const uint8_t* data, size_t size, CvxProviderTables& tables,
          const CvxProviderOwner& owner, const ModuleResolver& resolve);
// The image of tables, as a typed stream in this platform's byte order.
std::vector<uint8_t> Write(const CvxProviderTables& tables);

// Reads the whole file at path into memory and parses it there (Read). False,
// with tables as far as they were read, when the file cannot be read or the
// image is damaged; nothing is thrown for either.
bool LoadFile(const kw::zul::String& path, CvxProviderTables& tables, const CvxProviderOwner& owner,
              const ModuleResolver& resolve);
// Replaces the file at path with image: the bytes go to a temporary file in
// the same directory in one write, are forced to the device, and the
// temporary file is renamed over path, so that the old file stays whole
// until the new one is complete. The new file has the permissions of its
// creation (0600 less the file-creation mask). A failure removes the
// temporary file, leaves the old file and throws CkwStreamException.
void SaveFile(const kw::zul::String& path, const std::vector<uint8_t>& image);

}  // namespace CvxProviderCache
