// SPDX-License-Identifier: GPL-3.0-or-later
// Adaptive runs of the scan worker on the simulated instrument (time scale 0)
// against uniform runs of the same interval: the same pulse report in a
// fraction of the instrument time, every position approached from the run's
// side (read from the instrument's command record), no position twice, and
// Stop / Start measuring only what is missing.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QList>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "device/Device.h"
#include "measurement/PulseReport.h"
#include "measurement/ProjectData.h"
#include "measurement/WorkingThread.h"
#include "settings/FilterTable.h"
#include "simulator/PulseProfile.h"
#include "simulator/SimulatorLink.h"
#include "simulator/SimulatorOptics.h"

namespace O = SimulatorOptics;

namespace {
constexpr int Zero = 30000;

struct TRunResult {
  double Seconds = 0;
  double WallMs = 0;  // the program's own time (time scale 0)
  TSimWork Work;
  int Points = 0;
  QString Error;
};

// One instrument, one project; runs are made one after the other on them.
struct TBench {
  explicit TBench(uint64_t seed, const TPulseProfile &profile = {}, int carriage = 28700) {
    TSimulatorConfig config;
    config.Profile = profile;
    config.Speed = 0;
    config.KeepState = false;
    config.Seed = seed;
    config.Carriage = carriage;
    config.Wheel = 0;
    config.RecordCommands = true;
    Link = CreateSimulatorLink(config);
    Device = std::make_unique<TDevice>(Link.get());
    Device->FilterTable = ParseFilterTable(O::FilterTableText);
    Device->ZeroPosition = Zero;
    Device->PeriodDelayLine = 4;
    Device->PeriodFilter = 4;
    // Calibrated as the simulator's settings are seeded: the dark offset off.
    Device->SignalShift = int(O::DarkCounts);
    Device->CarriagePosition = carriage;
    Device->Initialize();
    Data.ZeroPosition = Zero;
    Data.Left = -20000;
    Data.Right = 20000;
    Data.Step = 1;
  }

  // A run as the window makes it; stopAfter > 0 asks the worker to stop once
  // that many points of this run are stored.
  TRunResult Run(bool adaptive, int average, int stopAfter = 0) {
    Data.Adaptive = adaptive;
    Data.BuildPlan(Zero);
    TRunResult r;
    if (Data.Plan.isEmpty()) return r;
    TWorkingThread worker(&Data, Device.get());
    worker.AvgNum = average;
    TInstrumentStopwatch watch;
    watch.Start(Link.get());
    const TSimWork before = Link->Instrument().Work();
    int stored = 0;
    worker.OnPointStored = [&](int, const TPixel &) {
      if (++stored == stopAfter) worker.requestInterruption();
    };
    QElapsedTimer wall;
    wall.start();
    worker.start();
    worker.wait();
    r.WallMs = double(wall.nsecsElapsed()) / 1e6;
    r.Seconds = watch.Seconds();
    const TSimWork after = Link->Instrument().Work();
    r.Work.WheelMoves = after.WheelMoves - before.WheelMoves;
    r.Work.WheelSteps = after.WheelSteps - before.WheelSteps;
    r.Work.CarriageMoves = after.CarriageMoves - before.CarriageMoves;
    r.Work.CarriageSteps = after.CarriageSteps - before.CarriageSteps;
    r.Work.Measurements = after.Measurements - before.Measurements;
    r.Points = stored;
    r.Error = worker.ErrorText;
    return r;
  }

