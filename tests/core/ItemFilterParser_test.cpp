// Tests of the item-filter text reader against a query object and a filter
// object of our own that record every call made on them.
#include "core/ItemFilterParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kw/zul/Guid.h"

namespace {

// Gives the braced form with upper-case digits that kDevice and kCases are written in; those
// comparisons are between strings, so letter case counts.
std::wstring Text(const GUID& g) {
    kw::zul::String s;
    kw::zul::Guid(g).ToString(s);
    return s.c_str();
}

// A filter that records its conditions as text ("I5=-3", "S6=abc", ...) and
// fails the slot named in failSlot.
struct RecordingFilter : IvxsFilter {
    // Starts with one reference for the query object that contains the filter. Release only counts
    // and never deletes, as the filter is a member and not a heap object.
    ULONG refs = 1;
    // The slots that record are 3 to 7, so 0 makes none of them fail.
    int failSlot = 0;
    std::vector<std::wstring> calls;

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Records first and decides afterwards, so a refused condition still appears in calls.
    HRESULT Record(int slot, std::wstring text) {
        calls.push_back(std::move(text));
        return slot == failSlot ? E_FAIL : S_OK;
    }
    HRESULT AddIntCondition(uint32_t id, int32_t v) override {
        return Record(3, L"I" + std::to_wstring(id) + L"=" + std::to_wstring(v));
    }
    // The value stays unsigned on its way to text: UVAL=-1 is expected as "U1=4294967295", not as
    // "U1=-1".
    HRESULT AddUIntCondition(uint32_t id, uint32_t v) override {
        return Record(4, L"U" + std::to_wstring(id) + L"=" + std::to_wstring(v));
    }
    HRESULT Reserved5() override { return Record(5, L"slot 5"); }
    // v is appended up to its terminator, so it must be a valid, non-null string.
    HRESULT AddStringCondition(uint32_t id, const wchar_t* v) override {
        return Record(6, L"S" + std::to_wstring(id) + L"=" + v);
    }
    // RVAL clauses are expected here too: "ATTR=3,RVAL=1.5" has to arrive as id 3 with the null
    // GUID.
    HRESULT AddGuidCondition(uint32_t id, GUID v) override {
        return Record(7, L"G" + std::to_wstring(id) + L"=" + Text(v));
    }
};

// Fills a slot these tests do not expect to be used. It answers E_NOTIMPL and records nothing.
#define KW_RESERVED_SLOT(n) \
    HRESULT Reserved##n() override { return E_NOTIMPL; }

// A query object whose slot 7 hands out the recording filter.
struct RecordingQuery : IvxsQuery {
    RecordingFilter filter;
    HRESULT createResult = S_OK;
    int creates = 0;
    GUID cls = GUID_NULL;
    bool all = false;
    // Starts at a value other than the expected 0, so the check on flags passes only if the call
    // really delivered 0.
    uint32_t flags = 99;

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: the query object lives on the test's stack and its references are not
    // tracked.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // clang-format off
    KW_RESERVED_SLOT(3) KW_RESERVED_SLOT(4) KW_RESERVED_SLOT(5) KW_RESERVED_SLOT(6)
    HRESULT CreateFilter(GUID c, bool a, uint32_t f, IUnknown** out) override {
        // The call and its arguments are noted before the result is chosen, so a test can also
        // count a creation that fails.
        ++creates;
        cls = c;
        all = a;
        flags = f;
        // On failure out is left untouched and no reference is added.
        if (FAILED(createResult)) {
            return createResult;
        }
        // This reference belongs to the caller and raises the filter's count from 1 to 2.
        filter.AddRef();
        *out = &filter;
        return S_OK;
    }
    KW_RESERVED_SLOT(8) KW_RESERVED_SLOT(9) KW_RESERVED_SLOT(10) KW_RESERVED_SLOT(11)
    KW_RESERVED_SLOT(12) KW_RESERVED_SLOT(13) KW_RESERVED_SLOT(14) KW_RESERVED_SLOT(15)
    KW_RESERVED_SLOT(16) KW_RESERVED_SLOT(17) KW_RESERVED_SLOT(18) KW_RESERVED_SLOT(19)
    KW_RESERVED_SLOT(20) KW_RESERVED_SLOT(21) KW_RESERVED_SLOT(22) KW_RESERVED_SLOT(23)
    KW_RESERVED_SLOT(24) KW_RESERVED_SLOT(25) KW_RESERVED_SLOT(26) KW_RESERVED_SLOT(27)
    KW_RESERVED_SLOT(28) KW_RESERVED_SLOT(29)
    HRESULT RunFilter(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
    KW_RESERVED_SLOT(31) KW_RESERVED_SLOT(32) KW_RESERVED_SLOT(33) KW_RESERVED_SLOT(34)
    KW_RESERVED_SLOT(35)
    HRESULT Call36(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT Call37(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    // clang-format on
};

constexpr const wchar_t* kDevice = L"{445BED7A-A46D-419A-83AF-EB9A5F6E63ED}";
constexpr const wchar_t* kNull = L"{00000000-0000-0000-0000-000000000000}";

struct Case {
    // Also used as the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const wchar_t* text;
    // The expected return value. It is independent of cls: "CAT=Device,ATTR=5" is refused, yet the
    // filter for kDevice has already been created.
    bool accepted;
    const wchar_t* cls;  // null: no filter was asked for
    bool all;
    // The expected conditions in the order they were added, written as RecordingFilter formats
    // them.
    std::vector<std::wstring> calls;
};

// clang-format off
const Case kCases[] = {
    {"Empty", L"", true, nullptr, false, {}},
    {"DeviceAlone", L"CAT=Device", true, kDevice, false, {}},
    {"DataAll", L"CAT=Data,ALL", true, L"{F5D1D4DE-69B2-498F-AC42-617EAAFD68DB}", true, {}},
    {"EveryCategory", L"CAT=Remote", true, L"{2BFB3A10-B5A3-11D4-8122-0090276F59E1}", false, {}},
    {"TaskCategory", L"CAT=TarnwickTask", true, L"{4BAEA889-C43D-43F9-82DC-822C39B28006}", false,
     {}},
    {"IntAndString", L"CAT=Device,ATTR=5,IVAL=-3,ATTR=6,SVAL=abc", true, kDevice, false,
     {L"I5=-3", L"S6=abc"}},
    {"StringStopsAtComma", L"CAT=Device,ATTR=1,SVAL=a b,ATTR=2,UVAL=7", true, kDevice, false,
     {L"S1=a b", L"U2=7"}},
    {"UnsignedMax", L"CAT=Device,ATTR=1,UVAL=4294967295", true, kDevice, false,
     {L"U1=4294967295"}},
    {"UnsignedMinusOne", L"CAT=Device,ATTR=1,UVAL=-1", true, kDevice, false, {L"U1=4294967295"}},
    {"NoDigitsReadAsZero", L"CAT=Device,ATTR=x,IVAL=", true, kDevice, false, {L"I0=0"}},
    {"GuidAndRealAsGuid",
     L"CAT=Device,ATTR=2,GVAL={445BED7A-A46D-419A-83AF-EB9A5F6E63ED},ATTR=3,RVAL=1.5", true,
     kDevice, false, {std::wstring(L"G2=") + kDevice, std::wstring(L"G3=") + kNull}},
    {"IdWithoutComma", L"CAT=Device,ATTR=5", false, kDevice, false, {}},
    {"UnknownKind", L"CAT=Device,ATTR=5,XVAL=1", false, kDevice, false, {}},
    {"NotAClauseEndsTheList", L"CAT=Device,FOO=1", true, kDevice, false, {}},
    {"TrailingJunkIgnored", L"CAT=Device,ATTR=1,IVAL=2,junk", true, kDevice, false, {L"I1=2"}},
    {"AnySeparator", L"CAT=Devices", true, kDevice, false, {}},
    {"LetterSeparatorThenClause", L"CAT=DevicexATTR=4,IVAL=1", true, kDevice, false, {L"I4=1"}},
    {"ClassNotAGuid", L"CLSID=nonsense", true, kNull, false, {}},
    {"ClassThenAll", L"CLSID={445BED7A-A46D-419A-83AF-EB9A5F6E63ED},ALL", true, kDevice, true, {}},
    {"KeywordCase", L"cat=Device", false, nullptr, false, {}},
    {"UnknownHead", L"ATTR=1,IVAL=2", false, nullptr, false, {}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ItemFilterParserTest : public testing::TestWithParam<Case> {};

TEST_P(ItemFilterParserTest, ReadsTheTextIntoTheFilter) {
    const Case& c = GetParam();
    RecordingQuery query;
    // A non-null start value, so the check for null below holds only if the parser clears the
    // pointer itself, for empty and for refused texts alike.
    IUnknown* filter = reinterpret_cast<IUnknown*>(0xdeadbeef);
    EXPECT_EQ(vxParseFilterText(c.text, &query, &filter), c.accepted);
    // Covers two outcomes without a filter: the empty text, which is accepted, and an unknown or
    // wrongly cased head, which is refused.
    if (c.cls == nullptr) {
        EXPECT_EQ(query.creates, 0);
        EXPECT_EQ(filter, nullptr);
        return;
    }
    // Stops the test here if no filter was created, since the checks below read what CreateFilter
    // stored.
    ASSERT_EQ(query.creates, 1);
    EXPECT_EQ(Text(query.cls), c.cls);
    EXPECT_EQ(query.all, c.all);
    EXPECT_EQ(query.flags, 0u);
    // Holds for refused texts as well: once created, the filter is handed to the caller, who has
    // to release it.
    EXPECT_EQ(filter, static_cast<IUnknown*>(&query.filter));
    // For "ATTR=5,IVAL=-3,ATTR=6,SVAL=abc" the parser calls slot 3 with (5, -3) and then slot 6
    // with (6, "abc"), which gives {"I5=-3", "S6=abc"}.
    EXPECT_EQ(query.filter.calls, c.calls);
    EXPECT_EQ(query.filter.refs, 2u) << "the caller holds the reference the query object gave";
}

INSTANTIATE_TEST_SUITE_P(Texts, ItemFilterParserTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each category keyword and the class it stands for.
TEST(ItemFilterCategories, EveryKeywordAsksForItsClass) {
    const struct {
        const wchar_t* keyword;
        const wchar_t* cls;
    } categories[] = {
        {L"CAT=Device", L"{445bed7a-a46d-419a-83af-eb9a5f6e63ed}"},
        {L"CAT=Data", L"{f5d1d4de-69b2-498f-ac42-617eaafd68db}"},
        {L"CAT=Scales", L"{6ca2d9f4-e19a-4cec-b383-35493e8ffda2}"},
        {L"CAT=IVI", L"{e4300422-34f9-44d6-80de-da2ba3251a54}"},
        {L"CAT=Software", L"{61e9dd3d-08ee-4c40-93dd-fa8da9041680}"},
        {L"CAT=Historical", L"{09ca0dd2-ddb8-11d3-80b3-0050da649d5a}"},
        {L"CAT=TarnwickTask", L"{4baea889-c43d-43f9-82dc-822c39b28006}"},
        {L"CAT=Remote", L"{2bfb3a10-b5a3-11d4-8122-0090276f59e1}"},
    };
    for (const auto& c : categories) {
        // A new query object for each keyword, so that creates counts one parse only.
        RecordingQuery query;
        IUnknown* filter = nullptr;
        EXPECT_TRUE(vxParseFilterText(c.keyword, &query, &filter)) << c.keyword;
        ASSERT_EQ(query.creates, 1) << c.keyword;
        // Compares GUID values instead of text, so the lower-case digits in this table make no
        // difference.
        const GUID expected = kw::zul::Guid(kw::zul::String(c.cls));
        EXPECT_EQ(query.cls, expected) << c.keyword;
    }
}

TEST(ItemFilterParserFailures, AFilterThatRefusesAConditionRefusesTheText) {
    RecordingQuery query;
    // Slot 3 is AddIntCondition, so the first IVAL clause is refused and "ATTR=3,IVAL=4" must
    // never reach the filter.
    query.filter.failSlot = 3;
    IUnknown* filter = nullptr;
    EXPECT_FALSE(vxParseFilterText(L"CAT=Device,ATTR=1,IVAL=2,ATTR=3,IVAL=4", &query, &filter));
    EXPECT_EQ(query.filter.calls, std::vector<std::wstring>{L"I1=2"}) << "stops at the refusal";
    // The refusal does not take the filter back; the caller still receives it.
    EXPECT_EQ(filter, static_cast<IUnknown*>(&query.filter));
}

TEST(ItemFilterParserFailures, AQueryThatMakesNoFilterRefusesTheText) {
    RecordingQuery query;
    query.createResult = E_OUTOFMEMORY;
    IUnknown* filter = nullptr;
    EXPECT_FALSE(vxParseFilterText(L"CAT=Remote", &query, &filter));
    // Exactly one attempt: the parser does not ask again after a failure.
    EXPECT_EQ(query.creates, 1);
    EXPECT_EQ(filter, nullptr);
}

}  // namespace
