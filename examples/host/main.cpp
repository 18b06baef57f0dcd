// An example host: loads libvxOrv.so at run time as a console host does,
// gets the process-wide core twice and a private core once, asks each core
// for its interfaces and releases everything. Then it runs the two example
// providers (built next to this program): through a private core whose
// configuration store names them, and through the process-wide core, which
// learns them from a cache file the example writes in a temporary HOME of
// its own. Each time it attaches a user-interface host object to the core's
// site, lists the providers the core found, and shows the providers calling
// the site. Through the private core it then takes the main road: it binds
// an item through both providers and uses the aggregate that stands for it
// (name, icon, attributes, views, menus, children, parents, a command, a
// report), binds a batch of items, rebinds the item while the providers
// answer as before (its members stay as they are) and after the secondary
// provider changed its answer, runs a job on the worker pool that the UI
// host completes, switches an icon overlay, and releases everything. Exits
// with 1 when the library does not behave as a host relies on.
//
// Usage: vxhost [path/to/libvxOrv.so]   (default: next to this program)
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <vxorv/IEnumKWIM.h>
#include <vxorv/IvxAggregatedItem.h>
#include <vxorv/IvxAsyncJob.h>
#include <vxorv/IvxEnumItemUIAttributes.h>
#include <vxorv/IvxEnumUnknown.h>
#include <vxorv/IvxItemUI.h>
#include <vxorv/IvxOrv.h>
#include <vxorv/IvxOrvUI.h>
#include <vxorv/IvxProfilingHelper.h>
#include <vxorv/IvxProvider.h>
#include <vxorv/IvxReportable.h>
#include <vxorv/IvxServerSite.h>
#include <vxorv/IvxServiceProvider.h>
#include <vxorv/IvxsConfiguration.h>
#include <vxorv/vxOrvExports.h>

#include "ExampleKWIMList.h"
#include "ExampleObjects.h"
#include "ExampleProvider.h"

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

struct Registration {
    GUID id;
    uint32_t kind;
    std::string path;
};

// A component record as the store gives it: the path in task memory.
void FillRecord(const Registration& r, vxsComponentRecord* record) {
    record->id = r.id;
    record->kind = r.kind;
    record->path = ExampleAllocString(r.path);
    record->name = nullptr;
}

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
        *out = new Enumerator(std::move(ofKind));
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
                FillRecord(r, record);
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    using Enumerator =
        ExampleEnumerator<IvxsEnumComponents, Registration, vxsComponentRecord, FillRecord>;

    std::vector<Registration> registrations_;
    std::atomic<ULONG> refs_{1};  // the host's own
};

// The user-interface host object attached to a core's site: it tells what
// the providers and the worker pool ask of it through the site. It answers
// every version of the site interface; the methods it has nothing to do for
// answer E_NOTIMPL.
// Every site slot answering E_NOTIMPL; IUnknown's stay for the host object.
struct SiteStubs : IvxServerSite8 {
// clang-format off
#include "ExampleStubBegin.h"
    IvxServerSite_METHODS(SiteStubs) IvxServerSite2_METHODS(SiteStubs)
    IvxServerSite3_METHODS(SiteStubs) IvxServerSite4_METHODS(SiteStubs)
    IvxServerSite5_METHODS(SiteStubs) IvxServerSite6_METHODS(SiteStubs)
    IvxServerSite7_METHODS(SiteStubs) IvxServerSite8_METHODS(SiteStubs)
#include "ExampleStubEnd.h"
    // clang-format on
};

