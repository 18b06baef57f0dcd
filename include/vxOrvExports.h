/* The entry points that libvxOrv.so exports, the only names a host looks up
 * in it, and the types of their addresses for hosts that load the library at
 * run time. The library's version is in vxOrvVersion.h, installed beside
 * this header. */
#pragma once

#include <stdint.h>

#include "IvxOrv.h"
#include "Unknown.h"

#define KW_VXORV_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide core with one reference added for the caller. The two
 * leading arguments are not used. E_POINTER when out is null; the HRESULT of
 * a failed creation with *out null. */
KW_VXORV_EXPORT HRESULT vxGetOrv(uint32_t unused1, uint32_t unused2, IvxOrv** out);

/* A new private core that keeps host (which may be null), with count 1.
 * E_POINTER when out is null; the HRESULT of a failed creation with *out
 * null. */
KW_VXORV_EXPORT HRESULT vxGetOrv2(IUnknown* host, IvxOrv** out);

/* Always E_NOTIMPL. */
KW_VXORV_EXPORT HRESULT vxGetRegistrar(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

typedef HRESULT (*vxGetOrvFunc)(uint32_t, uint32_t, IvxOrv**);
typedef HRESULT (*vxGetOrv2Func)(IUnknown*, IvxOrv**);
typedef HRESULT (*vxGetRegistrarFunc)(void);
