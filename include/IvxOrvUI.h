/* IvxOrvUI: how the host attaches its user-interface host objects to the core
 * and reaches the core's provider site. */
#pragma once

#include "Unknown.h"

KW_FORWARD_INTERFACE(IvxServerSite);

/* Slots 3 to 5. GetSiteObject: the site with one reference; E_FAIL when the
 * core has none. */
/* clang-format off */
#define IvxOrvUI_METHODS(I)                                                 \
    KW_METHOD(HRESULT, SetUIHost)(KW_THIS_(I) IUnknown* host) KW_PURE       \
    KW_METHOD(HRESULT, RemoveUIHost)(KW_THIS_(I) IUnknown* host) KW_PURE    \
    KW_METHOD(HRESULT, GetSiteObject)(KW_THIS_(I) IvxServerSite** site) KW_PURE
/* clang-format on */
#define IvxOrvUI_VTBL(I) IUnknown_VTBL(I) IvxOrvUI_METHODS(I)

/* {89196bf2-3e07-11d3-9e8c-006097b77fc1} */
KW_DEFINE_IID(IvxOrvUI, 0x89196bf2, 0x3e07, 0x11d3, 0x9e, 0x8c, 0x00, 0x60, 0x97, 0xb7, 0x7f, 0xc1);
KW_INTERFACE(IvxOrvUI, IUnknown);
