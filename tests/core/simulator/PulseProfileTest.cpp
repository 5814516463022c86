// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cmath>

#include "settings/SettingsStorage.h"
#include "simulator/PulseProfile.h"
#include "simulator/SimulatedInstrument.h"
#include "simulator/SimulatorFiles.h"
#include "simulator/SimulatorOptics.h"
#include "app/Paths.h"

namespace {
// A refused profile fails the test through EXPECT, yet the profile is still returned as
// ParsePulseProfile left it.
TPulseProfile Parse(const char *json) {
  TPulseProfile p;
  QString error;
  EXPECT_TRUE(ParsePulseProfile(json, "test.json", p, &error)) << error.toStdString();
  return p;
}

// Normalised to 1 at tau 0 and 0.5 at half the width: for tau = fwhm/2, exp(-4 ln 2 / 4) = 0.5.
double Gauss(double tau, double fwhm) {
  return std::exp(-4 * std::log(2.0) * (tau / fwhm) * (tau / fwhm));
}
}  // namespace

TEST(PulseProfile, AnEmptyProfileIsTheInstrumentsOwnLaser) {
  const TPulseProfile empty = Parse("{}");
  // The delays cover both sides of the peak, far out and near it, so the empty file must reproduce
  // the built-in curve everywhere.
  for (double tau : {-39000.0, -6700.0, -3300.0, -125.0, 0.0, 90.0, 2000.0, 6700.0, 41000.0})
    EXPECT_DOUBLE_EQ(empty.Correlation(tau), SimulatorOptics::Correlation(tau)) << tau;
  EXPECT_DOUBLE_EQ(empty.PeakCounts, SimulatorOptics::PeakCounts);
  // The shipped default file says the same in full.
  TPulseProfile shipped;
  QString error;
  ASSERT_TRUE(LoadPulseProfile(VELTRAVOR_SOURCE_DIR "/data/profiles/default.json", shipped, &error))
      << error.toStdString();
  for (double tau : {-6700.0, -3300.0, 0.0, 125.0, 6700.0, 30000.0})
    EXPECT_DOUBLE_EQ(shipped.Correlation(tau), empty.Correlation(tau)) << tau;
}

TEST(PulseProfile, EveryPulseGetsItsMirrorAndItsOwnWidth) {
  const TPulseProfile p = Parse(R"({"main": {"fwhmFs": 200}, "wings": {"contrast": 0},
      "pedestal": {"contrast": 0},
      "pulses": [{"delayFs": -1000, "contrast": 1e-2, "fwhmFs": 400}, {"delayFs": 3000, "contrast": 1e-3}]})");
  // The peak value used for normalising: 1 from the main pulse, plus the pre-pulse (1e-2) and its
  // mirror (1e-4), each 1000 fs away with width 400; the pulses at ±3000 fs are too far from 0 to
  // add anything at width 200.
  const double norm = 1 + 1e-2 * Gauss(1000, 400) + 1e-4 * Gauss(1000, 400);
  // At -1000 fs the pre-pulse stands at full height on the main peak's flank, Gauss(1000, 200).
  EXPECT_NEAR(p.Correlation(-1000), (1e-2 + Gauss(1000, 200)) / norm, 1e-12);
  // The pre-pulse's mirror is a post-pulse of 1e-4 with the pre-pulse's width.
  EXPECT_NEAR(p.Correlation(1000), (1e-4 + Gauss(1000, 200)) / norm, 1e-12);
  // At 1200 fs the mirror at +1000 is seen 200 fs off its centre, with its 400 fs width.
  EXPECT_NEAR(p.Correlation(1200), (1e-4 * Gauss(200, 400) + Gauss(1200, 200)) / norm, 1e-12);
  // The post-pulse at +3000 has no width of its own, so its mirror (1e-3 squared = 1e-6) takes the
  // main pulse's 200 fs, as the value at -3100 confirms.
  EXPECT_NEAR(p.Correlation(-3000), 1e-6 / norm, 1e-12);
  EXPECT_NEAR(p.Correlation(-3100), 1e-6 * Gauss(100, 200) / norm, 1e-12);
  // AllPulses includes the mirrors: two pulses give four entries, with -3000 first and +3000 last.
  const std::vector<TProfilePulse> all = p.AllPulses();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].DelayFs, -3000);
  EXPECT_EQ(all[3].DelayFs, 3000);

  // With mirrors off, nothing appears at -3000 and only the listed pulse remains.
  const TPulseProfile plain = Parse(R"({"mirrors": false, "wings": {"contrast": 0},
      "pedestal": {"contrast": 0}, "pulses": [{"delayFs": 3000, "contrast": 1e-3}]})");
  EXPECT_LT(plain.Correlation(-3000), 1e-20);
  EXPECT_EQ(plain.AllPulses().size(), 1u);
}

