// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/AdaptivePlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "measurement/ProjectData.h"
#include "measurement/SmallSolve.h"

namespace {
using L = TAdaptiveLimits;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t NoiseSamples = 64;
const double HalfDecades = std::log10(2.0);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + m, v.end());
  return v[m];
}
}  // namespace

TAdaptivePlan::TAdaptivePlan(const QList<int> &grid, bool forward, double peakWidthSteps)
    : FForward(forward), FWidth(peakWidthSteps > 0 ? peakWidthSteps : 0) {
  FPos.assign(grid.begin(), grid.end());
  if (!forward) std::reverse(FPos.begin(), FPos.end());
  FLog.assign(FPos.size(), NaN);
}

int TAdaptivePlan::IndexOf(int position) const {
  // FPos is increasing (forward) or decreasing (backward) in run order.
  auto it = FForward ? std::lower_bound(FPos.begin(), FPos.end(), position)
                     : std::lower_bound(FPos.begin(), FPos.end(), position, std::greater<int>());
  if (it == FPos.end() || *it != position) return -1;
  return int(it - FPos.begin());
}

bool TAdaptivePlan::Seen(int k) const { return !std::isnan(FLog[size_t(k)]); }

int TAdaptivePlan::Distance(int a, int b) const { return std::abs(FPos[size_t(a)] - FPos[size_t(b)]); }

int TAdaptivePlan::CoarseSpacing() const {
  if (FWidth <= 0) return L::InitialSpacing;
  // Rounded, so that a width measured a little under a whole number of steps
  // does not cost a step of spacing; never over SpacingOfWidthMax of it.
  int spacing = int(std::lround(FWidth * L::SpacingOfWidth));
  if (spacing > FWidth * L::SpacingOfWidthMax) spacing = int(FWidth * L::SpacingOfWidthMax);
  return std::clamp(spacing, 1, GapLength);
}

int TAdaptivePlan::Next() {
  while (FFillNext < FFill.size()) {
    const int k = FFill[FFillNext];
    if (!Seen(k)) return FPos[size_t(k)];
    ++FFillNext;
  }
  const int n = int(FPos.size());
  if (FPromised > FFront && !Seen(FPromised)) return FPos[size_t(FPromised)];
  if (FFront >= n - 1) return -1;
  if (FFront < 0) return FPos[0];
  if (FFront + 1 <= FFineUntil) return FPos[size_t(FFront + 1)];
  const int spacing = CoarseSpacing();
  int k = FFront + 1;
  while (k + 1 < n && Distance(k + 1, FFront) <= spacing) ++k;
  // Not when the position just before k holds a point: the earlier run went
  // to k, switching there (the point before a switch), and stopped; the
  // worker replays it as such.
  if (!FExisting.empty() && !FExisting[size_t(k)] && !FExisting[size_t(k - 1)])
    for (int j = k - 2; j > FFront; --j)
      if (FExisting[size_t(j)]) return FPos[size_t(j)];
  return FPos[size_t(k)];
}

void TAdaptivePlan::MarkExisting(int position) {
  const int k = IndexOf(position);
  if (k < 0) return;
  if (FExisting.empty()) FExisting.assign(FPos.size(), false);
  FExisting[size_t(k)] = true;
}

void TAdaptivePlan::Promise(int position) { FPromised = IndexOf(position); }

int TAdaptivePlan::Before(int position) const {
  const int k = IndexOf(position);
  if (k <= 0 || k - 1 <= FFront || Seen(k - 1)) return -1;
  return FPos[size_t(k - 1)];
}

bool TAdaptivePlan::Line(int k, int span, TFit &fit) const {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  const int x0 = FPos[size_t(k)];
  for (int j = k; j >= 0 && Distance(j, k) <= span; --j) {
    if (!Seen(j) || !std::isfinite(At(j))) continue;
    const double x = FPos[size_t(j)] - x0, y = At(j);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++count;
  }
  if (count < 2) return false;
  const double d = count * sxx - sx * sx;
  if (d <= 0) return false;
  fit.Position = x0;
  fit.Slope = (count * sxy - sx * sy) / d;
  fit.Level = (sy - fit.Slope * sx) / count;
  fit.Count = count;
  fit.Mean = x0 + sx / count;
  fit.Sxx = d / count;
  double ss = 0;
  for (int j = k; j >= 0 && Distance(j, k) <= span; --j) {
    if (!Seen(j) || !std::isfinite(At(j))) continue;
    const double r = At(j) - fit.At(FPos[size_t(j)]);
    ss += r * r;
  }
  fit.Rms = count > 2 ? std::sqrt(ss / (count - 2)) : 0;
  return true;
}

