// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/DeviceParams.h"

#include "device/Device.h"
#include "settings/FilterTable.h"
#include "settings/SettingsStorage.h"

namespace {
const TKeyPath General{QStringLiteral("General")};
constexpr int UnknownCarriage = -1;

uint8_t ReadPeriod(const TSettingsStorage &settings, const QString &name) {
  constexpr int Default = 4;
  const int value = settings.ReadInt(General, name, Default);
  // The period travels as one byte: a value beyond it would be cut to a
  // different period, so it reads as the default instead.
  return uint8_t(value >= 0 && value <= 255 ? value : Default);
}
}  // namespace

void LoadDeviceParams(TDevice &device, const TSettingsStorage &settings) {
  device.CarriagePosition = settings.ReadInt(General, "Carriage", 0);
  // -1 (stored, or no position stored at all) says that nobody knows where
  // the carriage stands; the device still starts from 0 (or -1).
  device.CarriageKnown = settings.ReadInt(General, "Carriage", UnknownCarriage) != UnknownCarriage;
  device.ZeroPosition = settings.ReadInt(General, "Zero", 30000);
  device.PeriodDelayLine = ReadPeriod(settings, "period_delayLine");
  device.PeriodFilter = ReadPeriod(settings, "period_filter");
  const QString table = settings.ReadText(General, "filterTable", QString());
  device.FilterTable = ParseFilterTable(table);
  device.FilterTableEntered = !table.isEmpty();
  device.WriteLog = settings.ReadBool(General, "writeLogFile", false);
  device.SignalShift = settings.ReadInt(General, "signalShift", 0);
}

void StoreDeviceParams(const TDevice &device, TSettingsStorage &settings,
                       const std::optional<QString> &mruProjects) {
  // A position nobody measured is stored as unknown, so that the next start
  // asks to roll the carriage back instead of scanning at wrong delays.
  settings.AddParam(General, "Carriage",
                    qint64(device.CarriageKnown ? device.CarriagePosition : UnknownCarriage));
  settings.AddParam(General, "Zero", qint64(device.ZeroPosition));
  settings.AddParam(General, "period_delayLine", qint64(device.PeriodDelayLine));
  settings.AddParam(General, "period_filter", qint64(device.PeriodFilter));
  // The device's default table is nobody's calibration: left out, the next
  // start still opens the settings dialog for one.
  if (device.FilterTableEntered)
    settings.AddParam(General, "filterTable", FilterTableToText(device.FilterTable));
  if (mruProjects) settings.AddParam(General, "mruProjects", *mruProjects);
  settings.AddParam(General, "writeLogFile", bool(device.WriteLog));
  settings.AddParam(General, "signalShift", qint64(device.SignalShift));
}

QString ConfiguredPortPath(const TSettingsStorage &settings) {
  return settings.ReadText(General, "port", QString()).trimmed();
}
