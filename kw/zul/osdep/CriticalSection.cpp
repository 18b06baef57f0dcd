// The recursive lock's set-up and its non-waiting attempt; Lock and Unlock
// are inline in the header.
#include "kw/zul/osdep/CriticalSection.h"

namespace kw::zul::osdep {

CriticalSection::CriticalSection() : block_(new Block) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&block_->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&block_->mutex);
    delete block_;
}

bool CriticalSection::TryLock() {
    const pthread_t self = pthread_self();
    if (!IsOwner(self)) {
        if (pthread_mutex_trylock(&block_->mutex) != 0) {
            return false;
        }
        block_->owner.store(self, std::memory_order_relaxed);
    }
    ++block_->depth;
    return true;
}

}  // namespace kw::zul::osdep
