// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/PulseReportDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

#include "app/DurableFile.h"
#include "app/ErrorGuard.h"
#include "app/FileDialogs.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/WaitCursor.h"
#include "localization/FormTranslation.h"

namespace {
QString Sci(const std::optional<double> &v) {
  return ReportSci(v);
}
}  // namespace

namespace {
// What a possible mirror artefact mirrors: the pre- or post-pulse at ghostOf
// fsec, in the operator's language.
QString MirrorText(double ghostOf) {
  // Formats the mirrored pulse's delay with one decimal. A negative delay picks the pre-pulse
  // wording; zero or positive picks the post-pulse wording, so -1200 gives "-1200.0" in the
  // pre-pulse sentence.
  const QStringList values{QString::number(ghostOf, 'f', 1)};
  return ghostOf < 0 ? TranslateFmt(QStringLiteral("possible artefact of the pre-pulse at % fsec"), values)
                     : TranslateFmt(QStringLiteral("possible artefact of the post-pulse at % fsec"), values);
}
}  // namespace


// Builds the plain-text report used by ReportText and SaveReport. It has a block of name/value
// rows aligned in two columns, then sections for pulses, stitches, filters and notes, separated by
// blank lines. The Pulses and Stitches sections print "(none)" when empty; the Filters and Notes
// sections are left out entirely when empty.
QString PulseReportWindowText(const TPulseReport &r) {
  // The unit carries its own leading space so that the callers can append it directly after a
  // number.
  const QString fsec = u' ' + Translate(QStringLiteral("fsec"));
  QList<QPair<QString, QString>> rows;
  auto row = [&](const QString &name, const QString &value) { rows.append({name, value}); };
  // Any kind other than SecondOrderAuto is labelled as third-order cross-correlation.
  row(Translate(QStringLiteral("Correlation")),
      r.Kind == TCorrelationKind::SecondOrderAuto
          ? Translate(QStringLiteral("Second-order autocorrelation"))
          : Translate(QStringLiteral("Third-order cross-correlation")));
  row(Translate(QStringLiteral("Pixels measured")), QString::number(r.Pixels));
  row(Translate(QStringLiteral("Peak position")),
      ReportFixedSigma(r.PeakPositionFs, r.PeakPositionSigma, 1, fsec));
  row(Translate(QStringLiteral("Half-maximum width")),
      ReportFixedSigma(r.FwhmFs, r.FwhmSigma, 1, fsec));
  // Gives the Gaussian and sech² fits the same row layout. A fit whose Valid flag is false shows a
  // dash instead of FWHM, duration and residual. The residual is shown with four fixed decimals.
  for (const auto &[name, f] :
       {std::pair<QString, const TPeakFit *>{Translate(QStringLiteral("Gaussian fit")),
                                             &r.Gaussian},
        std::pair<QString, const TPeakFit *>{Translate(QStringLiteral("sech² fit")), &r.Sech2}}) {
    row(name, !f->Valid ? QStringLiteral("-")
                        : TranslateFmt(QStringLiteral("FWHM % fsec, duration % fsec, residual %"),
                                       QStringList{ReportFixedSigma(f->FwhmFs, f->FwhmSigma, 1),
                                                   ReportFixedSigma(f->DurationFs,
                                                                    f->DurationSigma, 1),
                                                   QString::number(f->Residual, 'f', 4)}));
  }
  // Without a pedestal the row is a dash. Otherwise it shows the value with its sigma, then the
  // spread in scientific form and the number of pixels it was taken from.
  row(Translate(QStringLiteral("Pedestal")),
      r.Pedestal ? ReportSciSigma(r.Pedestal, r.PedestalSigma) + QStringLiteral(", ") +
                       Translate(QStringLiteral("spread")) + u' ' + Sci(r.PedestalSpread) + u' ' +
                       TranslateFmt(QStringLiteral("(% pixels)"), {r.PedestalPixels})
                 : QStringLiteral("-"));
  row(Translate(QStringLiteral("Noise floor")), ReportSciSigma(r.NoiseFloor, r.NoiseFloorSigma));
  row(Translate(QStringLiteral("Dynamic range")),
      ReportFixedSigma(r.DynamicRangeDecades, r.DynamicRangeSigma, 1,
                       u' ' + Translate(QStringLiteral("decades"))));
  // Pads every name to the longest name plus three spaces. For example, with "Correlation" (11)
  // and "Half-maximum width" (18), each name becomes 21 characters wide and every value starts in
  // column 22. leftJustified only pads and never cuts a name.
  qsizetype width = 0;
  for (const auto &[name, value] : rows) width = std::max(width, name.size());
  QStringList t;
  for (const auto &[name, value] : rows) t << name.leftJustified(width + 3) + value;

  // An empty string in the list becomes a blank line after the final join.
  t << QString() << Translate(QStringLiteral("Pre- and post-pulses:"));
  if (r.Pulses.isEmpty()) t << QStringLiteral("  ") + Translate(QStringLiteral("(none)"));
  for (const TSatellite &p : r.Pulses) {
    // Each pulse line puts the kind padded to 5 characters, then the delay right-aligned in a
    // field of 20 characters. The width is shown with no decimals, while the delay keeps one.
    QString line =
        QStringLiteral("  %1  %2  %3 %4  %5 %6")
            .arg((p.Pre ? Translate(QStringLiteral("pre")) : Translate(QStringLiteral("post")))
                     .leftJustified(5))
            .arg(ReportFixedSigma(p.DelayFs, p.DelaySigma, 1, fsec), 20)
            .arg(Translate(QStringLiteral("contrast")))
            .arg(ReportSciSigma(p.Contrast, p.ContrastSigma))
            .arg(Translate(QStringLiteral("width")))
            .arg(ReportFixedSigma(p.WidthFs, p.WidthSigma, 0, fsec));
    // Only pulses flagged as mirrors get the artefact remark.
    if (p.GhostOf)
      line += QStringLiteral("  ") +
              MirrorText(*p.GhostOf);
    t << line;
  }

  t << QString() << Translate(QStringLiteral("Filter and gain switches:"));
  if (r.Stitches.isEmpty()) t << QStringLiteral("  ") + Translate(QStringLiteral("(none)"));
  const QString gain = Translate(QStringLiteral("gain"));
  const QString ratio = Translate(QStringLiteral("ratio"));
  // The delay is shown 9 characters wide with one decimal, and transmissions with 4 significant
  // digits. In the remark a calibration warning takes precedence; "(uncertain)" appears only when
  // a ratio exists but is not conclusive. Each chained arg fills the lowest remaining placeholder,
  // %1 up to %10.
  for (const TStitch &s : r.Stitches)
    t << QStringLiteral("  %1%2  T %3 -> %4  %5 %6 -> %7  %8 %9%10")
             .arg(s.DelayFs, 9, 'f', 1)
             .arg(fsec)
             .arg(double(s.TransmissionBefore), 0, 'g', 4)
             .arg(double(s.TransmissionAfter), 0, 'g', 4)
             .arg(gain)
             .arg(s.GainBefore)
             .arg(s.GainAfter)
             .arg(ratio)
             .arg(ReportFixedSigma(s.Ratio, s.RatioSigma, 3))
             .arg(s.Warning
                      ? QStringLiteral("  ") + Translate(QStringLiteral("CALIBRATION WARNING"))
                  : s.Ratio && !s.Conclusive
                      ? QStringLiteral("  ") + Translate(QStringLiteral("(uncertain)"))
                      : QString());
  // For the suggested transmission, a positive sigma gives value ± sigma in scientific form.
  // Otherwise a bare value is shown with 4 significant digits, or a dash when there is none. In
  // the remark, "(reference)" outranks the calibration warning.
  if (!r.Filters.isEmpty()) {
    t << QString() << Translate(QStringLiteral("Filters:"));
    for (const TFilterCheck &f : r.Filters)
      t << QStringLiteral("  T %1  ").arg(double(f.Transmission), 0, 'g', 4) +
               TranslateFmt(QStringLiteral("switches %, median ratio %, suggested transmission %"),
                            QStringList{QString::number(f.Switches),
                                        ReportFixedSigma(f.MedianRatio, f.MedianRatioSigma, 3),
                                        f.SuggestedTransmissionSigma &&
                                                *f.SuggestedTransmissionSigma > 0
                                            ? ReportSciSigma(f.SuggestedTransmission,
                                                             f.SuggestedTransmissionSigma)
                                        : f.SuggestedTransmission
                                            ? QString::number(*f.SuggestedTransmission, 'g', 4)
                                            : QStringLiteral("-")}) +
               (f.Reference ? QStringLiteral("  ") + Translate(QStringLiteral("(reference)"))
                : f.Warning
                    ? QStringLiteral("  ") + Translate(QStringLiteral("CALIBRATION WARNING"))
                    : QString());
  }
  if (!r.Notes.isEmpty()) {
    t << QString() << Translate(QStringLiteral("Not determined:"));
    // Each note is passed through TranslateReportNote rather than Translate.
    for (const QString &n : r.Notes) t << QStringLiteral("  ") + TranslateReportNote(n);
  }
  // The trailing newline ends the last line as well, so the saved text file ends with a line
  // break.
  return t.join(u'\n') + u'\n';
}

