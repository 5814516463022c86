// SPDX-License-Identifier: GPL-3.0-or-later
#include "localization/TranslationEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

#include "app/AppError.h"
#include "app/CellEditorEscape.h"
#include "app/ErrorGuard.h"
#include "app/Globals.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "localization/FormTranslation.h"
#include "localization/LanguageFiles.h"
#include "localization/LanguageList.h"
#include "localization/LanguageWindows.h"
#include "localization/Translator.h"
#include "settings/FormPlacement.h"
#include "settings/MeasurementSettings.h"

// Points to the newest editor; the constructor and destructor keep it together with
// FPreviousInstance.
TfmTranslationEditor *fmTranslationEditor = nullptr;

namespace {
const QString PlacementSuffix = QStringLiteral("TfmTranslationEditor");
const QColor SkyBlue(0xA6, 0xCA, 0xF0);  // the English column
constexpr int ButtonWidth = 97, ButtonHeight = 26;
constexpr int Margin = 4;  // the OK button's design left; twice that between buttons
constexpr int CountPanelWidth = 250;

// The grid: writes an open cell editor into its record on request.
class TPairGrid : public QTableView {
 public:
  using QTableView::QTableView;
  // Does nothing unless a cell editor is open. commitData hands the editor's text to the delegate
  // and so to the model, and NoHint closes it without moving the current cell, so Save sees text
  // that was typed but not confirmed.
  void CommitEditor() {
    if (state() != EditingState) return;
    if (QWidget *editor = indexWidget(currentIndex())) {
      commitData(editor);
      closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
  }
};

// Cell colours: the English column sky blue, the translations on the window
// colour; in the row that has the focus the two swap (English cell on the
// window colour with black text), except the focused cell itself, which keeps
// the grid's own focus drawing.
class TPairDelegate : public QStyledItemDelegate {
 public:
  // The view is kept to read its current index while painting.
  explicit TPairDelegate(QTableView *view) : QStyledItemDelegate(view), FView(view) {}

  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override {
    // initStyleOption fills in the text and state of this cell before the colours are changed.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QModelIndex current = FView->currentIndex();
    const bool english = index.column() == TTranslationModel::colEng;
    if (index == current) {
      // The grid's own focus drawing.
    } else {
      // The selected state is removed so that the style's highlight does not paint over the
      // colours chosen here.
      opt.state &= ~QStyle::State_Selected;
      const bool focusedRow = current.isValid() && index.row() == current.row();
      const QColor window = opt.palette.color(QPalette::Base);
      // Sky blue when the cell is English or in the focused row, but not both: English in another
      // row is sky blue, a translation in the focused row is sky blue, English in the focused row
      // gets the window colour.
      opt.backgroundBrush = english != focusedRow ? SkyBlue : window;
      if (focusedRow && english) opt.palette.setColor(QPalette::Text, Qt::black);
    }
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : nullptr;
    // Nothing is painted for a cell that has no widget in its option.
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  }

 private:
  QTableView *FView;
};

// Sorting by a column uses the dictionary's one key comparison.
class TPairSort : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex &left, const QModelIndex &right) const override {
    // Both columns sort by CompareKeys on their shown text.
    return TDictionary::CompareKeys(left.data().toString(), right.data().toString()) < 0;
  }
};
}  // namespace

// --- TTranslationModel -------------------------------------------------------

TTranslationModel::TTranslationModel(QObject *parent) : QAbstractTableModel(parent) {
  // The captions are held here so that setHeaderData can replace them.
  FCaptions[colEng] = QStringLiteral("English");
  FCaptions[colLoc] = QStringLiteral("Translation");
}

void TTranslationModel::Fill(const TDictionary &pairs) {
  // A full reset: every attached view and the sorting proxy read all rows again.
  beginResetModel();
  FTable.Fill(pairs);
  endResetModel();
}

int TTranslationModel::rowCount(const QModelIndex &parent) const {
  // A flat table: no cell has child rows.
  return parent.isValid() ? 0 : FTable.RowCount();
}

int TTranslationModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTranslationModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FTable.RowCount()) return {};
  // Display and edit roles return the same text, so an editor opens holding the cell's current
  // value.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  return index.column() == colEng ? FTable.Key(index.row()) : FTable.Value(index.row());
}

