// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

#include "ReportPage.h"
#include "measurement/PulseReport.h"

class QCheckBox;
class QMimeData;
class QPrinter;
class QPushButton;
class QTableWidget;

// The readable table of a report in the operator's language (the command
// line's is English): labels, units and notes translated, numbers as they are.
QString PulseReportWindowText(const TPulseReport &report);

// The chart of the report page on screen: the same drawing as the page's,
// with the widget's font. Main thread only.
class TReportChartView : public QWidget {
  Q_OBJECT

 public:
  explicit TReportChartView(QWidget *parent = nullptr);
  void SetPage(const TReportPage *page);
  QSize sizeHint() const override { return {640, 460}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  const TReportPage *FPage = nullptr;
};

// The pulse report of a project as a window to look at: the page's chart
// beside the figures (grFigures), the pulses (grPulses) and the filter and gain
// switches (grStitches), both lists sortable by any column. Copy puts the
// page on the clipboard as a picture (SVG and PNG) with the figures as text;
// Save... writes the report as JSON (".json", any letter case) or text;
// "Save page..." writes the page as PDF or PNG (".png"); "Print page..."
// prints it. "Second-order autocorrelation" recomputes the durations with
// that correlation's deconvolution factors. Modal, resizable; the page is
// made by the caller's function (which reads the pixels under the project's
// lock). Main thread only.
class TfmPulseReport : public QDialog {
  Q_OBJECT

 public:
  using TCompute = std::function<TReportPage(TCorrelationKind kind)>;
  TfmPulseReport(const QString &projectName, TCompute compute, QWidget *parent = nullptr);

  TReportChartView *pnChart = nullptr;
  QTableWidget *grFigures = nullptr;
  QTableWidget *grPulses = nullptr;
  QTableWidget *grStitches = nullptr;
  QCheckBox *chbAutocorrelation = nullptr;
  QPushButton *btCopy = nullptr;
  QPushButton *btSave = nullptr;
  QPushButton *btSavePage = nullptr;
  QPushButton *btPrintPage = nullptr;
  QPushButton *btClose = nullptr;

  const TPulseReport &Report() const { return FPage.Report; }
  const TReportPage &Page() const { return FPage; }
  // The report as readable text (what Save... writes for a text file).
  QString ReportText() const;
  // The page's figures as text (what Copy puts beside the picture).
  QString FiguresText() const;
  // The page as a clipboard item: SVG, PNG and the figures as text.
  QMimeData *PageMimeData() const;

  void chbAutocorrelationChange();
  void btCopyClick();
  void btSaveClick();
  void btSavePageClick();
  void btPrintPageClick();
  // Writes the report to fileName: JSON for ".json" (any letter case), text
  // otherwise. Raises on failure; an existing file then stays as it was.
  void SaveReport(const QString &fileName);
  // Writes the page: PNG for ".png" (any letter case), PDF otherwise. Raises
  // on failure; an existing file then stays as it was.
  void SavePage(const QString &fileName);
  // The page on the printer's page, scaled to fit, in proportion.
  void PrintPage(QPrinter &printer);

 private:
  void Compute();
  void FillTables();

  QString FProjectName;
  TCompute FCompute;
  TReportPage FPage;
};
