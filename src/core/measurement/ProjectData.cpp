// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/ProjectData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/AppError.h"
#include "app/Globals.h"
#include "app/Messages.h"
#include "settings/SettingsStorage.h"

// Example: index 100 under zero 40 gives 60 * 16.6666666 = 999.999996 fsec.
double DelayOf(int index, int zero) { return (double(index) - double(zero)) * FsPerStep; }

qint64 PositionOf(double delayFs, int zero) {
  // Clamped so that a pointer far outside any sensible axis cannot overflow
  // the integer conversion; such positions are outside 0..70000 anyway.
  double steps = RoundHalfEven(delayFs / FsPerStep);
  // The negated comparison also catches NaN, which becomes -1e15. Example: 1000 fs under zero 40
  // is 60.0000002 steps, rounded to 60, giving 100.
  if (!(steps > -1e15)) steps = -1e15;
  if (steps > 1e15) steps = 1e15;
  return qint64(steps) + zero;
}

void CheckLeftLimit(int fs, int zero) {
  // limit is the delay of position 0; e.g. zero 600 gives -9999.99996, and the message reports
  // -9999 because trunc goes toward zero.
  const double limit = -double(zero) * FsPerStep;
  if (limit > fs) RaiseError("Left interval limit is % fsec.", {qint64(std::trunc(limit))});
}

void CheckRightLimit(int fs, int zero) {
  // A delay equal to that of position 70000 passes.
  if ((double(MaxPixel) - zero) * FsPerStep >= fs) return;
  // The test uses the pixel table's end; only the reported limit uses the
  // configured length of the delay line.
  const int length = AppSettings ? AppSettings->ReadInt({"General"}, "DL_STEPS", 70000) : 70000;
  RaiseError("Right interval limit is % fsec.",
             {qint64(std::trunc((double(length) - zero) * FsPerStep))});
}

float PixelValue(const TPixel &p) {
  // Every division is done in double, so a zero transmission or gain yields an infinity or NaN
  // instead of a trap; HasFiniteValue tests for this.
  return float(double(p.Signal) / p.AmpF / p.AmpI / double(p.Transmission));
}

bool HasFiniteValue(const TPixel &p) { return std::isfinite(PixelValue(p)); }

TProjectData::TProjectData() : Pixels(PixelTotal) {}

float TProjectData::getValue(int index) const {
  if (index < 0 || index > MaxPixel)
    throw EAppError(QStringLiteral("Index is out of bound (getValue(%1)).").arg(index));
  return PixelValue(Pixels[index]);
}

void TProjectData::AddInterval(int leftFs, int rightFs, int step, int zero) {
  // A step below 1 would never advance; the spin edit and the table rules
  // keep it positive, a caller from elsewhere gets nothing planned.
  if (step <= 0) return;
  qint64 p = PositionOf(leftFs, zero);
  if (p < 0) p = 0;
  // A new segment never revisits a position already planned or gridded, and it continues after the
  // previous segment's last entry.
  if (!Plan.isEmpty() && p <= Plan.last()) p = qint64(Plan.last()) + 1;
  if (Adaptive && !Grid.isEmpty() && p <= Grid.last()) p = qint64(Grid.last()) + 1;
  // p is not negative here, so integer division floors; e.g. p 101 with step 4 becomes 26 * 4 =
  // 104.
  if (p % step != 0) p = (p / step + 1) * step;
  // last is left unrounded, so a position is included only if it does not exceed the exact end.
  const double last = double(rightFs) / FsPerStep + zero;
  // The strict bound leaves position 70000 itself out of every plan.
  for (; p < MaxPixel && double(p) <= last; p += step) {
    if (Adaptive) Grid.append(int(p));
    // Positions already measured are skipped, so a repeated run only adds missing points; Grid
    // still receives them.
    if (!Pixels[p].Measured()) Plan.append(int(p));
  }
}

void TProjectData::BuildPlan(int zero) {
  if (AdvancedMode)
    BuildAdvancedPlan(zero);
  else
    BuildStandardPlan(zero);
}

void TProjectData::BuildStandardPlan(int zero) {
  if (Right <= Left) RaiseError("Incorrect interval.");
  CheckLeftLimit(Left, zero);
  CheckRightLimit(Right, zero);
  Plan.clear();
  Grid.clear();
  AddInterval(Left, Right, Step, zero);
}

