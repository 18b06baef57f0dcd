// The configuration-store object as the core reads it. The store owns these
// interfaces; the core relies only on the slots declared by name below, and
// the placeholders keep those slots at their positions in the table.
#pragma once

#include "Unknown.h"

struct IvxsSystem;

// Placeholder slots are never called by the core; their bodies only spare
// implementers (test doubles among them) from writing them out.
#define KW_STORE_SLOT(n) \
    virtual HRESULT StoreSlot##n() { return E_NOTIMPL; }

struct IvxsObject : public IUnknown {
    // Slot 3: the object's ID.
    virtual HRESULT GetID(GUID* id) = 0;
    // Slot 4: the first object linked to this one (with a reference), or null.
    virtual HRESULT GetFirstLink(IvxsObject** first) = 0;
    // clang-format off
    KW_STORE_SLOT(5);  KW_STORE_SLOT(6);  KW_STORE_SLOT(7);  KW_STORE_SLOT(8);  KW_STORE_SLOT(9);
    KW_STORE_SLOT(10); KW_STORE_SLOT(11); KW_STORE_SLOT(12); KW_STORE_SLOT(13); KW_STORE_SLOT(14);
    KW_STORE_SLOT(15); KW_STORE_SLOT(16); KW_STORE_SLOT(17); KW_STORE_SLOT(18); KW_STORE_SLOT(19);
    KW_STORE_SLOT(20); KW_STORE_SLOT(21); KW_STORE_SLOT(22); KW_STORE_SLOT(23); KW_STORE_SLOT(24);
    KW_STORE_SLOT(25); KW_STORE_SLOT(26); KW_STORE_SLOT(27); KW_STORE_SLOT(28); KW_STORE_SLOT(29);
    KW_STORE_SLOT(30); KW_STORE_SLOT(31); KW_STORE_SLOT(32); KW_STORE_SLOT(33); KW_STORE_SLOT(34);
    KW_STORE_SLOT(35); KW_STORE_SLOT(36); KW_STORE_SLOT(37); KW_STORE_SLOT(38); KW_STORE_SLOT(39);
    KW_STORE_SLOT(40); KW_STORE_SLOT(41);
    // clang-format on
    // Slot 42: the system the object belongs to (with a reference).
    virtual HRESULT GetSystem(IvxsSystem** system) = 0;
    KW_STORE_SLOT(43);
    // Slot 44: the object linked after this one in a walk begun with
    // GetFirstLink (with a reference); S_OK goes on, another success ends it.
    virtual HRESULT GetNextLink(IvxsObject** next) = 0;
};

struct IvxsSystem : public IUnknown {
    // Slot 3: the system's name, a wide string in task memory that the caller
    // frees with kwTaskMemFree.
    virtual HRESULT GetName(OLECHAR** name) = 0;
};

#undef KW_STORE_SLOT
