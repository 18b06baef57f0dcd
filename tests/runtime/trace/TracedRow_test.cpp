// Tests of traced calls as rows: the records a row writes, down to their
// texts; that with tracing off nothing of them is made; the guard of an
// HRESULT row and the unguarded bool row.
#include "runtime/trace/TracedRow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "PrivateSharedRoot.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

const auto* const kSharedRoot = kwtest::UsePrivateSharedRoot();

// A callee whose call fills its out-arguments, or throws.
struct Callee {
    HRESULT Fill(uint32_t index, const GUID& id, const wchar_t** name, int32_t* flag) {
        last = id;
        if (throws) {
            throw std::runtime_error("callee failure");
        }
        *name = L"filled";
        *flag = -3;
        return static_cast<HRESULT>(index);
    }
    bool Check(int32_t /*value*/) {
        if (throws) {
            throw std::runtime_error("callee failure");
        }
        return true;
    }
    GUID last{};
    bool throws = false;
};

// The name the records give the callee, counted each time it is made.
struct Named {
    int tag;
};
int gNamings = 0;

struct CountingNaming {
    struct Context {
        int tag;
    };
    template <class I, class... P>
    static Named Name(const Context& context, I*, const std::tuple<P&...>&) {
        ++gNamings;
        return {context.tag};
    }
};

}  // namespace

template <>
struct vxTraceValueWriter<Named> {
    static void Write(std::ostream& out, const Named& value) { out << "callee-" << value.tag; }
};

namespace {

using K = vxArgKind;

using FillRow =
    vxTracedRow<"HRESULT Callee::Fill(u32, const GUID&, const wchar_t**, i32*)",
                &vxMethodCall<&Callee::Fill>::Call, CountingNaming,
                vxArgs<vxIn<"index", 0, K::U>, vxIn<"id", 1, K::G>>,
                vxArgs<vxIn<"index", 0, K::S>, vxOut<"*name", 2, K::W>, vxOut<"*flag", 3, K::S>>>;

using CheckRow =
    vxTracedRow<"bool Callee::Check(i32)", &vxMethodCall<&Callee::Check>::Call, vxNoPlugin,
                vxArgs<vxIn<"callee", vxSelf, K::P>, vxIn<"value", 0, K::E>>>;

const GUID kId = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

class TracedRow : public ::testing::Test {
protected:
    void SetUp() override {
        vxTraceTestReset();
        gNamings = 0;
    }
    void TearDown() override { vxTraceTestReset(); }

    // Runs Fill with the trace level set; returns the record lines.
    std::vector<std::string> Fill(uint32_t level, HRESULT* hr) {
        if (level != 0) {
            vxTraceInit(level, kvxTraceToStderr, nullptr, 0);
        }
        const wchar_t* name = nullptr;
        int32_t flag = 0;
        kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
        *hr = vxTraced<FillRow>::Call({7}, &callee_, 5, kId, &name, &flag);
        return kwtest::TraceRecords(capture.Finish());
    }

    Callee callee_;
};

TEST_F(TracedRow, WithTracingOffNothingOfTheRecordsIsMade) {
    HRESULT hr = S_OK;
    EXPECT_TRUE(Fill(0, &hr).empty());
    EXPECT_EQ(hr, 5);
    callee_.throws = true;
    EXPECT_TRUE(Fill(0, &hr).empty());
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(callee_.last, kId);
    // Only the caught exception's steps name the callee, for a late record.
    EXPECT_EQ(gNamings, 1);
}

TEST_F(TracedRow, TheRecordsShowThePluginAndTheArgumentsAsTheRowLists) {
    HRESULT hr = S_OK;
    const auto records = Fill(kvxTraceCalls, &hr);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0],
              "> Func: HRESULT Callee::Fill(u32, const GUID&, const wchar_t**, i32*) Args: "
              "plugin=callee-7 index=5 id={01234567-89AB-CDEF-0123-456789ABCDEF} ");
    EXPECT_EQ(records[1],
              "< Func: HRESULT Callee::Fill(u32, const GUID&, const wchar_t**, i32*) Args: hr=5 "
              "index=5 *name=filled *flag=-3 ");
}

TEST_F(TracedRow, ACaughtExceptionWritesTheEntryLateAndTheLine) {
    callee_.throws = true;
    HRESULT hr = S_OK;
    const auto records = Fill(kvxTraceExceptions, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rfind("> Func: HRESULT Callee::Fill(", 0), 0u) << records[0];
    EXPECT_NE(records[0].find(" Args: plugin=callee-7 index=5 "), std::string::npos) << records[0];
    EXPECT_EQ(records[1], "  Caught unexpected exception!");
}

TEST_F(TracedRow, ABoolRowShowsRetvalAndLetsAnExceptionPass) {
    vxTraceInit(kvxTraceCalls | kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
    EXPECT_TRUE(vxTraced<CheckRow>::Call(&callee_, 4));
    callee_.throws = true;
    EXPECT_THROW(vxTraced<CheckRow>::Call(&callee_, 4), std::runtime_error);
    const auto records = kwtest::TraceRecords(capture.Finish());
    ASSERT_EQ(records.size(), 3u);
    const std::string self = "> Func: bool Callee::Check(i32) Args: callee=";
    EXPECT_EQ(records[0].rfind(self, 0), 0u) << records[0];
    EXPECT_NE(records[0].find(" value=4 "), std::string::npos) << records[0];
    EXPECT_EQ(records[1], "< Func: bool Callee::Check(i32) Args: retval=1 ");
    EXPECT_EQ(records[2], records[0]) << "no exit record after the exception";
}

}  // namespace
