// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/PulseReport.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "measurement/ProjectData.h"
#include "measurement/SmallSolve.h"

namespace {
using L = TPulseReportLimits;

constexpr double Ln2 = 0.69314718055994530942;
// FWHM of sech^2(x / T) in units of T: 2 acosh(sqrt 2).
const double Sech2FwhmPerT = 2.0 * std::acosh(std::sqrt(2.0));
// MAD to standard deviation for Gaussian scatter.
constexpr double MadToSigma = 1.4826;

// One usable measured pixel: finite, non-negative value.
struct TPoint {
  int Index;
  double X;            // delay, fsec
  double Value;        // getValue
  double Sensitivity;  // AmpF x AmpI x Transmission: counts per unit value
  int Signal;
  float Transmission;
  int Gain;
};

double Median(std::vector<double> v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  const size_t n = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + n, v.end());
  const double hi = v[n];
  if (v.size() % 2) return hi;
  return (*std::max_element(v.begin(), v.begin() + n) + hi) / 2;
}

// Inverse of a small symmetric positive matrix, column by column; false when
// singular.
template <size_t N>
bool Inverse(const std::array<std::array<double, N>, N> &a,
             std::array<std::array<double, N>, N> &inverse) {
  for (size_t c = 0; c < N; ++c) {
    std::array<double, N> unit{}, column{};
    unit[c] = 1;
    if (!Solve<N>(a, unit, column)) return false;
    for (size_t r = 0; r < N; ++r) inverse[r][c] = column[r];
  }
  return true;
}

// Linear least squares with basis functions f(i, x) -> row of N values.
// When wanted, the standard error of the last parameter from the residuals
// (NaN without a degree of freedom).
template <size_t N, typename Basis>
bool LeastSquares(const std::vector<double> &xs, const std::vector<double> &ys, Basis basis,
                  std::array<double, N> &params, double *lastError = nullptr, double minSigma = 0) {
  std::array<std::array<double, N>, N> a{};
  std::array<double, N> b{};
  for (size_t i = 0; i < xs.size(); ++i) {
    const std::array<double, N> row = basis(i, xs[i]);
    for (size_t r = 0; r < N; ++r) {
      for (size_t c = 0; c < N; ++c) a[r][c] += row[r] * row[c];
      b[r] += row[r] * ys[i];
    }
  }
  if (!Solve<N>(a, b, params)) return false;
  if (lastError) {
    *lastError = std::numeric_limits<double>::quiet_NaN();
    if (xs.size() <= N) return true;
    double rss = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const std::array<double, N> row = basis(i, xs[i]);
      double f = 0;
      for (size_t c = 0; c < N; ++c) f += row[c] * params[c];
      rss += (ys[i] - f) * (ys[i] - f);
    }
    const double variance = std::max(rss / double(xs.size() - N), minSigma * minSigma);
    std::array<double, N> unit{}, column{};
    unit[N - 1] = 1;
    if (Solve<N>(a, unit, column)) *lastError = std::sqrt(variance * column[N - 1]);
  }
  return true;
}

// --- Fits of the main peak -----------------------------------------------------------------

struct TFitData {
  std::vector<double> X;  // fsec relative to Origin
  std::vector<double> Y;  // ln contrast
  double Origin = 0;
  double Scale = 100;  // fsec per fit unit, for conditioning
};

double Rms(const std::vector<double> &r) {
  double s = 0;
  for (double v : r) s += v * v;
  return std::sqrt(s / double(r.size()));
}

TPeakFit FitGaussian(const TFitData &d, double factor) {
  TPeakFit fit;
  std::vector<double> u(d.X.size());
  for (size_t i = 0; i < u.size(); ++i) u[i] = d.X[i] / d.Scale;
  std::array<double, 3> p{};
  if (!LeastSquares<3>(
          u, d.Y,
          [](size_t, double x) {
            return std::array<double, 3>{1, x, x * x};
          },
          p))
    return fit;
  const double a = p[0], b = p[1], c = p[2];
  if (!(c < 0)) return fit;
  const double centre = -b / (2 * c);
  if (centre < u.front() || centre > u.back()) return fit;
  std::vector<double> res(u.size());
  for (size_t i = 0; i < u.size(); ++i) res[i] = d.Y[i] - (a + b * u[i] + c * u[i] * u[i]);
  fit.Valid = true;
  fit.CenterFs = d.Origin + centre * d.Scale;
  fit.Height = std::exp(a - b * b / (4 * c));
  fit.FwhmFs = std::sqrt(-4 * Ln2 / c) * d.Scale;
  fit.DurationFs = fit.FwhmFs * factor;
  fit.Residual = Rms(res);
  fit.Points = int(u.size());
  // Covariance s^2 (X'X)^-1 with s^2 the residual variance (the scatter of
  // the pixels about the parabola, noise and any misfit of the shape alike);
  // the figures' uncertainties by propagation through their formulas.
  if (u.size() > 3) {
    std::array<std::array<double, 3>, 3> xtx{}, cov{};
    for (double x : u) {
      const std::array<double, 3> row{1, x, x * x};
      for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 3; ++k) xtx[r][k] += row[r] * row[k];
    }
    double rss = 0;
    for (double r : res) rss += r * r;
    const double s2 = rss / double(u.size() - 3);
    if (Inverse<3>(xtx, cov)) {
      auto variance = [&](const std::array<double, 3> &g) {
        double v = 0;
        for (size_t r = 0; r < 3; ++r)
          for (size_t k = 0; k < 3; ++k) v += g[r] * cov[r][k] * g[k];
        return std::max(0.0, v * s2);
      };
      // FWHM = sqrt(-4 ln2 / c); centre = -b / 2c; ln height = a - b^2 / 4c.
      const double fwhmU = std::sqrt(-4 * Ln2 / c);
      fit.FwhmSigma = std::sqrt(variance({0, 0, -fwhmU / (2 * c)})) * d.Scale;
      fit.DurationSigma = *fit.FwhmSigma * factor;
      fit.CenterSigma = std::sqrt(variance({0, -1 / (2 * c), b / (2 * c * c)})) * d.Scale;
      fit.HeightSigma =
          fit.Height * std::sqrt(variance({1, -b / (2 * c), b * b / (4 * c * c)}));
    }
  }
  return fit;
}

// ln(A sech^2((x - x0) / T)) with p = {ln A, x0, T}, in fit units.
double LnSech2(const std::array<double, 3> &p, double x) {
  const double z = std::abs((x - p[1]) / p[2]);
  // ln cosh z without overflow: z + ln((1 + e^-2z) / 2).
  return p[0] - 2 * (z + std::log1p(std::exp(-2 * z)) - Ln2);
}

TPeakFit FitSech2(const TFitData &d, const TPeakFit &gaussian, double factor) {
  TPeakFit fit;
  if (!gaussian.Valid) return fit;
  std::vector<double> u(d.X.size());
  for (size_t i = 0; i < u.size(); ++i) u[i] = d.X[i] / d.Scale;
  std::array<double, 3> p{std::log(gaussian.Height), (gaussian.CenterFs - d.Origin) / d.Scale,
                          gaussian.FwhmFs / Sech2FwhmPerT / d.Scale};
  auto cost = [&](const std::array<double, 3> &q) {
    double s = 0;
    for (size_t i = 0; i < u.size(); ++i) {
      const double r = d.Y[i] - LnSech2(q, u[i]);
      s += r * r;
    }
    return s;
  };
  double current = cost(p);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> g{};
    for (size_t i = 0; i < u.size(); ++i) {
      const double z = (u[i] - p[1]) / p[2];
      const double t = std::tanh(z);
      const std::array<double, 3> j{1, 2 * t / p[2], 2 * t * z / p[2]};
      const double r = d.Y[i] - LnSech2(p, u[i]);
      for (size_t k = 0; k < 3; ++k) {
        for (size_t m = 0; m < 3; ++m) a[k][m] += j[k] * j[m];
        g[k] += j[k] * r;
      }
    }
    bool improved = false;
    while (lambda < 1e10) {
      std::array<std::array<double, 3>, 3> damped = a;
      for (size_t k = 0; k < 3; ++k) damped[k][k] *= 1 + lambda;
      std::array<double, 3> step{};
      if (!Solve<3>(damped, g, step)) {
        lambda *= 10;
        continue;
      }
      std::array<double, 3> q{p[0] + step[0], p[1] + step[1], p[2] + step[2]};
      if (q[2] <= 0) {
        lambda *= 10;
        continue;
      }
      const double c = cost(q);
      if (c < current) {
        const bool converged = current - c < 1e-12 * (1 + current);
        p = q;
        current = c;
        lambda = std::max(lambda / 10, 1e-12);
        improved = !converged;
        break;
      }
      lambda *= 10;
    }
    if (!improved) break;
  }
  if (!(p[2] > 0) || p[1] < u.front() || p[1] > u.back() || !std::isfinite(current)) return fit;
  fit.Valid = true;
  fit.CenterFs = d.Origin + p[1] * d.Scale;
  fit.Height = std::exp(p[0]);
  fit.FwhmFs = Sech2FwhmPerT * p[2] * d.Scale;
  fit.DurationFs = fit.FwhmFs * factor;
  fit.Residual = std::sqrt(current / double(u.size()));
  fit.Points = int(u.size());
  if (u.size() > 3) {
    std::array<std::array<double, 3>, 3> a{}, cov{};
    for (size_t i = 0; i < u.size(); ++i) {
      const double z = (u[i] - p[1]) / p[2];
      const double t = std::tanh(z);
      const std::array<double, 3> j{1, 2 * t / p[2], 2 * t * z / p[2]};
      for (size_t k = 0; k < 3; ++k)
        for (size_t m = 0; m < 3; ++m) a[k][m] += j[k] * j[m];
    }
    const double s2 = current / double(u.size() - 3);
    if (Inverse<3>(a, cov)) {
      fit.HeightSigma = fit.Height * std::sqrt(std::max(0.0, cov[0][0] * s2));
      fit.CenterSigma = std::sqrt(std::max(0.0, cov[1][1] * s2)) * d.Scale;
      fit.FwhmSigma = Sech2FwhmPerT * std::sqrt(std::max(0.0, cov[2][2] * s2)) * d.Scale;
      fit.DurationSigma = *fit.FwhmSigma * factor;
    }
  }
  return fit;
}

