// Task memory and length-prefixed strings on the library allocator, which is
// the process heap: strings made here and by kw::zul::osdep::AllocString are
// the same blocks and may be freed by either side.
#include "runtime/com/TaskMemory.h"

#include <cassert>

#include "kw/zul/Exception.h"
#include "kw/zul/Guid.h"
#include "kw/zul/osdep/AllocString.h"
#include "kw/zul/osdep/Memory.h"

void* kwTaskMemAlloc(uint32_t size) noexcept { return kw::zul::osdep::AllocateNoThrow(size); }

void* kwTaskMemRealloc(void* p, uint32_t size) noexcept {
    return kw::zul::osdep::Reallocate(p, size);
}

void kwTaskMemFree(void* p) noexcept { kw::zul::osdep::Free(p); }

// The allocator's string checks the block size (4 * (length + 2)) against the
// 32-bit size type before allocating, so a huge text gives null instead of a
// short block.
OLECHAR* kwAllocString(const wchar_t* text) noexcept { return kw::zul::osdep::AllocString(text); }

void kwFreeString(OLECHAR** pp) noexcept {
    if (pp != nullptr) {
        kw::zul::osdep::FreeString(*pp);
    }
}

CkwOleString::CkwOleString(const CkwOleString& other) noexcept : str_(kwAllocString(other.str_)) {}

CkwOleString::CkwOleString(OLECHAR* p, bool attach) noexcept
    : str_(attach ? p : kwAllocString(p)) {}

CkwOleString::CkwOleString(const char* text)
    : str_(text == nullptr ? nullptr : kwAllocString(kw::zul::String(text).c_str())) {}

CkwOleString::CkwOleString(const kw::zul::String& text) noexcept
    : str_(kwAllocString(text.c_str())) {}

CkwOleString& CkwOleString::operator=(const CkwOleString& other) noexcept {
    Replace(kwAllocString(other.str_));
    return *this;
}

CkwOleString& CkwOleString::operator=(const kw::zul::String& text) noexcept {
    Replace(kwAllocString(text.c_str()));
    return *this;
}

CkwOleString& CkwOleString::operator=(const char* text) {
    if (text != nullptr) {
        Replace(kwAllocString(kw::zul::String(text).c_str()));
    }
    return *this;
}

void CkwOleString::Empty() noexcept { Replace(nullptr); }

kw::zul::String CkwOleString::ToString() const { return kw::zul::String(str_); }

kw::zul::AnsiString CkwOleString::ToAnsiString() const { return kw::zul::AnsiString(ToString()); }

OLECHAR** CkwOleString::operator&() noexcept {
    assert(str_ == nullptr && "the held string would leak");
    return &str_;
}

void CkwOleString::Replace(OLECHAR* copy) noexcept {
    OLECHAR* old = str_;
    str_ = copy;
    kwFreeString(&old);
}

uint32_t vxStringToGUID(const wchar_t* text, GUID* out) {
    if (text != nullptr) {
        try {
            *out = kw::zul::Guid(kw::zul::String(text));
            return 0;
        } catch (const kw::zul::exception::BadGuidString&) {
        }
    }
    *out = GUID_NULL;
    return 1;
}
