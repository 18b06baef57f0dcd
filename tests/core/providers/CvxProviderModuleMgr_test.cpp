// Tests of the provider module manager of a private core with real modules
// and a real configuration store: loading every registration at once, the
// skip rule, the lookups and their order, removal of modules whose file is
// gone, the named cache event (and its holder dying in another process),
// providers calling back from Initialize, and several threads making the
// first lookups at once.
// kw-test-labels: threaded
// kw-test-resource-lock: machine-wide-ipc
// kw-test-extra-libs: provider_configstore
#include "core/providers/CvxProviderModuleMgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CrossProcessTest.h"
#include "FileTestSupport.h"
#include "IvxOrv.h"
#include "PrivateSharedRoot.h"
#include "ProviderFixtures.h"
#include "kw/zul/osdep/NamedEvent.h"
#include "runtime/com/TaskMemory.h"

namespace {

const auto* const kRoot = kwtest::UsePrivateSharedRoot();

using provtest::Guid;
using ProviderSet = CvxProviderModuleMgr::ProviderSet;

// {8d3fffb3-af12-11d3-8c20-0050049fd5a6} and {f9c0b522-96c9-4769-8709-3aaff2e17368}
constexpr GUID kGatedProvider = {
    0x8d3fffb3, 0xaf12, 0x11d3, {0x8c, 0x20, 0x00, 0x50, 0x04, 0x9f, 0xd5, 0xa6}};
constexpr GUID kBarredProvider = {
    0xf9c0b522, 0x96c9, 0x4769, {0x87, 0x09, 0x3a, 0xaf, 0xf2, 0xe1, 0x73, 0x68}};

std::vector<GUID> ProviderIds(CvxProviderModuleMgr& manager) {
    GUID* ids = nullptr;
    ULONG count = 0;
    EXPECT_EQ(manager.GetProviderIDs(&ids, &count), S_OK);
    std::vector<GUID> out(ids, ids + count);
    kwTaskMemFree(ids);
    return out;
}

class ModuleManager : public kwtest::TempDirTest {
protected:
    void SetUp() override { provkit::Reset(); }
    void TearDown() override {
        manager_.reset();
        provkit::Reset();
    }

    // A copy of testprov.so registered under id with the given kind.
    std::string Register(const GUID& id, const std::string& name,
                         const provkit::Behaviour& behaviour = {},
                         uint32_t kind = vxsUIProviderComponent) {
        const std::string path = provtest::CopyModule(dir_.path(), name);
        provkit::Configure(path, behaviour);
        AddLine(kind, id, path);
        return path;
    }
    void AddLine(uint32_t kind, const GUID& id, const std::string& path) {
        std::ofstream(P("registrations"), std::ios::app)
            << kind << " " << provkit::GuidText(id) << " " << path << "\n";
    }

    CvxProviderModuleMgr& Manager() {
        if (!manager_) {
            manager_ = std::make_unique<CvxProviderModuleMgr>(core_.Owner());
        }
        return *manager_;
    }
    IvxProvider* ProviderOf(const GUID& id) { return Manager().GetProvider(id); }

    int Count(const std::string& event) {
        int n = 0;
        for (const std::string& e : provkit::Events()) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    CkwComPtr<provkit::ConfigurationStore> store_{[this] {
        kwtest::WriteFile(P("registrations"), "# kind {provider} path\n");
        CkwComPtr<provkit::ConfigurationStore> s;
        s.Attach(provkit::ConfigurationStore::Create(P("registrations")));
        return s;
    }()};
    provtest::OwningCore core_{store_.Get(), false};
    std::unique_ptr<CvxProviderModuleMgr> manager_;
};

TEST_F(ModuleManager, ThePrivateCoreLoadsEveryRegistrationAtTheFirstLookupInGuidOrder) {
    Register(Guid(3), "c.so");
    Register(Guid(1), "a.so", {}, vxsUIProviderComponent2);
    Register(Guid(2), "b.so");
    EXPECT_FALSE(Manager().IsInitialized());
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(1), Guid(2), Guid(3)}));
    EXPECT_TRUE(Manager().IsInitialized());
    for (const char* name : {"a.so", "b.so", "c.so"}) {
        EXPECT_EQ(Count(std::string(name) + " initialize"), 1) << name;
        EXPECT_EQ(Count(std::string(name) + " entry 1 null"), 1) << name;
        EXPECT_EQ(Count(std::string(name) + " interfaces"), 1) << name;
    }
    EXPECT_EQ(store_->EnumerationCount(), 2u);  // kinds 6 and 7
}

