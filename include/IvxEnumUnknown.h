/* IvxEnumUnknown: an enumerator of objects, each handed out with a reference. */
#pragma once

#include "Unknown.h"

/* Next (3): up to n objects into out[0..n-1], each with one reference for the
 *   caller; S_OK when n were given, S_FALSE when the end came first (and for
 *   n > 0 at the end). fetched may be null.
 * Clone (6): a new enumerator over the same elements, starting at the
 *   first. */
/* clang-format off */
#define IvxEnumUnknown_METHODS(I)                                                         \
    KW_METHOD(HRESULT, Next)(KW_THIS_(I) ULONG n, IUnknown** out, ULONG* fetched) KW_PURE \
    KW_METHOD(HRESULT, Skip)(KW_THIS_(I) ULONG n) KW_PURE                                 \
    KW_METHOD(HRESULT, Reset)(KW_THIS(I)) KW_PURE                                         \
    KW_METHOD(HRESULT, Clone)(KW_THIS_(I) IvxEnumUnknown** out) KW_PURE
/* clang-format on */
#define IvxEnumUnknown_VTBL(I) IUnknown_VTBL(I) IvxEnumUnknown_METHODS(I)

/* {8f4dea09-bedb-45cc-8ac1-6195432b8f63} */
KW_DEFINE_IID(IvxEnumUnknown, 0x8f4dea09, 0xbedb, 0x45cc, 0x8a, 0xc1, 0x61, 0x95, 0x43, 0x2b, 0x8f,
              0x63);
KW_INTERFACE(IvxEnumUnknown, IUnknown);
