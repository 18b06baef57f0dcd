// Tests of the core object: the interface map, the identifiers and slot
// positions of its interfaces, the exact answers of its reserved and
// per-system slots, the target system, listeners and observers, the bound
// items and their release, the site, the providers of real modules, and the
// release path with its order.
// kw-test-labels: threaded
// kw-test-resource-lock: machine-wide-ipc
// kw-test-extra-libs: provider_configstore itemprov_kit
#include "core/CvxOrv.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <dlfcn.h>

#include "ComTestSupport.h"
#include "CoreTestObjects.h"
#include "CvxOrvTestAccess.h"
#include "FileTestSupport.h"
#include "IEnumKWIM.h"
#include "InterfaceSlots.h"
#include "ItemProviderKit.h"
#include "IvxAnswer.h"
#include "IvxAsyncJob.h"
#include "IvxChangeNotify.h"
#include "IvxEnumItemUIAttributes.h"
#include "IvxEnumUnknown.h"
#include "IvxItemUI.h"
#include "IvxItemUIAttribute.h"
#include "IvxProvider.h"
#include "IvxServerSite.h"
#include "IvxsConfiguration.h"
#include "IvxsStorageObserver.h"
#include "ProviderFixtures.h"
#include "TestSupport.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/CvxBoundItemQuery.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"
#include "core/site/CvxOrvChangeNotify.h"
#include "core/site/CvxServerSite.h"
#include "kw/zul/Guid.h"
#include "runtime/com/TaskMemory.h"

namespace {

// A host object that counts its references and may answer the
// configuration store with an object of its own.
class FakeHost : public IUnknown {
public:
    // Any value of configurationAnswer other than S_OK sends a query for the configuration store
    // into the last branch and is returned there unchanged. With E_ACCESSDENIED set, the store's
    // identifier gives E_ACCESSDENIED while an unrelated identifier still gives E_NOINTERFACE, so
    // a test can tell the host's own failure from a plain refusal.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *out = this;
        } else if (IsEqualGUID(iid, IID_IvxsConfiguration) && configurationAnswer == S_OK) {
            *out = &configuration;
        } else {
            if (!leavesOutAlone) {
                *out = nullptr;
            }
            return IsEqualGUID(iid, IID_IvxsConfiguration) ? configurationAnswer : E_NOINTERFACE;
        }
        // The reference goes to the object handed out, not to the host: a query for the store
        // raises configuration.refs and leaves the host's refs as it was. The cast from void is
        // valid because both objects have IUnknown at their start.
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // The count starts at 0 and nothing is deleted when it returns there, since the object is a
    // member of the fixture. A final value of 0 therefore means that each reference taken was
    // given back, and a negative value would show one release too many.
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    // A store without registrations.
    class Configuration : public IvxsConfiguration {
    public:
        // Refuses even IUnknown, so the store can be reached only through the host's
        // QueryInterface and the tests can compare the pointer they get with the address of this
        // member.
        HRESULT QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return static_cast<ULONG>(++refs); }
        ULONG Release() override { return static_cast<ULONG>(--refs); }
        HRESULT EnumComponents(uint32_t, IvxsEnumComponents** out) override {
            *out = nullptr;
            return E_FAIL;
        }
        HRESULT Reserved4() override { return E_NOTIMPL; }
        HRESULT Reserved5() override { return E_NOTIMPL; }
        HRESULT Reserved6() override { return E_NOTIMPL; }
        HRESULT Reserved7() override { return E_NOTIMPL; }
        HRESULT Reserved8() override { return E_NOTIMPL; }
        HRESULT Reserved9() override { return E_NOTIMPL; }
        HRESULT Reserved10() override { return E_NOTIMPL; }
        HRESULT GetComponent(GUID, vxsComponentRecord*) override { return E_FAIL; }
        std::atomic<int> refs{0};
    };

    Configuration configuration;
    HRESULT configurationAnswer = S_OK;
    bool leavesOutAlone = false;  // a failed lookup leaves *out as it was
    int refs = 0;
};

using kwtest::SlotOf;

// Both positions are signed so that they compare without a conversion; the name is printed with a
// mismatch, as the numbers alone would not say which method moved.
struct SlotCase {
    const char* name;
    ptrdiff_t actual;
    ptrdiff_t expected;
};

// IUnknown takes positions 0 to 2, so the first method an interface adds sits at 3. The IvxOrv
// versions form one chain that runs without a gap from 3 to 51, while IvxOrvUI, IvxServiceProvider
// and the enumerators each start again at 3. A method inserted in the middle of the chain would
// shift all the later ones, and callers that were built against the old table would reach the
// wrong function.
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
        // A mismatch does not stop the loop, so one run lists all the methods that moved; after an
        // insertion the first name printed is where the shift begins.
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// Hosts and providers find the interfaces by these identifiers alone.
struct IdentifierCase {
    const char* name;
    // A reference to the constant the interface header provides, so the comparison reads that
    // object itself and not a value copied into the table.
    const IID& iid;
    const wchar_t* text;
};

// Each constant is compared with its text form after the text has been parsed into a Guid, so a
// wrong digit on either side shows. The IUnknown text has a capital C in its fourth group while
// the others are in lower case, which means the parser has to accept both.
TEST(InterfaceLayoutTest, IdentifiersAreTheContractsOnes) {
    // clang-format off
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
        {"IEnumKWIM", IID_IEnumKWIM, L"{827d9992-2923-4779-8f59-4282fe78d4f5}"},
        {"IvxChangeNotify", IID_IvxChangeNotify, L"{16a14ae2-138e-11d3-9e89-006097b77fc1}"},
        {"IvxChangeNotify2", IID_IvxChangeNotify2, L"{30631574-8c6c-49d8-baea-a85f405b6b71}"},
        {"IvxProvider2", IID_IvxProvider2, L"{e047c79c-91eb-4cb0-afee-bec28df50ea1}"},
        {"IvxProvider3", IID_IvxProvider3, L"{a85b2124-afda-4e38-931e-b9e4aca22bdd}"},
        {"IvxProvider4", IID_IvxProvider4, L"{6e07eb5c-51a8-4d27-af45-58644ef9d5eb}"},
        {"IvxProviderAnswers", IID_IvxProviderAnswers, L"{b410a108-717c-4dec-9b21-763c17eb459a}"},
        {"IvxAnswer", IID_IvxAnswer, L"{30aad4e9-eee2-44f9-abdc-91fe01134a1e}"},
        {"IEnumAnswers", IID_IEnumAnswers, L"{4200a61c-4442-4b29-9f1b-d03e73fa5993}"},
        {"IvxsStorageObserver", IID_IvxsStorageObserver,
         L"{f43df305-ff3d-11d2-bff4-006097b78002}"},
        {"IvxsConnectionObserver", IID_IvxsConnectionObserver,
         L"{88ec04a1-41ed-4dc3-8275-e839d77bd53c}"},
        {"IvxItemEntrySource", IID_IvxItemEntrySource, L"{5736ade7-eb18-4774-891a-15c50460c57e}"},
    };
    // clang-format on
    for (const IdentifierCase& c : cases) {
        EXPECT_TRUE(IsEqualGUID(c.iid, kw::zul::Guid(kw::zul::String(c.text)))) << c.name;
    }
}

// The eight versions of the site each have an identifier of their own, unrelated in value to its
// neighbours, so a version cannot be worked out from another one and each needs its own row.
TEST(InterfaceLayoutTest, TheSiteVersionsHaveTheirListedIdentifiers) {
    const IdentifierCase cases[] = {
        {"IvxServerSite", IID_IvxServerSite, L"{e35ca790-db20-11d2-954b-006097b77fc1}"},
        {"IvxServerSite2", IID_IvxServerSite2, L"{32e90759-3a50-429a-b28d-669261bdda59}"},
        {"IvxServerSite3", IID_IvxServerSite3, L"{f0201ae3-b75a-4e52-87b7-de6045755992}"},
        {"IvxServerSite4", IID_IvxServerSite4, L"{ec070e2e-3305-457e-b4ec-b68d5263d5dc}"},
        {"IvxServerSite5", IID_IvxServerSite5, L"{601fd999-7e99-49a6-b45e-38818f218e6d}"},
        {"IvxServerSite6", IID_IvxServerSite6, L"{f805d25d-7af2-4b02-9a11-3f5ba5415297}"},
        {"IvxServerSite7", IID_IvxServerSite7, L"{92aeb3ed-79e7-4900-9dab-d2827265399c}"},
        {"IvxServerSite8", IID_IvxServerSite8, L"{73c92af9-2622-4fe4-9825-e5fb57ef1ec3}"},
    };
    for (const IdentifierCase& c : cases) {
        EXPECT_TRUE(IsEqualGUID(c.iid, kw::zul::Guid(kw::zul::String(c.text)))) << c.name;
    }
}

class CvxOrvTest : public ::testing::Test {
protected:
    // The lookup with create set to false makes nothing, so a non-null answer means an earlier
    // test left the process-wide core alive. The assertion then ends SetUp before core_ is set;
    // the test framework still runs TearDown, which is why that checks core_ for null.
    void SetUp() override {
        ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr) << "a core leaked";
        core_ = CvxOrv::CreateInstance(true, false, &host_);
    }
    // A test that ends the core itself must set core_ to null, or it would be released a second
    // time here. The expected 0 also checks the test's own bookkeeping: one interface pointer that
    // was not released makes this return 1 or more. Only after the core has gone can the host's
    // count be back at 0.
    void TearDown() override {
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
        }
        EXPECT_EQ(host_.refs, 0);
    }

    // The core converts to several interfaces that each bring the three IUnknown methods. Calling
    // through IvxOrv8 settles which of them is meant and gives the tests one pointer type for the
    // whole chain of versions.
    IvxOrv8* Orv() const { return core_; }

    FakeHost host_;
    CvxOrv* core_ = nullptr;
};

// The versions extend one another, so one function table at the start of the object serves all
// eight and a query for any of them must give the same address. IUnknown has to give that address
// too, as it is the object's identity.
TEST_F(CvxOrvTest, EveryIvxOrvVersionIsTheObjectStart) {
    const IID* versions[] = {&IID_IvxOrv,  &IID_IvxOrv2, &IID_IvxOrv3, &IID_IvxOrv4,
                             &IID_IvxOrv5, &IID_IvxOrv6, &IID_IvxOrv7, &IID_IvxOrv8};
    void* start = static_cast<IvxOrv8*>(core_);
    ASSERT_EQ(static_cast<void*>(static_cast<IvxOrv*>(core_)), start);
    for (const IID* iid : versions) {
        // The marker is a non-null value that no call would produce, so the test can tell an
        // out-pointer that was written, or cleared, from one that was left as it was.
        void* out = kwtest::Poison<void>();
        ASSERT_EQ(Orv()->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, start);
        // One reference is the fixture's and one came with the query. Releasing the answer at the
        // end of each pass keeps this at 2 for the next version instead of letting it grow.
        EXPECT_EQ(kwtest::RefCountOf(Orv()), 2u);
        static_cast<IUnknown*>(out)->Release();
    }
    void* unknown = nullptr;
    ASSERT_EQ(Orv()->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, start);
    static_cast<IUnknown*>(unknown)->Release();
}

