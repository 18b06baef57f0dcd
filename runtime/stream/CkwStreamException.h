// The stream classes' own exceptions: CkwStreamException for a failed write
// or a malformed stream, CkwEndOfStreamException when a read meets the end of
// the data.
#pragma once

#include "kw/zul/StringBase.h"

// A family of its own, not derived from std::exception or from the
// foundation's exceptions: catch it by name (or with catch (...)). Every
// exception that the stream classes throw carries an empty message.
class CkwStreamException {
public:
    CkwStreamException() = default;
    explicit CkwStreamException(const kw::zul::String& message);
    CkwStreamException(const CkwStreamException&) = default;
    CkwStreamException& operator=(const CkwStreamException&) = default;
    virtual ~CkwStreamException();

    // The message as a wide text; valid for the exception's lifetime.
    virtual const wchar_t* what() const;

private:
    kw::zul::String message_;
};

class CkwEndOfStreamException : public CkwStreamException {
public:
    CkwEndOfStreamException() = default;
    ~CkwEndOfStreamException() override;
};
