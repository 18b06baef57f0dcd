/* IvxServiceProvider: lookup of a service by its GUID, answered by the core,
 * by the host's user-interface objects and by providers. */
#pragma once

#include "Unknown.h"

/* Slot 3: S_OK with *out set when some object offers the service; S_FALSE
 * otherwise. */
/* clang-format off */
#define IvxServiceProvider_METHODS(I) \
    KW_METHOD(HRESULT, QueryService)(KW_THIS_(I) REFGUID service, REFIID iid, void** out) KW_PURE
/* clang-format on */
#define IvxServiceProvider_VTBL(I) IUnknown_VTBL(I) IvxServiceProvider_METHODS(I)

/* {132c798c-c2a7-4845-bb55-ce3a764c141e} */
KW_DEFINE_IID(IvxServiceProvider, 0x132c798c, 0xc2a7, 0x4845, 0xbb, 0x55, 0xce, 0x3a, 0x76, 0x4c,
              0x14, 0x1e);
KW_INTERFACE(IvxServiceProvider, IUnknown);