TEST(PulseProfile, Sech2PeakHasItsWidthAndSlowWings) {
  const TPulseProfile p = Parse(R"({"main": {"fwhmFs": 150, "shape": "sech2"},
      "wings": {"contrast": 0}, "pulses": [], "pedestal": {"contrast": 0}})");
  // A sech² of FWHM 150 falls to half at ±75 fs.
  EXPECT_NEAR(p.Correlation(75), 0.5, 1e-12);
  EXPECT_NEAR(p.Correlation(-75), 0.5, 1e-12);
  // sech^2 falls as 4 exp(-2 x): far slower than the Gaussian of the same width.
  const double x = 2 * std::acosh(std::sqrt(2.0)) * 600 / 150;
  EXPECT_NEAR(p.Correlation(600), 4 * std::exp(-2 * x), 1e-9);
  EXPECT_GT(p.Correlation(600), 1e3 * Gauss(600, 150));
  // At 1e6 fs the value must be exactly 0, with no overflow into infinity or NaN.
  EXPECT_EQ(p.Correlation(1e6), 0.0) << "far out stays finite";
}

// The cases cover broken JSON, a non-object top level, wrong types, out-of-range values and keys
// unknown even by case alone; a missing field inside the list is named with its index.
TEST(PulseProfile, ABadProfileIsRefusedNamingFileAndField) {
  const struct {
    const char *Json;
    const char *Field;
  } cases[] = {
      {"not json", "not JSON"},
      {"[1, 2]", "(top)"},
      {R"({"main": {"fwhmFs": 0}})", "main.fwhmFs"},
      {R"({"main": {"fwhmFs": "250"}})", "main.fwhmFs"},
      {R"({"main": {"shape": "lorentzian"}})", "main.shape"},
      {R"({"main": {"fwhm": 250}})", "main.fwhm"},
      {R"({"main": 250})", "main"},
      {R"({"wings": {"contrast": -1}})", "wings.contrast"},
      {R"({"wings": {"decayFs": 0}})", "wings.decayFs"},
      {R"({"pulses": {"delayFs": 100}})", "pulses"},
      {R"({"pulses": [{"delayFs": 100, "contrast": 1e-3}, {"contrast": 1e-3}]})", "pulses[1].delayFs"},
      {R"({"pulses": [{"delayFs": 100}]})", "pulses[0].contrast"},
      {R"({"pulses": [{"delayFs": 100, "contrast": 1e-3, "fwhmFs": -5}]})", "pulses[0].fwhmFs"},
      {R"({"pulses": [{"delayFs": 1e300, "contrast": 1e-3}]})", "pulses[0].delayFs"},
      {R"({"mirrors": "yes"})", "mirrors"},
      {R"({"pedestal": {"contrast": 1e-9, "halfWidth": 4}})", "pedestal.halfWidth"},
      {R"({"peakCounts": 0})", "peakCounts"},
      {R"({"peakcounts": 1e7})", "peakcounts"},
  };
  // Each refusal must name the file and the field and leave the target profile untouched.
  for (const auto &c : cases) {
    TPulseProfile p;
    p.MainFwhmFs = 123;  // untouched by a refused file
    QString error;
    EXPECT_FALSE(ParsePulseProfile(c.Json, "/some/laser.json", p, &error)) << c.Json;
    EXPECT_TRUE(error.contains("/some/laser.json")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.Field)) << c.Json << " -> " << error.toStdString();
    EXPECT_EQ(p.MainFwhmFs, 123) << c.Json;
  }
  QString error;
  TPulseProfile p;
  // A file that cannot be opened is refused with its path in the message.
  EXPECT_FALSE(LoadPulseProfile("/no/such/laser.json", p, &error));
  EXPECT_TRUE(error.contains("/no/such/laser.json")) << error.toStdString();
}

