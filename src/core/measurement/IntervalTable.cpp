// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/IntervalTable.h"

#include <algorithm>

#include "app/Messages.h"
#include "measurement/ProjectData.h"

namespace {
// Empty shifts sort before every number.
bool ShiftLess(const TIntervalRow &a, const TIntervalRow &b) {
  // An empty shift is less than any filled one and not less than another empty one, so under the
  // stable sorts all empty-shift rows gather at the front in their earlier order.
  if (!a.Shift) return b.Shift.has_value();
  if (!b.Shift) return false;
  return *a.Shift < *b.Shift;
}

// Deletes the first row whose key equals the previous row's key; true when
// one was deleted.
template <typename Same>
bool DeleteFirstRepeat(QList<TIntervalRow> &rows, Same same) {
  // Only neighbours are compared, and each call removes at most one row, so callers repeat it
  // until it returns false; the later row of a pair is the one removed.
  for (int i = 1; i < rows.size(); ++i) {
    if (same(rows[i - 1], rows[i])) {
      rows.removeAt(i);
      return true;
    }
  }
  return false;
}

// A step of 0 or less is no step; StepFs follows Step.
void NormalizeStep(TIntervalRow &row) {
  // Step is cleared before StepFs is derived, so StepFs is empty exactly when Step is; e.g. step 3
  // gives StepFs 3 * 16.6666666 = 49.9999998.
  if (!row.Step || *row.Step <= 0) row.Step.reset();
  if (row.Step)
    row.StepFs = *row.Step * FsPerStep;
  else
    row.StepFs.reset();
}

[[noreturn]] void RaiseTooFewRows() {
  RaiseError("Interval table must contain at least 2 records.");
}
}  // namespace

int TIntervalTable::Post(TIntervalRow row, int index) {
  NormalizeStep(row);

  // Re-sort by shift, following the posted row to its new place.
  int at;
  if (index < 0 || index >= FRows.size()) {
    FRows.append(row);
    at = FRows.size() - 1;
  } else {
    FRows[index] = row;
    at = index;
  }
  // Indices are sorted instead of rows so the posted row can be traced to its new place even when
  // other rows hold equal values; the stable sort puts an appended row after every row of equal
  // shift.
  QList<int> order(FRows.size());
  for (int i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return ShiftLess(FRows[a], FRows[b]); });
  QList<TIntervalRow> sorted;
  sorted.reserve(FRows.size());
  int result = -1;
  for (int i = 0; i < order.size(); ++i) {
    // Example: shifts 0 and 100 plus an appended 50 give order [0, 2, 1], so result is 1.
    if (order[i] == at) result = i;
    sorted.append(FRows[order[i]]);
  }
  FRows = std::move(sorted);
  return result;
}

void TIntervalTable::Assign(QList<TIntervalRow> rows) {
  for (TIntervalRow &row : rows) NormalizeStep(row);
  // One stable sort after normalising leaves equal shifts in input order, as posting each row in
  // turn would.
  std::stable_sort(rows.begin(), rows.end(), ShiftLess);
  FRows = std::move(rows);
}

void TIntervalTable::Delete(int index) {
  if (index >= 0 && index < FRows.size()) FRows.removeAt(index);
}

int TIntervalTable::Find(std::optional<int> shift) const {
  for (int i = 0; i < FRows.size(); ++i)
    if (FRows[i].Shift == shift) return i;
  return -1;
}

int TIntervalTable::Validate(int zero, int currentRow) {
  // A current row with an empty shift, or no valid current row, remembers shift 0, so the final
  // Find may select a row whose shift is 0.
  const int remembered =
      currentRow >= 0 && currentRow < FRows.size() ? FRows[currentRow].Shift.value_or(0) : 0;

  // Only rows with neither field go; a row with a step but no shift is kept so that it raises
  // "Shift is not specified." below.
  FRows.removeIf([](const TIntervalRow &r) { return !r.Shift && !r.Step; });
  if (FRows.size() < 2) RaiseTooFewRows();
  for (const TIntervalRow &r : FRows)
    if (!r.Shift) RaiseError("Shift is not specified.");

  while (DeleteFirstRepeat(FRows, [](const TIntervalRow &a, const TIntervalRow &b) {
    return a.Shift == b.Shift && a.Step == b.Step;
  })) {
  }
  if (FRows.size() < 2) RaiseTooFewRows();
  // The last row only ends the final interval, so its step is emptied; being last among the
  // highest shifts it stays last after Post's re-sort.
  Post(TIntervalRow{FRows.last().Shift, std::nullopt, std::nullopt}, FRows.size() - 1);

  for (int i = 1; i < FRows.size(); ++i)
    if (FRows[i].Shift == FRows[i - 1].Shift) RaiseError("Ambiguous conditions.");

  // A row repeating the previous step adds nothing; e.g. (0,1),(50,1),(100,-) becomes
  // (0,1),(100,-). This can remove the last row, so the last step is emptied again below.
  while (DeleteFirstRepeat(
      FRows, [](const TIntervalRow &a, const TIntervalRow &b) { return a.Step == b.Step; })) {
  }
  if (FRows.size() < 2) RaiseTooFewRows();
  Post(TIntervalRow{FRows.last().Shift, std::nullopt, std::nullopt}, FRows.size() - 1);

  // The table is sorted by now, so checking the first and last shifts covers every row.
  CheckLeftLimit(*FRows.first().Shift, zero);
  CheckRightLimit(*FRows.last().Shift, zero);
  return Find(remembered);
}

QString TIntervalTable::GetIntervalText() const {
  QString text;
  for (const TIntervalRow &r : FRows) {
    if (r.Shift) text += QString::number(*r.Shift);
    text += u';';
    if (r.Step) text += QString::number(*r.Step);
    text += u';';
  }
  return text;
}

void TIntervalTable::SetIntervalText(const QString &text) {
  QList<TIntervalRow> rows;
  // An empty text leaves the field empty; anything else must be an integer.
  auto convert = [](QStringView s, std::optional<int> &field) {
    const QStringView t = s.trimmed();
    if (t.isEmpty()) {
      field.reset();
      return true;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    if (ok) field = v;
    return ok;
  };
  // A row needs two more semicolons after pos; e.g. "5;2;7;" yields one row, and "7;" is ignored.
  qsizetype pos = 0;
  for (;;) {
    const qsizetype first = text.indexOf(u';', pos);
    if (first < 0) break;
    const qsizetype second = text.indexOf(u';', first + 1);
    if (second < 0) break;
    TIntervalRow row;
    // A row whose shift or step fails is dropped along with everything after it.
    if (!convert(QStringView(text).mid(pos, first - pos), row.Shift)) break;
    if (!convert(QStringView(text).mid(first + 1, second - first - 1), row.Step)) break;
    rows.append(row);
    pos = second + 1;
  }
  // Assign normalises steps and sorts, so the order of rows in the text does not matter.
  Assign(std::move(rows));
}
