// The recursive lock's set-up and its non-waiting attempt; Lock and Unlock
// are inline in the header.
#include "kw/zul/osdep/CriticalSection.h"

namespace kw::zul::osdep {

CriticalSection::CriticalSection() : block_(new Block) {}

CriticalSection::~CriticalSection() { delete block_; }

bool CriticalSection::TryLock() {
    const pthread_t self = CurrentThread();
    if (!IsOwner(self)) {
        if (!block_->lock.TryLock()) {
            return false;
        }
        block_->owner.store(self, std::memory_order_relaxed);
    }
    ++block_->depth;
    return true;
}

}  // namespace kw::zul::osdep
