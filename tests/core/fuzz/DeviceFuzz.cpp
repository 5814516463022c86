// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's byte stream as outside input: a device whose link answers
// with the fuzzer's bytes runs the start actions (initialization, the carriage
// roll-back), a short scan plan through the scan worker and a measurement
// series of the adjustment window, on a virtual clock (a time-out costs no
// real time). Properties checked on every input:
// - no crash, no hang, no exception but the program's error;
// - every error message went through the translator (the Russian dictionary
//   is selected, so it carries Cyrillic letters);
// - every stored pixel and every value of the series is a reading the link
//   really delivered, 0..1023, less the signal shift, and a reading beyond
//   the 10-bit converter is "Incorrect device answer.";
// - stored gains are those the link was last told, of the allowed sets; the
//   transmission is the table's for the wheel position; the pixel's index is
//   the carriage position, and one of the plan;
// - the tracked carriage and wheel positions are what the answers say.
//
// Input: four bytes of set-up (filter table, roll-back, averaging,
// thresholds, signal shift, series length, plan), then the answer stream:
// every byte is the next answer byte, except 0xFF, which escapes one control
// byte (see TFuzzLink::Decide). When the stream ends, nothing more arrives.
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzEntry.h"
#include "adjustment/SampleSeries.h"
#include "app/AppError.h"
#include "app/Globals.h"
#include "app/Messages.h"
#include "device/Device.h"
#include "localization/Translator.h"
#include "measurement/ProjectData.h"
#include "measurement/WorkingThread.h"

namespace {

// Milliseconds that only pass when the link says so.
class TVirtualClock : public TClock {
 public:
  uint32_t Ticks() override { return uint32_t(Now); }
  qint64 Now = 0;
};

// Longer than every read time-out of the device.
constexpr qint64 Forever = 700000;

// The instrument's side: the answer bytes come from the input; the bytes the
// device writes are parsed into frames, so that every byte read is known as
// what it answers, and the effect the protocol gives the answers is kept as
// the reference for the device's tracked state.
class TFuzzLink : public TDeviceLink {
 public:
  TFuzzLink(const uint8_t *data, size_t size, TVirtualClock &clock)
      : FData(data), FSize(size), FClock(clock) {}

  // Reference state, from the answers.
  qint64 Carriage = 0;
  qint64 Wheel = 0;
  int GainF = 0, GainI = 0;
  int LastReading = -1;      // the last complete measurement answer
  int MeasureReadings = 0;   // complete measurement answers
  bool LinkOpen = false;

  uint32_t OpenEx(const QString &, uint32_t) override {
    LinkOpen = true;
    return LINK_OK;
  }
  uint32_t SetBaudRate(uint32_t) override { return LINK_OK; }
  uint32_t SetDataCharacteristics(uint8_t, uint8_t, uint8_t) override { return LINK_OK; }
  uint32_t SetTimeouts(uint32_t, uint32_t) override { return LINK_OK; }
  uint32_t Purge(uint32_t mask) override {
    if (Take(FPurgeFails)) return LINK_IO_ERROR;
    if (mask & 1) FHave = false;
    return LINK_OK;
  }
  uint32_t Write(const uint8_t *buffer, uint32_t count, uint32_t *written) override {
    FUZZ_CHECK(LinkOpen);
    if (FWriteStatus) {
      const uint32_t status = FWriteStatus;
      FWriteStatus = 0;
      FState = EState::Idle;  // the command never went out whole
      return status;
    }
    if (Take(FShortWrite)) {
      *written = 0;
      FState = EState::Idle;
      return LINK_OK;
    }
    *written = count;
    Written(buffer, count);
    return LINK_OK;
  }
  bool SetCommMask(uint32_t) override { return !Take(FCommMaskFails); }
  uint32_t GetStatus(uint32_t *rxQueue, uint32_t *txQueue, uint32_t *eventStatus) override {
    FUZZ_CHECK(LinkOpen);
    *txQueue = 0;
    *eventStatus = 0;
    *rxQueue = 0;
    if (!FHave) {
      const uint32_t status = Decide();
      if (status != LINK_OK) return status;
    }
    *rxQueue = FHave ? 1 : 0;
    return LINK_OK;
  }
  uint32_t Read(uint8_t *buffer, uint32_t count, uint32_t *read) override {
    FUZZ_CHECK(LinkOpen);
    if (FReadStatus) {
      const uint32_t status = FReadStatus;
      FReadStatus = 0;
      return status;
    }
    *read = 0;
    if (Take(FReadNothing)) {
      FHave = false;
      return LINK_OK;
    }
    if (!FHave || count == 0) return LINK_OK;
    FHave = false;
    buffer[0] = FByte;
    *read = 1;
    Answered(FByte);
    return LINK_OK;
  }
  uint32_t Close() override {
    LinkOpen = false;
    FState = EState::Idle;
    FHave = false;
    return LINK_OK;
  }

