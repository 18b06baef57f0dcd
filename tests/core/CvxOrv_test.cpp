// Tests of the core object as far as its creation needs it: the interface
// map, the identifiers and slot positions of its interfaces, its
// configuration store and the release path.
#include "core/CvxOrv.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ComTestSupport.h"
#include "IEnumKWIM.h"
#include "InterfaceSlots.h"
#include "IvxEnumItemUIAttributes.h"
#include "IvxEnumUnknown.h"
#include "IvxItemUIAttribute.h"
#include "IvxsConfiguration.h"
#include "TestSupport.h"
#include "kw/zul/Guid.h"

namespace {

// A host object that counts its references and may answer the
// configuration store with an object of its own.
class FakeHost : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *out = this;
        } else if (IsEqualGUID(iid, IID_IvxsConfiguration) && configurationAnswer == S_OK) {
            *out = &configuration;
        } else {
            *out = nullptr;
            return IsEqualGUID(iid, IID_IvxsConfiguration) ? configurationAnswer : E_NOINTERFACE;
        }
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    class Configuration : public IUnknown {
    public:
        HRESULT QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return static_cast<ULONG>(++refs); }
        ULONG Release() override { return static_cast<ULONG>(--refs); }
        int refs = 0;
    };

    Configuration configuration;
    HRESULT configurationAnswer = S_OK;
    int refs = 0;
};

using kwtest::SlotOf;

struct SlotCase {
    const char* name;
    ptrdiff_t actual;
    ptrdiff_t expected;
};

