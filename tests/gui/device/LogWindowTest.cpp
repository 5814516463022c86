// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "ScriptedLink.h"
#include "TestEnvironment.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/Device.h"
#include "device/LineStore.h"
#include "device/LineView.h"
#include "device/Log.h"
#include "settings/SettingsStorage.h"
#include "windowpanel/WindowPanel.h"

namespace {
// The memo's lines; an empty memo has none.
QStringList MemoLines(const TfmLog *fm) {
  QStringList lines;
  for (qint64 i = 0; i < fm->Memo->LineCount(); ++i) lines << fm->Memo->Line(i);
  return lines;
}

// Appends "line first" .. "line last-1" to the device's log, as commands do.
QStringList AddLines(int first, int last) {
  QStringList added;
  for (int i = first; i < last; ++i) {
    Device->LogEvent("EVENT", QString::number(i));
    added << Device->EventLog.last();
  }
  return added;
}
}  // namespace

class LogWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;

  void Start(const QStringList &logFile = {}) {
    QFile::remove(TPaths::EventLogFile());
    if (!logFile.isEmpty()) QVERIFY(WriteTextLines(TPaths::EventLogFile(), logFile));
    TStartOptions options;
    options.CreateLink = [](const QString &) { return std::make_unique<TScriptedLink>(); };
    FMain = std::make_unique<TfmMain>(options);
    // No device work here: the log window needs none.
    FMain->tmStartActions->stop();
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    Device->WriteLog = true;
  }
  TfmLog *OpenLog() {
    FMain->mnLog->trigger();
    return OpenWindows->FindFirst<TfmLog>();
  }

 private slots:
  void init() { QFile::remove(TPaths::SettingsFile()); }
  void cleanup() { FMain.reset(); }

  void opensOnceWithTheWholeLogThenAddsNewLinesEveryHalfSecond() {
    Start({"old 1", "old 2"});
    TfmLog *fm = OpenLog();
    QVERIFY(fm);
    QCOMPARE(fm->windowTitle(), QString("Event log"));
    QCOMPARE(MemoLines(fm), (QStringList{"old 1", "old 2"}));
    QVERIFY(fm->lbInMemory->isHidden());
    // Read-only: typing and pasting change nothing.
    fm->Memo->setFocus();
    QTest::keyClicks(fm->Memo, "typed");
    QTest::keyClick(fm->Memo, Qt::Key_Return);
    QTest::keyClick(fm->Memo, Qt::Key_Delete);
    QTest::keyClick(fm->Memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(MemoLines(fm), (QStringList{"old 1", "old 2"}));
    QCOMPARE(fm->Timer->interval(), 500);
    QVERIFY(fm->Timer->isActive());
    // The protocol: listed, on the panel, inside the MDI area.
    QCOMPARE(OpenWindows->Items(), (QList<QWidget *>{fm}));
    QCOMPARE(FMain->WindowPanel->IndexOf(fm), 0);
    auto *sub = qobject_cast<QMdiSubWindow *>(fm->parentWidget());
    QVERIFY(sub && FMain->MdiArea->subWindowList().contains(sub));
    QVERIFY(sub->isVisible());

    // New lines come through the timer only: with it stopped nothing shows,
    // however long the wait (timing-proof on a loaded machine); started, they
    // show within a few of its periods.
    fm->Timer->stop();
    const QStringList added = AddLines(0, 3);
    QTest::qWait(600);
    QCOMPARE(MemoLines(fm).size(), 2);
    fm->Timer->start();
    QTRY_COMPARE_WITH_TIMEOUT(MemoLines(fm), QStringList({"old 1", "old 2"}) + added, 10000);
    fm->TimerTimer();  // nothing new: nothing repeated
    QCOMPARE(MemoLines(fm), QStringList({"old 1", "old 2"}) + added);

    // A second Event log shows the same window, also from minimized.
    sub->showMinimized();
    QCOMPARE(OpenLog(), fm);
    QCOMPARE(OpenWindows->Count(), 1);
    QCOMPARE(FMain->MdiArea->subWindowList().size(), 1);
    QVERIFY(!sub->isMinimized());
    QCOMPARE(FMain->MdiArea->activeSubWindow(), sub);
  }

  void showsEveryLineOnceAcrossDroppedLines() {
    // A full log, so that every line added drops one from its head.
    QStringList file;
    for (int i = 0; i < TDevice::MaxLogLines; ++i) file << QString("file %1").arg(i);
    Start(file);
    TfmLog *fm = OpenLog();
    QCOMPARE(MemoLines(fm), file);
    QStringList expected = file;

    // A few lines: each drops one; the update still finds exactly the new ones.
    expected += AddLines(0, 5);
    QCOMPARE(Device->DroppedLines, 5);
    fm->TimerTimer();
    QCOMPARE(MemoLines(fm), expected);

    // More than the log holds between two updates: the lines it dropped
    // before they could be shown are lost to the view, the rest is shown once
    // and later updates go on without gap or repetition.
    const QStringList flood = AddLines(5, 5 + TDevice::MaxLogLines + 7);
    fm->TimerTimer();
    expected += flood.mid(7);
    QCOMPARE(MemoLines(fm), expected);
    expected += AddLines(20000, 20003);
    fm->TimerTimer();
    QCOMPARE(MemoLines(fm), expected);
    QCOMPARE(Device->EventLog.size(), TDevice::MaxLogLines);
  }

  void clearEmptiesTheLogAndTheViewThenShowsOnlyNewLines() {
    QStringList file;
    for (int i = 0; i < TDevice::MaxLogLines; ++i) file << QString("file %1").arg(i);
    Start(file);
    TfmLog *fm = OpenLog();
    AddLines(0, 4);  // drops 4, so Clear must reset the count too
    QTest::mouseClick(fm->btClear, Qt::LeftButton);
    QVERIFY(Device->EventLog.isEmpty());
    QCOMPARE(Device->DroppedLines, 0);
    QVERIFY(MemoLines(fm).isEmpty());
    fm->TimerTimer();
    QVERIFY(MemoLines(fm).isEmpty());

    const QStringList added = AddLines(0, 2);
    fm->TimerTimer();
    QCOMPARE(MemoLines(fm), added);

    // The log file written at shutdown holds only the new lines.
    QVERIFY(FMain->close());
    QStringList saved;
    QVERIFY(ReadTextLines(TPaths::EventLogFile(), saved));
    QCOMPARE(saved, added);
  }

  void linesWithLineBreaksDoNotShiftLaterUpdates() {
    Start();
    TfmLog *fm = OpenLog();
    Device->LogError(QString("first part\nsecond part"));
    fm->TimerTimer();
    const QStringList added = AddLines(0, 2);
    fm->TimerTimer();
    // Shown as two lines, like a text box would.
    const QStringList lines = MemoLines(fm);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith("\tERROR\tfirst part"));
    QCOMPARE(lines[1], QString("second part"));
    QCOMPARE(lines.mid(2), added);
  }

  void withLoggingOffShowsTheLoadedLinesAndNothingNew() {
    Start({"from file"});
    Device->WriteLog = false;
    TfmLog *fm = OpenLog();
    AddLines(0, 3);
    fm->TimerTimer();
    QCOMPARE(MemoLines(fm), QStringList{"from file"});
  }

  // A long session: the lines go to the store's file, the view follows the
  // end until the operator scrolls back, then stays there.
  void keepsALongSessionOnDiskAndFollowsTheEndUntilScrolledBack() {
    Start();
    TfmLog *fm = OpenLog();
    QStringList expected;
    for (int tick = 0; tick < 5; ++tick) {
      expected += AddLines(tick * 3000, tick * 3000 + 3000);
      fm->TimerTimer();
      QVERIFY(fm->Memo->AtEnd());
      QCOMPARE(fm->Memo->FirstVisibleLine() + fm->Memo->VisibleLineCount(), expected.size());
    }
    QCOMPARE(fm->Memo->LineCount(), expected.size());
    QVERIFY(!fm->Memo->Store().InMemory());
    QVERIFY(fm->Memo->Store().FileBytes() > 10000 * 20);
    QCOMPARE(fm->Memo->Line(0), expected[0]);
    QCOMPARE(fm->Memo->Line(7777), expected[7777]);

    fm->Memo->ScrollToLine(100);
    expected += AddLines(90000, 90100);
    fm->TimerTimer();
    QCOMPARE(fm->Memo->FirstVisibleLine(), 100);
    QCOMPARE(fm->Memo->verticalScrollBar()->maximum() + fm->Memo->VisibleLineCount(), expected.size());
    fm->Memo->ScrollToLine(expected.size());
    expected += AddLines(90100, 90105);
    fm->TimerTimer();
    QVERIFY(fm->Memo->AtEnd());
    QCOMPARE(MemoLines(fm), expected);
    QVERIFY(fm->lbInMemory->isHidden());
  }

  // Without a temporary folder to write, the window keeps every line in
  // memory as before and says so instead of losing lines.
  void withoutATemporaryFolderKeepsEveryLineInMemoryAndSaysSo() {
    Start();
    const bool tempSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(TestRoot() + "/no such folder"));
    TfmLog *fm = OpenLog();
    tempSet ? qputenv("TMPDIR", temp) : qunsetenv("TMPDIR");
    QVERIFY(fm->lbInMemory->isVisibleTo(fm));  // said at once, not with the first lines
    const QStringList added = AddLines(0, TLineStore::BlockLines * 2 + 5);
    fm->TimerTimer();
    QCOMPARE(MemoLines(fm), added);
    QVERIFY(fm->Memo->Store().InMemory());
    QVERIFY(fm->lbInMemory->isVisibleTo(fm));
    QCOMPARE(fm->lbInMemory->text(),
             QString("The temporary folder can not be written: the window keeps the log in memory."));
  }

  void closingUnregistersAndKeepsThePlacementForTheNextOne() {
    Start();
    // The store's file is open while the window is, and gone with it.
    const auto descriptors = [] {
      return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    };
    const qsizetype before = descriptors();
    TfmLog *fm = OpenLog();
    QCOMPARE(descriptors(), before + 1);
    QPointer<TfmLog> alive = fm;
    auto *sub = qobject_cast<QMdiSubWindow *>(fm->parentWidget());
    sub->setGeometry(10, 20, 300, 200);
    QVERIFY(sub->close());
    QTRY_VERIFY(!alive);
    QCOMPARE(descriptors(), before);
    QCOMPARE(OpenWindows->Count(), 0);
    QCOMPARE(FMain->WindowPanel->Count(), 0);
    const TKeyPath path{"Forms", "TfmLogTfmLog"};
    QCOMPARE(AppSettings->ReadInt(path, "Left", -1), 10);
    QCOMPARE(AppSettings->ReadInt(path, "Width", -1), 300);

    // Reopening shows the whole current log again, where it was.
    AddLines(0, 2);
    fm = OpenLog();
    QVERIFY(fm && fm != alive);
    QCOMPARE(MemoLines(fm), Device->EventLog);
    QCOMPARE(qobject_cast<QMdiSubWindow *>(fm->parentWidget())->geometry(),
             QRect(10, 20, 300, 200));
  }
};

VELTRAVOR_TEST_MAIN(LogWindowTest)
#include "LogWindowTest.moc"
