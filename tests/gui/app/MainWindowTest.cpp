// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "ScriptedLink.h"
#include "ShellTestSupport.h"
#include "TestEnvironment.h"
#include "app/About.h"
#include "app/AppError.h"
#include "app/CommandLine.h"
#include "app/DesktopOpen.h"
#include "app/ErrorGuard.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/Paths.h"
#include "app/WaitCursor.h"
#include "device/Device.h"
#include "localization/Dictionary.h"
#include "localization/FormTranslation.h"
#include "localization/Translator.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "settings/SettingsStorage.h"
#include "windowpanel/WindowPanel.h"

namespace {
// QVERIFY inside a helper returns only from the helper, so a failed write marks the test as failed
// but the calling test keeps running.
void WriteSettings(const QString &fileName, const QStringList &lines) {
  QVERIFY(WriteTextLines(fileName, lines));
}

// The value lines under [section] of a settings file, as "name=value".
QStringList Section(const QStringList &lines, const QString &section) {
  QStringList result;
  bool inside = false;
  for (const QString &line : lines) {
    // A header line switches the state for every line after it, and the match is exact: for the
    // section "Forms  TfmMain" the header must have the same two spaces. For example,
    // {"[General]", "Zero=1", "", "[Forms]"} with "General" gives {"Zero=1"}, because the blank
    // line is dropped and [Forms] ends the section.
    if (line.startsWith('[')) {
      inside = line == "[" + section + "]";
      continue;
    }
    if (inside && !line.isEmpty()) result << line;
  }
  return result;
}

// Separators become "-" and other actions become their object names, so a whole menu or tool bar
// layout can be compared as one string list.
QStringList ActionNames(const QList<QAction *> &actions) {
  QStringList names;
  for (QAction *a : actions) names << (a->isSeparator() ? "-" : a->objectName());
  return names;
}
}  // namespace

// Each test builds the main window through Start. init removes every file that a previous test may
// have written, so each test starts from defaults, and cleanup destroys the window even after a
// failed check.
class MainWindowTest : public QObject {
  Q_OBJECT

  // The administrator's settings file as the test environment places it.
  static QString SystemSettingsPath() {
    // The whole value of XDG_CONFIG_DIRS is used as a single folder, so this path is correct only
    // while the test environment sets that variable to one directory.
    return qEnvironmentVariable("XDG_CONFIG_DIRS") + "/veltravor/veltravor.ini";
  }

  // Assigning a new window builds it before the old one is destroyed. For that reason, tests that
  // start twice close or reset the first window beforehand.
  std::unique_ptr<TfmMain> FMain;

  void Start(const TStartOptions &options = {}) {
    FMain = std::make_unique<TfmMain>(options);
    // The start actions have their own tests; here they would search a device.
    FMain->tmStartActions->stop();
    // The timer is stopped before the window is shown. Waiting for exposure runs the event loop,
    // and the 50 ms single-shot timer checked in the first test could fire during that wait.
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
  }
  // The child is handed to the main window, which wraps it in a sub-window and shows it. The
  // sub-window becomes its parent and later deletes it.
  TTestChild *NewChild(const QString &caption) {
    auto *child = new TTestChild(caption);
    FMain->AddChildWindow(child)->show();
    return child;
  }

 private slots:
  // Window titles and message box captions are compared against this display name throughout the
  // tests.
  void initTestCase() { QApplication::setApplicationDisplayName("Veltravor"); }

  void init() {
    ForgetCarriageMoves();
    // Removing a file that does not exist just returns false, so the list can include every file
    // that any test may leave behind.
    for (const QString &file :
         {TPaths::SettingsFile(), TPaths::SimulatorSettingsFile(), TPaths::EventLogFile(),
          TPaths::SimulatorEventLogFile(), SystemSettingsPath(),
          TPaths::SettingsFile() + ".unreadable", TPaths::CatalogueFile()})
      QFile::remove(file);
  }
  // Destroying the window here also runs after a check fails midway, so the next test never meets
  // a live window from the previous one.
  void cleanup() { FMain.reset(); }

