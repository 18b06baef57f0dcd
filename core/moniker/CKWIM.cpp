// Item monikers: clearing, deep copy, order, filling from the configuration
// store, the type-completion rules and the text form.
#include "core/moniker/CKWIM.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kw/zul/Guid.h"
#include "kw/zul/NumericCast.h"
#include "kw/zul/SafeInteger.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr std::wstring_view kPrefix = L"KWIM::";
constexpr std::wstring_view kSeparator = L"~~";
constexpr const wchar_t* kLoopback = L"127.0.0.1";
constexpr const wchar_t* kLoopbackRuntime = L"127.0.0.1::RT::";

bool HasText(const OLECHAR* s) { return s != nullptr && s[0] != 0; }

// Four characters, compared lane by lane.
using CharBlock = uint32_t __attribute__((vector_size(16)));
static_assert(sizeof(CharBlock) == 4 * sizeof(OLECHAR));

// Whether the four characters at a equal those at b and none is the null.
bool SameNonNullBlock(const OLECHAR* a, const OLECHAR* b) noexcept {
    CharBlock x;
    CharBlock y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const CharBlock stop = (x != y) | (x == 0);  // all ones in a lane that ends the prefix
    uint64_t lanes[2];
    std::memcpy(lanes, &stop, sizeof lanes);
    return (lanes[0] | lanes[1]) == 0;
}

// Two host names in the order of kw::zul::String::CompareNoCase (which stops
// at the first null), read in place. Elements that are equal compare equal in
// any case, so equal texts are found with one comparison of their stored
// lengths and characters, and otherwise the common prefix is skipped four
// characters at a time, within the shorter stored length of the two
// length-prefixed strings and up to a block holding a null; the characters
// after it are compared one by one, as the string does.
int32_t CompareHosts(const OLECHAR* a, const OLECHAR* b) noexcept {
    constexpr uint32_t kBlock = 4;
    const uint32_t lengthA = kwStringLen(a);
    const uint32_t lengthB = kwStringLen(b);
    // The usual case, one system's items, first: the same text.
    if (lengthA == lengthB && std::wmemcmp(a, b, lengthA) == 0) {
        return 0;
    }
    const uint32_t both = std::min(lengthA, lengthB);
    uint32_t i = 0;
    while (i + kBlock <= both && SameNonNullBlock(a + i, b + i)) {
        i += kBlock;
    }
    for (a += i, b += i; *a != 0 && *b != 0; ++a, ++b) {
        if (const int r = kw::zul::string_detail::CompareNoCase(*a, *b); r != 0) {
            return r;
        }
    }
    return kw::zul::string_detail::CompareOrdinal(*a, *b);
}

// The byteSize bytes (an already checked size) of GUIDs at ids in new task
// memory; null when no task memory is left.
GUID* CopyGuids(const GUID* ids, uint32_t byteSize) {
    auto* copy = static_cast<GUID*>(kwTaskMemAlloc(byteSize));
    if (copy != nullptr) {
        std::memcpy(copy, ids, byteSize);
    }
    return copy;
}

// The further GUIDs of src in new task memory; null for none or when no task
// memory is left.
GUID* CopyExtra(const KWIM* src, uint32_t byteSize) {
    if (src->extraCount == 0 || src->extra == nullptr) {
        return nullptr;
    }
    return CopyGuids(src->extra, byteSize);
}

// An interface pointer's object identity, with a reference, or null.
IUnknown* IdentityOf(IUnknown* p) {
    IUnknown* identity = nullptr;
    if (p != nullptr &&
        FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
        identity = nullptr;
    }
    return identity;
}

// Holds one reference on each object identity met during a link walk, so
// that an identity cannot be reused by a new object while the walk compares
// against it.
class SeenObjects {
public:
    SeenObjects() = default;
    SeenObjects(const SeenObjects&) = delete;
    SeenObjects& operator=(const SeenObjects&) = delete;
    ~SeenObjects() {
        for (IUnknown* p : seen_) {
            p->Release();
        }
    }

    // Records the identity of p; false when it was recorded before (or p has
    // none), which ends the walk.
    bool AddNew(IUnknown* p) {
        IUnknown* identity = IdentityOf(p);
        if (identity == nullptr) {
            return false;
        }
        for (IUnknown* q : seen_) {
            if (q == identity) {
                identity->Release();
                return false;
            }
        }
        seen_.push_back(identity);
        return true;
    }

private:
    std::vector<IUnknown*> seen_;
};

