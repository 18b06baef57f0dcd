// Tests of the traced provider calls on a real provider module: the trace
// records at each level, exceptions turned into E_UNEXPECTED, out arguments
// left as the provider left them, and the function text of every wrapper.
// kw-test-extra-libs: provider_configstore
#include "core/providers/CvxProviderWrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "IvxOrv.h"
#include "OutputCapture.h"
#include "ProviderFixtures.h"
#include "core/providers/CvxProviderModule.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

// Pattern for the second line of a trace record: two leading spaces, the thread in upper-case hex,
// then eight digits, a space, six digits, a dot and three digits. The tests apply it with
// regex_match, so the whole line must fit; "  Thread = 0x1A2B, Time = 12345678 123456.789" does,
// and lower-case hex would not.
const char* const kThreadLine = R"(  Thread = 0x[0-9A-F]+, Time = \d{8} \d{6}\.\d{3})";
// Shared by the exceptions-only test and the BindPrimary row of the wrapper table. It is plain
// text, not a pattern, so its parentheses and asterisks must be escaped before it becomes part of
// a regex.
const char* const kBindPrimary =
    "static HRESULT CvxProviderWrapper::BindPrimary(IvxProvider2*, IvxOrv*, KWIM*, IUnknown*, "
    "IUnknown**)";

// A loaded test provider, with tracing off before and after each test.
class ProviderWrapper : public kwtest::TempDirTest {
protected:
    // Both resets run on entry as well as on exit, so a trace level or provider behaviour left set
    // by earlier code in the process cannot change what a test captures.
    void SetUp() override {
        vxTraceTestReset();
        provkit::Reset();
    }
    void TearDown() override {
        provider_.Reset();  // before the module unloads the code it runs
        module_.reset();
        provkit::Reset();
        vxTraceTestReset();
    }

    // Copies the test module into the temporary directory, loads it through a CvxProviderModule
    // and returns the provider. The returned pointer is borrowed: provider_ holds the reference
    // until TearDown, so a test neither releases it nor uses it later.
    IvxProvider4* Load(const provkit::Behaviour& behaviour = {}) {
        // CopyModule is evaluated first and yields the path that Configure files the behaviour
        // under, so both the copy and its behaviour are in place before Load runs any provider
        // code.
        provkit::Configure(provtest::CopyModule(dir_.path(), "p.so"), behaviour);
        module_ = std::make_unique<CvxProviderModule>(core_.Owner());
        // EXPECT rather than ASSERT, because the fatal macros of GoogleTest return without a value
        // and cannot be used in a function that returns a pointer.
        EXPECT_TRUE(module_->Load(provtest::Guid(1), W("p.so")));
        // One object answers every version with the same pointer.
        provider_.Attach(CkwComQI<IvxProvider4>(IID_IvxProvider4, module_->GetProvider(false)));
        EXPECT_EQ(static_cast<IvxProvider*>(provider_.Get()), module_->GetProvider(false));
        return provider_;
    }

    // Runs call with the trace level set, capturing what is written.
    template <class Call>
    std::vector<std::string> Traced(uint32_t level, Call&& call) {
        // Level 0 leaves the trace just as SetUp reset it, never initialised, which is the state
        // the tracing-off test wants to see.
        if (level != 0) {
            vxTraceInit(level, kvxTraceToStderr, nullptr, 0);
        }
        // Capturing starts only after the trace is set up, and the tests call Load before Traced,
        // so the lines returned are those written while call runs.
        kwtest::OutputCapture capture;
        call();
        return kwtest::SplitLines(capture.Finish());
    }

    // Declared before the module, which is built on core_.Owner(). Members are destroyed in
    // reverse order, so the core outlives both the module and the provider pointer even apart from
    // the explicit order in TearDown.
    provtest::OwningCore core_{nullptr, false};
    std::unique_ptr<CvxProviderModule> module_;
    CkwComPtr<IvxProvider4> provider_;
};

