// SPDX-License-Identifier: GPL-3.0-or-later
// The project window in the details an operator meets between runs: a file
// with damaged entries, a run that ends by itself as Stop is pressed, a zero
// position that pushes points off the delay line at Start, the log scale in a
// zoomed view, the grid's current row after its table was replaced, the
// Russian interface of the grid and the export, and the run's clock texts in
// a locale whose time separator is not ":".
//
// The program runs with the Finnish time format (LC_TIME, see main): its time
// separator is ".". Only times follow LC_TIME; numbers keep their format.
#include <qcustomplot.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "../app/ShellTestSupport.h"
#include "ProjectTestSupport.h"
#include "TestEnvironment.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/Device.h"
#include "measurement/IntervalModel.h"
#include "measurement/Project.h"
#include "measurement/ProjectChart.h"
#include "measurement/ProjectData.h"
#include "measurement/WorkingThread.h"
#include "simulator/SimulatorLink.h"

namespace {
void SetPixel(TProjectData &data, int index, quint16 signal) {
  TPixel &p = data.Pixels[index];
  p.Signal = signal;
  p.Transmission = 1;
  p.AmpF = 1;
  p.AmpI = 1;
}

const QString Russian = QStringLiteral("Русский");
const QString DamagedText = QStringLiteral(
    "Some pixels (3) were left out because their values are not valid numbers (zero "
    "transmission or gain).");
}  // namespace

class ProjectWindowDetailsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;
  QTemporaryDir FDir;

  // The main window on the simulated instrument, carriage and zero position
  // at 20000, without the start actions. speed: the simulator's time scale
  // (0: no waits); settings: further lines, after those of section General.
  void Start(double speed = 0, const QStringList &settings = {}) {
    ForgetCarriageMoves();
    QFile::remove(TPaths::SettingsFile());
    QVERIFY(WriteTextLines(TPaths::SettingsFile(), QStringList{"[General]", "Carriage=20000",
                                                               "Zero=20000",
                                                               "filterTable=" + Calibration} +
                                                       settings));
    TStartOptions options;
    options.CreateLink = [speed](const QString &) {
      TSimulatorConfig config;
      config.Speed = speed;
      config.KeepState = false;
      config.Carriage = 20000;
      config.Zero = 20000;
      config.Wheel = 0;
      return std::make_unique<TSimulatorLink>(config);
    };
    FMain = std::make_unique<TfmMain>(options);
    FMain->tmStartActions->stop();
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
  }

  TfmProject *NewProject() {
    FMain->mnNew->trigger();
    return qobject_cast<TfmProject *>(FMain->ActiveChild());
  }

  static void SetInterval(TfmProject *fm, int left, int right, int step) {
    fm->edLeft->setValue(left);
    fm->edRight->setValue(right);
    fm->edStep->setValue(step);
  }

 private slots:
  void init() { SetFileDialogHook({}); }

  void cleanup() {
    if (!FMain) return;
    TBoxRecorder boxes(QMessageBox::No);
    if (OpenWindows)
      for (QWidget *w : OpenWindows->Items())
        if (auto *fm = qobject_cast<TfmProject *>(w)) fm->StopMeasurement();
    FMain.reset();
  }

  void theTimeFormatIsFinnish() {
    QVERIFY2(QLocale::system().timeFormat(QLocale::ShortFormat).contains(u'.'),
             qPrintable(QLocale::system().timeFormat(QLocale::ShortFormat)));
  }

  // A file whose entries include a transmission of 0 and an input gain of 0:
  // those are left out of the window, the rest is drawn, and one warning
  // says how many.
  void damagedEntriesAreLeftOutOfTheWindow() {
    Start();
    TBoxRecorder boxes;
    TFileDialogRecorder files;
    files.Answers << QStringLiteral(VELTRAVOR_TEST_DATA "/measurement/damaged-pixels.vtp");
    FMain->mnOpen->trigger();
    QCOMPARE(Texts(boxes.Requests), QStringList{DamagedText});
    auto *fm = qobject_cast<TfmProject *>(FMain->ActiveChild());
    QVERIFY(fm);
    QCOMPARE(fm->StatusText(0), QString("Pixels: 3"));
    QCOMPARE(fm->StatusText(1), QString("Peak position, fsec: 17"));
    QVERIFY(fm->StatusText(2) != QString("Peak width, fsec:"));
    QCOMPARE(fm->Chart->OwnPointCount() - fm->Chart->GapKeys().size(), 3);
    // The read-out interpolates over the left-out position 20000.
    QCOMPARE(fm->Chart->OwnValueAt(0), QString("0.56"));
    QVERIFY(!fm->Modified());
  }

  // Start under a zero position that pushes measured points off the delay
  // line says so, as opening a file under it does.
  void startReportsPointsPushedOffTheDelayLine() {
    Start();
    TBoxRecorder boxes;
    TfmProject *fm = NewProject();
    TProjectData &d = fm->Data();
    for (int i = 69950; i < 70000; ++i) SetPixel(d, i, 300);
    SetPixel(d, 20000, 500);
    d.ZeroPosition = 20000;
    d.RecomputeStatistics();
    fm->RebuildGraph();
    Device->ZeroPosition = 20100;
    SetInterval(fm, 0, 1, 1);  // position 20100 only, which the move fills: no run
    FMain->mnStart->trigger();
    QCOMPARE(Texts(boxes.Requests),
             QStringList{"Some pixels (50) were deleted due to shift of delay line zero position."});
    QVERIFY(!fm->Running);
    QCOMPARE(d.PixelCount, 1);
    QVERIFY(d.Pixels[20100].Measured());
    QCOMPARE(d.ZeroPosition, 20100);
    QCOMPARE(fm->StatusText(0), QString("Pixels: 1"));

    // Nothing lost, nothing said.
    boxes.Requests.clear();
    Device->ZeroPosition = 20000;
    FMain->mnStart->trigger();
    QCOMPARE(Texts(boxes.Requests), QStringList{});
    QVERIFY(d.Pixels[20000].Measured());
  }

  // A run that ends by itself just as Stop is handled: its end, still on its
  // way, must not stop the next run, whether it arrives before or after the
  // next Start.
  void theEndOfAStoppedRunDoesNotStopTheNext_data() {
    QTest::addColumn<bool>("endBeforeStart");
    QTest::newRow("end arrives after the next Start") << false;
    QTest::newRow("end arrives before the next Start") << true;
  }
  void theEndOfAStoppedRunDoesNotStopTheNext() {
    QFETCH(bool, endBeforeStart);
    Start(SimulatorProgramSpeed);
    TBoxRecorder boxes(QMessageBox::No);
    TfmProject *fm = NewProject();
    SetInterval(fm, 0, 1, 1);  // one point, at the carriage
    FMain->mnStart->trigger();
    QVERIFY(fm->Running);
    // The plan is done; the worker's end is queued to the window, not yet
    // handled, when Stop comes.
    QVERIFY(fm->RunWorker()->wait(30000));
    FMain->mnStop->trigger();
    QVERIFY(!fm->Running);
    QVERIFY(fm->Data().Pixels[20000].Measured());
    if (endBeforeStart) QCoreApplication::processEvents();

    SetInterval(fm, 100, 600000, 1);
    FMain->mnStart->trigger();
    QVERIFY(fm->Running);
    QTest::qWait(400);  // the stale end and far more than the stop timer's 50 ms
    QVERIFY(fm->Running);
    QVERIFY(!FMain->mnStart->isEnabled());
    FMain->mnStop->trigger();
    QVERIFY(!fm->Running);
  }

  // "Log. scale" switched on in a zoomed linear view: the value axis fits
  // the log curve; the time zoom stays.
  void logScaleInAZoomedViewFitsTheValueAxis() {
    Start();
    TfmProject *fm = NewProject();
    fm->chbLogScale->setChecked(false);
    TProjectData &d = fm->Data();
    for (int i = 19990; i <= 20010; ++i) SetPixel(d, i, 500);
    SetPixel(d, 20000, 1000);
    SetPixel(d, 19990, 1);  // a thousandth of the peak
    d.ZeroPosition = 20000;
    d.RecomputeStatistics();
    fm->RebuildGraph();
    QCustomPlot *plot = fm->Chart->Plot();
    plot->replot();
    auto pixel = [plot](double x, double y) {
      return QPoint(int(plot->xAxis->coordToPixel(x)), int(plot->yAxis->coordToPixel(y)));
    };
    fm->Chart->ZoomTo(QRect(pixel(-120, 0.9), pixel(120, 0.4)));
    QVERIFY(fm->Chart->Zoomed());
    QVERIFY(fm->Chart->ValueMin() > 0.3);
    const double timeMin = fm->Chart->TimeMin(), timeMax = fm->Chart->TimeMax();

    fm->chbLogScale->setChecked(true);
    QVERIFY2(fm->Chart->ValueMin() <= -3, qPrintable(QString::number(fm->Chart->ValueMin())));
    QVERIFY2(fm->Chart->ValueMax() >= 0, qPrintable(QString::number(fm->Chart->ValueMax())));
    QVERIFY(fm->Chart->Zoomed());
    QCOMPARE(fm->Chart->TimeMin(), timeMin);
    QCOMPARE(fm->Chart->TimeMax(), timeMax);

    // Back to linear: fixed 0..1.01 as always.
    fm->chbLogScale->setChecked(false);
    QCOMPARE(fm->Chart->ValueMin(), 0.0);
    QCOMPARE(fm->Chart->ValueMax(), 1.01);
  }

  // After Paste table, and in a new window whose table comes from the
  // settings, the grid stands on the first row: Delete works at once.
  void aReplacedTableHasACurrentRow() {
    Start();
    TfmProject *p1 = NewProject();
    p1->lbAdvancedModeClick();
    QApplication::clipboard()->setText("10;2;-10;4;30;;");
    p1->mnPasteTable->trigger();
    QCOMPARE(p1->tbInterval->rowCount(), 3);
    QCOMPARE(p1->grInterval->currentIndex().row(), 0);
    p1->btDelete->click();
    QCOMPARE(p1->Data().Interval.GetIntervalText(), QString("10;2;30;;"));

    // The active window hands its table on to the next one.
    TfmProject *p2 = NewProject();
    QVERIFY(p2 != p1);
    QCOMPARE(p2->Data().Interval.GetIntervalText(), QString("10;2;30;;"));
    QCOMPARE(p2->grInterval->currentIndex().row(), 0);
    p2->btDelete->click();
    QCOMPARE(p2->Data().Interval.GetIntervalText(), QString("30;;"));
  }

  // In Russian the grid's column captions and the export's file errors are
  // Russian too.
  void russianGridCaptionsAndExportErrors() {
    QDir().mkpath(TPaths::LanguageDir());
    const QString target = TPaths::LanguageDir() + "/" + Russian + ".lng";
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(VELTRAVOR_SOURCE_DIR "/data/localization/") + Russian +
                            ".lng",
                        target));
    Start(0, {"[Settings]", "Language=" + Russian});
    TfmProject *fm = NewProject();
    QStringList captions;
    for (int column = 0; column < TIntervalModel::ColumnCount; ++column)
      captions << fm->grInterval->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(captions, (QStringList{"Задержка, фс", "Шаг", "Шаг, фс"}));

    TBoxRecorder boxes;
    TFileDialogRecorder files;
    const QString missing = FDir.filePath("no such folder/curve.dat");
    files.Answers << missing;
    FMain->mnExport->trigger();
    QCOMPARE(boxes.Requests.size(), 1);
    const QString expected = "Не удаётся создать файл «" + QDir::toNativeSeparators(missing) + "».";
    QVERIFY2(boxes.Requests[0].Text.startsWith(expected), qPrintable(boxes.Requests[0].Text));
    QFile::remove(target);
  }

  // Elapsed and estimated time of a run with the locale's time separator.
  void runTimesUseTheLocalesTimeSeparator() {
    Start(SimulatorProgramSpeed);
    TBoxRecorder boxes(QMessageBox::No);
    TfmProject *fm = NewProject();
    SetInterval(fm, 0, 600000, 1);
    FMain->mnStart->trigger();
    QVERIFY(fm->Running);
    const QRegularExpression clock(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"));
    QTRY_VERIFY_WITH_TIMEOUT(FMain->StatusText(3).startsWith("Estimated time: "), 5000);
    const QString elapsed = FMain->StatusText(1).mid(QString("Elapsed time: ").size());
    const QString estimated = FMain->StatusText(3).mid(QString("Estimated time: ").size());
    QVERIFY2(clock.match(elapsed).hasMatch(), qPrintable(elapsed));
    QVERIFY2(clock.match(estimated).hasMatch(), qPrintable(estimated));
    FMain->mnStop->trigger();
  }
};

int main(int argc, char **argv) {
  // The Finnish time format ("H.mm.ss"); LC_ALL would override it.
  qunsetenv("LC_ALL");
  qputenv("LC_TIME", "fi_FI.UTF-8");
  SetUpTestEnvironment();
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  ProjectWindowDetailsTest tc;
  return QTest::qExec(&tc, argc, argv);
}
#include "ProjectWindowDetailsTest.moc"
