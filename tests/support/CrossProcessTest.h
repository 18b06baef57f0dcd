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

// The private directory of this user's cross-process files under root, as
// the library names it ("<root>/quorvel-<uid>"), without a trailing '/'.
std::string SharedDirectoryOf(const std::string& root);
// Makes that directory (0700) unless it exists, for a test that puts files in
// it before any object does; returns its path.
std::string MakeSharedDirectory(const std::string& root);

// Starts the cross-process peer program (or another peer of the fixtures
// that reads "root <dir>" the same way) with its objects under root and
// waits for it to be ready; throws std::runtime_error when it does not start.
std::unique_ptr<PeerProcess> StartPeer(const std::string& root,
                                       const std::string& program = "CrossProcessPeer");

// Starts the cross-process peer as another user (kOtherUid of
// SharedFilePeer.h, through setpriv, so that the user is already in place
// while the library loads) with its objects under root. Null, with the
// reason in why, when this process cannot start one (it is not root, or
// setpriv is missing).
std::unique_ptr<PeerProcess> StartPeerAsOtherUser(const std::string& root, std::string& why);

// The other user's peer makes that user's default private directory while
// the library loads; this removes it again when it goes, unless it was
// there before.
class OtherUsersDefaultDirectory {
public:
    OtherUsersDefaultDirectory();
    ~OtherUsersDefaultDirectory();
    OtherUsersDefaultDirectory(const OtherUsersDefaultDirectory&) = delete;
    OtherUsersDefaultDirectory& operator=(const OtherUsersDefaultDirectory&) = delete;

private:
    bool existed_;
};

// A name of cross-process objects that no other test, test process or run
// uses: base, this process's id and a serial number.
std::string UniqueName(const char* base);

// The pid that a peer announced.
inline std::string PidText(const PeerProcess& peer) { return std::to_string(peer.pid()); }

// Bytes of a file as a peer's "DATA <hex>" answer gives them.
std::string FromHex(const std::string& hex);

}  // namespace kwtest
