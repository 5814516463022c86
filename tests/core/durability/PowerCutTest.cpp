// SPDX-License-Identifier: GPL-3.0-or-later
// Power cuts: a layer under the run journal and every atomic save records the
// file-system calls (writes, renames, syncs, new files and folders), and every
// crash point is replayed under the rules of a power cut: data not yet synced
// may be lost, kept in part (torn) or kept out of order (a later write without
// an earlier one leaves a hole of zeros); a folder's entries not yet synced may
// be lost, the later ones first (the file system's journal keeps their order).
// At every point:
// - a saved file is either the old file or the new one, whole; once the save
//   has returned, the new one;
// - the run journal is either absent (before Begin returned) or readable, and
//   recovers a prefix of the stored points that holds at least every point
//   synced before the crash and no damaged point.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>

#include <fcntl.h>

#include "TestEnvironment.h"
#include "adjustment/SampleSeries.h"
#include "app/DurableFile.h"
#include "app/Paths.h"
#include "device/Device.h"
#include "localization/Dictionary.h"
#include "measurement/Export.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"
#include "measurement/RunJournal.h"
#include "settings/SettingsStorage.h"
#include "simulator/SimulatorFiles.h"

namespace {

QByteArray Clean(const QByteArray &path) {
  return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

QByteArray Parent(const QByteArray &path) {
  return QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
}

struct TOp {
  enum EKind { Create, MakeDir, Rename, Link, Unlink, Write, DataSync, SyncDir, Mark };
  explicit TOp(EKind kind) : Kind(kind) {}
  EKind Kind;
  QByteArray Path;  // Create, MakeDir, Unlink, SyncDir; the source of Rename, Link
  QByteArray To;    // Rename, Link
  int Inode = -1;   // Create, Write, DataSync
  qint64 Offset = 0;
  QByteArray Bytes;
  QString Label;  // Mark

  bool Metadata() const { return Kind == Create || Kind == MakeDir || Kind == Rename || Kind == Link || Kind == Unlink; }
  QList<QByteArray> Folders() const {
    if (Kind == Rename || Kind == Link) return {Parent(Path), Parent(To)};
    return {Parent(Path)};
  }
};

// Passes every call on to the system and records what it did, in the order
// the calls happened (the journal's background sync runs on its own thread).
class TRecorder : public TFileSystem {
 public:
  // Takes a picture of every file and folder under root as the disk holds it.
  explicit TRecorder(const QString &root) : Root(Clean(QFile::encodeName(root))) {
    Dirs.insert(Root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QByteArray name = Clean(QFile::encodeName(path));
      if (it.fileInfo().isDir()) {
        Dirs.insert(name);
      } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const int inode = int(Data.size());
        Data.append(f.readAll());
        Names[name] = inode;
      }
    }
    FLive = Names;
  }

  const QByteArray Root;
  // The picture at the start.
  QMap<QByteArray, int> Names;
  QSet<QByteArray> Dirs;
  QList<QByteArray> Data;  // by inode, the initial files first
  int InodeCount() const { return FInodes; }
  // Everything done since.
  QList<TOp> Ops;

  void Mark(const QString &label) {
    std::lock_guard lock(FMutex);
    TOp op{TOp::Mark};
    op.Label = label;
    Ops.append(op);
  }

  int Open(const QByteArray &path, int flags, mode_t mode) override {
    std::lock_guard lock(FMutex);
    const QByteArray p = Clean(path);
    const bool existed = FLive.contains(p);
    const int fd = TFileSystem::Open(path, flags, mode);
    if (fd < 0) return fd;
    if (flags & O_DIRECTORY) {
      FDirFd[fd] = p;
    } else if ((flags & O_CREAT) && !existed) {
      TOp op{TOp::Create};
      op.Path = p;
      op.Inode = FInodes++;
      Ops.append(op);
      FLive[p] = op.Inode;
      FFileFd[fd] = {op.Inode, 0};
    } else {
      FFileFd[fd] = {FLive.value(p, -1), 0};
    }
    return fd;
  }
  ssize_t Write(int fd, const char *data, size_t size) override {
    std::lock_guard lock(FMutex);
    const ssize_t n = TFileSystem::Write(fd, data, size);
    auto it = FFileFd.find(fd);
    if (n > 0 && it != FFileFd.end()) {
      TOp op{TOp::Write};
      op.Inode = it->first;
      op.Offset = it->second;
      op.Bytes = QByteArray(data, qsizetype(n));
      Ops.append(op);
      it->second += n;
    }
    return n;
  }
  int DataSync(int fd) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::DataSync(fd);
    if (result == 0) SyncedFd(fd);
    return result;
  }
  int Sync(int fd) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::Sync(fd);
    if (result == 0) SyncedFd(fd);
    return result;
  }
  int Close(int fd) override {
    std::lock_guard lock(FMutex);
    FFileFd.remove(fd);
    FDirFd.remove(fd);
    return TFileSystem::Close(fd);
  }
  int Rename(const QByteArray &from, const QByteArray &to) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::Rename(from, to);
    if (result == 0) Moved(TOp::Rename, from, to);
    return result;
  }
  int RenameNoReplace(const QByteArray &from, const QByteArray &to) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::RenameNoReplace(from, to);
    if (result == 0) Moved(TOp::Rename, from, to);
    return result;
  }
  int Link(const QByteArray &from, const QByteArray &to) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::Link(from, to);
    if (result == 0) Moved(TOp::Link, from, to);
    return result;
  }
  int Unlink(const QByteArray &path) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::Unlink(path);
    if (result == 0) {
      TOp op{TOp::Unlink};
      op.Path = Clean(path);
      Ops.append(op);
      FLive.remove(op.Path);
    }
    return result;
  }
  int MakeDir(const QByteArray &path, mode_t mode) override {
    std::lock_guard lock(FMutex);
    const int result = TFileSystem::MakeDir(path, mode);
    if (result == 0) {
      TOp op{TOp::MakeDir};
      op.Path = Clean(path);
      Ops.append(op);
    }
    return result;
  }

 private:
  void SyncedFd(int fd) {
    if (FDirFd.contains(fd)) {
      TOp op{TOp::SyncDir};
      op.Path = FDirFd[fd];
      Ops.append(op);
    } else if (FFileFd.contains(fd)) {
      TOp op{TOp::DataSync};
      op.Inode = FFileFd[fd].first;
      Ops.append(op);
    }
  }
  void Moved(TOp::EKind kind, const QByteArray &from, const QByteArray &to) {
    TOp op{kind};
    op.Path = Clean(from);
    op.To = Clean(to);
    Ops.append(op);
    FLive[op.To] = FLive.value(op.Path, -1);
    if (kind == TOp::Rename) FLive.remove(op.Path);
  }

  std::mutex FMutex;
  int FInodes = 0x10000;  // new files; the picture's are numbered from 0
  QMap<QByteArray, int> FLive;
  QHash<int, std::pair<int, qint64>> FFileFd;  // inode, offset
  QHash<int, QByteArray> FDirFd;
};

