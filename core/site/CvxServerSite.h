// CvxServerSite, the provider site: the object that the core hands to every
// provider and that relays the providers' calls to the user-interface host
// objects the host has attached to the core.
//
// Locks (their order: see core/CvxOrv.h): the site's lock (lock_) is held
// for the whole of an attach or a detach, and the only outside code called
// under it is the sinks' QueryInterface; a relay takes no lock (the lists
// are a published snapshot, runtime/sync/CkwSnapshot.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "IvxServerSite.h"
#include "core/CvxOwnerLink.h"
#include "runtime/com/CkwCalleeLists.h"
#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwCS.h"

// What the site asks of the core that owns it. The core implements it and
// names itself with CvxServerSite::SetOwner; the site holds no reference on
// it.
class CvxServerSiteOwner {
public:
    // Completes k in place; the site passes record false and no item object.
    virtual HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) = 0;
    // Replaces k by the canonical moniker of the item it is an alias of; may
    // bind the item.
    virtual void GetCanonicalKWIM(KWIM* k) = 0;
    // Records anew the aliases of the item bound under k. The site asks it of
    // the process-wide core only, never of its owner.
    virtual void RefreshAliases(const KWIM* k) = 0;
    // Counts the site's calls into the owner, so that the owner can wait for
    // them to end once it has detached itself.
    virtual CvxOwnerGate& OwnerGate() = 0;

protected:
    ~CvxServerSiteOwner() = default;
};

// How a relay combines its sinks' answers (CvxServerSite.cpp).
struct CvxSiteRelayRule;

