// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator sees of controls beyond their texts: the button rows of
// the dialogs (right-aligned, the gap between two buttons twice the margin
// right of the last one) and link labels that look disabled while they are.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "../app/ShellTestSupport.h"
#include "TestEnvironment.h"
#include "adjustment/MoveFilter.h"
#include "adjustment/MoveSM.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "localization/LanguageList.h"
#include "localization/TranslationEditor.h"
#include "measurement/Project.h"
#include "measurement/RemoveGraph.h"
#include "simulator/SimulatorLink.h"

Q_DECLARE_METATYPE(std::function<QDialog *(QWidget *)>)

namespace {
using TMakeDialog = std::function<QDialog *(QWidget *)>;

// Pixels of the label's picture in the link colour (pure blue, as the text
// is drawn without smoothing offscreen, or close to it).
int BluePixels(QWidget *widget) {
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 180 && c.red() < 90 && c.green() < 90) ++count;
    }
  return count;
}
}  // namespace

class WindowLookTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TfmMain> FMain;

 private slots:
  void initTestCase() {
    TStartOptions options;
    options.CreateLink = [](const QString &) {
      TSimulatorConfig config;
      config.Speed = 0;
      config.KeepState = false;
      return std::make_unique<TSimulatorLink>(config);
    };
    FMain = std::make_unique<TfmMain>(options);
    FMain->tmStartActions->stop();
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
  }
  void cleanupTestCase() {
    TBoxRecorder boxes(QMessageBox::No);
    FMain.reset();
  }

  void buttonRowGapIsTwiceTheMargin_data() {
    QTest::addColumn<TMakeDialog>("make");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("graph removal") << TMakeDialog([](QWidget *p) {
      return new TfmRemoveGraph({"/a", "/b"}, p);
    }) << QStringList{"btOK", "btCancel"};
    QTest::newRow("carriage") << TMakeDialog([](QWidget *p) { return new TfmMoveSM(p); })
                              << QStringList{"btOk", "btCancel"};
    QTest::newRow("wheel") << TMakeDialog([](QWidget *p) { return new TfmMoveFilter(p); })
                           << QStringList{"btOk", "btCancel"};
    QTest::newRow("language list") << TMakeDialog([](QWidget *p) { return new TfmLanguageList(p); })
                                   << QStringList{"btOk", "btCancel"};
    QTest::newRow("translation editor")
        << TMakeDialog([](QWidget *p) { return new TfmTranslationEditor(QString(), p); })
        << QStringList{"btOk", "btCancel", "btApply"};
  }
  void buttonRowGapIsTwiceTheMargin() {
    QFETCH(TMakeDialog, make);
    QFETCH(QStringList, buttons);
    std::unique_ptr<QDialog> dialog(make(FMain.get()));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QList<QRect> rects;
    for (const QString &name : buttons) {
      auto *button = dialog->findChild<QPushButton *>(name);
      QVERIFY2(button, qPrintable(name));
      rects << QRect(button->mapTo(dialog.get(), QPoint()), button->size());
    }
    const int margin = dialog->width() - (rects.last().right() + 1);
    QVERIFY2(margin > 0, qPrintable(QString::number(margin)));
    for (qsizetype i = 1; i < rects.size(); ++i) {
      QCOMPARE(rects[i].top(), rects[0].top());
      QCOMPARE(rects[i].left() - (rects[i - 1].right() + 1), 2 * margin);
    }
    // A dialog that can be resized keeps the row at the right.
    if (dialog->minimumWidth() != dialog->maximumWidth()) {
      dialog->resize(dialog->width() + 60, dialog->height());
      auto *last = dialog->findChild<QPushButton *>(buttons.last());
      QTRY_COMPARE(dialog->width() - (last->mapTo(dialog.get(), QPoint()).x() + last->width()),
                   margin);
    }
    TBoxRecorder boxes(QMessageBox::No);
    dialog->hide();
  }

  // While a run locks the interval, the mode links are plain disabled labels:
  // not blue, not underlined, no hand cursor; unlocked they are links again.
  void lockedModeLinksLookDisabled() {
    FMain->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(FMain->ActiveChild());
    QVERIFY(fm);
    QLabel *advanced = fm->lbAdvancedMode;
    fm->lbAdvancedModeClick();
    QLabel *standard = fm->lbStandardMode;
    QVERIFY(standard->isVisible());
    for (QLabel *link : {standard, advanced}) {
      QVERIFY(link->font().underline());
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(BluePixels(standard) > 0);

    fm->LockEditing(true);
    for (QLabel *link : {standard, advanced}) {
      QVERIFY(!link->isEnabled());
      QVERIFY(!link->font().underline());
      QVERIFY(link->cursor().shape() != Qt::PointingHandCursor);
      QCOMPARE(link->palette().color(QPalette::Disabled, QPalette::WindowText),
               QApplication::palette(link).color(QPalette::Disabled, QPalette::WindowText));
    }
    QCOMPARE(BluePixels(standard), 0);

    fm->LockEditing(false);
    for (QLabel *link : {standard, advanced}) {
      QVERIFY(link->font().underline());
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(BluePixels(standard) > 0);
    TBoxRecorder boxes(QMessageBox::No);
    fm->close();
  }
};

VELTRAVOR_TEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
