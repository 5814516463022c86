// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/Project.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

#include "adjustment/Adjustment.h"
#include "app/AppError.h"
#include "app/ChartPicture.h"
#include "app/ClockText.h"
#include "app/ErrorGuard.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/LinkLook.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "app/ModalDialogs.h"
#include "app/OpenWindows.h"
#include "device/Device.h"
#include "localization/FormTranslation.h"
#include "measurement/CurveAnalysis.h"
#include "measurement/Export.h"
#include "measurement/Graph.h"
#include "measurement/IntervalModel.h"
#include "measurement/ProjectChart.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "measurement/PulseReport.h"
#include "measurement/PulseReportDialog.h"
#include "settings/MeasurementSettings.h"
#include "measurement/RemoveGraph.h"
#include "measurement/RunJournal.h"
#include "measurement/WorkingThread.h"
#include "settings/FormPlacement.h"
#include "settings/SettingsStorage.h"
#include "windowpanel/WindowPanel.h"

namespace {
const QString PlacementSuffix = QStringLiteral("TfmProject");
const TKeyPath ViewKeyPath{QStringLiteral("Forms"), QStringLiteral("TfmProject")};
const QString ProjectExtension = QStringLiteral(".vtp");
// The graph timer is single-shot and restarted at the end of each cycle, so two cycles never
// overlap.
constexpr int GraphInterval = 1000;  // ms between two drawing cycles of a run
constexpr int StopInterval = 50;     // ms from the worker's end to the stop
constexpr int DetailWidth = 250;     // pixels of the side panel
// EstimatedTime is scaled by this, so it is kept in days: 0.5 gives 43200000 ms, shown as
// 12:00:00.
constexpr qint64 MsPerDay = 86400000;

// The one scan of the program; Start is disabled while it runs.
TWorkingThread *Worker = nullptr;

// A number with the locale's thousands separators and no decimals.
QString WholeNumber(double value) {
  // The 'f' format with 0 decimals rounds: 1234.6 gives "1,235" in an English locale.
  return QLocale::system().toString(value, 'f', 0);
}

// Hours, minutes and seconds of a span in milliseconds with the locale's
// time separator; hours wrap after a day.
QString ClockText(qint64 ms) {
  return ::ClockText(ms, QLocale::system());
}

QLabel *LinkLabel(const char *name, const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  SetLinkLook(label);
  // Tab focus lets the keyboard reach the link, and the event filter activates it on Space or
  // Enter.
  label->setFocusPolicy(Qt::TabFocus);
  return label;
}

QSpinBox *SpinEdit(const char *name, int min, int max, QWidget *parent) {
  auto *edit = new QSpinBox(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setRange(min, max);
  // Sets the object name so the form translation and the placement code can find the widget.
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

void SetMainStatus(int panel, const QString &text) {
  // Without a main window the status text is dropped.
  if (fmMain) fmMain->SetStatusText(panel, text);
}

// A graph's full path without its extension, as the removal dialog lists it.
QString PathWithoutExtension(const QString &fileName) {
  const QString suffix = QFileInfo(fileName).suffix();
  // "C:/a/b.dat" gives "C:/a/b"; a name with no suffix comes back unchanged.
  return suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
}

// A graph's name in the legend: the file name without folder and extension.
QString GraphName(const QString &fileName) {
  // completeBaseName drops only the last suffix: "run.2.dat" gives "run.2".
  return QFileInfo(fileName).completeBaseName();
}

void UpdatePanelCaptions() {
  if (fmMain && fmMain->WindowPanel) fmMain->WindowPanel->UpdateCaptions();
}
}  // namespace

// The data exist before CreateComponents, because the chart and the interval model are built on
// references into them.
TfmProject::TfmProject(QWidget *parent) : QWidget(parent), FData(std::make_unique<TProjectData>()) {
  setObjectName(QStringLiteral("fmProject"));
  CreateComponents();
  // Inside its MDI sub-window before the placement is restored.
  if (fmMain && !parent)
    fmMain->AddChildWindow(this);
  else
    setAttribute(Qt::WA_DeleteOnClose);
  // Runs after the window is placed in its sub-window, so the restored placement applies to that
  // frame.
  FormCreate();
}

TfmProject::~TfmProject() {
  // The chart keeps pointers to the graphs this window owns.
  for (const TGraphEntry &entry : FGraphs) Chart->ClearGraph(entry.Graph->SeriesIndex);
  // A window torn down with its run (the program ends) stops the worker
  // first: it writes into this window's data.
  if (FWorker) {
    // The worker must be finished before the members are destroyed. FData is released after this
    // body, and the worker writes into it.
    FWorker->requestInterruption();
    FWorker->wait();
    // Clears the program-wide slot only when it holds this window's worker.
    if (Worker == FWorker.get()) Worker = nullptr;
  }
}

void TfmProject::CreateComponents() {
  setWindowTitle(QStringLiteral("Project"));

  Chart = new TProjectChart(*FData, this);
  Chart->setObjectName(QStringLiteral("pnChart"));
  // The chart calls this to read the measured value at a time shift, relative to the current zero.
  Chart->OwnValueAt = [this](double x) { return ValueTextAt(*FData, x, Zero()); };

  pnDetail = new QWidget(this);
  pnDetail->setObjectName(QStringLiteral("pnDetail"));
  pnDetail->setFixedWidth(DetailWidth);

  // Interval, standard mode.
  pnInterval = new QWidget(pnDetail);
  pnInterval->setObjectName(QStringLiteral("pnInterval"));
  grStandard = new QGroupBox(QStringLiteral("Interval"), pnInterval);
  grStandard->setObjectName(QStringLiteral("grStandard"));
  // The full int range, so any stored shift fits in the box.
  edLeft = SpinEdit("edLeft", INT_MIN, INT_MAX, grStandard);
  edRight = SpinEdit("edRight", INT_MIN, INT_MAX, grStandard);
  // The step is at least 1, so a scan always advances.
  edStep = SpinEdit("edStep", 1, 100000, grStandard);
  lbStepFS = new QLabel(grStandard);
  lbStepFS->setObjectName(QStringLiteral("lbStepFS"));
  lbStepFS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbAdvancedMode = LinkLabel("lbAdvancedMode", QStringLiteral("Advanced mode"), grStandard);
  auto *standard = new QGridLayout(grStandard);
  auto addRow = [&](int row, const char *name, const QString &caption, QWidget *field) {
    auto *label = new QLabel(caption, grStandard);
    label->setObjectName(QLatin1String(name));
    // The buddy lets the caption's mnemonic move focus to its field.
    label->setBuddy(field);
    standard->addWidget(label, row, 0);
    standard->addWidget(field, row, 1);
  };
  addRow(0, "lbLeft", QStringLiteral("Initial shift, fsec:"), edLeft);
  addRow(1, "lbRight", QStringLiteral("Final shift, fsec:"), edRight);
  addRow(2, "lbStep", QStringLiteral("Step:"), edStep);
  addRow(3, "lbStepFSCaption", QStringLiteral("Step, fsec:"), lbStepFS);
  // The mode link spans both columns and sits at the right.
  standard->addWidget(lbAdvancedMode, 4, 0, 1, 2, Qt::AlignRight);

  // Interval, advanced mode.
  grAdvanced = new QGroupBox(QStringLiteral("Interval"), pnInterval);
  grAdvanced->setObjectName(QStringLiteral("grAdvanced"));
  // The model edits FData->Interval in place; the window's data own the table.
  tbInterval = new TIntervalModel(FData->Interval, this);
  tbInterval->setObjectName(QStringLiteral("tbInterval"));
  grInterval = new TIntervalGrid(grAdvanced);
  grInterval->setObjectName(QStringLiteral("grInterval"));
  grInterval->setModel(tbInterval);
  // Row height is the font height plus 6 pixels of padding.
  grInterval->verticalHeader()->setDefaultSectionSize(grInterval->fontMetrics().height() + 6);
  grInterval->verticalHeader()->setFixedWidth(16);
  // The step columns as wide as their captions and numbers need (translated
  // captions are longer than the English ones), the shift takes the rest.
  // Captions of the current cell are not bolded: a bold caption would no
  // longer fit the width measured for it.
  QHeaderView *captions = grInterval->horizontalHeader();
  captions->setHighlightSections(false);
  captions->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Only the shift column stretches; the two step columns keep the width they were resized to.
  captions->setSectionResizeMode(TIntervalModel::ColShift, QHeaderView::Stretch);
  grInterval->setSelectionMode(QAbstractItemView::SingleSelection);
  grInterval->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  grInterval->setContextMenuPolicy(Qt::CustomContextMenu);
  btInsert = new QToolButton(grAdvanced);
  btInsert->setObjectName(QStringLiteral("btInsert"));
  btInsert->setText(QStringLiteral("+"));
  btInsert->setToolTip(QStringLiteral("Insert"));
  btDelete = new QToolButton(grAdvanced);
  btDelete->setObjectName(QStringLiteral("btDelete"));
  btDelete->setText(QStringLiteral("-"));
  btDelete->setToolTip(QStringLiteral("Delete"));
  lbStandardMode = LinkLabel("lbStandardMode", QStringLiteral("Standard mode"), grAdvanced);
  auto *advanced = new QGridLayout(grAdvanced);
  advanced->addWidget(grInterval, 0, 0, 1, 4);
  advanced->addWidget(btInsert, 1, 0);
  advanced->addWidget(btDelete, 1, 1);
  advanced->setColumnStretch(2, 1);
  advanced->addWidget(lbStandardMode, 1, 3, Qt::AlignRight);
  // Standard mode shows by default. ReadViewSettings may switch to the advanced group.
  grAdvanced->hide();

  pmInterval = new QMenu(this);
  pmInterval->setObjectName(QStringLiteral("pmInterval"));
  mnCopyTable = pmInterval->addAction(QStringLiteral("Copy table"));
  mnCopyTable->setObjectName(QStringLiteral("mnCopyTable"));
  mnPasteTable = pmInterval->addAction(QStringLiteral("Paste table"));
  mnPasteTable->setObjectName(QStringLiteral("mnPasteTable"));
  pmInterval->addSeparator();
  mnClearTable = pmInterval->addAction(QStringLiteral("Clear table"));
  mnClearTable->setObjectName(QStringLiteral("mnClearTable"));

  chbAdaptive = new QCheckBox(QStringLiteral("Adaptive"), pnInterval);
  chbAdaptive->setObjectName(QStringLiteral("chbAdaptive"));
  chbAdaptive->setToolTip(
      QStringLiteral("Coarse where the curve is smooth, the step where it has structure"));

  auto *intervalLayout = new QVBoxLayout(pnInterval);
  intervalLayout->setContentsMargins(0, 0, 0, 0);
  intervalLayout->addWidget(grStandard);
  intervalLayout->addWidget(grAdvanced);
  intervalLayout->addWidget(chbAdaptive);

  // View.
  grView = new QGroupBox(QStringLiteral("View"), pnDetail);
  grView->setObjectName(QStringLiteral("grView"));
  auto makeCheck = [&](const char *name, const QString &caption) {
    auto *box = new QCheckBox(caption, grView);
    box->setObjectName(QLatin1String(name));
    return box;
  };
  chbLine = makeCheck("chbLine", QStringLiteral("Lines"));
  chbDot = makeCheck("chbDot", QStringLiteral("Dots"));
  chbLogScale = makeCheck("chbLogScale", QStringLiteral("Log. scale"));
  chbCaptions = makeCheck("chbCaptions", QStringLiteral("Captions"));
  chbAnalysis = makeCheck("chbAnalysis", QStringLiteral("Analysis"));
  auto *view = new QGridLayout(grView);
  view->addWidget(chbLine, 0, 0);
  view->addWidget(chbDot, 1, 0);
  view->addWidget(chbLogScale, 0, 1);
  view->addWidget(chbCaptions, 1, 1);
  view->addWidget(chbAnalysis, 2, 0);

  // Note.
  grNote = new QGroupBox(QStringLiteral("Note"), pnDetail);
  grNote->setObjectName(QStringLiteral("grNote"));
  edNote = new QPlainTextEdit(grNote);
  edNote->setObjectName(QStringLiteral("edNote"));
  edNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto *note = new QVBoxLayout(grNote);
  note->addWidget(edNote);

  auto *detail = new QVBoxLayout(pnDetail);
  detail->setContentsMargins(4, 4, 4, 4);
  detail->addWidget(pnInterval);
  detail->addWidget(grView);
  detail->addWidget(grNote, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  // Minimum widths of the three status panels, in pixels.
  const int widths[3] = {150, 250, 50};
  for (int i = 0; i < 3; ++i) {
    FStatusPanels[i] = new QLabel(StatusBar);
    FStatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    FStatusPanels[i]->setMinimumWidth(widths[i]);
    // The last panel takes what is left, as the last panel of a status bar does.
    StatusBar->addWidget(FStatusPanels[i], i == 2 ? 1 : 0);
  }

  auto *top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(Chart, 1);
  top->addWidget(pnDetail);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top, 1);
  layout->addWidget(StatusBar);

  tmGraph = new QTimer(this);
  tmGraph->setObjectName(QStringLiteral("tmGraph"));
  tmGraph->setInterval(GraphInterval);
  tmGraph->setSingleShot(true);  // restarted at the end of each cycle while running
  tmStop = new QTimer(this);
  tmStop->setObjectName(QStringLiteral("tmStop"));
  tmStop->setInterval(StopInterval);
  tmStop->setSingleShot(true);

  auto guarded = [this](void (TfmProject::*handler)()) {
    // Each handler runs inside RunGuarded, so what it raises goes through RunGuarded and does not
    // escape into the signal dispatch.
    return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
  };
  connect(edStep, &QSpinBox::valueChanged, this, guarded(&TfmProject::edStepChange));
  connect(edNote, &QPlainTextEdit::textChanged, this, guarded(&TfmProject::edNoteChange));
  connect(btInsert, &QToolButton::clicked, this, guarded(&TfmProject::btInsertClick));
  connect(btDelete, &QToolButton::clicked, this, guarded(&TfmProject::btDeleteClick));
  connect(mnCopyTable, &QAction::triggered, this, guarded(&TfmProject::mnCopyTableClick));
  connect(mnPasteTable, &QAction::triggered, this, guarded(&TfmProject::mnPasteTableClick));
  connect(mnClearTable, &QAction::triggered, this, guarded(&TfmProject::mnClearTableClick));
  connect(chbLine, &QCheckBox::toggled, this, guarded(&TfmProject::chbLineChange));
  connect(chbDot, &QCheckBox::toggled, this, guarded(&TfmProject::chbDotChange));
  connect(chbLogScale, &QCheckBox::toggled, this, guarded(&TfmProject::chbLogScaleChange));
  connect(chbCaptions, &QCheckBox::toggled, this, guarded(&TfmProject::chbCaptionsChange));
  connect(chbAnalysis, &QCheckBox::toggled, this, guarded(&TfmProject::chbAnalysisChange));
  connect(tmGraph, &QTimer::timeout, this, guarded(&TfmProject::tmGraphTimer));
  connect(tmStop, &QTimer::timeout, this, guarded(&TfmProject::tmStopTimer));
  connect(grInterval, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    pmInterval->popup(grInterval->viewport()->mapToGlobal(pos));
  });
  // Keeps the current cell on a row after setData has posted it and the table may have moved it.
  connect(tbInterval, &TIntervalModel::RowPosted, this, &TfmProject::SelectIntervalRow);
  lbAdvancedMode->installEventFilter(this);
  lbStandardMode->installEventFilter(this);
  // These editors and the two links pass their events through eventFilter. That is where command
  // shortcuts win and where the links are activated.
  for (QWidget *editor : std::initializer_list<QWidget *>{edLeft, edRight, edStep, edNote})
    editor->installEventFilter(this);
}

// Whether key is the shortcut of one of the main window's commands.
static bool IsCommandShortcut(const QKeyEvent *key) {
  if (!fmMain) return false;
  // Only enabled actions whose shortcut matches the pressed keys exactly count; a partial match of
  // a multi-key sequence does not.
  const QKeySequence pressed(key->keyCombination());
  for (const QAction *action : fmMain->findChildren<QAction *>())
    if (action->isEnabled() && !action->shortcut().isEmpty() &&
        action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
      return true;
  return false;
}

void TfmProject::FormCreate() {
  TranslateForm(this, true, true);
  // Starts from the empty range until data or a plan set a real one.
  FData->RangeMin = EmptyRangeMin;
  FData->RangeMax = EmptyRangeMax;
  // While false, chbLogScaleChange only sets the axis and skips redrawing the data that do not
  // exist yet.
  Initialized = false;
  RegisterChildWindow(this);
  // Fixes the interval panel to the standard group plus the Adaptive box and one spacing.
  // Whichever group is shown gets this height.
  pnInterval->setFixedHeight(grStandard->sizeHint().height() + chbAdaptive->sizeHint().height() +
                             pnInterval->layout()->spacing());
  // The placement is restored before the view settings are read.
  RestoreFormPlacement(this, PlacementSuffix);
  ReadViewSettings();
  FData->MaxValue = 0;
  FData->FullRedraw = false;
  FData->PixelCount = 0;
  FData->PeakIndex = -1;
  FData->PeakWidth = 0;
  FData->Modified = false;
  // Fills the fs step label even when restoring the step changed nothing. valueChanged fires only
  // on a change, and the step already starts at 1.
  edStepChange();
  Initialized = true;
}

void TfmProject::ReadViewSettings() {
  // With no settings store, the defaults apply. Lines reach the chart through the box's toggled
  // handler, while the log scale and caption handlers are called directly.
  if (!AppSettings) {
    chbLine->setChecked(true);
    chbLogScale->setChecked(true);
    chbLogScaleChange();
    chbCaptions->setChecked(true);
    chbCaptionsChange();
    return;
  }
  const TSettingsStorage &s = *AppSettings;
  const bool advancedView = s.ReadBool(ViewKeyPath, QStringLiteral("advancedView"), false);
  grAdvanced->setVisible(advancedView);
  grStandard->setVisible(!advancedView);
  auto spinValue = [&](const char *name, double fallback) {
    // Clamps the stored double into int range before the cast, since converting an out-of-range
    // double to int is undefined.
    return int(
        qBound<double>(INT_MIN, s.ReadFloat(ViewKeyPath, QLatin1String(name), fallback), INT_MAX));
  };
  edLeft->setValue(spinValue("edLeft", -100));
  edRight->setValue(spinValue("edRight", 100));
  edStep->setValue(spinValue("edStep", 1));
  // A restored table replaces the current one, and the reload drops any open row.
  FData->Interval.SetIntervalText(s.ReadText(ViewKeyPath, QStringLiteral("tbInterval"), QString()));
  tbInterval->Reload();
  SelectIntervalRow(0, TIntervalModel::ColShift);
  {
    // The boxes' own handlers run below, once each, in the stored order.
    const QSignalBlocker b1(chbLine), b2(chbDot);
    chbLine->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbLine"), true));
    chbDot->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbDot"), false));
    // At least one of lines and dots stays on, as the two handlers also ensure.
    if (!chbLine->isChecked() && !chbDot->isChecked()) chbLine->setChecked(true);
  }
  // Applied here directly because the toggled signals were blocked above.
  Chart->SetLines(chbLine->isChecked());
  Chart->SetDots(chbDot->isChecked());
  {
    const QSignalBlocker block(chbLogScale);
    chbLogScale->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbLogScale"), true));
  }
  // Called once whether or not the box changed, so the axis always matches the box.
  chbLogScaleChange();
  {
    const QSignalBlocker block(chbCaptions);
    chbCaptions->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbCaptions"), true));
  }
  chbCaptionsChange();
  {
    const QSignalBlocker block(chbAnalysis);
    // Only the box is set here. UpdateGraph shows the analysis once there are data and no run.
    chbAnalysis->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbAnalysis"), false));
  }
  // Adaptive has no handler; ControlsToData reads it when a run starts.
  chbAdaptive->setChecked(s.ReadBool(ViewKeyPath, QStringLiteral("chbAdaptive"), false));
}

void TfmProject::SaveViewSettings() {
  // The placement is written even when there is no settings store.
  SaveFormPlacement(this, PlacementSuffix);
  if (!AppSettings) return;
  // The open row is posted first, so the saved table text includes it.
  PostIntervalRow();
  TSettingsStorage &s = *AppSettings;
  s.AddParam(ViewKeyPath, QStringLiteral("showDetails"), pnDetail->isVisibleTo(this));
  s.AddParam(ViewKeyPath, QStringLiteral("edLeft"), double(edLeft->value()));
  s.AddParam(ViewKeyPath, QStringLiteral("edRight"), double(edRight->value()));
  s.AddParam(ViewKeyPath, QStringLiteral("edStep"), double(edStep->value()));
  s.AddParam(ViewKeyPath, QStringLiteral("chbLine"), chbLine->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("chbDot"), chbDot->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("chbLogScale"), chbLogScale->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("chbCaptions"), chbCaptions->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("chbAnalysis"), chbAnalysis->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("chbAdaptive"), chbAdaptive->isChecked());
  s.AddParam(ViewKeyPath, QStringLiteral("advancedView"), grAdvanced->isVisibleTo(this));
  s.AddParam(ViewKeyPath, QStringLiteral("tbInterval"), FData->Interval.GetIntervalText());
}

int TfmProject::Zero() const {
  // Without a device the zero position is taken as 0.
  return Device ? Device->ZeroPosition : 0;
}

bool TfmProject::Modified() const {
  return FData->Modified;
}

void TfmProject::SetCaption() {
  // While running the title reads "Name [Running]", with the word translated.
  setWindowTitle(Running ? ProjectName + QStringLiteral(" [") +
                               Translate(QStringLiteral("Running")) + u']'
                         : ProjectName);
  UpdatePanelCaptions();
}

void TfmProject::InitNew(const QString &name) {
  ProjectFileName.clear();
  ProjectName = name;
  FData->ProjectFileName.clear();
  FData->ProjectName = name;
  Chart->ProjectName = name;
  Chart->SetSeriesTitle(0, name);
  SetCaption();
  FData->Modified = false;
}

// ---- interval controls --------------------------------------------------

void TfmProject::edStepChange() {
  // Shows the step times FsPerStep with two decimals in the system locale.
  lbStepFS->setText(QLocale::system().toString(edStep->value() * FsPerStep, 'f', 2));
}

void TfmProject::edNoteChange() {
  // Filling the note from the data (DataToControls) must not mark the project modified.
  if (FLoadingNote) return;
  FData->Note = edNote->toPlainText();
  FData->Modified = true;
}

bool TfmProject::eventFilter(QObject *watched, QEvent *event) {
  // The editors claim some command keys for themselves on X11 (Ctrl+E moves
  // to the end of the line): the main window's commands win.
  if (event->type() == QEvent::ShortcutOverride &&
      IsCommandShortcut(static_cast<QKeyEvent *>(event))) {
    // Ignoring the override and returning true keeps the editor from taking the key, so it reaches
    // the main window's action as a shortcut.
    event->ignore();
    return true;
  }
  if (watched == lbAdvancedMode || watched == lbStandardMode) {
    bool activate = false;
    // A left-button release, or Space, Return or Enter, activates a link. A link disabled by
    // LockEditing does nothing.
    if (event->type() == QEvent::MouseButtonRelease)
      activate = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      activate = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (activate && static_cast<QWidget *>(watched)->isEnabled()) {
      RunGuarded([&] {
        if (watched == lbAdvancedMode)
          lbAdvancedModeClick();
        else
          lbStandardModeClick();
      });
      // The activating event is consumed so the label does not handle it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfmProject::lbAdvancedModeClick() {
  grStandard->hide();
  grAdvanced->show();
  grInterval->setFocus();
}

void TfmProject::lbStandardModeClick() {
  // The open row is posted before the grid is hidden, so it is not left half-entered.
  PostIntervalRow();
  grAdvanced->hide();
  grStandard->show();
  edLeft->setFocus();
}

void TfmProject::PostIntervalRow() {
  // The cell being edited is committed first, so a value typed into the open row is posted with
  // it.
  grInterval->PostEditor();
  const int row = tbInterval->PostPending();
  if (row >= 0) SelectIntervalRow(row, TIntervalModel::ColShift);
}

void TfmProject::SelectIntervalRow(int row, int column) {
  // Out-of-range rows are ignored, e.g. row 0 of an empty table.
  if (row < 0 || row >= tbInterval->rowCount()) return;
  grInterval->setCurrentIndex(tbInterval->index(row, column));
}

void TfmProject::btInsertClick() {
  PostIntervalRow();
  if (Chart->Zoomed()) {
    // The zoomed time range becomes a segment: its left edge posted, its
    // right edge left open for the operator to type the step.
    const int left = int(std::nearbyint(Chart->TimeMin()));
    if (FData->Interval.Find(left) < 0) tbInterval->AppendRow({left, std::nullopt, std::nullopt});
    const int right = int(std::nearbyint(Chart->TimeMax()));
    if (FData->Interval.Find(right) < 0) {
      tbInterval->AppendPending(right);
      // The cursor goes to the step cell of the open right edge, since its shift is already set.
      SelectIntervalRow(tbInterval->PendingRow(), TIntervalModel::ColStep);
    }
  } else {
    // Without a zoom the open row is empty and the cursor starts on its shift.
    tbInterval->AppendPending();
    SelectIntervalRow(tbInterval->PendingRow(), TIntervalModel::ColShift);
  }
  grInterval->setFocus();
}

void TfmProject::btDeleteClick() {
  if (tbInterval->rowCount() == 0) return;
  const QModelIndex current = grInterval->currentIndex();
  // The open row is discarded when the cursor is on it or when there is no current cell.
  if (tbInterval->HasPending() &&
      (!current.isValid() || current.row() == tbInterval->PendingRow())) {
    tbInterval->DiscardPending();
    return;
  }
  if (current.isValid()) {
    tbInterval->DeleteRow(current.row());
    // Keeps the cursor near the deleted row: deleting the last row selects the new last one. An
    // emptied table gives -1, which SelectIntervalRow ignores.
    SelectIntervalRow(std::min(current.row(), tbInterval->rowCount() - 1), current.column());
  }
}

void TfmProject::mnCopyTableClick() {
  PostIntervalRow();
  QApplication::clipboard()->setText(FData->Interval.GetIntervalText());
}

void TfmProject::mnPasteTableClick() {
  // Paste and Clear do nothing during a run, even if reached some other way than the menu, where
  // LockEditing disables them.
  if (Running) return;
  FData->Interval.SetIntervalText(QApplication::clipboard()->text());
  tbInterval->Reload();
  // A current row, so that Delete works at once.
  SelectIntervalRow(0, TIntervalModel::ColShift);
}

void TfmProject::mnClearTableClick() {
  if (Running) return;
  FData->Interval.Clear();
  tbInterval->Reload();
}

void TfmProject::ControlsToData() {
  // The open row is posted first, so the plan sees every row the operator typed.
  PostIntervalRow();
  FData->Left = edLeft->value();
  FData->Right = edRight->value();
  FData->Step = edStep->value();
  // isVisibleTo gives the mode even while the window itself is hidden.
  FData->AdvancedMode = grAdvanced->isVisibleTo(this);
  FData->Adaptive = chbAdaptive->isChecked();
  FData->Note = edNote->toPlainText();
}

void TfmProject::DataToControls() {
  edLeft->setValue(FData->Left);
  edStep->setValue(FData->Step);
  edRight->setValue(FData->Right);
  tbInterval->Reload();
  SelectIntervalRow(0, TIntervalModel::ColShift);
  // The flag keeps edNoteChange from marking the freshly loaded note as a change.
  FLoadingNote = true;
  edNote->setPlainText(FData->Note);
  FLoadingNote = false;
}

void TfmProject::LockEditing(bool lock) {
  edLeft->setReadOnly(lock);
  edRight->setReadOnly(lock);
  edStep->setReadOnly(lock);
  // Posted before SetLocked, because the locked model refuses the edit that posting would make.
  if (lock) PostIntervalRow();
  tbInterval->SetLocked(lock);
  btInsert->setEnabled(!lock);
  btDelete->setEnabled(!lock);
  lbStandardMode->setEnabled(!lock);
  lbAdvancedMode->setEnabled(!lock);
  mnPasteTable->setEnabled(!lock);
  mnClearTable->setEnabled(!lock);
  chbAdaptive->setEnabled(!lock);
  update();
}

// ---- chart ----------------------------------------------------------------

void TfmProject::chbLineChange() {
  // Whichever box is unchecked last gets the other one checked, so the chart always draws lines,
  // dots or both.
  if (chbLine->isChecked() || chbDot->isChecked()) {
    Chart->SetDots(chbDot->isChecked());
    Chart->SetLines(chbLine->isChecked());
  } else {
    chbDot->setChecked(true);  // its own handler applies the state
  }
}

void TfmProject::chbDotChange() {
  if (chbLine->isChecked() || chbDot->isChecked()) {
    Chart->SetDots(chbDot->isChecked());
    Chart->SetLines(chbLine->isChecked());
  } else {
    chbLine->setChecked(true);
  }
}

void TfmProject::chbLogScaleChange() {
  // The own curve is cleared before the scale changes. Until the form is initialized nothing is
  // redrawn.
  Chart->ClearOwn();
  const bool log = chbLogScale->isChecked();
  Chart->SetLogScale(log, log ? Translate(QStringLiteral("CROSSCORRELATION FUNCTION, dB"))
                              : Translate(QStringLiteral("CROSSCORRELATION FUNCTION")));
  if (!Initialized) return;
  {
    QReadLocker lock(&FData->DataLock);
    // Every pixel is marked unplotted, so UpdateGraph adds all of them again to the cleared chart
    // in the new scale.
    for (TPixel &p : FData->Pixels) p.Plotted = false;
  }
  UpdateGraph();
  // Loaded graphs are redrawn as well, because the scale change applies to them too.
  for (const TGraphEntry &entry : FGraphs) DrawGraph(*entry.Graph);
  Chart->Refresh();
}

void TfmProject::chbCaptionsChange() {
  Chart->SetCaptions(chbCaptions->isChecked(), Translate(QStringLiteral("Time shift, fsec")));
}

void TfmProject::SetStatusPanels() {
  const TProjectData &d = *FData;
  FStatusPanels[0]->setText(Translate(QStringLiteral("Pixels:")) + u' ' +
                            QString::number(d.PixelCount));
  QString position = Translate(QStringLiteral("Peak position, fsec:"));
  // The peak position is left out while there is no peak (index -1).
  if (d.PeakIndex >= 0) position += u' ' + WholeNumber(DelayOf(d.PeakIndex, Zero()));
  FStatusPanels[1]->setText(position);
  QString width = Translate(QStringLiteral("Peak width, fsec:"));
  // The peak width is shown only when positive; UpdateGraph sets it to 0 when there is no peak.
  if (d.PeakWidth > 0) width += u' ' + WholeNumber(d.PeakWidth);
  FStatusPanels[2]->setText(width);
}

QString TfmProject::StatusText(int panel) const {
  // panel indexes the three status labels, 0 to 2.
  return FStatusPanels[panel]->text();
}

void TfmProject::chbAnalysisChange() {
  UpdateAnalysis();
}

void TfmProject::UpdateAnalysis() {
  if (!chbAnalysis->isChecked()) {
    // An unchecked box removes any overlay already drawn.
    Chart->ClearAnalysis();
    return;
  }
  TPulseReport report;
  {
    QReadLocker lock(&FData->DataLock);
    // Computed under the read lock and shown after the lock is released.
    report = ComputePulseReport(*FData, Zero());
  }
  Chart->ShowAnalysis(report);
}

void TfmProject::UpdateGraph() {
  {
    // Read and drawn under the lock: the worker may be storing a point.
    // Clearing FullRedraw and the Plotted flags under the read lock is safe:
    // only the main thread reads them, and the worker waits for the lock.
    QReadLocker lock(&FData->DataLock);
    // MaxValue 0 means nothing is measured yet: no drawing, no status update and no refresh.
    if (FData->MaxValue == 0) return;
    const bool full = FData->FullRedraw;
    // A requested full redraw is consumed by one cycle.
    FData->FullRedraw = false;
    const int zero = Zero();
    Chart->AddOwnPoints(full, zero);
    // Without a peak the width is 0, which SetStatusPanels leaves blank.
    FData->PeakWidth = FData->PeakIndex >= 0 ? ComputePeakWidth(*FData, zero) : 0;
    SetStatusPanels();
  }
  // The analysis of the whole curve once the data stand still; during a run
  // the overlay of the earlier data would mislead.
  if (Running) {
    if (Chart->AnalysisShown()) Chart->ClearAnalysis();
  } else if (chbAnalysis->isChecked()) {
    UpdateAnalysis();
  }
  Chart->Refresh();
}

void TfmProject::RebuildGraph() {
  {
    QReadLocker lock(&FData->DataLock);
    for (TPixel &p : FData->Pixels) p.Plotted = false;
    // The axis is updated only when the range derived from the data changed.
    if (FData->SetRangeFromData(Zero())) UpdateAxisRange();
  }
  Chart->ClearOwn();
  UpdateGraph();
  Chart->Refresh();
}

void TfmProject::UpdateAxisRange() {
  QList<const TGraph *> graphs;
  for (const TGraphEntry &entry : FGraphs) graphs << entry.Graph.get();
  const TAxisRange range = TimeAxisRange(FData->RangeMin, FData->RangeMax, graphs);
  Chart->SetTimeRange(range.Min, range.Max);
}

// ---- runs -----------------------------------------------------------------

void TfmProject::StartMeasurement() {
  if (Running) return;
  // One scan at a time in the whole program.
  if (Worker) RaiseError(QStringLiteral("Another project is running."));
  if (fmMain) fmMain->RequireKnownCarriage();
  FData->StartTime = QDateTime::currentDateTime();
  const int zero = Zero();
  int lost = 0;
  // Data measured under another zero are moved by the difference: measured at zero 100 with the
  // device now at 120, they shift by 20. ShiftPixels returns how many fell off the line.
  if (FData->PixelCount > 0 && FData->ZeroPosition != zero) {
    lost = FData->ShiftPixels(zero - FData->ZeroPosition);
    RebuildGraph();
  }
  FData->ZeroPosition = zero;
  // Measured points pushed off the delay line by the new zero position are
  // gone from the window: said as when a file is opened under it.
  if (lost > 0)
    ShowWarning(TranslateFmt(
        QStringLiteral("Some pixels (%) were deleted due to shift of delay line zero position."),
        {lost}));
  // Clears the main window's panels 1 to 3 that the graph timer fills.
  for (int panel = 1; panel <= 3; ++panel) SetMainStatus(panel, QString());

  ControlsToData();
  const QModelIndex current = grInterval->currentIndex();
  // The shift of the current row is remembered so the cursor can find it again after BuildPlan,
  // which may drop or reorder rows.
  const std::optional<int> currentShift =
      current.isValid() && current.row() < FData->Interval.Count()
          ? FData->Interval.Row(current.row()).Shift
          : std::nullopt;
  try {
    FData->BuildPlan(zero);
  } catch (...) {
    // What validation deleted stays deleted: show the table as it is now.
    tbInterval->Reload();
    throw;
  }
  if (FData->AdvancedMode) {
    tbInterval->Reload();
    // A shift that is no longer found (-1) falls back to row 0.
    SelectIntervalRow(std::max(0, FData->Interval.Find(currentShift)), TIntervalModel::ColShift);
  }
  // An empty plan returns before anything is locked or started.
  if (FData->Plan.isEmpty()) return;
  if (Device && !Device->Opened && fmMain) fmMain->OpenDevice();

  // Every point the data hold is in the new journal's header: an earlier
  // journal of this window is no longer needed once this one is on the disk.
  {
    const bool simulated = fmMain && fmMain->StartOptions().Simulator;
    std::unique_ptr<TRunJournal> journal =
        TRunJournal::Begin(*FData, TRunJournal::Folder(simulated));
    // The earlier journal is removed only after Begin has returned.
    RemoveJournal();
    FJournal = std::move(journal);
  }

  // The axis covers the whole planned scan from the start.
  FData->SetRangeForPlan(zero);
  UpdateAxisRange();
  Chart->ShowReadout(false);
  FData->PercentDone = 0;
  FData->EstimatedTime = 0;
  if (fmMain) {
    fmMain->mnStart->setEnabled(false);
    fmMain->mnStop->setEnabled(true);
  }
  LockEditing(true);
  // Set before the worker starts, so the ScanEnded handler sees a running window.
  Running = true;
  FData->Running = true;
  SetCaption();

  FWorker = std::make_unique<TWorkingThread>(FData.get(), Device);
  Worker = FWorker.get();
  // Each point the worker stores also goes to the journal.
  FWorker->OnPointStored = FJournal->Sink();
  // The end of an earlier run that ended by itself just as Stop was handled
  // may still be on its way (queued) or have armed the stop timer: neither
  // stops this run.
  tmStop->stop();
  // Each run gets its own number, so a late ScanEnded from an earlier run fails the check below.
  const quint64 run = ++FRunNumber;
  // Queued: the worker never touches the window; the stop runs here.
  connect(
      FWorker.get(), &TWorkingThread::ScanEnded, this,
      [this, run] {
        // The actual stop waits StopInterval ms on tmStop.
        if (Running && run == FRunNumber) tmStop->start();
      },
      Qt::QueuedConnection);
  FInstrumentTime.Start(Device ? Device->Link() : nullptr);
  FWorker->start();
  tmGraph->start();
}

void TfmProject::tmGraphTimer() {
  // Stopped first and restarted at the end only while running, so the cycle ends with the run.
  tmGraph->stop();
  UpdateGraph();
  SetMainStatus(1, Translate(QStringLiteral("Elapsed time:")) + u' ' +
                       ClockText(FData->StartTime.msecsTo(QDateTime::currentDateTime())));
  int percent;
  double estimated;
  {
    // Both values are written by the worker, so they are read under the lock.
    QReadLocker lock(&FData->DataLock);
    percent = FData->PercentDone;
    estimated = FData->EstimatedTime;
  }
  SetMainStatus(
      2, QString::number(percent) + QStringLiteral("% ") + Translate(QStringLiteral("done")));
  // An estimate of 0 leaves the panel empty.
  SetMainStatus(3, estimated == 0 ? QString()
                                  : Translate(QStringLiteral("Estimated time:")) + u' ' +
                                        ClockText(qint64(estimated * MsPerDay)));
  if (Running) tmGraph->start();
}

void TfmProject::tmStopTimer() {
  tmStop->stop();
  StopMeasurement();
}

void TfmProject::StopMeasurement() {
  // Running is cleared first, so a second call returns and a ScanEnded from this run no longer
  // arms the stop timer.
  if (!Running) return;
  Running = false;
  FData->Running = false;
  // A stop already armed by the end of the scan must not fire again after this stop.
  tmStop->stop();
  QString errorText;
  if (FWorker) {
    FWorker->requestInterruption();
    // The wait ensures the worker is done before its error text is read and before the journal is
    // flushed.
    FWorker->wait();
    errorText = FWorker->ErrorText;
    if (Worker == FWorker.get()) Worker = nullptr;
    FWorker.reset();
  }
  // The points stay journalled until they are saved or discarded.
  if (FJournal) FJournal->Flush();
  if (!errorText.isEmpty()) ShowWarning(errorText);
  // The points are in the window all the same; the operator learns that a
  // crash before the next save would lose them.
  if (FJournal && FJournal->Failed())
    ShowWarning(TranslateFmt(QStringLiteral("Cannot write the run journal \"%\". %"),
                             QStringList{FJournal->FileName(), FJournal->ErrorText()}));
  tmGraph->stop();
  for (int panel = 1; panel <= 3; ++panel) SetMainStatus(panel, QString());
  // What the run cost the instrument (its model clock on the simulator), in
  // the panel that showed the remaining time.
  if (FInstrumentTime.Started())
    SetMainStatus(3, TranslateFmt(QStringLiteral("Instrument time: % s"),
                                  QStringList{QString::number(FInstrumentTime.Seconds(), 'f', 1)}));
  // Runs after Running is false, so the analysis overlay returns if its box is checked.
  UpdateGraph();
  if (fmMain) {
    fmMain->mnStart->setEnabled(true);
    fmMain->mnStop->setEnabled(false);
  }
  LockEditing(false);
  SetCaption();

  const int zero = Zero();
  if (Device && FData->ZeroProposalApplies(zero) &&
      AskYesNo(Translate(
          QStringLiteral("Change delay line zero position according to current peak maximum?")))) {
    // The device and the data take the peak as the new zero together, so the data stay consistent
    // with the device and the graph is rebuilt around it.
    Device->ZeroPosition = FData->PeakIndex;
    FData->ZeroPosition = FData->PeakIndex;
    RebuildGraph();
  }
  // Adjustment windows read the device, whose zero may have just changed.
  if (OpenWindows)
    for (QWidget *fm : OpenWindows->Items())
      if (auto *adjustment = qobject_cast<TfmAdjustment *>(fm)) adjustment->RefreshDisplay();
}

void TfmProject::CenterPeak() {
  // Moving the pixels under a running plan would store later points at the
  // wrong delays.
  if (Running)
    RaiseError(QStringLiteral("Centering is not possible while the project is running."));
  const int zero = Zero();
  // Centering needs data, a peak and a peak away from zero. With zero 500 and the peak at 520, the
  // pixels shift by -20.
  if (FData->MaxValue != 0 && FData->PeakIndex >= 0 && FData->PeakIndex != zero &&
      AskYesNo(Translate(QStringLiteral("Shift graph maximum to 0 fsec?")))) {
    FData->ShiftPixels(zero - FData->PeakIndex);
    RebuildGraph();
  }
}

// ---- files ----------------------------------------------------------------

void TfmProject::SaveProject(const QString &fileName) {
  // The controls, including an open interval row, go into the data before writing.
  ControlsToData();
  ::SaveProject(*FData, fileName);
  ProjectName = FData->ProjectName;
  ProjectFileName = FData->ProjectFileName;
  Chart->ProjectName = ProjectName;
  Chart->SetSeriesTitle(0, ProjectName);
  SetCaption();
  // A running journal is still being written and stays until the run ends.
  if (!Running) RemoveJournal();
  if (fmMain) fmMain->AddToRecent(fileName);
}

QString TfmProject::JournalFile() const {
  if (FJournal) return FJournal->FileName();
  // A recovered journal stands in when no run journal exists; otherwise the result is empty.
  return FRecoveredJournal ? FRecoveredJournal->FileName() : QString();
}

void TfmProject::RemoveJournal() {
  if (FJournal) {
    FJournal->Remove();
    FJournal.reset();
  }
  if (FRecoveredJournal) {
    FRecoveredJournal->Remove();
    FRecoveredJournal.reset();
  }
}

void TfmProject::RecoverJournal(std::unique_ptr<TJournalClaim> journalClaim) {
  const TJournalContents journal = ReadJournal(journalClaim->FileName());
  // The recovered points go into FData. The claim is kept, so the journal file stays until the
  // project is saved or discarded.
  const TJournalRecovery recovery = ::RecoverJournal(journal, *FData, Zero());
  FRecoveredJournal = std::move(journalClaim);
  DataToControls();
  RebuildGraph();
  ProjectName = FData->ProjectName;
  ProjectFileName = FData->ProjectFileName;
  Chart->ProjectName = ProjectName;
  Chart->SetSeriesTitle(0, ProjectName);
  SetCaption();
  // Marked modified, because the recovered points are in no project file yet.
  FData->Modified = true;
  if (recovery.Damaged)
    ShowWarning(TranslateFmt(
        QStringLiteral("The run journal of project \"%\" is damaged: the points after the "
                       "damage are lost."),
        {ProjectName}));
  // The zero position was changed since the run: the points beyond either
  // end of the delay line are not in the window (the journal keeps them
  // until the project is saved or discarded).
  if (recovery.Dropped > 0)
    ShowWarning(TranslateFmt(
        QStringLiteral("Some pixels (%) were deleted due to shift of delay line zero position."),
        {recovery.Dropped}));
  if (recovery.LeftOut > 0) ShowWarning(DamagedPixelsText(recovery.LeftOut));
}

void TfmProject::LoadProject(const QString &fileName) {
  qint64 deleted = 0;
  qint64 damaged = 0;
  try {
    const TFileBytes bytes(fileName);
    // The loader returns how many pixels it deleted because of the zero shift, and reports damaged
    // ones through the pointer.
    deleted = LoadProjectBytes(*FData, bytes.Data(), bytes.Size(), Zero(), &damaged);
  } catch (...) {
    // The window stays with what was read, named after the file but without
    // it: a later Save asks where to write instead of overwriting the file
    // that could not be read.
    DataToControls();
    RebuildGraph();
    // Only the name is taken from the file, and ProjectFileName is left unchanged.
    ProjectName = QFileInfo(fileName).completeBaseName();
    FData->ProjectName = ProjectName;
    Chart->ProjectName = ProjectName;
    Chart->SetSeriesTitle(0, ProjectName);
    SetCaption();
    // Not modified, so closing does not ask to save the partial data.
    FData->Modified = false;
    throw;
  }
  DataToControls();
  RebuildGraph();
  ProjectName = QFileInfo(fileName).completeBaseName();
  ProjectFileName = fileName;
  FData->ProjectName = ProjectName;
  FData->ProjectFileName = fileName;
  Chart->ProjectName = ProjectName;
  Chart->SetSeriesTitle(0, ProjectName);
  SetCaption();
  if (deleted > 0)
    ShowWarning(TranslateFmt(
        QStringLiteral("Some pixels (%) were deleted due to shift of delay line zero position."),
        {deleted}));
  if (damaged > 0) ShowWarning(DamagedPixelsText(damaged));
  // The loaded data match the file, so closing does not ask to save.
  FData->Modified = false;
  if (fmMain) fmMain->AddToRecent(fileName);
}

// ---- closing --------------------------------------------------------------

bool TfmProject::FormClose() {
  if (Running) {
    // Answering no keeps the window and its run.
    if (!AskYesNo(Translate(QStringLiteral("Stop execution?")))) return false;
    StopMeasurement();
  }
  if (FData->Modified) {
    const QMessageBox::StandardButton answer = AskYesNoCancel(
        TranslateFmt(QStringLiteral("Save changes to project \"%\"?"), {ProjectName}));
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
      // A project that has a file is saved in place; otherwise the operator chooses one.
      // Cancelling that dialog keeps the window.
      if (!ProjectFileName.isEmpty()) {
        SaveProject(ProjectFileName);
      } else {
        const QString fileName =
            ExecFileDialog(TFileDialogKind::ProjectSave, ProjectName + ProjectExtension);
        if (fileName.isEmpty()) return false;
        SaveProject(fileName);
      }
    }
  }
  return true;
}

void TfmProject::closeEvent(QCloseEvent *event) {
  bool closing = false;
  // A failed save keeps the window, and its data, open.
  RunGuarded([&] { closing = FormClose(); });
  if (!closing) {
    event->ignore();
    return;
  }
  // No timer may fire into a closing window.
  tmGraph->stop();
  tmStop->stop();
  // Saved, discarded or unchanged: no point of the journal is missing
  // anywhere else.
  RemoveJournal();
  Chart->ClearOwn();
  // Settings are saved last, after the open row is posted in SaveViewSettings.
  UnregisterChildWindow(this);
  SaveViewSettings();
  event->accept();
}

// ---- export, graphs, pictures -----------------------------------------------

void TfmProject::ExportData(const QString &fileName) {
  // Under the data lock, so a run's points are whole; written whole or not
  // at all.
  ::ExportData(*FData, fileName, Zero());
}

void TfmProject::AddGraph(const QString &fileName) {
  // Series 0 is this project's own curve, which leaves SeriesCount - 1 series for loaded graphs.
  if (FGraphs.size() >= size_t(TProjectChart::SeriesCount - 1))
    RaiseError(
        QStringLiteral("Unable to add graph as maximum allowed graph qauntity already displayed."));
  auto same = [&](const QString &other) {
    // Paths are compared case-insensitively, and the project's own file counts as already shown.
    return other.compare(fileName, Qt::CaseInsensitive) == 0;
  };
  bool shown = same(ProjectFileName);
  for (const TGraphEntry &entry : FGraphs) shown = shown || same(entry.FileName);
  if (shown) RaiseError(QStringLiteral("This graph is already displayed."));

  auto graph = std::make_unique<TGraph>();
  graph->LoadFromFile(fileName);  // a file error passes on; nothing is added
  // The first series that no graph uses.
  for (int index = 1; index < TProjectChart::SeriesCount && graph->SeriesIndex < 0; ++index) {
    bool used = false;
    for (const TGraphEntry &entry : FGraphs) used = used || entry.Graph->SeriesIndex == index;
    if (!used) graph->SeriesIndex = index;
  }
  FGraphs.push_back({fileName, std::move(graph)});
  DrawGraph(*FGraphs.back().Graph);
  // The axis range is recomputed so it includes the new graph.
  UpdateAxisRange();
  Chart->Refresh();
}

void TfmProject::DrawGraph(const TGraph &graph) {
  // Draws only a graph this window holds, labelled with its file name.
  for (const TGraphEntry &entry : FGraphs)
    if (entry.Graph.get() == &graph)
      Chart->DrawGraph(graph.SeriesIndex, &graph, GraphName(entry.FileName));
}

void TfmProject::RemoveGraph(int index) {
  if (index < 0 || index >= int(FGraphs.size())) return;
  // The chart's series is cleared before the entry, and the graph it owns, are destroyed.
  Chart->ClearGraph(FGraphs[size_t(index)].Graph->SeriesIndex);
  FGraphs.erase(FGraphs.begin() + index);
}

void TfmProject::RemoveGraphs() {
  if (FGraphs.empty()) return;
  if (FGraphs.size() == 1) {
    if (!AskYesNo(Translate(QStringLiteral("Remove graph from project?")))) return;
    RemoveGraph(0);
    // The last graph is gone, so the legend is hidden too.
    Chart->SetLegendVisible(false);
  } else {
    QStringList lines;
    for (const TGraphEntry &entry : FGraphs) lines << PathWithoutExtension(entry.FileName);
    TfmRemoveGraph dialog(lines, this);
    if (ExecModalDialog(dialog) != QDialog::Accepted) return;
    // Checked lines are matched by path without extension, and each removes the first entry that
    // matches.
    for (const QString &line : dialog.Checked()) {
      for (size_t i = 0; i < FGraphs.size(); ++i)
        if (PathWithoutExtension(FGraphs[i].FileName) == line) {
          RemoveGraph(int(i));
          break;
        }
    }
    // The legend stays, even with no graph left.
  }
  // The axis range is recomputed from the graphs that remain.
  UpdateAxisRange();
  Chart->Refresh();
}

QStringList TfmProject::GraphFiles() const {
  QStringList files;
  for (const TGraphEntry &entry : FGraphs) files << entry.FileName;
  return files;
}

const TGraph *TfmProject::GraphAt(int index) const {
  // Returns null outside the list.
  return index >= 0 && index < int(FGraphs.size()) ? FGraphs[size_t(index)].Graph.get() : nullptr;
}

void TfmProject::ShowPulseReport() {
  // During a run the report shows the points stored so far, read whole.
  TReportPageInfo info;
  info.ProjectName = ProjectName;
  info.FileName = ProjectFileName;
  // A run time exists only when this window started a run.
  if (FData->StartTime.isValid()) {
    info.RunTime = FData->StartTime;
  } else if (!ProjectFileName.isEmpty() && QFileInfo::exists(ProjectFileName)) {
    // A loaded file keeps no time of its own: its last saving stands for it.
    info.RunTime = QFileInfo(ProjectFileName).lastModified();
    info.RunTimeFromFile = true;
  }
  if (AppSettings) {
    const TMeasurementSettings measurement = ReadMeasurementSettings(*AppSettings);
    info.AvgNum = measurement.AvgNum;
    info.LowLevel = measurement.LowLevel;
    info.HighLevel = measurement.HighLevel;
  }
  if (Device) info.Filters = Device->FilterTable;
  info.Version = QStringLiteral(VELTRAVOR_VERSION);
  TfmPulseReport dialog(
      ProjectName,
      [this, info](TCorrelationKind kind) {
        // The report is computed again under the read lock each time the dialog asks, for the kind
        // chosen there. info is captured by copy.
        QReadLocker lock(&FData->DataLock);
        return MakeReportPage(*FData, Zero(), ComputePulseReport(*FData, Zero(), kind), info);
      },
      this);
  ExecModalDialog(dialog);
}

void TfmProject::CopyChart() {
  CopyChartToClipboard(Chart->Plot());
}

void TfmProject::PrintChart(QPrinter &printer) {
  PrintChartPage(Chart->Plot(), printer);
}