TEST(InterfaceLayoutTest, MethodsSitInTheirSlots) {
    const std::vector<SlotCase> cases = {
        {"QueryInterface", SlotOf(&IUnknown::QueryInterface), 0},
        {"AddRef", SlotOf(&IUnknown::AddRef), 1},
        {"Release", SlotOf(&IUnknown::Release), 2},
        {"QueryByFilterText", SlotOf(&IvxOrv8::QueryByFilterText), 3},
        {"Reserved4", SlotOf(&IvxOrv8::Reserved4), 4},
        {"SystemObjectCall", SlotOf(&IvxOrv8::SystemObjectCall), 5},
        {"BindToItemID", SlotOf(&IvxOrv8::BindToItemID), 6},
        {"Reserved7", SlotOf(&IvxOrv8::Reserved7), 7},
        {"Reserved8", SlotOf(&IvxOrv8::Reserved8), 8},
        {"GetItemIcon", SlotOf(&IvxOrv8::GetItemIcon), 9},
        {"GetItemName", SlotOf(&IvxOrv8::GetItemName), 10},
        {"GetItemUIAttrib", SlotOf(&IvxOrv8::GetItemUIAttrib), 11},
        {"SystemObjectCall12", SlotOf(&IvxOrv8::SystemObjectCall12), 12},
        {"SystemObjectCall13", SlotOf(&IvxOrv8::SystemObjectCall13), 13},
        {"SystemObjectCall14", SlotOf(&IvxOrv8::SystemObjectCall14), 14},
        {"SystemObjectCall15", SlotOf(&IvxOrv8::SystemObjectCall15), 15},
        {"SystemObjectCall16", SlotOf(&IvxOrv8::SystemObjectCall16), 16},
        {"Reserved17", SlotOf(&IvxOrv8::Reserved17), 17},
        {"Reserved18", SlotOf(&IvxOrv8::Reserved18), 18},
        {"AddStorageObserver", SlotOf(&IvxOrv8::AddStorageObserver), 19},
        {"RemoveStorageObserver", SlotOf(&IvxOrv8::RemoveStorageObserver), 20},
        {"QueryObjectCall21", SlotOf(&IvxOrv8::QueryObjectCall21), 21},
        {"QueryObjectCall22", SlotOf(&IvxOrv8::QueryObjectCall22), 22},
        {"Reserved23", SlotOf(&IvxOrv8::Reserved23), 23},
        {"Reserved24", SlotOf(&IvxOrv8::Reserved24), 24},
        {"Reserved25", SlotOf(&IvxOrv8::Reserved25), 25},
        {"GetProviders", SlotOf(&IvxOrv8::GetProviders), 26},
        {"BindToItemObject", SlotOf(&IvxOrv8::BindToItemObject), 27},
        {"GetSystemObject", SlotOf(&IvxOrv8::GetSystemObject), 28},
        {"Reserved29", SlotOf(&IvxOrv8::Reserved29), 29},
        {"Reserved30", SlotOf(&IvxOrv8::Reserved30), 30},
        {"GetProvider", SlotOf(&IvxOrv8::GetProvider), 31},
        {"GetConfiguration", SlotOf(&IvxOrv8::GetConfiguration), 32},
        {"AddChangeListener", SlotOf(&IvxOrv8::AddChangeListener), 33},
        {"RemoveChangeListener", SlotOf(&IvxOrv8::RemoveChangeListener), 34},
        {"BindToItem", SlotOf(&IvxOrv8::BindToItem), 35},
        {"GetProviderIDs", SlotOf(&IvxOrv8::GetProviderIDs), 36},
        {"GetProvidersForClasses", SlotOf(&IvxOrv8::GetProvidersForClasses), 37},
        {"GetBoundItems", SlotOf(&IvxOrv8::GetBoundItems), 38},
        {"CompleteKWIM", SlotOf(&IvxOrv8::CompleteKWIM), 39},
        {"GetAnswers", SlotOf(&IvxOrv8::GetAnswers), 40},
        {"GetTypeString", SlotOf(&IvxOrv8::GetTypeString), 41},
        {"BindToItems", SlotOf(&IvxOrv8::BindToItems), 42},
        {"GetProvidersForItems", SlotOf(&IvxOrv8::GetProvidersForItems), 43},
        {"QueryChangeNotify", SlotOf(&IvxOrv8::QueryChangeNotify), 44},
        {"FindBoundKWIM", SlotOf(&IvxOrv8::FindBoundKWIM), 45},
        {"Reserved46", SlotOf(&IvxOrv8::Reserved46), 46},
        {"Reserved47", SlotOf(&IvxOrv8::Reserved47), 47},
        {"ReleaseItems", SlotOf(&IvxOrv8::ReleaseItems), 48},
        {"BindToItem2", SlotOf(&IvxOrv8::BindToItem2), 49},
        {"ReBindItem", SlotOf(&IvxOrv8::ReBindItem), 50},
        {"ExecuteAsyncJob", SlotOf(&IvxOrv8::ExecuteAsyncJob), 51},
        {"SetUIHost", SlotOf(&IvxOrvUI::SetUIHost), 3},
        {"RemoveUIHost", SlotOf(&IvxOrvUI::RemoveUIHost), 4},
        {"GetSiteObject", SlotOf(&IvxOrvUI::GetSiteObject), 5},
        {"QueryService", SlotOf(&IvxServiceProvider::QueryService), 3},
        {"GetObjectModulePath", SlotOf(&IvxProfilingHelper::GetObjectModulePath), 3},
        {"GetItemModulePath", SlotOf(&IvxProfilingHelper::GetItemModulePath), 4},
        {"IvxEnumUnknown::Next", SlotOf(&IvxEnumUnknown::Next), 3},
        {"IvxEnumUnknown::Skip", SlotOf(&IvxEnumUnknown::Skip), 4},
        {"IvxEnumUnknown::Reset", SlotOf(&IvxEnumUnknown::Reset), 5},
        {"IvxEnumUnknown::Clone", SlotOf(&IvxEnumUnknown::Clone), 6},
        {"IvxEnumItemUIAttributes::Next", SlotOf(&IvxEnumItemUIAttributes::Next), 3},
        {"IvxEnumItemUIAttributes::Skip", SlotOf(&IvxEnumItemUIAttributes::Skip), 4},
        {"IvxEnumItemUIAttributes::Reset", SlotOf(&IvxEnumItemUIAttributes::Reset), 5},
        {"IvxEnumItemUIAttributes::Clone", SlotOf(&IvxEnumItemUIAttributes::Clone), 6},
    };
    for (const SlotCase& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// Hosts and providers find the interfaces by these identifiers alone.
struct IdentifierCase {
    const char* name;
    const IID& iid;
    const wchar_t* text;
};

TEST(InterfaceLayoutTest, IdentifiersAreTheContractsOnes) {
    const IdentifierCase cases[] = {
        {"IvxOrv", IID_IvxOrv, L"{33672992-d7e8-11d2-954b-006097b77fc1}"},
        {"IvxOrv2", IID_IvxOrv2, L"{2e653914-ba0a-453e-82b6-96de66a00747}"},
        {"IvxOrv3", IID_IvxOrv3, L"{324ca316-40bf-4e06-b01e-81db40dc5ce7}"},
        {"IvxOrv4", IID_IvxOrv4, L"{b87624ee-3e58-40df-bc43-f64b25862315}"},
        {"IvxOrv5", IID_IvxOrv5, L"{8704fa7b-58b4-40bb-91bd-4de31204357a}"},
        {"IvxOrv6", IID_IvxOrv6, L"{a351fc93-9a96-4114-8b65-13d4e6e37451}"},
        {"IvxOrv7", IID_IvxOrv7, L"{1249df70-ddec-4916-8c4a-441025f87452}"},
        {"IvxOrv8", IID_IvxOrv8, L"{3375c712-f3b5-4afc-b85e-7963b9960124}"},
        {"IvxOrvUI", IID_IvxOrvUI, L"{89196bf2-3e07-11d3-9e8c-006097b77fc1}"},
        {"IvxServiceProvider", IID_IvxServiceProvider, L"{132c798c-c2a7-4845-bb55-ce3a764c141e}"},
        {"IvxProfilingHelper", IID_IvxProfilingHelper, L"{69f243c2-6658-4956-bcb6-f57add76c012}"},
        {"IvxsConfiguration", IID_IvxsConfiguration, L"{fcdfd763-1181-11d4-aa1e-005004d131ee}"},
        {"refused", kCvxOrvRefusedIID, L"{016a1c62-19f1-11d3-bffd-006097b78002}"},
        {"IvxEnumUnknown", IID_IvxEnumUnknown, L"{8f4dea09-bedb-45cc-8ac1-6195432b8f63}"},
        {"IvxEnumItemUIAttributes", IID_IvxEnumItemUIAttributes,
         L"{8916edba-9ecf-4b75-8957-916caf1dca08}"},
        {"IvxItemUIAttribute", IID_IvxItemUIAttribute, L"{af025dc3-246e-4207-a537-a20aaea9574e}"},
        {"IUnknown", IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
    };
    for (const IdentifierCase& c : cases) {
        EXPECT_TRUE(IsEqualGUID(c.iid, kw::zul::Guid(kw::zul::String(c.text)))) << c.name;
    }
}

class CvxOrvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr) << "a core leaked";
        core_ = CvxOrv::CreateInstance(true, false, &host_);
    }
    void TearDown() override {
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
        }
        EXPECT_EQ(host_.refs, 0);
    }

    IvxOrv8* Orv() const { return core_; }

    FakeHost host_;
    CvxOrv* core_ = nullptr;
};

