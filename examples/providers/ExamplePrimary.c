/* The example's primary provider, written in C against the interface
 * headers: a provider object with IvxProvider4's whole table, which binds
 * the example item type and greets the host through the site when it is
 * initialised. Its BindPrimary makes the item's primary item UI, an object
 * written in C too (ExamplePrimaryItem.c) that the core's aggregate holds. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vxorv/IvxProvider.h>
#include <vxorv/IvxServerSite.h>

#include "ExamplePrimaryItem.h"
#include "ExampleProvider.h"

/* A reference-counted COM object in plain C that supplies item UI for monikers of one item type.
   vxGetProvider allocates it and ties it to the static table at the end, through which later calls
   arrive. Initialize takes a reference to the site, and Finalize or the last Release gives it
   back. BindPrimary passes matching monikers on to ExamplePrimaryItem_Create; the other binding
   slots bind nothing and report that by their result code. */
typedef struct PrimaryProvider {
    IvxProvider4 iface; /* first: the object's one interface pointer */
    atomic_uint refs;   /* any thread may add and release references */
    IvxServerSite* site;
    uint32_t flag; /* the entry point's: which kind of core loaded the module */
} PrimaryProvider;

/* The cast holds only while iface stays the first member, because C lets a pointer to a struct and
   one to its first member convert into each other. */
static PrimaryProvider* Self(IvxProvider4* p) { return (PrimaryProvider*)p; }

static int SameGuid(REFIID a, const GUID* b) { return memcmp(a, b, sizeof(GUID)) == 0; }

