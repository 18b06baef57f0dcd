/* The primary item UI of an example item, in C against the item-UI table.
 *
 * The core binds the object into its aggregate: the aggregate holds the
 * object's own IUnknown (the "inner" one, which counts the object's
 * references), while the item-UI interface hands its IUnknown calls to the
 * aggregate (the "outer" object), so that asking it for any interface
 * answers for the whole item. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vxorv/IvxProvider.h>

#include "ExamplePrimaryItem.h"
#include "ExampleProvider.h"

typedef struct PrimaryItem {
    IvxItemUI5 ui;          /* every item-UI version through one table */
    IUnknown inner;         /* the object's own IUnknown */
    atomic_uint refs;       /* counted by inner */
    IUnknown* outer;        /* the aggregate, or inner when not aggregated; no reference */
    IvxProvider3* provider; /* one reference */
    int32_t number;
} PrimaryItem;

static PrimaryItem* FromUI(IvxItemUI5* p) { return (PrimaryItem*)p; }
static PrimaryItem* FromInner(IUnknown* p) {
    return (PrimaryItem*)((char*)p - offsetof(PrimaryItem, inner));
}
static int SameGuid(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof(GUID)) == 0; }

/* A length-prefixed string in task memory (the process heap): the character
 * count, the characters, a null; the pointer is at the first character. */
static OLECHAR* AllocString(const char* text) {
    const size_t n = strlen(text);
    uint32_t* block = (uint32_t*)malloc(sizeof(uint32_t) + sizeof(OLECHAR) * (n + 1));
    if (block == NULL) {
        return NULL;
    }
    block[0] = (uint32_t)n;
    OLECHAR* chars = (OLECHAR*)(block + 1);
    for (size_t i = 0; i <= n; ++i) {
        chars[i] = (OLECHAR)(unsigned char)text[i];
    }
    return chars;
}

/* ---- the inner IUnknown: identity and lifetime */

static HRESULT Inner_QueryInterface(IUnknown* This, REFIID iid, void** out) {
    PrimaryItem* self = FromInner(This);
    if (out == NULL) {
        return E_POINTER;
    }
    *out = NULL;
    if (SameGuid(iid, &IID_IUnknown)) {
        *out = &self->inner;
        This->lpVtbl->AddRef(This);
        return S_OK;
    }
    if (SameGuid(iid, &IID_IvxItemUI) || SameGuid(iid, &IID_IvxItemUI2) ||
        SameGuid(iid, &IID_IvxItemUI3) || SameGuid(iid, &IID_IvxItemUI4) ||
        SameGuid(iid, &IID_IvxItemUI5)) {
        *out = &self->ui;
        self->ui.lpVtbl->AddRef(&self->ui);
        return S_OK;
    }
    return E_NOINTERFACE;
}

static ULONG Inner_AddRef(IUnknown* This) {
    return atomic_fetch_add(&FromInner(This)->refs, 1u) + 1u;
}

static ULONG Inner_Release(IUnknown* This) {
    PrimaryItem* self = FromInner(This);
    const ULONG left = atomic_fetch_sub(&self->refs, 1u) - 1u;
    if (left == 0) {
        printf("  primary item %d (C): released\n", (int)self->number);
        self->provider->lpVtbl->Release(self->provider);
        free(self);
    }
    return left;
}

static const IUnknownVtbl kInnerVtbl = {
    .QueryInterface = Inner_QueryInterface,
    .AddRef = Inner_AddRef,
    .Release = Inner_Release,
};

/* ---- the item-UI slots this item does not use: E_NOTIMPL
 *
 * Generated from the interface's own method list: each method becomes a
 * function Stub_<name> of the exact slot type whose body answers E_NOTIMPL,
 * and ITEM_UI_STUBS names them all for the table below. Formatting is off
 * from here to the table's end: the method lists are not statements. */

/* clang-format off */
#pragma push_macro("KW_METHOD")
#pragma push_macro("KW_PURE")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#undef KW_METHOD
#undef KW_PURE
#define KW_METHOD(ret, name) static ret Stub_##name
#define KW_PURE \
    { return E_NOTIMPL; }
IvxItemUI_METHODS(IvxItemUI5) IvxItemUI2_METHODS(IvxItemUI5) IvxItemUI3_METHODS(IvxItemUI5)
    IvxItemUI4_METHODS(IvxItemUI5) IvxItemUI5_METHODS(IvxItemUI5)
#pragma GCC diagnostic pop

/* Each method becomes ".<name> = Stub_<name>,"; its parameter list is swallowed. */
#undef KW_METHOD
#undef KW_PURE
#define EXAMPLE_SWALLOW(...)
#define KW_METHOD(ret, name) .name = Stub_##name, EXAMPLE_SWALLOW
#define KW_PURE
#define ITEM_UI_STUBS                                                                      \
    IvxItemUI_METHODS(IvxItemUI5) IvxItemUI2_METHODS(IvxItemUI5)                           \
        IvxItemUI3_METHODS(IvxItemUI5) IvxItemUI4_METHODS(IvxItemUI5)                      \
            IvxItemUI5_METHODS(IvxItemUI5)

