// Small real objects that the core's tests hand to the core in place of the
// host's, the configuration store's and the providers' own: listeners and
// observers that record what reaches them, store objects and event sources,
// and item objects that a bind record aggregates. Each counts its references
// so tests can check that the core gives back every one it took.
#pragma once

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "IvxBindable.h"
#include "IvxChangeNotify.h"
#include "IvxItemUI.h"
#include "IvxsObject.h"
#include "IvxsStorageObserver.h"
#include "core/moniker/CKWIM.h"
#include "kw/zul/Guid.h"
#include "runtime/com/ComObject.h"

namespace kwtest {

// One call that reached a test object: the method's name and its arguments
// as text, so that tables of expectations stay readable.
struct Call {
    std::string method;
    std::string args;
    bool operator==(const Call& other) const = default;
};

inline std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

inline std::string MonikerText(const KWIM* k) {
    std::string text = GuidText(k->primary) + "/" + GuidText(k->secondary);
    if (k->host != nullptr) {
        text += "@";
        for (const OLECHAR* c = k->host; *c != 0; ++c) {
            text += static_cast<char>(*c);
        }
    }
    return text;
}

inline GUID TestGuid(uint32_t n) { return GUID{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// A thread-safe record of calls.
class CallLog {
public:
    void Add(std::string method, std::string args = {}) {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back({std::move(method), std::move(args)});
    }
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }
    size_t Count(const std::string& method) const {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t n = 0;
        for (const Call& c : calls_) {
            n += c.method == method ? 1 : 0;
        }
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// A listener of the change notifier and observer of the storage-event
// relay. It answers IvxChangeNotify, IvxChangeNotify2 and, when connection is
// set, IvxsConnectionObserver; each notice is logged and answered with
// answer. onCall runs after the log entry of every notice (tests use it to
// act during a relay). It lives on the test's stack: its count starts at 0
// and nothing deletes it.
class RecordingListener final : public IvxChangeNotify2, public IvxsConnectionObserver {
public:
    explicit RecordingListener(bool connection = false) : connection_(connection) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IvxChangeNotify) ||
            IsEqualGUID(iid, IID_IvxChangeNotify2)) {
            *out = static_cast<IvxChangeNotify2*>(this);
        } else if (connection_ && IsEqualGUID(iid, IID_IvxsConnectionObserver)) {
            *out = static_cast<IvxsConnectionObserver*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    HRESULT Notify3(uint32_t a) override { return Record("Notify3", std::to_string(a)); }
    HRESULT Notify4(uint32_t a) override { return Record("Notify4", std::to_string(a)); }
    HRESULT NotifyID5(uintptr_t owner, vxsID id) override {
        return Record("NotifyID5", Word(owner) + " " + GuidText(id));
    }
    HRESULT NotifyIDRemoved(uintptr_t owner, vxsID id, uint32_t c) override {
        return Record("NotifyIDRemoved",
                      Word(owner) + " " + GuidText(id) + " " + std::to_string(c));
    }
    HRESULT NotifyID7(uintptr_t owner, vxsID id, uint32_t c, uint32_t d) override {
        return Record("NotifyID7", Word(owner) + " " + GuidText(id) + " " + std::to_string(c) +
                                       " " + std::to_string(d));
    }
    HRESULT NotifyKWIM8(KWIM* item) override { return Record("NotifyKWIM8", MonikerText(item)); }
    HRESULT NotifyKWIMRemoved(KWIM* item) override {
        return Record("NotifyKWIMRemoved", MonikerText(item));
    }
    HRESULT NotifyKWIM10(KWIM* item, uint32_t c, uint32_t d) override {
        return Record("NotifyKWIM10",
                      MonikerText(item) + " " + std::to_string(c) + " " + std::to_string(d));
    }
    HRESULT ConnectionObserverMethod3(uint32_t a) override {
        return Record("Connection3", std::to_string(a));
    }
    HRESULT ConnectionObserverMethod4(uint32_t a) override {
        return Record("Connection4", std::to_string(a));
    }

    static std::string Word(uintptr_t w) { return std::to_string(w); }

    CallLog log;
    std::atomic<int> refs{0};
    HRESULT answer = S_OK;
    std::function<void(const std::string& method)> onCall;

private:
    HRESULT Record(const char* method, std::string args) {
        log.Add(method, std::move(args));
        if (onCall) {
            onCall(method);
        }
        return answer;
    }

    const bool connection_;
};

// A configuration-store object whose slot 3 gives id, or fails with
// idAnswer.
class StoreObject : public IvxsObject {
public:
    explicit StoreObject(GUID id, HRESULT idAnswer = S_OK) : id_(id), idAnswer_(idAnswer) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetID(GUID* id) override {
        if (FAILED(idAnswer_)) {
            return idAnswer_;
        }
        *id = id_;
        return S_OK;
    }
    HRESULT GetFirstLink(IvxsObject** first) override {
        *first = nullptr;
        return S_FALSE;
    }
    HRESULT GetSystem(IvxsSystem** system) override {
        *system = nullptr;
        return E_FAIL;
    }
    HRESULT GetNextLink(IvxsObject** next) override {
        *next = nullptr;
        return S_FALSE;
    }

    std::atomic<int> refs{0};

private:
    GUID id_;
    HRESULT idAnswer_;
};

// A store that sends storage events: it logs attaching and detaching with
// the arguments it was given and answers attach / detach.
class EventSource : public IvxsStorageEventSource {
public:
    explicit EventSource(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT EventSourceSlot3() override { return Never(); }
    HRESULT EventSourceSlot4() override { return Never(); }
    HRESULT EventSourceSlot5() override { return Never(); }
    HRESULT EventSourceSlot6() override { return Never(); }
    HRESULT EventSourceSlot7() override { return Never(); }
    HRESULT EventSourceSlot8() override { return Never(); }
    HRESULT EventSourceSlot9() override { return Never(); }
    HRESULT AttachObserver(uint32_t flags, GUID filter, IvxsStorageObserver* observer) override {
        observerSeen = observer;
        log_->Add(name_ + ".Attach", std::to_string(flags) + " " + GuidText(filter));
        return attach;
    }
    HRESULT DetachObserver(IvxsStorageObserver* observer) override {
        observerSeen = observer;
        log_->Add(name_ + ".Detach");
        return detach;
    }

    std::atomic<int> refs{0};
    HRESULT attach = S_OK;
    HRESULT detach = S_OK;
    IvxsStorageObserver* observerSeen = nullptr;

private:
    HRESULT Never() {
        log_->Add(name_ + ".NeverCalledSlot");
        return E_NOTIMPL;
    }
    std::string name_;
    CallLog* log_;
};

// What an item object reports and what happened to it; it outlives the
// item so tests can look after the item has gone.
struct ItemState {
    CKWIM own;                        // what GetKWIM reports
    HRESULT removeAnswer = S_OK;      // NotifyRemoveItem's answer
    HRESULT bindingAnswer = S_OK;     // BindingComplete's answer
    HRESULT refusal = E_NOINTERFACE;  // its answer for IvxItemUI4, which it lacks
    bool answersItemUI3 = true;
    std::function<void()> onRemove;  // runs inside NotifyRemoveItem
    CallLog log;
    std::atomic<int> alive{0};
};

// Every IvxItemUI to IvxItemUI3 method answering E_NOTIMPL, so that a test
// item need only write the methods it uses.
class ItemUI3Defaults : public IvxItemUI3 {
public:
/* clang-format off */
#define KW_TEST_DEFAULT override { return E_NOTIMPL; }
/* clang-format on */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#undef KW_PURE
#define KW_PURE KW_TEST_DEFAULT
    /* clang-format off */
    IvxItemUI_METHODS(ItemUI3Defaults)
    IvxItemUI2_METHODS(ItemUI3Defaults)
    IvxItemUI3_METHODS(ItemUI3Defaults)
#undef KW_PURE
#define KW_PURE = 0;
#pragma GCC diagnostic pop
#undef KW_TEST_DEFAULT
    /* clang-format on */
};

// An item object as a provider or the aggregate makes it: a component object
// with a map, created inside a CKWComPolyObject whose controlling object is
// a bind record, so that every reference on it counts on the record.
class TestItem : public ItemUI3Defaults,
                 public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
                 public IvxBindable2 {
public:
    KW_BEGIN_COM_MAP(TestItem)
    KW_COM_INTERFACE_ENTRY2(IvxItemUI, IvxItemUI3)
    KW_COM_INTERFACE_ENTRY2(IvxItemUI2, IvxItemUI3)
    KW_COM_INTERFACE_ENTRY_FUNC(IID_IvxItemUI3, 0, AskItemUI3)
    KW_COM_INTERFACE_ENTRY2(IvxBindable, IvxBindable2)
    KW_COM_INTERFACE_ENTRY(IvxBindable2)
    KW_COM_INTERFACE_ENTRY_FUNC(IID_IvxItemUI4, 0, Refuse)
    KW_END_COM_MAP()

    ~TestItem() {
        if (state_ != nullptr) {
            --state_->alive;
            state_->log.Add("destroyed");
        }
    }
    void SetState(ItemState* state) {
        state_ = state;
        ++state_->alive;
    }

    HRESULT GetName(OLECHAR** name) override {
        *name = nullptr;
        state_->log.Add("GetName");
        return S_OK;
    }
    HRESULT GetKWIM(KWIM* kwim) override {
        vxCopyKWIM(kwim, &state_->own);
        return S_OK;
    }
    HRESULT NotifyRemoveItem() override {
        state_->log.Add("NotifyRemoveItem");
        if (state_->onRemove) {
            state_->onRemove();
        }
        return state_->removeAnswer;
    }
    HRESULT GetAliases(IEnumKWIM** aliases) override {
        *aliases = nullptr;
        return S_FALSE;
    }
    HRESULT GetBindingKWIM(KWIM* kwim) override { return GetKWIM(kwim); }
    HRESULT BindingComplete() override {
        state_->log.Add("BindingComplete");
        return state_->bindingAnswer;
    }
    HRESULT ReBindingComplete() override {
        state_->log.Add("ReBindingComplete");
        return S_OK;
    }

private:
    static HRESULT AskItemUI3(void* object, REFIID, void** out, uintptr_t) {
        auto* self = static_cast<TestItem*>(object);
        if (!self->state_->answersItemUI3) {
            return E_NOINTERFACE;
        }
        IvxItemUI3* ui = self;
        ui->AddRef();
        *out = ui;
        return S_OK;
    }
    static HRESULT Refuse(void* object, REFIID, void**, uintptr_t) {
        return static_cast<TestItem*>(object)->state_->refusal;
    }

    ItemState* state_ = nullptr;
};

}  // namespace kwtest
