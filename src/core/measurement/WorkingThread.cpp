// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurement/WorkingThread.h"

#include <QWriteLocker>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/AppError.h"
#include "app/Globals.h"
#include "app/Messages.h"
#include "device/Device.h"
#include "measurement/AdaptivePlan.h"
#include "measurement/ProjectData.h"
#include "settings/SettingsStorage.h"

namespace {
constexpr int MaxCorrections = 20;
constexpr double MsPerDay = 86400000.0;
// Steps past a position that lies behind the carriage, before turning back:
// the approach then ends in the run's direction, as every other one.
constexpr int BacklashOvershoot = 10;

// Counts from which a reading outside the thresholds tells the signal well
// enough (electronic noise about 1 count) to aim the next setting at it.
constexpr int MinTellingReading = 8;
// How much stronger than the converter's limit a clipped reading is taken to
// be when the next setting is chosen.
constexpr double ClippedFactor = 8;

// Index of the filter the wheel stands at, -1 between filters.
int FilterIndex(const TDevice &dev) {
  for (int i = 0; i < int(dev.FilterTable.size()); ++i)
    if (dev.FilterTable[size_t(i)].Position == dev.WheelPosition) return i;
  return -1;
}
}  // namespace

TWorkingThread::TWorkingThread(TProjectData *project, TDevice *device, QObject *parent)
    : QThread(parent), Project(project), FDevice(device ? device : ::Device) {}

void TWorkingThread::run() { Execute(); }

void TWorkingThread::Execute() {
  ErrorText.clear();
  FTransmissions.clear();
  try {
    Scan();
  } catch (const std::exception &e) {
    ErrorText = ExceptionMessage(e);
  }
  // The window does not use Plan while it is running.
  Project->Plan.clear();
  Project->Grid.clear();
  if (!isInterruptionRequested()) emit ScanEnded();
}

void TWorkingThread::Scan() {
  const QList<int> &plan = Project->Plan;
  if (plan.isEmpty()) return;
  if (AppSettings) {
    AvgNum = AppSettings->ReadInt({"General"}, "avgNum", 1);
    LowLevel = AppSettings->ReadInt({"General"}, "lowLevel", 50);
    HighLevel = AppSettings->ReadInt({"General"}, "highLevel", 650);
  }
  TDevice &dev = *FDevice;
  try {
    dev.CurrentTransmission();
  } catch (const EAppError &) {
    // The wheel stands between filters: run it back to its home.
    dev.ShiftMotor(TDevice::MotorWheel, -100000);
  }
  if (Project->Adaptive && !Project->Grid.isEmpty()) {
    ScanAdaptive();
    return;
  }

  const int total = plan.size();
  const bool backwards = std::llabs(qint64(dev.CarriagePosition) - plan.last()) <
                         std::llabs(qint64(dev.CarriagePosition) - plan.first());
  QElapsedTimer started;  // from the first point reached: the approach is not timed
  int done = 0;
  for (int k = 0; k < total && !isInterruptionRequested(); ++k) {
    const int position = plan[backwards ? total - 1 - k : k];
    // A move that reports no steps left but leaves the carriage elsewhere (a
    // garbled answer code, or the initial limit answered with nothing left)
    // must not store the point at a position the plan did not ask for.
    if (dev.ShiftMotor(TDevice::MotorCarriage, position - dev.CarriagePosition) != 0 ||
        dev.CarriagePosition != position)
      RaiseError("Carriage reached for delay line limit. Initial carriage position was incorrect.");
    if (!started.isValid()) started.start();
    const int value = MeasurePoint();
    ++done;
    StorePoint(value, done, total, started);
  }
}

void TWorkingThread::StorePoint(int value, int done, int total, const QElapsedTimer &started) {
  TDevice &dev = *FDevice;
  const int x = dev.CarriagePosition;
  if (x < 0 || x > MaxPixel)
    throw EAppError(QStringLiteral("Index is out of bound (getValue(%1)).").arg(x));
  // Everything that can fail is asked before the pixel changes, so a failure
  // ("Unknown filter transmission.") leaves the pixel and the count as they
  // were instead of half written.
  const float transmission = dev.CurrentTransmission();
  const qint64 elapsedMs = started.elapsed();

  TProjectData &p = *Project;
  QWriteLocker lock(&p.DataLock);
  TPixel &pixel = p.Pixels[x];
  if (!pixel.Measured()) ++p.PixelCount;
  pixel.Signal = quint16(value);
  pixel.AmpF = dev.AmpF;
  pixel.AmpI = dev.AmpI;
  pixel.Transmission = transmission;
  const float w = p.getValue(x);
  if (w > p.MaxValue) {
    p.MaxValue = w;
    p.FullRedraw = true;
    p.PeakIndex = x;
  }
  p.Modified = true;
  p.PercentDone = quint8(qint64(done) * 100 / total);
  p.EstimatedTime = double(total - done) * double(elapsedMs) / done / MsPerDay;
  if (OnPointStored) {
    // The file work of the hook happens outside the lock: drawing and saving
    // wait for DataLock, never for the disk.
    const TPixel stored = pixel;
    lock.unlock();
    OnPointStored(x, stored);
  }
}

