// IvxOrvUI: how the host attaches its user-interface host objects to the core
// and reaches the core's provider site.
#pragma once

#include "Unknown.h"

struct IvxServerSite;

// {89196bf2-3e07-11d3-9e8c-006097b77fc1}
KW_DEFINE_IID(IvxOrvUI, 0x89196bf2, 0x3e07, 0x11d3, 0x9e, 0x8c, 0x00, 0x60, 0x97, 0xb7, 0x7f, 0xc1);

struct IvxOrvUI : public IUnknown {
    virtual HRESULT SetUIHost(IUnknown* host) = 0;     // 3
    virtual HRESULT RemoveUIHost(IUnknown* host) = 0;  // 4
    // The site with one reference; E_FAIL when the core has none.
    virtual HRESULT GetSiteObject(IvxServerSite** site) = 0;  // 5
};
