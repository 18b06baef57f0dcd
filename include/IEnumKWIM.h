/* The moniker enumerator interface: lists of item monikers cross interfaces
 * as objects that the receiver pulls the monikers out of. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"

/* Slots 3 to 6. Next copies into the caller's records the way the moniker
 * copy does, freeing what they held, so out must point to n valid (at least
 * cleared) monikers; fetched may be null. How many come back and which result
 * says so differs between enumerators: callers loop until fetched is 0. */
/* clang-format off */
#define IEnumKWIM_METHODS(I)                                                                  \
    KW_METHOD(HRESULT, Next)(KW_THIS_(I) ULONG n, KWIM* out, ULONG* fetched) KW_PURE          \
    KW_METHOD(HRESULT, Skip)(KW_THIS_(I) ULONG n) KW_PURE                                     \
    KW_METHOD(HRESULT, Reset)(KW_THIS(I)) KW_PURE                                             \
    KW_METHOD(HRESULT, Clone)(KW_THIS_(I) IEnumKWIM** out) KW_PURE
/* clang-format on */
#define IEnumKWIM_VTBL(I) IUnknown_VTBL(I) IEnumKWIM_METHODS(I)

/* {827d9992-2923-4779-8f59-4282fe78d4f5} */
KW_DEFINE_IID(IEnumKWIM, 0x827d9992, 0x2923, 0x4779, 0x8f, 0x59, 0x42, 0x82, 0xfe, 0x78, 0xd4,
              0xf5);
KW_INTERFACE(IEnumKWIM, IUnknown);
