// SPDX-License-Identifier: GPL-3.0-or-later
// The serial link gone during a run in the window: the simulated instrument
// served on a pseudo-terminal (veltravor-sim) is killed mid-run, as when the
// cable is pulled, and started again on the same path.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSpinBox>
#include <QtTest>

#include <memory>

#include "../app/ShellTestSupport.h"
#include "ProjectTestSupport.h"
#include "TestEnvironment.h"
#include "app/Main.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/SerialPortLink.h"
#include "measurement/Project.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"

namespace {
QMap<int, quint16> Curve(TProjectData &data) {
  QReadLocker lock(&data.DataLock);
  QMap<int, quint16> curve;
  for (int i = 0; i <= MaxPixel; ++i)
    if (data.Pixels[i].Measured()) curve.insert(i, data.Pixels[i].Signal);
  return curve;
}

// The texts of the error and warning boxes shown; questions (the zero
// proposal after a whole run) are answered No and left out.
QStringList Errors(const TBoxRecorder &boxes) {
  QStringList texts;
  for (const TMessageBoxRequest &box : boxes.Requests)
    if (box.Icon != QMessageBox::Question) texts << box.Text;
  return texts;
}

int PointCount(TProjectData &data) {
  QReadLocker lock(&data.DataLock);
  return data.PixelCount;
}
}  // namespace

class ProjectLinkLostTest : public QObject {
  Q_OBJECT

  QString FLinkPath;

  // veltravor-sim serving the pty at FLinkPath; ready once it printed its path.
  bool StartInstrument(QProcess &sim, const QString &speed) {
    sim.setProgram(QCoreApplication::applicationDirPath() + "/../bin/veltravor-sim");
    sim.setArguments({"--pty", FLinkPath, "--speed", speed});
    sim.start();
    return sim.waitForStarted(5000) && sim.waitForReadyRead(10000);
  }

 private slots:
  void initTestCase() {
    FLinkPath = TestRoot() + "/veltravor-pty";
    ForgetCarriageMoves();
    // The program and the instrument agree where the carriage (-2000 fsec)
    // and the wheel (open) stand, so that the run measures at once.
    QVERIFY(WriteTextLines(TPaths::SettingsFile(),
                           {"[General]", "filterTable=" + Calibration, "Zero=30000",
                            "Carriage=29880"}));
    QVERIFY(WriteTextLines(TPaths::SimulatorStateFile(), {"[State]", "Carriage=29880", "Wheel=0"}));
  }

  // The run ends with the link's message, once, and keeps every point; with
  // the instrument back the next Start opens the port again and measures only
  // what is missing; the saved file holds both runs' points.
  void linkGoneMidRunAndBack() {
    QProcess sim;
    QVERIFY(StartInstrument(sim, "0.2"));

    TStartOptions options;
    options.Port = FLinkPath;
    options.CreateLink = [](const QString &port) {
      return std::make_unique<TSerialPortLink>(port);
    };
    TBoxRecorder boxes(QMessageBox::No);
    auto main = std::make_unique<TfmMain>(options);
    main->tmStartActions->stop();
    main->show();
    main->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(main->ActiveChild());
    QVERIFY(fm);
    fm->edLeft->setValue(-3000);
    fm->edRight->setValue(3000);
    fm->edStep->setValue(1);
    const int planned = 361;  // 6000 fsec in steps of 16.7 fsec
    main->mnStart->trigger();
    QVERIFY(fm->Running);
    QTRY_VERIFY_WITH_TIMEOUT(PointCount(fm->Data()) >= 30, 60000);

    // The cable pulled.
    sim.kill();
    QVERIFY(sim.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!fm->Running, 30000);  // no hang
    QTest::qWait(200);                              // a second message would come now
    QCOMPARE(Errors(boxes), QStringList{"Input/output error."});
    const QMap<int, quint16> first = Curve(fm->Data());
    QVERIFY(first.size() >= 30 && first.size() < planned);
    QVERIFY(main->mnStart->isEnabled());

    // The same path appears again.
    QProcess again;
    QVERIFY(StartInstrument(again, "0"));
    // A link lost while the carriage moved leaves its position unknown: Start
    // then asks to roll it back (Yes), synchronously, before the run begins.
    // The zero proposal at the run's end is answered No again.
    boxes.Answer = QMessageBox::Yes;
    main->mnStart->trigger();
    boxes.Answer = QMessageBox::No;
    QTRY_VERIFY_WITH_TIMEOUT(!fm->Running, 120000);
    again.terminate();
    again.waitForFinished(5000);
    QCOMPARE(Errors(boxes), QStringList{"Input/output error."});
    const QMap<int, quint16> whole = Curve(fm->Data());
    QCOMPARE(whole.size(), planned);
    QCOMPARE(whole.firstKey(), 29820);
    QCOMPARE(whole.lastKey(), 30180);
    for (auto it = first.begin(); it != first.end(); ++it)
      QCOMPARE(whole.value(it.key()), it.value());

    TFileDialogRecorder files;
    files.Answers << TestRoot() + "/unplugged.vtp";
    main->mnSave->trigger();
    QVERIFY(!fm->Modified());
    TProjectData saved;
    const TFileBytes bytes(TestRoot() + "/unplugged.vtp");
    LoadProjectBytes(saved, bytes.Data(), bytes.Size(), 30000);
    QCOMPARE(Curve(saved), whole);
    main.reset();
  }
};

VELTRAVOR_TEST_MAIN(ProjectLinkLostTest)
#include "ProjectLinkLostTest.moc"
