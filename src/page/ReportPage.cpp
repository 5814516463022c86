// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportPage.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>

#include "app/DurableFile.h"
#include "app/Messages.h"
#include "measurement/ProjectData.h"

// Builds a key from a note by putting '%' in place of each number that stands alone, together with
// a following " %", and appends the matched texts in order to values when values is not null. For
// example, "gap of 12.5 fsec at 3 %" gives the key "gap of % fsec at %" and the values "12.5" and
// "3 %". A note with no numbers comes back unchanged.
QString ReportNoteKey(const QString &note, QStringList *values) {
  // A number standing alone (not part of a word), with its decimals or
  // exponent, and " %" when that follows it.
  static const QRegularExpression number(
      QStringLiteral(R"((?<![\w.])[-+]?[0-9]+(?:[.,][0-9]+)?(?:[eE][-+]?[0-9]+)?(?: %)?(?![\w]))"));
  QString key;
  // from is the end of the previous match, so the text between two numbers is copied once and
  // nothing is skipped.
  qsizetype from = 0;
  for (auto m = number.globalMatch(note); m.hasNext();) {
    const QRegularExpressionMatch match = m.next();
    key += note.mid(from, match.capturedStart() - from) + u'%';
    if (values) *values << match.captured();
    from = match.capturedEnd();
  }
  // The text after the last number closes the key. With no match, this is the whole note.
  return key + note.mid(from);
}

QString TranslateReportNote(const QString &note) {
  QStringList values;
  const QString key = ReportNoteKey(note, &values);
  // Notes that differ only in their numbers share one key, so one translation serves them all. The
  // numbers are put back into the translated text in their original order.
  return values.isEmpty() ? Translate(key) : TranslateFmt(key, values);
}

namespace {
// The page is drawn in tenths of a millimetre: 2970 x 2100 units.
constexpr double Unit = 10;  // units per millimetre
constexpr double PageW = PageWidthMm * Unit;
constexpr double PageH = PageHeightMm * Unit;
// In page units, so 10 mm. It is used for the left, right, top and bottom edges of the page.
constexpr double Margin = 100;

const QColor CurveColour(255, 0, 0);     // the project's own curve, as in the window
const QColor FitColour(0, 128, 0);       // the fitted main peak, as the window's overlay
const QColor PulseColour(0, 0, 255);
const QColor PedestalColour(0, 0, 128);
const QColor NoiseColour(110, 110, 110);
const QColor WarningColour(200, 0, 0);
const QColor GridColour(222, 222, 222);
const QColor TextColour(0, 0, 0);
const QColor HeadingColour(0, 0, 128);
// Partly transparent white drawn under labels that lie on the curve, so the curve still shows
// faintly through them.
const QColor LabelBacking(255, 255, 255, 210);

QFont PageFont(double pixels, bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // A pixel size rather than a point size, so text follows the painter's scale. Sizes below 0.5
  // still give 1 pixel.
  font.setPixelSize(std::max(1, int(std::lround(pixels))));
  font.setBold(bold);
  // Metrics in painter units, the same on screen, in the PDF and in the image.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The leading space lets this be appended directly to a number, as in "12.5 fsec".
QString Fsec() { return u' ' + Translate(QStringLiteral("fsec")); }


QString Signed(double v, int decimals) {
  // Only positive values get a '+'. A negative value keeps the '-' from QString::number, and zero
  // gets no sign. For example, (3400.4, 0) gives "+3400" and (-12, 0) gives "-12".
  return (v > 0 ? QStringLiteral("+") : QString()) + QString::number(v, 'f', decimals);
}

// A delay from the main peak with its sign and uncertainty: "+3400.2 ± 1.3".
QString SignedSigma(double v, const std::optional<double> &sigma, int decimals) {
  return (v > 0 ? QStringLiteral("+") : QString()) + ReportFixedSigma(v, sigma, decimals);
}

// ---- the chart ---------------------------------------------------------------

struct TRanges {
  // These defaults stand when no point is measured. Empty stays true until ChartRanges finds a
  // finite point.
  double X0 = -100, X1 = 100;  // fsec
  double Y0 = -4, Y1 = 0.5;    // log10 contrast
  bool Empty = true;
};

// Gives NaN for zero, negative, infinite or NaN input, so callers only have to test whether the
// result is finite.
double Log10OrNan(double v) { return v > 0 && std::isfinite(v) ? std::log10(v) : std::nan(""); }

// Takes the x range and the log10 y range from the finite curve points. NaN points are the gap
// markers from MakeReportPage and are skipped. Every finite y is taken as positive, which
// MakeReportPage ensures.
TRanges ChartRanges(const TReportPage &page) {
  TRanges r;
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0;
  double y0 = x0, y1 = -x0;
  for (const QPointF &p : page.Curve) {
    if (!std::isfinite(p.y())) continue;
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    const double ly = std::log10(p.y());
    y0 = std::min(y0, ly);
    y1 = std::max(y1, ly);
  }
  // No finite point was found, so the defaults, or Left..Right, are returned with Empty still
  // true.
  if (!std::isfinite(x0)) {
    // Nothing measured: the interval the project would scan.
    if (page.Left < page.Right) {
      r.X0 = page.Left;
      r.X1 = page.Right;
    }
    return r;
  }
  r.Empty = false;
  // Lowers the bottom of the y range so the pedestal and noise floor lines stay visible even when
  // they lie below every measured point.
  for (const auto &v : {page.Report.Pedestal, page.Report.NoiseFloor})
    if (v && *v > 0 && std::isfinite(*v)) y0 = std::min(y0, std::log10(*v));
  // A span under ten steps is widened to ten steps about its middle. A single point would
  // otherwise give X1 == X0, and X() would divide by zero.
  if (x1 - x0 < 10 * FsPerStep) {
    const double c = (x0 + x1) / 2;
    x0 = c - 5 * FsPerStep;
    x1 = c + 5 * FsPerStep;
  }
  // Adds 2 % of the span on each side, so points at the ends do not sit on the frame.
  const double pad = (x1 - x0) * 0.02;
  r.X0 = x0 - pad;
  r.X1 = x1 + pad;
  // Whole decades below, half a decade of room above the highest point for
  // the labels; at most fifteen decades.
  r.Y1 = y1 + 0.5;
  // For example, y0 = -3.02 and y1 = 0 give Y1 = 0.5 and Y0 = floor(-3.07) = -4. The lower limit
  // here is 0.5 - 15 = -14.5, so it does not apply.
  r.Y0 = std::max(std::floor(y0 - 0.05), r.Y1 - 15);
  // This keeps at least one decade. For example, y0 = y1 = 0.05 gives Y1 = 0.55 and Y0 = 0, a span
  // of 0.55, so Y0 becomes floor(-0.45) = -1.
  if (r.Y1 - r.Y0 < 1) r.Y0 = std::floor(r.Y1 - 1);
  return r;
}

// Returns the smallest of 1, 2, 2.5, 5 or 10 times the power of ten at or below span/count that is
// not less than span/count. For example, span 230 with count 8 gives a raw step of 28.75 and a
// magnitude of 10; 25 is too small, so the result is 50. A count below 1 counts as 1.
double NiceStep(double span, int count) {
  const double raw = span / std::max(1, count);
  const double magnitude = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * magnitude) return m * magnitude;
  return 10 * magnitude;
}

int DecimalsOf(double step) {
  // Steps of 1 or more get no decimals; smaller steps get ceil(-log10(step)), at most six. For
  // example, 0.5 gives 1 and 0.01 gives 2. The 1e-9 stops an exact power of ten from gaining an
  // extra decimal through rounding.
  return step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
}

// The better of the two fits: the valid one with the smaller residual.
const TPeakFit *BetterFit(const TPulseReport &r, bool *sech2) {
  const bool g = r.Gaussian.Valid, s = r.Sech2.Valid;
  // sech² is chosen only when it is valid and either the Gaussian is not valid or sech² has a
  // strictly smaller residual, so a tie goes to the Gaussian.
  const bool useSech2 = s && (!g || r.Sech2.Residual < r.Gaussian.Residual);
  if (sech2) *sech2 = useSech2;
  if (useSech2) return &r.Sech2;
  // Gives null when neither fit is valid. The flag is then false.
  return g ? &r.Gaussian : nullptr;
}

double FitValue(const TPeakFit &fit, bool sech2, double t) {
  if (sech2) {
    // sech^2 with FWHM F: 2 acosh(sqrt 2) / F = 1.7627 / F.
    const double c = std::cosh(1.7627471740390861 * (t - fit.CenterFs) / fit.FwhmFs);
    return fit.Height / (c * c);
  }
  // At t = centre ± FWHM/2, u = ±1 and exp2(-1) = 1/2, so FwhmFs is the full width at half
  // maximum. The sech² branch gives a half height at the same points.
  const double u = 2 * (t - fit.CenterFs) / fit.FwhmFs;
  return fit.Height * std::exp2(-u * u);
}

// Draws text with its top left corner at p (the painter's font).
void TextAt(QPainter &painter, const QPointF &p, const QString &text) {
  const QFontMetricsF m(painter.font());
  // drawText places text on its baseline, so moving down by the ascent puts the top of the text at
  // p.
  painter.drawText(QPointF(p.x(), p.y() + m.ascent()), text);
}

// Draws the chart into Target. Paint runs Layout first, because Plot, X() and Y() depend on it.
// The grid comes next, then the level lines, curve and fit clipped to the plot, and then the
// pulses, stitch markers, frame and legend without the clip. Lines must run before Pulses, because
// the level labels it records in Taken are among the places that pulse labels avoid. Every size is
// a multiple of Th, the text height in painter units.
class TChartPainter {
 public:
  TChartPainter(QPainter &painter, const QRectF &target, const TReportPage &page, double th)
      : P(painter), Target(target), Page(page), Th(th), R(ChartRanges(page)) {}

