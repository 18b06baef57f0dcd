// Tests of the item moniker record and its helpers: layout, copy, order,
// filling from configuration-store objects, type completion and text form.
#include "core/moniker/CKWIM.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AddressSpaceCap.h"
#include "InterfaceSlots.h"
#include "kw/zul/Exception.h"
#include "kw/zul/SafeInteger.h"
#include "kw/zul/osdep/AllocString.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr GUID kA = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kB = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID kC = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr GUID kWellKnown4 = {
    0x09CA0DD2, 0xDDB8, 0x11D3, {0x80, 0xB3, 0x00, 0x50, 0xDA, 0x64, 0x9D, 0x5A}};

std::wstring HostOf(const KWIM& k) { return k.host != nullptr ? k.host : L"<null>"; }

// A moniker built field by field; owns its host and further GUIDs.
CKWIM Moniker(const GUID& primary, const GUID& secondary, const wchar_t* host = nullptr,
              int32_t number = 0, std::vector<GUID> extras = {}) {
    CKWIM k;
    k.primary = primary;
    k.secondary = secondary;
    k.number = number;
    k.host = kwAllocString(host);
    if (!extras.empty()) {
        k.extraCount = static_cast<uint32_t>(extras.size());
        k.extra = static_cast<GUID*>(kwTaskMemAlloc(k.extraCount * sizeof(GUID)));
        std::memcpy(k.extra, extras.data(), k.extraCount * sizeof(GUID));
    }
    return k;
}

std::vector<GUID> ExtrasOf(const KWIM& k) {
    return k.extra != nullptr ? std::vector<GUID>(k.extra, k.extra + k.extraCount)
                              : std::vector<GUID>{};
}

int Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(KWIMRecord, HasTheNaturalLayoutOfThePlatformAndTheFormatTag52) {
    EXPECT_EQ(sizeof(KWIM), 72u);
    EXPECT_EQ(offsetof(KWIM, cbSize), 0u);
    EXPECT_EQ(offsetof(KWIM, host), 8u);
    EXPECT_EQ(offsetof(KWIM, primary), 16u);
    EXPECT_EQ(offsetof(KWIM, number), 32u);
    EXPECT_EQ(offsetof(KWIM, secondary), 36u);
    EXPECT_EQ(offsetof(KWIM, extra), 56u);
    EXPECT_EQ(offsetof(KWIM, extraCount), 64u);
    EXPECT_EQ(KWIM_CBSIZE, 52u);
}

TEST(KWIMRecord, ANewCKWIMAndAClearedRecordHoldTheClearedValues) {
    KWIM raw;
    std::memset(&raw, 0xAB, sizeof raw);
    vxInitKWIM(&raw);
    const CKWIM k;
    for (const KWIM* m : {static_cast<const KWIM*>(&raw), static_cast<const KWIM*>(&k)}) {
        EXPECT_EQ(m->cbSize, 52u);
        EXPECT_EQ(m->host, nullptr);
        EXPECT_EQ(m->primary, GUID_NULL);
        EXPECT_EQ(m->number, 0);
        EXPECT_EQ(m->secondary, GUID_NULL);
        EXPECT_EQ(m->extra, nullptr);
        EXPECT_EQ(m->extraCount, 0u);
    }
    CKWIM filled = Moniker(kA, kB, L"host", 7, {kC});
    vxClearKWIM(&filled);
    EXPECT_EQ(filled.host, nullptr);
    EXPECT_EQ(filled.extra, nullptr);
    EXPECT_EQ(filled.extraCount, 0u);
    EXPECT_EQ(filled.primary, GUID_NULL);
}

TEST(KWIMCopy, CopiesDeeplyAndKeepsTheTargetsSize) {
    const CKWIM src = Moniker(kA, kB, L"10.0.0.7", -3, {kC, kA});
    CKWIM dst = Moniker(kC, kC, L"old", 1, {kB});
    dst.cbSize = 99;
    vxCopyKWIM(&dst, &src);
    EXPECT_EQ(dst.cbSize, 99u);
    EXPECT_EQ(dst.primary, kA);
    EXPECT_EQ(dst.secondary, kB);
    EXPECT_EQ(dst.number, -3);
    ASSERT_NE(dst.host, nullptr);
    EXPECT_NE(dst.host, src.host);
    EXPECT_EQ(HostOf(dst), L"10.0.0.7");
    EXPECT_EQ(kwStringLen(dst.host), 8u);
    ASSERT_NE(dst.extra, nullptr);
    EXPECT_NE(dst.extra, src.extra);
    EXPECT_EQ(ExtrasOf(dst), (std::vector<GUID>{kC, kA}));
}

