// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStorage.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>

#include "app/AppError.h"
#include "app/Messages.h"
#include "app/Notifier.h"
#include "app/TextFile.h"

namespace {
const QString TwoSpaces = QStringLiteral("  ");

// Names are found case-insensitively after blanks are normalized, so "Main  Form" and "main form"
// address the same key or value.
QString MatchName(const QString &name) {
  return TSettingsStorage::NormalizeName(name).toLower();
}

// Raises the programming errors of a bad key path; operation names the caller.
void CheckKeyPath(const TKeyPath &keyPath, const char *operation) {
  // An empty path or any component that normalizes to empty is refused, so no key is ever stored
  // with an empty match name.
  if (keyPath.isEmpty())
    throw EAppError(QString("Key is not defined (TSettingsStorage.%1).").arg(operation));
  for (const QString &component : keyPath) {
    if (TSettingsStorage::NormalizeName(component).isEmpty())
      throw EAppError(QString("Key \"%1\" has empty string (TSettingsStorage.%2).")
                          .arg(TSettingsStorage::PathText(keyPath), operation));
  }
}

TSettingsStorageKey *FindKey(const QList<TSettingsStorageKey *> &keys, const QString &match) {
  // Linear search over one level: lookups cost the number of siblings, and the first key with that
  // match wins.
  for (TSettingsStorageKey *key : keys)
    if (key->Match == match) return key;
  return nullptr;
}

// The general format of the earlier program: up to 15 significant digits, an
// exponent as in 1E-5, the locale's decimal separator and no group separators.
// Digits, signs and the exponent stay ASCII whatever the locale: some locales
// write "−" (U+2212), native digits or "1×10^−07", which no other locale reads.
QString FloatText(double value) {
  // Example: 1e-05 is produced as "1e-05"; the sign is kept, the "+" and leading zeros are
  // dropped, giving "1E-5". 1.5e+20 becomes "1.5E20", and under a comma locale "1,5E20".
  QString text = QString::number(value, 'g', 15);
  const qsizetype e = text.indexOf(u'e');
  if (e >= 0) {
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    QString sign;
    if (exponent.startsWith(u'-')) sign = "-";
    if (exponent.startsWith(u'-') || exponent.startsWith(u'+')) exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.startsWith(u'0')) exponent.remove(0, 1);
    text = mantissa + "E" + sign + exponent;
  }
  // Only the point is localized; no group separators are inserted, which TextToFloat relies on
  // when it rejects them.
  return text.replace(u'.', QLocale().decimalPoint());
}

QString ValueText(const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      // Written in this spelling so that ReadBool reads it back case-insensitively.
      return value.toBool() ? "True" : "False";
    case QMetaType::Double:
    case QMetaType::Float:
      return FloatText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      // Every integer type goes through a signed 64-bit conversion.
      return QString::number(value.toLongLong());
    default:
      // Text and any other type use QVariant's own conversion to text.
      return value.toString();
  }
}

// A value is one line of the file. A line break in a text (a file name on
// Linux may hold one) would otherwise start a line of its own and be read
// back as another section or value, overwriting settings: it is written as a
// blank instead.
QString OneLine(QString text) {
  for (QChar &c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return text;
}

void WriteKey(const TSettingsStorageKey *key, const QString &section, QStringList &lines) {
  // A section header holds the whole path, its components joined by two spaces, so {"Forms",
  // "TfmMain"} is written as "[Forms  TfmMain]" and ReadFromLines splits it back on those two
  // spaces.
  lines << "[" + section + "]";
  for (const TSettingsStorageParam &param : key->Params)
    lines << param.Name + "=" + OneLine(ValueText(param.Value));
  for (const TSettingsStorageKey *child : key->SubKeys)
    WriteKey(child, section + TwoSpaces + TSettingsStorage::NormalizeName(child->Name), lines);
}

bool IsText(const QVariant &v) {
  return v.typeId() == QMetaType::QString;
}

bool TextToInt64(const QString &text, qint64 &result) {
  bool ok = false;
  // Base 10 only and no fraction: "12" converts, "12.0" and "0x10" do not.
  result = text.trimmed().toLongLong(&ok, 10);
  return ok;
}

bool TextToFloat(const QString &text, double &result) {
  bool ok = false;
  const QString t = text.trimmed();
  // The user's locale first (also hand-written native forms). Group
  // separators are never written, and accepting them would read "1.000"
  // written under a point locale as 1000 under a comma locale.
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  result = locale.toDouble(t, &ok);
  // The ASCII form FloatText writes (the locale's decimal separator, or a
  // point from a file written under another locale).
  if (!ok) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    // Example under a comma locale: "1.5" is refused by the locale, since a point is a group
    // separator there, and the C locale reads it as 1.5 after any comma has been turned into a
    // point.
    result = c.toDouble(QString(t).replace(locale.decimalPoint(), "."), &ok);
  }
  // Infinities and NaN count as failures, so callers fall back to their default.
  return ok && std::isfinite(result);
}
}  // namespace