// The site. Created as CKWComObject<CvxServerSite>; the eight site
// interfaces are one table at the object's start.
//
// For each interface version the site keeps a list of sinks: list 1 holds
// the attached objects as given (each is used as its own IvxServerSite),
// lists 2 to 8 the IvxServerSite2..8 that an object answered when it was
// attached. Each method relays to the sinks of its own version's list, in
// order, under the method's rule. A relay takes the list as it is when the
// relay starts, with the sinks kept alive until it ends: a sink attached
// meanwhile is not called, one detached meanwhile may still be called once.
// No lock is held while a sink, the owner or the process-wide core is called.
// The site catches no exception: a sink's exception passes on to the caller.
class CvxServerSite : public IvxServerSite8, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CvxServerSite)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite2, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite3, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite4, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite5, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite6, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite7, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxServerSite8, IvxServerSite8)
    KW_COM_INTERFACE_ENTRY_FUNC_BLIND(0, AskSinksForInterface)
    KW_END_COM_MAP()

    CvxServerSite() = default;
    ~CvxServerSite();

    // Names the core whose completion and canonical monikers the by-ID and
    // moniker methods use; null detaches it. Calls into the owner that have
    // started run on after the detach: the owner waits for them on its gate
    // before it goes. Without an owner those methods answer E_FAIL and call
    // no sink.
    void SetOwner(CvxServerSiteOwner* owner) { owner_.Attach(owner); }

    // Attaches a user-interface host object: list 1 takes it as it is, and
    // each further list the version that it answers. E_FAIL for null, else
    // S_OK. Attaching an object twice makes it a sink twice.
    HRESULT RegisterSink(IUnknown* object);
    // Removes one entry of the object from each list that holds it, matched
    // by pointer or by IUnknown identity; list 1 also matches the object
    // itself when it refuses IvxServerSite. Always S_OK.
    HRESULT UnregisterSink(IUnknown* object);
    // Asks the list-1 sinks that answer IvxServiceProvider in turn until one
    // answers S_OK; the last answer, or E_FAIL when no sink was asked.
    HRESULT QuerySinksForService(REFGUID service, REFIID iid, void** out);

    // The interface methods, each under its own rule (CvxServerSite.cpp
    // gives them in slot order). The methods that take a vxsID complete it
    // into a moniker through the owner and call the version-2 method that
    // takes the moniker; the other methods that take a KWIM*, apart from
    // RefreshItemAliases, relay a copy that the owner has made canonical.
    // Either happens before the list is looked at.

    // IvxServerSite
    HRESULT SiteMethod3(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod4(GUID g1, GUID g2, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod5(vxsID id, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod6(GUID g, uintptr_t a) override;
    HRESULT SiteMethod7(GUID g, uintptr_t a) override;
    HRESULT SiteMethod8(GUID g, uintptr_t a) override;
    HRESULT SiteMethod9(uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT GetJobContext(uintptr_t* context) override;
    HRESULT SiteMethod11(uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod12(uintptr_t a) override;
    HRESULT SiteMethod13(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT SiteMethod14(vxsID id) override;
    HRESULT SiteMethod15(const vxsID* ids, uint32_t count) override;
    HRESULT SiteMethod16(uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod17(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) override;
    HRESULT SiteMethod18(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT SiteMethod19(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod20(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod21(uintptr_t a, uintptr_t b) override;
    // IvxServerSite2
    HRESULT SiteMethod22() override;
    HRESULT SiteMethod23(uintptr_t a) override;
    HRESULT SiteMethod24(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT SiteMethod25(vxsID id, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod26(vxsID id, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod27(uintptr_t a) override;
    HRESULT SiteMethod28(uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod29(uintptr_t a) override;
    HRESULT SiteMethod30() override;
    HRESULT SiteMethod31() override;
    HRESULT SiteMethod32() override;
    HRESULT SiteMethod33(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT SiteMethod34(KWIM* item, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod35(KWIM* item) override;
    HRESULT SiteMethod36(IEnumKWIM* items) override;
    HRESULT SiteMethod37(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod38(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod39(uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod40(KWIM* item, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod41(KWIM* item, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod42(KWIM* item, uintptr_t a) override;
    HRESULT SiteMethod43(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT SiteMethod44(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                         uintptr_t f) override;
    HRESULT SiteMethod45(uintptr_t a) override;
    HRESULT SiteMethod46(uintptr_t a) override;
    HRESULT RefreshItemAliases(KWIM* item) override;
    HRESULT SiteMethod48(uintptr_t a) override;
    HRESULT SiteMethod49(GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod50(GUID g, uintptr_t a) override;
    HRESULT SiteMethod51(GUID g, uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod52(uintptr_t a) override;
    // IvxServerSite3
    HRESULT SiteMethod53() override;
    HRESULT SetJobContext(uintptr_t context) override;
    // IvxServerSite4
    HRESULT SiteMethod55(uintptr_t a) override;
    HRESULT SiteMethod56(uintptr_t a) override;
    HRESULT SiteMethod57(uintptr_t a, GUID g, uintptr_t b) override;
    HRESULT SiteMethod58(uintptr_t a, GUID g, uintptr_t b) override;
    HRESULT SiteMethod59(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod60(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override;
    HRESULT SiteMethod61(uintptr_t a, GUID g, uintptr_t b) override;
    HRESULT SiteMethod62(uintptr_t a) override;
    HRESULT SiteMethod63(uintptr_t a) override;
    HRESULT SiteMethod64() override;
    // IvxServerSite5
    HRESULT SiteMethod65(uintptr_t a, uintptr_t b) override;
    HRESULT SiteMethod66(uintptr_t a, GUID g, uintptr_t b) override;
    // IvxServerSite6
    HRESULT SiteMethod67(uintptr_t a, uintptr_t b) override;
    // IvxServerSite7
    HRESULT SiteMethod68(uintptr_t a, uintptr_t b, uintptr_t c) override;
    // IvxServerSite8
    HRESULT CompleteJobOnUI(IvxAsyncJob* job) override;
    HRESULT SiteMethod70(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                         uintptr_t e) override;
    HRESULT SiteMethod71(uintptr_t a) override;

private:
    static constexpr size_t kVersions = 8;
    // List v - 1 holds the sinks of version v.
    using SinkLists = CkwCalleeLists<IUnknown, kVersions>;

    // The catch-all row of the map: the first list-1 sink that answers iid
    // with S_OK gives the answer.
    static HRESULT AskSinksForInterface(void* object, REFIID iid, void** out, uintptr_t offset);

    // Relays Method (a method of one version's interface) as rule says.
    template <auto Method, class... A>
    HRESULT Relay(const CvxSiteRelayRule& rule, A... args);
    // Relays a copy of item that the owner has made canonical.
    template <auto Method, class... A>
    HRESULT RelayCanonical(const CvxSiteRelayRule& rule, KWIM* item, A... args);
    // Completes a moniker whose primary is id and hands it to pass.
    template <class Pass>
    HRESULT PassResolved(vxsID id, Pass&& pass);

    // The lists of every version, version 1 first, as one published value:
    // attaching and detaching publish a new one, so a relay only holds it.
    // Written under lock_, read without a lock.
    mutable Tessel::CkwCS lock_;  // recursive: a sink's QueryInterface may attach or detach
    SinkLists::Cell lists_;
    CvxOwnerLink<CvxServerSiteOwner> owner_;
};