TEST(KWIMCopy, AnEmptyHostBecomesNullAndComparesEqual) {
    const CKWIM src = Moniker(kA, kB, L"");
    ASSERT_NE(src.host, nullptr);
    CKWIM dst;
    vxCopyKWIM(&dst, &src);
    EXPECT_EQ(dst.host, nullptr);
    EXPECT_EQ(vxCompareKWIM(&dst, &src), 0);
    EXPECT_EQ(vxCompareKWIM(&src, &dst), 0);
}

TEST(KWIMCopy, NoFurtherGUIDsGiveANullArray) {
    const CKWIM src = Moniker(kA, kB);
    CKWIM dst = Moniker(kC, kC, nullptr, 0, {kA, kB});
    vxCopyKWIM(&dst, &src);
    EXPECT_EQ(dst.extra, nullptr);
    EXPECT_EQ(dst.extraCount, 0u);

    // A count without an array is no array either.
    KWIM broken;
    vxInitKWIM(&broken);
    broken.extraCount = 0xFFFFFFFFu;
    vxCopyKWIM(&dst, &broken);
    EXPECT_EQ(dst.extra, nullptr);
    EXPECT_EQ(dst.extraCount, 0u);
}

TEST(KWIMCopy, CopyingOntoItselfLeavesTheMonikerIntact) {
    CKWIM k = Moniker(kA, kB, L"host", 4, {kC});
    vxCopyKWIM(&k, &k);
    EXPECT_EQ(HostOf(k), L"host");
    EXPECT_EQ(ExtrasOf(k), std::vector<GUID>{kC});

    CKWIM& alias = k;
    k = alias;
    EXPECT_EQ(HostOf(k), L"host");
    EXPECT_EQ(k.number, 4);
    EXPECT_EQ(ExtrasOf(k), std::vector<GUID>{kC});
}

TEST(KWIMCopy, AFurtherGUIDCountNoArrayCanHaveThrowsBeforeTheTargetChanges) {
    GUID one = kC;
    KWIM src;
    vxInitKWIM(&src);
    src.primary = kA;
    src.extra = &one;
    src.extraCount = 0x10000000u;  // 2^28 GUIDs: 2^32 bytes
    CKWIM dst = Moniker(kB, kB, L"keep", 1, {kB});
    try {
        vxCopyKWIM(&dst, &src);
        FAIL() << "no exception";
    } catch (const kw::zul::exception::OutOfRange& e) {
        EXPECT_STREQ(e.GetFile(), kw::zul::kSafeIntegerSource);
        EXPECT_EQ(e.GetLine(), kw::zul::kSafeMultiplyLine);
    }
    EXPECT_EQ(dst.primary, kB);
    EXPECT_EQ(HostOf(dst), L"keep");
    EXPECT_EQ(ExtrasOf(dst), std::vector<GUID>{kB});
}

// The sanitizers' allocators abort on refused requests, so this failure path
// is only exercised in the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// With the heap exhausted, a copy leaves out the host or the further GUIDs it
// cannot hold (null, count 0) and copies every other field.
TEST(KWIMCopy, WithoutTaskMemoryTheCopyLeavesOutWhatItCannotHoldAndGoesOn) {
    constexpr uint32_t kBig = 64u << 20;  // bytes of the host and of the GUID array
    CKWIM bigHost = Moniker(kA, kB, nullptr, 5, {kC});
    bigHost.host = kwAllocString(std::wstring(kBig / sizeof(wchar_t), L'h').c_str());
    CKWIM bigExtra = Moniker(kB, kC, L"host", 6);
    bigExtra.extra = static_cast<GUID*>(kwTaskMemAlloc(kBig));
    ASSERT_NE(bigHost.host, nullptr);
    ASSERT_NE(bigExtra.extra, nullptr);
    std::memset(bigExtra.extra, 0, kBig);
    bigExtra.extraCount = kBig / sizeof(GUID);

    CKWIM a = Moniker(kC, kC, L"old", 1, {kA});
    CKWIM b = Moniker(kC, kC, L"old", 1, {kA});
    {
        kwtest::AddressSpaceCap cap(16u << 20);
        vxCopyKWIM(&a, &bigHost);
        vxCopyKWIM(&b, &bigExtra);
    }
    EXPECT_EQ(a.host, nullptr);
    EXPECT_EQ(a.primary, kA);
    EXPECT_EQ(a.secondary, kB);
    EXPECT_EQ(a.number, 5);
    EXPECT_EQ(ExtrasOf(a), std::vector<GUID>{kC});

    EXPECT_EQ(b.extra, nullptr);
    EXPECT_EQ(b.extraCount, 0u);
    EXPECT_EQ(HostOf(b), L"host");
    EXPECT_EQ(b.primary, kB);
    EXPECT_EQ(b.number, 6);
}

