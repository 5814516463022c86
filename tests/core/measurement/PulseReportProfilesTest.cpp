// SPDX-License-Identifier: GPL-3.0-or-later
// The pulse report on lasers it was not written around: simulated profiles
// (instant time scale), each scanned with several noise seeds through the scan
// worker. Every real pulse must be found within a quarter of the main peak's
// FWHM in delay and 25 % in contrast, every mirror flagged with the pulse it
// mirrors, and nothing else reported; over the seeds, at least two thirds of
// the fitted FWHMs and pulse contrasts lie within one reported sigma of the
// truth.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/Globals.h"
#include "device/Device.h"
#include "measurement/ProjectData.h"
#include "measurement/PulseReport.h"
#include "measurement/WorkingThread.h"
#include "settings/FilterTable.h"
#include "settings/SettingsStorage.h"
#include "simulator/PulseProfile.h"
#include "simulator/SimulatorLink.h"
#include "simulator/SimulatorOptics.h"

namespace {
// Carriage position taken as zero delay; the simulator, the device and the project all start from
// it, and ComputePulseReport is given it again, so delays in the report are measured from the same
// point.
constexpr int SimZero = 30000;

// Runs one complete simulated scan of fromFs..toFs in steps of 1 and returns its report; the seed
// fixes the noise, so each seed of a case gives a different but repeatable scan.
TPulseReport ScanProfile(const TPulseProfile &profile, uint64_t seed, int fromFs, int toFs) {
  TSettingsStorage settings;
  settings.AddParam({"General"}, "avgNum", 256);
  // The global points at a local object, so it is cleared again before this function returns and
  // the object is destroyed.
  AppSettings = &settings;
  TSimulatorConfig config;
  config.Speed = 0;
  config.Seed = seed;
  config.KeepState = false;
  config.Carriage = SimZero;
  config.Wheel = 0;
  config.Profile = profile;
  auto link = CreateSimulatorLink(config);
  TDevice device(link.get());
  device.FilterTable = ParseFilterTable(SimulatorOptics::FilterTableText);
  device.CarriagePosition = SimZero;
  device.ZeroPosition = SimZero;
  device.SignalShift = int(SimulatorOptics::DarkCounts);
  device.Initialize();
  TProjectData project;
  project.ZeroPosition = SimZero;
  project.Left = fromFs;
  project.Right = toFs;
  project.Step = 1;
  project.BuildPlan(SimZero);
  TWorkingThread worker(&project, &device);
  worker.start();
  // EXPECT rather than ASSERT: a worker still running after 300 s, or one that reported an error,
  // is recorded as a failure, but the report is still computed from whatever was stored.
  EXPECT_TRUE(worker.wait(QDeadlineTimer(300000)));
  EXPECT_TRUE(worker.ErrorText.isEmpty()) << worker.ErrorText.toStdString();
  AppSettings = nullptr;
  // Computed after AppSettings is cleared, so the report does not depend on the settings of the
  // scan.
  return ComputePulseReport(project, SimZero);
}

// A profile that does not parse records a failure and yields a default-constructed profile, so the
// case still runs.
TPulseProfile Profile(const char *json) {
  TPulseProfile p;
  QString error;
  EXPECT_TRUE(ParsePulseProfile(json, "table", p, &error)) << error.toStdString();
  return p;
}

// What the Gaussian fit gives on the noise-free curve at the scan's pixels:
// the value its FWHM estimates (wings make it differ slightly from the main
// peak's own width). A parabola through ln C over the pixels above 20 %.
double NoiseFreeGaussianFwhm(const TPulseProfile &profile) {
  // Augmented normal equations of the least-squares fit ln C = a0 + a1 x + a2 x²: columns 0..2
  // hold the sums of products of 1, x and x², and column 3 holds the right-hand side.
  double m[3][4] = {};
  for (int i = -200; i <= 200; ++i) {
    // x is the delay divided by 100, which keeps the sums of x⁴ moderate; the width is scaled back
    // by 100 when it is returned.
    const double x = i * SimulatorOptics::FsPerStep / 100;
    const double c = profile.Correlation(i * SimulatorOptics::FsPerStep);
    // Only pixels at 20 % and above take part, which also keeps std::log away from zero and from
    // the wings.
    if (c < 0.2) continue;
    const double row[3] = {1, x, x * x};
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) m[r][k] += row[r] * row[k];
      m[r][3] += row[r] * std::log(c);
    }
  }
  // Forward elimination without pivoting, column by column. Only the last row is read afterwards,
  // so back substitution for a0 and a1 is not needed.
  for (int c = 0; c < 3; ++c)
    for (int r = c + 1; r < 3; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  const double a2 = m[2][3] / m[2][2];
  // For exp(-4 ln2 x²/F²) the quadratic coefficient is a2 = -4 ln2/F². For F = 2.5 (250 fs), a2 =
  // -2.7726/6.25 = -0.4436, and sqrt(2.7726/0.4436) = 2.5, which gives 250.
  return std::sqrt(-4 * std::log(2.0) / a2) * 100;
}