namespace {
// A table cell that sorts by a number of its own, not by its text.
class TNumberItem : public QTableWidgetItem {
 public:
  // Keeps the sort key in Qt::UserRole, apart from the displayed text. The shown text can
  // therefore carry a sigma or a dash while the column still sorts numerically.
  TNumberItem(const QString &text, double key) : QTableWidgetItem(text) {
    setData(Qt::UserRole, key);
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Compares the UserRole doubles. An item without UserRole data, such as a plain TextItem,
  // converts to 0, so a column must hold only TNumberItem cells to sort meaningfully.
  bool operator<(const QTableWidgetItem &other) const override {
    return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
  }
};

// Creates a read-only table with whole-row selection and no row numbers. The last column
// stretches, rows are the font height plus 6 pixels tall, and no text wraps.
QTableWidget *NewTable(QWidget *parent, const QString &name, const QStringList &columns) {
  auto *table = new QTableWidget(0, int(columns.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(columns);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  // By delay at first; a click on a column's title sorts by it.
  table->horizontalHeader()->setSortIndicator(name == QLatin1String("grPulses") ? 1 : 0,
                                              Qt::AscendingOrder);
  return table;
}

// A plain item sorts by its text; it is used for columns whose order by text is acceptable.
QTableWidgetItem *TextItem(const QString &text) { return new QTableWidgetItem(text); }

// A missing or non-finite value maps to minus infinity. With ascending order, rows lacking a
// width, ratio or uncertainty therefore collect at the top instead of comparing as 0.
double KeyOf(const std::optional<double> &v) {
  return v && std::isfinite(*v) ? *v : -std::numeric_limits<double>::infinity();
}

// Turns a fraction into a percentage with 3 significant digits, e.g. 0.0123 becomes "1.23 %".
QString Percent(double t) { return QString::number(t * 100, 'g', 3) + QStringLiteral(" %"); }
}  // namespace

TReportChartView::TReportChartView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnChart"));
  setMinimumSize(320, 240);
  setAutoFillBackground(false);
}

// Stores only a pointer, so the page must outlive the view or be replaced. The dialog passes the
// address of its own FPage member.
void TReportChartView::SetPage(const TReportPage *page) {
  FPage = page;
  update();
}

// Paints a white background. With no page nothing else is drawn; otherwise the chart fills the
// widget minus a 6-pixel margin on each side.
void TReportChartView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!FPage) return;
  // The text height follows the widget font in pixels but never drops below 10.
  const double textHeight = std::max(10, QFontInfo(font()).pixelSize());
  PaintReportChart(painter, QRectF(rect()).adjusted(6, 6, -6, -6), *FPage, textHeight);
}