#endif

TEST(CKWIMValue, CopiesMovesAndAssignsOwningTheirOwnMemory) {
    const CKWIM original = Moniker(kA, kB, L"h", 2, {kC});
    CKWIM copy(original);
    EXPECT_NE(copy.host, original.host);
    EXPECT_EQ(vxCompareKWIM(&copy, &original), 0);

    const KWIM& asRecord = original;
    CKWIM fromRecord(asRecord);
    EXPECT_EQ(ExtrasOf(fromRecord), std::vector<GUID>{kC});

    CKWIM moved(std::move(copy));
    EXPECT_EQ(HostOf(moved), L"h");
    EXPECT_EQ(copy.host, nullptr);  // NOLINT(bugprone-use-after-move): left cleared
    EXPECT_EQ(copy.extra, nullptr);

    CKWIM target = Moniker(kC, kC, L"other");
    target.cbSize = 60;
    target = std::move(moved);
    EXPECT_EQ(target.cbSize, 60u);
    EXPECT_EQ(HostOf(target), L"h");

    std::vector<CKWIM> grown;
    for (int i = 0; i < 20; ++i) {
        grown.push_back(Moniker(kA, kB, L"x", i, {kC}));
    }
    EXPECT_EQ(grown[19].number, 19);
    EXPECT_EQ(HostOf(grown[0]), L"x");
}

struct CompareCase {
    const char* what;
    CKWIM a;
    CKWIM b;
    int expected;
};

TEST(KWIMCompare, OrdersBySecondaryThenPrimaryThenHostThenNumber) {
    const GUID lowType = {0x10, 0, 0, {0}};
    const GUID highType = {0x20, 0, 0, {0}};
    const GUID lowId = {0x01, 0, 0, {0}};
    const GUID highId = {0xF0, 0, 0, {0}};
    const CompareCase cases[] = {
        {"smaller type, larger ID", Moniker(highId, lowType), Moniker(lowId, highType), -1},
        {"same type, smaller ID", Moniker(lowId, lowType), Moniker(highId, lowType), -1},
        {"hosts differing in case", Moniker(kA, kB, L"HOST"), Moniker(kA, kB, L"host"), 0},
        {"null host and empty host", Moniker(kA, kB), Moniker(kA, kB, L""), 0},
        {"null host before a host", Moniker(kA, kB), Moniker(kA, kB, L"a"), -1},
        {"a host after an empty one", Moniker(kA, kB, L"a"), Moniker(kA, kB, L""), 1},
        {"host order ignores case", Moniker(kA, kB, L"ALPHA"), Moniker(kA, kB, L"beta"), -1},
        {"long hosts differing in case", Moniker(kA, kB, L"CONTROLLER-RACK.EXAMPLE.NET"),
         Moniker(kA, kB, L"controller-rack.example.net"), 0},
        {"long hosts differing at the end", Moniker(kA, kB, L"controller-rack.example.net-b"),
         Moniker(kA, kB, L"Controller-Rack.Example.Net-A"), 1},
        {"a proper prefix first", Moniker(kA, kB, L"controller-rack"),
         Moniker(kA, kB, L"controller-rack.example"), -1},
        {"host before number", Moniker(kA, kB, L"b", 1), Moniker(kA, kB, L"a", 2), 1},
        {"signed numbers", Moniker(kA, kB, nullptr, -1), Moniker(kA, kB, nullptr, 0), -1},
        {"larger number", Moniker(kA, kB, nullptr, 5), Moniker(kA, kB, nullptr, 4), 1},
        {"extras take no part", Moniker(kA, kB, L"h", 1, {kA}), Moniker(kA, kB, L"h", 1, {kB, kC}),
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(vxCompareKWIM(&c.a, &c.b)), c.expected) << c.what;
        EXPECT_EQ(Sign(vxCompareKWIM(&c.b, &c.a)), -c.expected) << c.what << " (reversed)";
    }
}