  std::unique_ptr<TSimulatorLink> Link;
  std::unique_ptr<TDevice> Device;
  TProjectData Data;
};

void Print(const char *name, const TRunResult &r) {
  std::printf("%-28s %7.1f s  %5d points  %3lld wheel moves (%5lld steps)  %5lld carriage moves "
              "(%5lld steps)  %5lld measurements  %.1f us a point\n",
              name, r.Seconds, r.Points, (long long)r.Work.WheelMoves,
              (long long)r.Work.WheelSteps, (long long)r.Work.CarriageMoves,
              (long long)r.Work.CarriageSteps, (long long)r.Work.Measurements,
              r.Points ? 1000 * r.WallMs / r.Points : 0.0);
}

// Runs of three or more neighbouring measured positions (first, last).
std::vector<std::pair<int, int>> FineStretches(const TProjectData &data) {
  std::vector<std::pair<int, int>> stretches;
  int start = -1, last = -1;
  auto close = [&] {
    if (start >= 0 && last - start >= 2) stretches.emplace_back(start, last);
  };
  for (int p = 0; p <= MaxPixel; ++p) {
    if (!data.Pixels[size_t(p)].Measured()) continue;
    if (last < 0 || p - last != 1) {
      close();
      start = p;
    }
    last = p;
  }
  close();
  return stretches;
}

// With VELTRAVOR_PRINT_STRETCHES set: the fine stretches in steps from zero
// delay.
void PrintStretches(const TProjectData &data) {
  if (!qEnvironmentVariableIsSet("VELTRAVOR_PRINT_STRETCHES")) return;
  for (const auto &[from, to] : FineStretches(data))
    std::printf("fine %d..%d (%d)\n", from - Zero, to - Zero, to - from + 1);
}

// Filter and gain switches between consecutive measured positions: how many,
// and how many of them lie between neighbouring positions (the switch table
// of the pulse report reads its ratio there).
struct TSwitches {
  int All = 0, Neighbours = 0;
};
TSwitches CountSwitches(const TProjectData &data) {
  TSwitches s;
  int last = -1;
  for (int p = 0; p <= MaxPixel; ++p) {
    const TPixel &pixel = data.Pixels[size_t(p)];
    if (!pixel.Measured()) continue;
    if (last >= 0) {
      const TPixel &before = data.Pixels[size_t(last)];
      if (before.Transmission != pixel.Transmission || before.AmpF != pixel.AmpF ||
          before.AmpI != pixel.AmpI) {
        ++s.All;
        if (p - last == 1) ++s.Neighbours;
      }
    }
    last = p;
  }
  return s;
}

// The acceptance comparison of two reports (delays from the main peak).
// noisy: little averaging, where two uniform runs of the same laser already
// differ by more than the tolerances (the highest pixel of a pulse wanders by a
// few steps, the fitted width by a few per cent): the delays are then allowed
// five steps and the width 4 %.
void ExpectSameReport(const TPulseReport &u, const TPulseReport &a, const std::string &what,
                      bool noisy = false, double contrastTolerance = 0.2) {
  if (qEnvironmentVariableIsSet("VELTRAVOR_PRINT_REPORTS"))
    std::printf("%s\n%s\n%s\n", what.c_str(), qPrintable(PulseReportText(u)),
                qPrintable(PulseReportText(a)));
  ASSERT_TRUE(u.Gaussian.Valid) << what;
  ASSERT_TRUE(a.Gaussian.Valid) << what;
  EXPECT_NEAR(a.Gaussian.FwhmFs, u.Gaussian.FwhmFs, (noisy ? 0.04 : 0.02) * u.Gaussian.FwhmFs)
      << what;
  const double tolerance = std::max((noisy ? 5 : 2) * FsPerStep, u.Gaussian.FwhmFs / 8);
  ASSERT_EQ(a.Pulses.size(), u.Pulses.size()) << what;
  for (int i = 0; i < u.Pulses.size(); ++i) {
    EXPECT_NEAR(a.Pulses[i].DelayFs, u.Pulses[i].DelayFs, tolerance) << what << " pulse " << i;
    EXPECT_NEAR(a.Pulses[i].Contrast, u.Pulses[i].Contrast,
                contrastTolerance * u.Pulses[i].Contrast)
        << what << " pulse " << i;
    EXPECT_EQ(a.Pulses[i].GhostOf.has_value(), u.Pulses[i].GhostOf.has_value())
        << what << " pulse " << i;
  }
}

// From the command record: every measurement's carriage position was last
// reached by a move in the run's direction, and no position was measured
// twice.
void ExpectApproachedFromOneSide(const std::vector<TSimRecord> &record, size_t from,
                                 bool forward) {
  std::set<int> measured;
  int lastMoveSteps = 0;
  bool measuredHere = false;
  for (size_t i = from; i < record.size(); ++i) {
    const TSimRecord &r = record[i];
    if (r.Kind == TSimRecord::CarriageMove) {
      if (r.Steps != 0) {
        lastMoveSteps = r.Steps;
        measuredHere = false;
      }
    } else if (r.Kind == TSimRecord::Measurement) {
      // Repeated measurements of one point (ranging) share its approach.
      if (measuredHere) continue;
      measuredHere = true;
      EXPECT_TRUE(forward ? lastMoveSteps > 0 : lastMoveSteps < 0)
          << "position " << r.Position << " approached by a move of " << lastMoveSteps;
      EXPECT_TRUE(measured.insert(r.Position).second) << "position " << r.Position << " twice";
    }
  }
}
}  // namespace

