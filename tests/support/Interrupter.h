// Signals for tests of calls that must go on through interruptions: a scoped
// handler installed without SA_RESTART, so that a blocking call the signal
// lands in fails with EINTR, and a thread that keeps interrupting another.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kwtest {

// Installs handler for sig, without SA_RESTART, and restores the old one.
class ScopedSignalHandler {
public:
    ScopedSignalHandler(int sig, void (*handler)(int)) : sig_(sig) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig_, &sa, &old_);
    }
    ~ScopedSignalHandler() { sigaction(sig_, &old_, nullptr); }
    ScopedSignalHandler(const ScopedSignalHandler&) = delete;
    ScopedSignalHandler& operator=(const ScopedSignalHandler&) = delete;

private:
    int sig_;
    struct sigaction old_ {};
};

// Sends SIGUSR1 to target every few milliseconds from a thread of its own:
// ten times, then it calls release (which should end target's wait), then on
// until Stop. Meant for one object at a time.
class Interrupter {
public:
    explicit Interrupter(pthread_t target, std::function<void()> release = {})
        : handler_(SIGUSR1, [](int) { ++Handled(); }) {
        Handled() = 0;
        thread_ = std::thread([this, target, release = std::move(release)] {
            for (int i = 0; i < 10; ++i) Interrupt(target);
            if (release) release();
            while (!stop_) Interrupt(target);
        });
    }
    ~Interrupter() { Stop(); }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Signals handled since construction.
    static std::atomic<int>& Handled() {
        static std::atomic<int> count{0};
        return count;
    }

private:
    static void Interrupt(pthread_t target) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ScopedSignalHandler handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kwtest