// Creates the chart, three tables, labels and buttons, then lays them out and connects the
// handlers. It runs TranslateForm over the finished form and computes the first page. Last, it
// sizes the dialog and centres it on the primary screen.
TfmPulseReport::TfmPulseReport(const QString &projectName, TCompute compute, QWidget *parent)
    : QDialog(parent), FProjectName(projectName), FCompute(std::move(compute)) {
  setObjectName(QStringLiteral("fmPulseReport"));
  setWindowTitle(QStringLiteral("Pulse report"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  pnChart = new TReportChartView(this);
  grFigures = NewTable(this, QStringLiteral("grFigures"),
                       {QStringLiteral("Figure"), QStringLiteral("Value")});
  // The figures table is a two-column name/value list, so it has no header and selects single
  // cells rather than rows.
  grFigures->horizontalHeader()->setVisible(false);
  grFigures->setSelectionBehavior(QAbstractItemView::SelectItems);
  grPulses = NewTable(this, QStringLiteral("grPulses"),
                      {QStringLiteral("Kind"), QStringLiteral("Delay, fsec"),
                       QStringLiteral("Pulse contrast"), QStringLiteral("Background"),
                       QStringLiteral("Width, fsec"), QStringLiteral("Remark")});
  grStitches = NewTable(this, QStringLiteral("grStitches"),
                        {QStringLiteral("Delay, fsec"), QStringLiteral("Transmission"),
                         QStringLiteral("Gains"), QStringLiteral("Ratio after/before"),
                         QStringLiteral("Uncertainty"), QStringLiteral("Remark")});
  auto *lbPulses = new QLabel(QStringLiteral("Pre- and post-pulses:"), this);
  lbPulses->setObjectName(QStringLiteral("lbPulses"));
  auto *lbStitches = new QLabel(QStringLiteral("Filter and gain switches:"), this);
  lbStitches->setObjectName(QStringLiteral("lbStitches"));

  chbAutocorrelation = new QCheckBox(QStringLiteral("Second-order autocorrelation"), this);
  chbAutocorrelation->setObjectName(QStringLiteral("chbAutocorrelation"));
  btCopy = new QPushButton(QStringLiteral("Copy"), this);
  btCopy->setObjectName(QStringLiteral("btCopy"));
  btSave = new QPushButton(QStringLiteral("Save..."), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSavePage = new QPushButton(QStringLiteral("Save page..."), this);
  btSavePage->setObjectName(QStringLiteral("btSavePage"));
  btPrintPage = new QPushButton(QStringLiteral("Print page..."), this);
  btPrintPage->setObjectName(QStringLiteral("btPrintPage"));
  btClose = new QPushButton(QStringLiteral("Close"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setDefault(true);

  // The chart on the left, the figures and the two lists on the right.
  auto *right = new QWidget(this);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(grFigures, 3);
  rightLayout->addWidget(lbPulses);
  rightLayout->addWidget(grPulses, 2);
  rightLayout->addWidget(lbStitches);
  rightLayout->addWidget(grStitches, 2);
  auto *splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("pnSplitter"));
  splitter->addWidget(pnChart);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  // Initial widths only; both sides then share any resize equally because of the equal stretch
  // factors.
  splitter->setSizes({620, 540});

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(chbAutocorrelation);
  buttons->addStretch(1);
  for (QPushButton *b : {btCopy, btSave, btSavePage, btPrintPage}) {
    buttons->addWidget(b);
    buttons->addSpacing(8);
  }
  buttons->addWidget(btClose);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  // Wraps a handler, given as a pointer to member, in a slot lambda that calls it inside
  // RunGuarded. This way every button and checkbox handler goes through the same guard.
  auto guarded = [this](void (TfmPulseReport::*handler)()) {
    return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
  };
  connect(chbAutocorrelation, &QCheckBox::toggled, this,
          guarded(&TfmPulseReport::chbAutocorrelationChange));
  connect(btCopy, &QPushButton::clicked, this, guarded(&TfmPulseReport::btCopyClick));
  connect(btSave, &QPushButton::clicked, this, guarded(&TfmPulseReport::btSaveClick));
  connect(btSavePage, &QPushButton::clicked, this, guarded(&TfmPulseReport::btSavePageClick));
  connect(btPrintPage, &QPushButton::clicked, this, guarded(&TfmPulseReport::btPrintPageClick));
  // Close goes straight to accept and bypasses the guard.
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);

  TranslateForm(this, true, true);
  // Compute runs after every widget exists, because it reads the checkbox and fills the chart and
  // tables. The checkbox starts unchecked, so the first page uses third-order cross-correlation.
  Compute();

  // Requests 1180 × 720, clips that to the available screen area and centres it. For example, on
  // an available area of 1024 × 768 the dialog becomes 1024 × 720.
  resize(1180, 720);
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size().boundedTo(screen->availableGeometry().size()));
    frame.moveCenter(screen->availableGeometry().center());
    setGeometry(frame);
  }
}

// Asks the callback for a page of the kind chosen by the checkbox. Without a callback an empty
// TReportPage is used.
void TfmPulseReport::Compute() {
  FPage = FCompute ? FCompute(chbAutocorrelation->isChecked() ? TCorrelationKind::SecondOrderAuto
                                                              : TCorrelationKind::ThirdOrderCross)
                   : TReportPage{};
  // An empty project name in the page falls back to the name given to the dialog.
  if (FPage.Info.ProjectName.isEmpty()) FPage.Info.ProjectName = FProjectName;
  // The chart is re-pointed and the tables refilled each time, since FPage was replaced wholesale.
  pnChart->SetPage(&FPage);
  FillTables();
}

void TfmPulseReport::FillTables() {
  const TPulseReport &r = FPage.Report;
  // Clears the figures table and appends one row per label/value pair. This table is never sorted.
  grFigures->setRowCount(0);
  for (const auto &[label, value] : ReportPageMainFigures(FPage)) {
    const int row = grFigures->rowCount();
    grFigures->insertRow(row);
    grFigures->setItem(row, 0, TextItem(label));
    grFigures->setItem(row, 1, TextItem(value));
  }
  grFigures->resizeColumnToContents(0);

  // Sorting is switched off while filling. With it on, each setItem could re-sort the rows, and
  // later cells meant for row i would land in a different row.
  grPulses->setSortingEnabled(false);
  grPulses->setRowCount(int(r.Pulses.size()));
  for (int i = 0; i < int(r.Pulses.size()); ++i) {
    const TSatellite &p = r.Pulses[i];
    grPulses->setItem(i, 0,
                      TextItem(p.Pre ? Translate(QStringLiteral("pre"))
                                     : Translate(QStringLiteral("post"))));
    grPulses->setItem(i, 1,
                      new TNumberItem(ReportFixedSigma(p.DelayFs, p.DelaySigma, 1), p.DelayFs));
    grPulses->setItem(i, 2,
                      new TNumberItem(ReportSciSigma(p.Contrast, p.ContrastSigma), p.Contrast));
    grPulses->setItem(i, 3,
                      new TNumberItem(ReportSciSigma(p.BackgroundContrast, p.BackgroundSigma),
                                      p.BackgroundContrast));
    // The width is optional, so its key goes through KeyOf. Delay and contrast are used as numbers
    // directly.
    grPulses->setItem(i, 4, new TNumberItem(ReportFixedSigma(p.WidthFs, p.WidthSigma, 0),
                                            KeyOf(p.WidthFs)));
    grPulses->setItem(
        i, 5,
        TextItem(!p.GhostOf ? QString() : MirrorText(*p.GhostOf)));
  }
  grPulses->setSortingEnabled(true);
  grPulses->resizeColumnsToContents();

  grStitches->setSortingEnabled(false);
  grStitches->setRowCount(int(r.Stitches.size()));
  for (int i = 0; i < int(r.Stitches.size()); ++i) {
    const TStitch &s = r.Stitches[i];
    grStitches->setItem(i, 0, new TNumberItem(QString::number(s.DelayFs, 'f', 1), s.DelayFs));
    // Shows the transmission before and after the switch as percentages, e.g. "10 % → 1 %". It
    // sorts by text.
    grStitches->setItem(i, 1,
                        TextItem(Percent(s.TransmissionBefore) + QStringLiteral(" → ") +
                                 Percent(s.TransmissionAfter)));
    grStitches->setItem(i, 2,
                        TextItem(QStringLiteral("%1 → %2").arg(s.GainBefore).arg(s.GainAfter)));
    grStitches->setItem(i, 3, new TNumberItem(ReportFixedSigma(s.Ratio, s.RatioSigma, 3),
                                              KeyOf(s.Ratio)));
    grStitches->setItem(i, 4,
                        new TNumberItem(ReportFixed(s.Uncertainty, 3), KeyOf(s.Uncertainty)));
    // Uses the same remark precedence as the text report: the warning first, then "(uncertain)"
    // for a ratio that is not conclusive.
    grStitches->setItem(i, 5,
                        TextItem(s.Warning ? Translate(QStringLiteral("CALIBRATION WARNING"))
                                 : s.Ratio && !s.Conclusive
                                     ? Translate(QStringLiteral("(uncertain)"))
                                     : QString()));
  }
  grStitches->setSortingEnabled(true);
  grStitches->resizeColumnsToContents();
}

QString TfmPulseReport::ReportText() const {
  return PulseReportWindowText(FPage.Report);
}

QString TfmPulseReport::FiguresText() const {
  return ReportPageFigures(FPage);
}

// Builds clipboard content in three forms: an SVG of the page, PNG bytes together with the decoded
// image, and the figures as plain text. The caller receives a new QMimeData object.
QMimeData *TfmPulseReport::PageMimeData() const {
  // The page at A4 landscape in points: a drawing program takes the vector
  // form at its printed size.
  const QSize size(842, 595);
  QByteArray svg;
  {
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(Translate(QStringLiteral("Pulse report")));
    QPainter painter(&generator);
    PaintReportPage(painter, QRectF(QPointF(0, 0), size), FPage);
  }
  auto *data = new QMimeData;
  data->setData(QStringLiteral("image/svg+xml"), svg);
  // One PNG rendering serves both the raw image/png entry and the image data, so both show the
  // same picture.
  const QByteArray png = ReportPngBytes(FPage, 150);
  data->setData(QStringLiteral("image/png"), png);
  data->setImageData(QImage::fromData(png, "PNG"));
  data->setText(FiguresText());
  return data;
}

void TfmPulseReport::chbAutocorrelationChange() {
  Compute();
}

void TfmPulseReport::btCopyClick() {
  TWaitCursor wait;
  // The clipboard takes ownership of the mime data.
  QApplication::clipboard()->setMimeData(PageMimeData());
}

void TfmPulseReport::btSaveClick() {
  // The suggested name is the project name with .json; an empty result means the dialog was
  // cancelled.
  const QString fileName =
      ExecFileDialog(TFileDialogKind::ReportSave, FProjectName + QStringLiteral(".json"));
  if (!fileName.isEmpty()) SaveReport(fileName);
}

void TfmPulseReport::btSavePageClick() {
  const QString fileName =
      ExecFileDialog(TFileDialogKind::PageSave, FProjectName + QStringLiteral(".pdf"));
  if (fileName.isEmpty()) return;
  TWaitCursor wait;
  SavePage(fileName);
}

void TfmPulseReport::btPrintPageClick() {
  // Landscape is only the default offered in the setup dialog; printing happens only if that
  // dialog returns true.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  if (ExecPrinterSetup(printer, this)) {
    TWaitCursor wait;
    PrintPage(printer);
  }
}

