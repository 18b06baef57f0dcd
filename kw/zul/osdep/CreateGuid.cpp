// Time-based GUID creation on the system clock and the operating system's
// random source.
#include "kw/zul/osdep/CreateGuid.h"

#include <sys/random.h>

#include <cerrno>

#include "kw/zul/AbsTime.h"
#include "kw/zul/osdep/ElapsedTimer.h"
#include "kw/zul/osdep/GetCurrentAbsTime.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/Thread.h"

namespace kw::zul::osdep {

namespace {

// Added to the time stamp (100-ns units since 1601) before it is stored.
constexpr uint64_t kTimeStampBias = 5749056000000000ull;
// Fourteen bits, the room left in Data4's first two bytes beside the two marker bits that Create
// sets.
constexpr uint16_t kClockSequenceValues = 16384;

// The elapsed-time clock moved to 100-nanosecond units since 1601: the offset
// between the two is taken once, from the current time.
class GuidClock {
public:
    GuidClock() {
        AbsTime now = GetCurrentAbsTime();
        int32_t status = 0;
        AbsTime::ShiftEpoch(AbsTime::kFromAbsTime, AbsTime::kEpoch1601, now, status);
        AbsTime::ScaleUnits(AbsTime::kFromAbsTime, AbsTime::kUnit100Nanoseconds, now, status);
        AbsTime::Round(AbsTime::kRoundTruncate, AbsTime::Latest, AbsTime::Earliest, now, status);
        // The subtraction may wrap; Now's addition undoes that, both being modulo 2^64. The timer
        // reads the system clock afresh each time, so a later step of that clock shows in Now.
        offset_ = static_cast<uint64_t>(now.GetRoundedSeconds()) - timer_.GetTime(100);
    }

    uint64_t Now() const { return timer_.GetTime(100) + offset_; }

private:
    ElapsedTimer timer_;
    uint64_t offset_ = 0;
};

}  // namespace

void GetRandomBytes(uint8_t* bytes, size_t count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from where it stopped.
    while (count > 0) {
        const ssize_t got = getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PosixError();
        }
        bytes += got;
        count -= static_cast<size_t>(got);
    }
}

GuidGenerator::GuidGenerator(TimeSource time, RandomSource random)
    : time_(std::move(time)), random_(std::move(random)) {}

void GuidGenerator::Create(GUID& guid) {
    uint8_t node[6];
    random_(node, sizeof node);

    ScopedCriticalSection hold(lock_);
    if (!started_) {
        uint8_t seed[2];
        random_(seed, sizeof seed);
        clockSequence_ = static_cast<uint16_t>((seed[0] * 256 + seed[1]) % kClockSequenceValues);
        // One unit back, so the first value need not wait. started_ is set last: if the random
        // source throws, the next call seeds again.
        lastTime_ = time_() - 1;
        started_ = true;
    }
    uint64_t t = time_();
    // ElapsedTimer ticks in microseconds, so CreateGuid's clock moves in steps of 10 units; a
    // second call within one tick spins here, holding the lock.
    while (t == lastTime_) {
        Thread::Yield();
        t = time_();
    }
    // After a step back the clock may repeat earlier times; the next sequence number, 0 after
    // 16383, keeps the new values apart.
    if (static_cast<int64_t>(t) < static_cast<int64_t>(lastTime_)) {
        clockSequence_ = static_cast<uint16_t>((clockSequence_ + 1) % kClockSequenceValues);
    }
    lastTime_ = t;

    const uint64_t u = t + kTimeStampBias;
    // The low part goes first and the version, 1, takes the top four bits of Data3: u =
    // 0x01EF123456789ABC gives 0x56789ABC, 0x1234 and 0x11EF.
    guid.Data1 = static_cast<uint32_t>(u);
    guid.Data2 = static_cast<uint16_t>(u >> 32);
    guid.Data3 = static_cast<uint16_t>((u >> 48) | 0x1000);
    guid.Data4[0] = static_cast<uint8_t>((clockSequence_ >> 8) | 0x80);
    guid.Data4[1] = static_cast<uint8_t>(clockSequence_);
    node[0] |= 0x80;
    for (int i = 0; i < 6; ++i) {
        guid.Data4[2 + i] = node[i];
    }
}

void CreateGuid(GUID& guid) {
    static const GuidClock clock;
    static GuidGenerator generator([] { return clock.Now(); }, GetRandomBytes);
    generator.Create(guid);
}

}  // namespace kw::zul::osdep
