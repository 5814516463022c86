// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TProjectData;

// The pulse report: what a scan over many decades tells about the laser pulse.
// Pure functions over a project's pixels and the zero position; no device, no
// window. The caller holds the project's DataLock for reading while a worker
// may run.
//
// Contrast is a pixel's value (getValue) divided by the largest value of the
// project (MaxValue), as the chart draws it: the main peak is 1.
//
// Main peak
//   PeakPositionFs and FwhmFs are the chart's own figures, unchanged: the delay
//   of the highest pixel and the half-maximum width interpolated between the
//   pixels around half of that highest value. The highest pixel sits on top of
//   its noise, so that width comes out short on noisy data (little averaging).
//   The fits take the measured pixels around the peak whose contrast is at
//   least FitFraction, walking out from the highest pixel until the first pixel
//   below it on each side (unmeasured positions are skipped). A side that never
//   falls below FitFraction within the data (a peak at the edge of the scan)
//   leaves both fits undetermined. The fits are least squares on the natural
//   logarithm of the values: the instrument's noise is mostly proportional to
//   the signal (laser fluctuation), so equal weight on the logarithm is equal
//   weight on the relative error. For a Gaussian the logarithm is a parabola,
//   solved exactly; the sech^2 shape is fitted by Levenberg-Marquardt started
//   from the Gaussian's centre, height and width. Residual is the rms of the
//   logarithmic residuals, about the rms relative deviation of the pixels from
//   the curve (0.01 = 1 %). A fit needs FitMinPoints pixels and a peak shape
//   (a parabola open downwards, a centre inside the fitted pixels).
//   Duration = fitted FWHM x the deconvolution factor of the correlation: the
//   instrument's third-order cross-correlation of the pulse with its own second
//   harmonic (Gaussian 0.816, sech^2 0.777), or a second-order autocorrelation
//   when the operator says so (Gaussian 0.707, sech^2 0.648). The factors hold
//   for those ideal shapes only; a chirped or structured pulse has none.
//
// Without a main peak that falls to half maximum on both sides within the data
// (no pixel measured, a flat curve, a peak at the edge of the scan) the highest
// pixel may be the foot of a peak outside the scan: the figures relative to the
// peak (pedestal, noise floor, dynamic range, pulses) are left undetermined.
// Stitching does not depend on the peak and is always checked. Pixels whose
// value is not a finite non-negative number (a damaged file) are left out.
// Every undetermined figure comes with a note that says why.
//
// Pedestal
//   The median contrast of the measured pixels at least PedestalMinDistanceFs
//   from the main peak on either side (pixels within PulseBaselineReach / 2 widths
//   of a detected pre- or post-pulse left out), with the spread 1.4826 x the
//   median absolute deviation (a standard deviation for Gaussian scatter).
//   Undetermined with fewer than MinWindowPixels such pixels.
//
// Noise floor and dynamic range
//   The noise floor is the contrast that the converter's noise stands for at
//   the most sensitive setting the scan used (highest gain x transmission):
//   sigma / (gain x transmission) / MaxValue, where sigma is the scatter of the
//   converter readings of neighbouring pixels measured at that setting
//   (1.4826 x median |difference| / sqrt 2, which leaves slow trends out), and
//   at least one count, the converter's resolution. At a signal the readings
//   scatter more than in the dark, so this errs on the high (safe) side. The
//   dynamic range is log10(1 / noise floor) in decades (the peak is 1).
//
// Pre- and post-pulses
//   W is the main peak's width (the Gaussian fit's FWHM, else the half-maximum
//   width, at least three typical pixel spacings); the main peak's region is
//   PeakExclusionWidths x W around its centre. Outside that region the main
//   peak's fitted shape (the sech^2 fit when it fits clearly better, else the
//   Gaussian) is taken off the contrast, so that a pulse on a steep sech^2
//   flank stands on the residual. Pulses take the main peak's shape.
//   Noise model: a pixel's standard deviation is a relative part, measured
//   from second differences of ln value along runs of one setting in three
//   bands of the converter reading (0-79, 80-199, 200+ counts), plus the
//   converter's own scatter in counts (from neighbouring readings of 20 counts
//   or less; half a count without them) over the pixel's sensitivity.
//   Candidates: the pixels whose excess over the geometric mean of the pixels
//   one W before and after them (a straight line in the logarithm, which an
//   exponential wing is), averaged over +-W/4, is the largest within +-W/2 and
//   three deviations of that average above zero. A pulse on a flank is no
//   local maximum of the curve, but of this excess.
//   Background of a candidate: a straight line (in ln contrast where the
//   pixels stand ten deviations clear of the noise, else in contrast) fitted
//   by weighted least squares to two windows, one per side, from
//   PulseBaselineInner W outwards until each spans PulseWindowWidths W of
//   usable pixels, never beyond PulseBaselineReach W. Usable pixels lie
//   outside the main peak's region and outside PulseBaselineInner x width of
//   every pulse already accepted; a window stops where it meets the main peak's
//   region (the wings fall on both sides of it), and a side without
//   MinWindowPixels pixels is left out: the line then comes from one side, its
//   slope extrapolated with the larger uncertainty that brings. Outliers beyond
//   four robust deviations are dropped once.
//   Fit: over +-PulseFitWidths W, the excess over the background is fitted by
//   Levenberg-Marquardt with weights from the noise model, once with the width
//   fixed at W (the matched filter that decides whether a pulse is there: its
//   height at least PulseNoiseSigmas of its uncertainty, and above three noise
//   floors) and once with the width free (kept when it lies within 0.3 W to
//   4 W and is known to 30 %; else the pulse is reported from the fixed fit
//   without a width). Candidates are taken strongest first, each against a
//   background that leaves out the pulses already accepted, then every pulse
//   once more against a background that leaves out all the others. The
//   centre must stay within W/2 of the candidate and W/2 inside the data: a
//   pulse cut by the edge of the scan is not reported.
//   A pulse of contrast within a factor GhostFactor of e^2 at -D (within W/2),
//   where a pulse of contrast e stands at +D, is flagged as that pulse's
//   mirror, on either side: in a third-order correlation a pulse of contrast e
//   also appears as e^2 on the opposite side of the main peak.
//   Limits: pulses closer than 1.5 W to each other, or within the main peak's
//   region, are not separated; a background that curves within a window (the
//   knee where a wing meets the pedestal, a flank whose shape the fits do not
//   describe) is followed only as a straight line; a pulse much wider than 4 W
//   is taken for background; the mirror test knows only the e^2 rule.
//
// Uncertainties (standard uncertainties, "xSigma" beside every figure x)
//   Fits: the inverse normal matrix times the residual variance, propagated
//   through each figure's formula; the main peak's FWHM and duration add half
//   the difference to the same fit on the pixels above half maximum (a shape
//   that is not quite the one fitted). A pulse's contrast combines its fit's
//   uncertainty (covariance scaled by the reduced chi-square when above 1),
//   the background's at the pulse, the whole difference to a fit over the
//   pulse's top alone, and the highest pixel's relative noise
//   (every contrast is divided by it); its delay combines its centre's and the
//   main peak's. Peak position: the pixel spacing / sqrt 12 and the range of
//   delays within the noise of a Gaussian top. Half-maximum width: each edge's
//   value noise over the slope there. Noise floor: 1.16 / sqrt n of itself for
//   a scatter from n differences (none at the one-count bound); dynamic range
//   from it. Pedestal: sqrt(pi/2) x spread / sqrt n (a median). Stitch ratio:
//   ratio x the jump's standard error. Filter ratios and corrections: the
//   uncertainty of a median of the switches' values, chained in quadrature
//   from the reference filter. Neighbouring pixels are taken as independent.
//
// Filter and gain stitching
//   Wherever the filter or the total gain differs between neighbouring measured
//   pixels (at most GapLength positions apart), one smooth curve (a parabola in
//   the logarithm, a line with two pixels a side) plus a jump is fitted to the
//   same number of pixels on each side, up to StitchSidePixels, that keep the
//   setting of their side.
//   Ratio = exp(jump): the value after the switch over what the pixels before
//   it predict (1 when filter and gains are calibrated). A switch needs two
//   pixels on each side. Its uncertainty is the standard error of the jump
//   from the fit's residuals (at least what half a count of rounding gives);
//   a switch on sharp structure (the foot of a pulse, the top of the peak) or
//   with few pixels comes out uncertain. A conclusive switch (uncertainty up to
//   StitchMaxError) whose ratio is off 1 by more than StitchTolerance is a
//   calibration warning. Per filter, the conclusive ratios of its switches to a
//   more transmissive filter (value behind this filter over value behind the
//   other) give its median ratio. The transmission the data suggest is chained
//   from the most transmissive filter the scan used, which is taken as right:
//   a filter's correction is the median of what its conclusive switches to
//   filters already corrected give, pass after pass. Gains are taken as exact.
//   Limits: a real step of the curve that falls on a switch reads as a
//   mismatch; the converter's dark reading, when the signal shift does not
//   remove it, lifts small readings and shows as a mismatch of several per cent
//   (about 8 % for 4 counts at a reading of 50) at switches to a small reading.
struct TPulseReportLimits {
  static constexpr double FitFraction = 0.2;
  static constexpr int FitMinPoints = 5;
  static constexpr double PedestalMinDistanceFs = 15000;
  static constexpr int MinWindowPixels = 3;
  static constexpr double PeakExclusionWidths = 2;
  static constexpr double PulseBaselineInner = 1.5;
  static constexpr double PulseWindowWidths = 3;
  static constexpr double PulseBaselineReach = 8;
  static constexpr double PulseFitWidths = 1;
  static constexpr double PulseNoiseSigmas = 5;
  static constexpr double GhostFactor = 3;
  static constexpr int StitchSidePixels = 6;
  static constexpr double StitchTolerance = 0.05;
  static constexpr double StitchMaxError = 0.015;
};

