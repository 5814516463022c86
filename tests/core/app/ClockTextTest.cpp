// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLocale>

#include "app/ClockText.h"

// Milliseconds are truncated, so 999 shows as 00:00:00. Spans past a day wrap, so 86400000 + 61000
// shows as 00:01:01. A negative span shows as zero. Finnish and Danish both use a dot between the
// fields.
TEST(ClockText, SpansShowWithTheLocalesTimeSeparatorAndWrapAfterADay) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale finnish(QLocale::Finnish, QLocale::Finland);
  const QLocale danish(QLocale::Danish, QLocale::Denmark);
  EXPECT_EQ(TimeSeparator(english), ":");
  EXPECT_EQ(TimeSeparator(finnish), ".");
  EXPECT_EQ(TimeSeparator(danish), ".");
  const struct {
    qint64 ms;
    const char *english, *finnish;
  } cases[] = {
      {0, "00:00:00", "00.00.00"},
      {999, "00:00:00", "00.00.00"},
      {3723000, "01:02:03", "01.02.03"},
      {86399999, "23:59:59", "23.59.59"},
      {86400000 + 61000, "00:01:01", "00.01.01"},  // a day and a minute
      {-5000, "00:00:00", "00.00.00"},
  };
  for (const auto &c : cases) {
    // Streaming c.ms after each check names the failing case in the test output.
    EXPECT_EQ(ClockText(c.ms, english), c.english) << c.ms;
    EXPECT_EQ(ClockText(c.ms, finnish), c.finnish) << c.ms;
  }
}
