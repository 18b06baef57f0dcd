// The referenced interface lists of the core's relays: the change notifier's
// listeners and the storage-event relay's observers and sources. A relay
// copies its list under the lock and calls the copy outside it, so listeners
// may add or remove listeners, or call back, while they are called.
#pragma once

#include <vector>

#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwCS.h"

// True when a and b are the same pointer or, both being non-null, answer the
// same IUnknown.
bool CvxIsSameObject(IUnknown* a, IUnknown* b);

template <class I>
class CvxListenerList {
public:
    using Snapshot = std::vector<CkwComPtr<I>>;

    explicit CvxListenerList(size_t reserve = 0) { entries_.reserve(reserve); }
    CvxListenerList(const CvxListenerList&) = delete;
    CvxListenerList& operator=(const CvxListenerList&) = delete;
    ~CvxListenerList() {
        for (I* p : entries_) {
            p->Release();
        }
    }

    // Appends p with a reference; no check for null or duplicates. A failed
    // allocation leaves the list as it was.
    void Add(I* p) {
        Tessel::CkwLock hold(&lock_);
        entries_.push_back(p);
        p->AddRef();
    }

    // Under the lock, runs attach() and appends p with a reference when it
    // answers a success code; returns attach's answer.
    template <class Attach>
    HRESULT AddIf(I* p, Attach&& attach) {
        Tessel::CkwLock hold(&lock_);
        entries_.reserve(entries_.size() + 1);
        const HRESULT hr = attach();
        if (SUCCEEDED(hr)) {
            entries_.push_back(p);
            p->AddRef();
        }
        return hr;
    }

    // Takes the first entry that matches out of the list and hands its
    // reference over; null when none matches.
    template <class Match>
    CkwComPtr<I> TakeFirst(Match&& match) {
        Tessel::CkwLock hold(&lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (match(*it)) {
                CkwComPtr<I> taken;
                taken.Attach(*it);
                entries_.erase(it);
                return taken;
            }
        }
        return {};
    }

    // Runs found(entry) under the lock on the first entry that matches, then
    // takes it out and releases it; returns found's answer, or S_OK when
    // nothing matched.
    template <class Match, class Found>
    HRESULT RemoveFirstWith(Match&& match, Found&& found) {
        Tessel::CkwLock hold(&lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (match(*it)) {
                CkwComPtr<I> taken;
                taken.Attach(*it);
                entries_.erase(it);
                return found(taken.Get());
            }
        }
        return S_OK;
    }

    // A copy of the list in order, one reference per entry.
    Snapshot Copy() const {
        Snapshot copy;
        Tessel::CkwLock hold(&lock_);
        copy.reserve(entries_.size());
        for (I* p : entries_) {
            copy.emplace_back(p);
        }
        return copy;
    }

    // Empties the list and hands every entry's reference over, in order.
    Snapshot TakeAll() {
        Snapshot out;
        std::vector<I*> taken;
        {
            Tessel::CkwLock hold(&lock_);
            out.reserve(entries_.size());  // may throw; the list is still whole
            taken.swap(entries_);
        }
        for (I* p : taken) {
            out.emplace_back().Attach(p);
        }
        return out;
    }

private:
    mutable Tessel::CkwCS lock_;
    std::vector<I*> entries_;  // one reference each; guarded by lock_
};