enum class TCorrelationKind {
  ThirdOrderCross,  // this instrument: the pulse against its own second harmonic
  SecondOrderAuto,  // an intensity autocorrelation measured elsewhere
};

// Deconvolution factor pulse FWHM / correlation FWHM.
double DeconvolutionFactor(TCorrelationKind kind, bool sech2);

// Every figure x of the report has its standard uncertainty xSigma beside it
// (none when the figure, or its uncertainty, is not determined).
struct TPeakFit {
  bool Valid = false;
  double CenterFs = 0;    // delay under the zero position
  double Height = 0;      // contrast of the fitted top (about 1)
  double FwhmFs = 0;      // of the correlation curve
  double DurationFs = 0;  // of the pulse: FwhmFs x the deconvolution factor
  double Residual = 0;    // rms of the natural-log residuals
  int Points = 0;
  std::optional<double> CenterSigma, HeightSigma, FwhmSigma, DurationSigma;
};

struct TSatellite {
  bool Pre = false;     // before the main peak
  double DelayFs = 0;   // from the main peak
  double Contrast = 0;  // own height above the local background
  double BackgroundContrast = 0;
  std::optional<double> WidthFs;
  // DelayFs of the pulse on the other side that it may mirror (a pre-pulse's
  // mirror is a post-pulse and the other way round).
  std::optional<double> GhostOf;
  std::optional<double> DelaySigma, ContrastSigma, BackgroundSigma, WidthSigma;
};