// One pulse a case expects the report to contain.
struct TExpected {
  double DelayFs;
  double Contrast;                 // as the profile lists it
  std::optional<double> MirrorOf;  // delay of the pulse it mirrors
  bool Optional = false;           // may be missed (a mirror near the noise)
};

// One laser profile, the number of seeds to scan it with, the scan range in fs and the pulses
// expected in its report.
struct TCase {
  const char *Name;
  const char *Json;
  int Seeds;
  int FromFs, ToFs;
  std::vector<TExpected> Pulses;
};
}  // namespace

TEST(PulseReportProfiles, EveryPulseFoundNothingInventedAndHonestUncertainties) {
  const TCase cases[] = {
      {"pre-pulse 1e-3 at 3 W, post-pulse 1e-5 at 4 W on the other side",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": -750, "contrast": 1e-3},
           {"delayFs": 1000, "contrast": 1e-5}]})",
       12, -4000, 4000, {{-750, 1e-3, {}}, {1000, 1e-5, {}}, {750, 1e-6, -750.0, true}}},
      {"two pre-pulses 2.5 W apart",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": -2500, "contrast": 1e-5},
           {"delayFs": -3125, "contrast": 3e-6}]})",
       12, -6000, 3000, {{-3125, 3e-6, {}}, {-2500, 1e-5, {}}}},
      {"a real pre-pulse 2.4 W from the mirror of a post-pulse",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": 3000, "contrast": 3e-3},
           {"delayFs": -3600, "contrast": 2e-5}]})",
       12, -7000, 6000, {{-3600, 2e-5, {}}, {-3000, 9e-6, 3000.0}, {3000, 3e-3, {}}}},
      {"sech2 main peak of 150 fsec, pre-pulse 5e-5 at 4 W",
       R"({"main": {"fwhmFs": 150, "shape": "sech2"}, "wings": {"contrast": 0},
           "pulses": [{"delayFs": -600, "contrast": 5e-5}]})",
       4, -3000, 3000, {{-600, 5e-5, {}}}},
      {"a pre-pulse whose mirror is seen as a post-pulse",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": -2000, "contrast": 1e-2}]})", 4,
       -5000, 5000, {{-2000, 1e-2, {}}, {2000, 1e-4, -2000.0}}},
      {"pulses at 10 noise floors (found) and at 1 (not reported)",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": -15000, "contrast": 1.3e-10},
           {"delayFs": 15000, "contrast": 1.3e-11}],
           "pedestal": {"contrast": 5e-9, "halfWidthFs": 5000}})",
       3, -18000, 18000, {{-15000, 1.3e-10, {}}}},
      {"a pulse cut by the edge of the scan is not reported",
       R"({"main": {"fwhmFs": 250}, "pulses": [{"delayFs": 2950, "contrast": 1e-3}]})", 3,
       -3000, 3050, {}},
      {"400 fsec peak, pre-pulse 1e-4 on its flank, post-pulse 2e-3 and its mirror",
       R"({"main": {"fwhmFs": 400}, "wings": {"contrast": 5e-4, "decayFs": 700},
           "pulses": [{"delayFs": -1600, "contrast": 1e-4}, {"delayFs": 3400, "contrast": 2e-3}],
           "pedestal": {"contrast": 1e-8, "halfWidthFs": 30000}})",
       3, -8000, 8000, {{-3400, 4e-6, 3400.0}, {-1600, 1e-4, {}}, {3400, 2e-3, {}}}},
      {"the default laser", "{}", 3, -10000, 10000,
       {{-6700, 9e-6, 6700.0}, {-3300, 2e-5, {}}, {3300, 4e-10, -3300.0, true}, {6700, 3e-3, {}}}},
  };
  // Tallies kept over every case and seed; the two-thirds rule is checked once at the end, not per
  // case.
  int fwhmWithin = 0, fwhmTotal = 0, contrastWithin = 0, contrastTotal = 0;
  for (const TCase &c : cases) {
    const TPulseProfile profile = Profile(c.Json);
    const double w = profile.MainFwhmFs;
    // A sech² fit is compared with the nominal width. A Gaussian fit is compared with what it
    // gives on the noise-free curve, because the wings move that value away from MainFwhmFs.
    const double fwhmTruth = profile.Sech2 ? w : NoiseFreeGaussianFwhm(profile);
    const double norm = profile.Normalisation();
    for (int seed = 1; seed <= c.Seeds; ++seed) {
      const TPulseReport r = ScanProfile(profile, uint64_t(seed), c.FromFs, c.ToFs);
      const std::string where = std::string(c.Name) + ", seed " + std::to_string(seed) + "\n" +
                                PulseReportText(r).toStdString();
      // Only the fit of the profile's own shape is judged.
      const TPeakFit &fit = profile.Sech2 ? r.Sech2 : r.Gaussian;
      ASSERT_TRUE(fit.Valid) << where;
      ASSERT_TRUE(fit.FwhmSigma) << where;
      ++fwhmTotal;
      // Within 2 % of the nominal width: for 250 fs that is ±5 fs.
      EXPECT_NEAR(fit.FwhmFs, w, 0.02 * w) << where;
      if (std::abs(fit.FwhmFs - fwhmTruth) <= *fit.FwhmSigma) ++fwhmWithin;
      // Marks reported pulses already matched, so no pulse can satisfy two expectations and any
      // unmatched one is caught at the end.
      std::vector<bool> used(size_t(r.Pulses.size()), false);
      for (const TExpected &e : c.Pulses) {
        bool found = false;
        for (qsizetype i = 0; i < r.Pulses.size(); ++i) {
          const TSatellite &s = r.Pulses[i];
          // The first unused pulse within w/4 matches; for w = 250 that is ±62.5 fs.
          if (used[size_t(i)] || std::abs(s.DelayFs - e.DelayFs) > w / 4) continue;
          used[size_t(i)] = found = true;
          // Listed contrasts are divided by the profile's normalisation before they are compared
          // with the report.
          const double truth = e.Contrast / norm;
          EXPECT_NEAR(s.Contrast, truth, 0.25 * truth) << where;
          ASSERT_TRUE(s.ContrastSigma && s.DelaySigma) << where;
          ++contrastTotal;
          if (std::abs(s.Contrast - truth) <= *s.ContrastSigma) ++contrastWithin;
          if (e.MirrorOf) {
            ASSERT_TRUE(s.GhostOf.has_value()) << "mirror not flagged\n" << where;
            EXPECT_NEAR(*s.GhostOf, *e.MirrorOf, w / 4) << where;
          } else {
            EXPECT_FALSE(s.GhostOf.has_value()) << "a real pulse flagged as a mirror\n" << where;
          }
        }
        // An Optional pulse may go unmatched, but if it is found it must still pass every check
        // above.
        EXPECT_TRUE(found || e.Optional) << "missed " << e.DelayFs << "\n" << where;
      }
      // Any reported pulse left unmatched is something the profile does not contain.
      for (size_t i = 0; i < used.size(); ++i)
        EXPECT_TRUE(used[i]) << "reported what is not there: " << r.Pulses[qsizetype(i)].DelayFs
                             << "\n" << where;
    }
  }
  // Integer form of within/total ≥ 2/3; for example 28 of 42 gives 84 ≥ 84, which passes.
  EXPECT_GE(3 * fwhmWithin, 2 * fwhmTotal) << fwhmWithin << " of " << fwhmTotal;
  EXPECT_GE(3 * contrastWithin, 2 * contrastTotal) << contrastWithin << " of " << contrastTotal;
  // Printed on every run, whether the test passes or fails.
  std::printf("within one sigma: FWHM %d of %d, contrast %d of %d\n", fwhmWithin, fwhmTotal,
              contrastWithin, contrastTotal);
}

