// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/LineView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

#include "device/LineStore.h"

namespace {
// Pixels between the frame and the text, across and down.
constexpr int MarginX = 4;
constexpr int MarginY = 2;
// The same flags serve measuring in MeasureWidth and drawing in paintEvent, so a measured width
// and a painted width of one line agree; tabs are expanded in both.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs;
}  // namespace

// The store is created before anything else, since UpdateScrollBars at the end already asks it for
// its count.
TLineView::TLineView(QWidget *parent, const QString &folder)
    : QAbstractScrollArea(parent), FStore(std::make_unique<TLineStore>(folder)) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // The menu's two actions call Copy and SelectAll; contextMenuEvent sets their enabled state
  // again each time the menu opens.
  pmMemo = new QMenu(this);
  pmMemo->setObjectName(QStringLiteral("pmMemo"));
  mnCopy = pmMemo->addAction(QStringLiteral("Copy"));
  mnCopy->setObjectName(QStringLiteral("mnCopy"));
  mnSelectAll = pmMemo->addAction(QStringLiteral("Select all"));
  mnSelectAll->setObjectName(QStringLiteral("mnSelectAll"));
  // The keys are shown in the menu; the box itself handles them when it has
  // the focus (a shortcut of the menu's own would reach the whole window).
  for (auto [action, key] : {std::pair{mnCopy, QKeySequence::Copy}, std::pair{mnSelectAll, QKeySequence::SelectAll}}) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
  }
  connect(mnCopy, &QAction::triggered, this, &TLineView::Copy);
  connect(mnSelectAll, &QAction::triggered, this, &TLineView::SelectAll);
  mnCopy->setEnabled(false);  // nothing selected yet
  // Sets both ranges from whatever the store holds, before any append or resize.
  UpdateScrollBars();
}

TLineView::~TLineView() = default;

qint64 TLineView::LineCount() const { return FStore->Count(); }

QString TLineView::Line(qint64 index) const { return FStore->Line(index); }

// Never below 1, so the divisions in VisibleLineCount, LineAt and paintEvent cannot divide by
// zero.
int TLineView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// The vertical bar's value is a line index, not a pixel offset.
qint64 TLineView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

// Whole lines only, and at least 1: a 100-pixel viewport with 16-pixel lines gives (100 - 4) / 16
// = 6.
int TLineView::VisibleLineCount() const {
  return std::max(1, (viewport()->height() - 2 * MarginY) / LineHeight());
}

// Also true when every line fits, since the maximum and the value are both 0 then.
bool TLineView::AtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void TLineView::ScrollToLine(qint64 line) {
  // The bar holds an int, so the index is clamped into 0..INT_MAX; setValue then bounds it to the
  // bar's own range.
  verticalScrollBar()->setValue(int(std::clamp<qint64>(line, 0, INT_MAX)));
}

// FAnchor below 0 marks "no selection"; -1 .. -2 makes a first-to-last loop run zero times.
qint64 TLineView::SelectionFirst() const { return FAnchor < 0 ? -1 : std::min(FAnchor, FCurrent); }

qint64 TLineView::SelectionLast() const { return FAnchor < 0 ? -2 : std::max(FAnchor, FCurrent); }

