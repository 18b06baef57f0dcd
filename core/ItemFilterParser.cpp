// The item-filter text reader. Keywords are compared with case, as prefixes of
// what is left of the text.
#include "core/ItemFilterParser.h"

#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/com/TaskMemory.h"

namespace {

struct Category {
    std::wstring_view keyword;
    GUID cls;
};

// The category keywords, tested in this order.
// clang-format off
constexpr Category kCategories[] = {
    {L"CAT=Device", {0x445bed7a, 0xa46d, 0x419a, {0x83, 0xaf, 0xeb, 0x9a, 0x5f, 0x6e, 0x63, 0xed}}},
    {L"CAT=Data", {0xf5d1d4de, 0x69b2, 0x498f, {0xac, 0x42, 0x61, 0x7e, 0xaa, 0xfd, 0x68, 0xdb}}},
    {L"CAT=Scales", {0x6ca2d9f4, 0xe19a, 0x4cec, {0xb3, 0x83, 0x35, 0x49, 0x3e, 0x8f, 0xfd, 0xa2}}},
    {L"CAT=IVI", {0xe4300422, 0x34f9, 0x44d6, {0x80, 0xde, 0xda, 0x2b, 0xa3, 0x25, 0x1a, 0x54}}},
    {L"CAT=Software", {0x61e9dd3d, 0x08ee, 0x4c40, {0x93, 0xdd, 0xfa, 0x8d, 0xa9, 0x04, 0x16, 0x80}}},
    {L"CAT=Historical",
     {0x09ca0dd2, 0xddb8, 0x11d3, {0x80, 0xb3, 0x00, 0x50, 0xda, 0x64, 0x9d, 0x5a}}},
    {L"CAT=TarnwickTask",
     {0x4baea889, 0xc43d, 0x43f9, {0x82, 0xdc, 0x82, 0x2c, 0x39, 0xb2, 0x80, 0x06}}},
    {L"CAT=Remote", {0x2bfb3a10, 0xb5a3, 0x11d4, {0x81, 0x22, 0x00, 0x90, 0x27, 0x6f, 0x59, 0xe1}}},
};
// clang-format on

constexpr std::wstring_view kClassKeyword = L"CLSID=";
constexpr std::wstring_view kAll = L",ALL";
constexpr std::wstring_view kAttr = L"ATTR=";

// Consumes prefix from the front of text when text begins with it.
bool Take(std::wstring_view& text, std::wstring_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// The text up to the first comma (or all of it), consumed from text; the
// comma stays.
std::wstring UpToComma(std::wstring_view& text) {
    const size_t comma = std::min(text.find(L','), text.size());
    std::wstring field(text.substr(0, comma));
    text.remove_prefix(comma);
    return field;
}

GUID ReadGuid(const std::wstring& field) {
    GUID g = GUID_NULL;
    vxStringToGUID(field.c_str(), &g);  // a malformed text leaves the null GUID
    return g;
}

uint32_t ReadUnsigned(const std::wstring& field) {
    return static_cast<uint32_t>(std::wcstoul(field.c_str(), nullptr, 10));
}

int32_t ReadSigned(const std::wstring& field) {
    return static_cast<int32_t>(std::wcstol(field.c_str(), nullptr, 10));
}

// The class the head names, with the head consumed; nothing for no known head.
std::optional<GUID> ReadHead(std::wstring_view& text) {
    for (const Category& c : kCategories) {
        if (Take(text, c.keyword)) {
            return c.cls;
        }
    }
    if (Take(text, kClassKeyword)) {
        return ReadGuid(UpToComma(text));
    }
    return std::nullopt;
}

// Adds one clause's condition; false when the kind is unknown or the filter
// refuses the condition.
bool AddCondition(IvxsFilter* filter, uint32_t id, std::wstring_view& text) {
    enum class Kind { Int, UInt, Guid, String };
    // clang-format off
    static constexpr std::pair<std::wstring_view, Kind> kKinds[] = {
        {L"IVAL=", Kind::Int},   {L"UVAL=", Kind::UInt},   {L"RVAL=", Kind::Guid},
        {L"GVAL=", Kind::Guid},  {L"SVAL=", Kind::String},
    };
    // clang-format on
    for (const auto& [prefix, kind] : kKinds) {
        if (!Take(text, prefix)) {
            continue;
        }
        const std::wstring value = UpToComma(text);
        HRESULT hr = E_FAIL;
        switch (kind) {
            case Kind::Int:
                hr = filter->AddIntCondition(id, ReadSigned(value));
                break;
            case Kind::UInt:
                hr = filter->AddUIntCondition(id, ReadUnsigned(value));
                break;
            // A real-valued condition has no slot of its own: it is read and
            // passed as a GUID condition, as the store expects it.
            case Kind::Guid:
                hr = filter->AddGuidCondition(id, ReadGuid(value));
                break;
            case Kind::String:
                hr = filter->AddStringCondition(id, value.c_str());
                break;
        }
        return SUCCEEDED(hr);
    }
    return false;
}

// Reads the clause list; text that does not begin a clause ends it.
bool ReadClauses(IvxsFilter* filter, std::wstring_view text) {
    while (Take(text, kAttr)) {
        if (text.find(L',') == std::wstring_view::npos) {
            return false;
        }
        const uint32_t id = ReadUnsigned(UpToComma(text));
        text.remove_prefix(1);  // the comma after the id
        if (!AddCondition(filter, id, text)) {
            return false;
        }
        Take(text, L",");
    }
    return true;
}

}  // namespace

bool vxParseFilterText(const wchar_t* text, IvxsQuery* query, IUnknown** filter) {
    *filter = nullptr;
    std::wstring_view rest(text);
    if (rest.empty()) {
        return true;
    }
    const std::optional<GUID> cls = ReadHead(rest);
    if (!cls) {
        return false;
    }
    const bool all = Take(rest, kAll);
    if (FAILED(query->CreateFilter(*cls, all, 0, filter))) {
        return false;
    }
    if (rest.empty()) {
        return true;
    }
    if (*filter == nullptr) {
        return false;  // a query object that made no filter can take no condition
    }
    // The filter object is reached through the store's filter table; it is
    // handed out as its IUnknown and never looked up by identifier.
    auto* conditions = reinterpret_cast<IvxsFilter*>(*filter);
    rest.remove_prefix(1);  // the separator, whatever character it is
    return ReadClauses(conditions, rest);
}