TEST_F(ModuleManager, TwoRegistrationsOfOneProviderKeepOneModule) {
    const std::string path = Register(Guid(1), "a.so");
    AddLine(vxsUIProviderComponent2, Guid(1), path);
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(1)}));
    EXPECT_EQ(Count("a.so initialize"), 1);
}

TEST_F(ModuleManager, TheVersionGatedProviderIsNeverLoadedAndTheBarredOneLoads) {
    Register(kGatedProvider, "gated.so");
    Register(kBarredProvider, "barred.so");
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{kBarredProvider}));
    EXPECT_TRUE(provkit::EventsOf("gated.so").empty());
    EXPECT_EQ(Count("barred.so initialize"), 1);
}

TEST(SkipRuleTest, NamesTheListedProviders) {
    const struct {
        const char* name;
        GUID value;
        const wchar_t* text;
    } listed[] = {
        {"gated", CvxProviderModuleMgr::kVersionGatedProvider,
         L"{8d3fffb3-af12-11d3-8c20-0050049fd5a6}"},
        {"barred", CvxProviderModuleMgr::kVersionBarredProvider,
         L"{f9c0b522-96c9-4769-8709-3aaff2e17368}"},
    };
    for (const auto& c : listed) {
        GUID g = GUID_NULL;
        ASSERT_EQ(vxStringToGUID(c.text, &g), 0u) << c.name;
        EXPECT_EQ(c.value, g) << c.name;
    }
}

TEST_F(ModuleManager, RegistrationsThatDoNotLoadAddNothingAndStopNothing) {
    provkit::Behaviour v1;
    v1.version = 1;
    Register(Guid(1), "v1.so", v1);
    kwtest::WriteFile(P("text.so"), "not a library\n");
    AddLine(vxsUIProviderComponent, Guid(2), P("text.so"));
    AddLine(vxsUIProviderComponent, Guid(3), P("missing.so"));
    Register(Guid(4), "good.so");
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(4)}));
    EXPECT_EQ(Count("v1.so destroyed"), 1);
}

TEST_F(ModuleManager, PrimaryProvidersComeFromTheClassesOfTheItemAndTheWildcardClass) {
    provkit::Behaviour a, b, c;
    a.classes = {Guid(100)};
    b.classes = {GUID_NULL};
    c.classes = {Guid(101), Guid(102)};
    Register(Guid(1), "a.so", a);
    Register(Guid(2), "b.so", b);
    Register(Guid(3), "c.so", c);
    IvxProvider* pa = ProviderOf(Guid(1));
    IvxProvider* pb = ProviderOf(Guid(2));
    IvxProvider* pc = ProviderOf(Guid(3));

    KWIM item = provtest::ItemOfType(Guid(100));
    ProviderSet out;
    EXPECT_EQ(Manager().GetProvidersForItem(&item, out), S_OK);
    EXPECT_EQ(out, (ProviderSet{pa, pb}));

    // A null type reaches the providers of every class.
    item.secondary = GUID_NULL;
    out.clear();
    Manager().GetProvidersForItem(&item, out);
    EXPECT_EQ(out, (ProviderSet{pa, pb, pc}));

    // A provider named by the type and by a further GUID is listed once.
    GUID extra[] = {Guid(102), Guid(777)};
    item.secondary = Guid(101);
    item.extra = extra;
    item.extraCount = 2;
    out.clear();
    Manager().GetProvidersForItem(&item, out);
    EXPECT_EQ(out, (ProviderSet{pb, pc}));
}

