// The answer to the stick's challenge before the switch into the downloader.
//
// Pure function; any thread.
#pragma once

#include <cstdint>

namespace lx70 {

// The 16-byte answer to the stick's 8-byte challenge: the RFC 1321 MD5
// digest of the challenge (platform/md5.h). false (answer zeroed) only when
// the digest provider failed.
bool ChallengeAnswer(const std::uint8_t* challenge /*8*/, std::uint8_t* answer /*16*/);

}  // namespace lx70
