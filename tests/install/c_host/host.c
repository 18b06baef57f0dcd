/* A host written in C, built against the installed package through
 * pkg-config alone: it checks the version header against the .pc file's
 * version, links libvxOrv.so, gets the process-wide core and a
 * private core that keeps a host object of its own, asks the cores for their
 * interfaces through the C tables and releases every reference. Prints
 * "done" at the end; exits with 1 on the first thing a host could not rely on. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vxorv/IvxOrv.h>
#include <vxorv/IvxOrvUI.h>
#include <vxorv/IvxProfilingHelper.h>
#include <vxorv/IvxServiceProvider.h>
#include <vxorv/IvxsConfiguration.h>
#include <vxorv/vxOrvExports.h>
#include <vxorv/vxOrvVersion.h>

static void Require(int ok, const char* what) {
    if (!ok) {
        printf("UNEXPECTED: %s\n", what);
        exit(1);
    }
}

/* The host object: answers IUnknown and IvxsConfiguration (a store with no
 * registrations), and counts the references the core takes on it. */
typedef struct Host {
    IUnknown unknown;
    IvxsConfiguration configuration;
    ULONG refs;
} Host;

static Host* HostOfUnknown(IUnknown* p) { return (Host*)(void*)p; }

static Host* HostOfConfiguration(IvxsConfiguration* p) {
    return (Host*)(void*)((char*)p - offsetof(Host, configuration));
}

static HRESULT HostQuery(Host* host, REFIID iid, void** out) {
    if (out == NULL) {
        return E_POINTER;
    }
    *out = NULL;
    if (IsEqualGUID(iid, &IID_IUnknown)) {
        *out = &host->unknown;
    } else if (IsEqualGUID(iid, &IID_IvxsConfiguration)) {
        *out = &host->configuration;
    } else {
        return E_NOINTERFACE;
    }
    ++host->refs;
    return S_OK;
}

static HRESULT UnknownQueryInterface(IUnknown* This, REFIID iid, void** out) {
    return HostQuery(HostOfUnknown(This), iid, out);
}
static ULONG UnknownAddRef(IUnknown* This) { return ++HostOfUnknown(This)->refs; }
static ULONG UnknownRelease(IUnknown* This) { return --HostOfUnknown(This)->refs; }

static HRESULT ConfigurationQueryInterface(IvxsConfiguration* This, REFIID iid, void** out) {
    return HostQuery(HostOfConfiguration(This), iid, out);
}
static ULONG ConfigurationAddRef(IvxsConfiguration* This) {
    return ++HostOfConfiguration(This)->refs;
}
static ULONG ConfigurationRelease(IvxsConfiguration* This) {
    return --HostOfConfiguration(This)->refs;
}

/* A store with no registrations. */
static HRESULT ConfigurationEnumComponents(IvxsConfiguration* This, uint32_t kind,
                                           IvxsEnumComponents** out) {
    (void)This;
    (void)kind;
    if (out == NULL) {
        return E_POINTER;
    }
    *out = NULL;
    return E_FAIL;
}
static HRESULT ConfigurationReserved(IvxsConfiguration* This) {
    (void)This;
    return E_NOTIMPL;
}
static HRESULT ConfigurationGetComponent(IvxsConfiguration* This, GUID id,
                                         vxsComponentRecord* record) {
    (void)This;
    (void)id;
    (void)record;
    return E_FAIL;
}

static const IUnknownVtbl kHostUnknown = {
    .QueryInterface = UnknownQueryInterface,
    .AddRef = UnknownAddRef,
    .Release = UnknownRelease,
};
static const IvxsConfigurationVtbl kHostConfiguration = {
    .QueryInterface = ConfigurationQueryInterface,
    .AddRef = ConfigurationAddRef,
    .Release = ConfigurationRelease,
    .EnumComponents = ConfigurationEnumComponents,
    .Reserved4 = ConfigurationReserved,
    .Reserved5 = ConfigurationReserved,
    .Reserved6 = ConfigurationReserved,
    .Reserved7 = ConfigurationReserved,
    .Reserved8 = ConfigurationReserved,
    .Reserved9 = ConfigurationReserved,
    .Reserved10 = ConfigurationReserved,
    .GetComponent = ConfigurationGetComponent,
};

/* Every interface a host asks a core for leads back to the core's IUnknown;
 * the eight IvxOrv versions are the core's one pointer. */
