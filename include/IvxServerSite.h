/* IvxServerSite to IvxServerSite8: the site that the core hands to every
 * provider, through which providers reach the host's user-interface host
 * objects. Each version extends the one before with methods at the end, so
 * the eight are the leading parts of one table (slots 3 to 71) and one object
 * answers them all with the same pointer.
 *
 * The host attaches its user-interface host objects to the core (IvxOrvUI);
 * the site relays each method to the attached objects that answer the
 * method's version, so a host object implements these same interfaces to
 * receive the calls. Apart from the job methods (GetJobContext, SetJobContext,
 * CompleteJobOnUI) and RefreshItemAliases, the methods carry no meaning of the
 * core's own: what they mean is settled between the providers that call them
 * and the host objects that implement them.
 *
 * Argument words are pointer-sized (uintptr_t): any of them may carry a
 * pointer, and the site passes each one through unchanged. GUID and vxsID
 * arguments are 16-byte values passed by value; KWIM* arguments point to a
 * caller's moniker. The methods that take a vxsID complete it into a moniker
 * through the core and call the version-2 method that takes the moniker. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

/* Declared in full with the moniker enumerators and with the worker pool. */
KW_FORWARD_INTERFACE(IEnumKWIM);
KW_FORWARD_INTERFACE(IvxAsyncJob);

/* clang-format off */
/* Version 1, slots 3 to 21. */
#define IvxServerSite_METHODS(I)                                                                   \
    /*  3 */ KW_METHOD(HRESULT, SiteMethod3)(KW_THIS_(I) vxsID id, uintptr_t a, uintptr_t b,       \
                                             uintptr_t c) KW_PURE                                  \
    /*  4 */ KW_METHOD(HRESULT, SiteMethod4)(KW_THIS_(I) GUID g1, GUID g2, uintptr_t a,            \
                                             uintptr_t b) KW_PURE                                  \
    /*  5 */ KW_METHOD(HRESULT, SiteMethod5)(KW_THIS_(I) vxsID id, uintptr_t a,                    \
                                             uintptr_t b) KW_PURE                                  \
    /*  6 */ KW_METHOD(HRESULT, SiteMethod6)(KW_THIS_(I) GUID g, uintptr_t a) KW_PURE              \
    /*  7 */ KW_METHOD(HRESULT, SiteMethod7)(KW_THIS_(I) GUID g, uintptr_t a) KW_PURE              \
    /*  8 */ KW_METHOD(HRESULT, SiteMethod8)(KW_THIS_(I) GUID g, uintptr_t a) KW_PURE              \
    /*  9 */ KW_METHOD(HRESULT, SiteMethod9)(KW_THIS_(I) uintptr_t a, uintptr_t b,                 \
                                             uintptr_t c) KW_PURE                                  \
    /* *context (0 when the call comes) receives a value that travels with a job                   \
     * from the thread that submits it to the worker that runs it. */                              \
    /* 10 */ KW_METHOD(HRESULT, GetJobContext)(KW_THIS_(I) uintptr_t* context) KW_PURE             \
    /* 11 */ KW_METHOD(HRESULT, SiteMethod11)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE        \
    /* 12 */ KW_METHOD(HRESULT, SiteMethod12)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 13 */ KW_METHOD(HRESULT, SiteMethod13)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d) KW_PURE                                 \
    /* 14 */ KW_METHOD(HRESULT, SiteMethod14)(KW_THIS_(I) vxsID id) KW_PURE                        \
    /* 15 */ KW_METHOD(HRESULT, SiteMethod15)(KW_THIS_(I) const vxsID* ids,                        \
                                              uint32_t count) KW_PURE                              \
    /* 16 */ KW_METHOD(HRESULT, SiteMethod16)(KW_THIS_(I) uintptr_t a, uintptr_t b,                \
                                              uintptr_t c) KW_PURE                                 \
    /* 17 */ KW_METHOD(HRESULT, SiteMethod17)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d, uintptr_t e) KW_PURE                    \
    /* 18 */ KW_METHOD(HRESULT, SiteMethod18)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d) KW_PURE                                 \
    /* 19 */ KW_METHOD(HRESULT, SiteMethod19)(KW_THIS_(I) vxsID id, uintptr_t a, uintptr_t b,      \
                                              uintptr_t c) KW_PURE                                 \
    /* 20 */ KW_METHOD(HRESULT, SiteMethod20)(KW_THIS_(I) vxsID id, uintptr_t a, uintptr_t b,      \
                                              uintptr_t c) KW_PURE                                 \
    /* 21 */ KW_METHOD(HRESULT, SiteMethod21)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE
#define IvxServerSite_VTBL(I) IUnknown_VTBL(I) IvxServerSite_METHODS(I)

/* {e35ca790-db20-11d2-954b-006097b77fc1} */
KW_DEFINE_IID(IvxServerSite, 0xe35ca790, 0xdb20, 0x11d2, 0x95, 0x4b, 0x00, 0x60, 0x97, 0xb7, 0x7f,
              0xc1);
KW_INTERFACE(IvxServerSite, IUnknown);

/* Version 2, slots 22 to 52. */
#define IvxServerSite2_METHODS(I)                                                                  \
    /* 22 */ KW_METHOD(HRESULT, SiteMethod22)(KW_THIS(I)) KW_PURE                                  \
    /* 23 */ KW_METHOD(HRESULT, SiteMethod23)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 24 */ KW_METHOD(HRESULT, SiteMethod24)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d) KW_PURE                                 \
    /* 25 */ KW_METHOD(HRESULT, SiteMethod25)(KW_THIS_(I) vxsID id, uintptr_t a,                   \
                                              uintptr_t b) KW_PURE                                 \
    /* 26 */ KW_METHOD(HRESULT, SiteMethod26)(KW_THIS_(I) vxsID id, uintptr_t a,                   \
                                              uintptr_t b) KW_PURE                                 \
    /* 27 */ KW_METHOD(HRESULT, SiteMethod27)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 28 */ KW_METHOD(HRESULT, SiteMethod28)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE        \
    /* 29 */ KW_METHOD(HRESULT, SiteMethod29)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 30 */ KW_METHOD(HRESULT, SiteMethod30)(KW_THIS(I)) KW_PURE                                  \
    /* 31 */ KW_METHOD(HRESULT, SiteMethod31)(KW_THIS(I)) KW_PURE                                  \
    /* 32 */ KW_METHOD(HRESULT, SiteMethod32)(KW_THIS(I)) KW_PURE                                  \
    /* 33 */ KW_METHOD(HRESULT, SiteMethod33)(KW_THIS_(I) KWIM* item, uintptr_t a, uintptr_t b,    \
                                              uintptr_t c, uintptr_t d) KW_PURE                    \
    /* 34 */ KW_METHOD(HRESULT, SiteMethod34)(KW_THIS_(I) KWIM* item, uintptr_t a,                 \
                                              uintptr_t b) KW_PURE                                 \
    /* 35 */ KW_METHOD(HRESULT, SiteMethod35)(KW_THIS_(I) KWIM* item) KW_PURE                      \
    /* 36 */ KW_METHOD(HRESULT, SiteMethod36)(KW_THIS_(I) IEnumKWIM* items) KW_PURE                \
    /* 37 */ KW_METHOD(HRESULT, SiteMethod37)(KW_THIS_(I) KWIM* item, uintptr_t a, uintptr_t b,    \
                                              uintptr_t c) KW_PURE                                 \
    /* 38 */ KW_METHOD(HRESULT, SiteMethod38)(KW_THIS_(I) KWIM* item, uintptr_t a, uintptr_t b,    \
                                              uintptr_t c) KW_PURE                                 \
    /* 39 */ KW_METHOD(HRESULT, SiteMethod39)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE        \
    /* 40 */ KW_METHOD(HRESULT, SiteMethod40)(KW_THIS_(I) KWIM* item, uintptr_t a,                 \
                                              uintptr_t b) KW_PURE                                 \
    /* 41 */ KW_METHOD(HRESULT, SiteMethod41)(KW_THIS_(I) KWIM* item, uintptr_t a,                 \
                                              uintptr_t b) KW_PURE                                 \
    /* 42 */ KW_METHOD(HRESULT, SiteMethod42)(KW_THIS_(I) KWIM* item, uintptr_t a) KW_PURE         \
    /* 43 */ KW_METHOD(HRESULT, SiteMethod43)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d) KW_PURE                                 \
    /* 44 */ KW_METHOD(HRESULT, SiteMethod44)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,   \
                                              uintptr_t d, uintptr_t e, uintptr_t f) KW_PURE       \
    /* 45 */ KW_METHOD(HRESULT, SiteMethod45)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 46 */ KW_METHOD(HRESULT, SiteMethod46)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* Has the process-wide core, when there is one, record anew the aliases                       \
     * of the item it has bound under item. Always S_OK; no host object is called. */              \
    /* 47 */ KW_METHOD(HRESULT, RefreshItemAliases)(KW_THIS_(I) KWIM* item) KW_PURE                \
    /* 48 */ KW_METHOD(HRESULT, SiteMethod48)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 49 */ KW_METHOD(HRESULT, SiteMethod49)(KW_THIS_(I) GUID g, uintptr_t a, uintptr_t b,        \
                                              uintptr_t c) KW_PURE                                 \
    /* 50 */ KW_METHOD(HRESULT, SiteMethod50)(KW_THIS_(I) GUID g, uintptr_t a) KW_PURE             \
    /* 51 */ KW_METHOD(HRESULT, SiteMethod51)(KW_THIS_(I) GUID g, uintptr_t a,                     \
                                              uintptr_t b) KW_PURE                                 \
    /* 52 */ KW_METHOD(HRESULT, SiteMethod52)(KW_THIS_(I) uintptr_t a) KW_PURE