// --- Stitching ---------------------------------------------------------------------------

bool SameSetting(const TPoint &a, const TPoint &b) {
  return a.Transmission == b.Transmission && a.Gain == b.Gain;
}

// Jump in ln value at the switch between points k and k + 1: one smooth curve
// through the same number of pixels on each side (so that its curvature
// cancels to first order), plus a step between the sides; with its standard
// error from the residuals, at least what half a count of rounding gives.
struct TJump {
  double Value = 0;
  double Error = 0;
};

std::optional<TJump> StitchJump(const std::vector<TPoint> &pts, size_t k) {
  int before = 0, after = 0;
  for (size_t j = k + 1; j-- > 0 && before < L::StitchSidePixels;) {
    if (!SameSetting(pts[j], pts[k]) || !(pts[j].Value > 0)) break;
    if (j < k && pts[j + 1].Index - pts[j].Index > GapLength) break;
    ++before;
  }
  for (size_t j = k + 1; j < pts.size() && after < L::StitchSidePixels; ++j) {
    if (!SameSetting(pts[j], pts[k + 1]) || !(pts[j].Value > 0)) break;
    if (j > k + 1 && pts[j].Index - pts[j - 1].Index > GapLength) break;
    ++after;
  }
  const int n = std::min(before, after);
  if (n < 2) return std::nullopt;
  std::vector<double> xs, ys, side;
  double smallest = std::numeric_limits<double>::infinity();
  const double mid = (pts[k].X + pts[k + 1].X) / 2;
  const double scale = std::max(1.0, std::abs(pts[k + 1].X - pts[k].X));
  for (int m = 0; m < 2 * n; ++m) {
    const size_t j = k + 1 - size_t(n) + size_t(m);
    xs.push_back((pts[j].X - mid) / scale);
    ys.push_back(std::log(pts[j].Value));
    side.push_back(m < n ? 0 : 1);
    smallest = std::min(smallest, double(pts[j].Signal));
  }
  const double rounding = 0.5 / std::max(1.0, smallest);
  TJump jump;
  if (n >= 3) {
    std::array<double, 4> p{};
    if (LeastSquares<4>(
            xs, ys,
            [&](size_t i, double x) {
              return std::array<double, 4>{1, x, x * x, side[i]};
            },
            p, &jump.Error, rounding) &&
        std::isfinite(jump.Error)) {
      jump.Value = p[3];
      return jump;
    }
    return std::nullopt;
  }
  std::array<double, 3> p{};
  if (LeastSquares<3>(
          xs, ys,
          [&](size_t i, double x) {
            return std::array<double, 3>{1, x, side[i]};
          },
          p, &jump.Error, rounding) &&
      std::isfinite(jump.Error)) {
    jump.Value = p[2];
    return jump;
  }
  return std::nullopt;
}

void CheckStitches(const std::vector<TPoint> &pts, TPulseReport &report) {
  // Per filter pair (more transmissive, less transmissive): ln ratios of the
  // value behind the weaker filter over the value behind the stronger one.
  std::map<std::pair<float, float>, std::vector<double>> pairs, pairErrors;
  std::vector<float> filters;
  for (const TPoint &p : pts)
    if (std::find(filters.begin(), filters.end(), p.Transmission) == filters.end())
      filters.push_back(p.Transmission);
  std::sort(filters.begin(), filters.end(), std::greater<float>());

  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    const TPoint &a = pts[k], &b = pts[k + 1];
    if (SameSetting(a, b) || b.Index - a.Index > GapLength) continue;
    TStitch s;
    s.DelayFs = (a.X + b.X) / 2;
    s.IndexBefore = a.Index;
    s.IndexAfter = b.Index;
    s.TransmissionBefore = a.Transmission;
    s.TransmissionAfter = b.Transmission;
    s.GainBefore = a.Gain;
    s.GainAfter = b.Gain;
    if (const auto jump = StitchJump(pts, k)) {
      s.Ratio = std::exp(jump->Value);
      s.Uncertainty = jump->Error;
      s.RatioSigma = *s.Ratio * jump->Error;
      s.Conclusive = jump->Error <= L::StitchMaxError;
      s.Warning = s.Conclusive && std::abs(*s.Ratio - 1) > L::StitchTolerance;
      if (s.Conclusive && a.Transmission != b.Transmission) {
        const bool aStronger = a.Transmission > b.Transmission;
        const float strong = aStronger ? a.Transmission : b.Transmission;
        const float weak = aStronger ? b.Transmission : a.Transmission;
        pairs[{strong, weak}].push_back(aStronger ? jump->Value : -jump->Value);
        pairErrors[{strong, weak}].push_back(jump->Error);
      }
    }
    report.Stitches.append(s);
  }
  if (report.Stitches.isEmpty()) return;

  // Corrections ln(true / given) chained from the most transmissive filter,
  // which is taken as right: a filter's correction is the median of what its
  // switches to filters already known give, pass after pass until nothing
  // new is learnt.
  // The uncertainty of a median of n values of standard errors e_i:
  // sqrt(pi / 2) x rms(e) / sqrt(n), or their own scatter when that is larger.
  auto medianSigma = [](const std::vector<double> &values, const std::vector<double> &errors) {
    double e2 = 0;
    for (double e : errors) e2 += e * e;
    const double n = double(values.size());
    double sigma = 1.2533 * std::sqrt(e2 / n) / std::sqrt(n);
    if (values.size() >= 3) {
      const double m = Median(values);
      std::vector<double> dev;
      for (double v : values) dev.push_back(std::abs(v - m));
      sigma = std::max(sigma, 1.2533 * MadToSigma * Median(dev) / std::sqrt(n));
    }
    return sigma;
  };
  std::map<float, double> correction{{filters.front(), 0.0}};
  std::map<float, double> correctionSigma{{filters.front(), 0.0}};
  for (bool learnt = true; learnt;) {
    learnt = false;
    for (float f : filters) {
      if (correction.count(f)) continue;
      std::vector<double> chained, errors;
      for (const auto &[key, jumps] : pairs) {
        const auto strong = correction.find(key.first);
        const auto weak = correction.find(key.second);
        const std::vector<double> &jumpErrors = pairErrors[key];
        for (size_t i = 0; i < jumps.size(); ++i) {
          const double j = jumps[i];
          if (key.second == f && strong != correction.end()) {
            chained.push_back(strong->second + j);
            errors.push_back(std::hypot(correctionSigma[key.first], jumpErrors[i]));
          }
          if (key.first == f && weak != correction.end()) {
            chained.push_back(weak->second - j);
            errors.push_back(std::hypot(correctionSigma[key.second], jumpErrors[i]));
          }
        }
      }
      if (chained.empty()) continue;
      correction[f] = Median(chained);
      correctionSigma[f] = medianSigma(chained, errors);
      learnt = true;
    }
  }
  for (size_t f = 0; f < filters.size(); ++f) {
    TFilterCheck check;
    check.Transmission = filters[f];
    check.Reference = f == 0;
    std::vector<double> raw, rawErrors;
    for (const auto &[key, jumps] : pairs)
      if (key.second == filters[f]) {
        raw.insert(raw.end(), jumps.begin(), jumps.end());
        rawErrors.insert(rawErrors.end(), pairErrors[key].begin(), pairErrors[key].end());
      }
    check.Switches = int(raw.size());
    if (!raw.empty()) {
      check.MedianRatio = std::exp(Median(raw));
      check.MedianRatioSigma = *check.MedianRatio * medianSigma(raw, rawErrors);
    }
    const auto c = correction.find(filters[f]);
    if (c != correction.end()) {
      check.SuggestedTransmission = double(filters[f]) * std::exp(c->second);
      check.SuggestedTransmissionSigma = *check.SuggestedTransmission * correctionSigma[filters[f]];
      check.Warning = std::abs(std::exp(c->second) - 1) > L::StitchTolerance;
    }
    report.Filters.append(check);
  }
}

