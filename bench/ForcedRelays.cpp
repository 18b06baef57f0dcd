/*
 * Forwards a call to a fixed set of callees, with the way the set is read picked by a template
 * argument. The factories turn the runtime ListRead into one of two relay types, so the measured
 * call carries no branch on it. Each relay copies the callee pointers into a List and passes its
 * ForEach a function that makes the call and says whether to go on.
 */
#include "ForcedRelays.h"

#include <atomic>
#include <vector>

#include "runtime/sync/CkwSnapshot.h"

namespace kwbench {
namespace {

// The list as the object reads it, by read.
template <class T, ListRead Read>
class List;

template <class T>
class List<T, ListRead::kLoad> {
public:
    explicit List(std::span<T* const> callees) : list_(callees.begin(), callees.end()) {}
    template <class F>
    void ForEach(F&& f) const {
        for (T* callee : *published_.load(std::memory_order_acquire)) {
            if (!f(callee)) {
                return;
            }
        }
    }

private:
    std::vector<T*> list_;
    // Points at the member above, so a List must stay where it was built; the atomic already rules
    // out copying and moving.
    std::atomic<const std::vector<T*>*> published_{&list_};
};

template <class T>
class List<T, ListRead::kHold> {
public:
    explicit List(std::span<T* const> callees)
        : cell_(std::make_unique<std::vector<T*>>(callees.begin(), callees.end())) {}
    template <class F>
    void ForEach(F&& f) const {
        // The hold lasts for the whole walk, calls included, so the vector stays readable until
        // the last callee returns.
        const auto held = cell_.Read();
        for (T* callee : *held) {
            if (!f(callee)) {
                return;
            }
        }
    }

private:
    Tessel::CkwSnapshot<std::vector<T*>> cell_;
};

template <ListRead Read>
class ItemRelay final : public ForcedItemRelay {
public:
    explicit ItemRelay(std::span<IvxItemUI* const> members) : members_(members) {}
    HRESULT GetUIAttrib(uint32_t* bits) override {
        uint32_t all = 0;
        members_.ForEach([&](IvxItemUI* m) {
            ForcedMemberCall(m, all);
            return true;
        });
        *bits = all;
        // A failing member does not show here: answers of 0x1, a failure and 0x4 give 0x5 and
        // S_OK, and no members give 0.
        return S_OK;
    }

private:
    List<IvxItemUI, Read> members_;
};

template <ListRead Read>
class SiteRelay final : public ForcedSiteRelay {
public:
    explicit SiteRelay(std::span<IvxServerSite4* const> sinks) : sinks_(sinks) {}
    HRESULT SiteMethod55(uintptr_t word) override {
        HRESULT hr = S_OK;
        sinks_.ForEach([&](IvxServerSite4* sink) {
            hr = sink->SiteMethod55(word);
            // S_FALSE ends the walk just as a failure does, and with no sinks the starting S_OK is
            // returned.
            return hr == S_OK;
        });
        return hr;
    }

private:
    List<IvxServerSite4, Read> sinks_;
};

}  // namespace

std::unique_ptr<ForcedItemRelay> MakeForcedItemRelay(std::span<IvxItemUI* const> members,
                                                     ListRead read) {
    if (read == ListRead::kLoad) {
        return std::make_unique<ItemRelay<ListRead::kLoad>>(members);
    }
    return std::make_unique<ItemRelay<ListRead::kHold>>(members);
}

std::unique_ptr<ForcedSiteRelay> MakeForcedSiteRelay(std::span<IvxServerSite4* const> sinks,
                                                     ListRead read) {
    if (read == ListRead::kLoad) {
        return std::make_unique<SiteRelay<ListRead::kLoad>>(sinks);
    }
    return std::make_unique<SiteRelay<ListRead::kHold>>(sinks);
}

}  // namespace kwbench
