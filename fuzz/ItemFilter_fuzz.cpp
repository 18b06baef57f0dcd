// Fuzz target: the item-filter reader on arbitrary text (one character per
// input byte), against a query object and a filter that accept everything.
// Each condition the filter receives comes from one "ATTR=" clause, and an
// empty text asks for no filter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzStreams.h"
#include "core/ItemFilterParser.h"

namespace {

using kwfuzz::Check;

// Lives as a member of AcceptingQuery and is never heap-allocated, so the fixed AddRef and Release
// results are enough: no count is kept and no Release destroys it.
struct CountingFilter : IvxsFilter {
    size_t conditions = 0;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Shared by the int, unsigned, string and GUID conditions, so the total doesn't depend on
    // which type the parser picks for a value.
    HRESULT Count() {
        ++conditions;
        return S_OK;
    }
    HRESULT AddIntCondition(uint32_t, int32_t) override { return Count(); }
    HRESULT AddUIntCondition(uint32_t, uint32_t) override { return Count(); }
    HRESULT Reserved5() override {
        std::abort();  // never called
    }
    HRESULT AddStringCondition(uint32_t, const wchar_t* v) override {
        Check(v != nullptr);
        return Count();
    }
    HRESULT AddGuidCondition(uint32_t, GUID) override { return Count(); }
};

// Pastes n into the method name, so slot 3 becomes Reserved3; a call to such a slot aborts, which
// the fuzzer reports as a crash.
#define KW_FUZZ_UNUSED_SLOT(n) \
    HRESULT Reserved##n() override { std::abort(); }

struct AcceptingQuery : IvxsQuery {
    CountingFilter filter;
    size_t creates = 0;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // clang-format off
    KW_FUZZ_UNUSED_SLOT(3) KW_FUZZ_UNUSED_SLOT(4) KW_FUZZ_UNUSED_SLOT(5) KW_FUZZ_UNUSED_SLOT(6)
    HRESULT CreateFilter(GUID, bool, uint32_t flags, IUnknown** out) override {
        Check(flags == 0);
        // Counted so that the target can tell "no filter made" from "one made" and catch a second
        // one.
        ++creates;
        *out = &filter;
        return S_OK;
    }
    KW_FUZZ_UNUSED_SLOT(8) KW_FUZZ_UNUSED_SLOT(9) KW_FUZZ_UNUSED_SLOT(10) KW_FUZZ_UNUSED_SLOT(11)
    KW_FUZZ_UNUSED_SLOT(12) KW_FUZZ_UNUSED_SLOT(13) KW_FUZZ_UNUSED_SLOT(14)
    KW_FUZZ_UNUSED_SLOT(15) KW_FUZZ_UNUSED_SLOT(16) KW_FUZZ_UNUSED_SLOT(17)
    KW_FUZZ_UNUSED_SLOT(18) KW_FUZZ_UNUSED_SLOT(19) KW_FUZZ_UNUSED_SLOT(20)
    KW_FUZZ_UNUSED_SLOT(21) KW_FUZZ_UNUSED_SLOT(22) KW_FUZZ_UNUSED_SLOT(23)
    KW_FUZZ_UNUSED_SLOT(24) KW_FUZZ_UNUSED_SLOT(25) KW_FUZZ_UNUSED_SLOT(26)
    KW_FUZZ_UNUSED_SLOT(27) KW_FUZZ_UNUSED_SLOT(28) KW_FUZZ_UNUSED_SLOT(29)
    HRESULT RunFilter(IUnknown*, IUnknown**) override { std::abort(); }
    KW_FUZZ_UNUSED_SLOT(31) KW_FUZZ_UNUSED_SLOT(32) KW_FUZZ_UNUSED_SLOT(33)
    KW_FUZZ_UNUSED_SLOT(34) KW_FUZZ_UNUSED_SLOT(35)
    HRESULT Call36(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { std::abort(); }
    HRESULT Call37(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { std::abort(); }
    // clang-format on
};

// Restarting at at + 1 steps past the match just found. With "ATTR=1 ATTR=2" the matches are at 0
// and 7, giving 2.
size_t Occurrences(const std::wstring& text, const std::wstring& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::wstring::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i < size; ++i) {
        // Zero bytes are dropped because the parser gets c_str(), which would end at the first
        // one, while Occurrences searches the whole string; both must see the same text.
        if (data[i] != 0) {
            text.push_back(static_cast<wchar_t>(data[i]));
        }
    }
    AcceptingQuery query;
    IUnknown* filter = nullptr;
    const bool accepted = vxParseFilterText(text.c_str(), &query, &filter);
    Check(query.creates <= 1);
    // Checked whatever accepted says: even for a refused text, the out pointer must be the created
    // filter, or null if none was created.
    Check(filter == (query.creates == 1 ? &query.filter : nullptr));
    // An upper bound, not an equality, so a clause may yield no condition.
    Check(query.filter.conditions <= Occurrences(text, L"ATTR="));
    // Also reached by input made only of zero bytes.
    if (text.empty()) {
        Check(accepted && query.creates == 0);
    }
    return 0;
}
