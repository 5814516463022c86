// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "MeasurementTestSupport.h"
#include "app/AppError.h"
#include "measurement/CurveAnalysis.h"
#include "measurement/Export.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "measurement/RunJournal.h"

namespace {
// Zero position 20000, interval -100..100 by 1, empty table and note, one
// pixel at 20000: signal 512, transmission 0.5, gains 1 and 4.
const QByteArray Example = QByteArray::fromHex(
    "03204e"
    "029c"
    "0201"
    "0264"
    "0200"
    "0c00000000"
    "0201"
    "03204e"
    "030002"
    "0f0000003f"
    "0201"
    "0204");

// Fills the fields that the comment on Example describes, so encoding this project should give
// exactly those bytes.
void FillExample(TProjectData &d) {
  d.ZeroPosition = 20000;
  d.Left = -100;
  d.Right = 100;
  d.Step = 1;
  SetPixel(d, 20000, 512, 0.5f, 1, 4);
}

// The example, with every integer in the 4-byte form.
QByteArray ExampleWideIntegers() {
  // Same fields in the same order as Example, with every integer written as Int32; the reader must
  // accept the wider forms and give the same project.
  TStreamBuilder b;
  b.Int32(20000).Int32(-100).Int32(1).Int32(100).Int32(0).LString("").Int32(1);
  b.Int32(20000).Int32(512).Single(0.5f).Int32(1).Int32(4);
  return b.Bytes;
}

// Writes bytes to p.vtp in a fresh temporary directory that is removed on return, then loads it
// with zero as the device's current zero position. Returns the EAppError message, or an empty
// string on success, unlike ErrorOf's "<no error>".
QString LoadError(const QByteArray &bytes, TProjectData &d, int zero = 20000) {
  QTemporaryDir dir;
  try {
    LoadProject(d, WriteTempFile(dir, "p.vtp", bytes), zero);
  } catch (const EAppError &e) {
    return e.Message();
  }
  return QString();
}

void ExpectExampleLoaded(const TProjectData &d) {
  EXPECT_EQ(d.ZeroPosition, 20000);
  EXPECT_EQ(d.Left, -100);
  EXPECT_EQ(d.Step, 1);
  EXPECT_EQ(d.Right, 100);
  EXPECT_EQ(d.PixelCount, 1);
  EXPECT_EQ(d.PeakIndex, 20000);
  // 512 / 1 / 4 / 0.5 = 256.
  EXPECT_FLOAT_EQ(d.MaxValue, 256);
  const TPixel &p = d.Pixels[20000];
  EXPECT_EQ(p.Signal, 512);
  EXPECT_EQ(p.Transmission, 0.5f);
  EXPECT_EQ(p.AmpF, 1);
  EXPECT_EQ(p.AmpI, 4);
}
}  // namespace

TEST(ProjectFile, WritesTheExampleByteForByteAndReadsItBack) {
  TProjectData d;
  FillExample(d);
  d.Modified = true;
  QTemporaryDir dir;
  const QString path = dir.filePath("Scan 7.vtp");
  // Saving takes the project name from the file's base name without the extension, records the
  // path and clears Modified.
  SaveProject(d, path);
  // Hex with spaces makes a mismatch readable byte by byte.
  EXPECT_EQ(ReadFileBytes(path).toHex(' '), Example.toHex(' '));
  EXPECT_EQ(d.ProjectName, "Scan 7");
  EXPECT_EQ(d.ProjectFileName, path);
  EXPECT_FALSE(d.Modified);

  // Both encodings must load to the same project; loading clears Modified and names the project
  // after the file, here "p".
  for (const QByteArray &bytes : {Example, ExampleWideIntegers()}) {
    TProjectData loaded;
    loaded.Modified = true;
    EXPECT_EQ(LoadError(bytes, loaded), "");
    ExpectExampleLoaded(loaded);
    EXPECT_EQ(loaded.ProjectName, "p");
    EXPECT_FALSE(loaded.Modified);
  }
}

