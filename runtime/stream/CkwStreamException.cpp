// The stream exceptions' out-of-line members, so each vtable is emitted once.
#include "runtime/stream/CkwStreamException.h"

CkwStreamException::CkwStreamException(const kw::zul::String& message) : message_(message) {}

CkwStreamException::~CkwStreamException() = default;

const wchar_t* CkwStreamException::what() const { return message_.c_str(); }

CkwEndOfStreamException::~CkwEndOfStreamException() = default;
