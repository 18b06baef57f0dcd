// The secondary members the example's secondary provider adds to an item:
// named parts of the item ("status", "network", "diagnostics"), each an item
// UI of its own that the core's aggregate holds next to the primary's.
#pragma once

#include <cstdint>
#include <string>

#include <vxorv/IvxProvider.h>

// Makes member name of item number for provider (held while the member
// lives), aggregated by outer. *inner receives the member's own IUnknown
// with one reference.
HRESULT ExampleSecondaryItem_Create(const std::string& name, int32_t number, IvxProvider3* provider,
                                    IUnknown* outer, IUnknown** inner);

// Whether the provider's current answer for an item still has member name.
bool ExampleSecondary_Answers(const std::string& name);
