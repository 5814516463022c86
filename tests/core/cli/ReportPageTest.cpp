// SPDX-License-Identifier: GPL-3.0-or-later
// veltravor-cli report --pdf/--png: the one-page report, read back with the
// poppler tools as a reader of the page would see it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

#include "CliProcess.h"
#include "QtPrinters.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "measurement/PulseReport.h"

namespace {
// A lab server over ssh: no display, no platform named.
QProcessEnvironment Headless(const QString &root) {
  // The environment starts from MachineAt, so the headless run also gets its own XDG folders.
  // Removing the three variables makes the page render with no display and no platform named.
  QProcessEnvironment env = MachineAt(root);
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  return env;
}

// An unreadable file yields an empty array.
QByteArray FileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs an external tool with Finish's limit of 60 seconds and the inherited environment.
TRun Tool(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  return Finish(p, 60000);
}

// A binary PPM (P6) as pdftoppm writes it.
struct TPixmap {
  int Width = 0, Height = 0;
  QByteArray Rgb;
  // Returns false for anything but a P6 header with maximum value 255. It also returns false when
  // the pixel data is not exactly Width × Height × 3 bytes.
  bool Read(const QString &fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    // "P6\n<w> <h>\n255\n" then the pixels.
    QList<QByteArray> fields;
    qsizetype at = 0;
    // The four whitespace-separated header fields are read: magic, width, height and maximum
    // value.
    while (fields.size() < 4 && at < all.size()) {
      while (at < all.size() && std::isspace(uchar(all[at]))) ++at;
      const qsizetype start = at;
      while (at < all.size() && !std::isspace(uchar(all[at]))) ++at;
      fields << all.mid(start, at - start);
    }
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255") return false;
    Width = fields[1].toInt();
    Height = fields[2].toInt();
    // The single whitespace byte after "255" is skipped, since the pixel data starts right after
    // it.
    Rgb = all.mid(at + 1);
    return Rgb.size() == qsizetype(Width) * Height * 3;
  }
  // Pixels within the fraction rectangle of the curve's red, also where a
  // thin line is smoothed into the white around it.
  int Reds(double x0, double y0, double x1, double y1) const {
    int n = 0;
    // Fractions become pixel indices by truncation, with exclusive upper bounds. At 72 dpi an A4
    // landscape page is 842×595, so x0 0.05 becomes column 42 and y1 0.9 ends before row 535.
    for (int y = int(y0 * Height); y < int(y1 * Height); ++y)
      for (int x = int(x0 * Width); x < int(x1 * Width); ++x) {
        const char *p = Rgb.constData() + (qsizetype(y) * Width + x) * 3;
        const int r = uchar(p[0]), g = uchar(p[1]), b = uchar(p[2]);
        // Red must be high and green and blue low and within 30 of each other. Pure red and pinks
        // blended toward white count, such as (255, 150, 150). Tints like orange or magenta, where
        // green and blue differ more, do not.
        if (r >= 230 && g <= 180 && b <= 180 && std::abs(g - b) <= 30) ++n;
      }
    return n;
  }
};

// Each test is skipped when veltravor-cli or any of pdftotext, pdftoppm and pdfinfo is not found.
class ReportPage : public testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(Program("veltravor-cli")).isExecutable()) GTEST_SKIP() << "not built";
    for (const char *tool : {"pdftotext", "pdftoppm", "pdfinfo"})
      if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(FDir.isValid());
  }
  QString Path(const QString &name) const { return FDir.path() + "/" + name; }

  // The page count comes from pdfinfo's "Pages:" line. -1 means the line was not found.
  int Pages(const QString &pdf) {
    const TRun info = Tool("pdfinfo", {pdf});
    EXPECT_EQ(info.Status, 0) << info.Err.toStdString();
    for (const QString &line : info.Out.split('\n'))
      if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
  }
  QString Text(const QString &pdf) {
    // The "-" output argument sends the text to standard output, where Finish collects it.
    const TRun text = Tool("pdftotext", {"-enc", "UTF-8", pdf, "-"});
    EXPECT_EQ(text.Status, 0) << text.Err.toStdString();
    return text.Out;
  }
  QTemporaryDir FDir;
};
}  // namespace

