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
    observers_.RemoveFirst(
        [observer](IvxChangeNotify* entry) { return CvxIsSameObject(entry, observer); });
    return S_OK;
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
    sources_.TakeAll([self](IvxsStorageEventSource* source) { source->DetachObserver(self); });
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod3(uint32_t a) {
    observers_.ForEach([&](IvxChangeNotify* observer) { observer->Notify3(a); });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod4(uint32_t a) {
    observers_.ForEach([&](IvxChangeNotify* observer) { observer->Notify4(a); });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod5() { return S_OK; }

HRESULT CvxStorageNotifyMgr::StorageObserverMethod6(uint32_t, IvxsObject* object) {
    vxsID id;
    if (!IdOf(object, &id)) {
        return S_OK;
    }
    observers_.ForEach([&](IvxChangeNotify* observer) { observer->NotifyID5(OwnerWord(), id); });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod7(uint32_t, vxsID id, uint32_t c) {
    observers_.ForEach(
        [&](IvxChangeNotify* observer) { observer->NotifyIDRemoved(OwnerWord(), id, c); });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod8(uint32_t, IvxsObject* object, uint32_t c,
                                                    uint32_t d) {
    vxsID id;
    if (!IdOf(object, &id)) {
        return S_OK;
    }
    observers_.ForEach(
        [&](IvxChangeNotify* observer) { observer->NotifyID7(OwnerWord(), id, c, d); });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::StorageObserverMethod9() { return S_OK; }

HRESULT CvxStorageNotifyMgr::ConnectionObserverMethod3(uint32_t a) {
    observers_.ForEach([&](IvxChangeNotify* observer) {
        if (CkwComPtr<IvxsConnectionObserver> connection{observer}) {
            connection->ConnectionObserverMethod3(a);
        }
    });
    return S_OK;
}

HRESULT CvxStorageNotifyMgr::ConnectionObserverMethod4(uint32_t a) {
    observers_.ForEach([&](IvxChangeNotify* observer) {
        if (CkwComPtr<IvxsConnectionObserver> connection{observer}) {
            connection->ConnectionObserverMethod4(a);
        }
    });
    return S_OK;
}