TEST_F(ModuleManager, InterfaceProvidersAreAddedForWhatThePrimaryObjectAnswers) {
    provkit::Behaviour primary, byInterface, other;
    primary.classes = {Guid(100)};
    byInterface.interfaces = {IID_IvxProvider3};
    other.interfaces = {Guid(999)};
    Register(Guid(1), "primary.so", primary);
    Register(Guid(2), "iface.so", byInterface);
    Register(Guid(3), "other.so", other);
    IvxProvider* p1 = ProviderOf(Guid(1));
    IvxProvider* p2 = ProviderOf(Guid(2));
    IvxProvider* p3 = ProviderOf(Guid(3));

    KWIM item = provtest::ItemOfType(Guid(100));
    // The primary object here is provider 1's object, which answers
    // IvxProvider3 and not {999...}.
    IUnknown* object = p1;
    ProviderSet out;
    Manager().GetProvidersForItem(&item, &object, out);
    EXPECT_EQ(out, (ProviderSet{p1, p2}));

    out.clear();
    Manager().GetProvidersForItem(&item, nullptr, true, out);
    EXPECT_EQ(out, (ProviderSet{p1, p2, p3}));

    // Without an object no interface provider is added.
    out.clear();
    Manager().GetProvidersForItem(&item, out);
    EXPECT_EQ(out, (ProviderSet{p1}));
}

TEST_F(ModuleManager, ProvidersForClassesListClassProvidersInGuidOrderWithoutDuplicates) {
    provkit::Behaviour a, b;
    a.classes = {Guid(100), Guid(101)};
    b.classes = {Guid(101)};
    Register(Guid(5), "a.so", a);
    Register(Guid(2), "b.so", b);
    const GUID classes[] = {Guid(101), Guid(100), Guid(555)};
    GUID* ids = kwtest::Poison<GUID>();
    uint32_t count = 9;
    ASSERT_EQ(Manager().GetProvidersForClasses(classes, 3, &ids, &count), S_OK);
    EXPECT_EQ(std::vector<GUID>(ids, ids + count), (std::vector<GUID>{Guid(2), Guid(5)}));
    kwTaskMemFree(ids);

    ids = kwtest::Poison<GUID>();
    ASSERT_EQ(Manager().GetProvidersForClasses(classes + 2, 1, &ids, &count), S_OK);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(ModuleManager, ProvidersAreHandedOutReferencedInGuidOrder) {
    Register(Guid(2), "b.so");
    Register(Guid(1), "a.so");
    IvxProvider** providers = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Manager().GetProviders(&providers, &count, true), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(providers[0], ProviderOf(Guid(1)));
    EXPECT_EQ(providers[1], ProviderOf(Guid(2)));
    for (ULONG i = 0; i < count; ++i) {
        EXPECT_EQ(providers[i]->Release(), 1u);  // the module keeps its own reference
    }
    kwTaskMemFree(providers);
}

TEST_F(ModuleManager, AnswersComeInProviderGuidOrderWithEachProvidersId) {
    provkit::Behaviour a, b;
    a.answersInterface = b.answersInterface = true;
    a.answers = {{Guid(70), L"from a"}};
    b.answers = {{Guid(70), L"from b"}, {Guid(71), L"elsewhere"}};
    Register(Guid(9), "a.so", a);
    Register(Guid(4), "b.so", b);
    IEnumAnswers* answers = nullptr;
    ASSERT_EQ(Manager().GetAnswers(Guid(70), &answers), S_OK);
    IvxAnswer* got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(answers->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const GUID expected[] = {Guid(4), Guid(9)};
    const wchar_t* texts[] = {L"from b", L"from a"};
    for (ULONG i = 0; i < fetched; ++i) {
        GUID id{};
        OLECHAR* text = nullptr;
        got[i]->GetID(&id);
        got[i]->GetText(&text);
        EXPECT_EQ(id, expected[i]);
        EXPECT_STREQ(text, texts[i]);
        kwFreeString(&text);
        got[i]->Release();
    }
    answers->Release();
}

TEST_F(ModuleManager, FindModuleNamesTheModuleOfALoadedProvider) {
    const std::string path = Register(Guid(1), "a.so");
    IvxProvider* provider = ProviderOf(Guid(1));
    CvxProviderModule* module = Manager().FindModule(provider);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetProviderID(), Guid(1));
    kw::zul::String where;
    EXPECT_TRUE(Manager().GetModulePath(provider, where));
    EXPECT_EQ(kwtest::Text(where), path);
    EXPECT_EQ(Manager().FindModule(nullptr), nullptr);
}

TEST_F(ModuleManager, AnUnknownProviderIsLookedUpInTheStore) {
    Register(Guid(1), "a.so");
    ProviderIds(Manager());
    const uint32_t before = store_->LookupCount();
    EXPECT_EQ(ProviderOf(Guid(42)), nullptr);
    EXPECT_EQ(store_->LookupCount(), before + 1);
}

TEST_F(ModuleManager, DestructionUnloadsModulesInGuidOrderEachFinalisedReleasedUnloaded) {
    Register(Guid(2), "b.so");
    Register(Guid(1), "a.so");
    ProviderIds(Manager());
    provkit::Reset();
    manager_.reset();
    EXPECT_EQ(provkit::Events(),
              (std::vector<std::string>{"a.so finalize", "a.so destroyed", "a.so unload",
                                        "b.so finalize", "b.so destroyed", "b.so unload"}));
}

TEST_F(ModuleManager, AModuleWhoseFileIsGoneByTheEndOfTheFillingIsDropped) {
    const std::string a = Register(Guid(1), "a.so");
    Register(Guid(2), "b.so");
    // Before the second record is handed out, the first module's file goes.
    store_->SetBeforeRecord([a](uint32_t kind, size_t index) {
        if (kind == vxsUIProviderComponent && index == 1) {
            unlink(a.c_str());
        }
    });
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(2)}));
    EXPECT_EQ(Count("a.so finalize"), 1);
    EXPECT_EQ(Count("a.so unload"), 1);
}