struct TStitch {
  double DelayFs = 0;  // midway between the two pixels, under the zero position
  int IndexBefore = 0, IndexAfter = 0;
  float TransmissionBefore = 0, TransmissionAfter = 0;
  int GainBefore = 0, GainAfter = 0;  // AmpF x AmpI
  std::optional<double> Ratio;        // after / before; none with too few pixels
  std::optional<double> Uncertainty;  // standard error of ln Ratio
  std::optional<double> RatioSigma;   // standard uncertainty of Ratio itself
  bool Conclusive = false;            // Uncertainty within StitchMaxError
  bool Warning = false;
};

struct TFilterCheck {
  float Transmission = 0;  // as the calibration table gave it
  int Switches = 0;        // switches to a more transmissive filter with a ratio
  std::optional<double> MedianRatio;
  std::optional<double> SuggestedTransmission;
  std::optional<double> MedianRatioSigma, SuggestedTransmissionSigma;
  bool Reference = false;  // the most transmissive filter used: taken as right
  bool Warning = false;
};

struct TPulseReport {
  TCorrelationKind Kind = TCorrelationKind::ThirdOrderCross;
  int Pixels = 0;  // measured pixels
  std::optional<double> PeakPositionFs, PeakPositionSigma;
  std::optional<double> FwhmFs, FwhmSigma;
  TPeakFit Gaussian, Sech2;
  std::optional<double> Pedestal, PedestalSigma, PedestalSpread, PedestalSpreadSigma;
  int PedestalPixels = 0;
  std::optional<double> NoiseFloor, NoiseFloorSigma, DynamicRangeDecades, DynamicRangeSigma;
  QList<TSatellite> Pulses;     // by delay
  QList<TStitch> Stitches;      // by delay
  QList<TFilterCheck> Filters;  // by falling transmission
  // What could not be determined and why, in English; a window passes each
  // through Translate.
  QStringList Notes;

  bool CalibrationWarning() const;
};

TPulseReport ComputePulseReport(const TProjectData &data, int zero,
                                TCorrelationKind kind = TCorrelationKind::ThirdOrderCross);

// JSON form (keys in lowerCamelCase, undetermined numbers as null) and a
// readable table of the same figures.
QJsonObject PulseReportJson(const TPulseReport &report);
QString PulseReportText(const TPulseReport &report);
// A figure of the report as its text shows it: "-" when it is not determined.
QString ReportFixed(const std::optional<double> &value, int decimals,
                    const QString &unit = QString());
QString ReportSci(const std::optional<double> &value);
// "value ± uncertainty" with the uncertainty to two significant digits and the
// value to the same decimal place; the value alone (with the digits given)
// when there is no uncertainty.
QString ReportFixedSigma(const std::optional<double> &value, const std::optional<double> &sigma,
                         int decimals, const QString &unit = QString());
// The same in scientific notation on a shared exponent: "(2.03 ± 0.11)e-05".
QString ReportSciSigma(const std::optional<double> &value, const std::optional<double> &sigma);