// Walks the objects linked to object (slots 4, then 3 and 44 on each) and
// appends their IDs. The walk ends at a null next object, at a success code
// other than S_OK, and at an object already walked (a cycle in the store,
// the same object as the current one included).
HRESULT CollectLinkedIDs(IvxsObject* object, std::vector<GUID>& ids) {
    IvxsObject* current = nullptr;
    HRESULT hr = object->GetFirstLink(&current);
    if (FAILED(hr)) {
        return hr;
    }
    SeenObjects seen;
    while (current != nullptr && seen.AddNew(current)) {
        GUID id = GUID_NULL;
        hr = current->GetID(&id);
        if (FAILED(hr)) {
            break;
        }
        ids.push_back(id);
        IvxsObject* next = nullptr;
        hr = current->GetNextLink(&next);
        current->Release();
        current = next;
        if (hr != S_OK) {
            break;
        }
    }
    if (current != nullptr) {
        current->Release();
    }
    return FAILED(hr) ? hr : S_OK;
}

// The name of object's system when it names another system; empty for the
// local system and when the store gives no name.
std::wstring RemoteSystemName(IvxsObject* object) {
    IvxsSystem* system = nullptr;
    if (FAILED(object->GetSystem(&system)) || system == nullptr) {
        return {};
    }
    OLECHAR* name = nullptr;
    const HRESULT hr = system->GetName(&name);
    system->Release();
    std::wstring result;
    if (SUCCEEDED(hr) && name != nullptr) {
        result = name;
    }
    kwTaskMemFree(name);
    if (result.find(kLoopback) != std::wstring::npos &&
        result.find(kLoopbackRuntime) == std::wstring::npos) {
        result.clear();
    }
    return result;
}

void AppendGuid(std::wstring& text, const GUID& g) {
    kw::zul::String s;
    kw::zul::Guid(g).ToString(s);
    text.append(s.c_str());
}

// The text between pos and the next separator (or the end); pos moves past
// that separator, or to npos when the text ended.
std::wstring_view NextField(std::wstring_view text, size_t& pos) {
    const size_t end = text.find(kSeparator, pos);
    std::wstring_view field =
        text.substr(pos, end == std::wstring_view::npos ? text.npos : end - pos);
    pos = end == std::wstring_view::npos ? end : end + kSeparator.size();
    return field;
}

