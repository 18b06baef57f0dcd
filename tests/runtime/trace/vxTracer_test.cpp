// Tests of the trace records, the argument inserters and the traced-call
// pattern, down to the exact texts they write.
#include "runtime/trace/vxTracer.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "PrivateSharedRoot.h"
#include "Unknown.h"
#include "runtime/trace/TraceTesting.h"

namespace {

// Initialised before main runs the tests, so the private root is in place before any of them
// creates the trace mutex.
const auto* const kSharedRoot = kwtest::UsePrivateSharedRoot();

const char* const kSignature = "HRESULT CvxAggregateItemUI::GetName(IvxItemUI*, OLECHAR**)";
// Checks only the shape of the line, since the id and the time differ on each run.
const char* const kThreadLine = R"(  Thread = 0x[0-9A-F]+, Time = \d{8} \d{6}\.\d{3})";

// The text is copied into the returned string before the local buffer goes.
std::string TextOf(const vxTracer& record) {
    char buffer[1024];
    return record.ToString(buffer, sizeof buffer);
}

// An argument carries its own inserter next to its name and value address, so this call needs no
// knowledge of the value's type.
std::string EntryText(const vxTraceArgument& argument) {
    std::ostringstream out;
    argument.insert(out, argument.name, argument.value);
    return out.str();
}

// The fixed 32-bit underlying type decides how many hex digits a negative value gets.
enum class TestViewType : int32_t { kList = 3, kNegative = -1 };

TEST(TraceRecord, WritesTheFunctionAndTheArgumentsOfItsKind) {
    EXPECT_EQ(TextOf(vxTracer0('>', 16, kSignature)), std::string("Func: ") + kSignature);
    // An empty argument list still writes "Args: ", while vxTracer0 leaves it out. The direction
    // character is not part of ToString's text; it is added when the record is written.
    EXPECT_EQ(TextOf(vxTracerX('<', 16, "f()", {})), "Func: f() Args: ");
    const int32_t hr = -2147467259;
    // Above the largest int32_t, 2147483647, so a signed conversion on the way would show up as a
    // negative number.
    const uint32_t count = 4000000000u;
    const vxTraceArgument args[] = {vxTraceArg("hr", &hr), vxTraceArg("count", &count)};
    EXPECT_EQ(TextOf(vxTracerX('<', 16, "f()", args)),
              "Func: f() Args: hr=-2147467259 count=4000000000 ");
}

TEST(TraceRecord, EveryValueKindHasItsText) {
    const int32_t negative = -7;
    const TestViewType view = TestViewType::kList;
    const bool flag = true;
    const GUID iid = {0x69f243c2, 0x6658, 0x4956, {0xbc, 0xb6, 0xf5, 0x7a, 0xdd, 0x76, 0xc0, 0x12}};
    // Arguments hold the address of a value, so for a string they point to the pointer. That lets
    // a record show what the pointer holds when it is written, and it means these variables must
    // outlive the arguments.
    const wchar_t* name = L"Disk 1";
    const wchar_t* nullName = nullptr;
    OLECHAR* outName = nullptr;
    IUnknown* nullInterface = nullptr;
    // Here the address of the value is itself null, unlike nullName, where a valid address leads
    // to a null string. Both print (NULL), whereas a null interface pointer prints 0.
    const int32_t* missing = nullptr;

    const struct {
        vxTraceArgument argument;
        std::string expected;
    } cases[] = {
        {vxTraceArg("i", &negative), "i=-7 "},
        {vxTraceArg("view", &view), "view=3 "},
        {vxTraceArg("loaded", &flag), "loaded=1 "},
        {vxTraceArg("iid", &iid), "iid={69F243C2-6658-4956-BCB6-F57ADD76C012} "},
        {vxTraceArg("name", &name), "name=Disk 1 "},
        {vxTraceArg("name", &nullName), "name=(NULL) "},
        {vxTraceArg("*name", &outName), "*name=(NULL) "},
        {vxTraceArg("object", &nullInterface), "object=0 "},
        {vxTraceArg("missing", missing), "missing=(NULL) "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryText(c.argument), c.expected);
    }
}

TEST(TraceRecord, PointersAreWrittenAsTheStreamWritesThem) {
    int target = 0;
    void* p = &target;
    std::ostringstream expected;
    // The text of a pointer depends on the standard library, so the expected string is made by a
    // stream too and not spelled out.
    expected << "p=" << p << ' ';
    EXPECT_EQ(EntryText(vxTraceArg("p", &p)), expected.str());
}

TEST(TraceRecord, EnumerationsFollowTheStreamsBase) {
    const TestViewType negative = TestViewType::kNegative;
    std::ostringstream decimal;
    vxTraceInsert<TestViewType>(decimal, "e", &negative);
    EXPECT_EQ(decimal.str(), "e=-1 ");
    std::ostringstream hex;
    hex << std::hex;
    vxTraceInsert<TestViewType>(hex, "e", &negative);
    // -1 as a 32-bit value is ffffffff, so the enumeration is inserted as its underlying integer
    // and obeys the base already set on the stream.
    EXPECT_EQ(hex.str(), "e=ffffffff ");
}

TEST(TraceRecord, WideTextIsNarrowedWithTheLocalesEncoding) {
    const wchar_t* text = L"gr\u00fc\u00dfe";
    // The expected bytes are UTF-8, two for each of the two non-ASCII letters. The literal is
    // split because the e would otherwise be read as another digit of the \x9f escape.
    EXPECT_EQ(EntryText(vxTraceArg("t", &text)),
              "t=gr\xc3\xbc\xc3\x9f"
              "e ");
}

TEST(TraceRecord, TheTextIsCutToTheBuffer) {
    const std::string longName(2000, 'n');
    const vxTracer0 record('>', 16, longName.c_str());
    char buffer[1024];
    // "Func: " and 2000 characters make 2006, of which 1023 fit beside the terminator. In the same
    // way a buffer of 8 keeps 7, "Func: n", and a buffer of 1 holds the terminator alone, which
    // overwrites the x.
    EXPECT_EQ(std::string(record.ToString(buffer, sizeof buffer)).size(), 1023u);
    char small[8];
    EXPECT_EQ(std::string(record.ToString(small, sizeof small)), "Func: n");
    char one[1] = {'x'};
    EXPECT_EQ(std::string(record.ToString(one, 1)), "");
}

// Each test starts with tracing off and ends with it off again.
class TracedCall : public ::testing::Test {
protected:
    void SetUp() override { vxTraceTestReset(); }
    void TearDown() override { vxTraceTestReset(); }

