// The aggregate item's merge of its members' views, side by side with the
// same members asked directly and their answers gathered into a
// std::vector: what the traced calls, the timing scopes and the task-memory
// growth cost on top of the members' own work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "IvxItemUI.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/TaskMemory.h"

#include "tests/support/InterfaceStubBegin.h"
struct StubItemUI : IvxItemUI5 {
    IvxItemUI5_VTBL(StubItemUI)
};
#include "tests/support/InterfaceStubEnd.h"

namespace {

constexpr int kMembers = 16;
constexpr uint32_t kViewsPerMember = 2;

// A member that answers the item-UI versions and hands out two view entries
// and two view objects, each in a new task-memory array.
class ViewMember final : public StubItemUI {
public:
    explicit ViewMember(uint8_t tag) { std::memset(entry_.bytes, tag, sizeof entry_.bytes); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IvxItemUI || iid == IID_IvxItemUI2 ||
            iid == IID_IvxItemUI3 || iid == IID_IvxItemUI4 || iid == IID_IvxItemUI5) {
            *out = static_cast<IvxItemUI5*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT GetViewList(uint32_t, uint32_t* count, vxViewData** list) override {
        auto* entries =
            static_cast<vxViewData*>(kwTaskMemAlloc(kViewsPerMember * sizeof(vxViewData)));
        for (uint32_t i = 0; i < kViewsPerMember; ++i) {
            entries[i] = entry_;
        }
        *list = entries;
        *count = kViewsPerMember;
        return S_OK;
    }
    HRESULT GetViews(vxViewType, IvxItemView*** views, UINT* count) override {
        auto* array =
            static_cast<IvxItemView**>(kwTaskMemAlloc(kViewsPerMember * sizeof(IvxItemView*)));
        for (uint32_t i = 0; i < kViewsPerMember; ++i) {
            array[i] = reinterpret_cast<IvxItemView*>(&entry_);
        }
        *views = array;
        *count = kViewsPerMember;
        return S_OK;
    }

private:
    vxViewData entry_;
    std::atomic<ULONG> refs_{1};
};

class BenchOwner final : public CvxAggregateOwner {
public:
    IUnknown* GetOwnerUnknown() override { return nullptr; }
    HRESULT ResolveKWIM(KWIM*, bool, IUnknown*) override { return S_OK; }
    void GetCanonicalKWIM(KWIM*) override {}
    HRESULT SetTargetSystem(const kw::zul::String&) override { return S_OK; }
    HRESULT GetObjectModulePath(IUnknown*, OLECHAR** path) override {
        *path = kwAllocString(L"bench");
        return S_OK;
    }
    HRESULT GetItemModulePath(IUnknown*, OLECHAR** path) override {
        *path = kwAllocString(L"bench");
        return S_OK;
    }
};

// An aggregate of kMembers members, and the same members for the peer.
class Item {
public:
    Item() {
        item_ = CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(nullptr, &unknown_);
        CKWIM kwim;
        item_->Init(&owner_, &kwim);
        for (int i = 0; i < kMembers; ++i) {
            auto* member = new ViewMember(static_cast<uint8_t>(i));
            members_.push_back(member);
            item_->AddItemUI(static_cast<IvxItemUI5*>(member));
        }
    }
    ~Item() {
        unknown_->Release();
        for (ViewMember* m : members_) {
            m->Release();
        }
    }
    CvxAggregateItemUI* Aggregate() const { return item_; }
    const std::vector<ViewMember*>& Members() const { return members_; }
    // The members as the aggregate reaches them: through their interface,
    // where the compiler cannot see the member's code.
    std::vector<IvxItemUI3*> Interfaces() const {
        std::vector<IvxItemUI3*> interfaces(members_.begin(), members_.end());
        benchmark::DoNotOptimize(interfaces.data());
        return interfaces;
    }

private:
    BenchOwner owner_;
    IUnknown* unknown_ = nullptr;
    CvxAggregateItemUI* item_ = nullptr;
    std::vector<ViewMember*> members_;
};

void BM_AggregateViewList(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        uint32_t count = 0;
        vxViewData* list = nullptr;
        item.Aggregate()->GetViewList(0, &count, &list);
        benchmark::DoNotOptimize(list);
        kwTaskMemFree(list);
    }
}
BENCHMARK(BM_AggregateViewList);

// The peer: the same members asked in turn, their entries appended to a
// std::vector and their arrays freed.
void BM_DirectViewListVector(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        std::vector<vxViewData> gathered;
        for (ViewMember* m : item.Members()) {
            uint32_t count = 0;
            vxViewData* list = nullptr;
            if (SUCCEEDED(m->GetViewList(0, &count, &list)) && list != nullptr) {
                gathered.insert(gathered.end(), list, list + count);
            }
            kwTaskMemFree(list);
        }
        benchmark::DoNotOptimize(gathered.data());
    }
}
BENCHMARK(BM_DirectViewListVector);

// The same peer with the members called through their interface, as the
// aggregate calls them (the peer above calls the final class, whose calls
// the compiler can inline).
void BM_DirectViewListVectorVirtual(benchmark::State& state) {
    Item item;
    const std::vector<IvxItemUI3*> members = item.Interfaces();
    for (auto _ : state) {
        std::vector<vxViewData> gathered;
        for (IvxItemUI3* m : members) {
            uint32_t count = 0;
            vxViewData* list = nullptr;
            if (SUCCEEDED(m->GetViewList(0, &count, &list)) && list != nullptr) {
                gathered.insert(gathered.end(), list, list + count);
            }
            kwTaskMemFree(list);
        }
        benchmark::DoNotOptimize(gathered.data());
    }
}
BENCHMARK(BM_DirectViewListVectorVirtual);

void BM_AggregateViews(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        IvxItemView** views = nullptr;
        UINT count = 0;
        item.Aggregate()->GetViews(0, &views, &count);
        benchmark::DoNotOptimize(views);
        kwTaskMemFree(views);
    }
}
BENCHMARK(BM_AggregateViews);

void BM_DirectViewsVector(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        std::vector<IvxItemView*> gathered;
        for (ViewMember* m : item.Members()) {
            IvxItemView** views = nullptr;
            UINT count = 0;
            m->GetViews(0, &views, &count);
            if (views != nullptr) {
                gathered.insert(gathered.end(), views, views + count);
            }
            kwTaskMemFree(views);
        }
        benchmark::DoNotOptimize(gathered.data());
    }
}
BENCHMARK(BM_DirectViewsVector);

void BM_DirectViewsVectorVirtual(benchmark::State& state) {
    Item item;
    const std::vector<IvxItemUI3*> members = item.Interfaces();
    for (auto _ : state) {
        std::vector<IvxItemView*> gathered;
        for (IvxItemUI3* m : members) {
            IvxItemView** views = nullptr;
            UINT count = 0;
            m->GetViews(0, &views, &count);
            if (views != nullptr) {
                gathered.insert(gathered.end(), views, views + count);
            }
            kwTaskMemFree(views);
        }
        benchmark::DoNotOptimize(gathered.data());
    }
}
BENCHMARK(BM_DirectViewsVectorVirtual);

}  // namespace

BENCHMARK_MAIN();