  void Paint() {
    // The outer save/restore gives the caller back the painter exactly as it passed it in.
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    P.setRenderHint(QPainter::TextAntialiasing, true);
    Layout();
    Grid();
    P.save();
    // The clip keeps curve points, level lines and the fit, which goes down to a decade below Y0,
    // out of the axis area.
    P.setClipRect(Plot);
    Lines();
    Curve();
    Fit();
    // The names of the lines over the curve, readable.
    P.setFont(PageFont(Th * 0.85));
    for (const TLevelLabel &l : FLevelLabels) {
      P.fillRect(l.Box.adjusted(-Th * 0.1, 0, Th * 0.1, 0), LabelBacking);
      P.setPen(l.Colour);
      TextAt(P, l.Box.topLeft(), l.Text);
    }
    // Ends the clip. Pulses and Stitches test Plot themselves.
    P.restore();
    Pulses();
    Stitches();
    Frame();
    Legend();
    if (R.Empty) {
      P.setFont(PageFont(Th * 1.6, true));
      P.setPen(TextColour);
      P.drawText(Plot, Qt::AlignCenter, Translate(QStringLiteral("Nothing measured")));
    }
    P.restore();
  }

 private:
  // The painter is borrowed, not owned. Paint restores its state.
  QPainter &P;
  const QRectF Target;
  // Held by reference, so the page must outlive this object. PaintReportChart uses it only as a
  // temporary.
  const TReportPage &Page;
  const double Th;
  // Computed once in the constructor from the page.
  const TRanges R;
  // Set by Layout. X() and Y() are meaningless before that call.
  QRectF Plot;
  QList<QRectF> Taken;  // label places already used inside the plot
  struct TLevelLabel {
    QRectF Box;
    QString Text;
    QColor Colour;
  };
  // Filled by LevelLine during Lines() and drawn by Paint after the curve.
  QList<TLevelLabel> FLevelLabels;

  // Maps a delay linearly onto the plot. For example, with X0 = -100, X1 = 100, a left edge of 0
  // and a width of 1000, a delay of 0 maps to 500.
  double X(double fs) const { return Plot.left() + (fs - R.X0) / (R.X1 - R.X0) * Plot.width(); }
  // Flipped because painter y grows downward: Y1 maps to the top of the plot and Y0 to the bottom.
  double Y(double log10c) const {
    return Plot.bottom() - (log10c - R.Y0) / (R.Y1 - R.Y0) * Plot.height();
  }

  void Layout() {
    const QFontMetricsF m(PageFont(Th));
    // Room on the left for the widest decade label, "10" with a two-digit negative exponent
    // measured at full size, plus the tick and the rotated axis title.
    const double left = m.horizontalAdvance(QStringLiteral("10-15")) + Th * 2.6;
    const double bottom = Th * 4.2 + Th * 1.6;  // ticks, title, legend row
    Plot = QRectF(Target.left() + left, Target.top() + Th * 0.6, Target.width() - left - Th,
                  Target.height() - bottom - Th * 0.6);
  }

  void Grid() {
    const QFont font = PageFont(Th);
    const QFont small = PageFont(Th * 0.7);
    const QFontMetricsF m(font);
    P.setFont(font);
    const double tick = Th * 0.4;
    QPen grid(GridColour, Th * 0.04);
    QPen axis(TextColour, Th * 0.05);

    // Delay: ticks at a round step, fewer when their labels would touch.
    double step = NiceStep(R.X1 - R.X0, 8);
    // Values within step·1e-9 of zero print as 0, so a tick reached by repeated addition does not
    // read "-0.0".
    auto labelOf = [&](double v, int decimals) {
      return QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'f', decimals);
    };
    // Doubles the step, at most eight times, until the wider of the two end labels plus 30 % fits
    // in the distance between neighbouring ticks.
    for (int guard = 0; guard < 8; ++guard) {
      const int d = DecimalsOf(step);
      const double w = std::max(m.horizontalAdvance(labelOf(R.X0, d)),
                                m.horizontalAdvance(labelOf(R.X1, d)));
      if (w * 1.3 < step / (R.X1 - R.X0) * Plot.width()) break;
      step *= 2;
    }
    const int decimals = DecimalsOf(step);
    // The first tick is the first multiple of step at or above X0. The small tolerance lets a tick
    // that lands exactly on X1 survive rounding in the repeated addition.
    for (double v = std::ceil(R.X0 / step) * step; v <= R.X1 + step * 1e-9; v += step) {
      const double x = X(v);
      P.setPen(grid);
      P.drawLine(QPointF(x, Plot.top()), QPointF(x, Plot.bottom()));
      P.setPen(axis);
      P.drawLine(QPointF(x, Plot.bottom()), QPointF(x, Plot.bottom() + tick));
      P.setPen(TextColour);
      const QString label = labelOf(v, decimals);
      const double w = m.horizontalAdvance(label);
      TextAt(P, QPointF(x - w / 2, Plot.bottom() + tick + Th * 0.2), label);
    }
    // Contrast: decades, every second one when there are many.
    const int every = R.Y1 - R.Y0 > 12 ? 2 : 1;
    // Only whole decades inside the range are drawn.
    for (int e = int(std::ceil(R.Y0)); e <= int(std::floor(R.Y1)); ++e) {
      if (e % every != 0) continue;
      const double y = Y(e);
      P.setPen(grid);
      P.drawLine(QPointF(Plot.left(), y), QPointF(Plot.right(), y));
      P.setPen(axis);
      P.drawLine(QPointF(Plot.left() - tick, y), QPointF(Plot.left(), y));
      P.setPen(TextColour);
      const QString exponent = QString::number(e);
      const QFontMetricsF ms(small);
      const double we = ms.horizontalAdvance(exponent);
      const double wb = m.horizontalAdvance(QStringLiteral("10"));
      const double right = Plot.left() - tick - Th * 0.25;
      P.setFont(font);
      // "10" at full size sits slightly below the grid line, and the small exponent sits raised to
      // its right. Both end at `right`.
      P.drawText(QPointF(right - we - wb, y + m.ascent() * 0.35 + Th * 0.15), QStringLiteral("10"));
      P.setFont(small);
      P.drawText(QPointF(right - we, y - Th * 0.2), exponent);
      P.setFont(font);
    }
    // Axis titles.
    P.setPen(TextColour);
    P.setFont(PageFont(Th, true));
    const QString xTitle = Translate(QStringLiteral("Time shift, fsec"));
    const QFontMetricsF mb(P.font());
    TextAt(P,
           QPointF(Plot.center().x() - mb.horizontalAdvance(xTitle) / 2,
                   Plot.bottom() + tick + Th * 1.6),
           xTitle);
    const QString yTitle = Translate(QStringLiteral("Contrast to the main peak"));
    P.save();
    // After the -90° rotation, text runs upward from the translated point. Starting half the
    // title's width below the plot's middle therefore centres the title vertically.
    P.translate(Target.left() + Th * 0.1, Plot.center().y() + mb.horizontalAdvance(yTitle) / 2);
    P.rotate(-90);
    TextAt(P, QPointF(0, 0), yTitle);
    P.restore();
  }

