// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkLook.h"

#include <QEvent>
#include <QLabel>

namespace {
// The link colour is pure blue.
const QColor LinkColour(0, 0, 255);

// This runs again at every enabled change, so the underline and the cursor always match isEnabled
// at that moment.
void ApplyLook(QLabel *label) {
  const bool enabled = label->isEnabled();
  QFont font = label->font();
  font.setUnderline(enabled);
  label->setFont(font);
  // Only the enabled groups get the link colour: a disabled label keeps the
  // style's disabled text colour.
  QPalette palette = label->palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, LinkColour);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, LinkColour);
  label->setPalette(palette);
  if (enabled)
    label->setCursor(Qt::PointingHandCursor);
  else
    label->unsetCursor();
}

// The label is its parent, so the filter goes with the label. It only restyles and never swallows
// an event.
class TLinkLook : public QObject {
 public:
  explicit TLinkLook(QLabel *label) : QObject(label), FLabel(label) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == FLabel && event->type() == QEvent::EnabledChange) ApplyLook(FLabel);
    return false;
  }

 private:
  QLabel *FLabel;
};
}  // namespace

// The filter only sees later changes, so the look is applied once here for the current state.
void SetLinkLook(QLabel *label) {
  ApplyLook(label);
  label->installEventFilter(new TLinkLook(label));
}
