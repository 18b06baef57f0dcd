/* The configuration store's root interface, as far as the core names it: a
 * private core hands out its host object's answer for this identifier. */
#pragma once

#include "Unknown.h"

/* The store's own methods; only those the core calls are named. */
#define IvxsConfiguration_METHODS(I)
#define IvxsConfiguration_VTBL(I) IUnknown_VTBL(I) IvxsConfiguration_METHODS(I)

/* {fcdfd763-1181-11d4-aa1e-005004d131ee} */
KW_DEFINE_IID(IvxsConfiguration, 0xfcdfd763, 0x1181, 0x11d4, 0xaa, 0x1e, 0x00, 0x50, 0x04, 0xd1,
              0x31, 0xee);
KW_INTERFACE(IvxsConfiguration, IUnknown);