// --- Pre- and post-pulses ---------------------------------------------------------------------

// Standard deviation of a pixel's contrast: a part proportional to the signal
// (laser fluctuation, shot noise) and the converter's own scatter in counts,
// both measured from the data.
// The relative part depends on the reading (shot noise and rounding weigh
// more on small readings): it is measured in bands of the converter reading.
struct TNoiseModel {
  static constexpr std::array<int, 3> BandStart{0, 80, 200};
  std::array<double, 3> Relative{0.01, 0.01, 0.01};  // of the contrast, per band
  double Counts = 1;                                 // converter scatter, counts
  double MaxValue = 1;
  static size_t Band(int signal) { return signal >= 200 ? 2 : signal >= 80 ? 1 : 0; }
  double Sigma(const TPoint &p) const {
    const double c = p.Value / MaxValue;
    const double a = Counts / (p.Sensitivity * MaxValue);
    const double r = Relative[Band(p.Signal)];
    return std::sqrt(r * r * c * c + a * a);
  }
};

// Relative scatter from second differences of ln value along runs of one
// setting (a slope cancels; curvature of sharp structure is outvoted by the
// median): var(d) = 1.5 var(ln v).
std::array<double, 3> RelativeScatter(const std::vector<TPoint> &pts) {
  std::array<std::vector<double>, 3> bands;
  std::vector<double> d;
  for (size_t j = 1; j + 1 < pts.size(); ++j) {
    const TPoint &a = pts[j - 1], &b = pts[j], &c = pts[j + 1];
    if (!SameSetting(a, b) || !SameSetting(b, c)) continue;
    if (b.Index - a.Index > GapLength || c.Index - b.Index > GapLength) continue;
    if (a.Signal < 20 || b.Signal < 20 || c.Signal < 20) continue;
    const double v = std::abs(std::log(b.Value) - (std::log(a.Value) + std::log(c.Value)) / 2);
    d.push_back(v);
    bands[TNoiseModel::Band(b.Signal)].push_back(v);
  }
  const double all = d.size() < 20 ? 0.01 : std::max(1e-4, MadToSigma * Median(d) / std::sqrt(1.5));
  std::array<double, 3> result{all, all, all};
  for (size_t b = 0; b < 3; ++b)
    if (bands[b].size() >= 20)
      result[b] = std::max(1e-4, MadToSigma * Median(bands[b]) / std::sqrt(1.5));
  return result;
}

struct TPulseZone {
  double X = 0, Width = 0;  // a region that background windows leave out: X +- Width
};

struct TBaseline {
  bool Valid = false;
  bool Logarithmic = false;
  double A = 0, B = 0;  // value (ln value when logarithmic) = A + B (x - X0)
  double X0 = 0;
  double Sigma = 0;     // of the background's contrast at X0
  int Pixels = 0;
  double At(double x) const {
    const double v = A + B * (x - X0);
    return Logarithmic ? std::exp(v) : v;
  }
};

struct TPulseContext {
  const std::vector<TPoint> &Pts;
  TNoiseModel Noise;
  double PeakX = 0;       // the main peak's centre
  double Width = 0;       // W: the main peak's FWHM (at least three pixel spacings)
  double Exclusion = 0;   // the main peak's region: PeakX +- Exclusion
  double Floor = 0;       // noise floor, contrast
  bool Sech2 = false;     // pulses take the main peak's shape
  // The main peak's fit (the better of the two), whose flank is taken off the
  // contrast: a pulse on a steep sech^2 flank then stands on the residual.
  const TPeakFit *Main = nullptr;
  std::vector<double> Contrast;  // per pixel, the main peak's fit taken off
  // Relative noise of the highest pixel, which every contrast is divided by.
  double TopRelative = 0;

  double C(size_t j) const { return Contrast[j]; }
  double MainAt(double x) const {
    if (!Main || !Main->Valid) return 0;
    const double u = (x - Main->CenterFs) / Main->FwhmFs;
    if (!Sech2) return Main->Height * std::exp(-4 * Ln2 * u * u);
    const double z = std::abs(u * Sech2FwhmPerT);
    if (z > 300) return 0;
    const double c = 1 / std::cosh(z);
    return Main->Height * c * c;
  }
};

// Background under a pulse at x: a line through the pixels of two windows, one
// on each side beyond PulseBaselineInner widths, each reaching outwards until
// it spans PulseWindowWidths widths of usable pixels (at most
// PulseBaselineReach widths away). Usable pixels lie outside the main peak's
// region and outside every zone of another pulse; a side without enough such
// pixels (or one that meets the main peak's region) is left out, and the
// line comes from the other side alone (its slope
// extrapolated, with the larger uncertainty that brings). Where the windows
// stand well above the noise the line is fitted to ln contrast (an
// exponential wing is a straight line there), else to the contrast itself;
// outliers beyond four robust deviations are dropped once.
TBaseline Background(const TPulseContext &ctx, double x, const std::vector<TPulseZone> &zones) {
  TBaseline base;
  base.X0 = x;
  const std::vector<TPoint> &pts = ctx.Pts;
  const double w = ctx.Width;
  std::vector<size_t> chosen;
  int sides = 0;
  for (int dir : {-1, +1}) {
    const double start = x + dir * L::PulseBaselineInner * w;
    auto it = std::lower_bound(pts.begin(), pts.end(), start,
                               [](const TPoint &p, double v) { return p.X < v; });
    qint64 j = qint64(it - pts.begin());
    if (dir < 0) --j;
    std::vector<size_t> side;
    double first = 0;
    for (; j >= 0 && j < qint64(pts.size()); j += dir) {
      const TPoint &p = pts[size_t(j)];
      if (std::abs(p.X - x) > L::PulseBaselineReach * w) break;
      if (!side.empty() && std::abs(p.X - first) > L::PulseWindowWidths * w) break;
      // A window never reaches across the main peak: the wings fall on both
      // sides of it.
      if (std::abs(p.X - ctx.PeakX) <= ctx.Exclusion) break;
      bool clean = true;
      for (const TPulseZone &z : zones)
        if (std::abs(p.X - z.X) <= z.Width) clean = false;
      if (!clean) continue;
      if (side.empty()) first = p.X;
      side.push_back(size_t(j));
    }
    if (int(side.size()) >= L::MinWindowPixels) {
      ++sides;
      chosen.insert(chosen.end(), side.begin(), side.end());
    }
  }
  if (sides == 0) return base;
  // Logarithmic where the pixels stand clear of the noise.
  std::vector<double> snr;
  for (size_t j : chosen) snr.push_back(ctx.C(j) / ctx.Noise.Sigma(pts[j]));
  base.Logarithmic = Median(snr) >= 10;
  std::vector<char> use(chosen.size(), 1);
  for (int round = 0; round < 2; ++round) {
    // Weighted least squares of value = a + b (x - X0).
    double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
    int n = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
      if (!use[i]) continue;
      const TPoint &p = pts[chosen[i]];
      const double c = ctx.C(chosen[i]);
      if (base.Logarithmic && !(c > 0)) continue;
      const double sigma = base.Logarithmic ? ctx.Noise.Sigma(p) / c : ctx.Noise.Sigma(p);
      const double wt = 1 / (sigma * sigma);
      const double u = (p.X - x) / w;
      const double y = base.Logarithmic ? std::log(c) : c;
      s0 += wt;
      s1 += wt * u;
      s2 += wt * u * u;
      t0 += wt * y;
      t1 += wt * u * y;
      ++n;
    }
    if (n < L::MinWindowPixels) return TBaseline{};
    const double det = s0 * s2 - s1 * s1;
    double a, b, varA;
    if (sides == 2 && det > 1e-12 * s0 * s2) {
      a = (t0 * s2 - t1 * s1) / det;
      b = (t1 * s0 - t0 * s1) / det;
      varA = s2 / det;
    } else if (det > 1e-12 * s0 * s2) {
      a = (t0 * s2 - t1 * s1) / det;
      b = (t1 * s0 - t0 * s1) / det;
      varA = s2 / det;
    } else {
      a = t0 / s0;
      b = 0;
      varA = 1 / s0;
    }
    // Scatter of the residuals beyond the noise model widens the uncertainty.
    std::vector<double> res;
    double chi2 = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
      const TPoint &p = pts[chosen[i]];
      const double c = ctx.C(chosen[i]);
      if (base.Logarithmic && !(c > 0)) {
        res.push_back(0);
        continue;
      }
      const double sigma = base.Logarithmic ? ctx.Noise.Sigma(p) / c : ctx.Noise.Sigma(p);
      const double r = ((base.Logarithmic ? std::log(c) : c) - a - b * (p.X - x) / w) / sigma;
      res.push_back(r);
      if (use[i]) chi2 += r * r;
    }
    const double scale = n > 2 ? std::max(1.0, chi2 / (n - 2)) : 1.0;
    base.A = a;
    base.B = b / w;
    base.Pixels = n;
    const double sigmaA = std::sqrt(varA * scale);
    base.Sigma = base.Logarithmic ? std::exp(a) * sigmaA : sigmaA;
    base.Valid = std::isfinite(base.Sigma) && std::isfinite(a);
    if (round == 1) break;
    std::vector<double> absRes;
    for (size_t i = 0; i < res.size(); ++i) absRes.push_back(std::abs(res[i]));
    const double robust = std::max(1.0, MadToSigma * Median(absRes));
    bool dropped = false;
    for (size_t i = 0; i < res.size(); ++i)
      if (use[i] && std::abs(res[i]) > 4 * robust) {
        use[i] = 0;
        dropped = true;
      }
    if (!dropped) break;
  }
  return base;
}

