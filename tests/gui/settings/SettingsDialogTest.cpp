// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "../app/ShellTestSupport.h"
#include "TestEnvironment.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "device/Device.h"
#include "device/Log.h"
#include "localization/LanguageList.h"
#include "measurement/Project.h"
#include "settings/FilterTableModel.h"
#include "settings/Settings.h"
#include "settings/SettingsStorage.h"
#include "simulator/SimulatorLink.h"
#include "windowpanel/WindowPanel.h"

namespace {
// Qt Test cases that drive the settings dialog (TfmSettings) on top of a main window whose
// instrument link is a simulator. Each test calls StartMain, which writes a [General] section into
// the settings file, builds and shows the main window, and then deletes the file so that a later
// file means the dialog saved. Message boxes and modal dialogs are caught by recorder objects, and
// the tests compare what those recorded. Values are checked in three places: the dialog's widgets,
// the in-memory AppSettings store and the Device fields. cleanup resets the dialog before the main
// window, so each test starts from nothing.
const TKeyPath General{"General"};
const TKeyPath SettingsSection{"Settings"};
const QString Russian = QStringLiteral("Русский");

// Builds start options whose link factory ignores its string argument and returns a simulator link
// with Speed 0 and KeepState false.
TStartOptions SimulatedInstrument() {
  TStartOptions options;
  options.CreateLink = [](const QString &) {
    TSimulatorConfig config;
    config.Speed = 0;
    config.KeepState = false;
    return std::make_unique<TSimulatorLink>(config);
  };
  return options;
}

// The shipped Russian dictionary in the user's language folder.
void InstallRussian() {
  QDir().mkpath(TPaths::LanguageDir());
  // The dictionary file is named after the language as it is shown, so the target is
  // LanguageDir()/Русский.lng.
  const QString target = TPaths::LanguageDir() + "/" + Russian + ".lng";
  // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
  QFile::remove(target);
  // The source path is the localization folder under the compile-time VELTRAVOR_SOURCE_DIR.
  QVERIFY(QFile::copy(QStringLiteral(VELTRAVOR_SOURCE_DIR "/data/localization/") + Russian + ".lng",
                      target));
}

// Reduces the recorded boxes to their texts in order of appearance. One QCOMPARE then checks which
// boxes appeared and how many, and an empty list means no box was shown.
QStringList BoxTexts(const TBoxRecorder &boxes) {
  QStringList texts;
  for (const TMessageBoxRequest &r : boxes.Requests) texts << r.Text;
  return texts;
}
}  // namespace