/* ---- the item-UI slots this item answers */

static HRESULT Item_QueryInterface(IvxItemUI5* This, REFIID iid, void** out) {
    IUnknown* outer = FromUI(This)->outer;
    return outer->lpVtbl->QueryInterface(outer, iid, out);
}
static ULONG Item_AddRef(IvxItemUI5* This) {
    IUnknown* outer = FromUI(This)->outer;
    return outer->lpVtbl->AddRef(outer);
}
static ULONG Item_Release(IvxItemUI5* This) {
    IUnknown* outer = FromUI(This)->outer;
    return outer->lpVtbl->Release(outer);
}

static HRESULT Item_GetName(IvxItemUI5* This, OLECHAR** name) {
    char text[32];
    snprintf(text, sizeof text, "Example item %d", (int)FromUI(This)->number);
    *name = AllocString(text);
    return *name != NULL ? S_OK : E_OUTOFMEMORY;
}

/* The example's icons are plain numbers standing for image handles. */
static HRESULT Item_GetIcon(IvxItemUI5* This, vxIconType type, void** icon) {
    (void)type;
    *icon = (void*)(uintptr_t)(0x1C00u + (uint32_t)FromUI(This)->number);
    return S_OK;
}

static HRESULT Item_GetUIAttrib(IvxItemUI5* This, uint32_t* attributes) {
    (void)This;
    *attributes = EXAMPLE_ATTRIB_PRIMARY;
    return S_OK;
}

/* One view, "Summary", in a task-memory list. */
static HRESULT Item_GetViewList(IvxItemUI5* This, uint32_t reason, uint32_t* count,
                                vxViewData** list) {
    (void)This;
    (void)reason;
    *list = (vxViewData*)calloc(1, sizeof(vxViewData));
    if (*list == NULL) {
        *count = 0;
        return E_OUTOFMEMORY;
    }
    strcpy((char*)(*list)[0].bytes, "Summary");
    *count = 1;
    return S_OK;
}

static HRESULT Item_GetMenu(IvxItemUI5* This, uint32_t reason, IvxMenuSite* menu) {
    (void)menu;
    printf("  primary item %d (C): GetMenu (reason %u) adds \"Open\" and \"Rename\"\n",
           (int)FromUI(This)->number, (unsigned)reason);
    return S_OK;
}

/* No command of its own: S_FALSE lets the other members have it. */
static HRESULT Item_InvokeCommand(IvxItemUI5* This, vxCmdID command) {
    (void)command;
    printf("  primary item %d (C): InvokeCommand, not mine (S_FALSE)\n", (int)FromUI(This)->number);
    return S_FALSE;
}

static HRESULT Item_GetProvider(IvxItemUI5* This, IvxProvider3** provider) {
    *provider = FromUI(This)->provider;
    (*provider)->lpVtbl->AddRef(*provider);
    return S_OK;
}

#pragma GCC diagnostic push
/* The stubs come first; the slots this item answers then take their place. */
#pragma GCC diagnostic ignored "-Woverride-init"
static const IvxItemUI5Vtbl kItemVtbl = {
    ITEM_UI_STUBS
    .QueryInterface = Item_QueryInterface,
    .AddRef = Item_AddRef,
    .Release = Item_Release,
    .GetName = Item_GetName,
    .GetIcon = Item_GetIcon,
    .GetUIAttrib = Item_GetUIAttrib,
    .GetViewList = Item_GetViewList,
    .GetMenu = Item_GetMenu,
    .InvokeCommand = Item_InvokeCommand,
    .GetProvider = Item_GetProvider,
};
/* clang-format on */
#pragma GCC diagnostic pop
#undef ITEM_UI_STUBS
#undef EXAMPLE_SWALLOW
#pragma pop_macro("KW_PURE")
#pragma pop_macro("KW_METHOD")

HRESULT ExamplePrimaryItem_Create(int32_t number, IvxProvider3* provider, IUnknown* outer,
                                  IUnknown** inner) {
    PrimaryItem* self = (PrimaryItem*)calloc(1, sizeof *self);
    *inner = NULL;
    if (self == NULL) {
        return E_OUTOFMEMORY;
    }
    self->ui.lpVtbl = &kItemVtbl;
    self->inner.lpVtbl = &kInnerVtbl;
    atomic_init(&self->refs, 1u);
    self->outer = outer != NULL ? outer : &self->inner;
    self->provider = provider;
    provider->lpVtbl->AddRef(provider);
    self->number = number;
    *inner = &self->inner;
    return S_OK;
}
