// Thread identifiers: comparison, the calling thread's identifier and its
// text.
#pragma once

#include <pthread.h>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// A thread's identifier; 0 stands for no thread.
class ThreadId {
public:
    ThreadId() = default;
    explicit ThreadId(pthread_t id) : id_(id) {}

    pthread_t Get() const { return id_; }
    bool IsCurrentThread() const { return pthread_equal(id_, pthread_self()) != 0; }

    friend bool operator==(const ThreadId& a, const ThreadId& b) {
        return pthread_equal(a.id_, b.id_) != 0;
    }

private:
    pthread_t id_ = 0;
};

inline ThreadId GetCurrentThreadId() { return ThreadId(pthread_self()); }

// Writes id into out as an unsigned hexadecimal number with upper-case
// digits, no prefix and no leading zeros. All of the identifier's bits are
// written (64 on this platform).
void ThreadIdToString(String& out, ThreadId id);

}  // namespace kw::zul::osdep
