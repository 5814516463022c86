// SPDX-License-Identifier: GPL-3.0-or-later
// The project window's ways out and in: export, chart pictures on the
// clipboard and on paper, the interval table's popup menu, added graphs with
// their removal, and the pulse report with its chart overlay.
#include <qcustomplot.h>
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTableWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include "../app/ShellTestSupport.h"
#include "ProjectTestSupport.h"
#include "TestEnvironment.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/Device.h"
#include "measurement/CurveAnalysis.h"
#include "measurement/Export.h"
#include "measurement/Graph.h"
#include "measurement/IntervalModel.h"
#include "measurement/Project.h"
#include "measurement/ProjectChart.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "measurement/PulseReport.h"
#include "measurement/PulseReportDialog.h"
#include "measurement/RemoveGraph.h"
#include "simulator/SimulatorLink.h"

namespace {

// Writes the five stored fields of one pixel in place. Statistics are not updated here, so each
// caller in this file follows a batch of calls with RecomputeStatistics before the data are drawn,
// saved or exported.
void SetPixel(TProjectData &data, int index, quint16 signal, float transmission = 1, int ampF = 1,
              int ampI = 1) {
  TPixel &p = data.Pixels[index];
  p.Signal = signal;
  p.Transmission = transmission;
  p.AmpF = ampF;
  p.AmpI = ampI;
}

// A project file with a peak of the given height at position peak, saved
// under zero position zero: pixels peak-30..peak+30.
void WritePeakFile(const QString &fileName, int zero, int peak, quint16 height = 800) {
  TProjectData data;
  data.ZeroPosition = zero;
  // The loop spans 61 pixels. With u = (i - peak) / 8, the peak pixel gets 2 + 800 = 802, pixel
  // peak+8 gets 2 + 800·e⁻¹ ≈ 296 after truncation to quint16, and the ends at ±30 (u = 3.75) fall
  // to the floor of 2.
  for (int i = peak - 30; i <= peak + 30; ++i) {
    const double u = (i - peak) / 8.0;
    SetPixel(data, i, quint16(2 + height * std::exp(-u * u)));
  }
  data.RecomputeStatistics();
  SaveProject(data, fileName);
}

// A project stream written value by value: pixel entries may carry any index.
QByteArray ProjectBytes(int zero, const QList<TStoredPixel> &pixels) {
  QByteArray out;
  TValueWriter w(out);
  // The values are written in the order the project reader expects them. The note text and the
  // pixel count follow.
  for (int v : {zero, -100, 1, 100, 0}) w.WriteInteger(v);  // interval, no rows
  w.WriteText(QString());
  w.WriteInteger(int(pixels.size()));
  // Because the indices are written straight to the stream, and not through TProjectData::Pixels,
  // out-of-range indices such as 70001 or -5 can be stored. The graph loader is then left to skip
  // them.
  for (const TStoredPixel &p : pixels) {
    w.WriteInteger(p.Index);
    w.WriteInteger(p.Signal);
    w.WriteSingle(p.Transmission);
    w.WriteInteger(p.AmpF);
    w.WriteInteger(p.AmpI);
  }
  return out;
}

// The values of a series without its break points.
QList<double> SeriesValues(QCPGraph *graph) {
  QList<double> values;
  // QCustomPlot keeps the data sorted by key, so the values come out in ascending delay.
  auto data = graph->data();
  for (auto it = data->constBegin(); it != data->constEnd(); ++it)
    if (!std::isnan(it->value)) values << it->value;
  return values;
}

// A pulse with a post-pulse over a pedestal, with 1 % scatter: contrast of the
// main peak 1 at position 30000 (FWHM 250 fsec), a post-pulse of 1e-3 at
// +2000 fsec, a pedestal of 1e-5. Signals stay on the converter's scale; the
// transmission carries the decades.
void FillPulse(TProjectData &d) {
  // 2.3548 is 2·√(2 ln 2), which turns a Gaussian FWHM into its sigma: 250 / 2.3548 ≈ 106.2 fsec.
  const double fwhm = 250, sigma = fwhm / 2.3548;
  // The 961 pixels centred on 30000 reach far enough to hold both the main peak and the post-pulse
  // 2000 fsec later.
  for (int i = 30000 - 480; i <= 30000 + 480; ++i) {
    const double t = DelayOf(i, 30000);
    const double post = t - 2000;
    // At t = 0 the post-pulse term is e^(−2000²/(2·106.2²)), which is negligibly small. This
    // leaves c ≈ 1 + 1e-5 there. Far from both peaks, only the 1e-5 pedestal remains.
    const double c = std::exp(-t * t / (2 * sigma * sigma)) +
                     1e-3 * std::exp(-post * post / (2 * sigma * sigma)) + 1e-5;
    // For the positive indices used here, (i·7919) % 21 lies in 0..20, so the factor stays within
    // 0.99..1.01. For example, i = 30000 gives a remainder of 3 and a scatter of 1 − 0.007 =
    // 0.993. The product i·7919 stays below 2³¹ for every i in the loop.
    const double scatter = 1 + 0.01 * (((i * 7919) % 21) - 10) / 10.0;
    // The signal is fixed at 500, so the contrast is set through the transmission alone. At the
    // peak the transmission is 500 / (1.00001 · 0.993 · 1e6) ≈ 5.0e-4, and on the pedestal it is
    // about 500 / (1e-5 · 1e6) = 50.
    SetPixel(d, i, 500, float(500 / (c * scatter * 1e6)));
  }
  d.RecomputeStatistics();
}
}  // namespace

