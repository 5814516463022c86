// SPDX-License-Identifier: GPL-3.0-or-later
#include "adjustment/LinkLabel.h"

#include <QMouseEvent>

#include "app/LinkLook.h"

// SetLinkLook gives the label its link look now and keeps it in step with every later change of
// the enabled state; the fixed size policy stops the clickable area from stretching past the text.
TLinkLabel::TLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  SetLinkLook(this);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The click counts only when the left button is released inside the label, so dragging off before
// release drops it; other releases go on to QLabel.
void TLinkLabel::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}
