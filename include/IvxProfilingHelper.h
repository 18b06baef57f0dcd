// IvxProfilingHelper: which provider module an object or an item comes from,
// for profiling tools.
#pragma once

#include "Unknown.h"

// {69f243c2-6658-4956-bcb6-f57add76c012}
KW_DEFINE_IID(IvxProfilingHelper, 0x69f243c2, 0x6658, 0x4956, 0xbc, 0xb6, 0xf5, 0x7a, 0xdd, 0x76,
              0xc0, 0x12);

struct IvxProfilingHelper : public IUnknown {
    // *path receives the module's file name as a length-prefixed string.
    virtual HRESULT GetObjectModulePath(IUnknown* object, OLECHAR** path) = 0;  // 3
    virtual HRESULT GetItemModulePath(IUnknown* item, OLECHAR** path) = 0;      // 4
};
