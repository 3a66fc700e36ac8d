// The texts the application's sessions and commands say to the user: the
// run summary, the unattended runs' notes, the port-open reports (see
// base/text_table.h).
#pragma once

#include <string_view>

#include "base/text_table.h"

namespace lx70 {

// Pairs each message id with an English and a German text and hands out one of the two by id and
// language. The texts are printf-style patterns: InLanguage returns them with their placeholders
// still in place, and filling those is left to the caller. The comments beside the enumerators
// name the arguments in the order in which both languages use them. Many entries are fragments
// meant to be joined, so their leading spaces, closing periods and lower-case starts matter.
// Everything is constant, so there is no state to set up and no order of calls to keep.
enum class AppText {
  SummaryStopped,
  SummaryNoStick,
  SummaryBusyHeld,       // port
  // Both arguments are strings, so swapping them still compiles and names the holder as the port.
  // The patterns use no numbered placeholders, hence a translation has to keep port before holder.
  SummaryBusyHeldBy,     // port, holder
  SummaryFailed,
  // Reads on from LabelStick, which is why it starts in lower case: "The stick: in its normal
  // firmware; the new firmware is written." It closes its own sentence, so nothing about the
  // firmware needs to follow.
  StickFirmwareWritten,
  StickFirmwareUnchanged,
  // Has no closing period, and neither has StickInDownloader. Each can be continued by
  // StickNotChanged or StickPartlyWritten, which begin with a semicolon and end the sentence: "in
  // its downloader" plus "; its firmware was not changed." Adding a period here would break the
  // joined line.
  StickRestartedFromDownloader,
  StickInDownloader,
  StickNotChanged,
  StickPartlyWritten,
  // Unlike StickInDownloader, this already says that the firmware may be partly written and ends
  // with a period. Appending StickPartlyWritten would say it twice.
  StickInProgrammer,
  // The leading space separates it from the text it is appended to, so the caller adds none. The
  // same holds for NvLastBackup, which is a full sentence set behind another one.
  BackupTaken,           // time
  NvJournalUnreadable,   // backup path, problem
  NvNotRestoredYet,      // backup
  NvUnchangedKept,       // backup
  NvNotRestoredNoBackup,
  NvNoBackupKnown,
  NvUnchanged,
  NvLastBackup,          // backup
  // The Next entries complete LabelNext, as in "Next: run lx70-updater again to update the stick."
  // They take no arguments.
  NextCheckJournal,
  NextFinishUpdate,
  // The subcommand nv-restore is the same in both languages, while the placeholder for the file is
  // translated, FILE to DATEI. Renaming the subcommand means changing both texts here.
  NextRestoreOwnBackup,
  NextWriteFirmware,
  NextUpdateStick,
  NextTryAgain,
  NextSeeLogAndTryAgain,
  NextEndThatProgram,
  // The labels end in a colon and a space, so the value is appended directly in either language.
  LabelNext,
  LabelLastStatus,
  LabelStick,
  LabelNvItems,
  LabelActionLog,
  // Stands in for the path after LabelActionLog, giving "Action log: none was written."
  NoActionLog,
  // Needs an integer argument, padded with zeros to four upper-case hex digits: 0x1AB shows as
  // 01AB.
  HintLookedFor,         // USB vendor id
  // The same id as in HintLookedFor but printed with lower-case digits, 01ab for 0x1AB, because
  // that is how lsusb lists it and the user compares the two.
  HintCable,             // USB vendor id, lower case
  HintUdevRule,
  // Continues HintUdevRule: its two leading spaces line it up under the text behind that entry's
  // dash, so it belongs directly after it.
  HintUdevReload,
  HintDialout,
  SearchingForStick,     // USB vendor id
  NoUpdateStarted,
  // Takes two integers, the passed count first: 2 and 3 give "2 of 3 sticks updated." Swapped,
  // they would still compile and read "3 of 2".
  SticksUpdated,         // passed, sticks
  AnotherStickWaits,     // place
  OnlySomeSticksFound,   // found, sticks
  // Nearly the same words as SummaryNoStick but without the period, so the two are not
  // interchangeable where more text follows.
  NoStickFound,
  StopsAtNextSafePoint,
  // The 5 s is written into both texts instead of being passed in, so a change to the time allowed
  // for the second signal has to be made here too.
  SecondSignalStops,
  PortAccessDenied,      // port name
  PortBusyHeldBy,        // port name, holder
  PortBusy,              // port name
  PortGone,              // port name
  PortUnopenable,        // port name
};

// The rows stand in the order of the enumerators, and a new message goes to the same place in both
// lists. std::to_array takes the length from the rows, so there is no count to update. In each row
// the English text comes first, then the German one, with the same placeholders in the same order.
inline constexpr auto kAppTexts = std::to_array<TextRow<AppText>>({
    {AppText::SummaryStopped, {"The update was stopped", "Das Update wurde angehalten"}},
    {AppText::SummaryNoStick, {"No stick found.", "Kein Gerät gefunden."}},
    {AppText::SummaryBusyHeld,
     {"The stick is busy: %s is held by another program.",
      "Das Gerät ist belegt: %s wird von einem anderen Programm benutzt."}},
    {AppText::SummaryBusyHeldBy,
     {"The stick is busy: %s is held by %s.", "Das Gerät ist belegt: %s wird benutzt von %s."}},
    {AppText::SummaryFailed, {"The update failed", "Das Update ist fehlgeschlagen"}},
    {AppText::StickFirmwareWritten,
     {"in its normal firmware; the new firmware is written.",
      "in seiner normalen Firmware; die neue Firmware ist geschrieben."}},
    {AppText::StickFirmwareUnchanged,
     {"in its normal firmware; its firmware was not changed.",
      "in seiner normalen Firmware; seine Firmware wurde nicht verändert."}},
    {AppText::StickRestartedFromDownloader,
     {"restarted from its downloader", "aus seinem Downloader neu gestartet"}},
    {AppText::StickInDownloader, {"in its downloader", "in seinem Downloader"}},
    {AppText::StickNotChanged, {"; its firmware was not changed.", "; seine Firmware wurde nicht verändert."}},
    {AppText::StickPartlyWritten,
     {"; its firmware may be only partly written.", "; seine Firmware ist womöglich nur teilweise geschrieben."}},
    {AppText::StickInProgrammer,
     {"in its flash programmer (or unplugged there); its firmware may be only partly written.",
      "in seinem Flash-Programmierer (oder dort abgezogen); seine Firmware ist womöglich nur teilweise "
      "geschrieben."}},
    {AppText::BackupTaken, {" (taken %s)", " (vom %s)"}},
    {AppText::NvJournalUnreadable,
     {"their backup %s stays as it is; its journal cannot be read: %s.",
      "ihre Sicherung %s bleibt wie sie ist; ihr Journal ist nicht lesbar: %s."}},
    {AppText::NvNotRestoredYet,
     {"not restored yet; their backup is kept in %s.", "noch nicht zurückgeschrieben; ihre Sicherung liegt in %s."}},
    {AppText::NvUnchangedKept,
     {"unchanged in the stick; their backup is kept in %s.", "im Gerät unverändert; ihre Sicherung liegt in %s."}},
    {AppText::NvNotRestoredNoBackup,
     {"not restored: no backup of them is known.", "nicht zurückgeschrieben: keine Sicherung von ihnen ist bekannt."}},
    {AppText::NvNoBackupKnown,
     {"no backup of them is known; they cannot be restored.",
      "keine Sicherung von ihnen ist bekannt; sie können nicht zurückgeschrieben werden."}},
    {AppText::NvUnchanged, {"unchanged in the stick.", "im Gerät unverändert."}},
    {AppText::NvLastBackup, {" The last finished backup is %s.", " Die letzte abgeschlossene Sicherung ist %s."}},
    {AppText::NextCheckJournal,
     {"check the backup and its journal; the updater does not start an update while the journal cannot be read.",
      "Sicherung und Journal prüfen; solange das Journal nicht lesbar ist, beginnt der Updater kein Update."}},
    {AppText::NextFinishUpdate,
     {"run lx70-updater again to finish the update.", "lx70-updater erneut starten, um das Update abzuschließen."}},
    {AppText::NextRestoreOwnBackup,
     {"write the NV items back from a backup of your own with lx70-updater nv-restore FILE.",
      "die NV-Einträge aus einer eigenen Sicherung mit lx70-updater nv-restore DATEI zurückschreiben."}},
    {AppText::NextWriteFirmware,
     {"run lx70-updater again to write the firmware (with --auto: --auto --resume); the NV items cannot be "
      "restored.",
      "lx70-updater erneut starten, um die Firmware zu schreiben (mit --auto: --auto --resume); die NV-Einträge "
      "können nicht zurückgeschrieben werden."}},
    {AppText::NextUpdateStick,
     {"run lx70-updater again to update the stick.", "lx70-updater erneut starten, um das Gerät zu aktualisieren."}},
    {AppText::NextTryAgain,
     {"run lx70-updater again to try once more.", "lx70-updater erneut starten, um es noch einmal zu versuchen."}},
    {AppText::NextSeeLogAndTryAgain,
     {"see the action log; then run lx70-updater again to try once more.",
      "das Aktionsprotokoll ansehen; dann lx70-updater erneut starten, um es noch einmal zu versuchen."}},
    {AppText::NextEndThatProgram,
     {"end that program (or wait until it lets go of the port), then run lx70-updater again.",
      "das Programm beenden (oder warten, bis es die Schnittstelle freigibt), dann lx70-updater erneut starten."}},
    {AppText::LabelNext, {"Next: ", "Nächster Schritt: "}},
    {AppText::LabelLastStatus, {"Last status: ", "Letzter Status: "}},
    {AppText::LabelStick, {"The stick: ", "Das Gerät: "}},
    {AppText::LabelNvItems, {"NV items: ", "NV-Einträge: "}},
    {AppText::LabelActionLog, {"Action log: ", "Aktionsprotokoll: "}},
    {AppText::NoActionLog, {"none was written.", "keines wurde geschrieben."}},
    // Short lines: they end up on an 80-column terminal, indented.
    {AppText::HintLookedFor,
     {"Looked for a USB device of vendor %04X with serial ports. Check:",
      "Gesucht: ein USB-Gerät des Herstellers %04X mit seriellen Schnittstellen."}},
    {AppText::HintCable,
     {"- the cable: is the stick plugged in, does lsusb list %04x?",
      "- das Kabel: steckt das Gerät, zeigt lsusb %04x?"}},
    {AppText::HintUdevRule,
     {"- the udev rule 70-lx70-updater.rules: is the package installed?",
      "- die udev-Regel 70-lx70-updater.rules: ist das Paket installiert?"}},
    {AppText::HintUdevReload,
     {"  (sudo udevadm control --reload, then plug the stick in again)",
      "  (sudo udevadm control --reload, dann das Gerät neu einstecken)"}},
    {AppText::HintDialout,
     {"- the group dialout: are you in it (id -nG), or logged in here?",
      "- die Gruppe dialout: sind Sie darin (id -nG) oder hier angemeldet?"}},
    {AppText::SearchingForStick,
     {"searching for an LX70 stick (USB vendor %04X) ...", "Suche nach einem LX70-Gerät (USB-Hersteller %04X) ..."}},
    {AppText::NoUpdateStarted, {"no update started", "kein Update gestartet"}},
    {AppText::SticksUpdated, {"%d of %d sticks updated.", "%d von %d Geräten aktualisiert."}},
    {AppText::AnotherStickWaits,
     {"Another stick (%s) waits for a free line.", "Ein weiteres Gerät (%s) wartet auf eine freie Linie."}},
    {AppText::OnlySomeSticksFound, {"Only %d of %d sticks found.", "Nur %d von %d Geräten gefunden."}},
    {AppText::NoStickFound, {"No stick found", "Kein Gerät gefunden"}},
    {AppText::StopsAtNextSafePoint,
     {"The update stops at its next safe point.", "Das Update hält an seiner nächsten sicheren Stelle an."}},
    {AppText::SecondSignalStops,
     {"Stopping now can leave the stick in its downloader. A second signal within 5 s stops the update at its next "
      "safe point.",
      "Ein Abbruch jetzt kann das Gerät in seinem Downloader zurücklassen. Ein zweites Signal innerhalb von 5 s "
      "hält das Update an seiner nächsten sicheren Stelle an."}},
    {AppText::PortAccessDenied, {"%s: permission denied.", "%s: Zugriff verweigert."}},
    {AppText::PortBusyHeldBy,
     {"%s is in use by another program: %s.", "%s wird von einem anderen Programm benutzt: %s."}},
    {AppText::PortBusy, {"%s is in use by another program.", "%s wird von einem anderen Programm benutzt."}},
    {AppText::PortGone,
     {"%s is gone: the stick was unplugged or is coming back in another mode.",
      "%s ist nicht mehr da: der Stick wurde abgezogen oder meldet sich neu an."}},
    {AppText::PortUnopenable, {"%s cannot be opened.", "%s lässt sich nicht öffnen."}},
});
// Evaluated at compile time, so a table that InIdOrder rejects stops the build instead of showing
// a wrong message at run time.
static_assert(InIdOrder(kAppTexts));

// Passing true for german asks for the second text of the row. The result is a view, which does
// not promise a terminating zero, so copy it into a string before giving it to a function that
// expects a C format string.
constexpr std::string_view InLanguage(AppText id, bool german) { return FormIn(kAppTexts, id, german); }

}  // namespace lx70
