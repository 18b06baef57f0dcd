// An example host: loads libvxOrv.so at run time as a console host does,
// gets the process-wide core twice and a private core once, asks each core
// for its interfaces, releases everything and reports what it saw. Exits
// with 1 when the library does not behave as a host relies on.
//
// Usage: vxhost [path/to/libvxOrv.so]   (default: next to this program)
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "IvxOrv.h"
#include "IvxOrvUI.h"
#include "IvxProfilingHelper.h"
#include "IvxServiceProvider.h"
#include "vxOrvExports.h"

namespace {

// The host object a private core keeps: it only counts references.
class HostObject : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG References() const { return refs_; }

private:
    std::atomic<ULONG> refs_{1};  // the host's own
};

struct NamedIID {
    const char* name;
    const IID* iid;
};

// {016a1c62-19f1-11d3-bffd-006097b78002}, which the core refuses.
constexpr IID kRefused = {
    0x016a1c62, 0x19f1, 0x11d3, {0xbf, 0xfd, 0x00, 0x60, 0x97, 0xb7, 0x80, 0x02}};

const NamedIID kInterfaces[] = {
    {"IvxOrv", &IID_IvxOrv},
    {"IvxOrv2", &IID_IvxOrv2},
    {"IvxOrv3", &IID_IvxOrv3},
    {"IvxOrv4", &IID_IvxOrv4},
    {"IvxOrv5", &IID_IvxOrv5},
    {"IvxOrv6", &IID_IvxOrv6},
    {"IvxOrv7", &IID_IvxOrv7},
    {"IvxOrv8", &IID_IvxOrv8},
    {"IvxOrvUI", &IID_IvxOrvUI},
    {"IvxServiceProvider", &IID_IvxServiceProvider},
    {"IvxProfilingHelper", &IID_IvxProfilingHelper},
    {"{016a1c62-19f1-11d3-bffd-006097b78002}", &kRefused},
};

bool gFailed = false;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("UNEXPECTED: %s\n", what);
        gFailed = true;
    }
}

std::string DefaultLibraryPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "libvxOrv.so";
    }
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "libvxOrv.so";
}

// Asks a core for every interface a host uses; all IvxOrv versions must be
// the core itself, and every interface must lead back to the same IUnknown.
void ShowInterfaces(const char* label, IvxOrv* orv) {
    IUnknown* identity = nullptr;
    orv->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    std::printf("%s answers:", label);
    for (const NamedIID& entry : kInterfaces) {
        IUnknown* p = nullptr;
        const HRESULT hr = orv->QueryInterface(*entry.iid, reinterpret_cast<void**>(&p));
        if (hr != S_OK) {
            std::printf(" [no %s: 0x%08X]", entry.name, static_cast<unsigned>(hr));
            Check(entry.iid == &kRefused && hr == E_NOINTERFACE && p == nullptr,
                  "an interface of the core is missing");
            continue;
        }
        std::printf(" %s", entry.name);
        Check(entry.iid != &kRefused, "the refused interface was answered");
        IUnknown* back = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
        Check(back == identity, "an interface leads to another object");
        back->Release();
        p->Release();
    }
    std::printf("\n");
    identity->Release();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DefaultLibraryPath();
    // The library stays loaded until the process ends, as in a console host.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path.c_str());
    auto getOrv = reinterpret_cast<vxGetOrvFunc>(dlsym(library, "vxGetOrv"));
    auto getOrv2 = reinterpret_cast<vxGetOrv2Func>(dlsym(library, "vxGetOrv2"));
    auto getRegistrar = reinterpret_cast<vxGetRegistrarFunc>(dlsym(library, "vxGetRegistrar"));
    if (getOrv == nullptr || getOrv2 == nullptr || getRegistrar == nullptr) {
        std::printf("the library lacks an entry point\n");
        return 1;
    }

    const HRESULT registrar = getRegistrar();
    std::printf("vxGetRegistrar: 0x%08X\n", static_cast<unsigned>(registrar));
    Check(registrar == E_NOTIMPL, "vxGetRegistrar answered");

    IvxOrv* first = nullptr;
    IvxOrv* second = nullptr;
    Check(getOrv(0, 0, &first) == S_OK && first != nullptr, "vxGetOrv failed");
    Check(getOrv(0, 0, &second) == S_OK && second != nullptr, "vxGetOrv failed");
    if (gFailed) {
        return 1;
    }
    std::printf("vxGetOrv twice: %p and %p, %s\n", static_cast<void*>(first),
                static_cast<void*>(second),
                first == second ? "the same process-wide core" : "two different cores");
    Check(first == second, "the process-wide core is not shared");

    HostObject host;
    IvxOrv* own = nullptr;
    Check(getOrv2(&host, &own) == S_OK && own != nullptr, "vxGetOrv2 failed");
    if (gFailed) {
        return 1;
    }
    std::printf(
        "vxGetOrv2: %p, %s; it holds the host object (references %u)\n", static_cast<void*>(own),
        own != first ? "a private core of its own" : "the process-wide core", host.References());
    Check(own != first, "the private core is the process-wide one");
    Check(host.References() == 2, "the private core does not hold the host object");

    ShowInterfaces("process-wide core", first);
    ShowInterfaces("private core", own);

    const ULONG afterSecond = second->Release();
    const ULONG afterFirst = first->Release();
    std::printf("released the process-wide core twice: %u, then %u references left\n", afterSecond,
                afterFirst);
    Check(afterSecond == 1 && afterFirst == 0, "the process-wide core's count is off");

    const ULONG afterOwn = own->Release();
    std::printf("released the private core: %u references left; host object references %u\n",
                afterOwn, host.References());
    Check(afterOwn == 0 && host.References() == 1, "the private core did not let go");

    std::printf(gFailed ? "FAILED\n" : "done\n");
    return gFailed ? 1 : 0;
}
