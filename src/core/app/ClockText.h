// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLocale>
#include <QString>

// The separator that follows the hours in the locale's time format (":" in
// most locales, "." in Finnish or Danish); ":" when the format shows none.
QString TimeSeparator(const QLocale &locale);

// A span of time in milliseconds as "hh", separator, "mm", separator, "ss"
// with the locale's time separator: two-digit hours of the day (so a span
// wraps after a day), minutes and seconds. A negative span shows as 0.
QString ClockText(qint64 ms, const QLocale &locale);
