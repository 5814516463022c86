// SPDX-License-Identifier: GPL-3.0-or-later
// The report page of a project with every one of its 70001 pixels measured
// (the simulated instrument's curve over the full delay line, with the gains,
// filters and noise a run gives), drawn to PDF and to a PNG at 300 dpi, the
// files' bytes made in memory. Prints the best and the median of a few
// repetitions in milliseconds, the pulse report's time apart.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "ReportPage.h"
#include "measurement/ProjectData.h"
#include "measurement/PulseReport.h"
#include "simulator/SimulatorOptics.h"

namespace {
void Measure(const char *what, const std::function<qint64()> &run) {
  std::vector<double> ms;
  qint64 bytes = 0;
  for (int k = 0; k < 7; ++k) {
    QElapsedTimer t;
    t.start();
    bytes = run();
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s best %7.1f ms   median %7.1f ms   %lld bytes\n", what, ms.front(),
              ms[ms.size() / 2], bytes);
}
}  // namespace

int main(int argc, char **argv) {
  // Fonts need a GUI application; no display is needed.
  QList<QByteArray> args = HeadlessGuiArguments(argc, argv);
  std::vector<char *> argvGui;
  for (QByteArray &a : args) argvGui.push_back(a.data());
  argvGui.push_back(nullptr);
  int argcGui = int(args.size());
  QGuiApplication app(argcGui, argvGui.data());
  namespace O = SimulatorOptics;
  constexpr int Zero = 30000;
  TProjectData project;
  project.ZeroPosition = Zero;
  std::mt19937_64 random(1);
  std::normal_distribution<double> gauss;
  // A curve without data nowhere: the pedestal ends at +-40 ps, beyond it the
  // converter reads its noise at the highest gain.
  for (int i = 0; i <= MaxPixel; ++i) {
    const double c = O::Correlation(O::Delay(i, Zero));
    TPixel &p = project.Pixels[i];
    p.AmpF = 16;
    p.AmpI = 64;
    p.Transmission = 1;
    for (const O::TFilter &f : O::Filters) {
      p.Transmission = float(f.Transmission);
      if (c * O::PeakCounts * f.Transmission <= 650) break;
    }
    for (int gain = 1; gain <= 1024; gain *= 2) {
      p.AmpF = gain >= 16 ? 16 : 1;
      p.AmpI = quint8(gain / p.AmpF);
      if (c * O::PeakCounts * p.Transmission * gain * 2 > 650) break;
    }
    const double mean = c * O::PeakCounts * p.Transmission * p.AmpF * p.AmpI;
    const double noisy =
        mean + O::AverageSigma(c, p.Transmission, p.AmpF, p.AmpI, 64) * gauss(random);
    p.Signal = quint16(std::clamp(std::lround(noisy), 0L, 1023L));
  }
  project.RecomputeStatistics();

  const TPulseReport report = ComputePulseReport(project, Zero);
  TReportPageInfo info;
  info.ProjectName = QStringLiteral("full delay line");
  info.Version = QStringLiteral(VELTRAVOR_VERSION);
  const TReportPage page = MakeReportPage(project, Zero, report, info);
  std::printf("page of %d measured pixels (%lld curve points), %lld pulses, %lld switches\n",
              report.Pixels, qint64(page.Curve.size()), qint64(report.Pulses.size()),
              qint64(report.Stitches.size()));
  Measure("copy of the curve (MakeReportPage)", [&] {
    return qint64(MakeReportPage(project, Zero, report, info).Curve.size());
  });
  Measure("page to PDF", [&] { return qint64(ReportPdfBytes(page).size()); });
  Measure("page drawn into a 300 dpi image", [&] {
    return qint64(RenderReportImage(page).sizeInBytes());
  });
  Measure("page to PNG, 300 dpi", [&] { return qint64(ReportPngBytes(page).size()); });

  // The worst case for the drawing: every pixel above zero, so every one of
  // the 70001 is a point of the curve.
  for (TPixel &p : project.Pixels) p.Signal = std::max<quint16>(p.Signal, 1);
  project.RecomputeStatistics();
  const TReportPage dense =
      MakeReportPage(project, Zero, ComputePulseReport(project, Zero), info);
  std::printf("every pixel drawn: %lld curve points\n", qint64(dense.Curve.size()));
  Measure("page to PDF", [&] { return qint64(ReportPdfBytes(dense).size()); });
  Measure("page to PNG, 300 dpi", [&] { return qint64(ReportPngBytes(dense).size()); });
  return 0;
}
