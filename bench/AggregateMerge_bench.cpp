// The aggregate item's merge of its members' views, side by side with the
// same members asked directly as a host would ask them, and their answers
// gathered into a vector in task memory: what the member snapshot, the traced
// calls, the timing scopes and the merge's checks cost on top of the
// members' own work and the result's block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "IvxItemUI.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/TaskMemory.h"

#include "tests/support/InterfaceStubBegin.h"
// The macro has to supply a body for every interface method that ViewMember does not override, as
// otherwise ViewMember would stay abstract and could not be created. It must stand between the two
// support includes.
struct StubItemUI : IvxItemUI5 {
    IvxItemUI5_VTBL(StubItemUI)
};
#include "tests/support/InterfaceStubEnd.h"

namespace {

// With two entries from each member, a full merge gathers 16 * 2 = 32 entries per call, in the
// aggregate and in the direct loop alike.
constexpr int kMembers = 16;
constexpr uint32_t kViewsPerMember = 2;

// A member that answers the item-UI versions and hands out two view entries
// and two view objects, each in a new task-memory array.
class ViewMember final : public StubItemUI {
public:
    // Filling the entry with the member's number makes the entries of different members
    // distinguishable: member 3 hands out bytes that are all 3.
    explicit ViewMember(uint8_t tag) { std::memset(entry_.bytes, tag, sizeof entry_.bytes); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // One pointer answers for all the versions, which relies on the earlier ones being bases
        // of IvxItemUI5 at the same address.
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
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT GetViewList(uint32_t, uint32_t* count, vxViewData** list) override {
        // A new array is needed on each call, since ownership passes to the caller, which frees it
        // with kwTaskMemFree.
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
            // These are addresses of the member's data and not real view objects. They may be
            // copied and compared, but nothing may call a method on them, not even AddRef or
            // Release.
            array[i] = reinterpret_cast<IvxItemView*>(&entry_);
        }
        *views = array;
        *count = kViewsPerMember;
        return S_OK;
    }

private:
    vxViewData entry_;
    // Starts at 1 for the creator; Item gives that reference up in its destructor.
    std::atomic<ULONG> refs_{1};
};

class BenchOwner final : public CvxAggregateOwner {
public:
    IUnknown* GetOwnerUnknown() override { return nullptr; }
    HRESULT ResolveKWIM(KWIM*, bool, IUnknown*) override { return S_OK; }
    void GetCanonicalKWIM(KWIM*) override {}
    HRESULT SetTargetSystem(const kw::zul::String&) override { return S_OK; }
    // Each call allocates a new string, which then belongs to the caller.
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

// What a host gathering the members' arrays itself builds: a vector of
// their entries, in one task-memory block as the aggregate hands it out,
// grown as std::vector grows; each member's array is freed once appended.
template <class T>
class TaskMemVector {
public:
    TaskMemVector() = default;
    TaskMemVector(const TaskMemVector&) = delete;
    TaskMemVector& operator=(const TaskMemVector&) = delete;
    ~TaskMemVector() { kwTaskMemFree(data_); }

    void Append(T* entries, uint32_t n) {
        if (entries != nullptr && n != 0) {
            if (size_ + n > room_) {
                room_ = std::max(2 * room_, size_ + n);
                data_ = static_cast<T*>(kwTaskMemRealloc(data_, room_ * sizeof(T)));
                if (data_ == nullptr) {
                    std::abort();
                }
            }
            std::memcpy(data_ + size_, entries, n * sizeof(T));
            size_ += n;
        }
        kwTaskMemFree(entries);
    }
    // The block, which the caller frees.
    T* Detach() { return std::exchange(data_, nullptr); }

private:
    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t room_ = 0;
};

void BM_AggregateViewList(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        uint32_t count = 0;
        vxViewData* list = nullptr;
        item.Aggregate()->GetViewList(0, &count, &list);
        benchmark::DoNotOptimize(list);
        // Freeing is part of the timed work here and in the direct version, so the two loops carry
        // the same duty.
        kwTaskMemFree(list);
    }
}
BENCHMARK(BM_AggregateViewList);

// The peer: the same members asked in turn through their interface, as the
// aggregate and any host reach them, their entries gathered into a
// TaskMemVector, and the result freed as the aggregate's is.
void BM_DirectViewListVector(benchmark::State& state) {
    Item item;
    const std::vector<IvxItemUI3*> members = item.Interfaces();
    for (auto _ : state) {
        TaskMemVector<vxViewData> gathered;
        for (IvxItemUI3* m : members) {
            uint32_t count = 0;
            vxViewData* list = nullptr;
            if (FAILED(m->GetViewList(0, &count, &list))) {
                count = 0;
            }
            gathered.Append(list, count);
        }
        vxViewData* result = gathered.Detach();
        benchmark::DoNotOptimize(result);
        kwTaskMemFree(result);
    }
}
BENCHMARK(BM_DirectViewListVector);

void BM_AggregateViews(benchmark::State& state) {
    Item item;
    for (auto _ : state) {
        IvxItemView** views = nullptr;
        UINT count = 0;
        item.Aggregate()->GetViews(0, &views, &count);
        benchmark::DoNotOptimize(views);
        // Only the array is freed. The entries are not released, because the members add no
        // references for them.
        kwTaskMemFree(views);
    }
}
BENCHMARK(BM_AggregateViews);

void BM_DirectViewsVector(benchmark::State& state) {
    Item item;
    const std::vector<IvxItemUI3*> members = item.Interfaces();
    for (auto _ : state) {
        TaskMemVector<IvxItemView*> gathered;
        for (IvxItemUI3* m : members) {
            IvxItemView** views = nullptr;
            UINT count = 0;
            m->GetViews(0, &views, &count);
            gathered.Append(views, count);
        }
        IvxItemView** result = gathered.Detach();
        benchmark::DoNotOptimize(result);
        kwTaskMemFree(result);
    }
}
BENCHMARK(BM_DirectViewsVector);

// The floor of the views merge: the operations every merge must make and
// nothing else. Each member is called through its interface, its entries
// are copied into the one result block and its array is freed; the result
// is freed as the caller frees it. The result block is made once at its
// final size, which a merge cannot know before it has asked the members.
void BM_ViewsFloor(benchmark::State& state) {
    Item item;
    const std::vector<IvxItemUI3*> members = item.Interfaces();
    constexpr uint32_t kTotal = kMembers * kViewsPerMember;
    for (auto _ : state) {
        auto* result = static_cast<IvxItemView**>(kwTaskMemAlloc(kTotal * sizeof(IvxItemView*)));
        uint32_t size = 0;
        for (IvxItemUI3* m : members) {
            IvxItemView** views = nullptr;
            UINT count = 0;
            m->GetViews(0, &views, &count);
            if (views != nullptr && size + count <= kTotal) {
                std::memcpy(result + size, views, count * sizeof(IvxItemView*));
                size += count;
            }
            kwTaskMemFree(views);
        }
        benchmark::DoNotOptimize(result);
        kwTaskMemFree(result);
    }
}
BENCHMARK(BM_ViewsFloor);

}  // namespace

BENCHMARK_MAIN();
