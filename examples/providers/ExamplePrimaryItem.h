/* The primary item UI of an example item, written in C. */
#pragma once

#include <vxorv/IvxItemUI.h>

KW_FORWARD_INTERFACE(IvxProvider3);

/* Makes the item UI of item number for provider (which it holds while it
 * lives), aggregated by outer when outer is not null. *inner receives the
 * object's own IUnknown with one reference. */
HRESULT ExamplePrimaryItem_Create(int32_t number, IvxProvider3* provider, IUnknown* outer,
                                  IUnknown** inner);
