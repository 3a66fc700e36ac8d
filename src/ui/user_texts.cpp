#include "ui/user_texts.h"

#include <array>
#include <cctype>

#include "ui/control_ids.h"

namespace lx70 {
namespace {

struct Meaning {
  std::string_view chinese;
  std::string_view english;
  std::string_view german;
};

// Fixed phrases, longest first where one holds another.
constexpr std::array<Meaning, 14> kMeanings = {{
    // German whose umlauts were lost to a code page on the way.
    {"Bitte stecken Sie das Ger-t erneut ein und best-tigen Sie mit \"OK\" um das Update abzuschlie-en.",
     "Bitte stecken Sie das Ger\u00e4t erneut ein und best\u00e4tigen Sie mit \"OK\", um das Update "
     "abzuschlie\u00dfen.",
     "Bitte stecken Sie das Ger\u00e4t erneut ein und best\u00e4tigen Sie mit \"OK\", um das Update "
     "abzuschlie\u00dfen."},
    {"进入Secondbootloaderheader模式失败!", "failed to enter the Secondbootloaderheader mode!",
     "Wechsel in den Secondbootloaderheader-Modus fehlgeschlagen!"},
    {"进入DownloadOEMbootloader模式失败!", "failed to enter the DownloadOEMbootloader mode!",
     "Wechsel in den DownloadOEMbootloader-Modus fehlgeschlagen!"},
    {"打开文件失败！", "open file failed!", "Datei konnte nicht geöffnet werden!"},
    {"打开文件失败!", "open file failed!", "Datei konnte nicht geöffnet werden!"},
    {"文件长度不正确", "the length of the file is not correct", "Die Dateilänge ist nicht korrekt"},
    {"下载nandprghd失败!", "the download of nandprghd failed!", "Der Download von nandprghd ist fehlgeschlagen!"},
    {"ClosePacket出错", "ClosePacket error", "ClosePacket-Fehler"},
    {"出现不可知的状态类型!", "a state of a kind not provided for occurred!",
     "Ein nicht vorgesehener Zustand ist aufgetreten!"},
    {"图标失败!", " picture could not be loaded!", ": Bild konnte nicht geladen werden!"},
    {"任务失败，请手动重启相应手机", ": the task failed, please restart the stick by hand",
     ": Aufgabe fehlgeschlagen, bitte starten Sie das Gerät von Hand neu"},
    {" 失败,保存数据到 ", " failed to save the data to ", " konnte die Daten nicht speichern in "},
    {"线路 ", "Line ", "Leitung "},
    {"线路", "Line ", "Leitung "},
}};

bool HasChinese(std::string_view text) {
  for (const Meaning& m : kMeanings) {
    if (text.find(m.chinese) != std::string_view::npos) return true;
  }
  return false;
}

struct Instruction {
  int control;
  std::string_view english;
  std::string_view german;
};

constexpr std::array<Instruction, 4> kTerminalInstructions = {{
    {control::kCompatibility,
     "This update tool runs on Linux; plug the stick into a USB port of this computer.",
     "Dieses Update-Programm läuft unter Linux; stecken Sie das LX70 an einen USB-Anschluss dieses Rechners."},
    {control::kStep2, "2. Wait until this tool detects the stick and UPDATE becomes available.",
     "2. Bitte warten Sie, bis das Programm das LX70 erkannt hat und UPDATE verfügbar ist."},
    {control::kStep3, "3. Press U (or Enter) to start the update.",
     "3. Drücken Sie U (oder Enter), um die Aktualisierung zu starten."},
    {control::kDuration, "The update takes a few minutes; the time left is shown while it runs.",
     "Die Aktualisierung dauert einige Minuten; die verbleibende Zeit wird währenddessen angezeigt."},
}};

}  // namespace

std::string UserMeaning(std::string_view text, bool german) {
  std::string out(text);
  for (const Meaning& m : kMeanings) {
    const std::string_view meaning = german ? m.german : m.english;
    for (std::size_t at = out.find(m.chinese); at != std::string::npos; at = out.find(m.chinese, at + meaning.size())) {
      out.replace(at, m.chinese.size(), meaning);
    }
  }
  return out;
}

std::string WithMeanings(std::string_view history, bool german) {
  std::string out;
  while (!history.empty()) {
    const std::size_t end = history.find('\n');
    const std::string_view line = history.substr(0, end);
    out.append(line);
    if (HasChinese(line)) {
      // The meaning of the text after the time stamp, if there is one.
      const std::size_t dashes = line.find("\u2014\u2014");
      const std::string_view text = dashes == std::string_view::npos ? line : line.substr(dashes + 6);
      out += " (";
      out += UserMeaning(text, german);
      out += ')';
    }
    if (end == std::string_view::npos) break;
    out += '\n';
    history.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::string_view> TerminalInstruction(int control, bool german) {
  for (const Instruction& i : kTerminalInstructions) {
    if (i.control == control) return german ? i.german : i.english;
  }
  return std::nullopt;
}

}  // namespace lx70