bool TAdaptivePlan::AnchorMean(int k, int steps, double &mean, int *counted) const {
  // The anchor lies `steps` behind k in run order.
  const int target = FPos[size_t(k)] + (FForward ? -steps : steps);
  double sum = 0;
  int count = 0;
  for (int j = k; j >= 0; --j) {
    const int d = FForward ? target - FPos[size_t(j)] : FPos[size_t(j)] - target;
    if (d > 1) break;
    if (d < -1 || !Seen(j) || !std::isfinite(At(j))) continue;
    sum += At(j);
    ++count;
  }
  if (count == 0) return false;
  mean = sum / count;
  if (counted) *counted = count;
  return true;
}

double TAdaptivePlan::Noise() const { return FNoise; }

void TAdaptivePlan::UpdateNoise() {
  // Second differences of one point's noise sigma have sigma sqrt(6).
  FNoise = FSecond.size() < 8 ? 0 : 1.4826 * Median(FSecond) / std::sqrt(6.0);
}

bool TAdaptivePlan::Structured(int k) const {
  const int spacing = CoarseSpacing();
  const double width = FWidth > 0 ? FWidth : 1.5 * L::InitialSpacing;
  const int h = std::max(2, int(std::lround(width / 3)));
  double m0, m1, m2;
  // Without points behind (the point of a filter or gain switch right after a
  // coarse step) there is nothing to judge: a surprise there is the coarse
  // test's affair.
  if (!AnchorMean(k, 0, m0) || !AnchorMean(k, h, m1) || !AnchorMean(k, 2 * h, m2)) return false;
  // Means of up to three points: noise / sqrt 3 each.
  const double noise = Noise() / std::sqrt(3.0);
  const double curvature = m0 - 2 * m1 + m2;
  if (std::abs(curvature) > std::max(L::CurvatureMin, L::NoiseWidths * std::sqrt(6.0) * noise))
    return true;
  const double slope = (m0 - m1) / h;
  return std::abs(slope) * spacing > L::SteepDecades;
}

void TAdaptivePlan::ExtendFine(int k, int steps) {
  int j = k;
  const int n = int(FPos.size());
  while (j + 1 < n && Distance(j + 1, k) <= steps) ++j;
  FFineUntil = std::max(FFineUntil, j);
}

void TAdaptivePlan::UpdateWidth() {
  if (FMax < 0 || !std::isfinite(At(FMax))) return;
  const double half = At(FMax) - HalfDecades;
  auto edge = [&](int dir, double &x) {
    int inner = FMax;
    for (int j = FMax + dir; j >= 0 && j < int(FPos.size()); j += dir) {
      // A flat stretch (the pedestal before the peak) has no edge near its
      // highest point: the walk ends there instead of crossing it whole at
      // every point.
      if (Distance(j, inner) > GapLength || Distance(j, FMax) > L::HalfWidthReach) return false;
      if (!Seen(j)) continue;
      if (At(j) < half) {
        const double vi = std::pow(10.0, At(inner)), vj = std::pow(10.0, At(j));
        const double target = std::pow(10.0, half);
        const double t = (vi - target) / (vi - vj);
        x = FPos[size_t(inner)] + (FPos[size_t(j)] - FPos[size_t(inner)]) * t;
        return true;
      }
      inner = j;
    }
    return false;
  };
  double a, b;
  if (edge(-1, a) && edge(+1, b) && std::abs(b - a) > 0) FWidth = std::abs(b - a);
}

