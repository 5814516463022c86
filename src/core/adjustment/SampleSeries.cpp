// SPDX-License-Identifier: GPL-3.0-or-later
#include "adjustment/SampleSeries.h"


#include <algorithm>
#include <cmath>

#include "app/DurableFile.h"
#include "app/Rounding.h"

namespace {
// Femtoseconds of delay per carriage step: this decimal value, not 50/3.
constexpr long double FsPerStepExtended = 16.6666666L;

// nearbyintl rounds in the current rounding mode; in the default mode ties go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
qint64 NearestEven(long double value) {
  return qint64(std::nearbyintl(value));
}
}  // namespace

void TSampleSeries::Reset(int quantity) {
  // A negative quantity gives an empty series, which is Full at once, so Add stores nothing.
  FSamples = QList<int>(std::max(quantity, 0), 0);
  FBins.fill(0);
  FCount = 0;
  // 1024 and 0 are the opposite extremes, so the first Add replaces both.
  FMinimum = 1024;
  FMaximum = 0;
  FMaxBin = 0;
  FSum = 0;
}

void TSampleSeries::Add(int value) {
  if (Full()) return;
  // The Full check above keeps FCount below the list's size here.
  FSamples[FCount++] = value;
  FSum += value;
  FMinimum = std::min(FMinimum, value);
  FMaximum = std::max(FMaximum, value);
  // A value outside 0..1024 updates the statistics but no bin. FMaxBin is compared with the bin
  // just incremented.
  if (value >= 0 && value < BinCount) FMaxBin = std::max(FMaxBin, ++FBins[value]);
}

double TSampleSeries::Mean() const {
  return FCount ? double(FSum) / FCount : 0.0;
}

double TSampleSeries::Deviation() const {
  if (FCount == 0) return 0.0;
  // Two passes over every value: the mean first, then the squares about it,
  // which keeps the spread exact where one running sum of squares would not.
  const long double mean = (long double)FSum / FCount;
  long double squares = 0;
  for (int i = 0; i < FCount; ++i) {
    // The difference is taken in long double, against the mean computed from the exact integer
    // sum.
    const long double d = FSamples[i] - mean;
    squares += d * d;
  }
  return double(std::sqrt(squares / FCount));
}

QString TSampleSeries::AveragedText() const {
  return QString::number(qint64(RoundHalfEven(Mean()))) + QStringLiteral(" \u00B1 ") +
         QString::number(qint64(RoundHalfEven(Deviation())));
}

QByteArray HistogramText(const QList<int> &samples, int count) {
  // A negative count gives the header alone; a count beyond the list uses every sample.
  count = std::clamp(count, 0, int(samples.size()));
  QByteArray text = "signal\tquantity\r\n";
  if (count == 0) return text;
  const auto [low, high] = std::minmax_element(samples.begin(), samples.begin() + count);
  const int first = *low;
  QList<int> quantity(qsizetype(*high) - first + 1, 0);
  for (int i = 0; i < count; ++i) ++quantity[samples[i] - first];
  for (qsizetype v = 0; v < quantity.size(); ++v)
    text += QByteArray::number(first + v) + '\t' + QByteArray::number(quantity[v]) + "\r\n";
  return text;
}

void ExportHistogram(const QList<int> &samples, int count, const QString &fileName) {
  const QByteArray text = HistogramText(samples, count);
  SaveWholeFile(fileName, text);
}

qint64 DelayOfPosition(qint64 position, qint64 zero) {
  // For position 30006 and zero 30000: 6 * 16.6666666 = 99.9999996, which rounds to 100 fs.
  // PositionOfDelay(100, 30000) gives 6.000000024 + 30000, which rounds back to 30006.
  return NearestEven((long double)(position - zero) * FsPerStepExtended);
}

qint64 PositionOfDelay(qint64 delayFs, qint64 zero) {
  return NearestEven((long double)delayFs / FsPerStepExtended + (long double)zero);
}