TEST_F(ModuleManager, AProviderCallingALookupFromInitializeSeesThePartlyFilledTable) {
    std::vector<GUID> seen;
    bool again = false;
    provkit::Behaviour calling;
    calling.onInitialize = [&](IvxOrv*) {
        seen = ProviderIds(Manager());
        again = Manager().IsInitialized();
    };
    Register(Guid(1), "a.so");
    Register(Guid(2), "b.so", calling);
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(1), Guid(2)}));
    EXPECT_EQ(seen, (std::vector<GUID>{Guid(1)}));
    EXPECT_TRUE(again);
}

TEST_F(ModuleManager, AThreadHoldingTheCacheEventDoesNotWaitForItAgain) {
    // A provider that, while one core fills its table, makes another core's
    // first lookup on the same thread.
    CkwComPtr<provkit::ConfigurationStore> otherStore;
    kwtest::WriteFile(P("other"), "");
    otherStore.Attach(provkit::ConfigurationStore::Create(P("other")));
    provtest::OwningCore otherCore(otherStore.Get(), false);
    bool answered = false;
    provkit::Behaviour calling;
    calling.onInitialize = [&](IvxOrv*) {
        CvxProviderModuleMgr other(otherCore.Owner());
        GUID* ids = nullptr;
        ULONG count = 0;
        answered = other.GetProviderIDs(&ids, &count) == S_OK;
        kwTaskMemFree(ids);
    };
    Register(Guid(1), "a.so", calling);
    EXPECT_EQ(ProviderIds(Manager()).size(), 1u);
    EXPECT_TRUE(answered);
}