TEST(ProjectFile, IntegersTakeTheirShortestForm) {
  const struct {
    qint32 value;
    const char *hex;
  } cases[] = {{0, "0200"},          {127, "027f"},         {-128, "0280"},
               {128, "038000"},      {-129, "037fff"},      {32767, "03ff7f"},
               {-32768, "030080"},   {32768, "0400800000"}, {-32769, "04ff7fffff"},
               {70000, "0470110100"}};
  // The cases sit on each side of the signed 8- and 16-bit limits: 127 and -128 take the shortest
  // form, while 128 and -129 need the next, as do 32768 and -32769.
  for (const auto &c : cases) {
    QByteArray out;
    TValueWriter(out).WriteInteger(c.value);
    EXPECT_EQ(out.toHex(), QByteArray(c.hex)) << c.value;
    // Each encoding must read back to the value written.
    TValueReader r(out.constData(), out.size());
    EXPECT_EQ(r.ReadInteger(), c.value);
  }
}

TEST(ProjectFile, ReadsEveryTextAndNumberForm) {
  const QString note = QString::fromUtf8("Linie 1\r\nстрока 2");
  const QByteArray cp1251 = QByteArray::fromHex("f1f2f0eeeae0");  // "строка"
  const struct {
    QByteArray (*text)(const QString &);
    QString expected;
  } texts[] = {
      {[](const QString &s) { return TStreamBuilder().LString(s.toUtf8()).Bytes; }, note},
      {[](const QString &s) { return TStreamBuilder().Utf8(s).Bytes; }, note},
      {[](const QString &s) { return TStreamBuilder().WString(s).Bytes; }, note},
      {[](const QString &s) { return TStreamBuilder().String(s.toUtf8()).Bytes; }, note},
  };
  // Each pass writes the note in one of the four text forms behind the header, then three pixels
  // whose transmission is stored as int8, int64 and single. All must load, and the note's CRLF
  // comes back as a bare LF.
  for (const auto &t : texts) {
    TStreamBuilder b;
    b.Int8(0).Int8(-100).Int8(1).Int8(100).Int8(0).Raw(t.text(note).constData(),
                                                       t.text(note).size());
    b.Int8(3);
    b.Int8(10).Int8(100).Int8(1).Int8(1).Int8(1);            // single as int8
    b.Int8(11).Int16(600).Int64(1).Int8(1).Int8(1);          // single as int64
    b.Int8(12).Int32(1000).Single(0.25f).Int8(16).Int8(64);  // single proper
    TProjectData d;
    // Zero 0 matches the file's zero, so no pixel moves.
    EXPECT_EQ(LoadError(b.Bytes, d, 0), "");
    EXPECT_EQ(d.Note, QString::fromUtf8("Linie 1\nстрока 2"));
    EXPECT_EQ(d.PixelCount, 3);
    EXPECT_EQ(d.Pixels[11].Signal, 600);
    // The integers 1 stored in place of a single read as transmission 1.0.
    EXPECT_EQ(d.Pixels[11].Transmission, 1.0f);
    EXPECT_EQ(d.Pixels[12].Transmission, 0.25f);
    EXPECT_EQ(d.Pixels[12].AmpI, 64);
  }
  // 8-bit text of the earlier Windows program.
  TStreamBuilder b;
  // No pixels follow, so loading at the default zero 20000 moves nothing.
  b.Int8(0).Int8(0).Int8(1).Int8(1).Int8(0).String(cp1251).Int8(0);
  TProjectData d;
  EXPECT_EQ(LoadError(b.Bytes, d), "");
  EXPECT_EQ(d.Note, QString::fromUtf8("строка"));
}

