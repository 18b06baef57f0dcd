// The core's change notifier: one list of IvxChangeNotify2 listeners, each
// called for every notice. Notices that name an item by its vxsID are turned
// into completed monikers first; an item-removed notice also lets the core
// forget the item.
#pragma once

#include "IvxChangeNotify.h"
#include "core/CvxOwnerLink.h"
#include "core/site/CvxListenerList.h"
#include "runtime/com/ComObject.h"

class CvxOrv;

class CvxOrvChangeNotify : public IvxChangeNotify2,
                           public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CvxOrvChangeNotify)
    KW_COM_INTERFACE_ENTRY2(IvxChangeNotify, IvxChangeNotify2)
    KW_COM_INTERFACE_ENTRY(IvxChangeNotify2)
    KW_END_COM_MAP()

    // The core that completes monikers and purges removed items; null
    // detaches it (the core does so in its final release). Without a core the
    // vxsID notices answer E_FAIL and reach nobody, and an item-removed
    // notice is passed on without a purge.
    void SetCore(CvxOrv* core) { core_.Attach(core); }

    // Appends listener with a reference; no check for duplicates. S_OK.
    HRESULT AddListener(IvxChangeNotify2* listener);
    // Takes out the first entry that is listener (the same pointer) and
    // releases it; S_OK also when there is none.
    HRESULT RemoveListener(IvxChangeNotify2* listener);

    // Relays: every listener in order, results ignored, S_OK. A listener's
    // exception ends the relay and passes on.
    HRESULT Notify3(uint32_t a) override;
    HRESULT Notify4(uint32_t a) override;
    // The leading word and the word after the ID in slot 6 are not used.
    HRESULT NotifyID5(uintptr_t owner, vxsID id) override;
    HRESULT NotifyIDRemoved(uintptr_t owner, vxsID id, uint32_t c) override;
    HRESULT NotifyID7(uintptr_t owner, vxsID id, uint32_t c, uint32_t d) override;
    HRESULT NotifyKWIM8(KWIM* item) override;
    HRESULT NotifyKWIMRemoved(KWIM* item) override;
    HRESULT NotifyKWIM10(KWIM* item, uint32_t c, uint32_t d) override;

private:
    // Completes a cleared moniker whose primary is id through the core and
    // hands it to pass (one of this object's own moniker slots, called
    // through the table); the completion's failure is returned.
    template <class Pass>
    HRESULT PassCompleted(vxsID id, Pass&& pass);

    CvxOwnerLink<CvxOrv> core_;
    CvxListenerList<IvxChangeNotify2> listeners_;
};