 private:
  enum class EState {
    Idle,
    ShiftBytes,   // collecting the three bytes after a shift command
    Acks,         // three acknowledgements
    Final,        // the final answer of a shift
    BackAck1,     // waiting for the byte 1 before the high byte of the steps not made
    BackHigh,
    BackAck2,
    BackLow,
    MeasureLow,
    MeasureAck,
    MeasureHigh,
  };

  static bool Take(bool &flag) {
    const bool was = flag;
    flag = false;
    return was;
  }

  int Next() { return FPos < FSize ? FData[FPos++] : -1; }

  // The next answer, decided when the device asks for one. 0xFF escapes a
  // control byte c: 0xFF itself; 0x00..0x3F nothing arrives; 0x40..0x7F the
  // next byte arrives after (c - 0x40) × 10 s; 0x80..0x87 this status call
  // fails (c & 7) + 1; 0x88..0x8F the next read fails (c & 7) + 1;
  // 0x90..0x97 the next read gets nothing; 0x98..0x9F the next write fails
  // (c & 7) + 1; 0xA0..0xA7 the next write is short; 0xA8 the next comm mask
  // fails; 0xA9 the next purge fails; anything else: nothing arrives.
  uint32_t Decide() {
    for (;;) {
      const int b = Next();
      if (b < 0) {
        FClock.Now += Forever;
        return LINK_OK;
      }
      if (b != 0xFF) {
        Arrive(uint8_t(b));
        return LINK_OK;
      }
      const int c = Next();
      if (c < 0 || c < 0x40 || c > 0xA9) {
        if (c == 0xFF) {
          Arrive(0xFF);
        } else {
          FClock.Now += Forever;
        }
        return LINK_OK;
      }
      if (c < 0x80) {
        FClock.Now += qint64(c - 0x40) * 10000;
        const int value = Next();
        if (value < 0) {
          FClock.Now += Forever;
        } else {
          Arrive(uint8_t(value));
        }
        return LINK_OK;
      }
      if (c < 0x88) return uint32_t((c & 7) + 1);
      if (c < 0x90) FReadStatus = uint32_t((c & 7) + 1);
      else if (c < 0x98) FReadNothing = true;
      else if (c < 0xA0) FWriteStatus = uint32_t((c & 7) + 1);
      else if (c < 0xA8) FShortWrite = true;
      else if (c == 0xA8) FCommMaskFails = true;
      else FPurgeFails = true;
      // A control byte for a later call: this wait goes on with the next byte.
    }
  }

  void Arrive(uint8_t byte) {
    FHave = true;
    FByte = byte;
  }

