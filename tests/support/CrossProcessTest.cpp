// Helpers for the tests of the cross-process objects.
#include "CrossProcessTest.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "TestSupport.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace kwtest {

const std::string& SharedTestRoot() {
    static TempDir root;
    static const bool relocated = [] {
        kw::zul::osdep::RelocateSharedDirectoriesForTesting(root.path().c_str());
        return true;
    }();
    (void)relocated;
    return root.path();
}

std::unique_ptr<PeerProcess> StartPeer(const std::string& root) {
    auto peer = std::make_unique<PeerProcess>(FixturePath("CrossProcessPeer"));
    const auto ready = peer->ReadLine(10000);
    if (!ready || ready->rfind("READY", 0) != 0) throw std::runtime_error("peer did not start");
    if (peer->Ask("root " + root) != "OK") throw std::runtime_error("peer did not take its root");
    return peer;
}

std::string UniqueName(const char* base) {
    static std::atomic<int> serial{0};
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace kwtest
