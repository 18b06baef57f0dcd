// Failures reported by the operating system: a message and the system's
// error number, with the POSIX and Carbon kinds.
#pragma once

#include <cstdint>

#include "kw/zul/Exception.h"
#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// An operating-system failure. GetErrorCode tells the kind of failure rather
// than a failure code: 0 for no error, 7 when the file or object does not
// exist, 42 otherwise (OSException itself always says 42).
class OSException : public exception::Exception {
public:
    // "Unknown error", code 0.
    OSException();
    OSException(const AnsiString& message, int32_t code);
    OSException(const OSException&) = default;
    OSException& operator=(const OSException&) = default;
    ~OSException() override;

    const char* what() const noexcept override;
    uint32_t GetErrorCode() const noexcept override;
    // The operating system's error number.
    virtual int32_t GetCode() const noexcept;

    const AnsiString& GetMessage() const noexcept { return message_; }

protected:
    // The kind for a code whose "does not exist" value is notFound.
    uint32_t KindOf(int32_t notFound) const noexcept;

private:
    AnsiString message_;
    int32_t code_;
};

// A failed POSIX call. The default constructor reads errno and its text at
// construction, so it must be made before anything can change errno; where
// the failing call returns its error number instead, pass that number with
// PosixErrorText of it.
class PosixError : public OSException {
public:
    PosixError();
    PosixError(const AnsiString& message, int32_t code);
    PosixError(const PosixError&) = default;
    PosixError& operator=(const PosixError&) = default;
    ~PosixError() override;

    // 7 for ENOENT.
    uint32_t GetErrorCode() const noexcept override;

private:
    struct FromErrno {};
    PosixError(int32_t code, FromErrno);
};

// The standard text of a POSIX error number (thread-safe).
AnsiString PosixErrorText(int32_t code);

// The Carbon result code for a file that was not found.
inline constexpr int32_t kCarbonFileNotFound = -43;

// A failure of the Carbon layer. Its codes are 16-bit results: the code
// given is cut to 16 bits and widened with its sign (0xFFD5 becomes -43).
class CarbonError : public OSException {
public:
    // Message "Unknown error code".
    explicit CarbonError(int32_t code);
    CarbonError(const AnsiString& message, int32_t code);
    CarbonError(const CarbonError&) = default;
    CarbonError& operator=(const CarbonError&) = default;
    ~CarbonError() override;

    // 7 for kCarbonFileNotFound.
    uint32_t GetErrorCode() const noexcept override;
};

}  // namespace kw::zul::osdep
