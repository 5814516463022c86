// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands that hand over to child windows: projects, the
// adjustment window and the settings dialog. Main thread, inside the central
// error guard.
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>

#include "adjustment/Adjustment.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/ModalDialogs.h"
#include "app/OpenWindows.h"
#include "device/Device.h"
#include "measurement/Project.h"
#include "settings/Settings.h"
#include "windowpanel/WindowPanel.h"

namespace {
const QString ProjectExtension = QStringLiteral(".vtp");

TfmProject *ActiveProject() {
  return fmMain ? qobject_cast<TfmProject *>(fmMain->ActiveChild()) : nullptr;
}

TPrintDialogHook &PrintHook() {
  static TPrintDialogHook hook;
  return hook;
}

TfmAdjustment *ActiveAdjustment() {
  return fmMain ? qobject_cast<TfmAdjustment *>(fmMain->ActiveChild()) : nullptr;
}

void SaveProjectAs(TfmProject *fm, const QString &preset) {
  const QString fileName = ExecFileDialog(TFileDialogKind::ProjectSave, preset);
  if (!fileName.isEmpty()) fm->SaveProject(fileName);
}
}  // namespace

TPrintDialogHook SetPrintDialogHook(TPrintDialogHook hook) {
  TPrintDialogHook previous = std::move(PrintHook());
  PrintHook() = std::move(hook);
  return previous;
}

// The current sub-window can exist without a widget; the result is then null as well.
QWidget *TfmMain::ActiveChild() const {
  // The current sub-window stays current while another top-level window (a
  // box, a dialog) has the focus.
  QMdiSubWindow *sub = MdiArea->currentSubWindow();
  return sub ? sub->widget() : nullptr;
}

// Null while OpenWindows does not exist. The comparison is exact, so the same file named with
// different letter case or separators is not found and opens in a second window.
QWidget *TfmMain::FindProjectWindow(const QString &fileName) const {
  if (!OpenWindows) return nullptr;
  for (QWidget *fm : OpenWindows->Items())
    if (auto *project = qobject_cast<TfmProject *>(fm);
        project && project->ProjectFileName == fileName)
      return project;
  return nullptr;
}

// The window is created and shown first, and only then loads the file.
void TfmMain::OpenProjectFile(const QString &fileName) {
  auto *fm = new TfmProject;
  TWindowPanel::ShowForm(fm);
  fm->LoadProject(fileName);
}

void TfmMain::OpenStartFile(const QString &fileName) {
  if (QWidget *fm = FindProjectWindow(fileName)) {
    ShowRestored(fm);
    return;
  }
  // The check comes before any window is created, so a missing file raises without leaving an
  // empty project window behind.
  if (!QFileInfo::exists(fileName))
    RaiseError(QStringLiteral("File \"%\" not found."), QStringList{fileName});
  OpenProjectFile(fileName);
}

void TfmMain::mnNewClick() {
  if (TfmProject *active = ActiveProject()) {
    active->SaveViewSettings();
  } else if (OpenWindows) {
    // Else the project opened last hands on its settings.
    const QList<QWidget *> &items = OpenWindows->Items();
    // Items are in creation order, so walking backwards finds the project opened last.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
      if (auto *project = qobject_cast<TfmProject *>(*it)) {
        project->SaveViewSettings();
        break;
      }
  }
  // The counter goes up before naming, so the first New gives "Project 1". RecoverJournals raises
  // the counter to the highest recovered number: after recovering "Project 3", New names "Project
  // 4".
  ++ProjectCounter;
  auto *fm = new TfmProject;
  fm->InitNew(Translate(QStringLiteral("Project")) + u' ' + QString::number(ProjectCounter));
  TWindowPanel::ShowForm(fm);
}

void TfmMain::mnOpenClick() {
  const QString fileName = ExecFileDialog(TFileDialogKind::ProjectOpen);
  if (fileName.isEmpty()) return;
  if (QWidget *fm = FindProjectWindow(fileName)) {
    ShowRestored(fm);
    return;
  }
  OpenProjectFile(fileName);
}

void TfmMain::mnSaveClick() {
  TfmProject *fm = ActiveProject();
  if (!fm) return;
  // A project that already has a file saves silently. An untitled one goes through the dialog,
  // preset to its name plus ProjectExtension, e.g. "Project 2.vtp".
  if (!fm->ProjectFileName.isEmpty())
    fm->SaveProject(fm->ProjectFileName);
  else
    SaveProjectAs(fm, fm->ProjectName + ProjectExtension);
}

