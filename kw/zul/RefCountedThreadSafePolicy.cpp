// Release of the thread-safe reference-counted base.
#include "kw/zul/RefCountedThreadSafePolicy.h"

namespace kw::zul {

RefCountedThreadSafePolicy::~RefCountedThreadSafePolicy() = default;

int32_t RefCountedThreadSafePolicy::ReleaseReference() {
    const int32_t remaining = refCount_.Decrement();
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

}  // namespace kw::zul
