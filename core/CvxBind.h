// CvxBind, the record that a bound item is handed out as: the outer object
// of the item's aggregation. The host receives its IUnknown; every other
// interface request goes to the inner object (the aggregate, or the primary
// provider's object when no aggregate is made), and references taken on the
// aggregate's interfaces count on this record. When the last reference goes,
// the record tells its core to drop the item's cache entries and lets the
// inner object go, and then the libraries of the providers that made its
// objects (which may outlive the core).
#pragma once

#include <array>
#include <vector>

#include "core/CvxOwnerLink.h"
#include "core/providers/CvxProviderModule.h"
#include "runtime/com/CKWMutex.h"
#include "runtime/com/ComObject.h"

class CvxOrv;
class CvxAggregateItemUI;
struct IvxProvider;

class CvxBind : public IUnknown, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CvxBind)
    KW_COM_INTERFACE_ENTRY(IUnknown)
    KW_COM_INTERFACE_ENTRY_FUNC_BLIND(0, AskInner)
    KW_END_COM_MAP()

    CvxBind() = default;
    virtual ~CvxBind() = default;

    virtual IUnknown* GetUnknown() { return this; }

    // The core whose caches hold this record; null detaches it (the core
    // does so in its final release), after which the record's end drops
    // nothing.
    void SetOwner(CvxOrv* core) { core_.Attach(core); }
    // inner gets a reference; aggregate (no reference, may be null) is the
    // aggregate contained in inner.
    void SetItem(IUnknown* inner, CvxAggregateItemUI* aggregate);
    // primary gets a reference; the provider is not kept.
    void SetPrimaryObject(IvxProvider* provider, IUnknown* primary);
    // Keeps a share in the library of a provider that made an object this
    // record keeps, until the record's end; null and a library already
    // kept are ignored. Called by the core under its item lock.
    void KeepLibrary(CvxModuleHold library);

    CvxAggregateItemUI* GetAggregate() const { return aggregate_; }
    // With a reference added; null when there is none.
    IUnknown* GetPrimaryObject() const { return CkwComAddRef(primary_); }

    // The inner object's IvxBindable::BindingComplete answer, or S_OK when it
    // has none.
    HRESULT NotifyBindingComplete();
    // The inner object's IvxBindable2::ReBindingComplete answer, or S_OK when
    // it has none.
    HRESULT NotifyReBindingComplete();

    // The end of the record, with its count held at 1: the core drops the
    // record's cache entries, then the primary and the inner object go, and
    // last the libraries their code lives in.
    void FinalRelease();

    // Adds a reference unless the record's last reference has gone and its
    // end is under way (waiting for the core's item lock to drop its cache
    // entries): the core's cache look-ups take their reference only this
    // way, and treat a record that refuses as not cached. Inline, as every
    // bind answered from the cache makes it.
    bool TryAddRef() {
        CKWComRefCountLockHolder hold;
        if (ending_ || refCount_ < 1) {
            return false;
        }
        ++refCount_;
        return true;
    }

    // The lookup of every interface but IUnknown: the inner object's answer,
    // its failure unchanged; E_NOINTERFACE without an inner object.
    HRESULT ForwardQueryInterface(REFIID iid, void** out);

private:
    friend class CKWComObject<CvxBind>;

    // The map's catch-all row; object is the record.
    static HRESULT AskInner(void* object, REFIID iid, void** out, uintptr_t offset);

    // All three are set while one thread binds, before the record is handed
    // out, and read-only afterwards until the final release.
    IUnknown* inner_ = nullptr;                // one reference
    CvxAggregateItemUI* aggregate_ = nullptr;  // no reference; lives in inner_
    IUnknown* primary_ = nullptr;              // one reference
    CvxOwnerLink<CvxOrv> core_;
    // The libraries kept: the first two in place (the primary's and, most
    // often, one secondary provider's), any further ones after them. Filled
    // while the core holds its item lock (a bind, a rebind); read by the
    // final release only.
    std::array<CvxModuleHold, 2> firstLibraries_;
    std::vector<CvxModuleHold> moreLibraries_;
    bool ending_ = false;  // guarded by the reference-count lock; set when the count reaches 0
};

// A request the inner object refuses comes back with the inner object's own
// failure (the shared lookup would turn a catch-all's failure into
// E_NOINTERFACE).
template <>
HRESULT CKWComObject<CvxBind>::QueryInterface(REFIID iid, void** out);

// The release that brings the count to 0 marks the record as ending under the
// reference-count lock, so that TryAddRef never revives it.
template <>
ULONG CKWComObject<CvxBind>::Release();