TEST(ProjectFile, NoteLinesAreSeparatedByCrLfInTheFileBytes) {
  // The note starts at byte 11 of a project with small interval values and
  // no table: tag 0x0C, a 4-byte length, the text.
  const struct {
    const char *note;
    QByteArray bytes;
  } cases[] = {
      {"a\nb", QByteArray("a\r\nb")},
      {"a\r\nb", QByteArray("a\r\nb")},
      {"a\rb", QByteArray("a\r\nb")},
      {"\n\nc\n", QByteArray("\r\n\r\nc\r\n")},
  };
  for (const auto &c : cases) {
    TProjectData d;
    FillExample(d);
    d.Note = c.note;
    // file.mid takes the tag, the four length bytes and the text; the expected length is the note
    // after every line break, including a lone CR, becomes CRLF.
    const QByteArray file = EncodeProject(d);
    const qint32 length = qint32(c.bytes.size());
    EXPECT_EQ(
        file.mid(11, 5 + length).toHex(' '),
        (QByteArray("\x0c", 1) + QByteArray(reinterpret_cast<const char *>(&length), 4) + c.bytes)
            .toHex(' '))
        << c.note;
  }
}

TEST(ProjectFile, SaveAndLoadKeepIntervalTableNoteAndPixels) {
  TProjectData d;
  d.ZeroPosition = 30000;
  d.Left = -2500;
  d.Right = 40000;
  d.Step = 300;
  d.Note = "first line\n\nthird line, ü";
  // Empty shift is saved as 0, so it reads back as shift 0, sorted between -900 and 500.
  d.Interval.Post({{}, 4, {}});  // empty shift: saved as 0
  d.Interval.Post({-900, 2, {}});
  d.Interval.Post({500, {}, {}});  // empty step: saved as 0, read back empty
  for (int i = 0; i <= MaxPixel; i += 7) SetPixel(d, i, quint16(i % 1024), 0.0923f, 16, 8);
  // Value 1023 / (16 × 64 × 1) ≈ 1 is small; the every-7th pixels reach at most about 1023 / (16 ×
  // 8 × 0.0923) ≈ 87.
  SetPixel(d, 30001, 1023, 1.0f, 16, 64);
  // 1 / (1 × 1 × 9.1e-6) ≈ 109890, far above every other value, so 70000 must come back as the
  // peak.
  SetPixel(d, 70000, 1, 9.1e-6f, 1, 1);  // the highest value: lowest gain and transmission
  d.RecomputeStatistics();
  QTemporaryDir dir;
  const QString path = dir.filePath("round.vtp");
  SaveProject(d, path);

  TProjectData l;
  // Loading at the saved zero 30000 keeps every pixel in place.
  LoadProject(l, path, 30000);
  EXPECT_EQ(l.Left, d.Left);
  EXPECT_EQ(l.Right, d.Right);
  EXPECT_EQ(l.Step, d.Step);
  EXPECT_EQ(l.Note, d.Note);
  EXPECT_EQ(l.Interval.GetIntervalText(), "-900;2;0;4;500;;");
  EXPECT_EQ(l.PixelCount, d.PixelCount);
  EXPECT_EQ(l.MaxValue, d.MaxValue);
  EXPECT_EQ(l.PeakIndex, 70000);
  for (int i = 0; i <= MaxPixel; ++i) {
    const TPixel &a = d.Pixels[i], &b = l.Pixels[i];
    // ASSERT stops at the first differing pixel instead of reporting thousands.
    ASSERT_TRUE(a.Signal == b.Signal && a.Transmission == b.Transmission && a.AmpF == b.AmpF &&
                a.AmpI == b.AmpI)
        << i;
  }
}

