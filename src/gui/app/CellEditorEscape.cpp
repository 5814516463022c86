// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CellEditorEscape.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace {
// Watches the application's events: an editor's delegate filters the editor's
// keys itself, and only an application filter sees them before it does.
class TCellEditorEscape : public QObject {
 public:
  TCellEditorEscape(QAbstractItemView *view, QDialog *dialog)
      : QObject(view), FView(view), FDialog(dialog) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress || !FDialog) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // The editors are children of the viewport (an editor's own parts within them).
    if (!widget || widget == FView->viewport() || !FView->viewport()->isAncestorOf(widget))
      return false;
    FDialog->reject();
    return true;
  }

 private:
  QAbstractItemView *FView;
  QPointer<QDialog> FDialog;
};
}  // namespace

void EscapeClosesFromCellEditors(QAbstractItemView *view, QDialog *dialog) {
  new TCellEditorEscape(view, dialog);
}