  void firstStartRunsOnDefaultsAndCloseSavesThem() {
    Start();
    // On defaults, the window takes the middle three quarters of its screen. On a 1920x1080
    // screen, for example, it sits at (240, 135) with size 1440x810.
    const QRect screen = FMain->screen()->geometry();
    QCOMPARE(FMain->geometry(), QRect(screen.width() / 8, screen.height() / 8,
                                      3 * screen.width() / 4, 3 * screen.height() / 4));
    QCOMPARE(FMain->windowTitle(), QString("Veltravor"));
    QVERIFY(Translator && AppSettings && OpenWindows && Device);
    QCOMPARE(Device->CarriagePosition, 0);
    QVERIFY(!Device->CarriageKnown);
    QCOMPARE(Device->ZeroPosition, 30000);
    QCOMPARE(Device->PeriodDelayLine, 4);
    QCOMPARE(Device->PeriodFilter, 4);
    QVERIFY(!Device->WriteLog);
    QCOMPARE(Device->SignalShift, 0);
    QVERIFY(Device->EventLog.isEmpty());
    QVERIFY(!Device->Opened);
    QCOMPARE(AppSettings->FileName, TPaths::SettingsFile());
    QCOMPARE(OpenWindows->Count(), 0);
    QCOMPARE(FMain->ProjectCounter, 0);
    QVERIFY(FMain->RecentFiles.isEmpty());
    for (QAction *item : FMain->mnMRU) QVERIFY(!item->isVisible());
    QVERIFY(!FMain->mnStop->isEnabled());
    QVERIFY(FMain->mnStart->isEnabled());
    QVERIFY(FMain->tmStartActions->isSingleShot());
    QCOMPARE(FMain->tmStartActions->interval(), 50);

    // Closing tears down all four globals and writes the settings, the event log and the
    // translator's catalogue. The checks that follow read those files.
    QVERIFY(FMain->close());
    QVERIFY(!AppSettings && !OpenWindows && !Device && !Translator);
    const QStringList lines = FileLines(TPaths::SettingsFile());
    // Nobody measured the carriage or entered a filter table: the position is
    // stored as unknown and no table at all, so the next start asks for both.
    QCOMPARE(Section(lines, "General"),
             (QStringList{"Carriage=-1", "Zero=30000", "period_delayLine=4", "period_filter=4",
                          "mruProjects=", "writeLogFile=False", "signalShift=0"}));
    // The main window's placement, its keys in their order, under [Forms].
    const qsizetype forms = lines.indexOf("[Forms]");
    QVERIFY(forms >= 0);
    QCOMPARE(lines.value(forms + 1), QString("[Forms  TfmMain]"));
    QStringList keys;
    // section('=', 0, 0) keeps only the text before the first '=', so the check covers the key
    // order and not the stored numbers.
    for (const QString &line : Section(lines, "Forms  TfmMain")) keys << line.section('=', 0, 0);
    QCOMPARE(keys, (QStringList{"Left", "Top", "Width", "Height", "State", "ScreenWidth",
                                "ScreenHeight"}));
    QVERIFY(QFile::exists(TPaths::EventLogFile()));
    // The translator wrote its catalogue, with the texts of the main window.
    QFile catalogue(TPaths::CatalogueFile());
    QVERIFY(catalogue.open(QIODevice::ReadOnly));
    // The check runs on raw bytes, so it is limited to the ASCII texts listed.
    const QByteArray texts = catalogue.readAll();
    for (const char *text : {"Event log", "Top-down", "About program"})
      QVERIFY2(texts.contains(text), text);
  }

  void storedValuesAreReadAndMissingOrBrokenOnesFallBack() {
    WriteSettings(TPaths::SettingsFile(),
                  {"[General]", "Carriage=abc", "Zero=31000", "period_filter=9",
                   "filterTable=0.5;200;", "mruProjects=a*b**c", "writeLogFile=true",
                   "signalShift=-7", "[Settings]", "Language=English", "[Forms  TfmMain]",
                   "Left=10", "Top=20", "Width=500", "Height=400", "State=0"});
    WriteTextLines(TPaths::EventLogFile(), {"line 1", "line 2"});
    Start();
    // Stored placement is applied as written. Because State=0 is given, no maximizing changes the
    // geometry.
    QCOMPARE(FMain->geometry(), QRect(10, 20, 500, 400));
    QCOMPARE(Device->PeriodDelayLine, 4);  // missing: 4, not the device's own 15
    QCOMPARE(Device->PeriodFilter, 9);
    QCOMPARE(Device->CarriagePosition, 0);  // "abc" does not convert
    QVERIFY(!Device->CarriageKnown);
    QCOMPARE(Device->ZeroPosition, 31000);
    QCOMPARE(Device->SignalShift, -7);
    QVERIFY(Device->WriteLog);
    QCOMPARE(Device->EventLog, (QStringList{"line 1", "line 2"}));
    // The saved form "a*b**" shows that each entry ends with '*'. The trailing "c" has no
    // terminator and is dropped, while the empty entry between two stars is kept.
    QCOMPARE(FMain->RecentFiles, (QStringList{"a", "b", ""}));
    // One menu item is visible per entry, so three entries show items 0 to 2. The empty entry
    // appears with an empty caption.
    QVERIFY(FMain->mnMRU[0]->isVisible() && FMain->mnMRU[2]->isVisible());
    QCOMPARE(FMain->mnMRU[2]->text(), QString());
    QVERIFY(!FMain->mnMRU[3]->isVisible());

    QVERIFY(FMain->close());
    // Values are written back in canonical form: "true" becomes "True", the carriage that did not
    // convert becomes -1 for unknown, and the unrecognised filterTable passes through unchanged.
    const QStringList lines = FileLines(TPaths::SettingsFile());
    // Keys keep their place in the file; a key that was missing is added.
    QCOMPARE(Section(lines, "General"),
             (QStringList{"Carriage=-1", "Zero=31000", "period_filter=9", "filterTable=0.5;200;",
                          "mruProjects=a*b**", "writeLogFile=True", "signalShift=-7",
                          "period_delayLine=4"}));
    QCOMPARE(Section(lines, "Settings"), QStringList{"Language=English"});
    QCOMPARE(FileLines(TPaths::EventLogFile()), (QStringList{"line 1", "line 2"}));
  }

