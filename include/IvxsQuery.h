/* The configuration store's query machinery, as far as the core calls it: a
 * query object makes filter objects for an item class and runs them, and a
 * filter object collects attribute conditions. Both are implemented by the
 * store, outside the library; nothing in the library creates them. The slots
 * the core never calls are placeholders that keep the others in place. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "Unknown.h"

KW_FORWARD_INTERFACE(IvxsFilter);
KW_FORWARD_INTERFACE(IvxsQuery);

/* Slots 3, 4, 6, 7: one condition on attribute id each; a failure code
 * refuses it. Slot 5 (a real-valued condition) is never called. */
/* clang-format off */
#define IvxsFilter_METHODS(I)                                                             \
    KW_METHOD(HRESULT, AddIntCondition)(KW_THIS_(I) uint32_t id, int32_t value) KW_PURE   \
    KW_METHOD(HRESULT, AddUIntCondition)(KW_THIS_(I) uint32_t id, uint32_t value) KW_PURE \
    KW_METHOD(HRESULT, Reserved5)(KW_THIS(I)) KW_PURE                                     \
    KW_METHOD(HRESULT, AddStringCondition)(KW_THIS_(I) uint32_t id, const wchar_t* value) \
        KW_PURE                                                                           \
    KW_METHOD(HRESULT, AddGuidCondition)(KW_THIS_(I) uint32_t id, GUID value) KW_PURE
/* clang-format on */
#define IvxsFilter_VTBL(I) IUnknown_VTBL(I) IvxsFilter_METHODS(I)
KW_INTERFACE(IvxsFilter, IUnknown);

#define KW_QUERY_RESERVED(I, n) KW_METHOD(HRESULT, Reserved##n)(KW_THIS(I)) KW_PURE

/* Slot 7 makes a filter for the items of class cls (all: every item of it,
 * flags: 0); slot 30 runs a filter; slots 36 and 37 take the words of the
 * core's own pass-through slots. */
/* clang-format off */
#define IvxsQuery_METHODS(I)                                                                     \
    KW_QUERY_RESERVED(I, 3) KW_QUERY_RESERVED(I, 4) KW_QUERY_RESERVED(I, 5) KW_QUERY_RESERVED(I, 6)          \
    KW_METHOD(HRESULT, CreateFilter)(KW_THIS_(I) GUID cls, bool all, uint32_t flags,             \
                                     IUnknown** filter) KW_PURE                                  \
    KW_QUERY_RESERVED(I, 8) KW_QUERY_RESERVED(I, 9) KW_QUERY_RESERVED(I, 10) KW_QUERY_RESERVED(I, 11)        \
    KW_QUERY_RESERVED(I, 12) KW_QUERY_RESERVED(I, 13) KW_QUERY_RESERVED(I, 14) KW_QUERY_RESERVED(I, 15)      \
    KW_QUERY_RESERVED(I, 16) KW_QUERY_RESERVED(I, 17) KW_QUERY_RESERVED(I, 18) KW_QUERY_RESERVED(I, 19)      \
    KW_QUERY_RESERVED(I, 20) KW_QUERY_RESERVED(I, 21) KW_QUERY_RESERVED(I, 22) KW_QUERY_RESERVED(I, 23)      \
    KW_QUERY_RESERVED(I, 24) KW_QUERY_RESERVED(I, 25) KW_QUERY_RESERVED(I, 26) KW_QUERY_RESERVED(I, 27)      \
    KW_QUERY_RESERVED(I, 28) KW_QUERY_RESERVED(I, 29)                                                  \
    KW_METHOD(HRESULT, RunFilter)(KW_THIS_(I) IUnknown* filter, IUnknown** result) KW_PURE       \
    KW_QUERY_RESERVED(I, 31) KW_QUERY_RESERVED(I, 32) KW_QUERY_RESERVED(I, 33) KW_QUERY_RESERVED(I, 34)      \
    KW_QUERY_RESERVED(I, 35)                                                                        \
    KW_METHOD(HRESULT, Call36)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)   \
        KW_PURE                                                                                  \
    KW_METHOD(HRESULT, Call37)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)   \
        KW_PURE
/* clang-format on */
#define IvxsQuery_VTBL(I) IUnknown_VTBL(I) IvxsQuery_METHODS(I)
KW_INTERFACE(IvxsQuery, IUnknown);
