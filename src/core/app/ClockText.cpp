// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ClockText.h"

QString TimeSeparator(const QLocale &locale) {
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  qsizetype i = 0;
  while (i < format.size() && format[i] != u'h' && format[i] != u'H') ++i;
  if (i == format.size()) return QStringLiteral(":");
  while (i < format.size() && (format[i] == u'h' || format[i] == u'H')) ++i;
  qsizetype end = i;
  while (end < format.size() && !format[end].isLetter() && format[end] != u'\'') ++end;
  const QString separator = format.mid(i, end - i);
  return separator.isEmpty() ? QStringLiteral(":") : separator;
}

QString ClockText(qint64 ms, const QLocale &locale) {
  constexpr qint64 MsPerDay = 86400000;
  if (ms < 0) ms = 0;
  // The remainder drops whole days: 90000000 ms (25 hours) shows as 01:00:00.
  const qint64 seconds = ms % MsPerDay / 1000;
  auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
  const QString s = TimeSeparator(locale);
  return two(seconds / 3600) + s + two(seconds / 60 % 60) + s + two(seconds % 60);
}
