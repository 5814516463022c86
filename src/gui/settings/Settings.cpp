// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/CellEditorEscape.h"
#include "app/ErrorGuard.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "app/ModalDialogs.h"
#include "app/OpenWindows.h"
#include "device/Device.h"
#include "device/DeviceParams.h"
#include "localization/FormTranslation.h"
#include "localization/LanguageList.h"
#include "localization/LanguageWindows.h"
#include "measurement/Project.h"
#include "settings/FilterTableModel.h"
#include "settings/MeasurementSettings.h"
#include "settings/SettingsStorage.h"

// The open settings dialog, or null; each new instance takes its place and hands it back when it
// is destroyed.
TfmSettings *fmSettings = nullptr;

// The grid's data source (dsFilter): rows, cells and column captions are the
// filter table's own, captions included, which the form translation sets and
// reverses like any other caption. The dialog is translated before its table
// is loaded: a proxy maps a caption's column through the first row, which an
// empty table lacks, so captions go to the table by their column as they are.
class TFilterCaptions : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                     int role) override {
    // Forwards the caption to the source model by column; without a source model the caption is
    // refused.
    return sourceModel() && sourceModel()->setHeaderData(section, orientation, value, role);
  }
};

namespace {
constexpr int IdColumnWidth = 32;  // pixels
// This is a minimum width, so a longer translated caption can make a button wider.
constexpr int ButtonWidth = 97;    // OK, Cancel, Apply

// The filter grid: the dialog writes an open cell editor into its row before
// it posts the row, and drops it before deleting one.
class TFilterGrid : public QTableView {
 public:
  using QTableView::QTableView;

  void CommitEditor() { FinishEditor(true); }
  void DropEditor() { FinishEditor(false); }
  // True while a cell editor is open.
  bool Editing() const { return state() == EditingState; }

 private:
  // Committing writes the editor's text into the model through setData, which may refuse it;
  // dropping closes the editor and reverts the cached data.
  void FinishEditor(bool commit) {
    if (state() != EditingState) return;
    // Only the editor at the current cell is handled; if there is none, nothing happens.
    QWidget *editor = indexWidget(currentIndex());
    if (!editor) return;
    if (commit) commitData(editor);
    closeEditor(editor,
                commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
  }
};

// Runs an action under the central error guard; false when it raised (the
// error has been shown).
bool Guard(const std::function<void()> &action) {
  bool done = false;
  RunGuarded([&] {
    action();
    // Set only when the action returns normally; after a raise it stays false.
    done = true;
  });
  return done;
}

// Three dots: the button beside the language field that opens the list.
QIcon EllipsisIcon(const QPalette &palette) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::ButtonText));
  // Three dots of radius 1.3 at x 3, 8 and 13 on the line y 11, drawn in the palette's button text
  // colour at the time of drawing.
  for (int x : {3, 8, 13}) painter.drawEllipse(QPointF(x, 11), 1.3, 1.3);
  return QIcon(pixmap);
}

QSpinBox *SpinEdit(QWidget *parent, const char *name, int minimum, int maximum) {
  auto *spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  spin->setMinimumWidth(90);
  return spin;
}

QLabel *Caption(QWidget *parent, const char *name, const QString &text, QWidget *buddy) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}

QFormLayout *FormLayout(QWidget *group) {
  auto *form = new QFormLayout(group);
  // Fields keep their own width; the options group overrides this so that the language field
  // grows.
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return form;
}

bool ProjectRunning() {
  // Without the window list, no project counts as running.
  if (!OpenWindows) return false;
  // Any open project window with its Running flag set counts.
  for (QWidget *fm : OpenWindows->Items())
    if (auto *project = qobject_cast<TfmProject *>(fm); project && project->Running) return true;
  return false;
}
}  // namespace

TfmSettings::TfmSettings(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmSettings"));
  // The latest instance is the open one; an earlier one comes back when it goes.
  FPreviousInstance = fmSettings;
  fmSettings = this;
  CreateComponents();
  FormCreate();
}