void TProjectData::BuildAdvancedPlan(int zero) {
  // Validate can raise before Plan and Grid are cleared, leaving both as they were.
  Interval.Validate(zero);
  Plan.clear();
  Grid.clear();
  const QList<TIntervalRow> &rows = Interval.Rows();
  if (rows.isEmpty()) return;
  // Each row's step applies from its shift up to the next row's shift. A middle row with an empty
  // step gives step 0, and AddInterval plans nothing for that segment.
  int shift = rows[0].Shift.value_or(0);
  int step = rows[0].Step.value_or(0);
  for (int i = 1; i < rows.size(); ++i) {
    AddInterval(shift, rows[i].Shift.value_or(0), step, zero);
    shift = rows[i].Shift.value_or(0);
    step = rows[i].Step.value_or(0);
  }
}

int TProjectData::ShiftPixels(int count) {
  if (count == 0) return 0;
  QWriteLocker lock(&DataLock);
  // Capping n at PixelTotal means a shift of the table's length or more empties the whole table.
  const qint64 n = std::min<qint64>(std::llabs(count), PixelTotal);
  const auto begin = Pixels.begin();
  const auto end = Pixels.end();
  // Measured pixels pushed out of the table take the statistics with them.
  const auto lostFrom = count > 0 ? end - n : begin;
  const int lost =
      int(std::count_if(lostFrom, lostFrom + n, [](const TPixel &p) { return p.Measured(); }));
  if (count > 0) {
    // The ranges overlap, so moving right copies from the end backwards and moving left copies
    // forwards.
    std::copy_backward(begin, end - n, end);
    std::fill(begin, begin + n, TPixel{});
  } else {
    std::copy(begin + n, end, begin);
    std::fill(end - n, end, TPixel{});
  }
  // When measured pixels are lost, the peak may have gone with them, so everything is recounted.
  // Otherwise PixelCount is unchanged and the peak simply moved with its data.
  if (lost > 0)
    RecomputeStatistics();
  else if (PeakIndex >= 0)
    PeakIndex += count;
  return lost;
}

void TProjectData::RecomputeStatistics() {
  PixelCount = 0;
  MaxValue = 0;
  PeakIndex = -1;
  // The strict comparison keeps the lowest index among equal maxima. Values of 0 or less never
  // become the peak, so PeakIndex stays -1 when no value is positive.
  for (int i = 0; i <= MaxPixel; ++i) {
    if (!Pixels[i].Measured()) continue;
    ++PixelCount;
    const float v = getValue(i);
    if (v > MaxValue) {
      MaxValue = v;
      PeakIndex = i;
    }
  }
}

int TProjectData::FirstMeasured() const {
  for (int i = 0; i <= MaxPixel; ++i)
    if (Pixels[i].Measured()) return i;
  return -1;
}

int TProjectData::LastMeasured() const {
  for (int i = MaxPixel; i >= 0; --i)
    if (Pixels[i].Measured()) return i;
  return -1;
}

void TProjectData::SetRangeForPlan(int zero) {
  if (Plan.isEmpty()) return;
  int lo = Plan.first();
  // The earliest measured pixel at or before the plan's first position widens the axis to the
  // left; if there is none, the axis starts at the plan's first position.
  for (int i = 0; i <= Plan.first() && i <= MaxPixel; ++i)
    if (Pixels[i].Measured()) {
      lo = i;
      break;
    }
  int hi = Plan.last();
  for (int i = MaxPixel; i >= Plan.last() && i >= 0; --i)
    if (Pixels[i].Measured()) {
      hi = i;
      break;
    }
  RangeMin = DelayOf(lo, zero);
  RangeMax = DelayOf(hi, zero);
}

bool TProjectData::SetRangeFromData(int zero) {
  const int first = FirstMeasured();
  if (first < 0) return false;
  RangeMin = DelayOf(first, zero);
  RangeMax = DelayOf(LastMeasured(), zero);
  return true;
}

bool TProjectData::ZeroProposalApplies(int zero) const {
  // The negated test also rejects a NaN MaxValue.
  if (!(MaxValue > 0) || PeakIndex < 20000 || PeakIndex > 40000) return false;
  int lower = -1, upper = -1;
  for (int i = PeakIndex - 1; i >= 0; --i)
    if (Pixels[i].Measured()) {
      lower = i;
      break;
    }
  for (int i = PeakIndex + 1; i <= MaxPixel; ++i)
    if (Pixels[i].Measured()) {
      upper = i;
      break;
    }
  // Example: with zero 30000, a peak at 30015 whose neighbours are 30010 and 30020 gives lower >=
  // zero, so the proposal applies. Neighbours 29990 and 30010 enclose the zero, so it does not.
  // Both neighbours must exist.
  return lower >= 0 && upper >= 0 && (lower >= zero || upper <= zero);
}
