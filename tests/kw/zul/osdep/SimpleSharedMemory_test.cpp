// Tests of simple shared memory: the file layout, sharing between processes,
// the length check, bounds and header checks, damaged files and removal by
// the last user.
// kw-test-labels: threaded
#include "kw/zul/osdep/SimpleSharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "CrossProcessTest.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/Mutex.h"

namespace osdep = kw::zul::osdep;
namespace zex = kw::zul::exception;
using kw::zul::AnsiString;

namespace {

// Exercises blocks of memory shared through a file, both between objects in this process and with
// peer processes driven by text commands. A block is opened by name and length, data goes through
// Write and Read at an offset, and the file is measured or damaged from outside to see what the
// library does. Expected throw lines tell apart checks that raise the same exception type. The
// tests rest on one layout throughout: a 4-byte length just before GetBuffer, then the data, then
// one zero byte, which makes 105 bytes for a length of 100.
constexpr const char* kSource = "kw/zul/osdep/SimpleSharedMemory";
// This and the constants below are lines in the library's source, so moving a throw there means
// updating them here. Two range checks share one exception type, as do the corruption checks, and
// the line alone shows which of them fired.
constexpr int32_t kCorruptHeaderLine = 273;
constexpr int32_t kOffsetLine = 277;
constexpr int32_t kRangeLine = 291;
constexpr int32_t kReadHeaderLine = 461;
constexpr int32_t kLengthMismatchLine = 464;
constexpr int32_t kShortFileLine = 470;
constexpr const char* kMismatch =
    "Invalid argument(s): Shared region already exists, but you passed in a different length than "
    "the existing one.";

class SimpleSharedMemoryTest : public ::testing::Test {
protected:
    // The returned root is not needed here; the call is made so that the root is settled before a
    // test body creates its first shared object.
    void SetUp() override { kwtest::SharedTestRoot(); }

