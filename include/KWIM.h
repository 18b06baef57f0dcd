/* The item moniker record that names an item across every interface of the
 * core, its hosts and its providers. Written so that C can include it too. */
#pragma once

#include "vxTypes.h"

/* The owner of a moniker frees host with the length-prefixed string release
 * and extra with the task-memory release.
 *
 * A call that fills the caller's moniker (GetKWIM, an enumerator's Next, ...)
 * frees what host and extra held and keeps cbSize: pass a record with cbSize
 * set and host and extra null or the caller's own. */
typedef struct KWIM {
    uint32_t cbSize;     /* always KWIM_CBSIZE: the record's format tag */
    OLECHAR* host;       /* length-prefixed host name; null for the local system */
    GUID primary;        /* the item's ID */
    int32_t number;      /* a number qualifying the item */
    GUID secondary;      /* the item's type */
    GUID* extra;         /* extraCount further GUIDs; null when extraCount is 0 */
    uint32_t extraCount; /* number of further GUIDs */
} KWIM;

/* Two size facts, kept apart on purpose:
 * - cbSize holds 52 on every platform. It is the format tag that hosts,
 *   providers and the text form ("KWIM::52~~...") check, the size the record
 *   had where the format was defined (4-byte pointers).
 * - In memory the record has the platform's natural alignment: 52 bytes with
 *   4-byte pointers, 72 with 8-byte pointers. Array strides and copies use
 *   sizeof(KWIM), never the tag. */
#define KWIM_CBSIZE 52u

KW_STATIC_ASSERT(sizeof(void*) != 8 || sizeof(KWIM) == 72, "KWIM is 72 bytes with 8-byte pointers");
KW_STATIC_ASSERT(sizeof(void*) != 4 || sizeof(KWIM) == 52, "KWIM is 52 bytes with 4-byte pointers");