TEST_F(ProviderWrapper, WithTracingOffAThrowingCallGivesEUnexpectedAndWritesNothing) {
    provkit::Behaviour throwing;
    throwing.bindPrimaryThrows = true;
    IvxProvider4* provider = Load(throwing);
    // Starts as S_OK so that the failure code checked below can only have come from the wrapper.
    HRESULT hr = S_OK;
    const auto lines = Traced(0, [&] {
        IUnknown* inner = nullptr;
        hr = CvxProviderWrapper::BindPrimary(provider, core_.Core(), nullptr, nullptr, &inner);
    });
    // The number is written out here while the next test compares with the name E_UNEXPECTED;
    // together they pin the code that callers receive for a thrown exception.
    EXPECT_EQ(hr, KW_HRESULT(0x8000FFFFu));
    EXPECT_TRUE(lines.empty());
}

TEST_F(ProviderWrapper, WithExceptionsOnlyAThrowWritesTheEntryLateTheMessageAndNoExit) {
    provkit::Behaviour throwing;
    throwing.bindPrimaryThrows = true;
    IvxProvider4* provider = Load(throwing);
    HRESULT hr = S_OK;
    const auto lines = Traced(kvxTraceExceptions, [&] {
        IUnknown* inner = nullptr;
        hr = CvxProviderWrapper::BindPrimary(provider, core_.Core(), nullptr, nullptr, &inner);
    });
    EXPECT_EQ(hr, E_UNEXPECTED);
    // Entry line, its thread line and the message, and nothing more: an exit record would add two
    // lines.
    ASSERT_EQ(lines.size(), 3u);
    // The inner replace puts a backslash before each parenthesis and asterisk, "$&" being the
    // matched character, so "BindPrimary(IvxProvider2*" becomes "BindPrimary\(IvxProvider2\*". The
    // argument part is appended after that step and stays a live pattern, where "[^ ]+" accepts
    // whatever value is printed.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(std::regex_replace(std::string("> Func: ") + kBindPrimary,
                                                std::regex(R"([()*])"), R"(\$&)") +
                             " Args: plugin=[^ ]+ kwim=[^ ]+ outer=[^ ]+ ")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kThreadLine))) << lines[1];
    EXPECT_EQ(lines[2], "  Caught unexpected exception!");
}

TEST_F(ProviderWrapper, WithCallsOnACallWritesItsEntryThenItsExitWithTheResult) {
    IvxProvider4* provider = Load();
    const auto lines = Traced(kvxTraceCalls, [&] {
        EXPECT_EQ(CvxProviderWrapper::BeginBatchBind(provider, core_.Core()), S_OK);
    });
    // Two records of two lines: text and thread line for the entry, then the same for the exit.
    ASSERT_EQ(lines.size(), 4u);
    // rfind with position 0 can only match at the very start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(lines[0].rfind("> Func: static HRESULT CvxProviderWrapper::BeginBatchBind(", 0), 0u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kThreadLine))) << lines[1];
    EXPECT_EQ(lines[2].rfind("< Func: static HRESULT CvxProviderWrapper::BeginBatchBind(", 0), 0u);
    // S_OK is printed as a decimal 0. The space in the search text ends the value, so a longer
    // number that merely starts with 0 does not pass.
    EXPECT_NE(lines[2].find("hr=0 "), std::string::npos) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kThreadLine))) << lines[3];
}

TEST_F(ProviderWrapper, WithCallsOnAThrowingCallStillWritesBothRecords) {
    provkit::Behaviour throwing;
    throwing.bindPrimaryThrows = true;
    IvxProvider4* provider = Load(throwing);
    const auto lines = Traced(kvxTraceCalls, [&] {
        IUnknown* inner = nullptr;
        CvxProviderWrapper::BindPrimary(provider, core_.Core(), nullptr, nullptr, &inner);
    });
    // At the calls level a throw still gives an entry and an exit record, and no room is left for
    // the "Caught" line that the exceptions level adds.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][0], '>');
    EXPECT_EQ(lines[2][0], '<');
}