// What the disk holds after a power cut.
struct TDisk {
  QMap<QByteArray, int> Names;
  QSet<QByteArray> Dirs;
  QHash<int, QByteArray> Data;
  QByteArray Root;

  bool Reachable(const QByteArray &path) const {
    for (QByteArray dir = Parent(path); dir.size() > Root.size(); dir = Parent(dir))
      if (!Dirs.contains(dir)) return false;
    return true;
  }
  std::optional<QByteArray> File(const QByteArray &path) const {
    const QByteArray p = Clean(path);
    if (!Names.contains(p) || !Reachable(p)) return std::nullopt;
    return Data.value(Names[p]);
  }
  QList<QByteArray> FilesIn(const QByteArray &folder) const {
    QList<QByteArray> files;
    for (auto it = Names.begin(); it != Names.end(); ++it)
      if (Parent(it.key()) == folder && Reachable(it.key())) files << it.key();
    return files;
  }
};

// The crash states replayed at each crash point: four fixed ones (nothing
// unsynced kept; unsynced entries kept; everything kept; unsynced data kept
// but not the entries) and RandomStates drawn ones.
constexpr int FixedStates = 4;
constexpr int RandomStates = 12;
constexpr int StatesPerPoint = FixedStates + RandomStates;

// The disk after a power cut that follows the first `point` operations.
TDisk Crash(const TRecorder &rec, qsizetype point, int state) {
  std::mt19937 random(uint32_t(point * 131 + state));
  const QList<TOp> &ops = rec.Ops;
  // Which entries a folder sync has made durable, and which data a file sync has.
  QList<bool> durable(point, false);
  QSet<QByteArray> syncedSince;
  QHash<int, qsizetype> lastSync;  // inode -> index of its last data sync
  for (qsizetype i = point - 1; i >= 0; --i) {
    const TOp &op = ops[i];
    if (op.Kind == TOp::SyncDir) syncedSince.insert(op.Path);
    if (op.Kind == TOp::DataSync && !lastSync.contains(op.Inode)) lastSync[op.Inode] = i;
    if (op.Metadata())
      for (const QByteArray &folder : op.Folders())
        if (syncedSince.contains(folder)) durable[i] = true;
  }
  int unsynced = 0;
  for (qsizetype i = 0; i < point; ++i)
    if (ops[i].Metadata() && !durable[i]) ++unsynced;
  // How many of the unsynced entries survive (the earlier ones first).
  int keptEntries = 0;
  bool keepData = false, randomData = false;
  switch (state) {
    case 0: break;
    case 1: keptEntries = unsynced; break;
    case 2: keptEntries = unsynced; keepData = true; break;
    case 3: keepData = true; break;
    default:
      keptEntries = int(random() % uint32_t(unsynced + 1));
      randomData = true;
  }

  TDisk disk;
  disk.Root = rec.Root;
  disk.Names = rec.Names;
  disk.Dirs = rec.Dirs;
  for (int i = 0; i < rec.Data.size(); ++i) disk.Data[i] = rec.Data[i];
  int entry = 0;
  for (qsizetype i = 0; i < point; ++i) {
    const TOp &op = ops[i];
    if (op.Metadata()) {
      const bool kept = durable[i] || entry++ < keptEntries;
      if (!kept) continue;
      switch (op.Kind) {
        case TOp::Create:
          disk.Names[op.Path] = op.Inode;
          disk.Data[op.Inode];
          break;
        case TOp::MakeDir: disk.Dirs.insert(op.Path); break;
        case TOp::Unlink: disk.Names.remove(op.Path); break;
        case TOp::Rename:
        case TOp::Link:
          if (!disk.Names.contains(op.Path)) break;
          disk.Names[op.To] = disk.Names[op.Path];
          if (op.Kind == TOp::Rename) disk.Names.remove(op.Path);
          break;
        default: break;
      }
    } else if (op.Kind == TOp::Write) {
      QByteArray bytes = op.Bytes;
      const bool synced = lastSync.value(op.Inode, -1) > i;
      if (!synced) {
        if (randomData) {
          const uint32_t r = random() % 4;
          if (r == 0) continue;                                              // lost
          if (r == 1) bytes.truncate(qsizetype(random() % uint32_t(bytes.size())));  // torn
        } else if (!keepData) {
          continue;
        }
      }
      QByteArray &data = disk.Data[op.Inode];
      const qint64 end = op.Offset + bytes.size();
      if (data.size() < end) data.resize(end, '\0');
      std::memcpy(data.data() + op.Offset, bytes.constData(), size_t(bytes.size()));
    }
  }
  return disk;
}

