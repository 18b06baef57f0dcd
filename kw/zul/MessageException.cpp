// Message construction of the failures that carry a detail.
#include "kw/zul/MessageException.h"

namespace kw::zul::exception {

namespace {

// Gives the constructor one expression for its initializer list, so message_ is complete before
// the body starts.
AnsiString PrefixedMessage(const char* prefix, const AnsiString& detail) {
    AnsiString message(prefix);
    message.append(detail);
    return message;
}

}  // namespace

// what() points into message_, so the pointer lasts no longer than that exception object. The
// location is still unset after construction; Throw adds it.
#define KW_ZUL_DEFINE_MESSAGE_EXCEPTION(Name, prefix)                                   \
    Name::Name(const AnsiString& detail) : message_(PrefixedMessage(prefix, detail)) {} \
    Name::~Name() = default;                                                            \
    const char* Name::what() const noexcept { return message_.c_str(); }                \
    const AnsiString& Name::GetMessage() const noexcept { return message_; }

// Nothing is inserted between the parts, so the prefix brings its own colon and space: "Out of
// range: " with "String offset out of range".
KW_ZUL_DEFINE_MESSAGE_EXCEPTION(OutOfRange2, "Out of range: ")
KW_ZUL_DEFINE_MESSAGE_EXCEPTION(BoundExceeded2, "A request was made that would exceed the bounds: ")
KW_ZUL_DEFINE_MESSAGE_EXCEPTION(InvalidArgument2, "Invalid argument(s): ")
KW_ZUL_DEFINE_MESSAGE_EXCEPTION(AccessDenied, "Access denied: ")

#undef KW_ZUL_DEFINE_MESSAGE_EXCEPTION

uint32_t AccessDenied::GetErrorCode() const noexcept { return 0x8ABC7019u; }

}  // namespace kw::zul::exception