// Each test slot builds its own main window with Start, and cleanup destroys it afterwards. FDir
// lives as long as the test object, so files written by earlier slots stay in it while later slots
// run.
class ProjectGraphsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;
  // Every file a slot writes or asks the dialogs for is placed here through File().
  QTemporaryDir FDir;

  // The main window on the simulated instrument, the device's zero at zero;
  // no start actions.
  void Start(int zero = 0, double speed = 0) {
    // The settings file is removed before it is rewritten, so no key saved by an earlier slot's
    // window reaches this one.
    ForgetCarriageMoves();
    QFile::remove(TPaths::SettingsFile());
    QVERIFY(WriteTextLines(TPaths::SettingsFile(),
                           {"[General]", "Carriage=20000", QString("Zero=%1").arg(zero),
                            "filterTable=" + Calibration}));
    TStartOptions options;
    // The link factory ignores the name it is passed. Each call builds a fresh simulator with the
    // requested speed, and with carriage and zero both at 20000.
    options.CreateLink = [speed](const QString &) {
      TSimulatorConfig config;
      config.Speed = speed;
      config.KeepState = false;
      config.Carriage = 20000;
      config.Zero = 20000;
      return std::make_unique<TSimulatorLink>(config);
    };
    FMain = std::make_unique<TfmMain>(options);
    // The timer is stopped right after construction, before it can fire, so the window starts
    // idle.
    FMain->tmStartActions->stop();
    FMain->resize(1100, 800);
    FMain->show();
    // QVERIFY in a void helper only returns from this helper. A failure is still recorded for the
    // slot that called it.
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
  }

  TfmProject *NewProject() {
    // The new project becomes the active MDI child. A null result means no project window was
    // created, and the callers here use it without checking.
    FMain->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(FMain->ActiveChild());
    // Maximising and then processing events let the chart take its final size before the tests
    // read pixel coordinates or plot sizes.
    if (fm) qobject_cast<QMdiSubWindow *>(fm->parentWidget())->showMaximized();
    QApplication::processEvents();
    return fm;
  }

  // Adds a graph through the main window's command.
  void AddGraph(const QString &fileName) {
    // The recorder is local to this call, so its single answer serves only the file dialog opened
    // by this one trigger.
    TFileDialogRecorder files;
    files.Answers << fileName;
    FMain->mnAddGraph->trigger();
  }

  QString File(const QString &name) const { return FDir.filePath(name); }

  // Series indices of the window's graphs, in their order.
  static QList<int> SeriesOf(TfmProject *fm) {
    // The loop stops at the first index where GraphAt returns null. The list therefore follows the
    // window's graph order and not the series numbering.
    QList<int> list;
    for (int i = 0; fm->GraphAt(i); ++i) list << fm->GraphAt(i)->SeriesIndex;
    return list;
  }

 private slots:
  // QtTest calls this after every slot, even a failing one. Destroying the main window here closes
  // its projects before the next slot's Start.
  void cleanup() { FMain.reset(); }

  // ---- export ----------------------------------------------------------------

  void exportEqualsTheCommandLineExport() {
    Start(20000);
    const QString saved = File("export-source.vtp");
    {
      TProjectData d;
      d.ZeroPosition = 20000;
      // The pixels include gains other than 1, a signal of 0, and a gap between 20001 and 20040.
      // This way the comparison covers more than the plain case.
      SetPixel(d, 19990, 17, 1, 16, 64);
      SetPixel(d, 20000, 1000, 0.00871f, 1, 1);
      SetPixel(d, 20001, 733, 0.0923f, 1, 2);
      SetPixel(d, 20040, 0);
      d.RecomputeStatistics();
      SaveProject(d, saved);
    }
    TBoxRecorder boxes;
    TFileDialogRecorder files;
    // The answers are used in order: the first by Open, the second by Export.
    files.Answers << saved << File("window.dat");
    FMain->mnOpen->trigger();
    auto *fm = qobject_cast<TfmProject *>(FMain->ActiveChild());
    QVERIFY(fm);
    FMain->mnExport->trigger();
    QCOMPARE(files.Kinds.last(), TFileDialogKind::ExportSave);
    // The proposed export name is the project file's base name, without folder or extension.
    QCOMPARE(files.Presets.last(), QString("export-source"));
    QCOMPARE(Texts(boxes.Requests), QStringList{});

    // The command-line tool is looked up relative to the test binary's folder. The slot is
    // skipped, not failed, when the tool is missing.
    const QString cli = QCoreApplication::applicationDirPath() + "/../bin/veltravor-cli";
    if (!QFileInfo(cli).isExecutable()) QSKIP("veltravor-cli is not built");
    QProcess p;
    p.start(cli, {"export", saved, File("cli.dat")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QFile a(File("window.dat")), b(File("cli.dat"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray window = a.readAll();
    // The window's export and the tool's export must match byte for byte, including the CRLF line
    // ends.
    QCOMPARE(window, b.readAll());
    QCOMPARE(window.count("\r\n"), 5);  // header and four pixels
  }

  void exportOfNothingAndAFailedWrite() {
    Start();
    TfmProject *fm = NewProject();
    TBoxRecorder boxes;
    TFileDialogRecorder files;
    files.Answers << File("empty.dat");
    FMain->mnExport->trigger();
    QFile empty(File("empty.dat"));
    QVERIFY(empty.open(QIODevice::ReadOnly));
    // A project with no pixels still produces a file, holding the header line alone.
    QCOMPARE(empty.readAll(),
             QByteArray("delay, fsec\tcontrast\tsignal\tampF\tampI\ttransmission\r\n"));

    // A target that cannot be replaced (a folder with a file in it): the
    // error is shown and what was there stays.
    QVERIFY(QDir(FDir.path()).mkpath("taken.dat"));
    // Because the folder is not empty, the target cannot be replaced.
    QVERIFY(WriteTextLines(File("taken.dat/inside.txt"), {"kept"}));
    // This pixel gives the second export a data row to write.
    SetPixel(fm->Data(), 100, 500);
    fm->Data().RecomputeStatistics();
    files.Answers << File("taken.dat");
    FMain->mnExport->trigger();
    // This is exactly one message, so the first, empty export raised none.
    QCOMPARE(boxes.Requests.size(), 1);
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Critical);
    QVERIFY(boxes.Requests[0].Text.contains("taken.dat"));
    QVERIFY(QFileInfo(File("taken.dat")).isDir());
    QCOMPARE(FileLines(File("taken.dat/inside.txt")), QStringList{"kept"});
  }

  void exportDuringARunWritesWholePoints() {
    // The zero where the instrument's carriage stands: the run starts there.
    Start(20000, SimulatorProgramSpeed);
    // Any question asked during the run is answered No.
    TBoxRecorder boxes(QMessageBox::No);
    TfmProject *fm = NewProject();
    fm->edLeft->setValue(0);
    // The wide range keeps the run going long enough for the export to happen while points are
    // still arriving.
    fm->edRight->setValue(600000);
    FMain->mnStart->trigger();
    QVERIFY(fm->Running);
    // QTRY_VERIFY polls, processing events in between, until more than 100 pixels exist or its
    // default timeout runs out.
    QTRY_VERIFY(fm->Data().PixelCount > 100);
    TFileDialogRecorder files;
    files.Answers << File("running.dat");
    FMain->mnExport->trigger();
    // The export must not stop the run.
    QVERIFY(fm->Running);
    FMain->mnStop->trigger();
    QVERIFY(!fm->Running);

    QFile file(File("running.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting at '\n' leaves "\r" on each line and an empty last element when the file ends with
    // a line end.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() > 100);
    QCOMPARE(lines.last(), QByteArray());  // ends with its line end
    // Every point whole: six fields, a converter value, gains and a
    // transmission that a stored point has.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
      const QList<QByteArray> fields = lines[i].trimmed().split('\t');
      QCOMPARE(fields.size(), 6);
      QVERIFY(fields[3].toInt() >= 1 && fields[4].toInt() >= 1);
      QVERIFY(fields[5].trimmed().toDouble() > 0);
    }
    // Only messages containing "Cannot" are checked. The No answers to other questions are not.
    QCOMPARE(Texts(boxes.Requests).filter("Cannot"), QStringList{});
  }

  // ---- pictures ----------------------------------------------------------------

  void copyOffersVectorAndBitmap() {
    Start();
    TfmProject *fm = NewProject();
    SetPixel(fm->Data(), 10, 200);
    SetPixel(fm->Data(), 11, 1000);
    SetPixel(fm->Data(), 12, 400);
    fm->Data().RecomputeStatistics();
    fm->RebuildGraph();
    // The clipboard is cleared first, so formats left by an earlier copy cannot satisfy the
    // checks.
    QApplication::clipboard()->clear();
    FMain->mnCopy->trigger();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY2(data->hasFormat("image/svg+xml"), qPrintable(data->formats().join(", ")));
    QVERIFY(data->data("image/svg+xml").contains("<svg"));
    QVERIFY2(data->hasFormat("image/png"), qPrintable(data->formats().join(", ")));
    QImage png;
    QVERIFY(png.loadFromData(data->data("image/png"), "PNG"));
    // The bitmap has the plot widget's own size, not a fixed export size.
    QCOMPARE(png.size(), fm->Chart->Plot()->size());
    // Not blank: the red curve is in it.
    bool red = false;
    for (int y = 0; y < png.height() && !red; ++y)
      for (int x = 0; x < png.width() && !red; ++x) {
        const QColor c = png.pixelColor(x, y);
        // The thresholds accept a strongly red pixel, one with red above 200 and both other
        // channels below 80. Antialiased edges can miss this, but the curve's core should pass.
        red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    QVERIFY(red);
  }

  void printsOnePageAcrossThePage() {
    // The rendering step needs pdftoppm, so the slot is skipped without it.
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) QSKIP("pdftoppm is not installed");
    Start();
    TfmProject *fm = NewProject();
    SetPixel(fm->Data(), 10, 200);
    SetPixel(fm->Data(), 11, 1000);
    SetPixel(fm->Data(), 12, 400);
    fm->Data().RecomputeStatistics();
    fm->RebuildGraph();
    const QString pdf = File("chart.pdf");
    int asked = 0;
    // The hook stands in for the print dialog. Returning true counts as accepting it, and the
    // printer is redirected to a PDF file in FDir.
    const TPrintDialogHook previous = SetPrintDialogHook([&](QPrinter &printer) {
      ++asked;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      return true;
    });
    TBoxRecorder boxes;
    FMain->tbPrint->trigger();
    // The previous hook is restored before any check. A failing QCOMPARE returns from the slot,
    // and the hook would otherwise stay in place for later slots.
    SetPrintDialogHook(previous);
    QCOMPARE(asked, 1);
    QCOMPARE(Texts(boxes.Requests), QStringList{});

    // Every page rendered: exactly one.
    QProcess p;
    // pdftoppm writes one PNG per page, named with the given prefix, at 40 dpi. Counting the
    // matching files counts the pages.
    p.start("pdftoppm", {"-r", "40", "-png", pdf, File("page")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList pages = QDir(FDir.path()).entryList({"page*.png"});
    QCOMPARE(pages.size(), 1);
    QImage page(File(pages[0]));
    QVERIFY(!page.isNull());
    // The drawing reaches across the page: ink near all four edges of the
    // printable area, and the red curve inside.
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    bool red = false;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QColor c = page.pixelColor(x, y);
        // Pixels darker than lightness 200 count as ink. Their bounding box is grown over the
        // whole page.
        if (c.lightness() < 200) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
        red = red || (c.red() > 180 && c.green() < 100 && c.blue() < 100);
      }
    QVERIFY(red);
    // The ink has to span more than 80 % of the page width and 75 % of its height.
    QVERIFY2(right - left > page.width() * 0.8, qPrintable(QString("%1..%2").arg(left).arg(right)));
    QVERIFY2(bottom - top > page.height() * 0.75,
             qPrintable(QString("%1..%2").arg(top).arg(bottom)));
  }

  // ---- interval table popup ----------------------------------------------------

  void intervalPopupMenu() {
    Start();
    TfmProject *fm = NewProject();
    QStringList items;
    // Separators are recorded as "-", so the whole menu layout can be compared as one list.
    for (QAction *a : fm->pmInterval->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items, (QStringList{"Copy table", "Paste table", "-", "Clear table"}));

    TBoxRecorder boxes;
    QApplication::clipboard()->setText("-100;1;100;;");
    fm->mnPasteTable->trigger();
    QCOMPARE(fm->Data().Interval.GetIntervalText(), QString("-100;1;100;;"));
    // The two-row count is the table's view of the pasted text.
    QCOMPARE(fm->tbInterval->rowCount(), 2);
    QApplication::clipboard()->setText("something else");
    fm->mnCopyTable->trigger();
    // The clipboard was overwritten with other text first, so this proves Copy table wrote the
    // interval text back.
    QCOMPARE(QApplication::clipboard()->text(), QString("-100;1;100;;"));

    // Garbage: what converted before it stays, no message.
    QApplication::clipboard()->setText("5;2;x;3;7;1;");
    fm->mnPasteTable->trigger();
    // Conversion stops at the first value that fails. The pairs read before "x" are kept and the
    // rest is dropped.
    QCOMPARE(fm->Data().Interval.GetIntervalText(), QString("5;2;"));
    QApplication::clipboard()->setText("no table here");
    fm->mnPasteTable->trigger();
    // Text with no valid leading value empties the interval.
    QCOMPARE(fm->Data().Interval.GetIntervalText(), QString());
    QCOMPARE(Texts(boxes.Requests), QStringList{});

    fm->mnPasteTable->setEnabled(true);
    QApplication::clipboard()->setText("-100;1;100;;");
    fm->mnPasteTable->trigger();
    fm->mnClearTable->trigger();
    QCOMPARE(fm->tbInterval->rowCount(), 0);

    // A run locks the table: paste and clear off, copy stays.
    fm->LockEditing(true);
    QVERIFY(fm->mnCopyTable->isEnabled());
    QVERIFY(!fm->mnPasteTable->isEnabled());
    QVERIFY(!fm->mnClearTable->isEnabled());
    fm->LockEditing(false);
    QVERIFY(fm->mnPasteTable->isEnabled() && fm->mnClearTable->isEnabled());
  }

  // ---- added graphs --------------------------------------------------------------

  void graphKeepsItsOwnZeroAndWidensTheAxis() {
    Start(0);
    TfmProject *fm = NewProject();
    // Saved at zero 20000 with its peak at 20000: drawn at 0 fsec although
    // the device's zero is 0 now.
    WritePeakFile(File("far.vtp"), 20000, 20000);
    SetPixel(fm->Data(), 100, 500);
    SetPixel(fm->Data(), 110, 400);
    fm->Data().RecomputeStatistics();
    fm->RebuildGraph();
    TBoxRecorder boxes;
    AddGraph(File("far.vtp"));
    QCOMPARE(Texts(boxes.Requests), QStringList{});
    QCOMPARE(fm->GraphFiles(), QStringList{File("far.vtp")});
    // Series 0 holds the project's own data, and added graphs start at series 1.
    QCPGraph *series = fm->Chart->Series(1);
    QVERIFY(series->visible());
    double peakKey = 0, peakValue = -100;
    for (auto it = series->data()->constBegin(); it != series->data()->constEnd(); ++it)
      if (!std::isnan(it->value) && it->value > peakValue) {
        peakValue = it->value;
        peakKey = it->key;
      }
    QCOMPARE(peakKey, 0.0);
    QCOMPARE(peakValue, 0.0);  // log scale: the graph's own peak is 1
    // The time axis covers the own data (1667..1833 fsec) and the graph's.
    // A graph's range is kept in single precision.
    QCOMPARE(fm->Chart->TimeMin(), double(float(DelayOf(19970, 20000))));
    QCOMPARE(fm->Chart->TimeMax(), DelayOf(110, 0));
    QVERIFY(fm->Chart->LegendVisible());
    // Padded titles: the names in one column.
    const int width = std::max(fm->ProjectName.size(), QString("far").size());
    QCOMPARE(fm->Chart->SeriesTitle(0), PadTitle(fm->ProjectName, "", width));
    QCOMPARE(fm->Chart->SeriesTitle(1), PadTitle("far", "", width));

    // The read-out puts the graph's value into its title.
    QCustomPlot *plot = fm->Chart->Plot();
    plot->replot();
    // The mouse is placed at delay 0 on the vertical centre of the axis rectangle.
    const QPoint at(int(std::lround(plot->xAxis->coordToPixel(0))),
                    plot->axisRect()->rect().center().y());
    fm->Chart->ChartMouseMove(at, Qt::NoButton);
    // GraphAt(0) is the first added graph, "far", and not the own data. The expected text is
    // computed at the nearest whole coordinate under the mouse.
    const QString value =
        fm->GraphAt(0)->ValueTextAt(std::nearbyint(plot->xAxis->pixelToCoord(at.x())));
    QVERIFY(!value.isEmpty());
    QCOMPARE(fm->Chart->SeriesTitle(1), PadTitle("far", value, width));
    // Turning the read-out off strips the value from the title again.
    fm->Chart->ShowReadout(false);
    QCOMPARE(fm->Chart->SeriesTitle(1), PadTitle("far", "", width));

    // The one graph removed after the question: legend hidden, axis back.
    boxes.Answer = QMessageBox::No;
    // With only one added graph, the command asks directly instead of opening the removal dialog.
    // A No answer keeps the graph.
    FMain->mnDelGraph->trigger();
    QCOMPARE(Texts(boxes.Requests), QStringList{"Remove graph from project?"});
    QCOMPARE(fm->GraphFiles().size(), 1);
    boxes.Answer = QMessageBox::Yes;
    FMain->mnDelGraph->trigger();
    QCOMPARE(fm->GraphFiles(), QStringList{});
    QVERIFY(!series->visible());
    // The removed series is emptied as well as hidden, and the axis falls back to the own data
    // starting at pixel 100.
    QCOMPARE(series->data()->size(), 0);
    QVERIFY(!fm->Chart->LegendVisible());
    QCOMPARE(fm->Chart->TimeMin(), DelayOf(100, 0));
  }

  void graphsAreRefusedTwiceAndBeyondSix() {
    Start(0);
    TfmProject *fm = NewProject();
    WritePeakFile(File("own.vtp"), 0, 500);
    // Saving the project overwrites own.vtp, so that path becomes the window's own file.
    fm->SaveProject(File("own.vtp"));
    for (int k = 1; k <= 7; ++k) WritePeakFile(File(QString("g%1.vtp").arg(k)), 0, 500 + 100 * k);
    TBoxRecorder boxes;
    AddGraph(File("g1.vtp"));
    // G1.VTP differs from g1.vtp only in case and is refused as a duplicate. OWN.vtp is refused
    // because it names the window's own file.
    AddGraph(File("G1.VTP"));
    AddGraph(File("OWN.vtp"));
    QCOMPARE(Texts(boxes.Requests),
             (QStringList{"This graph is already displayed.", "This graph is already displayed."}));
    QCOMPARE(fm->GraphFiles().size(), 1);

    boxes.Requests.clear();
    // g2..g6 fill the series up to six added graphs. Only g7 is refused, with a single message.
    for (int k = 2; k <= 7; ++k) AddGraph(File(QString("g%1.vtp").arg(k)));
    QCOMPARE(
        Texts(boxes.Requests),
        QStringList{"Unable to add graph as maximum allowed graph qauntity already displayed."});
    QCOMPARE(SeriesOf(fm), (QList<int>{1, 2, 3, 4, 5, 6}));
    QVERIFY(!fm->GraphFiles().contains(File("g7.vtp")));
  }

  void unreadableGraphAddsNothing() {
    Start(0);
    TfmProject *fm = NewProject();
    WritePeakFile(File("cut.vtp"), 0, 500);
    QFile file(File("cut.vtp"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Cutting off the last three bytes makes the reader run out of data partway through the
    // stream.
    QVERIFY(file.resize(file.size() - 3));
    file.close();
    TBoxRecorder boxes;
    AddGraph(File("cut.vtp"));
    QCOMPARE(Texts(boxes.Requests), QStringList{"Stream read error."});
    QCOMPARE(fm->GraphFiles(), QStringList{});
    QVERIFY(!fm->Chart->LegendVisible());
    // No series is left visible, so a failed read leaves no partial graph behind.
    for (int s = 1; s < TProjectChart::SeriesCount; ++s) QVERIFY(!fm->Chart->Series(s)->visible());
  }

  void removingFreesTheSeriesForTheNextGraph() {
    Start(0);
    TfmProject *fm = NewProject();
    for (int k = 1; k <= 4; ++k) WritePeakFile(File(QString("r%1.vtp").arg(k)), 0, 500 + 100 * k);
    AddGraph(File("r1.vtp"));
    AddGraph(File("r2.vtp"));
    AddGraph(File("r3.vtp"));
    QCOMPARE(SeriesOf(fm), (QList<int>{1, 2, 3}));

    TBoxRecorder boxes;
    TDialogRecorder dialogs;
    int finishedWithoutTicks = -1;
    // The recorder passes each modal dialog to this handler. Any dialog other than the removal
    // dialog is rejected.
    dialogs.Act = [&](QDialog &dialog) {
      auto *remove = qobject_cast<TfmRemoveGraph *>(&dialog);
      if (!remove) return int(QDialog::Rejected);
      // The full paths without extension, in the order added, first selected.
      QStringList lines;
      for (int i = 0; i < remove->ListBox->count(); ++i) lines << remove->ListBox->item(i)->text();
      // QCOMPARE returns void when it fails. Wrapping it in an immediately called void lambda lets
      // it be used inside a handler that must return int.
      [&] {
        QCOMPARE(lines, (QStringList{File("r1"), File("r2"), File("r3")}));
        QCOMPARE(remove->ListBox->currentRow(), 0);
      }();
      // OK with nothing ticked: the message, and the dialog stays.
      int finished = 0;
      // Counting finished() shows whether OK closed the dialog.
      connect(remove, &QDialog::finished, remove, [&] { ++finished; });
      remove->btOK->click();
      finishedWithoutTicks = finished;
      remove->SetChecked(1, true);  // r2, in Series3
      remove->btOK->click();
      // The dialog's own result after the second OK becomes the recorder's return value.
      return remove->result();
    };
    FMain->mnDelGraph->trigger();
    QCOMPARE(dialogs.Names, QStringList{"fmRemoveGraph"});
    QCOMPARE(Texts(boxes.Requests), QStringList{"Select graph."});
    QCOMPARE(finishedWithoutTicks, 0);
    QCOMPARE(fm->GraphFiles(), (QStringList{File("r1.vtp"), File("r3.vtp")}));
    // Series 2 held r2. It is now hidden, and the list keeps the remaining files in the order they
    // were added.
    QVERIFY(!fm->Chart->Series(2)->visible());
    // The legend stays after a removal through the dialog.
    QVERIFY(fm->Chart->LegendVisible());

    AddGraph(File("r4.vtp"));
    // The new graph takes the lowest free series, 2, and is placed after r1 and r3 in the window's
    // order.
    QCOMPARE(SeriesOf(fm), (QList<int>{1, 3, 2}));
    QVERIFY(fm->Chart->Series(2)->visible());

    // Cancel removes nothing.
    dialogs.Act = {};
    dialogs.Result = QDialog::Rejected;
    FMain->mnDelGraph->trigger();
    QCOMPARE(fm->GraphFiles().size(), 3);
  }

  void indicesBeyondTheLineAreIgnoredSilently() {
    Start(0);
    TfmProject *fm = NewProject();
    QFile file(File("beyond.vtp"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ProjectBytes(
        100,
        {{100, 500, 1, 1, 1}, {70001, 900, 1, 1, 1}, {-5, 900, 1, 1, 1}, {101, 250, 1, 1, 1}}));
    file.close();
    TBoxRecorder boxes;
    AddGraph(File("beyond.vtp"));
    QCOMPARE(Texts(boxes.Requests), QStringList{});
    QCOMPARE(fm->GraphFiles().size(), 1);
    // Normalised to its own largest value within the line.
    QCOMPARE(SeriesValues(fm->Chart->Series(1)), (QList<double>{0, std::log10(0.5)}));
  }

  void logSwitchRedrawsEveryGraph() {
    Start(0);
    TfmProject *fm = NewProject();
    for (int k = 1; k <= 2; ++k) {
      // Each QFile closes when its loop pass ends, so both files are complete on disk before they
      // are added.
      QFile file(File(QString("l%1.vtp").arg(k)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The signals 1000, 100 and 0 normalise to 1, 0.1 and 0. On the log scale the test expects
      // these at 0, -1 and -10.
      file.write(ProjectBytes(0, {{10, 1000, 1, 1, 1}, {11, 100, 1, 1, 1}, {12, 0, 1, 1, 1}}));
    }
    AddGraph(File("l1.vtp"));
    AddGraph(File("l2.vtp"));
    QVERIFY(fm->chbLogScale->isChecked());
    // Values are kept in single precision.
    auto near = [&](const QList<double> &expected) {
      // Both added series must match. A length mismatch or any difference above 1e-6 fails the
      // check.
      for (int s : {1, 2}) {
        const QList<double> values = SeriesValues(fm->Chart->Series(s));
        if (values.size() != expected.size()) return false;
        for (qsizetype i = 0; i < values.size(); ++i)
          if (std::abs(values[i] - expected[i]) > 1e-6) return false;
      }
      return true;
    };
    QVERIFY(near({0, -1, -10}));
    fm->chbLogScale->setChecked(false);
    QVERIFY(near({1, 0.1, 0}));
    fm->chbLogScale->setChecked(true);
    QVERIFY(near({0, -1, -10}));
  }

  // ---- pulse report --------------------------------------------------------------

  void pulseReportWindowCopiesSavesAndPrints() {
    // With zero at 30000, the main peak of FillPulse lies at delay 0, so the reported peak
    // position stays within 20 fsec.
    Start(30000);
    TfmProject *fm = NewProject();
    FillPulse(fm->Data());
    // The newline in the note is expected back as a space in the figures text.
    fm->Data().Note = "Alignment after the\nnew crystal";
    fm->RebuildGraph();
    // The item follows Print... in the File menu.
    const QList<QAction *> items = FMain->mnFile->actions();
    QCOMPARE(items.indexOf(FMain->mnPulseReport), items.indexOf(FMain->tbPrint) + 1);

    TBoxRecorder boxes;
    TFileDialogRecorder files;
    // The answers are used in order by the three Save clicks and the two Save page clicks.
    files.Answers << File("report.json") << File("report.txt") << File("taken")
                  << File("page.pdf") << File("page.PNG");
    // The folder is not empty, so saving the report there fails and the folder is left as it was.
    QVERIFY(QDir(FDir.path()).mkpath("taken/inner"));
    TDialogRecorder dialogs;
    QString reportText, figures;
    QStringList mimeFormats, figureLabels;
    QString copiedText;
    QByteArray copiedSvg;
    QList<double> delaysAfterSort;
    double thirdOrder = 0, secondOrder = 0;
    int printed = 0;
    const TPrintDialogHook previous = SetPrintDialogHook([&](QPrinter &printer) {
      ++printed;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(File("printed.pdf"));
      return true;
    });
    dialogs.Act = [&](QDialog &dialog) {
      auto *report = qobject_cast<TfmPulseReport *>(&dialog);
      if (!report) return int(QDialog::Rejected);
      reportText = report->ReportText();
      figures = report->FiguresText();
      for (int row = 0; row < report->grFigures->rowCount(); ++row)
        figureLabels << report->grFigures->item(row, 0)->text();
      report->btCopy->click();
      const QMimeData *copied = QApplication::clipboard()->mimeData();
      mimeFormats = copied->formats();
      copiedText = copied->text();
      copiedSvg = copied->data("image/svg+xml");
      // The pulses sort by delay as numbers, also negative ones.
      report->grPulses->sortByColumn(1, Qt::DescendingOrder);
      for (int row = 0; row < report->grPulses->rowCount(); ++row)
        delaysAfterSort << report->grPulses->item(row, 1)->data(Qt::UserRole).toDouble();
      // This is the duration before the autocorrelation box is ticked. The one read after ticking
      // it is compared with it below.
      thirdOrder = report->Report().Gaussian.DurationFs;
      report->btSave->click();      // JSON
      report->btSave->click();      // text
      report->btSave->click();      // a folder: the error, nothing written
      report->btSavePage->click();  // PDF
      report->btSavePage->click();  // PNG, by the name's extension in any case
      report->btPrintPage->click();
      report->chbAutocorrelation->setChecked(true);
      secondOrder = report->Report().Gaussian.DurationFs;
      return int(QDialog::Accepted);
    };
    FMain->mnPulseReport->trigger();
    // The print hook is restored right after the dialog has closed and before any check.
    SetPrintDialogHook(previous);
    QCOMPARE(dialogs.Names, QStringList{"fmPulseReport"});
    QVERIFY(figureLabels.contains("Peak position"));
    QVERIFY(figureLabels.contains("Note"));
    QVERIFY(figures.contains("Peak position\t"));
    QVERIFY(figures.contains("Alignment after the new crystal"));
    QVERIFY(mimeFormats.contains("image/svg+xml"));
    QVERIFY(mimeFormats.contains("image/png"));
    QCOMPARE(copiedText, figures);
    QVERIFY(copiedSvg.contains("<svg"));
    QVERIFY(!delaysAfterSort.isEmpty());
    QVERIFY(std::is_sorted(delaysAfterSort.rbegin(), delaysAfterSort.rend()));
    // The proposed names come from the project's name, with the extension of the file type being
    // saved.
    QCOMPARE(files.Presets.first(), QString("Project 1.json"));
    QCOMPARE(files.Kinds.first(), TFileDialogKind::ReportSave);
    // Index 3 is the fourth dialog, the first Save page click.
    QCOMPARE(files.Kinds.at(3), TFileDialogKind::PageSave);
    QCOMPARE(files.Presets.at(3), QString("Project 1.pdf"));

    QFile json(File("report.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    QVERIFY(!o.isEmpty());
    QVERIFY(std::abs(o["peakPositionFs"].toDouble()) < 20);
    QVERIFY(o["fit"].toObject()["gaussian"].toObject()["fwhmFs"].toDouble() > 200);
    // FileLines drops the line ends, so they are rebuilt with '\n' for the comparison with the
    // report text.
    QCOMPARE(FileLines(File("report.txt")).join('\n') + '\n', reportText);
    // The single message comes from the save into the folder.
    QCOMPARE(boxes.Requests.size(), 1);
    QVERIFY(boxes.Requests[0].Text.contains("taken"));
    QVERIFY(QFileInfo(File("taken/inner")).isDir());
    // The page in both forms and on the printer.
    QFile pdf(File("page.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    QFile png(File("page.PNG"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    // These are the standard PNG file signature bytes. They show the page was written as PNG
    // although the name ends in upper-case ".PNG".
    QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    QCOMPARE(printed, 1);
    QVERIFY(QFileInfo(File("printed.pdf")).size() > 1000);
    // The durations follow the chosen correlation's factor.
    QVERIFY(thirdOrder > 0);
    // QCOMPARE on doubles uses a relative fuzzy comparison, so the ratio must match the factors'
    // ratio up to rounding.
    QCOMPARE(secondOrder / thirdOrder, 0.707 / 0.816);
  }

  void analysisOverlayFollowsItsBox() {
    Start(30000);
    TfmProject *fm = NewProject();
    QVERIFY(!fm->chbAnalysis->isChecked());
    FillPulse(fm->Data());
    fm->RebuildGraph();
    QVERIFY(!fm->Chart->AnalysisShown());
    // The report is computed independently with the same zero, so the number of marks can be
    // checked against its number of pulses.
    const TPulseReport report = ComputePulseReport(fm->Data(), 30000);
    QVERIFY(report.Gaussian.Valid);
    QVERIFY(!report.Pulses.isEmpty());

    fm->chbAnalysis->setChecked(true);
    QVERIFY(fm->Chart->AnalysisShown());
    QCOMPARE(fm->Chart->AnalysisMarkCount(), int(report.Pulses.size()));
    QVERIFY(fm->Chart->AnalysisCurvePointCount() > 100);
    // While points come in, the overlay of the earlier data goes; it comes
    // back for the whole curve when the data stand still.
    fm->Running = true;
    // Setting Running by hand makes UpdateGraph behave as it does during a run, without starting
    // the instrument.
    fm->UpdateGraph();
    QVERIFY(!fm->Chart->AnalysisShown());
    fm->Running = false;
    fm->UpdateGraph();
    QCOMPARE(fm->Chart->AnalysisMarkCount(), int(report.Pulses.size()));

    fm->chbAnalysis->setChecked(false);
    QVERIFY(!fm->Chart->AnalysisShown());
    QCOMPARE(fm->Chart->AnalysisMarkCount(), 0);

    // Stored with the view: the next new project starts with it on.
    fm->chbAnalysis->setChecked(true);
    // Enabling the box is remembered, so the next new project starts with it ticked.
    TfmProject *next = NewProject();
    QVERIFY(next->chbAnalysis->isChecked());
    // A project without pixels shows no overlay, and says nothing.
    QCOMPARE(next->Chart->AnalysisMarkCount(), 0);
    QCOMPARE(next->Chart->AnalysisCurvePointCount(), 0);
  }
};

VELTRAVOR_TEST_MAIN(ProjectGraphsTest)
#include "ProjectGraphsTest.moc"
