// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "ScriptedLink.h"
#include "device/Device.h"
#include "device/DeviceParams.h"
#include "settings/SettingsStorage.h"

namespace {

// An empty settings storage still overwrites what was set on the device beforehand (carriage 5, a
// one-record table). LoadDeviceParams fills every field from its own fallback, so the
// constructor's values never survive a load.
TEST(DeviceParams, MissingKeysGiveTheStartUpDefaultsNotTheConstructorsValues) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.CarriagePosition = 5;
  device.FilterTable = {{0.5, 7}};
  TSettingsStorage settings;
  LoadDeviceParams(device, settings);
  EXPECT_EQ(device.CarriagePosition, 0);
  EXPECT_EQ(device.ZeroPosition, 30000);
  EXPECT_EQ(device.PeriodDelayLine, 4);
  EXPECT_EQ(device.PeriodFilter, 4);
  EXPECT_EQ(device.FilterTable, DefaultFilterTable());
  EXPECT_FALSE(device.WriteLog);
  EXPECT_EQ(device.SignalShift, 0);
}

// The section and the carriage key are in lower case here and are still found, since the carriage
// comes back as -100.
TEST(DeviceParams, StoredFileValuesAreReadAndBadOnesFallBack) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  TSettingsStorage settings;
  settings.ReadFromLines({"[general]", "carriage=-100", "Zero=31000", "period_delayLine=300",
                          "period_filter=x", "filterTable=1;0;0.1;400;", "writeLogFile=True",
                          "signalShift=7"});
  LoadDeviceParams(device, settings);
  EXPECT_EQ(device.CarriagePosition, -100);
  EXPECT_EQ(device.ZeroPosition, 31000);
  // An out-of-range period falls back to the default 4, not to the byte's limit 255.
  EXPECT_EQ(device.PeriodDelayLine, 4);  // beyond a byte
  EXPECT_EQ(device.PeriodFilter, 4);     // not a number
  // The table text is read as transmission;position pairs, and the trailing semicolon adds no
  // record.
  EXPECT_EQ(device.FilterTable, (TFilterRecords{{1.0, 0}, {0.1, 400}}));
  EXPECT_TRUE(device.WriteLog);
  EXPECT_EQ(device.SignalShift, 7);
}

// With CarriageKnown and FilterTableEntered set, StoreDeviceParams writes every key under
// [General] in a fixed order. The third argument goes out as mruProjects, and 9.1e-6 is written as
// 9.1E-6. Reading the lines back into a fresh device gives the same values.
TEST(DeviceParams, StoreWritesTheKeysInTheirPlaceAndReadsBack) {
  TScriptedLink link;
  TDevice device(&link, &link.Clock);
  device.CarriagePosition = 30000;
  device.CarriageKnown = true;
  device.ZeroPosition = 29950;
  device.PeriodDelayLine = 3;
  device.PeriodFilter = 255;
  device.FilterTable = {{1.0, 0}, {9.1e-6, 2000}};
  device.FilterTableEntered = true;
  device.WriteLog = true;
  device.SignalShift = -2;
  TSettingsStorage settings;
  StoreDeviceParams(device, settings, QString("a.vtp"));
  QStringList lines;
  settings.WriteToLines(lines);
  EXPECT_EQ(lines, (QStringList{"[General]", "Carriage=30000", "Zero=29950", "period_delayLine=3",
                                "period_filter=255", "filterTable=1;0;9.1E-6;2000;",
                                "mruProjects=a.vtp", "writeLogFile=True", "signalShift=-2"}));
  TSettingsStorage reread;
  reread.ReadFromLines(lines);
  TDevice other(&link, &link.Clock);
  LoadDeviceParams(other, reread);
  EXPECT_EQ(other.CarriagePosition, 30000);
  EXPECT_EQ(other.ZeroPosition, 29950);
  EXPECT_EQ(other.PeriodDelayLine, 3);
  EXPECT_EQ(other.PeriodFilter, 255);
  EXPECT_EQ(other.FilterTable, device.FilterTable);
  EXPECT_TRUE(other.WriteLog);
  EXPECT_EQ(other.SignalShift, -2);
}

// What nobody measured or entered is not stored as if it had been: an unknown
// carriage position goes out as -1, a table that is only the device's default
// not at all, so that the next start asks for both again.
TEST(DeviceParams, AnUnknownPositionAndATableNobodyEnteredAreNotStoredAsKnown) {
  const struct {
    const char *name;
    QStringList stored;  // section General before
    QString carriage;    // "Carriage" written
    QString table;       // "filterTable" written, empty: none
  } cases[] = {
      {"first start, nothing stored", {}, "-1", ""},
      {"-1 stored", {"Carriage=-1", "filterTable=1;0;0.1;400;"}, "-1", "1;0;0.1;400;"},
      {"a position stored", {"Carriage=0"}, "0", ""},
      {"the default table stored by hand", {"Carriage=35000", "filterTable=1;0;"}, "35000", "1;0;"},
  };
  // Each case loads from a fresh [General] section holding only its stored lines, then stores into
  // an empty storage with no project name.
  for (const auto &c : cases) {
    TScriptedLink link;
    TDevice device(&link, &link.Clock);
    TSettingsStorage settings;
    settings.ReadFromLines(QStringList{"[General]"} + c.stored);
    LoadDeviceParams(device, settings);
    TSettingsStorage written;
    StoreDeviceParams(device, written);
    // The fallback "none" would show a Carriage key that was left out, but every case expects one
    // written. A table read from the file is written back as read, while an absent one stays
    // absent.
    EXPECT_EQ(written.ReadText({"General"}, "Carriage", "none"), c.carriage) << c.name;
    EXPECT_EQ(written.ReadText({"General"}, "filterTable", QString()), c.table) << c.name;
  }
}

}  // namespace
