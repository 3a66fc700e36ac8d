/*
 * Drives AtChannel over a scripted serial peer: a command goes out as text with a carriage return,
 * the reply is collected until a result line or a quiet interval, and the first line between two
 * line ends becomes the value. The clock is virtual, so waits cost no real time and the tests can
 * state the millisecond at which a reply was taken. The diagnostic mode functions run on the same
 * channel. The port has to be open before a command is sent, which the fixture sees to.
 */
#include "protocol/at_channel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/fakes/virtual_clock.h"
#include "support/scripted_peer.h"

namespace lx70::testing {
namespace {

class AtChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(at.Port().Open(peer.PortNumber(), 115200, 8, 1), 1); }

  // The order matters: peer is built from the clock and at from both, and members are constructed
  // from top to bottom.
  VirtualClock clock;
  ScriptedPeer peer{clock, 5};
  AtChannel at{peer, clock};
};

TEST_F(AtChannelTest, TimeoutAndAttemptLimits) {
  EXPECT_EQ(at.Timeout(), 5000u);
  EXPECT_EQ(at.Attempts(), 3);
  // 8000 is accepted but cut to the limit of 5000, so a true result does not mean that the value
  // was taken as given.
  EXPECT_TRUE(at.SetTimeout(8000));
  EXPECT_EQ(at.Timeout(), 5000u);
  EXPECT_TRUE(at.SetTimeout(1000));
  EXPECT_EQ(at.Timeout(), 1000u);
  EXPECT_TRUE(at.SetAttempts(9));
  // 1 to 9 attempts are allowed; a refused number leaves the earlier setting, here 9.
  EXPECT_FALSE(at.SetAttempts(0));
  EXPECT_FALSE(at.SetAttempts(10));
  EXPECT_FALSE(at.SetAttempts(-1));
  EXPECT_EQ(at.Attempts(), 9);
  EXPECT_TRUE(at.SetAttempts(1));
  EXPECT_EQ(at.Attempts(), 1);
}

struct ReplyCase {
  const char* name;
  const char* reply;
  bool ok;
  const char* line;  // what the out text holds afterwards
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyShapes : public AtChannelTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyShapes, FirstLineBetweenTwoLineEnds) {
  const ReplyCase& c = GetParam();
  peer.Expect(Text("AT+GMR\r")).Answer(std::string_view(c.reply));
  std::string line = "untouched";
  EXPECT_EQ(at.GetVersion(&line), c.ok);
  EXPECT_EQ(line, c.line);
  EXPECT_EQ(at.Reply(), c.reply);
  EXPECT_TRUE(peer.Done());
}

// In Echo the first line end follows the echoed AT+GMR and its carriage return, so the echo stays
// out of the value. EmptyLine has two line ends in a row and yields an empty string, which still
// counts as success; a lone carriage return is no line end.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyShapes,
    ::testing::Values(ReplyCase{"Echo", "AT+GMR\r\r\nM6281A-V1.2\r\n\r\nOK\r\n", true, "M6281A-V1.2"},
                      ReplyCase{"NoEcho", "\r\nM6281A-V1.2\r\n\r\nOK\r\n", true, "M6281A-V1.2"},
                      ReplyCase{"OkOnly", "\r\nOK\r\n", true, "OK"},
                      ReplyCase{"Error", "\r\nERROR\r\n", false, "untouched"},
                      ReplyCase{"ErrorAnyCase", "\r\nError\r\n", false, "untouched"},
                      ReplyCase{"EmptyLine", "\r\n\r\nOK\r\n", true, ""},
                      ReplyCase{"MissingClosingLineEnd", "\r\nM6281A", false, "untouched"},
                      ReplyCase{"NoLineEndAtAll", "OK", false, "untouched"},
                      ReplyCase{"CarriageReturnsOnly", "\rOK\r\r", false, "untouched"}),
    [](const ::testing::TestParamInfo<ReplyCase>& p) { return std::string(p.param.name); });

TEST_F(AtChannelTest, SilentStickUsesEveryAttemptAndKeepsTheOldReply) {
  ASSERT_TRUE(at.SetTimeout(1000));
  ASSERT_TRUE(at.SetAttempts(2));
  // A first command fills Reply, so the check at the end can tell a kept reply from an emptied
  // one.
  peer.ExpectAny().Answer("\r\nOK\r\n");
  ASSERT_TRUE(at.SendCommand("AT+WRST"));
  peer.Expect(Text("AT+WCDRUN=F\r")).Times(2);
  EXPECT_FALSE(at.SendCommand("AT+WCDRUN=F"));
  EXPECT_EQ(at.Reply(), "\r\nOK\r\n");
  EXPECT_TRUE(peer.Done());
}

TEST_F(AtChannelTest, ReplyCountsOnlyWithinTheTimeOut) {
  ASSERT_TRUE(at.SetTimeout(1000));
  ASSERT_TRUE(at.SetAttempts(1));
  peer.ExpectAny().Answer("\r\nOK\r\n", 800);
  EXPECT_TRUE(at.SendCommand("AT+WCDRUN=9"));
  peer.ExpectAny().Answer("\r\nOK\r\n", 1500);
  EXPECT_FALSE(at.SendCommand("AT+WCDRUN=9"));
}

