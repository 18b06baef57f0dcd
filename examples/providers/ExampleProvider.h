/* What the example host and its two example providers agree on: the
 * providers' GUIDs, the item type they bind, and the word each passes to the
 * site when it greets the host's user-interface objects. */
#pragma once

#include "vxTypes.h"

/* {6A5E0001-0000-4000-8000-00000000E001} */
#define EXAMPLE_PRIMARY_ID {0x6A5E0001, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0xE0, 0x01}}
/* {6A5E0002-0000-4000-8000-00000000E002} */
#define EXAMPLE_SECONDARY_ID {0x6A5E0002, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0xE0, 0x02}}
/* {6A5E00C1-0000-4000-8000-0000000000C1}: the type of the example's items. */
#define EXAMPLE_ITEM_CLASS {0x6A5E00C1, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0x00, 0xC1}}

/* SiteMethod12's word from each provider. */
#define EXAMPLE_PRIMARY_GREETING 1u
#define EXAMPLE_SECONDARY_GREETING 2u
