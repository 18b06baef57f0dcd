// Helpers for the tests of the cross-process objects: a private directory
// for this test process's shared files, and peer processes that use it.
#pragma once

#include <memory>
#include <string>

#include "PeerProcess.h"

namespace kwtest {

// A fresh directory to which this process's cross-process objects (named
// mutexes, semaphore key files, shared memory) are moved on first call, so
// parallel test runs never meet in /tmp. It is removed at exit, after the
// objects' own exit handlers have run.
const std::string& SharedTestRoot();

// Starts the cross-process peer program with its objects under root and
// waits for it to be ready; throws std::runtime_error when it does not start.
std::unique_ptr<PeerProcess> StartPeer(const std::string& root);

// A name of cross-process objects that no other test, test process or run
// uses: base, this process's id and a serial number.
std::string UniqueName(const char* base);

// The pid that a peer announced.
inline std::string PidText(const PeerProcess& peer) { return std::to_string(peer.pid()); }

// Bytes of a file as a peer's "DATA <hex>" answer gives them.
std::string FromHex(const std::string& hex);

}  // namespace kwtest
