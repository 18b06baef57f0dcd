// A peer program run by a test: started with posix_spawn (never a bare fork
// once the library is live), driven by lines on its standard input and read
// back line by line from its standard output, with time-outs instead of sleeps.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kwtest {

class PeerProcess {
public:
    // Starts program with the given arguments (argv[0] is the program). Its
    // standard input and output are pipes to this object; its standard error
    // is collected and returned by Stderr once it has exited. Throws
    // std::runtime_error when the program cannot be started.
    explicit PeerProcess(const std::string& program, const std::vector<std::string>& args = {});
    // Kills a peer that still runs and reaps it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Sends one line (a newline is added).
    void Send(const std::string& line);
    // The next line of output without its newline; nullopt when none came
    // within timeoutMs or the peer closed its output.
    std::optional<std::string> ReadLine(int timeoutMs = 10000);
    // Send, then ReadLine; "<no answer>" when nothing came back in time.
    std::string Ask(const std::string& line, int timeoutMs = 10000);

    // Closes the peer's input and waits up to timeoutMs for it to exit,
    // collecting its standard error; returns the wait status, or -1 when it
    // did not exit in time (it is then killed).
    int Wait(int timeoutMs = 10000);
    // SIGKILL and reap; nothing when the peer has already been reaped.
    void Kill();
    // What the peer wrote to its standard error (complete after Wait/Kill).
    const std::string& Stderr() const { return stderr_; }

private:
    void DrainStderr(int timeoutMs);
    void CloseFds();

    pid_t pid_ = -1;
    int in_ = -1;         // our end of the peer's standard input
    int out_ = -1;        // our end of the peer's standard output
    int err_ = -1;        // our end of the peer's standard error
    std::string buffer_;  // output read but not yet returned as lines
    std::string stderr_;
};

}  // namespace kwtest
