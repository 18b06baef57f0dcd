// An example host: loads libvxOrv.so at run time as a console host does,
// gets the process-wide core twice and a private core once, asks each core
// for its interfaces and releases everything. Then it runs the two example
// providers (built next to this program): through a private core whose
// configuration store names them, and through the process-wide core, which
// learns them from a cache file the example writes in a temporary HOME of
// its own. Each time it attaches a user-interface host object to the core's
// site, lists the providers the core found, and shows the providers calling
// the site. Exits with 1 when the library does not behave as a host relies
// on.
//
// Usage: vxhost [path/to/libvxOrv.so]   (default: next to this program)
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../providers/ExampleProvider.h"
#include "IvxOrv.h"
#include "IvxOrvUI.h"
#include "IvxProfilingHelper.h"
#include "IvxProvider.h"
#include "IvxServerSite.h"
#include "IvxServiceProvider.h"
#include "IvxsConfiguration.h"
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

// This program's directory, with a trailing "/"; "" when it cannot be found.
std::string OwnDirectory() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "";
    }
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string DefaultLibraryPath() { return OwnDirectory() + "libvxOrv.so"; }

std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

// A length-prefixed string in task memory (the process heap), as the core
// frees it: the character count, the characters, a null; the pointer is at
// the first character.
OLECHAR* AllocString(const std::string& text) {
    auto* block = static_cast<uint32_t*>(std::malloc(4 + 4 * (text.size() + 1)));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = static_cast<uint32_t>(text.size());
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        chars[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    }
    chars[text.size()] = 0;
    return chars;
}

struct Registration {
    GUID id;
    uint32_t kind;
    std::string path;
};

// The configuration store of the private core: the host object answers
// IvxsConfiguration itself with a fixed list of provider registrations.
class ExampleStore : public IvxsConfiguration {
public:
    explicit ExampleStore(std::vector<Registration> registrations)
        : registrations_(std::move(registrations)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IvxsConfiguration)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IvxsConfiguration*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG References() const { return refs_; }

    HRESULT EnumComponents(uint32_t kind, IvxsEnumComponents** out) override {
        std::vector<Registration> ofKind;
        for (const Registration& r : registrations_) {
            if (r.kind == kind) {
                ofKind.push_back(r);
            }
        }
        *out = new Enumerator(std::move(ofKind), 0);
        return S_OK;
    }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT GetComponent(GUID id, vxsComponentRecord* record) override {
        for (const Registration& r : registrations_) {
            if (IsEqualGUID(r.id, id)) {
                Fill(r, record);
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    static void Fill(const Registration& r, vxsComponentRecord* record) {
        record->id = r.id;
        record->kind = r.kind;
        record->path = AllocString(r.path);
        record->name = nullptr;
    }

    class Enumerator final : public IvxsEnumComponents {
    public:
        Enumerator(std::vector<Registration> records, size_t cursor)
            : records_(std::move(records)), cursor_(cursor) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            *out = nullptr;
            if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IvxsEnumComponents)) {
                return E_NOINTERFACE;
            }
            AddRef();
            *out = static_cast<IvxsEnumComponents*>(this);
            return S_OK;
        }
        ULONG AddRef() override { return ++refs_; }
        ULONG Release() override {
            const ULONG left = --refs_;
            if (left == 0) {
                delete this;
            }
            return left;
        }
        HRESULT Next(ULONG n, vxsComponentRecord* records, ULONG* fetched) override {
            ULONG given = 0;
            for (; given < n && cursor_ < records_.size(); ++given, ++cursor_) {
                Fill(records_[cursor_], &records[given]);
            }
            if (fetched != nullptr) {
                *fetched = given;
            }
            return given == n ? S_OK : S_FALSE;
        }
        HRESULT Skip(ULONG n) override {
            cursor_ = std::min(records_.size(), cursor_ + n);
            return cursor_ < records_.size() ? S_OK : S_FALSE;
        }
        HRESULT Reset() override {
            cursor_ = 0;
            return S_OK;
        }
        HRESULT Clone(IvxsEnumComponents** out) override {
            *out = new Enumerator(records_, cursor_);
            return S_OK;
        }

    private:
        std::vector<Registration> records_;
        size_t cursor_;
        std::atomic<ULONG> refs_{1};
    };

    std::vector<Registration> registrations_;
    std::atomic<ULONG> refs_{1};  // the host's own
};