TEST_F(ModuleManager, TheFirstLookupWaitsForTheCacheEvent) {
    Register(Guid(1), "a.so");
    kw::zul::osdep::NamedEvent event(kw::zul::String(L"KW:ORV:vxOrvCacheLock"), false, true);
    event.Wait();
    std::atomic<bool> done{false};
    auto lookup = std::async(std::launch::async, [&] {
        const auto ids = ProviderIds(Manager());
        done = true;
        return ids.size();
    });
    // The lookup cannot finish while the event is held.
    EXPECT_EQ(lookup.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(done);
    event.Set();
    EXPECT_EQ(lookup.get(), 1u);
    // The filling set the event again on its way out.
    EXPECT_TRUE(event.TryWait());
    event.Set();
}

TEST_F(ModuleManager, AFillingThatFailsMidwayKeepsWhatItLoadedAndSetsTheEventAgain) {
    Register(Guid(1), "a.so");
    Register(Guid(2), "b.so");
    store_->SetBeforeRecord([](uint32_t, size_t index) {
        if (index == 1) {
            throw std::runtime_error("the store failed");
        }
    });
    EXPECT_EQ(ProviderIds(Manager()), (std::vector<GUID>{Guid(1)}));
    kw::zul::osdep::NamedEvent event(kw::zul::String(L"KW:ORV:vxOrvCacheLock"), false, true);
    EXPECT_TRUE(event.TryWait());
    event.Set();
}

TEST_F(ModuleManager, ThreadsMakingTheFirstLookupsAtOnceFillTheTableOnce) {
    provkit::Behaviour a, b;
    a.classes = {Guid(100)};
    b.classes = {GUID_NULL};
    Register(Guid(1), "a.so", a);
    Register(Guid(2), "b.so", b);
    CvxProviderModuleMgr& manager = Manager();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (t % 2 == 0) {
                    if (ProviderIds(manager).size() != 2) {
                        ++mismatches;
                    }
                } else {
                    KWIM item = provtest::ItemOfType(Guid(100));
                    ProviderSet out;
                    manager.GetProvidersForItem(&item, out);
                    if (out.size() != 2) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Count("a.so initialize"), 1);
    EXPECT_EQ(Count("b.so initialize"), 1);
}

// Cores of other processes around the cache event, all with their objects
// under a root of the test's own: a holder (the foundation's peer, holding
// the event as a filling does) and peers whose cores make their first lookup.
class CacheEventAcrossProcesses : public kwtest::TempDirTest {
protected:
    std::unique_ptr<kwtest::PeerProcess> Holder() {
        auto peer = kwtest::StartPeer(root_.path());
        EXPECT_EQ(peer->Ask("event 0 KW:ORV:vxOrvCacheLock 0 1").rfind("OK", 0), 0u);
        EXPECT_EQ(peer->Ask("trywait 0"), "TRUE");
        return peer;
    }
    // A peer whose process-wide core keeps its cache in the test's directory.
    std::unique_ptr<kwtest::PeerProcess> CorePeer() {
        auto peer = kwtest::StartPeer(root_.path(), "CoreLookupPeer");
        EXPECT_EQ(peer->Ask("home " + dir_.path()), "OK");
        return peer;
    }

    kwtest::TempDir root_;
};

TEST_F(CacheEventAcrossProcesses, AHolderThatDiesStallsNoOtherCore) {
    auto holder = Holder();
    auto shared = CorePeer();
    auto own = CorePeer();
    shared->Send("lookup shared");
    own->Send("lookup private");
    // Many wait slices go by: a live holder still excludes.
    EXPECT_EQ(shared->ReadLine(1000), std::nullopt) << "filled while another process held it";
    EXPECT_EQ(own->ReadLine(10), std::nullopt) << "filled while another process held it";

    holder->Kill();
    auto later = CorePeer();
    later->Send("lookup shared");
    EXPECT_EQ(shared->ReadLine(5000), "IDS 0") << "a core already waiting";
    EXPECT_EQ(own->ReadLine(5000), "IDS 0") << "a private core's first lookup";
    EXPECT_EQ(later->ReadLine(5000), "IDS 0") << "a core started after the holder died";
    for (auto* peer : {shared.get(), own.get(), later.get()}) {
        EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
    }
}

struct VersionCase {
    const wchar_t* a;
    const wchar_t* b;
    int32_t expected;
    const char* name;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, ComparesPartByPart) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(vxCompareVersions(kw::zul::String(c.a), kw::zul::String(c.b)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersions,
    ::testing::Values(VersionCase{L"", L"2.2.0", -1, "EmptyBelowAnyVersion"},
                      VersionCase{L"2.2", L"2.2.0", 0, "TrailingZeroPartsAreEqual"},
                      VersionCase{L"2.10", L"2.9", 1, "PartsAreNumbers"},
                      VersionCase{L"2.2.0.1", L"2.2", 1, "ALongerVersionWithANonZeroPart"},
                      VersionCase{L"2.2.0.0", L"2.2", 0, "ALongerVersionOfZeros"},
                      VersionCase{L"1.0.0", L"1.0.1", -1, "LastPartDecides"},
                      VersionCase{L"3", L"2.9", 1, "FirstPartDecides"},
                      VersionCase{L"x.1", L"0.1", 0, "TextWithoutDigitsIsZero"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
