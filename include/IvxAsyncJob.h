/* IvxAsyncJob: long work that a host or a provider hands to the core to run
 * on one of its worker threads. Jobs are implemented outside the library; the
 * core calls slots 4 and 5 only and never looks a job up by identifier. */
#pragma once

#include <stdint.h>

#include "Unknown.h"

/* A 32-bit truth value: 0 is false, anything else true. */
typedef int32_t BOOL;

KW_FORWARD_INTERFACE(IvxAsyncJob);

/* Slot 3: not called by the core.
 * Slot 4: runs the job on a worker thread; sets *needCompletionOnUI (false on
 *   entry) when the user-interface side must complete it after a success.
 * Slot 5: asks a running job to stop early; the core still waits for slot 4
 *   to return. */
/* clang-format off */
#define IvxAsyncJob_METHODS(I)                                                   \
    KW_METHOD(HRESULT, Reserved3)(KW_THIS(I)) KW_PURE                            \
    KW_METHOD(HRESULT, DoWorkNonUI)(KW_THIS_(I) BOOL* needCompletionOnUI) KW_PURE \
    KW_METHOD(HRESULT, Cancel)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxAsyncJob_VTBL(I) IUnknown_VTBL(I) IvxAsyncJob_METHODS(I)
KW_INTERFACE(IvxAsyncJob, IUnknown);
