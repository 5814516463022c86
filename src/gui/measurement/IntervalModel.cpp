// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/IntervalModel.h"

#include <QLocale>

// Keeps a reference to the table and does not own it, so the table must outlive the model. The
// captions are English defaults that setHeaderData replaces.
TIntervalModel::TIntervalModel(TIntervalTable &table, QObject *parent)
    : QAbstractTableModel(parent),
      FTable(table),
      FHeaders{QStringLiteral("Shift, fsec"), QStringLiteral("Step"),
               QStringLiteral("Step, fsec")} {}

int TIntervalModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid()) return 0;
  // The open (pending) row, when there is one, is always last. With 3 table rows and an open row
  // the count is 4, and the open row has index 3.
  return FTable.Count() + (FPending ? 1 : 0);
}

int TIntervalModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString TIntervalModel::FieldText(const std::optional<int> &field) {
  // An unset field shows as an empty cell rather than as 0.
  return field ? QString::number(*field) : QString();
}

QVariant TIntervalModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // A row index equal to the table count can only be the open row, because the check above already
  // rejected anything past it.
  const TIntervalRow &row = index.row() < FTable.Count() ? FTable.Row(index.row()) : *FPending;
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    // As text also for editing: a line editor lets the operator empty a field.
    case ColShift:
      return FieldText(row.Shift);
    case ColStep:
      return FieldText(row.Step);
    case ColStepFs: {
      if (!row.StepFs) return QString();
      // Two decimals, no leading zero and no grouping.
      QLocale locale = QLocale::system();
      locale.setNumberOptions(QLocale::OmitGroupSeparator);
      QString text = locale.toString(*row.StepFs, 'f', 2);
      // Drops the leading zero, so 0.67 shows as ".67" (",67" where the locale uses a comma).
      if (text.startsWith(u'0')) text.remove(0, 1);
      return text;
    }
  }
  return {};
}

bool TIntervalModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // The fs step column is derived from the step, so it is never edited directly, and a locked
  // model refuses every edit.
  if (FLocked || role != Qt::EditRole || !index.isValid() || index.column() == ColStepFs)
    return false;
  std::optional<int> field;
  const QString text = value.toString().trimmed();
  // Empty text clears the field. Text that is not an integer rejects the edit and leaves the cell
  // as it was.
  if (!text.isEmpty()) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok) return false;
    field = number;
  }
  const bool pending = index.row() >= FTable.Count();
  // A copy with one field changed, posted whole below.
  TIntervalRow row = pending ? *FPending : FTable.Row(index.row());
  (index.column() == ColShift ? row.Shift : row.Step) = field;
  // The row count stays (an open row becomes a table row), so a layout
  // change does: a reset here would pull the cell editor from under the view
  // while it commits.
  emit layoutAboutToBeChanged();
  // The open row is dropped before Post, so the count stays the same: the posted row takes its
  // place as a table row.
  if (pending) FPending.reset();
  // -1 posts the row as a new one, and any other index replaces that row. The returned index is
  // where the row ended up, which may differ from the edited row.
  const int posted = FTable.Post(row, pending ? -1 : index.row());
  emit layoutChanged();
  // Sent after layoutChanged, so a listener that moves the current cell sees the final order.
  emit RowPosted(posted, index.column());
  return true;
}

QVariant TIntervalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal && section >= 0 && section < ColumnCount)
    return FHeaders[section];
  // A star in the vertical header marks the open row.
  if (orientation == Qt::Vertical && section == PendingRow() && FPending)
    return QStringLiteral("*");
  return {};
}

bool TIntervalModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                   int role) {
  // The form translation sets captions with the edit role.
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
      section < 0 || section >= ColumnCount)
    return false;
  // Only horizontal captions inside the column range get here.
  FHeaders[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags TIntervalModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Enabled and selectable always; editable only while unlocked and outside the derived column.
  if (!FLocked && index.column() != ColStepFs) result |= Qt::ItemIsEditable;
  return result;
}

// For changes made to the table outside the model. Any open row is lost.
void TIntervalModel::Reload() {
  beginResetModel();
  FPending.reset();
  endResetModel();
}

void TIntervalModel::AppendPending(std::optional<int> shift) {
  beginResetModel();
  // Replaces any open row already present. The new row has only its shift set, if one is given.
  FPending = TIntervalRow{shift, std::nullopt, std::nullopt};
  endResetModel();
}

int TIntervalModel::PostPending() {
  // Returns -1 when there is no open row, otherwise the index the posted row got.
  if (!FPending) return -1;
  beginResetModel();
  const TIntervalRow row = *FPending;
  FPending.reset();
  const int posted = FTable.Post(row);
  endResetModel();
  return posted;
}

void TIntervalModel::DiscardPending() {
  if (!FPending) return;
  beginResetModel();
  FPending.reset();
  endResetModel();
}

int TIntervalModel::AppendRow(const TIntervalRow &row) {
  beginResetModel();
  const int posted = FTable.Post(row);
  endResetModel();
  return posted;
}

void TIntervalModel::DeleteRow(int row) {
  if (row < 0) return;
  // An index past the table is the open row, which is only discarded.
  if (row >= FTable.Count()) {
    DiscardPending();
    return;
  }
  beginResetModel();
  FTable.Delete(row);
  endResetModel();
}

void TIntervalModel::SetLocked(bool locked) {
  FLocked = locked;
  // Tells the views that every cell changed, so they repaint after the edit state flips.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TIntervalGrid::PostEditor() {
  // Does nothing unless a cell editor is open.
  if (state() != EditingState) return;
  if (QWidget *editor = indexWidget(currentIndex())) {
    // The commit runs the model's setData, which may post the row and reorder the table.
    commitData(editor);
    // The posted row may have moved the current cell, which closed the
    // editor already.
    if (state() == EditingState) closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}