// These three interfaces are further bases of the object with tables of their own, so their
// pointers differ from the object's start. COM still requires that a query for IUnknown through
// any of them gives the one identity pointer, which is what lets a host decide whether two
// interface pointers belong to the same object.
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
        // Releasing through the further interface must lower the same count that Orv() uses: it
        // goes from 2 to 1 and leaves the fixture's reference.
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
}

// The list mixes an identifier the core refuses by name, one made up here and one of a real
// interface the core does not offer. All must clear the out-pointer, since a caller may test the
// pointer instead of the result. A null out-pointer gives E_POINTER even though the core does have
// the interface asked for.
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

// A private core takes exactly one reference to the host object it is given and returns it when it
// ends. core_ is cleared after the release so that TearDown does not touch the ended core.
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
    // The single reference is the caller's. The core fetches the store from the host on request
    // and keeps none for itself here, so the caller's release brings the count back to 0.
    EXPECT_EQ(host_.configuration.refs, 1);
    host_.configuration.Release();

    // The host's own failure is the answer.
    host_.configurationAnswer = E_ACCESSDENIED;
    // The variable still holds the store's address from the successful call, so the null that
    // follows shows that the pointer was cleared and not merely left empty.
    EXPECT_EQ(Orv()->GetConfiguration(&configuration), E_ACCESSDENIED);
    EXPECT_EQ(configuration, nullptr);
    EXPECT_EQ(Orv()->GetConfiguration(nullptr), E_POINTER);

    // A host that leaves the out-pointer alone on failure: the caller still
    // gets null, never what was there before.
    host_.leavesOutAlone = true;
    configuration = kwtest::Poison<IvxsConfiguration>();
    EXPECT_EQ(Orv()->GetConfiguration(&configuration), E_ACCESSDENIED);
    EXPECT_EQ(configuration, nullptr);
}

// Without a host object there is nobody to ask for a store, and the answer is E_FAIL with a null
// pointer for both kinds of core. The shared core and the private one exist side by side here:
// asking for a shared core does not hand back a private one that is already there.
TEST_F(CvxOrvTest, CoresWithoutAHostHaveNoConfiguration) {
    CvxOrv* hostless = CvxOrv::CreateInstance(true, false, nullptr);
    CvxOrv* shared = CvxOrv::CreateInstance(true, true, nullptr);
    for (IvxOrv8* orv : {static_cast<IvxOrv8*>(hostless), static_cast<IvxOrv8*>(shared)}) {
        IvxsConfiguration* configuration = kwtest::Poison<IvxsConfiguration>();
        EXPECT_EQ(orv->GetConfiguration(&configuration), E_FAIL);
        EXPECT_EQ(configuration, nullptr);
        EXPECT_EQ(orv->Release(), 0u);
    }
}

// What a host written in C does: call through the table by slot number.
TEST_F(CvxOrvTest, RawTableCallReachesTheSlot) {
    using GetConfigurationSlot = HRESULT (*)(IvxOrv*, IvxsConfiguration**);
    IvxOrv* orv = core_;
    // The first word of the object points to its function table. Reading the entries as plain
    // functions works because the object pointer is passed as the first argument, which is how a
    // caller in C sees the interface. Index 32 is the position of GetConfiguration checked by the
    // layout test.
    auto table = *reinterpret_cast<GetConfigurationSlot* const*>(orv);
    IvxsConfiguration* configuration = nullptr;
    EXPECT_EQ(table[32](orv, nullptr), E_POINTER);
    ASSERT_EQ(table[32](orv, &configuration), S_OK);
    EXPECT_EQ(static_cast<void*>(configuration), static_cast<void*>(&host_.configuration));
    host_.configuration.Release();
}

// A lookup that finds the shared core adds a reference, so each non-null answer has to be released
// by whoever asked. The count goes 1, 2, 1, 0 here, and once it reaches 0 the core must also be
// gone from the lookup, or the last line would hand out a dead object.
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
    // This style runs the test program again for the statement that should die instead of only
    // forking, which matters in a program whose other tests start threads: a forked child would
    // inherit locks without the threads that hold them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made without the factory: the count is still 0.
    CKWComObject<CvxOrv>* core = nullptr;
    ASSERT_EQ(CKWComObject<CvxOrv>::CreateInstance(&core), S_OK);
    EXPECT_DEATH(core->Release(), "");
    // The abort happened in the child process, so the object here still has a count of 0. Raising
    // it to 1 and releasing it takes the regular way out and frees the object.
    core->AddRef();
    core->Release();
}

// ---------------------------------------------------------------------------
// The reserved and per-system slots, called by slot number as a host in C
// calls them.

using Word = uintptr_t;
// An arbitrary identifier that no provider and no cached item in these tests has, so whatever is
// looked up by it is not found.
const vxsID kSomeId = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// The position is counted from 0 and includes the three IUnknown methods. The signature is taken
// on trust: its parameters must match the slot's in number and in the way they are passed, or the
// callee reads its arguments from the wrong places. Identifiers are therefore passed by value
// here, as the slots take them.
template <class Signature>
Signature SlotFunction(IvxOrv* orv, size_t slot) {
    return (*reinterpret_cast<Signature* const*>(orv))[slot];
}

// The call is stored as a function of the core so that slots with different signatures fit into
// one table. The calls capture the out variable by reference, which lets the loop give it a fresh
// value before each of them.
struct RawSlotCase {
    const char* name;
    std::function<HRESULT(IvxOrv*)> call;
    HRESULT expected;
};

// A host may act on the exact code, so the codes are compared and not just success or failure.
// Slots 13, 14 and 16 answer S_FALSE, which counts as a success for a caller that only tests for
// failure, whereas their neighbours 12 and 15 answer E_FAIL. Slots that take an out-pointer, or an
// array and a key, check these for null first and then give E_POINTER in place of their usual
// answer.
TEST_F(CvxOrvTest, ReservedAndPerSystemSlotsGiveTheirExactAnswers) {
    void* out = nullptr;
    const KWIM* none = nullptr;
    const int array = 0;
    const int key = 0;
    using Words6 = HRESULT (*)(IvxOrv*, Word, Word, Word, Word, Word, void**);
    using Words5 = HRESULT (*)(IvxOrv*, Word, Word, Word, Word, void**);
    using Plain = HRESULT (*)(IvxOrv*);
    using Out = HRESULT (*)(IvxOrv*, void**);
    using IdWord = HRESULT (*)(IvxOrv*, vxsID, Word);
    using IdWords = HRESULT (*)(IvxOrv*, vxsID, Word, Word);
    using IdWordOut = HRESULT (*)(IvxOrv*, vxsID, Word, void**);
    using IdArray = HRESULT (*)(IvxOrv*, vxsID, uint32_t, const void*, const void*, void**);
    using IdOut = HRESULT (*)(IvxOrv*, vxsID, void**);
    using Words4 = HRESULT (*)(IvxOrv*, Word, Word, Word, Word);
    using FilterSlot = HRESULT (*)(IvxOrv*, const wchar_t*, IUnknown**);
    (void)none;
    (void)FilterSlot{};
    // clang-format off
    const std::vector<RawSlotCase> cases = {
        {"4 with an out", [&](IvxOrv* o) { return SlotFunction<Words6>(o, 4)(o, 1, 2, 3, 4, 5, &out); }, E_FAIL},
        {"4 without", [&](IvxOrv* o) { return SlotFunction<Words6>(o, 4)(o, 1, 2, 3, 4, 5, nullptr); }, E_POINTER},
        {"5", [&](IvxOrv* o) { return SlotFunction<IdWord>(o, 5)(o, kSomeId, 1); }, E_FAIL},
        {"7 with an out", [&](IvxOrv* o) { return SlotFunction<Words5>(o, 7)(o, 1, 2, 3, 4, &out); }, E_FAIL},
        {"7 without", [&](IvxOrv* o) { return SlotFunction<Words5>(o, 7)(o, 1, 2, 3, 4, nullptr); }, E_POINTER},
        {"8", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 8)(o); }, E_FAIL},
        {"12", [&](IvxOrv* o) { return SlotFunction<IdWords>(o, 12)(o, kSomeId, 1, 2); }, E_FAIL},
        {"13 with an out", [&](IvxOrv* o) { return SlotFunction<IdWordOut>(o, 13)(o, kSomeId, 1, &out); }, S_FALSE},
        {"13 without", [&](IvxOrv* o) { return SlotFunction<IdWordOut>(o, 13)(o, kSomeId, 1, nullptr); }, E_POINTER},
        {"14", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 14)(o, kSomeId, 1, &array, &key, &out); }, S_FALSE},
        {"14 without an array", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 14)(o, kSomeId, 1, nullptr, &key, &out); }, E_POINTER},
        {"14 without a key", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 14)(o, kSomeId, 1, &array, nullptr, &out); }, E_POINTER},
        {"15 with an out", [&](IvxOrv* o) { return SlotFunction<IdWordOut>(o, 15)(o, kSomeId, 1, &out); }, E_FAIL},
        {"15 without", [&](IvxOrv* o) { return SlotFunction<IdWordOut>(o, 15)(o, kSomeId, 1, nullptr); }, E_POINTER},
        {"16", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 16)(o, kSomeId, 1, &array, &key, &out); }, S_FALSE},
        {"16 without an array", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 16)(o, kSomeId, 1, nullptr, &key, &out); }, E_POINTER},
        {"16 without a key", [&](IvxOrv* o) { return SlotFunction<IdArray>(o, 16)(o, kSomeId, 1, &array, nullptr, &out); }, E_POINTER},
        {"17", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 17)(o); }, E_NOTIMPL},
        {"18", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 18)(o); }, E_NOTIMPL},
        {"21", [&](IvxOrv* o) { return SlotFunction<Words4>(o, 21)(o, 1, 2, 3, 4); }, E_FAIL},
        {"22", [&](IvxOrv* o) { return SlotFunction<Words4>(o, 22)(o, 1, 2, 3, 4); }, E_FAIL},
        {"23", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 23)(o); }, E_NOTIMPL},
        {"24", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 24)(o); }, E_NOTIMPL},
        {"25 with an out", [&](IvxOrv* o) { return SlotFunction<Out>(o, 25)(o, &out); }, E_FAIL},
        {"25 without", [&](IvxOrv* o) { return SlotFunction<Out>(o, 25)(o, nullptr); }, E_POINTER},
        {"28 with an out", [&](IvxOrv* o) { return SlotFunction<IdOut>(o, 28)(o, kSomeId, &out); }, E_FAIL},
        {"28 without", [&](IvxOrv* o) { return SlotFunction<IdOut>(o, 28)(o, kSomeId, nullptr); }, E_POINTER},
        {"29", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 29)(o); }, E_FAIL},
        {"30", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 30)(o); }, E_FAIL},
        {"46 with an out", [&](IvxOrv* o) { return SlotFunction<Out>(o, 46)(o, &out); }, E_NOTIMPL},
        {"46 without", [&](IvxOrv* o) { return SlotFunction<Out>(o, 46)(o, nullptr); }, E_POINTER},
        {"47", [&](IvxOrv* o) { return SlotFunction<Plain>(o, 47)(o); }, E_FAIL},
    };
    // clang-format on
    for (const RawSlotCase& c : cases) {
        out = kwtest::Poison<void>();
        EXPECT_EQ(c.call(core_), c.expected) << "slot " << c.name;
    }
    // Slot 28 clears its out-pointer: no per-system object exists.
    out = kwtest::Poison<void>();
    SlotFunction<IdOut>(core_, 28)(core_, kSomeId, &out);
    EXPECT_EQ(out, nullptr);
    // None of the raw calls may leave a reference behind; the one counted here is the fixture's.
    EXPECT_EQ(kwtest::RefCountOf(Orv()), 1u);
}

