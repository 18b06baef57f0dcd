// Tests of one provider module with real modules: the entry point and its
// fallback name, the flag, what Initialize receives, the failed loads, the
// order finalise, release, unload, dependency files and answers.
// kw-test-extra-libs: provider_configstore
#include "core/providers/CvxProviderModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "IvxOrv.h"
#include "OutputCapture.h"
#include "ProviderFixtures.h"
#include "core/providers/CvxProviderAnswers.h"
#include "core/providers/CvxProviderWrapper.h"
#include "kw/zul/Guid.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

using provtest::CopyModule;
using provtest::Guid;

class ProviderModule : public kwtest::TempDirTest {
protected:
    void SetUp() override { provkit::Reset(); }
    void TearDown() override { provkit::Reset(); }

    // A copy of testprov.so named name, configured with behaviour.
    std::string Module(const std::string& name, const provkit::Behaviour& behaviour = {},
                       const std::string& fixture = "testprov.so") {
        const std::string path = CopyModule(dir_.path(), name, fixture);
        provkit::Configure(path, behaviour);
        return path;
    }

    std::vector<std::string> Events(const std::string& name) { return provkit::EventsOf(name); }
    bool Logged(const std::string& name, const std::string& event) {
        const auto events = Events(name);
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    provtest::OwningCore private_{nullptr, false};
    provtest::OwningCore shared_{nullptr, true};
};

TEST_F(ProviderModule, LoadsThroughVxGetProviderAndInitialisesWithTheCoreNoStoreTheSiteAndFlags1) {
    const std::string path = Module("a.so");
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    ASSERT_NE(module.GetProvider(false), nullptr);
    EXPECT_EQ(module.GetProviderID(), Guid(1));
    EXPECT_EQ(kwtest::Text(module.GetPath()), path);
    EXPECT_EQ(Events("a.so"), (std::vector<std::string>{"load", "entry 1 null", "initialize",
                                                        "notification", "dependencies 1"}));
    const auto received = provkit::InitializeOf("a.so");
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->core, private_.Core());
    EXPECT_EQ(received->configuration, nullptr);
    EXPECT_EQ(received->site, private_.Site());
    EXPECT_EQ(received->flags, 1u);
}

TEST_F(ProviderModule, TheProcessWideCorePassesFlag0) {
    Module("a.so");
    CvxProviderModule module(shared_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    EXPECT_TRUE(Logged("a.so", "entry 0 null"));
}

TEST_F(ProviderModule, AModuleExportingOnlyTheFallbackNameLoadsThroughIt) {
    // The fixture's dynamic symbol table names "_vxGetProvider@8" and no
    // "vxGetProvider" (renamed after the link).
    Module("stdcall.so", {}, "testprov_stdcall.so");
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("stdcall.so")));
    EXPECT_TRUE(Logged("stdcall.so", "entry 1 null"));
    EXPECT_TRUE(Logged("stdcall.so", "initialize"));
}

struct FailedLoadCase {
    const char* name;
    const char* fixture;  // null: write a text file instead; "": no file at all
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) { *os << c.name; }

