// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

#include <functional>
#include <memory>

#include "../app/ShellTestSupport.h"
#include "TestEnvironment.h"
#include "adjustment/Adjustment.h"
#include "adjustment/LinkLabel.h"
#include "adjustment/MoveFilter.h"
#include "adjustment/MoveSM.h"
#include "app/AppError.h"
#include "app/ErrorGuard.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/Paths.h"
#include "device/Device.h"
#include "measurement/Project.h"
#include "settings/FilterTableModel.h"
#include "settings/SettingsStorage.h"
#include "simulator/SimulatorLink.h"
#include "windowpanel/WindowPanel.h"

namespace {
// init writes this value as the stored Carriage and Start hands it to the simulator, so the device
// and the settings file agree on where the carriage stands when each test begins. 600 steps past
// the zero are shown as 10000 fsec.
constexpr int StartCarriage = 30600;  // 10000 fsec behind the stored zero 30000
// Every refused command must end with exactly this text as its last Critical box.
const QString Refusal = "Can not change any params during project execution.";
// Commands the instrument has seen once the device is open: the gains and the
// wheel's run back to its home (the first filter stands at 0).
constexpr int OpenCommands = 2;

// Answers every box through Answer (Yes when unset) and keeps what was shown,
// with whether the hourglass was up at that moment.
class TBoxes {
 public:
  // The previous hook is kept so the destructor can put it back. Each test therefore holds a
  // TBoxes on its stack for as long as it needs answers. Tests build it after Open, so boxes shown
  // while the window opens are not recorded.
  TBoxes() {
    FPrevious = SetMessageBoxHook([this](const TMessageBoxRequest &request) {
      Requests << request;
      // Hourglass gets one entry per request, so Hourglass[i] tells whether the wait cursor was
      // the override cursor when Requests[i] was shown.
      const QCursor *cursor = QApplication::overrideCursor();
      Hourglass << (cursor && cursor->shape() == Qt::WaitCursor);
      // Warnings and errors are always answered Ok, so Answer only decides questions; with Answer
      // unset every question gets Yes.
      if (request.Icon == QMessageBox::Critical || request.Icon == QMessageBox::Warning)
        return QMessageBox::Ok;
      return Answer ? Answer(request.Text) : QMessageBox::Yes;
    });
  }
  // Puts back whatever hook was in force before this object, including none.
  ~TBoxes() { SetMessageBoxHook(FPrevious); }
  std::function<QMessageBox::StandardButton(const QString &)> Answer;
  QList<TMessageBoxRequest> Requests;
  QList<bool> Hourglass;
  // All texts in the order the boxes were shown, questions and warnings included.
  QStringList Texts() const {
    QStringList texts;
    for (const TMessageBoxRequest &r : Requests) texts << r.Text;
    return texts;
  }
  // Only Critical boxes count here, so warnings such as a refused wheel step do not show up as
  // errors.
  QStringList Errors() const {
    QStringList texts;
    for (const TMessageBoxRequest &r : Requests)
      if (r.Icon == QMessageBox::Critical) texts << r.Text;
    return texts;
  }
  // Both lists are cleared together so that their indices stay aligned.
  void Clear() {
    Requests.clear();
    Hourglass.clear();
  }

 private:
  TMessageBoxHook FPrevious;
};

// Returns the text that TDevice::CheckStatus raises for this status, or an empty string when it
// accepts the status. Tests compare against the device's own message rather than a literal.
QString StatusMessage(uint32_t status) {
  try {
    TDevice::CheckStatus(status);
  } catch (const EAppError &e) {
    return e.Message();
  }
  return {};
}

// Lines of the settings file under [section], as "name=value".
QStringList Section(const QString &section) {
  // Reads the file on disk, not the in-memory settings, so only what was really written counts. An
  // absent section gives an empty list, and a section that appears twice contributes the lines of
  // both.
  QStringList result;
  bool inside = false;
  // Each header line switches `inside` on or off, so only lines between "[section]" and the next
  // header are kept; empty lines are skipped.
  for (const QString &line : FileLines(TPaths::SettingsFile())) {
    if (line.startsWith('[')) {
      inside = line == "[" + section + "]";
      continue;
    }
    if (inside && !line.isEmpty()) result << line;
  }
  return result;
}

// The '=' is part of the prefix, so asking for "Carriage" never matches a longer name that starts
// the same way. A missing name gives a null QString, for which isEmpty() is true.
QString GeneralValue(const QString &name) {
  for (const QString &line : Section("General"))
    if (line.startsWith(name + "=")) return line.mid(name.size() + 1);
  return QString();
}

// The bins drawn by Series1: the step that starts at v - 0.5 is bin v.
QList<int> DrawnBins(QCPGraph *series) {
  // Each data point's value is the count of one bin, in key order. Paired with the expected list
  // of 1025 counts, the series must hold 1026 points: the first starts at key -0.5, and the extra
  // last point only closes the final step.
  QList<int> bins;
  for (auto it = series->data()->constBegin(); it != series->data()->constEnd(); ++it)
    bins << int(it->value);
  if (!bins.isEmpty()) bins.removeLast();  // the last bin's closing point
  return bins;
}

// Finds a row by its wheel position instead of by index; -1 when no row has that shift.
int RowOfShift(const TFilterTableModel *model, int shift) {
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, TFilterTableModel::colShift).data().toInt() == shift) return row;
  return -1;
}

// Samples can be longer than the values measured so far. Only the first SampleCount entries are
// real readings; the rest are the zeros that the export must leave out.
QList<int> Measured(const TfmAdjustment *fm) {
  return fm->Series().Samples().mid(0, fm->SampleCount);
}
}  // namespace

