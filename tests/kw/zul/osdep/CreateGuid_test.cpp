// Tests of time-based GUID creation: the bit layout, the wait for the clock,
// the clock sequence when the clock goes back, and uniqueness across threads.
#include "kw/zul/osdep/CreateGuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "TestSupport.h"
#include "kw/zul/AbsTime.h"
#include "kw/zul/Guid.h"
#include "kw/zul/osdep/GetCurrentAbsTime.h"

// kw-test-labels: threaded

namespace {

using kw::zul::osdep::CreateGuid;
using kw::zul::osdep::GuidGenerator;

constexpr uint64_t kBias = 5749056000000000ull;

bool Less(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; }

uint64_t TimeStamp(const GUID& g) {
    return (static_cast<uint64_t>(g.Data3 & 0x0FFF) << 48) |
           (static_cast<uint64_t>(g.Data2) << 32) | g.Data1;
}

uint16_t ClockSequence(const GUID& g) {
    return static_cast<uint16_t>(((g.Data4[0] & 0x3F) << 8) | g.Data4[1]);
}

std::string TextOf(const GUID& g) {
    kw::zul::String text;
    kw::zul::Guid(g).ToString(text);
    std::string narrow;
    for (uint32_t i = 0; i < text.length(); ++i) {
        narrow.push_back(static_cast<char>(text[i]));
    }
    return narrow;
}

// A clock that gives the readings listed, then repeats the last one plus one
// per reading; it counts the readings.
class ScriptedClock {
public:
    explicit ScriptedClock(std::deque<uint64_t> readings) : readings_(std::move(readings)) {}
    uint64_t operator()() {
        ++reads;
        if (readings_.size() > 1) {
            const uint64_t t = readings_.front();
            readings_.pop_front();
            return t;
        }
        return readings_.front()++;
    }
    int reads = 0;

private:
    std::deque<uint64_t> readings_;
};

// Random bytes 0x11, 0x12, ... in turn, or a fixed value.
struct CountingRandom {
    uint8_t next = 0x11;
    void operator()(uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = next++;
        }
    }
};

TEST(CreateGuid, BitLayoutOfCreatedValues) {
    std::set<GUID, decltype(&Less)> seen(&Less);
    for (int i = 0; i < 1000; ++i) {
        GUID g;
        CreateGuid(g);
        EXPECT_EQ(g.Data3 >> 12, 1) << i;         // version 1
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << i;  // variant bits 10
        EXPECT_EQ(g.Data4[2] & 0x80, 0x80) << i;  // the node's mark
        EXPECT_TRUE(seen.insert(g).second) << i;
    }
}

TEST(CreateGuid, TimeStampIsTheCurrentTimeSince1601) {
    kw::zul::AbsTime now = kw::zul::osdep::GetCurrentAbsTime();
    int32_t status = 0;
    kw::zul::AbsTime::ShiftEpoch(kw::zul::AbsTime::kFromAbsTime, kw::zul::AbsTime::kEpoch1601, now,
                                 status);
    kw::zul::AbsTime::ScaleUnits(kw::zul::AbsTime::kFromAbsTime,
                                 kw::zul::AbsTime::kUnit100Nanoseconds, now, status);
    ASSERT_EQ(status, 0);
    GUID g;
    CreateGuid(g);
    const auto expected = static_cast<int64_t>(now.GetRoundedSeconds());
    const auto stamp = static_cast<int64_t>(TimeStamp(g) - kBias);
    EXPECT_LT(std::llabs(stamp - expected), 10000000) << stamp << " " << expected;
}

TEST(CreateGuid, FieldsComeFromTheTimeAndTheClockSequence) {
    ScriptedClock clock({1000, 0x0123456789ABCDEFull - kBias});
    CountingRandom random;
    GuidGenerator generator(std::ref(clock), std::ref(random));
    GUID g;
    generator.Create(g);
    // Node bytes are drawn first (0x11..0x16), then the clock sequence seed.
    EXPECT_EQ(g.Data1, 0x89ABCDEFu);
    EXPECT_EQ(g.Data2, 0x4567u);
    EXPECT_EQ(g.Data3, 0x1123u);  // version ORed into the top bits
    const uint16_t sequence = (0x17 * 256 + 0x18) % 16384;
    EXPECT_EQ(ClockSequence(g), sequence);
    EXPECT_EQ(g.Data4[0], (sequence >> 8) | 0x80);
    EXPECT_EQ(g.Data4[1], sequence & 0xFF);
    const uint8_t node[] = {0x11 | 0x80, 0x12, 0x13, 0x14, 0x15, 0x16};
    EXPECT_EQ(std::memcmp(g.Data4 + 2, node, 6), 0);
}

