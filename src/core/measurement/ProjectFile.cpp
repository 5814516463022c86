// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>


#include "app/AppError.h"
#include "app/DurableFile.h"
#include "app/Messages.h"
#include "app/Notifier.h"
#include "app/TextFile.h"
#include "measurement/ProjectData.h"

const char *const StreamReadError = "Stream read error";
const char *const InvalidPropertyValue = "Invalid property value";

namespace {
// Each stored value is one tag byte followed by its payload in little-endian order.
enum : quint8 {
  TagInt8 = 0x02,
  TagInt16 = 0x03,
  TagInt32 = 0x04,
  TagString = 0x06,
  TagLString = 0x0C,
  TagSingle = 0x0F,
  TagWString = 0x12,
  TagInt64 = 0x13,
  TagUtf8String = 0x14,
};

QString NativeName(const QString &fileName) {
  return QDir::toNativeSeparators(fileName);
}

// CR LF must become LF before lone CRs are replaced; otherwise "\r\n" would turn into two line
// breaks.
QString FromFileLineBreaks(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(u'\r', u'\n');
  return text;
}
}  // namespace

// ---------------------------------------------------------------- reading

void TValueReader::InvalidValue() {
  // The function always throws, which lets the readers' default branches end without a return
  // value.
  throw EAppError(QString::fromLatin1(InvalidPropertyValue));
}

const char *TValueReader::Take(qint64 bytes) {
  // Every read goes through this check, so a short or corrupt stream raises StreamReadError and
  // nothing beyond FData + size is touched; a negative count is rejected too.
  if (bytes < 0 || bytes > Remaining()) throw EAppError(QString::fromLatin1(StreamReadError));
  const char *p = FData + FPos;
  FPos += bytes;
  return p;
}

quint8 TValueReader::ReadTag() {
  return quint8(*Take(1));
}

// Only the three integer widths are accepted; a 64-bit or single value here is an invalid value.
qint32 TValueReader::ReadInteger() {
  switch (ReadTag()) {
    case TagInt8:
      return qint8(*Take(1));
    case TagInt16:
      return qFromLittleEndian<qint16>(Take(2));
    case TagInt32:
      return qFromLittleEndian<qint32>(Take(4));
    default:
      InvalidValue();
  }
}

