// Tests of the timing gates and the timing scope, with a gate forced on and
// an owner of the test's own that names the module.
// kw-test-labels: threaded
#include "runtime/trace/Timing.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "IvxProfilingHelper.h"
#include "OutputCapture.h"
#include "runtime/com/TaskMemory.h"

// Reaches the scope's output form, which only the constructor sets.
struct CvxTimingScopeTestAccess {
    static void SetXml(CvxTimingScope& scope, bool xml) { scope.xml_ = xml; }
    // A null timer_ means the scope is not measuring, either because it never started or because
    // Stop has already finished it.
    static bool HasTimer(const CvxTimingScope& scope) { return scope.timer_ != nullptr; }
};

namespace {

// The core as the timing scope sees it: it answers IvxProfilingHelper and
// names the module of any item it is asked about.
class FakeOwner : public IvxProfilingHelper {
public:
    // Each query is counted, refused ones too, so a test can show that a scope never turned to its
    // owner. A successful answer adds a reference that the scope has to give back.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        ++queries_;
        if (iid == IID_IvxProfilingHelper || iid == IID_IUnknown) {
            *out = static_cast<IvxProfilingHelper*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Nothing is deleted at zero, because the owner is a plain member of the fixture. The count
    // exists only to be compared at teardown.
    ULONG Release() override { return --refs_; }
    HRESULT GetObjectModulePath(IUnknown*, OLECHAR**) override { return E_NOTIMPL; }
    // On success the path is a fresh allocation handed over to the scope. On failure *path is left
    // as the scope had set it, so the scope must go by the result and not by the pointer.
    HRESULT GetItemModulePath(IUnknown* item, OLECHAR** path) override {
        lastItem_ = item;
        if (modulePath_ == nullptr) {
            return E_FAIL;
        }
        *path = kwAllocString(modulePath_);
        return S_OK;
    }

    // Setting this to null makes GetItemModulePath fail, which is how a test gets an owner that
    // cannot name the module.
    const wchar_t* modulePath_ = L"DiskProvider.bundle";
    IUnknown* lastItem_ = nullptr;
    int queries_ = 0;
    // Starts at 1 for the fixture's own hold, so balanced use by a scope brings it back to 1.
    int refs_ = 1;
};

// An arbitrary non-null address that is only stored and compared. It points at no object, so
// nothing may call through it.
IUnknown* const kItem = reinterpret_cast<IUnknown*>(uintptr_t{0x1000});

class TimingScope : public ::testing::Test {
protected:
    // Runs after each test of the fixture, so a scope that keeps the reference from
    // QueryInterface, or releases it twice, fails the test that used it.
    void TearDown() override { EXPECT_EQ(owner_.refs_, 1); }

    vxTimingGate gate_;
    FakeOwner owner_;
};

// State only reports, while IsOn also decides: the first IsOn turns kUndecided into kOff, and
// later calls keep that answer. Forcing replaces even a decided state.
TEST_F(TimingScope, TheFirstReadingDecidesAnUndecidedGateOff) {
    EXPECT_EQ(gate_.State(), vxTimingGate::kUndecided);
    EXPECT_FALSE(gate_.IsOn());
    EXPECT_EQ(gate_.State(), vxTimingGate::kOff);
    EXPECT_FALSE(gate_.IsOn());
    EXPECT_EQ(gate_.State(), vxTimingGate::kOff);
    gate_.ForceForTesting(vxTimingGate::kOn);
    EXPECT_TRUE(gate_.IsOn());
}

// These three gates come from accessors and are not fixture members, and nothing here resets them.
// The test therefore needs them still undecided, so no earlier code in the same process may have
// read them.
TEST_F(TimingScope, TheUnitsGatesAreIndependent) {
    vxTimingGate& aggregate = vxAggregateTimingGate();
    vxTimingGate& core = vxCoreTimingGate();
    vxTimingGate& manager = vxModuleManagerTimingGate();
    EXPECT_NE(&aggregate, &core);
    EXPECT_NE(&core, &manager);
    EXPECT_EQ(core.State(), vxTimingGate::kUndecided);
    EXPECT_FALSE(aggregate.IsOn());
    EXPECT_EQ(aggregate.State(), vxTimingGate::kOff);
    EXPECT_EQ(core.State(), vxTimingGate::kUndecided);
    EXPECT_EQ(manager.State(), vxTimingGate::kUndecided);
}

TEST_F(TimingScope, AnInactiveScopeReadsNoGateAndDoesNothing) {
    gate_.ForceForTesting(vxTimingGate::kUndecided);
    kwtest::OutputCapture capture;
    {
        // The false argument makes the scope inactive. The gate is still undecided afterwards,
        // which shows that this argument is looked at before the gate; the reverse order would
        // have decided it as kOff.
        CvxTimingScope scope(gate_, "IvxItemUI::GetName", kItem, &owner_, "", false, 0);
        EXPECT_FALSE(CvxTimingScopeTestAccess::HasTimer(scope));
        scope.Stop(true);
    }
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(gate_.State(), vxTimingGate::kUndecided);
    EXPECT_EQ(owner_.queries_, 0);
}

TEST_F(TimingScope, AnActiveScopeBehindAnUndecidedGateDecidesItOffAndPrintsNothing) {
    kwtest::OutputCapture capture;
    // The first round meets an undecided gate and decides it, and the second meets one that is
    // already off. Both must leave the scope without a timer and the owner unasked.
    for (int i = 0; i < 2; ++i) {
        CvxTimingScope scope(gate_, "IvxProvider::BindPrimary", kItem, &owner_,
                             "attempting to bind to primary provider", true, 0);
        EXPECT_EQ(gate_.State(), vxTimingGate::kOff);
        EXPECT_FALSE(CvxTimingScopeTestAccess::HasTimer(scope));
        scope.Stop(true);
    }
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(owner_.queries_, 0);
}

TEST_F(TimingScope, WithTheGateOnTheScopePrintsAnXmlFragment) {
    gate_.ForceForTesting(vxTimingGate::kOn);
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStdout);
    {
        CvxTimingScope scope(gate_, "IvxProvider::BindPrimary", kItem, &owner_,
                             "attempting to bind to primary provider", true, 0);
        EXPECT_TRUE(CvxTimingScopeTestAccess::HasTimer(scope));
        // Gives the measured time a known lower bound, since sleep_for waits at least as long as
        // it is told.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        scope.Stop(true);
        // Stop gives the timer up once it has reported, so the second Stop finds none. A repeated
        // report would also make the match below fail.
        EXPECT_FALSE(CvxTimingScopeTestAccess::HasTimer(scope));
        scope.Stop(true);  // no timer: nothing more
    }
    const std::string text = capture.Finish();
    std::smatch m;
    // regex_match has to cover the whole text, so any extra or missing line fails. The single
    // group captures the time, which has exactly one decimal.
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex(
            "<Timing function=\"IvxProvider::BindPrimary\" component=\"DiskProvider.bundle\" "
            "description=\"attempting to bind to primary provider\">\n"
            "<Time>([0-9]+\\.[0-9])</Time>\n"
            "</Timing>\n")))
        << text;
    // The time is in microseconds: 2 ms of sleep is about 2000, and asking for only 1000 leaves
    // room for differences between clocks.
    EXPECT_GE(std::stod(m[1].str()), 1000.0);
    EXPECT_EQ(owner_.lastItem_, kItem);
}