TEST_F(CvxOrvTest, EveryIvxOrvVersionIsTheObjectStart) {
    const IID* versions[] = {&IID_IvxOrv,  &IID_IvxOrv2, &IID_IvxOrv3, &IID_IvxOrv4,
                             &IID_IvxOrv5, &IID_IvxOrv6, &IID_IvxOrv7, &IID_IvxOrv8};
    void* start = static_cast<IvxOrv8*>(core_);
    ASSERT_EQ(static_cast<void*>(static_cast<IvxOrv*>(core_)), start);
    for (const IID* iid : versions) {
        void* out = kwtest::Poison<void>();
        ASSERT_EQ(Orv()->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, start);
        EXPECT_EQ(kwtest::RefCountOf(Orv()), 2u);
        static_cast<IUnknown*>(out)->Release();
    }
    void* unknown = nullptr;
    ASSERT_EQ(Orv()->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, start);
    static_cast<IUnknown*>(unknown)->Release();
}

TEST_F(CvxOrvTest, FurtherInterfacesShareTheIdentity) {
    void* start = static_cast<IvxOrv8*>(core_);
    const std::vector<std::pair<const IID*, void*>> further = {
        {&IID_IvxOrvUI, static_cast<IvxOrvUI*>(core_)},
        {&IID_IvxServiceProvider, static_cast<IvxServiceProvider*>(core_)},
        {&IID_IvxProfilingHelper, static_cast<IvxProfilingHelper*>(core_)},
    };
    for (const auto& [iid, where] : further) {
        void* out = nullptr;
        ASSERT_EQ(Orv()->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, where);
        EXPECT_NE(out, start);
        EXPECT_EQ(kwtest::RefCountOf(Orv()), 2u);
        void* identity = nullptr;
        ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, &identity), S_OK);
        EXPECT_EQ(identity, start);
        static_cast<IUnknown*>(identity)->Release();
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
}