// Integers of any width are also accepted as singles; a large 64-bit value is rounded to float
// precision.
float TValueReader::ReadSingle() {
  switch (ReadTag()) {
    case TagInt8:
      return float(qint8(*Take(1)));
    case TagInt16:
      return float(qFromLittleEndian<qint16>(Take(2)));
    case TagInt32:
      return float(qFromLittleEndian<qint32>(Take(4)));
    case TagInt64:
      return float(qFromLittleEndian<qint64>(Take(8)));
    case TagSingle: {
      const quint32 bits = qFromLittleEndian<quint32>(Take(4));
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default:
      InvalidValue();
  }
}

QString TValueReader::ReadText() {
  switch (ReadTag()) {
    case TagString: {
      // The length here is one byte (0..255); Take checks it against the remaining bytes before
      // the array is built.
      const qint64 length = quint8(*Take(1));
      return DecodeText8(QByteArray(Take(length), length));
    }
    case TagLString: {
      const qint64 length = qFromLittleEndian<quint32>(Take(4));
      return DecodeText8(QByteArray(Take(length), length));
    }
    case TagUtf8String: {
      const qint64 length = qFromLittleEndian<quint32>(Take(4));
      return QString::fromUtf8(Take(length), length);
    }
    case TagWString: {
      const qint64 units = qFromLittleEndian<quint32>(Take(4));
      // units is at most 2^32 - 1, so units * 2 fits in qint64 and goes through Take's bounds
      // check.
      const char *p = Take(units * 2);
      QString text(units, Qt::Uninitialized);
      // The little-endian UTF-16 units are converted straight into the string's buffer.
      qFromLittleEndian<quint16>(p, units, text.data());
      return text;
    }
    default:
      InvalidValue();
  }
}

// ---------------------------------------------------------------- writing

void TValueWriter::WriteInteger(qint32 value) {
  char bytes[5];
  int n;
  // The smallest width that holds the value is used: -5 is 02 FB, 200 is 03 C8 00, and 70000 takes
  // the 4-byte form with tag 04.
  if (value >= -128 && value <= 127) {
    bytes[0] = char(TagInt8);
    bytes[1] = char(qint8(value));
    n = 2;
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = char(TagInt16);
    qToLittleEndian<qint16>(qint16(value), bytes + 1);
    n = 3;
  } else {
    bytes[0] = char(TagInt32);
    qToLittleEndian<qint32>(value, bytes + 1);
    n = 5;
  }
  FOut.append(bytes, n);
}

void TValueWriter::WriteSingle(float value) {
  char bytes[5];
  bytes[0] = char(TagSingle);
  quint32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  qToLittleEndian<quint32>(bits, bytes + 1);
  FOut.append(bytes, 5);
}

// Text is always written as tag 0x0C with a 4-byte length followed by the UTF-8 bytes.
void TValueWriter::WriteText(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  char head[5];
  head[0] = char(TagLString);
  qToLittleEndian<quint32>(quint32(bytes.size()), head + 1);
  FOut.append(head, 5);
  FOut.append(bytes);
}

QByteArray EncodeProject(const TProjectData &data) {
  QByteArray out;
  int count = 0;
  // The measured count must be known before any pixel is written, because it precedes them in the
  // stream.
  for (const TPixel &p : data.Pixels) count += p.Measured() ? 1 : 0;
  out.reserve(64 + data.Note.size() * 3 + count * 16);
  TValueWriter w(out);
  // The field order (zero, left, step, right) must match DecodeProject's reads exactly.
  w.WriteInteger(data.ZeroPosition);
  w.WriteInteger(data.Left);
  w.WriteInteger(data.Step);
  w.WriteInteger(data.Right);
  w.WriteInteger(data.Interval.Count());
  for (const TIntervalRow &row : data.Interval.Rows()) {
    // Empty fields are stored as 0, so an empty shift or step is loaded back as 0, and Assign then
    // empties a step of 0.
    w.WriteInteger(row.Shift.value_or(0));
    w.WriteInteger(row.Step.value_or(0));
  }
  // Line breaks are normalised to LF and then written as CR LF.
  QString note = FromFileLineBreaks(data.Note);
  note.replace(u'\n', QLatin1String("\r\n"));
  w.WriteText(note);
  w.WriteInteger(count);
  // Only measured pixels are written, in ascending index, each followed by its four fields.
  for (int i = 0; i <= MaxPixel; ++i) {
    const TPixel &p = data.Pixels[i];
    if (!p.Measured()) continue;
    w.WriteInteger(i);
    w.WriteInteger(p.Signal);
    w.WriteSingle(p.Transmission);
    w.WriteInteger(p.AmpF);
    w.WriteInteger(p.AmpI);
  }
  return out;
}

void DecodeProject(const char *data, qint64 size,
                   const std::function<void(const TProjectHeader &)> &onHeader,
                   const std::function<void(const TStoredPixel &)> &onPixel) {
  TValueReader r(data, size);
  TProjectHeader h;
  h.ZeroPosition = r.ReadInteger();
  h.Left = r.ReadInteger();
  h.Step = r.ReadInteger();
  h.Right = r.ReadInteger();
  const qint32 rows = r.ReadInteger();
  // Counts are not trusted ahead: entries are read one by one, so a file cut
  // short delivers every complete row and pixel before the cut, then raises.
  // Nothing beyond the end is read, and a huge count costs no more than the
  // bytes that are there.
  try {
    for (qint32 i = 0; i < rows; ++i) {
      const qint32 shift = r.ReadInteger();
      const qint32 step = r.ReadInteger();
      h.Rows.append({shift, step});
    }
    h.Note = FromFileLineBreaks(r.ReadText());
  } catch (...) {
    onHeader(h);
    throw;
  }
  onHeader(h);
  const qint32 pixels = r.ReadInteger();
  for (qint32 i = 0; i < pixels; ++i) {
    TStoredPixel p;
    // Index is passed on as stored; moving it to the current zero position is left to the caller.
    p.Index = r.ReadInteger();
    p.Signal = r.ReadInteger();
    p.Transmission = r.ReadSingle();
    p.AmpF = r.ReadInteger();
    p.AmpI = r.ReadInteger();
    onPixel(p);
  }
}

// ---------------------------------------------------------------- files

TFileBytes::TFileBytes(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EAppError(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(NativeName(fileName), file.errorString()));
  FBytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EAppError(QStringLiteral("Cannot read file \"%1\". %2")
                        .arg(NativeName(fileName), file.errorString()));
}

void SaveProject(TProjectData &data, const QString &fileName) {
  TAtomicFile file(fileName);
  {
    // The read lock is held from encoding through Commit, so the worker cannot store a point
    // between encoding and clearing Modified.
    QReadLocker lock(&data.DataLock);
    const QByteArray bytes = EncodeProject(data);
    if (!file.Open())
      throw EAppError(QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(NativeName(fileName), file.ErrorString()));
    // Commit syncs the data and the folder: the new name survives a power cut.
    if (!file.Write(bytes) || !file.Commit())
      throw EAppError(QStringLiteral("Cannot write file \"%1\". %2")
                          .arg(NativeName(fileName), file.ErrorString()));
    // Cleared before the worker can store the next point, so a point stored
    // after this save still marks the project modified.
    data.Modified = false;
  }
  // The name is updated only after a successful commit; on failure the project keeps its old name
  // and path.
  data.ProjectName = QFileInfo(fileName).completeBaseName();
  data.ProjectFileName = fileName;
}

qint64 LoadProjectBytes(TProjectData &data, const char *bytes, qint64 size, int zero,
                        qint64 *damaged) {
  // The table is emptied first, so a file cut short leaves only the pixels read before the cut.
  std::fill(data.Pixels.begin(), data.Pixels.end(), TPixel{});
  qint64 shift = 0;
  qint64 deleted = 0;
  qint64 leftOut = 0;
  // finish runs on success and on failure alike, so the statistics and zero position always match
  // what was actually loaded.
  auto finish = [&] {
    data.ZeroPosition = zero;
    data.RecomputeStatistics();
    if (damaged) *damaged = leftOut;
  };
  try {
    DecodeProject(
        bytes, size,
        [&](const TProjectHeader &h) {
          // Example: stored zero 30000 and current zero 30100 give shift 100, so stored index 500
          // lands at 600.
          shift = qint64(zero) - h.ZeroPosition;
          data.Left = h.Left;
          data.Step = h.Step;
          data.Right = h.Right;
          QList<TIntervalRow> rows;
          rows.reserve(h.Rows.size());
          for (const auto &row : h.Rows) rows.append({row.first, row.second, {}});
          data.Interval.Assign(std::move(rows));
          data.Note = h.Note;
        },
        [&](const TStoredPixel &p) {
          const qint64 index = p.Index + shift;
          // Pixels moved outside 0..70000 by the shift are counted, not stored, and the count is
          // returned.
          if (index < 0 || index > MaxPixel) {
            ++deleted;
            return;
          }
          TPixel px;
          px.Signal = quint16(p.Signal);
          px.Transmission = p.Transmission;
          px.AmpF = quint8(p.AmpF);
          px.AmpI = quint8(p.AmpI);
          // An entry without a value (transmission 0, input gain 0) is left
          // out: one would take the peak of the whole curve.
          if (px.Measured() && !HasFiniteValue(px)) {
            ++leftOut;
            return;
          }
          // A later entry with the same index overwrites an earlier one.
          data.Pixels[index] = px;
        });
  } catch (...) {
    // The error is rethrown after finish, so the pixels read before a cut stay in the table.
    finish();
    throw;
  }
  finish();
  return deleted;
}

QString DamagedPixelsText(qint64 count) {
  return TranslateFmt(
      "Some pixels (%) were left out because their values are not valid numbers (zero "
      "transmission or gain).",
      {count});
}

int LoadProject(TProjectData &data, const QString &fileName, int zero) {
  // The whole file is read into memory; an open or read failure raises before any project data is
  // touched.
  const TFileBytes bytes(fileName);
  qint64 damaged = 0;
  const qint64 deleted = LoadProjectBytes(data, bytes.Data(), bytes.Size(), zero, &damaged);
  data.ProjectName = QFileInfo(fileName).completeBaseName();
  data.ProjectFileName = fileName;
  data.Modified = false;
  if (deleted > 0)
    NotifyWarning(TranslateFmt(
        "Some pixels (%) were deleted due to shift of delay line zero position.", {deleted}));
  if (damaged > 0) NotifyWarning(DamagedPixelsText(damaged));
  // The count is clamped so a huge count from a damaged file cannot overflow int.
  return int(std::min<qint64>(deleted, std::numeric_limits<int>::max()));
}
