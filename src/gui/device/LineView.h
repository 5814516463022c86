// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractScrollArea>

#include <memory>

class QAction;
class QMenu;
class TLineStore;

// A read-only text box for a long, growing list of lines, such as the event
// log: the lines live in a TLineStore (a temporary file) and only the
// visible ones are read and painted, so memory and the cost of an append do
// not grow with the lines shown. No line wraps; a horizontal scroll bar shows
// when the longest line is wider than the box.
//
// Like a text box showing a log it follows the end while the operator is at
// the end and stays where it is when the operator has scrolled back. The
// operator selects whole lines with the mouse (drag, Shift+click) or with
// Shift and the cursor keys, copies them with Ctrl+C or the context menu's
// Copy, and selects everything with Ctrl+A or Select all. The keys scroll
// otherwise: arrows, Page Up/Down, Home/End (with or without Ctrl).
//
// Main thread only.
class TLineView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Store, as TLineStore(folder).
  explicit TLineView(QWidget *parent = nullptr, const QString &folder = QString());
  ~TLineView() override;

  QMenu *pmMemo = nullptr;
  QAction *mnCopy = nullptr;
  QAction *mnSelectAll = nullptr;

  void AppendLines(const QStringList &lines);
  void Clear();

  const TLineStore &Store() const { return *FStore; }
  qint64 LineCount() const;
  QString Line(qint64 index) const;
  // The lines shown, first to last: as many as fit, from FirstVisibleLine on.
  qint64 FirstVisibleLine() const;
  int VisibleLineCount() const;
  // At the end: the next lines appended scroll into view.
  bool AtEnd() const;
  void ScrollToLine(qint64 line);
  // Selected lines first .. last, or -1 .. -2 when none is.
  qint64 SelectionFirst() const;
  qint64 SelectionLast() const;
  void SelectLines(qint64 anchor, qint64 current);
  void SelectAll();
  // The selected lines, each ended by a line break but the last; empty
  // without a selection.
  QString SelectedText() const;
  // Puts the selected text on the clipboard; nothing without a selection.
  void Copy();
  // The line at a viewport point, clipped to the lines there are; -1 when
  // there is none.
  qint64 LineAt(const QPoint &point) const;
  int LineHeight() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  void MeasureWidth(const QString &line);
  // Moves the selection's moving end to line, keeping the anchor, and
  // brings it into view.
  void ExtendSelection(qint64 line);
  void EnsureVisible(qint64 line);

  std::unique_ptr<TLineStore> FStore;
  qint64 FAnchor = -1;   // where the selection began
  qint64 FCurrent = -1;  // its moving end
  int FWidest = 0;       // pixels, of the lines measured so far
  QString FMeasuredLongest;
};