TEST(AdaptiveRun, SameReportInAFractionOfTheTimeApproachedFromOneSide) {
  for (const int average : {64, 1}) {
    for (const uint64_t seed : {1u, 2u, 3u}) {
      const std::string what =
          "average " + std::to_string(average) + " seed " + std::to_string(seed);
      TBench uniform(seed);
      const TRunResult u = uniform.Run(false, average);
      ASSERT_TRUE(u.Error.isEmpty()) << u.Error.toStdString();
      TBench adaptive(seed);
      const size_t recordFrom = adaptive.Link->Instrument().Record().size();
      const TRunResult a = adaptive.Run(true, average);
      ASSERT_TRUE(a.Error.isEmpty()) << a.Error.toStdString();
      Print(("uniform " + what).c_str(), u);
      Print(("adaptive " + what).c_str(), a);
      std::printf("ratio %.3f\n", a.Seconds / u.Seconds);
      EXPECT_LE(a.Seconds, (average == 64 ? 0.30 : 0.60) * u.Seconds) << what;
      // A switch the prediction foresees falls between neighbouring positions;
      // one that a reading out of range forces (on a pulse's flank, at a
      // filter's end) between two coarse points.
      const TSwitches switches = CountSwitches(adaptive.Data);
      EXPECT_GE(4 * switches.Neighbours, 3 * switches.All) << what;
      EXPECT_LE(a.Work.WheelMoves, u.Work.WheelMoves) << what;
      // A reading out of range sends the next one straight to the setting it
      // asks for: few points need a second measurement.
      EXPECT_LE(a.Work.Measurements, 1.1 * a.Points) << what;
      const TPulseReport ur = ComputePulseReport(uniform.Data, Zero);
      const TPulseReport ar = ComputePulseReport(adaptive.Data, Zero);
      PrintStretches(adaptive.Data);
      ExpectSameReport(ur, ar, what, average == 1);
      ExpectApproachedFromOneSide(adaptive.Link->Instrument().Record(), recordFrom, true);
      // The curve is drawn unbroken.
      int last = -1, gap = 0;
      for (int p = 0; p <= MaxPixel; ++p)
        if (adaptive.Data.Pixels[size_t(p)].Measured()) {
          if (last >= 0) gap = std::max(gap, p - last);
          last = p;
        }
      EXPECT_LE(gap, GapLength) << what;
    }
  }
}

TEST(AdaptiveRun, StopThenStartMeasuresOnlyWhatIsMissing) {
  // Stops early (before the main peak), amid the peak's filter switches and
  // after it, at little and at much averaging.
  struct TCase {
    uint64_t Seed;
    int Average, StopAfter;
  };
  std::vector<TCase> cases = {TCase{5, 4, 120}, TCase{6, 4, 250}, TCase{7, 64, 300}, TCase{8, 1, 200}};
  // And a spread of seeds, averagings and stopping points: a resumed run
  // that decides differently from the first shows on some of them.
  for (int s = 10; s < 40; ++s)
    cases.push_back(TCase{uint64_t(s), s % 3 == 0 ? 1 : (s % 3 == 1 ? 4 : 64), 60 + 37 * (s % 11)});
  for (const TCase c : cases) {
    const std::string what = "seed " + std::to_string(c.Seed) + " stop after " +
                             std::to_string(c.StopAfter);
    TBench stopped(c.Seed);
    const size_t recordFrom = stopped.Link->Instrument().Record().size();
    const TRunResult first = stopped.Run(true, c.Average, c.StopAfter);
    EXPECT_EQ(first.Points, c.StopAfter) << what;
    const TRunResult second = stopped.Run(true, c.Average);
    ASSERT_TRUE(second.Error.isEmpty()) << second.Error.toStdString();
    ExpectApproachedFromOneSide(stopped.Link->Instrument().Record(), recordFrom, true);
    // About the points of one run without a stop: the noise after the stop is
    // drawn in another order, so a few decisions differ (one fill more or less
    // is some 60 points).
    TBench whole(c.Seed);
    const TRunResult once = whole.Run(true, c.Average);
    EXPECT_NEAR(first.Points + second.Points, once.Points, 0.1 * once.Points) << what;
    // A third start takes the same decisions over the same points and finds
    // nothing to do.
    const TRunResult third = stopped.Run(true, c.Average);
    EXPECT_EQ(third.Points, 0) << what;
  }
}