void TAdaptivePlan::Add(int position, double value) {
  const int k = IndexOf(position);
  if (k < 0 || Seen(k)) return;
  FLog[size_t(k)] = value > 0 ? std::log10(value) : -std::numeric_limits<double>::infinity();
  ++FVisited;
  const bool newMax = std::isfinite(At(k)) && (FMax < 0 || At(k) > At(FMax));
  if (newMax) FMax = k;

  // Noise from consecutive fine points.
  if (k >= 2 && Seen(k - 1) && Seen(k - 2) && std::isfinite(At(k)) && std::isfinite(At(k - 1)) &&
      std::isfinite(At(k - 2)) && Distance(k, k - 2) == 2) {
    const double d2 = std::abs(At(k) - 2 * At(k - 1) + At(k - 2));
    if (FSecond.size() < NoiseSamples) {
      FSecond.push_back(d2);
    } else {
      FSecond[FSecondNext] = d2;
      FSecondNext = (FSecondNext + 1) % NoiseSamples;
    }
    UpdateNoise();
  }

  if (k <= FFront) {
    // A filled position behind the pass.
    if (FTop >= 0 && std::isfinite(At(k)) && At(k) > At(FTop)) FTop = k;
    if (newMax || FWidth <= 0) UpdateWidth();
    return;
  }
  const int previous = FFront;
  FFront = k;
  if (newMax || FWidth <= 0 || FMax >= previous - 2 * GapLength) UpdateWidth();
  if (previous < 0) return;
  const int spacing = CoarseSpacing();
  const int span = spacing;
  const bool returned = FBase.Returned;
  FBase.Returned = false;
  if (k - previous == 1) {
    if (TrackBase(k, true)) {
      // Back on the line the curve followed before the structure: the
      // structure is resolved, and the next coarse point is judged against
      // that line (the points just behind still carry the structure's tail).
      FFineUntil = k;
      FBase.Returned = true;
      FTop = -1;
      return;
    }
    if (FTop >= 0 && std::isfinite(At(k)) && At(k) > At(FTop)) FTop = k;
    if (!FBase.Valid && StraightAgain(k)) {
      // Straight again well past the top (the main peak, or a structure whose
      // line before is unknown): resolved; the next coarse point is judged
      // against the line of the last points, as they lie past the bend.
      FFineUntil = k;
      FBase.Returned = true;
      return;
    }
    // The curvature test looks one anchor step behind: that step is the margin.
    const double width = FWidth > 0 ? FWidth : 1.5 * L::InitialSpacing;
    // Before the main peak's width is known the test assumes a narrow peak,
    // whose curvature a wider top lacks: the upper half of the structure being
    // resolved stays fine regardless, past its top and, once it has doubled
    // since its surprise, on the way up.
    const bool top = FWidth <= 0 && FTop >= 0 && Distance(k, FTop) <= 2 * width &&
                     std::isfinite(At(k)) && At(k) >= At(FTop) - HalfDecades &&
                     (FTop < k || At(k) - FRiseFrom > HalfDecades);
    if (top || Structured(k)) ExtendFine(k, std::max(2, int(std::lround(width / 3))));
    return;
  }
  TrackBase(k, false);
  // A coarse step: compare with the line of the points behind.
  bool surprise = false, lifted = false;
  if (!std::isfinite(At(k)) || !std::isfinite(At(previous))) {
    surprise = std::isfinite(At(k)) != std::isfinite(At(previous));
  } else {
    lifted = At(k) > At(previous);
    if (std::abs(At(k) - At(previous)) > L::SteepDecades * Distance(k, previous) / spacing)
      surprise = true;
    // The line through the point before and the point one spacing before
    // that (means of the points within a step of each, so that fine stretches
    // count with less noise and no lag).
    double m0, m1;
    int n0, n1;
    if (!surprise && returned) {
      const double deviation = At(k) - BaseAt(k);
      // The point's noise and the line's, carried out to the point.
      const double x = FPos[size_t(k)] - FBase.Line.Mean;
      const double noise =
          Noise() * std::sqrt(1 + 1.0 / FBase.Line.Count + x * x / FBase.Line.Sxx);
      const double threshold = std::max(L::DeviationMin, L::NoiseWidths * noise);
      if (std::abs(deviation) > threshold) surprise = true;
      lifted = deviation > 0;
    } else if (!surprise && AnchorMean(previous, 0, m0, &n0) &&
               AnchorMean(previous, spacing, m1, &n1)) {
      const double r = double(Distance(k, previous)) / spacing;
      const double deviation = At(k) - (m0 + (m0 - m1) * r);
      // The deviation's noise: the point's own, and the anchors' carried
      // along the line (a lone coarse point is no mean of three).
      const double noise = Noise() * std::sqrt(1 + (1 + r) * (1 + r) / n0 + r * r / n1);
      const double threshold = std::max(L::DeviationMin, L::NoiseWidths * noise);
      if (std::abs(deviation) > threshold) surprise = true;
      lifted = deviation > 0;
    }
  }
  if (!surprise) return;
  // A point that stands above its line has the structure at or after it:
  // one between the two coarse points before would have lifted the point
  // before (tilting this one's line up, so that this one falls below it), or
  // the one before that (a surprise there already). The points since the
  // point before are filled in. A point below its line has the structure
  // behind it: a pulse between two coarse points lifts both, and the line
  // first breaks at the point after it; the filling then goes back two
  // spacings.
  int from = previous;
  if (!lifted)
    while (from > 0 && Distance(from - 1, previous) < spacing) --from;
  for (int j = from; j < k; ++j)
    if (!Seen(j)) FFill.push_back(j);
  ExtendFine(k, span);
  // The line before a structure that rises: kept while it is resolved (a
  // second surprise on the same structure keeps the first line). The points
  // filled in may carry the structure already: the line runs through those
  // before them.
  if (TFit fit;
      lifted && !FBase.Valid && from > 0 && Line(from - 1, L::BaseSpacings * spacing, fit)) {
    FBase = TBase{};
    FBase.Valid = true;
    FBase.Line = fit;
    FBase.Start = k;
  }
  FTop = k;
  FRiseFrom = std::isfinite(At(k)) ? At(k) : At(previous);
}

