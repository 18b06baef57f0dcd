/* The byte-stream interfaces: IkwStream (read, write, seek, size, commit),
 * IkwStream2 (a directory of named sub-streams kept at the stream's end) and
 * IkwStream3 (copying a stream with its sub-streams). */
#pragma once

#include "Unknown.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Seek origins. */
#ifdef __cplusplus
enum : ULONG { kwStreamSeekSet = 0, kwStreamSeekCurrent = 1, kwStreamSeekEnd = 2 };
#else
enum { kwStreamSeekSet = 0, kwStreamSeekCurrent = 1, kwStreamSeekEnd = 2 };
#endif

/* Read (3): count bytes into buffer from the current position; *done (when
 *   given) receives how many came. S_OK when all came, KW_E_END_OF_STREAM
 *   when the data ended first; E_ACCESSDENIED on a stream opened without read.
 * Write (4): count bytes at the current position, moving the end of the data
 *   when the position passes it. S_OK when all were written.
 * Seek (5): moves the position relative to an origin (kwStreamSeekSet, ...);
 *   *newPosition (when given) receives the position from the start.
 * SetSize (6): cuts or extends the data to size bytes; the position stays
 *   within it.
 * Commit (7): makes what was written durable where the stream has a backing
 *   store. */
/* clang-format off */
#define IkwStream_METHODS(I)                                                                  \
    KW_METHOD(HRESULT, Read)(KW_THIS_(I) void* buffer, ULONG count, ULONG* done) KW_PURE      \
    KW_METHOD(HRESULT, Write)(KW_THIS_(I) const void* buffer, ULONG count, ULONG* done)       \
        KW_PURE                                                                               \
    KW_METHOD(HRESULT, Seek)(KW_THIS_(I) int64_t offset, ULONG origin, uint64_t* newPosition) \
        KW_PURE                                                                               \
    KW_METHOD(HRESULT, SetSize)(KW_THIS_(I) uint64_t size) KW_PURE                            \
    KW_METHOD(HRESULT, Commit)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IkwStream_VTBL(I) IUnknown_VTBL(I) IkwStream_METHODS(I)

/* {b623a19f-d1be-42ea-9ed8-97bcf9744a4e} */
KW_DEFINE_IID(IkwStream, 0xb623a19f, 0xd1be, 0x42ea, 0x9e, 0xd8, 0x97, 0xbc, 0xf9, 0x74, 0x4a,
              0x4e);
KW_INTERFACE(IkwStream, IUnknown);

KW_FORWARD_INTERFACE(IkwStream3);

/* The directory of named sub-streams. Names compare without regard to case.
 * The directory is read once (OpenDirectory) and written once
 * (CommitDirectory) until Clear; committing releases the sub-streams.
 *
 * OpenDirectory (8): reads the directory at the end of the stream, if there
 *   is one: S_OK when one was read (or already had been), S_FALSE when there
 *   is none. With writable true the directory is cut off the stream, so that
 *   the next commit writes a fresh one.
 * CommitDirectory (9): writes the sub-streams after the stream's data as a
 *   directory and a trailer (nothing when there are none); S_OK.
 * GetSubStream (10): the named sub-stream with one reference and S_OK, or
 *   null and S_FALSE. A null name stands for the empty name.
 * OpenSubStream (11): the named sub-stream, created empty when missing; one
 *   reference; S_OK.
 * RemoveSubStream (12): S_OK after removing it, S_FALSE when missing, E_FAIL
 *   when the directory was opened read-only.
 * RewindAll (13): seeks this stream and every sub-stream, at every depth, to
 *   the start.
 * Clear (14): empties the stream and drops every sub-stream; E_FAIL when the
 *   directory was opened read-only.
 * GetSubStreamNames (16): *names receives a task-memory array of *count
 *   length-prefixed copies of the names, in directory order (null and 0 when
 *   there are none); the caller frees each name and the array. */
/* clang-format off */
#define IkwStream2_METHODS(I)                                                             \
    KW_METHOD(HRESULT, OpenDirectory)(KW_THIS_(I) bool writable) KW_PURE                  \
    KW_METHOD(HRESULT, CommitDirectory)(KW_THIS(I)) KW_PURE                               \
    KW_METHOD(HRESULT, GetSubStream)(KW_THIS_(I) const wchar_t* name, IkwStream3** out)   \
        KW_PURE                                                                           \
    KW_METHOD(HRESULT, OpenSubStream)(KW_THIS_(I) const wchar_t* name, IkwStream3** out)  \
        KW_PURE                                                                           \
    KW_METHOD(HRESULT, RemoveSubStream)(KW_THIS_(I) const wchar_t* name) KW_PURE          \
    KW_METHOD(HRESULT, RewindAll)(KW_THIS(I)) KW_PURE                                     \
    KW_METHOD(HRESULT, Clear)(KW_THIS(I)) KW_PURE                                         \
    KW_METHOD(HRESULT, GetSubStreamCount)(KW_THIS_(I) ULONG* count) KW_PURE               \
    KW_METHOD(HRESULT, GetSubStreamNames)(KW_THIS_(I) OLECHAR*** names, ULONG* count) KW_PURE
/* clang-format on */
#define IkwStream2_VTBL(I) IkwStream_VTBL(I) IkwStream2_METHODS(I)

/* {a851bc68-3977-4917-9d4b-22e8f73a43d8} */
KW_DEFINE_IID(IkwStream2, 0xa851bc68, 0x3977, 0x4917, 0x9d, 0x4b, 0x22, 0xe8, 0xf7, 0x3a, 0x43,
              0xd8);
KW_INTERFACE(IkwStream2, IkwStream);

/* CopyTo (17): appends this stream's whole data at the destination's
 * position and copies every sub-stream into a sub-stream of the same name
 * there. E_FAIL when the destination has no IkwStream2. */
/* clang-format off */
#define IkwStream3_METHODS(I) \
    KW_METHOD(HRESULT, CopyTo)(KW_THIS_(I) IUnknown* destination) KW_PURE
/* clang-format on */
#define IkwStream3_VTBL(I) IkwStream2_VTBL(I) IkwStream3_METHODS(I)

/* {5fb022cf-dbc1-4e79-a328-e978da307feb} */
KW_DEFINE_IID(IkwStream3, 0x5fb022cf, 0xdbc1, 0x4e79, 0xa3, 0x28, 0xe9, 0x78, 0xda, 0x30, 0x7f,
              0xeb);
KW_INTERFACE(IkwStream3, IkwStream2);
