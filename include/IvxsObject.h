/* The configuration-store object as the core reads it. The store owns these
 * interfaces; the core relies only on the slots declared by name below, and
 * the placeholders keep those slots at their positions in the table. */
#pragma once

#include "Unknown.h"

KW_FORWARD_INTERFACE(IvxsObject);
KW_FORWARD_INTERFACE(IvxsSystem);

/* A placeholder slot is never called by the core. In C++ its body spares
 * implementers (test doubles among them) from writing it out. It stays
 * defined: every table that extends IvxsObject's expands it. */
#ifdef __cplusplus
#define KW_STORE_SLOT(I, n) \
    virtual HRESULT StoreSlot##n() { return E_NOTIMPL; }
#else
#define KW_STORE_SLOT(I, n) KW_METHOD(HRESULT, StoreSlot##n)(KW_THIS(I)) KW_PURE
#endif

/* GetID (3): the object's ID.
 * GetFirstLink (4): the first object linked to this one (with a reference),
 *   or null.
 * GetSystem (42): the system the object belongs to (with a reference).
 * GetNextLink (44): the object linked after this one in a walk begun with
 *   GetFirstLink (with a reference); S_OK goes on, another success ends it. */
/* clang-format off */
#define IvxsObject_METHODS(I)                                                                  \
    KW_METHOD(HRESULT, GetID)(KW_THIS_(I) GUID* id) KW_PURE                                    \
    KW_METHOD(HRESULT, GetFirstLink)(KW_THIS_(I) IvxsObject** first) KW_PURE                   \
    KW_STORE_SLOT(I, 5) KW_STORE_SLOT(I, 6) KW_STORE_SLOT(I, 7) KW_STORE_SLOT(I, 8)            \
    KW_STORE_SLOT(I, 9) KW_STORE_SLOT(I, 10) KW_STORE_SLOT(I, 11) KW_STORE_SLOT(I, 12)         \
    KW_STORE_SLOT(I, 13) KW_STORE_SLOT(I, 14) KW_STORE_SLOT(I, 15) KW_STORE_SLOT(I, 16)        \
    KW_STORE_SLOT(I, 17) KW_STORE_SLOT(I, 18) KW_STORE_SLOT(I, 19) KW_STORE_SLOT(I, 20)        \
    KW_STORE_SLOT(I, 21) KW_STORE_SLOT(I, 22) KW_STORE_SLOT(I, 23) KW_STORE_SLOT(I, 24)        \
    KW_STORE_SLOT(I, 25) KW_STORE_SLOT(I, 26) KW_STORE_SLOT(I, 27) KW_STORE_SLOT(I, 28)        \
    KW_STORE_SLOT(I, 29) KW_STORE_SLOT(I, 30) KW_STORE_SLOT(I, 31) KW_STORE_SLOT(I, 32)        \
    KW_STORE_SLOT(I, 33) KW_STORE_SLOT(I, 34) KW_STORE_SLOT(I, 35) KW_STORE_SLOT(I, 36)        \
    KW_STORE_SLOT(I, 37) KW_STORE_SLOT(I, 38) KW_STORE_SLOT(I, 39) KW_STORE_SLOT(I, 40)        \
    KW_STORE_SLOT(I, 41)                                                                       \
    KW_METHOD(HRESULT, GetSystem)(KW_THIS_(I) IvxsSystem** system) KW_PURE                     \
    KW_STORE_SLOT(I, 43)                                                                       \
    KW_METHOD(HRESULT, GetNextLink)(KW_THIS_(I) IvxsObject** next) KW_PURE
/* clang-format on */
#define IvxsObject_VTBL(I) IUnknown_VTBL(I) IvxsObject_METHODS(I)
KW_INTERFACE(IvxsObject, IUnknown);

/* GetName (3): the system's name, a null-terminated wide string in task
 * memory (vxTypes.h) that the caller frees with free(). */
/* clang-format off */
#define IvxsSystem_METHODS(I) KW_METHOD(HRESULT, GetName)(KW_THIS_(I) OLECHAR** name) KW_PURE
/* clang-format on */
#define IvxsSystem_VTBL(I) IUnknown_VTBL(I) IvxsSystem_METHODS(I)
KW_INTERFACE(IvxsSystem, IUnknown);
