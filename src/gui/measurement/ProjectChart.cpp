// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/ProjectChart.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "measurement/CurveAnalysis.h"
#include "measurement/Graph.h"
#include "measurement/ProjectData.h"
#include "measurement/PulseReport.h"

namespace {
// Per-series look: the line colour, the colour of the marker circle, and whether that circle also
// gets an outline pen in the marker colour (only Series1 does).
struct TSeriesStyle {
  QColor Line;
  QColor Marker;
  bool Outline;
};
// Series1 is the project's own curve; the others show added graphs.
const TSeriesStyle SeriesStyles[TProjectChart::SeriesCount] = {
    {QColor(255, 0, 0), QColor(255, 0, 0), true},
    {QColor(0, 0, 255), QColor(0, 0, 255), false},
    {QColor(255, 0, 255), QColor(255, 0, 255), false},
    {QColor(0, 128, 64), QColor(0, 128, 64), false},
    {QColor(255, 128, 0), QColor(255, 128, 64), false},
    {QColor(128, 128, 0), QColor(128, 128, 0), false},
    {QColor(64, 0, 64), QColor(0, 0, 0), false},
};
// Diameter of each point marker; the pixmap in MarkerStyle is one pixel larger so that the circle,
// offset by half a pixel, fits with its antialiased edge.
constexpr int MarkerSize = 3;      // pixels
// Size of the triangles (pulses) and circles (mirrors) of the analysis overlay, and of the
// error-bar caps drawn with them.
constexpr int PulseMarkSize = 11;  // pixels
// The fitted curve is drawn this many fitted widths either side of its centre:
// 2^-25 of the top at the ends, below anything the instrument measures.
constexpr double FitHalfSpanWidths = 2.5;
// Samples of the fitted curve spread evenly over ±2.5 FWHM: 240 intervals, so one step is 5 FWHM /
// 240 = FWHM / 48, and sample 120 falls exactly on the centre.
constexpr int FitCurvePoints = 241;
const QColor AnalysisColour(0, 128, 0);
// Top of the linear value axis; values are divided by the project's MaxValue, so the highest point
// (1.0) sits just below the frame instead of on it.
constexpr double LinearMax = 1.01;
// Used for the axis label, the title, the readout labels and the cursor lines.
const QColor Navy(0, 0, 128);

// A circle of MarkerSize pixels, drawn once: tens of thousands of markers
// are blitted as a pixmap many times faster than drawn as ellipses.
QCPScatterStyle MarkerStyle(int index) {
  const TSeriesStyle &s = SeriesStyles[index];
  // Without a QApplication there is no screen ratio to ask, so the marker is drawn at ratio 1.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // Sized in device pixels: at ratio 2 the 4-pixel logical square becomes 8x8, and
  // setDevicePixelRatio lets the painter keep working in logical pixels so the marker stays sharp.
  QPixmap pixmap(QSize(MarkerSize + 1, MarkerSize + 1) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Series without Outline are filled only; the outline pen makes the own curve's dots slightly
  // heavier.
  painter.setPen(s.Outline ? QPen(s.Marker) : QPen(Qt::NoPen));
  painter.setBrush(s.Marker);
  painter.drawEllipse(QRectF(0.5, 0.5, MarkerSize, MarkerSize));
  painter.end();
  return QCPScatterStyle(pixmap);
}

// A hidden bold white-on-navy label that shows the pointer's time or value; it is a child of the
// plot, so its position is in the same pixels as the mouse events.
QLabel *ReadoutLabel(const char *name, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Navy);
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(1);
  // The pointer moves over the labels while it reads values.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->hide();
  return label;
}

// A navy frame that ChartMouseMove sizes to one pixel wide as half of the vertical cursor line;
// its mouse tracking lets eventFilter see the pointer moving onto it and hide the readout.
QFrame *CursorPanel(const char *name, QWidget *parent) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Navy);
  panel->setPalette(palette);
  panel->setMouseTracking(true);
  panel->hide();
  return panel;
}
}  // namespace

