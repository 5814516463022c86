// SPDX-License-Identifier: GPL-3.0-or-later
#include "adjustment/Adjustment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "adjustment/HistogramChart.h"
#include "adjustment/LinkLabel.h"
#include "adjustment/MoveFilter.h"
#include "adjustment/MoveSM.h"
#include "app/AppError.h"
#include "app/ChartPicture.h"
#include "app/ErrorGuard.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "app/ModalDialogs.h"
#include "app/OpenWindows.h"
#include "app/WaitCursor.h"
#include "device/Device.h"
#include "localization/FormTranslation.h"
#include "measurement/Project.h"
#include "settings/FilterTableModel.h"
#include "settings/FormPlacement.h"
#include "settings/SettingsStorage.h"

namespace {
// Key suffix under which FormCreate restores and FormClose saves the window's placement.
const QString PlacementSuffix = QStringLiteral("TfmAdjustment");
// The key path of the quantity is spelt so in every settings file written so
// far; it must stay exactly so to be found again.
const TKeyPath QuantityKey{QStringLiteral("Fomrs"), QStringLiteral("TfmAdjustment")};
// Settings section that holds the delay line length DL_STEPS, read and written by
// AskDelayLineLength, and avgNum, the averaging count each measurement of a series uses.
const TKeyPath General{QStringLiteral("General")};

// Used negated for the initial limit and positive for the final limit, so the sign alone chooses
// the direction of ShiftMotor.
constexpr int LimitSteps = 100000;  // more than either motor can run: a shift to its limit
// Series length edQuantity starts with, and the value kept when the settings hold no edQuantity
// entry.
constexpr int DesignQuantity = 100;
constexpr int ReplotInterval = 40;  // ms: the chart follows a series at 25 pictures a second
// Room left of a caption in pnSignal, and between a caption and its value.
constexpr int SignalMinLeft = 16;
constexpr int SignalValueGap = 40;
// The row of the filter in place.
const QColor FilterInPlaceColor(166, 202, 240);

// A plus or minus drawn for the grid's Insert and Delete buttons.
QIcon SignIcon(bool plus) {
  // A 16 by 16 transparent pixmap: a horizontal bar across the middle at y = 8, and for plus a
  // vertical bar at x = 8 as well.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(QColor(40, 40, 40), 2));
  painter.drawLine(3, 8, 13, 8);
  if (plus) painter.drawLine(8, 3, 8, 13);
  return QIcon(pixmap);
}

// NoFocus lets a click on these buttons leave keyboard focus where it was, for example in the
// grid.
QToolButton *FlatButton(QWidget *parent, const char *name, const QString &hint) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QToolButton *ArrowButton(QWidget *parent, const char *name, const QString &hint,
                         Qt::ArrowType arrow) {
  QToolButton *button = FlatButton(parent, name, hint);
  button->setArrowType(arrow);
  return button;
}

QToolButton *IconButton(QWidget *parent, const char *name, const QString &hint,
                        QStyle::StandardPixmap icon) {
  QToolButton *button = FlatButton(parent, name, hint);
  button->setIcon(parent->style()->standardIcon(icon));
  return button;
}

// A named label for the layouts below; the name is what findChild and the form translation can
// look it up by.
QLabel *Label(QWidget *parent, const char *name, const QString &text) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}
}  // namespace

// Draws the grid's cells, marking the row of the filter in place, and keeps
// track of the cell editor that is open, so that the window can end an edit
// before it acts on the table.
class TFilterGridDelegate : public QStyledItemDelegate {
 public:
  // wheelPosition is the button whose caption shows the wheel's position; it is read on every
  // paint of a cell and is not owned by the delegate.
  TFilterGridDelegate(QToolButton *wheelPosition, QObject *parent)
      : QStyledItemDelegate(parent), FWheelPosition(wheelPosition) {}

  // Remembers each editor the view opens, so that Finish can reach it later without the view.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    FEditor = editor;
    return editor;
  }

  // Forgets the editor only if it is the one remembered, so the destruction of an older editor
  // leaves a newer one tracked.
  void destroyEditor(QWidget *editor, const QModelIndex &index) const override {
    if (FEditor == editor) FEditor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  // Writes the open editor's text into the model and closes it.
  void Finish() {
    // Nothing is open, so there is nothing to commit.
    if (!FEditor) return;
    QWidget *editor = FEditor;
    // Cleared before the signals go out, so that a second Finish reached while the editor closes
    // finds nothing to do.
    FEditor = nullptr;
    // Commit comes before close: the text reaches the model before the view destroys the editor.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

 protected:
  // grFilterCustomDrawCell: the row whose position reads as the wheel's
  // position caption gets the sky-blue background.
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The shift text of the same row, whatever column is painted, so the whole row gets the
    // colour. For example, shift "250" with a wheel caption of "250" highlights it, while an empty
    // shift is never highlighted.
    const QString shift =
        index.siblingAtColumn(TFilterTableModel::colShift).data(Qt::DisplayRole).toString();
    if (!shift.isEmpty() && shift == FWheelPosition->text())
      option->backgroundBrush = FilterInPlaceColor;
  }

 private:
  QToolButton *FWheelPosition;
  // QPointer turns null if the editor is deleted by any other path, so Finish never emits for a
  // deleted widget.
  mutable QPointer<QWidget> FEditor;
};

