/* What the example host and its two example providers agree on: the
 * providers' GUIDs, the item type they bind, and the word each passes to the
 * site when it greets the host's user-interface objects. */
#pragma once

#include <vxorv/vxTypes.h>

/* {6A5E0001-0000-4000-8000-00000000E001} */
/* clang-format off */
#define EXAMPLE_PRIMARY_ID {0x6A5E0001, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0xE0, 0x01}}
/* clang-format on */
/* {6A5E0002-0000-4000-8000-00000000E002} */
/* clang-format off */
#define EXAMPLE_SECONDARY_ID {0x6A5E0002, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0xE0, 0x02}}
/* clang-format on */
/* {6A5E00C1-0000-4000-8000-0000000000C1}: the type of the example's items. */
/* clang-format off */
#define EXAMPLE_ITEM_CLASS {0x6A5E00C1, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0x00, 0xC1}}
/* clang-format on */

/* SiteMethod12's word from each provider. */
#define EXAMPLE_PRIMARY_GREETING 1u
#define EXAMPLE_SECONDARY_GREETING 2u

/* The example's items: primary GUID {6A5E1000-0000-4000-8000-0000000010nn}
 * with nn and the moniker's number both the item's number. */
/* clang-format off */
#define EXAMPLE_ITEM_ID(n) {0x6A5E1000, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0x10, (n)}}
/* clang-format on */

/* {6A5EC0DE-0000-4000-8000-00000000C0DE}: the command the secondary's
 * "status" member carries out; the primary's item leaves it to others. */
/* clang-format off */
#define EXAMPLE_COMMAND_REFRESH {0x6A5EC0DE, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0xC0, 0xDE}}
/* clang-format on */

/* The UI attribute bit each kind of member sets. */
#define EXAMPLE_ATTRIB_PRIMARY 0x1u
#define EXAMPLE_ATTRIB_SECONDARY 0x10u

/* What the secondary provider answers for an item: which members it adds.
 * The host switches it through the module's exported
 * ExampleSecondary_SetAnswer. */
#define EXAMPLE_ANSWER_STATUS_AND_NETWORK 0u /* two members: "status", "network" */
#define EXAMPLE_ANSWER_DIAGNOSTICS 1u        /* one member: "diagnostics" */
typedef void (*ExampleSetAnswerFunc)(uint32_t answer);

/* A view list entry of the examples: its bytes hold the view's name as
 * null-terminated text. */
