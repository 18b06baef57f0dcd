// Call timing: the stack scope that measures one call into a provider or a
// member item and prints the result as XML fragments on standard output, and
// the per-unit gates that decide whether timing runs at all. Timing starts
// switched off: the gates start undecided, the first reading decides them
// off, and nothing in the system decides one on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Unknown.h"
#include "kw/zul/osdep/ElapsedTimer.h"
#include "runtime/sync/CkwCS.h"

// A process-wide switch of one source unit: -1 undecided, 0 off, 1 on. Read
// without a lock; only the step from undecided to off takes the gate's lock.
class vxTimingGate {
public:
    static constexpr int32_t kUndecided = -1;
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kOn = 1;

    vxTimingGate() = default;
    vxTimingGate(const vxTimingGate&) = delete;
    vxTimingGate& operator=(const vxTimingGate&) = delete;

    // Decides an undecided gate off; true only when the gate is on.
    bool IsOn();

    // For tests: the state without deciding it, and forcing a state.
    int32_t State() const noexcept { return state_.load(std::memory_order_relaxed); }
    void ForceForTesting(int32_t state) noexcept { state_.store(state, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> state_{kUndecided};
    Tessel::CkwCS lock_;  // guards the step from undecided to off
};

namespace vx_timing_detail {
// Built at load, destroyed at exit.
extern vxTimingGate gAggregateGate;
extern vxTimingGate gCoreGate;
extern vxTimingGate gModuleManagerGate;
}  // namespace vx_timing_detail

// The gates of the three units that carry timing, inline so that a scope
// built inactive costs no call for its gate.
inline vxTimingGate& vxAggregateTimingGate() {  // the aggregate item's forwarders
    return vx_timing_detail::gAggregateGate;
}
inline vxTimingGate& vxCoreTimingGate() {  // the core's bind code
    return vx_timing_detail::gCoreGate;
}
inline vxTimingGate& vxModuleManagerTimingGate() {  // the provider module manager
    return vx_timing_detail::gModuleManagerGate;
}

// Times one call. An inactive scope only stores its fields: it reads no gate,
// asks nothing of the owner and prints nothing, and as its address goes
// nowhere, a compiler that sees it built inactive keeps none of it. An active
// scope whose gate is on names the serving component (the module path that
// the owner's IvxProfilingHelper gives for item), prints the opening
// <Timing function="..." component="..." description="..."> line and starts
// its timer; Stop prints <Time>microseconds</Time> and </Timing>.
class CvxTimingScope {
public:
    // function and description must outlive the scope; owner is the core.
    // The last argument is a flag byte that the call sites pass and that
    // timing does not use.
    CvxTimingScope(vxTimingGate& gate, const char* function, IUnknown* item, IUnknown* owner,
                   const char* description, bool active, uint8_t /*unused*/)
        : gate_(&gate), function_(function), description_(description), active_(active) {
        if (active_) [[unlikely]] {
            measurement_ = Measurement::Begin(*gate_, function_, item, owner, description_, xml_);
            timer_ = measurement_ != nullptr ? &measurement_->clock : nullptr;
        }
    }
    ~CvxTimingScope() = default;
    CvxTimingScope(const CvxTimingScope&) = delete;
    CvxTimingScope& operator=(const CvxTimingScope&) = delete;

    // Ends the timed interval and, with print, prints the time.
    void Stop(bool print) {
        if (timer_ != nullptr) [[unlikely]] {
            timer_ = measurement_->Stop(print, xml_);
        }
    }

private:
    friend struct CvxTimingScopeTestAccess;
    using Clock = kw::zul::osdep::ElapsedTimer;

    // What an active scope whose gate is on measures with, made and used out
    // of line and reached only through its pointer, so that the scope's own
    // address is never handed on.
    struct Measurement {
        // Null when the gate is not on.
        static std::unique_ptr<Measurement> Begin(vxTimingGate& gate, const char* function,
                                                  IUnknown* item, IUnknown* owner,
                                                  const char* description, bool xml);
        // The clock still running afterwards: null once the interval is
        // ended, the clock when the gate is no longer on.
        Clock* Stop(bool print, bool xml);
        void NameComponent(IUnknown* item, IUnknown* owner);
        void PrintTime(bool xml) const;

        vxTimingGate* gate;
        const char* description;
        std::unique_ptr<char[]> component;  // the component's text once named; null for none
        Clock clock;
        double total = 0;    // measured microseconds
        uint32_t calls = 0;  // measured intervals
    };

    vxTimingGate* gate_;
    Clock* timer_ = nullptr;  // the running clock, else null
    const char* function_;
    const char* description_;
    bool active_;
    bool xml_ = true;  // the XML form, which every scope prints; tests choose the other
    std::unique_ptr<Measurement> measurement_;  // null unless active with its gate on
};
