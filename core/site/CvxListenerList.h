// The referenced interface lists of the core's relays: the change notifier's
// listeners and the storage-event relay's observers and sources. The list is
// a published snapshot (runtime/sync/CkwSnapshot.h): a relay calls the list
// as it was when the relay began, without a lock, so listeners may add or
// remove listeners, or call back, while they are called; a listener removed
// meanwhile is released once no relay holds the list it was in.
#pragma once

#include "runtime/com/CkwCalleeLists.h"
#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwCS.h"

// True when a and b are the same pointer or, both being non-null, answer the
// same IUnknown.
bool CvxIsSameObject(IUnknown* a, IUnknown* b);

template <class I>
class CvxListenerList {
public:
    using Lists = CkwCalleeLists<I, 1>;

    CvxListenerList() = default;
    CvxListenerList(const CvxListenerList&) = delete;
    CvxListenerList& operator=(const CvxListenerList&) = delete;

    // Appends p with a reference; no check for null or duplicates. A failed
    // allocation leaves the list as it was.
    void Add(I* p) {
        Tessel::CkwLock hold(&lock_);
        Append(p);
    }

    // Under the lock, runs attach() and appends p with a reference when it
    // answers a success code; returns attach's answer.
    template <class Attach>
    HRESULT AddIf(I* p, Attach&& attach) {
        Tessel::CkwLock hold(&lock_);
        typename Lists::Added added{CkwComPtr<I>(p)};
        typename Lists::Next next = Lists::Make(lists_.Current(), Lists::kKeepAll, added);
        const HRESULT hr = attach();
        if (SUCCEEDED(hr)) {
            std::move(next).Publish(lists_);
        }
        return hr;
    }

    // Takes the first entry that matches out of the list; its reference
    // goes once no relay holds the list. Nothing happens when none matches.
    template <class Match>
    void RemoveFirst(Match&& match) {
        RemoveFirstWith(match, [](I*) { return S_OK; });
    }

    // Runs found(entry) under the lock on the first entry that matches, then
    // takes it out as RemoveFirst does; returns found's answer, or S_OK when
    // nothing matched.
    template <class Match, class Found>
    HRESULT RemoveFirstWith(Match&& match, Found&& found) {
        Tessel::CkwLock hold(&lock_);
        const Lists* current = lists_.Current();
        const size_t at = IndexOf(current, match);
        if (at == kNone) {
            return S_OK;
        }
        typename Lists::Added none{};
        typename Lists::Next next = Lists::Make(
            current, [at](size_t, size_t i) { return i == at; }, none);
        const HRESULT hr = found(current->List(0)[at]);
        std::move(next).Publish(lists_);
        return hr;
    }

    // Calls each(entry) on the entries in order as they are now.
    template <class Each>
    void ForEach(Each&& each) const {
        const auto held = lists_.Read();
        if (held.Get() != nullptr) {
            for (I* p : held->List(0)) {
                each(p);
            }
        }
    }

    // Empties the list, then calls each(entry) on what it held, in order,
    // outside the lock; the references go afterwards.
    template <class Each>
    void TakeAll(Each&& each) {
        lock_.Lock(-1);
        const auto held = lists_.Read();
        try {
            lists_.Publish(nullptr, Tessel::CkwRetire::kPrompt);
        } catch (...) {
            lock_.Unlock();
            throw;
        }
        lock_.Unlock();
        if (held.Get() != nullptr) {
            for (I* p : held->List(0)) {
                each(p);
            }
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    void Append(I* p) {
        typename Lists::Added added{CkwComPtr<I>(p)};
        Lists::Make(lists_.Current(), Lists::kKeepAll, added).Publish(lists_);
    }
    template <class Match>
    static size_t IndexOf(const Lists* lists, Match& match) {
        if (lists != nullptr) {
            const auto entries = lists->List(0);
            for (size_t i = 0; i < entries.size(); ++i) {
                if (match(entries[i])) {
                    return i;
                }
            }
        }
        return kNone;
    }

    mutable Tessel::CkwCS lock_;  // serialises the writers (recursive: attach may call back)
    typename Lists::Cell lists_;  // written under lock_, read without it
};
