// The reference count of a test object of our own: it starts at 1 (the
// creator's reference) and the object deletes itself when the last one goes.
// Base is the interface the object implements; the object still answers
// QueryInterface itself.
#pragma once

#include <atomic>

#include "vxTypes.h"

namespace kwtest {

template <class Base>
class SelfDeletingObject : public Base {
public:
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        const ULONG left = --count_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    SelfDeletingObject() = default;
    virtual ~SelfDeletingObject() = default;

private:
    std::atomic<ULONG> count_{1};
};

}  // namespace kwtest