class UIHost : public SiteStubs {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        const IID* const answered[] = {
            &IID_IUnknown,       &IID_IvxServerSite,  &IID_IvxServerSite2,
            &IID_IvxServerSite3, &IID_IvxServerSite4, &IID_IvxServerSite5,
            &IID_IvxServerSite6, &IID_IvxServerSite7, &IID_IvxServerSite8};
        for (const IID* known : answered) {
            if (IsEqualGUID(iid, *known)) {
                AddRef();
                *out = static_cast<IvxServerSite8*>(this);
                return S_OK;
            }
        }
        return E_NOINTERFACE;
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
    // Called on the worker that ran the job; a console would post the job to
    // its user-interface thread here.
    HRESULT CompleteJobOnUI(IvxAsyncJob* job) override {
        std::printf("  UI host: CompleteJobOnUI for job %p\n", static_cast<void*>(job));
        std::lock_guard<std::mutex> hold(lock_);
        completed_ = job;
        jobDone_.notify_all();
        return S_OK;
    }
    // The job the pool asked to complete, or null when none came in time.
    IvxAsyncJob* WaitForCompletion() {
        std::unique_lock<std::mutex> hold(lock_);
        jobDone_.wait_for(hold, std::chrono::seconds(10), [&] { return completed_ != nullptr; });
        return completed_;
    }

private:
    std::atomic<ULONG> refs_{1};  // the host's own
    std::atomic<int> greetings_{0};
    std::mutex lock_;
    std::condition_variable jobDone_;
    IvxAsyncJob* completed_ = nullptr;  // guarded by lock_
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
    const HRESULT hr =
        services->QueryService(kExampleService, IID_IUnknown, reinterpret_cast<void**>(&service));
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

// ---------------------------------------------------------------------------
// The main road through a private core: binding items through the example
// providers and using the aggregate that stands for each.

const char* Hex(HRESULT hr) {
    static thread_local char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Takes a length-prefixed string in task memory; "" for null.
std::string TakeString(OLECHAR* text) {
    if (text == nullptr) {
        return "";
    }
    std::string out = Narrow(text);
    std::free(reinterpret_cast<uint32_t*>(text) - 1);
    return out;
}

template <class I>
I* Ask(IUnknown* object, const IID& iid) {
    void* out = nullptr;
    return object != nullptr && object->QueryInterface(iid, &out) == S_OK ? static_cast<I*>(out)
                                                                          : nullptr;
}

std::string ItemName(IUnknown* item) {
    IvxItemUI* ui = Ask<IvxItemUI>(item, IID_IvxItemUI);
    if (ui == nullptr) {
        return "(no item UI)";
    }
    OLECHAR* name = nullptr;
    ui->GetName(&name);
    ui->Release();
    return TakeString(name);
}

// Drains a moniker enumerator; the item numbers it gave.
std::vector<int> TakeMonikers(IEnumKWIM* monikers) {
    std::vector<int> numbers;
    if (monikers == nullptr) {
        return numbers;
    }
    KWIM k{};
    ULONG fetched = 0;
    while (monikers->Next(1, &k, &fetched) == S_OK) {
        numbers.push_back(k.number);
        std::free(k.extra);
        if (k.host != nullptr) {
            std::free(reinterpret_cast<uint32_t*>(k.host) - 1);
        }
        k = KWIM{};
    }
    monikers->Release();
    return numbers;
}

std::string Numbers(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) {
        text += (text.empty() ? "item " : ", item ") + std::to_string(n);
    }
    return text.empty() ? "none" : text;
}

// The names of the aggregate's members: the primary, then the secondaries
// in the order they were added.
std::vector<std::string> Members(IUnknown* item) {
    std::vector<std::string> names;
    IvxAggregatedItem* aggregated = Ask<IvxAggregatedItem>(item, IID_IvxAggregatedItem);
    if (aggregated == nullptr) {
        return names;
    }
    IUnknown* primary = nullptr;
    if (aggregated->GetPrimaryItem(&primary) == S_OK) {
        names.push_back(ItemName(primary));
        primary->Release();
    }
    IvxEnumUnknown* secondaries = nullptr;
    if (aggregated->EnumSecondaryItems(&secondaries) == S_OK && secondaries != nullptr) {
        IUnknown* member = nullptr;
        ULONG fetched = 0;
        while (secondaries->Next(1, &member, &fetched) == S_OK) {
            names.push_back(ItemName(member));
            member->Release();
        }
        secondaries->Release();
    }
    aggregated->Release();
    return names;
}

void ShowMembers(const char* when, IUnknown* item) {
    const std::vector<std::string> names = Members(item);
    std::printf("members %s: %zu\n", when, names.size());
    for (const std::string& name : names) {
        std::printf("  %s\n", name.c_str());
    }
}

void ShowViews(IvxItemUI5* ui) {
    uint32_t count = 0;
    vxViewData* list = nullptr;
    const HRESULT hr = ui->GetViewList(0, &count, &list);
    std::printf("GetViewList: %s, %u views\n", Hex(hr), count);
    for (uint32_t i = 0; i < count; ++i) {
        std::printf("  \"%.*s\"\n", static_cast<int>(sizeof list[i].bytes),
                    reinterpret_cast<const char*>(list[i].bytes));
    }
    std::free(list);
    Check(hr == S_OK && count == 3, "the view lists of the three members were not merged");
    IvxItemView** views = nullptr;
    UINT viewCount = 0;
    const HRESULT viewsHr = ui->GetViews(0, &views, &viewCount);
    std::printf("GetViews: %s, %u view objects (no member has any)\n", Hex(viewsHr), viewCount);
    std::free(views);
}

// The attribute objects of every member, in one enumerator.
void ShowAttributeObjects(IvxItemUI5* ui) {
    IvxEnumItemUIAttributes* attributes = nullptr;
    const HRESULT hr = ui->GetItemUIAttributes(&attributes);
    size_t count = 0;
    if (attributes != nullptr) {
        IvxItemUIAttribute* attribute = nullptr;
        ULONG fetched = 0;
        while (attributes->Next(1, &attribute, &fetched) == S_OK) {
            attribute->Release();
            ++count;
        }
        attributes->Release();
    }
    std::printf("GetItemUIAttributes: %s, %zu attribute objects (one from each secondary member)\n",
                Hex(hr), count);
    Check(hr == S_OK && count == 2, "the members' attribute objects were not gathered");
}

void ShowItem(IUnknown* item) {
    IvxItemUI5* ui = Ask<IvxItemUI5>(item, IID_IvxItemUI5);
    Check(ui != nullptr, "the bound item has no item UI");
    if (ui == nullptr) {
        return;
    }
    OLECHAR* rawName = nullptr;
    const HRESULT nameHr = ui->GetName(&rawName);
    const std::string name = TakeString(rawName);
    std::printf("GetName: %s, \"%s\"\n", Hex(nameHr), name.c_str());
    Check(name == "Example item 1", "the item's name is not the primary's");
    void* icon = nullptr;
    const HRESULT iconHr = ui->GetIcon(0, &icon);
    std::printf("GetIcon: %s, icon %p\n", Hex(iconHr), icon);
    Check(iconHr == S_OK && icon == reinterpret_cast<void*>(0x1C01),
          "the icon is not the primary's");
    uint32_t attributes = 0;
    const HRESULT attribHr = ui->GetUIAttrib(&attributes);
    std::printf("GetUIAttrib: %s, 0x%X (the members' bits together)\n", Hex(attribHr), attributes);
    Check(attributes == (EXAMPLE_ATTRIB_PRIMARY | EXAMPLE_ATTRIB_SECONDARY),
          "the UI attributes were not merged");
    ShowAttributeObjects(ui);
    ShowViews(ui);
    std::printf("GetMenu:\n");
    ui->GetMenu(0, nullptr);
    IEnumKWIM* children = nullptr;
    const HRESULT childrenHr = ui->GetChildren(&children);
    const std::vector<int> childNumbers = TakeMonikers(children);
    std::printf("GetChildren: %s, %s\n", Hex(childrenHr), Numbers(childNumbers).c_str());
    Check(childNumbers == std::vector<int>{11, 12}, "the item's children are missing");
    // The core binds each parent to learn the moniker it goes by.
    std::printf("GetParents:\n");
    IEnumKWIM* parents = nullptr;
    const HRESULT parentsHr = ui->GetParents(&parents);
    const std::vector<int> parentNumbers = TakeMonikers(parents);
    std::printf("GetParents: %s, %s\n", Hex(parentsHr), Numbers(parentNumbers).c_str());
    Check(parentNumbers == std::vector<int>{0}, "the item's parent is missing");
    std::printf("InvokeCommand (refresh):\n");
    const HRESULT commandHr = ui->InvokeCommand(vxCmdID{EXAMPLE_COMMAND_REFRESH, 0});
    std::printf("InvokeCommand: %s\n", Hex(commandHr));
    Check(commandHr == S_OK, "no member carried out the command");
    ui->Release();
}

IUnknown* BindItem(IvxOrv* orv, uint8_t number) {
    IvxOrv3* orv3 = Ask<IvxOrv3>(orv, IID_IvxOrv3);
    KWIM k = ExampleItemMoniker(number);
    IUnknown* item = nullptr;
    std::printf("BindToItem (item %u):\n", number);
    const HRESULT hr = orv3->BindToItem(&k, &item);
    orv3->Release();
    std::printf("BindToItem: %s, item %p\n", Hex(hr), static_cast<void*>(item));
    Check(hr == S_OK && item != nullptr, "the item did not bind");
    return item;
}

void BatchBind(IvxOrv* orv) {
    IvxOrv4* orv4 = Ask<IvxOrv4>(orv, IID_IvxOrv4);
    // The call takes the enumerator's reference.
    auto* monikers =
        new ExampleKWIMList({ExampleItemMoniker(2), ExampleItemMoniker(3), ExampleItemMoniker(4)});
    IUnknown* items[3] = {};
    std::printf("BindToItems (items 2, 3 and 4):\n");
    const HRESULT hr = orv4->BindToItems(monikers, items, 3);
    orv4->Release();
    std::printf("BindToItems: %s\n", Hex(hr));
    for (IUnknown* item : items) {
        std::printf("  \"%s\" with %zu members\n",
                    item != nullptr ? ItemName(item).c_str() : "(none)", Members(item).size());
        Check(item != nullptr, "an item of the batch did not bind");
        if (item != nullptr) {
            item->Release();
        }
    }
}

HRESULT ReBind(IvxOrv* orv, uint8_t number) {
    IvxOrv7* orv7 = Ask<IvxOrv7>(orv, IID_IvxOrv7);
    KWIM k = ExampleItemMoniker(number);
    std::printf("ReBindItem (item %u):\n", number);
    const HRESULT hr = orv7->ReBindItem(&k);
    orv7->Release();
    std::printf("ReBindItem: %s\n", Hex(hr));
    return hr;
}

// The members name their provider (IvxItemUI4::GetProvider), so a rebind
// does not ask that provider again: the item keeps its members.
void RebindUnchanged(IvxOrv* orv, IUnknown* item) {
    ShowMembers("before", item);
    const std::vector<std::string> before = Members(item);
    Check(before.size() == 3, "the item does not have the primary and two members");
    bool kept = true;
    for (int i = 0; i < 3; ++i) {
        kept = ReBind(orv, 1) == S_OK && Members(item) == before && kept;
    }
    ShowMembers("after three rebinds", item);
    Check(kept, "a rebind of an unchanged item changed its members");
}

// A rebind first leaves out the providers that still have a member, then
// drops the members that no longer belong, then asks the providers left
// out of neither. So the members the provider no longer answers go in one
// rebind, and the provider, which then has no member, adds its new answer
// in the next.
void RebindChanged(IvxOrv* orv, IUnknown* item, const std::string& secondaryPath) {
    // The secondary provider's module is loaded already; the host only looks it up.
    void* module = dlopen(secondaryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto setAnswer =
        module != nullptr
            ? reinterpret_cast<ExampleSetAnswerFunc>(dlsym(module, "ExampleSecondary_SetAnswer"))
            : nullptr;
    Check(setAnswer != nullptr, "the secondary provider's switch is missing");
    if (setAnswer == nullptr) {
        return;
    }
    std::printf("the secondary provider now answers one member, \"diagnostics\"\n");
    setAnswer(EXAMPLE_ANSWER_DIAGNOSTICS);
    dlclose(module);
    const HRESULT dropped = ReBind(orv, 1);
    ShowMembers("after the first rebind", item);
    Check(dropped == S_FALSE && Members(item).size() == 1,
          "the rebind did not drop the members the provider no longer answers");
    const HRESULT added = ReBind(orv, 1);
    ShowMembers("after the second rebind", item);
    const std::vector<std::string> after = Members(item);
    Check(added == S_OK && after.size() == 2 && after[1] == "diagnostics of item 1",
          "the rebind did not add the provider's new member");
}

// A job that asks to be completed on the user-interface side.
class ExampleJob final : public ExampleCounted<IvxAsyncJob> {
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT DoWorkNonUI(BOOL* needCompletionOnUI) override {
        std::printf("  job: DoWorkNonUI on a worker thread, asks for completion on the UI side\n");
        *needCompletionOnUI = 1;
        return S_OK;
    }
    HRESULT Cancel() override { return S_OK; }

private:
    ~ExampleJob() override = default;
};

void RunJob(IvxOrv* orv, UIHost* host) {
    IvxOrv8* orv8 = Ask<IvxOrv8>(orv, IID_IvxOrv8);
    auto* job = new ExampleJob;
    std::printf("ExecuteAsyncJob (waits for the job):\n");
    const HRESULT hr = orv8->ExecuteAsyncJob(job, 1, "example job");
    orv8->Release();
    // The pool completes the job after the wait ends: the result is printed
    // once the UI host has it, to keep the output in one order.
    IvxAsyncJob* completed = host->WaitForCompletion();
    std::printf("ExecuteAsyncJob: %s\n", Hex(hr));
    std::printf("the UI host completed job %p\n", static_cast<void*>(completed));
    Check(hr == S_OK && completed == job, "the job was not completed on the UI side");
    job->Release();
}

// {6A5E0E01-0000-4000-8000-000000000E01}: the example's "busy" overlay.
constexpr GUID kBusyOverlay = {0x6A5E0E01, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x0E, 0x01}};

void* IconOf(IUnknown* item) {
    IvxItemUI* ui = Ask<IvxItemUI>(item, IID_IvxItemUI);
    void* icon = nullptr;
    const HRESULT hr = ui->GetIcon(0, &icon);
    ui->Release();
    std::printf("GetIcon: %s, icon %p\n", Hex(hr), icon);
    return icon;
}

void SwitchOverlay(IUnknown* item) {
    IvxAggregatedItem2* aggregated = Ask<IvxAggregatedItem2>(item, IID_IvxAggregatedItem2);
    Check(aggregated != nullptr, "the item has no IvxAggregatedItem2");
    if (aggregated == nullptr) {
        return;
    }
    // The overlay's image: a plain number standing for an image handle.
    const vxIconOverlay image = {kBusyOverlay, 0x0E01};
    std::printf("RegisterOverlays (busy, image 0xE01): %s\n",
                Hex(aggregated->RegisterOverlays(&image, 1)));
    const vxIconOverlay on = {kBusyOverlay, 0};
    std::printf("SetItemOverlays (busy on): %s\n", Hex(aggregated->SetItemOverlays(&on, 1)));
    void* withOverlay = IconOf(item);
    const vxIconOverlay off = {kBusyOverlay, 1};
    std::printf("SetItemOverlays (busy off): %s\n", Hex(aggregated->SetItemOverlays(&off, 1)));
    void* without = IconOf(item);
    // Overlay images are not drawn onto icons here: the base icon comes back.
    Check(withOverlay == reinterpret_cast<void*>(0x1C01) && without == withOverlay,
          "the icon changed under an overlay");
    aggregated->Release();
}

// The host's report: it counts the contributions after the first.
class ExampleReport final : public IvxReport {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ReportMethod9() override {
        std::printf("  report: another member adds its section\n");
        ++sections_;
        return S_OK;
    }
    int Sections() const { return sections_; }

private:
    int sections_ = 0;
};

void GenerateReport(IUnknown* item) {
    IvxReportable* reportable = Ask<IvxReportable>(item, IID_IvxReportable);
    Check(reportable != nullptr, "the item is not reportable");
    if (reportable == nullptr) {
        return;
    }
    ExampleReport report;
    std::printf("GenerateReport:\n");
    const HRESULT hr = reportable->GenerateReport(L"file:///report", L"/report", 0, &report);
    std::printf("GenerateReport: %s\n", Hex(hr));
    Check(hr == S_OK && report.Sections() == 1, "the members did not all write the report");
    reportable->Release();
}

void RunMainRoad(IvxOrv* orv, UIHost* host, const std::string& secondaryPath) {
    std::printf("\n--- binding an item through the two providers\n");
    IUnknown* item = BindItem(orv, 1);
    if (item == nullptr) {
        return;
    }
    ShowMembers("of item 1", item);
    IUnknown* again = BindItem(orv, 1);
    std::printf("bound again: %s\n",
                again == item ? "the same object, from the core's item cache" : "another object");
    Check(again == item, "binding the item again made another object");
    if (again != nullptr) {
        again->Release();
    }
    ShowItem(item);
    std::printf("\n--- a report from all members of item 1\n");
    GenerateReport(item);
    std::printf("\n--- batch binding\n");
    BatchBind(orv);
    std::printf(
        "\n--- rebinding item 1 while the providers answer as before: it keeps its members\n");
    RebindUnchanged(orv, item);
    std::printf("\n--- rebinding item 1 after the secondary provider changed its answer\n");
    RebindChanged(orv, item, secondaryPath);
    std::printf("\n--- a job on the worker pool\n");
    RunJob(orv, host);
    std::printf("\n--- an icon overlay on item 1\n");
    SwitchOverlay(item);
    std::printf(
        "\n--- releasing item 1 (the core's item cache keeps every bound item until the "
        "core goes)\n");
    item->Release();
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
    RunMainRoad(orv, &host, modules[1].path);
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

    std::printf(
        "\n--- the entry points: the process-wide core twice, a private core, their "
        "interfaces\n");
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