// The user-interface host object attached to a core's site: it tells what
// the providers ask of it through the site. Version 1 of the site interface
// only.
class UIHost : public IvxServerSite {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IvxServerSite)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IvxServerSite*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG References() const { return refs_; }
    int Greetings() const { return greetings_; }

    HRESULT SiteMethod12(uintptr_t word) override {
        std::printf("  UI host: a provider calls the site (SiteMethod12, word %lu)\n",
                    static_cast<unsigned long>(word));
        ++greetings_;
        return S_OK;
    }
    // The rest of version 1: nothing for this example to do.
    HRESULT SiteMethod3(vxsID, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod4(GUID, GUID, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod5(vxsID, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod6(GUID, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod7(GUID, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod8(GUID, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod9(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT GetJobContext(uintptr_t*) override { return E_NOTIMPL; }
    HRESULT SiteMethod11(uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod13(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod14(vxsID) override { return E_NOTIMPL; }
    HRESULT SiteMethod15(const vxsID*, uint32_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod16(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod17(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override {
        return E_NOTIMPL;
    }
    HRESULT SiteMethod18(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod19(vxsID, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod20(vxsID, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
    HRESULT SiteMethod21(uintptr_t, uintptr_t) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> refs_{1};  // the host's own
    std::atomic<int> greetings_{0};
};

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


const GUID kPrimaryId = EXAMPLE_PRIMARY_ID;
const GUID kSecondaryId = EXAMPLE_SECONDARY_ID;
const GUID kItemClass = EXAMPLE_ITEM_CLASS;
// {6A5E5E01-0000-4000-8000-000000005E01}: the secondary provider's service.
const GUID kExampleService = {0x6A5E5E01, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x5E, 0x01}};

// The provider cache file as the process-wide core reads it: a typed-stream
// header (byte order 0, little-endian, and three zero words), then the
// modules, the binding classes, the legacy set and the interface index.
class CacheImage {
public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        for (int i = 0; i < 2; ++i) bytes_ += static_cast<char>((g.Data2 >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i) bytes_ += static_cast<char>((g.Data3 >> (8 * i)) & 0xFF);
        bytes_.append(reinterpret_cast<const char*>(g.Data4), 8);
    }
    // A string: its character count, then each character as 4 bytes.
    void Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        for (unsigned char c : text) {
            U32(c);
        }
    }
    // A time: seconds since 1904, then the fraction as a double (0 here).
    void Time(time_t unixSeconds) {
        U64(static_cast<uint64_t>(static_cast<int64_t>(unixSeconds) + 2082844800));
        U64(0);
    }
    void Header() {
        bytes_ += '\0';
        U32(0);
        U32(0);
        U32(0);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Writes $home/.orvdata/vxOrv.vxc naming the two example providers, both
// binding the example item type. Its size, or 0 on failure.
size_t WriteCacheFile(const std::string& home, const std::vector<Registration>& modules) {
    const std::string directory = home + "/.orvdata";
    if (mkdir(directory.c_str(), 0700) != 0) {
        return 0;
    }
    CacheImage image;
    image.Header();
    image.U32(static_cast<uint32_t>(modules.size()));  // in provider GUID order
    for (const Registration& m : modules) {
        struct stat st {};
        stat(m.path.c_str(), &st);
        image.Guid(m.id);
        image.Text(m.path);
        image.Time(st.st_mtime);
        image.U32(0);  // no dependency files
        image.U32(0);  // no answers
    }
    image.U32(1);  // one binding class, bound by both
    image.Guid(kItemClass);
    image.U32(static_cast<uint32_t>(modules.size()));
    for (const Registration& m : modules) {
        image.Guid(m.id);
    }
    image.U32(0);  // no legacy providers
    image.U32(0);  // no interface index
    std::ofstream out(directory + "/vxOrv.vxc", std::ios::binary);
    out.write(image.Bytes().data(), static_cast<std::streamsize>(image.Bytes().size()));
    return out.good() ? image.Bytes().size() : 0;
}

// The GUIDs of the modules the core knows.
std::vector<GUID> ProviderIDs(IvxOrv* orv) {
    IvxOrv3* orv3 = nullptr;
    std::vector<GUID> ids;
    if (orv->QueryInterface(IID_IvxOrv3, reinterpret_cast<void**>(&orv3)) != S_OK) {
        return ids;
    }
    GUID* array = nullptr;
    ULONG count = 0;
    if (orv3->GetProviderIDs(&array, &count) == S_OK) {
        ids.assign(array, array + count);
    }
    std::free(array);
    orv3->Release();
    return ids;
}

// Prints the providers already loaded, each with its module's file name;
// returns how many there are.
size_t ShowLoadedProviders(IvxOrv* orv) {
    IvxProvider** providers = nullptr;
    ULONG count = 0;
    orv->GetProviders(&providers, &count);
    IvxProfilingHelper* profiling = nullptr;
    orv->QueryInterface(IID_IvxProfilingHelper, reinterpret_cast<void**>(&profiling));
    std::printf("providers loaded: %u\n", static_cast<unsigned>(count));
    for (ULONG i = 0; i < count; ++i) {
        OLECHAR* path = nullptr;
        if (profiling->GetObjectModulePath(providers[i], &path) == S_OK) {
            std::printf("  %s\n", Narrow(path).c_str());
            std::free(reinterpret_cast<uint32_t*>(path) - 1);
        }
        providers[i]->Release();
    }
    std::free(providers);
    profiling->Release();
    return count;
}

// Asks the core for the secondary provider's service: the attached host
// offers none, so the core asks its loaded providers.
bool FindExampleService(IvxOrv* orv) {
    IvxServiceProvider* services = nullptr;
    orv->QueryInterface(IID_IvxServiceProvider, reinterpret_cast<void**>(&services));
    IUnknown* service = nullptr;
    const HRESULT hr = services->QueryService(kExampleService, IID_IUnknown,
                                              reinterpret_cast<void**>(&service));
    std::printf("the example service through the core: 0x%08X\n", static_cast<unsigned>(hr));
    if (service != nullptr) {
        service->Release();
    }
    services->Release();
    return hr == S_OK;
}

IvxOrvUI* AttachUIHost(IvxOrv* orv, UIHost* host) {
    IvxOrvUI* ui = nullptr;
    orv->QueryInterface(IID_IvxOrvUI, reinterpret_cast<void**>(&ui));
    const HRESULT hr = ui->SetUIHost(host);
    std::printf("attached a UI host object to the site: 0x%08X\n", static_cast<unsigned>(hr));
    Check(hr == S_OK, "the UI host was not attached");
    return ui;
}

void RunPrivateCore(vxGetOrv2Func getOrv2, const std::vector<Registration>& modules) {
    std::printf("\n--- a private core whose configuration store names the two providers\n");
    ExampleStore store(modules);
    IvxOrv* orv = nullptr;
    Check(getOrv2(&store, &orv) == S_OK, "vxGetOrv2 failed");
    UIHost host;
    IvxOrvUI* ui = AttachUIHost(orv, &host);
    // The first lookup loads every registered module.
    const std::vector<GUID> ids = ProviderIDs(orv);
    std::printf("providers the core found: %zu\n", ids.size());
    for (const GUID& id : ids) {
        std::printf("  %s\n", GuidText(id).c_str());
    }
    Check(ids.size() == 2, "the core did not find both providers");
    Check(ShowLoadedProviders(orv) == 2, "the providers are not loaded");
    Check(host.Greetings() == 2, "the providers did not reach the UI host through the site");
    Check(FindExampleService(orv), "the secondary provider's service was not found");
    ui->RemoveUIHost(&host);
    ui->Release();
    std::printf("releasing the private core\n");
    Check(orv->Release() == 0, "the private core's count is off");
    Check(host.References() == 1, "the core kept the UI host");
    Check(store.References() == 1, "the core kept the configuration store");
}

void RunSharedCore(vxGetOrvFunc getOrv, const std::string& home,
                   const std::vector<Registration>& modules) {
    std::printf("\n--- the process-wide core, which learns its providers from a cache file\n");
    const size_t size = WriteCacheFile(home, modules);
    std::printf("wrote %s/.orvdata/vxOrv.vxc: %zu bytes\n", home.c_str(), size);
    Check(size > 0, "the cache file was not written");
    IvxOrv* orv = nullptr;
    Check(getOrv(0, 0, &orv) == S_OK, "vxGetOrv failed");
    UIHost host;
    IvxOrvUI* ui = AttachUIHost(orv, &host);
    const std::vector<GUID> ids = ProviderIDs(orv);
    std::printf("providers the cache names: %zu\n", ids.size());
    Check(ids.size() == 2, "the core did not read both providers from the cache");
    Check(ShowLoadedProviders(orv) == 0, "providers were loaded before they were needed");
    IvxOrv3* orv3 = nullptr;
    orv->QueryInterface(IID_IvxOrv3, reinterpret_cast<void**>(&orv3));
    for (const GUID& id : ids) {
        std::printf("loading %s on demand\n", GuidText(id).c_str());
        IvxProvider* provider = nullptr;
        Check(orv3->GetProvider(id, &provider) == S_OK, "a provider did not load");
        if (provider != nullptr) {
            provider->Release();
        }
    }
    orv3->Release();
    Check(ShowLoadedProviders(orv) == 2, "the providers are not loaded");
    Check(host.Greetings() == 2, "the providers did not reach the UI host through the site");
    ui->RemoveUIHost(&host);
    ui->Release();
    std::printf("releasing the process-wide core\n");
    Check(orv->Release() == 0, "the process-wide core's count is off");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DefaultLibraryPath();
    // A HOME of the example's own: the process-wide core reads and writes its
    // cache file there, never in the user's.
    char homeTemplate[] = "/tmp/vxhost-home-XXXXXX";
    const char* home = mkdtemp(homeTemplate);
    if (home == nullptr || setenv("HOME", home, 1) != 0) {
        std::printf("cannot make a temporary HOME\n");
        return 1;
    }
    struct RemoveHome {
        std::string path;
        ~RemoveHome() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeHome{home};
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

    // The two example providers, next to this program.
    const std::string dir = OwnDirectory();
    const std::vector<Registration> modules = {
        {kPrimaryId, vxsUIProviderComponent, dir + "vxexample_primary.so"},
        {kSecondaryId, vxsUIProviderComponent2, dir + "vxexample_secondary.so"},
    };
    RunPrivateCore(getOrv2, modules);
    RunSharedCore(getOrv, home, modules);

    std::printf(gFailed ? "FAILED\n" : "done\n");
    return gFailed ? 1 : 0;
}