TEST_F(CvxOrvTest, RefusesTheNamedInterfaceAndUnknownOnes) {
    const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    for (const IID* iid : {&kCvxOrvRefusedIID, &other, &IID_IEnumKWIM}) {
        void* out = kwtest::Poison<void>();
        EXPECT_EQ(Orv()->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(Orv()->QueryInterface(IID_IvxOrv, nullptr), E_POINTER);
    EXPECT_EQ(kwtest::RefCountOf(Orv()), 1u);
}

TEST_F(CvxOrvTest, PrivateCoreKeepsItsHost) {
    EXPECT_EQ(host_.refs, 1);
    EXPECT_FALSE(core_->IsShared());
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    EXPECT_EQ(host_.refs, 0);
}

TEST_F(CvxOrvTest, ConfigurationComesFromTheHost) {
    IvxsConfiguration* configuration = kwtest::Poison<IvxsConfiguration>();
    ASSERT_EQ(Orv()->GetConfiguration(&configuration), S_OK);
    EXPECT_EQ(static_cast<void*>(configuration), static_cast<void*>(&host_.configuration));
    EXPECT_EQ(host_.configuration.refs, 1);
    host_.configuration.Release();

    // The host's own failure is the answer.
    host_.configurationAnswer = E_ACCESSDENIED;
    EXPECT_EQ(Orv()->GetConfiguration(&configuration), E_ACCESSDENIED);
    EXPECT_EQ(configuration, nullptr);
    EXPECT_EQ(Orv()->GetConfiguration(nullptr), E_POINTER);
}

TEST_F(CvxOrvTest, CoresWithoutAHostHaveNoConfiguration) {
    CvxOrv* hostless = CvxOrv::CreateInstance(true, false, nullptr);
    CvxOrv* shared = CvxOrv::CreateInstance(true, true, nullptr);
    for (IvxOrv8* orv : {static_cast<IvxOrv8*>(hostless), static_cast<IvxOrv8*>(shared)}) {
        IvxsConfiguration* configuration = kwtest::Poison<IvxsConfiguration>();
        EXPECT_EQ(orv->GetConfiguration(&configuration), E_FAIL);
        EXPECT_EQ(orv->Release(), 0u);
    }
}

// What a host written in C does: call through the table by slot number.
TEST_F(CvxOrvTest, RawTableCallReachesTheSlot) {
    using GetConfigurationSlot = HRESULT (*)(IvxOrv*, IvxsConfiguration**);
    IvxOrv* orv = core_;
    auto table = *reinterpret_cast<GetConfigurationSlot* const*>(orv);
    IvxsConfiguration* configuration = nullptr;
    EXPECT_EQ(table[32](orv, nullptr), E_POINTER);
    ASSERT_EQ(table[32](orv, &configuration), S_OK);
    EXPECT_EQ(static_cast<void*>(configuration), static_cast<void*>(&host_.configuration));
    host_.configuration.Release();
}

TEST_F(CvxOrvTest, SharedLookupWithoutCreateGivesAReference) {
    EXPECT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr);
    CvxOrv* shared = CvxOrv::CreateInstance(true, true, nullptr);
    EXPECT_TRUE(shared->IsShared());
    CvxOrv* again = CvxOrv::CreateInstance(false, true, nullptr);
    EXPECT_EQ(again, shared);
    EXPECT_EQ(kwtest::RefCountOf(static_cast<IvxOrv8*>(shared)), 2u);
    EXPECT_EQ(static_cast<IvxOrv8*>(again)->Release(), 1u);
    EXPECT_EQ(static_cast<IvxOrv8*>(shared)->Release(), 0u);
    EXPECT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr);
}

TEST(CvxOrvDeathTest, ReleaseBelowOneAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made without the factory: the count is still 0.
    CKWComObject<CvxOrv>* core = nullptr;
    ASSERT_EQ(CKWComObject<CvxOrv>::CreateInstance(&core), S_OK);
    EXPECT_DEATH(core->Release(), "");
    core->AddRef();
    core->Release();
}

}  // namespace
