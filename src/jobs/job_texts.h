// The texts the jobs say to the user: the stages and the time left, the
// update's own status lines and boxes, the document's refusals, the port
// search (see base/text_table.h).
#pragma once

#include <string_view>

#include "base/text_table.h"

namespace lx70 {

enum class JobText {
  StageIdentifying,
  StageSavingNv,
  StageSwitching,
  StageLoadingProgrammer,
  StageWritingImage,  // image number, image count
  StageRestarting,
  StageRestoringNv,
  StageFinishing,
  LessThanAMinuteLeft,
  MinutesLeft,  // minutes
  LeftInDownloader,
  LeftInProgrammer,
  DocumentRefused,           // file name, reason
  DocumentWrongSize,         // document size
  DocumentUnterminatedPath,  // line number
  DocumentWithoutPort,
  ActionLogUnwritten,  // path, file error number
  Searching,
  CarrierMismatch,
  Downloading,
  Reinsert,
  OtherStickInPlace,  // that stick's ESN, this update's ESN
  StoppedAtSafePoint,
  ResumedWithBackup,  // backup time
  ResumedWithoutBackup,
  EsnNotBackups,  // the stick's ESN, the backup's ESN
  EsnUnreadForResume,
  WrittenWithoutBackup,
  SucceededStatus,
  Succeeded,
};

inline constexpr auto kJobTexts = std::to_array<TextRow<JobText>>({
    {JobText::StageIdentifying, {"Identifying the stick", "Gerät wird erkannt"}},
    {JobText::StageSavingNv, {"Saving NV items", "NV-Einträge werden gesichert"}},
    {JobText::StageSwitching, {"Switching to the downloader", "Wechsel in den Download-Modus"}},
    {JobText::StageLoadingProgrammer, {"Loading the flash programmer", "Flash-Programm wird geladen"}},
    {JobText::StageWritingImage, {"Writing image %d of %d", "Abbild %d von %d wird geschrieben"}},
    {JobText::StageRestarting, {"Restarting the stick", "Gerät wird neu gestartet"}},
    {JobText::StageRestoringNv, {"Restoring NV items", "NV-Einträge werden zurückgeschrieben"}},
    {JobText::StageFinishing,
     {"Restoring settings, last restart", "Einstellungen werden zurückgesetzt, letzter Neustart"}},
    {JobText::LessThanAMinuteLeft, {"less than a minute left", "noch weniger als eine Minute"}},
    {JobText::MinutesLeft, {"about %u min left", "noch etwa %u Min."}},
    {JobText::LeftInDownloader,
     {"The stick is still in its downloader: an earlier update was interrupted.",
      "Das Gerät ist noch in seinem Downloader: ein früheres Update wurde unterbrochen."}},
    {JobText::LeftInProgrammer,
     {"The stick is still in its flash programmer: an earlier update was interrupted.",
      "Das Gerät ist noch in seinem Flash-Programm: ein früheres Update wurde unterbrochen."}},
    {JobText::DocumentRefused,
     {"The file %s is not a valid document: %s. It was not loaded.",
      "Die Datei %s ist kein gueltiges Dokument: %s. Sie wurde nicht geladen."}},
    {JobText::DocumentWrongSize,
     {"it must hold exactly 8 line records (%zu bytes)", "sie muss genau 8 Leitungen (%zu Bytes) enthalten"}},
    {JobText::DocumentUnterminatedPath,
     {"a path of line %d is not terminated within its field", "ein Pfad der Leitung %d ist nicht abgeschlossen"}},
    {JobText::DocumentWithoutPort,
     {"line 1 names no port (its DiagPort is 0)", "Leitung 1 nennt keinen Port (DiagPort ist 0)"}},
    {JobText::ActionLogUnwritten,
     {"The action log %s could not be written (file error %d)",
      "Das Aktionsprotokoll %s konnte nicht geschrieben werden (Dateifehler %d)"}},
    {JobText::Searching, {"Searching communication ports...", "Gerät wird gesucht..."}},
    {JobText::CarrierMismatch,
     {"Selected Update Version does not apply to your device!",
      "Gewählte Software Version stimmt nicht mit dem Gerät überein!"}},
    {JobText::Downloading, {"Downloading...", "Gerät wird aktualisiert..."}},
    // The German is the updater's own, umlauts lost to a code page included.
    {JobText::Reinsert,
     {"Please reinsert the Stick, then press \"OK\" to finish the update.",
      "Bitte stecken Sie das Ger-t erneut ein und best-tigen Sie mit \"OK\" um das Update abzuschlie-en."}},
    {JobText::OtherStickInPlace,
     {"Another stick (ESN %08x) is now in this line's place, not the stick of this update (ESN %08x): the update is "
      "stopped and nothing is done to that stick.",
      "An diesem Platz steckt jetzt ein anderes Gerät (ESN %08x), nicht das Gerät dieses Updates (ESN %08x): das "
      "Update wird abgebrochen, mit dem anderen Gerät geschieht nichts."}},
    {JobText::StoppedAtSafePoint,
     {"The update was stopped at a safe point; run the updater again to finish it.",
      "Das Update wurde an einer sicheren Stelle angehalten; starten Sie den Updater erneut, um es abzuschließen."}},
    {JobText::ResumedWithBackup,
     {"The update is resumed; the NV items will be restored from the backup of %s",
      "Das Update wird fortgesetzt; die NV-Einträge werden aus der Sicherung vom %s zurückgeschrieben"}},
    {JobText::ResumedWithoutBackup,
     {"The update is resumed; no NV backup of this stick is known, so its NV items cannot be restored",
      "Das Update wird fortgesetzt; für dieses Gerät ist keine NV-Sicherung bekannt, seine NV-Einträge können "
      "nicht zurückgeschrieben werden"}},
    {JobText::EsnNotBackups,
     {"The stick's ESN %08x is not that of the kept NV backup (%08x): its NV items are not restored",
      "Die ESN %08x des Geräts ist nicht die der NV-Sicherung (%08x): seine NV-Einträge werden nicht "
      "zurückgeschrieben"}},
    {JobText::EsnUnreadForResume,
     {"The stick's ESN cannot be read: the kept NV backup is not restored",
      "Die ESN des Geräts kann nicht gelesen werden: die NV-Sicherung wird nicht zurückgeschrieben"}},
    {JobText::WrittenWithoutBackup,
     {"The firmware was written, but the stick's NV items were not restored: no backup of them is known.",
      "Die Firmware wurde geschrieben, aber die NV-Einträge des Geräts wurden nicht zurückgeschrieben: keine "
      "Sicherung von ihnen ist bekannt."}},
    {JobText::SucceededStatus, {"The update was successful.", "Update wurde erfolgreich durchgeführt."}},
    {JobText::Succeeded, {"The update was successful.", "Das Update wurde erfolgreich durchgeführt."}},
});
static_assert(InIdOrder(kJobTexts));

constexpr std::string_view InLanguage(JobText id, bool german) { return FormIn(kJobTexts, id, german); }

}  // namespace lx70