bool TTranslationModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // Only the Translation column accepts text.
  if (role != Qt::EditRole || !index.isValid() || index.column() != colLoc) return false;
  // Signals go out only when SetTranslation reports a change; true is returned either way, so the
  // view takes the commit as done.
  if (FTable.SetTranslation(index.row(), value.toString())) {
    emit dataChanged(index, index);
    // Edited is connected to ShowCount in the dialog, so the count panel follows each change.
    emit Edited();
  }
  return true;
}

Qt::ItemFlags TTranslationModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == colLoc) f |= Qt::ItemIsEditable;
  return f;
}

QVariant TTranslationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Any other header request falls back to the base class.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < ColumnCount)
    return FCaptions[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool TTranslationModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant &value, int role) {
  // Both the display and the edit role may set a caption; the vertical header has none.
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
      section < 0 || section >= ColumnCount)
    return false;
  FCaptions[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

// --- TfmTranslationEditor ----------------------------------------------------

TfmTranslationEditor::TfmTranslationEditor(const QString &language, QWidget *parent)
    : QDialog(parent), Language(language.trimmed()), Pairs(language) {
  setObjectName(QStringLiteral("fmTranslationEditor"));
  // The latest instance is the open one; an earlier one comes back when it goes.
  FPreviousInstance = fmTranslationEditor;
  fmTranslationEditor = this;
  // The widgets exist before TranslateForm and RestoreFormPlacement act on them; LoadPairs comes
  // last.
  CreateComponents();
  TranslateForm(this, true, true);
  RestoreFormPlacement(this, PlacementSuffix);
  LoadPairs();
}

TfmTranslationEditor::~TfmTranslationEditor() {
  // When a later editor holds the pointer, it is left alone.
  if (fmTranslationEditor == this) fmTranslationEditor = FPreviousInstance;
}

void TfmTranslationEditor::CreateComponents() {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(687, 539);

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setFixedHeight(41);
  Label1 = new QLabel(QStringLiteral("Language:"), pnTop);
  Label1->setObjectName(QStringLiteral("Label1"));
  edLanguage = new QLineEdit(pnTop);
  edLanguage->setObjectName(QStringLiteral("edLanguage"));
  edLanguage->setMinimumWidth(200);
  Label1->setBuddy(edLanguage);
  auto *top = new QHBoxLayout(pnTop);
  top->setContentsMargins(8, 4, 8, 4);
  top->addWidget(Label1);
  top->addWidget(edLanguage);
  top->addStretch(1);

  // Table feeds the sorting proxy DataSource, which feeds Grid, so the grid's indexes are proxy
  // indexes.
  Table = new TTranslationModel(this);
  Table->setObjectName(QStringLiteral("Table"));
  DataSource = new TPairSort(this);
  DataSource->setObjectName(QStringLiteral("DataSource"));
  DataSource->setSourceModel(Table);
  auto *grid = new TPairGrid(this);
  Grid = grid;
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->setModel(DataSource);
  Grid->setItemDelegate(new TPairDelegate(Grid));
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Editing opens at once in the Translation column; typing in the English
  // column searches it.
  Grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  Grid->setTabKeyNavigation(true);
  Grid->setWordWrap(false);
  EscapeClosesFromCellEditors(Grid, this);
  Grid->setSortingEnabled(true);
  // The rows open sorted by English text.
  Grid->sortByColumn(TTranslationModel::colEng, Qt::AscendingOrder);
  Grid->verticalHeader()->hide();
  // Rows are the font's height plus 6 pixels.
  Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  Grid->horizontalHeader()->setHighlightSections(false);
  // The row colours follow the focused row.
  connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, Grid->viewport(),
          qOverload<>(&QWidget::update));

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  pnCount = new QLabel(StatusBar1);
  pnCount->setObjectName(QStringLiteral("pnCount"));
  pnCount->setFixedWidth(CountPanelWidth);
  pnCount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnCount->setIndent(2);
  StatusBar1->addWidget(pnCount);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  pnBottom->setFixedHeight(32);
  btOk = new QPushButton(QStringLiteral("OK"), pnBottom);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setAutoDefault(false);
  btCancel = new QPushButton(QStringLiteral("Cancel"), pnBottom);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);
  btApply = new QPushButton(QStringLiteral("Apply"), pnBottom);
  btApply->setObjectName(QStringLiteral("btApply"));
  btApply->setAutoDefault(false);
  // Right-aligned: Apply at the right margin, Cancel and OK a gap apart.
  auto *bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(Margin, 0, Margin, 0);
  bottom->setSpacing(2 * Margin);
  bottom->addStretch(1);
  // After the stretch, in the order OK, Cancel, Apply.
  for (QPushButton *button : {btOk, btCancel, btApply}) {
    button->setFixedSize(ButtonWidth, ButtonHeight);
    bottom->addWidget(button);
  }

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnTop);
  layout->addWidget(Grid, 1);
  layout->addWidget(pnBottom);
  layout->addWidget(StatusBar1);

  connect(Table, &TTranslationModel::Edited, this, &TfmTranslationEditor::ShowCount);
  connect(btApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { btApplyClick(); }); });
  connect(btOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { btOkClick(); }); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmTranslationEditor::LoadPairs() {
  // An existing language shows its name as the title and hides the name field; a new one keeps the
  // field for its name.
  if (!Language.isEmpty()) {
    setWindowTitle(Language);
    pnTop->hide();
  } else {
    setWindowTitle(Translate(QStringLiteral("New language")));
  }
  ShowCount();  // the editor's own texts are collected before the catalogue is written
  if (Translator) {
    // The catalogue file on disk gets every text collected so far; a failure
    // is shown and loading goes on with what the file holds.
    try {
      Translator->SaveCatalogue();
    } catch (const std::exception &e) {
      ShowMessageBox(QMessageBox::NoIcon, ExceptionMessage(e), QMessageBox::Ok);
    }
    // Fills Pairs for Language from the translator.
    LoadLanguagePairs(Pairs, *Translator, Language);
  }
  Table->Fill(Pairs);
  // Row 0 of the proxy, the first row in sorted order, on the English column, which is not
  // editable, so no editor opens at once.
  if (Table->rowCount() > 0) Grid->setCurrentIndex(DataSource->index(0, TTranslationModel::colEng));
  ShowCount();
  // Loading alone does not leave the table marked as changed.
  Table->ClearChanged();
}