  // Frames of the program's bytes.
  void Written(const uint8_t *bytes, uint32_t count) {
    if (count == 2) {
      // Gains: only ever written as one pair, as a new command.
      FUZZ_CHECK(bytes[0] == 0x30);
      FState = EState::Idle;
      const uint8_t code = bytes[1];
      FUZZ_CHECK((code & 0xE1) == 0 && ((code >> 2) & 7) != 0);
      GainF = (code & 0x02) ? 1 : 16;
      GainI = 1 << (7 - ((code >> 2) & 7));
      return;
    }
    FUZZ_CHECK(count == 1);
    const uint8_t b = bytes[0];
    switch (FState) {
      case EState::ShiftBytes:
        FFrame[FFrameSize++] = b;
        if (FFrameSize == 4) {
          FMotor = (FFrame[0] >> 2) & 1;
          const qint64 magnitude = FFrame[1] * 256 + FFrame[2];
          FSteps = (FFrame[0] & 2) ? -magnitude : magnitude;
          FUZZ_CHECK(magnitude != 0);  // a shift of 0 sends nothing
          FAcks = 0;
          FState = EState::Acks;
        }
        return;
      case EState::BackAck1:
      case EState::BackAck2:
      case EState::MeasureAck:
        FUZZ_CHECK(b == 1);
        FState = FState == EState::BackAck1   ? EState::BackHigh
                 : FState == EState::BackAck2 ? EState::BackLow
                                              : EState::MeasureHigh;
        return;
      default:
        break;
    }
    // A new command; whatever was under way was given up by the device.
    if ((b & 0xF9) == 0x21) {
      FFrame[0] = b;
      FFrameSize = 1;
      FState = EState::ShiftBytes;
    } else if ((b & 0xF0) == 0x50) {
      FState = EState::MeasureLow;
    } else {
      FUZZ_CHECK(false);  // no other command exists
    }
  }

  // What the byte the device has just read answers, and its effect.
  void Answered(uint8_t b) {
    qint64 &position = FMotor == 0 ? Carriage : Wheel;
    switch (FState) {
      case EState::Acks:
        if (b != 1) {
          FState = EState::Idle;  // refused: nothing moves
        } else if (++FAcks == 3) {
          FState = EState::Final;
        }
        return;
      case EState::Final:
        FCode = b;
        if (b == 2) {
          position += FSteps;
          FState = EState::Idle;
        } else if (((b == 16 || b == 17) && FMotor != 0) || ((b == 18 || b == 19) && FMotor != 1)) {
          FState = EState::Idle;  // the other motor's code: refused
        } else {
          FState = EState::BackAck1;
        }
        return;
      case EState::BackHigh:
        FHigh = b;
        FState = EState::BackAck2;
        return;
      case EState::BackLow: {
        qint64 rest = FHigh * 256 + b;
        if (FSteps < 0) rest = -rest;
        FState = EState::Idle;
        if (FMotor == 1 && FSteps > 0 && FCode == 19) {
          Wheel += FSteps;  // forward round the home switch: complete
          return;
        }
        switch (FCode) {
          case 16: Carriage += FSteps - rest; break;
          case 17: Carriage = 0; break;
          case 18: Wheel += FSteps - rest; break;
          case 19: Wheel = 0; break;
          default: break;
        }
        return;
      }
      case EState::MeasureLow:
        FLow = b;
        FState = EState::MeasureAck;
        return;
      case EState::MeasureHigh:
        LastReading = b * 256 + FLow;
        ++MeasureReadings;
        FState = EState::Idle;
        return;
      default:
        FUZZ_CHECK(false);  // the device read with no answer due
    }
  }

  const uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
  TVirtualClock &FClock;
  bool FHave = false;
  uint8_t FByte = 0;
  uint32_t FReadStatus = 0;
  uint32_t FWriteStatus = 0;
  bool FReadNothing = false;
  bool FShortWrite = false;
  bool FCommMaskFails = false;
  bool FPurgeFails = false;

  EState FState = EState::Idle;
  uint8_t FFrame[4] = {};
  int FFrameSize = 0;
  int FMotor = 0;
  qint64 FSteps = 0;
  int FAcks = 0;
  uint8_t FCode = 0;
  int FHigh = 0;
  int FLow = 0;
};

// The operator's language is Russian, whose shipped dictionary translates
// every message of the device and the worker; for one input, since other
// targets in the same test program expect the English texts.
class TRussian {
 public:
  TRussian() : FBefore(Translator) {
    static TTranslator *translator = [] {
      auto *t = new TTranslator("English", FuzzScratchFolder() + "/catalogue.lng",
                                {QStringLiteral(VELTRAVOR_SOURCE_DIR "/data/localization")});
      t->SetLanguage(QString::fromUtf8("Русский"));
      return t;
    }();
    Translator = translator;
  }
  ~TRussian() { Translator = FBefore; }
  TRussian(const TRussian &) = delete;
  TRussian &operator=(const TRussian &) = delete;