// Each row checks that the value is rounded to the place of the uncertainty's second significant
// digit. Without a sigma, or with a zero sigma, the given Decimals apply, and the scientific form
// keeps three digits. A missing value prints as "-".
TEST(PulseReportProfiles, FiguresAreShownWithTwoDigitsOfTheirUncertainty) {
  const struct {
    std::optional<double> Value, Sigma;
    int Decimals;
    const char *Fixed, *Sci;
  } rows[] = {
      {250.234, 0.37, 1, "250.23 \u00B1 0.37", "(2.5023 \u00B1 0.0037)e+02"},
      {-6700.05, 12.3, 1, "-6700 \u00B1 12", "(-6.700 \u00B1 0.012)e+03"},
      {2.0001e-5, 9.7e-8, 1, "0.000020001 \u00B1 0.000000097", "(2.0001 \u00B1 0.0097)e-05"},
      {1.5, std::nullopt, 1, "1.5", "1.50e+00"},
      {std::nullopt, 0.1, 1, "-", "-"},
      {3.0, 0.0, 2, "3.00", "3.00e+00"},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(ReportFixedSigma(r.Value, r.Sigma, r.Decimals), QString::fromUtf8(r.Fixed));
    EXPECT_EQ(ReportSciSigma(r.Value, r.Sigma), QString::fromUtf8(r.Sci));
  }
}
