// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>

#include <optional>
#include <vector>

// The adaptive contrast scan: which position of an interval to measure next,
// and with which filter and gain, decided from the points measured so far.
// Pure logic: no device, no project, no thread of its own; the scan worker
// asks it point by point.
//
// Method
//   One pass over the interval's positions (the positions a uniform run would
//   measure: the interval's step is the finest step), in the run's direction,
//   on log10 of the values (signal referred to gain 1 and no attenuation).
//   - Coarse: where the curve is smooth the pass jumps CoarseSpacing carriage
//     steps: SpacingOfWidth of the main peak's FWHM rounded to whole steps,
//     never over SpacingOfWidthMax of it, and at most GapLength (so the
//     drawn curve stays unbroken), InitialSpacing until the main peak's width
//     is known. The width is measured from the points as the run goes (half
//     maximum around the highest point, both sides inside the data); the scan
//     worker gives none in advance, so that a resumed run decides as the first.
//   - Structure: a coarse point is a surprise when it deviates by more than
//     DeviationMin decades (or NoiseWidths noise widths, whichever is more)
//     from the line through the point before it and the point one coarse
//     spacing before that (each the mean of the points within one step, so
//     that a fine stretch behind counts without lag), or when it differs from
//     the point before by more than SteepDecades per spacing (a steep wing, the
//     foot of the main peak). Then the positions behind it are filled in: from
//     the point before, when the surprise stands above its line (the
//     structure rises there); from one spacing before the point before, when
//     it falls below (a pulse between two coarse points lifts both, and the
//     line first breaks at the point after it). The carriage backs up for
//     that, and the pass goes on at the finest step for one coarse spacing.
//     The line the curve followed before a rising structure (fitted over
//     BaseSpacings spacings before the filling) is kept while the structure
//     is resolved.
//   - Fine: the pass stays at the finest step while the curve bends or is
//     steep: the curvature of the means of three anchor points h = W/3 apart
//     exceeds CurvatureMin decades (or NoiseWidths noise widths), or the slope
//     over the last anchor step exceeds SteepDecades per coarse spacing. Each
//     such point keeps the pass fine for h more steps. The noise width comes
//     from the second differences of consecutive fine points. Before the
//     width is known, the upper half of a structure's top stays fine as well.
//   - End of a structure: the fine stretch ends as soon as BasePoints
//     neighbouring points lie on the line before the structure again, or,
//     where that line is unknown or does not hold (the main peak), once the
//     last points lie on a straight, not steep line at least one width past
//     the structure's top (StraightAgain). Either line then judges the next
//     coarse point, since the points just behind still carry the structure's
//     tail. Without either, the curvature test's lag ends it.
//   - The noise floor (a few counts at the most sensitive setting) comes to
//     the plan as value 0 from the scan worker: one count more or less there
//     is no structure.
//   - Predictions (Predict, for the filter and gain of the next point): at
//     the finest step the parabola through the last five points, which
//     follows a peak's flank where the signal changes by decades within a few
//     steps; else the line of the last points.
//   - Filter and gain switches happen one finest step after the last point of
//     the old setting (the scan worker measures that point first, see
//     Before, then the switch's point, see Promise), so a switch the
//     prediction foresees lies between two neighbouring positions. A new gain
//     puts the signal near the end of the thresholds it moves away from
//     (Trend), so that fewer switches are needed. A reading out of range (a
//     prediction that missed, a surprise) switches where it is taken.
//
// Why no pulse as wide as the main peak slips through
//   A pulse of the main peak's width W (Gaussian) centred anywhere between two
//   coarse points lies at most CoarseSpacing / 2 <= 0.4 W from one of them,
//   where it still shows 2^-(0.8)^2 = 64 % of its height. A pulse that the
//   pulse report calls one (1.5 times its background) thus lifts that coarse
//   point by at least 0.12 decades above the wing's line, more than
//   DeviationMin; the filling then resolves it at the finest step. The baseline
//   windows of the report (2 to 4 W on each side) hold at least three coarse
//   points.
//
// Limits
//   - A pulse narrower than the main peak, or one less prominent than the
//     report's threshold, may be missed between coarse points; so may one
//     within the first two coarse spacings of the interval, before there is a
//     line to compare with (the steepness test still applies).
//   - Before the main peak is measured the width is not known: InitialSpacing
//     assumes a main peak of at least 12 carriage steps FWHM (200 fs). The
//     width of a peak whose half width exceeds HalfWidthReach is never taken:
//     such a run keeps InitialSpacing throughout.
//   - Noise above DeviationMin (little averaging at small signals) causes extra
//     fine stretches: more points, never fewer.
//   - Stop and crash: a run started again goes the way the earlier one went
//     (EarlierDirection), steps onto the earlier run's points where the coarse
//     pass can reach one (MarkExisting) and takes them as they are, in the
//     order the same decisions from the same points give (the point before a
//     switch first), so it decides as before and measures only what is
//     missing, up to decisions that the noise of the new points turns
//     differently. The decisions depend
//     on the order of the points: a run resumed in the other direction
//     measures a new coarse lattice (still no position twice).
struct TAdaptiveLimits {
  static constexpr int InitialSpacing = 8;     // carriage steps, width unknown
  static constexpr double SpacingOfWidth = 0.73;
  static constexpr double SpacingOfWidthMax = 0.8;
  static constexpr double DeviationMin = 0.1;  // decades
  static constexpr double CurvatureMin = 0.2;  // decades
  static constexpr double SteepDecades = 0.25; // per coarse spacing
  static constexpr double NoiseWidths = 3.5;
  static constexpr double TrendDecades = 0.01;  // a smaller change is level
  // The widest half width measured, carriage steps (wider peaks keep
  // InitialSpacing): 1000 steps are 17 ps at 16.7 fs a step.
  static constexpr int HalfWidthReach = 1000;
  // A structure is resolved when BasePoints neighbouring points lie within
  // BaseDecades (or NoiseWidths noise widths) of the line the curve followed
  // before it, after it rose BaseRise times that above the line; the line is
  // fitted over BaseSpacings coarse spacings and given up BaseReach gap
  // lengths (or BaseReachWidths main-peak widths) after the structure began.
  static constexpr double BaseDecades = 0.04;
  static constexpr double BaseRise = 3;
  static constexpr int BasePoints = 3;
  static constexpr int BaseSpacings = 3;
  static constexpr int BaseReach = 4;
  static constexpr double BaseReachWidths = 5;
  // Straight again: at least StraightPoints (or a third of the main peak's
  // width) neighbouring points whose line leaves residuals under StraightRms
  // decades (or StraightNoise noise widths), and whose parabola bends by less
  // than that over them (or NoiseWidths of its own noise).
  static constexpr int StraightPoints = 5;
  static constexpr double StraightRms = 0.01;
  static constexpr double StraightNoise = 1.5;
};

