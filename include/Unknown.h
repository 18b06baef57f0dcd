/* IUnknown, the root of every interface of the core, and the one-list form in
 * which every interface is declared so that it can be used from C and C++.
 *
 * An interface IX is written once, as a list of its own methods in slot order:
 *
 *     #define IX_METHODS(I) \
 *         KW_METHOD(HRESULT, Frob)(KW_THIS_(I) uint32_t n) KW_PURE  // slot 3
 *     #define IX_VTBL(I) IUnknown_VTBL(I) IX_METHODS(I)
 *     KW_DEFINE_IID(IX, 0x..., ...);
 *     KW_INTERFACE(IX, IUnknown);
 *
 * In C++, IX is an abstract class of pure virtuals derived from its base, as
 * callers compiled against a table of function pointers expect. Interfaces
 * declare no virtual destructor: it would take slots of its own and shift
 * every method after it. In C, IX is a struct whose only member lpVtbl points
 * to an IXVtbl of function pointers, every slot from IUnknown's three on, each
 * taking the interface pointer first: p->lpVtbl->Release(p). IX_VTBL names
 * the whole table (the base's, then IX's own methods); both forms come from
 * the same lists, so they cannot drift apart.
 *
 * Identifiers: IID_IX is a constant defined in the header (a static const in
 * C, so the library exports nothing for it); C++ templates also find it as
 * KW_IIDOF(IX). Use KW_DEFINE_IID at global scope, before KW_INTERFACE. */
#pragma once

#include "vxTypes.h"

#ifdef __cplusplus

#define KW_METHOD(ret, name) virtual ret name
#define KW_PURE = 0;
#define KW_THIS(I)
#define KW_THIS_(I)

/* Names an interface that another header declares in full. */
#define KW_FORWARD_INTERFACE(I) struct I

/* Maps an interface type to its identifier; specialised by KW_DEFINE_IID. */
template <class I>
struct KWInterfaceId;

#define KW_DEFINE_IID(I, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)               \
    struct I;                                                                     \
    inline constexpr IID IID_##I = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
    template <>                                                                   \
    struct KWInterfaceId<I> {                                                     \
        static constexpr const IID& value = IID_##I;                              \
    }

#define KW_IIDOF(I) (KWInterfaceId<I>::value)

#define KW_ROOT_INTERFACE(I) \
    struct I {               \
        I##_METHODS(I)       \
    }
#define KW_INTERFACE(I, Base) \
    struct I : public Base {  \
        I##_METHODS(I)        \
    }

#else /* C */

#define KW_METHOD(ret, name) ret(*name)
#define KW_PURE ;
#define KW_THIS(I) I* This
#define KW_THIS_(I) I *This,

#define KW_FORWARD_INTERFACE(I) typedef struct I I

#define KW_DEFINE_IID(I, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    typedef struct I I;                                             \
    static const IID IID_##I = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

#define KW_ROOT_INTERFACE(I) KW_INTERFACE(I, ~)
#define KW_INTERFACE(I, Base)         \
    typedef struct I##Vtbl {          \
        I##_VTBL(I)                   \
    } I##Vtbl;                        \
    struct I {                        \
        const struct I##Vtbl* lpVtbl; \
    }

#endif

/* Slot 0. Null out gives E_POINTER; otherwise *out is cleared first and
 * receives the interface with one reference added, or stays null with
 * E_NOINTERFACE (or the object's own failure).
 * Slot 1: the new reference count.
 * Slot 2: the new reference count; the object is gone when it reaches 0. */
/* clang-format off */
#define IUnknown_METHODS(I)                                                       \
    KW_METHOD(HRESULT, QueryInterface)(KW_THIS_(I) REFIID iid, void** out) KW_PURE \
    KW_METHOD(ULONG, AddRef)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(ULONG, Release)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IUnknown_VTBL(I) IUnknown_METHODS(I)

/* {00000000-0000-0000-C000-000000000046} */
KW_DEFINE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
KW_ROOT_INTERFACE(IUnknown);
