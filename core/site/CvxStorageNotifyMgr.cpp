// The storage-event relay's operations and events.
#include "core/site/CvxStorageNotifyMgr.h"

#include "IvxsObject.h"

namespace {

// The store object's ID (its slot 3); false when it gives none.
bool IdOf(IvxsObject* object, vxsID* id) {
    *id = GUID_NULL;
    return object != nullptr && SUCCEEDED(object->GetID(id));
}

}  // namespace

HRESULT CvxStorageNotifyMgr::AddObserver(IvxChangeNotify* observer) {
    observers_.Add(observer);
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::RemoveObserver(IvxChangeNotify* observer) {
    observers_.TakeFirst(
        [observer](IvxChangeNotify* entry) { return CvxIsSameObject(entry, observer); });
    return S_OK;
}

CvxListenerList<IvxChangeNotify>::Snapshot CvxStorageNotifyMgr::SnapshotObservers() const {
    return observers_.Copy();
}

HRESULT CvxStorageNotifyMgr::Connect(IvxsStorageEventSource* source) {
    IvxsStorageObserver* self = this;
    return sources_.AddIf(source, [&] { return source->AttachObserver(0, GUID_NULL, self); });
}

HRESULT CvxStorageNotifyMgr::Disconnect(IvxsStorageEventSource* source) {
    IvxsStorageObserver* self = this;
    return sources_.RemoveFirstWith(
        [source](IvxsStorageEventSource* entry) { return CvxIsSameObject(entry, source); },
        [self](IvxsStorageEventSource* entry) { return entry->DetachObserver(self); });
}

void CvxStorageNotifyMgr::DisconnectAll() {
    IvxsStorageObserver* self = this;
    for (const auto& source : sources_.TakeAll()) {
        source->DetachObserver(self);
    }
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod3(uint32_t a) {
    for (const auto& observer : SnapshotObservers()) {
        observer->Notify3(a);
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod4(uint32_t a) {
    for (const auto& observer : SnapshotObservers()) {
        observer->Notify4(a);
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod5() { return S_OK; }

HRESULT CvxStorageNotifyMgr::StorageObserverMethod6(uint32_t, IvxsObject* object) {
    vxsID id;
    if (!IdOf(object, &id)) {
        return S_OK;
    }
    for (const auto& observer : SnapshotObservers()) {
        observer->NotifyID5(OwnerWord(), id);
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod7(uint32_t, vxsID id, uint32_t c) {
    for (const auto& observer : SnapshotObservers()) {
        observer->NotifyIDRemoved(OwnerWord(), id, c);
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod8(uint32_t, IvxsObject* object, uint32_t c,
                                                    uint32_t d) {
    vxsID id;
    if (!IdOf(object, &id)) {
        return S_OK;
    }
    for (const auto& observer : SnapshotObservers()) {
        observer->NotifyID7(OwnerWord(), id, c, d);
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod9() { return S_OK; }

HRESULT CvxStorageNotifyMgr::ConnectionObserverMethod3(uint32_t a) {
    for (const auto& observer : SnapshotObservers()) {
        if (CkwComPtr<IvxsConnectionObserver> connection{observer.Get()}) {
            connection->ConnectionObserverMethod3(a);
        }
    }
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::ConnectionObserverMethod4(uint32_t a) {
    for (const auto& observer : SnapshotObservers()) {
        if (CkwComPtr<IvxsConnectionObserver> connection{observer.Get()}) {
            connection->ConnectionObserverMethod4(a);
        }
    }
    return S_OK;
}