TEST(ProjectFile, LoadingMovesPixelsToTheCurrentZeroAndReportsThoseThatFallOff) {
  TStreamBuilder b;
  // The file's zero is 20000 and all five pixels have equal values.
  b.Int16(20000).Int8(0).Int8(1).Int8(1).Int8(0).LString("");
  b.Int8(5);
  for (int index : {5, 99, 69900, 69950, 69999})
    b.Int32(index).Int16(300).Single(1).Int8(1).Int8(1);
  {
    TWarningRecorder warnings;
    TProjectData d;
    // The +100 shift puts the pixels at 105, 199 and 70000; the last two land at 70050 and 70099
    // and are deleted. With equal values the peak is the lowest index, 105.
    EXPECT_EQ(LoadError(b.Bytes, d, 20100), "");  // zero grew by 100
    EXPECT_EQ(d.ZeroPosition, 20100);
    EXPECT_EQ(d.PixelCount, 3);
    EXPECT_TRUE(d.Pixels[105].Measured() && d.Pixels[199].Measured() && d.Pixels[70000].Measured());
    EXPECT_EQ(d.PeakIndex, 105);
    EXPECT_EQ(
        warnings.Texts,
        QStringList("Some pixels (2) were deleted due to shift of delay line zero position."));
  }
  {
    TWarningRecorder warnings;
    TProjectData d;
    // At -100, 5 and 99 fall below 0, and the rest land at 69800, 69850 and 69899; one warning is
    // given for both.
    EXPECT_EQ(LoadError(b.Bytes, d, 19900), "");
    EXPECT_EQ(d.PixelCount, 3);
    EXPECT_TRUE(d.Pixels[69800].Measured() && d.Pixels[69899].Measured());
    EXPECT_EQ(warnings.Texts.size(), 1);
  }
  {
    TWarningRecorder warnings;
    TProjectData d;
    // Same zero, so no shift and no warning.
    EXPECT_EQ(LoadError(b.Bytes, d, 20000), "");
    EXPECT_TRUE(warnings.Texts.isEmpty());
  }
}

TEST(ProjectFile, StoredValuesAreTakenAsStoredIncludingLaterDuplicates) {
  TStreamBuilder b;
  b.Int8(0).Int8(0).Int8(1).Int8(1).Int8(0).LString("").Int8(3);
  // Signal 0x10007 keeps its low 16 bits, 7, and AmpF 0x110 keeps 16, its low byte.
  b.Int8(10).Int32(0x10000 + 7).Single(1).Int16(0x100 + 16).Int8(2);  // low bits kept
  b.Int8(11).Int8(50).Single(1).Int8(1).Int8(1);
  b.Int8(11).Int8(60).Single(1).Int8(1).Int8(1);  // overwrites the entry before
  TProjectData d;
  EXPECT_EQ(LoadError(b.Bytes, d, 0), "");
  EXPECT_EQ(d.Pixels[10].Signal, 7);
  EXPECT_EQ(d.Pixels[10].AmpF, 16);
  EXPECT_EQ(d.Pixels[11].Signal, 60);
  // The second entry for 11 replaces the first, so there are two pixels, not three; 60 beats 7 /
  // 16 / 2, so 11 is the peak.
  EXPECT_EQ(d.PixelCount, 2);
  EXPECT_EQ(d.PeakIndex, 11);
}

