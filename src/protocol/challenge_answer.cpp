/*
 * Hashes the fixed-size challenge with MD5 and copies the digest to the caller whether or not the
 * hashing succeeded.
 */
#include "protocol/challenge_answer.h"

#include <algorithm>

#include "platform/md5.h"
#include "protocol/protocol_engine.h"

namespace lx70 {

bool ChallengeAnswer(const std::uint8_t* challenge, std::uint8_t* answer) {
  Md5Digest digest{};
  const bool ok = ComputeMd5(challenge, kChallengeSize, &digest);
  std::copy(digest.begin(), digest.end(), answer);
  return ok;
}

}  // namespace lx70