 private:
  TTranslator *FBefore;
};

bool Translated(const QString &message) {
  if (message.isEmpty()) return false;
  for (QChar c : message)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  return false;
}

const TFilterRecords &FilterTableOf(int choice) {
  static const TFilterRecords tables[4] = {
      {{1.0, 0}, {0.0923, 400}, {0.00871, 800}, {0.000937, 1200}, {8.93e-5, 1600}, {9.1e-6, 2000}},
      {{1.0, 0}},
      {{0.5, 400}, {0.01, 800}},
      {{1.0, 100}, {0.25, 900}, {0.001, 65600}},
  };
  return tables[choice & 3];
}

bool AllowedGains(int f, int i) {
  return (f == 1 || f == 16) && (i == 1 || i == 2 || i == 4 || i == 8 || i == 16 || i == 32 || i == 64);
}

int Expected(int reading, int shift) { return std::max(0, reading - shift); }

// The device's tracked positions against the answers.
void CheckPositions(const TDevice &device, const TFuzzLink &link) {
  FUZZ_CHECK(device.CarriagePosition == link.Carriage);
  FUZZ_CHECK(device.WheelPosition == link.Wheel);
}

void CheckError(const EAppError &error) { FUZZ_CHECK(Translated(error.Message())); }

// The worker's thread body, run on the fuzzer's thread: the same scan, the
// same stores and hook, without a thread to start for every input.
class TInlineWorker : public TWorkingThread {
 public:
  using TWorkingThread::TWorkingThread;
  void RunHere() { run(); }
};

struct TStored {
  int Index;
  TPixel Pixel;
};
}  // namespace

