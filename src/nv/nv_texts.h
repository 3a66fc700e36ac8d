// The texts the NV layer says to the user: why a backup or a restore is
// refused, what a damaged NV file holds (see base/text_table.h).
#pragma once

#include <string_view>

#include "base/text_table.h"

namespace lx70 {

// Names the NV layer's messages and holds their English and German wordings, so that callers
// choose a message by id and fill in its values. The comment beside an id lists the values its
// format takes, in order, and kNvTexts below has the two formats for it. nv_restore.cpp passes an
// id, the language flag and the values to FormatIn, then shows the result or keeps it as the
// failure reason. The compiler does not tie an id's listed values to its row, so an id, its row
// and its callers have to change together.
enum class NvText {
  // Both are std::size_t, as %zu requires: 152000 and 153000 give "the file has 152000 bytes, not
  // 153000".
  FileLength,            // length, expected length
  FileItemOrder,         // record, item found, item expected
  FileEndRecord,         // record, item
  FileAfterEnd,          // record
  StoppedAnswering,
  NothingRead,           // line number
  KeptBackup,            // backup time
  KeptBackupUnreadable,  // backup path
  KeptBackupDamaged,     // backup path, reason
  ContentNotJournal,
  NotWrittenOver,        // backup time
  EsnUnreadForBackup,
  JournalDamaged,        // journal path, reason
  // The path takes two arguments, its length as an int and then its pointer, because %.*s prints a
  // string_view that need not end in a null.
  OtherStickUnfinished,  // other stick's ESN, backup path (%.*s)
  // %d prints an int, so a FileErrorCause has to be turned into its number first.
  JournalUnwritten,      // journal path, file error number
  // Worded as the tail of a sentence: RefuseFile puts it after the broken-file text and a colon.
  FileJournalDamaged,    // reason
  FileNotJournal,        // backup time
  // ESNs print as eight hex digits with leading zeros, so 0x1f2 reads 000001f2.
  EsnUnreadForRestore,   // backup's ESN
  // The two numbers look alike in the text, so swapping them would go unnoticed: the journal's ESN
  // comes first, the connected stick's second.
  OtherSticksBackup,     // backup's ESN, this stick's ESN
  // %s needs a null-terminated string, which is why RestoreNvItems copies its string_view path
  // into a std::string first.
  NothingToRestore,      // NV file path
};

// Each row is {id, {English, German}}. Both wordings of a row use the same conversions in the same
// order, because one argument list serves either language; a translation that needs another word
// order must still keep that sequence.
inline constexpr auto kNvTexts = std::to_array<TextRow<NvText>>({
    {NvText::FileLength, {"the file has %zu bytes, not %zu", "die Datei hat %zu Bytes statt %zu"}},
    {NvText::FileItemOrder,
     {"record %d holds item %u where the item list has %u",
      "Datensatz %d enthält Eintrag %u, die Eintragsliste hat dort %u"}},
    {NvText::FileEndRecord,
     {"record %d is not the end record (item %u)", "Datensatz %d ist nicht der Endsatz (Eintrag %u)"}},
    {NvText::FileAfterEnd,
     {"record %d after the end record is not empty", "Datensatz %d nach dem Endsatz ist nicht leer"}},
    {NvText::StoppedAnswering,
     {"The stick stopped answering while its NV items were being saved; nothing was changed on it.",
      "Das Gerät hat nicht mehr geantwortet, während seine NV-Einträge gesichert wurden; an ihm wurde nichts "
      "verändert."}},
    {NvText::NothingRead,
     {"Line %d: No NV item could be read from the stick, the NV backup was not saved",
      "Linie %d: Kein NV-Eintrag konnte vom Gerät gelesen werden, die NV-Sicherung wurde nicht gespeichert"}},
    {NvText::KeptBackup,
     {"an earlier update of this stick did not finish; its NV backup of %s is kept and will be restored",
      "Ein früheres Update dieses Geräts wurde nicht abgeschlossen; seine NV-Sicherung vom %s bleibt erhalten und "
      "wird zurückgeschrieben"}},
    {NvText::KeptBackupUnreadable,
     {"the NV backup %s of an update that did not finish is missing or unreadable; nothing is written to the stick",
      "Die NV-Sicherung %s eines nicht abgeschlossenen Updates fehlt oder ist nicht lesbar; es wird nichts auf das "
      "Gerät geschrieben"}},
    {NvText::KeptBackupDamaged,
     {"the NV backup %s of an update that did not finish is damaged (%s); nothing is written to the stick",
      "Die NV-Sicherung %s eines nicht abgeschlossenen Updates ist beschädigt (%s); es wird nichts auf das Gerät "
      "geschrieben"}},
    {NvText::ContentNotJournal,
     {"its content does not match the journal's digest", "ihr Inhalt passt nicht zur Prüfsumme im Journal"}},
    {NvText::NotWrittenOver,
     {"the NV backup of an update that did not finish (%s) is not written over",
      "Die NV-Sicherung eines nicht abgeschlossenen Updates (%s) wird nicht überschrieben"}},
    {NvText::EsnUnreadForBackup,
     {"the stick's ESN cannot be read; without it the NV backup cannot be told apart from another stick's",
      "Die ESN des Geräts kann nicht gelesen werden; ohne sie kann die NV-Sicherung nicht zugeordnet werden"}},
    {NvText::JournalDamaged,
     {"the update journal %s is damaged (%s); the NV backup beside it is left as it is",
      "Das Update-Journal %s ist beschädigt (%s); die NV-Sicherung daneben bleibt unverändert"}},
    {NvText::OtherStickUnfinished,
     {"an unfinished update of another stick (ESN %08x) keeps its NV backup in %.*s; finish that stick's update "
      "first",
      "Ein nicht abgeschlossenes Update eines anderen Geräts (ESN %08x) hält seine NV-Sicherung in %.*s; schließen "
      "Sie zuerst dessen Update ab"}},
    {NvText::JournalUnwritten,
     {"the update journal %s cannot be written (file error %d)",
      "Das Update-Journal %s kann nicht geschrieben werden (Dateifehler %d)"}},
    {NvText::FileJournalDamaged, {"its journal is damaged (%s)", "sein Journal ist beschädigt (%s)"}},
    {NvText::FileNotJournal,
     {"its content does not match the digest in its journal (backup of %s)",
      "sein Inhalt passt nicht zur Prüfsumme im Journal (Sicherung vom %s)"}},
    {NvText::EsnUnreadForRestore,
     {"the stick's ESN cannot be read; the NV backup belongs to the stick with ESN %08x and is not restored",
      "Die ESN des Geräts kann nicht gelesen werden; die NV-Sicherung gehört zum Gerät mit der ESN %08x und wird "
      "nicht zurückgeschrieben"}},
    {NvText::OtherSticksBackup,
     {"the NV backup belongs to the stick with ESN %08x, not to this one (ESN %08x); it is not restored",
      "Die NV-Sicherung gehört zum Gerät mit der ESN %08x, nicht zu diesem (ESN %08x); sie wird nicht "
      "zurückgeschrieben"}},
    {NvText::NothingToRestore,
     {"the NV file %s holds no item that can be restored; nothing is written to the stick",
      "Die NV-Datei %s enthält keinen Eintrag, der zurückgeschrieben werden kann; es wird nichts auf das Gerät "
      "geschrieben"}},
});
// Stops the build when the rows do not follow the order of NvText, so a new id goes at the same
// place in the enum and in the table.
static_assert(InIdOrder(kNvTexts));

// Gives the bare format with its placeholders still in it, which is enough for texts without
// values such as StoppedAnswering.
constexpr std::string_view InLanguage(NvText id, bool german) { return FormIn(kNvTexts, id, german); }

}  // namespace lx70
