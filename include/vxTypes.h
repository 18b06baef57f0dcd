/* Basic types shared by the core, its hosts and its provider modules:
 * results, identifiers and the integer widths of the interfaces. Written so
 * that a host or provider in C can include it too. */
#pragma once

/* Every public header includes this one, so the check covers them all. */
#if defined(__cplusplus) && __cplusplus < 201703L
#error "the interface headers need C++17 or later"
#endif

#include <stdint.h>
#include <wchar.h>

/* Every interface method returns a 32-bit result; the top bit marks a failure. */
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef wchar_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

/* Task memory is the C heap: an array or a text handed across an interface
 * is a malloc block that its receiver frees with free(). A length-prefixed
 * string is one such block: a uint32_t character count, the characters and
 * a null character. The OLECHAR* handed across addresses the first
 * character (so it is also a null-terminated wide string); its receiver
 * frees it with free((uint32_t*)text - 1). A null pointer is no text. */

/* Casts in macros that hosts expand: C++ callers build with -Wold-style-cast. */
#ifdef __cplusplus
#define KW_HRESULT(v) static_cast<HRESULT>(static_cast<uint32_t>(v))
#define KW_AS_HRESULT(hr) static_cast<HRESULT>(hr)
#else
#define KW_HRESULT(v) ((HRESULT)(uint32_t)(v))
#define KW_AS_HRESULT(hr) ((HRESULT)(hr))
#endif

#define S_OK KW_HRESULT(0)
#define S_FALSE KW_HRESULT(1)
#define E_NOTIMPL KW_HRESULT(0x80004001u)
#define E_NOINTERFACE KW_HRESULT(0x80004002u)
#define E_POINTER KW_HRESULT(0x80004003u)
#define E_FAIL KW_HRESULT(0x80004005u)
#define E_UNEXPECTED KW_HRESULT(0x8000FFFFu)
#define E_ACCESSDENIED KW_HRESULT(0x80070005u)
#define E_INVALIDARG KW_HRESULT(0x80070057u)
#define E_OUTOFMEMORY KW_HRESULT(0x8007000Eu)
/* A read reached the end of a stream's data before the requested bytes. */
#define KW_E_END_OF_STREAM KW_HRESULT(0x80030012u)
/* The item-filter text could not be parsed. */
#define KW_E_FILTER_SYNTAX KW_HRESULT(0x80040191u)

#define SUCCEEDED(hr) (KW_AS_HRESULT(hr) >= 0)
#define FAILED(hr) (KW_AS_HRESULT(hr) < 0)

/* 16 bytes: u32, u16, u16, 8 bytes; the numbers in the processor's order. */
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
#include <cstring>

typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

/* The null GUID. */
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#else
#include <string.h>

typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;

static inline int IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(a, b, sizeof(GUID)) == 0; }
static inline int IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
#endif

/* A compile-time check in either language. */
#ifdef __cplusplus
#define KW_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KW_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

KW_STATIC_ASSERT(sizeof(GUID) == 16, "GUID crosses process and file boundaries as 16 bytes");