struct TTally {
  qsizetype Points = 0;
  qsizetype States = 0;
  QStringList Violations;
};

std::optional<QByteArray> ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// Replays every crash point of one save of fileName (save() writes it).
template <typename Save>
TTally ReplayedSave(const QString &fileName, Save save) {
  const std::optional<QByteArray> before = ReadFile(fileName);
  TRecorder rec(TestRoot());
  SetFileSystem(&rec);
  save();
  SetFileSystem(nullptr);
  const std::optional<QByteArray> after = ReadFile(fileName);
  EXPECT_TRUE(after.has_value()) << fileName.toStdString();
  EXPECT_TRUE(before != after) << "the save must change the file: " << fileName.toStdString();
  TTally tally;
  const QByteArray name = Clean(QFile::encodeName(fileName));
  for (qsizetype point = 0; point <= rec.Ops.size(); ++point) {
    ++tally.Points;
    for (int state = 0; state < StatesPerPoint; ++state) {
      ++tally.States;
      const std::optional<QByteArray> found = Crash(rec, point, state).File(name);
      const bool returned = point == rec.Ops.size();
      const bool whole = found == after || (!returned && found == before);
      if (!whole)
        tally.Violations << QString("%1: crash point %2 of %3, state %4: %5 bytes")
                                .arg(fileName)
                                .arg(point)
                                .arg(rec.Ops.size())
                                .arg(state)
                                .arg(found ? QString::number(found->size()) : QString("no file"));
    }
  }
  return tally;
}