class TAdaptivePlan {
 public:
  // grid: every position of the interval in increasing order (measured or
  // not); forward: the run goes from the first to the last. peakWidthSteps:
  // the main peak's FWHM in carriage steps when known, else 0.
  TAdaptivePlan(const QList<int> &grid, bool forward, double peakWidthSteps = 0);

  // The next position to visit, -1 when the plan is done. The caller measures
  // it (or takes the value it already holds) and reports it with Add.
  int Next();
  // A position that holds a point from an earlier run (set before the first
  // Next): where the coarse pass can reach one, it steps there instead of to
  // a new position, so that a run started again walks the earlier run's
  // points and adds only what they lack.
  void MarkExisting(int position);
  // The value at a position of the grid (getValue; 0 or less when the signal
  // is 0). Positions off the grid and repeats are ignored.
  void Add(int position, double value);
  // The value the points so far predict at position (interpolated between
  // visited neighbours, else extrapolated along the line of the last points);
  // none before the first point.
  std::optional<double> Predict(int position) const;
  // Which way the signal goes at position in run order, from the visited
  // point behind it to predicted (Predict's value there): 1 up, -1 down, 0
  // level or unknown.
  int Trend(int position, double predicted) const;
  // The grid position just before position in run order when it is not visited
  // and lies ahead of every visited point, else -1: the worker measures it with
  // the old setting before switching filter or gain for position.
  int Before(int position) const;
  // The worker takes the point before a switch first: position (the switch's
  // point) is then the next front position Next returns, after any filling
  // that point calls for.
  void Promise(int position);

  // Positions still expected (pending fills, fine stretch, coarse lattice).
  int EstimatedRemaining() const;
  int Visited() const { return FVisited; }
  // The furthest position visited in run order, -1 before the first.
  int FrontPosition() const { return FFront < 0 ? -1 : FPos[size_t(FFront)]; }
  // Current coarse spacing in carriage steps.
  int CoarseSpacing() const;
  // FWHM of the main peak in carriage steps; 0 while unknown.
  double PeakWidth() const { return FWidth; }
  bool Forward() const { return FForward; }
  int Size() const { return int(FPos.size()); }

  // The direction of the run that measured the points of an interval before
  // (the end it started from shows the longer chain of points one initial
  // spacing apart), so that a stopped or killed run is resumed with the same
  // decisions; none when the data do not tell.
  template <typename Measured>
  static std::optional<bool> EarlierDirection(const QList<int> &grid, Measured measured);

