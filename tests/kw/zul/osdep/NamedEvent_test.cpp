// Tests of named events between real processes: waking waiters in other
// processes, the initial state, the shared table's layout and bookkeeping,
// dead openers, a lock taken over from a holder that died, limits, a damaged
// table, the table lock's release at death, and the clean-up by the last
// process.
// kw-test-labels: threaded
// Serialised with the other users of System V sets: ftok keeps only part of a
// key file's inode number, so key files of tests running at the same time,
// even in different directories, can name one set.
// kw-test-resource-lock: machine-wide-ipc
#include "kw/zul/osdep/NamedEvent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CrossProcessTest.h"
#include "Interrupter.h"
#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/Event.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
namespace zex = kw::zul::exception;
using kw::zul::String;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSource = "kw/zul/osdep/NamedEvent";
// Lines of the failures as this unit reports them.
constexpr int32_t kNoMembersLine = 320;
constexpr int32_t kCreateLine = 337;
constexpr int32_t kAttachLine = 348;
constexpr int32_t kTableLine = 560;
constexpr int32_t kNameLine = 600;
constexpr int32_t kFullLine = 612;
constexpr int32_t kProcessesLine = 630;
constexpr int32_t kSetLine = 733;
constexpr int32_t kResetLine = 740;
constexpr int32_t kTryWaitLine = 752;
constexpr int32_t kIsSignaledLine = 765;
constexpr int32_t kWaitLine = 777;

// The start of a peer's answer for a failure of this unit.
std::string Failure(const char* exceptionClass, int32_t line) {
    std::string text = "EXC ";
    text += exceptionClass;
    text += " ";
    text += kSource;
    text += ":";
    text += std::to_string(line);
    return text;
}

constexpr const char* kDestroyMessage =
    "_NamedEventCollection::destroy called with checked out named events.";

// The shared table as a peer reads it from its file.
struct TableView {
    static constexpr size_t kHeader = 4;  // the shared memory's length header
    std::string bytes;

    uint32_t U32(size_t offset) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    uint32_t Count() const { return U32(kHeader); }
    size_t Record(uint32_t i) const { return kHeader + 4 + 408 * i; }
    uint32_t Index(uint32_t i) const { return U32(Record(i)); }
    std::string Name(uint32_t i) const {
        std::string name;
        for (size_t at = Record(i) + 4; U32(at) != 0; at += 4)
            name.push_back(static_cast<char>(U32(at)));
        return name;
    }
    int32_t SlotCount(uint32_t i) const { return static_cast<int32_t>(U32(Record(i) + 404)); }
    int32_t SlotPid(uint32_t i, int s) const {
        return static_cast<int32_t>(U32(Record(i) + 324 + 8 * s));
    }
    int32_t SlotOpens(uint32_t i, int s) const {
        return static_cast<int32_t>(U32(Record(i) + 328 + 8 * s));
    }
};