// A decimal field read the way "%d" reads it (leading blanks, a sign and
// digits; what follows them is ignored); 0 when it holds no number, and also
// for a number outside the 32-bit range, which "%d" leaves undefined (glibc
// keeps the low bits, so "4294967348" would read as 52).
int32_t ReadNumber(std::wstring_view field) {
    const std::wstring s(field);
    wchar_t* end = nullptr;
    errno = 0;
    const long value = std::wcstol(s.c_str(), &end, 10);
    if (end == s.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

GUID ReadGuid(std::wstring_view field) {
    const std::wstring s(field);
    GUID g = GUID_NULL;
    vxStringToGUID(s.c_str(), &g);
    return g;
}

// Fills out (cleared) from the text after "KWIM::"; false when the size or a
// separator is missing or wrong.
bool ParseFields(std::wstring_view text, KWIM* out) {
    size_t pos = 0;
    if (ReadNumber(NextField(text, pos)) != static_cast<int32_t>(KWIM_CBSIZE)) {
        return false;
    }
    std::wstring_view fields[4];
    for (auto& field : fields) {
        if (pos == std::wstring_view::npos) {
            return false;
        }
        field = NextField(text, pos);
    }
    std::vector<GUID> extras;
    while (pos != std::wstring_view::npos) {
        extras.push_back(ReadGuid(NextField(text, pos)));
    }
    const uint32_t count = kw::zul::NumericCast<uint32_t>(extras.size());
    const uint32_t byteSize = kw::zul::SafeMultiply(count, sizeof(GUID));

    if (!fields[0].empty()) {
        out->host = kwAllocString(std::wstring(fields[0]).c_str());
    }
    out->primary = ReadGuid(fields[1]);
    out->number = ReadNumber(fields[2]);
    out->secondary = ReadGuid(fields[3]);
    if (count > 0) {
        out->extra = CopyGuids(extras.data(), byteSize);
        if (out->extra == nullptr) {
            return false;
        }
        out->extraCount = count;
    }
    return true;
}

}  // namespace

void vxInitKWIM(KWIM* k) noexcept {
    k->cbSize = KWIM_CBSIZE;
    k->host = nullptr;
    k->primary = GUID_NULL;
    k->number = 0;
    k->secondary = GUID_NULL;
    k->extra = nullptr;
    k->extraCount = 0;
}

void vxClearKWIM(KWIM* k) noexcept {
    kwFreeString(&k->host);
    kwTaskMemFree(k->extra);
    vxInitKWIM(k);
}

void vxCopyKWIM(KWIM* dst, const KWIM* src) {
    if (dst == src) {
        return;
    }
    // Checked before anything changes, so that a count no array can have
    // leaves dst as it was.
    const uint32_t extraBytes =
        src->extra != nullptr ? kw::zul::SafeMultiply(src->extraCount, sizeof(GUID)) : 0;

    kwFreeString(&dst->host);
    dst->host = nullptr;
    dst->primary = src->primary;
    if (HasText(src->host)) {
        dst->host = kwAllocString(src->host);
    }
    dst->number = src->number;
    dst->secondary = src->secondary;

    kwTaskMemFree(dst->extra);
    dst->extra = CopyExtra(src, extraBytes);
    dst->extraCount = dst->extra != nullptr ? src->extraCount : 0;
}

int32_t vxCompareKWIM(const KWIM* a, const KWIM* b) {
    if (int32_t r = kw::zul::CompareGuid(a->secondary, b->secondary); r != 0) {
        return r;
    }
    if (int32_t r = kw::zul::CompareGuid(a->primary, b->primary); r != 0) {
        return r;
    }
    if (a->host == nullptr || b->host == nullptr) {
        if (HasText(b->host)) {
            return -1;
        }
        if (HasText(a->host)) {
            return 1;
        }
    } else if (int32_t r = CompareHosts(a->host, b->host); r != 0) {
        return r;
    }
    if (a->number == b->number) {
        return 0;
    }
    return a->number > b->number ? 1 : -1;
}

HRESULT vxFillKWIMFromItem(KWIM* out, IvxsObject* object) {
    if (out->secondary != GUID_NULL) {
        return S_OK;
    }
    out->secondary = vxDefaultTypeGUID;
    if (object == nullptr) {
        return S_OK;
    }
    HRESULT hr = object->GetID(&out->primary);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<GUID> ids;
    hr = CollectLinkedIDs(object, ids);
    if (FAILED(hr)) {
        return hr;
    }
    if (!ids.empty()) {
        const uint32_t count = kw::zul::NumericCast<uint32_t>(ids.size());
        const uint32_t byteSize = kw::zul::SafeMultiply(count, sizeof(GUID));
        GUID* extra = CopyGuids(ids.data(), byteSize);
        if (extra == nullptr) {
            return E_OUTOFMEMORY;
        }
        kwTaskMemFree(out->extra);
        out->extra = extra;
        out->extraCount = count;
    }
    if (out->host == nullptr) {
        const std::wstring name = RemoteSystemName(object);
        if (!name.empty()) {
            out->host = kwAllocString(name.c_str());
        }
    }
    return S_OK;
}

HRESULT vxApplyDefaultTypeGUID(KWIM* k, bool refuse) {
    if (k->secondary == GUID_NULL) {
        if (refuse) {
            return E_FAIL;
        }
        k->secondary = vxDefaultTypeGUID;
    }
    return S_OK;
}

namespace {

// The IDs of the well-known objects. They differ in their first words, which
// pick the one ID a moniker is compared with in full (kWellKnownSlots).
constexpr GUID kWellKnownIDs[16] = {
    {0xf5d1d4de, 0x69b2, 0x498f, {0xac, 0x42, 0x61, 0x7e, 0xaa, 0xfd, 0x68, 0xdb}},
    {0x445bed7a, 0xa46d, 0x419a, {0x83, 0xaf, 0xeb, 0x9a, 0x5f, 0x6e, 0x63, 0xed}},
    {0xe4300422, 0x34f9, 0x44d6, {0x80, 0xde, 0xda, 0x2b, 0xa3, 0x25, 0x1a, 0x54}},
    {0x6ca2d9f4, 0xe19a, 0x4cec, {0xb3, 0x83, 0x35, 0x49, 0x3e, 0x8f, 0xfd, 0xa2}},
    {0x09ca0dd2, 0xddb8, 0x11d3, {0x80, 0xb3, 0x00, 0x50, 0xda, 0x64, 0x9d, 0x5a}},
    {0x61e9dd3d, 0x08ee, 0x4c40, {0x93, 0xdd, 0xfa, 0x8d, 0xa9, 0x04, 0x16, 0x80}},
    {0x4baea889, 0xc43d, 0x43f9, {0x82, 0xdc, 0x82, 0x2c, 0x39, 0xb2, 0x80, 0x06}},
    {0x2bfb3a10, 0xb5a3, 0x11d4, {0x81, 0x22, 0x00, 0x90, 0x27, 0x6f, 0x59, 0xe1}},
    {0xbd22eb07, 0xd448, 0x428b, {0xb6, 0x64, 0x9d, 0x4c, 0x0d, 0x01, 0x6d, 0x22}},
    {0xccc0b6de, 0xb050, 0x4ca6, {0x98, 0x07, 0x4f, 0xcc, 0x42, 0x60, 0xe9, 0x5a}},
    {0x06e5da8e, 0xd03e, 0x47a0, {0xb8, 0xa8, 0x7b, 0x5a, 0xbe, 0xb9, 0x37, 0x45}},
    {0x6082ab12, 0xeaa1, 0x49a2, {0x8a, 0xe5, 0x85, 0x41, 0x75, 0x60, 0x1e, 0xba}},
    {0x5b32e3ad, 0xed54, 0x443e, {0x94, 0xa1, 0xc1, 0x5e, 0x15, 0x34, 0xbf, 0x0d}},
    {0x16b09454, 0x2a65, 0x4063, {0x8e, 0x25, 0xf9, 0x56, 0xa8, 0xc5, 0xc0, 0x69}},
    {0xdae3131e, 0x5f17, 0x44b6, {0xa3, 0x4d, 0xd9, 0x1e, 0xb3, 0x45, 0x81, 0x7c}},
    {0xefef1406, 0x3567, 0x4240, {0x94, 0x49, 0x60, 0x72, 0x3a, 0x35, 0xfc, 0x23}},
};

// Which well-known ID a first word can belong to, found without a walk: the
// top bits of the first word times a multiplier pick a slot, and the
// multiplier is one (found when this unit is compiled) that gives the
// sixteen first words sixteen different slots.
struct WellKnownSlots {
    static constexpr int kBits = 6;
    static constexpr uint32_t Slot(uint32_t first, uint32_t multiplier) {
        return (first * multiplier) >> (32 - kBits);
    }
    uint32_t multiplier = 0;
    uint8_t id[1u << kBits] = {};  // 1 + the index into kWellKnownIDs; 0 for none
};

constexpr WellKnownSlots MakeWellKnownSlots() {
    for (uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
        WellKnownSlots slots;
        slots.multiplier = multiplier;
        bool shared = false;
        for (uint8_t i = 0; i < std::size(kWellKnownIDs) && !shared; ++i) {
            uint8_t& at = slots.id[WellKnownSlots::Slot(kWellKnownIDs[i].Data1, multiplier)];
            shared = at != 0;
            at = static_cast<uint8_t>(i + 1);
        }
        if (!shared) {
            return slots;
        }
    }
}

constexpr WellKnownSlots kWellKnownSlots = MakeWellKnownSlots();

}  // namespace

HRESULT vxApplyDefaultSecondaryProvider(KWIM* k) {
    const uint8_t at =
        kWellKnownSlots.id[WellKnownSlots::Slot(k->primary.Data1, kWellKnownSlots.multiplier)];
    if (at == 0 || k->primary != kWellKnownIDs[at - 1]) {
        return E_FAIL;
    }
    k->secondary = vxWellKnownObjectTypeGUID;
    return S_OK;
}

bool vxKWIMToString(const KWIM* k, kw::zul::String& out) {
    std::wstring text(kPrefix);
    text += std::to_wstring(static_cast<int>(k->cbSize));
    text += kSeparator;
    if (k->host != nullptr) {
        text += k->host;
    }
    text += kSeparator;
    if (k->primary != GUID_NULL) {
        AppendGuid(text, k->primary);
    }
    text += kSeparator;
    if (k->number != 0) {
        text += std::to_wstring(k->number);
    }
    text += kSeparator;
    if (k->secondary != GUID_NULL) {
        AppendGuid(text, k->secondary);
    }
    for (uint32_t i = 0; k->extra != nullptr && i < k->extraCount; ++i) {
        text += kSeparator;
        AppendGuid(text, k->extra[i]);
    }
    out = kw::zul::String(text.c_str());
    return true;
}

bool vxStringToKWIM(const wchar_t* text, KWIM* out) {
    vxClearKWIM(out);
    if (text == nullptr) {
        return false;
    }
    const std::wstring_view all(text);
    const size_t start = all.find(kPrefix);
    if (start == std::wstring_view::npos || !ParseFields(all.substr(start + kPrefix.size()), out)) {
        vxClearKWIM(out);
        return false;
    }
    return true;
}

CKWIM::CKWIM(CKWIM&& src) noexcept : KWIM(src) {
    cbSize = KWIM_CBSIZE;
    vxInitKWIM(&src);
}

CKWIM& CKWIM::operator=(CKWIM&& src) noexcept {
    if (this != &src) {
        const uint32_t size = cbSize;
        vxClearKWIM(this);
        static_cast<KWIM&>(*this) = src;
        cbSize = size;
        vxInitKWIM(&src);
    }
    return *this;
}
