// The reference-counted base whose count may be changed from any thread.
#pragma once

#include <cstdint>

#include "kw/zul/DLLAlloced.h"
#include "kw/zul/osdep/ThreadSafeInteger.h"

namespace kw::zul {

// The count starts at 0, so a new object reaches 1 with its first holder.
// A holder takes a reference with AddReference and lets it go with
// ReleaseReference; the release that brings the count to 0, and only that
// one, deletes the object. Objects must be created with new.
class RefCountedThreadSafePolicy : public DLLAlloced {
public:
    RefCountedThreadSafePolicy() = default;
    RefCountedThreadSafePolicy(const RefCountedThreadSafePolicy&) = delete;
    RefCountedThreadSafePolicy& operator=(const RefCountedThreadSafePolicy&) = delete;
    virtual ~RefCountedThreadSafePolicy();

    // Both return the count after the change.
    int32_t AddReference() { return refCount_.Increment(); }
    int32_t ReleaseReference();

    int32_t GetReferenceCount() const { return refCount_.Get(); }

private:
    osdep::ThreadSafeInteger refCount_{0};
};

}  // namespace kw::zul