    // Runs a traced call with one in-argument and one out-argument that the
    // call fills; returns the result and sets output_ to what was written.
    HRESULT Run(bool throws, HRESULT result = S_OK) {
        const uint32_t index = 2;
        // Stays null until the call fills it. The out argument holds its address, so the exit
        // record shows the value as it is after the call, or (NULL) if the call threw first.
        const wchar_t* name = nullptr;
        const vxTraceArgument in[] = {vxTraceArg("index", &index)};
        const vxTraceArgument out[] = {vxTraceArg("*name", &name)};
        kwtest::OutputCapture capture;
        // The lambda works on name by reference; with a copy, the out argument would never see the
        // filled value.
        const HRESULT hr = vxTraceCall(kSignature, in, out, [&]() -> HRESULT {
            if (throws) {
                throw std::runtime_error("provider failure");
            }
            name = L"filled";
            return result;
        });
        output_ = capture.Finish();
        return hr;
    }

    std::string output_;
};

// Exceptions are turned into E_UNEXPECTED whatever the switches say, and an ordinary result such
// as S_FALSE passes through unchanged.
TEST_F(TracedCall, WithTracingOffNothingIsWrittenAndAnExceptionBecomesEUnexpected) {
    EXPECT_EQ(Run(true), E_UNEXPECTED);
    EXPECT_EQ(output_, "");
    EXPECT_EQ(Run(false, S_FALSE), S_FALSE);
    EXPECT_EQ(output_, "");
}

TEST_F(TracedCall, WithExceptionsOnlyAThrowWritesTheEntryLateAndNoExit) {
    vxTraceInit(kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
    EXPECT_EQ(Run(false), S_OK);
    EXPECT_EQ(output_, "");
    // The entry record is written only once the exception has arrived, so a successful call costs
    // no output. The three lines are the entry, its thread line and the message, which has no
    // thread line of its own.
    EXPECT_EQ(Run(true), E_UNEXPECTED);
    const auto lines = kwtest::SplitLines(output_);
    ASSERT_EQ(lines.size(), 3u) << output_;
    EXPECT_EQ(lines[0], std::string("> Func: ") + kSignature + " Args: index=2 ");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kThreadLine))) << lines[1];
    EXPECT_EQ(lines[2], "  Caught unexpected exception!");
}