// A pulse fitted over its pixels within +-PulseFitWidths W: its own height A,
// centre x0 and FWHM w above the background, by weighted Levenberg-Marquardt
// (weights from the noise model); the covariance is the inverse normal matrix
// scaled by the reduced chi-square when that exceeds 1. With the width fixed
// at W the fit is the matched filter that decides whether a pulse is there;
// the free width is kept when it is determined (within 0.3 W to 4 W, known to
// 30 %), else the pulse is reported from the fixed fit without a width.
struct TPulseFit {
  bool Valid = false;
  double A = 0, X0 = 0, W = 0;
  double SigmaA = 0, SigmaX0 = 0, SigmaW = 0;
  bool WidthFree = true;
};

TPulseFit FitPulse(const TPulseContext &ctx, size_t k, const TBaseline &base, bool freeWidth,
                   double fitWidths = L::PulseFitWidths) {
  const std::vector<TPoint> &pts = ctx.Pts;
  const double range = fitWidths * ctx.Width;
  std::vector<double> xs, ys, ws;
  for (qint64 j = qint64(k); j >= 0 && pts[size_t(j)].X >= pts[k].X - range; --j) {
    const TPoint &p = pts[size_t(j)];
    xs.push_back(p.X);
    ys.push_back(ctx.C(size_t(j)) - base.At(p.X));
    ws.push_back(1 / std::pow(ctx.Noise.Sigma(p), 2));
  }
  for (size_t j = k + 1; j < pts.size() && pts[j].X <= pts[k].X + range; ++j) {
    xs.push_back(pts[j].X);
    ys.push_back(ctx.C(j) - base.At(pts[j].X));
    ws.push_back(1 / std::pow(ctx.Noise.Sigma(pts[j]), 2));
  }
  const double scale = ctx.Width;
  auto solve = [&](bool freeWidth, TPulseFit &out) {
    const size_t np = freeWidth ? 3 : 2;
    std::array<double, 3> p{ys.front(), 0, 1};  // A, (x0 - xk) / scale, w / scale
    p[0] = std::max(ctx.C(k) - base.At(pts[k].X), 1e-300);
    auto model = [&](const std::array<double, 3> &q, double x, std::array<double, 3> &grad) {
      const double u = ((x - pts[k].X) / scale - q[1]) / q[2];
      double g, dg;  // shape and its derivative in u
      if (!ctx.Sech2) {
        g = std::exp(-4 * Ln2 * u * u);
        dg = -8 * Ln2 * u * g;
      } else {
        const double z = u * Sech2FwhmPerT;
        if (std::abs(z) > 300) {
          g = 0;
          dg = 0;
        } else {
          const double c = 1 / std::cosh(z);
          g = c * c;
          dg = -2 * g * std::tanh(z) * Sech2FwhmPerT;
        }
      }
      grad = {g, -q[0] * dg / q[2], -q[0] * dg * u / q[2]};
      return q[0] * g;
    };
    auto cost = [&](const std::array<double, 3> &q) {
      double s = 0;
      std::array<double, 3> grad;
      for (size_t i = 0; i < xs.size(); ++i) {
        const double r = ys[i] - model(q, xs[i], grad);
        s += ws[i] * r * r;
      }
      return s;
    };
    double current = cost(p);
    double lambda = 1e-3;
    std::array<std::array<double, 3>, 3> normal{};
    for (int iteration = 0; iteration < 60; ++iteration) {
      std::array<std::array<double, 3>, 3> a{};
      std::array<double, 3> g{};
      std::array<double, 3> grad;
      for (size_t i = 0; i < xs.size(); ++i) {
        const double r = ys[i] - model(p, xs[i], grad);
        for (size_t m = 0; m < np; ++m) {
          for (size_t n = 0; n < np; ++n) a[m][n] += ws[i] * grad[m] * grad[n];
          g[m] += ws[i] * grad[m] * r;
        }
      }
      if (np == 2) a[2][2] = 1;
      normal = a;
      bool improved = false;
      while (lambda < 1e10) {
        std::array<std::array<double, 3>, 3> damped = a;
        for (size_t m = 0; m < np; ++m) damped[m][m] *= 1 + lambda;
        std::array<double, 3> step{};
        if (!Solve<3>(damped, g, step)) {
          lambda *= 10;
          continue;
        }
        std::array<double, 3> q{p[0] + step[0], p[1] + step[1], p[2] + (np == 3 ? step[2] : 0)};
        if (!(q[2] > 0.05) || std::abs(q[1]) > 2) {
          lambda *= 10;
          continue;
        }
        const double c = cost(q);
        if (c < current) {
          const bool converged = current - c < 1e-10 * (1 + current);
          p = q;
          current = c;
          lambda = std::max(lambda / 10, 1e-12);
          improved = !converged;
          break;
        }
        lambda *= 10;
      }
      if (!improved) break;
    }
    // Covariance at the solution.
    {
      std::array<std::array<double, 3>, 3> a{};
      std::array<double, 3> grad;
      for (size_t i = 0; i < xs.size(); ++i) {
        model(p, xs[i], grad);
        for (size_t m = 0; m < np; ++m)
          for (size_t n = 0; n < np; ++n) a[m][n] += ws[i] * grad[m] * grad[n];
      }
      if (np == 2) a[2][2] = 1;
      normal = a;
    }
    const double dof = double(xs.size()) - double(np);
    if (dof < 1) return false;
    const double inflate = std::max(1.0, current / dof);
    std::array<double, 3> diag{};
    for (size_t m = 0; m < np; ++m) {
      std::array<double, 3> unit{}, column{};
      unit[m] = 1;
      if (!Solve<3>(normal, unit, column)) return false;
      diag[m] = column[m] * inflate;
    }
    out.A = p[0];
    out.X0 = pts[k].X + p[1] * scale;
    out.W = p[2] * scale;
    out.SigmaA = std::sqrt(diag[0]);
    out.SigmaX0 = std::sqrt(diag[1]) * scale;
    out.SigmaW = freeWidth ? std::sqrt(diag[2]) * scale : 0;
    out.WidthFree = freeWidth;
    out.Valid = std::isfinite(out.A) && std::isfinite(out.SigmaA) && std::isfinite(out.SigmaX0);
    return out.Valid;
  };
  TPulseFit fit;
  if (freeWidth) {
    if (xs.size() >= 6 && solve(true, fit) && fit.W >= 0.3 * ctx.Width &&
        fit.W <= 4 * ctx.Width && fit.SigmaW < 0.3 * fit.W)
      return fit;
    return TPulseFit{};
  }
  if (xs.size() >= 4) solve(false, fit);
  return fit;
}

struct TCandidate {
  size_t K = 0;
  double Rise = 0;  // preliminary own height
};

