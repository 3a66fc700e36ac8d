#include "nv/nv_journal.h"

#include <array>
#include <cstdio>
#include <memory>

#include "base/text.h"
#include "platform/file_system.h"

namespace lx70 {
namespace {

// The first line must equal this text exactly. Changing it turns journals already on disk into
// broken ones, which SaveNvForUpdate refuses.
constexpr std::string_view kMagic = "LX70 NV journal 1";
// Limits the memory taken for a foreign or damaged file. A journal written here needs 113 bytes
// with the longest stage name.
constexpr std::size_t kMaxJournalSize = 4096;

// Indexed by the numeric value of NvStage, so the order must follow the enum. The file holds the
// names, so renaming one makes older journals with that stage unreadable.
constexpr std::array<std::string_view, 6> kStageNames = {"done",       "backup",  "downloader",
                                                         "programmer", "restart", "restore"};

// Two digits per byte with a leading zero, so 10 becomes "0a"; ParseHex needs this fixed width.
std::string DigestHex(const Md5Digest& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += Format("%02x", b);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text must have exactly two digits per byte: "0a" gives 0 * 16 + 10 = 10. On false, out may
// be partly filled, so callers must discard it.
bool ParseHex(std::string_view text, std::uint8_t* out, std::size_t bytes) {
  if (text.size() != bytes * 2) return false;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// Compares the shape only: a month of 13 passes. That is enough here, because the time is shown in
// messages and not calculated with.
bool ParseTime(std::string_view text) {
  // "YYYY-MM-DD hh:mm:ss"
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view NvStageName(NvStage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

std::string NvJournalPath(std::string_view nvFilePath) { return std::string(nvFilePath) + ".journal"; }
std::string NvPreviousBackupPath(std::string_view nvFilePath) { return std::string(nvFilePath) + ".1"; }

// The padding gives the fixed width that ParseTime expects, so minute 5 becomes "05".
std::string FormatJournalTime(const LocalTime& t) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The parser finds values by line number, so a line added or moved here needs the same change
// there.
std::string SerializeNvJournal(const NvJournal& journal) {
  std::string out(kMagic);
  out += '\n';
  out += Format("esn %08x\n", journal.esn);
  out += "digest " + DigestHex(journal.digest) + "\n";
  out += "time " + journal.time + "\n";
  out += "stage " + std::string(NvStageName(journal.stage)) + "\n";
  return out;
}

bool ParseNvJournal(std::string_view text, NvJournal* journal, std::string* why) {
  auto fail = [why](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
  };
  std::array<std::string_view, 5> lines{};
  std::size_t count = 0;
  // The line break after the last line leaves the text empty and adds no line, but a further blank
  // line counts as a sixth and is refused.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the store, which would otherwise run past the array.
    if (count == lines.size()) return fail("it has more lines than a journal");
    lines[count++] = line;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (count != lines.size() || lines[0] != kMagic) return fail("it is not an NV journal");

  NvJournal parsed;
  auto value = [&](std::size_t index, std::string_view key, std::string_view* out) {
    const std::string_view line = lines[index];
    // Asks for the key, one space and at least one character of value. The length test comes
    // first, so the index of the space is always inside the line.
    if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
    *out = line.substr(key.size() + 1);
    return true;
  };
  std::string_view v;
  std::array<std::uint8_t, 4> esn{};
  if (!value(1, "esn", &v) || !ParseHex(v, esn.data(), esn.size())) return fail("its ESN line is damaged");
  // The first hex pair is the highest byte, as %08x prints it: "0012ab34" becomes 0x0012ab34 on
  // any machine.
  parsed.esn = (std::uint32_t{esn[0]} << 24) | (std::uint32_t{esn[1]} << 16) | (std::uint32_t{esn[2]} << 8) | esn[3];
  if (!value(2, "digest", &v) || !ParseHex(v, parsed.digest.data(), parsed.digest.size())) {
    return fail("its digest line is damaged");
  }
  if (!value(3, "time", &v) || !ParseTime(v)) return fail("its time line is damaged");
  parsed.time = std::string(v);
  if (!value(4, "stage", &v)) return fail("its stage line is damaged");
  bool known = false;
  for (std::size_t i = 0; i < kStageNames.size(); ++i) {
    if (kStageNames[i] == v) {
      parsed.stage = static_cast<NvStage>(i);
      known = true;
    }
  }
  if (!known) return fail("its stage is unknown");
  *journal = std::move(parsed);
  return true;
}

NvJournalState ReadNvJournal(FileSystem& files, std::string_view nvFilePath, NvJournal* journal, std::string* why) {
  const std::string path = NvJournalPath(nvFilePath);
  // Only an absent file counts as Missing. One that exists but cannot be opened or read is Broken,
  // so a possible unfinished update is not taken for none.
  if (!files.FindEntry(path)) return NvJournalState::Missing;
  std::unique_ptr<File> file = files.Open(path, FileAccess::Read, FileShare::DenyWrite);
  if (!file) {
    if (why != nullptr) *why = "it cannot be opened";
    return NvJournalState::Broken;
  }
  const std::uint64_t length = file->Length();
  if (length > kMaxJournalSize) {
    if (why != nullptr) *why = "it is too long for a journal";
    return NvJournalState::Broken;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  // Fewer bytes than the length promised count as a failure, so a partial text is not parsed.
  if (!file->Read(text.data(), text.size(), &got) || got != text.size()) {
    if (why != nullptr) *why = "it cannot be read";
    return NvJournalState::Broken;
  }
  return ParseNvJournal(text, journal, why) ? NvJournalState::Read : NvJournalState::Broken;
}

bool WriteNvJournal(FileSystem& files, std::string_view nvFilePath, const NvJournal& journal, FileErrorCause* cause) {
  const std::string text = SerializeNvJournal(journal);
  FileErrorCause why = FileErrorCause::None;
  const bool written = WriteFileDurably(files, NvJournalPath(nvFilePath), Bytes(text.begin(), text.end()), &why);
  if (cause != nullptr) *cause = why;
  return written;
}

// Either kind of slash separates: "nv/a.bin" gives "nv", while "a.bin" gives an empty result, for
// which WriteFileDurably skips the folder sync.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  // "C:\x" lives in the root "C:\".
  if (slash == 2 && path.size() > 1 && path[1] == ':') return std::string(path.substr(0, 3));
  return std::string(path.substr(0, slash));
}

bool WriteFileDurably(FileSystem& files, std::string_view path, const Bytes& bytes, FileErrorCause* cause,
                      std::string_view keepPrevious) {
  const std::string temp = std::string(path) + ".tmp";
  *cause = FileErrorCause::Generic;
  // A leftover of an interrupted write goes first; the temporary file is
  // then made new, so that nothing planted at its name (a link to a file
  // elsewhere) is written through.
  files.Delete(temp);
  std::unique_ptr<File> file = files.Open(temp, FileAccess::CreateNew, FileShare::Exclusive, cause);
  if (!file) {
    files.Delete(temp);
    return false;
  }
  *cause = FileErrorCause::Generic;
  bool written = file->Write(bytes.data(), bytes.size(), cause);
  // The data must be on the disk before the rename can make it the only copy.
  if (written) {
    *cause = FileErrorCause::Generic;
    written = file->Sync(cause);
  }
  if (written) {
    *cause = FileErrorCause::Generic;
    written = file->Close(cause);
  } else {
    file->Close();
  }
  file.reset();
  if (written && !keepPrevious.empty() && files.FindEntry(path) && !files.Rename(path, keepPrevious)) {
    *cause = FileErrorCause::Generic;
    written = false;
  }
  if (written && !files.Rename(temp, path)) {
    *cause = FileErrorCause::Generic;
    written = false;
  }
  if (!written) {
    files.Delete(temp);
    return false;
  }
  const std::string folder = FolderOf(path);
  if (!folder.empty()) files.SyncFolder(folder);
  *cause = FileErrorCause::None;
  return true;
}

}  // namespace lx70
