// The storage-event relay: the core's receiver of configuration-store events.
// It answers the store's two observer interfaces and passes each event on to
// its own observers (the core's change notifier first, then those the host
// adds through IvxOrv) as IvxChangeNotify calls; connection events go to the
// observers that answer IvxsConnectionObserver. Nothing in the core attaches
// it to a store; Connect and Disconnect are there for whoever does.
#pragma once

#include "IvxChangeNotify.h"
#include "IvxsStorageObserver.h"
#include "core/site/CvxListenerList.h"
#include "runtime/com/ComObject.h"

class CvxOrv;

class CvxStorageNotifyMgr : public IvxsStorageObserver,
                            public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
                            public IvxsConnectionObserver {
public:
    KW_BEGIN_COM_MAP(CvxStorageNotifyMgr)
    KW_COM_INTERFACE_ENTRY(IvxsStorageObserver)
    KW_COM_INTERFACE_ENTRY(IvxsConnectionObserver)
    KW_END_COM_MAP()

    CvxStorageNotifyMgr() = default;

    // The core passed to the observers before an object's ID; the core's
    // final release releases the relay, so the pointer outlives every event
    // the core itself can bring.
    void SetOwner(CvxOrv* owner) { owner_ = owner; }

    // Appends observer with a reference; no check for null or duplicates.
    HRESULT AddObserver(IvxChangeNotify* observer);
    // Takes out the first entry that is the same object (pointer or IUnknown
    // identity) and releases it; S_OK also when none matched.
    HRESULT RemoveObserver(IvxChangeNotify* observer);

    // Attaches the relay to source (its slot 10, under the lock) and keeps
    // the source when that succeeds; returns the source's answer.
    HRESULT Connect(IvxsStorageEventSource* source);
    // Detaches from the first source that is the same object (its slot 11,
    // under the lock) and lets it go; the source's answer, or S_OK when the
    // relay is not attached to it.
    HRESULT Disconnect(IvxsStorageEventSource* source);
    // Lets every source go: each is detached, in order, outside the lock.
    void DisconnectAll();

    // The events. Each answers S_OK whatever the observers answer; an
    // observer's exception passes on. Slots 6 and 8 ask the object for its ID
    // first and end silently when it cannot give one.
    HRESULT StorageObserverMethod3(uint32_t a) override;
    HRESULT StorageObserverMethod4(uint32_t a) override;
    HRESULT StorageObserverMethod5() override;
    HRESULT StorageObserverMethod6(uint32_t a, IvxsObject* object) override;
    HRESULT StorageObserverMethod7(uint32_t a, vxsID id, uint32_t c) override;
    HRESULT StorageObserverMethod8(uint32_t a, IvxsObject* object, uint32_t c, uint32_t d) override;
    HRESULT StorageObserverMethod9() override;
    HRESULT ConnectionObserverMethod3(uint32_t a) override;
    HRESULT ConnectionObserverMethod4(uint32_t a) override;

private:
    uintptr_t OwnerWord() const { return reinterpret_cast<uintptr_t>(owner_); }

    CvxListenerList<IvxChangeNotify> observers_;
    CvxListenerList<IvxsStorageEventSource> sources_;
    CvxOrv* owner_ = nullptr;  // no reference; set once after creation
};