// Evaluates the candidate at pixel k against a background that leaves the
// given zones out; fills s and returns true when it stands clear.
bool EvaluatePulse(const TPulseContext &ctx, size_t k, const std::vector<TPulseZone> &zones,
                   double peakSigma, TSatellite &s) {
  const TBaseline base = Background(ctx, ctx.Pts[k].X, zones);
  if (!base.Valid) return false;
  const TPulseFit fixed = FitPulse(ctx, k, base, false);
  if (!fixed.Valid || !(fixed.A > 0)) return false;
  const TPulseFit free = FitPulse(ctx, k, base, true);
  const TPulseFit &fit = free.Valid ? free : fixed;
  // The centre must stay near the pixel that was found, with data both sides.
  if (std::abs(fit.X0 - ctx.Pts[k].X) > ctx.Width / 2) return false;
  if (fit.X0 < ctx.Pts.front().X + ctx.Width / 2 || fit.X0 > ctx.Pts.back().X - ctx.Width / 2)
    return false;
  if (std::abs(fit.X0 - ctx.PeakX) <= ctx.Exclusion) return false;
  const double bg = base.At(fit.X0);
  const double bgSigma = base.Sigma * (base.Logarithmic ? bg / std::max(base.At(base.X0), 1e-300) : 1);
  // The same fit over the pulse's top alone: where the background or the
  // pulse's shape is off, the two disagree, and that disagreement is part of
  // the uncertainty.
  double shapeSigma = 0;
  const TPulseFit top = FitPulse(ctx, k, base, false, 0.6 * L::PulseFitWidths);
  if (top.Valid) shapeSigma = std::abs(top.A - fixed.A);
  const double scaleSigma = fit.A * ctx.TopRelative;
  const double sigma = std::sqrt(fit.SigmaA * fit.SigmaA + bgSigma * bgSigma +
                                 shapeSigma * shapeSigma + scaleSigma * scaleSigma);
  // Whether it is there at all: the matched filter's height.
  const double detect = std::sqrt(fixed.SigmaA * fixed.SigmaA + bgSigma * bgSigma);
  if (fixed.A < L::PulseNoiseSigmas * detect || fit.A <= 3 * ctx.Floor) return false;
  s = TSatellite{};
  s.Pre = fit.X0 < ctx.PeakX;
  s.DelayFs = fit.X0 - ctx.PeakX;
  s.DelaySigma = std::sqrt(fit.SigmaX0 * fit.SigmaX0 + peakSigma * peakSigma);
  s.Contrast = fit.A;
  s.ContrastSigma = sigma;
  s.BackgroundContrast = bg;
  s.BackgroundSigma = bgSigma;
  if (fit.WidthFree) {
    s.WidthFs = fit.W;
    s.WidthSigma = fit.SigmaW;
  }
  return true;
}

void FindPulses(const std::vector<TPoint> &pts, const TNoiseModel &noise, double peakX,
                double peakSigma, double width, bool sech2, TPulseReport &report) {
  TPulseContext ctx{pts, noise, peakX, width, L::PeakExclusionWidths * width,
                    report.NoiseFloor.value_or(0), sech2, nullptr, {}};
  ctx.Main = sech2 ? &report.Sech2 : &report.Gaussian;
  const size_t n = pts.size();
  for (const TPoint &p : pts)
    if (p.Value == noise.MaxValue) ctx.TopRelative = noise.Sigma(p) / 1.0;
  ctx.Contrast.resize(n);
  for (size_t j = 0; j < n; ++j) {
    const double c = pts[j].Value / noise.MaxValue;
    ctx.Contrast[j] =
        std::abs(pts[j].X - peakX) > ctx.Exclusion ? c - ctx.MainAt(pts[j].X) : c;
  }
  // Candidates: pixels whose excess over the trend through the pixels one W
  // before and after them (a geometric mean: a straight line in the
  // logarithm, as an exponential wing is) is the largest within +-W/2; a pulse
  // on a steep flank is no local maximum of the curve itself, but of this.
  // Outside the main peak's region, with pixels at +-W, rising above a first
  // background by three pixel deviations.
  const double half = width / 2;
  std::vector<double> excess(n, -std::numeric_limits<double>::infinity());
  {
    size_t a = 0, b = 0;
    for (size_t k = 0; k < n; ++k) {
      const double x = pts[k].X;
      while (a + 1 < n && pts[a + 1].X <= x - width) ++a;
      while (b < n && pts[b].X < x + width) ++b;
      if (pts[a].X > x - width || b >= n) continue;
      // The trend's ends at exactly x -+ W, between the pixels around them:
      // where pixels are sparse (an adaptive run), the nearest pixel beyond W
      // may lie further out, and on a curved flank a trend through it would
      // pass below the curve and show an excess that is not there.
      auto at = [&](size_t i, size_t j, double t) {
        const double ci = ctx.C(i), cj = ctx.C(j);
        if (i == j || pts[j].X == pts[i].X) return ci;
        const double f = (t - pts[i].X) / (pts[j].X - pts[i].X);
        if (ci > 0 && cj > 0) return ci * std::pow(cj / ci, f);
        return ci + (cj - ci) * f;
      };
      const double l = at(a, a + 1 < n ? a + 1 : a, x - width);
      const double r = at(b > 0 ? b - 1 : b, b, x + width);
      excess[k] = ctx.C(k) - (l > 0 && r > 0 ? std::sqrt(l * r) : (l + r) / 2);
    }
  }
  // The excess averaged over +-W/4 (the top of a pulse), so that a weak pulse
  // on noisy pixels stands out as a whole; its deviation from the pixel noise
  // model (1.5 x a pixel's variance for the excess of one pixel).
  std::vector<double> smooth(n, 0), smoothSigma(n, 0);
  {
    std::vector<double> sum(n + 1, 0), var(n + 1, 0);
    std::vector<int> count(n + 1, 0);
    for (size_t k = 0; k < n; ++k) {
      const bool ok = std::isfinite(excess[k]);
      sum[k + 1] = sum[k] + (ok ? excess[k] : 0);
      var[k + 1] = var[k] + (ok ? 1.5 * std::pow(noise.Sigma(pts[k]), 2) : 0);
      count[k + 1] = count[k] + (ok ? 1 : 0);
    }
    size_t a = 0, b = 0;
    for (size_t k = 0; k < n; ++k) {
      while (pts[a].X < pts[k].X - width / 4) ++a;
      while (b < n && pts[b].X <= pts[k].X + width / 4) ++b;
      const int m = count[b] - count[a];
      if (m <= 0 || !std::isfinite(excess[k])) {
        smooth[k] = -std::numeric_limits<double>::infinity();
        continue;
      }
      smooth[k] = (sum[b] - sum[a]) / m;
      smoothSigma[k] = std::sqrt(var[b] - var[a]) / m;
    }
  }
  std::vector<TCandidate> candidates;
  size_t lo = 0, hi = 0;
  for (size_t k = 0; k < n; ++k) {
    const double x = pts[k].X;
    while (pts[lo].X < x - half) ++lo;
    while (hi + 1 < n && pts[hi + 1].X <= x + half) ++hi;
    if (std::abs(x - peakX) <= ctx.Exclusion || lo == k || hi == k) continue;
    if (!(ctx.C(k) > 3 * ctx.Floor) || !(smooth[k] > 3 * smoothSigma[k])) continue;
    bool top = true;
    for (size_t j = lo; j <= hi && top; ++j)
      if (j != k && (j < k ? smooth[j] >= smooth[k] : smooth[j] > smooth[k])) top = false;
    if (top) candidates.push_back({k, smooth[k]});
  }
  // Strongest first: each later candidate's background leaves the pulses
  // already accepted out.
  std::sort(candidates.begin(), candidates.end(),
            [](const TCandidate &a, const TCandidate &b) { return a.Rise > b.Rise; });
  std::vector<TSatellite> accepted;
  std::vector<size_t> sources;
  auto zonesExcept = [&](size_t skip) {
    std::vector<TPulseZone> zones;
    for (size_t i = 0; i < accepted.size(); ++i)
      if (i != skip)
        zones.push_back({peakX + accepted[i].DelayFs,
                         L::PulseBaselineInner * std::max(width, accepted[i].WidthFs.value_or(width))});
    return zones;
  };
  for (const TCandidate &cand : candidates) {
    bool near = false;
    for (const TSatellite &a : accepted)
      if (std::abs(pts[cand.K].X - (peakX + a.DelayFs)) < width) near = true;
    if (near) continue;
    TSatellite s;
    if (!EvaluatePulse(ctx, cand.K, zonesExcept(size_t(-1)), peakSigma, s)) continue;
    for (const TSatellite &a : accepted)
      if (std::abs(s.DelayFs - a.DelayFs) < width) near = true;
    if (near) continue;
    accepted.push_back(s);
    sources.push_back(cand.K);
  }
  // Once more with every other pulse left out of each background: a weaker
  // pulse no longer lifts the background of a stronger one found before it.
  std::vector<TSatellite> final;
  for (size_t i = 0; i < accepted.size(); ++i) {
    TSatellite s;
    if (EvaluatePulse(ctx, sources[i], zonesExcept(i), peakSigma, s)) final.push_back(s);
  }
  std::sort(final.begin(), final.end(),
            [](const TSatellite &a, const TSatellite &b) { return a.DelayFs < b.DelayFs; });
  // Mirrors: a pulse of contrast near e^2 at -D, where a pulse of contrast e
  // stands at +D, on either side.
  for (TSatellite &q : final) {
    for (const TSatellite &p : final) {
      if (&p == &q || p.Pre == q.Pre || !(p.Contrast > q.Contrast)) continue;
      if (std::abs(p.DelayFs + q.DelayFs) > width / 2) continue;
      const double ratio = q.Contrast / (p.Contrast * p.Contrast);
      if (ratio >= 1 / L::GhostFactor && ratio <= L::GhostFactor) q.GhostOf = p.DelayFs;
    }
  }
  for (const TSatellite &s : final) report.Pulses.append(s);
}