TSettingsStorageKey::~TSettingsStorageKey() {
  // A key owns its child keys; deleting a top-level key frees its whole subtree.
  qDeleteAll(SubKeys);
}

TSettingsStorage::~TSettingsStorage() {
  qDeleteAll(Keys);
}

QString TSettingsStorage::NormalizeName(const QString &name) {
  QString result;
  result.reserve(name.size());
  for (QChar c : name) {
    // Runs of spaces collapse to one. Only the space character counts, not tabs.
    if (c == u' ' && result.endsWith(u' ')) continue;
    result += c;
  }
  if (result.startsWith(u' ')) result.remove(0, 1);
  // Example: "  a   b  " becomes " a b " in the loop and "a b" after the trim.
  if (result.endsWith(u' ')) result.chop(1);
  return result;
}

QString TSettingsStorage::PathText(const TKeyPath &keyPath) {
  return "[" + keyPath.join(", ") + "]";
}

void TSettingsStorage::AddParam(const TKeyPath &keyPath, const QString &name,
                                const QVariant &value) {
  CheckKeyPath(keyPath, "AddParam");
  // The path is checked before an empty name is ignored, so a bad path raises even when nothing
  // would be stored.
  if (name.isEmpty()) return;
  QList<TSettingsStorageKey *> *level = &Keys;
  TSettingsStorageKey *key = nullptr;
  for (const QString &component : keyPath) {
    const QString match = MatchName(component);
    key = FindKey(*level, match);
    if (!key) {
      // A new key keeps the spelling of its first use; a later call with other case or spacing
      // finds it through Match and leaves Name unchanged.
      key = new TSettingsStorageKey(component);
      key->Match = match;
      level->append(key);
    }
    level = &key->SubKeys;
  }
  const QString match = MatchName(name);
  // Compared with the stored match names: a file of many values would
  // otherwise build two strings for every pair of names while it loads.
  for (TSettingsStorageParam &param : key->Params) {
    if (param.Match == match) {
      // A repeated name replaces the value, and its type, but keeps the first spelling of the
      // name.
      param.Value = value;
      return;
    }
  }
  // Values stay in order of first storing, which is the order WriteKey writes them.
  key->Params.append({name, value, match});
}

QVariant TSettingsStorage::ReadParam(const TKeyPath &keyPath, const QString &name,
                                     const QVariant &defaultValue) const {
  CheckKeyPath(keyPath, "ReadParam");
  const QList<TSettingsStorageKey *> *level = &Keys;
  const TSettingsStorageKey *key = nullptr;
  for (const QString &component : keyPath) {
    key = FindKey(*level, MatchName(component));
    // A missing key returns the default at once and creates nothing, unlike AddParam.
    if (!key) return defaultValue;
    level = &key->SubKeys;
  }
  const QString match = MatchName(name);
  for (const TSettingsStorageParam &param : key->Params)
    if (param.Match == match) return param.Value;
  return defaultValue;
}

qint64 TSettingsStorage::ReadInt64(const TKeyPath &keyPath, const QString &name,
                                   qint64 defaultValue) const {
  // An invalid QVariant stands for "not stored", so a stored value is always told apart from the
  // default.
  const QVariant v = ReadParam(keyPath, name, QVariant());
  if (!v.isValid()) return defaultValue;
  if (IsText(v)) {
    qint64 result = 0;
    return TextToInt64(v.toString(), result) ? result : defaultValue;
  }
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    // The bound stays below the qint64 limit of about 9.22e18, so the cast cannot overflow.
    // nearbyint uses the current rounding mode; by default 2.5 gives 2.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return defaultValue;
    return static_cast<qint64>(std::nearbyint(d));
  }
  bool ok = false;
  const qint64 result = v.toLongLong(&ok);
  // Other types, such as bool, go through QVariant; true gives 1.
  return ok ? result : defaultValue;
}

int TSettingsStorage::ReadInt(const TKeyPath &keyPath, const QString &name,
                              int defaultValue) const {
  const qint64 v = ReadInt64(keyPath, name, defaultValue);
  // Out-of-range values, such as text "3000000000", give the default instead of being truncated.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return defaultValue;
  return static_cast<int>(v);
}

bool TSettingsStorage::ReadBool(const TKeyPath &keyPath, const QString &name,
                                bool defaultValue) const {
  const QVariant v = ReadParam(keyPath, name, QVariant());
  if (!v.isValid()) return defaultValue;
  // A bool, number or other value stored while the program runs is converted by QVariant, so 0 is
  // false and any other number is true.
  if (!IsText(v)) return v.toBool();
  const QString t = v.toString().trimmed();
  if (t.compare("True", Qt::CaseInsensitive) == 0) return true;
  if (t.compare("False", Qt::CaseInsensitive) == 0) return false;
  double number = 0;
  // Numeric text counts as well: "1" and "2,5" are true, "0" and "0.0" are false, and "yes" gives
  // the default.
  if (TextToFloat(t, number)) return number != 0;
  return defaultValue;
}

