// A C++ host linked with libvxOrv.so: checks the version header (against
// the package's version when it is given one), gets the process-wide core and
// a private core holding a host object, asks both for the interfaces a host
// uses and releases every reference. Prints "done" at the end; exits with 1
// on the first thing a host could not rely on.
#include <vxorv/IvxOrv.h>
#include <vxorv/IvxOrvUI.h>
#include <vxorv/IvxProfilingHelper.h>
#include <vxorv/IvxServiceProvider.h>
#include <vxorv/vxOrvExports.h>
#include <vxorv/vxOrvVersion.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::printf("UNEXPECTED: %s\n", what);
        std::exit(1);
    }
}

// Asks for I by the identifier its declaration carries.
template <class I, class From>
I* Query(From* from) {
    void* out = nullptr;
    const HRESULT hr = from->QueryInterface(KW_IIDOF(I), &out);
    Require(SUCCEEDED(hr) && out != nullptr, "an interface of the core is missing");
    return static_cast<I*>(out);
}

// The host object a private core keeps: it only counts references.
class HostObject final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (iid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG References() const { return refs_; }

private:
    ULONG refs_ = 1;  // the host's own
};

template <class I>
void CheckLeadsBack(IvxOrv* orv, IUnknown* identity) {
    I* p = Query<I>(orv);
    IUnknown* back = Query<IUnknown>(p);
    Require(back == identity, "an interface leads to another object");
    back->Release();
    p->Release();
}

void CheckInterfaces(const char* label, IvxOrv* orv) {
    IUnknown* identity = Query<IUnknown>(orv);
    IvxOrv8* latest = Query<IvxOrv8>(orv);
    Require(static_cast<IvxOrv*>(latest) == orv, "IvxOrv8 is another pointer");
    latest->Release();
    CheckLeadsBack<IvxOrvUI>(orv, identity);
    CheckLeadsBack<IvxServiceProvider>(orv, identity);
    CheckLeadsBack<IvxProfilingHelper>(orv, identity);
    identity->Release();
    std::printf("%s: every interface answered\n", label);
}

}  // namespace

int main() {
    const std::string parts = std::to_string(VXORV_VERSION_MAJOR) + "." +
                              std::to_string(VXORV_VERSION_MINOR) + "." +
                              std::to_string(VXORV_VERSION_PATCH);
    Require(parts == VXORV_VERSION_STRING, "the version macros disagree");
#ifdef KW_PACKAGE_VERSION
    // Built against the installed package: its version is the header's.
    Require(std::strcmp(KW_PACKAGE_VERSION, VXORV_VERSION_STRING) == 0,
            "the package's version is not the header's");
#endif
    std::printf("version %s\n", VXORV_VERSION_STRING);
    Require(vxGetRegistrar() == E_NOTIMPL, "vxGetRegistrar answered");

    IvxOrv* shared = nullptr;
    Require(vxGetOrv(0, 0, &shared) == S_OK && shared != nullptr, "vxGetOrv failed");
    CheckInterfaces("process-wide core", shared);

    HostObject host;
    IvxOrv* own = nullptr;
    Require(vxGetOrv2(&host, &own) == S_OK && own != nullptr && own != shared,
            "vxGetOrv2 gave no private core");
    Require(host.References() == 2, "the private core does not hold the host object");
    CheckInterfaces("private core", own);

    Require(shared->Release() == 0, "the process-wide core's count is off");
    Require(own->Release() == 0, "the private core's count is off");
    Require(host.References() == 1, "the private core did not let go of the host object");
    std::printf("done\n");
    return 0;
}
