// Interface lookup, the reference-count lock and the threading models.
#include "runtime/com/ComObject.h"

#include <bit>
#include <cstring>

#include "runtime/com/CKWMutex.h"

namespace {

// The unsigned arithmetic keeps a count that runs over INT32_MAX defined; such
// a count is broken anyway.
int32_t Step(int32_t value, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// The checks shared by both models, made on the value before the change.
int32_t CheckedIncrement(int32_t* count) {
    if (*count == -1) {
        std::abort();  // broken count: AddRef on a count of -1
    }
    *count = Step(*count, 1);
    return *count;
}

int32_t CheckedDecrement(int32_t* count) {
    if (*count < 1) {
        std::abort();  // broken count: Release below 1
    }
    *count = Step(*count, -1);
    return *count;
}

// A plain row's interface, with a reference added.
HRESULT HandOut(void* object, const KWComInterfaceEntry& row, void** out) {
    auto* p = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + row.offset);
    p->AddRef();
    *out = p;
    return S_OK;
}

// A GUID as two words, for the 16-byte comparisons of the lookup walk.
struct IIDWords {
    uint64_t low;
    uint64_t high;
};
static_assert(sizeof(IIDWords) == sizeof(IID));
static_assert(std::endian::native == std::endian::little, "the IUnknown words assume it");

IIDWords WordsOf(REFIID iid) {
    IIDWords w;
    std::memcpy(&w, &iid, sizeof w);
    return w;
}

bool SameIID(REFIID a, const IIDWords& b) {
    const IIDWords w = WordsOf(a);
    return w.low == b.low && w.high == b.high;
}

}  // namespace

constinit ckw_detail::ImmortalRefCountLock ckw_detail::gRefCountLock;

int32_t CKWComMultiThreadModelNoCS::Increment(int32_t* count) {
    CKWComRefCountLockHolder hold;
    return CheckedIncrement(count);
}

int32_t CKWComMultiThreadModelNoCS::Decrement(int32_t* count) {
    CKWComRefCountLockHolder hold;
    return CheckedDecrement(count);
}

int32_t CKWComSingleThreadModel::Increment(int32_t* count) { return CheckedIncrement(count); }

int32_t CKWComSingleThreadModel::Decrement(int32_t* count) { return CheckedDecrement(count); }

bool KWIsIUnknownIID(REFIID iid) {
    const IIDWords w = WordsOf(iid);
    // Bytes 8 to 15: C0 00 00 00 00 00 00 46, or 00 C0 00 00 00 00 00 46.
    return w.low == 0 && (w.high == 0x46000000000000C0ull || w.high == 0x460000000000C000ull);
}

HRESULT CKWComObjectRootBase::InternalQueryInterface(void* object,
                                                     const KWComInterfaceEntry* entries, REFIID iid,
                                                     void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (object == nullptr || entries == nullptr || entries[0].func != KW_COM_ENTRY_PLAIN) {
        std::abort();
    }
    *out = nullptr;
    if (KWIsIUnknownIID(iid)) {
        return HandOut(object, entries[0], out);
    }
    const IIDWords wanted = WordsOf(iid);
    for (const KWComInterfaceEntry* row = entries; row->func != KW_COM_ENTRY_END; ++row) {
        const bool named = row->piid != nullptr;
        if (named && !SameIID(*row->piid, wanted)) {
            continue;
        }
        if (row->func == KW_COM_ENTRY_PLAIN) {
            if (!named) {
                std::abort();  // a catch-all row must have an entry function
            }
            return HandOut(object, *row, out);
        }
        const auto entry = reinterpret_cast<KWComEntryFunc>(row->func);
        const HRESULT hr = entry(object, iid, out, row->offset);
        if (hr == S_OK) {
            return S_OK;
        }
        if (named && FAILED(hr)) {
            return hr;
        }
        // A catch-all that did not answer S_OK, or a row's other success
        // code: the next row may still answer.
    }
    return E_NOINTERFACE;
}