  void aSettingsFileReadInPartIsKeptAndTheProgramStarts() {
    // The "[ ]" header cannot be read, so reading stops there. Only the values before it take
    // effect.
    const QStringList written{"[General]",     "Zero=31000", "[ ]",
                              "signalShift=9", "[Settings]", "Language=English"};
    WriteSettings(TPaths::SettingsFile(), written);
    TBoxRecorder boxes;
    Start();
    QCOMPARE(Device->ZeroPosition, 31000);
    QCOMPARE(Device->SignalShift, 0);  // after the bad header: not read
    // The original file is kept under this name. The single message box names the copy so that the
    // operator can find it.
    const QString copy = TPaths::SettingsFile() + ".unreadable";
    QCOMPARE(boxes.Requests.size(), 1);
    QVERIFY2(boxes.Requests[0].Text.contains(copy), qPrintable(boxes.Requests[0].Text));
    QVERIFY(FMain->close());
    // The copy holds the file exactly as written, while the new settings file is rebuilt from the
    // part that was read.
    QCOMPARE(FileLines(copy), written);
    QVERIFY(FileLines(TPaths::SettingsFile()).contains("Zero=31000"));
  }

  void simulatorRunsOnItsOwnSettingsFileAndTheEntryPicksTheLink() {
    WriteSettings(TPaths::SimulatorSettingsFile(), {"[General]", "port=/dev/ttyS7"});
    TStartOptions options;
    options.Simulator = true;
    QStringList ports;
    // The ports list collects the port of every link the window creates, so the test sees whether
    // the settings or the options chose it.
    options.CreateLink = [&](const QString &port) {
      ports << port;
      return std::make_unique<TScriptedLink>();
    };
    // The instrument's own history and an administrator's defaults for it.
    QVERIFY(QDir().mkpath(QFileInfo(SystemSettingsPath()).path()));
    WriteSettings(SystemSettingsPath(), {"[General]", "Zero=12345", "writeLogFile=True"});
    QVERIFY(WriteTextLines(TPaths::EventLogFile(), {"instrument line"}));
    QVERIFY(WriteTextLines(TPaths::SimulatorEventLogFile(), {"simulated line 1"}));
    Start(options);
    QCOMPARE(ports, QStringList{"/dev/ttyS7"});
    QCOMPARE(FMain->windowTitle(), QString("Veltravor [simulator]"));
    // Default zero and no logging, although the administrator's file says otherwise, show that
    // this file is not applied in simulator mode.
    QCOMPARE(Device->ZeroPosition, 30000);
    QVERIFY(!Device->WriteLog);
    QCOMPARE(Device->EventLog, QStringList{"simulated line 1"});
    Device->EventLog << "simulated line 2";
    QVERIFY(FMain->close());
    // The simulator writes only its own settings and log. The instrument's settings file is never
    // created, and the instrument's log is left untouched.
    QVERIFY(FileLines(TPaths::SimulatorSettingsFile()).contains("Zero=30000"));
    QVERIFY(!QFile::exists(TPaths::SettingsFile()));
    QCOMPARE(FileLines(TPaths::SimulatorEventLogFile()),
             (QStringList{"simulated line 1", "simulated line 2"}));
    QCOMPARE(FileLines(TPaths::EventLogFile()), QStringList{"instrument line"});
    QFile::remove(SystemSettingsPath());

    // A port named on the command line wins over the stored one.
    options.Port = "/dev/ttyUSB3";
    // The first window was closed above, so replacing it here starts a fresh simulator that
    // appends its port to the same list.
    Start(options);
    QCOMPARE(ports.last(), QString("/dev/ttyUSB3"));
  }

  // Earlier versions kept the simulator's log among the settings: its history
  // is read from there once and goes on in the state folder.
  void simulatorLogKeptAmongTheSettingsIsReadOnce() {
    // init does not know this location, so the test removes the file itself at the end.
    const QString old = TestRoot() + "/config/veltravor/veltravor-simulator.log";
    QVERIFY(WriteTextLines(old, {"old simulated line"}));
    TStartOptions options;
    options.Simulator = true;
    options.CreateLink = [](const QString &) { return std::make_unique<TScriptedLink>(); };
    Start(options);
    QCOMPARE(Device->EventLog, QStringList{"old simulated line"});
    QVERIFY(FMain->close());
    // After the one read, the history is written only to the state folder. Later starts therefore
    // use this copy.
    QCOMPARE(FileLines(TestRoot() + "/state/veltravor/veltravor-simulator.log"),
             QStringList{"old simulated line"});
    QFile::remove(old);
  }

  void openDeviceLeavesTheStatusAloneWhenItFails() {
    TScriptedLink *link = nullptr;
    TStartOptions options;
    options.CreateLink = [&](const QString &) {
      auto made = std::make_unique<TScriptedLink>();
      // The raw pointer is taken before the unique_ptr is handed over. It stays usable while the
      // window owns the link.
      link = made.get();
      return made;
    };
    Start(options);
    link->FailNext("OpenEx", 2);
    // A known status text is set first so the test can show that the failed open leaves it as it
    // was.
    FMain->SetStatusText(0, "Initialization...");
    QVERIFY_THROWS_EXCEPTION(EAppError, FMain->OpenDevice());
    QCOMPARE(FMain->StatusText(0), QString("Initialization..."));
    QVERIFY(!Device->Opened);
  }