// A stored host with a null inside reads, as the string does, up to that
// null: its stored length and what follows the null take no part.
TEST(KWIMCompare, HostsEndAtTheirFirstNull) {
    auto withHost = [](const wchar_t* text, uint32_t n) {
        CKWIM k = Moniker(kA, kB);
        k.host = kw::zul::osdep::AllocStringLen(text, n);
        return k;
    };
    const CKWIM shortNull = withHost(L"ab\0x", 4);
    const CKWIM shortOther = withHost(L"ab\0y", 4);
    const CKWIM plain = withHost(L"ab", 2);
    const CKWIM blockNull = withHost(L"abcd\0fgh", 8);
    const CKWIM blockOther = withHost(L"ABCD\0xyz", 8);
    EXPECT_EQ(vxCompareKWIM(&shortNull, &shortOther), 0);
    EXPECT_EQ(vxCompareKWIM(&shortNull, &plain), 0);
    EXPECT_EQ(vxCompareKWIM(&plain, &shortOther), 0);
    EXPECT_EQ(vxCompareKWIM(&blockNull, &blockOther), 0);
    EXPECT_LT(vxCompareKWIM(&plain, &blockNull), 0);
}

TEST(KWIMCompare, ASetKeepsOnlyTheFirstOfMonikersDifferingInTheirExtras) {
    std::set<CKWIM> set;
    EXPECT_TRUE(set.insert(Moniker(kA, kB, L"h", 1, {kA})).second);
    EXPECT_FALSE(set.insert(Moniker(kA, kB, L"H", 1, {kB, kC})).second);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(ExtrasOf(*set.begin()), std::vector<GUID>{kA});
    set.insert(Moniker(kC, kA));  // smaller type: first, whatever its ID
    EXPECT_EQ(set.begin()->primary, kC);
}

TEST(KWIMCompare, AMapOrderedByCKWIMLessIsSearchedWithPlainRecords) {
    std::map<CKWIM, int, CKWIMLess> map;
    map.emplace(Moniker(kA, kB, L"h", 1, {kA}), 1);
    map.emplace(Moniker(kB, kB), 2);
    map.emplace(Moniker(kA, kC), 3);
    // A record that is no CKWIM: another size, the host in other case, other
    // further GUIDs. None of these take part in the order.
    KWIM plain{};
    plain.cbSize = 40;
    plain.primary = kA;
    plain.secondary = kB;
    plain.number = 1;
    std::wstring host = L"H";
    plain.host = host.data();
    GUID extra = kC;
    plain.extra = &extra;
    plain.extraCount = 1;
    const auto found = map.find(plain);
    ASSERT_NE(found, map.end());
    EXPECT_EQ(found->second, 1);
    plain.number = 2;
    EXPECT_EQ(map.find(plain), map.end());
    EXPECT_EQ(map.lower_bound(plain)->second, 2) << "kB's primary comes after kA's";
}