// A suffix of json in any case (e.g. "a.JSON") writes the report as JSON. Any other suffix writes
// the plain text from ReportText encoded as UTF-8.
void TfmPulseReport::SaveReport(const QString &fileName) {
  const bool json =
      QFileInfo(fileName).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
  const QByteArray bytes =
      json ? QJsonDocument(PulseReportJson(FPage.Report)).toJson() : ReportText().toUtf8();
  TAtomicFile file(fileName);
  // Open, Write and Commit run in order and stop at the first failure. The error then names the
  // file in native separators, followed by the file's error string.
  if (!file.Open() || !file.Write(bytes) || !file.Commit())
    RaiseError(QStringLiteral("Cannot write file \"%\". %"),
               QStringList{QDir::toNativeSeparators(fileName), file.ErrorString()});
}

// A png suffix in any case writes a PNG image. Every other name, including one with no suffix,
// writes a PDF.
void TfmPulseReport::SavePage(const QString &fileName) {
  if (QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
    WriteReportPng(fileName, FPage);
  else
    WriteReportPdf(fileName, FPage);
}

void TfmPulseReport::PrintPage(QPrinter &printer) {
  QPainter painter;
  if (!painter.begin(&printer)) RaiseError(QStringLiteral("Unable to print"));
  // The painter starts at the printable area's corner.
  const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
  PaintReportPage(painter, QRectF(QPointF(0, 0), area.size()), FPage);
  painter.end();
}