// The lasers shipped with the program: the same report at averaging 64, and
// the times for the record.
TEST(AdaptiveRun, ShippedProfilesGiveTheSameReport) {
  for (const char *name : {"clean", "prepulse-on-flank", "sech2-ase"}) {
    TPulseProfile profile;
    QString error;
    ASSERT_TRUE(LoadPulseProfile(QString(VELTRAVOR_SOURCE_DIR "/data/profiles/%1.json").arg(name),
                                 profile, &error))
        << error.toStdString();
    for (const uint64_t seed : {1u, 2u, 3u}) {
      const std::string what = std::string(name) + " seed " + std::to_string(seed);
      TBench uniform(seed, profile);
      const TRunResult u = uniform.Run(false, 64);
      TBench adaptive(seed, profile);
      const size_t recordFrom = adaptive.Link->Instrument().Record().size();
      const TRunResult a = adaptive.Run(true, 64);
      ASSERT_TRUE(u.Error.isEmpty() && a.Error.isEmpty()) << what;
      Print(("uniform " + what).c_str(), u);
      Print(("adaptive " + what).c_str(), a);
      std::printf("ratio %.3f\n", a.Seconds / u.Seconds);
      EXPECT_LE(a.Work.WheelMoves, u.Work.WheelMoves) << what;
      EXPECT_LE(a.Work.Measurements, 1.1 * a.Points) << what;
      EXPECT_LE(a.Seconds, 0.30 * u.Seconds) << what;
      const TSwitches switches = CountSwitches(adaptive.Data);
      EXPECT_GE(4 * switches.Neighbours, 3 * switches.All) << what;
      PrintStretches(adaptive.Data);
      // A weak mirror on the main peak's flank (4e-6 at -3400 fsec in
      // prepulse-on-flank, 24 steps wide) has a flat top on which the highest
      // pixel wanders by a few steps, and a background that the baseline
      // windows see through other pixels: its delay is allowed five steps and
      // its contrast 30 %.
      const bool flank = std::string(name) == "prepulse-on-flank";
      ExpectSameReport(ComputePulseReport(uniform.Data, Zero),
                       ComputePulseReport(adaptive.Data, Zero), what, flank, flank ? 0.3 : 0.2);
      ExpectApproachedFromOneSide(adaptive.Link->Instrument().Record(), recordFrom, true);
    }
  }
}

// A laser without wings or pedestal has one structure, its peak: a reading
// of a count or two on the noise floor around it, at the most sensitive
// setting, is none (it was taken for a pulse rising out of nothing and filled
// in at the finest step).
TEST(AdaptiveRun, TheNoiseFloorHoldsNoStructure) {
  TPulseProfile profile;
  QString error;
  ASSERT_TRUE(LoadPulseProfile(VELTRAVOR_SOURCE_DIR "/data/profiles/clean.json", profile, &error))
      << error.toStdString();
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    TBench adaptive(seed, profile);
    const TRunResult a = adaptive.Run(true, 64);
    ASSERT_TRUE(a.Error.isEmpty()) << a.Error.toStdString();
    const auto stretches = FineStretches(adaptive.Data);
    ASSERT_EQ(stretches.size(), 1u) << "seed " << seed;
    EXPECT_LE(stretches[0].first, Zero);
    EXPECT_GE(stretches[0].second, Zero);
    // Next to the floor the setting stays the most sensitive one: one
    // measurement a point, but at the peak's steep flanks.
    EXPECT_LE(a.Work.Measurements, a.Points + 10) << "seed " << seed;
  }
}

// A pre-pulse narrower than the main peak (150 fs against 250 fs), placed
// halfway between two coarse points of the run without it, is found.
TEST(AdaptiveRun, ANarrowPrePulseHalfwayBetweenCoarsePointsIsFound) {
  TPulseProfile plain;
  plain.Pulses.clear();
  TBench first(1, plain);
  first.Run(true, 64);
  // Two neighbouring coarse points near -2000 fsec.
  int a = -1, b = -1;
  for (int p = Zero - 125; p < Zero - 100; ++p) {
    if (!first.Data.Pixels[size_t(p)].Measured()) continue;
    int q = p + 1;
    while (q < Zero && !first.Data.Pixels[size_t(q)].Measured()) ++q;
    if (q - p > 2) {
      a = p;
      b = q;
      break;
    }
  }
  ASSERT_GE(a, 0) << "no coarse step near -2000 fsec";
  const double delay = ((a + b) / 2.0 - Zero) * FsPerStep;
  TPulseProfile profile = plain;
  // Plainly above its background on the wing.
  const double wing = profile.WingContrast * std::exp(delay / profile.WingDecayFs);
  profile.Pulses = {{delay, 1.5 * wing, 150.0}};
  profile.Mirrors = false;
  TBench uniform(1, profile);
  uniform.Run(false, 64);
  TBench adaptive(1, profile);
  adaptive.Run(true, 64);
  const TPulseReport u = ComputePulseReport(uniform.Data, Zero);
  const TPulseReport r = ComputePulseReport(adaptive.Data, Zero);
  ASSERT_EQ(u.Pulses.size(), 1) << "the uniform run sees the pulse";
  ASSERT_EQ(r.Pulses.size(), 1);
  EXPECT_NEAR(r.Pulses[0].DelayFs, delay, 2 * FsPerStep);
  for (int p = int(std::floor((a + b) / 2.0)) - 2; p <= int(std::ceil((a + b) / 2.0)) + 2; ++p)
    EXPECT_TRUE(adaptive.Data.Pixels[size_t(p)].Measured()) << p;
}