// A configuration-store object of a test: its ID, the next object of a link
// walk, its first linked object and its system's name, with a reference
// count that the test checks.
class FakeStoreObject : public IvxsObject, public IvxsSystem {
public:
    explicit FakeStoreObject(const GUID& id) : id_(id) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IvxsObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }

    HRESULT GetID(GUID* id) override {
        ++calls_;
        *id = id_;
        return idResult_;
    }
    HRESULT GetFirstLink(IvxsObject** first) override {
        ++calls_;
        *first = Ref(first_);
        return firstResult_;
    }
    HRESULT GetSystem(IvxsSystem** system) override {
        ++calls_;
        *system = systemName_ != nullptr ? Ref<IvxsSystem>(this) : nullptr;
        return S_OK;
    }
    HRESULT GetNextLink(IvxsObject** next) override {
        ++calls_;
        *next = Ref(next_);
        if (nextAlias_ != nullptr) {
            nextAlias_->AddRef();
            *next = nextAlias_;
        }
        return nextResult_;
    }
    HRESULT GetName(OLECHAR** name) override {
        const size_t bytes = (std::wcslen(systemName_) + 1) * sizeof(wchar_t);
        *name = static_cast<OLECHAR*>(kwTaskMemAlloc(static_cast<uint32_t>(bytes)));
        std::memcpy(*name, systemName_, bytes);
        return S_OK;
    }

    GUID id_;
    FakeStoreObject* first_ = nullptr;
    FakeStoreObject* next_ = nullptr;
    IvxsObject* nextAlias_ = nullptr;  // when set, the next object given in place of next_
    const wchar_t* systemName_ = nullptr;
    HRESULT idResult_ = S_OK;
    HRESULT firstResult_ = S_OK;
    HRESULT nextResult_ = S_OK;
    int refs_ = 1;
    int calls_ = 0;

private:
    template <class I>
    static I* Ref(FakeStoreObject* p) {
        if (p == nullptr) {
            return nullptr;
        }
        p->AddRef();
        return static_cast<I*>(p);
    }
    static IvxsObject* Ref(FakeStoreObject* p) { return Ref<IvxsObject>(p); }
};

// Another interface pointer onto a store object, as a tear-off gives one: a
// different address with the same IUnknown identity and reference count.
class StoreObjectAlias : public IvxsObject {
public:
    explicit StoreObjectAlias(FakeStoreObject& target) : target_(target) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return target_.QueryInterface(iid, out);
    }
    ULONG AddRef() override { return target_.AddRef(); }
    ULONG Release() override { return target_.Release(); }
    HRESULT GetID(GUID* id) override { return target_.GetID(id); }
    HRESULT GetFirstLink(IvxsObject** first) override { return target_.GetFirstLink(first); }
    HRESULT GetSystem(IvxsSystem** system) override { return target_.GetSystem(system); }
    HRESULT GetNextLink(IvxsObject** next) override { return target_.GetNextLink(next); }

private:
    FakeStoreObject& target_;
};

// The object under fill and three linked objects A, B, C, each holding the
// one reference the test owns.
class KWIMFill : public ::testing::Test {
protected:
    void TearDown() override {
        for (FakeStoreObject* o : {&item_, &a_, &b_, &c_}) {
            EXPECT_EQ(o->refs_, 1) << "a reference was not given back";
        }
    }

    void Link(std::initializer_list<FakeStoreObject*> chain) {
        FakeStoreObject* prev = nullptr;
        for (FakeStoreObject* o : chain) {
            if (prev == nullptr) {
                item_.first_ = o;
            } else {
                prev->next_ = o;
            }
            prev = o;
        }
    }

    FakeStoreObject item_{kWellKnown4};
    FakeStoreObject a_{kA};
    FakeStoreObject b_{kB};
    FakeStoreObject c_{kC};
    CKWIM out_;
};

// The store is reached through table slots only: these must sit where the
// store puts them.
TEST(KWIMFillStoreInterface, TheOperationsSitInTheirSlots) {
    using kwtest::SlotOf;
    EXPECT_EQ(SlotOf(&IvxsObject::GetID), 3);
    EXPECT_EQ(SlotOf(&IvxsObject::GetFirstLink), 4);
    EXPECT_EQ(SlotOf(&IvxsObject::GetSystem), 42);
    EXPECT_EQ(SlotOf(&IvxsObject::GetNextLink), 44);
    EXPECT_EQ(SlotOf(&IvxsSystem::GetName), 3);
}

TEST_F(KWIMFill, TakesTheIDTheLinkedIDsInOrderAndTheDefaultType) {
    Link({&a_, &b_, &c_});
    c_.next_ = &c_;  // the walk ends at an object that links to itself
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(out_.primary, kWellKnown4);
    EXPECT_EQ(out_.secondary, vxDefaultTypeGUID);
    EXPECT_EQ(ExtrasOf(out_), (std::vector<GUID>{kA, kB, kC}));
    EXPECT_EQ(out_.host, nullptr);
}

