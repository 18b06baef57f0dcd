// The byte-stream interfaces: IkwStream (read, write, seek, size, commit),
// IkwStream2 (a directory of named sub-streams kept at the stream's end) and
// IkwStream3 (copying a stream with its sub-streams).
#pragma once

#include "Unknown.h"

// {b623a19f-d1be-42ea-9ed8-97bcf9744a4e}
KW_DEFINE_IID(IkwStream, 0xb623a19f, 0xd1be, 0x42ea, 0x9e, 0xd8, 0x97, 0xbc, 0xf9, 0x74, 0x4a,
              0x4e);
// {a851bc68-3977-4917-9d4b-22e8f73a43d8}
KW_DEFINE_IID(IkwStream2, 0xa851bc68, 0x3977, 0x4917, 0x9d, 0x4b, 0x22, 0xe8, 0xf7, 0x3a, 0x43,
              0xd8);
// {5fb022cf-dbc1-4e79-a328-e978da307feb}
KW_DEFINE_IID(IkwStream3, 0x5fb022cf, 0xdbc1, 0x4e79, 0xa3, 0x28, 0xe9, 0x78, 0xda, 0x30, 0x7f,
              0xeb);

// Seek origins.
enum : ULONG { kwStreamSeekSet = 0, kwStreamSeekCurrent = 1, kwStreamSeekEnd = 2 };

struct IkwStream : public IUnknown {
    // count bytes into buffer from the current position; *done (when given)
    // receives how many came. S_OK when all came, KW_E_END_OF_STREAM when the
    // data ended first; E_ACCESSDENIED on a stream opened without read.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* done) = 0;  // 3
    // count bytes at the current position, moving the end of the data when
    // the position passes it. S_OK when all were written.
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* done) = 0;  // 4
    // Moves the position relative to an origin (kwStreamSeekSet, ...);
    // *newPosition (when given) receives the position from the start.
    virtual HRESULT Seek(int64_t offset, ULONG origin, uint64_t* newPosition) = 0;  // 5
    // Cuts or extends the data to size bytes; the position stays within it.
    virtual HRESULT SetSize(uint64_t size) = 0;  // 6
    // Makes what was written durable where the stream has a backing store.
    virtual HRESULT Commit() = 0;  // 7
};

struct IkwStream3;

// The directory of named sub-streams. Names compare without regard to case.
// The directory is read once (OpenDirectory) and written once
// (CommitDirectory) until Clear; committing releases the sub-streams.
struct IkwStream2 : public IkwStream {
    // Reads the directory at the end of the stream, if there is one: S_OK
    // when one was read (or already had been), S_FALSE when there is none.
    // With writable true the directory is cut off the stream, so that the
    // next commit writes a fresh one.
    virtual HRESULT OpenDirectory(bool writable) = 0;  // 8
    // Writes the sub-streams after the stream's data as a directory and a
    // trailer (nothing when there are none); S_OK.
    virtual HRESULT CommitDirectory() = 0;  // 9
    // The named sub-stream with one reference and S_OK, or null and S_FALSE.
    // A null name stands for the empty name.
    virtual HRESULT GetSubStream(const wchar_t* name, IkwStream3** out) = 0;  // 10
    // The named sub-stream, created empty when missing; one reference; S_OK.
    virtual HRESULT OpenSubStream(const wchar_t* name, IkwStream3** out) = 0;  // 11
    // S_OK after removing it, S_FALSE when missing, E_FAIL when the
    // directory was opened read-only.
    virtual HRESULT RemoveSubStream(const wchar_t* name) = 0;  // 12
    // Seeks this stream and every sub-stream, at every depth, to the start.
    virtual HRESULT RewindAll() = 0;  // 13
    // Empties the stream and drops every sub-stream; E_FAIL when the
    // directory was opened read-only.
    virtual HRESULT Clear() = 0;                          // 14
    virtual HRESULT GetSubStreamCount(ULONG* count) = 0;  // 15
    // *names receives a task-memory array of *count length-prefixed copies
    // of the names, in directory order (null and 0 when there are none); the
    // caller frees each name and the array.
    virtual HRESULT GetSubStreamNames(OLECHAR*** names, ULONG* count) = 0;  // 16
};

struct IkwStream3 : public IkwStream2 {
    // Appends this stream's whole data at the destination's position and
    // copies every sub-stream into a sub-stream of the same name there.
    // E_FAIL when the destination has no IkwStream2.
    virtual HRESULT CopyTo(IUnknown* destination) = 0;  // 17
};
