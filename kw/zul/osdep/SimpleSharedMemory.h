// Simple shared memory: a fixed-length block that every process of the user
// opening the same name sees, kept in a temporary shared file and mapped
// into each.
#pragma once

#include <cstdint>
#include <memory>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

class Mutex;
class SharedDirectory;
class TemporarySharedUnixFile;

// The block of name N lives in the file N + "_ssm.ssm" in the user's
// private directory (SharedDirectory): a u32 data length L in the machine's
// byte order, the L data bytes, and one zero byte written at creation (L + 5
// bytes in all; the first L + 4 are mapped). The first process to open a
// name creates the file; later ones must ask for the same length; the last
// one to close it removes it.
//
// Creating, checking and removing blocks is serialised between processes by
// the named mutex "SimpleSharedMemoryDummyMutex". Read and Write lock the
// guard given at construction around their copy; with the default guard
// (that same mutex) they copy without locking, and users of GetBuffer always
// do their own locking.
class SimpleSharedMemory {
public:
    // Throws InvalidArgument2 for a name holding '/' or a null character or
    // that is "." or ".." (line 480) and when the block exists with another
    // length (line 464), SharedMemoryCorrupted when its file is damaged (a
    // short header or fewer than L + 4 bytes), and PosixError when a file
    // operation fails; a failed constructor leaves nothing open or mapped.
    SimpleSharedMemory(const AnsiString& name, uint32_t length);
    // A null guard is the default guard.
    SimpleSharedMemory(const AnsiString& name, uint32_t length, Mutex* guard);
    // Unmaps and closes under the default guard.
    ~SimpleSharedMemory();
    SimpleSharedMemory(const SimpleSharedMemory&) = delete;
    SimpleSharedMemory& operator=(const SimpleSharedMemory&) = delete;

    // The first data byte (just past the length header).
    uint8_t* GetBuffer() const { return mapping_.get() + kHeaderSize; }

    // Copy end - begin bytes to or from data offset offset. A header that no
    // longer holds the length throws SharedMemoryCorrupted; a range outside
    // the data throws BufferOverflow.
    void Write(uint32_t offset, const void* begin, const void* end);
    void Read(uint32_t offset, void* begin, void* end);

    // The mutex "SimpleSharedMemoryDummyMutex", built on first use (the
    // library asks for it when it loads, without letting a failure escape);
    // throws when it cannot be built.
    static Mutex& DefaultGuard();

    static constexpr uint32_t kHeaderSize = 4;

private:
    // Unmaps the length + header bytes it was given.
    struct Unmap {
        size_t size;
        void operator()(uint8_t* p) const;
    };

    void Open(const AnsiString& name);
    void InitializeFile(int fd);
    void CheckExistingFile(int fd);
    // The checked copies, under whatever lock the caller holds.
    void CopyIn(uint32_t offset, const void* begin, const void* end);
    void CopyOut(uint32_t offset, void* begin, void* end) const;
    // Checks the header and the range; returns the copy's size.
    uint32_t CheckAccess(uint32_t offset, const void* begin, const void* end) const;

    Mutex* guard_;
    bool locksAccess_;  // guard_ is not the default guard
    uint32_t length_;
    std::unique_ptr<TemporarySharedUnixFile> file_;
    // length_ + kHeaderSize bytes; declared after file_, so unmapped before
    // the file closes.
    std::unique_ptr<uint8_t, Unmap> mapping_;
};

}  // namespace kw::zul::osdep