TEST_F(ReportPage, TheSimulatedScanOnOnePageWithTheFiguresOfTheJsonReport) {
  const QProcessEnvironment machine = Headless(Path("machine"));
  const TRun scan = RunCli({"scan", "--simulator", "--speed", "0", "--seed", "2", "--home",
                            "--from", "-20000", "--to", "20000", "--step", "4", "-o",
                            Path("scan.vtp")},
                           machine, 120000);
  ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
  // The note as an operator writes it, over two lines.
  {
    TProjectData data;
    // The scan is loaded, given a two-line note and saved under a name with spaces. The page must
    // print both the name and the note in full.
    LoadProject(data, Path("scan.vtp"), 30000);
    data.Note = "Oscillator after realignment\nPump 4.2 W";
    SaveProject(data, Path("Crystal run 7.vtp"));
  }
  const QString file = Path("Crystal run 7.vtp");
  const TRun page = RunCli({"report", "--pdf", Path("page.pdf"), "--png", Path("page.png"), file},
                           machine);
  ASSERT_EQ(page.Status, 0) << page.Err.toStdString();
  EXPECT_TRUE(page.Out.isEmpty()) << "the page only, unless --json is given";
  EXPECT_EQ(Pages(Path("page.pdf")), 1);

  const TRun json = RunCli({"report", "--json", file}, machine);
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  const QJsonObject r = QJsonDocument::fromJson(json.Out.toUtf8()).object();
  ASSERT_FALSE(r.isEmpty());
  const QJsonArray pulses = r["pulses"].toArray();
  ASSERT_FALSE(pulses.isEmpty()) << "the scan shows its pre- and post-pulses";

  const QString text = Text(Path("page.pdf"));
  EXPECT_TRUE(text.contains("Crystal run 7.vtp")) << text.toStdString();
  EXPECT_TRUE(text.contains("Oscillator after realignment")) << text.toStdString();
  EXPECT_TRUE(text.contains("Pump 4.2 W")) << text.toStdString();

  // Every figure as the page writes it, from the JSON report of the same file.
  const QJsonObject gaussian = r["fit"]["gaussian"].toObject(), sech2 = r["fit"]["sech2"].toObject();
  // The page shows the fit with the lower residual. sech2 is used only when its residual is a
  // number and the Gaussian's is missing or larger.
  const QJsonObject better =
      sech2["residual"].isDouble() &&
              (!gaussian["residual"].isDouble() ||
               sech2["residual"].toDouble() < gaussian["residual"].toDouble())
          ? sech2
          : gaussian;
  // A figure and its uncertainty as the page writes them, from the JSON keys
  // "name" and "nameSigma".
  auto number = [](const QJsonObject &o, const char *key) {
    // Anything that is not a number, such as a null pedestal, reaches the formatters as no value.
    const QJsonValue v = o[key];
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
  };
  auto fixed = [&](const QJsonObject &o, const char *key, int decimals, const QString &unit) {
    // Each key's uncertainty is read from the key with "Sigma" appended, so "fwhmFs" pairs with
    // "fwhmFsSigma".
    return ReportFixedSigma(number(o, key), number(o, QByteArray(key) + "Sigma"), decimals, unit);
  };
  auto sci = [&](const QJsonObject &o, const char *key) {
    return ReportSciSigma(number(o, key), number(o, QByteArray(key) + "Sigma"));
  };
  struct TField {
    const char *Name;
    QString Shown;
  };
  QList<TField> fields = {
      {"pedestal", sci(r, "pedestal")},
      {"peakPositionFs", fixed(r, "peakPositionFs", 1, " fsec")},
      {"fwhmFs", fixed(r, "fwhmFs", 1, " fsec")},
      {"fit fwhmFs", fixed(better, "fwhmFs", 1, " fsec")},
      {"fit durationFs", fixed(better, "durationFs", 1, " fsec")},
      {"fit residual", QString::number(better["residual"].toDouble(), 'f', 4)},
      {"noiseFloor", sci(r, "noiseFloor")},
      {"dynamicRangeDecades", fixed(r, "dynamicRangeDecades", 1, " decades")},
      {"pixels", QString::number(r["pixels"].toInt())},
  };
  for (const QJsonValue &v : pulses) {
    const QJsonObject p = v.toObject();
    // A plus sign is prefixed only to positive delays; negative ones carry their own minus.
    fields.append({"pulse delayFs", (p["delayFs"].toDouble() > 0 ? "+" : "") +
                                        fixed(p, "delayFs", 1, QString())});
    fields.append({"pulse contrast", sci(p, "contrast")});
  }
  for (const TField &f : fields)
    EXPECT_TRUE(text.contains(f.Shown)) << f.Name << ": " << f.Shown.toStdString();
  // fields[0] is the pedestal. Its text must differ from "-" because this wide scan has one.
  EXPECT_NE(fields[0].Shown, "-") << "the wide scan has a pedestal";

  // The page as pixels: the curve's red in the chart area (left of the
  // figures, under the header), the axis titles as text.
  ASSERT_EQ(Tool("pdftoppm", {"-r", "72", Path("page.pdf"), Path("shown")}).Status, 0);
  const QStringList shown = QDir(FDir.path()).entryList({"shown*.ppm"});
  ASSERT_EQ(shown.size(), 1);
  TPixmap pixmap;
  ASSERT_TRUE(pixmap.Read(Path(shown.first())));
  // The chart area runs from 5% to 64% across and 20% to 90% down. More than 500 red pixels show
  // the curve is drawn there.
  EXPECT_GT(pixmap.Reds(0.05, 0.2, 0.64, 0.9), 500);
  EXPECT_EQ(pixmap.Reds(0.0, 0.0, 1.0, 0.15), 0) << "no curve in the header";
  EXPECT_TRUE(text.contains("Time shift, fsec"));
  EXPECT_TRUE(text.contains("Contrast"));

  // The PNG at print resolution: A4 landscape at 300 dpi.
  const QByteArray png = FileBytes(Path("page.png"));
  // The 8-byte signature is followed by the IHDR chunk, whose width and height sit at offsets 16
  // and 20. At least 24 bytes are therefore needed.
  ASSERT_GT(png.size(), 24);
  EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](int at) {
    return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
           uchar(png[at + 3]);
  };
  // A4 landscape is 297 × 210 mm. At 300 dpi that is 297 / 25.4 × 300 ≈ 3508 by 210 / 25.4 × 300 ≈
  // 2480 pixels.
  EXPECT_EQ(be32(16), 3508);
  EXPECT_EQ(be32(20), 2480);

  // --json beside the page prints the report as well.
  const TRun both = RunCli({"report", "--json", "--pdf", Path("again.pdf"), file}, machine);
  EXPECT_EQ(both.Status, 0);
  // The JSON printed beside the page equals the one from --json alone.
  EXPECT_EQ(QJsonDocument::fromJson(both.Out.toUtf8()).object(), r);
}

