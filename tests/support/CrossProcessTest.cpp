// Helpers for the tests of the cross-process objects.
#include "CrossProcessTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace kwtest {

const std::string& SharedTestRoot() {
    static TempDir root;
    // A function-local static is initialized once, even when several threads make the first call
    // together, so the relocation runs a single time. It stands after root because it needs the
    // finished path.
    static const bool relocated = [] {
        kw::zul::osdep::RelocateSharedDirectoriesForTesting(root.path().c_str());
        return true;
    }();
    (void)relocated;
    return root.path();
}

std::string SharedDirectoryOf(const std::string& root) {
    return root + "/quorvel-" + std::to_string(getuid());
}

std::string MakeSharedDirectory(const std::string& root) {
    const std::string directory = SharedDirectoryOf(root);
    // EEXIST counts as success, so a second call for the same root returns the path again. Mode
    // 0700 applies just to a directory made here; an existing one keeps its own.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make " + directory);
    }
    return directory;
}

std::unique_ptr<PeerProcess> StartPeer(const std::string& root, const std::string& program) {
    auto peer = std::make_unique<PeerProcess>(FixturePath(program));
    const auto ready = peer->ReadLine(10000);
    // rfind with position 0 is a prefix test: "READY" and "READY 12" pass, "NOT READY" fails.
    if (!ready || ready->rfind("READY", 0) != 0) throw std::runtime_error("peer did not start");
    if (peer->Ask("root " + root) != "OK") throw std::runtime_error("peer did not take its root");
    return peer;
}

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string OtherUsersDefaultDirectoryPath() { return "/tmp/quorvel-" + std::to_string(kOtherUid); }

}  // namespace

std::unique_ptr<PeerProcess> StartPeerAsOtherUser(const std::string& root, std::string& why) {
    if (geteuid() != 0) {
        why = "needs root to run a peer as another user";
        return nullptr;
    }
    if (access(kSetpriv, X_OK) != 0) {
        why = std::string("needs ") + kSetpriv + " to run a peer as another user";
        return nullptr;
    }
    const std::string uid = std::to_string(kOtherUid), gid = std::to_string(kOtherGid);
    auto peer = std::make_unique<PeerProcess>(
        kSetpriv, std::vector<std::string>{"--reuid=" + uid, "--regid=" + gid, "--clear-groups",
                                           FixturePath("CrossProcessPeer")});
    const auto ready = peer->ReadLine(10000);
    if (!ready || ready->rfind("READY", 0) != 0) {
        // Wait comes before Stderr, whose text is complete only once the peer has been reaped.
        peer->Wait();
        why = "the peer did not start as user " + uid + ": " + peer->Stderr();
        return nullptr;
    }
    if (peer->Ask("root " + root) != "OK") throw std::runtime_error("peer did not take its root");
    return peer;
}

// The check runs at construction, so this object must exist before the other user's peer is
// started. Otherwise the directory that peer makes would count as already there and be left
// behind.
OtherUsersDefaultDirectory::OtherUsersDefaultDirectory()
    : existed_(access(OtherUsersDefaultDirectoryPath().c_str(), F_OK) == 0) {}

OtherUsersDefaultDirectory::~OtherUsersDefaultDirectory() {
    if (!existed_) RemoveTree(OtherUsersDefaultDirectoryPath());
}

std::string UniqueName(const char* base) {
    static std::atomic<int> serial{0};
    // In process 4242 the first call with "sem" gives "sem_4242_1" and the next "sem_4242_2",
    // whatever thread makes it.
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Takes two digits a step: "4a4b" gives the bytes 0x4a and 0x4b. An odd last digit is dropped,
    // and a pair such as "zz" makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace kwtest
