// What an aggregate item needs of the core that made it: moniker completion,
// canonical monikers, the target system, and the module texts that name a
// member in trace records. The core implements it; the aggregate keeps a
// plain pointer (no reference), which the core clears in its final release
// for the items that outlive it.
#pragma once

#include "KWIM.h"
#include "Unknown.h"
#include "kw/zul/StringBase.h"

class CvxAggregateOwner {
public:
    // The core's own IUnknown, which timing scopes name as their owner.
    virtual IUnknown* GetOwnerUnknown() = 0;

    // Completes k in place; record keeps the completion, item is the object
    // the moniker names, when known.
    virtual HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) = 0;

    // Replaces k by the canonical moniker of the item it is an alias of; may
    // bind that item.
    virtual void GetCanonicalKWIM(KWIM* k) = 0;

    // Empty text empties the target system; other text must begin with a
    // dotted IPv4 address.
    virtual HRESULT SetTargetSystem(const kw::zul::String& text) = 0;

    // *path receives a length-prefixed module file name.
    virtual HRESULT GetObjectModulePath(IUnknown* object, OLECHAR** path) = 0;
    virtual HRESULT GetItemModulePath(IUnknown* item, OLECHAR** path) = 0;

protected:
    ~CvxAggregateOwner() = default;
};
