// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAbstractItemView;
class QDialog;

// A dialog sees the Escape key before the cell editors of its grid: Escape in
// an open cell editor of view closes the dialog (reject) through its close
// rule, which posts the row and asks about unsaved changes, instead of only
// reverting the cell, which the editor's delegate would do first otherwise.
// The watch lives as long as view; main thread.
void EscapeClosesFromCellEditors(QAbstractItemView *view, QDialog *dialog);