// Every series and overlay graph is made here once and only shown, hidden or refilled later; the
// series index is the slot used by DrawGraph and ClearGraph.
TProjectChart::TProjectChart(TProjectData &data, QWidget *parent) : QWidget(parent), FData(data) {
  FPlot = new QCustomPlot(this);
  FPlot->setObjectName(QStringLiteral("Chart"));
  FPlot->setBackground(Qt::white);
  FPlot->setMouseTracking(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPlot);

  for (int i = 0; i < SeriesCount; ++i) {
    QCPGraph *graph = FPlot->addGraph();
    graph->setPen(QPen(SeriesStyles[i].Line));
    graph->setScatterStyle(MarkerStyle(i));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setName(QStringLiteral("Series%1").arg(i + 1));
    // Spare series stay out of the legend until a graph is drawn in them.
    graph->setVisible(i == 0);
    // addGraph puts each new graph in the legend by default, so the spare series are taken out
    // until DrawGraph fills them.
    if (i > 0) graph->removeFromLegend();
    FSeries[i] = graph;
  }

  QFont axisFont(QStringLiteral("Courier New"));
  axisFont.setBold(true);
  FPlot->xAxis->setLabelFont(axisFont);
  FPlot->xAxis->setLabelColor(Navy);
  // Initial view only; SetTimeRange replaces it and records the range Unzoom returns to.
  FPlot->xAxis->setRange(-100, 100);
  FPlot->yAxis->setRange(0, LinearMax);

  QFont titleFont(QStringLiteral("Times New Roman"));
  titleFont.setBold(true);
  titleFont.setPointSize(12);
  // Created with the plot but not placed in its layout; SetCaptions places and removes it, and the
  // destructor deletes it while it is unplaced.
  FTitle = new QCPTextElement(FPlot, QString(), titleFont);
  FTitle->setTextColor(Navy);

  QFont legendFont(QStringLiteral("Courier New"));
  legendFont.setStyleHint(QFont::Monospace);
  FPlot->legend->setFont(legendFont);
  FPlot->legend->setVisible(false);

  // The analysis overlay, above the curves and never in the legend.
  FFitCurve = FPlot->addGraph();
  FFitCurve->setName(QStringLiteral("Fit"));
  FFitCurve->setPen(QPen(AnalysisColour, 2, Qt::DashLine));
  FFitCurve->setLineStyle(QCPGraph::lsLine);
  FFitCurve->removeFromLegend();
  FFitCurve->setVisible(false);
  FPulseMarks = FPlot->addGraph();
  FPulseMarks->setName(QStringLiteral("Pulses"));
  FPulseMarks->setLineStyle(QCPGraph::lsNone);
  FPulseMarks->setScatterStyle(QCPScatterStyle(
      QCPScatterStyle::ssTriangleInverted, QPen(AnalysisColour, 2), Qt::NoBrush, PulseMarkSize));
  FPulseMarks->removeFromLegend();
  FPulseMarks->setVisible(false);
  FMirrorMarks = FPlot->addGraph();
  FMirrorMarks->setName(QStringLiteral("Mirrors"));
  FMirrorMarks->setLineStyle(QCPGraph::lsNone);
  FMirrorMarks->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle,
                                                QPen(AnalysisColour, 1), Qt::NoBrush,
                                                PulseMarkSize));
  FMirrorMarks->removeFromLegend();
  FMirrorMarks->setVisible(false);
  // Each bar set takes its keys and values from its marks graph, so RedrawAnalysis only supplies
  // the minus and plus lengths.
  for (QCPErrorBars **bars : {&FPulseBars, &FMirrorBars}) {
    *bars = new QCPErrorBars(FPlot->xAxis, FPlot->yAxis);
    (*bars)->setDataPlottable(bars == &FPulseBars ? FPulseMarks : FMirrorMarks);
    (*bars)->setPen(QPen(AnalysisColour, 1));
    (*bars)->removeFromLegend();
    (*bars)->setVisible(false);
  }

  // In custom mode the drag rectangle changes no axis by itself; SelectionAccepted decides between
  // zooming in and restoring the full view.
  FPlot->setSelectionRectMode(QCP::srmCustom);
  connect(FPlot->selectionRect(), &QCPSelectionRect::accepted, this,
          &TProjectChart::SelectionAccepted);
  connect(FPlot, &QCustomPlot::mouseMove, this, &TProjectChart::PlotMouseMove);
  connect(FPlot, &QCustomPlot::mousePress, this, &TProjectChart::PlotMousePress);
  connect(FPlot, &QCustomPlot::mouseRelease, this, &TProjectChart::PlotMouseRelease);
  connect(FPlot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent *) { Unzoom(); });

  pnReperTop = CursorPanel("pnReperTop", FPlot);
  pnReperBottom = CursorPanel("pnReperBottom", FPlot);
  // Mouse moves onto the cursor panels, and resizes or leaving of the plot, all hide the readout
  // through eventFilter.
  pnReperTop->installEventFilter(this);
  pnReperBottom->installEventFilter(this);
  lbXValue = ReadoutLabel("lbXValue", FPlot);
  lbYValue = ReadoutLabel("lbYValue", FPlot);
  FPlot->installEventFilter(this);
}

