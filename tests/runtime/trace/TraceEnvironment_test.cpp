// Tests of the environment switch of call tracing: which values it reads and
// how, and what it does with a readable, an unreadable and no value.
#include "runtime/trace/TraceEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "OutputCapture.h"
#include "PrivateSharedRoot.h"
#include "TestSupport.h"
#include "runtime/trace/TraceTesting.h"

namespace {

// The trace mutex's lock file lands in a directory of this process.
const auto* const kSharedRoot = kwtest::UsePrivateSharedRoot();

class TraceEnvironment : public ::testing::Test {
protected:
    void SetUp() override { vxTraceTestReset(); }
    void TearDown() override { vxTraceTestReset(); }
};

TEST_F(TraceEnvironment, ReadableValuesGiveTheirSettings) {
    const struct {
        const char* text;
        vxTraceSettings expected;
    } cases[] = {
        {"16", {16, kvxTraceToStderr, "", 0}},
        {"17,4", {17, 4, "", 0}},
        {"0x11,6", {0x11, 6, "", 0}},
        {"0X10,2", {0x10, 2, "", 0}},
        {"1,1,/tmp/trace dir", {1, 1, "/tmp/trace dir", 0}},
        {"16,5,relative/dir,1048576", {16, 5, "relative/dir", 1048576}},
        {"16,1,/t,0x7fffffff", {16, 1, "/t", 2147483647}},
        {"0,7,/t,0", {0, 7, "/t", 0}},
        {"016,04", {16, 4, "", 0}},
        // A directory without the file in the mask is read and not used.
        {"16,4,/unused", {16, 4, "/unused", 0}},
    };
    for (const auto& c : cases) {
        vxTraceSettings settings;
        std::string why;
        EXPECT_TRUE(vxParseTraceSettings(c.text, settings, why)) << c.text << ": " << why;
        EXPECT_EQ(settings, c.expected) << c.text;
    }
}

TEST_F(TraceEnvironment, UnreadableValuesSayWhatIsWrongAndChangeNothing) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"on", "level"},
        {"yes,4", "level"},
        {"-16", "level"},
        {"+16", "level"},
        {" 16", "level"},
        {"0x", "level"},
        {"2", "level"},
        {"0x100", "level"},
        {"99999999999", "level"},
        {"16,0", "mask"},
        {"16,8", "mask"},
        {"16,stderr", "mask"},
        {"16,1", "no directory"},
        {"16,5", "no directory"},
        {"16,1,/t,-1", "threshold"},
        {"16,1,/t,2147483648", "threshold"},
        {"16,1,/t,1k", "threshold"},
        {"16,,/t", "empty field"},
        {"16,4,", "empty field"},
        {",4", "empty field"},
        {"16,1,/a,b,0", "four fields"},
    };
    for (const auto& c : cases) {
        vxTraceSettings settings{1, 2, "kept", 3};
        std::string why;
        EXPECT_FALSE(vxParseTraceSettings(c.text, settings, why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        EXPECT_EQ(settings, (vxTraceSettings{1, 2, "kept", 3})) << c.text;
    }
}

TEST_F(TraceEnvironment, NoValueAndAnEmptyValueLeaveTracingOffSilently) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        kwtest::OutputCapture capture;
        vxTraceInitFromValue(value);
        // Without the trace mutex a record is not written anywhere.
        vxTraceWrite('>', "not written", false);
        EXPECT_EQ(capture.Finish(), "");
        EXPECT_EQ(vxGetTraceLevel(), 0u);
    }
}

TEST_F(TraceEnvironment, AnUnreadableValueLeavesTracingOffWithOneLine) {
    kwtest::OutputCapture capture;
    vxTraceInitFromValue("16,1");
    vxTraceWrite('>', "not written", false);
    const auto lines = kwtest::SplitLines(capture.Finish());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "vxOrv: VXORV_TRACE=\"16,1\" is not level[,mask[,directory[,threshold]]] (the "
              "mask selects the trace file but no directory is given); tracing stays off");
    EXPECT_EQ(vxGetTraceLevel(), 0u);
}

TEST_F(TraceEnvironment, AReadableValueInitialisesTracing) {
    kwtest::TempDir dir;
    const std::string value = "17,5," + dir.path() + ",1";
    kwtest::OutputCapture capture;
    vxTraceInitFromValue(value.c_str());
    EXPECT_EQ(vxGetTraceLevel(), kvxTraceCalls | kvxTraceExceptions);
    EXPECT_EQ(std::string(vxTraceTestPath()), dir.File(kvxTraceName));
    vxTraceWrite('>', "Func: f", false);
    EXPECT_EQ(capture.Finish(), "> Func: f\n");
    std::ifstream in(dir.File(kvxTraceName));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "> Func: f\n");
}

}  // namespace
