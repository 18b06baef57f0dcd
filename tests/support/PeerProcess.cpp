// A peer program driven over pipes, started with posix_spawn.
#include "PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

// Runs a child program with pipes on its three standard descriptors and exchanges text lines with
// it under deadlines. Send writes to in_, ReadLine gathers bytes from out_ in buffer_ until a line
// is complete, and DrainStderr collects err_ into stderr_. Wait closes the input first and polls
// for the exit, falling back on Kill. A value of -1 in pid_ or a descriptor means it is already
// reaped or closed, so the cleanup calls may be repeated.
extern char** environ;

namespace kwtest {

namespace {

using Clock = std::chrono::steady_clock;

// Never goes below 0: a passed deadline makes poll return at once, whereas a negative time-out
// would make it wait forever.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Holds SIGPIPE back from this thread for one scope: a write to a peer that
// has gone would otherwise end the test program instead of failing with
// EPIPE. The signal such a write raised is discarded before the mask is
// restored.
class ScopedBrokenPipeGuard {
public:
    ScopedBrokenPipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~ScopedBrokenPipeGuard() {
        // The blocked signal is still pending and would be delivered as soon as the old mask
        // returned, so it is taken off first. The zero time-out means this does not wait if none
        // is pending.
        if (broken_) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    ScopedBrokenPipeGuard(const ScopedBrokenPipeGuard&) = delete;
    ScopedBrokenPipeGuard& operator=(const ScopedBrokenPipeGuard&) = delete;

    void NoteBrokenPipe() { broken_ = true; }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool broken_ = false;
};

void ClosePair(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec everywhere: peers started by other threads must not
    // inherit these ends, or a peer would never see end of input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ClosePair(in);
        ClosePair(out);
        ClosePair(err);
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the peer keeps 0, 1 and 2 while the
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStrings, which must stay unchanged until posix_spawn returns.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The peer's ends must be closed here: with out[1] or err[1] still open in this process, reads
    // would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
        pid_ = -1;
        CloseFds();
        throw std::runtime_error("posix_spawn of " + program + " failed: " + std::strerror(rc));
    }
}

PeerProcess::~PeerProcess() {
    Kill();
    CloseFds();
}

void PeerProcess::Send(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    ScopedBrokenPipeGuard guard;
    while (left > 0 && in_ >= 0) {
        ssize_t n = write(in_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) guard.NoteBrokenPipe();
        if (n <= 0) break;  // the peer is gone; its missing answer shows the failure
        // A write may take only part of the text, so the loop goes on from the first unsent byte.
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::optional<std::string> PeerProcess::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered text is served before the pipe is touched. If one read brings "a\nb\nc", this
        // call returns "a", the next returns "b", and "c" waits for its newline.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        int rc = poll(&p, 1, MillisecondsLeft(deadline));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(out_);
            out_ = -1;
            // The next pass returns nullopt through the out_ check; an unfinished last line stays
            // in buffer_ and is not returned.
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string PeerProcess::Ask(const std::string& line, int timeoutMs) {
    Send(line);
    return ReadLine(timeoutMs).value_or("<no answer>");
}

void PeerProcess::DrainStderr(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (err_ >= 0) {
        pollfd p{err_, POLLIN, 0};
        int rc = poll(&p, 1, MillisecondsLeft(deadline));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return;
        char chunk[4096];
        ssize_t n = read(err_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(err_);
            err_ = -1;
            return;
        }
        stderr_.append(chunk, static_cast<size_t>(n));
    }
}

int PeerProcess::Wait(int timeoutMs) {
    if (pid_ < 0) return -1;
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    // Taken before the drain, so time spent collecting standard error counts against the same
    // limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Drained before the exit is awaited, since a peer blocked on a full standard error pipe could
    // not exit.
    DrainStderr(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return status;
        }
        // No status can be had, for instance when the child was already reaped elsewhere, so the
        // pid is given up.
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        if (MillisecondsLeft(deadline) == 0) {
            Kill();
            return -1;
        }
        usleep(1000);
    }
}

void PeerProcess::Kill() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be reused by the system, so it must not be signalled again.
    pid_ = -1;
    // Text left in the pipe outlives the peer. The limit matters when a process it started still
    // holds the write end open.
    DrainStderr(1000);
}

void PeerProcess::CloseFds() {
    for (int* fd : {&in_, &out_, &err_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace kwtest
