// The texts the view and its forms say to the user: the line's state, the
// boxes of the view and the frame, the terminal's key bar and table, the
// lines' results (see base/text_table.h). The form's own control texts are
// kFormTexts (lumard_view.cpp), the terminal's wording of the instructions
// and the meanings of the Chinese texts are in ui/user_texts.cpp.
#pragma once

#include <string_view>

#include "base/base_texts.h"
#include "base/text_table.h"

namespace lx70 {

enum class UiText {
  Ready,
  Stopping,
  OneStickWaits,
  SticksWait,  // count (%zu)
  NoBackupResumeAnyway,
  ImageSetMissing,
  ImagesUnwritten,
  ExitCaption,
  ExitWarning,
  SecondCopy,
  LastStatusLines,
  StageHeading,
  ResultHeading,
  KeyLine,
  KeyUpdate,
  KeyAll,
  KeySaveQuit,
  TerminalTooSmall,  // columns, rows
  ResultPassed,
  ResultFailed,
  ResultRunning,
  ResultReady,
  LineWord,
  UpdateAll,
};

inline constexpr auto kUiTexts = std::to_array<TextRow<UiText>>({
    {UiText::Ready, {"Ready to start update.", "Fertig, bitte UPDATE drücken um den Prozess zu starten"}},
    {UiText::Stopping,
     {"Stopping the update at a safe point...", "Das Update wird an einer sicheren Stelle angehalten..."}},
    {UiText::OneStickWaits, {"1 more stick waits for a free line.", "1 weiteres Gerät wartet auf eine freie Linie."}},
    {UiText::SticksWait,
     {"%zu more sticks wait for a free line.", "%zu weitere Geräte warten auf eine freie Linie."}},
    {UiText::NoBackupResumeAnyway,
     {"No NV backup of this stick is known: its NV items cannot be restored after the update. Resume the update all "
      "the same?",
      "Für dieses Gerät ist keine NV-Sicherung bekannt: seine NV-Einträge können nach dem Update nicht "
      "zurückgeschrieben werden. Das Update trotzdem fortsetzen?"}},
    // The English is the updater's own, spaces included.
    {UiText::ImageSetMissing,
     {"Download  fail, please check if   the config file is exist!", kGermanDownloadFailed}},
    {UiText::ImagesUnwritten,
     {"The image files could not be written into the work folder. ",
      "Die Image-Dateien konnten nicht in den Arbeitsordner geschrieben werden. "}},
    // The updater's own texts; the German caption's spelling included.
    {UiText::ExitCaption, {"Warning", "Waring"}},
    {UiText::ExitWarning,
     {"Update is running, stopping the application will damage the datacard\xEF\xBC\x8C"
      "Are you sure to quit?",
      "Still Running, You really want to exit?"}},
    {UiText::SecondCopy,
     {"Another update is in progress. Please complete this one and try again!",
      "Ein anderes Update wird gerade durchgeführt. Bitte warten Sie bis der Vorgang beendet wird und versuchen Sie "
      "es anschließend erneut!"}},
    {UiText::LastStatusLines, {" Last status lines:", " Letzte Statusmeldungen:"}},
    {UiText::StageHeading, {"Stage", "Schritt"}},
    {UiText::ResultHeading, {"Result", "Ergebnis"}},
    {UiText::KeyLine, {"1-8 line  ", "1-8 Linie  "}},
    {UiText::KeyUpdate, {"U update  ", "U Update  "}},
    {UiText::KeyAll, {"A all  ", "A alle  "}},
    {UiText::KeySaveQuit, {"Ctrl+S save  q quit", "Strg+S speichern  q beenden"}},
    {UiText::TerminalTooSmall, {"terminal too small (need %d x %d)", "Terminal zu klein (nötig %d x %d)"}},
    {UiText::ResultPassed, {"passed", "erfolgreich"}},
    {UiText::ResultFailed, {"failed", "fehlgeschlagen"}},
    {UiText::ResultRunning, {"running", "läuft"}},
    {UiText::ResultReady, {"ready", "bereit"}},
    {UiText::LineWord, {"Line", "Linie"}},
    {UiText::UpdateAll, {"Update all", "Alle aktualisieren"}},
});
static_assert(InIdOrder(kUiTexts));

constexpr std::string_view InLanguage(UiText id, bool german) { return FormIn(kUiTexts, id, german); }

}  // namespace lx70
