// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/LineStore.h"

#include <QDir>
#include <QFileDevice>
#include <QTemporaryFile>

#include <algorithm>

namespace {
constexpr size_t CachedBlocks = 4;  // a screen needs one or two; the rest for scrolling back and forth

QString TemporaryFolder(const QString &folder) {
  return folder.isEmpty() ? QDir::tempPath() : folder;
}
}  // namespace

TLineStore::TLineStore(const QString &folder)
    : FFolder(TemporaryFolder(folder)), FTemporary(true) {
  OpenTemporary();
}

TLineStore::TLineStore(std::unique_ptr<QIODevice> file) : FFile(std::move(file)) {
  if (!FFile) FFailedFrom = 0;
}

TLineStore::~TLineStore() = default;

void TLineStore::OpenTemporary() {
  // No temporary folder (TMPDIR names none that exists): not the current
  // folder instead, which may be anything.
  if (FFolder.isEmpty()) {
    FFile.reset();
    FFailedFrom = 0;
    FError = QStringLiteral("There is no temporary folder.");
    return;
  }
  // The name is never asked for, so that on Linux the file stays unnamed and
  // disappears with the process whatever way it ends.
  auto file = std::make_unique<QTemporaryFile>(QDir(FFolder).filePath(QStringLiteral("veltravor-log-XXXXXX")));
  if (file->open()) {
    FFile = std::move(file);
    FFailedFrom = -1;
  } else {
    FFile.reset();
    FFailedFrom = 0;
    FError = file->errorString();
  }
}

void TLineStore::Append(const QStringList &texts) {
  for (const QString &text : texts) {
    if (!text.contains(u'\n')) {
      AppendLine(text);
      continue;
    }
    for (QString line : text.split(u'\n')) {
      if (line.endsWith(u'\r')) line.chop(1);
      AppendLine(line);
    }
  }
}

void TLineStore::AppendLine(const QString &line) {
  FTail.Bytes += line.toUtf8();
  FTail.Bytes += '\n';
  FTail.Ends.push_back(qint32(FTail.Bytes.size()));
  ++FCount;
  if (line.size() > FLongest.size()) FLongest = line;
  if (FTail.Count() == BlockLines) FinishBlock();
}

void TLineStore::FinishBlock() {
  const qint64 block = FCount / BlockLines - 1;
  if (!InMemory()) {
    // Buffered bytes that cannot reach the file fail on flush, not on write.
    auto *fileDevice = qobject_cast<QFileDevice *>(FFile.get());
    if (FFile->seek(FEnd) && FFile->write(FTail.Bytes) == FTail.Bytes.size() &&
        (!fileDevice || fileDevice->flush())) {
      FOffsets.push_back(FEnd);
      FEnd += FTail.Bytes.size();
      // The buffers are kept for the next block.
      FTail.Bytes.resize(0);
      FTail.Ends.clear();
      return;
    }
    FError = FFile->errorString();
    if (FError.isEmpty()) FError = QStringLiteral("The file could not be written.");
    FFailedFrom = block;
  }
  FTail.Bytes.squeeze();
  FMemoryBlocks.push_back(std::move(FTail));
  FTail = TBlock();
}

void TLineStore::Clear() {
  FCount = 0;
  FEnd = 0;
  FOffsets.clear();
  FMemoryBlocks.clear();
  FTail = TBlock();
  FLongest.clear();
  FError.clear();
  FCache.clear();
  if (FFile) {
    FFailedFrom = -1;
    // The space back; a file that cannot shrink is overwritten from its start.
    if (auto *fileDevice = qobject_cast<QFileDevice *>(FFile.get())) fileDevice->resize(0);
  } else if (FTemporary) {
    OpenTemporary();
  }
}

QString TLineStore::TBlock::Line(qsizetype i) const {
  if (i < 0 || i >= Count()) return QString();
  const qint32 start = i == 0 ? 0 : Ends[size_t(i) - 1];
  return QString::fromUtf8(Bytes.constData() + start, Ends[size_t(i)] - 1 - start);
}

const TLineStore::TBlock &TLineStore::Block(qint64 block) const {
  if (block == FCount / BlockLines) return FTail;
  if (FFailedFrom >= 0 && block >= FFailedFrom) return FMemoryBlocks[size_t(block - FFailedFrom)];
  for (TCached &cached : FCache)
    if (cached.Index == block) {
      cached.Used = ++FUse;
      return cached.Block;
    }
  const qint64 start = FOffsets[size_t(block)];
  const qint64 end = size_t(block) + 1 < FOffsets.size() ? FOffsets[size_t(block) + 1] : FEnd;
  TCached *slot;
  if (FCache.size() < CachedBlocks) {
    slot = &FCache.emplace_back();
  } else {
    slot = &*std::min_element(FCache.begin(), FCache.end(),
                              [](const TCached &a, const TCached &b) { return a.Used < b.Used; });
  }
  // The slot's buffers are reused: a block read back costs no allocation
  // once the cache is full.
  slot->Index = -1;
  QByteArray &bytes = slot->Block.Bytes;
  bytes.resize(end - start);
  if (!FFile->seek(start) || FFile->read(bytes.data(), bytes.size()) != bytes.size() ||
      !bytes.endsWith('\n')) {
    FError = FFile->errorString();
    if (FError.isEmpty()) FError = QStringLiteral("The file ends early.");
    return FEmpty;
  }
  std::vector<qint32> &ends = slot->Block.Ends;
  ends.clear();
  for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1))
    ends.push_back(qint32(at + 1));
  slot->Index = block;
  slot->Used = ++FUse;
  return slot->Block;
}

QString TLineStore::Line(qint64 index) const {
  if (index < 0 || index >= FCount) return QString();
  return Block(index / BlockLines).Line(qsizetype(index % BlockLines));
}

QStringList TLineStore::Lines(qint64 first, qint64 count) const {
  QStringList lines;
  const qint64 last = std::min(FCount, first + std::max<qint64>(count, 0));
  first = std::max<qint64>(first, 0);
  if (first >= last) return lines;
  lines.reserve(qsizetype(last - first));
  for (qint64 i = first; i < last;) {
    const qint64 index = i / BlockLines;
    const qint64 blockEnd = std::min(last, (index + 1) * BlockLines);
    const TBlock &block = Block(index);
    for (; i < blockEnd; ++i) lines << block.Line(qsizetype(i % BlockLines));
  }
  return lines;
}