double TAdaptivePlan::BaseAt(int k) const { return FBase.Line.At(FPos[size_t(k)]); }

bool TAdaptivePlan::StraightAgain(int k) {
  if (FTop < 0 || FTop > k) return false;
  const double width = FWidth > 0 ? FWidth : 1.5 * L::InitialSpacing;
  const int n = std::max(L::StraightPoints, int(std::lround(width / 3)));
  const int first = k - n + 1;
  if (first < 0 || Distance(first, FTop) < width) return false;
  for (int j = first; j <= k; ++j)
    if (!Seen(j) || !std::isfinite(At(j)) || Distance(j, k) != k - j) return false;
  TFit fit;
  if (!Line(k, Distance(first, k), fit)) return false;
  if (std::abs(fit.Slope) * CoarseSpacing() > L::SteepDecades) return false;
  if (fit.Rms > std::max(L::StraightRms, L::StraightNoise * Noise())) return false;
  // Nor bent: the tail of the peak bending into the wing fits a line within
  // the noise over a few points, but tilts it.
  double c[3];
  if (!Quadratic(first, k, c)) return false;
  // The noise of the bend c2 (n - 1)^2 over n neighbouring points.
  double sxx = 0, mean = 0;
  for (int j = 0; j < n; ++j) mean += double(j) * j / n;
  for (int j = 0; j < n; ++j) sxx += (double(j) * j - mean) * (double(j) * j - mean);
  if (std::abs(c[2]) * (n - 1) * (n - 1) >
      std::max(L::StraightRms, L::NoiseWidths * Noise() / std::sqrt(sxx) * (n - 1) * (n - 1)))
    return false;
  FBase = TBase{};
  FBase.Line = fit;
  FTop = -1;
  return true;
}

double TAdaptivePlan::BaseTolerance() const {
  return std::max(L::BaseDecades, L::NoiseWidths * Noise());
}