// Each slot opens its own main window and dialog through the helpers below and leaves them for
// cleanup to destroy.
class SettingsDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;
  // The dialog is built with the main window as its parent, so cleanup resets it before FMain to
  // avoid deleting it a second time through the parent.
  std::unique_ptr<TfmSettings> FDialog;

  // The default lines give a one-row filter table. filterTable lists transmission;position pairs,
  // so "1;0;" is transmission 1 at position 0, and "1;0;0.1;240;" would be two rows.
  void StartMain(const QStringList &general = {"Carriage=30000", "filterTable=1;0;"}) {
    // Carriage moves from earlier tests are forgotten, and both settings files are removed, so the
    // window loads only the lines given here.
    ForgetCarriageMoves();
    QFile::remove(TPaths::SimulatorSettingsFile());
    QFile::remove(TPaths::SettingsFile());
    // An empty list writes no file at all, so the window starts with no stored settings.
    if (!general.isEmpty())
      QVERIFY(WriteTextLines(TPaths::SettingsFile(), QStringList{"[General]"} + general));
    FMain = std::make_unique<TfmMain>(SimulatedInstrument());
    // The start-actions timer is stopped so nothing it triggers runs during the test.
    // firstStartOpensTheDialog leaves it running and sees the dialog open.
    FMain->tmStartActions->stop();
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    // Anything written from here on shows in the file.
    QFile::remove(TPaths::SettingsFile());
  }
  TfmSettings &OpenDialog() {
    FDialog = std::make_unique<TfmSettings>(FMain.get());
    FDialog->show();
    return *FDialog;
  }
  // The default -12345 is a sentinel. A test that expects it is checking that the key was never
  // written to the store.
  int StoredInt(const QString &name) const { return AppSettings->ReadInt(General, name, -12345); }
  QString StoredLanguage() const {
    // "English" is the fallback when the store holds no Language key.
    return AppSettings->ReadText(SettingsSection, "Language", "English");
  }
  // StartMain deleted the file after loading, so the file exists only if something saved
  // afterwards.
  bool FileSaved() const { return QFile::exists(TPaths::SettingsFile()); }

 private slots:
  void initTestCase() {
    QApplication::setApplicationDisplayName("Veltravor");
    InstallRussian();
  }
  // Runs after every test. The dialog goes first, then every open project window has Running
  // cleared, and then the main window is destroyed.
  void cleanup() {
    FDialog.reset();
    if (FMain && OpenWindows)
      for (QWidget *fm : OpenWindows->Items())
        if (auto *project = qobject_cast<TfmProject *>(fm)) project->Running = false;
    FMain.reset();
  }

  // Every stored General value should appear in its widget.
  void loadsTheDeviceAndTheStore() {
    StartMain({"Carriage=30000", "filterTable=1;0;0.1;120;", "lowLevel=40", "highLevel=900",
               "avgNum=64", "DL_STEPS=50000", "Zero=31000", "signalShift=7", "period_delayLine=9",
               "period_filter=12", "writeLogFile=True"});
    TfmSettings &fm = OpenDialog();
    QCOMPARE(fm.windowTitle(), QString("Settings"));
    QCOMPARE(fm.edLow->value(), 40);
    QCOMPARE(fm.edHigh->value(), 900);
    QCOMPARE(fm.edAvg->currentText(), QString("64"));
    QCOMPARE(fm.edDLSteps->value(), 50000);
    QCOMPARE(fm.edZero->value(), 31000);
    QCOMPARE(fm.edSignalShift->value(), 7);
    QCOMPARE(fm.edDLPeriod->value(), 9);
    QCOMPARE(fm.edFilterPeriod->value(), 12);
    QVERIFY(fm.chbLog->isChecked());
    QCOMPARE(fm.edLanguage->text(), QString("English"));
    // "1;0;0.1;120;" holds two pairs, hence two rows. Row 1, column 1 shows the 0.1 transmission
    // as the percentage "10".
    QCOMPARE(fm.tbFilter->rowCount(), 2);
    QCOMPARE(fm.grFilter->model()->index(1, 1).data().toString(), QString("10"));
    // Loading the values must not mark the dialog as modified.
    QVERIFY(!fm.Modified);
  }

  // Every way of closing without a change: nothing asked, nothing saved.
  void closingWithoutChange_data() {
    QTest::addColumn<QString>("how");
    for (const char *how : {"Cancel", "Escape", "close box", "OK", "Apply then Cancel"})
      QTest::newRow(how) << QString(how);
  }
  // Every row ends with the dialog hidden, no box shown and no settings file.
  void closingWithoutChange() {
    QFETCH(QString, how);
    StartMain();
    TBoxRecorder boxes(QMessageBox::Yes);
    TfmSettings &fm = OpenDialog();
    if (how == "Cancel") fm.btCancel->click();
    if (how == "Escape") QTest::keyClick(&fm, Qt::Key_Escape);
    if (how == "close box") fm.close();
    // OK with no change closes without saving. In the last row, Apply with no change writes
    // nothing either.
    if (how == "OK") fm.btOk->click();
    if (how == "Apply then Cancel") {
      fm.btApply->click();
      fm.btCancel->click();
    }
    QVERIFY(!fm.isVisible());
    QCOMPARE(BoxTexts(boxes), QStringList{});
    QVERIFY(!FileSaved());
  }

  // A change and Cancel: "Save changes?" Yes applies and saves, No drops,
  // Cancel keeps the dialog open with the edit.
  void cancelAfterChangeAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("lowLevel");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << false << 123 << true;
    // -12345 means lowLevel was never stored, because No drops the edit.
    QTest::newRow("No") << int(QMessageBox::No) << false << -12345 << false;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true << -12345 << false;
  }
  void cancelAfterChangeAsks() {
    QFETCH(int, answer);
    QFETCH(bool, open);
    QFETCH(int, lowLevel);
    QFETCH(bool, saved);
    StartMain();
    // The recorder is given the answer for this data row, and the tests expect every box to get
    // that answer.
    TBoxRecorder boxes{QMessageBox::StandardButton(answer)};
    TfmSettings &fm = OpenDialog();
    fm.edLow->setValue(123);
    fm.btCancel->click();
    QCOMPARE(BoxTexts(boxes), QStringList{"Save changes?"});
    // The question offers all three answers, not just Yes and No.
    QCOMPARE(boxes.Requests[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(fm.isVisible(), open);
    QCOMPARE(StoredInt("lowLevel"), lowLevel);
    QCOMPARE(FileSaved(), saved);
    if (open) QCOMPARE(fm.edLow->value(), 123);
  }

  // Apply pushes values to the Device fields, the store and the file, and the dialog stays open
  // with Modified cleared.
  void applyWritesDeviceStoreAndFile() {
    StartMain();
    TBoxRecorder boxes;
    TfmSettings &fm = OpenDialog();
    fm.edHigh->setValue(700);
    fm.edDLSteps->setValue(60000);
    fm.edZero->setValue(29000);
    fm.edSignalShift->setValue(3);
    fm.edDLPeriod->setValue(20);
    fm.edFilterPeriod->setValue(30);
    fm.chbLog->setChecked(true);
    fm.btApply->click();
    QVERIFY(fm.isVisible());
    QVERIFY(!fm.Modified);
    QCOMPARE(BoxTexts(boxes), QStringList{});
    QCOMPARE(StoredInt("highLevel"), 700);
    QCOMPARE(StoredInt("DL_STEPS"), 60000);
    QCOMPARE(Device->ZeroPosition, 29000);
    QCOMPARE(Device->SignalShift, 3);
    QCOMPARE(int(Device->PeriodDelayLine), 20);
    QCOMPARE(int(Device->PeriodFilter), 30);
    QVERIFY(Device->WriteLog.load());
    // The file is read back line by line, and each expected key=value must appear exactly.
    const QStringList lines = FileLines(TPaths::SettingsFile());
    for (const char *line : {"Zero=29000", "period_delayLine=20", "period_filter=30",
                             "signalShift=3", "writeLogFile=True", "highLevel=700"})
      QVERIFY2(lines.contains(line), line);
  }

  // The thirteenth item is 4069 and is stored as such; a stored count that
  // is not an item shows "1", and any apply then stores 1.
  void averagingCount_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("choose");  // empty: change another value
    QTest::addColumn<int>("applied");
    // None of the first three stored values is an item in the list, so the box shows "1". After
    // OK, 1 is stored in place of the old value.
    QTest::newRow("3 is no item") << "3"
                                  << "1"
                                  << "" << 1;
    QTest::newRow("4096 is no item") << "4096"
                                     << "1"
                                     << "" << 1;
    QTest::newRow("text is no count") << "many"
                                      << "1"
                                      << "" << 1;
    QTest::newRow("4069 chosen") << "1"
                                 << "1"
                                 << "4069" << 4069;
    QTest::newRow("4069 stored") << "4069"
                                 << "4069"
                                 << "" << 4069;
    QTest::newRow("32768 chosen") << "2"
                                  << "2"
                                  << "32768" << 32768;
  }
  void averagingCount() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, choose);
    QFETCH(int, applied);
    StartMain({"Carriage=30000", "filterTable=1;0;", "avgNum=" + stored});
    TfmSettings &fm = OpenDialog();
    QCOMPARE(fm.edAvg->currentText(), shown);
    // The list has 16 items, and index 12 is the thirteenth, named in the comment above.
    QCOMPARE(fm.edAvg->count(), 16);
    QCOMPARE(fm.edAvg->itemText(12), QString("4069"));
    // With nothing chosen, raising edLow makes the dialog modified so that OK applies. That is how
    // a shown "1" replaces an invalid stored count.
    if (choose.isEmpty())
      fm.edLow->setValue(fm.edLow->value() + 1);
    else
      fm.edAvg->setCurrentText(choose);
    fm.btOk->click();
    QVERIFY(!fm.isVisible());
    QCOMPARE(StoredInt("avgNum"), applied);
  }

  // While a project runs nothing is applied, by Apply or by OK.
  void refusedWhileAProjectRuns_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Apply") << "Apply";
    QTest::newRow("OK") << "OK";
  }
  void refusedWhileAProjectRuns() {
    QFETCH(QString, button);
    StartMain();
    InstallRussian();
    // Starts a new project from the main menu and marks it as running, which must block Apply and
    // OK.
    FMain->mnNew->trigger();
    auto *project = OpenWindows->FindFirst<TfmProject>();
    if (!project) {  // a project window that does not register itself yet
      project = new TfmProject(FMain.get());
      OpenWindows->Add(project);
    }
    // Running is set directly, so no measurement actually runs.
    project->Running = true;
    // A copy of the filter table, kept to prove the refused apply left it alone.
    const TFilterRecords table = Device->FilterTable;
    TBoxRecorder boxes;
    TfmSettings &fm = OpenDialog();
    fm.edLow->setValue(77);
    fm.edZero->setValue(12345);
    fm.edLanguage->setText(Russian);
    (button == "OK" ? fm.btOk : fm.btApply)->click();
    QCOMPARE(BoxTexts(boxes), QStringList{"Can not change settings during project execution."});
    QCOMPARE(boxes.Requests[0].Icon, QMessageBox::Critical);
    QVERIFY(fm.isVisible());
    // The refusal keeps the edits in the dialog, so it stays Modified.
    QVERIFY(fm.Modified);
    QCOMPARE(StoredInt("lowLevel"), -12345);
    QCOMPARE(StoredLanguage(), QString("English"));
    // Zero stays at its starting value 30000, not the 12345 entered above.
    QCOMPARE(Device->ZeroPosition, 30000);
    QCOMPARE(Device->FilterTable, table);
    // The menu text is still English, so the language was not switched either.
    QCOMPARE(FMain->mnSettings->text(), QString("Settings"));
    QVERIFY(!FileSaved());
    // Cleared here and again in cleanup, so teardown sees no running project.
    project->Running = false;
  }

  // The table is checked after the language switched: the message comes in
  // the new language, the language is stored (not yet saved), nothing else
  // is applied, and the grid shows the offending row.
  void brokenTableAfterLanguageChange() {
    // The positions 0, 200 and 150 break the rising order at the third row. The grid is expected
    // to select row index 2.
    StartMain({"Carriage=30000", "filterTable=1;0;0.1;200;0.01;150;", "lowLevel=50"});
    const TFilterRecords table = Device->FilterTable;
    TBoxRecorder boxes;
    TfmSettings &fm = OpenDialog();
    fm.edLanguage->setText(Russian);
    fm.edLow->setValue(60);
    fm.btApply->click();
    QCOMPARE(BoxTexts(boxes), QStringList{"Положения должны монотонно возрастать."});
    QCOMPARE(StoredLanguage(), Russian);
    QCOMPARE(fm.windowTitle(), QString("Настройки"));
    QCOMPARE(FMain->mnSettings->text(), QString("Настройки"));
    // lowLevel stays at the loaded 50, not the entered 60.
    QCOMPARE(StoredInt("lowLevel"), 50);
    QCOMPARE(Device->FilterTable, table);
    QVERIFY(!FileSaved());
    QCOMPARE(fm.grFilter->currentIndex().row(), 2);
    QVERIFY(fm.isVisible());
  }

  // Russian and back to English in one session: the main window, the dialog
  // with its grid captions, child windows open at the switch and windows
  // opened after it all show the language in force.
  void languageSwitchReachesEveryWindow() {
    StartMain();
    TBoxRecorder boxes;
    // The log window is open before the switch, to check that windows already open are translated.
    FMain->mnLog->trigger();
    auto *log = OpenWindows->FindFirst<TfmLog>();
    QVERIFY(log);
    TfmSettings &fm = OpenDialog();
    fm.edLanguage->setText(Russian);
    fm.btApply->click();
    QCOMPARE(BoxTexts(boxes), QStringList{});
    QCOMPARE(FMain->mnSettings->text(), QString("Настройки"));
    QCOMPARE(FMain->mnFile->title(), QString("Файл"));
    QCOMPARE(fm.windowTitle(), QString("Настройки"));
    QCOMPARE(fm.grOptions->title(), QString("Параметры"));
    QCOMPARE(fm.btCancel->text(), QString("Отмена"));
    QCOMPARE(fm.grFilter->model()->headerData(1, Qt::Horizontal).toString(),
             QString("Пропускание, %"));
    QCOMPARE(log->windowTitle(), QString("Журнал событий"));
    // The log window is entry 0 in the window panel, and that entry's text follows the new
    // language too.
    QCOMPARE(FMain->WindowPanel->MenuEntry(0)->text(), QString("Журнал событий"));
    QCOMPARE(StoredLanguage(), Russian);
    // A successful Apply also writes the language to the settings file.
    QVERIFY(FileLines(TPaths::SettingsFile()).contains("Language=" + Russian));

    // A window opened after the switch translates itself.
    {
      // A dialog created after the switch shows Russian texts and the current language. It is
      // destroyed at the end of this block.
      TfmSettings second(FMain.get());
      QCOMPARE(second.btApply->text(), QString("Применить"));
      QCOMPARE(second.edLanguage->text(), Russian);
    }
    // Switching back uses OK, which also closes the dialog.
    fm.edLanguage->setText("English");
    fm.btOk->click();
    QVERIFY(!fm.isVisible());
    QCOMPARE(FMain->mnSettings->text(), QString("Settings"));
    QCOMPARE(FMain->mnFile->title(), QString("File"));
    QCOMPARE(log->windowTitle(), QString("Event log"));
    QCOMPARE(FMain->WindowPanel->MenuEntry(0)->text(), QString("Event log"));
    QCOMPARE(fm.grFilter->model()->headerData(1, Qt::Horizontal).toString(),
             QString("Transmission, %"));
    // A third dialog, created after switching back, shows English again.
    TfmSettings third(FMain.get());
    QCOMPARE(third.btApply->text(), QString("Apply"));
    QCOMPARE(StoredLanguage(), QString("English"));
  }

  // The language button shows the list; its choice, trimmed, becomes the
  // language to apply. A list closed with Cancel changes nothing.
  void languageButtonTakesTheListsChoice_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("language");
    QTest::newRow("Russian") << Russian << int(QDialog::Accepted) << Russian;
    // The list entry " English" has a leading space, and the field is expected to show it trimmed.
    QTest::newRow("base language") << " English" << int(QDialog::Accepted) << "English";
    QTest::newRow("cancelled") << Russian << int(QDialog::Rejected) << "English";
  }
  void languageButtonTakesTheListsChoice() {
    QFETCH(QString, entry);
    QFETCH(int, result);
    QFETCH(QString, language);
    StartMain();
    TDialogRecorder dialogs;
    // Stands in for the user: it selects the exact-match entry, if there is one, and returns the
    // given result as the list dialog's outcome.
    dialogs.Act = [&](QDialog &dialog) {
      auto &list = static_cast<TfmLanguageList &>(dialog);
      const QList<QListWidgetItem *> items = list.ListBox->findItems(entry, Qt::MatchExactly);
      if (!items.isEmpty()) list.ListBox->setCurrentItem(items[0]);
      return result;
    };
    TfmSettings &fm = OpenDialog();
    fm.btLanguage->click();
    // Only the language list dialog was opened, identified by its object name.
    QCOMPARE(dialogs.Names, QStringList{"fmLanguageList"});
    QCOMPARE(fm.edLanguage->text(), language);
    // The dialog is marked modified only when the chosen language differs from the current
    // English.
    QCOMPARE(fm.Modified, language != "English");
    // Choosing a language only fills the field. Nothing is stored until Apply.
    QCOMPARE(StoredLanguage(), QString("English"));
  }

  // Rows entered in the grid reach the device on Apply, also the one whose
  // cell editor is still open; a blank new row is dropped; a bad row is
  // refused with its rule's message and nothing is applied.
  void filterTableEditing() {
    StartMain();
    TBoxRecorder boxes;
    TfmSettings &fm = OpenDialog();
    QAbstractItemModel *grid = fm.grFilter->model();
    // Insert adds a second row, at index 1, after the one default row.
    fm.btInsert->click();
    QCOMPARE(grid->rowCount(), 2);
    // Column 1 takes the percentage, so "10" becomes transmission 0.1. Column 2 takes the
    // position.
    QVERIFY(grid->setData(grid->index(1, 1), "10"));
    QVERIFY(grid->setData(grid->index(1, 2), "200"));
    // The position cell's editor is open with a new value when Apply comes.
    fm.grFilter->setCurrentIndex(grid->index(1, 2));
    // The editor is opened on the position cell and its text is changed without committing it.
    // Apply must still pick up 240, not the 200 set before.
    fm.grFilter->edit(grid->index(1, 2));
    auto *editor = qobject_cast<QLineEdit *>(fm.grFilter->indexWidget(grid->index(1, 2)));
    QVERIFY(editor);
    editor->setText("240");
    fm.btApply->click();
    QCOMPARE(BoxTexts(boxes), QStringList{});
    // Device->FilterTable has the default row plus the new row, with 0.1 written as "10" and
    // position 240.
    QCOMPARE(Device->FilterTable, (TFilterRecords{{1.0, 0}, {0.1, 240}}));
    QVERIFY(FileLines(TPaths::SettingsFile()).contains("filterTable=1;0;0.1;240;"));

    // A new row left blank: nothing to apply, nothing to ask.
    fm.btInsert->click();
    QCOMPARE(grid->rowCount(), 3);
    fm.btCancel->click();
    QCOMPARE(BoxTexts(boxes), QStringList{});
    QVERIFY(!fm.isVisible());
  }

  // Escape while a typed value is still in its cell editor: the dialog sees
  // the key before the editor and closes through its close rule (the row is
  // posted, "Save changes?" asked), instead of only reverting the cell.
  void escapeInACellEditorAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("position");  // of the device's one filter afterwards
    QTest::newRow("Yes") << int(QMessageBox::Yes) << false << 5;
    QTest::newRow("No") << int(QMessageBox::No) << false << 0;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true << 0;
  }
  void escapeInACellEditorAsks() {
    QFETCH(int, answer);
    QFETCH(bool, open);
    QFETCH(int, position);
    StartMain();
    TBoxRecorder boxes{QMessageBox::StandardButton(answer)};
    TfmSettings &fm = OpenDialog();
    // The window must be exposed before key clicks reach its cell editor.
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    QAbstractItemModel *grid = fm.grFilter->model();
    const QModelIndex cell = grid->index(0, 2);
    fm.grFilter->setCurrentIndex(cell);
    fm.grFilter->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(fm.grFilter->indexWidget(cell));
    QVERIFY(editor);
    // Selecting all first makes the typed "5" replace the old position 0 instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "5");
    // Escape is sent to the editor itself, yet the dialog's close rule must handle it.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(BoxTexts(boxes), QStringList{"Save changes?"});
    QCOMPARE(fm.isVisible(), open);
    // The device's single row ends at position 5 only when the answer was Yes. Otherwise it keeps
    // 0.
    QCOMPARE(Device->FilterTable, (TFilterRecords{{1.0, position}}));
    // Kept open, the typed value stands posted in its row.
    if (open) QCOMPARE(cell.data().toString(), QString("5"));
  }

  void badRowIsRefused() {
    StartMain();
    // Cancel is the answer given to any box in this test.
    TBoxRecorder boxes(QMessageBox::Cancel);
    TfmSettings &fm = OpenDialog();
    QAbstractItemModel *grid = fm.grFilter->model();
    fm.edLow->setValue(99);
    fm.btInsert->click();
    // Only the position is filled, so the new row has no transmission.
    QVERIFY(grid->setData(grid->index(1, 2), "300"));  // no transmission
    fm.btOk->click();
    QCOMPARE(BoxTexts(boxes), QStringList{"Transmission must be positive."});
    QVERIFY(fm.isVisible());
    // The rejected OK also applied nothing else, such as the lowLevel of 99.
    QCOMPARE(StoredInt("lowLevel"), -12345);
    // The device keeps the table from DefaultFilterTable(), not the edited one.
    QCOMPARE(Device->FilterTable, DefaultFilterTable());
    // Deleting the row (the button asks nothing) lets the rest apply.
    boxes.Requests.clear();
    fm.btDelete->click();
    // The delete button removes the bad row, which leaves only the default row.
    QCOMPARE(grid->rowCount(), 1);
    fm.btOk->click();
    QCOMPARE(BoxTexts(boxes), QStringList{});
    QVERIFY(!fm.isVisible());
    // With the bad row gone, the same OK now stores the pending lowLevel.
    QCOMPARE(StoredInt("lowLevel"), 99);
  }

  // Ctrl+Delete in the grid asks first; No keeps the row.
  void deletingFromTheGridAsks() {
    StartMain({"Carriage=30000", "filterTable=1;0;0.1;120;"});
    // The first Ctrl+Delete gets No, so the row must stay.
    TBoxRecorder boxes(QMessageBox::No);
    TfmSettings &fm = OpenDialog();
    // Selects a cell in row 1, the row to delete.
    fm.grFilter->setCurrentIndex(fm.grFilter->model()->index(1, 1));
    QTest::keyClick(fm.grFilter, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(BoxTexts(boxes), QStringList{"Delete record?"});
    QCOMPARE(fm.tbFilter->rowCount(), 2);
    // The recorder's answer can be changed in the middle of a test, so the second Ctrl+Delete is
    // answered Yes.
    boxes.Answer = QMessageBox::Yes;
    QTest::keyClick(fm.grFilter, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(fm.tbFilter->rowCount(), 1);
    // A deletion through the grid marks the dialog modified.
    QVERIFY(fm.Modified);
  }

  // A first start without a filter table opens this dialog, loaded.
  void firstStartOpensTheDialog() {
    ForgetCarriageMoves();
    QFile::remove(TPaths::SimulatorSettingsFile());
    // The file lacks a filterTable line, which is the first-start case, and StartMain is not used,
    // so the start-actions timer keeps running.
    QVERIFY(WriteTextLines(TPaths::SettingsFile(), {"[General]", "Carriage=30000"}));
    TBoxRecorder boxes;
    TDialogRecorder dialogs;
    QString low;
    // Reads edLow while the dialog is up, then rejects the dialog so the start can finish.
    dialogs.Act = [&](QDialog &dialog) {
      if (auto *fm = qobject_cast<TfmSettings *>(&dialog)) low = fm->edLow->text();
      return int(QDialog::Rejected);
    };
    FMain = std::make_unique<TfmMain>(SimulatedInstrument());
    FMain->show();
    // The dialog opens later, from the start actions, so QTRY_COMPARE polls until it has been
    // recorded.
    QTRY_COMPARE(dialogs.Names, QStringList{"fmSettings"});
    // With no lowLevel stored, the dialog shows 50.
    QCOMPARE(low, QString("50"));
  }
};

VELTRAVOR_TEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