TEST_F(ReportPage, NothingMeasuredGivesAPageThatSaysSo) {
  // A project with an interval and a note but not a single pixel.
  WriteAll(Path("empty.vtp"), QByteArray::fromHex("03204e029c020102640200") +
                                  QByteArray::fromHex("0c05000000") + "Empty" +
                                  QByteArray::fromHex("0200"));
  // The report is asked for on a project with a note but no pixels, and still exits 0.
  const TRun run = RunCli({"report", "--pdf", Path("empty.pdf"), "--png", Path("empty.png"),
                           Path("empty.vtp")},
                          Headless(Path("machine")));
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_EQ(Pages(Path("empty.pdf")), 1);
  const QString text = Text(Path("empty.pdf"));
  EXPECT_TRUE(text.contains("Nothing measured")) << text.toStdString();
  EXPECT_TRUE(text.contains("Empty"));
  // The PNG is written in full even when nothing was measured.
  EXPECT_TRUE(QFileInfo(Path("empty.png")).size() > 1000);
}

TEST_F(ReportPage, InTheLanguageOfTheSettingsFile) {
  const QString root = Path("machine");
  // The language is set under [Settings] in veltravor.ini, and the headless run reads it from
  // there.
  WriteAll(root + "/config/veltravor/veltravor.ini",
           QString("[Settings]\r\nLanguage=Русский\r\n").toUtf8());
  WriteAll(Path("example.vtp"),
           QByteArray::fromHex("03204e029c0201026402000c00000000020103204e0300020f0000003f0201"
                               "0204"));
  const TRun run = RunCli({"report", "--pdf", Path("ru.pdf"), Path("example.vtp")}, Headless(root));
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QString text = Text(Path("ru.pdf"));
  EXPECT_TRUE(text.contains("Контраст")) << text.toStdString();
  // No English title shows the whole page is translated, not just the chart labels.
  EXPECT_FALSE(text.contains("Pulse report")) << text.toStdString();
  // The notes of what could not be determined, numbers and all, translated too.
  EXPECT_TRUE(text.contains("Не определено")) << text.toStdString();
  EXPECT_FALSE(text.contains("The main peak does not fall")) << text.toStdString();
}

TEST_F(ReportPage, AFileThatCannotBeWrittenIsAnErrorAndNothingIsLeft) {
  WriteAll(Path("example.vtp"),
           QByteArray::fromHex("03204e029c0201026402000c00000000020103204e0300020f0000003f0201"
                               "0204"));
  // Unwritable output paths and missing inputs give status 1 naming the file. A --pdf with no
  // value, or with an empty value, gives status 2.
  const struct {
    QStringList Args;
    int Status;
    const char *Message;
  } cases[] = {
      {{"report", "--pdf", Path("no/such/folder/page.pdf"), Path("example.vtp")}, 1, "page.pdf"},
      {{"report", "--png", Path("no/such/folder/page.png"), Path("example.vtp")}, 1, "page.png"},
      {{"report", "--pdf", Path("page.pdf"), Path("missing.vtp")}, 1, "missing.vtp"},
      {{"report", "--pdf"}, 2, "needs a value"},
      {{"report", "--pdf=", Path("example.vtp")}, 2, "--pdf"},
  };
  for (const auto &c : cases) {
    const TRun run = RunCli(c.Args, Headless(Path("machine")));
    EXPECT_EQ(run.Status, c.Status) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
  }
  // page.pdf is the target of the missing.vtp case. Since the project could not be read, the file
  // must not exist.
  EXPECT_FALSE(QFileInfo::exists(Path("page.pdf"))) << "the project could not be read";
}