bool TAdaptivePlan::TrackBase(int k, bool fine) {
  if (!FBase.Valid) return false;
  if (!std::isfinite(At(k))) {
    FBase.Valid = false;
    return false;
  }
  const double excess = At(k) - BaseAt(k), tolerance = BaseTolerance();
  // The curve fell well below the line (the far side of the main peak, or a
  // background that bends), or the structure is longer than a pulse: the
  // line tells nothing more.
  const double width = FWidth > 0 ? FWidth : 1.5 * L::InitialSpacing;
  const double reach = std::max(double(L::BaseReach * GapLength), L::BaseReachWidths * width);
  if (excess < -L::BaseRise * tolerance || Distance(k, FBase.Start) > reach) {
    FBase.Valid = false;
    return false;
  }
  FBase.Rise = std::max(FBase.Rise, excess);
  FBase.Back = std::abs(excess) <= tolerance ? (fine ? FBase.Back + 1 : 1) : 0;
  if (FBase.Rise > L::BaseRise * tolerance && FBase.Back >= L::BasePoints) {
    FBase.Valid = false;
    return true;
  }
  return false;
}

std::optional<double> TAdaptivePlan::Predict(int position) const {
  const int k = IndexOf(position);
  if (k < 0 || FVisited == 0) return std::nullopt;
  if (Seen(k)) return std::isfinite(At(k)) ? std::optional(std::pow(10.0, At(k))) : std::nullopt;
  // One or two grid steps past a run of neighbouring points: the parabola
  // through the last of them. On a peak's flank the signal changes by a decade
  // within a few steps; a line over the last coarse spacings, or between the
  // points of a fill, misses by more than the margin of the thresholds and
  // costs a second measurement.
  if (const std::optional<double> local = Parabola(k)) return std::pow(10.0, *local);
  // Next to a point without signal (the noise floor) nothing is known: the
  // setting stays, the most sensitive one there.
  for (int j = k - 1; j >= 0; --j)
    if (Seen(j)) {
      if (!std::isfinite(At(j))) return std::nullopt;
      break;
    }
  // Visited neighbours on both sides: interpolate.
  int a = -1, b = -1;
  for (int j = k - 1; j >= 0; --j)
    if (Seen(j) && std::isfinite(At(j))) {
      a = j;
      break;
    }
  for (int j = k + 1; j <= FFront; ++j)
    if (Seen(j) && std::isfinite(At(j))) {
      b = j;
      break;
    }
  if (a >= 0 && b >= 0) {
    const double t = double(Distance(k, a)) / Distance(b, a);
    return std::pow(10.0, At(a) + (At(b) - At(a)) * t);
  }
  if (a < 0) return b >= 0 ? std::optional(std::pow(10.0, At(b))) : std::nullopt;
  // Just past a structure the points behind still carry its tail: the line
  // the curve followed before it tells better.
  if (FBase.Returned && k > FFront) return std::pow(10.0, BaseAt(k));
  // The line of the last two coarse spacings, at most one spacing ahead.
  if (TFit fit; Line(a, 2 * CoarseSpacing(), fit)) return std::pow(10.0, fit.At(FPos[size_t(k)]));
  return std::pow(10.0, At(a));
}

bool TAdaptivePlan::Quadratic(int first, int last, double c[3]) const {
  // Least squares in x = steps from `last` (run direction), y = log10 value,
  // over neighbouring visited points: the normal equations.
  std::array<std::array<double, 3>, 3> a{};
  std::array<double, 3> b{}, p{};
  for (int j = first; j <= last; ++j) {
    if (!Seen(j) || !std::isfinite(At(j)) || Distance(j, last) != last - j) return false;
    const double x = -Distance(j, last);
    const std::array<double, 3> row{1, x, x * x};
    for (size_t r = 0; r < 3; ++r) {
      for (size_t k = 0; k < 3; ++k) a[r][k] += row[r] * row[k];
      b[r] += row[r] * At(j);
    }
  }
  if (!Solve<3>(a, b, p)) return false;
  for (size_t r = 0; r < 3; ++r) c[r] = p[r];
  return true;
}

std::optional<double> TAdaptivePlan::Parabola(int k) const {
  constexpr int Points = 5;
  int a = k - 1;
  if (a >= 0 && !Seen(a)) --a;  // a position two steps ahead (a switch's point)
  if (a < Points - 1 || !Seen(a)) return std::nullopt;
  double c[3];
  if (!Quadratic(a - Points + 1, a, c)) return std::nullopt;
  const double x = Distance(k, a);
  return c[0] + c[1] * x + c[2] * x * x;
}