  void Frame() {
    P.setPen(QPen(TextColour, Th * 0.06));
    P.setBrush(Qt::NoBrush);
    P.drawRect(Plot);
  }

  // A horizontal line across the plot with its name and value at the left.
  void LevelLine(const std::optional<double> &value, const QPen &pen, const QString &name,
                 bool labelBelow) {
    // The negated comparison also rejects NaN. Missing, non-positive and infinite values draw
    // nothing and record no label.
    if (!value || !(*value > 0) || !std::isfinite(*value)) return;
    const double ly = std::log10(*value);
    // Values outside the decade range are skipped rather than drawn on the frame.
    if (ly < R.Y0 || ly > R.Y1) return;
    const double y = Y(ly);
    P.setPen(pen);
    P.drawLine(QPointF(Plot.left(), y), QPointF(Plot.right(), y));
    P.setFont(PageFont(Th * 0.85));
    const QFontMetricsF m(P.font());
    const QString text = name + QStringLiteral(" ") + ReportSci(value);
    // The label box goes just above the line, or just below it when labelBelow is set. It is
    // stored for Paint to draw later.
    const QRectF box(Plot.left() + Th * 0.4,
                     labelBelow ? y + Th * 0.15 : y - m.height() - Th * 0.15,
                     m.horizontalAdvance(text), m.height());
    FLevelLabels.append({box, text, pen.color()});
    // A padded copy goes into Taken, so pulse labels keep a little distance from the level labels.
    Taken << box.adjusted(-Th * 0.2, -Th * 0.1, Th * 0.2, Th * 0.1);
  }

  void Lines() {
    const auto &r = Page.Report;
    QPen pedestal(PedestalColour, Th * 0.07, Qt::DashDotLine);
    QPen noise(NoiseColour, Th * 0.07, Qt::DotLine);
    // When the two lines are close, the lower one's name goes under it.
    bool close = false;
    // The lines count as close when they lie within 1.6 text heights of each other on the page.
    // Otherwise both labels go above their lines.
    if (r.Pedestal && r.NoiseFloor && *r.Pedestal > 0 && *r.NoiseFloor > 0)
      close = std::abs(Y(std::log10(*r.Pedestal)) - Y(std::log10(*r.NoiseFloor))) < Th * 1.6;
    // Is false when either value is missing, so the noise floor label goes below only when the
    // lines are close and the pedestal is not the lower one.
    const bool pedestalLower = r.Pedestal && r.NoiseFloor && *r.Pedestal < *r.NoiseFloor;
    LevelLine(r.Pedestal, pedestal, Translate(QStringLiteral("Pedestal")), close && pedestalLower);
    LevelLine(r.NoiseFloor, noise, Translate(QStringLiteral("Noise floor")),
              close && !pedestalLower);
  }

