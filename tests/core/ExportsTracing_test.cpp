// Tests of the tracing switch that the first core of a host process reads:
// a real host program (the C host of tests/fixtures/CHost) loads the library,
// makes a private core and binds an item through two real provider modules,
// run with VXORV_TRACE set, empty, unreadable or unset.
// kw-test-labels: threaded
// kw-test-resource-lock: machine-wide-ipc
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "runtime/trace/TraceOutput.h"

namespace {

struct HostRun {
    // The raw wait status that Exited0 decodes. The initial -1 has its low seven bits set, so it
    // does not pass for a normal exit.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the C host to its end with VXORV_TRACE as given (nullopt: unset).
HostRun RunHost(const std::optional<std::string>& trace) {
    // Set before the host starts, because a child process receives its environment when it is
    // created and would not see a later change.
    kwtest::ScopedEnv variable("VXORV_TRACE", trace);
    kwtest::PeerProcess host(kwtest::FixturePath("chost"),
                             {KW_VXORV_LIBRARY, kwtest::FixturePath("chost_primary.so"),
                              kwtest::FixturePath("chost_secondary.so")});
    HostRun run;
    // An empty line is still a value and is kept as a bare newline; only an empty optional ends
    // the loop.
    while (std::optional<std::string> line = host.ReadLine(60000)) {
        run.out += *line + "\n";
    }
    run.status = host.Wait(60000);
    run.err = host.Stderr();
    return run;
}

// The exit code means something only after a normal exit, so a host ended by a signal fails here
// whatever the other bits say.
bool Exited0(const HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

// A file that cannot be opened yields an empty string, so a missing trace file shows up as failed
// record checks in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

constexpr const char* kLoad =
    "Func: bool CvxProviderModule::Load(const GUID&, const kw::zul::String&)";
// The two bind names stop at the opening parenthesis, so their parameter lists are not part of
// what is compared.
constexpr const char* kBindPrimary = "Func: static HRESULT CvxProviderWrapper::BindPrimary(";
constexpr const char* kBindSecondary = "Func: static HRESULT CvxProviderWrapper::BindSecondary(";

// The records of loading both modules and of binding the item through them.
void ExpectLoadAndBindRecords(const std::string& trace) {
    // The "> " record carries the arguments and the "< " record the return value. The provider id
    // and the module path are looked for separately, and the space after the path keeps a longer
    // path from matching.
    for (const char* module : {"chost_primary.so", "chost_secondary.so"}) {
        EXPECT_TRUE(Has(trace, std::string("> ") + kLoad + " Args: providerID={C4057000-") &&
                    Has(trace, "lpModuleName=" + kwtest::FixturePath(module) + " "))
            << module << "\n"
            << trace;
    }
    EXPECT_TRUE(Has(trace, std::string("< ") + kLoad + " Args: retval=1 ")) << trace;
    EXPECT_TRUE(Has(trace, std::string("> ") + kBindPrimary)) << trace;
    EXPECT_TRUE(Has(trace, std::string("< ") + kBindPrimary)) << trace;
    EXPECT_TRUE(Has(trace, std::string("> ") + kBindSecondary)) << trace;
    EXPECT_TRUE(Has(trace, "  Thread = 0x")) << trace;
}

TEST(ExportsTracing, TheVariableSendsTheHostsRecordsToTheTraceFile) {
    kwtest::TempDir dir;
    // Level 17 is 0x10 + 0x1, both level bits at once. Mask 1 selects the trace file, which needs
    // the directory in the third field.
    const HostRun run = RunHost("17,1," + dir.path());
    ASSERT_TRUE(Exited0(run)) << run.out << run.err;
    ExpectLoadAndBindRecords(ReadFile(dir.File(kvxTraceName)));
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(Has(run.out, "Func: "));
}

TEST(ExportsTracing, TheVariableSendsTheHostsRecordsToStandardError) {
    // Mask 4 selects standard error and needs no directory. Level 16, the bit 0x10 alone, is
    // enough for all the expected records.
    const HostRun run = RunHost("16,4");
    ASSERT_TRUE(Exited0(run)) << run.out << run.err;
    ExpectLoadAndBindRecords(run.err);
    EXPECT_FALSE(Has(run.out, "Func: "));
}

TEST(ExportsTracing, WithoutAValueTheHostWritesNoRecord) {
    // Unset and set-but-empty are different states of the environment and have to give the same
    // silence.
    const std::optional<std::string> values[] = {std::nullopt, ""};
    for (const auto& value : values) {
        const HostRun run = RunHost(value);
        ASSERT_TRUE(Exited0(run)) << run.out << run.err;
        EXPECT_EQ(run.err, "") << value.value_or("(unset)");
        EXPECT_FALSE(Has(run.out, "Func: ")) << value.value_or("(unset)");
    }
}

TEST(ExportsTracing, AnUnreadableValueGivesOneLineAndNoRecord) {
    kwtest::TempDir dir;
    // One case for each reason: 9 lies above the largest mask 7, "on" is no number, and mask 1
    // comes without its directory.
    const struct {
        std::string value;
        std::string why;
    } cases[] = {
        {"16,9," + dir.path(), "the mask is not a number from 1 to 7"},
        {"on", "the level is not a number made of the bits 0x10 and 0x1"},
        {"16,1", "the mask selects the trace file but no directory is given"},
    };
    for (const auto& c : cases) {
        const HostRun run = RunHost(c.value);
        ASSERT_TRUE(Exited0(run)) << run.out << run.err;
        // Comparing the whole of standard error proves that there is exactly one line; the host
        // itself still has to exit with 0.
        EXPECT_EQ(run.err, "vxOrv: VXORV_TRACE=\"" + c.value +
                               "\" is not level[,mask[,directory[,threshold]]] (" + c.why +
                               "); tracing stays off\n");
        EXPECT_FALSE(Has(run.out, "Func: ")) << c.value;
        // Matters for the first case, which names this directory: a rejected value must not leave
        // a trace file there.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.value;
    }
}

}  // namespace