// The slots that check their arguments before the work they hand on.
TEST_F(CvxOrvTest, NullArgumentsAreRefusedWithEPointer) {
    EXPECT_EQ(Orv()->GetItemName(kSomeId, nullptr), E_POINTER);
    EXPECT_EQ(Orv()->GetItemIcon(kSomeId, 0, nullptr), E_POINTER);
    EXPECT_EQ(Orv()->GetItemUIAttrib(kSomeId, nullptr), E_POINTER);
    EXPECT_EQ(Orv()->BindToItemObject(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Orv()->GetProvider(GUID_NULL, nullptr), E_POINTER);
    EXPECT_EQ(Orv()->AddChangeListener(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->RemoveChangeListener(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->GetBoundItems(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->CompleteKWIM(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->QueryChangeNotify(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->FindBoundKWIM(nullptr), E_POINTER);
    IvxProvider** providers = kwtest::Poison<IvxProvider*>();
    ULONG count = 7;
    // A refused call still clears both outputs: the marker becomes null and the count goes from 7
    // to 0. A caller that loops over count without looking at the result then does nothing.
    EXPECT_EQ(Orv()->GetProvidersForItems(nullptr, &providers, &count), E_POINTER);
    EXPECT_EQ(providers, nullptr);
    EXPECT_EQ(count, 0u);
    uint32_t idCount = 0;
    // The class array is checked for null even when the number of classes is 0, so an empty
    // request still needs valid pointers.
    EXPECT_EQ(Orv()->GetProvidersForClasses(nullptr, 0, nullptr, &idCount), E_POINTER);
    IvxOrvUI* ui = core_;
    EXPECT_EQ(ui->GetSiteObject(nullptr), E_POINTER);
    OLECHAR* path = kwtest::Poison<OLECHAR>();
    IvxProfilingHelper* profiling = core_;
    // Two things are wrong in this call and the missing out-pointer wins with E_POINTER. With a
    // place for the answer, the null object alone gives E_FAIL in the next two calls.
    EXPECT_EQ(profiling->GetObjectModulePath(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(profiling->GetObjectModulePath(nullptr, &path), E_FAIL);
    EXPECT_EQ(profiling->GetItemModulePath(nullptr, &path), E_FAIL);
}

// Until a bind succeeds, the slots built on binding give the bind's answer.
TEST_F(CvxOrvTest, ItemQueriesReturnTheBindsFailure) {
    IUnknown* item = kwtest::Poison<IUnknown>();
    // The code is recorded and not spelled out, because the point is that the other methods pass
    // on whatever the bind answered. The host's store has no registrations, so no provider exists
    // that could make the item.
    const HRESULT bind = Orv()->BindToItemID(kSomeId, &item);
    ASSERT_TRUE(FAILED(bind));
    OLECHAR* name = nullptr;
    uint32_t attributes = 0;
    void* icon = nullptr;
    EXPECT_EQ(Orv()->GetItemName(kSomeId, &name), bind);
    EXPECT_EQ(Orv()->GetItemIcon(kSomeId, 1, &icon), bind);
    EXPECT_EQ(Orv()->GetItemUIAttrib(kSomeId, &attributes), bind);
    IvxItemUI* ui = kwtest::Poison<IvxItemUI>();
    kwtest::StoreObject object(kSomeId);
    EXPECT_EQ(Orv()->BindToItemObject(&object, &ui), bind);
    // This method differs from GetConfiguration: on failure it does not write the out-pointer. A
    // caller has to look at the result before it uses the pointer.
    EXPECT_EQ(ui, kwtest::Poison<IvxItemUI>());  // unchanged on failure
    EXPECT_EQ(object.refs, 0);
}

// ---------------------------------------------------------------------------
// The target system

struct TargetCase {
    // The name serves as the suffix of the generated test's name, so it may contain only letters,
    // digits and underscores and has to be unique within the table.
    const char* name;
    const wchar_t* text;
    HRESULT expected;
    const wchar_t* after;  // null: the previous value stays
};

// The test framework finds this by the type of its argument, so it has to stay in the same
// namespace as TargetCase. Without it a failing case would be printed as the raw bytes of the
// structure.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetSystemTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetSystemTest, SetsTheDottedAddressAtTheStartOrKeepsThePreviousValue) {
    CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    const kw::zul::String previous(L"10.9.8.7");
    ASSERT_EQ(core->SetTargetSystem(previous), S_OK);
    const TargetCase& c = GetParam();
    EXPECT_EQ(core->SetTargetSystem(kw::zul::String(c.text)), c.expected);
    const kw::zul::String expected = c.after != nullptr ? kw::zul::String(c.after) : previous;
    EXPECT_TRUE(core->GetTargetSystem() == expected);
    kw::zul::String parsed(L"untouched");
    if (FAILED(c.expected)) {
        // The parser writes its output only on success. A caller can therefore pass in a value it
        // wants to keep and needs no copy of it.
        EXPECT_EQ(CvxOrv::ParseTargetSystem(kw::zul::String(c.text), parsed), E_FAIL);
        EXPECT_TRUE(parsed == kw::zul::String(L"untouched"));
    }
    static_cast<IvxOrv8*>(core)->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TargetSystemTest,
    ::testing::Values(TargetCase{"WithSuffix", L"192.168.0.10::RT::", S_OK, L"192.168.0.10"},
                      TargetCase{"FifthPart", L"1.2.3.4.5", S_OK, L"1.2.3.4"},
                      TargetCase{"TwoTrailingDots", L"1.2.3.4..", S_OK, L"1.2.3.4"},
                      TargetCase{"LeadingZeros", L"001.02.3.040", S_OK, L"001.02.3.040"},
                      TargetCase{"Plain", L"10.0.0.5", S_OK, L"10.0.0.5"},
                      TargetCase{"Empty", L"", S_OK, L""},
                      TargetCase{"Letters", L"abc", E_FAIL, nullptr},
                      TargetCase{"ThreeParts", L"1.2.3", E_FAIL, nullptr},
                      TargetCase{"PartAbove255", L"1.2.3.999", E_FAIL, nullptr},
                      TargetCase{"EmptyPart", L"1..2.3.4", E_FAIL, nullptr},
                      TargetCase{"TrailingDot", L"1.2.3.", E_FAIL, nullptr},
                      TargetCase{"TrailingDots", L"1.2.3..", E_FAIL, nullptr},
                      TargetCase{"Negative", L"-1.2.3.4", E_FAIL, nullptr},
                      TargetCase{"SuffixAfterThreeParts", L"1.2.3::RT::", E_FAIL, nullptr}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// The bind engine sets the target system before each provider call while
// other threads read it; every access goes through one lock.
TEST(TargetSystemThreadsTest, ThreadsSetAndReadTheTargetSystemAtOnce) {
    CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    const kw::zul::String texts[] = {kw::zul::String(L"10.0.0.1::RT::"), kw::zul::String(L""),
                                     kw::zul::String(L"192.168.100.200"),
                                     kw::zul::String(L"not an address")};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < 200; ++r) {
                // The index (t + r) % 4 makes the four threads use four different texts in the
                // same round: in round 0 they take texts 0, 1, 2 and 3, in round 1 texts 1, 2, 3
                // and 0.
                core->SetTargetSystem(texts[(t + r) % 4]);
                const kw::zul::String now = core->GetTargetSystem();
                // A thread may read what another one has just set, so any of the accepted values
                // is right, but nothing else is. The refused text must not show, the suffix ::RT::
                // must be gone, and a half-written mixture of two addresses would match none of
                // the three.
                EXPECT_TRUE(now.empty() || now == kw::zul::String(L"10.0.0.1") ||
                            now == kw::zul::String(L"192.168.100.200"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    static_cast<IvxOrv8*>(core)->Release();
}

// ---------------------------------------------------------------------------
// Listeners, bound items and their release

TEST_F(CvxOrvTest, ChangeListenersGoThroughTheNotifier) {
    kwtest::RecordingListener listener;
    ASSERT_EQ(Orv()->AddChangeListener(&listener), S_OK);
    IvxChangeNotify2* notify = nullptr;
    ASSERT_EQ(Orv()->QueryChangeNotify(&notify), S_OK);
    // The notifier handed out is the core's own object and not a copy made for the caller. The
    // inner cast is needed because the addresses can be compared only after both are taken as the
    // same interface.
    EXPECT_EQ(static_cast<void*>(notify),
              static_cast<void*>(static_cast<IvxChangeNotify2*>(core_->GetChangeNotify())));
    notify->Notify3(8);
    EXPECT_EQ(listener.log.Count("Notify3"), 1u);
    ASSERT_EQ(Orv()->RemoveChangeListener(&listener), S_OK);
    // Removal must give back what adding took. The listener is a local object, so a reference kept
    // beyond this point would lead to a call on an object that has gone out of scope.
    EXPECT_EQ(listener.refs, 0);
    notify->Release();
}

TEST_F(CvxOrvTest, AFreshCoreHasNoBoundItems) {
    IEnumKWIM* items = kwtest::Poison<IEnumKWIM>();
    // An empty cache gives S_FALSE and a null pointer, not an enumerator without entries. S_FALSE
    // passes a test for success, so callers have to check for S_OK or for null before they use the
    // enumerator.
    EXPECT_EQ(Orv()->GetBoundItems(&items), S_FALSE);
    EXPECT_EQ(items, nullptr);
}

// A core with items in its cache, as the bind engine leaves them.
class BoundItemsTest : public ::testing::Test {
protected:
    void SetUp() override { core_ = CvxOrv::CreateInstance(true, false, nullptr); }
    // The core goes first, because its end is what releases the items still cached. Only then must
    // each item count as gone. A test that keeps a reference of its own has to release it before
    // this point.
    void TearDown() override {
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
        }
        for (const auto& item : items_) {
            EXPECT_EQ(item->alive, 0) << kwtest::MonikerText(&item->own);
        }
    }
    IvxOrv8* Orv() const { return core_; }

    // An item bound under its own moniker (primary n, the host given).
    kwtest::ItemState& Bind(uint32_t n, const wchar_t* host, bool itemUI3 = true) {
        // Each state is allocated on its own because the bound item keeps its address and the
        // caller gets a reference to it. Stored directly in the vector, the states would move when
        // a later Bind makes it grow.
        items_.push_back(std::make_unique<kwtest::ItemState>());
        kwtest::ItemState& state = *items_.back();
        state.own.primary = kwtest::TestGuid(n);
        state.own.host = kwAllocString(host);
        state.answersItemUI3 = itemUI3;
        // The record is put straight into the cache under the item's moniker, with no provider and
        // no bind involved. The key is fixed at this moment: later changes to state.own do not
        // reach it.
        CvxOrvTestAccess::Cache(core_, state.own, CvxOrvTestAccess::MakeBound(core_, &state));
        return state;
    }

    // A reference of the host's own to the last item bound.
    IUnknown* HoldLast() {
        // The lookup by moniker returns the record without a reference for the caller, so one is
        // added here. From then on the record has two: the cache's and the host's.
        IUnknown* host = CvxOrvTestAccess::RecordOf(core_, items_.back()->own);
        host->AddRef();
        return host;
    }

    CvxOrv* core_ = nullptr;
    std::vector<std::unique_ptr<kwtest::ItemState>> items_;
};

TEST_F(BoundItemsTest, TheEnumeratorHoldsACopyOfEachItemsFirstMoniker) {
    kwtest::ItemState& a = Bind(1, L"10.0.0.1");
    Bind(2, nullptr);
    CKWIM alias;
    alias.primary = kwtest::TestGuid(3);
    // Item a can now be found under two monikers but still has one record. The enumerator goes by
    // records, so the alias with primary 3 must not appear and two monikers are expected, not
    // three.
    CvxOrvTestAccess::Alias(core_, a.own, alias);
    IEnumKWIM* items = nullptr;
    ASSERT_EQ(Orv()->GetBoundItems(&items), S_OK);
    // The monikers outlive the items: the enumerator owns its copies.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    std::vector<std::string> seen;
    CKWIM k;
    ULONG fetched = 0;
    while (items->Next(1, &k, &fetched) == S_OK && fetched == 1) {
        seen.push_back(kwtest::MonikerText(&k));
    }
    items->Release();
    ASSERT_EQ(seen.size(), 2u);  // one per record, whatever its aliases
    for (const auto& state : items_) {
        // The enumerator promises no order, so each moniker is searched for in the list instead of
        // being compared by position.
        EXPECT_NE(std::find(seen.begin(), seen.end(), kwtest::MonikerText(&state->own)),
                  seen.end());
    }
}

TEST_F(BoundItemsTest, ReleasingAHostsItemsTouchesOnlyThose) {
    kwtest::ItemState& mine = Bind(1, L"10.0.0.1");
    kwtest::ItemState& other = Bind(2, L"10.0.0.2");
    kwtest::ItemState& noUI = Bind(3, L"10.0.0.1", false);
    kwtest::ItemState& caseDiffers = Bind(4, L"HOST");
    // Two of the four items have this host, but only one of them answers IvxItemUI3, through which
    // an item is told of its removal. The other one is left alone, and so are the items of other
    // hosts.
    EXPECT_EQ(Orv()->ReleaseItems(L"10.0.0.1"), S_OK);
    EXPECT_EQ(mine.log.Count("NotifyRemoveItem"), 1u);
    EXPECT_EQ(mine.alive, 0);  // the cache held the last reference
    EXPECT_EQ(other.log.Count("NotifyRemoveItem"), 0u);
    EXPECT_EQ(other.alive, 1);
    EXPECT_EQ(noUI.alive, 1);  // without IvxItemUI3 only the core's end lets go
    // No item has this host in this spelling, and the answer is still S_OK: the result does not
    // tell whether anything was released.
    EXPECT_EQ(Orv()->ReleaseItems(L"host"), S_OK);  // hosts compare with case
    EXPECT_EQ(caseDiffers.alive, 1);
    EXPECT_EQ(Orv()->ReleaseItems(L"HOST"), S_OK);
    EXPECT_EQ(caseDiffers.alive, 0);
    // The core's end releases the rest and tells each item once.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    // The item that was left in the cache is told now, once. The item released earlier stays at
    // one notice, so the end must not go over items that have already been dealt with.
    EXPECT_EQ(other.log.Count("NotifyRemoveItem"), 1u);
    EXPECT_EQ(mine.log.Count("NotifyRemoveItem"), 1u);
    EXPECT_EQ(noUI.alive, 0);
}

// The host's reference keeps the record alive after the cache has given up its own, so a second
// walk can meet an item that is already released. Only the mark on the record stops it from being
// released again. The count goes from 2 to 1 at the first call and must stay at 1 through the
// second call and the end of the core.
TEST_F(BoundItemsTest, AnItemTheHostStillHoldsIsReleasedOnlyOnce) {
    kwtest::ItemState& mine = Bind(1, L"10.0.0.1");
    IUnknown* host = HoldLast();
    EXPECT_EQ(Orv()->ReleaseItems(L"10.0.0.1"), S_OK);
    EXPECT_TRUE(CvxOrvTestAccess::IsReleased(core_, mine.own));
    EXPECT_EQ(kwtest::RefCountOf(host), 1u);  // the host's own
    EXPECT_EQ(Orv()->ReleaseItems(L"10.0.0.1"), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(host), 1u);
    EXPECT_EQ(mine.log.Count("NotifyRemoveItem"), 1u);
    // Nor does the core's end release it again.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    EXPECT_EQ(kwtest::RefCountOf(host), 1u);
    EXPECT_EQ(mine.alive, 1);
    // The core is gone and the item still works on the host's reference alone; giving that back is
    // what finally destroys it.
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(mine.alive, 0);
}

TEST_F(BoundItemsTest, APurgeFromInsideTheWalkDoesNotReleaseAgain) {
    kwtest::ItemState& mine = Bind(1, L"10.0.0.1");
    IUnknown* host = HoldLast();
    mine.onRemove = [&] {
        // The item reports its own removal while the walk tells it.
        IvxChangeNotify2* notify = nullptr;
        Orv()->QueryChangeNotify(&notify);
        // This call comes back into the core on the same thread, from within ReleaseItems. If the
        // purge gave up the cache's reference and the walk then did so as well, the count would
        // drop from 2 to 0 and the record would be freed while the host still holds it. Exactly
        // one reference may go, and the second path must find that the work is done.
        notify->NotifyKWIMRemoved(&mine.own);
        notify->Release();
    };
    EXPECT_EQ(Orv()->ReleaseItems(L"10.0.0.1"), S_OK);
    EXPECT_EQ(mine.log.Count("NotifyRemoveItem"), 1u);
    EXPECT_EQ(kwtest::RefCountOf(host), 1u);
    mine.onRemove = nullptr;
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(mine.alive, 0);
}

TEST_F(BoundItemsTest, WhileTheCoreEndsReleaseItemsIsRefused) {
    // The item has no host, so ReleaseItems for an address would not select it in any case. That
    // it is told at all comes from the core's end, which goes over the items whatever their host.
    kwtest::ItemState& mine = Bind(1, nullptr);
    HRESULT during = S_OK;
    IvxOrv8* orv = Orv();
    mine.onRemove = [&] { during = orv->ReleaseItems(L"10.0.0.1"); };
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    // The variable starts as S_OK, so E_FAIL shows both that the item was told during the end and
    // that the call back into the core was refused instead of starting a second walk.
    EXPECT_EQ(during, E_FAIL);
    EXPECT_EQ(mine.alive, 0);
}

// A job that works until it is cancelled, and whose Cancel may hand the core
// another job. Its count starts at 1 (the test's).
struct CancellableJob : IvxAsyncJob {
    std::function<void()> onCancel;
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ran{false};
    std::atomic<ULONG> refs{1};

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    // The job without an onCancel returns at once, while the one that has it stays here until
    // Cancel sets the flag. Setting ran first leaves a trace of even the shortest run.
    HRESULT DoWorkNonUI(BOOL* needCompletionOnUI) override {
        ran = true;
        running = true;
        while (onCancel && !cancelled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *needCompletionOnUI = 0;
        return S_OK;
    }
    // The callback runs before the flag is set, so the worker is still inside DoWorkNonUI while
    // the callback hands in another job. In the other order the worker could already have
    // finished, and the case under test would depend on timing.
    HRESULT Cancel() override {
        if (onCancel) {
            onCancel();
        }
        cancelled = true;
        return S_OK;
    }
};

TEST_F(CvxOrvTest, AJobHandedInByACancelDuringTheEndIsRefused) {
    CancellableJob late;
    HRESULT answer = S_OK;
    IvxOrv8* orv = Orv();
    CancellableJob running;
    // A job that was accepted here would need a worker at a moment when the core is taking its
    // workers down. The second job has no onCancel, so if it ran at all it would finish at once
    // and leave its ran flag set.
    running.onCancel = [&] { answer = orv->ExecuteAsyncJob(&late, 1, "late"); };
    ASSERT_EQ(Orv()->ExecuteAsyncJob(&running, 0, "running"), S_OK);
    // The core must end while the job is really running. Without this wait the release could find
    // it still queued and take another path.
    while (!running.running) {
        std::this_thread::yield();
    }
    EXPECT_EQ(Orv()->Release(), 0u);  // cancels the running job on this thread
    core_ = nullptr;
    EXPECT_TRUE(running.cancelled);
    EXPECT_EQ(answer, E_FAIL);
    EXPECT_FALSE(late.ran) << "no pool was made for it";
    // Both jobs are back at the test's own reference. For the refused job this means none was
    // kept; for the cancelled one, that the core gave up its reference before its release
    // returned.
    EXPECT_EQ(late.refs, 1u);
    EXPECT_EQ(running.refs, 1u);
}

// FindBoundKWIM looks at the process-wide core's items from any core.
class FindBoundTest : public BoundItemsTest {
protected:
    // The shared core takes the place of the base fixture's core_, so Bind and the other helpers
    // fill its cache, while the questions are asked through the private core. The check at the
    // start matters more here than elsewhere: a shared core left by another test would bring its
    // own items into the search.
    void SetUp() override {
        ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr) << "a core leaked";
        core_ = CvxOrv::CreateInstance(true, true, nullptr);
        private_ = CvxOrv::CreateInstance(true, false, nullptr);
    }
    // The private core is released first and must have no other user. The base class then ends the
    // shared core and checks the items.
    void TearDown() override {
        EXPECT_EQ(static_cast<IvxOrv8*>(private_)->Release(), 0u);
        BoundItemsTest::TearDown();
    }
    IvxOrv8* Private() const { return private_; }
    CvxOrv* private_ = nullptr;
};

TEST_F(FindBoundTest, OneCandidateIsCopiedIntoTheMoniker) {
    kwtest::ItemState& item = Bind(1, L"10.0.0.1");
    item.own.number = 5;
    item.own.secondary = kwtest::TestGuid(9);
    // The cache key was made before the number and type were set: enter
    // the full moniker under a second record.
    kwtest::ItemState& full = Bind(2, L"10.0.0.1");
    full.own.number = 7;
    full.own.secondary = kwtest::TestGuid(9);
    // Primary 2 is now cached under two keys for the same host: one as Bind made it, without a
    // number or secondary, and one with number 7 and secondary 9. A question that gives only the
    // primary and the host fits both, so it has no single answer.
    CvxOrvTestAccess::Cache(core_, full.own, CvxOrvTestAccess::MakeBound(core_, &full));
    CKWIM k;
    k.primary = kwtest::TestGuid(2);
    k.host = kwAllocString(L"10.0.0.1");
    // Two records are known under primary 2 now: neither qualifies, as
    // neither item answers the interface that counts its entries.
    EXPECT_EQ(Private()->FindBoundKWIM(&k), E_FAIL);
    k.primary = kwtest::TestGuid(1);
    // Primary 1 has one record, and its key is copied over the moniker that asked. The key was
    // made before the secondary was set on the item, so the answer has GUID_NULL there and not the
    // value the item holds now.
    ASSERT_EQ(Private()->FindBoundKWIM(&k), S_OK);
    EXPECT_EQ(k.primary, kwtest::TestGuid(1));
    EXPECT_EQ(k.secondary, GUID_NULL);  // as it was cached
    EXPECT_EQ(std::wstring(k.host), L"10.0.0.1");
}

TEST_F(FindBoundTest, CandidatesNeedTheSamePrimaryAndTheSameHostWithCase) {
    Bind(1, L"host");
    CKWIM k;
    k.primary = kwtest::TestGuid(1);
    EXPECT_EQ(Private()->FindBoundKWIM(&k), E_FAIL);  // no host
    k.host = kwAllocString(L"HOST");
    EXPECT_EQ(Private()->FindBoundKWIM(&k), E_FAIL);
    k.primary = kwtest::TestGuid(2);
    // The old string is freed before the field is overwritten; a plain assignment would lose the
    // only pointer to it.
    kwFreeString(&k.host);
    k.host = kwAllocString(L"host");
    EXPECT_EQ(Private()->FindBoundKWIM(&k), E_FAIL);
    k.primary = kwtest::TestGuid(1);
    // The same question succeeds once primary and host both match, which shows that the refusals
    // above came from the mismatches and not from an item that could not be found.
    EXPECT_EQ(Private()->FindBoundKWIM(&k), S_OK);
}

// The private core does not search its own cache in place of the shared one, and the lookup must
// not create a shared core on the way: without one the answer is E_FAIL.
TEST(FindBoundWithoutSharedCoreTest, FindsNothing) {
    ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr);
    CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    CKWIM k;
    EXPECT_EQ(static_cast<IvxOrv8*>(core)->FindBoundKWIM(&k), E_FAIL);
    static_cast<IvxOrv8*>(core)->Release();
}

// ---------------------------------------------------------------------------
// The site

// A user-interface host object: it answers IvxServerSite and
// IvxServiceProvider, logs the site calls it gets and offers one service.
class UIHost : public IvxServerSite, public IvxServiceProvider {
public:
    // The class has two interface bases and so two IUnknown parts. A query for IUnknown is
    // answered with the IvxServerSite part whichever base it came through, which keeps the
    // identity pointer the same.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IvxServerSite)) {
            *out = static_cast<IvxServerSite*>(this);
        } else if (IsEqualGUID(iid, IID_IvxServiceProvider)) {
            *out = static_cast<IvxServiceProvider*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    // A direct conversion to IUnknown would be ambiguous between the two bases. This one goes
    // through the same base that QueryInterface uses, so the pointer equals the object's identity.
    IUnknown* Unknown() { return static_cast<IvxServerSite*>(this); }
    HRESULT QueryService(REFGUID service, REFIID, void** out) override {
        if (!IsEqualGUID(service, kService)) {
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
// clang-format off
#define UIHOST_SITE_DEFAULT override { log.Add("site"); return S_OK; }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#undef KW_PURE
// The list macro normally declares each method and ends it with KW_PURE. With KW_PURE defined as a
// body, the same list expands to overrides that write one entry to the log and return S_OK, so the
// class follows the interface without repeating its methods. The macro has to be set back to the
// pure form afterwards, or interfaces declared later would get these bodies.
#define KW_PURE UIHOST_SITE_DEFAULT
    IvxServerSite_METHODS(UIHost)
#undef KW_PURE
#define KW_PURE = 0;
#pragma GCC diagnostic pop
#undef UIHOST_SITE_DEFAULT

    static constexpr GUID kService = {0xabcdef01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // clang-format on
    kwtest::CallLog log;
    std::atomic<int> refs{0};
};

TEST_F(CvxOrvTest, TheSiteRelaysToTheAttachedHostsAndServesTheirServices) {
    IvxOrvUI* ui = core_;
    IvxServerSite* site = nullptr;
    ASSERT_EQ(ui->GetSiteObject(&site), S_OK);
    EXPECT_EQ(site, static_cast<IvxServerSite*>(core_->GetServerSite()));
    // A null host is refused before anything is attached, so the calls that follow see only the
    // host attached below.
    EXPECT_EQ(ui->SetUIHost(nullptr), E_FAIL);
    UIHost host;
    ASSERT_EQ(ui->SetUIHost(host.Unknown()), S_OK);
    EXPECT_EQ(site->SiteMethod12(1), S_OK);
    EXPECT_EQ(host.log.Count("site"), 1u);

    IvxServiceProvider* services = core_;
    void* out = nullptr;
    EXPECT_EQ(services->QueryService(UIHost::kService, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(&host));
    // Neither a host nor a loaded provider offers another service.
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A service that nobody offers gives S_FALSE and not a failure code. A caller that tests only
    // for failure would go on to use an out-pointer that was not filled for it, so the result has
    // to be compared with S_OK.
    EXPECT_EQ(services->QueryService(other, IID_IUnknown, &out), S_FALSE);

    ASSERT_EQ(ui->RemoveUIHost(host.Unknown()), S_OK);
    EXPECT_EQ(host.refs, 0);
    // The same call returned S_OK while the host was attached. The site takes its answer from its
    // sinks, so with none left it reports E_FAIL and does not pretend that the call was delivered.
    EXPECT_EQ(site->SiteMethod12(1), E_FAIL);  // no sink left
    site->Release();
}

TEST_F(CvxOrvTest, ASiteKeptAfterTheCoreNoLongerReachesIt) {
    IvxServerSite* site = nullptr;
    ASSERT_EQ(static_cast<IvxOrvUI*>(core_)->GetSiteObject(&site), S_OK);
    UIHost host;
    static_cast<IvxOrvUI*>(core_)->SetUIHost(host.Unknown());
    // The core can end while its site is still held: a reference to the site does not count as one
    // to the core. The site has to cope with the missing core from then on.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    // The by-ID methods need the core to complete the moniker.
    EXPECT_EQ(site->SiteMethod14(kSomeId), E_FAIL);
    EXPECT_EQ(host.log.Count("site"), 0u);
    site->Release();
    EXPECT_EQ(host.refs, 0);
}

// ---------------------------------------------------------------------------
// Providers: a private core whose host object is a configuration store
// naming copies of the real test provider module.

const GUID kItemClass = {0x5000, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// The order of calls matters: Register writes a line to the registrations file and MakeCore then
// creates the store on that file, so a test registers its modules first. The configured behaviours
// and the list of events belong to the whole process and are reset before and after each test.
class ProviderCoreTest : public kwtest::TempDirTest {
protected:
    void SetUp() override {
        provkit::Reset();
        ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr) << "a core leaked";
    }
    // The core holds a reference to the store, so it goes first and the fixture's own reference to
    // the store goes last.
    void TearDown() override {
        ReleaseCore();
        if (store_ != nullptr) {
            store_->Release();
        }
        provkit::Reset();
    }

    // A copy of the test provider at name, registered (kind 6) for id.
    std::string Register(const std::string& name, const GUID& id,
                         provkit::Behaviour behaviour = {}) {
        // Each provider gets its own copy of the file because the loader recognises a module by
        // its file: loading one file twice would give the same module with shared global data.
        // Separate copies load, initialise and unload independently.
        const std::string path = provtest::CopyModule(dir_.path(), name);
        if (behaviour.classes.empty()) {
            behaviour.classes = {kItemClass};
        }
        // The behaviour is filed under the path of the copy, which is how two copies of the same
        // code can act differently in one test.
        provkit::Configure(path, behaviour);
        std::ofstream(P("registrations.txt"), std::ios::app)
            << "6 " << provkit::GuidText(id) << " " << path << "\n";
        return path;
    }
    void MakeCore() {
        store_ = provkit::ConfigurationStore::Create(P("registrations.txt"));
        core_ = CvxOrv::CreateInstance(true, false, store_);
    }
    void ReleaseCore() {
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
            core_ = nullptr;
        }
    }
    IvxOrv8* Orv() const { return core_; }

    // The array is task memory that the caller frees, and each entry comes with a reference that
    // the caller releases. The vector takes over these references, so only the array itself is
    // freed here.
    std::vector<IvxProvider*> Providers() {
        IvxProvider** array = nullptr;
        ULONG count = 0;
        EXPECT_EQ(Orv()->GetProviders(&array, &count), S_OK);
        std::vector<IvxProvider*> out(array, array + count);
        kwTaskMemFree(array);
        return out;
    }

    provkit::ConfigurationStore* store_ = nullptr;
    CvxOrv* core_ = nullptr;
};

// The higher identifier is registered first, so the expected order 1, 2 cannot come from the order
// of the file. The first question about providers is what makes the core load the modules.
TEST_F(ProviderCoreTest, TheStoresProvidersAreLoadedAndListedInGuidOrder) {
    Register("b.so", provtest::Guid(2));
    Register("a.so", provtest::Guid(1));
    MakeCore();
    GUID* ids = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Orv()->GetProviderIDs(&ids, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], provtest::Guid(1));
    EXPECT_EQ(ids[1], provtest::Guid(2));
    kwTaskMemFree(ids);

    const std::vector<IvxProvider*> providers = Providers();
    ASSERT_EQ(providers.size(), 2u);
    for (IvxProvider* provider : providers) {
        EXPECT_EQ(kwtest::RefCountOf(provider), 2u);  // the module's and ours
        provider->Release();
    }
    IvxProvider* provider = kwtest::Poison<IvxProvider>();
    ASSERT_EQ(Orv()->GetProvider(provtest::Guid(2), &provider), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(provider), 2u);
    provider->Release();
    provider = kwtest::Poison<IvxProvider>();
    EXPECT_EQ(Orv()->GetProvider(provtest::Guid(9), &provider), E_FAIL);
    EXPECT_EQ(provider, nullptr);

    GUID cls = kItemClass;
    GUID* forClass = nullptr;
    uint32_t forClassCount = 0;
    ASSERT_EQ(Orv()->GetProvidersForClasses(&cls, 1, &forClass, &forClassCount), S_OK);
    // Both modules were registered without classes of their own and so got kItemClass. One class
    // asked for therefore finds both, again with the lower identifier first.
    ASSERT_EQ(forClassCount, 2u);
    EXPECT_EQ(forClass[0], provtest::Guid(1));
    kwTaskMemFree(forClass);

    IEnumAnswers* answers = nullptr;
    EXPECT_EQ(Orv()->GetAnswers(GUID_NULL, &answers), S_OK);
    ASSERT_NE(answers, nullptr);
    answers->Release();
}

TEST_F(ProviderCoreTest, AProvidersModulePathIsItsFileName) {
    Register("first.so", provtest::Guid(1));
    MakeCore();
    IvxProvider* provider = nullptr;
    ASSERT_EQ(Orv()->GetProvider(provtest::Guid(1), &provider), S_OK);
    IvxProfilingHelper* profiling = core_;
    OLECHAR* path = nullptr;
    // The module was registered with its full path in the temporary directory, but the answer is
    // the last part only. The string belongs to the caller, who frees it.
    ASSERT_EQ(profiling->GetObjectModulePath(provider, &path), S_OK);
    EXPECT_EQ(std::wstring(path), L"first.so");
    kwFreeString(&path);
    // An object that is no provider of this core's modules.
    kwtest::StoreObject stranger(GUID_NULL);
    EXPECT_EQ(profiling->GetObjectModulePath(&stranger, &path), E_FAIL);
    provider->Release();
}

TEST_F(ProviderCoreTest, TheProvidersOfMonikersAreCollectedOnce) {
    Register("a.so", provtest::Guid(1));
    Register("b.so", provtest::Guid(2));
    MakeCore();
    using Enumerator = CKWComObject<CvxpEnumKWIMOnSTL<std::vector<CKWIM>>>;
    // Two monikers of the same class, each served by both providers, make four matches. The result
    // must hold each provider once, hence a count of 2.
    auto monikers = std::make_unique<std::vector<CKWIM>>(2);
    (*monikers)[0].secondary = kItemClass;
    (*monikers)[1].secondary = kItemClass;
    Enumerator* items = Enumerator::CreateInstanceOrThrow();
    // From here on the enumerator owns the vector and deletes it with itself, which is why the
    // unique pointer gives it up in the same statement.
    items->InitOwning(monikers.release());
    IvxProvider** array = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Orv()->GetProvidersForItems(items, &array, &count), S_OK);
    ASSERT_EQ(count, 2u);
    // The array is ordered by the address of the providers and not by identifier. The strict
    // comparison also shows that the two entries are different objects.
    EXPECT_LT(reinterpret_cast<uintptr_t>(array[0]), reinterpret_cast<uintptr_t>(array[1]));
    for (ULONG i = 0; i < count; ++i) {
        array[i]->Release();
    }
    kwTaskMemFree(array);
    // The enumerator is used up: nothing more to collect.
    array = kwtest::Poison<IvxProvider*>();
    EXPECT_EQ(Orv()->GetProvidersForItems(items, &array, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array, nullptr);
    static_cast<IUnknown*>(items)->Release();
}

TEST_F(ProviderCoreTest, TheCoresEndFinalisesReleasesAndUnloadsEachProviderInGuidOrder) {
    Register("b.so", provtest::Guid(2));
    Register("a.so", provtest::Guid(1));
    MakeCore();
    GUID* ids = nullptr;
    ULONG count = 0;
    // The modules load on the first lookup. Without this call the core would end with nothing
    // loaded and there would be no events to check.
    ASSERT_EQ(Orv()->GetProviderIDs(&ids, &count), S_OK);
    kwTaskMemFree(ids);
    // Drops the events recorded while the modules loaded, so the list below holds only what the
    // core's end causes.
    provkit::Reset();
    ReleaseCore();
    // One provider is taken down completely before the next begins. Within it the order is fixed
    // by where the code lives: finalize and the destructor are code of the module, so the module
    // may be unloaded only after both have returned.
    EXPECT_EQ(provkit::Events(),
              (std::vector<std::string>{"a.so finalize", "a.so destroyed", "a.so unload",
                                        "b.so finalize", "b.so destroyed", "b.so unload"}));
}

TEST_F(ProviderCoreTest, AProviderMayCallBackIntoTheCoreFromInitialize) {
    // The value 99 cannot come out of a table with one module. It shows whether the callback ran
    // at all, since a plain 0 would look the same as the expected answer.
    std::atomic<ULONG> seen{99};
    provkit::Behaviour calling;
    calling.onInitialize = [&](IvxOrv* core) {
        IvxOrv5* orv = nullptr;
        core->QueryInterface(IID_IvxOrv5, reinterpret_cast<void**>(&orv));
        GUID* ids = nullptr;
        ULONG count = 0;
        // This runs inside the first lookup, on the thread that is loading the module. The nested
        // question must neither start the loading again nor wait for it to finish, as that would
        // be waiting for itself.
        orv->GetProviderIDs(&ids, &count);  // the table as filled so far
        seen = count;
        kwTaskMemFree(ids);
        orv->ReleaseItems(L"10.0.0.1");
        orv->Release();
    };
    Register("a.so", provtest::Guid(1), calling);
    MakeCore();
    GUID* ids = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Orv()->GetProviderIDs(&ids, &count), S_OK);
    kwTaskMemFree(ids);
    EXPECT_EQ(count, 1u);
    // The table as filled so far: the module enters it once it has loaded.
    EXPECT_EQ(seen, 0u);
}

// Several threads reach the core at once while its first lookup loads a
// provider that calls back into the core from Initialize: listeners come
// and go, notices and item releases run, providers are looked up. The
// thread-sanitizer build checks the locks and their order.
TEST_F(ProviderCoreTest, ThreadsLookUpNotifyAndReleaseWhileAProviderCallsBack) {
    provkit::Behaviour calling;
    // Initialize runs while the core is in the middle of loading, and other threads are using the
    // core at that time. The callback reaches both the notifier and the provider table, so a lock
    // held around the call to the provider would soon be asked for in two different orders.
    calling.onInitialize = [](IvxOrv* core) {
        IvxOrv4* orv = nullptr;
        core->QueryInterface(IID_IvxOrv4, reinterpret_cast<void**>(&orv));
        IvxChangeNotify2* notify = nullptr;
        orv->QueryChangeNotify(&notify);
        notify->Notify3(1);
        notify->Release();
        IvxProvider** providers = nullptr;
        ULONG count = 0;
        orv->GetProviders(&providers, &count);
        for (ULONG i = 0; i < count; ++i) {
            providers[i]->Release();
        }
        kwTaskMemFree(providers);
        orv->Release();
    };
    Register("a.so", provtest::Guid(1), calling);
    Register("b.so", provtest::Guid(2));
    MakeCore();
    std::vector<std::unique_ptr<kwtest::ItemState>> items;
    for (uint32_t i = 0; i < 4; ++i) {
        items.push_back(std::make_unique<kwtest::ItemState>());
        items.back()->own.primary = kwtest::TestGuid(i);
        // Items 0 and 2 belong to the first host and items 1 and 3 to the second. Even threads
        // release the first host's items and odd threads the second's, so two threads compete for
        // each group.
        items.back()->own.host = kwAllocString(i % 2 == 0 ? L"10.0.0.1" : L"10.0.0.2");
        CvxOrvTestAccess::Cache(core_, items.back()->own,
                                CvxOrvTestAccess::MakeBound(core_, items.back().get()));
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<kwtest::RecordingListener> listeners(kThreads);
    // The threads wait for this flag so that they start together. Otherwise the first could finish
    // loading the providers before the others exist, and the contested first lookup would not be
    // tested.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) {
                std::this_thread::yield();
            }
            kwtest::RecordingListener& mine = listeners[static_cast<size_t>(t)];
            IvxChangeNotify2* notify = nullptr;
            Orv()->QueryChangeNotify(&notify);
            for (int r = 0; r < kRounds; ++r) {
                // In each round the four threads are in four different branches: in round 0 thread
                // t takes branch t, and in each later round all of them move on by one.
                switch ((t + r) % 4) {
                    case 0: {
                        GUID* ids = nullptr;
                        ULONG count = 0;
                        Orv()->GetProviderIDs(&ids, &count);
                        kwTaskMemFree(ids);
                        break;
                    }
                    case 1: {
                        IvxProvider* provider = nullptr;
                        if (Orv()->GetProvider(provtest::Guid(2), &provider) == S_OK) {
                            provider->Release();
                        }
                        void* out = nullptr;
                        static_cast<IvxServiceProvider*>(core_)->QueryService(GUID_NULL,
                                                                              IID_IUnknown, &out);
                        break;
                    }
                    case 2:
                        Orv()->AddChangeListener(&mine);
                        notify->Notify4(static_cast<uint32_t>(r));
                        Orv()->RemoveChangeListener(&mine);
                        break;
                    default: {
                        Orv()->ReleaseItems(t % 2 == 0 ? L"10.0.0.1" : L"10.0.0.2");
                        CKWIM k;
                        // This branch is reached when (t + r) % 4 is 3, so thread 0 names primary
                        // 3, thread 1 names 2, thread 2 names 1 and thread 3 names 0. No two
                        // threads send a notice for the same primary.
                        k.primary = kwtest::TestGuid(static_cast<uint32_t>(r % 4));
                        notify->NotifyKWIMRemoved(&k);
                        break;
                    }
                }
            }
            notify->Release();
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    ReleaseCore();
    for (const auto& item : items) {
        EXPECT_EQ(item->alive, 0);
        // An item can leave through a host release, through a purge or at the core's end, and
        // which comes first depends on timing. More than one notice would mean that two of these
        // paths had both treated the item as theirs to release.
        EXPECT_LE(item->log.Count("NotifyRemoveItem"), 1u);
    }
    for (const kwtest::RecordingListener& listener : listeners) {
        EXPECT_EQ(listener.refs, 0);
    }
}

// An item object as a provider makes it, standing alone: it answers the
// item-UI interfaces up to IvxItemUI4 and names its provider.
class ProvidedItem : public IvxItemUI4 {
public:
    // The provider is borrowed, not referenced, so it has to outlive the item's use. GetProvider
    // adds a reference for its caller only.
    explicit ProvidedItem(IvxProvider3* provider) : provider_(provider) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IvxItemUI) ||
            IsEqualGUID(iid, IID_IvxItemUI2) || IsEqualGUID(iid, IID_IvxItemUI3) ||
            IsEqualGUID(iid, IID_IvxItemUI4)) {
            *out = static_cast<IvxItemUI4*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetProvider(IvxProvider3** provider) override {
        *provider = CkwComAddRef(provider_);
        return S_OK;
    }
// clang-format off
#define PROVIDED_ITEM_DEFAULT override { return E_NOTIMPL; }
// clang-format on
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#undef KW_PURE
// As in the UIHost class, the list macros expand to overrides here, this time with E_NOTIMPL. The
// methods of IvxItemUI4 are written out one by one instead of through a list, because GetProvider
// has a real body above and must not be defined twice.
#define KW_PURE PROVIDED_ITEM_DEFAULT
    // clang-format off
    IvxItemUI_METHODS(ProvidedItem)
    IvxItemUI2_METHODS(ProvidedItem)
    IvxItemUI3_METHODS(ProvidedItem)
    /* 40 */ KW_METHOD(HRESULT, GetBackingStore)(vxBackingStoreType* type, OLECHAR** name) KW_PURE
    KW_METHOD(HRESULT, GetItemUIAttributes)(IvxEnumItemUIAttributes** attributes) KW_PURE
    KW_METHOD(HRESULT, BeginTransaction)(IvxTransaction* transaction) KW_PURE
    KW_METHOD(HRESULT, EndTransaction)(IvxTransaction* transaction) KW_PURE
    KW_METHOD(HRESULT, GetImplementationArchitecture)(vxImplementationArchitecture* a) KW_PURE
#undef KW_PURE
#define KW_PURE = 0;
#pragma GCC diagnostic pop
#undef PROVIDED_ITEM_DEFAULT

    std::atomic<int> refs{0};

private:
    IvxProvider3* provider_;
    // clang-format on
};

TEST_F(ProviderCoreTest, AnItemsModulePathIsItsProvidersFileName) {
    Register("maker.so", provtest::Guid(1));
    MakeCore();
    IvxProvider* provider = nullptr;
    ASSERT_EQ(Orv()->GetProvider(provtest::Guid(1), &provider), S_OK);
    IvxProvider3* provider3 = nullptr;
    ASSERT_EQ(provider->QueryInterface(IID_IvxProvider3, reinterpret_cast<void**>(&provider3)),
              S_OK);
    IvxProfilingHelper* profiling = core_;
    OLECHAR* path = nullptr;

    ProvidedItem item(provider3);
    ASSERT_EQ(profiling->GetItemModulePath(&item, &path), S_OK);
    EXPECT_EQ(std::wstring(path), L"maker.so");
    kwFreeString(&path);
    // The lookup asked the item for an interface and for its provider. Both references must be
    // back before the call returns, as the item lives on the stack.
    EXPECT_EQ(item.refs, 0);

    // The same item as the primary member of a bound aggregate: asked through
    // the record the host holds, the aggregate names its primary's provider.
    kwtest::ItemState state;
    // Builds by hand what a bind would leave in the cache. The bind object is the outer object
    // that the host sees, and the aggregate is created inside it and hands out the separate inner
    // pointer. The aggregate gets its core and moniker before its first member is added, and the
    // bind object receives it only when it is complete.
    CvxBind* bind = CKWComObject<CvxBind>::CreateInstanceOrThrow();
    bind->SetOwner(core_);
    IUnknown* inner = nullptr;
    CvxAggregateItemUI* aggregate =
        CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(bind, &inner);
    aggregate->Init(core_, &state.own);
    aggregate->AddItemUI(&item);
    bind->SetItem(inner, aggregate);
    // The inner pointer came with a reference for the test. After SetItem the bind object keeps
    // the aggregate alive, so the test gives its own reference back.
    inner->Release();
    CvxOrvTestAccess::Cache(core_, state.own, bind);
    ASSERT_EQ(profiling->GetItemModulePath(static_cast<IUnknown*>(bind), &path), S_OK);
    EXPECT_EQ(std::wstring(path), L"maker.so");
    kwFreeString(&path);

    provider3->Release();
    provider->Release();
    // The cached aggregate refers to an item on this function's stack, so the core has to end
    // here. Left to TearDown, which runs after the function has returned, the last release would
    // reach an object that no longer exists.
    ReleaseCore();
    EXPECT_EQ(item.refs, 0);
}

// Several threads bind items through real provider modules that make item
// objects, notify through the core's notifier (vxsID notices that complete
// monikers, item-removed notices that purge), add and remove listeners and
// release a host's items, all at once; a provider calls back into the core
// while it binds. The thread-sanitizer build checks the locks.
// Whether a file is mapped into this process.
bool IsMapped(const std::string& path) {
    // The system lists mapped files by their real path, so links in the path of the temporary
    // directory are resolved first. The file itself must still exist, since resolving it fails
    // otherwise.
    const std::string file = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line begins with addresses and flags and ends with the path, so only its end is
        // compared. The length test has to come first: for a line shorter than the path the
        // unsigned subtraction would wrap round to a huge position.
        if (line.size() >= file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0) {
            return true;
        }
    }
    return false;
}

std::string NameOf(IUnknown* item) {
    CkwComPtr<IvxItemUI> ui;
    // The query already returns a reference. Attach takes that one over without adding another,
    // and the smart pointer gives it back on each way out of the function.
    ui.Attach(CkwComQI<IvxItemUI>(IID_IvxItemUI, item));
    OLECHAR* name = nullptr;
    if (!ui || ui->GetName(&name) != S_OK) {
        return "<no name>";
    }
    const std::wstring text = name != nullptr ? name : L"";
    kwFreeString(&name);
    // Narrows character by character, which is enough for the plain ASCII names the test providers
    // give.
    return std::string(text.begin(), text.end());
}

// A private core over copies of the item-provider module, each of them opened
// by the core alone.
class ItemCoreTest : public kwtest::TempDirTest {
protected:
    void SetUp() override { itemkit::Reset(); }
    // The items are counted only after the core and the store have gone, because the cache holds
    // references until the core ends. A test that keeps an item has to release it itself.
    void TearDown() override {
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
        }
        if (store_ != nullptr) {
            store_->Release();
        }
        EXPECT_EQ(itemkit::LiveItems(), 0) << "every item the providers made is gone";
        itemkit::Reset();
    }
    // The copy's path.
    std::string Register(const std::string& name, const GUID& id, itemkit::Behaviour behaviour) {
        const std::string path = P(name);
        std::filesystem::copy_file(kwtest::FixturePath("itemprov.so"), path);
        // The class is set here whatever the caller passed, since Bind asks for this class and a
        // module registered for another one would not be reached.
        behaviour.classes = {kItemClass};
        itemkit::Configure(path, behaviour);
        std::ofstream(P("registrations.txt"), std::ios::app)
            << "6 " << provkit::GuidText(id) << " " << path << "\n";
        return path;
    }
    void MakeCore() {
        // Opening for appending creates the file if no module was registered and leaves existing
        // lines alone. The store thus has a file to read in either case, and a test may call
        // MakeCore again on the same registrations.
        std::ofstream(P("registrations.txt"), std::ios::app);
        store_ = provkit::ConfigurationStore::Create(P("registrations.txt"));
        core_ = CvxOrv::CreateInstance(true, false, store_);
    }
    // Binds the item of primary n for host; the host's reference.
    IUnknown* Bind(uint32_t n, const wchar_t* host) {
        CKWIM k;
        k.primary = kwtest::TestGuid(n);
        k.secondary = kItemClass;
        k.host = kwAllocString(host);
        IUnknown* item = nullptr;
        // A failed bind is reported here and leaves the pointer null. The tests then stop on their
        // own null check instead of calling through it.
        EXPECT_EQ(Orv()->BindToItem(&k, &item), S_OK);
        return item;
    }
    // The last release of the core, by the host.
    void ReleaseCore() {
        EXPECT_EQ(Orv()->Release(), 0u);
        core_ = nullptr;
    }
    IvxOrv8* Orv() const { return core_; }

    provkit::ConfigurationStore* store_ = nullptr;
    CvxOrv* core_ = nullptr;
};

// Four modules take part in one bind: the first makes the primary member, the second and fourth
// each add a secondary member, and the third makes nothing. An item made of members from several
// modules has to keep each of those modules loaded, even after ReleaseItems and the core have let
// go of everything they held.
TEST_F(ItemCoreTest, AProvidersCodeStaysMappedUntilTheLastItemItMadeGoes) {
    itemkit::Behaviour primary;
    primary.primaryResult = S_OK;
    itemkit::Behaviour secondary;
    secondary.primaryMade = itemkit::Behaviour::Made::Nothing;
    secondary.secondaryResults = {S_OK};
    itemkit::Behaviour idle;
    idle.primaryMade = itemkit::Behaviour::Made::Nothing;
    const std::string p = Register("p.so", provtest::Guid(1), primary);
    const std::string s = Register("s.so", provtest::Guid(2), secondary);
    const std::string n = Register("n.so", provtest::Guid(3), idle);
    const std::string t = Register("t.so", provtest::Guid(4), secondary);
    MakeCore();
    IUnknown* item = Bind(1, L"10.0.0.5");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsMapped(p) && IsMapped(s) && IsMapped(n) && IsMapped(t));
    EXPECT_EQ(Orv()->ReleaseItems(L"10.0.0.5"), S_OK);
    ReleaseCore();
    EXPECT_TRUE(IsMapped(p)) << "the primary member's provider made code the host can call";
    EXPECT_TRUE(IsMapped(s)) << "so did the secondary member's";
    EXPECT_TRUE(IsMapped(t)) << "and the third module's member's";
    EXPECT_FALSE(IsMapped(n)) << "a module that made nothing the item keeps goes with the core";
    // This release runs destructors that lie in the modules themselves, so they can be unmapped
    // only after that code has returned. When the call comes back, all three must be gone.
    EXPECT_EQ(item->Release(), 0u);
    EXPECT_EQ(itemkit::LiveItems(), 0);
    EXPECT_FALSE(IsMapped(p));
    EXPECT_FALSE(IsMapped(s));
    EXPECT_FALSE(IsMapped(t));
}

TEST_F(ItemCoreTest, AnItemThatOutlivesItsCoreAnswersAsOneWithoutACore) {
    itemkit::Behaviour primary;
    primary.primaryResult = S_OK;
    primary.children = {itemkit::Moniker{kwtest::TestGuid(8), kItemClass, 0, L""}};
    primary.parents = {itemkit::Moniker{kwtest::TestGuid(9), kItemClass, 0, L""}};
    const std::string p = Register("p.so", provtest::Guid(1), primary);
    MakeCore();
    IUnknown* item = Bind(1, L"10.0.0.5");
    ASSERT_NE(item, nullptr);
    // A handle of the test's own keeps the module loaded whatever the core does.
    void* module = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    ReleaseCore();
    EXPECT_EQ(NameOf(item), "p.so:primary");
    CkwComPtr<IvxItemUI3> ui;
    ui.Attach(CkwComQI<IvxItemUI3>(IID_IvxItemUI3, item));
    ASSERT_TRUE(ui);
    IEnumKWIM* children = nullptr;
    EXPECT_EQ(ui->GetChildren(&children), S_OK);
    CKWIM k;
    ULONG fetched = 0;
    ASSERT_NE(children, nullptr);
    // Asking for the children succeeds and gives an enumerator, but it has no entries although the
    // provider named one child: each child has to be completed by the core. Parents are handed on
    // as the provider gave them, so the one with primary 9 still arrives.
    EXPECT_EQ(children->Next(1, &k, &fetched), S_FALSE) << "no core completes the children";
    children->Release();
    IEnumKWIM* parents = nullptr;
    EXPECT_EQ(ui->GetParents(&parents), S_OK);
    ASSERT_NE(parents, nullptr);
    EXPECT_EQ(parents->Next(1, &k, &fetched), S_OK) << "the parent as the member gave it";
    EXPECT_EQ(k.primary, kwtest::TestGuid(9));
    parents->Release();
    // The smart pointer holds a second reference to the item. It has to go first, or the release
    // below would return 1 and the item would still be alive when the module's handle is closed.
    ui.Reset();
    EXPECT_EQ(item->Release(), 0u);
    dlclose(module);
}

// Runs call on a thread of its own and waits for it for a while; a call that
// has not returned by then fails the test and ends the program, since it
// holds locks that nothing would give back.
void ReturnsInTime(const std::function<void()>& call) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread caller([&] {
        call();
        returned.set_value();
    });
    // The thread cannot be joined if the call hangs, and destroying a thread that is still
    // joinable ends the program without a useful message. The failure is therefore recorded, the
    // output flushed by hand because _Exit does not do it, and the process left without running
    // destructors that might wait for the same locks.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the call never returned";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    caller.join();
}

TEST_F(ItemCoreTest, ARemovalNoticeWhosePurgeEndsTheCoreReturns) {
    itemkit::Behaviour holding;
    holding.primaryResult = S_OK;
    // Makes a circle: the core's cache holds the item and the item holds the core. The host's last
    // release therefore ends nothing; it takes a removal notice to break the circle.
    holding.itemsHoldCore = true;
    Register("p.so", provtest::Guid(1), holding);
    MakeCore();
    IvxChangeNotify2* notify = nullptr;
    ASSERT_EQ(Orv()->QueryChangeNotify(&notify), S_OK);
    CKWIM k;
    k.primary = kwtest::TestGuid(1);
    k.secondary = kItemClass;
    k.host = kwAllocString(L"10.0.0.5");
    IUnknown* item = nullptr;
    ASSERT_EQ(Orv()->BindToItem(&k, &item), S_OK);
    item->Release();
    EXPECT_EQ(Orv()->Release(), 1u) << "the item keeps the core";
    core_ = nullptr;
    // The purge lets the cache's reference go, the item goes and lets the
    // core go: the core ends on the notifier's call.
    ReturnsInTime([&] { EXPECT_EQ(notify->NotifyKWIMRemoved(&k), S_OK); });
    EXPECT_EQ(itemkit::LiveItems(), 0);
    // Adding and releasing a reference reads the count without changing it. The 1 that remains is
    // the fixture's, so the core's reference to the store is gone and the core with it.
    store_->AddRef();
    EXPECT_EQ(store_->Release(), 1u) << "the core, which held the store, has gone";
    EXPECT_EQ(notify->Release(), 0u);
}

class ItemThreadsTest : public ItemCoreTest {};

TEST_F(ItemThreadsTest, ThreadsBindNotifyAndReleaseThroughTheNotifierAtOnce) {
    itemkit::Behaviour primary;
    primary.primaryResult = S_OK;
    // Called by the provider in the middle of a bind. It sends a notice and asks for the provider
    // table, both of which need the core, so a lock that these need must not be held while the
    // provider is binding.
    primary.duringBindPrimary = [](IvxOrv* core) {
        IvxOrv4* orv = nullptr;
        core->QueryInterface(IID_IvxOrv4, reinterpret_cast<void**>(&orv));
        IvxChangeNotify2* notify = nullptr;
        orv->QueryChangeNotify(&notify);
        notify->Notify3(7);
        notify->Release();
        GUID* ids = nullptr;
        ULONG count = 0;
        orv->GetProviderIDs(&ids, &count);
        kwTaskMemFree(ids);
        orv->Release();
    };
    itemkit::Behaviour secondary;
    secondary.primaryMade = itemkit::Behaviour::Made::Nothing;
    secondary.secondaryResults = {S_OK};
    Register("p.so", provtest::Guid(1), primary);
    Register("s.so", provtest::Guid(2), secondary);
    MakeCore();

    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    const wchar_t* const hosts[] = {L"10.0.0.1", L"10.0.0.2"};
    std::vector<kwtest::RecordingListener> listeners(kThreads);
    std::atomic<int> bound{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) {
                std::this_thread::yield();
            }
            IvxChangeNotify2* notify = nullptr;
            Orv()->QueryChangeNotify(&notify);
            kwtest::RecordingListener& mine = listeners[static_cast<size_t>(t)];
            for (int r = 0; r < kRounds; ++r) {
                CKWIM k;
                // Six primaries and two hosts make twelve monikers. Even threads pair odd
                // primaries with the first host and even ones with the second, odd threads the
                // other way round. Threads 0 and 2 thus meet on the same six items, as do threads
                // 1 and 3, but in different rounds, while others release or purge them.
                k.primary = kwtest::TestGuid(static_cast<uint32_t>(1 + (t + r) % 6));
                k.secondary = kItemClass;
                k.host = kwAllocString(hosts[r % 2]);
                IUnknown* item = nullptr;
                if (SUCCEEDED(Orv()->BindToItem(&k, &item)) && item != nullptr) {
                    ++bound;
                    item->Release();
                }
                switch ((t + r) % 4) {
                    case 0:
                        Orv()->AddChangeListener(&mine);
                        notify->NotifyID5(0, k.primary);
                        Orv()->RemoveChangeListener(&mine);
                        break;
                    case 1:
                        notify->NotifyKWIMRemoved(&k);
                        break;
                    case 2:
                        // Chooses the host by thread and not by round, so a thread also releases
                        // items that other threads are binding at that moment.
                        Orv()->ReleaseItems(hosts[t % 2]);
                        break;
                    default:
                        notify->NotifyKWIM10(&k, 1, 2);
                        break;
                }
            }
            notify->Release();
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All 160 binds must succeed: 4 threads with 40 rounds each. An item that is released or
    // purged by another thread during a bind may have to be bound afresh, but the caller must not
    // see that as a failure.
    EXPECT_EQ(bound, kThreads * kRounds);
    for (const kwtest::RecordingListener& listener : listeners) {
        EXPECT_EQ(listener.refs, 0);
    }
}

// A provider keeps the site and calls it from threads of its own while the
// host lets the core go. Until the site is detached, such a call may bind
// through the core, and the bind asks for the module manager that the end
// takes away: it must find the manager whole or find none.
TEST_F(ItemThreadsTest, SiteCallsThatBindWhileTheCoreEndsFindTheManagerOrNone) {
    itemkit::Behaviour refusing;  // binds nothing: no record outlives the core
    Register("p.so", provtest::Guid(1), refusing);
    // Whether a call meets the end at the critical moment depends on timing, so the whole life of
    // a core is repeated many times.
    constexpr int kRounds = 60;
    constexpr int kCallers = 3;
    for (int round = 0; round < kRounds; ++round) {
        MakeCore();
        IvxServerSite* site = nullptr;
        ASSERT_EQ(static_cast<IvxOrvUI*>(core_)->GetSiteObject(&site), S_OK);
        CkwComPtr<IvxServerSite2> site2;
        // After the release that follows, this is the test's only reference to the site. It
        // outlives the core in each round and is given back when the round ends.
        site2.Attach(CkwComQI<IvxServerSite2>(IID_IvxServerSite2, site));
        site->Release();
        ASSERT_TRUE(site2);
        std::atomic<int> calls{0};
        std::atomic<bool> ended{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < kCallers; ++t) {
            callers.emplace_back([&] {
                // The threads use variables of the current round by reference. They must all be
                // joined before the round ends, which is why the flag is set and the joins follow
                // before anything is taken down.
                while (!ended) {
                    CKWIM k;
                    k.primary = kwtest::TestGuid(1);
                    k.secondary = kItemClass;
                    k.host = kwAllocString(L"10.0.0.5");
                    site2->SiteMethod35(&k);
                    ++calls;
                }
            });
        }
        // Waits until three calls have returned in total, not one per thread: a single quick
        // thread may have made all of them. It is enough to know that calls are going through the
        // core when it ends.
        while (calls < kCallers) {
            std::this_thread::yield();
        }
        // The release must return 0 although site calls may be in progress, so such a call must
        // not show up as a further reference to the core. Calls that start later find the site
        // detached.
        ReleaseCore();
        ended = true;
        for (std::thread& caller : callers) {
            caller.join();
        }
        CKWIM k;
        k.primary = kwtest::TestGuid(1);
        EXPECT_EQ(site2->SiteMethod35(&k), E_FAIL) << "the site has no core any more";
        // The next round's MakeCore overwrites the pointer to the store, so this round's reference
        // is given back here. Clearing it after the last round keeps TearDown from releasing it
        // again.
        store_->Release();
        store_ = nullptr;
    }
}

}  // namespace