TProjectChart::~TProjectChart() {
  // The title is out of the layout while captions are off; the plot owns it
  // only while it is placed.
  if (!FTitleShown) delete FTitle;
}

// full rebuilds the own curve from every measured pixel; otherwise only pixels not yet marked
// Plotted are added to what is drawn. Values are divided by MaxValue and mapped by LogValue on the
// log scale, so the stored points are in the scale current at the time of the call.
void TProjectChart::AddOwnPoints(bool full, int zero) {
  QSharedPointer<QCPGraphDataContainer> container = FSeries[0]->data();
  const double maxValue = FData.MaxValue;
  auto valueOf = [&](int i) {
    const double v = double(FData.getValue(i)) / maxValue;
    return FLog ? LogValue(v) : v;
  };

  // New points in ascending order.
  QVector<QCPGraphData> fresh;
  for (int i = 0; i <= MaxPixel; ++i) {
    TPixel &p = FData.Pixels[i];
    // In incremental mode a pixel already drawn is skipped so it never appears twice; Plotted is
    // set for each pixel drawn so that the next incremental call skips it.
    if (!p.Measured() || (p.Plotted && !full)) continue;
    fresh.append(QCPGraphData(DelayOf(i, zero), valueOf(i)));
    p.Plotted = true;
  }

  // The points kept, without the previous breaks.
  QVector<QCPGraphData> kept;
  // The old break points are dropped because breaks are recomputed below: a newly measured pixel
  // may have closed a gap that was there before.
  if (!full) {
    kept.reserve(container->size());
    for (auto it = container->constBegin(); it != container->constEnd(); ++it)
      if (!std::isnan(it->value)) kept.append(*it);
  }
  QVector<QCPGraphData> merged;
  merged.reserve(kept.size() + fresh.size());
  // std::merge needs both inputs ordered by key; the container keeps its data sorted and fresh
  // follows the pixel order.
  std::merge(kept.cbegin(), kept.cend(), fresh.cbegin(), fresh.cend(), std::back_inserter(merged),
             qcpLessThanSortKey<QCPGraphData>);

  // Breaks halfway after each measured pixel that 20 empty positions follow:
  // a NaN point there ends the line, and its key never equals a pixel's.
  FGapKeys.clear();
  // A break key lies half a step after its pixel's delay, between two pixel positions, so it can't
  // collide with a measured point.
  for (int a : BreakPositions(FData)) FGapKeys.append(DelayOf(a, zero) + FsPerStep / 2);
  if (!FGapKeys.isEmpty()) {
    QVector<QCPGraphData> withGaps;
    withGaps.reserve(merged.size() + FGapKeys.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int g = 0;
    // Each break goes in just before the first point with a larger key; breaks after the last
    // point are appended below.
    for (const QCPGraphData &point : merged) {
      while (g < FGapKeys.size() && FGapKeys[g] < point.key)
        withGaps.append(QCPGraphData(FGapKeys[g++], nan));
      withGaps.append(point);
    }
    while (g < FGapKeys.size()) withGaps.append(QCPGraphData(FGapKeys[g++], nan));
    merged.swap(withGaps);
  }
  // true tells QCustomPlot the data is already sorted, so it skips its own sort.
  container->set(merged, true);
}

// Only the drawn data goes; pixels keep their Plotted flags, so a full AddOwnPoints is what draws
// them again.
void TProjectChart::ClearOwn() {
  FSeries[0]->data()->clear();
  FGapKeys.clear();
}

int TProjectChart::OwnPointCount() const {
  return FSeries[0]->data()->size();
}

// Also the home range of Unzoom; both zoom flags are cleared so that on the log scale FitValueAxis
// refits the values. No replot here.
void TProjectChart::SetTimeRange(double lo, double hi) {
  FHomeMin = lo;
  FHomeMax = hi;
  FZoomed = false;
  FValueZoomed = false;
  FPlot->xAxis->setRange(lo, hi);
  FitValueAxis();
}

double TProjectChart::TimeMin() const {
  return FPlot->xAxis->range().lower;
}
double TProjectChart::TimeMax() const {
  return FPlot->xAxis->range().upper;
}
double TProjectChart::ValueMin() const {
  return FPlot->yAxis->range().lower;
}
double TProjectChart::ValueMax() const {
  return FPlot->yAxis->range().upper;
}

void TProjectChart::ZoomTo(const QRect &rect) {
  const QRect r = rect.normalized();
  // A rectangle under 2 pixels in either direction is a click or a stray drag and changes nothing.
  if (r.width() < 2 || r.height() < 2) return;
  FPlot->xAxis->setRange(FPlot->xAxis->pixelToCoord(r.left()),
                         FPlot->xAxis->pixelToCoord(r.right()));
  // Pixel y grows downward, so the bottom edge gives the lower value.
  FPlot->yAxis->setRange(FPlot->yAxis->pixelToCoord(r.bottom()),
                         FPlot->yAxis->pixelToCoord(r.top()));
  FZoomed = true;
  FValueZoomed = true;
  FPlot->replot();
}

void TProjectChart::Unzoom() {
  FZoomed = false;
  FValueZoomed = false;
  FPlot->xAxis->setRange(FHomeMin, FHomeMax);
  // Linear returns to 0..LinearMax; log gets its range from FitValueAxis over the drawn values.
  if (!FLog) FPlot->yAxis->setRange(0, LinearMax);
  FitValueAxis();
  FPlot->replot();
}

// index must be 1..SeriesCount-1 (Series1 is the own curve). The chart keeps only the pointer and
// reads the graph again on every mouse move, so the graph must stay alive until ClearGraph for
// this index.
void TProjectChart::DrawGraph(int index, const TGraph *graph, const QString &name) {
  if (index <= 0 || index >= SeriesCount || !graph) return;
  FGraphs[index] = graph;
  FGraphNames[index] = name;
  // Adding a graph shows the legend even if it was hidden before.
  FPlot->legend->setVisible(true);
  QCPGraph *series = FSeries[index];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QList<int> breaks = graph->BreakPositions();
  QVector<QCPGraphData> points;
  points.reserve(PixelTotal + breaks.size());
  int b = 0;
  for (int i = 0; i <= MaxPixel; ++i) {
    const float v = graph->Values[i];
    // A negative value marks a pixel without a value; it gets no point, but a break at that pixel
    // is still checked below.
    if (v >= 0)
      points.append(QCPGraphData(DelayOf(i, graph->ZeroPosition), FLog ? LogValue(v) : v));
    // The break halfway after the last value of a stretch, as for the own
    // curve: its key never equals a point's.
    if (b < breaks.size() && breaks[b] == i) {
      points.append(QCPGraphData(DelayOf(i, graph->ZeroPosition) + FsPerStep / 2, nan));
      ++b;
    }
  }
  series->data()->set(points, true);
  series->setVisible(true);
  if (!FPlot->legend->hasItemWithPlottable(series)) series->addToLegend();
  series->setName(PadTitle(name, QString(), TitleWidth()));
  ResetTitles();
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

// The legend stays visible even when no added graph is left.
void TProjectChart::ClearGraph(int index) {
  if (index <= 0 || index >= SeriesCount) return;
  FGraphs[index] = nullptr;
  FGraphNames[index].clear();
  FSeries[index]->data()->clear();
  FSeries[index]->setVisible(false);
  FSeries[index]->removeFromLegend();
  ResetTitles();
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TProjectChart::SetLegendVisible(bool visible) {
  FPlot->legend->setVisible(visible);
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

bool TProjectChart::LegendVisible() const {
  return FPlot->legend->visible();
}

// The overlay is stored in linear contrast units; RedrawAnalysis maps it to the current scale, so
// switching scales needs no new analysis.
void TProjectChart::ShowAnalysis(const TPulseReport &report) {
  FFitKeys.clear();
  FFitValues.clear();
  FMarkKeys.clear();
  FMarkValues.clear();
  FMarkSigmas.clear();
  FMirrorKeys.clear();
  FMirrorValues.clear();
  FMirrorSigmas.clear();
  const TPeakFit &fit = report.Gaussian;
  // An invalid fit or a non-positive width draws no curve and avoids dividing by zero.
  if (fit.Valid && fit.FwhmFs > 0) {
    // The Gaussian of the fit in contrast: height x 2^-(2 (t - centre) / FWHM)^2.
    const double span = FitHalfSpanWidths * fit.FwhmFs;
    for (int k = 0; k < FitCurvePoints; ++k) {
      const double t = fit.CenterFs - span + 2 * span * k / (FitCurvePoints - 1);
      // At t = centre ± FWHM/2, u = ±1 and the value is Height/2, which is the full width at half
      // maximum.
      const double u = 2 * (t - fit.CenterFs) / fit.FwhmFs;
      FFitKeys.append(t);
      FFitValues.append(fit.Height * std::exp2(-u * u));
    }
  }
  // Pulse delays are counted from the main peak.
  const std::optional<double> centre =
      fit.Valid ? std::optional<double>(fit.CenterFs) : report.PeakPositionFs;
  if (centre) {
    for (const TSatellite &s : report.Pulses) {
      // Pulses with a GhostOf go to the mirror set (circles), the others to the pulse set
      // (triangles); a missing sigma gives a bar of zero length.
      const bool mirror = s.GhostOf.has_value();
      (mirror ? FMirrorKeys : FMarkKeys).append(*centre + s.DelayFs);
      (mirror ? FMirrorValues : FMarkValues).append(s.Contrast + s.BackgroundContrast);
      (mirror ? FMirrorSigmas : FMarkSigmas).append(s.ContrastSigma.value_or(0));
    }
  }
  FAnalysis = true;
  RedrawAnalysis();
}

void TProjectChart::ClearAnalysis() {
  FAnalysis = false;
  FFitKeys.clear();
  FFitValues.clear();
  FMarkKeys.clear();
  FMarkValues.clear();
  FMarkSigmas.clear();
  FMirrorKeys.clear();
  FMirrorValues.clear();
  FMirrorSigmas.clear();
  RedrawAnalysis();
}

bool TProjectChart::AnalysisShown() const {
  return FAnalysis;
}

// Counts what RedrawAnalysis last put on the chart, hidden or not.
int TProjectChart::AnalysisMarkCount() const {
  return FPulseMarks->data()->size() + FMirrorMarks->data()->size();
}

int TProjectChart::AnalysisCurvePointCount() const {
  return FFitCurve->data()->size();
}

// Rebuilds the overlay's drawn data from the stored linear values each time, so it follows the
// current scale.
void TProjectChart::RedrawAnalysis() {
  auto scaled = [this](const QVector<double> &values) {
    QVector<double> out(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) out[i] = FLog ? LogValue(values[i]) : values[i];
    return out;
  };
  FFitCurve->setData(FFitKeys, scaled(FFitValues), true);
  FPulseMarks->setData(FMarkKeys, scaled(FMarkValues), true);
  FMirrorMarks->setData(FMirrorKeys, scaled(FMirrorValues), true);
  // Bars of +-1 standard uncertainty, in the axis's own units (asymmetric on
  // the logarithmic scale; a bar that would reach below zero stops at -10).
  auto bars = [this](QCPErrorBars *b, const QVector<double> &values,
                     const QVector<double> &sigmas) {
    QVector<double> minus(values.size()), plus(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
      const double v = values[i], e = sigmas[i];
      if (FLog) {
        // Example: v = 0.01, e = 0.02 gives v - e < 0, so the lower bar runs from LogValue(0.01)
        // down to -10.
        minus[i] = LogValue(v) - (v - e > 0 ? LogValue(v - e) : -10.0);
        plus[i] = LogValue(v + e) - LogValue(v);
      } else {
        minus[i] = plus[i] = e;
      }
    }
    b->setData(minus, plus);
  };
  bars(FPulseBars, FMarkValues, FMarkSigmas);
  bars(FMirrorBars, FMirrorValues, FMirrorSigmas);
  // Each overlay part is visible only while the analysis is on and that part has data.
  FFitCurve->setVisible(FAnalysis && !FFitKeys.isEmpty());
  FPulseMarks->setVisible(FAnalysis && !FMarkKeys.isEmpty());
  FMirrorMarks->setVisible(FAnalysis && !FMirrorKeys.isEmpty());
  FPulseBars->setVisible(FPulseMarks->visible());
  FMirrorBars->setVisible(FMirrorMarks->visible());
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Applies to all series, used or not, so a graph drawn later keeps the setting; the overlay keeps
// its own styles.
void TProjectChart::SetLines(bool visible) {
  for (QCPGraph *graph : FSeries)
    graph->setLineStyle(visible ? QCPGraph::lsLine : QCPGraph::lsNone);
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TProjectChart::SetDots(bool visible) {
  for (int i = 0; i < SeriesCount; ++i)
    FSeries[i]->setScatterStyle(visible ? MarkerStyle(i)
                                        : QCPScatterStyle(QCPScatterStyle::ssNone));
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Only the overlay is rescaled here; the series keep values in the scale they were drawn in, so
// the caller must redraw the own curve and the added graphs before FitValueAxis sees the right
// values.
void TProjectChart::SetLogScale(bool log, const QString &title) {
  FLog = log;
  FTitle->setText(title);
  // The log value axis is automatic also in a zoomed view: the linear zoom's
  // value range would leave the log curve off the chart. The time zoom stays.
  if (log) FValueZoomed = false;
  if (!log) {
    if (FPlot->yAxis->range().lower > 1) FPlot->yAxis->setRangeLower(0);
    FPlot->yAxis->setRange(0, LinearMax);
  }
  RedrawAnalysis();
  FitValueAxis();
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

// The title goes into a new top row of the plot layout; removing it leaves that row empty, and
// simplify drops it. While placed, the layout owns the title.
void TProjectChart::SetCaptions(bool visible, const QString &axisTitle) {
  if (visible != FTitleShown) {
    if (visible) {
      FPlot->plotLayout()->insertRow(0);
      FPlot->plotLayout()->addElement(0, 0, FTitle);
    } else {
      FPlot->plotLayout()->take(FTitle);
      FPlot->plotLayout()->simplify();
    }
    FTitleShown = visible;
  }
  FPlot->xAxis->setLabel(visible ? axisTitle : QString());
  FPlot->replot(QCustomPlot::rpQueuedReplot);
}

QString TProjectChart::TitleText() const {
  return FTitle->text();
}
bool TProjectChart::TitleVisible() const {
  return FTitleShown;
}
QString TProjectChart::TimeAxisTitle() const {
  return FPlot->xAxis->label();
}

// index must be 0..SeriesCount-1; ResetTitles and every readout move overwrite the name.
void TProjectChart::SetSeriesTitle(int index, const QString &title) {
  FSeries[index]->setName(title);
}

QString TProjectChart::SeriesTitle(int index) const {
  return FSeries[index]->name();
}

// Only visible series with data count. The margin is 3% of the span: a range of -4..0 becomes
// -4.12..0.12, and a flat curve (span 0) gets ±0.5. With no data the axis is left as it is.
void TProjectChart::FitValueAxis() {
  // Linear: fixed 0..1.01. Log: automatic over the drawn values, unless the
  // operator zoomed in on the values.
  if (!FLog || FValueZoomed) return;
  bool found = false;
  QCPRange range;
  for (QCPGraph *graph : FSeries) {
    if (!graph->visible() || graph->data()->isEmpty()) continue;
    bool foundHere = false;
    const QCPRange r = graph->getValueRange(foundHere);
    if (!foundHere) continue;
    if (found)
      range.expand(r);
    else
      range = r;
    found = true;
  }
  if (!found) return;
  double margin = range.size() * 0.03;
  if (margin <= 0) margin = 0.5;
  FPlot->yAxis->setRange(range.lower - margin, range.upper + margin);
}

// Replots at once, unlike the queued replots elsewhere.
void TProjectChart::Refresh() {
  FitValueAxis();
  FPlot->replot();
}

bool TProjectChart::ReadoutVisible() const {
  return lbXValue->isVisible();
}

// The width passed to PadTitle for every legend entry: the longest of the project name and the
// names of the graphs drawn.
int TProjectChart::TitleWidth() const {
  qsizetype width = ProjectName.size();
  for (int i = 1; i < SeriesCount; ++i)
    if (FGraphs[i]) width = std::max(width, FGraphNames[i].size());
  return int(width);
}

void TProjectChart::ResetTitles() {
  const int width = TitleWidth();
  FSeries[0]->setName(PadTitle(ProjectName, QString(), width));
  for (int i = 1; i < SeriesCount; ++i)
    if (FGraphs[i]) FSeries[i]->setName(PadTitle(FGraphNames[i], QString(), width));
}

// Hiding also restores the legend names without values.
void TProjectChart::ShowReadout(bool visible) {
  lbYValue->setVisible(visible);
  pnReperTop->setVisible(visible);
  pnReperBottom->setVisible(visible);
  lbXValue->setVisible(visible);
  if (!visible) {
    ResetTitles();
    if (FPlot->legend->visible()) FPlot->replot(QCustomPlot::rpQueuedReplot);
  }
}

// The readout follows the pointer only with no button pressed and inside the axis rectangle;
// leaving either condition hides it.
void TProjectChart::ChartMouseMove(const QPoint &pos, Qt::MouseButtons buttons, bool doubleClick) {
  const double x = FPlot->xAxis->pixelToCoord(pos.x());
  // Zooming and scrolling with the mouse are never disturbed.
  if (buttons != Qt::NoButton || doubleClick) {
    ShowReadout(false);
    return;
  }
  const QRect r = FPlot->axisRect()->rect();
  if (!r.contains(pos)) {
    ShowReadout(false);
    return;
  }
  // The readout is for the nearest whole time value: x = 12.6 reads 13.
  const double shift = std::nearbyint(x);

  lbXValue->setText(QString::number(qint64(shift)));
  lbXValue->adjustSize();
  const QString yText = OwnValueAt ? OwnValueAt(shift) : QString();
  lbYValue->setText(yText);
  lbYValue->adjustSize();
  // With no value the label is cut to one pixel wide but keeps its height, which still places the
  // top cursor line below it.
  if (yText.isEmpty()) lbYValue->resize(1, lbYValue->height());

  auto centred = [&](QWidget *w) {
    const int left = pos.x() - w->width() / 2;
    // Centred on the pointer but kept inside the axis rectangle: left edge 50, right 449, width
    // 40, pointer at 60 gives 40, moved to 50.
    return std::max(r.left(), std::min(left, r.right() + 1 - w->width()));
  };
  lbXValue->move(centred(lbXValue), r.bottom() + 1 - lbXValue->height());
  lbYValue->move(centred(lbYValue), r.top());

  const int topStart = r.top() + lbYValue->height();
  // The two cursor panels stop short of the pointer's row so they don't take its mouse moves;
  // max(0) keeps the height valid near the edges.
  pnReperTop->setGeometry(pos.x(), topStart, 1, std::max(0, pos.y() - 1 - topStart));
  const int bottomStart = pos.y() + 1;
  pnReperBottom->setGeometry(pos.x(), bottomStart, 1,
                             std::max(0, r.bottom() + 1 - lbXValue->height() - bottomStart));

  const int width = TitleWidth();
  FSeries[0]->setName(PadTitle(ProjectName, yText, width));
  for (int i = 1; i < SeriesCount; ++i)
    if (FGraphs[i])
      FSeries[i]->setName(PadTitle(FGraphNames[i], FGraphs[i]->ValueTextAt(shift), width));
  ShowReadout(true);
  lbXValue->raise();
  lbYValue->raise();
  // The labels are widgets and move by themselves; the plot only needs a replot to show the
  // changed legend names.
  if (FPlot->legend->visible()) FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TProjectChart::PlotMouseMove(QMouseEvent *event) {
  ChartMouseMove(event->pos(), event->buttons());
}

void TProjectChart::PlotMousePress(QMouseEvent *event) {
  // Remembered so SelectionAccepted can tell the direction of the drag.
  FPressPos = event->pos();
  ShowReadout(false);
}

void TProjectChart::PlotMouseRelease(QMouseEvent *) {
  ShowReadout(false);
}

// A null event counts as a drag to the right and zooms in.
void TProjectChart::SelectionAccepted(const QRect &rect, QMouseEvent *event) {
  // Dragged to the left: back to the full view; to the right: zoom in.
  if (event && event->pos().x() < FPressPos.x())
    Unzoom();
  else
    ZoomTo(rect);
}

bool TProjectChart::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == pnReperTop || watched == pnReperBottom) && event->type() == QEvent::MouseMove)
    ShowReadout(false);
  else if (watched == FPlot && event->type() == QEvent::Resize)
    ShowReadout(false);
  else if (watched == FPlot && event->type() == QEvent::Leave)
    ShowReadout(false);
  // The event always passes on; the filter only hides the readout and blocks nothing.
  return QWidget::eventFilter(watched, event);
}
