/*
 * Checks that ChallengeAnswer writes the MD5 digest of an eight-byte challenge, first on known
 * digests and then in a whole exchange. There the engine fetches the challenge, ChallengeAnswer
 * turns it into sixteen bytes and the engine sends them back. An error in unstuffing would change
 * the digest, and the request would no longer match the one the peer expects.
 */
#include "protocol/challenge_answer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/md5.h"

namespace lx70::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string LowerHex(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += Format("%02x", p[i]);
  return out;
}

TEST(ChallengeAnswer, IsTheMd5OfTheEightBytes) {
  // RFC 1321 test suite.
  const Bytes abc = Text("abc");
  Md5Digest digest{};
  // ComputeMd5 is checked by itself first, so a failure here points to the hash and not to the
  // challenge code.
  ASSERT_TRUE(ComputeMd5(abc.data(), abc.size(), &digest));
  EXPECT_EQ(LowerHex(digest.data(), digest.size()), "900150983cd24fb0d6963f7d28e17f72");

  const Bytes challenge = Text("abcdefgh");
  std::array<std::uint8_t, kChallengeAnswerSize> answer{};
  ASSERT_TRUE(ChallengeAnswer(challenge.data(), answer.data()));
  EXPECT_EQ(LowerHex(answer.data(), answer.size()), "e8dc4081b13434b45189a720b77b6818");
}

TEST_F(EngineTest, ChallengeWithFlagBytesIsAnsweredCorrectly) {
  // The stick's challenge holds 7E and 7D, which arrive stuffed.
  peer.Expect(DiagFrame("4B A3 06 00")).Answer(DiagFrame("4B A3 06 00 7E 7D 00 01 02 03 7E FF"));
  const Bytes digest = B("5d40f452ca0ea701b0f1c1b3decdd997");  // MD5 of those 8 bytes
  Bytes reply = B("4B A3 07 00");
  reply.insert(reply.end(), digest.begin(), digest.end());
  peer.Expect(Frame(reply, false)).Answer(DiagFrame("4B A3 07 00 00"));

  std::array<std::uint8_t, kChallengeSize> challenge{};
  ASSERT_EQ(engine.GetChallenge(challenge.data()), 1);
  std::array<std::uint8_t, kChallengeAnswerSize> answer{};
  ASSERT_TRUE(ChallengeAnswer(challenge.data(), answer.data()));
  EXPECT_EQ(engine.SendChallengeAnswer(answer.data()), 1);
  EXPECT_TRUE(peer.Done());
}

}  // namespace
}  // namespace lx70::testing
