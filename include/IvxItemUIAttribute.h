/* IvxItemUIAttribute: an attribute object of an item UI. Its methods belong to
 * the providers and the host; the core only hands the objects on. */
#pragma once

#include "Unknown.h"

#define IvxItemUIAttribute_METHODS(I)
#define IvxItemUIAttribute_VTBL(I) IUnknown_VTBL(I) IvxItemUIAttribute_METHODS(I)

/* {af025dc3-246e-4207-a537-a20aaea9574e} */
KW_DEFINE_IID(IvxItemUIAttribute, 0xaf025dc3, 0x246e, 0x4207, 0xa5, 0x37, 0xa2, 0x0a, 0xae, 0xa9,
              0x57, 0x4e);
KW_INTERFACE(IvxItemUIAttribute, IUnknown);
