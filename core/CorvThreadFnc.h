// CorvThreadFnc, the core's work objects: the bind, batch-bind and rebind
// runs are built on the caller's stack and run there through Run; no thread
// is started for them.
#pragma once

#include "vxTypes.h"

class CorvThreadFnc {
public:
    virtual HRESULT Run() = 0;
    // The family's second operation; every work object leaves it empty.
    virtual void Idle() = 0;

protected:
    CorvThreadFnc() = default;
    ~CorvThreadFnc() = default;
    CorvThreadFnc(const CorvThreadFnc&) = delete;
    CorvThreadFnc& operator=(const CorvThreadFnc&) = delete;
};