double TSettingsStorage::ReadFloat(const TKeyPath &keyPath, const QString &name,
                                   double defaultValue) const {
  const QVariant v = ReadParam(keyPath, name, QVariant());
  if (!v.isValid()) return defaultValue;
  if (IsText(v)) {
    double result = 0;
    return TextToFloat(v.toString(), result) ? result : defaultValue;
  }
  bool ok = false;
  const double result = v.toDouble(&ok);
  return ok ? result : defaultValue;
}

QString TSettingsStorage::ReadText(const TKeyPath &keyPath, const QString &name,
                                   const QString &defaultValue) const {
  const QVariant v = ReadParam(keyPath, name, QVariant());
  if (!v.isValid()) return defaultValue;
  // A typed value is turned into the same text Save writes, for example a double 0.5 into "0,5"
  // under a comma locale.
  return ValueText(v);
}

void TSettingsStorage::ReadFromLines(const QStringList &lines) {
  TKeyPath current;
  for (const QString &line : lines) {
    const qsizetype close = line.indexOf(u']');
    // The line must start with "[" and close no earlier than its third character, so "[]" is not a
    // header; any text after "]" is ignored.
    if (line.startsWith(u'[') && close >= 2) {
      QString inner = line.mid(1, close - 1);
      TKeyPath path;
      qsizetype cut;
      // Example: "Forms  TfmMain" gives {"Forms", "TfmMain"}. Four spaces in a row give an empty
      // component, and one header can hold at most one trailing pair of spaces.
      while ((cut = inner.indexOf(TwoSpaces)) >= 0) {
        path << inner.left(cut);
        inner.remove(0, cut + 2);
      }
      if (!inner.isEmpty()) path << inner;
      // Raises on a header whose component is empty; the values read from earlier lines are
      // already in the tree.
      CheckKeyPath(path, "AddParam");
      current = path;
      continue;
    }
    // Lines before the first header, such as a leading comment, are skipped.
    if (current.isEmpty()) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 1) continue;
    const QString name = line.left(eq);
    // The value is everything after the first "=", so further "=" signs belong to it.
    const QString value = line.mid(eq + 1);
    // An empty value is not stored, so a text written as empty reads back as the caller's default.
    if (NormalizeName(name).isEmpty() || value.isEmpty()) continue;
    // Values from the file are stored as QString; the typed readers convert them when they are
    // read.
    AddParam(current, name, value);
  }
}

void TSettingsStorage::WriteToLines(QStringList &lines) const {
  for (const TSettingsStorageKey *key : Keys) WriteKey(key, NormalizeName(key->Name), lines);
}

void TSettingsStorage::Load(const QString &fileName) {
  // Load and Save share this rule: an empty argument means the store's own file.
  const QString file = fileName.isEmpty() ? FileName : fileName;
  QStringList lines;
  QString error;
  if (!ReadTextLines(file, lines, &error)) throw EAppError(error);
  // The tree is not cleared: values read later replace those with the same name, and all other
  // values stay.
  ReadFromLines(lines);
}

void TSettingsStorage::LoadOwnFile() {
  QStringList lines;
  QString error;
  if (!ReadTextLines(FileName, lines, &error)) throw EAppError(error);
  try {
    ReadFromLines(lines);
  } catch (const std::exception &) {
    // The bytes as they are on disk, not the decoded lines.
    QString copy = FileName + QStringLiteral(".unreadable");
    // Finds a free name: ".unreadable", then ".unreadable-2", ".unreadable-3" and so on, so no
    // earlier copy is overwritten.
    for (int n = 2; QFile::exists(copy); ++n)
      copy = FileName + QStringLiteral(".unreadable-%1").arg(n);
    QFile source(FileName);
    // The copy is made from the file on disk, not from the lines that were already read.
    if (source.copy(copy)) {
      FKeptCopy = copy;
      NotifyWarning(TranslateFmt(
          "The settings file \"%\" has a line that cannot be read; the lines after it are not "
          "used. The file as it was is kept in \"%\".",
          QStringList{FileName, copy}));
    } else {
      NotifyWarning(TranslateFmt(
          "The settings file \"%\" has a line that cannot be read; the lines after it are not "
          "used, and no copy of the file could be kept (%).",
          QStringList{FileName, source.errorString()}));
    }
    // The original exception is passed on, after the lines before the bad header have been stored.
    throw;
  }
}

bool TSettingsStorage::Save(const QString &fileName) const {
  const QString file = fileName.isEmpty() ? FileName : fileName;
  QStringList lines;
  WriteToLines(lines);
  QString error;
  // The error is reported here instead of being raised, so callers only check the result.
  if (WriteTextLines(file, lines, &error)) return true;
  NotifyWarning(error);
  return false;
}