 private:
  int IndexOf(int position) const;  // run index, -1 off the grid
  double At(int k) const { return FLog[size_t(k)]; }
  bool Seen(int k) const;
  int Distance(int a, int b) const;  // |position difference| of run indices
  // A straight line fitted to log10 values over positions.
  struct TFit {
    int Position = 0;   // position the line is referred to
    double Level = 0;   // log10 at Position
    double Slope = 0;   // log10 per carriage step (increasing positions)
    double Rms = 0;     // residual
    int Count = 0;      // points fitted
    double Mean = 0;    // their mean position
    double Sxx = 1;     // sum of squared position offsets from Mean
    double At(double position) const { return Level + Slope * (position - Position); }
  };
  // Line through the visited points within `span` steps behind run index k
  // (k included); false with fewer than two.
  bool Line(int k, int span, TFit &fit) const;
  // Mean log of visited points within one step of the position `steps` behind
  // run index k, and how many they are; false when there is none.
  bool AnchorMean(int k, int steps, double &mean, int *counted = nullptr) const;
  double Noise() const;  // from the second differences, kept up to date by Add
  void UpdateNoise();
  // log10 of the value at run index k from the parabola through the five
  // neighbouring points just behind it, when k is one or two grid steps past
  // them; none otherwise.
  std::optional<double> Parabola(int k) const;
  // Least-squares parabola c0 + c1 x + c2 x^2 through the neighbouring points
  // of run indices first..last, x in grid steps from last (negative behind);
  // false unless all are visited, with signal, and neighbours.
  bool Quadratic(int first, int last, double c[3]) const;
  bool Structured(int k) const;  // fine-mode test at run index k
  void ExtendFine(int k, int steps);
  // The base line at run index k (log10), and how near a point must lie to
  // count as back on it.
  double BaseAt(int k) const;
  double BaseTolerance() const;
  // Follows the structure above the base line with the point at run index k
  // (fine: k neighbours the point before); true when the curve is back on the
  // line.
  bool TrackBase(int k, bool fine);
  // True when the last neighbouring points up to run index k lie on a
  // straight, not steep line, at least one main-peak width past the top of
  // the structure being resolved; the line becomes the base.
  bool StraightAgain(int k);
  void UpdateWidth();

  std::vector<int> FPos;  // run order
  bool FForward;
  std::vector<double> FLog;  // NaN: not visited; -inf: value 0
  std::vector<bool> FExisting;  // run order; empty when nothing was there
  int FVisited = 0;
  int FFront = -1;            // highest visited run index
  int FFineUntil = -1;        // run index up to which the pass is fine
  // The line the curve followed before the structure being resolved.
  struct TBase {
    bool Valid = false;     // being followed (a structure above it)
    bool Returned = false;  // the last point ended the structure
    TFit Line;
    int Start = 0;          // run index of the surprise
    double Rise = 0;        // highest excess over the line so far
    int Back = 0;           // neighbouring points back on the line, in a row
  } FBase;
  int FTop = -1;  // run index of the highest point since the last surprise
  double FRiseFrom = 0;  // log10 value at that surprise
  int FPromised = -1;         // run index Next returns before the coarse pass goes on
  std::vector<int> FFill;     // run indices to fill, ascending
  size_t FFillNext = 0;
  int FMax = -1;              // run index of the highest value
  double FWidth = 0;
  std::vector<double> FSecond;  // recent second differences of fine points
  size_t FSecondNext = 0;
  double FNoise = 0;  // Noise() of FSecond
};

template <typename Measured>
std::optional<bool> TAdaptivePlan::EarlierDirection(const QList<int> &grid, Measured measured) {
  if (grid.size() < 2) return std::nullopt;
  // A run starts at an end and steps the initial spacing until it knows the
  // main peak's width, which it learns only past the peak, far from the
  // start. So the end it started from shows a chain of points one initial
  // spacing apart (fills may lie between); the other end shows one at most
  // by chance, and a shorter one. The longer chain decides.
  const int n = int(grid.size());
  auto chain = [&](bool forward) {
    const int dir = forward ? 1 : -1;
    int k = forward ? 0 : n - 1, links = 0;
    if (!measured(grid[k])) return 0;
    for (;;) {
      int next = k;
      while (next + dir >= 0 && next + dir < n &&
             std::abs(grid[next + dir] - grid[k]) <= TAdaptiveLimits::InitialSpacing)
        next += dir;
      if (next == k || !measured(grid[next])) return links;
      ++links;
      k = next;
    }
  };
  const int f = chain(true), b = chain(false);
  if (f == b) return std::nullopt;
  return f > b;
}

// The highest total gain AmpF x AmpI.
constexpr int MaxTotalGain = 1024;

// Filter and gain for a point.
struct TRangeSetting {
  int Filter = 0;  // index into the filter table
  int Gain = 1;    // total gain AmpF x AmpI: 1, 2, 4, ..., MaxTotalGain
  bool operator==(const TRangeSetting &) const = default;
};

// The setting for a point whose value is predicted to be `predicted`
// (signal = value x transmission x gain): the current one while its signal
// stays within [low, high] and a quarter inside them; else a gain at the
// current filter that puts the signal near the middle of the thresholds, or
// near the end it moves away from when trend (Trend) tells the way (gains
// cost two bytes, the wheel a second and more); else the nearest filter that
// can. transmissions: the filter table's, from the weakest filter on.
TRangeSetting ChooseSetting(double predicted, const std::vector<double> &transmissions,
                            TRangeSetting current, int low, int high, int trend = 0);
// Photo and input gain of a total gain, as the device's gain steps set it
// (photo gain 16 from a total of 16 on).
void GainPair(int total, int &photo, int &input);