// damaged-pixels.vtp, zero position 20000: entries at 19999 (value 100),
// 20000 (transmission 0), 20001 (value 800), 20002 (signal 0, transmission
// 0), 20003 (photo gain 16, input gain 0) and 20004 (value 200).
TEST(ProjectFile, EntriesWithoutAFiniteValueAreLeftOutAndReportedOnce) {
  const QString file = QStringLiteral(VELTRAVOR_TEST_DATA "/measurement/damaged-pixels.vtp");
  TWarningRecorder warnings;
  TProjectData d;
  // The entries at 20000, 20002 and 20003 have no finite value; one warning counts all three.
  LoadProject(d, file, 20000);
  EXPECT_EQ(warnings.Texts, QStringList("Some pixels (3) were left out because their values are "
                                        "not valid numbers (zero transmission or gain)."));
  QList<int> measured;
  for (int i = 0; i <= MaxPixel; ++i)
    if (d.Pixels[i].Measured()) measured << i;
  EXPECT_EQ(measured, QList<int>({19999, 20001, 20004}));
  EXPECT_EQ(d.PixelCount, 3);
  EXPECT_FLOAT_EQ(d.MaxValue, 800);
  // 20001, with value 800, is the peak among the kept entries.
  EXPECT_EQ(d.PeakIndex, 20001);
  EXPECT_EQ(d.Note, "3 damaged, 3 kept");

  // Analysis, read-out and export see the rest of the curve only.
  EXPECT_GT(ComputePeakWidth(d, 20000), 0);
  EXPECT_EQ(ValueTextAt(d, 0, 20000), "0.56");  // between 100 and 800
  // The export ends with a newline, so splitting gives a final empty line.
  const QList<QByteArray> lines = ExportText(d, 20000).split('\n');
  ASSERT_EQ(lines.size(), 5);  // header, three points, the empty rest
  // The second point is one step after the zero, value 1.0.
  EXPECT_TRUE(lines[2].startsWith(" 1.66666666000000E+0001\t 1.00000000000000E+0000\t400\t"))
      << lines[2].toStdString();
  for (const QByteArray &line : lines) {
    EXPECT_FALSE(line.contains("NAN")) << line.toStdString();
    EXPECT_FALSE(line.contains("INF")) << line.toStdString();
  }

  // The same bytes as the start of a run journal, with one damaged point
  // of the run among good ones: recovery leaves out all four.
  TJournalContents journal;
  // The journal starts with the damaged file's bytes; the bad run point has transmission 0.
  journal.Project = ReadFileBytes(file);
  TJournalPoint good, bad;
  good.Index = 20010;
  good.Pixel = {1000, 1, 1, 1, false};  // the new peak
  bad.Index = 20011;
  bad.Pixel = {900, 0, 1, 1, false};
  journal.Points = {bad, good};
  TProjectData recovered;
  const TJournalRecovery r = RecoverJournal(journal, recovered, 20000);
  // LeftOut counts the three file entries plus the bad point; only the good point is applied.
  EXPECT_EQ(r.LeftOut, 4);
  EXPECT_EQ(r.Points, 1);
  EXPECT_EQ(r.Dropped, 0);
  EXPECT_EQ(recovered.PixelCount, 4);
  // 1000 beats the file's 800, so the new point becomes the peak.
  EXPECT_EQ(recovered.PeakIndex, 20010);
  EXPECT_FALSE(recovered.Pixels[20011].Measured());
  EXPECT_FALSE(recovered.Pixels[20000].Measured());

  // Loading from bytes (the window, the command line) counts them too, and
  // a good entry already read for the same position stays.
  TStreamBuilder b;
  // Both entries are for position 10; the second has transmission 0, so it is skipped and the
  // first, signal 50, stays.
  b.Int8(0).Int8(0).Int8(1).Int8(1).Int8(0).LString("").Int8(2);
  b.Int8(10).Int8(50).Single(1).Int8(1).Int8(1);
  b.Int8(10).Int8(60).Single(0).Int8(1).Int8(1);
  TProjectData bytes;
  qint64 damaged = -1;
  // The return value is 0 here, and the damaged count is written through the pointer.
  EXPECT_EQ(LoadProjectBytes(bytes, b.Bytes.constData(), b.Bytes.size(), 0, &damaged), 0);
  EXPECT_EQ(damaged, 1);
  EXPECT_EQ(bytes.Pixels[10].Signal, 50);
  EXPECT_EQ(bytes.PixelCount, 1);
}

TEST(ProjectFile, DamagedFilesGiveTheStreamMessages) {
  // The pixel count 0x7fffffff is followed by one byte, far short of that many entries, and must
  // still end as a read error.
  const QByteArray tooMany = TStreamBuilder()
                                 .Int8(0)
                                 .Int8(0)
                                 .Int8(1)
                                 .Int8(1)
                                 .Int8(0)
                                 .LString("")
                                 .Int32(0x7fffffff)
                                 .Int8(1)
                                 .Bytes;
  const struct {
    const char *what;
    QByteArray bytes;
    const char *message;
  } cases[] = {
      {"empty file", {}, "Stream read error"},
      {"cut after the note", Example.left(16), "Stream read error"},
      {"cut inside a value", Example.left(Example.size() - 1), "Stream read error"},
      {"unknown tag", QByteArray::fromHex("05"), "Invalid property value"},
      {"int64 where an integer belongs", TStreamBuilder().Int64(0).Bytes, "Invalid property value"},
      {"number where the note belongs", Example.left(11) + QByteArray::fromHex("0200"),
       "Invalid property value"},
      {"text longer than the file", Example.left(11) + QByteArray::fromHex("0cffffff7f41"),
       "Stream read error"},
      {"negative text length", Example.left(11) + QByteArray::fromHex("0cffffffff41"),
       "Stream read error"},
      {"UTF-16 longer than the file", Example.left(11) + QByteArray::fromHex("12ffffff7f4100"),
       "Stream read error"},
      {"huge row count", Example.left(9) + QByteArray::fromHex("04ffffff7f0201"),
       "Stream read error"},
      {"huge pixel count", tooMany, "Stream read error"},
  };
  for (const auto &c : cases) {
    TProjectData d;
    // Input that ends early gives "Stream read error"; a tag of the wrong kind where a value
    // belongs gives "Invalid property value". The row count starts at byte 9 and the note at byte
    // 11.
    EXPECT_EQ(LoadError(c.bytes, d), c.message) << c.what;
  }
  // What was read before the damage stays, with consistent statistics.
  TProjectData d;
  // Only the pixel is cut, so the header values read before it stay and the pixel count is 0.
  EXPECT_EQ(LoadError(Example.left(Example.size() - 1), d), "Stream read error");
  EXPECT_EQ(d.Left, -100);
  EXPECT_EQ(d.PixelCount, 0);
  EXPECT_EQ(d.ZeroPosition, 20000);
}

