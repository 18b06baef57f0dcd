/* A module in the style of a provider, written in C from the interface
 * headers alone: its entry point (exported with VXORV_PROVIDER_ENTRY, as a
 * provider exports vxGetProvider) hands out an IEnumKWIM over three item
 * monikers, implemented through the C table of the interface.
 *
 * The monikers carry no host and no further GUIDs, so a caller's records hold
 * nothing to free after Next; Clone starts where the original stands. */
#include <stdlib.h>

#include <vxorv/IEnumKWIM.h>
#include <vxorv/IvxProvider.h>

enum { kItemCount = 3 };

/* {6e0f4d8a-2b71-4c3e-a5d9-0c1b2a394857}: the type of every listed item. */
static const GUID kItemType = {
    0x6e0f4d8a, 0x2b71, 0x4c3e, {0xa5, 0xd9, 0x0c, 0x1b, 0x2a, 0x39, 0x48, 0x57}};

typedef struct MonikerList {
    IEnumKWIM iface;
    ULONG refs;
    ULONG next; /* index of the next moniker Next hands out */
} MonikerList;

static ULONG gLiveLists = 0;

static MonikerList* ListOf(IEnumKWIM* p) { return (MonikerList*)(void*)p; }

static HRESULT NewList(ULONG next, IEnumKWIM** out);

static HRESULT ListQueryInterface(IEnumKWIM* This, REFIID iid, void** out) {
    if (out == NULL) {
        return E_POINTER;
    }
    *out = NULL;
    if (!IsEqualIID(iid, &IID_IUnknown) && !IsEqualIID(iid, &IID_IEnumKWIM)) {
        return E_NOINTERFACE;
    }
    *out = This;
    This->lpVtbl->AddRef(This);
    return S_OK;
}

static ULONG ListAddRef(IEnumKWIM* This) { return ++ListOf(This)->refs; }

static ULONG ListRelease(IEnumKWIM* This) {
    MonikerList* list = ListOf(This);
    const ULONG refs = --list->refs;
    if (refs == 0) {
        free(list);
        --gLiveLists;
    }
    return refs;
}

static HRESULT ListNext(IEnumKWIM* This, ULONG n, KWIM* out, ULONG* fetched) {
    MonikerList* list = ListOf(This);
    if (out == NULL && n > 0) {
        return E_POINTER;
    }
    ULONG given = 0;
    for (; given < n && list->next < kItemCount; ++given, ++list->next) {
        KWIM* item = &out[given];
        item->cbSize = KWIM_CBSIZE;
        item->host = NULL;
        item->primary = kItemType;
        item->primary.Data1 = list->next + 1;
        item->number = (int32_t)list->next;
        item->secondary = kItemType;
        item->extra = NULL;
        item->extraCount = 0;
    }
    if (fetched != NULL) {
        *fetched = given;
    }
    return given == n ? S_OK : S_FALSE;
}

static HRESULT ListSkip(IEnumKWIM* This, ULONG n) {
    MonikerList* list = ListOf(This);
    const ULONG left = kItemCount - list->next;
    list->next += n < left ? n : left;
    return n <= left ? S_OK : S_FALSE;
}

static HRESULT ListReset(IEnumKWIM* This) {
    ListOf(This)->next = 0;
    return S_OK;
}

static HRESULT ListClone(IEnumKWIM* This, IEnumKWIM** out) {
    if (out == NULL) {
        return E_POINTER;
    }
    return NewList(ListOf(This)->next, out);
}

static const IEnumKWIMVtbl kListTable = {
    .QueryInterface = ListQueryInterface,
    .AddRef = ListAddRef,
    .Release = ListRelease,
    .Next = ListNext,
    .Skip = ListSkip,
    .Reset = ListReset,
    .Clone = ListClone,
};

static HRESULT NewList(ULONG next, IEnumKWIM** out) {
    *out = NULL;
    MonikerList* list = malloc(sizeof *list);
    if (list == NULL) {
        return E_OUTOFMEMORY;
    }
    list->iface.lpVtbl = &kListTable;
    list->refs = 1;
    list->next = next;
    ++gLiveLists;
    *out = &list->iface;
    return S_OK;
}

/* The module's entry point: a new list with one reference for the caller. */
VXORV_PROVIDER_ENTRY HRESULT kwGetMonikerList(IEnumKWIM** out) {
    return out == NULL ? E_POINTER : NewList(0, out);
}

/* How many lists are alive, for callers checking that they released all. */
VXORV_PROVIDER_ENTRY ULONG kwLiveMonikerLists(void) { return gLiveLists; }