TEST(CreateGuid, VersionIsOredNotMasked) {
    ScriptedClock clock({1, (uint64_t{1} << 62) - kBias});
    CountingRandom random;
    GuidGenerator generator(std::ref(clock), std::ref(random));
    GUID g;
    generator.Create(g);
    EXPECT_EQ(g.Data3, 0x5000);
}

TEST(CreateGuid, WaitsUntilTheClockMoves) {
    // First call: the set-up reading 1000 makes 999 the last stamp; 1000 is
    // then used. The next call sees 1000 twice more and waits for 1010.
    ScriptedClock clock({1000, 1000, 1000, 1000, 1010});
    CountingRandom random;
    GuidGenerator generator(std::ref(clock), std::ref(random));
    GUID a, b;
    generator.Create(a);
    generator.Create(b);
    EXPECT_EQ(TimeStamp(a), 1000 + kBias);
    EXPECT_EQ(TimeStamp(b), 1010 + kBias);
    EXPECT_EQ(clock.reads, 5);
    EXPECT_EQ(ClockSequence(a), ClockSequence(b));
}

TEST(CreateGuid, ClockGoingBackAdvancesTheSequence) {
    ScriptedClock clock({5000, 5000, 4000, 4000, 4001, 3000});
    struct FixedRandom {
        void operator()(uint8_t* bytes, size_t count) { std::memset(bytes, 0xFF, count); }
    };
    GuidGenerator generator(std::ref(clock), FixedRandom());
    GUID first, back, forward, backAgain;
    generator.Create(first);
    generator.Create(back);
    generator.Create(forward);
    generator.Create(backAgain);
    EXPECT_EQ(ClockSequence(first), 16383);  // (255 * 256 + 255) mod 16384
    EXPECT_EQ(ClockSequence(back), 0);       // plus 1, modulo 16384
    EXPECT_EQ(TimeStamp(back), 4000 + kBias);
    EXPECT_EQ(ClockSequence(forward), 0);  // only going back changes it
    EXPECT_EQ(ClockSequence(backAgain), 1);
}

TEST(CreateGuid, BackwardsIsJudgedAsSignedNumbers) {
    // A reading with the top bit set is below the last one as a signed number.
    ScriptedClock clock({10, 10, 0x8000000000000000ull});
    CountingRandom random;
    GuidGenerator generator(std::ref(clock), std::ref(random));
    GUID a, b;
    generator.Create(a);
    generator.Create(b);
    EXPECT_EQ(ClockSequence(b), (ClockSequence(a) + 1) % 16384);
}

TEST(CreateGuid, RandomBytesVary) {
    uint8_t a[32], b[32];
    kw::zul::osdep::GetRandomBytes(a, sizeof a);
    kw::zul::osdep::GetRandomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

// Each process draws its own clock sequence and nodes from the operating
// system: GUIDs that two processes make in the same moment still differ.
TEST(CreateGuid, ProcessesDrawTheirOwnSequenceAndNodes) {
    constexpr int kEach = 3;
    kwtest::PeerProcess first(kwtest::FixturePath("CreateGuid_peer"), {std::to_string(kEach)});
    kwtest::PeerProcess second(kwtest::FixturePath("CreateGuid_peer"), {std::to_string(kEach)});
    std::vector<GUID> made;
    for (kwtest::PeerProcess* peer : {&first, &second}) {
        for (int i = 0; i < kEach; ++i) {
            const std::optional<std::string> line = peer->ReadLine();
            ASSERT_TRUE(line.has_value()) << "peer " << peer->pid() << " line " << i;
            made.push_back(kw::zul::Guid(kw::zul::String(line->c_str())));
        }
        EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
    }
    GUID own;
    CreateGuid(own);
    made.push_back(own);
    // Within a process the node changes with every value; across processes
    // the clock sequence and the node (Data4) must not repeat either.
    std::set<std::string> data4;
    for (const GUID& g : made) {
        EXPECT_TRUE(data4.emplace(reinterpret_cast<const char*>(g.Data4), 8).second) << TextOf(g);
    }
}

TEST(CreateGuid, DistinctAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::vector<GUID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                GUID g;
                CreateGuid(g);
                made[t].push_back(g);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::set<GUID, decltype(&Less)> seen(&Less);
    for (const auto& list : made) {
        for (const GUID& g : list) {
            EXPECT_TRUE(seen.insert(g).second);
        }
    }
    EXPECT_EQ(seen.size(), size_t{kThreads * kEach});
}

}  // namespace