TEST(PulseProfile, ShippedProfilesAllLoad) {
  const QDir dir(VELTRAVOR_SOURCE_DIR "/data/profiles");
  // Every shipped profile must load, and each must be normalised so that the value at delay 0 is
  // 1.
  const QStringList files = dir.entryList({"*.json"}, QDir::Files);
  EXPECT_GE(files.size(), 4);
  for (const QString &f : files) {
    TPulseProfile p;
    QString error;
    EXPECT_TRUE(LoadPulseProfile(dir.filePath(f), p, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(p.Correlation(0), 1.0) << f.toStdString();
  }
}

TEST(PulseProfile, TheInstrumentMeasuresTheProfilesLaser) {
  // A measurement at a post-pulse of 1e-2 on a converter of 1e5 counts: the
  // reading follows the profile's curve and peak counts.
  TSimulatorConfig config;
  config.Speed = 0;
  config.KeepState = false;
  config.Carriage = 30000 + 120;  // 2000 fs
  config.Wheel = 0;
  config.Profile = Parse(R"({"wings": {"contrast": 0}, "pedestal": {"contrast": 0},
      "mirrors": false, "pulses": [{"delayFs": 2000, "contrast": 1e-2}], "peakCounts": 5e4})");
  TSimulatedInstrument sim(config);
  // Photo gain 1 (bit 1), input gain 1 (7 - log2 1 in bits 2-4), then 256 pulses.
  const uint8_t commands[] = {0x30, 2 | 7 << 2, 0x50 + 8};
  sim.Send(commands, 3);
  sim.RunUntilIdle();
  uint8_t low = 0;
  ASSERT_EQ(sim.Receive(&low, 1), 1u);
  // The byte 1 releases the high byte; RunUntilIdle after each Send lets the model at speed 0
  // finish before the answer is read.
  const uint8_t ack = 1;
  sim.Send(&ack, 1);
  sim.RunUntilIdle();
  uint8_t high = 0;
  ASSERT_EQ(sim.Receive(&high, 1), 1u);
  // The answer comes low byte first: value = high · 256 + low.
  const int value = high * 256 + low;
  // The expected reading is a fixed 4 counts plus 5e4 times the profile at the carriage's delay,
  // within 5%.
  const double expected =
      4 + 5e4 * config.Profile.Correlation(SimulatorOptics::Delay(30120, 30000));
  EXPECT_NEAR(value, expected, 0.05 * expected);
}

TEST(PulseProfile, TheDesktopSettingNamesTheProfile) {
  TSettingsStorage settings;
  TPulseProfile p;
  QString error;
  // With no profile key in the settings the built-in laser is used, whose main width is 250 fs.
  EXPECT_TRUE(SimulatorProfileFromSettings(settings, p, &error)) << "no key: built-in laser";
  EXPECT_EQ(p.MainFwhmFs, 250);

  const QString dir = QFileInfo(TPaths::SimulatorSettingsFile()).absolutePath();
  // The settings folder may not exist yet in a fresh test root.
  QDir().mkpath(dir);
  QFile file(dir + "/narrow.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"main": {"fwhmFs": 90}})");
  file.close();
  settings.AddParam({"Simulator"}, "profile", QStringLiteral("narrow.json"));
  // A bare file name is resolved against the folder of the simulator's settings file.
  ASSERT_TRUE(SimulatorProfileFromSettings(settings, p, &error)) << error.toStdString();
  EXPECT_EQ(p.MainFwhmFs, 90) << "relative to the settings file's folder";

  settings.AddParam({"Simulator"}, "profile", QStringLiteral("missing.json"));
  // A missing file is refused with its name in the error, and the profile keeps its last value,
  // 90.
  EXPECT_FALSE(SimulatorProfileFromSettings(settings, p, &error));
  EXPECT_TRUE(error.contains("missing.json")) << error.toStdString();
  EXPECT_EQ(p.MainFwhmFs, 90);
}