static void CheckInterfaces(const char* label, IvxOrv* orv) {
    static const IID* const kVersions[] = {&IID_IvxOrv,  &IID_IvxOrv2, &IID_IvxOrv3, &IID_IvxOrv4,
                                           &IID_IvxOrv5, &IID_IvxOrv6, &IID_IvxOrv7, &IID_IvxOrv8};
    static const IID* const kOthers[] = {&IID_IvxOrvUI, &IID_IvxServiceProvider,
                                         &IID_IvxProfilingHelper};
    IUnknown* identity = NULL;
    Require(orv->lpVtbl->QueryInterface(orv, &IID_IUnknown, (void**)&identity) == S_OK,
            "the core has no IUnknown");
    for (size_t i = 0; i < sizeof kVersions / sizeof kVersions[0]; ++i) {
        IvxOrv* version = NULL;
        Require(orv->lpVtbl->QueryInterface(orv, kVersions[i], (void**)&version) == S_OK,
                "an IvxOrv version is missing");
        Require(version == orv, "an IvxOrv version is another pointer");
        version->lpVtbl->Release(version);
    }
    for (size_t i = 0; i < sizeof kOthers / sizeof kOthers[0]; ++i) {
        IUnknown* p = NULL;
        IUnknown* back = NULL;
        Require(orv->lpVtbl->QueryInterface(orv, kOthers[i], (void**)&p) == S_OK && p != NULL,
                "an interface of the core is missing");
        Require(p->lpVtbl->QueryInterface(p, &IID_IUnknown, (void**)&back) == S_OK,
                "an interface of the core has no IUnknown");
        Require(back == identity, "an interface leads to another object");
        back->lpVtbl->Release(back);
        p->lpVtbl->Release(p);
    }
    /* An identifier nobody answers: a failure with the out-pointer cleared. */
    static const IID kUnknownIid = {
        0x5b1c3a2e, 0x0d4f, 0x4e61, {0x9a, 0x7b, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    void* none = &none;
    Require(orv->lpVtbl->QueryInterface(orv, &kUnknownIid, &none) == E_NOINTERFACE && none == NULL,
            "an unknown interface was answered");
    identity->lpVtbl->Release(identity);
    printf("%s: every interface answered\n", label);
}

int main(void) {
    char parts[64];
    snprintf(parts, sizeof parts, "%d.%d.%d", VXORV_VERSION_MAJOR, VXORV_VERSION_MINOR,
             VXORV_VERSION_PATCH);
    Require(strcmp(parts, VXORV_VERSION_STRING) == 0, "the version macros disagree");
#ifdef KW_PACKAGE_VERSION
    /* Built through pkg-config: the .pc file's version is the header's. */
    Require(strcmp(KW_PACKAGE_VERSION, VXORV_VERSION_STRING) == 0,
            "the pkg-config version is not the header's");
#endif
    Require(vxGetRegistrar() == E_NOTIMPL, "vxGetRegistrar answered");
    Require(vxGetOrv(0, 0, NULL) == E_POINTER, "vxGetOrv took a null out-pointer");

    IvxOrv* first = NULL;
    IvxOrv* second = NULL;
    Require(vxGetOrv(0, 0, &first) == S_OK && first != NULL, "vxGetOrv failed");
    Require(vxGetOrv(0, 0, &second) == S_OK && second == first,
            "the process-wide core is not shared");
    CheckInterfaces("process-wide core", first);

    /* The process-wide core has no host object, so no configuration store. */
    IvxOrv3* shared3 = NULL;
    Require(first->lpVtbl->QueryInterface(first, &IID_IvxOrv3, (void**)&shared3) == S_OK,
            "no IvxOrv3");
    IvxsConfiguration* none = NULL;
    Require(FAILED(shared3->lpVtbl->GetConfiguration(shared3, &none)) && none == NULL,
            "the process-wide core has a configuration store");
    shared3->lpVtbl->Release(shared3);

    Host host = {{&kHostUnknown}, {&kHostConfiguration}, 1};
    IvxOrv* own = NULL;
    Require(vxGetOrv2(&host.unknown, &own) == S_OK && own != NULL && own != first,
            "vxGetOrv2 gave no private core");
    Require(host.refs == 2, "the private core does not hold the host object");
    CheckInterfaces("private core", own);

    /* The private core hands out its host object's store: a call through the
     * C table of an interface, answered by an object written in C. */
    IvxOrv3* own3 = NULL;
    Require(own->lpVtbl->QueryInterface(own, &IID_IvxOrv3, (void**)&own3) == S_OK, "no IvxOrv3");
    IvxsConfiguration* configuration = NULL;
    Require(own3->lpVtbl->GetConfiguration(own3, &configuration) == S_OK &&
                configuration == &host.configuration,
            "the private core did not hand out the host's configuration store");
    Require(host.refs == 3, "the store was handed out without a reference");
    configuration->lpVtbl->Release(configuration);
    own3->lpVtbl->Release(own3);

    Require(second->lpVtbl->Release(second) == 1 && first->lpVtbl->Release(first) == 0,
            "the process-wide core's count is off");
    Require(own->lpVtbl->Release(own) == 0, "the private core's count is off");
    Require(host.refs == 1, "the private core did not let go of the host object");
    printf("done\n");
    return 0;
}