#define IvxServerSite2_VTBL(I) IvxServerSite_VTBL(I) IvxServerSite2_METHODS(I)

/* {32e90759-3a50-429a-b28d-669261bdda59} */
KW_DEFINE_IID(IvxServerSite2, 0x32e90759, 0x3a50, 0x429a, 0xb2, 0x8d, 0x66, 0x92, 0x61, 0xbd, 0xda,
              0x59);
KW_INTERFACE(IvxServerSite2, IvxServerSite);

/* Version 3, slots 53 to 54. */
#define IvxServerSite3_METHODS(I)                                                                  \
    /* 53 */ KW_METHOD(HRESULT, SiteMethod53)(KW_THIS(I)) KW_PURE                                  \
    /* On the worker: the job's context value before the job runs, 0 after it. */                  \
    /* 54 */ KW_METHOD(HRESULT, SetJobContext)(KW_THIS_(I) uintptr_t context) KW_PURE
#define IvxServerSite3_VTBL(I) IvxServerSite2_VTBL(I) IvxServerSite3_METHODS(I)

/* {f0201ae3-b75a-4e52-87b7-de6045755992} */
KW_DEFINE_IID(IvxServerSite3, 0xf0201ae3, 0xb75a, 0x4e52, 0x87, 0xb7, 0xde, 0x60, 0x45, 0x75, 0x59,
              0x92);
KW_INTERFACE(IvxServerSite3, IvxServerSite2);

/* Version 4, slots 55 to 64. */
#define IvxServerSite4_METHODS(I)                                                                  \
    /* 55 */ KW_METHOD(HRESULT, SiteMethod55)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 56 */ KW_METHOD(HRESULT, SiteMethod56)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 57 */ KW_METHOD(HRESULT, SiteMethod57)(KW_THIS_(I) uintptr_t a, GUID g,                     \
                                              uintptr_t b) KW_PURE                                 \
    /* 58 */ KW_METHOD(HRESULT, SiteMethod58)(KW_THIS_(I) uintptr_t a, GUID g,                     \
                                              uintptr_t b) KW_PURE                                 \
    /* 59 */ KW_METHOD(HRESULT, SiteMethod59)(KW_THIS_(I) KWIM* item, GUID g, uintptr_t a,         \
                                              uintptr_t b, uintptr_t c) KW_PURE                    \
    /* 60 */ KW_METHOD(HRESULT, SiteMethod60)(KW_THIS_(I) KWIM* item, GUID g, uintptr_t a,         \
                                              uintptr_t b, uintptr_t c) KW_PURE                    \
    /* 61 */ KW_METHOD(HRESULT, SiteMethod61)(KW_THIS_(I) uintptr_t a, GUID g,                     \
                                              uintptr_t b) KW_PURE                                 \
    /* 62 */ KW_METHOD(HRESULT, SiteMethod62)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 63 */ KW_METHOD(HRESULT, SiteMethod63)(KW_THIS_(I) uintptr_t a) KW_PURE                     \
    /* 64 */ KW_METHOD(HRESULT, SiteMethod64)(KW_THIS(I)) KW_PURE
