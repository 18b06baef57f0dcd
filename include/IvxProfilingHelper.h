/* IvxProfilingHelper: which provider module an object or an item comes from,
 * for profiling tools. */
#pragma once

#include "Unknown.h"

/* Slots 3 and 4. *path receives the module's file name as a length-prefixed
 * string. */
/* clang-format off */
#define IvxProfilingHelper_METHODS(I)                                                          \
    KW_METHOD(HRESULT, GetObjectModulePath)(KW_THIS_(I) IUnknown* object, OLECHAR** path)      \
        KW_PURE                                                                                \
    KW_METHOD(HRESULT, GetItemModulePath)(KW_THIS_(I) IUnknown* item, OLECHAR** path) KW_PURE
/* clang-format on */
#define IvxProfilingHelper_VTBL(I) IUnknown_VTBL(I) IvxProfilingHelper_METHODS(I)

/* {69f243c2-6658-4956-bcb6-f57add76c012} */
KW_DEFINE_IID(IvxProfilingHelper, 0x69f243c2, 0x6658, 0x4956, 0xbc, 0xb6, 0xf5, 0x7a, 0xdd, 0x76,
              0xc0, 0x12);
KW_INTERFACE(IvxProfilingHelper, IUnknown);