QJsonValue Number(const std::optional<double> &v) {
  return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject FitJson(const TPeakFit &f) {
  QJsonObject o;
  o["fwhmFs"] = f.Valid ? QJsonValue(f.FwhmFs) : QJsonValue(QJsonValue::Null);
  o["durationFs"] = f.Valid ? QJsonValue(f.DurationFs) : QJsonValue(QJsonValue::Null);
  o["residual"] = f.Valid ? QJsonValue(f.Residual) : QJsonValue(QJsonValue::Null);
  o["centerFs"] = f.Valid ? QJsonValue(f.CenterFs) : QJsonValue(QJsonValue::Null);
  o["fwhmFsSigma"] = Number(f.Valid ? f.FwhmSigma : std::nullopt);
  o["durationFsSigma"] = Number(f.Valid ? f.DurationSigma : std::nullopt);
  o["centerFsSigma"] = Number(f.Valid ? f.CenterSigma : std::nullopt);
  o["height"] = f.Valid ? QJsonValue(f.Height) : QJsonValue(QJsonValue::Null);
  o["heightSigma"] = Number(f.Valid ? f.HeightSigma : std::nullopt);
  o["points"] = f.Points;
  return o;
}


QString Sci(const std::optional<double> &v) {
  return ReportSci(v);
}
}  // namespace

QString ReportFixed(const std::optional<double> &v, int decimals, const QString &unit) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  return QString::number(*v, 'f', decimals) + unit;
}

QString ReportSci(const std::optional<double> &v) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  return QString::number(*v, 'e', 2);
}

QString ReportFixedSigma(const std::optional<double> &v, const std::optional<double> &sigma,
                         int decimals, const QString &unit) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  if (!sigma || !std::isfinite(*sigma) || !(*sigma > 0)) return ReportFixed(v, decimals, unit);
  // Two significant digits of the uncertainty fix the decimal place of both.
  const int place = int(std::floor(std::log10(*sigma))) - 1;
  const int d = std::clamp(-place, 0, 12);
  return QString::number(*v, 'f', d) + QStringLiteral(" \u00B1 ") + QString::number(*sigma, 'f', d) +
         unit;
}

QString ReportSciSigma(const std::optional<double> &v, const std::optional<double> &sigma) {
  if (!v || !std::isfinite(*v)) return QStringLiteral("-");
  if (!sigma || !std::isfinite(*sigma) || !(*sigma > 0)) return ReportSci(v);
  const double larger = std::max(std::abs(*v), *sigma);
  const int exponent = larger > 0 ? int(std::floor(std::log10(larger))) : 0;
  const double scale = std::pow(10.0, exponent);
  const int place = int(std::floor(std::log10(*sigma / scale))) - 1;
  const int d = std::clamp(-place, 0, 12);
  return QStringLiteral("(%1 \u00B1 %2)e%3%4")
      .arg(QString::number(*v / scale, 'f', d), QString::number(*sigma / scale, 'f', d),
           exponent < 0 ? QStringLiteral("-") : QStringLiteral("+"))
      .arg(std::abs(exponent), 2, 10, QChar('0'));
}

double DeconvolutionFactor(TCorrelationKind kind, bool sech2) {
  if (kind == TCorrelationKind::SecondOrderAuto) return sech2 ? 0.648 : 0.707;
  return sech2 ? 0.777 : 0.816;
}

bool TPulseReport::CalibrationWarning() const {
  for (const TStitch &s : Stitches)
    if (s.Warning) return true;
  for (const TFilterCheck &f : Filters)
    if (f.Warning) return true;
  return false;
}