// The widgets must exist before FormCreate, which fills them from the device and the settings.
TfmAdjustment::TfmAdjustment(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fmAdjustment"));
  CreateComponents();
  // Inside its MDI sub-window before the placement is restored: a child's
  // placement is that of its sub-window, which deletes it on closing.
  if (fmMain && !parent) {
    QMdiSubWindow *sub = fmMain->AddChildWindow(this);
    // Each activation of the sub-window rereads the device into the display.
    connect(sub, &QMdiSubWindow::aboutToActivate, this, &TfmAdjustment::FormActivate);
  } else {
    // Without a sub-window the widget itself is deleted on closing.
    setAttribute(Qt::WA_DeleteOnClose);
  }
  FormCreate();
}

TfmAdjustment::~TfmAdjustment() {
  // Torn down with the main window during a series: no more values.
  if (tmSeries) tmSeries->stop();
}

// --- Components ------------------------------------------------------------------

void TfmAdjustment::CreateComponents() {
  setWindowTitle(QStringLiteral("Adjustment"));

  auto *left = new QVBoxLayout;
  left->setSpacing(6);
  left->addWidget(CreateGainGroups());
  left->addWidget(CreateMotorGroups());
  left->addWidget(CreateFilterGrid(), 1);

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(10);
  layout->addLayout(left);
  layout->addWidget(CreateSignalSide(), 1);

  // Single-shot with interval 0: it fires on the next pass of the event loop, and MeasureNext
  // restarts it after each value. Clicks and repaints therefore run between two measurements.
  tmSeries = new QTimer(this);
  tmSeries->setObjectName(QStringLiteral("tmSeries"));
  tmSeries->setSingleShot(true);
  tmSeries->setInterval(0);
  connect(tmSeries, &QTimer::timeout, this, &TfmAdjustment::tmSeriesTimer);

  // Throttles chart drawing. While it runs, new values only set FChartDirty, and its timeout draws
  // once and restarts only if a draw was pending. If none was pending it stays stopped, so the
  // next value draws at once.
  tmReplot = new QTimer(this);
  tmReplot->setObjectName(QStringLiteral("tmReplot"));
  tmReplot->setSingleShot(true);
  tmReplot->setInterval(ReplotInterval);
  connect(tmReplot, &QTimer::timeout, this, [this] {
    if (!FChartDirty) return;
    FChartDirty = false;
    ReplotLater(Chart);
    tmReplot->start();
  });
}

// The radio buttons are named rbAmpF<gain> and rbAmpI<gain>; GainClick parses the gain from the
// name and ShowGains finds the button by it.
QWidget *TfmAdjustment::CreateGainGroups() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnGains"));
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);

  auto *grAmpF = new QGroupBox(QStringLiteral("PSA gain factor"), panel);
  grAmpF->setObjectName(QStringLiteral("grAmpF"));
  auto *ampF = new QHBoxLayout(grAmpF);
  // Addresses of the member pointers, so that the loop fills the fields rbAmpF1 and rbAmpF16.
  QRadioButton **photo[] = {&rbAmpF1, &rbAmpF16};
  const int photoGains[] = {1, 16};
  for (int i = 0; i < 2; ++i) {
    auto *button = new QRadioButton(QString::number(photoGains[i]), grAmpF);
    button->setObjectName(QStringLiteral("rbAmpF") + QString::number(photoGains[i]));
    connect(button, &QRadioButton::clicked, this, [this, button] { rbAmpF1Click(button); });
    ampF->addWidget(button);
    *photo[i] = button;
  }
  ampF->addStretch(1);

  auto *grAmpI = new QGroupBox(QStringLiteral("SSD gain factor"), panel);
  grAmpI->setObjectName(QStringLiteral("grAmpI"));
  auto *ampI = new QHBoxLayout(grAmpI);
  QRadioButton **input[] = {&rbAmpI1,  &rbAmpI2,  &rbAmpI4, &rbAmpI8,
                            &rbAmpI16, &rbAmpI32, &rbAmpI64};
  for (int i = 0; i < 7; ++i) {
    // 1 << i gives the gains 1, 2, 4, 8, 16, 32 and 64 for i = 0 to 6.
    const int gain = 1 << i;
    auto *button = new QRadioButton(QString::number(gain), grAmpI);
    button->setObjectName(QStringLiteral("rbAmpI") + QString::number(gain));
    connect(button, &QRadioButton::clicked, this, [this, button] { rbAmpI1Click(button); });
    ampI->addWidget(button);
    *input[i] = button;
  }

  // RefreshDisplay overwrites this text with the caption plus the product of both gains.
  lbTotalGain = Label(panel, "lbTotalGain", QStringLiteral("Total gain:"));
  QFont bold = lbTotalGain->font();
  bold.setBold(true);
  lbTotalGain->setFont(bold);

  layout->addWidget(grAmpF);
  layout->addWidget(grAmpI);
  layout->addWidget(lbTotalGain);
  return panel;
}

