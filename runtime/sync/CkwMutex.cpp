// Tessel::CkwMutex on the foundation's named mutex.
#include "runtime/sync/CkwMutex.h"

namespace Tessel {

namespace {
constexpr const wchar_t* kUnnamedMutex = L"UNNAMED_MUTEX";
}  // namespace

CkwMutex::CkwMutex(const wchar_t* name, bool lockNow) : CkwMutex(false, name, lockNow) {}

// When the lock throws, the member mutex is destroyed on the way out, which
// closes its file again.
CkwMutex::CkwMutex(bool flag, const wchar_t* name, bool lockNow)
    : CkwSyncObject(flag), mutex_(NameOrDefault(name)) {
    if (lockNow) {
        mutex_.Lock();
    }
}

kw::zul::String CkwMutex::NameOrDefault(const wchar_t* name) {
    return kw::zul::String(name == nullptr || *name == L'\0' ? kUnnamedMutex : name);
}

bool CkwMutex::Lock(int32_t /*timeoutMs*/) {
    mutex_.Lock();
    return true;
}

uint32_t CkwMutex::Unlock() { return static_cast<uint32_t>(mutex_.Unlock()); }

}  // namespace Tessel