TEST_F(AtChannelTest, ReplyOver256BytesIsCut) {
  const std::string reply = "\r\n" + std::string(300, 'v') + "\r\n";
  peer.ExpectAny().Answer(std::string_view(reply));
  std::string line;
  EXPECT_FALSE(at.GetVersion(&line));  // the closing line end is past the cut
  EXPECT_EQ(at.Reply(), reply.substr(0, 256));
  // 2 + 300 + 2 bytes make 304; 256 are taken and 48 stay queued.
  EXPECT_EQ(peer.Cable().UpdaterQueued(), reply.size() - 256);
}

struct DiagModeCase {
  const char* name;
  const char* reply;
  int mode;
};

void PrintTo(const DiagModeCase& c, std::ostream* os) { *os << c.name; }

class DiagModeQuery : public AtChannelTest, public ::testing::WithParamInterface<DiagModeCase> {};

TEST_P(DiagModeQuery, DigitAfterTheEchoPrefix) {
  peer.Expect(Text("AT+WDIAG?\r")).Answer(std::string_view(GetParam().reply));
  EXPECT_EQ(at.QueryDiagMode(), GetParam().mode);
}

// The digit is the ninth character of the line, after the eight of "+WDIAG: ". 0 is returned for a
// reported 0 and also when no digit can be read.
INSTANTIATE_TEST_SUITE_P(
    Replies, DiagModeQuery,
    ::testing::Values(DiagModeCase{"Six", "\r\n+WDIAG: 6\r\n\r\nOK\r\n", 6},
                      DiagModeCase{"Zero", "AT+WDIAG?\r\r\n+WDIAG: 0\r\n\r\nOK\r\n", 0},
                      DiagModeCase{"Letter", "\r\n+WDIAG: x\r\n\r\nOK\r\n", 0},
                      DiagModeCase{"OnlyFirstDigit", "\r\n+WDIAG: 61\r\n", 6},
                      DiagModeCase{"LineTooShort", "\r\n+WDIAG:\r\n", 0},
                      DiagModeCase{"NoClosingLineEnd", "\r\n+WDIAG: 6", 0},
                      DiagModeCase{"Error", "\r\nERROR\r\n", 0}),
    [](const ::testing::TestParamInfo<DiagModeCase>& p) { return std::string(p.param.name); });

TEST_F(AtChannelTest, EnsureDiagnosticModeSetsOnlyWhenNeeded) {
  peer.Expect(Text("AT+WDIAG?\r")).Answer("\r\n+WDIAG: 6\r\n\r\nOK\r\n");
  EXPECT_TRUE(EnsureDiagnosticMode(at));
  // The one write is the query: mode 6 was already set.
  EXPECT_EQ(peer.WriteCount(), 1u);

  peer.Expect(Text("AT+WDIAG?\r")).Answer("\r\n+WDIAG: 0\r\n\r\nOK\r\n");
  peer.Expect(Text("AT+WDIAG=6\r")).Answer("\r\nError\r\n");
  EXPECT_FALSE(EnsureDiagnosticMode(at));

  peer.Expect(Text("AT+WDIAG=0\r")).Answer("\r\nOK\r\n");
  EXPECT_TRUE(LeaveDiagnosticMode(at));
  EXPECT_TRUE(peer.Done());
}

TEST_F(AtChannelTest, ClosedPortFailsWithoutSending) {
  at.Port().Close();
  std::string line;
  EXPECT_FALSE(at.GetVersion(&line));
  EXPECT_EQ(peer.WriteCount(), 0u);
}

// A reply ends with its final result line, or after 100 quiet ms.
TEST_F(AtChannelTest, ReplyEndsWithItsResultLine) {
  peer.Expect(Text("AT+WDIAG?\r")).Answer("\r\n+WDIAG: 6\r\n", 20).Answer("\r\nOK\r\n", 70);
  EXPECT_EQ(at.QueryDiagMode(), 6);
  EXPECT_EQ(at.Reply(), "\r\n+WDIAG: 6\r\n\r\nOK\r\n");
  // The OK comes 50 ms after the first part, less than the quiet interval, so both parts form one
  // reply, which ends at once at 70.
  EXPECT_EQ(clock.NowMs(), 70u);
}

TEST_F(AtChannelTest, ErrorResultLineEndsTheReplyToo) {
  peer.Expect(Text("AT+GMR\r")).Answer("\r\nERROR\r\n", 5);
  std::string version;
  EXPECT_FALSE(at.GetVersion(&version));
  EXPECT_EQ(clock.NowMs(), 5u);
  EXPECT_EQ(peer.WriteCount(), 1u);  // a reply, even a refusal, is not retried
}

TEST_F(AtChannelTest, ReplyWithoutResultLineIsTakenAfterAQuietInterval) {
  peer.Expect(Text("AT+GMR\r")).Answer("\r\nV1.0\r\n", 10).Answer("\r\nOK\r\n", 250);
  std::string version;
  EXPECT_TRUE(at.GetVersion(&version));
  EXPECT_EQ(version, "V1.0");
  EXPECT_EQ(at.Reply(), "\r\nV1.0\r\n");
  // The last byte at 10 plus 100 quiet ms; the OK due at 250 comes too late to count.
  EXPECT_EQ(clock.NowMs(), 110u);
}

}  // namespace
}  // namespace lx70::testing