class FailedLoad : public ProviderModule, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedLoad, LeavesNoProviderAndALaterRequestTriesAgain) {
    const FailedLoadCase& c = GetParam();
    if (c.fixture == nullptr) {
        kwtest::WriteFile(P("x.so"), "this is not a library\n");
    } else if (c.fixture[0] != '\0') {
        Module("x.so", {}, c.fixture);
    }
    CvxProviderModule module(private_.Owner());
    EXPECT_FALSE(module.Load(Guid(1), W("x.so")));
    EXPECT_EQ(module.GetProvider(false), nullptr);
    EXPECT_EQ(module.GetProvider(true), nullptr);
    EXPECT_FALSE(Logged("x.so", "initialize"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Modules, FailedLoad,
    ::testing::Values(FailedLoadCase{"NoEntryPoint", "testprov_noentry.so"},
                      FailedLoadCase{"NotALibrary", nullptr}, FailedLoadCase{"NoFile", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ProviderModule, AnEntryPointThatLeavesTheProviderNullFailsTheLoad) {
    provkit::Behaviour behaviour;
    behaviour.nullProvider = true;
    Module("a.so", behaviour);
    CvxProviderModule module(private_.Owner());
    EXPECT_FALSE(module.Load(Guid(1), W("a.so")));
    EXPECT_EQ(Events("a.so"), (std::vector<std::string>{"load", "entry 1 null"}));
}

TEST_F(ProviderModule, TheEntryPointsResultIsIgnoredWhenItGivesAProvider) {
    provkit::Behaviour behaviour;
    behaviour.entryResult = E_FAIL;
    Module("a.so", behaviour);
    CvxProviderModule module(private_.Owner());
    EXPECT_TRUE(module.Load(Guid(1), W("a.so")));
}

TEST_F(ProviderModule,
       AProviderWithoutVersion2IsReleasedUninitialisedAndTheStoreIsAskedOncePerAttempt) {
    provkit::Behaviour behaviour;
    behaviour.version = 1;
    Module("a.so", behaviour);
    int asked = 0;
    CvxProviderOwner owner = private_.Owner();
    owner.legacyConfiguration = [&](IvxsConfiguration**) {
        ++asked;
        return E_FAIL;
    };
    CvxProviderModule module(owner);
    EXPECT_FALSE(module.Load(Guid(1), W("a.so")));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Events("a.so"), (std::vector<std::string>{"load", "entry 1 null", "destroyed"}));
    EXPECT_EQ(module.GetProvider(true), nullptr);
    EXPECT_EQ(asked, 2);
}

struct InitializeFailure {
    const char* name;
    bool throws;
};

void PrintTo(const InitializeFailure& c, std::ostream* os) { *os << c.name; }

class FailedInitialize : public ProviderModule,
                         public ::testing::WithParamInterface<InitializeFailure> {};

TEST_P(FailedInitialize, ReleasesTheProviderAndNeverFinalisesIt) {
    provkit::Behaviour behaviour;
    behaviour.initializeResult = E_FAIL;
    behaviour.initializeThrows = GetParam().throws;
    Module("a.so", behaviour);
    {
        CvxProviderModule module(private_.Owner());
        EXPECT_FALSE(module.Load(Guid(1), W("a.so")));
        EXPECT_EQ(module.GetProvider(false), nullptr);
    }
    EXPECT_EQ(Events("a.so"), (std::vector<std::string>{"load", "entry 1 null", "initialize",
                                                        "destroyed", "unload"}));
}

INSTANTIATE_TEST_SUITE_P(Initialize, FailedInitialize,
                         ::testing::Values(InitializeFailure{"Fails", false},
                                           InitializeFailure{"Throws", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderModule, DestructionFinalisesThenReleasesThenUnloads) {
    Module("a.so");
    {
        CvxProviderModule module(private_.Owner());
        ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    }
    const auto events = Events("a.so");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"finalize", "destroyed", "unload"}));
    // The slots the core never calls were not called on the way.
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("never-called"), std::string::npos) << event;
    }
}

// Modules made in an arena load and go like any other, in any order, the
// arena itself going first or last; an arena makes no more than its count.
TEST_F(ProviderModule, ModulesMadeInAnArenaLoadAndAreDeletedLikeAnyOther) {
    Module("a.so");
    Module("b.so");
    CvxProviderModule* first = nullptr;
    CvxProviderModule* second = nullptr;
    {
        CvxProviderModuleArena arena(2, 0);
        first = arena.Make(private_.Owner());
        second = arena.Make(private_.Owner());
        EXPECT_THROW(arena.Make(private_.Owner()), std::length_error);
        ASSERT_TRUE(first->Load(Guid(1), W("a.so")));
        ASSERT_TRUE(second->Load(Guid(2), W("b.so")));
        delete second;
        EXPECT_TRUE(Logged("b.so", "finalize"));
    }
    EXPECT_EQ(kwtest::Text(first->GetPath()), kwtest::Text(W("a.so")));
    delete first;
    const auto events = Events("a.so");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"finalize", "destroyed", "unload"}));
}