QWidget *TfmAdjustment::CreateMotorGroups() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnMotors"));
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);

  QFont positionFont = font();
  positionFont.setBold(true);
  // The position captions are bold and 1.25 times the form's font size.
  positionFont.setPointSizeF(positionFont.pointSizeF() * 1.25);

  // One row of a motor: to the initial limit, one step back, the position
  // (click to enter one), one step on, to the final limit.
  auto row = [&](QWidget *group, QToolButton *toStart, QToolButton *back, QToolButton *position,
                 QToolButton *on, QToolButton *toEnd) {
    position->setFont(positionFont);
    position->setMinimumWidth(96);
    position->setToolButtonStyle(Qt::ToolButtonTextOnly);
    position->setCursor(Qt::PointingHandCursor);
    auto *line = new QHBoxLayout;
    line->setSpacing(2);
    for (QToolButton *button : {toStart, back}) line->addWidget(button);
    line->addWidget(position, 1);
    for (QToolButton *button : {on, toEnd}) line->addWidget(button);
    // The group's layout is the QVBoxLayout created for it just before each call of row.
    static_cast<QVBoxLayout *>(group->layout())->addLayout(line);
  };

  auto *grCarriage = new QGroupBox(QStringLiteral("Delay line carriage position"), panel);
  grCarriage->setObjectName(QStringLiteral("grCarriage"));
  // Created with the group as parent, so it becomes the group's layout, which row and the zero
  // line reach through group->layout().
  new QVBoxLayout(grCarriage);
  SpeedButton2 =
      IconButton(grCarriage, "SpeedButton2", QStringLiteral("Shift carriage to initial limit"),
                 QStyle::SP_MediaSkipBackward);
  SpeedButton1 =
      ArrowButton(grCarriage, "SpeedButton1",
                  QStringLiteral("Shift carriage on one step to initial limit"), Qt::LeftArrow);
  btDLPos = FlatButton(grCarriage, "btDLPos", QStringLiteral("Click to change carriage position"));
  SpeedButton3 =
      ArrowButton(grCarriage, "SpeedButton3",
                  QStringLiteral("Shift carriage on one step to final limit"), Qt::RightArrow);
  SpeedButton4 =
      IconButton(grCarriage, "SpeedButton4", QStringLiteral("Shift carriage to final limit"),
                 QStyle::SP_MediaSkipForward);
  row(grCarriage, SpeedButton2, SpeedButton1, btDLPos, SpeedButton3, SpeedButton4);
  Label2 = new TLinkLabel(QStringLiteral("Apply as zero position"), grCarriage);
  Label2->setObjectName(QStringLiteral("Label2"));
  // Filled by RefreshDisplay with the carriage's delay in femtoseconds, right-aligned against the
  // link.
  lbDLPosFS = Label(grCarriage, "lbDLPosFS", QString());
  lbDLPosFS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *zero = new QHBoxLayout;
  zero->addWidget(Label2);
  zero->addStretch(1);
  zero->addWidget(lbDLPosFS);
  static_cast<QVBoxLayout *>(grCarriage->layout())->addLayout(zero);

  auto *grWheel = new QGroupBox(QStringLiteral("Filter wheel position"), panel);
  grWheel->setObjectName(QStringLiteral("grWheel"));
  new QVBoxLayout(grWheel);
  SpeedButton5 = IconButton(grWheel, "SpeedButton5", QStringLiteral("Shift wheel to initial limit"),
                            QStyle::SP_MediaSkipBackward);
  SpeedButton6 =
      ArrowButton(grWheel, "SpeedButton6",
                  QStringLiteral("Shift wheel on one step to initial limit"), Qt::LeftArrow);
  btFilterPos =
      FlatButton(grWheel, "btFilterPos", QStringLiteral("Click to change wheel position"));
  SpeedButton8 =
      ArrowButton(grWheel, "SpeedButton8", QStringLiteral("Shift wheel on one step to final limit"),
                  Qt::RightArrow);
  SpeedButton10 = IconButton(grWheel, "SpeedButton10", QStringLiteral("Shift wheel to final limit"),
                             QStyle::SP_MediaSkipForward);
  row(grWheel, SpeedButton5, SpeedButton6, btFilterPos, SpeedButton8, SpeedButton10);

  layout->addWidget(grCarriage);
  layout->addWidget(grWheel);

  // Every motor button's handler runs inside RunGuarded. These handlers throw through
  // CheckNoProjectRunning and the device calls.
  auto guarded = [this](QToolButton *button, void (TfmAdjustment::*handler)()) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
  };
  guarded(SpeedButton1, &TfmAdjustment::SpeedButton1Click);
  guarded(SpeedButton2, &TfmAdjustment::SpeedButton2Click);
  guarded(SpeedButton3, &TfmAdjustment::SpeedButton3Click);
  guarded(SpeedButton4, &TfmAdjustment::SpeedButton4Click);
  guarded(SpeedButton5, &TfmAdjustment::SpeedButton5Click);
  guarded(SpeedButton6, &TfmAdjustment::SpeedButton6Click);
  guarded(SpeedButton8, &TfmAdjustment::SpeedButton8Click);
  guarded(SpeedButton10, &TfmAdjustment::SpeedButton10Click);
  guarded(btDLPos, &TfmAdjustment::btDLPosClick);
  guarded(btFilterPos, &TfmAdjustment::btFilterPosClick);
  connect(Label2, &TLinkLabel::clicked, this, [this] { RunGuarded([this] { Label2Click(); }); });
  return panel;
}