TEST(ProjectFile, AFileCutShortKeepsEveryCompleteRowAndPixelBeforeTheCut) {
  // Zero 0, interval 0..100 by 1, two table rows, note "n", three pixels;
  // the device's zero is 10, so every pixel moves by 10.
  TStreamBuilder head;
  // The values are the zero, left, step, right and row count, in the same order as Example.
  head.Int8(0).Int8(0).Int8(1).Int8(100).Int8(2);
  const qsizetype firstRow = head.Bytes.size();
  head.Int8(-100).Int8(1).Int8(100).Int8(0);
  const qsizetype rowsEnd = head.Bytes.size();
  head.LString("n").Int32(3);
  TStreamBuilder pixels;
  pixels.Int8(10).Int16(300).Single(0.5f).Int8(1).Int8(2);
  pixels.Int8(11).Int16(400).Single(1).Int8(1).Int8(1);
  const qsizetype twoPixels = pixels.Bytes.size();
  pixels.Int8(12).Int16(500).Single(1).Int8(1).Int8(1);
  const QByteArray whole = head.Bytes + pixels.Bytes;

  const struct {
    const char *where;
    qsizetype length;
    int rows, pixels;
  } cases[] = {
      {"inside the third pixel's last value", head.Bytes.size() + pixels.Bytes.size() - 1, 2, 2},
      {"between the second and third pixel", head.Bytes.size() + twoPixels, 2, 2},
      {"right after the pixel count", head.Bytes.size(), 2, 0},
      {"inside the note", rowsEnd + 2, 2, 0},
      {"inside the second row", rowsEnd - 1, 1, 0},
      {"before the first row", firstRow, 0, 0},
  };
  for (const auto &c : cases) {
    TProjectData d;
    // Every cut ends with the read error, yet the interval limits, each complete row and each
    // complete pixel are kept. The device zero 10 still applies, moving the pixels from 10 and 11
    // to 20 and 21.
    EXPECT_EQ(LoadError(whole.left(c.length), d, 10), "Stream read error") << c.where;
    EXPECT_EQ(d.Left, 0) << c.where;
    EXPECT_EQ(d.Step, 1) << c.where;
    EXPECT_EQ(d.Right, 100) << c.where;
    EXPECT_EQ(d.Interval.Count(), c.rows) << c.where;
    // A note cut partway is dropped, so "n" appears only when the cut comes after it.
    EXPECT_EQ(d.Note, c.length >= head.Bytes.size() ? "n" : "") << c.where;
    EXPECT_EQ(d.PixelCount, c.pixels) << c.where;
    EXPECT_EQ(d.ZeroPosition, 10) << c.where;
    if (c.pixels == 2) {
      EXPECT_EQ(d.Pixels[20].Signal, 300) << c.where;
      EXPECT_EQ(d.Pixels[20].AmpI, 2) << c.where;
      EXPECT_EQ(d.Pixels[21].Signal, 400) << c.where;
      // 400 / 1 / 1 / 1 beats 300 / 1 / 2 / 0.5 = 300.
      EXPECT_EQ(d.PeakIndex, 21) << c.where;
      EXPECT_FALSE(d.Pixels[22].Measured()) << c.where;
    }
  }
  TProjectData d;
  EXPECT_EQ(LoadError(whole, d, 10), "");
  EXPECT_EQ(d.PixelCount, 3);
  EXPECT_EQ(d.Note, "n");
}