#define IvxServerSite4_VTBL(I) IvxServerSite3_VTBL(I) IvxServerSite4_METHODS(I)

/* {ec070e2e-3305-457e-b4ec-b68d5263d5dc} */
KW_DEFINE_IID(IvxServerSite4, 0xec070e2e, 0x3305, 0x457e, 0xb4, 0xec, 0xb6, 0x8d, 0x52, 0x63, 0xd5,
              0xdc);
KW_INTERFACE(IvxServerSite4, IvxServerSite3);

/* Version 5, slots 65 to 66. */
#define IvxServerSite5_METHODS(I)                                                                  \
    /* 65 */ KW_METHOD(HRESULT, SiteMethod65)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE        \
    /* 66 */ KW_METHOD(HRESULT, SiteMethod66)(KW_THIS_(I) uintptr_t a, GUID g,                     \
                                              uintptr_t b) KW_PURE
#define IvxServerSite5_VTBL(I) IvxServerSite4_VTBL(I) IvxServerSite5_METHODS(I)

/* {601fd999-7e99-49a6-b45e-38818f218e6d} */
KW_DEFINE_IID(IvxServerSite5, 0x601fd999, 0x7e99, 0x49a6, 0xb4, 0x5e, 0x38, 0x81, 0x8f, 0x21, 0x8e,
              0x6d);
KW_INTERFACE(IvxServerSite5, IvxServerSite4);

/* Version 6, slot 67. */
#define IvxServerSite6_METHODS(I)                                                                  \
    /* 67 */ KW_METHOD(HRESULT, SiteMethod67)(KW_THIS_(I) uintptr_t a, uintptr_t b) KW_PURE
#define IvxServerSite6_VTBL(I) IvxServerSite5_VTBL(I) IvxServerSite6_METHODS(I)

/* {f805d25d-7af2-4b02-9a11-3f5ba5415297} */
KW_DEFINE_IID(IvxServerSite6, 0xf805d25d, 0x7af2, 0x4b02, 0x9a, 0x11, 0x3f, 0x5b, 0xa5, 0x41, 0x52,
              0x97);
KW_INTERFACE(IvxServerSite6, IvxServerSite5);

/* Version 7, slot 68. */
#define IvxServerSite7_METHODS(I)                                                                  \
    /* 68 */ KW_METHOD(HRESULT, SiteMethod68)(KW_THIS_(I) uintptr_t a, uintptr_t b,                \
                                              uintptr_t c) KW_PURE
#define IvxServerSite7_VTBL(I) IvxServerSite6_VTBL(I) IvxServerSite7_METHODS(I)

/* {92aeb3ed-79e7-4900-9dab-d2827265399c} */
KW_DEFINE_IID(IvxServerSite7, 0x92aeb3ed, 0x79e7, 0x4900, 0x9d, 0xab, 0xd2, 0x82, 0x72, 0x65, 0x39,
              0x9c);
KW_INTERFACE(IvxServerSite7, IvxServerSite6);

/* Version 8, slots 69 to 71. */
#define IvxServerSite8_METHODS(I)                                                                  \
    /* A job whose DoWorkNonUI succeeded and asked to be completed on the                          \
     * user-interface side. */                                                                     \
    /* 69 */ KW_METHOD(HRESULT, CompleteJobOnUI)(KW_THIS_(I) IvxAsyncJob* job) KW_PURE             \
    /* 70 */ KW_METHOD(HRESULT, SiteMethod70)(KW_THIS_(I) KWIM* item, uintptr_t a, uintptr_t b,    \
                                              uintptr_t c, uintptr_t d, uintptr_t e) KW_PURE       \
    /* 71 */ KW_METHOD(HRESULT, SiteMethod71)(KW_THIS_(I) uintptr_t a) KW_PURE
#define IvxServerSite8_VTBL(I) IvxServerSite7_VTBL(I) IvxServerSite8_METHODS(I)

/* {73c92af9-2622-4fe4-9825-e5fb57ef1ec3} */
KW_DEFINE_IID(IvxServerSite8, 0x73c92af9, 0x2622, 0x4fe4, 0x98, 0x25, 0xe5, 0xfb, 0x57, 0xef, 0x1e,
              0xc3);
KW_INTERFACE(IvxServerSite8, IvxServerSite7);
/* clang-format on */