TEST_F(ProviderWrapper, OutArgumentsAreWhatTheProviderLeft) {
    provkit::Behaviour classes;
    // Two classes, so that the count and an element past the first can both be checked.
    classes.classes = {provtest::Guid(5), provtest::Guid(6)};
    IvxProvider4* provider = Load(classes);
    GUID* ids = nullptr;
    ULONG count = 0;
    ASSERT_EQ(CvxProviderWrapper::GetBindingClasses(provider, core_.Core(), &ids, &count), S_OK);
    // Fatal, since the next check indexes the array and must not run on a shorter one.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[1], provtest::Guid(6));
    // The array belongs to the caller once the wrapper returns, and it goes back to the task
    // allocator.
    kwTaskMemFree(ids);
}

TEST_F(ProviderWrapper, FinalizeReachesTheProviderWithNothingButTheObject) {
    IvxProvider4* provider = Load();
    EXPECT_EQ(CvxProviderWrapper::Finalize(provider, core_.Core()), S_OK);
    // Events are looked up by module file name. The last one must be the finalize, which shows
    // that the wrapper reached the provider and that no other recorded event followed.
    EXPECT_EQ(provkit::EventsOf("p.so").back(), "finalize");
}

// One row per wrapper. name becomes the suffix of the test name, so it must be unique and use only
// characters GoogleTest allows there; function is the exact text expected in the trace; call hides
// the differing signatures behind one type.
struct WrapperCase {
    const char* name;
    const char* function;
    std::function<HRESULT(IvxProvider4*, IvxOrv*)> call;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing row instead
// of the raw bytes of the struct.
void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.name; }