  void Curve() {
    // Points that fall into the same column of the drawing are reduced to
    // their first, lowest, highest and last: the same picture, a bounded
    // number of line segments for a scan of any length.
    const double columns = std::max(1.0, Plot.width()) / (Th * 0.02);
    const double perColumn = (R.X1 - R.X0) / columns;
    P.setPen(QPen(CurveColour, Th * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    auto flush = [&] {
      if (line.size() == 1)
        P.drawPoint(line.first());
      else if (line.size() > 1)
        P.drawPolyline(line);
      line.clear();
    };
    // The lowest qint64 stands for "no column yet", so the first point always opens a new column.
    qint64 column = std::numeric_limits<qint64>::min();
    double first = 0, low = 0, high = 0, last = 0, x = 0;
    bool open = false;
    // Emits the column's first, lowest, highest and last values at the x of its first point,
    // leaving out any value equal to the one before it.
    auto put = [&] {
      if (!open) return;
      line << QPointF(X(x), Y(first));
      if (low != first) line << QPointF(X(x), Y(low));
      if (high != low) line << QPointF(X(x), Y(high));
      if (last != high) line << QPointF(X(x), Y(last));
      open = false;
    };
    for (const QPointF &p : Page.Curve) {
      // A NaN point marks a gap. The current polyline ends, so no line is drawn across the missing
      // pixels.
      if (!std::isfinite(p.y())) {
        put();
        flush();
        column = std::numeric_limits<qint64>::min();
        continue;
      }
      const double ly = std::log10(p.y());
      const qint64 c = qint64(std::floor((p.x() - R.X0) / perColumn));
      // A point in a new column closes the previous column and starts a fresh one from this point.
      if (c != column || !open) {
        put();
        column = c;
        first = low = high = last = ly;
        x = p.x();
        open = true;
      } else {
        low = std::min(low, ly);
        high = std::max(high, ly);
        last = ly;
      }
    }
    // Writes out the last column and draws whatever polyline remains.
    put();
    flush();
  }

  void Fit() {
    bool sech2 = false;
    const TPeakFit *fit = BetterFit(Page.Report, &sech2);
    // A width that is not positive, or is NaN, would divide by zero in FitValue, so nothing is
    // drawn.
    if (!fit || !(fit->FwhmFs > 0)) return;
    QPolygonF line;
    const double span = 3 * fit->FwhmFs;
    constexpr int Points = 400;
    for (int k = 0; k < Points; ++k) {
      // 400 samples evenly cover centre ± 3 FWHM, with both ends included.
      const double t = fit->CenterFs - span + 2 * span * k / (Points - 1);
      const double v = FitValue(*fit, sech2, t);
      // Samples more than a decade below the plot bottom are dropped. The clip hides the rest of
      // the overshoot.
      if (v > 0 && std::log10(v) >= R.Y0 - 1) line << QPointF(X(t), Y(std::log10(v)));
    }
    P.setPen(QPen(FitColour, Th * 0.09, Qt::DashLine));
    P.drawPolyline(line);
  }

  // Room between a pulse's point and the label above its marker.
  double Gap() const { return Th * 0.45 * 2.2 + Th * 0.3; }

  // Up to three lines: delay from the main peak, contrast, and the mirror mark.
  QStringList PulseLabel(const TSatellite &s) const {
    // Here the delay is rounded to whole fsec. The table gives one decimal and the uncertainty.
    QStringList lines{Signed(s.DelayFs, 0) + Fsec(), ReportSci(s.Contrast)};
    if (s.GhostOf) lines << Translate(QStringLiteral("mirror?"));
    return lines;
  }

  void Pulses() {
    const auto &r = Page.Report;
    // The Gaussian centre is used when that fit is valid, otherwise the measured peak position.
    // With neither, no pulse can be placed.
    const std::optional<double> centre =
        r.Gaussian.Valid ? std::optional<double>(r.Gaussian.CenterFs) : r.PeakPositionFs;
    if (!centre) return;
    const QFont font = PageFont(Th * 0.8);
    const QFontMetricsF m(font);
    const double marker = Th * 0.45;
    // Markers first, so that every label avoids every marker.
    QList<QPointF> at;
    for (const TSatellite &s : r.Pulses) {
      // The height adds the background under the pulse, so the marker sits on the drawn curve and
      // not at the pulse's own contrast.
      const double v = s.Contrast + s.BackgroundContrast;
      const QPointF p(X(*centre + s.DelayFs), Y(Log10OrNan(v)));
      at << p;
      // Every point is stored in `at`, even the unusable ones, so its indices stay aligned with
      // r.Pulses.
      if (!std::isfinite(p.y()) || !Plot.contains(p)) continue;
      // The marker's rectangle runs from 2.2 marker sizes above the point down to the point.
      Taken << QRectF(p.x() - marker, p.y() - marker * 2.2, marker * 2, marker * 2.2);
    }
    for (qsizetype i = 0; i < r.Pulses.size(); ++i) {
      const QPointF p = at[i];
      if (!std::isfinite(p.y()) || !Plot.contains(p)) continue;
      const TSatellite &s = r.Pulses[i];
      const QColor colour = s.GhostOf ? NoiseColour : PulseColour;
      QPolygonF triangle;
      // The triangle points down, with its tip just above the point.
      triangle << QPointF(p.x(), p.y() - marker * 0.2)
               << QPointF(p.x() - marker, p.y() - marker * 2.0)
               << QPointF(p.x() + marker, p.y() - marker * 2.0);
      P.setPen(QPen(colour, Th * 0.04));
      P.setBrush(colour);
      P.drawPolygon(triangle);
      P.setBrush(Qt::NoBrush);

      const QStringList lines = PulseLabel(s);
      double w = 0;
      for (const QString &l : lines) w = std::max(w, m.horizontalAdvance(l));
      const double h = m.height() * lines.size();
      // Places above the marker first, then below, each a little further out.
      std::optional<QRectF> place;
      // Steps 0–15 alternate above (even k) and below (odd k), moving out k/2 half label heights
      // each time. Steps 16–23 try only above, from 8 to 15 half heights out. For example, k = 3
      // is below at h/2, and k = 16 is above at 4h. Each height is tried centred first, then
      // shifted left and then right by 0.6 of the label's width.
      for (int k = 0; k < 24 && !place; ++k) {
        const bool above = k % 2 == 0 || k >= 16;
        const int step = k < 16 ? k / 2 : k - 8;
        const double dy = step * h * 0.5;
        for (double dx : {0.0, -w * 0.6, w * 0.6}) {
          QRectF box = above ? QRectF(p.x() - w / 2 + dx, p.y() - Gap() - h - dy, w, h)
                             : QRectF(p.x() - w / 2 + dx, p.y() + marker * 0.6 + dy, w, h);
          // A box must lie wholly inside the plot, and its padded copy must touch nothing in
          // Taken.
          if (!Plot.contains(box)) continue;
          const QRectF padded = box.adjusted(-Th * 0.15, -Th * 0.05, Th * 0.15, Th * 0.05);
          bool free = true;
          for (const QRectF &t : Taken)
            if (t.intersects(padded)) free = false;
          if (free) {
            place = box;
            break;
          }
        }
      }
      if (!place) continue;  // the table lists every pulse
      // Labels are placed in the order of the list, so earlier pulses get the nearer places and
      // later ones must avoid them.
      Taken << *place;
      P.setFont(font);
      // Any place other than the nearest one above or below the marker, centred on it, gets a
      // leader line.
      const bool far = place->bottom() < p.y() - Gap() - Th * 0.3 ||
                       place->top() > p.y() + marker * 0.6 + Th * 0.3 ||
                       std::abs(place->center().x() - p.x()) > w * 0.1;
      if (far) {
        P.setPen(QPen(colour, Th * 0.03));
        const QPointF end(std::clamp(p.x(), place->left(), place->right()),
                          place->bottom() < p.y() ? place->bottom() : place->top());
        // The line starts at the top of the triangle when the label is above and at the point when
        // it is below. It ends at the nearest spot on the label's facing edge.
        P.drawLine(QPointF(p.x(), place->bottom() < p.y() ? p.y() - marker * 2.0 : p.y()), end);
      }
      // The label stays readable where it lies on the curve.
      P.fillRect(place->adjusted(-Th * 0.1, 0, Th * 0.1, 0), LabelBacking);
      P.setPen(colour);
      for (qsizetype l = 0; l < lines.size(); ++l) {
        const double lw = m.horizontalAdvance(lines[l]);
        // Each line of the label is centred on its own within the box.
        TextAt(P, QPointF(place->center().x() - lw / 2, place->top() + l * m.height()), lines[l]);
      }
    }
  }

  // Only stitches with a warning get a marker. Each is an upward triangle sitting on the plot's
  // bottom edge at its delay, and any outside the x range is skipped because the clip no longer
  // applies.
  void Stitches() {
    const double size = Th * 0.5;
    P.setPen(QPen(WarningColour, Th * 0.04));
    P.setBrush(WarningColour);
    for (const TStitch &s : Page.Report.Stitches) {
      if (!s.Warning) continue;
      const double x = X(s.DelayFs);
      if (x < Plot.left() || x > Plot.right()) continue;
      QPolygonF triangle;
      triangle << QPointF(x, Plot.bottom() - size * 1.6) << QPointF(x - size, Plot.bottom())
               << QPointF(x + size, Plot.bottom());
      P.drawPolygon(triangle);
    }
    P.setBrush(Qt::NoBrush);
  }

  // Lays out one row of samples under the axis title. Entries appear in a fixed order, and each is
  // added only when the report has that element.
  void Legend() {
    const QFont font = PageFont(Th * 0.85);
    const QFontMetricsF m(font);
    P.setFont(font);
    bool sech2 = false;
    const TPeakFit *fit = BetterFit(Page.Report, &sech2);
    struct TItem {
      QString Text;
      QPen Pen;
      // Kind 1 draws a downward triangle like the pulse markers, and kind 2 an upward triangle
      // like the stitch markers.
      int Kind;  // 0 line, 1 pulse marker, 2 switch marker
    };
    QList<TItem> items;
    items.append({Translate(QStringLiteral("Measured")), QPen(CurveColour, Th * 0.07), 0});
    if (fit)
      items.append({sech2 ? Translate(QStringLiteral("sech² fit"))
                          : Translate(QStringLiteral("Gaussian fit")),
                    QPen(FitColour, Th * 0.09, Qt::DashLine), 0});
    if (Page.Report.Pedestal)
      items.append({Translate(QStringLiteral("Pedestal")),
                    QPen(PedestalColour, Th * 0.07, Qt::DashDotLine), 0});
    if (Page.Report.NoiseFloor)
      items.append({Translate(QStringLiteral("Noise floor")),
                    QPen(NoiseColour, Th * 0.07, Qt::DotLine), 0});
    if (!Page.Report.Pulses.isEmpty())
      items.append({Translate(QStringLiteral("Pre- or post-pulse")), QPen(PulseColour), 1});
    bool warnings = false;
    for (const TStitch &s : Page.Report.Stitches) warnings = warnings || s.Warning;
    if (warnings)
      items.append({Translate(QStringLiteral("Doubtful filter or gain switch")),
                    QPen(WarningColour), 2});
    const double sample = Th * 2.2;
    double x = Plot.left();
    // y is the midline of the legend row, just above the bottom of the target.
    const double y = Target.bottom() - m.height() * 0.6;
    for (const TItem &item : items) {
      const double w = sample + Th * 0.4 + m.horizontalAdvance(item.Text) + Th * 1.5;
      // Stops at the first entry that does not fit, so later entries are dropped even when they
      // are shorter. The 1.5 Th allowance covers the trailing space that w includes.
      if (x + w > Target.right() + Th * 1.5) break;
      const double s = Th * 0.4;
      P.setPen(item.Pen);
      if (item.Kind == 0) {
        P.drawLine(QPointF(x, y), QPointF(x + sample, y));
      } else {
        P.setBrush(item.Pen.color());
        QPolygonF t;
        const double cx = x + sample / 2;
        if (item.Kind == 1)
          t << QPointF(cx, y + s) << QPointF(cx - s, y - s) << QPointF(cx + s, y - s);
        else
          t << QPointF(cx, y - s) << QPointF(cx - s, y + s) << QPointF(cx + s, y + s);
        P.setPen(QPen(item.Pen.color(), Th * 0.04));
        P.drawPolygon(t);
        P.setBrush(Qt::NoBrush);
      }
      P.setPen(TextColour);
      // The baseline sits 0.35 ascent below the midline, so the text is centred on the sample.
      P.drawText(QPointF(x + sample + Th * 0.4, y + m.ascent() * 0.35), item.Text);
      x += w;
    }
  }
};

// ---- the figures ---------------------------------------------------------------

struct TRow {
  // A Heading is a bold underlined title. A Pair is a label and one value. Columns holds a pulse
  // row's values, or the column titles. Text is a single label, which may wrap when painted.
  // Warning turns a Pair red.
  enum TKind { Heading, Pair, Columns, Text };
  TKind Kind = Pair;
  QString Label;
  QStringList Values;  // one for Pair, several for Columns
  bool Warning = false;
};

QString TransmissionText(double t) {
  // Converts a fraction to a percentage with three significant digits. For example, 0.0125 gives
  // "1.25 %" and 1 gives "100 %".
  return QString::number(t * 100, 'g', 3) + QStringLiteral(" %");
}

// Builds the rows shared by the painted table, the text export and the main figures. The default
// pulse limit of 2^20 amounts to no limit.
QList<TRow> FigureRows(const TReportPage &page, int pulseRowsAtMost = 1 << 20) {
  const TPulseReport &r = page.Report;
  const QString fsec = Fsec();
  QList<TRow> rows;
  auto heading = [&](const QString &text) { rows.append({TRow::Heading, text, {}}); };
  auto pair = [&](const QString &label, const QString &value, bool warning = false) {
    rows.append({TRow::Pair, label, {value}, warning});
  };

  heading(Translate(QStringLiteral("Main peak")));
  pair(Translate(QStringLiteral("Correlation")),
       r.Kind == TCorrelationKind::SecondOrderAuto
           ? Translate(QStringLiteral("Second-order autocorrelation"))
           : Translate(QStringLiteral("Third-order cross-correlation")));
  pair(Translate(QStringLiteral("Pixels measured")), QString::number(r.Pixels));
  pair(Translate(QStringLiteral("Peak position")),
       ReportFixedSigma(r.PeakPositionFs, r.PeakPositionSigma, 1, fsec));
  pair(Translate(QStringLiteral("Half-maximum width")),
       ReportFixedSigma(r.FwhmFs, r.FwhmSigma, 1, fsec));
  bool sech2 = false;
  const TPeakFit *fit = BetterFit(r, &sech2);
  pair(Translate(QStringLiteral("Shape that fits better")),
       !fit ? QStringLiteral("-")
            : (sech2 ? QStringLiteral("sech²") : Translate(QStringLiteral("Gaussian"))) +
                  QStringLiteral(" (") +
                  TranslateFmt(QStringLiteral("residual %"),
                               QStringList{QString::number(fit->Residual, 'f', 4)}) +
                  QStringLiteral(")"));
  pair(Translate(QStringLiteral("FWHM of the fit")),
       fit ? ReportFixedSigma(fit->FwhmFs, fit->FwhmSigma, 1, fsec) : QStringLiteral("-"));
  pair(Translate(QStringLiteral("Pulse duration")),
       fit ? ReportFixedSigma(fit->DurationFs, fit->DurationSigma, 1, fsec)
           : QStringLiteral("-"));
  pair(Translate(QStringLiteral("Pedestal")), ReportSciSigma(r.Pedestal, r.PedestalSigma));
  pair(Translate(QStringLiteral("Noise floor")), ReportSciSigma(r.NoiseFloor, r.NoiseFloorSigma));
  pair(Translate(QStringLiteral("Dynamic range")),
       ReportFixedSigma(r.DynamicRangeDecades, r.DynamicRangeSigma, 1,
                        u' ' + Translate(QStringLiteral("decades"))));

  // The count in the heading is always the full number of pulses, even when fewer rows are shown.
  heading(TranslateFmt(QStringLiteral("Pre- and post-pulses (%)"), {qint64(r.Pulses.size())}));
  if (r.Pulses.isEmpty()) {
    rows.append({TRow::Text, Translate(QStringLiteral("(none)")), {}});
  } else {
    rows.append({TRow::Columns,
                 {},
                 {Translate(QStringLiteral("Delay, fsec")), Translate(QStringLiteral("Pulse contrast")),
                  Translate(QStringLiteral("Width, fsec")), QString()}});
    qsizetype shown = 0;
    for (const TSatellite &s : r.Pulses) {
      // Once the limit is reached, one "and N more" row stands for the rest. For example, ten
      // pulses with a limit of 4 give four rows and then "and 6 more".
      if (shown >= pulseRowsAtMost && r.Pulses.size() > pulseRowsAtMost) {
        rows.append({TRow::Text,
                     TranslateFmt(QStringLiteral("and % more"),
                                  {qint64(r.Pulses.size() - shown)}),
                     {}});
        break;
      }
      rows.append({TRow::Columns,
                   {},
                   {SignedSigma(s.DelayFs, s.DelaySigma, 1),
                    ReportSciSigma(s.Contrast, s.ContrastSigma),
                    ReportFixedSigma(s.WidthFs, s.WidthSigma, 0),
                    s.GhostOf ? Translate(QStringLiteral("mirror?")) : QString()}});
      ++shown;
    }
  }

  int warnings = 0;
  for (const TStitch &s : r.Stitches) warnings += s.Warning ? 1 : 0;
  heading(TranslateFmt(QStringLiteral("Stitching warnings (%)"), {qint64(warnings)}));
  // A "none" row still reports how many switches were checked.
  if (warnings == 0)
    rows.append({TRow::Text,
                 TranslateFmt(QStringLiteral("none at % switches"), {qint64(r.Stitches.size())}),
                 {}});
  for (const TStitch &s : r.Stitches) {
    if (!s.Warning) continue;
    // Each doubtful stitch gives a red row: its delay, the transmission before → after, the gain
    // before → after, and the measured ratio.
    rows.append({TRow::Pair,
                 QString::number(s.DelayFs, 'f', 1) + fsec,
                 {QStringLiteral("T %1 → %2, ×%3 → ×%4, ")
                          .arg(TransmissionText(s.TransmissionBefore),
                               TransmissionText(s.TransmissionAfter))
                          .arg(s.GainBefore)
                          .arg(s.GainAfter) +
                  TranslateFmt(QStringLiteral("ratio %"),
                               QStringList{ReportFixedSigma(s.Ratio, s.RatioSigma, 3)})},
                 true});
  }
  for (const TFilterCheck &f : r.Filters)
    if (f.Warning)
      rows.append({TRow::Pair,
                   QStringLiteral("T ") + TransmissionText(f.Transmission),
                   {TranslateFmt(QStringLiteral("suggested %"),
                                 QStringList{f.SuggestedTransmission
                                                 ? TransmissionText(*f.SuggestedTransmission)
                                                 : QStringLiteral("-")})},
                   true});
  // Notes are translated with their numbers kept, using TranslateReportNote.
  if (!r.Notes.isEmpty()) {
    heading(Translate(QStringLiteral("Not determined")));
    for (const QString &n : r.Notes) rows.append({TRow::Text, TranslateReportNote(n), {}});
  }
  return rows;
}

// ---- the header --------------------------------------------------------------

QString RunTimeText(const TReportPageInfo &info) {
  // A missing time prints as "-" rather than an empty field.
  if (!info.RunTime.isValid()) return QStringLiteral("-");
  return info.RunTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString IntervalText(const TReportPage &page) {
  // In advanced mode the interval comes from the table text. Otherwise it shows the limits, the
  // step and that step in fsec through FsPerStep.
  if (page.AdvancedMode)
    return Translate(QStringLiteral("table")) + QStringLiteral(" ") +
           (page.IntervalTable.isEmpty() ? QStringLiteral("-") : page.IntervalTable);
  return TranslateFmt(QStringLiteral("% .. % fsec, step % (% fsec)"),
                      QStringList{QString::number(page.Left), QString::number(page.Right),
                                  QString::number(page.Step),
                                  QString::number(page.Step * FsPerStep, 'f', 1)});
}

QString FiltersText(const TReportPageInfo &info) {
  QStringList parts;
  // Lists the transmission of each filter, in the order of the filter table.
  for (const TFilterRecord &f : info.Filters) parts << TransmissionText(f.Transmission);
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

struct THeaderLine {
  QString Label, Value;
};

// The three left header lines are the file, the time and the note. The note is the third, and
// PaintReportPage lets the third line wrap to two lines.
QList<THeaderLine> HeaderLeft(const TReportPage &page) {
  const TReportPageInfo &info = page.Info;
  QList<THeaderLine> lines;
  lines.append({Translate(QStringLiteral("File")),
                info.FileName.isEmpty() ? Translate(QStringLiteral("(not saved)"))
                                        : QDir::toNativeSeparators(info.FileName)});
  // The label depends on whether the time came from the saved file or from the start of the run.
  lines.append({info.RunTimeFromFile ? Translate(QStringLiteral("Saved"))
                                     : Translate(QStringLiteral("Run started")),
                RunTimeText(info)});
  lines.append({Translate(QStringLiteral("Note")),
                page.Note.trimmed().isEmpty() ? QStringLiteral("-") : page.Note.trimmed()});
  return lines;
}

// The three right header lines are the interval, the settings and the filter table. The filter
// table is the third, so it may take two lines.
QList<THeaderLine> HeaderRight(const TReportPage &page) {
  const TReportPageInfo &info = page.Info;
  QList<THeaderLine> lines;
  lines.append({Translate(QStringLiteral("Interval")), IntervalText(page)});
  // The program's settings as they stand now: a project file does not keep
  // those of its run.
  lines.append({Translate(QStringLiteral("Settings")),
                TranslateFmt(QStringLiteral("averaging %, thresholds % .. %"),
                             {info.AvgNum, info.LowLevel, info.HighLevel})});
  lines.append({Translate(QStringLiteral("Filter table")), FiltersText(info)});
  return lines;
}

// Label and value; the value may wrap to maxLines lines of width, the last
// one elided. Returns the height used.
double DrawHeaderLine(QPainter &painter, const QPointF &at, double labelWidth, double width,
                      const THeaderLine &line, int maxLines, double lineHeight) {
  // The fixed sizes are in page units, since this runs inside PaintReportPage's scale.
  const QFont labelFont = PageFont(26, true);
  const QFont valueFont = PageFont(26);
  painter.setPen(HeadingColour);
  painter.setFont(labelFont);
  TextAt(painter, at, QFontMetricsF(labelFont).elidedText(line.Label, Qt::ElideRight, labelWidth));
  painter.setPen(TextColour);
  painter.setFont(valueFont);
  const QFontMetricsF m(valueFont);
  const double valueWidth = width - labelWidth;
  // Word wrap by hand: the lines of the value's text first, each wrapped.
  QStringList out;
  // CRLF is changed to LF first, so every line break starts a new paragraph and no stray '\r' is
  // measured.
  const QStringList paragraphs = QString(line.Value).replace(QStringLiteral("\r\n"), "\n").split('\n');
  for (const QString &paragraph : paragraphs) {
    QString current;
    for (const QString &word : paragraph.split(u' ')) {
      const QString next = current.isEmpty() ? word : current + u' ' + word;
      // A word wider than the whole line is still taken when the line is empty. It then stands
      // alone and is shortened with an ellipsis below.
      if (m.horizontalAdvance(next) <= valueWidth || current.isEmpty()) {
        current = next;
      } else {
        out << current;
        current = word;
      }
    }
    out << current;
  }
  // When the text runs over maxLines, the last kept line gets " …" before the usual elision.
  const bool cut = out.size() > maxLines;
  out = out.mid(0, maxLines);
  for (qsizetype i = 0; i < out.size(); ++i) {
    QString text = out[i];
    if (i == out.size() - 1 && cut) text += QStringLiteral(" …");
    // A file path is elided in the middle, so both its start and the file name stay visible. The
    // label is compared with the translated "File".
    text = m.elidedText(text, line.Label == Translate(QStringLiteral("File")) ? Qt::ElideMiddle
                                                                              : Qt::ElideRight,
                        valueWidth);
    TextAt(painter, QPointF(at.x() + labelWidth, at.y() + i * lineHeight), text);
  }
  // split always yields at least one paragraph, so at least one line height is returned.
  return std::max<qsizetype>(1, out.size()) * lineHeight;
}

void PaintFigures(QPainter &painter, const QRectF &box, const TReportPage &page) {
  // th is the text height and lh the row height, both in page units.
  const double th = 24, lh = 33;
  const QFont font = PageFont(th);
  const QFont bold = PageFont(th, true);
  const QFontMetricsF m(font);
  // Room for every row but the pulses decides how many pulse rows are shown.
  const QList<TRow> all = FigureRows(page);
  // The first pass sizes the rows with every pulse. When they exceed the box, pulse rows are cut
  // by the excess plus one, to leave room for the "and N more" row, keeping at least one. For
  // example, 36 rows with 12 pulses against a capacity of 30 give 5 pulse rows plus that row, 30
  // in all.
  const int capacity = int(box.height() / lh);
  int pulseRows = 1 << 20;
  if (all.size() > capacity)
    pulseRows = std::max(1, int(page.Report.Pulses.size()) - int(all.size() - capacity) - 1);
  const QList<TRow> rows = FigureRows(page, pulseRows);

  const double labelWidth = box.width() * 0.43;
  double y = box.top();
  for (const TRow &row : rows) {
    // Heading gaps and wrapped notes can still overrun the box, so drawing stops at the first row
    // that does not fit.
    if (y + lh > box.bottom() + 1) break;
    switch (row.Kind) {
      case TRow::Heading:
        // Every heading but the first gets extra space above it.
        if (y > box.top()) y += lh * 0.3;
        painter.setFont(bold);
        painter.setPen(HeadingColour);
        TextAt(painter, QPointF(box.left(), y), row.Label);
        painter.setPen(QPen(HeadingColour, 2));
        painter.drawLine(QPointF(box.left(), y + lh - 4), QPointF(box.right(), y + lh - 4));
        break;
      case TRow::Pair:
        painter.setFont(font);
        painter.setPen(row.Warning ? WarningColour : TextColour);
        TextAt(painter, QPointF(box.left(), y),
               m.elidedText(row.Label, Qt::ElideRight, labelWidth - th * 0.5));
        TextAt(painter, QPointF(box.left() + labelWidth, y),
               m.elidedText(row.Values.value(0), Qt::ElideRight, box.width() - labelWidth));
        break;
      case TRow::Columns: {
        painter.setFont(font);
        painter.setPen(TextColour);
        // Delay and contrast right-aligned in their columns, width too.
        const double edges[] = {0.30, 0.63, 0.84};
        for (int c = 0; c < 3 && c < row.Values.size(); ++c) {
          const QString &v = row.Values[c];
          const double right = box.left() + box.width() * edges[c];
          const double w = m.horizontalAdvance(v);
          TextAt(painter, QPointF(right - w, y), v);
        }
        if (row.Values.size() > 3 && !row.Values[3].isEmpty()) {
          painter.setPen(NoiseColour);
          TextAt(painter, QPointF(box.left() + box.width() * 0.86, y),
                 m.elidedText(row.Values[3], Qt::ElideRight, box.width() * 0.14));
        }
        break;
      }
      case TRow::Text: {
        painter.setFont(font);
        painter.setPen(TextColour);
        // A note may take two lines.
        const QRectF area(box.left() + th * 0.5, y, box.width() - th * 0.5, lh * 2);
        const QRectF need =
            m.boundingRect(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.Label);
        // Wraps to two lines only when the text needs more than one and two still fit. Otherwise
        // it is elided to one line. The extra lh covers the second line.
        if (need.height() > lh * 1.2 && y + 2 * lh <= box.bottom() + 1) {
          painter.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.Label);
          y += lh;
        } else {
          TextAt(painter, area.topLeft(), m.elidedText(row.Label, Qt::ElideRight, area.width()));
        }
        break;
      }
    }
    y += lh;
  }
}

QString TitleText(const TReportPage &page) {
  return Translate(QStringLiteral("Pulse report")) +
         (page.Info.ProjectName.isEmpty() ? QString() : QStringLiteral(": ") + page.Info.ProjectName);
}
}  // namespace

// ---- public ------------------------------------------------------------------------

TReportPage MakeReportPage(const TProjectData &data, int zero, const TPulseReport &report,
                           const TReportPageInfo &info) {
  // Copies the page fields, then turns the pixels into the curve. Each measured pixel's Signal is
  // divided by AmpF, AmpI and Transmission and then by the project's highest value, which counts
  // as 1 when it is not positive. Non-positive and non-finite results are dropped, so every finite
  // y is positive.
  TReportPage page;
  page.Info = info;
  page.Report = report;
  page.Note = data.Note;
  page.Left = data.Left;
  page.Right = data.Right;
  page.Step = data.Step;
  page.AdvancedMode = data.AdvancedMode;
  page.IntervalTable = data.Interval.GetIntervalText();
  const double top = data.MaxValue > 0 ? double(data.MaxValue) : 1.0;
  int previous = -1;
  // Runs from 0 through MaxPixel inclusive, so data.Pixels must hold MaxPixel + 1 entries.
  for (int i = 0; i <= MaxPixel; ++i) {
    const TPixel &px = data.Pixels[size_t(i)];
    if (!px.Measured()) continue;
    const double v = double(px.Signal) / px.AmpF / px.AmpI / double(px.Transmission) / top;
    if (!(v > 0) || !std::isfinite(v)) continue;
    // When at least GapLength pixels in a row are left out, whether unmeasured or dropped, a NaN
    // point at the previous pixel's delay breaks the line. For example, kept pixels 10 and 15 have
    // 4 pixels between them, so a NaN is inserted when GapLength is 4 or less.
    if (previous >= 0 && i - previous - 1 >= GapLength)
      page.Curve.append(QPointF(DelayOf(previous, zero), std::nan("")));
    page.Curve.append(QPointF(DelayOf(i, zero), v));
    previous = i;
  }
  return page;
}

void PaintReportChart(QPainter &painter, const QRectF &target, const TReportPage &page,
                      double textHeight) {
  // The painter object exists only for this one call, so its Taken list never carries over between
  // charts.
  TChartPainter(painter, target, page, textHeight).Paint();
}

void PaintReportPage(QPainter &painter, const QRectF &target, const TReportPage &page) {
  painter.save();
  // The page is fitted into the target at one scale, keeping its shape, and centred. For example,
  // the PDF writer at 1200 dpi gives a width of about 14031, which with PageW = 2970 is a scale of
  // about 4.72.
  const double scale = std::min(target.width() / PageW, target.height() / PageH);
  painter.translate(target.center().x() - PageW * scale / 2,
                    target.center().y() - PageH * scale / 2);
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  // From here on, every coordinate is in tenths of a millimetre on the page.
  painter.fillRect(QRectF(0, 0, PageW, PageH), Qt::white);

  // Title and version.
  const double right = PageW - Margin;
  painter.setPen(TextColour);
  const QFont title = PageFont(46, true);
  const QFont small = PageFont(24);
  const QString version = QStringLiteral("Veltravor ") + page.Info.Version;
  const double versionWidth = QFontMetricsF(small).horizontalAdvance(version);
  painter.setFont(title);
  TextAt(painter, QPointF(Margin, Margin),
         QFontMetricsF(title).elidedText(TitleText(page), Qt::ElideRight,
                                         right - Margin - versionWidth - 60));
  painter.setFont(small);
  painter.setPen(NoiseColour);
  TextAt(painter, QPointF(right - versionWidth, Margin + 14), version);

  // Header: the run on the left, the scan settings on the right.
  const double lineHeight = 36;
  const double top = Margin + 74;
  const double half = (right - Margin) / 2;
  double yl = top, yr = top;
  const QList<THeaderLine> leftLines = HeaderLeft(page);
  // Only the third line, the note, may wrap, and only to two lines.
  for (qsizetype i = 0; i < leftLines.size(); ++i)
    yl += DrawHeaderLine(painter, QPointF(Margin, yl), 260, half - 40, leftLines[i],
                         i == 2 ? 2 : 1, lineHeight);
  const QList<THeaderLine> rightLines = HeaderRight(page);
  for (qsizetype i = 0; i < rightLines.size(); ++i)
    yr += DrawHeaderLine(painter, QPointF(Margin + half, yr), 260, half, rightLines[i],
                         i == 2 ? 2 : 1, lineHeight);
  // The bottom is fixed at four line heights. Each column has at most 1 + 1 + 2 lines, so neither
  // can run past it, and yl and yr are not needed.
  const double headerBottom = top + 4 * lineHeight + 10;
  painter.setPen(QPen(HeadingColour, 3));
  painter.drawLine(QPointF(Margin, headerBottom), QPointF(right, headerBottom));

  // Body: the chart and the figures.
  const double bodyTop = headerBottom + 30;
  const double bodyBottom = PageH - Margin - 40;
  // 90 mm for the figures at the right. The chart takes the remaining width minus a 6 mm gap, and
  // its text height is 26 units.
  const double tableWidth = 900;
  PaintReportChart(painter, QRectF(Margin, bodyTop, right - Margin - tableWidth - 60,
                                   bodyBottom - bodyTop),
                   page, 26);
  PaintFigures(painter, QRectF(right - tableWidth, bodyTop, tableWidth, bodyBottom - bodyTop),
               page);

  // Footer: what the numbers mean.
  painter.setFont(PageFont(20));
  painter.setPen(NoiseColour);
  // The footer is elided to one line across the full width between the margins.
  TextAt(painter, QPointF(Margin, PageH - Margin - 10),
         QFontMetricsF(PageFont(20))
             .elidedText(Translate(QStringLiteral(
                             "Contrast: value over the highest value of the project. "
                             "Delays of pulses from the main peak. ± one standard uncertainty.")),
                         Qt::ElideRight, right - Margin));
  painter.restore();
}

namespace {
void WriteWhole(const QString &fileName, const QByteArray &bytes) {
  TAtomicFile file(fileName);
  // The first of Open, Write and Commit to fail stops the rest, and the error is raised with the
  // file's own error text.
  if (!file.Open() || !file.Write(bytes) || !file.Commit())
    RaiseError(QStringLiteral("Cannot write file \"%\". %"),
               QStringList{QDir::toNativeSeparators(fileName), file.ErrorString()});
}
}  // namespace

QByteArray ReportPdfBytes(const TReportPage &page) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The PDF is built in memory, so a file is written only once the whole document exists.
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own block, so it and its painter are gone, with the PDF written out
    // into the buffer, before the bytes are returned.
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(0, 0, 0, 0)));
    // At 1200 dpi with zero margins, writer.width() and writer.height() give the whole sheet in
    // device units, and PaintReportPage scales the page into them.
    writer.setResolution(1200);
    writer.setTitle(TitleText(page));
    writer.setCreator(QStringLiteral("Veltravor ") + page.Info.Version);
    QPainter painter;
    if (!painter.begin(&writer)) RaiseError(QStringLiteral("Unable to print"));
    PaintReportPage(painter, QRectF(0, 0, writer.width(), writer.height()), page);
    painter.end();
  }
  return bytes;
}

