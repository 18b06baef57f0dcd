// IUnknown, the root of every interface of the core, and the way an interface
// type is tied to its identifier (IID_X constants and KW_IIDOF(X)).
#pragma once

#include "vxTypes.h"

// Every interface is an abstract class of pure virtual methods, declared in
// exactly the slot order that callers compiled against a table of function
// pointers expect. Interfaces declare no virtual destructor: it would take
// slots of its own and shift every method after it.

// Maps an interface type to its identifier; specialised by KW_DEFINE_IID.
template <class I>
struct KWInterfaceId;

// Declares the interface type I, defines the constant IID_I and ties it to I,
// so that templates find the identifier as KW_IIDOF(I). Use it at global
// scope (it specialises KWInterfaceId).
#define KW_DEFINE_IID(I, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)               \
    struct I;                                                                     \
    inline constexpr IID IID_##I = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
    template <>                                                                   \
    struct KWInterfaceId<I> {                                                     \
        static constexpr const IID& value = IID_##I;                              \
    }

#define KW_IIDOF(I) (KWInterfaceId<I>::value)

// {00000000-0000-0000-C000-000000000046}
KW_DEFINE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    // Slot 0. Null out gives E_POINTER; otherwise *out is cleared first and
    // receives the interface with one reference added, or stays null with
    // E_NOINTERFACE (or the object's own failure).
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // Slot 1: the new reference count.
    virtual ULONG AddRef() = 0;
    // Slot 2: the new reference count; the object is gone when it reaches 0.
    virtual ULONG Release() = 0;
};
