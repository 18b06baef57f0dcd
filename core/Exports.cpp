// The library's exported entry points. Each catches the HRESULT that a
// failed creation throws (as a long) and returns it; no other exception is
// caught. The first core a host asks for reads the tracing switch.
#include "vxOrvExports.h"

#include "core/CvxOrv.h"
#include "runtime/trace/TraceEnvironment.h"

namespace {

HRESULT HandOutCore(bool shared, IUnknown* host, IvxOrv** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    vxTraceInitFromEnvironment();
    try {
        *out = CvxOrv::CreateInstance(true, shared, host);
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    }
    return S_OK;
}

}  // namespace

HRESULT vxGetOrv(uint32_t, uint32_t, IvxOrv** out) { return HandOutCore(true, nullptr, out); }

HRESULT vxGetOrv2(IUnknown* host, IvxOrv** out) { return HandOutCore(false, host, out); }

HRESULT vxGetRegistrar() { return E_NOTIMPL; }