VELTRAVOR_FUZZ_TARGET(Device) {
  if (size < 4) return 0;
  const TRussian russian;
  const uint8_t setup = data[0], options = data[1], planByte = data[2], carriageByte = data[3];
  TVirtualClock clock;
  TFuzzLink link(data + 4, size - 4, clock);
  TDevice device(&link, &clock);
  device.FilterTable = FilterTableOf(setup);
  static const int shifts[4] = {0, 7, 100, 1023};
  device.SignalShift = shifts[options & 3];
  device.PeriodDelayLine = 4;
  device.PeriodFilter = 4;
  device.CarriagePosition = carriageByte * 274;  // on the line: 0..69870
  link.Carriage = device.CarriagePosition;
  const int shift = device.SignalShift;
  const QString incorrectAnswer = Translate("Incorrect device answer.");

  // Start actions: open and initialize; roll the carriage back when its
  // position is not known.
  try {
    device.Initialize();
    if (setup & 4) device.ShiftMotor(TDevice::MotorCarriage, -100000);
  } catch (const EAppError &e) {
    CheckError(e);
  }
  CheckPositions(device, link);

  // A short plan through the worker, opening the device first as Start does.
  static TProjectData project;  // 70001 pixels: made once
  std::vector<TStored> stored;
  bool opened = device.Opened;
  if (!opened) {
    try {
      device.Initialize();
      opened = true;
    } catch (const EAppError &e) {
      CheckError(e);
    }
    CheckPositions(device, link);
  }
  if (opened) {
    static const int steps[4] = {1, 7, 500, 3000};
    const int count = 1 + ((options >> 4) & 3);
    project.Plan.clear();
    for (int k = 0; k < count; ++k)
      project.Plan.append(std::min(MaxPixel, planByte * 250 + k * steps[(options >> 6) & 3]));
    project.Plan.erase(std::unique(project.Plan.begin(), project.Plan.end()), project.Plan.end());
    const QList<int> plan = project.Plan;
    TInlineWorker worker(&project, &device);
    static const int averages[4] = {1, 2, 16, 100};
    static const int levels[4][2] = {{50, 650}, {0, 1023}, {500, 520}, {100, 100}};
    worker.AvgNum = averages[(setup >> 4) & 3];
    worker.LowLevel = levels[(setup >> 6) & 3][0];
    worker.HighLevel = levels[(setup >> 6) & 3][1];
    worker.OnPointStored = [&](int index, const TPixel &pixel) {
      CheckPositions(device, link);
      FUZZ_CHECK(index == link.Carriage);
      FUZZ_CHECK(std::find(plan.begin(), plan.end(), index) != plan.end());
      FUZZ_CHECK(link.LastReading >= 0 && link.LastReading <= TDevice::MaxReading);
      FUZZ_CHECK(pixel.Signal == Expected(link.LastReading, shift));
      FUZZ_CHECK(pixel.AmpF == link.GainF && pixel.AmpI == link.GainI);
      FUZZ_CHECK(AllowedGains(pixel.AmpF, pixel.AmpI));
      bool known = false;
      for (const TFilterRecord &r : device.FilterTable)
        if (r.Position == link.Wheel) {
          FUZZ_CHECK(pixel.Transmission == float(r.Transmission));
          known = true;
          break;
        }
      FUZZ_CHECK(known);
      stored.push_back({index, pixel});
    };
    const int readingsBefore = link.MeasureReadings;
    worker.RunHere();
    if (!worker.ErrorText.isEmpty()) FUZZ_CHECK(Translated(worker.ErrorText));
    CheckPositions(device, link);
    if (link.MeasureReadings > readingsBefore && link.LastReading > TDevice::MaxReading)
      FUZZ_CHECK(worker.ErrorText == incorrectAnswer);
    // The table holds the last point stored at each index, and nothing else.
    for (const TStored &s : stored) {
      const TPixel &p = project.Pixels[size_t(s.Index)];
      const auto last = std::find_if(stored.rbegin(), stored.rend(),
                                     [&](const TStored &t) { return t.Index == s.Index; });
      FUZZ_CHECK(p.Signal == last->Pixel.Signal && p.AmpF == last->Pixel.AmpF &&
                 p.AmpI == last->Pixel.AmpI && p.Transmission == last->Pixel.Transmission);
    }
    int distinct = 0;
    for (const TStored &s : stored) {
      TPixel &p = project.Pixels[size_t(s.Index)];
      if (p.Measured()) {
        ++distinct;
        p = TPixel{};  // ready for the next input
      }
    }
    FUZZ_CHECK(project.PixelCount == distinct);
    project.PixelCount = 0;
    project.MaxValue = 0;
    project.PeakIndex = -1;
    project.Plan.clear();
  }

  // A measurement series of the adjustment window.
  TSampleSeries series;
  const int readingsBefore = link.MeasureReadings;
  static const int quantities[4] = {1, 3, 8, 20};
  series.Reset(quantities[(options >> 2) & 3]);
  try {
    if (!device.Opened) device.Initialize();
    while (!series.Full()) {
      const int readings = link.MeasureReadings;
      const int value = device.Measure(1);
      FUZZ_CHECK(link.MeasureReadings == readings + 1);
      FUZZ_CHECK(link.LastReading <= TDevice::MaxReading);
      FUZZ_CHECK(value == Expected(link.LastReading, shift));
      series.Add(value);
    }
  } catch (const EAppError &e) {
    CheckError(e);
    if (link.MeasureReadings > readingsBefore && link.LastReading > TDevice::MaxReading)
      FUZZ_CHECK(e.Message() == incorrectAnswer);
  }
  CheckPositions(device, link);
  for (int i = 0; i < series.Count(); ++i)
    FUZZ_CHECK(series.Samples()[i] >= 0 && series.Samples()[i] <= TDevice::MaxReading);
  return 0;
}