void TfmMain::mnSaveAsClick() {
  TfmProject *fm = ActiveProject();
  if (!fm) return;
  SaveProjectAs(
      fm, fm->ProjectFileName.isEmpty() ? fm->ProjectName + ProjectExtension : fm->ProjectFileName);
}

void TfmMain::mnAddGraphClick() {
  TfmProject *fm = ActiveProject();
  if (!fm) return;
  // A graph is added from a project file, so the open-project dialog kind is used.
  const QString fileName = ExecFileDialog(TFileDialogKind::ProjectOpen);
  if (!fileName.isEmpty()) fm->AddGraph(fileName);
}

void TfmMain::mnDelGraphClick() {
  if (TfmProject *fm = ActiveProject()) fm->RemoveGraphs();
}

void TfmMain::mnCopyClick() {
  if (TfmProject *fm = ActiveProject())
    fm->CopyChart();
  else if (TfmAdjustment *adjustment = ActiveAdjustment())
    adjustment->CopyChart();
}

void TfmMain::mnExportClick() {
  if (TfmProject *fm = ActiveProject()) {
    const QString fileName = ExecFileDialog(TFileDialogKind::ExportSave, fm->ProjectName);
    if (!fileName.isEmpty()) fm->ExportData(fileName);
  } else if (TfmAdjustment *adjustment = ActiveAdjustment();
             adjustment && adjustment->SampleCount >= 1) {
    const QString fileName = ExecFileDialog(TFileDialogKind::ExportSave);
    if (!fileName.isEmpty()) adjustment->ExportHistogram(fileName);
  }
}

void TfmMain::tbPrintClick() {
  TfmProject *fm = ActiveProject();
  if (!fm) return;
  // Screen resolution: the chart keeps its on-screen proportions of text to
  // lines when stretched to the page.
  QPrinter printer(QPrinter::ScreenResolution);
  if (ExecPrinterSetup(printer, this)) fm->PrintChart(printer);
}

bool ExecPrinterSetup(QPrinter &printer, QWidget *parent) {
  // A set hook replaces the dialog entirely, and its return value alone decides whether printing
  // goes on.
  if (PrintHook()) return PrintHook()(printer);
  QPrintDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
  return dialog.exec() == QDialog::Accepted;
}

void TfmMain::mnPulseReportClick() {
  if (TfmProject *fm = ActiveProject()) fm->ShowPulseReport();
}

void TfmMain::mnStartClick() {
  if (TfmProject *fm = ActiveProject())
    fm->StartMeasurement();
  else if (TfmAdjustment *adjustment = ActiveAdjustment())
    adjustment->RunMeasurement();
}

void TfmMain::mnStopClick() {
  if (!OpenWindows) return;
  // The first running window in creation order wins, so each Stop click stops at most one run.
  for (QWidget *fm : OpenWindows->Items()) {
    if (auto *project = qobject_cast<TfmProject *>(fm); project && project->Running) {
      project->StopMeasurement();
      return;
    }
    if (auto *adjustment = qobject_cast<TfmAdjustment *>(fm); adjustment && adjustment->Measuring) {
      // For an adjustment series this only sets a request flag; no stop call is made here.
      adjustment->StopRequested = true;
      return;
    }
  }
}

void TfmMain::mnCenteringClick() {
  if (TfmProject *fm = ActiveProject()) fm->CenterPeak();
}

void TfmMain::mnAdjustmentClick() {
  // Only one adjustment window is kept: an existing one is raised instead of adding another.
  if (TfmAdjustment *fm = OpenWindows ? OpenWindows->FindFirst<TfmAdjustment>() : nullptr) {
    ShowRestored(fm);
    return;
  }
  // The device is opened before the window is created, so when OpenDevice raises, no adjustment
  // window appears.
  if (!Device->Opened) OpenDevice();
  TWindowPanel::ShowForm(new TfmAdjustment);
}

void TfmMain::mnSettingsClick() {
  {
    TfmSettings dialog(this);
    ExecModalDialog(dialog);
  }
  if (!OpenWindows) return;
  // Every adjustment window refreshes, not only the active one.
  for (QWidget *fm : OpenWindows->Items())
    if (auto *adjustment = qobject_cast<TfmAdjustment *>(fm)) adjustment->RefreshDisplay();
}
