// The recursive lock on a POSIX recursive mutex, with its owner and depth
// kept beside it.
#include "kw/zul/osdep/CriticalSection.h"

#include <pthread.h>

#include <atomic>

namespace kw::zul::osdep {

struct CriticalSection::Block {
    // Written only by the thread holding the mutex; read by any thread that
    // asks whether it is the owner, hence atomic. 0 when nobody owns it.
    std::atomic<pthread_t> owner{0};
    pthread_mutex_t mutex;
    int32_t depth = 0;  // guarded by mutex (read and written by the owner only)
};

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

void CriticalSection::Lock() {
    pthread_mutex_lock(&block_->mutex);
    block_->owner.store(pthread_self(), std::memory_order_relaxed);
    ++block_->depth;
}

bool CriticalSection::TryLock() {
    if (pthread_mutex_trylock(&block_->mutex) != 0) {
        return false;
    }
    block_->owner.store(pthread_self(), std::memory_order_relaxed);
    ++block_->depth;
    return true;
}

void CriticalSection::Unlock() {
    if (!IsOwnedByCurrentThread()) {
        return;
    }
    if (block_->depth > 0) {
        --block_->depth;
    }
    if (block_->depth == 0) {
        block_->owner.store(0, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&block_->mutex);
}

bool CriticalSection::IsOwnedByCurrentThread() const {
    return pthread_equal(block_->owner.load(std::memory_order_relaxed), pthread_self()) != 0;
}

}  // namespace kw::zul::osdep
