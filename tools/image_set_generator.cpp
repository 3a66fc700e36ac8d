/*
 * Makes a complete set of firmware files from a fixed seed and fixed tables, and writes the
 * sources that embed such a set into a program. The rows of kEmbeddedFiles drive both halves:
 * GenerateImageSet produces the bytes for each row and WriteImageSet stores them, after which
 * WritePackingSources checks that the files are there and writes an assembler file, a C++ table
 * and a resource script naming them. The assembler file and the table are tied together by the
 * symbol names built from the resource id, so both must form them in the same way.
 */
#include "tools/image_set_generator.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/bytes.h"
#include "firmware/embedded_files.h"
#include "firmware/image_catalogue.h"
#include "firmware/image_check.h"

namespace lx70 {

namespace {

// splitmix64: small, fully defined, the same bytes on every host.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state just steps by a constant and wraps at 64 bits; the mixing below works on a copy
    // and never feeds back.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Takes bytes from the low end by shifting, so the host's byte order has no effect. A length of
  // 10 uses two words and drops six bytes of the second.
  void Fill(std::uint8_t* out, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
      std::uint64_t word = Next();
      for (int b = 0; b < 8 && i < length; ++b, ++i) {
        out[i] = static_cast<std::uint8_t>(word);
        word >>= 8;
      }
    }
  }

 private:
  std::uint64_t state_;
};

// The id must have a row in the table of embedded files, as the row found is read directly.
std::uint64_t DeliveredSize(int resourceId) { return FindEmbeddedFile(resourceId)->deliveredSize; }

std::vector<std::uint8_t> RandomBytes(int resourceId) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(DeliveredSize(resourceId)));
  // The id is mixed into the seed, so each file has its own sequence and its bytes do not depend
  // on which files were made before it.
  Random random(kImageSetSeed ^ (static_cast<std::uint64_t>(resourceId) * 0x100000001B3ull));
  random.Fill(bytes.data(), bytes.size());
  return bytes;
}

// A version-3 image header: no signature or certificate chain in this set,
// so the code is the whole image.
std::vector<std::uint8_t> ImageHeader(std::uint32_t imageId, std::uint32_t destination, std::uint32_t imageSize) {
  // Zero-filled to the full header size; the ten words below set the first 40 bytes. Signature and
  // certificate chain have size 0, and both addresses point just past the code: destination
  // 0x00100000 with size 0x1000 gives 0x00101000.
  std::vector<std::uint8_t> header(kImageHeaderSize, 0);
  const std::array<std::uint32_t, 10> words = {
      imageId,                  // image id
      3,                        // header version
      0,                        // image source offset
      destination,              // image destination address
      imageSize,                // image size
      imageSize,                // code size
      destination + imageSize,  // signature address
      0,                        // signature size
      destination + imageSize,  // certificate chain address
      0,                        // certificate chain size
  };
  for (std::size_t i = 0; i < words.size(); ++i) StoreLe32(header.data() + 4 * i, words[i]);
  return header;
}

// Lays the partitions end to end, counted in blocks, behind a header of four words.
std::vector<std::uint8_t> PartitionTable() {
  struct Entry {
    const char* name;
    std::uint32_t blocks;
    std::uint32_t attributes;
  };
  // Must list exactly kPartitionCount rows: more do not compile, and fewer would leave a null name
  // for the string_view below. The open-ended row has to stay last, because its block count makes
  // the running start wrap.
  constexpr std::array<Entry, kPartitionCount> kEntries = {{
      {"0:MIBIB", 10, 0x01},
      {"0:LXSBL", 4, 0x01},
      {"0:OEMSBL", 8, 0x01},
      {"0:AMSS", 120, 0x00},
      {"0:EFS2", 56, 0x02},
      {"0:NVBK", 8, 0x02},
      {"0:FOTA", 16, 0x00},
      {"0:LOGO", 4, 0x00},
      {"0:USER", 24, 0x02},
      {"0:SPARE", 0xFFFFFFFF, 0x00},  // the rest of the flash
  }};
  // Zeros supply the padding of the names and whatever lies behind the last entry.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(DeliveredSize(kPartitionResourceId)), 0);
  StoreLe32(table.data() + 0, kPartitionMagic1);
  StoreLe32(table.data() + 4, kPartitionMagic2);
  StoreLe32(table.data() + 8, kPartitionVersion);
  StoreLe32(table.data() + 12, kPartitionCount);
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    std::uint8_t* entry = table.data() + 16 + i * kPartitionEntrySize;
    const std::string_view name = kEntries[i].name;
    std::copy(name.begin(), name.end(), entry);  // zero-padded to 16 bytes
    // The sum of the blocks before this entry: 0, 10, 14, 22, 142 for the first five, and 250 for
    // the last.
    StoreLe32(entry + kPartitionNameSize + 0, start);
    StoreLe32(entry + kPartitionNameSize + 4, kEntries[i].blocks);
    StoreLe32(entry + kPartitionNameSize + 8, kEntries[i].attributes);
    start += kEntries[i].blocks;
  }
  return table;
}

