// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/AppError.h"
#include "app/Globals.h"
#include "measurement/ProjectData.h"
#include "settings/SettingsStorage.h"
#include "MeasurementTestSupport.h"

namespace {
// Builds the inclusive list from, from+step, … up to to; for example, Range(19994, 20006, 2) gives
// the seven even positions 19994 to 20006.
QList<int> Range(int from, int to, int step = 1) {
  QList<int> r;
  for (int p = from; p <= to; p += step) r.append(p);
  return r;
}

// Runs f and returns the EAppError message it throws, or "<no error>" when it returns normally;
// exceptions of other types pass through to the test.
QString ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const EAppError &e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}
}  // namespace

TEST(StepConversion, RoundsHalvesToTheEvenNeighbour) {
  const struct {
    double in, out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
               {2.4, 2}, {2.6, 3}, {-6.0000001, -6}};
  // Exact halves go to the even integer (2.5 → 2, -1.5 → -2), and -6.0000001 shows that a value
  // just past an integer rounds to it.
  for (const auto &c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  // FsPerStep is the decimal 16.6666666, so 100 fsec is a little over 6 steps.
  EXPECT_EQ(PositionOf(-100, 20000), 19994);
  // 100 / 16.6666666 is about 6.00000002, which rounds to 6 steps, so the position is 20000 + 6.
  EXPECT_EQ(PositionOf(100, 20000), 20006);
  // One step below the zero is minus one FsPerStep.
  EXPECT_DOUBLE_EQ(DelayOf(19999, 20000), -16.6666666);
  EXPECT_GT(100 / FsPerStep, 6.0);
}

TEST(ProjectData, ValueIsSignalReferredToUnitGainAndNoAttenuation) {
  TProjectData d;
  SetPixel(d, 20000, 512, 0.5f, 1, 4);
  SetPixel(d, 1, 1000, 9.1e-6f, 16, 64);
  // The value is Signal / AmpF / AmpI / Transmission: 512 / 1 / 4 / 0.5 = 256.
  EXPECT_FLOAT_EQ(d.getValue(20000), 256.0f);
  EXPECT_EQ(d.getValue(1), float(1000.0 / 16 / 64 / double(9.1e-6f)));
  // Valid indices run from 0 to 70000; both neighbours outside that range throw with the index in
  // the message.
  EXPECT_EQ(ErrorOf([&] { d.getValue(70001); }), "Index is out of bound (getValue(70001)).");
  EXPECT_EQ(ErrorOf([&] { d.getValue(-1); }), "Index is out of bound (getValue(-1)).");
}

// Case two: -100 fsec is -6 steps and 100 fsec is 6, and only the multiples of 4 in between (-4,
// 0, 4) are planned. The last two cases show 17 fsec is just over one step while 16 is under.
TEST(StandardPlan, PositionsAreMultiplesOfTheStepWithinTheInterval) {
  const struct {
    int left, right, step, zero;
    QList<int> plan;
  } cases[] = {
      {-100, 100, 1, 20000, Range(19994, 20006)},
      {-100, 100, 4, 20000, {19996, 20000, 20004}},
      {0, 16, 1, 0, {0}},  // 16 fsec is less than one step
      {0, 17, 1, 0, {0, 1}},
  };
  for (const auto &c : cases) {
    TProjectData d;
    d.Left = c.left;
    d.Right = c.right;
    d.Step = c.step;
    d.BuildPlan(c.zero);
    EXPECT_EQ(d.Plan, c.plan) << c.left << ".." << c.right << " step " << c.step;
  }
}

TEST(StandardPlan, HoldsOnlyPositionsWithoutData) {
  TProjectData d;
  d.Left = -100;
  d.Right = 100;
  d.BuildPlan(20000);
  // Measuring the odd positions of the first plan leaves only the even ones to plan; measuring
  // those too leaves nothing.
  for (int p : d.Plan)
    if (p % 2) SetPixel(d, p, 100);
  d.BuildPlan(20000);
  EXPECT_EQ(d.Plan, Range(19994, 20006, 2));
  for (int p : d.Plan) SetPixel(d, p, 100);
  d.BuildPlan(20000);
  EXPECT_TRUE(d.Plan.isEmpty());
}

// A zero of 0 leaves no room below it, so the left limit is 0 fsec; 20000 × 16.6666666 =
// 333333.33, so -333334 is one fsec too far.
TEST(StandardPlan, RejectsEmptyIntervalsAndLimitsBeyondTheCarriage) {
  const struct {
    int left, right, zero, dlSteps;  // dlSteps 0: no setting stored
    const char *message;
  } cases[] = {
      {100, 100, 20000, 0, "Incorrect interval."},
      {100, -100, 20000, 0, "Incorrect interval."},
      {-1, 100, 0, 0, "Left interval limit is 0 fsec."},
      {-333334, 100, 20000, 0, "Left interval limit is -333333 fsec."},
      // (70000 - 20000) * 16.6666666 = 833333.33: the test uses 70000 ...
      {0, 833334, 20000, 0, "Right interval limit is 833333 fsec."},
      // ... and only the reported number the configured delay line length.
      {0, 833334, 20000, 65000, "Right interval limit is 749999 fsec."},
      {-333333, 833333, 20000, 65000, "<no error>"},
  };
  for (const auto &c : cases) {
    TSettingsStorage settings;
    if (c.dlSteps) settings.AddParam({"General"}, "DL_STEPS", c.dlSteps);
    // BuildPlan reads the limit through the global AppSettings, which is pointed at this
    // iteration's local storage and reset before that storage is destroyed.
    AppSettings = &settings;
    TProjectData d;
    d.Left = c.left;
    d.Right = c.right;
    EXPECT_EQ(ErrorOf([&] { d.BuildPlan(c.zero); }), c.message) << c.left << ".." << c.right;
    AppSettings = nullptr;
  }
}

TEST(AddInterval, SegmentsContinueAfterThePreviousOneAndNeverGoBelowZero) {
  TProjectData d;
  // -1000 fsec is -60 steps, so the start 10 - 60 would be negative and is clamped to 0; 100 fsec
  // is 6 steps, ending at 16, so step 5 gives 0, 5, 10, 15.
  d.AddInterval(-1000, 100, 5, 10);  // starts at carriage position 0
  EXPECT_EQ(d.Plan.first(), 0);
  EXPECT_EQ(d.Plan.last(), 15);
  d.AddInterval(0, 300, 4, 10);  // would start at 10: continues after 15 instead
  // The first segment gave four positions; the second runs to 10 + 18 = 28 by 4, starting at 16
  // instead of 10.
  EXPECT_EQ(d.Plan.mid(4), QList<int>({16, 20, 24, 28}));
  const qsizetype before = d.Plan.size();
  // Zero and negative steps add nothing.
  d.AddInterval(0, 1000, 0, 10);
  d.AddInterval(0, 1000, -3, 10);
  EXPECT_EQ(d.Plan.size(), before);

  // Position 70000 is never planned, however far the interval reaches.
  TProjectData end;
  // -50 fsec rounds to -3 steps, so the segment starts at 69987 and goes by 3 up to 69999.
  end.AddInterval(-50, 1000, 3, 69990);
  EXPECT_EQ(end.Plan, QList<int>({69987, 69990, 69993, 69996, 69999}));
}

TEST(AdvancedPlan, EachRowSetsTheStepUpToTheNextRowsShift) {
  TProjectData d;
  d.AdvancedMode = true;
  d.Interval.Post({-500, 10, {}});
  d.Interval.Post({0, 2, {}});
  d.Interval.Post({500, 7, {}});
  d.BuildPlan(20000);
  // -500 and 500 fsec are -30 and 30 steps: the first row covers 19970 to 20000 by 10, and the
  // second starts one of its steps after the shared position 20000 and ends at 20030 by 2.
  QList<int> expected = Range(19970, 20000, 10);
  expected += Range(20002, 20030, 2);
  EXPECT_EQ(d.Plan, expected);
  // Validation empties the last row's step, and its fsec value with it.
  EXPECT_FALSE(d.Interval.Row(2).Step.has_value());
  EXPECT_FALSE(d.Interval.Row(2).StepFs.has_value());
}

TEST(AdvancedPlan, TableErrors) {
  const struct {
    QList<TIntervalRow> rows;
    const char *message;
    int rowsLeft;
  } cases[] = {
      {{{0, 5, {}}}, "Interval table must contain at least 2 records.", 1},
      {{{0, 5, {}}, {0, 7, {}}}, "Ambiguous conditions.", 2},
      {{{0, 5, {}}, {0, 5, {}}}, "Interval table must contain at least 2 records.", 1},
      {{{0, 5, {}}, {{}, {}, {}}, {100, {}, {}}}, "<no error>", 2},
      {{{0, 5, {}}, {{}, 3, {}}, {100, {}, {}}}, "Shift is not specified.", 3},
      {{{-333334, 5, {}}, {0, {}, {}}}, "Left interval limit is -333333 fsec.", 2},
  };
  for (const auto &c : cases) {
    TProjectData d;
    d.AdvancedMode = true;
    for (const TIntervalRow &r : c.rows) d.Interval.Post(r);
    EXPECT_EQ(ErrorOf([&] { d.BuildPlan(20000); }), c.message);
    // The row counts show the table is validated in place even when BuildPlan throws: the
    // duplicate collapses to one row and the all-empty row is removed.
    EXPECT_EQ(d.Interval.Count(), c.rowsLeft) << c.message;
  }
}

TEST(ShiftPixels, MovesTheDataAndClearsTheVacatedEnd) {
  TProjectData d;
  // Signals are 1, 5, 101 and 1, so 100 is the peak.
  for (int i : {0, 4, 100, 70000}) SetPixel(d, i, quint16(i % 1000 + 1));
  d.RecomputeStatistics();
  ASSERT_EQ(d.PeakIndex, 100);

  // Each move tells how many measured pixels went past an end.
  EXPECT_EQ(d.ShiftPixels(5), 1);  // 70000
  EXPECT_EQ(d.Pixels[105].Signal, 101);
  EXPECT_EQ(d.Pixels[9].Signal, 5);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(d.Pixels[i].Measured()) << i;
  EXPECT_EQ(d.PeakIndex, 105);

  // Shifting back by 10 moves 5 and 9 below 0; 105 lands on 95.
  EXPECT_EQ(d.ShiftPixels(-10), 2);  // 5 and 9
  EXPECT_EQ(d.Pixels[95].Signal, 101);
  for (int i = 69991; i <= 70000; ++i) EXPECT_FALSE(d.Pixels[i].Measured()) << i;
  EXPECT_EQ(d.PeakIndex, 95);

  // A shift larger than the table removes the last pixel, and shifting an empty table loses
  // nothing.
  EXPECT_EQ(d.ShiftPixels(70001), 1);
  EXPECT_EQ(d.FirstMeasured(), -1);
  EXPECT_EQ(d.ShiftPixels(3), 0);
}

TEST(ShiftPixels, StatisticsFollowDataPushedOutOfTheTable) {
  // Moving the peak out must not leave PeakIndex pointing outside the table,
  // where the peak width would read a pixel that does not exist.
  TProjectData d;
  SetPixel(d, 69998, 900);
  SetPixel(d, 100, 300);
  d.RecomputeStatistics();
  // The peak at 69998 lands past 70000 and is dropped, so the peak, maximum and count come from
  // the remaining pixel at 105.
  d.ShiftPixels(5);
  EXPECT_EQ(d.PixelCount, 1);
  EXPECT_EQ(d.PeakIndex, 105);
  EXPECT_FLOAT_EQ(d.MaxValue, 300);

  TProjectData empty;
  empty.ShiftPixels(7);
  EXPECT_EQ(empty.PeakIndex, -1);
}

TEST(RunControl, TimeAxisCoversOldDataAndTheWholePlan) {
  TProjectData d;
  d.Plan = {20000, 20010, 20020};
  // With zero 20000 the plan spans 0 to 20 steps, expressed in fsec.
  d.SetRangeForPlan(20000);
  EXPECT_DOUBLE_EQ(d.RangeMin, 0);
  EXPECT_DOUBLE_EQ(d.RangeMax, 20 * FsPerStep);
  SetPixel(d, 19000, 5);  // before the plan
  SetPixel(d, 20005, 5);  // inside it: no effect
  SetPixel(d, 25000, 5);
  // Data before or after the plan widens the axis to cover it; data inside changes nothing.
  d.SetRangeForPlan(20000);
  EXPECT_DOUBLE_EQ(d.RangeMin, -1000 * FsPerStep);
  EXPECT_DOUBLE_EQ(d.RangeMax, 5000 * FsPerStep);
  // Relative to zero 0, the data alone starts at 19000 steps; with no data the call returns false
  // and leaves the empty-range minimum.
  ASSERT_TRUE(d.SetRangeFromData(0));
  EXPECT_DOUBLE_EQ(d.RangeMin, 19000 * FsPerStep);
  TProjectData empty;
  EXPECT_FALSE(empty.SetRangeFromData(0));
  EXPECT_EQ(empty.RangeMin, EmptyRangeMin);
}

TEST(RunControl, ZeroProposalOnlyForAPeakWhoseNeighboursDoNotEncloseTheZero) {
  const struct {
    int peak, zero;
    bool proposed;
  } cases[] = {
      {30000, 29000, true},   // zero below both neighbours
      {30000, 30000, false},  // 29999 < zero < 30001
      {30000, 30001, true},   // the upper neighbour is the zero itself
      {19999, 10000, false},  {40001, 10000, false},
      {20000, 10000, true},   {40000, 10000, true},
  };
  for (const auto &c : cases) {
    TProjectData d;
    SetPixel(d, c.peak - 1, 100);
    SetPixel(d, c.peak, 1000);
    SetPixel(d, c.peak + 1, 100);
    d.RecomputeStatistics();
    // With zero 10000, peaks at 20000 and 40000 qualify but 19999 and 40001 do not.
    EXPECT_EQ(d.ZeroProposalApplies(c.zero), c.proposed) << c.peak << " " << c.zero;
  }
  TProjectData lonely;  // no neighbour on one side
  SetPixel(lonely, 30000, 1000);
  SetPixel(lonely, 30001, 10);
  lonely.RecomputeStatistics();
  // 29999 is unmeasured, so the peak has only one neighbour.
  EXPECT_FALSE(lonely.ZeroProposalApplies(0));
}
