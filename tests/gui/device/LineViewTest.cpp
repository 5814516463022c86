// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

#include <memory>

#include "TestEnvironment.h"
#include "device/LineStore.h"
#include "device/LineView.h"

namespace {
QStringList Numbered(int first, int last) {
  QStringList lines;
  for (int i = first; i < last; ++i) lines << QString("line %1\tdetail").arg(i);
  return lines;
}
}  // namespace

// Each test builds a fresh view through View; cleanup destroys it, so no scroll position or
// selection carries from one test to the next.
class LineViewTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TLineView> FView;

  // A shown box of about 20 lines holding lines 0 .. count-1.
  TLineView *View(int count) {
    FView = std::make_unique<TLineView>();
    // Twenty line heights plus 30 pixels of slack: the page the view reports is only near 20,
    // which is why the tests read VisibleLineCount rather than assuming a number.
    FView->resize(400, FView->LineHeight() * 20 + 30);
    FView->show();
    if (!QTest::qWaitForWindowExposed(FView.get())) return nullptr;
    FView->AppendLines(Numbered(0, count));
    return FView.get();
  }
  QPoint PointOf(qint64 line) const {
    return QPoint(20, 2 + int(line - FView->FirstVisibleLine()) * FView->LineHeight() + FView->LineHeight() / 2);
  }

 private slots:
  void cleanup() { FView.reset(); }

  void followsTheEndOnlyWhileAtTheEnd() {
    TLineView *view = View(0);
    QVERIFY(view->AtEnd());
    const int page = view->VisibleLineCount();
    QVERIFY(page >= 15 && page <= 25);
    view->AppendLines(Numbered(0, 5));  // fewer than a page: nothing to scroll
    QCOMPARE(view->FirstVisibleLine(), 0);
    view->AppendLines(Numbered(5, 1000));
    QCOMPARE(view->FirstVisibleLine(), 1000 - page);
    QVERIFY(view->AtEnd());

    // Scrolling up leaves the end, so the next append must not move the view; only the scroll
    // bar's range grows, to 1500 - page.
    view->ScrollToLine(300);
    view->AppendLines(Numbered(1000, 1500));
    QCOMPARE(view->FirstVisibleLine(), 300);
    QCOMPARE(view->verticalScrollBar()->maximum(), 1500 - page);

    // Back at the end by the End key: following again, also across a resize.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    view->AppendLines(Numbered(1500, 1510));
    QCOMPARE(view->FirstVisibleLine(), 1510 - page);
    view->resize(view->width(), view->height() - 5 * view->LineHeight());
    QVERIFY(view->AtEnd());
    QCOMPARE(view->FirstVisibleLine() + view->VisibleLineCount(), 1510);

    view->Clear();
    QCOMPARE(view->LineCount(), 0);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view->SelectedText(), QString());
  }

  // Keys without Shift scroll; with Shift they move the selection's end
  // from the first line shown, keeping it in view.
  void keysScrollAndShiftKeysSelect() {
    TLineView *view = View(1000);
    view->setFocus();
    const int page = view->VisibleLineCount();
    struct TKey {
      Qt::Key Key;
      Qt::KeyboardModifiers Modifiers;
      qint64 First;  // the first line shown afterwards
      qint64 SelectionFirst, SelectionLast;
    } keys[] = {
        {Qt::Key_Home, Qt::NoModifier, 0, -1, -2},
        {Qt::Key_Down, Qt::NoModifier, 1, -1, -2},
        {Qt::Key_PageDown, Qt::NoModifier, 1 + page, -1, -2},
        {Qt::Key_PageUp, Qt::NoModifier, 1, -1, -2},
        {Qt::Key_Up, Qt::NoModifier, 0, -1, -2},
        {Qt::Key_Up, Qt::NoModifier, 0, -1, -2},
        {Qt::Key_Down, Qt::ShiftModifier, 0, 0, 1},
        {Qt::Key_PageDown, Qt::ShiftModifier, 2, 0, 1 + page},
        {Qt::Key_Up, Qt::ShiftModifier, 2, 0, page},
        {Qt::Key_End, Qt::ControlModifier, 1000 - page, 0, page},  // the selection stays
        {Qt::Key_End, Qt::ShiftModifier, 1000 - page, 0, 999},
        {Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, 0, 0, 0},
    };
    for (const TKey &k : keys) {
      QTest::keyClick(view, k.Key, k.Modifiers);
      // Names the failing row by its key and modifiers in hex, since the loop's rows have no names
      // of their own.
      const QString what = QString("key %1 modifiers %2").arg(k.Key, 0, 16).arg(int(k.Modifiers), 0, 16);
      QVERIFY2(view->FirstVisibleLine() == k.First, qPrintable(what));
      QVERIFY2(view->SelectionFirst() == k.SelectionFirst, qPrintable(what));
      QVERIFY2(view->SelectionLast() == k.SelectionLast, qPrintable(what));
    }
    // Typing changes nothing.
    QTest::keyClicks(view, "abc");
    // The view is read-only: typed keys and Delete leave line count and text as they were.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(view->LineCount(), 1000);
    QCOMPARE(view->Line(0), Numbered(0, 1).first());
  }

  void theMouseSelectsWholeLinesThatCopyAsText() {
    TLineView *view = View(100);
    // A known clipboard text shows whether Copy wrote anything.
    QApplication::clipboard()->setText("before");
    view->ScrollToLine(10);
    QCOMPARE(view->FirstVisibleLine(), 10);
    // Nothing selected: Copy is off and leaves the clipboard alone.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, PointOf(12));
    QCOMPARE(view->SelectedText(), Numbered(12, 13).join('\n'));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, PointOf(15));
    QCOMPARE(view->SelectedText(), Numbered(12, 16).join('\n'));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, PointOf(11));
    QCOMPARE(view->SelectedText(), Numbered(11, 13).join('\n'));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), Numbered(11, 13).join('\n'));

    // Dragging, also past the last line shown: the view scrolls along.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, PointOf(14));
    // A raw move event with LeftButton among the held buttons, so the view takes it as a drag and
    // not a hover.
    QMouseEvent move(QEvent::MouseMove, PointOf(17), view->viewport()->mapToGlobal(PointOf(17)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(view->SelectedText(), Numbered(14, 18).join('\n'));
    // A point below the viewport makes the drag scroll the view; the end of the selection then
    // sits on the bottom row shown.
    const QPoint below(20, view->viewport()->height() + 10);
    QMouseEvent past(QEvent::MouseMove, below, view->viewport()->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &past);
    // Releasing over the current end leaves the selection as the drag left it.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, PointOf(view->SelectionLast()));
    QVERIFY(view->SelectionLast() >= 10 + view->VisibleLineCount());
    QCOMPARE(view->SelectionFirst(), 14);
    QCOMPARE(view->FirstVisibleLine() + view->VisibleLineCount() - 1, view->SelectionLast());

    // A click below the last line selects the last line.
    view->ScrollToLine(100);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, view->viewport()->height() - 2));
    QCOMPARE(view->SelectionFirst(), 99);
  }

  void selectAllAndCopyFromTheMenuAndTheKeys() {
    TLineView *view = View(2500);  // more than two blocks of the store
    QVERIFY(!view->mnCopy->isEnabled());
    QCOMPARE(view->mnCopy->text(), QString("Copy"));
    QCOMPARE(view->mnSelectAll->text(), QString("Select all"));
    view->mnSelectAll->trigger();
    QVERIFY(view->mnCopy->isEnabled());
    view->mnCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), Numbered(0, 2500).join('\n'));
    // A small selection first, so Ctrl+A is seen to replace it with all 2500 lines.
    view->SelectLines(3, 1);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->SelectionFirst(), 0);
    QCOMPARE(view->SelectionLast(), 2499);
    // Clear leaves nothing to copy.
    view->Clear();
    QVERIFY(!view->mnCopy->isEnabled());
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
  }

  // The box paints the lines it shows: text on the base colour, a selected
  // line on the highlight, and a line wider than the box gets a horizontal
  // scroll bar reaching its end.
  void paintsTheLinesShownAndScrollsToTheWidestLine() {
    TLineView *view = View(50);
    view->ScrollToLine(0);
    view->SelectLines(2, 2);
    const QImage image = view->viewport()->grab().toImage();
    const int x = view->viewport()->width() - 3;  // right of every line's text
    // Samples each row at its vertical centre, right of any text, so only the row's background is
    // read.
    auto rowColour = [&](int line) { return image.pixelColor(x, PointOf(line).y()); };
    QCOMPARE(rowColour(1), view->palette().color(QPalette::Base));
    QCOMPARE(rowColour(2), view->palette().color(QPalette::Highlight));
    QCOMPARE(rowColour(3), view->palette().color(QPalette::Base));
    // Some text is drawn on the first line.
    bool inked = false;
    // The first 60 pixels of row 0 must hold some pixel other than the base colour, that is, drawn
    // text.
    for (int px = 0; px < 60 && !inked; ++px)
      inked = image.pixelColor(px, PointOf(0).y()) != view->palette().color(QPalette::Base);
    QVERIFY(inked);

    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    // 500 characters, far wider than the 400-pixel box, so a horizontal range must appear.
    const QString wide = QString("wide ").repeated(100);
    view->AppendLines({wide});
    const int textWidth = view->fontMetrics().horizontalAdvance(wide);
    QVERIFY(view->horizontalScrollBar()->maximum() >= textWidth - view->viewport()->width());
    // The range reaches the text's end, with up to 20 pixels allowed beyond it.
    QVERIFY(view->horizontalScrollBar()->maximum() <= textWidth - view->viewport()->width() + 20);
    view->Clear();
    // Clear drops the wide line, and with it the horizontal range.
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  }
};

VELTRAVOR_TEST_MAIN(LineViewTest)
#include "LineViewTest.moc"