QWidget *TfmAdjustment::CreateFilterGrid() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnFilter"));
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  // The model holds the rows, the editing state and the current row. The grid only shows them and
  // passes the cursor on through grFilterCurrentRowChanged.
  tbFilter = new TFilterTableModel(this);
  tbFilter->setObjectName(QStringLiteral("tbFilter"));
  grFilter = new QTableView(panel);
  grFilter->setObjectName(QStringLiteral("grFilter"));
  grFilter->setModel(tbFilter);
  // The delegate compares each row's shift with btFilterPos's caption, so the wheel button must
  // exist before the grid is made.
  FGridDelegate = new TFilterGridDelegate(btFilterPos, grFilter);
  grFilter->setItemDelegate(FGridDelegate);
  grFilter->setSelectionMode(QAbstractItemView::SingleSelection);
  grFilter->setSelectionBehavior(QAbstractItemView::SelectItems);
  // A double click moves the wheel; typing or a click on the current cell edits.
  grFilter->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
  grFilter->verticalHeader()->setVisible(false);
  // Row height is the font height plus 6 pixels.
  grFilter->verticalHeader()->setDefaultSectionSize(grFilter->fontMetrics().height() + 6);
  grFilter->horizontalHeader()->setSectionResizeMode(TFilterTableModel::colId,
                                                     QHeaderView::ResizeToContents);
  grFilter->horizontalHeader()->setSectionResizeMode(TFilterTableModel::colTransmission,
                                                     QHeaderView::Stretch);
  grFilter->horizontalHeader()->setSectionResizeMode(TFilterTableModel::colShift,
                                                     QHeaderView::Stretch);
  grFilter->setMinimumHeight(120);
  // Key presses reach eventFilter first, for Ctrl+Delete and Escape.
  grFilter->installEventFilter(this);

  btInsert = FlatButton(panel, "btInsert", QStringLiteral("Insert"));
  btInsert->setIcon(SignIcon(true));
  btDelete = FlatButton(panel, "btDelete", QStringLiteral("Delete"));
  btDelete->setIcon(SignIcon(false));
  lbApplyFilter = new TLinkLabel(QStringLiteral("Apply"), panel);
  lbApplyFilter->setObjectName(QStringLiteral("lbApplyFilter"));
  auto *tools = new QHBoxLayout;
  tools->setSpacing(2);
  tools->addWidget(btInsert);
  tools->addWidget(btDelete);
  tools->addStretch(1);
  tools->addWidget(lbApplyFilter);

  layout->addWidget(grFilter, 1);
  layout->addLayout(tools);

  connect(btInsert, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { btInsertClick(); }); });
  connect(btDelete, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { btDeleteClick(); }); });
  connect(lbApplyFilter, &TLinkLabel::clicked, this,
          [this] { RunGuarded([this] { lbApplyFilterClick(); }); });
  connect(grFilter, &QTableView::doubleClicked, this,
          [this](const QModelIndex &index) { RunGuarded([&] { grFilterDblClick(index); }); });
  connect(grFilter->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current, const QModelIndex &previous) {
            grFilterCurrentRowChanged(current.row(), previous.row());
          });
  // tbFilterAfterPost and tbFilterAfterDelete: the model has sorted and
  // renumbered the rows already.
  connect(tbFilter, &TFilterTableModel::Posted, this, [this] { TableChanged = true; });
  connect(tbFilter, &TFilterTableModel::Deleted, this, [this] { TableChanged = true; });
  // Rows out of range are ignored. An invalid current index (column -1) or column 0 puts the
  // cursor on column 1.
  connect(tbFilter, &TFilterTableModel::CurrentRowRequested, this, [this](int row) {
    if (row < 0 || row >= tbFilter->rowCount()) return;
    const int column = std::max(grFilter->currentIndex().column(), 1);
    grFilter->setCurrentIndex(tbFilter->index(row, column));
  });
  return panel;
}

QWidget *TfmAdjustment::CreateSignalSide() {
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnMeasurement"));
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);

  // Captions and values are placed by pnSignalResize, not by a layout.
  pnSignal = new QFrame(panel);
  pnSignal->setObjectName(QStringLiteral("pnSignal"));
  pnSignal->setFrameShape(QFrame::StyledPanel);
  pnSignal->setAutoFillBackground(true);
  pnSignal->setBackgroundRole(QPalette::Base);
  QFont valueFont = font();
  valueFont.setBold(true);
  valueFont.setPointSizeF(valueFont.pointSizeF() * 1.5);
  lbCurrentSignalCpt = Label(pnSignal, "lbCurrentSignalCpt", QStringLiteral("Current signal:"));
  lbCurrentSignal = Label(pnSignal, "lbCurrentSignal", QString());
  lbAvgSignalCpt = Label(pnSignal, "lbAvgSignalCpt", QStringLiteral("Averaged signal:"));
  lbSignal = Label(pnSignal, "lbSignal", QString());
  for (QLabel *value : {lbCurrentSignal, lbSignal}) value->setFont(valueFont);
  const int rowHeight = QFontMetrics(valueFont).height() + 4;
  // Two label rows plus 16 pixels: the 8-pixel top offset pnSignalResize uses and as much below.
  pnSignal->setFixedHeight(2 * rowHeight + 16);
  pnSignal->installEventFilter(this);

  auto *lbQuantity = Label(panel, "lbQuantity", QStringLiteral("Measurement quantity:"));
  edQuantity = new QSpinBox(panel);
  edQuantity->setObjectName(QStringLiteral("edQuantity"));
  // The quantity is the length of a series: 1 to 1000 values.
  edQuantity->setRange(1, 1000);
  edQuantity->setValue(DesignQuantity);
  edQuantity->setAlignment(Qt::AlignRight);
  lbQuantity->setBuddy(edQuantity);
  auto *lbMeasurementCpt = Label(panel, "lbMeasurementCpt", QStringLiteral("Measurements:"));
  lbMeasurement = Label(panel, "lbMeasurement", QString());
  // Wide enough for five digits, so the count up to 1000 does not shift the layout.
  lbMeasurement->setMinimumWidth(QFontMetrics(lbMeasurement->font()).horizontalAdvance("00000"));
  auto *quantity = new QHBoxLayout;
  quantity->addWidget(lbQuantity);
  quantity->addWidget(edQuantity);
  quantity->addStretch(1);
  quantity->addWidget(lbMeasurementCpt);
  quantity->addWidget(lbMeasurement);

  Chart = CreateHistogramChart(panel);
  Series1 = HistogramSeries(Chart);

  layout->addWidget(pnSignal);
  layout->addLayout(quantity);
  layout->addWidget(ChartWidget(Chart), 1);
  return panel;
}