// Covers an owner whose lookup fails and a scope with no owner at all. Both give an empty
// component, and a null description prints like an empty one. Since Stop(false) and a scope that
// is never stopped each leave just the opening line, the time and the closing tag must come from
// Stop(true).
TEST_F(TimingScope, AnOwnerThatCannotNameTheModuleGivesAnEmptyComponent) {
    gate_.ForceForTesting(vxTimingGate::kOn);
    owner_.modulePath_ = nullptr;
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStdout);
    {
        CvxTimingScope scope(gate_, "IvxItemUI::GetName", kItem, &owner_, "", true, 0);
        scope.Stop(false);
    }
    { CvxTimingScope scope(gate_, "IvxItemUI::GetIcon", kItem, nullptr, nullptr, true, 0); }
    EXPECT_EQ(capture.Finish(),
              "<Timing function=\"IvxItemUI::GetName\" component=\"\" description=\"\">\n"
              "<Timing function=\"IvxItemUI::GetIcon\" component=\"\" description=\"\">\n");
}

TEST_F(TimingScope, AGateTurnedOffBeforeStopKeepsItQuiet) {
    gate_.ForceForTesting(vxTimingGate::kOn);
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStdout);
    {
        CvxTimingScope scope(gate_, "f", kItem, &owner_, "d", true, 0);
        // The constructor has already written the opening line by now. Stop reads the gate again,
        // finds it off and returns without reporting or freeing the timer, so the output ends
        // after that one line.
        gate_.ForceForTesting(vxTimingGate::kOff);
        scope.Stop(true);
        EXPECT_TRUE(CvxTimingScopeTestAccess::HasTimer(scope)) << "the destructor frees it";
    }
    EXPECT_EQ(capture.Finish(),
              "<Timing function=\"f\" component=\"DiskProvider.bundle\" "
              "description=\"d\">\n");
}

TEST_F(TimingScope, ThePlainFormPrintsCallsAverageAndTotal) {
    gate_.ForceForTesting(vxTimingGate::kOn);
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStdout);
    {
        CvxTimingScope scope(gate_, "f", kItem, &owner_, "Load providers", true, 0);
        // The switch comes after construction, so the opening line is already out in XML form and
        // only the report from Stop takes the plain form. The expected text therefore mixes the
        // two.
        CvxTimingScopeTestAccess::SetXml(scope, false);
        scope.Stop(true);
    }
    const std::string text = capture.Finish();
    const std::regex plain(
        "<Timing function=\"f\" component=\"DiskProvider.bundle\" description=\"Load providers\">\n"
        "Load providers: 1 X ([0-9]+) = ([0-9]+) us\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, plain)) << text;
    // The line reads calls X average = total, so with a single call both numbers have to be equal.
    EXPECT_EQ(m[1].str(), m[2].str()) << "one call: the average is the total";
}

TEST_F(TimingScope, ConcurrentFirstReadingsAllSeeTheGateOff) {
    // A fresh gate, so that the threads really compete for the first reading. The threads hold it
    // and the counter by reference, so all of them are joined before either goes out of scope.
    vxTimingGate gate;
    std::vector<std::thread> threads;
    std::atomic<int> on{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                // Adds up each true answer over 8 x 100 readings, so a single thread that saw the
                // gate on for a moment would leave the sum above 0.
                on += gate.IsOn() ? 1 : 0;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(on.load(), 0);
    EXPECT_EQ(gate.State(), vxTimingGate::kOff);
}

}  // namespace
