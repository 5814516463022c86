// SPDX-License-Identifier: GPL-3.0-or-later
// The adaptive plan on noise-free and noisy model curves: where it goes fine,
// what it never does (repeat a position, leave a gap the chart would break
// at, miss a pulse as wide as the main peak), and its filter and gain choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "measurement/AdaptivePlan.h"
#include "measurement/ProjectData.h"

namespace {
// Contrast of a laser like the simulated default one, positions in carriage
// steps around zero 30000: Gaussian main peak of fwhm steps, exponential wings,
// pedestal, and pulses (position offset, contrast, fwhm).
struct TCurve {
  double Fwhm = 15;
  double Wings = 1e-3, Decay = 48;
  double Pedestal = 5e-9;
  struct TPulse {
    double At, Contrast, Fwhm;
  };
  std::vector<TPulse> Pulses{{-198, 2e-5, 15}, {402, 3e-3, 15}, {-402, 9e-6, 15}};
  double operator()(int position) const {
    const double x = position - 30000;
    auto g = [](double dx, double w) { return std::exp(-4 * std::log(2.0) * dx * dx / (w * w)); };
    double c = g(x, Fwhm) + Wings * std::exp(-std::abs(x) / Decay) + Pedestal;
    for (const TPulse &p : Pulses) c += p.Contrast * g(x - p.At, p.Fwhm);
    return c;
  }
};

QList<int> Grid(int from, int to, int step = 1) {
  QList<int> grid;
  for (int p = from; p <= to; p += step) grid << p;
  return grid;
}

struct TRun {
  std::vector<int> Order;  // positions in the order visited
  std::set<int> Seen;
};

// Runs a plan to its end on a curve; noise: relative sigma of each value.
TRun RunPlan(TAdaptivePlan &plan, const std::function<double(int)> &curve, double noise = 0,
             unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, 1);
  TRun run;
  for (int guard = 0; guard < 200000; ++guard) {
    const int p = plan.Next();
    if (p < 0) break;
    run.Order.push_back(p);
    EXPECT_TRUE(run.Seen.insert(p).second) << "position " << p << " visited twice";
    plan.Add(p, curve(p) * (1 + noise * gauss(random)));
  }
  return run;
}

int MaxGap(const TRun &run) {
  int gap = 0, last = -1;
  for (int p : run.Seen) {
    if (last >= 0) gap = std::max(gap, p - last);
    last = p;
  }
  return gap;
}

bool Dense(const TRun &run, int from, int to) {
  for (int p = from; p <= to; ++p)
    if (!run.Seen.count(p)) return false;
  return true;
}
}  // namespace

TEST(AdaptivePlan, FineOnThePeakAndThePulsesCoarseElsewhereUnbrokenAndNeverTwice) {
  const TCurve curve;
  for (const bool forward : {true, false}) {
    for (const double noise : {0.0, 0.03}) {
      TAdaptivePlan plan(Grid(28800, 31200), forward);
      const TRun run = RunPlan(plan, curve, noise);
      SCOPED_TRACE(testing::Message() << "forward " << forward << " noise " << noise);
      EXPECT_EQ(run.Seen.count(28800), 1u);
      EXPECT_EQ(run.Seen.count(31200), 1u);
      EXPECT_LE(MaxGap(run), GapLength);
      // The main peak down to a tenth and every pulse's top at the finest step.
      EXPECT_TRUE(Dense(run, 30000 - 12, 30000 + 12));
      for (const TCurve::TPulse &p : curve.Pulses)
        EXPECT_TRUE(Dense(run, 30000 + int(p.At) - 6, 30000 + int(p.At) + 6)) << p.At;
      EXPECT_NEAR(plan.PeakWidth(), curve.Fwhm, 1.0);
      EXPECT_NEAR(plan.CoarseSpacing(), 10, 1);
      // Far fewer points than the 2401 of a uniform run: 445 to 462 here. A
      // fine stretch that outlives its structure (the curvature test's lag
      // behind a pulse, a fill reaching back two spacings before a rising
      // one) costs some 15 points a structure.
      EXPECT_LT(run.Seen.size(), 500u);
    }
  }
}

TEST(AdaptivePlan, APulseAsWideAsThePeakHalfwayBetweenCoarsePointsIsFound) {
  // Coarse points of a forward run from 28800 at spacing 10 after the peak:
  // place narrow pulses at every offset between two of them, on the wing.
  for (int offset = 0; offset < 10; ++offset) {
    TCurve curve;
    const double at = 700 + offset;  // on the wing, far from the other pulses
    // As prominent as the pulse report's threshold asks (1.5 x background).
    const double background = curve.Wings * std::exp(-at / curve.Decay) + curve.Pedestal;
    curve.Pulses = {{at, 0.5 * background, curve.Fwhm}};
    TAdaptivePlan plan(Grid(28800, 31200), true);
    const TRun run = RunPlan(plan, curve);
    EXPECT_TRUE(Dense(run, 30000 + int(at) - 3, 30000 + int(at) + 3)) << "offset " << offset;
  }
  // Before the main peak, at the initial spacing, a pre-pulse as well.
  for (int offset = 0; offset < 8; ++offset) {
    TCurve curve;
    const double at = -700 - offset;
    const double background = curve.Wings * std::exp(at / curve.Decay) + curve.Pedestal;
    curve.Pulses = {{at, 0.5 * background, curve.Fwhm}};
    TAdaptivePlan plan(Grid(28800, 31200), true);
    const TRun run = RunPlan(plan, curve);
    EXPECT_TRUE(Dense(run, 30000 + int(at) - 3, 30000 + int(at) + 3)) << "offset " << offset;
  }
}

