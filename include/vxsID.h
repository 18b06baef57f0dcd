/* vxsID, the identifier of an object in the configuration store. */
#pragma once

#include "vxTypes.h"

/* 16 bytes in GUID layout, passed by value; the core makes it the primary
 * GUID of an item moniker. */
typedef GUID vxsID;
