/* The configuration store's root interface, as far as the core names it: a
 * private core hands out its host object's answer for this identifier, and
 * its module manager reads the provider registrations from it. The host
 * object given to vxGetOrv2 must answer this identifier for the core to have
 * any provider; the process-wide core has no store and reads the provider
 * cache file instead.
 *
 * The store lies outside the system. The core relies on slot 3 (component
 * enumeration) and slot 11 (one registration by provider GUID); the
 * registration record's layout, the enumerator interface and the slots in
 * between are this header's own choice, and a store answers the Reserved
 * slots with E_NOTIMPL. */
#pragma once

#include "Unknown.h"

/* Component kinds of provider registrations. The core enumerates kind 6,
 * then kind 7, and loads both alike; a provider registered under both is
 * loaded once (the second registration finds it current). */
#define vxsUIProviderComponent 6u
#define vxsUIProviderComponent2 7u

/* One registration. The receiver frees path and name (length-prefixed
 * strings in task memory; either may be null). */
typedef struct vxsComponentRecord {
    GUID id;       /* the provider's GUID */
    uint32_t kind; /* vxsUIProviderComponent or vxsUIProviderComponent2 */
    OLECHAR* path; /* the module file's absolute path; null for none */
    OLECHAR* name; /* a display name; null for none */
} vxsComponentRecord;

/* Slot 3: up to n records from the cursor into records[0..n-1]; *fetched
 * (when given) receives how many. S_OK when n came, else S_FALSE.
 * Slot 4: passes n records; S_FALSE when the end came first.
 * Slot 5: back to the first record.
 * Slot 6: an enumerator over the same records at the same cursor. */
KW_FORWARD_INTERFACE(IvxsEnumComponents);
/* clang-format off */
#define IvxsEnumComponents_METHODS(I)                                                 \
    KW_METHOD(HRESULT, Next)(KW_THIS_(I) ULONG n, vxsComponentRecord * records,        \
                             ULONG * fetched) KW_PURE                                  \
    KW_METHOD(HRESULT, Skip)(KW_THIS_(I) ULONG n) KW_PURE                              \
    KW_METHOD(HRESULT, Reset)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Clone)(KW_THIS_(I) IvxsEnumComponents * *out) KW_PURE
/* clang-format on */
#define IvxsEnumComponents_VTBL(I) IUnknown_VTBL(I) IvxsEnumComponents_METHODS(I)

/* {4c1d7b2e-6a55-4f0e-9d3b-2f8e1a6c9b70} */
KW_DEFINE_IID(IvxsEnumComponents, 0x4c1d7b2e, 0x6a55, 0x4f0e, 0x9d, 0x3b, 0x2f, 0x8e, 0x1a, 0x6c,
              0x9b, 0x70);
KW_INTERFACE(IvxsEnumComponents, IUnknown);

/* Slot 3: the registrations of one component kind, with one reference; a
 * failure code when the store has none of that kind.
 * Slot 11: the registration of one provider GUID into *record (the caller
 * frees its strings); a failure code when there is none. */
/* clang-format off */
#define IvxsConfiguration_METHODS(I)                                                      \
    KW_METHOD(HRESULT, EnumComponents)(KW_THIS_(I) uint32_t kind,                          \
                                       IvxsEnumComponents * *out) KW_PURE                  \
    KW_METHOD(HRESULT, Reserved4)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved5)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved6)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved7)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved8)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved9)(KW_THIS(I)) KW_PURE                                      \
    KW_METHOD(HRESULT, Reserved10)(KW_THIS(I)) KW_PURE                                     \
    KW_METHOD(HRESULT, GetComponent)(KW_THIS_(I) GUID id, vxsComponentRecord * record) KW_PURE
/* clang-format on */
#define IvxsConfiguration_VTBL(I) IUnknown_VTBL(I) IvxsConfiguration_METHODS(I)

/* {fcdfd763-1181-11d4-aa1e-005004d131ee} */
KW_DEFINE_IID(IvxsConfiguration, 0xfcdfd763, 0x1181, 0x11d4, 0xaa, 0x1e, 0x00, 0x50, 0x04, 0xd1,
              0x31, 0xee);
KW_INTERFACE(IvxsConfiguration, IUnknown);
