// The aggregate item's children and parents: the members' moniker lists
// merged into one enumerator, children completed by the core (and dropped
// when it cannot complete them), parents replaced by the core's canonical
// monikers, kept once each and in moniker order.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "IEnumKWIM.h"
#include "IvxsObject.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/TracedCalls.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"
#include "runtime/com/TaskMemory.h"

namespace {

using ChildList = std::vector<CKWIM>;
using ParentSet = std::set<CKWIM>;

// Runs keep on every moniker that enumerator hands out, one at a time in one
// working record, until it answers anything but S_OK; then frees the record
// and releases the enumerator (also when keep throws).
template <class Keep>
void Drain(IEnumKWIM* enumerator, Keep&& keep) {
    if (enumerator == nullptr) {
        return;
    }
    CkwComPtr<IEnumKWIM> held;
    held.Attach(enumerator);
    CKWIM record;
    for (;;) {
        ULONG fetched = 0;
        if (held->Next(1, &record, &fetched) != S_OK) {
            break;
        }
        keep(record);
    }
}

// The enumerator over a result that it takes over; never null.
template <class Container>
IEnumKWIM* EnumeratorOver(std::unique_ptr<Container> result) {
    using Enumerator = CvxpEnumKWIMOnSTL<Container>;
    CKWComObject<Enumerator>* enumerator = CKWComObject<Enumerator>::CreateInstanceOrThrow();
    enumerator->InitOwning(result.release());
    return enumerator;
}

// Completes a child in place; a failure leaves it out.
HRESULT Resolve(CvxAggregateOwner* owner, KWIM* child, bool record, IUnknown* item) {
    return owner != nullptr ? owner->ResolveKWIM(child, record, item) : E_UNEXPECTED;
}

// The display children asked for before the children, with the array that
// holds them. Each object is offered to the core as the item of a cleared
// moniker; the core refuses a moniker without a type, so none becomes a
// child here, but every object is released and the array freed.
void AddDisplayChildren(CvxAggregateOwner* owner, CkwInterfaceArray<IvxsObject> objects,
                        ChildList* children) {
    for (IvxsObject* object : objects) {
        CKWIM record;
        if (SUCCEEDED(Resolve(owner, &record, true, object))) {
            children->push_back(record);
        }
    }
}

// The children: first what the display children give (the objects and
// their array), then, for each member that walk(each) hands to each as its
// enumerator, every child the owner completes, in member order with
// repeats kept.
template <class Walk>
IEnumKWIM* Children(CvxAggregateOwner* owner, CkwInterfaceArray<IvxsObject> objects, Walk&& walk) {
    auto children = std::make_unique<ChildList>();
    AddDisplayChildren(owner, std::move(objects), children.get());
    walk([&](IEnumKWIM* enumerator) {
        Drain(enumerator, [&](KWIM& child) {
            if (SUCCEEDED(Resolve(owner, &child, false, nullptr))) {
                children->push_back(child);
            }
        });
    });
    return EnumeratorOver(std::move(children));
}

}  // namespace

HRESULT CvxAggregateItemUI::GetChildren(IEnumKWIM** itemChildrenEnum) {
    if (itemChildrenEnum == nullptr) {
        return E_POINTER;
    }
    CkwInterfaceArray<IvxsObject> objects;
    GetDisplayChildrenAsObjects(objects.Out(), objects.Count());
    const auto members = Snapshot();
    *itemChildrenEnum = Children(Owner(), std::move(objects), [&](auto&& each) {
        for (IvxItemUI3* m : members->ItemUIs3()) {
            IEnumKWIM* enumerator = nullptr;
            Traced<vxTrace::GetChildren>(m, static_cast<IvxItemUI5*>(nullptr), &enumerator);
            each(enumerator);
        }
    });
    return S_OK;
}

// As GetChildren, through the members' asynchronous forms where they have
// them.
HRESULT CvxAggregateItemUI::GetAsyncChildren(IEnumKWIM** itemChildrenEnum) {
    if (itemChildrenEnum == nullptr) {
        return E_POINTER;
    }
    CkwInterfaceArray<IvxsObject> objects;
    GetAsyncDisplayChildrenAsObjects(objects.Out(), objects.Count());
    const auto members = Snapshot();
    *itemChildrenEnum = Children(Owner(), std::move(objects), [&](auto&& each) {
        for (const CvxAggregateMember& entry : members->Entries()) {
            if (entry.v3 != nullptr) {
                IEnumKWIM* enumerator = nullptr;
                Traced<vxTrace::GetAsyncChildren>(entry.v3, entry.v5, &enumerator);
                each(enumerator);
            }
        }
    });
    return S_OK;
}

// The core may bind a parent while it canonicalises it: no lock is held here.
HRESULT CvxAggregateItemUI::GetParents(IEnumKWIM** itemParentEnum) {
    if (itemParentEnum == nullptr) {
        return E_POINTER;
    }
    auto parents = std::make_unique<ParentSet>();
    const auto members = Snapshot();
    for (IvxItemUI3* m : members->ItemUIs3()) {
        IEnumKWIM* enumerator = nullptr;
        Traced<vxTrace::GetParents>(m, &enumerator);
        Drain(enumerator, [&](KWIM& parent) {
            if (CvxAggregateOwner* owner = Owner()) {
                owner->GetCanonicalKWIM(&parent);
            }
            parents->insert(CKWIM(parent));
        });
    }
    *itemParentEnum = EnumeratorOver(std::move(parents));
    return S_OK;
}
