/* The item-UI interfaces IvxItemUI to IvxItemUI5 through which a host uses a
 * bound item and the aggregate item talks to its providers' item objects,
 * with the records and pass-through types their methods carry.
 *
 * The five versions are one chain of single inheritance, so one table holds
 * all 49 slots (IUnknown's 0-2, then 3-25, 26-27, 28-39, 40-45, 46-48) and an
 * object that implements IvxItemUI5 answers all five identifiers with one
 * pointer. Every method returns HRESULT.
 *
 * A host calls these on the bound item, the aggregate; the aggregate calls
 * its members, the item objects its providers made (IvxProvider.h, "Item
 * objects"), the primary first. Some methods go to the primary alone, some
 * to each member, some stop at the first member that answers S_OK; the
 * notes below name the rules a member needs to know.
 *
 * Memory. Texts handed out are new length-prefixed strings, arrays are task
 * memory (vxTypes.h), objects and enumerators come with one reference: the
 * caller frees or releases them. A member's texts and objects pass through
 * the aggregate to the host unchanged; its arrays are merged into new ones,
 * the aggregate freeing the member's. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

/* A 32-bit truth value: 0 false, anything else true. */
typedef int32_t BOOL;

/* A command: its GUID and an index, passed by value (20 bytes). */
typedef struct vxCmdID {
    GUID cmdId;
    uint32_t index;
} vxCmdID;

/* A view: its GUID and an index, passed by value (20 bytes). */
typedef struct vxViewID {
    GUID viewId;
    uint32_t index;
} vxViewID;

/* One entry of a view list: 52 bytes whose contents belong to the providers
 * and the host; the aggregate only copies whole entries. */
typedef struct vxViewData {
    uint8_t bytes[52];
} vxViewData;

/* An overlay: its GUID, then one pointer-sized value (the overlay image when
 * registering; when setting an item's overlays, 0 switches the overlay on and
 * any other value switches it off). 20 bytes with 4-byte pointers, 24 with
 * 8-byte pointers. */
typedef struct vxIconOverlay {
    GUID overlayId;
    uintptr_t value;
} vxIconOverlay;

#ifdef __cplusplus
static_assert(sizeof(vxCmdID) == 20, "vxCmdID is 20 bytes");
static_assert(sizeof(vxViewID) == 20, "vxViewID is 20 bytes");
static_assert(sizeof(vxViewData) == 52, "vxViewData is 52 bytes");
static_assert(sizeof(vxsID) == 16, "vxsID is 16 bytes");
static_assert(sizeof(void*) != 8 || sizeof(vxIconOverlay) == 24,
              "vxIconOverlay is 24 bytes with 8-byte pointers");
static_assert(sizeof(void*) != 4 || sizeof(vxIconOverlay) == 20,
              "vxIconOverlay is 20 bytes with 4-byte pointers");
#else
_Static_assert(sizeof(vxCmdID) == 20, "vxCmdID is 20 bytes");
_Static_assert(sizeof(vxViewID) == 20, "vxViewID is 20 bytes");
_Static_assert(sizeof(vxViewData) == 52, "vxViewData is 52 bytes");
_Static_assert(sizeof(vxsID) == 16, "vxsID is 16 bytes");
_Static_assert(sizeof(void*) != 8 || sizeof(vxIconOverlay) == 24,
               "vxIconOverlay is 24 bytes with 8-byte pointers");
_Static_assert(sizeof(void*) != 4 || sizeof(vxIconOverlay) == 20,
               "vxIconOverlay is 20 bytes with 4-byte pointers");
#endif

/* 32-bit values that only the providers and the host interpret. */
typedef uint32_t vxIconType;
typedef uint32_t vxEvent;
typedef uint32_t vxHelpType;
typedef uint32_t vxViewType;
typedef uint32_t vxItemUIInvariant;
typedef uint32_t vxBackingStoreType;
typedef uint32_t vxImplementationArchitecture;
typedef uint32_t vxDropResult;

/* Records and handles that only the providers and the host look into. */
typedef struct vxUIItemInfo vxUIItemInfo;
typedef struct vxDragDropFormat vxDragDropFormat;
typedef struct vxDragDropMedium vxDragDropMedium;
typedef struct vxNewItem vxNewItem;
typedef struct vxCreateCookie vxCreateCookie;

/* Interfaces of the host, the providers and the configuration store that the
 * item-UI methods pass along. */