TEST_F(ProviderModule, DependencyPatternsMakeTheModuleStaleWhenTheFilesTheyMatchChange) {
    kwtest::WriteFile(P("one.dat"), "1");
    provkit::Behaviour behaviour;
    behaviour.dependencyPatterns = {std::wstring(W("*.dat").c_str())};
    Module("a.so", behaviour);
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    ASSERT_EQ(module.GetDependencies().size(), 1u);
    EXPECT_EQ(module.GetDependencies()[0].files.size(), 1u);
    EXPECT_TRUE(module.IsCacheCurrent());
    // File names are kept without regard to case, so on this case-sensitive
    // file system "TWO.dat" and "two.dat" would count as one file; the test
    // uses names that differ.
    kwtest::WriteFile(P("two.dat"), "2");
    EXPECT_FALSE(module.IsCacheCurrent());
}

TEST_F(ProviderModule, AModuleWhoseFileChangedIsNotCurrent) {
    const std::string path = Module("a.so");
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    EXPECT_TRUE(module.IsCacheCurrent());
    provtest::SetModificationTime(path, provtest::ModificationTime(path) - 10);
    EXPECT_FALSE(module.IsCacheCurrent());
}

TEST_F(ProviderModule, DependencyFilesOtherThanSOkGiveNoEntries) {
    provkit::Behaviour behaviour;
    behaviour.dependencyResult = S_FALSE;
    behaviour.dependencyPatterns = {std::wstring(W("*").c_str())};
    Module("a.so", behaviour);
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    EXPECT_TRUE(module.GetDependencies().empty());
}

TEST_F(ProviderModule, AnswersAreTakenOverAtLoadAndHandedOutAsAnswerObjectsInOrder) {
    provkit::Behaviour behaviour;
    behaviour.answersInterface = true;
    behaviour.answers = {{Guid(7), L"first"}, {Guid(8), L"other"}, {Guid(7), std::nullopt}};
    Module("a.so", behaviour);
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("a.so")));
    EXPECT_TRUE(Logged("a.so", "answers"));
    std::vector<IvxAnswer*> answers = module.GetAnswers(Guid(7));
    ASSERT_EQ(answers.size(), 2u);
    OLECHAR* text = nullptr;
    ASSERT_EQ(answers[0]->GetText(&text), S_OK);
    EXPECT_STREQ(text, L"first");
    kwFreeString(&text);
    ASSERT_EQ(answers[1]->GetText(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    GUID id{};
    ASSERT_EQ(answers[1]->GetID(&id), S_OK);
    EXPECT_EQ(id, Guid(1));
    for (IvxAnswer* answer : answers) {
        answer->Release();
    }
    EXPECT_TRUE(module.GetAnswers(Guid(9)).empty());
}

TEST_F(ProviderModule, AProviderWrittenInCLoadsThroughTheSameTables) {
    const std::string path = Module("c.so", {}, "testprov_c.so");
    CvxProviderModule module(private_.Owner());
    ASSERT_TRUE(module.Load(Guid(1), W("c.so")));
    IvxProvider* provider = module.GetProvider(false);
    ASSERT_NE(provider, nullptr);
    CkwComPtr<IvxProvider4> provider4;
    provider4.Attach(CkwComQI<IvxProvider4>(IID_IvxProvider4, provider));
    ASSERT_EQ(static_cast<IvxProvider*>(provider4.Get()), provider);

    GUID* classes = nullptr;
    ULONG count = 0;
    ASSERT_EQ(CvxProviderWrapper::GetBindingClasses(provider4, private_.Core(), &classes, &count),
              S_OK);
    ASSERT_EQ(count, 1u);
    const GUID expected = {0xC0FFEE00, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xC1}};
    EXPECT_EQ(classes[0], expected);
    OLECHAR* text = nullptr;
    ASSERT_EQ(CvxProviderWrapper::GetTypeString(provider4, private_.Core(), expected, &text), S_OK);
    EXPECT_STREQ(text, L"C item");
    EXPECT_EQ(kwStringLen(text), 6u);
    kwFreeString(&text);
    kwTaskMemFree(classes);

    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*static_cast<int*>(dlsym(handle, "testprov_c_initialized")), 1);
    dlclose(handle);
    provider4.Reset();
}