TEST_F(KWIMFill, TheWalkEndsAtANullNextAndAtASuccessOtherThanSOK) {
    Link({&a_, &b_, &c_});
    b_.nextResult_ = S_FALSE;
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(ExtrasOf(out_), (std::vector<GUID>{kA, kB}));

    CKWIM second;
    b_.nextResult_ = S_OK;
    c_.next_ = nullptr;
    EXPECT_EQ(vxFillKWIMFromItem(&second, &item_), S_OK);
    EXPECT_EQ(ExtrasOf(second), (std::vector<GUID>{kA, kB, kC}));
}

TEST_F(KWIMFill, ACycleOfLinkedObjectsEndsWhereItClosed) {
    Link({&a_, &b_});
    b_.next_ = &a_;
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(ExtrasOf(out_), (std::vector<GUID>{kA, kB}));
}

TEST_F(KWIMFill, TheSameObjectIsRecognisedByItsIdentityNotByItsPointer) {
    StoreObjectAlias bAgain(b_);
    Link({&a_, &b_});
    b_.nextAlias_ = &bAgain;  // B names itself as its next object through another pointer
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(ExtrasOf(out_), (std::vector<GUID>{kA, kB}));
}

TEST_F(KWIMFill, WithoutLinksThereAreNoFurtherGUIDs) {
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(out_.extra, nullptr);
    EXPECT_EQ(out_.extraCount, 0u);
}

TEST_F(KWIMFill, AMonikerThatHasATypeIsLeftAloneWithoutACall) {
    out_.secondary = kC;
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(out_.secondary, kC);
    EXPECT_EQ(out_.primary, GUID_NULL);
    EXPECT_EQ(item_.calls_, 0);
}

TEST_F(KWIMFill, ANullObjectGivesTheDefaultTypeOnly) {
    EXPECT_EQ(vxFillKWIMFromItem(&out_, nullptr), S_OK);
    EXPECT_EQ(out_.secondary, vxDefaultTypeGUID);
    EXPECT_EQ(out_.primary, GUID_NULL);
}

TEST_F(KWIMFill, TheFirstFailureIsReturnedWithWhatWasFilledKept) {
    item_.idResult_ = E_ACCESSDENIED;
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), E_ACCESSDENIED);
    EXPECT_EQ(out_.secondary, vxDefaultTypeGUID);

    item_.idResult_ = S_OK;
    item_.firstResult_ = E_FAIL;
    CKWIM second;
    EXPECT_EQ(vxFillKWIMFromItem(&second, &item_), E_FAIL);
    EXPECT_EQ(second.primary, kWellKnown4);

    item_.firstResult_ = S_OK;
    Link({&a_, &b_});
    b_.idResult_ = E_INVALIDARG;
    CKWIM third;
    EXPECT_EQ(vxFillKWIMFromItem(&third, &item_), E_INVALIDARG);
    EXPECT_EQ(third.extra, nullptr);

    b_.idResult_ = S_OK;
    a_.nextResult_ = E_UNEXPECTED;
    CKWIM fourth;
    EXPECT_EQ(vxFillKWIMFromItem(&fourth, &item_), E_UNEXPECTED);
    EXPECT_EQ(fourth.host, nullptr);
}

TEST_F(KWIMFill, TheLoopbackRuleKeepsOnlyOtherSystemsAsHost) {
    const struct {
        const wchar_t* systemName;
        const wchar_t* expectedHost;
    } cases[] = {
        {L"127.0.0.1", nullptr},
        {L"host 127.0.0.1 local", nullptr},
        {L"127.0.0.1::RT::", L"127.0.0.1::RT::"},
        {L"10.0.0.7", L"10.0.0.7"},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        item_.systemName_ = c.systemName;
        CKWIM k;
        EXPECT_EQ(vxFillKWIMFromItem(&k, &item_), S_OK);
        EXPECT_EQ(HostOf(k), c.expectedHost != nullptr ? c.expectedHost : L"<null>")
            << c.systemName;
        if (k.host != nullptr) {
            EXPECT_EQ(kwStringLen(k.host), std::wcslen(c.expectedHost));
        }
    }
}

TEST_F(KWIMFill, AHostAlreadySetIsKeptAndTheSystemNotAsked) {
    item_.systemName_ = L"10.0.0.9";
    out_.host = kwAllocString(L"given");
    EXPECT_EQ(vxFillKWIMFromItem(&out_, &item_), S_OK);
    EXPECT_EQ(HostOf(out_), L"given");
}