KW_FORWARD_INTERFACE(IvxMenuSite);
KW_FORWARD_INTERFACE(IvxStatusbarSite);
KW_FORWARD_INTERFACE(IvxToolbarSite);
KW_FORWARD_INTERFACE(IvxItemView);
KW_FORWARD_INTERFACE(IvxDropInfo);
KW_FORWARD_INTERFACE(IvxTransaction);
KW_FORWARD_INTERFACE(IvxReport);
KW_FORWARD_INTERFACE(IvxTechSupportFiles);
KW_FORWARD_INTERFACE(IvxCreateNewPage);
KW_FORWARD_INTERFACE(IvxsObject);
KW_FORWARD_INTERFACE(IvxProvider3);
KW_FORWARD_INTERFACE(IEnumKWIM);
KW_FORWARD_INTERFACE(IvxEnumItemUIAttributes);

/* Slots 3-25. GetID hands the item's identifier out; slots 10 and 11 keep
 * their places and are not forwarded by the aggregate item.
 * 3 GetName, 21 GetHelpInfo (*path): a new length-prefixed string.
 * 5 GetIcon, 8 GetSpecificView: handles, not memory; the aggregate frees
 *   nothing.
 * 7 GetViewList: *viewList, a task-memory array of *count entries; the
 *   aggregate joins every member's lists into one.
 * 12 InvokeCommand: S_FALSE means "not my command": the aggregate asks the
 *   next member. Any other result (S_OK or a failure) ends the walk and is
 *   the aggregate's answer; S_FALSE from every member is S_FALSE.
 * 25 GetObject: the store object with one reference. */
/* clang-format off */
#define IvxItemUI_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetName)(KW_THIS_(I) OLECHAR** name) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, SetName)(KW_THIS_(I) const OLECHAR* name) KW_PURE \
    /* 5 */ KW_METHOD(HRESULT, GetIcon)(KW_THIS_(I) vxIconType type, void** pIcon) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, GetID)(KW_THIS_(I) vxsID* id) KW_PURE \
    /* 7 */ KW_METHOD(HRESULT, GetViewList)(KW_THIS_(I) uint32_t reason, uint32_t* count, vxViewData** viewList) KW_PURE \
    /* 8 */ KW_METHOD(HRESULT, GetSpecificView)(KW_THIS_(I) vxViewID viewID, void* hParent, void** pvxWin) KW_PURE \
    /* 9 */ KW_METHOD(HRESULT, GetData)(KW_THIS_(I) vxDragDropFormat* pformatetcIn, vxDragDropMedium* pmedium) KW_PURE \
    /* 10 */ KW_METHOD(HRESULT, ItemUIMethod10)(KW_THIS_(I) uint32_t value, void** out) KW_PURE \
    /* 11 */ KW_METHOD(HRESULT, ItemUIMethod11)(KW_THIS(I)) KW_PURE \
    /* 12 */ KW_METHOD(HRESULT, InvokeCommand)(KW_THIS_(I) vxCmdID cmdID) KW_PURE \
    /* 13 */ KW_METHOD(HRESULT, GetPopupMenu)(KW_THIS_(I) uint32_t reason, IvxMenuSite* menu) KW_PURE \
    /* 14 */ KW_METHOD(HRESULT, GetMenu)(KW_THIS_(I) uint32_t reason, IvxMenuSite* menu) KW_PURE \
    /* 15 */ KW_METHOD(HRESULT, GetStatusbar)(KW_THIS_(I) uint32_t reason, IvxStatusbarSite* statusbar) KW_PURE \
    /* 16 */ KW_METHOD(HRESULT, GetToolbar)(KW_THIS_(I) uint32_t reason, IvxToolbarSite* toolbar) KW_PURE \
    /* 17 */ KW_METHOD(HRESULT, GetUIAttrib)(KW_THIS_(I) uint32_t* uiAttrib) KW_PURE \
    /* 18 */ KW_METHOD(HRESULT, SetUIAttrib)(KW_THIS_(I) uint32_t uiAttrib) KW_PURE \
    /* 19 */ KW_METHOD(HRESULT, Event)(KW_THIS_(I) vxEvent eventVal, uint32_t data) KW_PURE \
    /* 20 */ KW_METHOD(HRESULT, TranslateKeyboard)(KW_THIS_(I) uint32_t msg, uint32_t data, uint32_t dataModifer) KW_PURE \
    /* 21 */ KW_METHOD(HRESULT, GetHelpInfo)(KW_THIS_(I) vxHelpType helpType, OLECHAR** path, uint32_t* helpContext) KW_PURE \
    /* 22 */ KW_METHOD(HRESULT, UpdateUIItem)(KW_THIS_(I) vxUIItemInfo* itemInfo) KW_PURE \
    /* 23 */ KW_METHOD(HRESULT, ShowProperties)(KW_THIS_(I) void* parent) KW_PURE \
    /* 24 */ KW_METHOD(HRESULT, Delete)(KW_THIS_(I) BOOL silently) KW_PURE \
    /* 25 */ KW_METHOD(HRESULT, GetObject)(KW_THIS_(I) IvxsObject** vxsObject) KW_PURE
