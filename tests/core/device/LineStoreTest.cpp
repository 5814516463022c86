// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

#include <memory>

#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "device/LineStore.h"

namespace {

constexpr int B = TLineStore::BlockLines;

// A file in memory that fills up at Capacity bytes, as a full disk does, and
// whose reads can be made to fail.
class TSmallDisk : public QBuffer {
 public:
  explicit TSmallDisk(qint64 capacity) : Capacity(capacity) { open(QIODevice::ReadWrite); }
  qint64 Capacity;
  bool FailReads = false;

 protected:
  qint64 writeData(const char *data, qint64 len) override {
    if (pos() + len > Capacity) {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    return QBuffer::writeData(data, len);
  }
  qint64 readData(char *data, qint64 maxlen) override {
    if (FailReads) {
      setErrorString(QStringLiteral("Input/output error"));
      return -1;
    }
    return QBuffer::readData(data, maxlen);
  }
};

// Line i of a log-like sequence: tabs, Cyrillic and now and then an empty
// line, so that byte offsets differ from character counts.
QString Sample(qint64 i) {
  if (i % 97 == 13) return QString();
  return QStringLiteral("%1\tсобытие №%2\t%3").arg(i).arg(i % 7).arg(QString(int(i % 11), u'x'));
}

QStringList Samples(qint64 first, qint64 last) {
  QStringList lines;
  for (qint64 i = first; i < last; ++i) lines << Sample(i);
  return lines;
}

// Every line read one by one and in screenfuls from the end backwards.
void ExpectHolds(const TLineStore &store, const QStringList &expected) {
  ASSERT_EQ(store.Count(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i) ASSERT_EQ(store.Line(i), expected[i]) << "line " << i;
  for (qint64 first = expected.size() - 40; first > -40; first -= 40) {
    const qint64 from = std::max<qint64>(first, 0);
    ASSERT_EQ(store.Lines(first, 40), expected.mid(from, first + 40 - from)) << "from " << first;
  }
}

QString EmptyFolder(const QString &name) {
  const QString folder = TestRoot() + "/linestore/" + name;
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  return folder;
}

TEST(LineStore, LinesReadBackAcrossBlocksAndOutsideTheRange) {
  TLineStore store(EmptyFolder("blocks"));
  const QStringList lines = Samples(0, 3 * B + 5);
  // Batches that end inside blocks, on a block's end and one line at a time.
  store.Append(lines.mid(0, 100));
  store.Append(lines.mid(100, B - 100));
  for (qsizetype i = B; i < 2 * B + 1; ++i) store.Append(lines[i]);
  store.Append(lines.mid(2 * B + 1));
  EXPECT_FALSE(store.InMemory()) << store.ErrorString().toStdString();
  EXPECT_TRUE(store.ErrorString().isEmpty());
  ExpectHolds(store, lines);

  struct TCase {
    qint64 First, Count;
    qsizetype From, Size;  // the slice of lines expected
  } cases[] = {
      {B - 2, 4, B - 2, 4},           // across a block's end
      {0, 3 * B + 5, 0, 3 * B + 5},   // all
      {3 * B, 100, 3 * B, 5},         // the unfinished block, cut at the end
      {-3, 5, 0, 2},                  // before the start
      {3 * B + 5, 10, 0, 0},          // at the end
      {10, 0, 0, 0},                  {10, -4, 0, 0},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(store.Lines(c.First, c.Count), lines.mid(c.From, c.Size)) << c.First << " " << c.Count;
  for (qint64 outside : {qint64(-1), store.Count(), store.Count() + B})
    EXPECT_EQ(store.Line(outside), QString()) << outside;
  EXPECT_EQ(store.LongestLine().size(), std::max_element(lines.begin(), lines.end(), [](auto &a, auto &b) {
                                          return a.size() < b.size();
                                        })->size());
}

TEST(LineStore, TextsWithLineBreaksBecomeSeveralLines) {
  TLineStore store(EmptyFolder("breaks"));
  store.Append(QStringList{"one", "two\nthree", "four\r\nfive\n", "", "six\r"});
  // The carriage return stays where it does not end a line.
  ExpectHolds(store, {"one", "two", "three", "four", "five", "", "", "six\r"});
}

TEST(LineStore, ALargeCountLivesInTheFileAndReadsBackAnywhere) {
  TLineStore store(EmptyFolder("large"));
  const qint64 count = 300'000;
  qint64 fileBytes = 0;
  for (qint64 first = 0; first < count; first += 3000) {
    const QStringList batch = Samples(first, first + 3000);
    store.Append(batch);
  }
  for (qint64 i = 0; i < count / B * B; ++i) fileBytes += Sample(i).toUtf8().size() + 1;
  ASSERT_EQ(store.Count(), count);
  EXPECT_FALSE(store.InMemory());
  EXPECT_EQ(store.FileBytes(), fileBytes);  // every finished block in the file
  auto *random = QRandomGenerator::global();
  for (int n = 0; n < 5000; ++n) {
    const qint64 i = random->bounded(count);
    ASSERT_EQ(store.Line(i), Sample(i)) << i;
  }
  // Scrolling through it: a screen at a time, forward then back.
  for (qint64 first = 0; first < count; first += 997)
    ASSERT_EQ(store.Lines(first, 50), Samples(first, std::min(count, first + 50))) << first;
  for (qint64 first = count - 50; first >= 0; first -= 1009)
    ASSERT_EQ(store.Lines(first, 50), Samples(first, first + 50)) << first;
}

TEST(LineStore, ClearEmptiesAndStartsAgain) {
  auto disk = std::make_unique<TSmallDisk>(1 << 20);
  TSmallDisk *file = disk.get();
  TLineStore store(std::move(disk));
  store.Append(Samples(0, 2 * B + 10));
  store.Line(3);  // a block in the cache must not come back after Clear
  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.FileBytes(), 0);
  EXPECT_TRUE(store.Lines(0, 10).isEmpty());
  EXPECT_TRUE(store.LongestLine().isEmpty());
  const QStringList fresh = Samples(5000, 5000 + B + 3);
  store.Append(fresh);
  ExpectHolds(store, fresh);
  EXPECT_EQ(file->data().left(int(store.FileBytes())), (fresh.mid(0, B).join('\n') + '\n').toUtf8());
}

// A full disk loses no line: the blocks that could not be written stay in
// memory and the store says so; Clear tries the file again.
TEST(LineStore, AFullDiskKeepsEveryLineInMemoryAndSaysSo) {
  struct TCase {
    const char *Name;
    double Blocks;  // the disk's capacity, in blocks of these lines
  } cases[] = {{"full from the start", 0},
               {"full in the middle of the third block", 2.5},
               {"full after exactly two blocks", 2}};
  const QStringList lines = Samples(0, 12 * B + 7);
  const qint64 blockBytes = (lines.mid(0, B).join('\n') + '\n').toUtf8().size();
  const qint64 twoBlocks = (lines.mid(0, 2 * B).join('\n') + '\n').toUtf8().size();
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto disk = std::make_unique<TSmallDisk>(c.Blocks == 2 ? twoBlocks : qint64(c.Blocks * blockBytes));
    TSmallDisk *file = disk.get();
    TLineStore store(std::move(disk));
    for (qsizetype first = 0; first < lines.size(); first += 100) store.Append(lines.mid(first, 100));
    EXPECT_TRUE(store.InMemory());
    EXPECT_EQ(store.ErrorString(), "No space left on device");
    EXPECT_LE(store.FileBytes(), file->Capacity);
    ExpectHolds(store, lines);

    // Space again: after Clear the file takes the lines.
    file->Capacity = 1 << 24;
    store.Clear();
    EXPECT_FALSE(store.InMemory());
    EXPECT_TRUE(store.ErrorString().isEmpty());
    store.Append(lines);
    EXPECT_FALSE(store.InMemory());
    ExpectHolds(store, lines);
  }
}

TEST(LineStore, WithoutAFileEveryLineStaysInMemory) {
  // The system's temporary folder missing: not the current folder instead.
  const bool tempSet = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray temp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(TestRoot() + "/no such folder"));
  const QString current = QDir::currentPath();
  QDir::setCurrent(EmptyFolder("current"));
  for (const QString &folder : {TestRoot() + "/no such folder/below", QString("/proc"), QString()}) {
    SCOPED_TRACE(folder.toStdString());
    TLineStore store(folder);
    EXPECT_TRUE(store.InMemory());
    EXPECT_FALSE(store.ErrorString().isEmpty());
    const QStringList lines = Samples(0, 3 * B);
    store.Append(lines);
    ExpectHolds(store, lines);
    store.Clear();  // tries again, still in vain
    EXPECT_TRUE(store.InMemory());
    store.Append(lines.mid(0, 3));
    ExpectHolds(store, lines.mid(0, 3));
  }
  EXPECT_TRUE(QDir().isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  QDir::setCurrent(current);
  tempSet ? qputenv("TMPDIR", temp) : qunsetenv("TMPDIR");
  TLineStore none{std::unique_ptr<QIODevice>()};
  none.Append(Samples(0, B + 1));
  ExpectHolds(none, Samples(0, B + 1));
}

TEST(LineStore, AFailedReadGivesEmptyLinesAndSaysSo) {
  auto disk = std::make_unique<TSmallDisk>(1 << 20);
  TSmallDisk *file = disk.get();
  TLineStore store(std::move(disk));
  const QStringList lines = Samples(0, 2 * B + 3);
  store.Append(lines);
  file->FailReads = true;
  EXPECT_EQ(store.Line(0), QString());
  EXPECT_EQ(store.ErrorString(), "Input/output error");
  EXPECT_EQ(store.Lines(B - 1, 3), (QStringList{"", "", ""}));
  // The lines still in memory show.
  EXPECT_EQ(store.Line(2 * B + 2), lines.last());
  file->FailReads = false;
  ExpectHolds(store, lines);
}

TEST(LineStore, LeavesNoFileBehind) {
  const QString folder = EmptyFolder("leftovers");
  {
    TLineStore store(folder);
    store.Append(Samples(0, 4 * B));
    ASSERT_FALSE(store.InMemory());
    ASSERT_GT(store.FileBytes(), 0);
  }
  EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

}  // namespace