static HRESULT Primary_QueryInterface(IvxProvider4* This, REFIID iid, void** out) {
    if (out == NULL) {
        return E_POINTER;
    }
    *out = NULL;
    /* All four identifiers get the same pointer, so a caller comparing IUnknown pointers sees one
       object. */
    if (SameGuid(iid, &IID_IUnknown) || SameGuid(iid, &IID_IvxProvider2) ||
        SameGuid(iid, &IID_IvxProvider3) || SameGuid(iid, &IID_IvxProvider4)) {
        *out = This;
        This->lpVtbl->AddRef(This);
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG Primary_AddRef(IvxProvider4* This) {
    return atomic_fetch_add(&Self(This)->refs, 1u) + 1u;
}

static ULONG Primary_Release(IvxProvider4* This) {
    PrimaryProvider* self = Self(This);
    /* The decision uses this local result, not a second read of refs: only the thread that takes
       the count from 1 to 0 sees 0, so the object is freed once. */
    const ULONG left = atomic_fetch_sub(&self->refs, 1u) - 1u;
    if (left == 0) {
        /* Still set when Finalize has not run since Initialize; Finalize clears the field, so the
           site's reference is not given back twice. */
        if (self->site != NULL) {
            self->site->lpVtbl->Release(self->site);
        }
        free(self);
    }
    return left;
}

static HRESULT Primary_Initialize(IvxProvider4* This, IvxOrv* core,
                                  IvxsConfiguration* configuration, IvxServerSite* site,
                                  uint32_t flags) {
    PrimaryProvider* self = Self(This);
    (void)core;
    (void)configuration;
    (void)flags;
    printf("  primary provider (C): initialised by a %s core\n",
           self->flag == VX_PROVIDER_FROM_PRIVATE_CORE ? "private" : "process-wide");
    if (site != NULL) {
        site->lpVtbl->AddRef(site);
        self->site = site;
        const HRESULT hr = site->lpVtbl->SiteMethod12(site, EXAMPLE_PRIMARY_GREETING);
        printf("  primary provider (C): the site answered 0x%08X\n", (unsigned)hr);
    }
    return S_OK;
}

static HRESULT Primary_Finalize(IvxProvider4* This) {
    PrimaryProvider* self = Self(This);
    if (self->site != NULL) {
        self->site->lpVtbl->Release(self->site);
        self->site = NULL;
    }
    printf("  primary provider (C): finalised\n");
    return S_OK;
}

/* The slots the core never calls, and the work this example does not do. */
static HRESULT Primary_NotImpl(IvxProvider4* This) {
    (void)This;
    return E_NOTIMPL;
}

static HRESULT Primary_BindToItemID(IvxProvider4* This, vxsID id, IUnknown* outer,
                                    IUnknown** inner) {
    (void)This;
    (void)id;
    (void)outer;
    *inner = NULL;
    return E_FAIL;
}

/* Hands over a one-element array that the caller must free; a static array would not do, since it
   could not be freed. */
static HRESULT Primary_GetBindingClasses(IvxProvider4* This, GUID** classes, ULONG* count) {
    static const GUID itemClass = EXAMPLE_ITEM_CLASS;
    (void)This;
    /* Task memory is the process heap. */
    *classes = (GUID*)malloc(sizeof(GUID));
    if (*classes == NULL) {
        *count = 0;
        return E_OUTOFMEMORY;
    }
    (*classes)[0] = itemClass;
    *count = 1;
    return S_OK;
}

static HRESULT Primary_GetCacheDependencyFiles(IvxProvider4* This, OLECHAR*** patterns,
                                               ULONG* count, uint32_t flags) {
    (void)This;
    (void)flags;
    *patterns = NULL;
    *count = 0;
    return S_FALSE;
}

/* Binds every moniker of the example item type. */
static HRESULT Primary_BindPrimary(IvxProvider4* This, KWIM* item, IUnknown* outer,
                                   IUnknown** inner) {
    static const GUID itemClass = EXAMPLE_ITEM_CLASS;
    *inner = NULL;
    if (item == NULL || !SameGuid(&item->secondary, &itemClass)) {
        return E_FAIL;
    }
    printf("  primary provider (C): BindPrimary makes the item UI of item %d\n", (int)item->number);
    return ExamplePrimaryItem_Create(item->number, (IvxProvider3*)This, outer, inner);
}

static HRESULT Primary_BindSecondary(IvxProvider4* This, KWIM* item, IUnknown* primary, ULONG index,
                                     IUnknown* outer, IUnknown** inner) {
    (void)This;
    (void)item;
    (void)primary;
    (void)index;
    (void)outer;
    *inner = NULL;
    return S_FALSE;
}

/* The notify pointer is not stored, so no reference is taken and Finalize has none to release. */
static HRESULT Primary_RegisterNotification(IvxProvider4* This, IvxChangeNotify2* notify) {
    (void)This;
    (void)notify;
    return S_OK;
}

static HRESULT Primary_GetTypeString(IvxProvider4* This, REFGUID type, OLECHAR** text) {
    (void)This;
    (void)type;
    *text = NULL;
    return E_FAIL;
}

static HRESULT Primary_BeginBatchBind(IvxProvider4* This) {
    (void)This;
    printf("  primary provider (C): BeginBatchBind\n");
    return S_OK;
}

static HRESULT Primary_EndBatchBind(IvxProvider4* This, IUnknown** items, uint32_t count) {
    (void)This;
    (void)items;
    printf("  primary provider (C): EndBatchBind, %u items bound\n", (unsigned)count);
    return S_OK;
}

static HRESULT Primary_GetBindingInterfaceIDs(IvxProvider4* This, GUID** iids, ULONG* count) {
    (void)This;
    *iids = NULL;
    *count = 0;
    return S_OK;
}

/* One constant table serves every provider object. Unused slots point to Primary_NotImpl because a
   slot left out would be null, and a call through it would crash instead of returning E_NOTIMPL. */
static const IvxProvider4Vtbl kPrimaryVtbl = {
    .QueryInterface = Primary_QueryInterface,
    .AddRef = Primary_AddRef,
    .Release = Primary_Release,
    .Initialize = Primary_Initialize,
    .Finalize = Primary_Finalize,
    .Reserved5 = Primary_NotImpl,
    .Reserved6 = Primary_NotImpl,
    .Reserved7 = Primary_NotImpl,
    .BindToItemID = Primary_BindToItemID,
    .Reserved9 = Primary_NotImpl,
    .GetBindingClasses = Primary_GetBindingClasses,
    .Reserved11 = Primary_NotImpl,
    .GetCacheDependencyFiles = Primary_GetCacheDependencyFiles,
    .BindPrimary = Primary_BindPrimary,
    .BindSecondary = Primary_BindSecondary,
    .RegisterNotification = Primary_RegisterNotification,
    .GetTypeString = Primary_GetTypeString,
    .Reserved17 = Primary_NotImpl,
    .Reserved18 = Primary_NotImpl,
    .BeginBatchBind = Primary_BeginBatchBind,
    .EndBatchBind = Primary_EndBatchBind,
    .Reserved21 = Primary_NotImpl,
    .Reserved22 = Primary_NotImpl,
    .GetBindingInterfaceIDs = Primary_GetBindingInterfaceIDs,
};

VXORV_PROVIDER_ENTRY HRESULT vxGetProvider(uint32_t flag, IvxProvider** out) {
    PrimaryProvider* self = (PrimaryProvider*)calloc(1, sizeof *self);
    if (self == NULL) {
        return E_OUTOFMEMORY;
    }
    self->iface.lpVtbl = &kPrimaryVtbl;
    atomic_init(&self->refs, 1u);
    self->flag = flag;
    *out = (IvxProvider*)&self->iface;
    return S_OK;
}