std::vector<std::uint8_t> Amss() {
  std::vector<std::uint8_t> bytes = RandomBytes(kAmssResourceId);
  // Only the first 4-aligned marker counts: make sure the random data before
  // the intended place holds none.
  for (std::size_t offset = 0; offset < kGeneratedMarkerOffset; offset += 4) {
    if (std::equal(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), bytes.begin() + offset)) {
      // One changed bit is enough to end the match, and the file keeps its length.
      bytes[offset] ^= 0x01;
    }
  }
  // Overwrites random bytes in place and inserts nothing, so the delivered size still holds.
  std::copy(kDownloadCheckMarker.begin(), kDownloadCheckMarker.end(), bytes.begin() + kGeneratedMarkerOffset);
  return bytes;
}

std::vector<std::uint8_t> NvAppIni() {
  const std::size_t size = static_cast<std::size_t>(DeliveredSize(kNvAppResourceId));
  // Count has to agree with the item lines: 8 for Item0 to Item7.
  std::string text =
      "; NV items that the stick keeps across an update\r\n"
      "[General]\r\n"
      "Version=3\r\n"
      "Count=8\r\n"
      "\r\n"
      "[Items]\r\n"
      "Item0=10\r\n"
      "Item1=22\r\n"
      "Item2=259\r\n"
      "Item3=441\r\n"
      "Item4=550\r\n"
      "Item5=946\r\n"
      "Item6=1943\r\n"
      "Item7=2954\r\n"
      "\r\n"
      "[Override]\r\n"
      "Mode=Keep\r\n"
      "\r\n";
  // A closing comment line brings the text to the delivered length.
  const std::string_view comment = "; end of list ";
  text += comment;
  // The test is needed because the sizes are unsigned: with a text longer than size, the
  // difference would wrap to a huge count.
  if (text.size() < size) text.append(size - text.size(), '-');
  // Cuts a text that is already too long, so the result has the delivered length in either case.
  text.resize(size);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> TextBytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// "..." for an assembler or resource compiler: backslash and quote escaped.
std::string Quoted(const std::filesystem::path& path) {
  std::string out = "\"";
  // generic_string uses forward slashes, so on Windows C:\set\a.mbn comes out as "C:/set/a.mbn"
  // with nothing to escape.
  for (char c : path.generic_string()) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Also used for the binary images: binary mode passes the bytes and the script's own line ends
// through unchanged.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the test brings out an error in the last buffered bytes. A failed open shows in
  // the same test, as writing to such a stream does nothing.
  out.close();
  if (!out) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

std::string StopScriptText() {
  // The length must match the list: a line too few would leave an empty entry and add a line break
  // at the end.
  constexpr std::array<std::string_view, 20> kLines = {
      "if \"%1\"==\"W2K\" goto kill_2k",
      "if \"%1\"==\"NT4\" goto kill_2k",
      "if NOT \"%1\"==\"W2K\" goto kill_xp",
      "",
      ":kill_2k",
      "Kill /f mcserver.exe",
      "Kill /f dbus-daemon.exe",
      "Kill /f db_daemon.exe",
      "Kill /f gconfd-2.exe",
      "Kill /f phoneserver.exe",
      // The older-system branch must not run on into the taskkill lines;
      // plain exit also works on NT4, which has no "exit /b".
      "exit & rem W2K/NT4",
      "",
      ":kill_xp",
      "taskkill /F /IM mcserver.exe",
      "taskkill /F /IM dbus-daemon.exe",
      "taskkill /F /IM db_daemon.exe",
      "taskkill /F /IM gconfd-2.exe",
      "taskkill /F /IM phoneserver.exe",
      "",
      "exit",
  };
  std::string text;
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    // Line breaks go between the lines, so the text ends with "exit" and no break after it.
    if (i != 0) text += "\r\n";
    text += kLines[i];
  }
  return text;
}

// The result has one file per table row, in table order, which comes out the same on each run for
// the same resetUsb.
std::vector<GeneratedFile> GenerateImageSet(std::span<const std::uint8_t> resetUsb) {
  // The two large images are made before the loop because their headers are rows of their own and
  // need the image sizes, whichever row comes first.
  const std::vector<std::uint8_t> amss = Amss();
  const std::vector<std::uint8_t> oemsbl = RandomBytes(kOemsblResourceId);
  // nandprgcombined.mbn is its header followed by the image the header sizes.
  const std::uint32_t nandImageSize =
      static_cast<std::uint32_t>(DeliveredSize(kNandprgResourceId) - kImageHeaderSize);
  const std::vector<std::uint8_t> nandHeader = ImageHeader(5, 0x00A00000, nandImageSize);
  std::vector<std::uint8_t> nandCombined = RandomBytes(kNandprgResourceId);
  // Replaces the first random bytes, so the file keeps its delivered size. The same header is also
  // a file of its own, and the two must agree.
  std::copy(nandHeader.begin(), nandHeader.end(), nandCombined.begin());

  std::vector<GeneratedFile> files;
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    std::vector<std::uint8_t> bytes;
    switch (row.resourceId) {
      case kAmssResourceId: bytes = amss; break;
      case kPartitionResourceId: bytes = PartitionTable(); break;
      case kOemsblHeaderResourceId:
        bytes = ImageHeader(1, 0x00100000, static_cast<std::uint32_t>(oemsbl.size()));
        break;
      case kOemsblResourceId: bytes = oemsbl; break;
      case kAmssHeaderResourceId: bytes = ImageHeader(2, 0x00200000, static_cast<std::uint32_t>(amss.size())); break;
      case kNandprgHeaderResourceId: bytes = nandHeader; break;
      case kNandprgResourceId: bytes = nandCombined; break;
      case kNvAppResourceId: bytes = NvAppIni(); break;
      case kStopScriptResourceId: bytes = TextBytes(StopScriptText()); break;
      // The one file not produced here: the caller's bytes go in as given, and an empty span makes
      // an empty file.
      case kResetUsbResourceId: bytes.assign(resetUsb.begin(), resetUsb.end()); break;
      default: bytes = RandomBytes(row.resourceId); break;  // lxsbl parts, efs, armprg
    }
    files.push_back({std::string(row.fileName), row.resourceId, std::move(bytes)});
  }
  return files;
}