class NamedEventTest : public ::testing::Test {
protected:
    // Whether a peer's answer to "event" says it opened the event; the
    // failure shows what it said instead.
    static ::testing::AssertionResult Opened(const std::string& answer) {
        if (answer.rfind("OK", 0) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the peer answered: " << answer;
    }

    void SetUp() override { kwtest::SharedTestRoot(); }

    static String Wide(const std::string& s) { return String(kw::zul::AnsiString(s.c_str())); }
    static std::string Uid() { return std::to_string(getuid()); }
    static std::string TableFile(const std::string& root) {
        return kwtest::SharedDirectoryOf(root) + "/_NamedEventCollection_SharedMemory_ssm.ssm";
    }
    static std::string KeyFile(const std::string& root, const char* set) {
        return kwtest::SharedDirectoryOf(root) + "/kw_zul_osdep_Semaphore_" + set + "_" + Uid();
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
    // The table read by a fresh peer, which holds nothing itself.
    static TableView ReadTable(const std::string& root) {
        auto observer = kwtest::StartPeer(root);
        const std::string answer = observer->Ask("dumpfile " + TableFile(root));
        EXPECT_EQ(answer.rfind("DATA ", 0), 0u) << answer;
        EXPECT_EQ(observer->Wait(), 0);
        return TableView{answer.size() > 5 ? kwtest::FromHex(answer.substr(5)) : ""};
    }
    static int FindRecord(const TableView& t, const std::string& name) {
        for (uint32_t i = 0; i < t.Count() && i < 20; ++i) {
            if (t.Name(i) == name) return static_cast<int>(i);
        }
        return -1;
    }
    static std::unique_ptr<kwtest::PeerProcess> Peer(const std::string& root) {
        return kwtest::StartPeer(root);
    }
    // Of two peers that wait, the one that answers "WOKE" first within
    // timeoutMs, and the other; both null when neither does.
    static std::pair<kwtest::PeerProcess*, kwtest::PeerProcess*> FirstToWake(kwtest::PeerProcess& a,
                                                                             kwtest::PeerProcess& b,
                                                                             int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (a.ReadLine(10) == "WOKE") return {&a, &b};
            if (b.ReadLine(10) == "WOKE") return {&b, &a};
        }
        return {nullptr, nullptr};
    }
};

TEST_F(NamedEventTest, AManualEventSetInOneProcessReleasesAWaiterInAnother) {
    kwtest::TempDir root;
    auto waiter = Peer(root.path());
    auto setter = Peer(root.path());
    ASSERT_TRUE(Opened(waiter->Ask("event 0 E 1 0")));
    waiter->Send("wait 0");
    // The second opener asks for a signalled event; the waiter has it open,
    // so its state stays clear.
    ASSERT_TRUE(Opened(setter->Ask("event 0 E 1 1")));
    EXPECT_EQ(setter->Ask("signaled 0"), "FALSE");
    EXPECT_EQ(waiter->ReadLine(200), std::nullopt);
    EXPECT_EQ(setter->Ask("set 0"), "OK");
    EXPECT_EQ(waiter->ReadLine(5000), "WOKE");
    // A manual event stays set.
    EXPECT_EQ(waiter->Ask("trywait 0"), "TRUE");
    EXPECT_EQ(setter->Ask("trywait 0"), "TRUE");
    EXPECT_EQ(waiter->Wait(), 0);
    EXPECT_EQ(setter->Wait(), 0);
}

TEST_F(NamedEventTest, AnAutomaticEventReleasesOneWaiterPerSet) {
    kwtest::TempDir root;
    auto a = Peer(root.path());
    auto b = Peer(root.path());
    auto setter = Peer(root.path());
    ASSERT_TRUE(Opened(a->Ask("event 0 E 0 0")));
    ASSERT_TRUE(Opened(b->Ask("event 0 E 0 0")));
    ASSERT_TRUE(Opened(setter->Ask("event 0 E 0 0")));
    a->Send("wait 0");
    b->Send("wait 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both are waiting
    EXPECT_EQ(setter->Ask("set 0"), "OK");
    // Exactly one wakes; the other keeps waiting.
    const auto [first, second] = FirstToWake(*a, *b, 5000);
    ASSERT_NE(first, nullptr) << "nobody woke";
    EXPECT_EQ(second->ReadLine(300), std::nullopt) << "one set woke both";
    EXPECT_EQ(setter->Ask("signaled 0"), "FALSE");
    EXPECT_EQ(setter->Ask("set 0"), "OK");
    EXPECT_EQ(second->ReadLine(5000), "WOKE");
    EXPECT_EQ(a->Wait(), 0);
    EXPECT_EQ(b->Wait(), 0);
    EXPECT_EQ(setter->Wait(), 0);
}

TEST_F(NamedEventTest, ALockOfALiveHolderExcludesAndOneOfADeadHolderIsTakenOver) {
    kwtest::TempDir root;
    auto holder = Peer(root.path());
    ASSERT_TRUE(Opened(holder->Ask("event 0 L 0 1")));
    ASSERT_EQ(holder->Ask("trywait 0"), "TRUE");
    auto a = Peer(root.path());
    auto b = Peer(root.path());
    ASSERT_TRUE(Opened(a->Ask("event 0 L 0 1")));
    ASSERT_TRUE(Opened(b->Ask("event 0 L 0 1")));
    a->Send("lockwait 0");
    b->Send("lockwait 0");
    // Many slices go by: a live holder is never taken over.
    EXPECT_EQ(a->ReadLine(1000), std::nullopt) << "took the lock of a live holder";
    EXPECT_EQ(b->ReadLine(10), std::nullopt) << "took the lock of a live holder";

    // One waiter takes the place of the holder that died; the other then
    // waits for that one.
    holder->Kill();
    const auto [first, second] = FirstToWake(*a, *b, 5000);
    ASSERT_NE(first, nullptr) << "nobody went on after the holder died";
    EXPECT_EQ(second->ReadLine(500), std::nullopt) << "both took the dead holder's place";
    EXPECT_EQ(first->Ask("set 0"), "OK");
    EXPECT_EQ(second->ReadLine(5000), "WOKE");

    // A process that opens the event after its holder died, while another
    // opener lives and keeps the event clear, goes on too.
    second->Kill();
    auto later = Peer(root.path());
    ASSERT_TRUE(Opened(later->Ask("event 0 L 0 1")));
    EXPECT_EQ(later->Ask("signaled 0"), "FALSE");
    EXPECT_EQ(later->Ask("lockwait 0", 5000), "WOKE");
    EXPECT_EQ(first->Ask("signaled 0"), "FALSE");
    EXPECT_EQ(later->Wait(), 0);
    EXPECT_EQ(first->Wait(), 0);
}

TEST_F(NamedEventTest, ALockHeldByAnotherThreadOfThisProcessExcludes) {
    const std::string name = kwtest::UniqueName("ThreadLock");
    osdep::NamedEvent held(Wide(name), false, true);
    ASSERT_TRUE(held.TryWait());
    osdep::NamedEvent waiter(Wide(name), false, true);
    auto waiting = std::async(std::launch::async, [&] { waiter.WaitAsLock(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(1000)), std::future_status::timeout)
        << "took the lock this process holds";
    held.Set();
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    waiting.get();
    EXPECT_FALSE(held.IsSignaled());
}

TEST_F(NamedEventTest, EventStatesInOneProcess) {
    osdep::NamedEvent manual(Wide(kwtest::UniqueName("Manual")), true, false);
    EXPECT_FALSE(manual.IsSignaled());
    EXPECT_FALSE(manual.TryWait());
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.IsSignaled());
    EXPECT_TRUE(manual.TryWait());
    EXPECT_TRUE(manual.Wait(0));
    manual.Wait();
    EXPECT_TRUE(manual.IsSignaled());
    manual.Reset();
    EXPECT_FALSE(manual.IsSignaled());

    osdep::NamedEvent automatic(Wide(kwtest::UniqueName("Auto")), false, true);
    EXPECT_TRUE(automatic.IsSignaled());
    EXPECT_TRUE(automatic.TryWait());
    EXPECT_FALSE(automatic.IsSignaled());
    EXPECT_FALSE(automatic.TryWait());
    automatic.Set();
    automatic.Wait();
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    automatic.Reset();
    EXPECT_FALSE(automatic.TryWait());
    EXPECT_NE(manual.GetIndex(), automatic.GetIndex());
}

TEST_F(NamedEventTest, ATimedWaitPollsUntilItsTimeIsUp) {
    osdep::NamedEvent e(Wide(kwtest::UniqueName("Timed")), true, false);
    const auto start = Clock::now();
    EXPECT_FALSE(e.Wait(120));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(120));
    // Generous: only a wait that ignores its limit takes this long.
    EXPECT_LT(elapsed, std::chrono::seconds(10));

    auto peer = Peer(kwtest::SharedTestRoot());
    std::string name = kwtest::UniqueName("TimedSet");
    osdep::NamedEvent f(Wide(name), false, false);
    ASSERT_TRUE(Opened(peer->Ask("event 0 " + name + " 0 0")));
    // Set between the tries at 50 and 100 ms: the wait sees it at the third.
    Clock::time_point waitStart;
    kw::zul::osdep::Event go(true, false);
    std::thread setter([&] {
        go.Wait();
        std::this_thread::sleep_until(waitStart + std::chrono::milliseconds(75));
        peer->Ask("set 0");
    });
    waitStart = Clock::now();
    go.Set();
    EXPECT_TRUE(f.Wait(1000));
    EXPECT_GE(Clock::now() - waitStart, std::chrono::milliseconds(100));
    setter.join();
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(NamedEventTest, TheTableRecordsNameIndexAndOpeners) {
    kwtest::TempDir root;
    auto peer = Peer(root.path());
    const std::string opened = peer->Ask("event 0 E1 1 0");
    ASSERT_EQ(opened.rfind("OK ", 0), 0u) << opened;
    const uint32_t index = static_cast<uint32_t>(std::stoul(opened.substr(3)));

    TableView t = ReadTable(root.path());
    ASSERT_EQ(t.bytes.size(), 8169u);
    EXPECT_EQ(t.U32(0), 8164u);
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_EQ(t.Index(0), index);
    EXPECT_EQ(t.Name(0), "E1");
    EXPECT_EQ(t.SlotCount(0), 1);
    EXPECT_EQ(t.SlotPid(0, 0), peer->pid());
    EXPECT_EQ(t.SlotOpens(0, 0), 1);

    // A second open in the same process counts in its slot.
    ASSERT_EQ(peer->Ask("event 1 e1 1 0"), opened);
    t = ReadTable(root.path());
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_EQ(t.SlotCount(0), 1);
    EXPECT_EQ(t.SlotOpens(0, 0), 2);
    ASSERT_EQ(peer->Ask("close 0"), "OK");
    t = ReadTable(root.path());
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_EQ(t.SlotOpens(0, 0), 1);

    // Records stay sorted; the last close frees the record and puts its
    // index at the front of the free ones.
    ASSERT_TRUE(Opened(peer->Ask("event 2 D0 1 0")));
    ASSERT_TRUE(Opened(peer->Ask("event 3 F2 1 0")));
    t = ReadTable(root.path());
    ASSERT_EQ(t.Count(), 3u);
    EXPECT_EQ(t.Name(0), "D0");
    EXPECT_EQ(t.Name(1), "E1");
    EXPECT_EQ(t.Name(2), "F2");
    ASSERT_EQ(peer->Ask("close 1"), "OK");
    t = ReadTable(root.path());
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Name(0), "D0");
    EXPECT_EQ(t.Name(1), "F2");
    EXPECT_EQ(t.Index(2), index);
    // Every index is still in the table exactly once.
    std::vector<bool> seen(20, false);
    for (uint32_t i = 0; i < 20; ++i) {
        ASSERT_LT(t.Index(i), 20u);
        EXPECT_FALSE(seen[t.Index(i)]);
        seen[t.Index(i)] = true;
    }
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(NamedEventTest, NamesMatchWithoutRegardToCase) {
    const std::string name = kwtest::UniqueName("Mixed");
    std::string upper = name, lower = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    osdep::NamedEvent a(Wide(name), true, false);
    osdep::NamedEvent b(Wide(upper), true, false);
    osdep::NamedEvent c(Wide(lower), true, false);
    EXPECT_EQ(a.GetIndex(), b.GetIndex());
    EXPECT_EQ(a.GetIndex(), c.GetIndex());
    b.Set();
    EXPECT_TRUE(c.IsSignaled());
}

TEST_F(NamedEventTest, ALaterOpenerKeepsTheStateOfALiveOne) {
    const std::string name = kwtest::UniqueName("Live");
    auto peer = Peer(kwtest::SharedTestRoot());
    ASSERT_TRUE(Opened(peer->Ask("event 0 " + name + " 1 1")));
    osdep::NamedEvent mine(Wide(name), true, false);
    EXPECT_TRUE(mine.IsSignaled());
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(NamedEventTest, ADeadOpenersSlotIsSweptAtTheNextOpen) {
    const std::string root = kwtest::SharedTestRoot();
    const std::string name = kwtest::UniqueName("Dead");
    auto peer = Peer(root);
    ASSERT_TRUE(Opened(peer->Ask("event 0 " + name + " 1 1")));
    peer->Kill();
    osdep::NamedEvent mine(Wide(name), true, false);
    EXPECT_FALSE(mine.IsSignaled()) << "the dead opener's state was kept";
    const TableView t = ReadTable(root);
    const int r = FindRecord(t, name);
    ASSERT_GE(r, 0);
    EXPECT_EQ(t.SlotCount(r), 1);
    EXPECT_EQ(t.SlotPid(r, 0), getpid());
    EXPECT_EQ(t.SlotOpens(r, 0), 1);
}

TEST_F(NamedEventTest, NamesLongerThanARecordHoldsAreRefused) {
    const std::string base = kwtest::UniqueName("L");
    const std::string fits = base + std::string(79 - base.size(), 'x');
    EXPECT_NO_THROW(osdep::NamedEvent(Wide(fits), true, false));
    kwtest::ExpectThrowAt<zex::InvalidArgument2>(
        [&] { osdep::NamedEvent e(Wide(fits + "y"), true, false); }, kSource, kNameLine,
        "Invalid argument(s): Named event names are limited to 79 characters.");
}

TEST_F(NamedEventTest, ATwentyFirstEventIsRefused) {
    kwtest::TempDir root;
    auto peer = Peer(root.path());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(
            Opened(peer->Ask("event " + std::to_string(i) + " N" + std::to_string(i) + " 1 0")));
    }
    const std::string answer = peer->Ask("event 20 N20 1 0");
    EXPECT_EQ(answer.rfind(Failure("kw::zul::exception::BoundExceeded2", kFullLine), 0), 0u)
        << answer;
    // The refusal left the table lock free and the table intact.
    EXPECT_EQ(peer->Ask("close 3"), "OK");
    EXPECT_TRUE(Opened(peer->Ask("event 20 N20 1 0")));
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(NamedEventTest, AnEleventhProcessIsRefused) {
    kwtest::TempDir root;
    std::vector<std::unique_ptr<kwtest::PeerProcess>> peers;
    for (int i = 0; i < 10; ++i) {
        peers.push_back(Peer(root.path()));
        ASSERT_TRUE(Opened(peers.back()->Ask("event 0 Shared 1 0"))) << i;
    }
    auto eleventh = Peer(root.path());
    EXPECT_EQ(eleventh->Ask("event 0 Shared 1 0"),
              Failure("kw::zul::exception::BoundExceeded2", kProcessesLine) +
                  " A request was made that would exceed the bounds: An event can be shared by "
                  "at most 10 processes.");
    // A process already registered may open it again.
    EXPECT_TRUE(Opened(peers[0]->Ask("event 1 Shared 1 0")));
    EXPECT_EQ(peers[9]->Ask("close 0"), "OK");
    EXPECT_TRUE(Opened(eleventh->Ask("event 0 Shared 1 0")));
    for (auto& p : peers) EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(eleventh->Wait(), 0);
}

std::string U32Bytes(uint32_t v, size_t times = 1) {
    std::string one(reinterpret_cast<const char*>(&v), sizeof v), all;
    for (size_t i = 0; i < times; ++i) all += one;
    return all;
}

// One way another process of the user may damage the table: bytes written at
// an offset of the file (the table's data starts at 4, record i at 8 + 408 i).
struct TableDamage {
    const char* name;
    const char* what;
    off_t offset;
    std::string bytes;  // empty: the first record's index, copied
};

// Names the case in test listings.
void PrintTo(const TableDamage& c, std::ostream* os) { *os << c.name; }

class NamedEventDamageTest : public NamedEventTest,
                             public ::testing::WithParamInterface<TableDamage> {};

TEST_P(NamedEventDamageTest, IsReportedNotFollowed) {
    const TableDamage& d = GetParam();
    kwtest::TempDir root;
    auto holder = Peer(root.path());
    ASSERT_TRUE(Opened(holder->Ask("event 0 Kept 1 0")));
    ASSERT_TRUE(Opened(holder->Ask("event 1 Next 1 0")));
    const int fd = open(TableFile(root.path()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bytes = d.bytes;
    if (bytes.empty()) {
        bytes.resize(4);
        ASSERT_EQ(pread(fd, bytes.data(), 4, 8), 4);
    }
    std::string saved(bytes.size(), '\0');
    ASSERT_EQ(pread(fd, saved.data(), saved.size(), d.offset), static_cast<ssize_t>(saved.size()));
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), d.offset), static_cast<ssize_t>(bytes.size()));

    auto other = Peer(root.path());
    for (const char* command : {"event 0 New 1 0", "event 0 Kept 1 0"}) {
        const std::string answer = other->Ask(command);
        EXPECT_EQ(answer.rfind(Failure("kw::zul::exception::SharedMemoryCorrupted", kTableLine), 0),
                  0u)
            << d.what << ": " << answer;
    }
    // Each failed open released the table lock: once mended, it opens.
    ASSERT_EQ(pwrite(fd, saved.data(), saved.size(), d.offset), static_cast<ssize_t>(saved.size()));
    close(fd);
    EXPECT_TRUE(Opened(other->Ask("event 0 New 1 0"))) << d.what;
    EXPECT_EQ(other->Wait(), 0);
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_FALSE(Exists(TableFile(root.path())));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, NamedEventDamageTest,
    ::testing::Values(
        TableDamage{"CountAbove20", "a count above 20", 4, U32Bytes(1000)},
        TableDamage{"IndexOutOfRange", "an index out of range", 8, U32Bytes(20)},
        TableDamage{"IndexTwice", "an index twice", 8 + 408, ""},
        TableDamage{"FreeIndexOutOfRange", "a free record's index out of range", 8 + 408 * 19,
                    U32Bytes(99)},
        TableDamage{"TooManySlots", "too many process slots", 8 + 404, U32Bytes(11)},
        TableDamage{"NegativeSlotCount", "a negative slot count", 8 + 404, U32Bytes(0xFFFFFFFFu)},
        TableDamage{"UnterminatedName", "an unterminated name", 8 + 4, U32Bytes('x', 80)}),
    [](const ::testing::TestParamInfo<TableDamage>& info) { return std::string(info.param.name); });

// A table that another process keeps rewriting while this user's processes
// open and close events: each open either works on a sound copy or reports
// the damage; none moves memory outside the table.
struct TableRace {
    const char* name;
    size_t offset;  // in the file
    uint32_t a, b;  // the values written in turn
};

// Names the case in test listings.
void PrintTo(const TableRace& c, std::ostream* os) { *os << c.name; }

class NamedEventRaceTest : public NamedEventTest,
                           public ::testing::WithParamInterface<TableRace> {};

TEST_P(NamedEventRaceTest, NeverMovesMemoryOutsideTheTable) {
    const TableRace& c = GetParam();
    kwtest::TempDir root;
    auto victim = Peer(root.path());
    ASSERT_TRUE(Opened(victim->Ask("event 0 Kept 1 0")));
    ASSERT_TRUE(Opened(victim->Ask("event 1 Next 1 0")));
    auto writer = Peer(root.path());
    ASSERT_EQ(writer->Ask("flip " + TableFile(root.path()) + " " + std::to_string(c.offset) + " " +
                          std::to_string(c.a) + " " + std::to_string(c.b)),
              "FLIPPING");
    int opened = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string answer = victim->Ask("event 2 Churn" + std::to_string(i % 3) + " 1 0");
        if (answer.rfind("OK", 0) == 0) {
            ++opened;
            const std::string closed = victim->Ask("close 2");
            ASSERT_EQ(closed, "OK") << closed;
        } else {
            // Damage, or a count that says the table is full.
            ASSERT_TRUE(
                answer.rfind(Failure("kw::zul::exception::SharedMemoryCorrupted", kTableLine), 0) ==
                    0 ||
                answer.rfind(Failure("kw::zul::exception::BoundExceeded2", kFullLine), 0) == 0)
                << answer;
            ++refused;
        }
    }
    ASSERT_EQ(writer->Ask("stopflip"), "STOPPED");
    EXPECT_EQ(writer->Wait(), 0);
    EXPECT_EQ(opened + refused, 300);
    // The victim lives on. With the count cleared, as if every event had
    // been closed, its exit removes the shared objects.
    EXPECT_EQ(victim->Ask("close 0"), "OK");
    const int fd = open(TableFile(root.path()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t none = 0;
    ASSERT_EQ(pwrite(fd, &none, sizeof none, 4), 4);
    close(fd);
    EXPECT_EQ(victim->Wait(), 0);
    EXPECT_FALSE(Exists(TableFile(root.path())));
}

INSTANTIATE_TEST_SUITE_P(Races, NamedEventRaceTest,
                         ::testing::Values(
                             // The count of records in use (just past the block's length header).
                             TableRace{"Count", 4, 2, 1000}, TableRace{"CountToTwenty", 4, 2, 20},
                             // The first record's slot count.
                             TableRace{"SlotCount", 8 + 404, 1, 0x7FFFFFFF},
                             TableRace{"NegativeSlotCount", 8 + 404, 1, 0xFFFFFFF0u},
                             // The first record's semaphore index.
                             TableRace{"Index", 8, 0, 0xFFFF}),
                         [](const ::testing::TestParamInfo<TableRace>& info) {
                             return std::string(info.param.name);
                         });

// Some other program's set (of another shape) where a key file's key points.
struct ForeignSet {
    const char* name;
    const char* what;
    const char* set;  // whose key it takes
    bool inUse;       // a peer uses our set of that name, which is then replaced
    int members;
    int mode;
    int line;  // of the refusal
};

// Names the case in test listings.
void PrintTo(const ForeignSet& c, std::ostream* os) { *os << c.what; }

class NamedEventForeignSetTest : public NamedEventTest,
                                 public ::testing::WithParamInterface<ForeignSet> {};

TEST_P(NamedEventForeignSetTest, IsNeitherAdoptedNorChanged) {
    const ForeignSet& c = GetParam();
    SCOPED_TRACE(c.what);
    kwtest::TempDir root;
    const std::string keyFile = KeyFile(root.path(), c.set);
    std::unique_ptr<kwtest::PeerProcess> user;
    if (c.inUse) {
        user = Peer(root.path());
        ASSERT_TRUE(Opened(user->Ask("event 0 E 1 0")));
        ASSERT_EQ(semctl(semget(ftok(keyFile.c_str(), 1), 0, 0), 0, IPC_RMID), 0);
    } else {
        kwtest::MakeSharedDirectory(root.path());
        const int fd = open(keyFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const int foreign = semget(ftok(keyFile.c_str(), 1), c.members, IPC_CREAT | IPC_EXCL | c.mode);
    ASSERT_NE(foreign, -1);
    semctl(foreign, 0, SETVAL, 7);
    auto peer = Peer(root.path());
    const std::string answer = peer->Ask("event 0 F 1 0");
    EXPECT_EQ(answer.rfind(Failure("kw::zul::osdep::PosixError", c.line) + " ", 0), 0u) << answer;
    EXPECT_EQ(semctl(foreign, 0, GETVAL), 7) << "the foreign set was changed";
    EXPECT_EQ(peer->Wait(), 0);
    semctl(foreign, 0, IPC_RMID);
    if (user) {
        EXPECT_EQ(user->Wait(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NamedEventForeignSetTest,
    ::testing::Values(
        // The first user finds it where it would create its table lock.
        ForeignSet{"Creating", "a leftover at the table lock's key", "_NamedEventCollection", false,
                   3, 0600, kCreateLine},
        // The right shape, but others may use it too.
        ForeignSet{"CreatingOpenToOthers", "a set open to others at the table lock's key",
                   "_NamedEventCollection", false, 1, 0666, kCreateLine},
        // A later user finds it where the set in use was.
        ForeignSet{"Joining", "a set in place of the event set", "_NamedEventCollectionSems", true,
                   3, 0600, kAttachLine},
        ForeignSet{"JoiningOpenToTheGroup", "a set open to the group in place of the event set",
                   "_NamedEventCollectionSems", true, 20, 0660, kAttachLine}),
    [](const ::testing::TestParamInfo<ForeignSet>& info) { return std::string(info.param.name); });

TEST_F(NamedEventTest, ASetMadeByAnotherUserIsRefusedEvenWhenHandedToThisOne) {
    std::string why;
    kwtest::TempDir root;
    kwtest::OtherUsersDefaultDirectory cleanUp;
    auto other = kwtest::StartPeerAsOtherUser(root.path(), why);
    if (!other) GTEST_SKIP() << why;
    auto user = Peer(root.path());
    ASSERT_TRUE(Opened(user->Ask("event 0 E 1 0")));
    // The other user takes the key of the event set in use and gives the new
    // set to this user, keeping its own rights as creator.
    const key_t key = ftok(KeyFile(root.path(), "_NamedEventCollectionSems").c_str(), 1);
    ASSERT_EQ(semctl(semget(key, 0, 0), 0, IPC_RMID), 0);
    const std::string made = other->Ask("semcreate " + std::to_string(key) + " 20");
    ASSERT_EQ(made.rfind("ID ", 0), 0u) << made;
    const int id = std::stoi(made.substr(3));
    ASSERT_EQ(other->Ask("semhand " + std::to_string(id) + " " + Uid()), "OK");
    semid_ds ds{};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    ASSERT_EQ(ds.sem_perm.uid, getuid());
    ASSERT_EQ(ds.sem_perm.cuid, static_cast<uid_t>(kwtest::kOtherUid));

    auto joiner = Peer(root.path());
    const std::string answer = joiner->Ask("event 0 F 1 0");
    EXPECT_EQ(answer.rfind(Failure("kw::zul::osdep::PosixError", kAttachLine) + " ", 0), 0u)
        << answer;
    EXPECT_EQ(semctl(id, 0, GETVAL), 0) << "the other user's set was changed";
    EXPECT_EQ(joiner->Wait(), 0);
    EXPECT_EQ(other->Ask("semremove " + std::to_string(id)), "OK");
    EXPECT_EQ(other->Wait(), 0);
    EXPECT_EQ(user->Wait(), 0);
}

TEST_F(NamedEventTest, OperationsOnARemovedSetFailWithTheirLines) {
    kwtest::TempDir root;
    auto peer = Peer(root.path());
    ASSERT_TRUE(Opened(peer->Ask("event 0 E 0 0")));
    const key_t key = ftok(KeyFile(root.path(), "_NamedEventCollectionSems").c_str(), 1);
    ASSERT_EQ(semctl(semget(key, 0, 0), 0, IPC_RMID), 0);
    const struct {
        const char* command;
        int line;
    } cases[] = {
        {"set 0", kSetLine},          {"reset 0", kResetLine},         {"trywait 0", kTryWaitLine},
        {"waitms 0 0", kTryWaitLine}, {"signaled 0", kIsSignaledLine}, {"wait 0", kWaitLine}};
    for (const auto& c : cases) {
        const std::string answer = peer->Ask(c.command);
        EXPECT_EQ(answer.rfind(Failure("kw::zul::osdep::PosixError", c.line) + " ", 0), 0u)
            << c.command << ": " << answer;
    }
    // Closing still takes the event out of the table, and the last process
    // cleans up what is left.
    EXPECT_EQ(peer->Ask("close 0"), "OK");
    EXPECT_EQ(peer->Wait(), 0);
    EXPECT_EQ(peer->Stderr(), "");
    EXPECT_FALSE(Exists(TableFile(root.path())));
}

TEST_F(NamedEventTest, ASemaphoreSetWithoutMembersIsRefused) {
    kwtest::ExpectThrowAt<osdep::PosixError>(
        [] { osdep::Semaphore s(kw::zul::AnsiString("Empty"), 0); }, kSource, kNoMembersLine);
}

TEST_F(NamedEventTest, AKilledHolderOfTheTableLockGivesItBack) {
    kwtest::TempDir root;
    auto user = Peer(root.path());
    ASSERT_TRUE(Opened(user->Ask("event 0 First 1 0")));
    auto locker = Peer(root.path());
    ASSERT_EQ(locker->Ask("tablelock"), "LOCKED");
    auto opener = Peer(root.path());
    opener->Send("event 0 Second 1 0");
    EXPECT_EQ(opener->ReadLine(300), std::nullopt) << "opened while the table was locked";
    locker->Kill();
    const std::string answer = opener->ReadLine(5000).value_or("<none>");
    EXPECT_TRUE(Opened(answer));
    EXPECT_EQ(opener->Wait(), 0);
    EXPECT_EQ(user->Wait(), 0);
}

TEST_F(NamedEventTest, TheLastProcessRemovesTheSharedObjects) {
    kwtest::TempDir root;
    auto keeper = Peer(root.path());
    ASSERT_TRUE(Opened(keeper->Ask("event 0 E 1 0")));
    const std::string tableKey = KeyFile(root.path(), "_NamedEventCollection");
    const std::string eventsKey = KeyFile(root.path(), "_NamedEventCollectionSems");
    const key_t keys[] = {ftok(tableKey.c_str(), 1), ftok(eventsKey.c_str(), 1)};
    const int members[] = {1, 20};
    int ids[2];
    for (int i = 0; i < 2; ++i) {
        const int id = ids[i] = semget(keys[i], 0, 0);
        ASSERT_NE(id, -1);
        semid_ds ds{};
        ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.sem_nsems, static_cast<unsigned long>(members[i]));
        EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    }

    // A process that leaves while another still has an event open says so
    // and leaves everything in place.
    auto leaver = Peer(root.path());
    ASSERT_TRUE(Opened(leaver->Ask("event 0 F 1 0")));
    ASSERT_EQ(leaver->Ask("close 0"), "OK");
    EXPECT_EQ(leaver->Wait(), 0);
    EXPECT_EQ(leaver->Stderr(), kDestroyMessage);
    EXPECT_TRUE(Exists(tableKey));
    EXPECT_TRUE(Exists(eventsKey));
    EXPECT_TRUE(Exists(TableFile(root.path())));

    // The last one removes the sets, the key files and the table.
    ASSERT_EQ(keeper->Ask("close 0"), "OK");
    EXPECT_EQ(keeper->Wait(), 0);
    EXPECT_EQ(keeper->Stderr(), "");
    EXPECT_FALSE(Exists(tableKey));
    EXPECT_FALSE(Exists(eventsKey));
    EXPECT_FALSE(Exists(TableFile(root.path())));
    // By identifier: a key may already name another test's new set, as
    // inode numbers (and with them ftok keys) are reused.
    for (int id : ids) {
        semid_ds ds{};
        EXPECT_EQ(semctl(id, 0, IPC_STAT, &ds), -1);
    }
}

TEST_F(NamedEventTest, AProcessLeavingWithEventsOpenCleansUpAfterClosingThem) {
    // The peer's events close after its exit handler first ran: the put-off
    // clean-up runs once the last one closes.
    kwtest::TempDir root;
    auto peer = Peer(root.path());
    ASSERT_TRUE(Opened(peer->Ask("event 0 Open 1 0")));
    const std::string tableKey = KeyFile(root.path(), "_NamedEventCollection");
    ASSERT_TRUE(Exists(tableKey));
    ASSERT_EQ(peer->Ask("exit"), "BYE");
    EXPECT_EQ(peer->Wait(), 0);
    EXPECT_EQ(peer->Stderr(), kDestroyMessage);
    EXPECT_FALSE(Exists(tableKey));
    EXPECT_FALSE(Exists(TableFile(root.path())));
}

TEST_F(NamedEventTest, WaitingGoesOnThroughSignals) {
    const std::string name = kwtest::UniqueName("Interrupted");
    osdep::NamedEvent e(Wide(name), false, false);
    auto peer = Peer(kwtest::SharedTestRoot());
    ASSERT_TRUE(Opened(peer->Ask("event 0 " + name + " 0 0")));
    kwtest::Interrupter interrupter(pthread_self(), [&] { peer->Ask("set 0"); });
    EXPECT_NO_THROW(e.Wait());
    interrupter.Stop();
    EXPECT_GT(kwtest::Interrupter::Handled(), 0);
    EXPECT_EQ(peer->Wait(), 0);
}

}  // namespace