class EveryWrapper : public ProviderWrapper, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(EveryWrapper, NamesItselfInBothRecords) {
    IvxProvider4* provider = Load();
    // The result of the call is ignored on purpose: some of these provider calls fail, and only
    // the text of the two records matters here.
    const auto lines = Traced(kvxTraceCalls, [&] { GetParam().call(provider, core_.Core()); });
    ASSERT_EQ(lines.size(), 4u);
    const std::string function = GetParam().function;
    // The function text runs straight into " Args: ", so a missing or extra parameter in the
    // printed signature fails the prefix check.
    EXPECT_EQ(lines[0].rfind("> Func: " + function + " Args: plugin=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2].rfind("< Func: " + function + " Args: hr=", 0), 0u) << lines[2];
}

// A moniker with nothing but its size set, shared by the rows that need a non-null KWIM. It is not
// const because the wrappers take a plain KWIM pointer.
KWIM gItem{KWIM_CBSIZE, nullptr, {}, 0, {}, nullptr, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, EveryWrapper,
    // clang-format off
    ::testing::Values(
        WrapperCase{"Finalize", "static HRESULT CvxProviderWrapper::Finalize(IvxProvider*, IvxOrv*)",
                    [](IvxProvider4* p, IvxOrv* c) { return CvxProviderWrapper::Finalize(p, c); }},
        WrapperCase{"BindToItemID",
                    "static HRESULT CvxProviderWrapper::BindToItemID(IvxProvider*, IvxOrv*, const "
                    "vxsID&, IUnknown*, IUnknown**)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        IUnknown* inner = nullptr;
                        return CvxProviderWrapper::BindToItemID(p, c, GUID_NULL, nullptr, &inner);
                    }},
        WrapperCase{"RegisterNotification",
                    "static HRESULT CvxProviderWrapper::RegisterNotification(IvxProvider2*, "
                    "IvxOrv*, IvxChangeNotify2*)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        return CvxProviderWrapper::RegisterNotification(p, c, nullptr);
                    }},
        WrapperCase{"GetBindingClasses",
                    "static HRESULT CvxProviderWrapper::GetBindingClasses(IvxProvider2*, IvxOrv*, "
                    "GUID**, ULONG*)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        GUID* ids = nullptr;
                        ULONG n = 0;
                        return CvxProviderWrapper::GetBindingClasses(p, c, &ids, &n);
                    }},
        WrapperCase{"BindPrimary", kBindPrimary,
                    [](IvxProvider4* p, IvxOrv* c) {
                        IUnknown* inner = nullptr;
                        return CvxProviderWrapper::BindPrimary(p, c, &gItem, nullptr, &inner);
                    }},
        WrapperCase{"BindSecondary",
                    "static HRESULT CvxProviderWrapper::BindSecondary(IvxProvider2*, IvxOrv*, "
                    "KWIM*, IUnknown*, ULONG, IUnknown*, IUnknown**)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        IUnknown* inner = nullptr;
                        // The 2 is the value that the record prints as secondaryIndex; it differs
                        // from the null and zero arguments around it.
                        return CvxProviderWrapper::BindSecondary(p, c, &gItem, nullptr, 2, nullptr,
                                                                 &inner);
                    }},
        WrapperCase{"GetTypeString",
                    "static HRESULT CvxProviderWrapper::GetTypeString(IvxProvider3*, IvxOrv*, "
                    "const GUID&, OLECHAR**)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        OLECHAR* text = nullptr;
                        // The result is kept aside so that the returned string can be freed before
                        // the lambda returns.
                        const HRESULT hr = CvxProviderWrapper::GetTypeString(p, c, GUID_NULL, &text);
                        kwFreeString(&text);
                        return hr;
                    }},
        WrapperCase{"BeginBatchBind",
                    "static HRESULT CvxProviderWrapper::BeginBatchBind(IvxProvider3*, IvxOrv*)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        return CvxProviderWrapper::BeginBatchBind(p, c);
                    }},
        WrapperCase{"EndBatchBind",
                    "static HRESULT CvxProviderWrapper::EndBatchBind(IvxProvider3*, IvxOrv*, "
                    "IUnknown**, u32)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        return CvxProviderWrapper::EndBatchBind(p, c, nullptr, 0);
                    }},
        WrapperCase{"GetBindingInterfaceIDs",
                    "static HRESULT CvxProviderWrapper::GetBindingInterfaceIDs(IvxProvider4*, "
                    "IvxOrv*, GUID**, ULONG*)",
                    [](IvxProvider4* p, IvxOrv* c) {
                        GUID* ids = nullptr;
                        ULONG n = 0;
                        return CvxProviderWrapper::GetBindingInterfaceIDs(p, c, &ids, &n);
                    }}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// The arguments each kind of record shows, in order and as written: pointer