// Stops at the first file that cannot be written and leaves the earlier ones in the folder.
bool WriteImageSet(const std::filesystem::path& folder, const std::vector<GeneratedFile>& files,
                   std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  for (const GeneratedFile& file : files) {
    if (!WriteText(folder / file.name, std::string(file.bytes.begin(), file.bytes.end()), error)) return false;
  }
  return true;
}

// Builds the three texts in memory without looking at the disk; WritePackingSources does the
// checking. The rows are walked twice because the generated table needs all its declarations ahead
// of the function.
PackingSources MakePackingSources(const std::filesystem::path& setFolder, const std::filesystem::path& resetUsb) {
  PackingSources out;
  std::ostringstream assembly;
  std::ostringstream table;
  std::ostringstream rc;
  assembly << "/* The program's embedded files (generated by lx70_make_image_set). */\n"
           << "  .section .rodata.lx70_embedded,\"a\"\n";
  table << "// The program's embedded files (generated by lx70_make_image_set).\n"
        << "#include <cstdint>\n\n#include \"firmware/embedded_resource_table.h\"\n\nextern \"C\" {\n";
  rc << "// The program's embedded files (generated by lx70_make_image_set).\n";
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    // A path given for this one file takes the place of the copy in the set. WritePackingSources
    // makes the same choice when it checks the files, so the two must change together.
    const std::filesystem::path path =
        (row.resourceId == kResetUsbResourceId && !resetUsb.empty()) ? resetUsb : setFolder / row.fileName;
    const std::string symbol = "lx70_embedded_" + std::to_string(row.resourceId);
    // The end label stands before the alignment, so padding is not counted: a 13-byte file has its
    // size word at offset 16, holding 13. That word is 8 bytes to match the std::uint64_t declared
    // in the table.
    assembly << "\n  .balign 16\n  .globl " << symbol << "_data\n"
             << symbol << "_data:\n  .incbin " << Quoted(path) << "\n"
             << symbol << "_end:\n  .balign 8\n  .globl " << symbol << "_size\n"
             << symbol << "_size:\n  .quad " << symbol << "_end - " << symbol << "_data\n";
    table << "extern const std::uint8_t " << symbol << "_data[];\n"
          << "extern const std::uint64_t " << symbol << "_size;\n";
    // Type and number are the same as in the C++ table, so a lookup by these two works with either
    // form.
    rc << row.resourceId << " SOURCEMBN " << Quoted(path) << "\n";
  }
  // Tells the linker that this object needs no executable stack, which it might otherwise assume
  // for assembler input.
  assembly << "\n  .section .note.GNU-stack,\"\",@progbits\n";
  // The brace closes the extern "C" block, which keeps the declared names equal to the assembler's
  // labels.
  table << "}\n\nnamespace lx70 {\n\nstd::span<const EmbeddedResource> EmbeddedResourceTable() {\n"
        << "  static const EmbeddedResource table[] = {\n";
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    const std::string symbol = "lx70_embedded_" + std::to_string(row.resourceId);
    // The sizes are data in the assembled object, not constants of the compiler, so the generated
    // table is filled on the first call.
    table << "      {\"SOURCEMBN\", " << row.resourceId << ", " << symbol << "_data, static_cast<std::size_t>("
          << symbol << "_size)},\n";
  }
  table << "  };\n  return table;\n}\n\n}  // namespace lx70\n";
  out.assembly = assembly.str();
  out.table = table.str();
  out.rc = rc.str();
  return out;
}