void TLineView::AppendLines(const QStringList &lines) {
  if (lines.isEmpty()) return;
  // Read before the append: once the lines are added and the range grows, the bar is no longer at
  // its maximum.
  const bool follow = AtEnd();
  FStore->Append(lines);
  // One measurement per longer line, not one per line: the widest line is
  // as a rule the longest, and painting measures the lines it shows.
  if (FStore->LongestLine().size() > FMeasuredLongest.size()) MeasureWidth(FStore->LongestLine());
  UpdateScrollBars();
  // Only after UpdateScrollBars, so the maximum already counts the new lines.
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

// The selection and the measured width belong to the old lines, so both are reset with the store.
void TLineView::Clear() {
  FStore->Clear();
  FAnchor = FCurrent = -1;
  mnCopy->setEnabled(false);
  FWidest = 0;
  FMeasuredLongest.clear();
  UpdateScrollBars();
  viewport()->update();
}

// FWidest only grows here; only changeEvent and Clear set it back to 0.
void TLineView::MeasureWidth(const QString &line) {
  FMeasuredLongest = line;
  FWidest = std::max(FWidest, fontMetrics().size(TextFlags, line).width());
}

void TLineView::UpdateScrollBars() {
  const int visible = VisibleLineCount();
  QScrollBar *vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(visible);
  vertical->setRange(0, int(std::clamp<qint64>(FStore->Count() - visible, 0, INT_MAX)));
  QScrollBar *horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  // One step scrolls about two characters sideways.
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
  horizontal->setPageStep(std::max(1, width));
  horizontal->setRange(0, std::max(0, FWidest + 2 * MarginX - width));
}

void TLineView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  const int height = LineHeight();
  const int width = viewport()->width();
  const qint64 first = FirstVisibleLine();
  // Two more rows than fit whole, to cover the partly shown rows below the top margin and at the
  // bottom.
  const QStringList lines = FStore->Lines(first, viewport()->height() / height + 2);
  const qint64 selectedFirst = SelectionFirst(), selectedLast = SelectionLast();
  const int x = MarginX - horizontalScrollBar()->value();
  const int oldWidest = FWidest;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QRect row(0, MarginY + int(i) * height, width, height);
    // Stops at the first row that starts below the viewport.
    if (row.top() >= viewport()->height()) break;
    // With no selection the bounds are -1 .. -2, which no line index falls between.
    const bool selected = first + i >= selectedFirst && first + i <= selectedLast;
    if (selected) painter.fillRect(row, palette().brush(QPalette::Highlight));
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    QRect bounds;
    // The rectangle is wide enough that the text is never cut; sideways scrolling comes from x,
    // which goes negative. bounds receives the width actually drawn.
    painter.drawText(QRect(x, row.top(), 1 << 20, height), TextFlags, lines[i], &bounds);
    FWidest = std::max(FWidest, bounds.width());
  }
  // A line wider than the longest one measured: the range follows, later.
  if (FWidest != oldWidest)
    QMetaObject::invokeMethod(this, &TLineView::UpdateScrollBars, Qt::QueuedConnection);
}

void TLineView::resizeEvent(QResizeEvent *event) {
  // The same follow-the-end rule as AppendLines, since a taller box changes the maximum.
  const bool follow = AtEnd();
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Widths measured with the old font no longer hold: measuring starts again from the longest line,
// and painting widens it further.
void TLineView::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    FWidest = 0;
    FMeasuredLongest.clear();
    if (!FStore->LongestLine().isEmpty()) MeasureWidth(FStore->LongestLine());
    UpdateScrollBars();
    viewport()->update();
  }
}

// The dx and dy the base class would scroll by are ignored.
void TLineView::scrollContentsBy(int, int) {
  // The vertical bar counts lines, not pixels: everything is painted anew.
  viewport()->update();
}

// With 2-pixel margins and 16-pixel lines, y = -5 gives -7 and row -((7 + 15) / 16) = -1; plain
// division would give 0.
qint64 TLineView::LineAt(const QPoint &point) const {
  if (FStore->Count() == 0) return -1;
  const int y = point.y() - MarginY;
  // Rounded down also above the first line shown.
  const qint64 row = y >= 0 ? y / LineHeight() : -((-y + LineHeight() - 1) / LineHeight());
  // Points above or below the lines clamp to the first or last line, so a drag past either edge
  // still names a line.
  return std::clamp<qint64>(FirstVisibleLine() + row, 0, FStore->Count() - 1);
}

void TLineView::EnsureVisible(qint64 line) {
  const qint64 first = FirstVisibleLine();
  if (line < first)
    ScrollToLine(line);
  else if (line >= first + VisibleLineCount())
    ScrollToLine(line - VisibleLineCount() + 1);
}

