// The failures whose text is built at the throw site: a fixed prefix
// followed by a detail, held in a narrow string owned by the exception.
// Code that the string itself depends on throws these through out-of-line
// helpers, so this header may include the string's.
#pragma once

#include <cstdint>

#include "kw/zul/Exception.h"
#include "kw/zul/StringBase.h"

namespace kw::zul::exception {

// Declares a failure whose what() is its message: the prefix given in
// MessageException.cpp followed by the detail passed to the constructor. The
// code is the base's unless further declarations follow the base.
// Building the message may throw std::bad_alloc, which then leaves the throw
// site in place of the failure; copies copy the message.
#define KW_ZUL_DECLARE_MESSAGE_EXCEPTION(Name, Base, ...) \
    class Name : public Base {                            \
    public:                                               \
        explicit Name(const AnsiString& detail);          \
        Name(const Name&) = default;                      \
        Name& operator=(const Name&) = default;           \
        ~Name() override;                                 \
        const char* what() const noexcept override;       \
        const AnsiString& GetMessage() const noexcept;    \
        __VA_ARGS__                                       \
                                                          \
    private:                                              \
        AnsiString message_;                              \
    }

// "Out of range: " + detail; code 0x8ABC7007.
KW_ZUL_DECLARE_MESSAGE_EXCEPTION(OutOfRange2, OutOfRange);
// "A request was made that would exceed the bounds: " + detail; 0x8ABC7007.
KW_ZUL_DECLARE_MESSAGE_EXCEPTION(BoundExceeded2, BoundExceeded);
// "Invalid argument(s): " + detail; code 0x8ABC700F.
KW_ZUL_DECLARE_MESSAGE_EXCEPTION(InvalidArgument2, InvalidArgument);
// "Access denied: " + detail; code 0x8ABC7019.
KW_ZUL_DECLARE_MESSAGE_EXCEPTION(AccessDenied, Exception,
                                 uint32_t GetErrorCode() const noexcept override;);

#undef KW_ZUL_DECLARE_MESSAGE_EXCEPTION

}  // namespace kw::zul::exception