// values other than null stand as "P". The test's core names no module, so
// "plugin" shows "(NULL)".
struct RecordCase {
    const char* name;
    std::function<HRESULT(IvxProvider4*, IvxOrv*)> call;
    const char* entry;  // after " Args: "
    const char* exit;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordArguments : public ProviderWrapper, public ::testing::WithParamInterface<RecordCase> {
protected:
    // The text after " Args: ", with the pointers replaced.
    std::string Arguments(const std::string& line) {
        // The 7 is the length of " Args: ". The pattern needs "0x", so "kwim=0x7f12 " turns into
        // "kwim=P " while a null printed as "outer=0 " stays as it is and remains checkable.
        return std::regex_replace(line.substr(line.find(" Args: ") + 7),
                                  std::regex("=0x[0-9a-f]+ "), "=P ");
    }
};

TEST_P(RecordArguments, ShowTheArgumentsOfTheirCall) {
    IvxProvider4* provider = Load();
    const auto lines = Traced(kvxTraceCalls, [&] { GetParam().call(provider, core_.Core()); });
    ASSERT_EQ(lines.size(), 4u);
    // Compares the complete argument text, trailing space included, so a missing, added or
    // reordered argument fails.
    EXPECT_EQ(Arguments(lines[0]), GetParam().entry) << lines[0];
    EXPECT_EQ(Arguments(lines[2]), GetParam().exit) << lines[2];
}

// The digits run on through the fields, so a swapped field or byte order would show in the printed
// form {01234567-89AB-CDEF-0123-456789ABCDEF}.
const GUID kRecordGuid = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

INSTANTIATE_TEST_SUITE_P(
    Table, RecordArguments,
    ::testing::Values(RecordCase{"BindToItemID",
                                 [](IvxProvider4* p, IvxOrv* c) {
                                     IUnknown* inner = nullptr;
                                     // The expected hr of -2147467259 is E_FAIL, 0x80004005,
                                     // printed as a signed decimal. The null left in inner appears
                                     // in the exit record as "*inner=0".
                                     return CvxProviderWrapper::BindToItemID(p, c, kRecordGuid,
                                                                             nullptr, &inner);
                                 },
                                 "plugin=(NULL) id={01234567-89AB-CDEF-0123-456789ABCDEF} outer=0 ",
                                 "hr=-2147467259 *inner=0 "},
                      RecordCase{"BindSecondary",
                                 [](IvxProvider4* p, IvxOrv* c) {
                                     IUnknown* inner = nullptr;
                                     // The outer object is shown in the exit record and not in the
                                     // entry, unlike in BindToItemID, where the entry has it.
                                     return CvxProviderWrapper::BindSecondary(p, c, &gItem, nullptr,
                                                                              2, nullptr, &inner);
                                 },
                                 "plugin=(NULL) kwim=P primary=0 secondaryIndex=2 ",
                                 "hr=-2147467259 outer=0 *inner=0 "},
                      RecordCase{"GetTypeString",
                                 [](IvxProvider4* p, IvxOrv* c) {
                                     OLECHAR* text = nullptr;
                                     // The exit record prints the string itself, which is written
                                     // during this call and so before the string is freed below.
                                     const HRESULT hr = CvxProviderWrapper::GetTypeString(
                                         p, c, kRecordGuid, &text);
                                     kwFreeString(&text);
                                     return hr;
                                 },
                                 "plugin=(NULL) type={01234567-89AB-CDEF-0123-456789ABCDEF} ",
                                 "hr=0 *typeName=type of p.so "},
                      RecordCase{"EndBatchBind",
                                 [](IvxProvider4* p, IvxOrv* c) {
                                     // A null array with a count of 3 shows that the two values
                                     // are printed independently, just as they were passed.
                                     return CvxProviderWrapper::EndBatchBind(p, c, nullptr, 3);
                                 },
                                 "plugin=(NULL) items=0 numItems=3 ", "hr=0 "},
                      RecordCase{"Initialize",
                                 [](IvxProvider4* p, IvxOrv* c) {
                                     return CvxProviderWrapper::Initialize(p, c, nullptr, nullptr,
                                                                           7);
                                 },
                                 "plugin=(NULL) configuration=0 serverSite=0 flags=7 ", "hr=0 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderWrapper, InitializeNamesItselfAndPassesTheCoreOn) {
    IvxProvider4* provider = Load();
    const auto lines = Traced(kvxTraceCalls, [&] {
        CvxProviderWrapper::Initialize(provider, core_.Core(), nullptr, core_.Site(), 1);
    });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("> Func: static HRESULT CvxProviderWrapper::Initialize(IvxProvider*, "
                             "IvxOrv*, IvxsConfiguration*, IvxServerSite*, u32) Args: plugin=",
                             0),
              0u)
        << lines[0];
    // The spaces on both sides delimit the value: "flags=10 " would not match.
    EXPECT_NE(lines[0].find(" flags=1 "), std::string::npos) << lines[0];
    // The trace shows only text; this looks at the core pointer that the provider itself received.
    EXPECT_EQ(provkit::InitializeOf("p.so")->core, core_.Core());
}

}  // namespace