TEST(ProjectFile, EveryPrefixAndEveryByteFlipOfAFileFailsCleanly) {
  TProjectData src;
  FillExample(src);
  src.Note = "n";
  src.Interval.Post({-100, 1, {}});
  src.Interval.Post({100, {}, {}});
  SetPixel(src, 19000, 70, 0.00871f, 16, 2);
  const QByteArray good = EncodeProject(src);
  // Every strict prefix, the empty one included, gives the read error; the full length is left out
  // of this loop.
  for (qsizetype n = 0; n < good.size(); ++n) {
    TProjectData d;
    EXPECT_EQ(LoadError(good.left(n), d), "Stream read error") << n;
  }
  // Each single-bit flip of each byte must either load or give one of the two stream messages,
  // never another message or exception.
  for (qsizetype at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      QByteArray bad = good;
      bad[at] = char(bad[at] ^ (1 << bit));
      TProjectData d;
      const QString e = LoadError(bad, d);
      EXPECT_TRUE(e.isEmpty() || e == "Stream read error" || e == "Invalid property value")
          << at << ":" << bit << " " << e.toStdString();
    }
  }
}

TEST(ProjectFile, AFailedSaveLeavesTheOldFileAndTheProjectAsTheyWere) {
  QTemporaryDir dir;
  // The target exists, but no temporary file can be made beside it: its name
  // plus the temporary suffix is too long for the file system.
  const QString path = WriteTempFile(dir, QString(250, u'x'), "old contents");
  ASSERT_FALSE(path.isEmpty());
  TProjectData d;
  FillExample(d);
  d.ProjectName = "Project 3";
  d.Modified = true;
  // The failed save leaves the file's bytes, the project name, the empty file name and Modified as
  // they were.
  EXPECT_THROW(SaveProject(d, path), EAppError);
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  EXPECT_EQ(d.ProjectName, "Project 3");
  EXPECT_TRUE(d.ProjectFileName.isEmpty());
  EXPECT_TRUE(d.Modified);
  // The lock was released: a writer gets it.
  EXPECT_TRUE(d.DataLock.tryLockForWrite());
  d.DataLock.unlock();

  TProjectData l;
  // A file that does not exist also gives EAppError.
  EXPECT_THROW(LoadProject(l, dir.filePath("missing.vtp"), 0), EAppError);
}

// libFuzzer's entry point signature, called directly below on each fixture prefix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(ProjectFile, FixtureFilesLoadAndSurviveTheFuzzEntryWithEveryPrefix) {
  const QString folder = QStringLiteral(VELTRAVOR_TEST_DATA "/measurement/");
  for (const char *name : {"example.vtp", "wide-integers.vtp"}) {
    TProjectData d;
    // Both fixture files must give the same project as the in-memory Example.
    LoadProject(d, folder + name, 20000);
    ExpectExampleLoaded(d);
  }
  TProjectData d;
  LoadProject(d, folder + "utf16-note.vtp", 30000);
  EXPECT_EQ(d.Note, QString::fromUtf8("Run 2\nфильтр 3"));
  EXPECT_EQ(d.Interval.GetIntervalText(), "-2500;10;0;2;2500;;");
  EXPECT_EQ(d.PixelCount, 4);
  EXPECT_EQ(d.PeakIndex, 30000);

  for (const char *name :
       {"example.vtp", "wide-integers.vtp", "utf16-note.vtp", "damaged-pixels.vtp"}) {
    const QByteArray bytes = ReadFileBytes(folder + name);
    // Runs every prefix, from empty to the whole file, through the fuzz entry; the test passes if
    // none of them crashes or lets an exception out.
    for (qsizetype n = 0; n <= bytes.size(); ++n)
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(n));
  }
}