TPixel Pixel(int i) {
  TPixel p;
  p.Signal = quint16(100 + i * 7);
  p.Transmission = i % 3 ? 1.0f : 0.0923f;
  p.AmpF = i % 2 ? 16 : 1;
  p.AmpI = quint8(1 << (i % 7));
  return p;
}

void Report(const char *kind, const TTally &tally) {
  std::cout << "[ power cut ] " << kind << ": " << tally.Points << " crash points, " << tally.States
            << " states, " << tally.Violations.size() << " violations" << std::endl;
  EXPECT_TRUE(tally.Violations.isEmpty()) << kind << "\n"
                                          << tally.Violations.mid(0, 20).join("\n").toStdString();
}

QString Fresh(const QString &name) {
  const QString folder = TestRoot() + "/power-cut";
  QDir().mkpath(folder);
  return folder + "/" + name;
}

void AddOne(TTally &sum, const TTally &t) {
  sum.Points += t.Points;
  sum.States += t.States;
  sum.Violations += t.Violations;
}
}  // namespace

TEST(PowerCut, EverySavedFileIsTheOldOrTheNewOneWhole) {
  {
    auto data = std::make_unique<TProjectData>();
    data->ZeroPosition = 30000;
    data->Note = "before";
    for (int i = 0; i < 40; ++i) data->Pixels[size_t(29980 + i)] = Pixel(i);
    data->RecomputeStatistics();
    const QString file = Fresh("run.vtp");
    TTally t = ReplayedSave(file, [&] { SaveProject(*data, file); });
    data->Note = "after";
    data->Pixels[30100] = Pixel(3);
    AddOne(t, ReplayedSave(file, [&] { SaveProject(*data, file); }));
    Report("project file", t);

    const QString exported = Fresh("run.txt");
    TTally e = ReplayedSave(exported, [&] { ExportData(*data, exported, 30000); });
    data->Pixels[30200] = Pixel(5);
    AddOne(e, ReplayedSave(exported, [&] { ExportData(*data, exported, 30000); }));
    Report("export", e);
  }
  {
    // The settings folder does not exist before the first save.
    TSettingsStorage settings;
    settings.FileName = TPaths::SettingsFile();
    settings.AddParam({"General"}, "Zero", qint64(30000));
    TTally t = ReplayedSave(settings.FileName, [&] { settings.Save(); });
    settings.AddParam({"General"}, "Zero", qint64(30123));
    AddOne(t, ReplayedSave(settings.FileName, [&] { settings.Save(); }));
    Report("settings file", t);
  }
  {
    TDictionary dictionary("Test");
    dictionary.Lookup("Start", true, true);
    const QString file = Fresh("Test.lng");
    TTally t = ReplayedSave(file, [&] { dictionary.SaveToFile(file); });
    dictionary.Lookup("Stop", true, true);
    AddOne(t, ReplayedSave(file, [&] { dictionary.SaveToFile(file); }));
    Report("dictionary", t);
  }
  {
    const QString file = Fresh("series.txt");
    TTally t = ReplayedSave(file, [&] { ExportHistogram({5, 5, 7}, 3, file); });
    AddOne(t, ReplayedSave(file, [&] { ExportHistogram({5, 6, 9, 9}, 4, file); }));
    Report("histogram", t);
  }
  {
    TTally t = ReplayedSave(TPaths::SimulatorStateFile(), [] { SaveSimulatorState({35000, 1234}); });
    AddOne(t, ReplayedSave(TPaths::SimulatorStateFile(), [] { SaveSimulatorState({30010, 400}); }));
    Report("simulator state", t);
  }
  {
    TDevice device(nullptr);
    device.EventLog = QStringList{"13:12:2026 05:00:00:000\tmeasurement\t"};
    const QString file = Fresh("veltravor.log");
    TTally t = ReplayedSave(file, [&] { device.SaveEventLog(file); });
    device.EventLog << "13:12:2026 05:00:01:000\tresult\t512";
    AddOne(t, ReplayedSave(file, [&] { device.SaveEventLog(file); }));
    Report("event log", t);
  }
}

