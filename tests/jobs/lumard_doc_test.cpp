#include "jobs/lumard_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/port_finder.h"
#include "platform/fakes/memory_file_system.h"
#include "platform/fakes/virtual_clock.h"
#include "sim/memory_stick_host.h"
#include "support/recording_ui.h"

namespace lx70 {
namespace {

using testing::RecordingDialogs;

// Member order matters: doc is built from stick and clock, and stick from clock, so those two must
// be declared before it. Destruction runs the other way, so doc goes first. files and dialogs are
// handed over per call instead.
struct DocFixture {
  VirtualClock clock;
  MemoryStickHost stick;
  MemoryFileSystem files;
  RecordingDialogs dialogs;
  CLumardDoc doc;
  explicit DocFixture(FaultScript faults = {}, DocumentSettings settings = {})
      : stick(clock, StickConfig{}, std::move(faults)), doc(stick, clock, settings) {}
};

TEST(LumardDoc, ConstructionAndNewDocumentDefaults) {
  DocFixture f;
  EXPECT_EQ(f.doc.Line(0).record.DiagPort(), 1);
  EXPECT_EQ(f.doc.Line(1).record.DiagPort(), 0);
  EXPECT_EQ(f.doc.Line(5).record.Number(RecordNumber::BaudRate), 115200);
  EXPECT_EQ(f.doc.nvPolicy.load(), 2);
  f.doc.NewDocument("C:\\Tools\\lx70-updater.exe");
  // The doubled backslash stays in the path.
  EXPECT_EQ(f.doc.Line(2).record.Path(RecordPath::NvFile), "C:\\Tools\\\\Channel3.nvm");
  EXPECT_EQ(f.doc.Line(2).record.Path(RecordPath::Armprg), "C:\\Tools\\armprg.bin");
  EXPECT_EQ(f.doc.Line(0).State(), LineState::NoStick);
  EXPECT_EQ(f.doc.Line(1).State(), LineState::NoPort);
  EXPECT_EQ(f.doc.Line(1).FirmwareVersion(), "NULL");

  DocFixture german({}, DocumentSettings{0x0407, "000000"});
  EXPECT_TRUE(german.doc.German());
  EXPECT_EQ(german.doc.Line(0).FirmwareVersion(), "Kein Telefon");
  // 0x0C07 shares its low ten bits, the primary language 0x07, with 0x0407, yet does not count as
  // German: the sublanguage matters too.
  DocFixture austrian({}, DocumentSettings{0x0C07, "000000"});
  EXPECT_FALSE(austrian.doc.German());
}

// Three queries are tried in turn, diag.versions, diag.build and diag.esn, and the first that
// answers supplies the firmware text. In the fourth case @2+ lets the first diag.esn request
// through as the communication check and fails the later one, so the line ends as NoStick. In the
// last case the check itself fails, and a working diag.versions does not help.
TEST(LumardDoc, IdentifyStickFallsBackAndFails) {
  struct Case {
    const char* faults;
    int result;
    const char* firmware;
  };
  const Case cases[] = {
      {"", 1, "BD_VLMK481A3V0.9.0B01"},
      {"diag.versions error 0x13", 1, "BD_VLMK481A3V0.9.0B01 Nov 20 2009 10:31:07"},
      {"diag.versions error 0x13\ndiag.build error 0x13", 1, "80c4a1f2"},
      // Answers the communication check, none of the three queries.
      {"diag.versions error 0x13\ndiag.build error 0x13\ndiag.esn @2+ error 0x13", 0, "NULL"},
      {"diag.esn error 0x13\ndiag.lxdmg drop", 0, "NULL"},
  };
  for (const Case& c : cases) {
    FaultScript script;
    std::string error;
    ASSERT_TRUE(FaultScript::Parse(c.faults, &script, &error)) << error;
    DocFixture f(script);
    std::int32_t diag = 0, data = 0;
    ASSERT_EQ(FindStickPorts(f.stick, &diag, &data), 1);
    ASSERT_EQ(f.doc.OpenDiagPort(0, diag, kBaudRate), 1);
    EXPECT_EQ(f.doc.IdentifyStick(0), c.result) << c.faults;
    EXPECT_EQ(f.doc.Line(0).FirmwareVersion(), c.firmware) << c.faults;
    EXPECT_EQ(f.doc.Line(0).State(), c.result ? LineState::Identified : LineState::NoStick) << c.faults;
  }
}

// The folder is looked up, not made. The list holds one text after both calls, so the successful
// one showed nothing.
TEST(LumardDoc, CheckNvFolderShowsItsBoxAndCreatesNothing) {
  DocFixture f;
  f.files.AddFolder("C:\\nv");
  EXPECT_EQ(f.doc.CheckNvFolder(f.files, f.dialogs, "C:\\nv\\"), 1);
  EXPECT_EQ(f.doc.CheckNvFolder(f.files, f.dialogs, "C:\\missing"), 0);
  EXPECT_EQ(f.dialogs.Texts(), std::vector<std::string>{"Cannot create directory:C:\\missing"});
  EXPECT_FALSE(f.files.FolderExists("C:\\missing"));
}

// ---------------------------------------------------------------- document files

std::vector<std::uint8_t> SavedDocument(CLumardDoc& doc, MemoryFileSystem& files, RecordingDialogs& dialogs) {
  EXPECT_TRUE(doc.SaveDocumentFile(files, dialogs, "C:\\doc.lx70"));
  return *files.Contents("C:\\doc.lx70");
}

TEST(LumardDocFile, SaveAndOpenRoundTripEightRawRecords) {
  DocFixture f;
  f.doc.Line(3).record.SetPath(RecordPath::NvFolder, "C:\\nv3");
  f.doc.Line(3).record.SetNumber(RecordNumber::DataPort, 12);
  const std::vector<std::uint8_t> bytes = SavedDocument(f.doc, f.files, f.dialogs);
  ASSERT_EQ(bytes.size(), 8u * 5684u);
  // Records are 5684 bytes each, so index 3 starts at 17052: its data port sits at 21952 and its
  // NvFolder path at 20652.
  EXPECT_EQ(bytes[3 * 5684 + 4900], 12);  // DataPort, little-endian
  EXPECT_EQ(bytes[3 * 5684 + 3600], 'C');

  // A second fixture, so the values can come from the file alone and not from the lines just
  // edited.
  DocFixture other;
  other.files.AddFile("C:\\doc.lx70", bytes);
  ASSERT_TRUE(other.doc.OpenDocumentFile(other.files, other.dialogs, "C:\\doc.lx70"));
  EXPECT_EQ(other.doc.Line(3).record.Path(RecordPath::NvFolder), "C:\\nv3");
  EXPECT_EQ(other.doc.Line(3).record.DataPort(), 12);
  EXPECT_TRUE(other.dialogs.Boxes().empty());
}

TEST(LumardDocFile, RefusesWrongSizesAndUnterminatedPathsAndKeepsItsLines) {
  DocFixture source;
  const std::vector<std::uint8_t> good = SavedDocument(source.doc, source.files, source.dialogs);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  std::vector<std::uint8_t> unterminated = good;
  // Line 5's NvFile field filled to its end without a zero.
  std::fill(unterminated.begin() + 4 * 5684 + 4636, unterminated.begin() + 4 * 5684 + 4636 + 260, 'x');
  std::vector<std::uint8_t> noPort = good;
  std::fill(noPort.begin() + 4896, noPort.begin() + 4900, 0);  // line 1's DiagPort
  std::vector<std::uint8_t> reservedFull = good;
  std::fill(reservedFull.begin() + 3344, reservedFull.begin() + 3344 + 256, 'r');  // not a path
  const Case refused[] = {
      {"empty", {}, "exactly 8 line records"},
      {"seven", std::vector<std::uint8_t>(good.begin(), good.begin() + 7 * 5684), "exactly 8 line records"},
      {"one byte more", [&] { auto b = good; b.push_back(0); return b; }(), "exactly 8 line records"},
      {"unterminated", unterminated, "a path of line 5 is not terminated"},
      {"line 1 without a port", noPort, "line 1 names no port"},
  };
  for (const Case& c : refused) {
    DocFixture f;
    f.doc.Line(0).record.SetPath(RecordPath::NvFolder, "C:\\kept");
    f.files.AddFile("C:\\bad.lx70", c.bytes);
    EXPECT_FALSE(f.doc.OpenDocumentFile(f.files, f.dialogs, "C:\\bad.lx70")) << c.name;
    const auto texts = f.dialogs.Texts();
    ASSERT_EQ(texts.size(), 1u) << c.name;
    EXPECT_NE(texts[0].find(c.says), std::string::npos) << texts[0];
    EXPECT_EQ(f.doc.Line(0).record.Path(RecordPath::NvFolder), "C:\\kept") << c.name;
    EXPECT_EQ(f.doc.DocumentPath(), "") << c.name;
  }
  DocFixture f;
  f.files.AddFile("C:\\ok.lx70", reservedFull);
  EXPECT_TRUE(f.doc.OpenDocumentFile(f.files, f.dialogs, "C:\\ok.lx70"));
}

// Whole texts are compared here, where the test above looks for a fragment.
TEST(LumardDocFile, RefusalBoxesAreWholeSentencesInTheSystemLanguage) {
  DocFixture source;
  const std::vector<std::uint8_t> good = SavedDocument(source.doc, source.files, source.dialogs);
  std::vector<std::uint8_t> unterminated = good;
  std::fill(unterminated.begin() + 4636, unterminated.begin() + 4636 + 260, 'x');  // line 1's NvFile
  struct Case {
    std::uint16_t language;
    std::vector<std::uint8_t> bytes;
    const char* box;
  };
  const Case cases[] = {
      {0x0409, {1, 2, 3},
       "The file C:\\bad.lx70 is not a valid document: it must hold exactly 8 line records (45472 bytes). "
       "It was not loaded."},
      {0x0407, {1, 2, 3},
       "Die Datei C:\\bad.lx70 ist kein gueltiges Dokument: sie muss genau 8 Leitungen (45472 Bytes) "
       "enthalten. Sie wurde nicht geladen."},
      {0x0409, unterminated,
       "The file C:\\bad.lx70 is not a valid document: a path of line 1 is not terminated within its "
       "field. It was not loaded."},
      {0x0407, unterminated,
       "Die Datei C:\\bad.lx70 ist kein gueltiges Dokument: ein Pfad der Leitung 1 ist nicht "
       "abgeschlossen. Sie wurde nicht geladen."},
  };
  for (const Case& c : cases) {
    DocFixture f({}, DocumentSettings{c.language, "000000"});
    f.files.AddFile("C:\\bad.lx70", c.bytes);
    EXPECT_FALSE(f.doc.OpenDocumentFile(f.files, f.dialogs, "C:\\bad.lx70"));
    EXPECT_EQ(f.dialogs.Texts(), std::vector<std::string>{c.box});
  }
}

// A file that cannot be opened is reported through the file error box, which records the path with
// the error.
TEST(LumardDocFile, MissingFileShowsTheFileErrorBox) {
  DocFixture f;
  EXPECT_FALSE(f.doc.OpenDocumentFile(f.files, f.dialogs, "C:\\none.lx70"));
  ASSERT_EQ(f.dialogs.FileErrors().size(), 1u);
  EXPECT_EQ(f.dialogs.FileErrors()[0].second, "C:\\none.lx70");
}

}  // namespace
}  // namespace lx70
