// SPDX-License-Identifier: GPL-3.0-or-later
#include "adjustment/MoveDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "localization/FormTranslation.h"

namespace {
// Pixels around the fields and right of Cancel; twice that between the buttons.
constexpr int Margin = 16;
}  // namespace

// Fields are stacked in FRows by AddField, and FinishCreate closes the layout. The bottom margin
// of 12 is smaller than Margin because the button row sits there.
TMoveDialog::TMoveDialog(QWidget *parent) : QDialog(parent) {
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  FRows = new QVBoxLayout(this);
  FRows->setContentsMargins(Margin, Margin, Margin, 12);
  FRows->setSpacing(4);
}

QSpinBox *TMoveDialog::AddField(const char *name, const QString &caption, int minimum, int maximum,
                                int value) {
  auto *label = new QLabel(caption, this);
  // The label's name is "lb" plus the field's name without its first two characters: "edPosition"
  // gives "lbPosition".
  label->setObjectName(QStringLiteral("lb") + QString::fromLatin1(name).mid(2));
  auto *field = new QSpinBox(this);
  field->setObjectName(QString::fromLatin1(name));
  field->setRange(minimum, maximum);
  field->setValue(value);
  field->setAlignment(Qt::AlignRight);
  // The dialog sees the field's keys before the spin box does, so HandleKey can take Enter and
  // Escape.
  field->installEventFilter(this);
  label->setBuddy(field);
  // An 8-pixel gap separates one caption-and-field pair from the next, with no gap above the first
  // pair.
  if (!FFields.isEmpty()) FRows->addSpacing(8);
  FRows->addWidget(label);
  FRows->addWidget(field);
  FFields << field;
  return field;
}

// This runs after the last AddField, because the buttons go below the fields and the size is fixed
// from the finished layout.
void TMoveDialog::FinishCreate() {
  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // Enter is handled by the fields themselves; no button takes it over.
  for (QPushButton *button : {btOk, btCancel}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(btOk, &QPushButton::clicked, this, &TMoveDialog::btOkClick);
  connect(btCancel, &QPushButton::clicked, this, &TMoveDialog::btCancelClick);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(2 * Margin);
  buttons->addStretch(1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  FRows->addSpacing(16);
  FRows->addLayout(buttons);

  // Translation comes before sizing so that the sizeHint measures the translated captions.
  TranslateForm(this, true, true);

  // The dialog is at least 260 pixels wide and as tall as its layout needs, and the operator
  // cannot resize it.
  setFixedSize(qMax(260, sizeHint().width()), sizeHint().height());
  // With no primary screen the dialog keeps the position Qt gives it.
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // The text is selected so that typing replaces the preset value at once.
  if (edPosition) {
    edPosition->setFocus();
    edPosition->selectAll();
  }
}

// Returns true when it used the key. Escape cancels from anywhere, while Enter or Return confirms
// only from one of this dialog's own fields.
bool TMoveDialog::HandleKey(QObject *watched, QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    btCancelClick();
    return true;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      FFields.contains(watched)) {
    // The typed text becomes the field's value before the caller reads it.
    static_cast<QSpinBox *>(watched)->interpretText();
    btOkClick();
    return true;
  }
  return false;
}

bool TMoveDialog::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && HandleKey(watched, static_cast<QKeyEvent *>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

// This is not in FFields, so only Escape is taken here. Enter goes on to QDialog.
void TMoveDialog::keyPressEvent(QKeyEvent *event) {
  if (HandleKey(this, event)) return;
  QDialog::keyPressEvent(event);
}
