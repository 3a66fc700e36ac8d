// The texts the Linux back ends say to the user: the advice for a port
// whose access is denied, the job guards' notes (see base/text_table.h).
#pragma once

#include <string_view>

#include "base/text_table.h"

namespace lx70 {

enum class PosixText {
  AccessAdvice,
  NoSystemBus,      // the bus error
  LogindMissing,
  LogindRefused,    // logind's error
  ModemManagerMissing,
  ModemManagerKept, // the stick's device uid, ModemManager's error
  InstanceLockUnusable,  // why
  RegistryFileUnused,    // why
};

inline constexpr auto kPosixTexts = std::to_array<TextRow<PosixText>>({
    {PosixText::AccessAdvice,
     {"Add your user to the group dialout (sudo usermod -aG dialout $USER, then log in again), or install the udev "
      "rule 70-lx70-updater.rules.",
      "Fügen Sie Ihren Benutzer der Gruppe dialout hinzu (sudo usermod -aG dialout $USER, danach neu anmelden) oder "
      "installieren Sie die udev-Regel 70-lx70-updater.rules."}},
    {PosixText::NoSystemBus,
     {"No system bus (%s): system sleep and ModemManager are not held off during the update.",
      "Kein Systembus (%s): Während des Updates werden weder der Ruhezustand verhindert noch ModemManager vom Gerät "
      "ferngehalten."}},
    {PosixText::LogindMissing,
     {"logind is not running: system sleep is not held off during the update.",
      "logind läuft nicht: Der Ruhezustand wird während des Updates nicht verhindert."}},
    {PosixText::LogindRefused,
     {"logind refused to hold off system sleep (%s).", "logind hat es abgelehnt, den Ruhezustand zu verhindern (%s)."}},
    {PosixText::ModemManagerMissing,
     {"ModemManager is not running; nothing to hold off.", "ModemManager läuft nicht; es ist nichts fernzuhalten."}},
    {PosixText::ModemManagerKept,
     {"ModemManager did not release the stick %s (%s); if it opens the stick's ports, stop it for the update.",
      "ModemManager hat das Gerät %s nicht freigegeben (%s); falls er dessen Schnittstellen öffnet, beenden Sie ihn "
      "für die Dauer des Updates."}},
    {PosixText::InstanceLockUnusable,
     {"the single-instance lock cannot be taken (%s); a second updater is not kept out",
      "die Sperre gegen ein zweites Updater-Programm kann nicht gesetzt werden (%s); ein zweites wird nicht "
      "ferngehalten"}},
    {PosixText::RegistryFileUnused,
     {"the registry file is not used: %s", "die Registrierungsdatei wird nicht verwendet: %s"}},
});
static_assert(InIdOrder(kPosixTexts));

constexpr std::string_view InLanguage(PosixText id, bool german) { return FormIn(kPosixTexts, id, german); }

}  // namespace lx70
