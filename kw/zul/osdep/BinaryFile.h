// A file reached through one POSIX descriptor: the base of the file streams
// and of file copying.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Read, Write, Seek and GetSize report failure by their result (-1, also when no
// file is open); opening, Flush and SetSize throw PosixError (source
// "kw/zul/osdep/BinaryFile"). Not copyable: the object owns its descriptor.
class BinaryFile {
public:
    // Opening modes, a bit set (BinaryFile::Mode::Read and so on). The open
    // flags are the OR of the flags of every bit present, so Read | Write
    // opens write-only; only ReadWrite opens for both.
    struct Mode {
        static constexpr uint32_t ReadWrite = 0x04;  // O_RDWR
        static constexpr uint32_t Read = 0x01;       // O_RDONLY
        static constexpr uint32_t Write = 0x02;      // O_WRONLY
        static constexpr uint32_t Truncate = 0x08;   // O_TRUNC
        static constexpr uint32_t Create = 0x10;     // O_CREAT, permissions 0600
    };

    BinaryFile() = default;
    // Opens path; see Open.
    BinaryFile(const String& path, uint32_t mode);
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens path with mode. Throws PosixError when a file is already open
    // (line 87) or the open fails (line 129).
    void Open(const String& path, uint32_t mode);

    // The system read result: bytes read, 0 at the end, -1 on error.
    int32_t Read(void* buffer, uint32_t n);
    // The system write result.
    int32_t Write(const void* buffer, uint32_t n);
    // Moves the position (whence as for lseek) and returns the low 32 bits of
    // the new one.
    int32_t Seek(int32_t offset, int32_t whence);
    // Forces the data to the device; a failure throws (line 227).
    void Flush();
    // Truncates or extends the file; a failure throws (line 272).
    void SetSize(int32_t size);
    // The open file's size in bytes; -1 when no file is open or it cannot be
    // examined.
    int64_t GetSize() const;
    // Closes the descriptor when one is open.
    void Close();

    int32_t GetFileDescriptor() const { return fd_; }
    bool IsOpen() const { return fd_ != -1; }

private:
    int32_t fd_ = -1;
};

}  // namespace kw::zul::osdep