TfmSettings::~TfmSettings() {
  // Only the current instance hands the pointer back; an older instance that goes first leaves it
  // alone.
  if (fmSettings == this) fmSettings = FPreviousInstance;
}

void TfmSettings::CreateComponents() {
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Options.
  grOptions = new QGroupBox(QStringLiteral("Options"), this);
  grOptions->setObjectName(QStringLiteral("grOptions"));
  edLanguage = new QLineEdit(grOptions);
  edLanguage->setObjectName(QStringLiteral("edLanguage"));
  // Read-only: the language is chosen from the list, which the event filter also opens on F4,
  // Alt+Down or a double click.
  edLanguage->setReadOnly(true);
  edLanguage->installEventFilter(this);
  btLanguage = new QToolButton(grOptions);
  btLanguage->setObjectName(QStringLiteral("btLanguage"));
  // The icon is drawn once, with the palette the dialog has at that moment.
  btLanguage->setIcon(EllipsisIcon(palette()));
  btLanguage->setToolTip(QStringLiteral("Select language"));
  auto *language = new QHBoxLayout;
  language->setSpacing(2);
  language->addWidget(edLanguage, 1);
  language->addWidget(btLanguage);
  chbLog = new QCheckBox(QStringLiteral("Log device events"), grOptions);
  chbLog->setObjectName(QStringLiteral("chbLog"));
  auto *options = FormLayout(grOptions);
  options->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  options->addRow(Caption(grOptions, "lbLanguage", QStringLiteral("Language:"), edLanguage),
                  language);
  options->addRow(chbLog);

  // Threshold values.
  grThreshold = new QGroupBox(QStringLiteral("Threshold values"), this);
  grThreshold->setObjectName(QStringLiteral("grThreshold"));
  edLow = SpinEdit(grThreshold, "edLow", 0, 300);
  // The two ranges do not overlap: the highest low value, 300, is below the lowest high value,
  // 500.
  edHigh = SpinEdit(grThreshold, "edHigh", 500, 1023);
  auto *threshold = FormLayout(grThreshold);
  threshold->addRow(Caption(grThreshold, "lbLow", QStringLiteral("Low:"), edLow), edLow);
  threshold->addRow(Caption(grThreshold, "lbHigh", QStringLiteral("High:"), edHigh), edHigh);

  // Averaging.
  grAveraging = new QGroupBox(QStringLiteral("Averaging"), this);
  grAveraging->setObjectName(QStringLiteral("grAveraging"));
  edAvg = new QComboBox(grAveraging);
  edAvg->setObjectName(QStringLiteral("edAvg"));
  for (int count : AveragingCounts()) edAvg->addItem(QString::number(count));
  // Every offered count is visible without scrolling.
  edAvg->setMaxVisibleItems(AveragingCounts().size());
  edAvg->setMinimumWidth(90);
  edSignalShift = SpinEdit(grAveraging, "edSignalShift", 0, 1023);
  auto *averaging = FormLayout(grAveraging);
  averaging->addRow(Caption(grAveraging, "lbAvg", QStringLiteral("Impulse quantity:"), edAvg),
                    edAvg);
  averaging->addRow(
      Caption(grAveraging, "lbSignalShift", QStringLiteral("Signal shift:"), edSignalShift),
      edSignalShift);

  // Delay line.
  grDelayLine = new QGroupBox(QStringLiteral("Delay line"), this);
  grDelayLine->setObjectName(QStringLiteral("grDelayLine"));
  edDLSteps = SpinEdit(grDelayLine, "edDLSteps", 0, 70000);
  edZero = SpinEdit(grDelayLine, "edZero", 0, 70000);
  edDLPeriod = SpinEdit(grDelayLine, "edDLPeriod", 1, 50);
  auto *delayLine = FormLayout(grDelayLine);
  delayLine->addRow(Caption(grDelayLine, "lbDLSteps", QStringLiteral("Length:"), edDLSteps),
                    edDLSteps);
  delayLine->addRow(Caption(grDelayLine, "lbZero", QStringLiteral("Zero position:"), edZero),
                    edZero);
  delayLine->addRow(
      Caption(grDelayLine, "lbDLPeriod", QStringLiteral("Step motor period, msec:"), edDLPeriod),
      edDLPeriod);

  // Optic filter: the calibration table and the wheel's motor period.
  grOpticFilter = new QGroupBox(QStringLiteral("Optic filter"), this);
  grOpticFilter->setObjectName(QStringLiteral("grOpticFilter"));
  tbFilter = new TFilterTableModel(this);
  tbFilter->setObjectName(QStringLiteral("tbFilter"));
  FCaptions = new TFilterCaptions(this);
  FCaptions->setObjectName(QStringLiteral("dsFilter"));
  // The grid sees tbFilter through the identity proxy, so its indexes are proxy indexes that carry
  // the model's row and column numbers.
  FCaptions->setSourceModel(tbFilter);
  grFilter = new TFilterGrid(grOpticFilter);
  grFilter->setObjectName(QStringLiteral("grFilter"));
  grFilter->setModel(FCaptions);
  grFilter->setSelectionMode(QAbstractItemView::SingleSelection);
  grFilter->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Any key press on a cell starts editing it.
  grFilter->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Tab leaves the grid instead of moving between its cells.
  grFilter->setTabKeyNavigation(false);
  grFilter->verticalHeader()->hide();
  // The row height follows the font: six pixels more than its line height.
  grFilter->verticalHeader()->setDefaultSectionSize(grFilter->fontMetrics().height() + 6);
  grFilter->horizontalHeader()->setHighlightSections(false);
  // The id column keeps its fixed width, and Position takes the rest of the width.
  grFilter->horizontalHeader()->setSectionResizeMode(TFilterTableModel::colId, QHeaderView::Fixed);
  grFilter->setColumnWidth(TFilterTableModel::colId, IdColumnWidth);
  grFilter->setColumnWidth(TFilterTableModel::colTransmission, 120);
  grFilter->horizontalHeader()->setStretchLastSection(true);
  grFilter->setMinimumSize(300, 220);
  // The dialog watches the grid's keys for Insert and Ctrl+Delete.
  grFilter->installEventFilter(this);
  EscapeClosesFromCellEditors(grFilter, this);
  btInsert = new QToolButton(grOpticFilter);
  btInsert->setObjectName(QStringLiteral("btInsert"));
  btInsert->setText(QStringLiteral("+"));
  btInsert->setToolTip(QStringLiteral("Insert"));
  btDelete = new QToolButton(grOpticFilter);
  btDelete->setObjectName(QStringLiteral("btDelete"));
  btDelete->setText(QStringLiteral("-"));
  btDelete->setToolTip(QStringLiteral("Delete"));
  for (QToolButton *button : {btInsert, btDelete}) button->setFixedSize(26, 24);
  edFilterPeriod = SpinEdit(grOpticFilter, "edFilterPeriod", 1, 50);
  auto *gridButtons = new QHBoxLayout;
  gridButtons->setSpacing(2);
  gridButtons->addWidget(btInsert);
  gridButtons->addWidget(btDelete);
  gridButtons->addStretch(1);
  // Created without a widget; it becomes part of opticFilter's layout below.
  auto *filterPeriod = FormLayout(nullptr);
  filterPeriod->addRow(Caption(grOpticFilter, "lbFilterPeriod",
                               QStringLiteral("Step motor period, msec:"), edFilterPeriod),
                       edFilterPeriod);
  auto *opticFilter = new QVBoxLayout(grOpticFilter);
  opticFilter->addWidget(grFilter, 1);
  opticFilter->addLayout(gridButtons);
  opticFilter->addLayout(filterPeriod);

  // Buttons, right-aligned: the OK button's design left (4) is the right
  // margin, twice that the gap between buttons.
  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // Only OK is a default button, so Enter in the dialog presses OK.
  btCancel->setAutoDefault(false);
  btApply = new QPushButton(QStringLiteral("Apply"), this);
  btApply->setObjectName(QStringLiteral("btApply"));
  btApply->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 4, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  for (QPushButton *button : {btOk, btCancel, btApply}) {
    button->setMinimumWidth(ButtonWidth);
    buttons->addWidget(button);
  }

  auto *left = new QVBoxLayout;
  for (QGroupBox *group : {grOptions, grThreshold, grAveraging, grDelayLine})
    left->addWidget(group);
  left->addStretch(1);
  auto *columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(grOpticFilter, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  // Not resizable: the dialog takes the size its texts need, in any language.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Change handlers: any edit marks the dialog modified.
  for (QSpinBox *spin :
       {edLow, edHigh, edSignalShift, edDLSteps, edZero, edDLPeriod, edFilterPeriod})
    connect(spin, &QSpinBox::valueChanged, this, &TfmSettings::Change);
  connect(edAvg, &QComboBox::currentIndexChanged, this, &TfmSettings::Change);
  connect(edLanguage, &QLineEdit::textChanged, this, &TfmSettings::Change);
  connect(chbLog, &QCheckBox::toggled, this, &TfmSettings::Change);
  // Editing a cell alone does not mark the dialog modified; posting or deleting a row does.
  connect(tbFilter, &TFilterTableModel::Posted, this, &TfmSettings::Change);
  connect(tbFilter, &TFilterTableModel::Deleted, this, &TfmSettings::Change);
  // When the model asks for a row to be shown, the grid's current cell moves to it.
  connect(tbFilter, &TFilterTableModel::CurrentRowRequested, this,
          [this](int row) { ShowFilterRow(row); });
  // Leaving a row in the grid posts it; see GridRowChanged.
  connect(grFilter->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current) { GridRowChanged(current.row()); });

  connect(btLanguage, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { edLanguageButtonClick(); }); });
  connect(btInsert, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { btInsertClick(); }); });
  connect(btDelete, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { btDeleteClick(); }); });
  connect(btApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { btApplyClick(); }); });
  connect(btOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btOkClick(); }); });
  // Cancel goes through reject to done, where FormClose asks about unsaved changes.
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSettings::FormCreate() {
  TranslateForm(this, true, true);
  LoadValues();
  // Centred on the screen of the window that opens it.
  adjustSize();
  // The fixed-size layout has given the dialog its size before it is centred; without a parent the
  // primary screen is used, and with no screen the position stays as it is.
  QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfmSettings::LoadValues() {
  if (AppSettings) {
    // Without stored settings, the thresholds, the averaging and the delay line length keep their
    // initial values.
    const TMeasurementSettings values = ReadMeasurementSettings(*AppSettings);
    edLow->setValue(values.LowLevel);
    edHigh->setValue(values.HighLevel);
    // A count that is not offered leaves "1".
    edAvg->setCurrentIndex(AveragingIndex(values.AvgNum));
    edDLSteps->setValue(values.DelayLineSteps);
  }
  if (Device) {
    // Without a device, the device fields, the table and the log switch keep their initial values.
    edSignalShift->setValue(Device->SignalShift);
    edZero->setValue(Device->ZeroPosition);
    edDLPeriod->setValue(Device->PeriodDelayLine);
    // A record that breaks a rule (a hand-edited settings file) stops the
    // table there with its message; the dialog still opens.
    RunGuarded([this] { tbFilter->Load(Device->FilterTable); });
    // Makes the first row current in both the grid and the model.
    if (tbFilter->rowCount() > 0) ShowFilterRow(0);
    edFilterPeriod->setValue(Device->PeriodFilter);
    chbLog->setChecked(Device->WriteLog);
  }
  if (AppSettings) edLanguage->setText(StoredLanguage(*AppSettings));
  Modified = false;  // loading fired the change handlers
}

void TfmSettings::Change() {
  Modified = true;
}

void TfmSettings::ApplySettings() {
  // Nothing is applied while a project runs; the error raises before any change is made.
  if (ProjectRunning())
    RaiseError(QStringLiteral("Can not change settings during project execution."));
  // Without settings or a device nothing is applied, and Modified stays set.
  if (!AppSettings || !Device) return;

  const QString language = edLanguage->text();
  // The language is switched everywhere only when it changed, but it is stored every time.
  if (language != StoredLanguage(*AppSettings)) SwitchLanguageEverywhere(language);
  StoreLanguage(*AppSettings, language);
  Device->WriteLog = chbLog->isChecked();

  // The table is checked before anything else is applied: a broken rule
  // leaves the device's table and the values below as they were, and the
  // grid shows the offending row.
  PostPendingRow();
  // Raises on a broken table rule, after the grid has moved to the offending row.
  tbFilter->Check();

  TMeasurementSettings values;
  values.LowLevel = edLow->value();
  values.HighLevel = edHigh->value();
  // An index that is not offered (-1 when nothing is chosen) gives a count of 1.
  values.AvgNum = AveragingCounts().value(edAvg->currentIndex(), 1);
  values.DelayLineSteps = edDLSteps->value();
  StoreMeasurementSettings(*AppSettings, values);
  Device->SignalShift = edSignalShift->value();
  Device->ZeroPosition = edZero->value();
  // The spin box range of 1 to 50 fits into eight bits.
  Device->PeriodDelayLine = static_cast<uint8_t>(edDLPeriod->value());
  // Check has already posted the row in editing, so Store writes the table that was checked.
  Device->FilterTable = tbFilter->Store();
  Device->FilterTableEntered = true;
  Device->PeriodFilter = static_cast<uint8_t>(edFilterPeriod->value());

  // The main window saves when it exists; otherwise the device parameters and the settings are
  // written here.
  if (fmMain) {
    fmMain->SaveSettings();
  } else {
    StoreDeviceParams(*Device, *AppSettings);
    AppSettings->Save();
  }
  Modified = false;
}

void TfmSettings::PostPendingRow() {
  // The open editor's text reaches the model first; otherwise a value still being typed would be
  // lost.
  static_cast<TFilterGrid *>(grFilter)->CommitEditor();
  if (!tbFilter->IsEditing()) return;
  // A new row where nothing was entered is dropped, as a grid drops it when
  // the operator leaves it.
  const int row = tbFilter->EditingRow();
  // A cell counts as empty when its display text is empty; the id cell shows empty for an Id not
  // above zero.
  const auto empty = [this, row](int column) {
    return tbFilter->index(row, column).data().toString().isEmpty();
  };
  // Only a row whose three cells are all empty is cancelled: Cancel drops an appended row, or a
  // table row's edits.
  if (empty(TFilterTableModel::colId) && empty(TFilterTableModel::colTransmission) &&
      empty(TFilterTableModel::colShift)) {
    tbFilter->Cancel();
    return;
  }
  // Raises when the row breaks a record rule; the row then stays in editing.
  tbFilter->Post();
}

void TfmSettings::ShowFilterRow(int row, int column) {
  if (row < 0 || row >= tbFilter->rowCount()) return;
  if (column < 0) {
    const QModelIndex current = grFilter->currentIndex();
    // When no column is given, the grid's current column is kept, or Transmission is used when
    // there is none.
    column = current.isValid() ? current.column() : TFilterTableModel::colTransmission;
  }
  // FMovingRow stops GridRowChanged from posting again while the grid moves here.
  FMovingRow = true;
  grFilter->setCurrentIndex(FCaptions->index(row, column));
  FMovingRow = false;
  // The model's current row is set here because GridRowChanged ignored the move.
  tbFilter->SetCurrentRow(row);
}

void TfmSettings::GridRowChanged(int row) {
  if (FMovingRow) return;
  tbFilter->SetCurrentRow(row);
  // There is nothing to post when no row is in editing or the grid stays on the row in editing.
  if (!tbFilter->IsEditing() || tbFilter->EditingRow() == row) return;
  // Leaving a row in editing posts it; a rule it breaks keeps the operator
  // on it. Posting sorts the table: the row moved to follows its record.
  const int editing = tbFilter->EditingRow();
  // A persistent index, so it follows its record when Post's sorting moves rows.
  const QPersistentModelIndex target = grFilter->currentIndex();
  if (!Guard([this] { PostPendingRow(); })) {
    // When posting fails, the grid goes back to the row still in editing, where the error is to be
    // corrected.
    if (tbFilter->IsEditing()) ShowFilterRow(editing);
    return;
  }
  // Example: row 0 is edited to transmission 10 and row 1, with 50, is clicked; posting sorts by
  // falling transmission, so the clicked record moves to row 0 and the grid follows it there.
  if (target.isValid()) ShowFilterRow(target.row(), target.column());
}

void TfmSettings::btInsertClick() {
  // The open editor is written first so that Append posts what was typed; Append raises when that
  // row breaks a rule, and then nothing is appended.
  static_cast<TFilterGrid *>(grFilter)->CommitEditor();
  const int row = tbFilter->Append();
  ShowFilterRow(row, TFilterTableModel::colTransmission);
  grFilter->setFocus();
  // The editor of the new row's transmission cell opens at once.
  grFilter->edit(grFilter->currentIndex());
}

void TfmSettings::btDeleteClick() {
  if (tbFilter->rowCount() == 0) return;
  // An open editor's text is thrown away instead of being posted.
  static_cast<TFilterGrid *>(grFilter)->DropEditor();
  int row = grFilter->currentIndex().row();
  // Without a current grid cell, the model's current row is deleted.
  if (row < 0) row = tbFilter->CurrentRow();
  tbFilter->Delete(row);
  // The same index stays current, or the new last row does: deleting row 2 of 3 shows row 1.
  if (tbFilter->rowCount() > 0) ShowFilterRow(qMin(row, tbFilter->rowCount() - 1));
}

void TfmSettings::edLanguageButtonClick() {
  TfmLanguageList list(this);
  // Only an accepted list with a selection changes the field; the textChanged handler then marks
  // the dialog modified.
  if (ExecModalDialog(list) == QDialog::Accepted && list.HasSelection())
    edLanguage->setText(list.SelectedLanguage());
}

void TfmSettings::btApplyClick() {
  // Posting a row emits Posted, which sets Modified, so a posted edit on its own is enough to be
  // applied.
  PostPendingRow();
  if (Modified) ApplySettings();
}

void TfmSettings::btOkClick() {
  PostPendingRow();
  // If posting or applying raises, accept is not reached and the dialog stays open.
  if (Modified) ApplySettings();
  // accept passes through done and FormClose, which finds nothing to post and, with Modified
  // cleared by ApplySettings, closes without asking.
  accept();
}

bool TfmSettings::FormClose() {
  // A row that cannot be posted keeps the dialog open.
  if (!Guard([this] { PostPendingRow(); })) return false;
  if (!Modified) return true;
  switch (AskYesNoCancel(Translate(QStringLiteral("Save changes?")))) {
    case QMessageBox::Yes:
      // Yes applies the settings, and a failed apply keeps the dialog open; Cancel also keeps it
      // open.
      return Guard([this] { ApplySettings(); });
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

void TfmSettings::done(int result) {
  // Every close passes through here (OK, Cancel, Escape or the title bar); FormClose returning
  // false keeps the dialog open.
  if (!FormClose()) return;
  QDialog::done(result);
}

bool TfmSettings::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // F4 or Alt+Down opens the language list, as on a drop-down field.
    if (watched == edLanguage &&
        (key->key() == Qt::Key_F4 ||
         (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier))) {
      RunGuarded([this] { edLanguageButtonClick(); });
      return true;
    }
    // Only while no cell editor is open, so that these keys reach an editor unchanged.
    if (watched == grFilter && !static_cast<TFilterGrid *>(grFilter)->Editing()) {
      if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
        RunGuarded([this] { btInsertClick(); });
        return true;
      }
      // Deleting from the grid itself asks first.
      if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
        if (tbFilter->rowCount() > 0 && AskYesNo(Translate(QStringLiteral("Delete record?"))))
          RunGuarded([this] { btDeleteClick(); });
        // The key is consumed even when the table is empty or the answer is No.
        return true;
      }
    }
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == edLanguage) {
    // A double click in the language field also opens the list.
    RunGuarded([this] { edLanguageButtonClick(); });
    return true;
  }
  // All other events go their usual way.
  return QDialog::eventFilter(watched, event);
}