/* clang-format on */
#define IvxItemUI_VTBL(I) IUnknown_VTBL(I) IvxItemUI_METHODS(I)

/* {068ceea0-d809-11d2-954b-006097b77fc1} */
KW_DEFINE_IID(IvxItemUI, 0x068ceea0, 0xd809, 0x11d2, 0x95, 0x4b, 0x00, 0x60, 0x97, 0xb7, 0x7f,
              0xc1);
KW_INTERFACE(IvxItemUI, IUnknown);

/* Slots 26-27. _GetDisplayChildren appends pointer-sized entries to a
 * task-memory array and its count, both in and out (the aggregate hands each
 * member a null array and count 0 and appends what it gives to the
 * caller's). GetDisplayChildrenAsObjects: a task-memory array of *count
 * objects, each with one reference; the caller releases each and frees the
 * array. */
/* clang-format off */
#define IvxItemUI2_METHODS(I) \
    /* 26 */ KW_METHOD(HRESULT, _GetDisplayChildren)(KW_THIS_(I) uintptr_t** children, ULONG* count) KW_PURE \
    /* 27 */ KW_METHOD(HRESULT, GetDisplayChildrenAsObjects)(KW_THIS_(I) IvxsObject*** list, ULONG* count) KW_PURE
/* clang-format on */
#define IvxItemUI2_VTBL(I) IvxItemUI_VTBL(I) IvxItemUI2_METHODS(I)

/* {eb0bb83e-b1ec-48e6-b6da-4c7717df711e} */
KW_DEFINE_IID(IvxItemUI2, 0xeb0bb83e, 0xb1ec, 0x48e6, 0xb6, 0xda, 0x4c, 0x77, 0x17, 0xdf, 0x71,
              0x1e);
KW_INTERFACE(IvxItemUI2, IvxItemUI);

/* Slots 28-39.
 * 29 GetViews: a task-memory array of *count views, each with one reference.
 * 30 GetKWIM: fills the caller's moniker as KWIM.h says.
 * 31, 32 GetParents, GetChildren: an enumerator with one reference.
 * 38 GetInitialRenameName: a new length-prefixed string. */
/* clang-format off */
#define IvxItemUI3_METHODS(I) \
    /* 28 */ KW_METHOD(HRESULT, CreateViewCookie)(KW_THIS_(I) REFGUID type, IUnknown* outer, IUnknown** viewCookie) KW_PURE \
    /* 29 */ KW_METHOD(HRESULT, GetViews)(KW_THIS_(I) vxViewType whichOnes, IvxItemView*** views, UINT* count) KW_PURE \
    /* 30 */ KW_METHOD(HRESULT, GetKWIM)(KW_THIS_(I) KWIM* kwim) KW_PURE \
    /* 31 */ KW_METHOD(HRESULT, GetParents)(KW_THIS_(I) IEnumKWIM** itemParentEnum) KW_PURE \
    /* 32 */ KW_METHOD(HRESULT, GetChildren)(KW_THIS_(I) IEnumKWIM** itemChildrenEnum) KW_PURE \
    /* 33 */ KW_METHOD(HRESULT, IsInvariant)(KW_THIS_(I) vxItemUIInvariant invariant) KW_PURE \
    /* 34 */ KW_METHOD(HRESULT, BeginDragOver)(KW_THIS_(I) IvxDropInfo* dropInfo, vxDropResult* result) KW_PURE \
    /* 35 */ KW_METHOD(HRESULT, DragOver)(KW_THIS_(I) IvxDropInfo* dropInfo, vxDropResult* result) KW_PURE \
    /* 36 */ KW_METHOD(HRESULT, EndDragOver)(KW_THIS_(I) IvxDropInfo* dropInfo) KW_PURE \
    /* 37 */ KW_METHOD(HRESULT, Drop)(KW_THIS_(I) IvxDropInfo* dropInfo, vxDropResult* result) KW_PURE \
    /* 38 */ KW_METHOD(HRESULT, GetInitialRenameName)(KW_THIS_(I) OLECHAR** renameName) KW_PURE \
    /* 39 */ KW_METHOD(HRESULT, NotifyRemoveItem)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxItemUI3_VTBL(I) IvxItemUI2_VTBL(I) IvxItemUI3_METHODS(I)

