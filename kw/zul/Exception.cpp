// Texts and codes of the fixed-text failures of the exception family.
#include "kw/zul/Exception.h"

namespace kw::zul::exception {

// Being virtual and defined outside the class, this destructor ties the base's vtable to this
// source.
Exception::~Exception() = default;

const char* Exception::what() const noexcept { return "unspecified exception"; }

// A subclass without its own override reports this value; the message-carrying classes derived
// from OutOfRange, for example, inherit that class's code instead.
uint32_t Exception::GetErrorCode() const noexcept { return 0xFFFFFFFFu; }

// Supplies the bodies that the declaring macro in the header promises, so a new failure needs a
// line in both places. The text is a string literal, which means what() allocates nothing and its
// pointer stays valid even after the exception is gone.
#define KW_ZUL_DEFINE_EXCEPTION(Name, code, text)            \
    Name::~Name() = default;                                 \
    const char* Name::what() const noexcept { return text; } \
    uint32_t Name::GetErrorCode() const noexcept { return code; }

// OutOfRange and BoundExceeded share the code 0x8ABC7007, so a caller that keeps just the code
// cannot tell them apart; the type or the text can.
KW_ZUL_DEFINE_EXCEPTION(OutOfRange, 0x8ABC7007u, "Out of range")
KW_ZUL_DEFINE_EXCEPTION(BoundExceeded, 0x8ABC7007u,
                        "A request was made that would exceed the bounds")
KW_ZUL_DEFINE_EXCEPTION(DeserializationError, 0x8ABC7014u, "Failed to deserialize")
KW_ZUL_DEFINE_EXCEPTION(BufferOverflow, 0x8ABC7017u, "Buffer overflowed")
KW_ZUL_DEFINE_EXCEPTION(BadGuidString, 0x8ABC7032u, "Badly formatted Guid string.")
KW_ZUL_DEFINE_EXCEPTION(NotImplemented, 0x80004001u, "Not implemented")
KW_ZUL_DEFINE_EXCEPTION(InvalidArgument, 0x8ABC700Fu, "Invalid argument(s)")
KW_ZUL_DEFINE_EXCEPTION(InvalidOperation, 0x8ABC700Eu, "Invalid operation")
KW_ZUL_DEFINE_EXCEPTION(NonexistentException, 0x8ABC700Au, "The object does not exist")
KW_ZUL_DEFINE_EXCEPTION(ObjectAlreadyExists, 0x8ABC7009u, "Object already exists")
KW_ZUL_DEFINE_EXCEPTION(FileReadFailed, 0x8ABC7012u, "Read file operation failed")
KW_ZUL_DEFINE_EXCEPTION(FileWriteFailed, 0x8ABC7011u, "Write file operation failed")
KW_ZUL_DEFINE_EXCEPTION(FileAlreadyExists, 0x8ABC701Bu, "File already exists")
KW_ZUL_DEFINE_EXCEPTION(InvalidSequence, 0x8ABC7030u, "Invalid UTF8 encoding sequence")
KW_ZUL_DEFINE_EXCEPTION(InvalidLocale, 0x8ABC7024u, "Invalid locale")
KW_ZUL_DEFINE_EXCEPTION(UnableToConvert, 0x8ABC7034u, "Unable to convert.")
KW_ZUL_DEFINE_EXCEPTION(SharedMemoryCorrupted, 0x8ABC7035u,
                        "Corruptions were detected in shared memory.")
KW_ZUL_DEFINE_EXCEPTION(InitializationFailure, 0x8ABC7010u, "Initialization failed")

#undef KW_ZUL_DEFINE_EXCEPTION

}  // namespace kw::zul::exception
