// The foundation library's exception family: the base class that carries the
// source location of a throw and an error code, the fixed-text failures, and
// the helper that throws an exception with its location set.
//
// The classes whose text is built at the throw site live in
// kw/zul/MessageException.h and kw/zul/osdep/OSException.h; they hold a
// string, and the string code itself throws through this header, so the
// fixed-text classes here depend on nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

namespace kw::zul::exception {

// Root of the family. A new exception has line 0 and a null file; a throw
// site that names its location sets both before throwing (see Throw). The
// file is a source unit's path without its leading directories, such as
// "kw/zul/StringBase", and must outlive the exception (a string literal).
// Copies keep the location and, in the subclasses, the message.
class Exception : public std::exception {
public:
    Exception() noexcept = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    // The text of the failure; valid for the exception's lifetime.
    const char* what() const noexcept override;
    // A failure code in the layout of a failing result (top bit set);
    // 0xFFFFFFFF for an unspecified failure.
    virtual uint32_t GetErrorCode() const noexcept;

    const char* GetFile() const noexcept { return file_; }
    int32_t GetLine() const noexcept { return line_; }
    void SetLocation(const char* file, int32_t line) noexcept {
        file_ = file;
        line_ = line;
    }

private:
    int32_t line_ = 0;
    const char* file_ = nullptr;
};

// Makes an E from args, sets its location to file and line, and throws it.
// Callers pass the unit name and line that identify the check, never
// __FILE__/__LINE__: the pair is part of what a caught failure reports.
template <class E, class... Args>
[[noreturn]] void Throw(const char* file, int32_t line, Args&&... args) {
    E e(std::forward<Args>(args)...);
    e.SetLocation(file, line);
    throw e;
}

// Declares a failure class with a fixed text and code. The definitions of
// what() and GetErrorCode() are in Exception.cpp, so each vtable is emitted
// once.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are class names
#define KW_ZUL_DECLARE_EXCEPTION(Name, Base)             \
    class Name : public Base {                           \
    public:                                              \
        Name() noexcept = default;                       \
        Name(const Name&) = default;                     \
        Name& operator=(const Name&) = default;          \
        ~Name() override;                                \
        const char* what() const noexcept override;      \
        uint32_t GetErrorCode() const noexcept override; \
    }
// NOLINTEND(bugprone-macro-parentheses)

KW_ZUL_DECLARE_EXCEPTION(OutOfRange, Exception);             // 0x8ABC7007
KW_ZUL_DECLARE_EXCEPTION(BoundExceeded, Exception);          // 0x8ABC7007
KW_ZUL_DECLARE_EXCEPTION(DeserializationError, Exception);   // 0x8ABC7014
KW_ZUL_DECLARE_EXCEPTION(BufferOverflow, Exception);         // 0x8ABC7017
KW_ZUL_DECLARE_EXCEPTION(BadGuidString, Exception);          // 0x8ABC7032
KW_ZUL_DECLARE_EXCEPTION(NotImplemented, Exception);         // 0x80004001
KW_ZUL_DECLARE_EXCEPTION(InvalidArgument, Exception);        // 0x8ABC700F
KW_ZUL_DECLARE_EXCEPTION(InvalidOperation, Exception);       // 0x8ABC700E
KW_ZUL_DECLARE_EXCEPTION(NonexistentException, Exception);   // 0x8ABC700A
KW_ZUL_DECLARE_EXCEPTION(ObjectAlreadyExists, Exception);    // 0x8ABC7009
KW_ZUL_DECLARE_EXCEPTION(FileReadFailed, Exception);         // 0x8ABC7012
KW_ZUL_DECLARE_EXCEPTION(FileWriteFailed, Exception);        // 0x8ABC7011
KW_ZUL_DECLARE_EXCEPTION(FileAlreadyExists, Exception);      // 0x8ABC701B
KW_ZUL_DECLARE_EXCEPTION(InvalidSequence, Exception);        // 0x8ABC7030
KW_ZUL_DECLARE_EXCEPTION(InvalidLocale, Exception);          // 0x8ABC7024
KW_ZUL_DECLARE_EXCEPTION(UnableToConvert, Exception);        // 0x8ABC7034
KW_ZUL_DECLARE_EXCEPTION(SharedMemoryCorrupted, Exception);  // 0x8ABC7035
KW_ZUL_DECLARE_EXCEPTION(InitializationFailure, Exception);  // 0x8ABC7010

#undef KW_ZUL_DECLARE_EXCEPTION

}  // namespace kw::zul::exception