TEST_F(TracedCall, WithCallsOnAnEntryAndAnExitRecordAreWritten) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    EXPECT_EQ(Run(false), S_OK);
    const auto lines = kwtest::SplitLines(output_);
    ASSERT_EQ(lines.size(), 4u) << output_;
    EXPECT_EQ(lines[0], std::string("> Func: ") + kSignature + " Args: index=2 ");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kThreadLine))) << lines[1];
    // The result is put in front of the caller's own out arguments as hr.
    EXPECT_EQ(lines[2], std::string("< Func: ") + kSignature + " Args: hr=0 *name=filled ");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kThreadLine))) << lines[3];
}

TEST_F(TracedCall, WithCallsOnAThrowIsReportedOnlyWhenExceptionsAreOnToo) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    EXPECT_EQ(Run(true), E_UNEXPECTED);
    auto lines = kwtest::SplitLines(output_);
    ASSERT_EQ(lines.size(), 4u) << output_;
    // -2147418113 is E_UNEXPECTED, 0x8000FFFF, as a signed number. The exit record is written even
    // though the call threw, and the name is still null because the throw came before the
    // assignment.
    EXPECT_EQ(lines[2],
              std::string("< Func: ") + kSignature + " Args: hr=-2147418113 *name=(NULL) ");

    // Tracing is already initialised, so this call only changes the switches. The message now sits
    // between the entry and exit records, making 2 + 1 + 2 lines.
    vxTraceInit(kvxTraceCalls | kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
    EXPECT_EQ(Run(true), E_UNEXPECTED);
    lines = kwtest::SplitLines(output_);
    ASSERT_EQ(lines.size(), 5u) << output_;
    EXPECT_EQ(lines[0].substr(0, 8), "> Func: ");
    EXPECT_EQ(lines[2], "  Caught unexpected exception!");
    EXPECT_EQ(lines[3].substr(0, 8), "< Func: ");
}

TEST_F(TracedCall, ARecordOf2000CharactersIsWrittenAs1023) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    const std::string function(2000 - 6, 'f');  // "Func: " + 1994 characters
    kwtest::OutputCapture capture;
    vxTraceWrite(vxTracer0('>', 16, function.c_str()));
    const auto lines = kwtest::SplitLines(capture.Finish());
    ASSERT_EQ(lines.size(), 2u);
    // The cut to 1023 applies to the record's text, and the "> " prefix is added afterwards,
    // giving 1025.
    EXPECT_EQ(lines[0].size(), 1025u);
    EXPECT_EQ(lines[0].substr(0, 8), "> Func: ");
}

TEST_F(TracedCall, EveryKindOfExceptionIsCaught) {
    const auto call = [](int kind) {
        // The explicit return type is needed because each branch throws: with no return statement
        // the lambda's type would be deduced as void.
        return vxTraceCall("f()", {}, {}, [kind]() -> HRESULT {
            switch (kind) {
                case 0:
                    throw std::bad_alloc();
                case 1:
                    // A standard exception, a long and an int share no base class, so only a
                    // handler that catches everything can turn all three into E_UNEXPECTED.
                    throw static_cast<long>(E_FAIL);
                default:
                    throw 42;
            }
        });
    };
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(call(kind), E_UNEXPECTED) << kind;
    }
}

}  // namespace