TEST(KWIMTypes, DefaultTypeIsGivenOrRefused) {
    CKWIM k;
    EXPECT_EQ(vxApplyDefaultTypeGUID(&k, true), E_FAIL);
    EXPECT_EQ(k.secondary, GUID_NULL);
    EXPECT_EQ(vxApplyDefaultTypeGUID(&k, false), S_OK);
    EXPECT_EQ(k.secondary, vxDefaultTypeGUID);
    k.secondary = kC;
    EXPECT_EQ(vxApplyDefaultTypeGUID(&k, true), S_OK);
    EXPECT_EQ(vxApplyDefaultTypeGUID(&k, false), S_OK);
    EXPECT_EQ(k.secondary, kC);
}

TEST(KWIMTypes, TheTypeConstantsHaveTheirListedValues) {
    const struct {
        const char* name;
        GUID value;
        const wchar_t* text;
    } constants[] = {
        {"default type", vxDefaultTypeGUID, L"{01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}"},
        {"well-known-object type", vxWellKnownObjectTypeGUID,
         L"{029EEF3E-A196-445D-855E-76454BD8237F}"},
    };
    for (const auto& c : constants) {
        GUID listed = GUID_NULL;
        ASSERT_EQ(vxStringToGUID(c.text, &listed), 0u) << c.name;
        EXPECT_EQ(c.value, listed) << c.name;
    }
}

TEST(KWIMTypes, EveryWellKnownIDGetsTheWellKnownObjectType) {
    const wchar_t* ids[] = {
        L"{F5D1D4DE-69B2-498F-AC42-617EAAFD68DB}", L"{445BED7A-A46D-419A-83AF-EB9A5F6E63ED}",
        L"{E4300422-34F9-44D6-80DE-DA2BA3251A54}", L"{6CA2D9F4-E19A-4CEC-B383-35493E8FFDA2}",
        L"{09CA0DD2-DDB8-11D3-80B3-0050DA649D5A}", L"{61E9DD3D-08EE-4C40-93DD-FA8DA9041680}",
        L"{4BAEA889-C43D-43F9-82DC-822C39B28006}", L"{2BFB3A10-B5A3-11D4-8122-0090276F59E1}",
        L"{BD22EB07-D448-428B-B664-9D4C0D016D22}", L"{CCC0B6DE-B050-4CA6-9807-4FCC4260E95A}",
        L"{06E5DA8E-D03E-47A0-B8A8-7B5ABEB93745}", L"{6082AB12-EAA1-49A2-8AE5-854175601EBA}",
        L"{5B32E3AD-ED54-443E-94A1-C15E1534BF0D}", L"{16B09454-2A65-4063-8E25-F956A8C5C069}",
        L"{DAE3131E-5F17-44B6-A34D-D91EB345817C}", L"{EFEF1406-3567-4240-9449-60723A35FC23}",
    };
    for (const wchar_t* id : ids) {
        CKWIM k;
        ASSERT_EQ(vxStringToGUID(id, &k.primary), 0u);
        k.secondary = vxDefaultTypeGUID;
        EXPECT_EQ(vxApplyDefaultSecondaryProvider(&k), S_OK) << id;
        EXPECT_EQ(k.secondary, vxWellKnownObjectTypeGUID);
        // The same first word with any other part changed is no well-known ID.
        const GUID known = k.primary;
        for (size_t byte = 4; byte < sizeof(GUID); ++byte) {
            CKWIM near;
            near.primary = known;
            reinterpret_cast<unsigned char*>(&near.primary)[byte] ^= 0x01;
            near.secondary = vxDefaultTypeGUID;
            EXPECT_EQ(vxApplyDefaultSecondaryProvider(&near), E_FAIL) << id << " byte " << byte;
            EXPECT_EQ(near.secondary, vxDefaultTypeGUID);
        }
    }
    CKWIM other;
    other.primary = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    other.secondary = kC;
    EXPECT_EQ(vxApplyDefaultSecondaryProvider(&other), E_FAIL);
    EXPECT_EQ(other.secondary, kC);
}

std::wstring TextOf(const KWIM& k) {
    kw::zul::String text;
    EXPECT_TRUE(vxKWIMToString(&k, text));
    return text.c_str();
}

