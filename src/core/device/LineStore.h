// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QIODevice;

// An append-only list of text lines kept in a file rather than in memory,
// read back a block at a time: the log window's store, which keeps every line
// of a session however long it runs.
//
// Lines are grouped in blocks of BlockLines. Finished blocks are written to
// the file as UTF-8, one line per '\n'; memory holds one byte offset per
// block, the unfinished last block, and a few blocks lately read back: ten
// million lines cost some 80 KiB of index besides the file. A block in memory
// is its UTF-8 bytes and the ends of its lines, two allocations rather than
// one per line, so that reading back and dropping blocks all session long
// does not fragment the heap; lines are decoded as they are asked for.
//
// The file is by default a temporary file in the system's temporary folder,
// unnamed where the system allows it (Linux), so nothing of it stays behind,
// not even after a crash; otherwise it is removed with the store.
//
// When the file cannot be created or a write fails (a full disk, a lost
// device), no line is lost: the block that failed and every block after it
// stay in memory, as a plain list would, and InMemory() / ErrorString() say
// so, for the window to tell the operator. Clear tries the file again. A read
// that fails later gives empty lines for that block and sets ErrorString().
//
// Not thread-safe: one thread (the log window's, the main thread) uses it.
class TLineStore {
 public:
  static constexpr int BlockLines = 1024;

  // The store in a temporary file of folder (the system's temporary folder
  // when empty).
  explicit TLineStore(const QString &folder = QString());
  // The store in file: open for reading and writing, random access, empty;
  // nullptr keeps every line in memory. Tests pass files that fail.
  explicit TLineStore(std::unique_ptr<QIODevice> file);
  ~TLineStore();
  TLineStore(const TLineStore &) = delete;
  TLineStore &operator=(const TLineStore &) = delete;

  // Appends each text as a line; a text holding line breaks ("\n", "\r\n")
  // becomes several lines, as a text box would show it.
  void Append(const QStringList &texts);
  void Append(const QString &text) { Append(QStringList{text}); }
  // Empties the store and gives the file back its space.
  void Clear();

  qint64 Count() const { return FCount; }
  // Line index (0 .. Count()-1); an empty text outside.
  QString Line(qint64 index) const;
  // The lines first .. first+count-1 that exist.
  QStringList Lines(qint64 first, qint64 count) const;
  // The longest line in characters seen since the last Clear.
  const QString &LongestLine() const { return FLongest; }

  // Blocks not written to the file because it failed: memory grows again.
  bool InMemory() const { return FFailedFrom >= 0; }
  // What went wrong last; empty while the file works.
  QString ErrorString() const { return FError; }
  // Bytes written to the file since the last Clear.
  qint64 FileBytes() const { return FEnd; }

 private:
  // Lines as UTF-8, each ended by '\n'; Ends[i] is the offset just past
  // line i's '\n'.
  struct TBlock {
    QByteArray Bytes;
    std::vector<qint32> Ends;
    qsizetype Count() const { return qsizetype(Ends.size()); }
    // Line i of the block; an empty text outside.
    QString Line(qsizetype i) const;
  };
  struct TCached {
    qint64 Index = -1;
    quint64 Used = 0;
    TBlock Block;
  };

  void OpenTemporary();
  void AppendLine(const QString &line);
  void FinishBlock();
  const TBlock &Block(qint64 block) const;

  // Where a temporary file is made (again, by Clear, when it could not be).
  QString FFolder;
  bool FTemporary = false;
  std::unique_ptr<QIODevice> FFile;
  qint64 FCount = 0;
  qint64 FEnd = 0;  // bytes in use in the file
  // Offsets in the file of finished blocks 0 .. FOffsets.size()-1; a deque
  // grows a little at a time, without a vector's doubled reserve.
  std::deque<qint64> FOffsets;
  // When the file failed: the first block kept in memory, then every later
  // finished block in FMemoryBlocks. -1 while the file works.
  qint64 FFailedFrom = -1;
  std::deque<TBlock> FMemoryBlocks;
  TBlock FTail;  // the unfinished last block
  QString FLongest;
  mutable QString FError;
  // A few blocks lately read back, least recently used replaced first.
  mutable std::vector<TCached> FCache;
  mutable quint64 FUse = 0;
  const TBlock FEmpty;
};