TPulseReport ComputePulseReport(const TProjectData &data, int zero, TCorrelationKind kind) {
  TPulseReport report;
  report.Kind = kind;

  std::vector<TPoint> pts;
  int unusable = 0;
  double maxValue = 0;
  int peak = -1;
  for (int i = 0; i <= MaxPixel; ++i) {
    const TPixel &p = data.Pixels[i];
    if (!p.Measured()) continue;
    ++report.Pixels;
    const double v = data.getValue(i);
    const double sensitivity = double(p.AmpF) * p.AmpI * double(p.Transmission);
    if (!std::isfinite(v) || v < 0 || !(p.Transmission > 0) || !std::isfinite(sensitivity)) {
      ++unusable;
      continue;
    }
    pts.push_back(
        {i, DelayOf(i, zero), v, sensitivity, p.Signal, p.Transmission, int(p.AmpF) * int(p.AmpI)});
    if (v > maxValue) {
      maxValue = v;
      peak = int(pts.size()) - 1;
    }
  }
  if (unusable)
    report.Notes << QStringLiteral(
                        "%1 pixels hold no usable value (a transmission that is not "
                        "positive) and are left out.")
                        .arg(unusable);
  if (report.Pixels == 0) {
    report.Notes << QStringLiteral("No pixel is measured: there is nothing to report.");
    return report;
  }
  if (peak < 0) {
    report.Notes << QStringLiteral("No pixel holds a signal above zero: there is no peak.");
    return report;
  }
  const TPoint &top = pts[size_t(peak)];
  report.PeakPositionFs = top.X;
  {
    // The highest pixel is any of those within the noise of the top: about
    // W sqrt(r / (4 ln 2)) either side for relative scatter r on a Gaussian
    // top; at least the pixel spacing / sqrt 12.
    const double spacing =
        pts.size() > 1 ? std::abs(pts[std::min(size_t(peak) + 1, pts.size() - 1)].X -
                                  pts[size_t(std::max(peak - 1, 0))].X) / 2
                       : FsPerStep;
    report.PeakPositionSigma = spacing / std::sqrt(12.0);
  }

  // The chart's half-maximum width over the usable pixels.
  {
    const double half = maxValue / 2;
    auto edge = [&](int dir, double &fs) {
      double bx = top.X, bv = top.Value;
      for (qint64 j = peak; j >= 0 && j < qint64(pts.size()); j += dir) {
        const TPoint &p = pts[size_t(j)];
        if (p.Value > half) {
          bx = p.X;
          bv = p.Value;
          continue;
        }
        fs = ((half - p.Value) * bx + (bv - half) * p.X) / (bv - p.Value);
        return true;
      }
      return false;
    };
    double left, right;
    if (edge(-1, left) && edge(+1, right)) {
      report.FwhmFs = right - left;
      // Each edge moves by the noise of the values it is interpolated from
      // over the local slope (relative scatter of neighbouring pixels, as the
      // noise model measures it), the highest pixel's own noise moving the
      // half level; spacing / sqrt 12 for where the highest pixel can lie.
      const std::array<double, 3> rel = RelativeScatter(pts);
      const double r = rel[1];
      auto edgeSigma = [&](int dir) {
        const qint64 j = peak + dir;
        if (j < 0 || j >= qint64(pts.size())) return 0.0;
        double slope = 0;
        for (qint64 k = peak; k >= 0 && k + dir >= 0 && k + dir < qint64(pts.size()); k += dir) {
          const TPoint &a = pts[size_t(k)], &b = pts[size_t(k + dir)];
          if (b.Value <= half) {
            slope = std::abs((a.Value - b.Value) / (a.X - b.X));
            break;
          }
        }
        return slope > 0 ? r * half * std::sqrt(2.0) / slope : 0.0;
      };
      report.FwhmSigma = std::hypot(edgeSigma(-1), edgeSigma(+1));
    }
    else
      report.Notes << QStringLiteral(
          "The main peak does not fall to half maximum on both sides within the data: no "
          "half-maximum width.");
  }

  // Fits on the pixels above FitFraction of the peak.
  {
    const double threshold = L::FitFraction * maxValue;
    qint64 first = peak, last = peak;
    bool leftEnds = false, rightEnds = false;
    for (qint64 j = peak - 1; j >= 0; --j) {
      if (pts[size_t(j)].Value < threshold) {
        leftEnds = true;
        break;
      }
      first = j;
    }
    for (qint64 j = peak + 1; j < qint64(pts.size()); ++j) {
      if (pts[size_t(j)].Value < threshold) {
        rightEnds = true;
        break;
      }
      last = j;
    }
    TFitData fd;
    fd.Origin = top.X;
    for (qint64 j = first; j <= last; ++j) {
      fd.X.push_back(pts[size_t(j)].X - top.X);
      fd.Y.push_back(std::log(pts[size_t(j)].Value / maxValue));
    }
    if (!leftEnds || !rightEnds) {
      report.Notes << QStringLiteral(
                          "The main peak does not fall below %1 % of its height on both sides "
                          "within the data (a peak at the edge of the scan): no fit.")
                          .arg(L::FitFraction * 100);
    } else if (int(fd.X.size()) < L::FitMinPoints) {
      report.Notes << QStringLiteral(
                          "Only %1 pixels lie above %2 % of the peak; a fit needs %3: no fit.")
                          .arg(fd.X.size())
                          .arg(L::FitFraction * 100)
                          .arg(L::FitMinPoints);
    } else {
      report.Gaussian = FitGaussian(fd, DeconvolutionFactor(kind, false));
      report.Sech2 = FitSech2(fd, report.Gaussian, DeconvolutionFactor(kind, true));
      // The same fits on the upper half of the peak alone: where the curve
      // is not quite the shape fitted (wings, a shoulder), the two widths
      // differ, and half that difference joins the width's uncertainty.
      TFitData upper;
      upper.Origin = fd.Origin;
      upper.Scale = fd.Scale;
      for (size_t i = 0; i < fd.X.size(); ++i)
        if (fd.Y[i] >= std::log(0.5)) {
          upper.X.push_back(fd.X[i]);
          upper.Y.push_back(fd.Y[i]);
        }
      if (int(upper.X.size()) >= L::FitMinPoints) {
        const TPeakFit g = FitGaussian(upper, 1);
        const TPeakFit h = FitSech2(upper, g, 1);
        for (auto [full, part] : {std::pair<TPeakFit *, const TPeakFit *>{&report.Gaussian, &g},
                                  std::pair<TPeakFit *, const TPeakFit *>{&report.Sech2, &h}}) {
          if (!full->Valid || !part->Valid || !full->FwhmSigma) continue;
          const double shape = std::abs(full->FwhmFs - part->FwhmFs) / 2;
          full->FwhmSigma = std::hypot(*full->FwhmSigma, shape);
          full->DurationSigma = *full->FwhmSigma * full->DurationFs / full->FwhmFs;
        }
      }
      if (!report.Gaussian.Valid)
        report.Notes << QStringLiteral(
            "The pixels around the peak do not have a peak shape: no fit.");
      else if (!report.Sech2.Valid)
        report.Notes << QStringLiteral("The sech\u00B2 fit did not converge.");
    }
  }

  if (report.Gaussian.Valid && report.PeakPositionSigma) {
    const double r = RelativeScatter(pts)[2];
    const double spread = report.Gaussian.FwhmFs * std::sqrt(r / (4 * Ln2)) / std::sqrt(3.0);
    report.PeakPositionSigma = std::hypot(*report.PeakPositionSigma, spread);
  }

  // Contrast needs a peak: a highest pixel that is not enclosed by the data
  // may be the foot of a peak outside the scan.
  if (!report.FwhmFs) {
    report.Notes << QStringLiteral(
        "Without a main peak inside the data there is no contrast: no noise floor, dynamic "
        "range, pedestal or pre- and post-pulses.");
    CheckStitches(pts, report);
    return report;
  }

  // Noise floor at the most sensitive setting used.
  TNoiseModel noise;
  noise.MaxValue = maxValue;
  noise.Relative = RelativeScatter(pts);
  {
    // The converter's own scatter in counts, from neighbouring small readings
    // of one setting (the dark end of the scan); rounding alone without them.
    std::vector<double> diffs;
    for (size_t j = 1; j < pts.size(); ++j)
      if (SameSetting(pts[j], pts[j - 1]) && pts[j].Index - pts[j - 1].Index <= GapLength &&
          pts[j].Signal <= 20 && pts[j - 1].Signal <= 20)
        diffs.push_back(std::abs(double(pts[j].Signal) - pts[j - 1].Signal));
    noise.Counts = diffs.size() >= 10
                       ? std::max(MadToSigma * Median(diffs) / std::sqrt(2.0), 1 / std::sqrt(12.0))
                       : 0.5;
  }
  {
    double best = 0;
    for (const TPoint &p : pts) best = std::max(best, p.Sensitivity);
    std::vector<double> diffs;
    const TPoint *previous = nullptr;
    for (const TPoint &p : pts) {
      if (p.Sensitivity != best) {
        previous = nullptr;
        continue;
      }
      if (previous && p.Index - previous->Index <= GapLength)
        diffs.push_back(std::abs(double(p.Signal) - previous->Signal));
      previous = &p;
    }
    double sigma = 1;
    if (diffs.size() >= 4) {
      const double measured = MadToSigma * Median(diffs) / std::sqrt(2.0);
      sigma = std::max(1.0, measured);
      // A scatter measured from n differences is known to about 1.16 / sqrt n
      // (the median absolute deviation's efficiency); at the one-count bound
      // the floor is a resolution limit, not a measurement.
      if (measured >= 1) {
        report.NoiseFloorSigma = sigma / best / maxValue * 1.16 / std::sqrt(double(diffs.size()));
      }
    } else {
      report.Notes << QStringLiteral(
          "Too few neighbouring pixels at the most sensitive setting to measure the "
          "converter's scatter: the noise floor assumes one count.");
    }
    report.NoiseFloor = sigma / best / maxValue;
    report.DynamicRangeDecades = -std::log10(*report.NoiseFloor);
    if (report.NoiseFloorSigma)
      report.DynamicRangeSigma = *report.NoiseFloorSigma / (*report.NoiseFloor * std::log(10.0));
  }

  // Pre- and post-pulses.
  std::optional<double> width;
  if (report.Gaussian.Valid)
    width = report.Gaussian.FwhmFs;
  else if (report.FwhmFs && *report.FwhmFs > 0)
    width = report.FwhmFs;
  const double peakX = report.Gaussian.Valid ? report.Gaussian.CenterFs : top.X;
  const double peakSigma = report.Gaussian.Valid && report.Gaussian.CenterSigma
                               ? *report.Gaussian.CenterSigma
                               : report.PeakPositionSigma.value_or(0);
  // Pulses take the shape of the main peak: sech^2 when it fits clearly better.
  const bool sech2 = report.Sech2.Valid && report.Gaussian.Valid &&
                     report.Sech2.Residual < 0.8 * report.Gaussian.Residual;
  // The sampling that resolves the main peak: the median pixel spacing near it
  // (within five widths), so that a scan measured coarsely far out and finely
  // near the peak (an adaptive run) keeps the peak's own resolution.
  double typical = FsPerStep;
  {
    const double reach = 5 * width.value_or(std::numeric_limits<double>::infinity());
    std::vector<double> spacings;
    for (size_t j = 1; j < pts.size(); ++j)
      if (std::abs(pts[j].X - peakX) < reach && std::abs(pts[j - 1].X - peakX) < reach)
        spacings.push_back(pts[j].X - pts[j - 1].X);
    if (spacings.empty())
      for (size_t j = 1; j < pts.size(); ++j) spacings.push_back(pts[j].X - pts[j - 1].X);
    if (!spacings.empty()) typical = Median(spacings);
  }
  if (width) {
    FindPulses(pts, noise, peakX, peakSigma, std::max(*width, 3 * typical), sech2, report);
  } else {
    report.Notes << QStringLiteral(
        "The width of the main peak is unknown: pre- and post-pulses are not searched.");
  }

  // Pedestal far from the main peak, away from the detected pulses.
  {
    std::vector<double> ys;
    const double w = std::max(width.value_or(0), 3 * typical);
    for (const TPoint &p : pts) {
      if (std::abs(p.X - peakX) < L::PedestalMinDistanceFs) continue;
      bool nearPulse = false;
      for (const TSatellite &s : report.Pulses)
        if (std::abs(p.X - (peakX + s.DelayFs)) <= L::PulseBaselineReach / 2 * w) nearPulse = true;
      if (!nearPulse) ys.push_back(p.Value / maxValue);
    }
    report.PedestalPixels = int(ys.size());
    if (int(ys.size()) >= L::MinWindowPixels) {
      const double m = Median(ys);
      std::vector<double> dev;
      for (double y : ys) dev.push_back(std::abs(y - m));
      report.Pedestal = m;
      report.PedestalSpread = MadToSigma * Median(dev);
      // Standard error of a median (sqrt(pi / 2) that of a mean) and of a
      // scatter from the median absolute deviation. Neighbouring pixels are
      // taken as independent.
      const double n = double(ys.size());
      report.PedestalSigma = 1.2533 * *report.PedestalSpread / std::sqrt(n);
      report.PedestalSpreadSigma = 1.16 * *report.PedestalSpread / std::sqrt(n);
    } else {
      report.Notes << QStringLiteral(
                          "Fewer than %1 pixels lie %2 ps or more from the main peak: no "
                          "pedestal.")
                          .arg(L::MinWindowPixels)
                          .arg(L::PedestalMinDistanceFs / 1000);
    }
  }

  CheckStitches(pts, report);
  return report;
}