  void closingStopsAtTheFirstChildThatRefuses() {
    Start();
    TTestChild *first = NewChild("first");
    TTestChild *second = NewChild("second");
    TTestChild *third = NewChild("third");
    // The third child may be deleted during the close. A QPointer turns null when that happens,
    // where a raw pointer would dangle.
    QPointer<TTestChild> thirdAlive = third;
    second->Refuse = true;
    QCOMPARE(FMain->WindowPanel->Count(), 3);

    // The walk runs from the newest child to the oldest: the third closes, the second refuses, and
    // the first is never asked. A refused close writes neither the settings nor the event log.
    QVERIFY(!FMain->close());
    QVERIFY(FMain->isVisible());
    QCOMPARE(OpenWindows->Items(), (QList<QWidget *>{first, second}));
    QCOMPARE(first->CloseRequests, 0);  // never asked: the second stopped the walk
    QCOMPARE(FMain->WindowPanel->Count(), 2);
    QVERIFY(!QFile::exists(TPaths::SettingsFile()));
    QVERIFY(!QFile::exists(TPaths::EventLogFile()));
    // The deletion may happen only once the event loop runs, so QTRY_VERIFY keeps polling until
    // the pointer clears.
    QTRY_VERIFY(!thirdAlive);  // its sub-window deleted it

    second->Refuse = false;
    // With the refusal lifted, the remaining children close and the settings file is written.
    QVERIFY(FMain->close());
    QVERIFY(QFile::exists(TPaths::SettingsFile()));
  }

  void closeAllStopsAtTheFirstRefusalAndKeepsTheProgram() {
    Start();
    TTestChild *first = NewChild("first");
    TTestChild *second = NewChild("second");
    NewChild("third");
    second->Refuse = true;
    // Close all uses the same newest-first walk as closing the program, but the main window stays
    // open and writes nothing.
    FMain->mnCloseAll->trigger();
    QCOMPARE(OpenWindows->Items(), (QList<QWidget *>{first, second}));
    QCOMPARE(first->CloseRequests, 0);
    second->Refuse = false;
    FMain->mnCloseAll->trigger();
    QCOMPARE(OpenWindows->Count(), 0);
    QCOMPARE(FMain->WindowPanel->Count(), 0);
    QVERIFY(FMain->isVisible());
    QVERIFY(!QFile::exists(TPaths::SettingsFile()));
  }