// The load's own records, around those of the provider calls it makes: the
// provider's GUID and the path on entry, the result on exit.
TEST_F(ProviderModule, ALoadIsTracedWithTheProviderItsPathAndItsResult) {
    Module("a.so");
    kw::zul::String guidText;
    kw::zul::Guid(Guid(1)).ToString(guidText);
    const std::string function =
        "Func: bool CvxProviderModule::Load(const GUID&, const kw::zul::String&) Args: ";
    const std::string entry =
        "> " + function + "providerID=" + kwtest::Text(guidText) + " lpModuleName=";
    vxTraceTestReset();
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    std::vector<std::string> lines;
    {
        CvxProviderModule loaded(private_.Owner());
        CvxProviderModule failed(private_.Owner());
        kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
        ASSERT_TRUE(loaded.Load(Guid(1), W("a.so")));
        EXPECT_FALSE(failed.Load(Guid(1), W("missing.so")));
        lines = kwtest::SplitLines(capture.Finish());
        vxTraceTestReset();
    }
    std::vector<std::string> records;
    for (const std::string& line : lines) {
        if (line.find("CvxProviderModule::Load") != std::string::npos) {
            records.push_back(line);
        }
    }
    ASSERT_EQ(records.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(records[0], entry + kwtest::Text(W("a.so")) + " ");
    EXPECT_EQ(records[1], "< " + function + "retval=1 ");
    EXPECT_EQ(records[2], entry + kwtest::Text(W("missing.so")) + " ");
    EXPECT_EQ(records[3], "< " + function + "retval=0 ");
    EXPECT_EQ(lines.front(), records[0]) << "the load's entry comes before its provider calls";
}

// With tracing on, a load that fails says why on a line of its own before
// its exit record; a load that succeeds says nothing of the kind.
TEST_F(ProviderModule, ATracedLoadThatFailsSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> make;  // puts the module at x.so
        const char* why;             // "" for a load that succeeds
    };
    provkit::Behaviour nullProvider;
    nullProvider.nullProvider = true;
    provkit::Behaviour version1;
    version1.version = 1;
    provkit::Behaviour refusing;
    refusing.initializeResult = E_FAIL;
    // clang-format off
    const Case cases[] = {
        {"missing file", [] {}, "the library does not open: "},
        {"not a library", [&] { kwtest::WriteFile(P("x.so"), "this is not a library\n"); },
         "the library does not open: "},
        {"no entry point", [&] { Module("x.so", {}, "testprov_noentry.so"); },
         "it exports neither vxGetProvider nor _vxGetProvider@8"},
        {"null provider", [&] { Module("x.so", nullProvider); }, "its entry point gave no provider"},
        {"version 1 only", [&] { Module("x.so", version1); },
         "its provider does not answer IvxProvider2"},
        {"Initialize fails", [&] { Module("x.so", refusing); },
         "its provider's Initialize failed"},
        {"loads", [&] { Module("x.so"); }, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::filesystem::remove(P("x.so"));
        c.make();
        vxTraceTestReset();
        vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
        std::string out;
        {
            CvxProviderModule module(private_.Owner());
            kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
            EXPECT_EQ(module.Load(Guid(1), W("x.so")), *c.why == '\0') << c.name;
            out = capture.Finish();
            vxTraceTestReset();
        }
        const std::string prefix = "  Not loaded: " + kwtest::Text(W("x.so")) + ": ";
        const size_t at = out.find(prefix);
        if (*c.why == '\0') {
            EXPECT_EQ(at, std::string::npos) << c.name << ": " << out;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.compare(at + prefix.size(), std::strlen(c.why), c.why), 0)
            << c.name << ": " << out;
        EXPECT_LT(at, out.find("< Func: bool CvxProviderModule::Load")) << c.name;
    }
}

TEST_F(ProviderModule, GetProviderWithoutLoadNeverLoads) {
    Module("a.so");
    CvxProviderModule module(private_.Owner());
    EXPECT_EQ(module.GetProvider(false), nullptr);
    EXPECT_TRUE(Events("a.so").empty());
}

}  // namespace