int TAdaptivePlan::Trend(int position, double predicted) const {
  const int k = IndexOf(position);
  if (k <= 0 || !(predicted > 0)) return 0;
  for (int j = k - 1; j >= 0; --j) {
    if (!Seen(j)) continue;
    if (!std::isfinite(At(j))) return 1;
    const double change = std::log10(predicted) - At(j);
    return change > L::TrendDecades ? 1 : change < -L::TrendDecades ? -1 : 0;
  }
  return 0;
}

int TAdaptivePlan::EstimatedRemaining() const {
  int remaining = 0;
  for (size_t i = FFillNext; i < FFill.size(); ++i)
    if (!Seen(FFill[i])) ++remaining;
  const int n = int(FPos.size());
  if (FFront < 0) return n == 0 ? 0 : 1 + (n > 1 ? Distance(n - 1, 0) / CoarseSpacing() : 0);
  int from = FFront;
  if (FFineUntil > FFront) {
    remaining += FFineUntil - FFront;
    from = FFineUntil;
  }
  if (from < n - 1) remaining += (Distance(n - 1, from) + CoarseSpacing() - 1) / CoarseSpacing();
  return remaining;
}

// ---- filter and gain ----

void GainPair(int total, int &photo, int &input) {
  photo = total >= 16 ? 16 : 1;
  input = total / photo;
}

TRangeSetting ChooseSetting(double predicted, const std::vector<double> &transmissions,
                            TRangeSetting current, int low, int high, int trend) {
  constexpr double TrendAimMargin = 1.2;
  const int filters = int(transmissions.size());
  if (!(predicted > 0) || !std::isfinite(predicted) || filters == 0 || low <= 0 || high <= low)
    return current;
  const double margin = 1.25;
  const double lo = low * margin, hi = high / margin;
  // Where a new gain puts the signal: near the end of the band it moves away
  // from, so that it crosses most of the band before the next switch (a
  // switch costs the point before it); the middle where the way is unknown.
  const double aim = trend < 0   ? hi / TrendAimMargin
                     : trend > 0 ? lo * TrendAimMargin
                                 : std::sqrt(double(low) * high);
  auto counts = [&](int filter, int gain) { return predicted * transmissions[size_t(filter)] * gain; };
  const bool currentValid = current.Filter >= 0 && current.Filter < filters;
  if (currentValid) {
    const double c = counts(current.Filter, current.Gain);
    if (c >= lo && c <= hi) return current;
  }
  // The best gain at one filter: counts inside [from, to] nearest the aim;
  // 0 when none fits.
  auto bestGain = [&](int filter, double from, double to) -> int {
    int best = 0;
    double bestDistance = 0;
    for (int g = 1; g <= MaxTotalGain; g *= 2) {
      const double c = counts(filter, g);
      if (c < from || c > to) continue;
      const double d = std::abs(std::log(c / aim));
      if (best == 0 || d < bestDistance) {
        best = g;
        bestDistance = d;
      }
    }
    return best;
  };
  const int start = currentValid ? current.Filter : 0;
  if (const int g = bestGain(start, lo, hi); g && currentValid) return {start, g};
  // Still within the thresholds at the current filter, only not centred: the
  // wheel stays (a prediction that misses by a little must not move it).
  if (currentValid)
    if (const int g = bestGain(start, low, high)) return {start, g};
  for (int distance = 0; distance < filters; ++distance) {
    for (int filter : {start - distance, start + distance}) {
      if (filter < 0 || filter >= filters || (distance == 0 && filter != start)) continue;
      if (const int g = bestGain(filter, lo, hi)) return {filter, g};
      if (distance == 0) break;
    }
  }
  // Nothing fits: keep the current setting when it is still within the
  // thresholds, else go to the end of the range the signal needs.
  if (currentValid) {
    const double c = counts(current.Filter, current.Gain);
    if (c >= low && c <= high) return current;
  }
  if (predicted * transmissions.front() * MaxTotalGain < lo) return {0, MaxTotalGain};
  return {filters - 1, 1};
}
