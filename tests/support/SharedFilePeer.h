// The peer process of the tests of temporary shared files and of the shared
// directory and file functions (tests/fixtures/TemporarySharedUnixFile_peer
// lists its commands).
#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "PeerProcess.h"
#include "TestSupport.h"

namespace kwtest {

// The uid and gid the peer switches to for the cases of another user.
inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// Starts the peer and waits for it to be ready; throws std::runtime_error
// when it does not start.
inline std::unique_ptr<PeerProcess> StartSharedFilePeer() {
    auto peer = std::make_unique<PeerProcess>(FixturePath("TemporarySharedUnixFile_peer"));
    if (peer->ReadLine().value_or("") != "READY") {
        throw std::runtime_error("the shared-file peer did not start");
    }
    return peer;
}

}  // namespace kwtest