    static std::string FileOf(const std::string& root, const std::string& name) {
        return kwtest::SharedDirectoryOf(root) + "/" + name + "_ssm.ssm";
    }
    // A missing file gives -1, which keeps it distinct from an empty file of size 0.
    static off_t SizeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    // Writes a file the way a damaged or half-made block would look.
    static void WriteRaw(const std::string& path, const std::string& bytes) {
        // No library object has run yet in such a test, so the private directory may not exist and
        // has to be made first.
        kwtest::MakeSharedDirectory(kwtest::SharedTestRoot());
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    static std::string Header(uint32_t length) {
        return std::string(reinterpret_cast<const char*>(&length), sizeof length);
    }
    // Each call starts a new process on the same root, so names used by a test refer to the same
    // files in the peer.
    std::unique_ptr<kwtest::PeerProcess> Peer() {
        return kwtest::StartPeer(kwtest::SharedTestRoot());
    }
};

TEST_F(SimpleSharedMemoryTest, ANewBlockIsLengthHeaderDataAndAZeroByte) {
    // A peer holds the block, so this process can read the file without
    // holding it itself.
    kwtest::TempDir root;
    auto holder = kwtest::StartPeer(root.path());
    ASSERT_EQ(holder->Ask("shm 0 X 100"), "OK");
    auto observer = kwtest::StartPeer(root.path());
    const std::string answer = observer->Ask("dumpfile " + FileOf(root.path(), "X"));
    ASSERT_EQ(answer.rfind("DATA ", 0), 0u) << answer;
    const std::string bytes = kwtest::FromHex(answer.substr(5));
    // 105 is 4 bytes of header, 100 of data and 1 closing zero.
    ASSERT_EQ(bytes.size(), 105u);
    // 0x64 is 100, stored with its lowest byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x64\0\0\0", 4));
    // The 101 zero bytes are the untouched data and the closing byte together: a new block starts
    // zeroed.
    EXPECT_EQ(bytes.substr(4), std::string(101, '\0'));
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(observer->Wait(), 0);
}

TEST_F(SimpleSharedMemoryTest, ProcessesSeeEachOthersData) {
    const std::string name = kwtest::UniqueName("Data");
    osdep::SimpleSharedMemory mine(AnsiString(name.c_str()), 100);
    auto peer = Peer();
    ASSERT_EQ(peer->Ask("shm 0 " + name + " 100"), "OK");
    ASSERT_EQ(peer->Ask("write 0 0 hello"), "OK");
    char got[5];
    mine.Read(0, got, got + 5);
    // The buffer holds five characters and no terminator, so the string is built with an explicit
    // length.
    EXPECT_EQ(std::string(got, 5), "hello");
    const char text[] = "world";
    // Offset 95 plus 5 bytes ends exactly at 100, the last position that is still allowed.
    mine.Write(95, text, text + 5);
    // The peer answers in hexadecimal; 77 6f 72 6c 64 spells "world".
    EXPECT_EQ(peer->Ask("read 0 95 5"), "DATA 776f726c64");
    // GetBuffer points at the first data byte, behind the header, so offsets are the same as those
    // given to Read and Write.
    EXPECT_EQ(std::memcmp(mine.GetBuffer() + 95, "world", 5), 0);
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(SimpleSharedMemoryTest, AnotherLengthIsRefusedAndTheGuardIsReleased) {
    const std::string name = kwtest::UniqueName("Length");
    osdep::SimpleSharedMemory mine(AnsiString(name.c_str()), 100);
    const char text[] = "keep";
    // Written before the refused open, so that the read further down can show that the refusal did
    // not clear or resize the block.
    mine.Write(0, text, text + 4);
    auto peer = Peer();
    EXPECT_EQ(peer->Ask("shm 0 " + name + " 200"),
              std::string("EXC kw::zul::exception::InvalidArgument2 "
                          "kw/zul/osdep/SimpleSharedMemory:464 ") +
                  kMismatch);
    // Opening takes the guard. If the failed attempt had kept it, this request would block instead
    // of answering.
    EXPECT_EQ(peer->Ask("shm 0 " + name + " 100"), "OK");
    // 6b 65 65 70 spells "keep", so the data outlived the refused open.
    EXPECT_EQ(peer->Ask("read 0 0 4"), "DATA 6b656570");
    // A second open in the same process goes through the same check, here with a length one too
    // small instead of too large.
    kwtest::ExpectThrowAt<zex::InvalidArgument2>(
        [&] { osdep::SimpleSharedMemory other(AnsiString(name.c_str()), 99); }, kSource,
        kLengthMismatchLine, kMismatch);
    EXPECT_EQ(peer->Wait(), 0);
}

struct BoundsCase {
    const char* name;
    uint32_t offset;
    uint32_t size;
    int32_t line;  // 0: succeeds
};

// Names the case in test listings.
void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

// The caller's side of a copy: an address range of size bytes, reserved
// without memory behind it. Readable and writable when the copy is to
// happen; otherwise inaccessible, so a copy that went ahead anyway faults.
class CallerBuffer {
public:
    // mmap rejects a length of zero, so an empty range still reserves one byte to have a valid
    // address.
    CallerBuffer(size_t size, bool accessible) : size_(size == 0 ? 1 : size) {
        // The largest case asks for nearly 4 GiB. MAP_NORESERVE and untouched pages keep that from
        // using real memory, and PROT_NONE makes any access to it fault.
        void* p = mmap(nullptr, size_, accessible ? PROT_READ | PROT_WRITE : PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // A constructor cannot return a failure, and going on with MAP_FAILED would hand the tests
        // a bad address.
        if (p == MAP_FAILED) throw std::runtime_error("cannot reserve the address range");
        begin_ = static_cast<char*>(p);
    }
    ~CallerBuffer() { munmap(begin_, size_); }
    // The object owns its mapping, so a copy would unmap the same range a second time.
    CallerBuffer(const CallerBuffer&) = delete;
    CallerBuffer& operator=(const CallerBuffer&) = delete;

    char* begin() const { return begin_; }

private:
    size_t size_;
    char* begin_;
};

class SimpleSharedMemoryBoundsTest : public SimpleSharedMemoryTest,
                                     public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(SimpleSharedMemoryBoundsTest, ReadAndWriteStayInsideTheData) {
    const BoundsCase& c = GetParam();
    osdep::SimpleSharedMemory shm(AnsiString(kwtest::UniqueName("Bounds").c_str()), 100);
    // Only the cases that must succeed get usable memory. In the others a check made after the
    // copy has started would crash the test.
    const CallerBuffer buffer(c.size, c.line == 0);
    // Both directions run against one block with the same offset and size, as they must share the
    // same limits.
    const std::function<void()> calls[] = {
        [&] { shm.Write(c.offset, buffer.begin(), buffer.begin() + c.size); },
        [&] { shm.Read(c.offset, buffer.begin(), buffer.begin() + c.size); },
    };
    for (const auto& call : calls) {
        if (c.line == 0) {
            EXPECT_NO_THROW(call());
        } else {
            kwtest::ExpectThrowAt<zex::BufferOverflow>(call, kSource, c.line);
        }
    }
}

// The offset may equal the length, 100, but not exceed it, even for a copy of nothing. The last
// two rows defeat a 32-bit sum: 0xFFFFFFFF + 1 wraps to 0 and 99 + 0xFFFFFFF0 wraps to 83, both of
// which would look as if they fit in 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SimpleSharedMemoryBoundsTest,
    ::testing::Values(BoundsCase{"LastFourBytes", 96, 4, 0},
                      BoundsCase{"OnePastTheEnd", 96, 5, kRangeLine},
                      BoundsCase{"NothingAtTheEnd", 100, 0, 0},
                      BoundsCase{"OffsetPastTheEnd", 101, 0, kOffsetLine},
                      BoundsCase{"Everything", 0, 100, 0},
                      BoundsCase{"OneMoreThanAll", 0, 101, kRangeLine},
                      // Sums that would wrap in 32 bits.
                      BoundsCase{"WrappingOffset", 0xFFFFFFFFu, 1, kOffsetLine},
                      BoundsCase{"WrappingSize", 99, 0xFFFFFFF0u, kRangeLine}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

TEST_F(SimpleSharedMemoryTest, AReversedRangeIsAnOverflow) {
    osdep::SimpleSharedMemory shm(AnsiString(kwtest::UniqueName("Reversed").c_str()), 100);
    char buffer[4];
    // The end lies 4 bytes before the beginning. Such a negative size must be reported and not
    // treated as an empty copy.
    EXPECT_THROW(shm.Write(0, buffer + 4, buffer), zex::BufferOverflow);
    EXPECT_THROW(shm.Read(0, buffer + 4, buffer), zex::BufferOverflow);
}

TEST_F(SimpleSharedMemoryTest, AnOverwrittenHeaderIsCorruption) {
    osdep::SimpleSharedMemory shm(AnsiString(kwtest::UniqueName("Header").c_str()), 100);
    const uint32_t bad = 7;
    // The header sits in the 4 bytes before the data, so this replaces the stored length of 100
    // with 7 behind the object's back.
    std::memcpy(shm.GetBuffer() - 4, &bad, sizeof bad);
    char buffer[4] = {};
    const std::function<void()> calls[] = {
        [&] { shm.Read(0, buffer, buffer + 4); },
        [&] { shm.Write(0, buffer, buffer + 4); },
    };
    for (const auto& call : calls) {
        kwtest::ExpectThrowAt<zex::SharedMemoryCorrupted>(
            call, kSource, kCorruptHeaderLine, "Corruptions were detected in shared memory.");
    }
    // Putting the right length back makes copies work again, so the header is compared on each
    // call and an earlier failure is not remembered.
    const uint32_t good = 100;
    std::memcpy(shm.GetBuffer() - 4, &good, sizeof good);
    EXPECT_NO_THROW(shm.Read(0, buffer, buffer + 4));
}

TEST_F(SimpleSharedMemoryTest, TheLastUserRemovesTheFileAndTheNextOpenStartsAfresh) {
    const std::string name = kwtest::UniqueName("Last");
    const std::string path = FileOf(kwtest::SharedTestRoot(), name);
    auto peer = Peer();
    ASSERT_EQ(peer->Ask("shm 0 " + name + " 100"), "OK");
    {
        osdep::SimpleSharedMemory mine(AnsiString(name.c_str()), 100);
        const char text[] = "data";
        mine.Write(10, text, text + 4);
    }
    // The block opened here has been destroyed, yet the file keeps its full size because the peer
    // still has it open.
    EXPECT_EQ(SizeOf(path), 105) << "the peer still uses the block";
    EXPECT_EQ(peer->Ask("read 0 10 4"), "DATA 64617461");
    // The peer was the last user, so dropping its block has to remove the file.
    EXPECT_EQ(peer->Ask("dropshm 0"), "OK");
    EXPECT_EQ(SizeOf(path), -1);
    osdep::SimpleSharedMemory again(AnsiString(name.c_str()), 100);
    EXPECT_EQ(SizeOf(path), 105);
    char got[4];
    again.Read(10, got, got + 4);
    // Zeros at offset 10, where "data" was written before, prove that the old contents did not
    // come back.
    EXPECT_EQ(std::string(got, 4), std::string(4, '\0'));
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(SimpleSharedMemoryTest, TwoBlocksOfOneNameInOneProcessShareTheFile) {
    const std::string name = kwtest::UniqueName("Twice");
    const std::string path = FileOf(kwtest::SharedTestRoot(), name);
    // Pointers are used so that the test decides when each block is destroyed, whatever the order
    // of declaration.
    auto first = std::make_unique<osdep::SimpleSharedMemory>(AnsiString(name.c_str()), 100);
    auto second = std::make_unique<osdep::SimpleSharedMemory>(AnsiString(name.c_str()), 100);
    // The refused third open must also leave the file in place for the two blocks that are using
    // it.
    EXPECT_THROW(osdep::SimpleSharedMemory(AnsiString(name.c_str()), 50), zex::InvalidArgument2);
    const char text[] = "both";
    first->Write(20, text, text + 4);
    char got[4];
    second->Read(20, got, got + 4);
    EXPECT_EQ(std::string(got, 4), "both");
    // Destroying one block must not make this process forget that another one still uses the file.
    first.reset();
    EXPECT_EQ(SizeOf(path), 105) << "removed while a block of the name was open";
    second->Read(20, got, got + 4);
    EXPECT_EQ(std::string(got, 4), "both");
    second.reset();
    EXPECT_EQ(SizeOf(path), -1);
}

TEST_F(SimpleSharedMemoryTest, AKilledUserDoesNotKeepTheFile) {
    const std::string name = kwtest::UniqueName("Killed");
    const std::string path = FileOf(kwtest::SharedTestRoot(), name);
    auto peer = Peer();
    ASSERT_EQ(peer->Ask("shm 0 " + name + " 100"), "OK");
    {
        osdep::SimpleSharedMemory mine(AnsiString(name.c_str()), 100);
        // A killed process runs no destructors, so the peer never signs off. The local block must
        // still find itself the last user when it is destroyed at the end of this scope.
        peer->Kill();
    }
    EXPECT_EQ(SizeOf(path), -1);
}

struct DamagedCase {
    const char* name;
    const char* what;
    // The contents include null bytes, so they are kept as a string with an explicit length.
    std::string bytes;
    int32_t line;
};

// Names the case in test listings.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class SimpleSharedMemoryDamagedTest : public SimpleSharedMemoryTest,
                                      public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(SimpleSharedMemoryDamagedTest, IsReportedInsteadOfMapped) {
    const DamagedCase& c = GetParam();
    const std::string name = kwtest::UniqueName("Damaged");
    // The file exists before the library sees the name, so the constructor takes it for an
    // existing block and has to validate it.
    WriteRaw(FileOf(kwtest::SharedTestRoot(), name), c.bytes);
    SCOPED_TRACE(c.what);
    kwtest::ExpectThrowAt<zex::SharedMemoryCorrupted>(
        [&] { osdep::SimpleSharedMemory shm(AnsiString(name.c_str()), 100); }, kSource, c.line);
}

// The rows move the break further into the file: 2 of the 4 header bytes, then a full header with
// 50 of 100 data bytes, then 99 of 100. The last has 103 bytes where header and data alone need
// 104.
INSTANTIATE_TEST_SUITE_P(
    Files, SimpleSharedMemoryDamagedTest,
    ::testing::Values(
        DamagedCase{"ShortHeader", "a short header", std::string("\x64\0", 2), kReadHeaderLine},
        DamagedCase{"TruncatedBlock", "a truncated block",
                    std::string("\x64\0\0\0", 4) + std::string(50, 'x'), kShortFileLine},
        DamagedCase{"LastDataByteMissing", "a block without its last data byte",
                    std::string("\x64\0\0\0", 4) + std::string(99, 'x'), kShortFileLine}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST_F(SimpleSharedMemoryTest, AnEmptyFileLeftByADeadCreatorIsMadeAfresh) {
    const std::string name = kwtest::UniqueName("Empty");
    const std::string path = FileOf(kwtest::SharedTestRoot(), name);
    // Zero bytes differ from a short header: the file counts as not yet made and is set up anew
    // instead of being reported as corrupt.
    WriteRaw(path, "");
    osdep::SimpleSharedMemory shm(AnsiString(name.c_str()), 100);
    EXPECT_EQ(SizeOf(path), 105);
    uint32_t header;
    // memcpy reads the length without assuming that the header's address suits a uint32_t access.
    std::memcpy(&header, shm.GetBuffer() - 4, sizeof header);
    EXPECT_EQ(header, 100u);
}

TEST_F(SimpleSharedMemoryTest, AGivenGuardSerialisesReadAndWrite) {
    const std::string name = kwtest::UniqueName("Guarded");
    const std::string guardName = kwtest::UniqueName("Guard");
    // Declared before the block that uses its address, so it is destroyed after it. The peer opens
    // a mutex of the same name, which makes it the same lock across processes.
    osdep::Mutex guard(kw::zul::String(AnsiString(guardName.c_str())));
    osdep::SimpleSharedMemory shm(AnsiString(name.c_str()), 16, &guard);
    auto peer = Peer();
    ASSERT_EQ(peer->Ask("mutex 0 " + guardName), "OK");
    ASSERT_EQ(peer->Ask("lock 0"), "LOCKED");
    std::atomic<bool> written{false};
    // Write is expected to block, so it runs in its own thread while this one goes on talking to
    // the peer.
    std::thread writer([&] {
        const char text[] = "abcd";
        shm.Write(0, text, text + 4);
        written = true;
    });
    // Correct code passes however slow the machine is, because the writer cannot finish before the
    // unlock. The pause only gives a write that ignores the guard time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written) << "Write went ahead while another process held the guard";
    ASSERT_EQ(peer->Ask("unlock 0"), "UNLOCKED 0");
    // This returns only once the write has gone through, which proves that releasing the guard in
    // the peer lets it proceed.
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(SimpleSharedMemoryTest, TheDefaultGuardDoesNotLockCopies) {
    // While a peer holds "SimpleSharedMemoryDummyMutex", copies through a
    // block with the default guard, given or not, still go ahead.
    osdep::SimpleSharedMemory unguarded(AnsiString(kwtest::UniqueName("Unguarded").c_str()), 16);
    // Passing a null guard must behave like leaving the argument out. Both blocks are built before
    // the peer takes the mutex, since opening a block needs it.
    osdep::SimpleSharedMemory nullGuard(AnsiString(kwtest::UniqueName("NullGuard").c_str()), 16,
                                        nullptr);
    auto peer = kwtest::StartPeer("/tmp");  // the guard always lives in the default directory
    ASSERT_EQ(peer->Ask("mutex 0 SimpleSharedMemoryDummyMutex"), "OK");
    ASSERT_EQ(peer->Ask("lock 0"), "LOCKED");
    // A copy that took the default guard would wait here without end, because the peer gives it up
    // only after the loop.
    for (osdep::SimpleSharedMemory* shm : {&unguarded, &nullGuard}) {
        const char text[] = "abcd";
        shm->Write(0, text, text + 4);
        char got[4];
        shm->Read(0, got, got + 4);
        EXPECT_EQ(std::string(got, 4), "abcd");
    }
    ASSERT_EQ(peer->Ask("unlock 0"), "UNLOCKED 0");
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(SimpleSharedMemoryTest, AGuardThatCannotBeBuiltAtLoadFailsAtFirstUse) {
    // A peer in a mount namespace of its own, whose /tmp has a plain file
    // where the guard's directory belongs: the library must load, and the
    // first shared memory must fail with an exception. The peer program is
    // opened before the new /tmp hides it (the build may live under /tmp) and
    // started through its descriptor.
    const std::string peerPath = kwtest::FixturePath("CrossProcessPeer");
    const std::string directory = kwtest::SharedDirectoryOf("/tmp");
    // The shell receives the peer's path as $0 and opens it as descriptor 3 before mounting. The
    // colon with a redirection then creates an empty file at the directory's place, and the final
    // exec runs whatever command is appended.
    const std::string setUp =
        "exec 3<\"$0\" && mount -t tmpfs none /tmp && : > " + directory + " && exec ";
    {
        // The same preparation is tried first with echo in place of the peer. If that fails, the
        // machine does not allow such a namespace and the test is skipped, so a later failure can
        // be put down to the library.
        kwtest::PeerProcess probe("/usr/bin/unshare",
                                  {"-m", "sh", "-c", setUp + "echo READY", peerPath});
        if (probe.ReadLine(10000) != "READY") {
            probe.Wait();
            GTEST_SKIP() << "no private mount namespace here: " << probe.Stderr();
        }
    }
    kwtest::PeerProcess peer("/usr/bin/unshare",
                             {"-m", "sh", "-c", setUp + "/proc/self/fd/3", peerPath});
    const auto ready = peer.ReadLine(10000);
    // The comma expression waits for the peer to end before its error output is read, so that the
    // message is complete.
    ASSERT_TRUE(ready) << "the library did not load: " << (peer.Wait(), peer.Stderr());
    EXPECT_EQ(ready->rfind("READY", 0), 0u) << *ready;
    const std::string answer = peer.Ask("shm 0 X 10");
    EXPECT_EQ(answer.rfind("EXC kw::zul::osdep::PosixError kw/zul/osdep/CreateSharedUnixDir:", 0),
              0u)
        << answer;
    // Once the directory can be made, the guard is built at the next use.
    EXPECT_EQ(peer.Ask("unlink " + directory), "OK");
    // The same process repeats the same command and succeeds, so the first failure must not be
    // stored as the guard's final state.
    EXPECT_EQ(peer.Ask("shm 0 X 10"), "OK");
    EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