  void childWindowsFollowTheProtocolThroughThePanel() {
    Start();
    TTestChild *a = NewChild("Project 1");
    TTestChild *b = NewChild("Project 2");
    FMain->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(a->parentWidget()));
    QCOMPARE(FMain->WindowPanel->ActiveForm(), a);
    // Menu entries follow the order in which windows were added, so entry 1 is the second child.
    // Triggering it activates that child's sub-window.
    FMain->WindowPanel->MenuEntry(1)->trigger();
    QCOMPARE(FMain->MdiArea->activeSubWindow()->widget(), b);
    QCOMPARE(FMain->WindowPanel->ActiveForm(), b);
    // The Window menu: the fixed entries, a separator, one entry per window.
    QCOMPARE(ActionNames(FMain->mnWindow->actions()).mid(0, 7),
             (QStringList{"mnStretch", "mnVertical", "mnHorizontal", "mnCascade", "mnMinimize",
                          "mnCloseAll", "-"}));
    // Six fixed commands plus a separator make 7 actions, and the two open children add one entry
    // each, giving 9.
    QCOMPARE(FMain->mnWindow->actions().size(), 9);
    // A window that goes without closing leaves neither list dangling.
    delete a->parentWidget();
    QCOMPARE(OpenWindows->Items(), QList<QWidget *>{b});
    QCOMPARE(FMain->WindowPanel->Count(), 1);
  }

  void translationRecordsCommandsButNeverWindowCaptionsOrFileNames() {
    Start();
    FMain->AddToRecent("/data/Scan Z.vtp");
    NewChild("Scan A.vtp");
    // Translating the main window again must record the menu and command texts in the catalogue.
    // Window captions and recent file names change at run time and must stay out of it.
    TranslateForm(FMain.get(), true, true);
    TDictionary &catalogue = Translator->Catalogue();
    for (const char *text : {"Open...", "Remove graphs", "Event log", "Top-down", "Window",
                             "Operation", "About program"})
      QVERIFY2(catalogue.IndexOf(text) >= 0, text);
    for (const char *text : {"Scan A.vtp", "/data/Scan Z.vtp"})
      QVERIFY2(catalogue.IndexOf(text) < 0, text);
  }

  void storedLanguageTranslatesCaptionsAndHintsAlike() {
    QDir().mkpath(TPaths::LanguageDir());
    const QString dictionary = TPaths::LanguageDir() + "/Deutsch.lng";
    QVERIFY(
        WriteTextLines(dictionary, {"New<=>Neu", "Open...<=>\u00d6ffnen...",
                                    "Event log<=>Protokoll", "Start<=>Starten", "File<=>Datei"}));
    WriteSettings(TPaths::SettingsFile(), {"[Settings]", "Language=Deutsch"});
    Start();
    // The dictionary is removed after the start, which shows that it is read while the window is
    // being built.
    QFile::remove(dictionary);
    const struct {
      QAction *action;
      const char *caption;
    } cases[] = {
        {FMain->mnNew, "Neu"},       {FMain->mnOpen, "\u00d6ffnen..."}, {FMain->mnLog, "Protokoll"},
        {FMain->mnStart, "Starten"}, {FMain->mnSave, "Save"},  // no translation: stays English
    };
    for (const auto &c : cases) {
      QCOMPARE(c.action->text(), QString::fromUtf8(c.caption));
      // The hint of each command follows its caption, so a translated caption gives a translated
      // hint.
      QCOMPARE(c.action->toolTip(), QString::fromUtf8(c.caption));
    }
    QCOMPARE(FMain->mnFile->title(), QString("Datei"));
    // The tool bar shows the translated hint.
    QCOMPARE(FMain->mnFileBar->widgetForAction(FMain->mnNew)->toolTip(), QString("Neu"));
  }

  void commandsCarryTheirNamesCaptionsShortcutsAndHints() {
    Start();
    const struct {
      const char *name, *caption;
      QKeySequence shortcut;
    } commands[] = {
        {"mnNew", "New", QKeySequence("Ctrl+N")},
        {"mnOpen", "Open...", QKeySequence("Ctrl+O")},
        {"mnSave", "Save", QKeySequence("Ctrl+S")},
        {"mnSaveAs", "Save as...", {}},
        {"mnAddGraph", "Add graph", {}},
        {"mnDelGraph", "Remove graphs", {}},
        {"mnCopy", "Copy", {}},
        {"mnExport", "Export...", QKeySequence("Ctrl+E")},
        {"tbPrint", "Print...", QKeySequence("Ctrl+P")},
        {"mnPulseReport", "Pulse report...", {}},
        {"mnExit", "Exit", {}},
        {"mnStart", "Start", QKeySequence("F8")},
        {"mnStop", "Stop", QKeySequence("F9")},
        {"mnCentering", "Centering", {}},
        {"mnAdjustment", "Adjustment", {}},
        {"mnSettings", "Settings", {}},
        {"mnLog", "Event log", {}},
        {"mnStretch", "Stretch all", {}},
        {"mnVertical", "From left to right", {}},
        {"mnHorizontal", "Top-down", {}},
        {"mnCascade", "Cascade", {}},
        {"mnMinimize", "Minimize all", {}},
        {"mnCloseAll", "Close all", {}},
        {"mnUserManual", "User manual", QKeySequence("F1")},
        {"mnAbout", "About program", {}},
    };
    for (const auto &c : commands) {
      // findChild searches every descendant by object name, so a command placed in a sub-object is
      // still found.
      auto *action = FMain->findChild<QAction *>(c.name);
      QVERIFY2(action, c.name);
      QCOMPARE(action->text(), QString(c.caption));
      QCOMPARE(action->toolTip(), QString(c.caption));
      // An empty QKeySequence in the table means the command must have no shortcut.
      QCOMPARE(action->shortcut(), c.shortcut);
    }
    QCOMPARE(ActionNames(FMain->mnFile->actions()),
             (QStringList{"mnNew", "mnOpen", "mnSave", "mnSaveAs", "-", "mnAddGraph", "mnDelGraph",
                          "-", "mnCopy", "mnExport", "tbPrint", "mnPulseReport", "-", "mnMRU1",
                          "mnMRU2", "mnMRU3", "mnMRU4", "mnMRU5", "-", "mnExit"}));
    QCOMPARE(ActionNames(FMain->mnDevice->actions()),
             (QStringList{"mnStart", "mnStop", "mnCentering", "-", "mnAdjustment", "mnSettings",
                          "-", "mnLog"}));
    QCOMPARE(ActionNames(FMain->mnHelp->actions()), (QStringList{"mnUserManual", "mnAbout"}));
    QCOMPARE(ActionNames(FMain->mnFileBar->actions()),
             (QStringList{"mnNew", "mnOpen", "mnSave", "-", "mnAddGraph", "mnDelGraph", "-",
                          "mnCopy", "mnExport", "tbPrint"}));
    QCOMPARE(ActionNames(FMain->mnOperationBar->actions()),
             (QStringList{"mnSettings", "mnAdjustment", "mnUserManual", "-", "mnCentering",
                          "mnStart", "mnStop"}));
    for (QToolBar *bar : {FMain->mnFileBar, FMain->mnOperationBar}) {
      QCOMPARE(FMain->toolBarArea(bar), Qt::TopToolBarArea);
      // Separators carry no icon, so only real commands must have one.
      for (QAction *a : bar->actions())
        QVERIFY2(a->isSeparator() || !a->icon().isNull(), qPrintable(a->objectName()));
    }
    // Both bars share one row.
    QCOMPARE(FMain->mnFileBar->y(), FMain->mnOperationBar->y());
    // Only Start and Stop show text beside the icon. The remaining operation buttons show the icon
    // alone.
    const auto style = [&](QAction *a) {
      return qobject_cast<QToolButton *>(FMain->mnOperationBar->widgetForAction(a))
          ->toolButtonStyle();
    };
    QCOMPARE(style(FMain->mnStart), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(style(FMain->mnStop), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(style(FMain->mnSettings), Qt::ToolButtonIconOnly);

    // The four status labels are found by the names pnStatus0 to pnStatus3 and must have exactly
    // these widths.
    const int widths[] = {200, 220, 105, 50};
    for (int i = 0; i < 4; ++i)
      QCOMPARE(FMain->findChild<QLabel *>(QString("pnStatus%1").arg(i))->width(), widths[i]);
    // The window panel sits between the MDI area and the status bar.
    const QRect panel(FMain->WindowPanel->mapTo(FMain.get(), QPoint()), FMain->WindowPanel->size());
    // The panel's top edge must lie at or below the bottom edge of the MDI area, in main window
    // coordinates.
    QVERIFY(panel.top() >=
            FMain->MdiArea->mapTo(FMain.get(), QPoint()).y() + FMain->MdiArea->height());
    QCOMPARE(panel.height(), 29);
  }

  void recentItemsFollowTheListAndAGoneFileIsReported() {
    // The temporary folder is removed when the test ends. The "gone" file is never created in it.
    QTemporaryDir dir;
    const QString kept = dir.path() + "/kept.vtp";
    {
      // A readable (empty) project: opening it raises nothing.
      TProjectData empty;
      // The project is saved in an inner scope, so its data is released before the window starts.
      SaveProject(empty, kept);
    }
    const QString gone = dir.path() + "/gone & lost.vtp";
    Start();
    FMain->AddToRecent(kept);
    FMain->AddToRecent(gone);
    // The newest entry comes first, so adding gone after kept gives {gone, kept}.
    QCOMPARE(FMain->RecentFiles, (QStringList{gone, kept}));
    QVERIFY(FMain->mnMRU[1]->isVisible() && !FMain->mnMRU[2]->isVisible());
    // The menu text doubles '&', because a single '&' in an action caption marks the mnemonic and
    // would vanish from the text.
    QVERIFY(FMain->mnMRU[0]->text().contains("gone && lost.vtp"));
    // The hint shows the path as the menu shows it, without the mnemonic escape.
    QVERIFY(FMain->mnMRU[0]->toolTip().endsWith("/gone & lost.vtp"));

    TBoxRecorder boxes;
    // Opening a file that no longer exists shows one critical box quoting the path and drops the
    // entry. The remaining entries then move up one item.
    FMain->mnMRU[0]->trigger();
    QCOMPARE(boxes.Requests.size(), 1);
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Critical);
    QCOMPARE(boxes.Requests[0].Caption, QString("Veltravor"));
    QCOMPARE(boxes.Requests[0].Text, "File \"" + gone + "\" not found.");
    QCOMPARE(FMain->RecentFiles, QStringList{kept});
    QVERIFY(FMain->mnMRU[0]->isVisible() && !FMain->mnMRU[1]->isVisible());
    QVERIFY(FMain->mnMRU[0]->text().endsWith("kept.vtp"));

    // An existing file raises nothing; an item past the list does nothing.
    FMain->mnMRU[0]->trigger();
    // Item 4 lies past the one-entry list and is hidden, and triggering it changes nothing.
    FMain->mnMRU[4]->trigger();
    QCOMPARE(boxes.Requests.size(), 1);
    QCOMPARE(FMain->RecentFiles, QStringList{kept});
  }

  void longRecentPathsAreShortenedInTheMiddle() {
    Start();
    const QString path =
        "/home/operator/measurements/2026/december/autocorrelation/"
        "long-series/run-0042-final.vtp";
    FMain->AddToRecent(path);
    const QString caption = FMain->mnMRU[0]->text();
    // The caption must fit within 250 pixels in the window's font. The middle of the path is
    // replaced by "..." while the root and the file name are kept.
    QVERIFY(QFontMetrics(FMain->font()).horizontalAdvance(caption) <= 250);
    QVERIFY2(caption.startsWith("/...") && caption.endsWith("/run-0042-final.vtp"),
             qPrintable(caption));
    FMain->AddToRecent("/short.vtp");
    // The newest entry takes item 0, and a short path is shown unchanged.
    QCOMPARE(FMain->mnMRU[0]->text(), QString("/short.vtp"));
  }

  void arrangementCommandsPlaceEveryChild() {
    Start();
    TTestChild *a = NewChild("a");
    TTestChild *b = NewChild("b");
    auto *subA = qobject_cast<QMdiSubWindow *>(a->parentWidget());
    auto *subB = qobject_cast<QMdiSubWindow *>(b->parentWidget());
    const QSize area = FMain->ClientAreaSize();
    subA->showMaximized();
    // Stretch first takes a maximized window back to normal, then gives every child the client
    // area less 4 pixels in each direction. An 800x600 area, for example, gives 796x596 at the
    // origin.
    FMain->mnStretch->trigger();
    QVERIFY(!subA->isMaximized());
    QCOMPARE(subA->geometry(), QRect(0, 0, area.width() - 4, area.height() - 4));
    QCOMPARE(subB->geometry(), QRect(0, 0, area.width() - 4, area.height() - 4));

    FMain->mnVertical->trigger();
    // Left-to-right splits the width between the two children. With an 800-pixel area, a spans 0
    // to 400 and b starts at 400.
    QCOMPARE(subA->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    QCOMPARE(subB->geometry().left(), area.width() / 2);
    FMain->mnHorizontal->trigger();
    QCOMPARE(subA->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(subB->geometry().top(), area.height() / 2);

    // Cascade: each window further right and down than the one before it,
    // all of them inside the client area.
    FMain->mnCascade->trigger();
    QVERIFY(subB->geometry().left() > subA->geometry().left());
    QVERIFY(subB->geometry().top() > subA->geometry().top());
    for (QMdiSubWindow *sub : {subA, subB})
      QVERIFY(QRect(QPoint(0, 0), area).contains(sub->geometry()));

    FMain->mnMinimize->trigger();
    QVERIFY(subA->isMinimized() && subB->isMinimized());
    // Cascade skips minimized children, so both stay minimized.
    FMain->mnCascade->trigger();  // minimized windows stay as they are
    QVERIFY(subA->isMinimized() && subB->isMinimized());
  }

  void userManualOpensTheDocumentOfTheLanguage() {
    const QString docs = TestRoot() + "/usr-share";
    const QString folder = docs + "/doc/veltravor";
    QVERIFY(QDir().mkpath(folder));
    const QString english = folder + "/User manual.html";
    const QString russian = folder + QString::fromUtf8("/Руководство пользователя.html");
    for (const QString &file : {english, russian}) QVERIFY(WriteTextLines(file, {"manual"}));
    const QByteArray previousDirs = qgetenv("XDG_DATA_DIRS");
    // XDG_DATA_DIRS points at the test folder, so the manual is looked up under doc/ there. The
    // old value is restored at the end.
    qputenv("XDG_DATA_DIRS", docs.toUtf8());
    QList<QUrl> opened;
    // The hook records each URL instead of opening it, and the previous hook is put back at the
    // end.
    const TOpenUrlHook previous = SetOpenUrlHook([&](const QUrl &url) { opened << url; });
    const struct {
      const char *language;
      QString document;
    } cases[] = {{"English", english}, {"Русский", russian}, {"Deutsch", english}};
    for (const auto &c : cases) {
      Start();
      // The language is changed in the live settings after the start, so F1 reads it when pressed
      // and not at start-up.
      AppSettings->AddParam({"Settings"}, "Language", QString::fromUtf8(c.language));
      opened.clear();
      QTest::keyClick(FMain.get(), Qt::Key_F1);
      QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(c.document)});
      // Each case gets a fresh window, because the next Start must not overlap the previous one.
      FMain.reset();
    }
    SetOpenUrlHook(previous);
    qputenv("XDG_DATA_DIRS", previousDirs);
  }

  void aboutBoxShowsVersionAndOpensTheWebSite() {
    Start();
    QList<QUrl> opened;
    const TOpenUrlHook previous = SetOpenUrlHook([&](const QUrl &url) { opened << url; });
    bool checked = false;
    // The about box runs its own modal loop and does not return until it closes. This zero-delay
    // timer fires inside that loop to inspect the box, click the web site label and press Escape.
    QTimer::singleShot(0, this, [&] {
      auto *about = qobject_cast<TfmAbout *>(QApplication::activeModalWidget());
      QVERIFY(about);
      // checked is set after the box is found, so a missing box fails the check below. A QVERIFY
      // here returns only from the lambda.
      checked = true;
      QCOMPARE(about->windowTitle(), QString("About program"));
      QCOMPARE(about->lbVersionNumber->text(), QString("1.7"));
      QVERIFY(!about->lbFirm->text().isEmpty());
      QVERIFY(about->lbProduct->font().bold());
      // Equal minimum and maximum sizes mean the box cannot be resized.
      QCOMPARE(about->minimumSize(), about->maximumSize());
      QVERIFY(about->lbLicense->text().contains("GNU General Public License, version 3 or later"));
      QVERIFY(about->lbLicense->isVisible());
      QTest::mouseClick(about->lbWebSite, Qt::LeftButton);
      QTest::keyClick(about, Qt::Key_Escape);
    });
    // A deadline so that a box left open fails the test instead of hanging it.
    QTimer::singleShot(5000, this, [] {
      if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    FMain->mnAbout->trigger();
    SetOpenUrlHook(previous);
    QVERIFY(checked);
    QCOMPARE(opened, QList<QUrl>{QUrl(TfmAbout::WebSite())});
  }

  void messageHelpersShowTheTitleAndReturnTheAnswer() {
    // The recorder answers Yes to every box until Answer is changed. The seven boxes are, in
    // order: two AskYesNo, two AskYesNoCancel, one warning and two guarded errors.
    TBoxRecorder boxes(QMessageBox::Yes);
    QVERIFY(AskYesNo("Move?"));
    boxes.Answer = QMessageBox::No;
    QVERIFY(!AskYesNo("Move?"));
    QCOMPARE(AskYesNoCancel("Save changes?"), QMessageBox::No);
    boxes.Answer = QMessageBox::Escape;  // the close box
    // Closing the box with Escape counts as Cancel, not as No.
    QCOMPARE(AskYesNoCancel("Save changes?"), QMessageBox::Cancel);
    ShowWarning("Careful");
    RunGuarded([] { throw EAppError("Timeout error"); });
    RunGuarded([] { throw EAppError("Stopped."); });

    QCOMPARE(boxes.Requests.size(), 7);
    for (const auto &r : boxes.Requests) QCOMPARE(r.Caption, QString("Veltravor"));
    QCOMPARE(boxes.Requests[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Question);
    QCOMPARE(boxes.Requests[2].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(boxes.Requests[4].Icon, QMessageBox::Warning);
    QCOMPARE(boxes.Requests[4].Buttons, QMessageBox::Ok);
    QCOMPARE(boxes.Requests[5].Icon, QMessageBox::Critical);
    // RunGuarded catches the EAppError and shows its text in a critical box. A missing final
    // period is added, while "Stopped." is shown as it stands.
    QCOMPARE(boxes.Requests[5].Text, QString("Timeout error."));
    QCOMPARE(boxes.Requests[6].Text, QString("Stopped."));
  }

  void waitCursorComesBackAlsoWhenTheOperationFails() {
    TBoxRecorder boxes;
    QCursor *during = nullptr;
    RunGuarded([&] {
      // The wait cursor is restored as the exception unwinds this scope. RunGuarded then reports
      // the error in exactly one box.
      TWaitCursor wait;
      during = QApplication::overrideCursor();
      QVERIFY(during && during->shape() == Qt::WaitCursor);
      RaiseError("Timeout error.");
    });
    // A QVERIFY inside the lambda returns only from the lambda, so this check after it makes sure
    // the cursor was seen.
    QVERIFY(during);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(boxes.Requests.size(), 1);
  }

  void commandLineTakesItsFourOptionsAndProjectFiles() {
    const QString here = QDir::currentPath();
    const struct {
      QStringList arguments;
      int code;
      bool simulator;
      QString port;
      QString outputPart, errorPart;
      QStringList files;
    } cases[] = {
        {{}, -1, false, {}, {}, {}, {}},
        {{"--simulator"}, -1, true, {}, {}, {}, {}},
        {{"--port", "/dev/ttyUSB1"}, -1, false, "/dev/ttyUSB1", {}, {}, {}},
        {{"--port=/dev/ttyUSB2", "--simulator"}, -1, true, "/dev/ttyUSB2", {}, {}, {}},
        {{"--help"}, 0, false, {}, "--port <PATH>", {}, {}},
        {{"--version"}, 0, false, {}, "veltravor 1.7\n", {}, {}},
        {{"--port"}, 2, false, {}, {}, "--port", {}},
        {{"--port="}, 2, false, {}, {}, "--port needs a path", {}},
        {{"--bogus"}, 2, false, {}, {}, "bogus", {}},
        // Relative names are made absolute against the starting folder.
        {{"project.vtp"}, -1, false, {}, {}, {}, {here + "/project.vtp"}},
        {{"--simulator", "/data/a b.vtp", "../x/b.vtp"},
         -1,
         true,
         {},
         {},
         {},
         {"/data/a b.vtp", QDir::cleanPath(here + "/../x/b.vtp")}},
    };
    for (const auto &c : cases) {
      TStartOptions options;
      QString output, error;
      const QString label = c.arguments.join(' ');
      QCOMPARE(
          ParseCommandLine(QStringList{"/usr/bin/veltravor"} + c.arguments, options, output, error),
          c.code);
      QVERIFY2(options.Simulator == c.simulator, qPrintable(label));
      QCOMPARE(options.Port, c.port);
      QCOMPARE(options.Files, c.files);
      // Containing an empty part is always true, so the second condition also requires the output
      // to be empty exactly when no part is expected. The same holds for the error text below.
      QVERIFY2(output.contains(c.outputPart) && (c.outputPart.isEmpty() == output.isEmpty()),
               qPrintable(label + ": " + output));
      QVERIFY2(error.contains(c.errorPart) && (c.errorPart.isEmpty() == error.isEmpty()),
               qPrintable(label + ": " + error));
    }
  }

  void aSettingsFileThatCannotBeWrittenIsReportedAndShutdownGoesOn() {
    // A folder stands where the settings file should be written, so writing it must fail.
    QDir().mkpath(TPaths::SettingsFile());  // a folder where the file should be
    Start();
    TBoxRecorder boxes;
    // The failed write does not stop the shutdown. The close still succeeds, one warning box
    // appears, and the event log is still written.
    QVERIFY(FMain->close());
    // The folder is removed so that later tests can write the settings file again.
    QDir(TPaths::SettingsFile()).removeRecursively();
    QCOMPARE(boxes.Requests.size(), 1);
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Warning);
    QVERIFY(QFile::exists(TPaths::EventLogFile()));
  }
};

VELTRAVOR_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