void TfmTranslationEditor::ShowCount() {
  pnCount->setText(Table->Table().CountText());
}

void TfmTranslationEditor::CommitEditor() {
  // Grid is always a TPairGrid, created that way in CreateComponents.
  static_cast<TPairGrid *>(Grid)->CommitEditor();
}

void TfmTranslationEditor::Save() {
  CommitEditor();
  if (!Translator) return;
  // A new language gets its name here. When CheckNewLanguageName throws, the name field gets the
  // focus, the exception goes on, and Language stays empty.
  if (Language.isEmpty()) {
    const QString name = edLanguage->text().trimmed();
    edLanguage->setText(name);
    try {
      CheckNewLanguageName(name, *Translator);
    } catch (...) {
      edLanguage->setFocus();
      throw;
    }
    Language = name;
    setWindowTitle(Language);
    pnTop->hide();
  }
  // The translations are gathered into Pairs, written out, and the changed mark cleared.
  Table->Table().CollectTranslated(Pairs);
  SaveLanguagePairs(Pairs, *Translator, Language);
  Table->ClearChanged();
  // The language in use shows its new translations at once.
  if (AppSettings && Language.compare(StoredLanguage(*AppSettings), Qt::CaseInsensitive) == 0) {
    SwitchLanguageEverywhere(Language);
    ShowCount();
  }
  // An open language list is refilled.
  if (fmLanguageList) fmLanguageList->FillList();
}

void TfmTranslationEditor::btOkClick() {
  Save();
  // Reached only when Save returns normally.
  accept();
}

// accept, reject and Cancel all end here. Yes saves, No discards, and Cancel or closing the
// question keeps the dialog open.
void TfmTranslationEditor::done(int result) {
  // The placement is kept whatever the answer below.
  SaveFormPlacement(this, PlacementSuffix);
  CommitEditor();
  if (Changed()) {
    switch (AskYesNoCancel(Translate(QStringLiteral("Save changes?")))) {
      case QMessageBox::Yes: {
        bool saved = false;
        RunGuarded([&] {
          Save();
          saved = true;
        });
        // saved stays false when Save does not finish, and the dialog then stays open with its
        // changes.
        if (!saved) return;
        break;
      }
      case QMessageBox::No:
        break;
      default:
        return;
    }
  }
  QDialog::done(result);
}