/* {b62f77ea-fb68-4e99-9f8c-64a07ac20c53} */
KW_DEFINE_IID(IvxItemUI3, 0xb62f77ea, 0xfb68, 0x4e99, 0x9f, 0x8c, 0x64, 0xa0, 0x7a, 0xc2, 0x0c,
              0x53);
KW_INTERFACE(IvxItemUI3, IvxItemUI2);

/* Slots 40-45.
 * 40 GetBackingStore (*backingStoreName): a new length-prefixed string.
 * 41 GetItemUIAttributes: an enumerator with one reference, or null.
 * 45 GetProvider names the provider that made this item UI: the pointer its
 *   vxGetProvider gave, with one reference. When the core rebinds an item
 *   (IvxOrv7::ReBindItem) it asks every member, and a provider named by one
 *   of its members is not asked again: its members stay as they are. A
 *   member that does not answer leaves its provider to be asked again, and
 *   the members it gives then are added beside the ones it gave before; a
 *   member that no longer belongs answers IvxSecondaryItem::CheckMembership
 *   with S_FALSE and is dropped. */
/* clang-format off */
#define IvxItemUI4_METHODS(I) \
    /* 40 */ KW_METHOD(HRESULT, GetBackingStore)(KW_THIS_(I) vxBackingStoreType* type, OLECHAR** backingStoreName) KW_PURE \
    /* 41 */ KW_METHOD(HRESULT, GetItemUIAttributes)(KW_THIS_(I) IvxEnumItemUIAttributes** attributes) KW_PURE \
    /* 42 */ KW_METHOD(HRESULT, BeginTransaction)(KW_THIS_(I) IvxTransaction* transaction) KW_PURE \
    /* 43 */ KW_METHOD(HRESULT, EndTransaction)(KW_THIS_(I) IvxTransaction* transaction) KW_PURE \
    /* 44 */ KW_METHOD(HRESULT, GetImplementationArchitecture)(KW_THIS_(I) vxImplementationArchitecture* architecture) KW_PURE \
    /* 45 */ KW_METHOD(HRESULT, GetProvider)(KW_THIS_(I) IvxProvider3** provider) KW_PURE
/* clang-format on */
#define IvxItemUI4_VTBL(I) IvxItemUI3_VTBL(I) IvxItemUI4_METHODS(I)

/* {f61a1ed0-a03d-4236-8f05-300d5ab4d91b} */
KW_DEFINE_IID(IvxItemUI4, 0xf61a1ed0, 0xa03d, 0x4236, 0x8f, 0x05, 0x30, 0x0d, 0x5a, 0xb4, 0xd9,
              0x1b);
KW_INTERFACE(IvxItemUI4, IvxItemUI3);

/* Slots 46-48. 46 GetAsyncChildren: an enumerator with one reference.
 * 47 GetAsyncDisplayChildrenAsObjects: as GetDisplayChildrenAsObjects. */
/* clang-format off */
#define IvxItemUI5_METHODS(I) \
    /* 46 */ KW_METHOD(HRESULT, GetAsyncChildren)(KW_THIS_(I) IEnumKWIM** itemChildrenEnum) KW_PURE \
    /* 47 */ KW_METHOD(HRESULT, GetAsyncDisplayChildrenAsObjects)(KW_THIS_(I) IvxsObject*** currentList, ULONG* currentCount) KW_PURE \
    /* 48 */ KW_METHOD(HRESULT, IsAsyncThreadRunning)(KW_THIS_(I) BOOL* running) KW_PURE
/* clang-format on */
#define IvxItemUI5_VTBL(I) IvxItemUI4_VTBL(I) IvxItemUI5_METHODS(I)

/* {4c163c4a-c6d2-497b-9005-7e823dfb8019} */
KW_DEFINE_IID(IvxItemUI5, 0x4c163c4a, 0xc6d2, 0x497b, 0x90, 0x05, 0x7e, 0x82, 0x3d, 0xfb, 0x80,
              0x19);
KW_INTERFACE(IvxItemUI5, IvxItemUI4);
