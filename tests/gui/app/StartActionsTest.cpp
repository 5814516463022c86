// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

#include "ShellTestSupport.h"
#include "TestEnvironment.h"
#include "app/AppError.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/Paths.h"
#include "device/Device.h"
#include "measurement/Project.h"
#include "measurement/ProjectData.h"
#include "simulator/SimulatorLink.h"

namespace {
// Where the operator could look while the device works: the first status
// panel and whether the hourglass is up.
struct TSeen {
  QString Status;
  bool Hourglass;
  bool operator==(const TSeen &) const = default;
};

TSeen SeenNow() {
  const QCursor *cursor = QApplication::overrideCursor();
  return {fmMain ? fmMain->StatusText(0) : QString(), cursor && cursor->shape() == Qt::WaitCursor};
}

// The simulated instrument, watched: what the window showed at each link
// call that reached the instrument, and faults to inject on the spot.
class TWatchedLink : public TSimulatorLink {
 public:
  using TSimulatorLink::TSimulatorLink;
  uint32_t OpenStatus = 0;   // non-zero: OpenEx answers this, as with no device
  uint32_t WriteStatus = 0;  // non-zero: every Write fails with it
  QList<TSeen> AtOpen, AtWrite;

  uint32_t OpenEx(const QString &description, uint32_t flags) override {
    AtOpen << SeenNow();
    if (OpenStatus) return OpenStatus;
    return TSimulatorLink::OpenEx(description, flags);
  }
  uint32_t Write(const uint8_t *buffer, uint32_t count, uint32_t *written) override {
    AtWrite << SeenNow();
    if (WriteStatus) return WriteStatus;
    return TSimulatorLink::Write(buffer, count, written);
  }
};

constexpr int PowerOnCarriage = 35000;  // where the simulated carriage stands
const QString Question =
    "Delay line carriage position is unknown. Roll back carriage to initial limit?";
const QString Refused = "Delay line carriage position is unknown. The run is not started.";
const QString Calibration =
    "filterTable=1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;9.1E-6;2000;";

// The value lines of section General of the settings file.
QStringList StoredGeneral() {
  QStringList lines, general;
  ReadTextLines(TPaths::SettingsFile(), lines);
  bool inside = false;
  for (const QString &line : lines) {
    if (line.startsWith('[')) inside = line == "[General]";
    else if (inside) general << line;
  }
  return general;
}

// Answers each box by its text (Ok when the text is not listed) and keeps the
// texts asked, for its lifetime.
class TAnswers {
 public:
  TAnswers() {
    FPrevious = SetMessageBoxHook([this](const TMessageBoxRequest &request) {
      Texts << request.Text;
      return By.value(request.Text, QMessageBox::Ok);
    });
  }
  ~TAnswers() { SetMessageBoxHook(FPrevious); }
  QMap<QString, QMessageBox::StandardButton> By;
  QStringList Texts;

 private:
  TMessageBoxHook FPrevious;
};

QString ErrorText(uint32_t status) {
  try {
    TDevice::CheckStatus(status);
  } catch (const EAppError &e) {
    return DisplayedErrorText(e.Message());
  }
  return {};
}
}  // namespace

class StartActionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;
  TWatchedLink *FLink = nullptr;

  // The main window with its start actions on the simulated instrument
  // (carriage at PowerOnCarriage); openStatus non-zero: no device found.
  void StartMain(uint32_t openStatus = 0) {
    TStartOptions options;
    options.CreateLink = [this, openStatus](const QString &) {
      TSimulatorConfig config;
      config.Speed = 0;
      config.KeepState = false;
      config.Carriage = PowerOnCarriage;
      auto link = std::make_unique<TWatchedLink>(config);
      link->OpenStatus = openStatus;
      FLink = link.get();
      return link;
    };
    FMain = std::make_unique<TfmMain>(options);
    FMain->show();
    QTRY_VERIFY(!FMain->StatusText(0).isEmpty());
    QTRY_VERIFY(!FMain->tmStartActions->isActive());
    QTest::qWait(50);  // the timer's handler ends after the panel is set
  }

 private slots:
  void initTestCase() { QApplication::setApplicationDisplayName("Veltravor"); }
  void cleanup() {
    FMain.reset();
    SetMessageBoxHook({});
  }

  void startActions_data() {
    QTest::addColumn<QStringList>("settings");  // lines of section General
    QTest::addColumn<uint32_t>("openStatus");   // 0: the device is found
    QTest::addColumn<QString>("answer");        // to the carriage question: Yes, No, YesButFail
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("carriage");      // where the instrument's carriage ends
    QTest::addColumn<bool>("settingsRun");  // the Settings command was triggered
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");  // the error box's text, empty: none

    const QString table = "filterTable=1;0;0.1;400;";
    QTest::newRow("first start: asked, rolled back, settings")
        << QStringList{} << 0u << "Yes" << true << 0 << true << "Device found"
        << "";
    QTest::newRow("carriage and filter table stored: nothing asked")
        << QStringList{"Carriage=30000", table} << 0u << "Yes" << false << PowerOnCarriage << false
        << "Device found"
        << "";
    QTest::newRow("carriage 0 stored is a known position")
        << QStringList{"Carriage=0", table} << 0u << "Yes" << false << PowerOnCarriage << false
        << "Device found"
        << "";
    QTest::newRow("device not found: nothing after")
        << QStringList{} << 2u << "Yes" << false << PowerOnCarriage << false << "Device not found"
        << ErrorText(2);
    QTest::newRow("device not found with everything stored")
        << QStringList{"Carriage=30000", table} << 3u << "Yes" << false << PowerOnCarriage << false
        << "Device not found" << ErrorText(3);
    QTest::newRow("No: nothing moves, settings still run")
        << QStringList{} << 0u << "No" << true << PowerOnCarriage << true << "Device found"
        << "";
    QTest::newRow("carriage stored as -1 is asked about")
        << QStringList{"Carriage=-1", table} << 0u << "Yes" << true << 0 << false << "Device found"
        << "";
    QTest::newRow("carriage that is no number is asked about")
        << QStringList{"Carriage=abc", table} << 0u << "No" << true << PowerOnCarriage << false
        << "Device found"
        << "";
    QTest::newRow("failed roll-back skips the settings")
        << QStringList{} << 0u << "YesButFail" << true << PowerOnCarriage << false << "Device found"
        << ErrorText(4);
  }

  void startActions() {
    ForgetCarriageMoves();
    QFETCH(QStringList, settings);
    QFETCH(uint32_t, openStatus);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(int, carriage);
    QFETCH(bool, settingsRun);
    QFETCH(QString, status);
    QFETCH(QString, error);

    QFile::remove(TPaths::SettingsFile());
    if (!settings.isEmpty())
      QVERIFY(WriteTextLines(TPaths::SettingsFile(), QStringList{"[General]"} + settings));

    QList<TMessageBoxRequest> boxes;
    QList<TSeen> atBoxes;
    SetMessageBoxHook([&](const TMessageBoxRequest &request) {
      boxes << request;
      atBoxes << SeenNow();
      if (request.Text != Question) return QMessageBox::Ok;
      if (answer == "YesButFail") FLink->WriteStatus = 4;
      return answer == "No" ? QMessageBox::No : QMessageBox::Yes;
    });

    TStartOptions options;
    options.CreateLink = [&](const QString &) {
      TSimulatorConfig config;
      config.Speed = 0;
      config.KeepState = false;
      config.Carriage = PowerOnCarriage;
      auto link = std::make_unique<TWatchedLink>(config);
      link->OpenStatus = openStatus;
      FLink = link.get();
      return link;
    };
    TDialogRecorder dialogs;
    FMain = std::make_unique<TfmMain>(options);
    QSignalSpy settingsSpy(FMain->mnSettings, &QAction::triggered);
    FMain->show();
    // The whole start actions run in one timer call: once the panel shows
    // anything, they are over.
    QTRY_VERIFY(!FMain->StatusText(0).isEmpty());
    QVERIFY(!FMain->tmStartActions->isActive());

    QCOMPARE(FMain->StatusText(0), status);
    QVERIFY(!QApplication::overrideCursor());
    // The device was searched with "Initialization..." painted and the hourglass up.
    QCOMPARE(FLink->AtOpen, (QList<TSeen>{{"Initialization...", true}}));

    QStringList texts;
    for (const TMessageBoxRequest &box : boxes) texts << box.Text;
    QStringList expected;
    if (asked) expected << Question;
    if (!error.isEmpty()) expected << error;
    QCOMPARE(texts, expected);
    // Every box comes after the hourglass is gone; the question after "Device found".
    for (int i = 0; i < boxes.size(); ++i) {
      QCOMPARE(atBoxes[i].Hourglass, false);
      QCOMPARE(atBoxes[i].Status, status);
      QCOMPARE(boxes[i].Caption, QString("Veltravor"));
      QCOMPARE(boxes[i].Icon,
               boxes[i].Text == Question ? QMessageBox::Question : QMessageBox::Critical);
    }
    // Everything sent to the instrument went under the hourglass.
    for (const TSeen &seen : FLink->AtWrite) QVERIFY(seen.Hourglass);
    if (openStatus) QVERIFY(FLink->AtWrite.isEmpty());

    QCOMPARE(settingsSpy.count(), settingsRun ? 1 : 0);
    QCOMPARE(dialogs.Names, settingsRun ? QStringList{"fmSettings"} : QStringList{});
    QCOMPARE(FLink->Instrument().CarriagePosition(), carriage);
    // The failed roll-back's input/output error closed the link for the next start.
    QCOMPARE(Device->Opened, openStatus == 0 && answer != "YesButFail");
    if (answer == "Yes" && asked) QCOMPARE(Device->CarriagePosition, 0);
  }

  // A first start without the instrument measures nothing and enters no
  // filter table, so the next start, with the instrument, still asks to roll
  // the carriage back and opens the settings dialog for the table.
  void firstStartWithoutTheDeviceThenWithIt() {
    ForgetCarriageMoves();
    QFile::remove(TPaths::SettingsFile());
    TAnswers answers;
    answers.By[Question] = QMessageBox::No;
    TDialogRecorder dialogs;
    StartMain(2);
    QCOMPARE(answers.Texts, QStringList{ErrorText(2)});
    QVERIFY(FMain->close());
    QCOMPARE(StoredGeneral().filter("Carriage="), QStringList{"Carriage=-1"});
    QCOMPARE(StoredGeneral().filter("filterTable="), QStringList{});

    answers.Texts.clear();
    StartMain();
    QCOMPARE(answers.Texts, QStringList{Question});
    QCOMPARE(dialogs.Names, QStringList{"fmSettings"});
  }

  // No to the question: nothing moves, the position stays unknown on disk
  // (asked again at the next start), and a run refuses to start until the
  // carriage was rolled back, which Start offers again.
  void noToTheQuestionKeepsThePositionUnknownAndRunsRefused() {
    ForgetCarriageMoves();
    QVERIFY(WriteTextLines(TPaths::SettingsFile(), {"[General]", Calibration}));
    TAnswers answers;
    answers.By[Question] = QMessageBox::No;
    answers.By["Save changes to project \"Project 1\"?"] = QMessageBox::No;
    TDialogRecorder dialogs;
    StartMain();
    QCOMPARE(answers.Texts, QStringList{Question});
    QVERIFY(!Device->CarriageKnown);

    FMain->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(FMain->ActiveChild());
    QVERIFY(fm);
    fm->edLeft->setValue(-100);
    fm->edRight->setValue(100);
    fm->edStep->setValue(1);
    answers.Texts.clear();
    FMain->mnStart->trigger();
    QCOMPARE(answers.Texts, (QStringList{Question, Refused}));
    QVERIFY(!fm->Running);
    QCOMPARE(FLink->Instrument().CarriagePosition(), PowerOnCarriage);

    // Yes: rolled back to the limit, then the run goes.
    answers.Texts.clear();
    answers.By[Question] = QMessageBox::Yes;
    FMain->mnStart->trigger();
    QVERIFY(fm->Running);
    QTRY_VERIFY_WITH_TIMEOUT(!fm->Running, 60000);
    // Asked once; the zero proposal may follow the run.
    QCOMPARE(answers.Texts.value(0), Question);
    QCOMPARE(answers.Texts.count(Question), 1);
    QCOMPARE(fm->Data().PixelCount, 13);
    QVERIFY(Device->CarriageKnown);
    const int carriage = FLink->Instrument().CarriagePosition();
    QCOMPARE(Device->CarriagePosition, carriage);

    // A clean end stores where the carriage really stands, and the next start
    // trusts it.
    QVERIFY(FMain->close());
    QCOMPARE(StoredGeneral().filter("Carriage="),
             QStringList{"Carriage=" + QString::number(carriage)});
    QVERIFY(!QFile::exists(TPaths::CarriageMarkerFile(false)));
    answers.Texts.clear();
    StartMain();
    QCOMPARE(answers.Texts, QStringList{});
    QVERIFY(Device->CarriageKnown);
  }

  // A program that moved the carriage and then ended without closing (killed,
  // crashed, the power gone) leaves the stored position stale: the next start
  // takes it as unknown and asks, although a position is stored.
  void aStartAfterAnEndWithoutClosingAsks() {
    ForgetCarriageMoves();
    QVERIFY(WriteTextLines(TPaths::SettingsFile(), {"[General]", "Carriage=35000", Calibration}));
    TAnswers answers;
    TDialogRecorder dialogs;
    StartMain();
    QCOMPARE(answers.Texts, QStringList{});
    Device->ShiftMotor(TDevice::MotorCarriage, 500);
    QVERIFY(QFile::exists(TPaths::CarriageMarkerFile(false)));
    FMain.reset();  // nothing saved, as after a kill
    QCOMPARE(StoredGeneral().filter("Carriage="), QStringList{"Carriage=35000"});

    answers.By[Question] = QMessageBox::No;
    StartMain();
    QCOMPARE(answers.Texts, QStringList{Question});
    QVERIFY(FMain->close());
    QCOMPARE(StoredGeneral().filter("Carriage="), QStringList{"Carriage=-1"});
    QVERIFY(!QFile::exists(TPaths::CarriageMarkerFile(false)));
  }

  void startActionsRunOnce() {
    ForgetCarriageMoves();
    QFile::remove(TPaths::SettingsFile());
    TBoxRecorder boxes(QMessageBox::No);
    TDialogRecorder dialogs;
    TStartOptions options;
    options.CreateLink = [&](const QString &) {
      TSimulatorConfig config;
      config.Speed = 0;
      config.KeepState = false;
      auto link = std::make_unique<TWatchedLink>(config);
      FLink = link.get();
      return link;
    };
    FMain = std::make_unique<TfmMain>(options);
    FMain->show();
    QTRY_COMPARE(FMain->StatusText(0), QString("Device found"));
    QTest::qWait(200);
    QCOMPARE(FLink->AtOpen.size(), 1);
    QCOMPARE(boxes.Requests.size(), 1);
  }
};

VELTRAVOR_TEST_MAIN(StartActionsTest)
#include "StartActionsTest.moc"