int TWorkingThread::MeasurePoint() {
  TDevice &dev = *FDevice;
  for (int corrections = 0;;) {
    const int v = dev.Measure(AvgNum);
    if (LowLevel <= v && v <= HighLevel) return v;
    ++corrections;
    if (!RangeFromReading(v)) {
      if (v < LowLevel) {
        if (!IncreaseSignal()) return v;
      } else {
        if (!DecreaseSignal()) return v;
      }
    }
    if (corrections >= MaxCorrections) RaiseError("Can not satisfy signal threshold conditions.");
  }
}

bool TWorkingThread::DecreaseSignal() {
  if (FGainFirst) return FDevice->GainDown() || FDevice->NextFilter();
  return FDevice->NextFilter() || FDevice->GainDown();
}

// ---- the adaptive run ----

double TWorkingThread::PlanValue(const TPixel &pixel) const {
  // A few counts at the most sensitive setting are the noise floor: one count
  // more or less there is no structure, so the plan takes them as no signal.
  const double most = FTransmissions.empty()
                          ? 1.0
                          : *std::max_element(FTransmissions.begin(), FTransmissions.end());
  if (pixel.Signal < MinTellingReading && int(pixel.AmpF) * int(pixel.AmpI) >= MaxTotalGain &&
      double(pixel.Transmission) >= float(most))
    return 0;
  return PixelValue(pixel);
}

void TWorkingThread::ScanAdaptive() {
  TProjectData &p = *Project;
  TDevice &dev = *FDevice;
  const QList<int> &grid = p.Grid;
  // Only this thread writes the pixels during the run: reading them here
  // needs no lock.
  auto measured = [&p](int x) { return p.Pixels[size_t(x)].Measured(); };
  // A run resumed after a stop or a crash goes the way the earlier one went,
  // so that it takes the same decisions; otherwise as a uniform run would.
  bool forward = !(std::llabs(qint64(dev.CarriagePosition) - grid.last()) <
                   std::llabs(qint64(dev.CarriagePosition) - grid.first()));
  if (const std::optional<bool> earlier = TAdaptivePlan::EarlierDirection(grid, measured))
    forward = *earlier;
  TAdaptivePlan plan(grid, forward);
  for (const int x : grid)
    if (measured(x)) plan.MarkExisting(x);

  FTransmissions.clear();
  for (const TFilterRecord &r : dev.FilterTable) FTransmissions.push_back(r.Transmission);
  FGainFirst = true;
  // The setting a stored point was measured with (filter -1 when the table
  // no longer holds its transmission).
  auto settingOf = [&](int x) {
    const TPixel &pixel = p.Pixels[size_t(x)];
    TRangeSetting s{-1, int(pixel.AmpF) * int(pixel.AmpI)};
    for (size_t i = 0; i < FTransmissions.size(); ++i)
      if (float(FTransmissions[i]) == pixel.Transmission) s.Filter = int(i);
    return s;
  };
  // The setting the next point is chosen for: x's predicted value against the
  // setting in force (switching between neighbouring positions: the one before
  // is measured with the old setting first).
  auto switchWanted = [&](int x, const TRangeSetting &current) {
    const std::optional<double> predicted = plan.Predict(x);
    FTrend = predicted ? plan.Trend(x, *predicted) : 0;
    if (!predicted) return current;
    return ChooseSetting(*predicted, FTransmissions, current, LowLevel, HighLevel, FTrend);
  };
  QElapsedTimer started;  // from the first point reached
  int done = 0, last = -1;
  while (!isInterruptionRequested()) {
    const int x = plan.Next();
    if (x < 0) break;
    // The setting in force is the one the point measured last was stored
    // with, as a later start replays it; the device may stand elsewhere (a
    // run started again).
    const TRangeSetting device{FilterIndex(dev), int(dev.AmpF) * int(dev.AmpI)};
    TRangeSetting was = last >= 0 ? settingOf(last) : device;
    if (was.Filter < 0) was = device;
    const TRangeSetting wanted = switchWanted(x, was);
    // A switch falls between two neighbouring positions: the one before x is
    // taken first, with the old setting, and the plan then decides again (that
    // point may change its course: a surprise, a reading that ranged).
    const int before = wanted != was && was.Filter >= 0 ? plan.Before(x) : -1;
    const int at = before >= 0 ? before : x;
    if (before >= 0) plan.Promise(x);
    if (measured(at)) {
      // A run started again takes the points it finds in the order the
      // earlier run measured them, which the same decisions from the same
      // points repeat.
      plan.Add(at, PlanValue(p.Pixels[size_t(at)]));
    } else {
      ApplySetting(device, at == before ? was : wanted);
      MeasureAdaptive(at, forward, plan, done, started);
    }
    last = at;
  }
  FTransmissions.clear();
}

