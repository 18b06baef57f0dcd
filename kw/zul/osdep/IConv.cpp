// The iconv conversion loop: substitute and resume where iconv stops, on
// descriptors that each thread keeps for the encodings it converts between.
#include "kw/zul/osdep/IConv.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kw/zul/Exception.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/IConv";
constexpr const char* kWide = "wchar_t";

const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

// Room for an iconv encoding name; longer names are converted without the
// cache.
constexpr size_t kNameRoom = 48;

bool CopyName(char (&to)[kNameRoom], const char* from) {
    const size_t n = std::strlen(from);
    if (n >= kNameRoom) return false;
    std::memcpy(to, from, n + 1);
    return true;
}

// Units of the text on one side: four bytes for the wide form, else one.
size_t UnitSize(const char* encoding) { return std::strcmp(encoding, kWide) == 0 ? 4 : 1; }

uint32_t UnitAt(const char* p, size_t unit) {
    if (unit == 1) return static_cast<unsigned char>(*p);
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void PutUnit(char* p, size_t unit, uint32_t v) {
    if (unit == 1) {
        *p = static_cast<char>(v);
    } else {
        std::memcpy(p, &v, sizeof v);
    }
}

// One conversion pair of a thread: the names asked for, the locale's
// codeset the empty name stood for when the descriptor was opened, and
// whether text below 0x80 comes out unit for unit unchanged.
struct Entry {
    char from[kNameRoom];
    char to[kNameRoom];
    char codeset[kNameRoom];
    iconv_t cd;
    size_t fromUnit;
    size_t toUnit;
    bool asciiUnchanged;
};

constexpr size_t kEntries = 4;

// Each thread's descriptors. Trivially destructible, so a conversion made
// while the thread's other objects are destroyed still finds it; the holder
// below closes the descriptors at thread exit and from then on the thread
// opens one per conversion.
struct ThreadDescriptors {
    Entry entries[kEntries];
    size_t used;
    size_t next;  // the entry to replace when all are used
    bool closed;
};
thread_local ThreadDescriptors tDescriptors{};

void CloseAll(ThreadDescriptors& d) {
    for (size_t i = 0; i < d.used; ++i) iconv_close(d.entries[i].cd);
    d.used = 0;
    d.next = 0;
}

struct ThreadDescriptorsCloser {
    bool armed = false;
    ~ThreadDescriptorsCloser() {
        if (armed) {
            CloseAll(tDescriptors);
            tDescriptors.closed = true;
        }
    }
};
thread_local ThreadDescriptorsCloser tCloser;

void Reset(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

// Whether the characters below 0x80, converted from the initial state, come
// out as the same characters one unit each. This is what lets such text be
// copied without iconv: true of the ASCII-compatible encodings, false of
// those that spell ASCII otherwise (UTF-7 writes '+' as "+-", some
// Vietnamese sets put letters on control codes).
bool KeepsAsciiUnchanged(iconv_t cd, size_t fromUnit, size_t toUnit) {
    char in[128 * 4];
    char out[128 * 4 + 16];
    for (uint32_t c = 0; c < 128; ++c) PutUnit(in + c * fromUnit, fromUnit, c);
    char* inPos = in;
    size_t inLeft = 128 * fromUnit;
    char* outPos = out;
    size_t outLeft = sizeof out;
    const bool converted =
        iconv(cd, &inPos, &inLeft, &outPos, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    Reset(cd);
    if (!converted || static_cast<size_t>(outPos - out) != 128 * toUnit) return false;
    for (uint32_t c = 0; c < 128; ++c) {
        if (UnitAt(out + c * toUnit, toUnit) != c) return false;
    }
    return true;
}

iconv_t Open(const char* from, const char* to) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == kInvalid) exception::Throw<exception::InvalidLocale>(kSource, kIConvOpenLine);
    return cd;
}

// The thread's entry for the pair, opened (or reopened after a change of the
// locale's codeset) as needed; null
// when the pair is not kept (see ThreadDescriptors), and then the caller
// opens a descriptor of its own.
Entry* FindEntry(const char* from, const char* to) {
    ThreadDescriptors& d = tDescriptors;
    if (d.closed) return nullptr;
    // The empty name is the encoding of the calling thread's locale, read as
    // iconv_open reads it.
    const char* codeset = (*from == '\0' || *to == '\0') ? nl_langinfo(CODESET) : "";
    for (size_t i = 0; i < d.used; ++i) {
        Entry& e = d.entries[i];
        if (std::strcmp(e.from, from) != 0 || std::strcmp(e.to, to) != 0) continue;
        if (std::strcmp(e.codeset, codeset) != 0) {
            const iconv_t cd = Open(from, to);
            iconv_close(e.cd);
            e.cd = cd;
            CopyName(e.codeset, codeset);
            e.asciiUnchanged = KeepsAsciiUnchanged(cd, e.fromUnit, e.toUnit);
        }
        return &e;
    }
    Entry fresh;
    if (!CopyName(fresh.from, from) || !CopyName(fresh.to, to) ||
        !CopyName(fresh.codeset, codeset)) {
        return nullptr;
    }
    fresh.cd = Open(from, to);
    fresh.fromUnit = UnitSize(from);
    fresh.toUnit = UnitSize(to);
    fresh.asciiUnchanged = KeepsAsciiUnchanged(fresh.cd, fresh.fromUnit, fresh.toUnit);
    tCloser.armed = true;
    Entry* slot;
    if (d.used < kEntries) {
        slot = &d.entries[d.used++];
    } else {
        slot = &d.entries[d.next];
        d.next = (d.next + 1) % kEntries;
        iconv_close(slot->cd);
    }
    *slot = fresh;
    return slot;
}

// A descriptor opened for one conversion, for the pairs no thread keeps.
class OwnDescriptor {
public:
    OwnDescriptor(const char* from, const char* to) : cd_(Open(from, to)) {}
    ~OwnDescriptor() { iconv_close(cd_); }
    OwnDescriptor(const OwnDescriptor&) = delete;
    OwnDescriptor& operator=(const OwnDescriptor&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Copies n units below 0x80 from in to out, widening or narrowing each;
// false at the first unit that is not below 0x80.
template <class From, class To>
bool CopyAsciiUnits(const char* in, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) {
        From c;
        std::memcpy(&c, in + i * sizeof(From), sizeof c);
        if (static_cast<uint32_t>(c) >= 0x80) return false;
        const To t = static_cast<To>(c);
        std::memcpy(out + i * sizeof(To), &t, sizeof t);
    }
    return true;
}

// Text below 0x80 copied unit for unit, as iconv would convert it; false
// when some unit is not below 0x80 or the room is short, and then what was
// written is for the caller to overwrite.
bool CopyAscii(const Entry& e, const char* in, size_t inSize, char* out, size_t outSize,
               size_t& written) {
    if (!e.asciiUnchanged || inSize % e.fromUnit != 0) return false;
    const size_t units = inSize / e.fromUnit;
    if (units > outSize / e.toUnit) return false;
    bool copied;
    if (e.fromUnit == 4) {
        copied = e.toUnit == 4 ? CopyAsciiUnits<uint32_t, uint32_t>(in, units, out)
                               : CopyAsciiUnits<uint32_t, uint8_t>(in, units, out);
    } else {
        copied = e.toUnit == 4 ? CopyAsciiUnits<uint8_t, uint32_t>(in, units, out)
                               : CopyAsciiUnits<uint8_t, uint8_t>(in, units, out);
    }
    if (!copied) return false;
    written = units * e.toUnit;
    return true;
}

size_t Convert(iconv_t cd, const char* in, size_t inSize, char* out, size_t outSize,
               const IConvSubstitute& substitute) {
    // iconv takes the input as char** without writing through it.
    char* inPos = const_cast<char*>(in);
    size_t inLeft = inSize;
    char* outPos = out;
    size_t outLeft = outSize;
    while (inLeft > 0 && outLeft > 0) {
        if (iconv(cd, &inPos, &inLeft, &outPos, &outLeft) != static_cast<size_t>(-1)) {
            continue;
        }
        if (inLeft == 0 || outLeft < substitute.size) {
            break;
        }
        std::memcpy(outPos, substitute.bytes, substitute.size);
        outPos += substitute.size;
        outLeft -= substitute.size;
        const size_t skip = substitute.skip < inLeft ? substitute.skip : inLeft;
        inPos += skip;
        inLeft -= skip;
    }
    return static_cast<size_t>(outPos - out);
}

}  // namespace

size_t IConv(const char* from, const char* to, const char* in, size_t inSize, char* out,
             size_t outSize, const IConvSubstitute& substitute) {
    if (from == nullptr || to == nullptr) {
        exception::Throw<exception::InvalidLocale>(kSource, kIConvOpenLine);
    }
    if (Entry* e = FindEntry(from, to)) {
        size_t written = 0;
        if (CopyAscii(*e, in, inSize, out, outSize, written)) return written;
        // From the initial state, as a descriptor of its own would start.
        Reset(e->cd);
        return Convert(e->cd, in, inSize, out, outSize, substitute);
    }
    OwnDescriptor cd(from, to);
    return Convert(cd.get(), in, inSize, out, outSize, substitute);
}

}  // namespace kw::zul::osdep
