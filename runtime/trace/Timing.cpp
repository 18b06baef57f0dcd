// Call timing: the gates and the timing scope.
#include "runtime/trace/Timing.h"

#include <cstdio>
#include <cstring>

#include "IvxProfilingHelper.h"
#include "kw/zul/StringBase.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr uint32_t kMicroseconds = 1000;  // GetTime(kMicroseconds) reads in microseconds

const char* Text(const char* s) { return s != nullptr ? s : ""; }

std::unique_ptr<char[]> CopyText(const char* s) {
    const size_t size = std::strlen(s) + 1;
    auto copy = std::make_unique<char[]>(size);
    std::memcpy(copy.get(), s, size);
    return copy;
}

// total / calls as an unsigned 32-bit number, saturated at both ends.
uint32_t Average(double total, uint32_t calls) {
    const double average = total / calls;
    if (!(average > 0)) {
        return 0;
    }
    return average >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(average);
}

}  // namespace

bool vxTimingGate::IsOn() {
    if (state_.load(std::memory_order_relaxed) == kUndecided) {
        Tessel::CkwLock lock(&lock_);
        state_.store(kOff, std::memory_order_relaxed);
    }
    return state_.load(std::memory_order_relaxed) == kOn;
}

namespace vx_timing_detail {
vxTimingGate gAggregateGate;
vxTimingGate gCoreGate;
vxTimingGate gModuleManagerGate;
}  // namespace vx_timing_detail

std::unique_ptr<CvxTimingScope::Measurement> CvxTimingScope::Measurement::Begin(
    vxTimingGate& gate, const char* function, IUnknown* item, IUnknown* owner,
    const char* description, bool xml) {
    if (!gate.IsOn()) {
        return nullptr;
    }
    auto measurement = std::make_unique<Measurement>();
    measurement->gate = &gate;
    measurement->description = description;
    measurement->NameComponent(item, owner);
    // Every print reads the gate just before it, here and in PrintTime: the
    // reading is what decides an undecided gate, and one is enough.
    if (xml && gate.IsOn()) {
        std::printf("<Timing function=\"%s\" component=\"%s\" description=\"%s\">\n",
                    Text(function), Text(measurement->component.get()), Text(description));
    }
    measurement->clock.start = static_cast<uint32_t>(measurement->clock.GetTime(kMicroseconds));
    return measurement;
}

void CvxTimingScope::Measurement::NameComponent(IUnknown* item, IUnknown* owner) {
    IvxProfilingHelper* helper = nullptr;
    if (owner != nullptr &&
        SUCCEEDED(
            owner->QueryInterface(IID_IvxProfilingHelper, reinterpret_cast<void**>(&helper))) &&
        helper != nullptr) {
        OLECHAR* path = nullptr;
        if (SUCCEEDED(helper->GetItemModulePath(item, &path)) && path != nullptr) {
            component = CopyText(kw::zul::AnsiString(kw::zul::String(path)).c_str());
        }
        kwFreeString(&path);
        helper->Release();
    }
}

CvxTimingScope::Clock* CvxTimingScope::Measurement::Stop(bool print, bool xml) {
    if (!gate->IsOn()) {
        return &clock;
    }
    // The timer keeps the low 32 bits of its readings, so the interval is
    // taken modulo 2^32 microseconds (about 71 minutes).
    const auto now = static_cast<uint32_t>(clock.GetTime(kMicroseconds));
    const uint32_t elapsed = now - clock.start;
    calls += 1;
    total += elapsed;
    if (print) {
        PrintTime(xml);
    }
    return nullptr;
}

void CvxTimingScope::Measurement::PrintTime(bool xml) const {
    if (xml) {
        if (gate->IsOn()) {
            std::printf("<Time>%.01f</Time>\n", total);
        }
        if (gate->IsOn()) {
            std::printf("</Timing>\n");
        }
    } else if (gate->IsOn()) {
        std::printf("%s: %d X %d = %.0lf us\n", Text(description), static_cast<int>(calls),
                    static_cast<int>(Average(total, calls)), total);
    }
}