TEST(AdaptivePlan, AResumedPlanRevisitsTheSamePositionsAndMeasuresNothingNew) {
  const TCurve curve;
  TAdaptivePlan first(Grid(28800, 31200), true);
  std::set<int> stored;
  // Stopped after 150 points.
  for (int i = 0; i < 150; ++i) {
    const int p = first.Next();
    ASSERT_GE(p, 0);
    stored.insert(p);
    first.Add(p, curve(p));
  }
  auto measured = [&](int p) { return stored.count(p) > 0; };
  const std::optional<bool> direction = TAdaptivePlan::EarlierDirection(Grid(28800, 31200), measured);
  ASSERT_TRUE(direction.has_value());
  EXPECT_TRUE(*direction);
  // The second run takes the stored values for free and measures the rest.
  TAdaptivePlan second(Grid(28800, 31200), *direction);
  std::set<int> again;
  int newPoints = 0;
  for (;;) {
    const int p = second.Next();
    if (p < 0) break;
    ASSERT_TRUE(again.insert(p).second);
    if (!measured(p)) ++newPoints;
    second.Add(p, curve(p));
  }
  for (int p : stored) EXPECT_TRUE(again.count(p)) << "stored point " << p << " not revisited";
  // Exactly the points of one uninterrupted run.
  TAdaptivePlan whole(Grid(28800, 31200), true);
  const TRun run = RunPlan(whole, curve);
  EXPECT_EQ(again, run.Seen);
  EXPECT_EQ(newPoints, int(run.Seen.size()) - 150);
}

TEST(AdaptivePlan, SwitchPointBeforeAndPredictions) {
  TAdaptivePlan plan(Grid(100, 200, 2), true);
  EXPECT_EQ(plan.Next(), 100);
  EXPECT_FALSE(plan.Predict(110).has_value());
  plan.Add(100, 1e-6);
  const int next = plan.Next();
  EXPECT_EQ(next, 108);  // initial spacing 8 steps on a grid of 2
  EXPECT_EQ(plan.Before(next), 106);
  EXPECT_EQ(plan.Before(102), -1) << "a position right after the last visited has no point before";
  plan.Add(108, 4e-6);
  // Between visited points: interpolated in the logarithm.
  EXPECT_NEAR(*plan.Predict(104), 2e-6, 1e-12);
  // Ahead: along the line of the last points.
  EXPECT_NEAR(*plan.Predict(116), 16e-6, 1e-10);
  EXPECT_EQ(plan.Before(200), 198);
  // Off the grid: ignored.
  plan.Add(101, 1.0);
  EXPECT_EQ(plan.Visited(), 2);
}

TEST(AdaptivePlan, ChooseSettingKeepsTheFilterAndMovesTheGainFirst) {
  const std::vector<double> t{1, 0.0923, 0.00871, 0.000937, 8.93e-5, 9.1e-6};
  struct Row {
    const char *Name;
    double Value;
    TRangeSetting Current, Expected;
  };
  const Row rows[] = {
      // 300 counts at the current setting: inside the margins, kept.
      {"kept", 300.0 / 0.0923 / 64, {1, 64}, {1, 64}},
      // 600 counts: near the threshold; the gain halves, the filter stays.
      // 600 counts: beyond the margin; the gain goes down to put the signal
      // near the middle of the thresholds (about 180: 150), the filter stays.
      {"gain down", 600.0 / 0.0923 / 64, {1, 64}, {1, 16}},
      // 30 counts: the gain goes up (240 counts).
      {"gain up", 30.0 / 0.0923 / 64, {1, 64}, {1, 512}},
      // Far too strong for filter 1 at gain 1: the nearest filter that fits
      // (filter 2 at gain 1 gives 472 counts).
      {"next filter", 5000.0 / 0.0923, {1, 1}, {2, 1}},
      // Beyond the strongest filter: the end of the range.
      {"beyond", 1e9, {5, 1}, {5, 1}},
      // Below anything: no filter, highest gain.
      {"below", 1e-12, {2, 8}, {0, 1024}},
  };
  for (const Row &r : rows) {
    const TRangeSetting s = ChooseSetting(r.Value, t, r.Current, 50, 650);
    EXPECT_EQ(s.Filter, r.Expected.Filter) << r.Name;
    EXPECT_EQ(s.Gain, r.Expected.Gain) << r.Name;
  }
  int photo, input;
  GainPair(64, photo, input);
  EXPECT_EQ(photo * 100 + input, 1604);
  GainPair(8, photo, input);
  EXPECT_EQ(photo * 100 + input, 108);
}

TEST(AdaptivePlan, DecisionsOverTheWholeDelayLineTakeUnderAMillisecond) {
  const TCurve curve;
  TAdaptivePlan plan(Grid(0, 70000), true);
  // The thread's own processor time: a decision that loses the processor to
  // another program on a shared machine is not slower for it.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  std::vector<double> ms;
  for (;;) {
    const double start = cpuMs();
    const int p = plan.Next();
    if (p >= 0) {
      plan.Predict(p);
      plan.Add(p, curve(p));
    }
    ms.push_back(cpuMs() - start);
    if (p < 0) break;
  }
  EXPECT_GT(ms.size(), 3000u);
  std::sort(ms.begin(), ms.end());
  EXPECT_LT(ms[ms.size() * 999 / 1000], 1.0);
  EXPECT_LT(ms[ms.size() / 2], 0.05);
}