QImage RenderReportImage(const TReportPage &page, int dpi) {
  // For example, at 300 dpi a 297 × 210 mm page gives 3508 × 2480 pixels.
  const int w = int(std::lround(PageWidthMm / 25.4 * dpi));
  const int h = int(std::lround(PageHeightMm / 25.4 * dpi));
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  // For example, 300 dpi becomes 11811 dots per metre. This is stored in the image and written
  // into the PNG's pHYs chunk.
  const int perMetre = int(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(perMetre);
  image.setDotsPerMeterY(perMetre);
  QPainter painter(&image);
  PaintReportPage(painter, QRectF(0, 0, w, h), page);
  painter.end();
  return image;
}

namespace {
quint32 Crc32(const QByteArray &bytes) {
  // The standard reflected CRC-32 table that PNG chunks need. It is built once, on the first call,
  // as a function-local static.
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts at all ones, and the result is inverted, as the PNG CRC requires.
  quint32 c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ uchar(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutBe32(QByteArray &out, quint32 v) {
  // Writes the most significant byte first, the byte order PNG uses for every integer.
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// type must point to exactly four characters. The length counts only the data, while the CRC
// covers the type and the data.
void PutChunk(QByteArray &out, const char *type, const QByteArray &data) {
  PutBe32(out, quint32(data.size()));
  const QByteArray typed = QByteArray(type, 4) + data;
  out.append(typed);
  PutBe32(out, Crc32(typed));
}

// An 8-bit RGB PNG with the image's resolution. Written here rather than by
// the image plugin, whose row filtering takes most of a second for a page at
// 300 dpi: unfiltered rows with light compression are about as small for a
// page that is mostly white, in a fraction of the time.
QByteArray EncodePng(const QImage &source) {
  // RGB888 makes each row exactly w·3 bytes, matching PNG colour type 2. Any padding at the end of
  // a scan line is not copied.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  const qsizetype row = qsizetype(w) * 3;
  // Each row is preceded by a single filter byte. For example, a width of 3508 gives 10524 bytes
  // of pixels and 10525 per row.
  QByteArray raw(qsizetype(row + 1) * h, Qt::Uninitialized);
  char *out = raw.data();
  for (int y = 0; y < h; ++y) {
    *out++ = 0;  // filter: none
    std::memcpy(out, image.constScanLine(y), size_t(row));
    out += row;
  }
  // qCompress puts the length in front of the zlib stream PNG wants.
  const QByteArray zlib = qCompress(raw, 3).mid(4);

  // The fixed eight-byte PNG signature.
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutBe32(header, quint32(w));
  PutBe32(header, quint32(h));
  // Bit depth 8, colour type 2 (RGB), compression 0, filter 0, and no interlace.
  header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
  PutChunk(png, "IHDR", header);
  QByteArray physical;
  // A negative resolution is written as 0.
  PutBe32(physical, quint32(std::max(0, image.dotsPerMeterX())));
  PutBe32(physical, quint32(std::max(0, image.dotsPerMeterY())));
  physical.append(char(1));  // per metre
  PutChunk(png, "pHYs", physical);
  PutChunk(png, "IDAT", zlib);
  // Every PNG ends with an empty IEND chunk.
  PutChunk(png, "IEND", {});
  return png;
}
}  // namespace

QByteArray ReportPngBytes(const TReportPage &page, int dpi) {
  return EncodePng(RenderReportImage(page, dpi));
}

void WriteReportPdf(const QString &fileName, const TReportPage &page) {
  WriteWhole(fileName, ReportPdfBytes(page));
}

void WriteReportPng(const QString &fileName, const TReportPage &page, int dpi) {
  WriteWhole(fileName, ReportPngBytes(page, dpi));
}

// Produces a tab-separated text version of the page: the title, the header lines and every figure
// row. All pulses are listed, since there is no row limit here. The text ends with a newline.
QString ReportPageFigures(const TReportPage &page) {
  QStringList lines;
  lines << TitleText(page);
  for (const auto &l : HeaderLeft(page) + HeaderRight(page))
    lines << l.Label + u'\t' + QString(l.Value).replace('\n', ' ');
  for (const TRow &row : FigureRows(page)) {
    switch (row.Kind) {
      case TRow::Heading:
        lines << QString() << row.Label;
        break;
      case TRow::Pair:
        lines << row.Label + u'\t' + row.Values.value(0);
        break;
      case TRow::Columns: {
        QStringList v = row.Values;
        while (!v.isEmpty() && v.last().isEmpty()) v.removeLast();
        lines << v.join(u'\t');
        break;
      }
      case TRow::Text:
        lines << row.Label;
        break;
    }
  }
  return lines.join(u'\n') + u'\n';
}

QList<QPair<QString, QString>> ReportPageMainFigures(const TReportPage &page) {
  QList<QPair<QString, QString>> pairs;
  for (const auto &l : HeaderLeft(page) + HeaderRight(page))
    pairs.append({l.Label, QString(l.Value).replace('\n', ' ')});
  // Only the pairs before the second heading are kept, which is the main peak section, after the
  // header entries.
  int headings = 0;
  for (const TRow &row : FigureRows(page)) {
    if (row.Kind == TRow::Heading && ++headings > 1) break;
    if (row.Kind == TRow::Pair) pairs.append({row.Label, row.Values.value(0)});
  }
  return pairs;
}

QList<QByteArray> HeadlessGuiArguments(int argc, char **argv) {
  QList<QByteArray> args;
  // Each argument is copied into its own QByteArray. argv itself is left as it is.
  for (int i = 0; i < argc; ++i) args << QByteArray(argv[i]);
#ifndef Q_OS_WIN
  // Without a platform named, Qt would look for a display and stop.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) args << "-platform" << "offscreen";
#endif
  return args;
}
