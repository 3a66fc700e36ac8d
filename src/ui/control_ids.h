// Control ids of the main form. Line 1's panel is the visible one; the
// others exist in the data model and stay hidden.
#pragma once

namespace lx70::control {

// Texts filled by the language tables.
inline constexpr int kCompatibility = 1176;
inline constexpr int kStepsHeading = 1177;
inline constexpr int kStep1 = 1178;
inline constexpr int kStep2 = 1179;
inline constexpr int kStep3 = 1182;
inline constexpr int kConnectionManagerStep = 1188;  // hidden
inline constexpr int kWarning1 = 1171;               // drawn red
inline constexpr int kWarning2 = 1172;               // drawn red
inline constexpr int kWarning3 = 1173;               // drawn red
inline constexpr int kWarningHidden = 1175;          // drawn red, hidden
inline constexpr int kDuration = 1183;
inline constexpr int kPortLabelCaption = 1174;
inline constexpr int kCurrentVersionCaption = 1184;
inline constexpr int kProgressCaption = 1186;
inline constexpr int kUpdateVersionCaption = 1185;

// Line 1's panel.
inline constexpr int kCurrentFirmware = 1167;
inline constexpr int kCurrentWindows = 1192;
inline constexpr int kCurrentMac = 1193;
inline constexpr int kNewFirmware = 1187;
inline constexpr int kNewWindows = 1190;
inline constexpr int kNewMac = 1191;
inline constexpr int kPortLine1 = 1166;
inline constexpr int kStatusLine1 = 1168;
inline constexpr int kPercentLine1 = 1101;
inline constexpr int kProgressLine1 = 1024;
inline constexpr int kUpdateButton = 1008;  // line 1's start button

// Per line (index 0 to 7).
inline constexpr int StartButton(int line) { return 1008 + line; }
inline constexpr int StopButton(int line) { return 1016 + line; }
inline constexpr int ProgressBar(int line) { return 1024 + line; }
inline constexpr int StatusPicture(int line) { return 1123 + line; }
inline constexpr int StatusText(int line) { return line == 0 ? 1168 : 1032 + line; }      // 1033..1039
inline constexpr int PercentText(int line) { return line == 0 ? 1101 : 1101 + line; }     // 1102..1108
inline constexpr int PortLabelEdit(int line) { return 1000 + line; }                      // hidden 1000..1007
inline constexpr int FirmwareDisplayEdit(int line) {                                      // hidden
  return line == 0 ? 1047 : line == 1 ? 1052 : 1072 + line;                               // 1074..1079
}

// Texts of the terminal's form beyond the dialog template (no Win32 control
// has these ids): the job's stage, its time left and the last status lines
// of a failed or stopped job, per line.
inline constexpr int StageText(int line) { return 2000 + line; }
inline constexpr int TimeLeftText(int line) { return 2010 + line; }
inline constexpr int HistoryPane(int line) { return 2020 + line; }
// The ESN of the line's stick as its last identification read it ("" when
// none), for the terminal's table of lines.
inline constexpr int EsnText(int line) { return 2030 + line; }
// How many sticks wait for a free line ("" when none), below that table.
inline constexpr int kWaitingSticks = 2040;

// Shared option controls (hidden).
inline constexpr int kUpgradeChooser = 1081;
inline constexpr int kBootChooser = 1136;
inline constexpr int kNvFolderChooser = 1121;
inline constexpr int kDefaultNvChooser = 1135;
inline constexpr int kNvPolicyNoBackup = 1131;
inline constexpr int kNvPolicyRfOnly = 1132;
inline constexpr int kNvPolicyRfAndImei = 1133;
inline constexpr int kNvPolicyDefaultFile = 1138;
inline constexpr int kEraseBoot = 1134;
inline constexpr int kSoftwareVersionButton = 1154;
inline constexpr int kRestoreAllPorts = 1147;
inline constexpr int kReleaseAll = 1109;
inline constexpr int kLine1Download = 1040;
inline constexpr int kLine1BackupNv = 1042;
inline constexpr int kLine1RestoreNv = 1043;
inline constexpr int kStopAll = 1100;
inline constexpr int kStartAll = 1099;
inline constexpr int kUpgradeFileEdit = 1080;
inline constexpr int kBootFileEdit = 1137;
inline constexpr int kDefaultNvFileEdit = 1139;
inline constexpr int kNvFolderEdit = 1122;
inline constexpr int kImageFolderEdit = 1155;
// Restore-port buttons of lines 1 to 8.
inline constexpr int RestorePortButton(int line) { return line < 7 ? 1140 + line : 1148; }

// Bitmaps and icons.
inline constexpr int kBitmapReady = 151;
inline constexpr int kBitmapRunning = 152;
inline constexpr int kBitmapPass = 150;
inline constexpr int kBitmapFail = 149;
inline constexpr int kIconArrow = 140;
inline constexpr int kIconStop = 141;

}  // namespace lx70::control