void TWorkingThread::ApplySetting(const TRangeSetting &current, const TRangeSetting &wanted) {
  TDevice &dev = *FDevice;
  if (wanted.Filter != current.Filter && wanted.Filter >= 0 &&
      wanted.Filter < int(dev.FilterTable.size()))
    dev.ShiftMotor(TDevice::MotorWheel,
                   dev.FilterTable[size_t(wanted.Filter)].Position - dev.WheelPosition);
  if (wanted.Gain != current.Gain) {
    int photo, input;
    GainPair(wanted.Gain, photo, input);
    dev.SetGains(quint8(photo), quint8(input));
  }
}

bool TWorkingThread::RangeFromReading(int reading) {
  TDevice &dev = *FDevice;
  if (FTransmissions.empty()) return false;
  const TRangeSetting current{FilterIndex(dev), int(dev.AmpF) * int(dev.AmpI)};
  if (current.Filter < 0) return false;
  // The counts the signal gives with the setting in force. A clipped reading
  // only bounds them from below: taking ClippedFactor times the limit puts a
  // signal up to that much larger inside the thresholds, and a smaller one
  // still well above the noise, so that the next reading tells. A reading of
  // a few counts bounds them from above (rounding and noise): aiming that
  // bound at the middle of the thresholds cannot clip.
  double counts = reading;
  if (reading + dev.SignalShift >= TDevice::MaxReading)
    counts = ClippedFactor * double(TDevice::MaxReading);
  else if (reading < MinTellingReading)
    counts = reading + 1;
  const double value = counts / current.Gain / double(dev.CurrentTransmission());
  const TRangeSetting wanted =
      ChooseSetting(value, FTransmissions, current, LowLevel, HighLevel, FTrend);
  if (wanted == current) return false;
  ApplySetting(current, wanted);
  return true;
}

void TWorkingThread::ApproachCarriage(int position, bool forward) {
  TDevice &dev = *FDevice;
  const int direction = forward ? 1 : -1;
  if (qint64(position - dev.CarriagePosition) * direction <= 0) {
    const int past = std::clamp(position - direction * BacklashOvershoot, 0, MaxPixel);
    if (past != position &&
        dev.ShiftMotor(TDevice::MotorCarriage, past - dev.CarriagePosition) != 0)
      RaiseError("Carriage reached for delay line limit. Initial carriage position was incorrect.");
  }
  if (dev.ShiftMotor(TDevice::MotorCarriage, position - dev.CarriagePosition) != 0)
    RaiseError("Carriage reached for delay line limit. Initial carriage position was incorrect.");
}

double TWorkingThread::MeasureAdaptive(int position, bool forward, TAdaptivePlan &plan, int &done,
                                       QElapsedTimer &started) {
  TDevice &dev = *FDevice;
  ApproachCarriage(position, forward);
  if (!started.isValid()) started.start();
  const int v = MeasurePoint();
  ++done;
  // The plan learns the value first, so that the estimate counts what it
  // now expects; the value is the pixel's as StorePoint stores it (the plan's
  // is 0 on the noise floor, see PlanValue).
  const TPixel measuredPixel{quint16(v), dev.CurrentTransmission(), dev.AmpF, dev.AmpI};
  const double value = PixelValue(measuredPixel);
  plan.Add(position, PlanValue(measuredPixel));
  StorePoint(v, done, done + plan.EstimatedRemaining(), started);
  return value;
}

bool TWorkingThread::IncreaseSignal() { return FDevice->GainUp() || FDevice->PreviousFilter(); }
