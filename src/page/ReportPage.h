// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include "measurement/PulseReport.h"
#include "settings/FilterTable.h"

class QImage;
class QPainter;
class QRectF;
class TProjectData;

// A note of what the report could not determine, in the operator's language.
// The core words its notes in English with their numbers inside; the
// dictionary holds each note under ReportNoteKey, and the numbers fill the
// translation in their order.
QString TranslateReportNote(const QString &note);
// The dictionary key of a note: every number in it (a number followed by " %"
// counts as one value with its unit) replaced by "%"; values receives the
// numbers in order.
QString ReportNoteKey(const QString &note, QStringList *values = nullptr);

// What the page's header says besides the figures. Filled by the caller: the
// window from its project and the program's settings, the command line from
// the file and the settings file.
struct TReportPageInfo {
  QString ProjectName;
  QString FileName;        // empty for a project never saved
  QDateTime RunTime;       // when the data were taken; invalid when unknown
  bool RunTimeFromFile = false;  // RunTime is the file's time of saving
  int AvgNum = 1;          // impulses averaged per point (settings)
  int LowLevel = 50;       // signal thresholds (settings), converter counts
  int HighLevel = 650;
  TFilterRecords Filters;  // the filter table in force (settings)
  QString Version;         // the program's version
};

// Everything the page draws, copied out of the project so that drawing needs
// no lock and may happen after the project changed.
struct TReportPage {
  TReportPageInfo Info;
  TPulseReport Report;
  QString Note;
  int Left = 0, Right = 0, Step = 1;  // fsec, fsec, motor steps
  bool AdvancedMode = false;
  QString IntervalTable;  // the interval table's text ("shift;step;" per row)
  // The own curve: (delay in fsec, contrast) of every measured pixel with a
  // positive finite value, by rising delay; a point with a NaN contrast breaks
  // the line where GapLength positions or more are unmeasured.
  QList<QPointF> Curve;
};

// Copies what the page needs. The caller holds data's DataLock for reading
// while a worker may run; report is the pulse report of the same pixels.
TReportPage MakeReportPage(const TProjectData &data, int zero, const TPulseReport &report,
                           const TReportPageInfo &info);

// The page, A4 landscape.
inline constexpr double PageWidthMm = 297;
inline constexpr double PageHeightMm = 210;
// Print resolution of the PNG page: 3508 x 2480 pixels.
inline constexpr int PageImageDpi = 300;

// Draws the whole page into target (painter units), scaled uniformly to fit
// and centred. Texts go through Translate.
void PaintReportPage(QPainter &painter, const QRectF &target, const TReportPage &page);
// Draws the chart alone into target; textHeight is the height of its texts in
// painter units (tick marks and line widths follow it).
void PaintReportChart(QPainter &painter, const QRectF &target, const TReportPage &page,
                      double textHeight);

// The page as a one-page PDF file and as a PNG image at dpi. The files are
// written whole or not at all (an existing file stays as it was on failure);
// a failure raises the program's error with the system's reason.
void WriteReportPdf(const QString &fileName, const TReportPage &page);
QImage RenderReportImage(const TReportPage &page, int dpi = PageImageDpi);
void WriteReportPng(const QString &fileName, const TReportPage &page, int dpi = PageImageDpi);
QByteArray ReportPdfBytes(const TReportPage &page);
QByteArray ReportPngBytes(const TReportPage &page, int dpi = PageImageDpi);

// The figures of the page as lines of text (label, TAB, value), in the
// operator's language: what Copy puts on the clipboard beside the picture.
QString ReportPageFigures(const TReportPage &page);
// The header's lines and the single figures (main peak, pedestal, noise
// floor, dynamic range) as (label, value), without the lists.
QList<QPair<QString, QString>> ReportPageMainFigures(const TReportPage &page);

// Arguments for a QGuiApplication of a command-line tool that draws pages:
// argv, plus "-platform offscreen" when the environment names no platform
// (QT_QPA_PLATFORM unset or empty), so that it starts over ssh without a
// display. The returned strings must outlive the application.
QList<QByteArray> HeadlessGuiArguments(int argc, char **argv);