bool TfmAdjustment::eventFilter(QObject *watched, QEvent *event) {
  if (watched == pnSignal && event->type() == QEvent::Resize) {
    pnSignalResize();
  } else if (watched == grFilter && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl+Delete deletes the current record after a question, Escape drops
    // the edits of the row in editing: the grid's own keys.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      // The question is asked only when rows exist. The row is the grid's current one, or the
      // model's CurrentRow when the grid has none.
      RunGuarded([this] {
        if (tbFilter->rowCount() > 0 && AskYesNo(Translate(QStringLiteral("Delete record?"))))
          tbFilter->Delete(grFilter->currentIndex().isValid() ? grFilter->currentIndex().row()
                                                              : tbFilter->CurrentRow());
      });
      // The key is consumed even when nothing was deleted, so the grid never sees Ctrl+Delete.
      return true;
    }
    // Escape outside an edit goes on to the grid.
    if (key->key() == Qt::Key_Escape && tbFilter->IsEditing()) {
      tbFilter->Cancel();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Lifecycle ----------------------------------------------------------------------

void TfmAdjustment::FormCreate() {
  TranslateForm(this, true, true);
  SetChartTitle(Chart, Translate(QStringLiteral("Signal distribution")));
  SampleCount = 0;
  Updating = false;
  Measuring = false;
  // Registered before its placement is restored and before any device read.
  RegisterChildWindow(this);
  RestoreFormPlacement(this, PlacementSuffix);
  // Without settings the quantity stays at DesignQuantity.
  if (AppSettings)
    edQuantity->setValue(
        AppSettings->ReadInt(QuantityKey, QStringLiteral("edQuantity"), DesignQuantity));
  RefreshDisplay();
  if (Device) {
    try {
      tbFilter->Load(Device->FilterTable);
    } catch (const std::exception &e) {
      // A stored table that breaks a rule: the rows before it are shown, and
      // the window opens all the same.
      ShowErrorBox(ExceptionMessage(e));
    }
  }
  // Cleared after loading, so only later edits make FormCloseQuery ask about saving.
  TableChanged = false;
  // Places the signal labels once, before any resize event arrives.
  pnSignalResize();
}

void TfmAdjustment::FormActivate() {
  RefreshDisplay();
}

void TfmAdjustment::closeEvent(QCloseEvent *event) {
  bool canClose = false;
  // If FormCloseQuery throws (a broken table on Check, or a running project), canClose stays false
  // and the window stays open.
  RunGuarded([&] { canClose = FormCloseQuery(); });
  if (!canClose) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// The open edit is posted first, so that it counts in TableChanged. On No the changes are dropped
// and closing goes on; on Yes a broken table or a running project throws and closing is refused.
bool TfmAdjustment::FormCloseQuery() {
  PostTable();
  if (TableChanged) {
    const QMessageBox::StandardButton answer =
        AskYesNoCancel(Translate(QStringLiteral("Filter calibration table was changed. Save "
                                                "changes (current settings will be rewrited)?")));
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
      tbFilter->Check();
      CheckNoProjectRunning();
      StoreTable();
    }
  }
  if (Measuring) {
    // The series ends at its next value; the operator closes again then.
    StopRequested = true;
    return false;
  }
  return true;
}

void TfmAdjustment::FormClose() {
  tmSeries->stop();
  UnregisterChildWindow(this);
  SaveFormPlacement(this, PlacementSuffix);
  if (AppSettings)
    AppSettings->AddParam(QuantityKey, QStringLiteral("edQuantity"), edQuantity->value());
  // Reset with 0; RunMeasurement calls Reset with the quantity when a series starts.
  FSeries.Reset(0);
}

// --- Display ------------------------------------------------------------------------

void TfmAdjustment::CheckNoProjectRunning() {
  if (!OpenWindows) return;
  for (QWidget *fm : OpenWindows->Items())
    if (auto *project = qobject_cast<TfmProject *>(fm); project && project->Running)
      RaiseError(QStringLiteral("Can not change any params during project execution."));
}

// Copies the device's positions and gains into the controls; returns early with nothing shown when
// no device is open.
void TfmAdjustment::RefreshDisplay() {
  // While a project runs the scan worker drives the device: its fields are
  // not read here, and what is shown stays.
  try {
    CheckNoProjectRunning();
  } catch (const std::exception &) {
    return;
  }
  if (!Device) return;
  // Updating makes GainClick ignore the radio buttons checked here. The scope guard clears it even
  // when a device read throws.
  Updating = true;
  auto done = qScopeGuard([this] { Updating = false; });
  btDLPos->setText(QString::number(Device->CarriagePosition));
  lbDLPosFS->setText(
      QString::number(DelayOfPosition(Device->CarriagePosition, Device->ZeroPosition)) + u' ' +
      Translate(QStringLiteral("fsec.")));
  btFilterPos->setText(QString::number(Device->WheelPosition));
  ShowGains(Device->AmpF, Device->AmpI);
  lbTotalGain->setText(Translate(QStringLiteral("Total gain:")) + u' ' +
                       QString::number(int(Device->AmpF) * int(Device->AmpI)));
  // A repaint makes the delegate highlight the row that matches the new wheel position.
  grFilter->viewport()->update();
}

// Checks the buttons for the given gains and records them as shown. A gain with no button of that
// name, such as 3, changes no button but is still recorded.
void TfmAdjustment::ShowGains(int ampF, int ampI) {
  // Restored afterwards, so a call from inside RefreshDisplay leaves Updating true for the rest of
  // it.
  const bool wasUpdating = Updating;
  Updating = true;
  if (auto *button = findChild<QRadioButton *>(QStringLiteral("rbAmpF") + QString::number(ampF)))
    button->setChecked(true);
  if (auto *button = findChild<QRadioButton *>(QStringLiteral("rbAmpI") + QString::number(ampI)))
    button->setChecked(true);
  FShownAmpF = ampF;
  FShownAmpI = ampI;
  Updating = wasUpdating;
}

// Each caption ends at the panel's middle and its value starts SignalValueGap to the right. For
// example, width 400 gives half 200; a caption 120 wide starts at 80 and its value at 80 + 120 +
// 40 = 240. A caption wider than the half starts at SignalMinLeft.
void TfmAdjustment::pnSignalResize() {
  const int half = pnSignal->contentsRect().width() / 2;
  const int rowHeight = lbSignal->fontMetrics().height() + 4;
  const QPair<QLabel *, QLabel *> rows[] = {{lbCurrentSignalCpt, lbCurrentSignal},
                                            {lbAvgSignalCpt, lbSignal}};
  int top = 8;
  for (const auto &[caption, value] : rows) {
    caption->adjustSize();
    const int left = std::max(half - caption->width(), SignalMinLeft);
    caption->setGeometry(left, top, caption->width(), rowHeight);
    const int valueLeft = left + caption->width() + SignalValueGap;
    // Width never negative when the panel is narrower than valueLeft.
    value->setGeometry(valueLeft, top, std::max(pnSignal->width() - valueLeft, 0), rowHeight);
    top += rowHeight;
  }
}

// --- Gains --------------------------------------------------------------------------

void TfmAdjustment::rbAmpF1Click(QAbstractButton *button) {
  GainClick(button, true);
}
void TfmAdjustment::rbAmpI1Click(QAbstractButton *button) {
  GainClick(button, false);
}

// Ignored while the display sets the buttons itself. The scope guard runs after SetGains and after
// a throw alike.
void TfmAdjustment::GainClick(QAbstractButton *button, bool photo) {
  if (Updating) return;
  RunGuarded([&] {
    auto after = qScopeGuard([this] {
      edQuantity->setFocus();
      RefreshDisplay();
      // A refused click must not leave its button checked: the buttons show
      // the gains last shown, which are those in force.
      ShowGains(FShownAmpF, FShownAmpI);
    });
    CheckNoProjectRunning();
    // The gain is the number after "rbAmpF" / "rbAmpI".
    const int gain = button->objectName().mid(6).toInt();
    if (photo)
      Device->SetGains(uint8_t(gain), Device->AmpI);
    else
      Device->SetGains(Device->AmpF, uint8_t(gain));
  });
}

// --- Carriage and wheel ---------------------------------------------------------------

void TfmAdjustment::BusyShift(int motor, qint32 steps) {
  auto refresh = qScopeGuard([this] { RefreshDisplay(); });
  TWaitCursor wait;
  Device->ShiftMotor(motor, steps);
}

// ShiftMotor's result is taken here as the number of steps not made; any nonzero count shows the
// warning.
void TfmAdjustment::StepShift(int motor, int steps, const QString &warning) {
  CheckNoProjectRunning();
  qint32 notMade = 0;
  {
    auto refresh = qScopeGuard([this] { RefreshDisplay(); });
    notMade = Device->ShiftMotor(motor, steps);
  }
  if (notMade != 0) ShowWarning(warning);
}

// Returns false when the operator declines. A running project or a failing shift throws past it.
bool TfmAdjustment::LimitShift(int motor, int steps, const QString &question) {
  CheckNoProjectRunning();
  if (!AskYesNo(question)) return false;
  BusyShift(motor, steps);
  return true;
}

void TfmAdjustment::SpeedButton1Click() {
  StepShift(TDevice::MotorCarriage, -1, Translate(QStringLiteral("Unable to shift carriage.")));
}

void TfmAdjustment::SpeedButton3Click() {
  StepShift(TDevice::MotorCarriage, 1, Translate(QStringLiteral("Unable to shift carriage.")));
}

void TfmAdjustment::SpeedButton6Click() {
  StepShift(TDevice::MotorWheel, -1, Translate(QStringLiteral("Unable to shift filter wheel.")));
}

void TfmAdjustment::SpeedButton8Click() {
  StepShift(TDevice::MotorWheel, 1, Translate(QStringLiteral("Unable to shift filter wheel.")));
}

void TfmAdjustment::SpeedButton2Click() {
  LimitShift(TDevice::MotorCarriage, -LimitSteps,
             Translate(QStringLiteral("Shift carriage to initial limit?")));
}

void TfmAdjustment::SpeedButton4Click() {
  // The length question follows only a limit shift the operator agreed to.
  if (LimitShift(TDevice::MotorCarriage, LimitSteps,
                 Translate(QStringLiteral("Shift carriage to final limit?"))))
    AskDelayLineLength();
}

void TfmAdjustment::SpeedButton5Click() {
  LimitShift(TDevice::MotorWheel, -LimitSteps,
             Translate(QStringLiteral("Shift filter wheel to initial limit?")));
}

void TfmAdjustment::SpeedButton10Click() {
  LimitShift(TDevice::MotorWheel, LimitSteps,
             Translate(QStringLiteral("Shift filter wheel to final limit?")));
}

// Reads the caption after BusyShift's refresh. When DL_STEPS already equals that position, nothing
// is asked; a missing entry reads as -1.
void TfmAdjustment::AskDelayLineLength() {
  // The carriage stands at its final limit: its position is the line's length.
  const QString caption = btDLPos->text();
  const int position = caption.toInt();
  if (AppSettings->ReadInt(General, QStringLiteral("DL_STEPS"), -1) == position) return;
  if (!AskYesNo(TranslateFmt(QStringLiteral("Set delay line length equals to %?"), {caption})))
    return;
  // Saved through the main window, along with the rest of the settings.
  AppSettings->AddParam(General, QStringLiteral("DL_STEPS"), position);
  if (fmMain) fmMain->SaveSettings();
}

// The dialog starts at the current position. The shift is the difference, for example position
// 1200 and entry 1500 give a shift of +300 steps.
void TfmAdjustment::btDLPosClick() {
  CheckNoProjectRunning();
  TfmMoveSM dialog(this);
  dialog.edPosition->setValue(Device->CarriagePosition);
  if (ExecModalDialog(dialog) != QDialog::Accepted) return;
  BusyShift(TDevice::MotorCarriage, dialog.edPosition->value() - Device->CarriagePosition);
}

void TfmAdjustment::btFilterPosClick() {
  CheckNoProjectRunning();
  TfmMoveFilter dialog(this);
  dialog.edPosition->setValue(Device->WheelPosition);
  if (ExecModalDialog(dialog) != QDialog::Accepted) return;
  BusyShift(TDevice::MotorWheel, dialog.edPosition->value() - Device->WheelPosition);
}

void TfmAdjustment::Label2Click() {
  // Changing the zero delay under a running scan would shift the delays of
  // the points it has measured: refused like every device parameter.
  CheckNoProjectRunning();
  const QString caption = btDLPos->text();
  if (!AskYesNo(TranslateFmt(QStringLiteral("Set zero carriage position equals to %?"), {caption})))
    return;
  // The caption shown is taken, which RefreshDisplay set from CarriagePosition.
  Device->ZeroPosition = caption.toInt();
  if (fmMain) fmMain->SaveSettings();
}

// --- Filter table ---------------------------------------------------------------------

void TfmAdjustment::CloseCellEditor() {
  FGridDelegate->Finish();
}

// The editor is closed first, so its text is in the model when Post runs.
void TfmAdjustment::PostTable() {
  CloseCellEditor();
  tbFilter->Post();
}

// Keeps the model's current row in step with the grid. A post happens only when the cursor leaves
// the row in editing for another row.
void TfmAdjustment::grFilterCurrentRowChanged(int current, int previous) {
  if (current >= 0) tbFilter->SetCurrentRow(current);
  // Leaving the row in editing posts it; a broken rule brings the cursor back.
  if (!tbFilter->IsEditing() || previous != tbFilter->EditingRow() || current == previous) return;
  QString message;
  if (tbFilter->TryPost(&message)) return;
  const int row = tbFilter->EditingRow();
  // Deferred to the next pass, so the view finishes its own row change before the cursor is put
  // back. The row is checked again because rows may have gone by then.
  QTimer::singleShot(0, this, [this, row] {
    if (row < tbFilter->rowCount())
      grFilter->setCurrentIndex(
          tbFilter->index(row, std::max(grFilter->currentIndex().column(), 1)));
  });
  ShowErrorBox(message);
}

void TfmAdjustment::btInsertClick() {
  CloseCellEditor();
  // Append returns the new row, and the cursor goes to its transmission cell for typing.
  const int row = tbFilter->Append();
  grFilter->setCurrentIndex(tbFilter->index(row, TFilterTableModel::colTransmission));
  grFilter->setFocus();
}

void TfmAdjustment::btDeleteClick() {
  CloseCellEditor();
  if (tbFilter->rowCount() == 0) return;
  const QModelIndex current = grFilter->currentIndex();
  // Without a current index the model's CurrentRow is used, clamped to 0 when it is -1.
  tbFilter->Delete(current.isValid() ? current.row() : std::max(tbFilter->CurrentRow(), 0));
}

// The table is posted and checked before the question, so a broken table throws without asking.
// The project check comes after the answer and before anything is stored.
void TfmAdjustment::lbApplyFilterClick() {
  PostTable();
  tbFilter->Check();
  if (!AskYesNo(Translate(
          QStringLiteral("Save filter calibration table (current settings will be rewrited)?"))))
    return;
  CheckNoProjectRunning();
  StoreTable();
}

// Writes the table into the device, marks it as entered and saves the settings. Only then is the
// change flag cleared.
void TfmAdjustment::StoreTable() {
  Device->FilterTable = tbFilter->Store();
  Device->FilterTableEntered = true;
  if (fmMain) fmMain->SaveSettings();
  TableChanged = false;
}

// The persistent index follows the record through the sort that posting may cause.
void TfmAdjustment::grFilterDblClick(const QModelIndex &index) {
  // Posting sorts the rows: the record double-clicked is followed to its new row.
  const QPersistentModelIndex clicked(index);
  PostTable();
  if (!clicked.isValid()) return;
  const QString shift =
      tbFilter->index(clicked.row(), TFilterTableModel::colShift).data(Qt::DisplayRole).toString();
  // A row with no shift moves nothing.
  if (shift.isEmpty()) return;
  if (!AskYesNo(TranslateFmt(QStringLiteral("Shift filter wheel to position %?"), {shift}))) return;
  CheckNoProjectRunning();
  // For example shift 250 with the wheel at 100 gives +150 steps.
  BusyShift(TDevice::MotorWheel, shift.toInt() - Device->WheelPosition);
}

// --- Measurement series ------------------------------------------------------------

void TfmAdjustment::SetStartStop(bool measuring) {
  if (!fmMain) return;
  fmMain->mnStart->setEnabled(!measuring);
  fmMain->mnStop->setEnabled(measuring);
}

// A second start during a series is ignored. A running project throws before any state changes.
void TfmAdjustment::RunMeasurement() {
  if (Measuring) return;
  // The device belongs to the scan worker while a project runs.
  CheckNoProjectRunning();
  StopRequested = false;
  Measuring = true;
  SetStartStop(true);

  ClearHistogram(Chart);
  lbSignal->clear();
  lbCurrentSignal->clear();
  // Each value is measured with avgNum averaging, 1 without settings.
  FAvgNum = AppSettings ? AppSettings->ReadInt(General, QStringLiteral("avgNum"), 1) : 1;
  FSeries.Reset(edQuantity->value());
  SampleCount = 0;
  lbMeasurement->setText(QStringLiteral("0"));
  ShowHistogram(Chart, FSeries.Bins());
  ReplotLater(Chart);
  // The values follow from the event loop, one per pass.
  tmSeries->start();
}

// On any error the series ends, Start comes back and the display reads the device. The error then
// goes on to RunGuarded.
void TfmAdjustment::tmSeriesTimer() {
  RunGuarded([this] {
    try {
      MeasureNext();
    } catch (...) {
      // The values so far stay; the device shows what it tracked.
      EndSeries();
      RefreshDisplay();
      throw;
    }
  });
}

// Stop and fullness are checked before measuring, so a Stop clicked between two passes takes no
// further value.
void TfmAdjustment::MeasureNext() {
  if (!Measuring) return;
  if (StopRequested || FSeries.Full()) {
    EndSeries();
    return;
  }
  if (!Device) RaiseError(QStringLiteral("Device is not opened."));
  const int value = Device->Measure(FAvgNum);
  FSeries.Add(value);
  SampleCount = FSeries.Count();

  // The axis spans the values seen so far plus 5 on each side.
  SetBottomRange(Chart, FSeries.Minimum() - 5, FSeries.Maximum() + 5);
  lbCurrentSignal->setText(QString::number(value));
  lbSignal->setText(FSeries.AveragedText());
  // Only values from 0 to BinCount - 1 have a bin to raise. Others are still counted and averaged.
  if (value >= 0 && value < TSampleSeries::BinCount)
    SetHistogramBin(Chart, value, FSeries.Bins()[value], FSeries.MaxBin());
  lbMeasurement->setText(QString::number(SampleCount));
  // A fast series would spend most of its time drawing the chart: it is
  // drawn at most every ReplotInterval ms, and once more when the values stop.
  if (!tmReplot->isActive()) {
    ReplotLater(Chart);
    tmReplot->start();
  } else {
    FChartDirty = true;
  }

  // A full series ends at once instead of one pass later.
  if (FSeries.Full())
    EndSeries();
  else
    tmSeries->start();  // Stop, Export, Copy and closing are handled before it fires
}

// Draws any pending chart update now. When tmReplot fires later, FChartDirty is false and it does
// nothing.
void TfmAdjustment::EndSeries() {
  tmSeries->stop();
  if (FChartDirty) {
    FChartDirty = false;
    ReplotLater(Chart);
  }
  SetStartStop(false);
  Measuring = false;
}

// The leading :: calls the free function of the same name, not this method.
void TfmAdjustment::ExportHistogram(const QString &fileName) {
  ::ExportHistogram(FSeries.Samples(), SampleCount, fileName);
}

// Copies the chart as it stands, during a series or after it.
void TfmAdjustment::CopyChart() {
  CopyChartToClipboard(Chart);
}