QJsonObject PulseReportJson(const TPulseReport &r) {
  QJsonObject o;
  o["correlation"] = r.Kind == TCorrelationKind::SecondOrderAuto
                         ? QStringLiteral("second-order autocorrelation")
                         : QStringLiteral("third-order cross-correlation");
  o["pixels"] = r.Pixels;
  o["peakPositionFs"] = Number(r.PeakPositionFs);
  o["peakPositionFsSigma"] = Number(r.PeakPositionSigma);
  o["fwhmFs"] = Number(r.FwhmFs);
  o["fwhmFsSigma"] = Number(r.FwhmSigma);
  o["fit"] = QJsonObject{{"gaussian", FitJson(r.Gaussian)}, {"sech2", FitJson(r.Sech2)}};
  o["pedestal"] = Number(r.Pedestal);
  o["pedestalSigma"] = Number(r.PedestalSigma);
  o["pedestalSpread"] = Number(r.PedestalSpread);
  o["pedestalSpreadSigma"] = Number(r.PedestalSpreadSigma);
  o["pedestalPixels"] = r.PedestalPixels;
  o["noiseFloor"] = Number(r.NoiseFloor);
  o["noiseFloorSigma"] = Number(r.NoiseFloorSigma);
  o["dynamicRangeDecades"] = Number(r.DynamicRangeDecades);
  o["dynamicRangeDecadesSigma"] = Number(r.DynamicRangeSigma);
  QJsonArray pulses;
  for (const TSatellite &s : r.Pulses)
    pulses.append(QJsonObject{{"kind", s.Pre ? "pre" : "post"},
                              {"delayFs", s.DelayFs},
                              {"delayFsSigma", Number(s.DelaySigma)},
                              {"contrast", s.Contrast},
                              {"contrastSigma", Number(s.ContrastSigma)},
                              {"backgroundContrast", s.BackgroundContrast},
                              {"backgroundContrastSigma", Number(s.BackgroundSigma)},
                              {"widthFs", Number(s.WidthFs)},
                              {"widthFsSigma", Number(s.WidthSigma)},
                              {"ghostOf", Number(s.GhostOf)}});
  o["pulses"] = pulses;
  QJsonArray stitches;
  for (const TStitch &s : r.Stitches)
    stitches.append(QJsonObject{{"delayFs", s.DelayFs},
                                {"ratio", Number(s.Ratio)},
                                {"ratioSigma", Number(s.RatioSigma)},
                                {"uncertainty", Number(s.Uncertainty)},
                                {"conclusive", s.Conclusive},
                                {"transmissionBefore", double(s.TransmissionBefore)},
                                {"transmissionAfter", double(s.TransmissionAfter)},
                                {"gainBefore", s.GainBefore},
                                {"gainAfter", s.GainAfter},
                                {"warning", s.Warning}});
  o["stitches"] = stitches;
  QJsonArray filters;
  for (const TFilterCheck &f : r.Filters)
    filters.append(QJsonObject{{"transmission", double(f.Transmission)},
                               {"switches", f.Switches},
                               {"medianRatio", Number(f.MedianRatio)},
                               {"medianRatioSigma", Number(f.MedianRatioSigma)},
                               {"suggestedTransmission", Number(f.SuggestedTransmission)},
                               {"suggestedTransmissionSigma", Number(f.SuggestedTransmissionSigma)},
                               {"reference", f.Reference},
                               {"warning", f.Warning}});
  o["filters"] = filters;
  o["calibrationWarning"] = r.CalibrationWarning();
  o["notes"] = QJsonArray::fromStringList(r.Notes);
  return o;
}

QString PulseReportText(const TPulseReport &r) {
  QStringList t;
  auto line = [&](const QString &name, const QString &value) {
    t << name.leftJustified(34) + value;
  };
  line("Correlation", r.Kind == TCorrelationKind::SecondOrderAuto
                          ? "second-order autocorrelation"
                          : "third-order cross-correlation");
  line("Pixels measured", QString::number(r.Pixels));
  line("Peak position", ReportFixedSigma(r.PeakPositionFs, r.PeakPositionSigma, 1, " fsec"));
  line("Half-maximum width", ReportFixedSigma(r.FwhmFs, r.FwhmSigma, 1, " fsec"));
  for (const auto &[name, f] : {std::pair<QString, const TPeakFit *>{"Gaussian", &r.Gaussian},
                                std::pair<QString, const TPeakFit *>{"sech\u00B2", &r.Sech2}}) {
    if (!f->Valid) {
      line(name + " fit", "-");
      continue;
    }
    line(name + " fit", QString("FWHM %1, duration %2, residual %3")
                            .arg(ReportFixedSigma(f->FwhmFs, f->FwhmSigma, 1, " fsec"))
                            .arg(ReportFixedSigma(f->DurationFs, f->DurationSigma, 1, " fsec"))
                            .arg(f->Residual, 0, 'f', 4));
  }
  line("Pedestal", r.Pedestal ? ReportSciSigma(r.Pedestal, r.PedestalSigma) + ", spread " +
                                    Sci(r.PedestalSpread) +
                                    QString(" (%1 pixels)").arg(r.PedestalPixels)
                              : QStringLiteral("-"));
  line("Noise floor", ReportSciSigma(r.NoiseFloor, r.NoiseFloorSigma));
  line("Dynamic range", ReportFixedSigma(r.DynamicRangeDecades, r.DynamicRangeSigma, 1, " decades"));
  t << "";
  t << "Pre- and post-pulses:";
  if (r.Pulses.isEmpty()) t << "  (none)";
  for (const TSatellite &s : r.Pulses)
    t << QString("  %1  %2  contrast %3  width %4%5")
             .arg(s.Pre ? "pre " : "post")
             .arg(ReportFixedSigma(s.DelayFs, s.DelaySigma, 1, " fsec"), 18)
             .arg(ReportSciSigma(s.Contrast, s.ContrastSigma))
             .arg(ReportFixedSigma(s.WidthFs, s.WidthSigma, 0, " fsec"))
             .arg(s.GhostOf ? QString("  possible artefact of the %1 at %2 fsec")
                                  .arg(*s.GhostOf < 0 ? "pre-pulse" : "post-pulse")
                                  .arg(*s.GhostOf, 0, 'f', 1)
                            : QString());
  t << "";
  t << "Filter and gain switches:";
  if (r.Stitches.isEmpty()) t << "  (none)";
  for (const TStitch &s : r.Stitches)
    t << QString("  %1 fsec  T %2 -> %3  gain %4 -> %5  ratio %6%7")
             .arg(s.DelayFs, 9, 'f', 1)
             .arg(double(s.TransmissionBefore), 0, 'g', 4)
             .arg(double(s.TransmissionAfter), 0, 'g', 4)
             .arg(s.GainBefore)
             .arg(s.GainAfter)
             .arg(ReportFixedSigma(s.Ratio, s.RatioSigma, 3))
             .arg(s.Warning                  ? "  CALIBRATION WARNING"
                  : s.Ratio && !s.Conclusive ? "  (uncertain)"
                                             : "");
  if (!r.Filters.isEmpty()) {
    t << "";
    t << "Filters:";
    for (const TFilterCheck &f : r.Filters)
      t << QString("  T %1  switches %2  median ratio %3  suggested transmission %4%5")
               .arg(double(f.Transmission), 0, 'g', 4)
               .arg(f.Switches)
               .arg(ReportFixedSigma(f.MedianRatio, f.MedianRatioSigma, 3))
               .arg(f.SuggestedTransmissionSigma && *f.SuggestedTransmissionSigma > 0
                        ? ReportSciSigma(f.SuggestedTransmission, f.SuggestedTransmissionSigma)
                    : f.SuggestedTransmission ? QString::number(*f.SuggestedTransmission, 'g', 4)
                                              : QStringLiteral("-"))
               .arg(f.Reference ? "  (reference)"
                    : f.Warning ? "  CALIBRATION WARNING"
                                : "");
  }
  if (!r.Notes.isEmpty()) {
    t << "";
    t << "Not determined:";
    for (const QString &n : r.Notes) t << "  " + n;
  }
  return t.join('\n') + '\n';
}
