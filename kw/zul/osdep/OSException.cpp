// Operating-system failures and the texts of POSIX error numbers.
#include "kw/zul/osdep/OSException.h"

#include <errno.h>
#include <string.h>

namespace kw::zul::osdep {

namespace {

constexpr uint32_t kKindNone = 0;
constexpr uint32_t kKindDoesNotExist = 7;
constexpr uint32_t kKindOther = 42;

int32_t WidenCarbonCode(int32_t code) { return static_cast<int16_t>(code); }

}  // namespace

OSException::OSException() : message_("Unknown error"), code_(0) {}

OSException::OSException(const AnsiString& message, int32_t code)
    : message_(message), code_(code) {}

OSException::~OSException() = default;

const char* OSException::what() const noexcept { return message_.c_str(); }

uint32_t OSException::GetErrorCode() const noexcept { return kKindOther; }

int32_t OSException::GetCode() const noexcept { return code_; }

uint32_t OSException::KindOf(int32_t notFound) const noexcept {
    if (code_ == 0) {
        return kKindNone;
    }
    return code_ == notFound ? kKindDoesNotExist : kKindOther;
}

// errno is read before anything else runs: the argument is evaluated before
// the delegated constructor builds the text.
PosixError::PosixError() : PosixError(errno, FromErrno{}) {}

PosixError::PosixError(int32_t code, FromErrno) : OSException(PosixErrorText(code), code) {}

PosixError::PosixError(const AnsiString& message, int32_t code) : OSException(message, code) {}

PosixError::~PosixError() = default;

uint32_t PosixError::GetErrorCode() const noexcept { return KindOf(ENOENT); }

AnsiString PosixErrorText(int32_t code) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be in buffer.
    return AnsiString(strerror_r(code, buffer, sizeof buffer));
}

CarbonError::CarbonError(int32_t code) : OSException("Unknown error code", WidenCarbonCode(code)) {}

CarbonError::CarbonError(const AnsiString& message, int32_t code)
    : OSException(message, WidenCarbonCode(code)) {}

CarbonError::~CarbonError() = default;

uint32_t CarbonError::GetErrorCode() const noexcept { return KindOf(kCarbonFileNotFound); }

}  // namespace kw::zul::osdep