// Both ends are clamped to the lines there are; on an empty store the selection is cleared
// instead, and Copy's enabled state follows.
void TLineView::SelectLines(qint64 anchor, qint64 current) {
  const qint64 last = FStore->Count() - 1;
  if (last < 0) {
    FAnchor = FCurrent = -1;
  } else {
    FAnchor = std::clamp<qint64>(anchor, 0, last);
    FCurrent = std::clamp<qint64>(current, 0, last);
  }
  mnCopy->setEnabled(FAnchor >= 0);
  viewport()->update();
}

void TLineView::ExtendSelection(qint64 line) {
  // Without a selection the line becomes its own anchor. FCurrent can still be -1 afterwards, when
  // the store is empty.
  SelectLines(FAnchor < 0 ? line : FAnchor, line);
  if (FCurrent >= 0) EnsureVisible(FCurrent);
}

// On an empty store this passes -1 as the last line, and SelectLines clears the selection.
void TLineView::SelectAll() {
  SelectLines(0, FStore->Count() - 1);
}

QString TLineView::SelectedText() const {
  if (FAnchor < 0) return QString();
  // The count is last - first + 1; join puts breaks between lines, none after the last.
  return FStore->Lines(SelectionFirst(), SelectionLast() - SelectionFirst() + 1).join(u'\n');
}

void TLineView::Copy() {
  if (FAnchor >= 0) QGuiApplication::clipboard()->setText(SelectedText());
}

// The menu's two keys are handled here first; matches() follows the platform's key bindings.
void TLineView::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const qint64 page = VisibleLineCount();
  qint64 step = 0;
  QAbstractSlider::SliderAction scroll = QAbstractSlider::SliderNoAction;
  // Each key gives a line step, used with Shift, and a slider action, used without. Home and End
  // step by the whole line count, which SelectLines clamps to the first or last line.
  switch (event->key()) {
    case Qt::Key_Up: step = -1, scroll = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Down: step = 1, scroll = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_PageUp: step = -page, scroll = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_PageDown: step = page, scroll = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_Home: step = -LineCount(), scroll = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: step = LineCount(), scroll = QAbstractSlider::SliderToMaximum; break;
    // Left and Right only scroll sideways, with or without Shift.
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  if (!shift) {
    verticalScrollBar()->triggerAction(scroll);
    return;
  }
  // Shift: the selection's moving end goes, from the first line shown when
  // nothing is selected.
  if (LineCount() == 0) return;
  const qint64 from = FCurrent >= 0 ? FCurrent : FirstVisibleLine();
  if (FAnchor < 0) FAnchor = FCurrent = from;
  ExtendSelection(from + step);
}

// Only the left button selects. Shift extends only a selection that exists; otherwise the click
// starts a new one-line selection.
void TLineView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const qint64 line = LineAt(event->position().toPoint());
  // -1 comes back only from an empty store.
  if (line < 0) return;
  if ((event->modifiers() & Qt::ShiftModifier) && FAnchor >= 0)
    ExtendSelection(line);
  else
    SelectLines(line, line);
}

void TLineView::mouseMoveEvent(QMouseEvent *event) {
  // A drag needs the selection that the press started. The farther the pointer is past an edge,
  // the more rows LineAt counts beyond it, so one move scrolls further.
  if (!(event->buttons() & Qt::LeftButton) || FAnchor < 0) return;
  // Dragging past the top or bottom scrolls to the line under the pointer.
  ExtendSelection(LineAt(event->position().toPoint()));
}

void TLineView::contextMenuEvent(QContextMenuEvent *event) {
  // The enabled states are set from the selection and the line count as they are when the menu
  // opens; popup does not wait for a choice.
  mnCopy->setEnabled(FAnchor >= 0);
  mnSelectAll->setEnabled(LineCount() > 0);
  pmMemo->popup(event->globalPos());
}
