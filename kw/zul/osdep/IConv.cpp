// The iconv conversion loop: substitute and resume where iconv stops.
#include "kw/zul/osdep/IConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "kw/zul/Exception.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/IConv";
constexpr int32_t kOpenLine = 50;

// Owns a conversion descriptor for one conversion.
class Descriptor {
public:
    Descriptor(const char* from, const char* to)
        : cd_(from != nullptr && to != nullptr ? iconv_open(to, from) : kInvalid) {
        if (cd_ == kInvalid) {
            exception::Throw<exception::InvalidLocale>(kSource, kOpenLine);
        }
    }
    ~Descriptor() { iconv_close(cd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    iconv_t get() const { return cd_; }

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    iconv_t cd_;
};

}  // namespace

size_t IConv(const char* from, const char* to, const char* in, size_t inSize, char* out,
             size_t outSize, const IConvSubstitute& substitute) {
    Descriptor cd(from, to);
    // iconv takes the input as char** without writing through it.
    char* inPos = const_cast<char*>(in);
    size_t inLeft = inSize;
    char* outPos = out;
    size_t outLeft = outSize;
    while (inLeft > 0 && outLeft > 0) {
        if (iconv(cd.get(), &inPos, &inLeft, &outPos, &outLeft) != static_cast<size_t>(-1)) {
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

}  // namespace kw::zul::osdep
