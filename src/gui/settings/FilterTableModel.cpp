// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FilterTableModel.h"

#include <QLocale>

#include <cmath>

#include "app/AppError.h"
#include "app/Messages.h"

TFilterTableModel::TFilterTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// Rounds to eight decimals, then drops trailing zeros and a bare point: 12.5 gives "12.50000000"
// and then "12.5"; 100 gives "100.00000000", then "100." and then "100".
QString TFilterTableModel::TransmissionText(double percent) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString text = locale.toString(percent, 'f', 8);
  const QString point = locale.decimalPoint();
  if (text.contains(point)) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
  }
  // A small negative value rounds to "-0.00000000", which the trimming turns into "-0"; it shows
  // as "0".
  if (text == "-0") text = "0";
  return text;
}

QString TFilterTableModel::EditText(double percent) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // The shortest text that reads back as the same double, so the editor keeps more than eight
  // decimals when the value has them, and writing it back unchanged gives the same value.
  return locale.toString(percent, 'f', QLocale::FloatingPointShortest);
}

const TFilterRow &TFilterTableModel::RowAt(int row) const {
  // The row in editing shows the buffer's values; every other row shows the table's.
  return row == FEditRow ? FBuffer : FTable.Rows[row];
}

TFilterTable TFilterTableModel::PostedTable() const {
  TFilterTable posted = FTable;
  // Only an appended row is removed, and it is the last row, so a Current past the end moves to
  // the new last row: three rows with Current 2 give two rows with Current 1, and one row gives
  // -1.
  if (IsEditing() && FAppended) {
    posted.Rows.removeAt(FEditRow);
    if (posted.Current >= posted.Rows.size()) posted.Current = int(posted.Rows.size()) - 1;
  }
  return posted;
}

void TFilterTableModel::Load(const TFilterRecords &device) {
  beginResetModel();
  FEditRow = -1;
  FAppended = false;
  // endResetModel must follow beginResetModel even when loading raises, so that views are not left
  // in a reset; the rows loaded before the failing record stay.
  try {
    LoadFilterTable(FTable, device);
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

void TFilterTableModel::PostPending() {
  if (!IsEditing()) return;
  // A new row with neither transmission nor shift entered is cancelled; any other row in editing
  // is posted and may raise.
  if (FAppended && !FBuffer.Transmission && !FBuffer.Shift) {
    Cancel();
    return;
  }
  Post();
}

TFilterRecords TFilterTableModel::Store() {
  PostPending();
  return StoreFilterTable(PostedTable());
}

void TFilterTableModel::Check() {
  try {
    PostPending();
  } catch (...) {
    emit CurrentRowRequested(FEditRow);  // the row to correct, still in editing
    throw;
  }
  TFilterTable posted = PostedTable();
  try {
    CheckFilterTable(posted);
  } catch (...) {
    // The row that broke a rule is a posted row, so its index holds here too.
    if (!posted.Rows.isEmpty()) FTable.Current = posted.Current;
    emit CurrentRowRequested(FTable.Current);
    throw;
  }
}

void TFilterTableModel::SetCurrentRow(int row) {
  // An index out of range falls back to the first row, or to -1 when the table is empty.
  FTable.Current = row >= 0 && row < FTable.Rows.size() ? row : (FTable.Rows.isEmpty() ? -1 : 0);
}

int TFilterTableModel::Append() {
  if (IsEditing() && FAppended) return FEditRow;  // one new row at a time
  // An edited row is posted before the new one starts, as a data set does; a
  // rule it breaks raises here and keeps it in editing.
  if (IsEditing()) Post();
  // The new row goes at the end, with default values and unsorted, until Post sorts it in.
  const int row = int(FTable.Rows.size());
  beginInsertRows(QModelIndex(), row, row);
  FTable.Rows.append(TFilterRow{});
  endInsertRows();
  FEditRow = row;
  FAppended = true;
  FBuffer = TFilterRow{};
  FTable.Current = row;
  return row;
}

int TFilterTableModel::Post() {
  if (!IsEditing()) return -1;
  // Raises before any state changes, so the buffer, the edit row and the appended flag stay as
  // they were.
  CheckFilterRecord(FBuffer);  // raises; the row stays in editing
  const int row = FEditRow;
  FTable.Rows[row] = FBuffer;
  FEditRow = -1;
  FAppended = false;
  FTable.Current = row;
  // Resort may move the row; the index that is emitted and returned is FTable.Current as it stands
  // after sorting.
  Resort();
  emit Posted(FTable.Current);
  emit CurrentRowRequested(FTable.Current);
  return FTable.Current;
}

bool TFilterTableModel::TryPost(QString *message) {
  try {
    Post();
    return true;
  } catch (const std::exception &e) {
    if (message) *message = ExceptionMessage(e);
    return false;
  }
}

void TFilterTableModel::Cancel() {
  if (!IsEditing()) return;
  const int row = FEditRow;
  // Editing ends before the views are told, so they read the table's values again instead of the
  // buffer's.
  FEditRow = -1;
  if (FAppended) {
    FAppended = false;
    beginRemoveRows(QModelIndex(), row, row);
    FTable.Rows.removeAt(row);
    endRemoveRows();
    // The row above becomes current; cancelling a new first row gives -1, which SetCurrentRow
    // turns into row 0, or keeps at -1 in an empty table.
    SetCurrentRow(row - 1);
  } else {
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  }
}

void TFilterTableModel::Delete(int row) {
  if (row < 0 || row >= FTable.Rows.size()) return;
  if (IsEditing()) {
    // Deleting drops an edit in progress; an appended row is simply gone.
    const bool appendedRow = FAppended && row == FEditRow;
    // appendedRow is worked out before Cancel, which clears FEditRow and FAppended. Cancel removes
    // only the last row, so a lower index given here still points at the same record.
    Cancel();
    if (appendedRow) return;
  }
  beginRemoveRows(QModelIndex(), row, row);
  FTable.Rows.removeAt(row);
  endRemoveRows();
  // The next row slides into the deleted row's place and becomes current; deleting the last row
  // makes the one before it current.
  SetCurrentRow(row < FTable.Rows.size() ? row : row - 1);
  Resort();
  emit Deleted();
}

void TFilterTableModel::Resort() {
  emit layoutAboutToBeChanged();
  const QList<int> oldRowOf = RenumberFilterTable(FTable);
  // Views keep their current and selected cells on the same records.
  QList<int> newRowOf(oldRowOf.size());
  // oldRowOf gives each new row its old row, and this loop inverts it: with {2, 0, 1}, old row 2
  // is now row 0, so newRowOf becomes {1, 2, 0}.
  for (qsizetype i = 0; i < oldRowOf.size(); ++i) newRowOf[oldRowOf[i]] = int(i);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  for (const QModelIndex &i : before)
    after << (i.row() < newRowOf.size() ? index(newRowOf[i.row()], i.column()) : QModelIndex());
  changePersistentIndexList(before, after);
  emit layoutChanged();
  if (rowCount() > 0) emit dataChanged(index(0, colId), index(rowCount() - 1, colId));
}

int TFilterTableModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FTable.Rows.size());
}

int TFilterTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFilterTableModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FTable.Rows.size()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  const TFilterRow &row = RowAt(index.row());
  // Cells are edited as text, so that an editor never rounds a small
  // transmission and an empty cell can be entered.
  switch (index.column()) {
    case colId:
      // An Id not above zero shows an empty cell.
      return row.Id > 0 ? QString::number(row.Id) : QString();
    case colTransmission:
      if (!row.Transmission) return QString();
      // The grid shows eight decimals; the editor gets every digit, since an
      // editor writes its text back even when the operator changed nothing.
      return role == Qt::EditRole ? EditText(*row.Transmission)
                                  : TransmissionText(*row.Transmission);
    case colShift:
      return row.Shift ? QString::number(*row.Shift) : QString();
    default:
      return {};
  }
}

bool TFilterTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= FTable.Rows.size()) return false;
  if (index.column() != colTransmission && index.column() != colShift) return false;
  // While another row is in editing the value is refused; the row already in editing accepts
  // further cells.
  if (IsEditing() && FEditRow != index.row()) return false;

  const QString text = value.toString().trimmed();
  // Starts from the buffer when this row is already in editing, so edits of both cells add up.
  TFilterRow edited = IsEditing() ? FBuffer : FTable.Rows[index.row()];
  if (index.column() == colTransmission) {
    if (text.isEmpty()) {
      edited.Transmission.reset();
    } else {
      bool ok = false;
      double percent = QLocale().toDouble(text, &ok);
      // Text the locale cannot read is tried again with the C locale; infinity and NaN are
      // refused.
      if (!ok) percent = QLocale::c().toDouble(text, &ok);
      if (!ok || !std::isfinite(percent)) return false;
      edited.Transmission = percent;
    }
  } else {
    if (text.isEmpty()) {
      edited.Shift.reset();
    } else {
      bool ok = false;
      const int shift = QLocale().toInt(text, &ok);
      if (!ok) return false;
      edited.Shift = shift;
    }
  }
  FBuffer = edited;
  // Any accepted value puts the row into editing; FAppended is left as it is, so an edited table
  // row is not treated as a new one.
  FEditRow = index.row();
  FTable.Current = FEditRow;
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
  return true;
}

Qt::ItemFlags TFilterTableModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() != colId) f |= Qt::ItemIsEditable;
  return f;
}

QVariant TFilterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= ColumnCount)
    return {};
  return FCaptions[section];
}

bool TFilterTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant &value, int role) {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
      section < 0 || section >= ColumnCount)
    return false;
  FCaptions[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}