bool WritePackingSources(const std::filesystem::path& setFolder, const std::filesystem::path& resetUsb,
                         const std::filesystem::path& prefix, std::string* error) {
  // Checks the whole list before writing anything, so a missing file is reported by its path and
  // the old sources stay as they were.
  for (const EmbeddedFile& row : kEmbeddedFiles) {
    const std::filesystem::path path =
        (row.resourceId == kResetUsbResourceId && !resetUsb.empty()) ? resetUsb : setFolder / row.fileName;
    if (!std::filesystem::is_regular_file(path)) {
      *error = "missing embedded file " + path.string();
      return false;
    }
  }
  const PackingSources sources = MakePackingSources(setFolder, resetUsb);
  std::error_code ec;
  // The result is not examined here: without the folder, the first WriteText fails and reports it.
  // A prefix with no folder part has an empty parent.
  std::filesystem::create_directories(prefix.parent_path(), ec);
  // The prefix is the start of a file name, not a folder: out/embedded gives out/embedded.S,
  // out/embedded_table.cpp and out/embedded.rc.
  const std::string base = prefix.string();
  return WriteText(base + ".S", sources.assembly, error) && WriteText(base + "_table.cpp", sources.table, error) &&
         WriteText(base + ".rc", sources.rc, error);
}

}  // namespace lx70