TEST(KWIMText, WritesEveryFieldAndLeavesOutTheEmptyOnes) {
    const GUID nullExtra = GUID_NULL;
    EXPECT_EQ(TextOf(CKWIM()), L"KWIM::52~~~~~~~~");
    EXPECT_EQ(TextOf(Moniker(kWellKnown4, vxDefaultTypeGUID, L"10.1.2.3", -5, {kA, nullExtra})),
              L"KWIM::52~~10.1.2.3~~{09CA0DD2-DDB8-11D3-80B3-0050DA649D5A}~~-5~~"
              L"{01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}~~{11111111-1111-1111-0101-010101010101}"
              L"~~{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(TextOf(Moniker(GUID_NULL, kB, nullptr, 0)),
              L"KWIM::52~~~~~~~~{22222222-2222-2222-0202-020202020202}");
}

TEST(KWIMText, ReadsBackWhatItWrote) {
    const CKWIM original = Moniker(kWellKnown4, kB, L"10.0.0.7", 42, {kA, kB, kC});
    const std::wstring text = TextOf(original);
    CKWIM read;
    ASSERT_TRUE(vxStringToKWIM(text.c_str(), &read));
    EXPECT_EQ(read.cbSize, 52u);
    EXPECT_EQ(HostOf(read), L"10.0.0.7");
    EXPECT_EQ(kwStringLen(read.host), 8u);
    EXPECT_EQ(read.primary, kWellKnown4);
    EXPECT_EQ(read.number, 42);
    EXPECT_EQ(read.secondary, kB);
    EXPECT_EQ(ExtrasOf(read), (std::vector<GUID>{kA, kB, kC}));

    CKWIM cleared;
    ASSERT_TRUE(vxStringToKWIM(L"prefix KWIM::52~~~~~~~~", &cleared));
    EXPECT_EQ(cleared.host, nullptr);
    EXPECT_EQ(cleared.secondary, GUID_NULL);
    EXPECT_EQ(cleared.extra, nullptr);
}

TEST(KWIMText, UnreadableGUIDsAndNumbersReadAsEmpty) {
    CKWIM k;
    ASSERT_TRUE(vxStringToKWIM(L"KWIM::52~~~~not a guid~~x~~{22222222-2222-2222-0202-0202}", &k));
    EXPECT_EQ(k.primary, GUID_NULL);
    EXPECT_EQ(k.number, 0);
    EXPECT_EQ(k.secondary, GUID_NULL);
}

TEST(KWIMText, NumbersReadAsDecimalWithinThe32BitRange) {
    const struct {
        const wchar_t* field;
        int32_t expected;
    } cases[] = {
        {L"-5", -5},
        {L" +17", 17},
        {L"12abc", 12},
        {L"2147483647", 2147483647},
        {L"-2147483648", INT32_MIN},
        {L"2147483648", 0},
        {L"4294967298", 0},  // not its low 32 bits (2)
        {L"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        const std::wstring text = std::wstring(L"KWIM::52~~~~~~") + c.field + L"~~";
        CKWIM k;
        ASSERT_TRUE(vxStringToKWIM(text.c_str(), &k)) << text;
        EXPECT_EQ(k.number, c.expected) << text;
    }
}

TEST(KWIMText, RejectsAMissingPrefixSizeOrSeparatorWithAClearedMoniker) {
    const wchar_t* bad[] = {
        L"KWIM::53~~~~~~~~",         L"KWIM52~~~~~~~~",
        L"KWIM::~~~~~~~~",           L"KWIM::52",
        L"KWIM::52~~host~~~~",       L"",
        L"KWIM::4294967348~~~~~~~~",  // 52 in its low 32 bits only
    };
    for (const wchar_t* text : bad) {
        CKWIM k = Moniker(kA, kB, L"stale", 3, {kC});
        EXPECT_FALSE(vxStringToKWIM(text, &k)) << text;
        EXPECT_EQ(k.host, nullptr);
        EXPECT_EQ(k.primary, GUID_NULL);
        EXPECT_EQ(k.secondary, GUID_NULL);
        EXPECT_EQ(k.number, 0);
        EXPECT_EQ(k.extra, nullptr);
        EXPECT_EQ(k.extraCount, 0u);
    }
    CKWIM k;
    EXPECT_FALSE(vxStringToKWIM(nullptr, &k));
}

}  // namespace