// Each test starts a fresh main window on a simulated instrument, opens the Adjustment window
// through its menu command, and checks the device, the instrument, the settings file and the boxes
// shown.
class AdjustmentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;
  // Points into the link that CreateLink hands over to the main window. It is valid only while
  // FMain lives, which is why cleanup clears it after resetting FMain.
  TSimulatorLink *FLink = nullptr;
  // Owns the parent of the fake running project, so the project is destroyed with it.
  std::unique_ptr<QWidget> FProjectHolder;

  // speed: the simulated instrument's time scale, 0 = every answer at once.
  void Start(const TSimulatorFaults &faults = {}, double speed = 0) {
    TStartOptions options;
    // The lambda captures faults and speed by value because it runs later, when the device opens,
    // not during Start.
    options.CreateLink = [this, faults, speed](const QString &) {
      TSimulatorConfig config;
      config.Speed = speed;
      // KeepState false gives each test a fresh simulator. Carriage and Wheel match init's stored
      // Carriage and the first filter row's position 0.
      config.KeepState = false;
      config.Carriage = StartCarriage;
      config.Wheel = 0;
      config.Faults = faults;
      auto link = std::make_unique<TSimulatorLink>(config);
      FLink = link.get();
      return link;
    };
    FMain = std::make_unique<TfmMain>(options);
    // The start actions have tests of their own; the Adjustment command opens the device.
    FMain->tmStartActions->stop();
    FMain->resize(1100, 800);
    FMain->show();
    // The window must be exposed before tests take visualRect, send mouse events or grab pixels
    // from its views.
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
  }

  // Returns the first adjustment window in OpenWindows right after the command, or null when there
  // is no window list.
  TfmAdjustment *Open() {
    FMain->mnAdjustment->trigger();
    return OpenWindows ? OpenWindows->FindFirst<TfmAdjustment>() : nullptr;
  }

  // Tests take this count before an action and compare it after, to prove the action sent nothing
  // to the instrument.
  int Commands() { return FLink->Instrument().CommandCount(); }

  // A project window that runs a scan, as far as the adjustment window can tell.
  TfmProject *RunningProject() {
    // Replaces any earlier holder. Running is set directly, without a scan, because the adjustment
    // window only reads that flag.
    FProjectHolder = std::make_unique<QWidget>();
    auto *project = new TfmProject(FProjectHolder.get());
    OpenWindows->Add(project);
    project->Running = true;
    return project;
  }

  // Starts a series with the main window's Start and lets act look at every
  // pass of the event loop until the series has ended; returns the number of
  // values measured at each pass.
  QList<int> RunSeries(TfmAdjustment *fm, const std::function<void(int)> &act = {}) {
    // A zero-interval timer fires on every pass of the event loop. Passes outside the series are
    // skipped by the Measuring check.
    QList<int> seen;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, [&] {
      if (!fm->Measuring) return;
      seen << fm->SampleCount;
      if (act) act(fm->SampleCount);
    });
    watcher.start();
    FMain->mnStart->trigger();
    // QTRY_VERIFY returns from its function on failure, which does not compile in a function
    // returning a value; the void lambda gives the macro a function to return from. A series may
    // take up to 20 s.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!fm->Measuring, 20000); }();
    watcher.stop();
    // The final count is appended even when the last pass was not sampled, so seen.last() is
    // always the count at the end.
    seen << fm->SampleCount;  // where it ended
    return seen;
  }

 private slots:
  void initTestCase() { QApplication::setApplicationDisplayName("Veltravor"); }

  // Runs before every test. The settings file is rewritten with the stored carriage, zero 30000, a
  // three-row filter table and avgNum 1, so no test sees another's changes.
  void init() {
    ForgetCarriageMoves();
    QFile::remove(TPaths::EventLogFile());
    QVERIFY(WriteTextLines(TPaths::SettingsFile(),
                           {"[General]", "Carriage=" + QString::number(StartCarriage), "Zero=30000",
                            "filterTable=1;0;0.0923;400;0.00871;800;", "avgNum=1"}));
  }

  // Running is cleared on each fake project before its holder goes, then the main window is
  // destroyed, taking the link with it.
  void cleanup() {
    if (FProjectHolder) {
      for (TfmProject *project : FProjectHolder->findChildren<TfmProject *>())
        project->Running = false;
      FProjectHolder.reset();
    }
    FMain.reset();
    FLink = nullptr;
  }

  void theCommandOpensTheDeviceAndOneWindowShowingTheDeviceState() {
    Start();
    // Start stops the start actions, so the device is still closed until the Adjustment command
    // opens it.
    QVERIFY(!Device->Opened);
    TfmAdjustment *fm = Open();
    QVERIFY(fm);
    QVERIFY(Device->Opened);
    QCOMPARE(FMain->ActiveChild(), fm);
    QCOMPARE(fm->windowTitle(), QString("Adjustment"));
    QCOMPARE(FMain->WindowPanel->IndexOf(fm), 0);
    // A second Adjustment shows the same window.
    QCOMPARE(Open(), fm);
    QCOMPARE(OpenWindows->Count(), 1);

    QCOMPARE(fm->btDLPos->text(), QString("30600"));
    QCOMPARE(fm->lbDLPosFS->text(), QString("10000 fsec."));
    QCOMPARE(fm->btFilterPos->text(), QString("0"));
    QVERIFY(fm->rbAmpF16->isChecked());
    QVERIFY(fm->rbAmpI64->isChecked());
    // 1024 = 16 x 64, the product of the two checked gains rbAmpF16 and rbAmpI64.
    QCOMPARE(fm->lbTotalGain->text(), QString("Total gain: 1024"));
    QCOMPARE(fm->edQuantity->value(), 100);
    QCOMPARE(fm->edQuantity->minimum(), 1);
    QCOMPARE(fm->edQuantity->maximum(), 1000);
    QCOMPARE(qobject_cast<QCPTextElement *>(fm->Chart->plotLayout()->element(0, 0))->text(),
             QString("Signal distribution"));
    QCOMPARE(fm->Chart->xAxis->range(), QCPRange(-1, 1024));
    QVERIFY(!fm->Chart->legend->visible());
    QCOMPARE(fm->Series1->pen().color(), QColor(Qt::red));
    // The window's copy of the table, in percent, loaded without marking a change.
    QCOMPARE(fm->tbFilter->rowCount(), 3);
    // The stored fraction 0.0923 is shown in percent, as 9.23.
    QCOMPARE(fm->tbFilter->index(1, TFilterTableModel::colTransmission).data().toString(),
             QString("9.23"));
    QVERIFY(!fm->TableChanged);
    for (const char *name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4",
                             "SpeedButton5", "SpeedButton6", "SpeedButton8", "SpeedButton10",
                             "btInsert", "btDelete", "lbApplyFilter", "Label2", "grFilter",
                             "pnSignal", "lbCurrentSignal", "lbSignal", "lbMeasurement", "Chart"})
      QVERIFY2(fm->findChild<QWidget *>(name), name);
    QCOMPARE(fm->SpeedButton4->toolTip(), QString("Shift carriage to final limit"));

    // Coming back to the window shows the device anew.
    FMain->mnLog->trigger();
    QVERIFY(FMain->ActiveChild() != fm);
    // The device state is changed behind the window's back; only reactivating the window through
    // ShowForm may refresh the display.
    Device->CarriagePosition = 31200;
    TWindowPanel::ShowForm(fm);
    QCOMPARE(FMain->ActiveChild(), fm);
    QCOMPARE(fm->btDLPos->text(), QString("31200"));
  }

  void theDelayIsShownInWholeFemtosecondsFromTheZeroPosition_data() {
    QTest::addColumn<int>("carriage");
    QTest::addColumn<int>("zero");
    QTest::addColumn<QString>("shown");
    // 600 steps are 10000 fsec. One step is 10000/600 = 16.67 fsec, shown rounded as 17, and
    // carriage 0 is (0 - 30000) * 10000 / 600 = -500000.
    QTest::newRow("10000 fsec") << 30600 << 30000 << "10000 fsec.";
    QTest::newRow("one step back") << 29999 << 30000 << "-17 fsec.";
    QTest::newRow("one step on") << 30001 << 30000 << "17 fsec.";
    QTest::newRow("line start") << 0 << 30000 << "-500000 fsec.";
    QTest::newRow("zero moved") << 30600 << 30600 << "0 fsec.";
  }
  void theDelayIsShownInWholeFemtosecondsFromTheZeroPosition() {
    QFETCH(int, carriage);
    QFETCH(int, zero);
    QFETCH(QString, shown);
    Start();
    TfmAdjustment *fm = Open();
    Device->CarriagePosition = carriage;
    Device->ZeroPosition = zero;
    // RefreshDisplay reads Device's fields as they are; it sends no command.
    fm->RefreshDisplay();
    QCOMPARE(fm->btDLPos->text(), QString::number(carriage));
    QCOMPARE(fm->lbDLPosFS->text(), shown);
  }

  void gainButtonsAssignTheGainAndTheDisplayNeverSendsOne() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    // The click sends only the photo gain; AmpI keeps 64, so the total becomes 1 x 64 = 64.
    fm->rbAmpF1->click();
    QCOMPARE(int(Device->AmpF), 1);
    QCOMPARE(int(Device->AmpI), 64);
    QCOMPARE(FLink->Instrument().PhotoGain(), 1);
    QCOMPARE(fm->lbTotalGain->text(), QString("Total gain: 64"));
    fm->rbAmpI4->click();
    QCOMPARE(FLink->Instrument().InputGain(), 4);
    QCOMPARE(fm->lbTotalGain->text(), QString("Total gain: 4"));
    QVERIFY(fm->rbAmpF1->isChecked() && fm->rbAmpI4->isChecked());

    // Showing other gains checks other buttons but sends nothing.
    const int commands = Commands();
    // Device fields are set directly, so RefreshDisplay must check the matching buttons without
    // those checks sending a gain.
    Device->AmpF = 16;
    Device->AmpI = 32;
    fm->RefreshDisplay();
    QVERIFY(fm->rbAmpF16->isChecked() && fm->rbAmpI32->isChecked());
    QCOMPARE(Commands(), commands);
    QCOMPARE(FLink->Instrument().InputGain(), 4);
    // The instrument still holds 4 while Device keeps 32, so the refresh wrote no gain either way.
    QCOMPARE(int(Device->AmpI), 32);
    // Gains 0 (none assigned yet) have no button: the buttons stay as they are.
    Device->AmpF = 0;
    Device->AmpI = 0;
    fm->RefreshDisplay();
    QVERIFY(fm->rbAmpF16->isChecked() && fm->rbAmpI32->isChecked());
    QCOMPARE(fm->lbTotalGain->text(), QString("Total gain: 0"));
    QCOMPARE(Commands(), commands);
    QVERIFY(boxes.Requests.isEmpty());
  }

  void whileAProjectRunsEveryDeviceCommandIsRefusedAndTheDisplayStays() {
    Start();
    TfmAdjustment *fm = Open();
    fm->rbAmpF1->click();  // 1 x 64, so that 16 is a change
    TBoxes boxes;
    RunningProject();
    const int commands = Commands();
    // Snapshots of the table and of the settings file text, compared after every case to prove
    // nothing was stored.
    const TFilterRecords table = Device->FilterTable;
    const QString settings = FileLines(TPaths::SettingsFile()).join('\n');

    struct TCase {
      const char *name;
      std::function<void()> act;
    };
    // Any dialog that opened would be accepted and go on to move, so Names must stay empty for
    // every case.
    TDialogRecorder dialogs(QDialog::Accepted);
    // Every command of the window, plus the main window's Start, each of which must be refused
    // while the project runs.
    const TCase cases[] = {
        {"rbAmpF16", [&] { fm->rbAmpF16->click(); }},
        {"rbAmpI8", [&] { fm->rbAmpI8->click(); }},
        {"SpeedButton1", [&] { fm->SpeedButton1->click(); }},
        {"SpeedButton2", [&] { fm->SpeedButton2->click(); }},
        {"SpeedButton3", [&] { fm->SpeedButton3->click(); }},
        {"SpeedButton4", [&] { fm->SpeedButton4->click(); }},
        {"SpeedButton5", [&] { fm->SpeedButton5->click(); }},
        {"SpeedButton6", [&] { fm->SpeedButton6->click(); }},
        {"SpeedButton8", [&] { fm->SpeedButton8->click(); }},
        {"SpeedButton10", [&] { fm->SpeedButton10->click(); }},
        {"btDLPos", [&] { fm->btDLPos->click(); }},
        {"btFilterPos", [&] { fm->btFilterPos->click(); }},
        {"Label2", [&] { QTest::mouseClick(fm->Label2, Qt::LeftButton); }},
        {"lbApplyFilter", [&] { QTest::mouseClick(fm->lbApplyFilter, Qt::LeftButton); }},
        {"grFilter", [&] { fm->grFilterDblClick(fm->tbFilter->index(1, 2)); }},
        {"Start", [&] { FMain->mnStartClick(); }},
    };
    for (const TCase &c : cases) {
      // Clearing before each case makes last() refer to this case's box alone.
      boxes.Clear();
      // Each act runs through RunGuarded, and its last box must be the Critical refusal.
      RunGuarded(c.act);
      QVERIFY2(!boxes.Requests.isEmpty(), c.name);
      QCOMPARE(boxes.Requests.last().Text, Refusal);
      QCOMPARE(boxes.Requests.last().Icon, QMessageBox::Critical);
      QVERIFY2(dialogs.Names.isEmpty(), c.name);  // refused before any move dialog
    }
    QCOMPARE(Commands(), commands);
    QCOMPARE(int(Device->AmpF), 1);
    QCOMPARE(int(Device->AmpI), 64);
    QCOMPARE(Device->CarriagePosition, StartCarriage);
    QCOMPARE(Device->ZeroPosition, 30000);
    QCOMPARE(Device->FilterTable, table);
    QVERIFY(!fm->Measuring);
    QVERIFY(FMain->mnStart->isEnabled());
    QCOMPARE(FileLines(TPaths::SettingsFile()).join('\n'), settings);
    // A refused gain click leaves the buttons on the gains in force.
    QVERIFY(fm->rbAmpF1->isChecked());
    QVERIFY(fm->rbAmpI64->isChecked());

    // Nothing of the device is shown meanwhile, not even on activation.
    Device->CarriagePosition = 12345;
    fm->RefreshDisplay();
    QCOMPARE(fm->btDLPos->text(), QString::number(StartCarriage));
    // The settings dialog's route refreshes all adjustment windows: once the
    // run is over, the tracked state shows.
    FProjectHolder->findChild<TfmProject *>()->Running = false;
    TDialogRecorder settingsDialog;
    FMain->mnSettings->trigger();
    QCOMPARE(settingsDialog.Names, QStringList{"fmSettings"});
    QCOMPARE(fm->btDLPos->text(), QString("12345"));
  }

  void oneStepAndLimitButtonsMoveAndShowWhatWasMade() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    // One step on: 30601 is 601 steps past the zero, 601 * 10000 / 600 = 10016.67, shown as 10017
    // fsec.
    fm->SpeedButton3->click();
    QCOMPARE(Device->CarriagePosition, StartCarriage + 1);
    QCOMPARE(FLink->Instrument().CarriagePosition(), StartCarriage + 1);
    QCOMPARE(fm->btDLPos->text(), QString("30601"));
    QCOMPARE(fm->lbDLPosFS->text(), QString("10017 fsec."));
    fm->SpeedButton1->click();
    QCOMPARE(fm->btDLPos->text(), QString("30600"));
    // SpeedButton8 and SpeedButton6 step the wheel by one on and back.
    fm->SpeedButton8->click();
    QCOMPARE(fm->btFilterPos->text(), QString("1"));
    QCOMPARE(FLink->Instrument().WheelPosition(), 1);
    fm->SpeedButton6->click();
    QCOMPARE(fm->btFilterPos->text(), QString("0"));
    QVERIFY(boxes.Requests.isEmpty());

    // A step the wheel cannot make at its home: the warning, the position as made.
    fm->SpeedButton6->click();
    QCOMPARE(boxes.Texts(), QStringList{"Unable to shift filter wheel."});
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Warning);
    QCOMPARE(fm->btFilterPos->text(), QString("0"));

    // To the initial limit only after Yes, under the hourglass.
    boxes.Clear();
    // No leaves the carriage where it stood; only Yes moves it to 0.
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    fm->SpeedButton2->click();
    QCOMPARE(boxes.Texts(), QStringList{"Shift carriage to initial limit?"});
    QCOMPARE(Device->CarriagePosition, StartCarriage);
    boxes.Clear();
    boxes.Answer = {};
    fm->SpeedButton2->click();
    QCOMPARE(Device->CarriagePosition, 0);
    QCOMPARE(FLink->Instrument().CarriagePosition(), 0);
    QCOMPARE(fm->btDLPos->text(), QString("0"));
    // The hourglass shown for the long move must be gone once the move is done.
    QVERIFY(!QApplication::overrideCursor());
    boxes.Clear();
    // At position 0 a step back is impossible, so a warning is shown and the display stays at 0.
    fm->SpeedButton1->click();
    QCOMPARE(boxes.Texts(), QStringList{"Unable to shift carriage."});
    QCOMPARE(fm->btDLPos->text(), QString("0"));

    // The wheel to its final limit and back to its home.
    boxes.Clear();
    fm->SpeedButton10->click();
    QCOMPARE(boxes.Texts(), QStringList{"Shift filter wheel to final limit?"});
    // The simulated wheel's final limit is reported as 100000.
    QCOMPARE(fm->btFilterPos->text(), QString("100000"));
    fm->SpeedButton5->click();
    QCOMPARE(boxes.Texts().last(), QString("Shift filter wheel to initial limit?"));
    QCOMPARE(fm->btFilterPos->text(), QString("0"));
  }

  void theFinalLimitOffersItsPositionAsTheDelayLineLength() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    // DL_STEPS starts absent, so the length question is asked the first time.
    QVERIFY(GeneralValue("DL_STEPS").isEmpty());
    fm->SpeedButton4->click();
    QCOMPARE(boxes.Texts(), (QStringList{"Shift carriage to final limit?",
                                         "Set delay line length equals to 70000?"}));
    QCOMPARE(fm->btDLPos->text(), QString("70000"));
    QCOMPARE(GeneralValue("DL_STEPS"), QString("70000"));
    // Both the new length and the carriage position are written to the settings file.
    QCOMPARE(GeneralValue("Carriage"), QString("70000"));

    // The stored length matches: nothing more is asked.
    boxes.Clear();
    fm->SpeedButton4->click();
    QCOMPARE(boxes.Texts(), QStringList{"Shift carriage to final limit?"});

    // Declined: nothing stored.
    AppSettings->AddParam({"General"}, "DL_STEPS", 65000);
    boxes.Clear();
    // Only the length question is declined; the move itself is still confirmed.
    boxes.Answer = [](const QString &text) {
      return text.startsWith("Set delay") ? QMessageBox::No : QMessageBox::Yes;
    };
    fm->SpeedButton4->click();
    QCOMPARE(boxes.Texts().last(), QString("Set delay line length equals to 70000?"));
    QCOMPARE(AppSettings->ReadInt({"General"}, "DL_STEPS", -1), 65000);
  }

  void theShownPositionBecomesTheZeroPositionAfterYes() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    // Label2 offers the shown carriage position as the new zero.
    QTest::mouseClick(fm->Label2, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList{"Set zero carriage position equals to 30600?"});
    QCOMPARE(Device->ZeroPosition, 30000);
    boxes.Answer = {};
    QTest::mouseClick(fm->Label2, Qt::LeftButton);
    QCOMPARE(Device->ZeroPosition, StartCarriage);
    // The new zero is written to the settings file, and the delay then reads 0 fsec.
    QCOMPARE(GeneralValue("Zero"), QString("30600"));
    fm->RefreshDisplay();
    QCOMPARE(fm->lbDLPosFS->text(), QString("0 fsec."));
  }

  void theMoveDialogsStartAtThePositionAndMoveByTheDifference() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    TDialogRecorder dialogs;
    int shownPosition = -1, shownFs = 0;
    // Records what the move dialog shows on opening, then enters a delay. Any dialog other than
    // the carriage move is rejected.
    dialogs.Act = [&](QDialog &dialog) {
      auto *move = qobject_cast<TfmMoveSM *>(&dialog);
      if (!move) return int(QDialog::Rejected);
      shownPosition = move->edPosition->value();
      shownFs = move->edFS->value();
      // -500000 fsec is 30000 steps before the zero 30000, that is position 0.
      move->edFS->setValue(-500000);  // the position follows: 0
      return int(QDialog::Accepted);
    };
    fm->btDLPos->click();
    QCOMPARE(dialogs.Names, QStringList{"fmMoveSM"});
    QCOMPARE(shownPosition, StartCarriage);
    QCOMPARE(shownFs, 10000);
    QCOMPARE(Device->CarriagePosition, 0);
    QCOMPARE(fm->btDLPos->text(), QString("0"));

    // Cancel moves nothing.
    dialogs.Act = [](QDialog &dialog) {
      qobject_cast<TMoveDialog *>(&dialog)->edPosition->setValue(500);
      return int(QDialog::Rejected);
    };
    fm->btDLPos->click();
    fm->btFilterPos->click();
    QCOMPARE(Device->CarriagePosition, 0);
    QCOMPARE(Device->WheelPosition, 0);

    dialogs.Act = [&](QDialog &dialog) {
      auto *move = qobject_cast<TfmMoveFilter *>(&dialog);
      // Records the wheel dialog's starting position and enters 400. Other dialogs are accepted
      // untouched.
      shownPosition = move ? move->edPosition->value() : -1;
      if (move) move->edPosition->setValue(400);
      return int(QDialog::Accepted);
    };
    fm->btFilterPos->click();
    QCOMPARE(dialogs.Names.last(), QString("fmMoveFilter"));
    QCOMPARE(shownPosition, 0);
    QCOMPARE(Device->WheelPosition, 400);
    QCOMPARE(FLink->Instrument().WheelPosition(), 400);
    QCOMPARE(fm->btFilterPos->text(), QString("400"));
    QVERIFY(boxes.Requests.isEmpty());
  }

  // tracked is the carriage position the window must show after the move. A failed move keeps
  // StartCarriage.
  void deviceFaultsDuringAMoveAreShownWithTheTrackedPosition_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tracked");
    QTest::newRow("refused acknowledgement") << "BadAcknowledgement"
                                             << "Incorrect device answer." << StartCarriage;
    QTest::newRow("the wheel's code") << "WrongMotorCode"
                                      << "Incorrect device answer." << StartCarriage;
    QTest::newRow("link gone") << "DropLink" << StatusMessage(4) << StartCarriage;
    // Stopped half way: no error, and the position made is shown.
    QTest::newRow("carriage stalls") << "StallCarriage"
                                     << "" << StartCarriage - 300;
  }
  void deviceFaultsDuringAMoveAreShownWithTheTrackedPosition() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, tracked);
    TSimulatorFaults faults;
    // Faults are keyed by command number. Opening sends OpenCommands, so command 3 is the move.
    const int first = OpenCommands + 1;  // the move
    if (fault == "BadAcknowledgement") faults.BadAcknowledgement = first;
    if (fault == "WrongMotorCode") faults.WrongMotorCode = first;
    if (fault == "DropLink") faults.DropLink = first;
    if (fault == "StallCarriage") faults.StallCarriage = first;
    Start(faults);
    TfmAdjustment *fm = Open();
    // Proves the fault's command number lines up with the move.
    QCOMPARE(Commands(), OpenCommands);
    TBoxes boxes;
    TDialogRecorder dialogs;
    dialogs.Act = [](QDialog &dialog) {
      // 600 steps back, to the stored zero 30000.
      qobject_cast<TMoveDialog *>(&dialog)->edPosition->setValue(StartCarriage - 600);
      return int(QDialog::Accepted);
    };
    fm->btDLPos->click();
    // Errors() lists only Critical boxes, so the stall, which shows none, compares equal to an
    // empty list.
    QCOMPARE(boxes.Errors(), message.isEmpty() ? QStringList{} : QStringList{message});
    // No box, whether error or not, may be shown under the hourglass.
    for (bool hourglass : boxes.Hourglass) QVERIFY(!hourglass);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(Device->CarriagePosition, tracked);
    QCOMPARE(fm->btDLPos->text(), QString::number(tracked));
  }

  void theGridPostsEditsByTheRecordRulesAndAppliesOnlyAWholeValidTable() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    const TFilterRecords table = Device->FilterTable;
    const QString stored = GeneralValue("filterTable");
    TFilterTableModel *model = fm->tbFilter;

    // An edit typed into a cell and left open: Apply posts it first, and the
    // record rule refuses it; the row stays in editing, nothing is stored.
    const QModelIndex cell = model->index(2, TFilterTableModel::colTransmission);
    fm->grFilter->setCurrentIndex(cell);
    fm->grFilter->edit(cell);
    auto *editor = fm->grFilter->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("150");
    QTest::mouseClick(fm->lbApplyFilter, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList{"Transmission can not exceed 100%."});
    QVERIFY(model->IsEditing());
    QCOMPARE(model->EditingRow(), 2);
    QCOMPARE(Device->FilterTable, table);

    // A row equal to another passes the record rules but not the table's.
    boxes.Clear();
    // "100" equals row 0's 100%, so each row passes its own rule but the sequence is no longer
    // decreasing.
    QVERIFY(model->setData(cell, "100"));
    QTest::mouseClick(fm->lbApplyFilter, Qt::LeftButton);
    QCOMPARE(boxes.Texts(), QStringList{"Transmission sequence must be monotone decreasing."});
    QVERIFY(!model->IsEditing());
    QVERIFY(fm->TableChanged);
    QCOMPARE(Device->FilterTable, table);
    QCOMPARE(GeneralValue("filterTable"), stored);

    // A valid table reaches the device and the settings file only after Yes.
    QVERIFY(model->setData(model->index(RowOfShift(model, 800), 1), "0.871"));
    model->Post();
    QVERIFY(model->setData(model->index(RowOfShift(model, 400), 1), "10"));
    model->Post();
    // The new row becomes the editing row 3; 0.5% at position 1000 is stored as 0.005;1000.
    fm->btInsert->click();
    const int added = model->EditingRow();
    QCOMPARE(added, 3);
    QVERIFY(model->setData(model->index(added, 1), "0.5"));
    QVERIFY(model->setData(model->index(added, 2), "1000"));
    boxes.Clear();
    // Declining the save question must leave the device table as it was.
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    QTest::mouseClick(fm->lbApplyFilter, Qt::LeftButton);
    QCOMPARE(boxes.Texts(),
             QStringList{"Save filter calibration table (current settings will be rewrited)?"});
    QCOMPARE(Device->FilterTable, table);
    boxes.Answer = {};
    QTest::mouseClick(fm->lbApplyFilter, Qt::LeftButton);
    QCOMPARE(FilterTableToText(Device->FilterTable),
             QString("1;0;0.1;400;0.00871;800;0.005;1000;"));
    QCOMPARE(GeneralValue("filterTable"), QString("1;0;0.1;400;0.00871;800;0.005;1000;"));
    // A stored table clears the changed mark.
    QVERIFY(!fm->TableChanged);

    // Delete takes the current row.
    fm->grFilter->setCurrentIndex(model->index(3, 1));
    fm->btDelete->click();
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(fm->TableChanged);

    // The grid's own keys: Escape drops the edits of a row, Ctrl+Delete asks first.
    QVERIFY(model->setData(model->index(2, 2), "900"));
    QTest::keyClick(fm->grFilter, Qt::Key_Escape);
    QVERIFY(!model->IsEditing());
    QCOMPARE(model->index(2, 2).data().toString(), QString("800"));
    boxes.Clear();
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    fm->grFilter->setCurrentIndex(model->index(2, 1));
    // Ctrl+Delete removes the current row only after the Delete record question is answered Yes.
    QTest::keyClick(fm->grFilter, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.Texts(), QStringList{"Delete record?"});
    QCOMPARE(model->rowCount(), 3);
    boxes.Answer = {};
    QTest::keyClick(fm->grFilter, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(model->rowCount(), 2);
    // With the 800 row gone, the 400 row remains at index 1.
    QCOMPARE(model->index(1, 2).data().toString(), QString("400"));
  }

  void aDoubleClickMovesTheWheelToTheRowAndTheRowInPlaceIsMarked() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    const QModelIndex second = fm->tbFilter->index(1, TFilterTableModel::colShift);
    // As the operator's mouse does it: press, release, double click, release.
    const QPoint at = fm->grFilter->visualRect(second).center();
    // A click first, then the double click and its release, as a real mouse sends them.
    QTest::mouseClick(fm->grFilter->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(fm->grFilter->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(fm->grFilter->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(boxes.Texts(), QStringList{"Shift filter wheel to position 400?"});
    QCOMPARE(Device->WheelPosition, 400);
    QCOMPARE(FLink->Instrument().WheelPosition(), 400);
    QCOMPARE(fm->btFilterPos->text(), QString("400"));

    // The row of the wheel's position is sky blue, the others are not.
    fm->grFilter->setCurrentIndex(fm->tbFilter->index(0, 0));
    fm->grFilter->clearSelection();
    const QImage grid = fm->grFilter->viewport()->grab().toImage();
    auto colourOf = [&](int row) {
      const QRect cell = fm->grFilter->visualRect(fm->tbFilter->index(row, 1));
      // The pixel is read 3 px inside the cell's left edge, clear of the grid line and the text.
      return grid.pixelColor(cell.left() + 3, cell.center().y());
    };
    const QColor sky(166, 202, 240);
    QCOMPARE(colourOf(1), sky);
    QVERIFY(colourOf(2) != sky);

    // Declined: the wheel stays.
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    // Calls the slot directly; declined, the wheel keeps 400.
    fm->grFilterDblClick(fm->tbFilter->index(2, 1));
    QCOMPARE(boxes.Texts().last(), QString("Shift filter wheel to position 800?"));
    QCOMPARE(Device->WheelPosition, 400);
  }

  // answer is the button given to the save question on closing.
  void closingAskAboutAnEditedTable_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Cancel keeps the window and the edits")
        << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("No closes without storing") << int(QMessageBox::No) << true << false;
    QTest::newRow("Yes stores and closes") << int(QMessageBox::Yes) << true << true;
  }
  void closingAskAboutAnEditedTable() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, stored);
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    boxes.Answer = [answer](const QString &) { return QMessageBox::StandardButton(answer); };
    const TFilterRecords table = Device->FilterTable;
    // Deleting the 800 row leaves 1;0;0.0923;400; and marks the table as changed.
    fm->grFilter->setCurrentIndex(fm->tbFilter->index(2, 2));
    fm->btDelete->click();
    QVERIFY(fm->TableChanged);

    // CloseChildWindow reports whether the window really closed.
    QCOMPARE(CloseChildWindow(fm), closed);
    QCOMPARE(boxes.Texts(), QStringList{"Filter calibration table was changed. Save changes "
                                        "(current settings will be rewrited)?"});
    // The save question on closing also offers Cancel, so a close can be abandoned.
    QCOMPARE(boxes.Requests[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(OpenWindows->Count(), closed ? 0 : 1);
    if (!closed) {
      QCOMPARE(fm->tbFilter->rowCount(), 2);
      QVERIFY(fm->TableChanged);
    }
    // Only Yes writes the shortened table to the device and the settings file.
    if (stored)
      QCOMPARE(FilterTableToText(Device->FilterTable), QString("1;0;0.0923;400;"));
    else
      QCOMPARE(Device->FilterTable, table);
    QCOMPARE(GeneralValue("filterTable"),
             stored ? QString("1;0;0.0923;400;") : QString("1;0;0.0923;400;0.00871;800;"));
  }

  void aRowThatBreaksARuleKeepsTheWindowOpen() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    fm->btInsert->click();
    // Transmission 5% with no wheel position breaks a record rule.
    QVERIFY(fm->tbFilter->setData(fm->tbFilter->index(3, 1), "5"));  // no position
    // The rule's message is the only box; closing stops there and does not ask about saving.
    QVERIFY(!CloseChildWindow(fm));
    QCOMPARE(boxes.Texts(), QStringList{"Filter wheel position is not specified."});
    QCOMPARE(OpenWindows->Count(), 1);
    // Drops the bad row's edits. No then answers whatever question closing still asks, so nothing
    // is stored.
    fm->tbFilter->Cancel();
    boxes.Answer = [](const QString &) { return QMessageBox::No; };
    QVERIFY(CloseChildWindow(fm));
  }

  void aSeriesDrawsItsHistogramAndStatistics() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    fm->edQuantity->setValue(50);
    const QList<int> seen = RunSeries(fm);
    QVERIFY(boxes.Requests.isEmpty());
    QCOMPARE(fm->SampleCount, 50);
    QCOMPARE(fm->lbMeasurement->text(), QString("50"));
    const QList<int> values = Measured(fm);
    QCOMPARE(fm->lbCurrentSignal->text(), QString::number(values.last()));

    // The expected statistics are recomputed from the same 50 values, so the labels must match
    // AveragedText exactly.
    TSampleSeries expected;
    expected.Reset(50);
    for (int v : values) expected.Add(v);
    QCOMPARE(fm->lbSignal->text(), expected.AveragedText());
    QVERIFY(fm->lbSignal->text().contains(QString::fromUtf8(" \u00B1 ")));
    // Indexing by value needs every reading within 0..1024. The list's length matches the drawn
    // points minus the closing one.
    QList<int> bins(1025, 0);
    for (int v : values) ++bins[v];
    QCOMPARE(DrawnBins(fm->Series1), bins);
    // Bin 0's step starts at -0.5, so each bin v is centred on its value.
    QCOMPARE(fm->Series1->data()->constBegin()->key, -0.5);
    // The x range spans the readings with 5 to spare on each side; readings from 500 to 520 give
    // 495..525.
    QCOMPARE(fm->Chart->xAxis->range(), QCPRange(expected.Minimum() - 5, expected.Maximum() + 5));
    QVERIFY(fm->Chart->yAxis->range().upper >= expected.MaxBin());

    // The values come one per pass of the event loop.
    QCOMPARE(seen.last(), 50);
    // No pass may see the count rise by more than one.
    for (int i = 1; i < seen.size(); ++i) QVERIFY(seen[i] - seen[i - 1] <= 1);
    QVERIFY(FMain->mnStart->isEnabled());
    QVERIFY(!FMain->mnStop->isEnabled());

    // A new series starts afresh; one value has no spread.
    fm->edQuantity->setValue(1);
    RunSeries(fm);
    QCOMPARE(fm->SampleCount, 1);
    // A single value has spread 0, so the averaged text is the value followed by " ± 0".
    QCOMPARE(fm->lbSignal->text(), fm->lbCurrentSignal->text() + QString::fromUtf8(" \u00B1 0"));
    int drawn = 0;
    for (int n : DrawnBins(fm->Series1)) drawn += n;
    QCOMPARE(drawn, 1);
  }

  void stopExportCopyAndClosingAreHandledDuringASeries() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    const QString exported = TestRoot() + "/during.dat";
    QFile::remove(exported);
    // Every file dialog returns the export path until the previous hook is restored below.
    const auto fileHook =
        SetFileDialogHook([&](TFileDialogKind, const QString &) { return exported; });
    QApplication::clipboard()->clear();
    fm->edQuantity->setValue(1000);
    bool copied = false;
    // These start true and are ANDed on every pass, so a single pass with Start enabled or Stop
    // disabled makes the check fail.
    bool startDisabled = true, stopEnabled = true;
    bool closedDuring = true;
    int exportedAt = -1;
    const QList<int> seen = RunSeries(fm, [&](int count) {
      startDisabled = startDisabled && !FMain->mnStart->isEnabled();
      stopEnabled = stopEnabled && FMain->mnStop->isEnabled();
      // Copy runs once at two values, export once at four, and Stop at six.
      if (count == 2 && !copied) {
        FMain->mnCopy->trigger();
        copied = true;
      }
      if (count == 4 && exportedAt < 0) {
        FMain->mnExport->trigger();
        exportedAt = count;
      }
      if (count == 6) FMain->mnStop->trigger();
    });
    QVERIFY(boxes.Requests.isEmpty());
    QVERIFY(startDisabled && stopEnabled);
    QVERIFY(FMain->mnStart->isEnabled() && !FMain->mnStop->isEnabled());
    // Stop ends the series after the value under way: six values are valid.
    QCOMPARE(fm->SampleCount, 6);
    QCOMPARE(seen.last(), 6);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    QVERIFY(clip->hasFormat("image/svg+xml"));
    QVERIFY(clip->hasImage());

    // The export made during the series holds the four values measured then.
    int quantity = 0;
    const QStringList lines = FileLines(exported);
    QCOMPARE(lines.first(), QString("signal\tquantity"));
    // Sums the quantity column; the header line is skipped.
    for (const QString &line : lines.mid(1)) quantity += line.section('\t', 1).toInt();
    QCOMPARE(quantity, 4);
    // An export now writes the six valid values, not the zeros after them.
    FMain->mnExport->trigger();
    // FileLines drops line endings, so the lines are joined back with CRLF and compared with
    // HistogramText for the six values.
    QCOMPARE(FileLines(exported).join("\r\n") + "\r\n",
             QString::fromLatin1(HistogramText(Measured(fm), 6)));
    SetFileDialogHook(fileHook);

    // Closing during a series ends it and keeps the window; closing again closes.
    fm->edQuantity->setValue(1000);
    RunSeries(fm, [&](int count) {
      if (count == 3) closedDuring = CloseChildWindow(fm);
    });
    // The first close only ends the series, so its result is false and the window stays in
    // OpenWindows.
    QVERIFY(!closedDuring);
    QCOMPARE(fm->SampleCount, 3);
    QCOMPARE(OpenWindows->Count(), 1);
    QVERIFY(CloseChildWindow(fm));
    QCOMPARE(OpenWindows->Count(), 0);
    // The main window closes too: nothing of the series holds it.
    QVERIFY(FMain->close());
  }

  void aSlowSeriesTakesStopBetweenTwoValues() {
    // Real time, 32 pulses a value: each value takes the instrument 32 ms.
    Start({}, 1.0);
    // avgNum is raised after Start and before the window opens, so the series uses 32.
    AppSettings->AddParam({"General"}, "avgNum", 32);
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    fm->edQuantity->setValue(1000);
    const QList<int> seen = RunSeries(fm, [&](int count) {
      if (count == 2) FMain->mnStop->trigger();
    });
    QVERIFY(boxes.Requests.isEmpty());
    QCOMPARE(fm->SampleCount, 2);
    // Even in real time, each pass may see at most one new value.
    for (int i = 1; i < seen.size(); ++i) QVERIFY(seen[i] - seen[i - 1] <= 1);
  }

  void theMainWindowStaysWhileASeriesRuns() {
    Start();
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    fm->edQuantity->setValue(1000);
    bool mainClosed = true;
    RunSeries(fm, [&](int count) {
      // Closing the main window during a series is refused and the series ends at two values.
      if (count == 2) mainClosed = FMain->close();
    });
    QVERIFY(!mainClosed);
    QCOMPARE(fm->SampleCount, 2);
    // The device object must still exist after the refused close.
    QVERIFY(Device);
  }

  void aDeviceErrorEndsTheSeriesAndKeepsTheValues() {
    TSimulatorFaults faults;
    // Commands 3 to 5 are the first three measurements, so the link drops on the fourth.
    faults.DropLink = OpenCommands + 4;  // the fourth measurement
    Start(faults);
    TfmAdjustment *fm = Open();
    QCOMPARE(Commands(), OpenCommands);
    TBoxes boxes;
    fm->edQuantity->setValue(10);
    RunSeries(fm);
    QCOMPARE(boxes.Errors(), QStringList{StatusMessage(4)});
    // The three values measured before the drop stay, and the window keeps showing them.
    QCOMPARE(fm->SampleCount, 3);
    QVERIFY(!fm->Measuring);
    QVERIFY(FMain->mnStart->isEnabled());
    QVERIFY(!FMain->mnStop->isEnabled());
    QCOMPARE(fm->lbMeasurement->text(), QString("3"));
    // After the error the carriage display still matches the tracked position.
    QCOMPARE(fm->btDLPos->text(), QString::number(Device->CarriagePosition));
  }

  // A reading beyond the 10-bit converter (a garbled line) ends the series
  // like any device error; it is neither kept nor shown nor counted.
  void anImpossibleReadingEndsTheSeriesAndIsNeitherKeptNorShown() {
    TSimulatorFaults faults;
    faults.ImpossibleReading = OpenCommands + 4;  // the fourth measurement
    Start(faults);
    TfmAdjustment *fm = Open();
    TBoxes boxes;
    fm->edQuantity->setValue(10);
    RunSeries(fm);
    QCOMPARE(boxes.Errors(), QStringList{"Incorrect device answer."});
    QCOMPARE(fm->SampleCount, 3);
    QVERIFY(!fm->Measuring);
    QVERIFY(FMain->mnStart->isEnabled());
    QCOMPARE(fm->lbMeasurement->text(), QString("3"));
    const QList<int> values = Measured(fm);
    // Every kept value fits the 10-bit range 0..1023; the bad reading is not among them.
    for (int v : values) QVERIFY(v >= 0 && v <= 1023);
    QCOMPARE(fm->lbCurrentSignal->text(), QString::number(values.last()));
    int drawn = 0;
    for (int n : DrawnBins(fm->Series1)) drawn += n;
    // Only the three good readings are drawn in the histogram.
    QCOMPARE(drawn, 3);

    // The link is sound again: the next series runs to its end.
    boxes.Clear();
    // The fault fires once, so a second series of ten values ends without an error.
    RunSeries(fm);
    QCOMPARE(boxes.Errors(), QStringList{});
    QCOMPARE(fm->SampleCount, 10);
  }

  void theSignalRowsAreCentredOnThePanel() {
    Start();
    TfmAdjustment *fm = Open();
    const QPair<QLabel *, QLabel *> rows[] = {{fm->lbCurrentSignalCpt, fm->lbCurrentSignal},
                                              {fm->lbAvgSignalCpt, fm->lbSignal}};
    // At 600 px each caption ends at the panel's middle. At 100 px half - width falls below 16, so
    // the caption is clamped to x = 16. The value always sits 40 px after its caption.
    for (int width : {600, 100}) {
      fm->pnSignal->resize(width, fm->pnSignal->height());
      const int half = fm->pnSignal->contentsRect().width() / 2;
      for (const auto &[caption, value] : rows) {
        QCOMPARE(caption->x(), std::max(16, half - caption->width()));
        QCOMPARE(value->x(), caption->x() + caption->width() + 40);
      }
    }
  }

  void theQuantityAndPlacementAreKeptUnderTheirKeys() {
    Start();
    TfmAdjustment *fm = Open();
    fm->edQuantity->setValue(250);
    QVERIFY(CloseChildWindow(fm));
    QVERIFY(FMain->close());
    // The quantity is stored under "Fomrs  TfmAdjustment" and the placement under "Forms
    // TfmAdjustmentTfmAdjustment", both written out once the main window closes.
    QCOMPARE(Section("Fomrs  TfmAdjustment"), QStringList{"edQuantity=250"});
    QVERIFY(!Section("Forms  TfmAdjustmentTfmAdjustment").isEmpty());
    // Start's make_unique builds the new main window before the old one is destroyed; resetting
    // first lets the new window read what the old one stored.
    FMain.reset();

    Start();
    fm = Open();
    QCOMPARE(fm->edQuantity->value(), 250);
  }
};

VELTRAVOR_TEST_MAIN(AdjustmentTest)
#include "AdjustmentTest.moc"