TEST(PowerCut, TheJournalRecoversEverySyncedPointAndNoDamagedOne) {
  // A journals folder that does not exist yet: the first run makes it.
  const QString folder = TestRoot() + "/state-power-cut/veltravor/journals";
  auto data = std::make_unique<TProjectData>();
  data->ZeroPosition = 30000;
  for (int i = 0; i < 5; ++i) data->Pixels[size_t(20000 + i)] = Pixel(i);
  data->RecomputeStatistics();

  constexpr int Points = 60;
  TRecorder rec(TestRoot());
  SetFileSystem(&rec);
  std::unique_ptr<TRunJournal> journal = TRunJournal::Begin(*data, folder);
  rec.Mark("begun");
  for (int i = 0; i < Points; ++i) {
    journal->Append(29970 + i, Pixel(i));
    // Now and then the run gives the background sync time, or flushes.
    if (i % 7 == 3) QThread::msleep(250);
    if (i % 20 == 19) journal->Flush();
  }
  journal.reset();
  SetFileSystem(nullptr);

  // The journal's inode, and how many points each crash point has synced.
  const QByteArray dir = Clean(QFile::encodeName(folder));
  int inode = -1;
  for (const TOp &op : rec.Ops)
    if (op.Kind == TOp::Create && Parent(op.Path) == dir) inode = op.Inode;
  ASSERT_GE(inode, 0);

  TTally tally;
  bool begun = false;
  qsizetype synced = 0;
  QByteArray durableBytes;
  for (qsizetype point = 0; point <= rec.Ops.size(); ++point) {
    if (point > 0) {
      const TOp &op = rec.Ops[point - 1];
      if (op.Kind == TOp::Mark) begun = true;
      if (op.Kind == TOp::DataSync && op.Inode == inode) {
        // Everything written to the journal so far is on the disk.
        durableBytes.clear();
        for (qsizetype i = 0; i < point; ++i)
          if (rec.Ops[i].Kind == TOp::Write && rec.Ops[i].Inode == inode) {
            const TOp &w = rec.Ops[i];
            if (durableBytes.size() < w.Offset + w.Bytes.size())
              durableBytes.resize(w.Offset + w.Bytes.size(), '\0');
            std::memcpy(durableBytes.data() + w.Offset, w.Bytes.constData(), size_t(w.Bytes.size()));
          }
        try {
          synced = ReadJournalBytes(durableBytes.constData(), durableBytes.size()).Points.size();
        } catch (const std::exception &) {
          synced = 0;
        }
      }
    }
    ++tally.Points;
    for (int state = 0; state < StatesPerPoint; ++state) {
      ++tally.States;
      const TDisk disk = Crash(rec, point, state);
      QList<QByteArray> journals;
      for (const QByteArray &f : disk.FilesIn(dir))
        if (f.endsWith(".vtj")) journals << f;
      const QString where = QString("crash point %1 of %2, state %3: ")
                                .arg(point)
                                .arg(rec.Ops.size())
                                .arg(state);
      if (journals.isEmpty()) {
        if (begun) tally.Violations << where + "no journal after Begin returned";
        continue;
      }
      if (journals.size() > 1) tally.Violations << where + "more than one journal";
      const QByteArray bytes = *disk.File(journals[0]);
      try {
        const TJournalContents j = ReadJournalBytes(bytes.constData(), bytes.size());
        if (j.Points.size() < synced)
          tally.Violations << where + QString("%1 points, %2 were synced").arg(j.Points.size()).arg(synced);
        for (qsizetype i = 0; i < j.Points.size(); ++i) {
          const TPixel expected = Pixel(int(i));
          const TJournalPoint &p = j.Points[i];
          if (i >= Points || p.Index != 29970 + i || p.Pixel.Signal != expected.Signal ||
              p.Pixel.Transmission != expected.Transmission || p.Pixel.AmpF != expected.AmpF ||
              p.Pixel.AmpI != expected.AmpI) {
            tally.Violations << where + QString("point %1 is damaged").arg(i);
            break;
          }
        }
        auto recovered = std::make_unique<TProjectData>();
        RecoverJournal(j, *recovered, 30000);
        if (recovered->PixelCount != 5 + j.Points.size())
          tally.Violations << where + "the earlier points did not come back";
      } catch (const std::exception &e) {
        tally.Violations << where + e.what();
      }
    }
  }
  EXPECT_GT(synced, 0);
  Report("run journal", tally);
}
