// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator/SimulatedInstrument.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simulator/SimulatorOptics.h"

namespace {
constexpr uint8_t GainCommand = 0x30;
constexpr uint8_t MeasureCommand = 0x50;
constexpr uint8_t Acknowledgement = 1;
constexpr uint8_t ShiftComplete = 2;
constexpr uint8_t CarriageForwardLimit = 16;
constexpr uint8_t CarriageBackwardLimit = 17;
constexpr uint8_t WheelHome = 19;

bool IsShiftCommand(uint8_t byte) {
  // The four shift commands: bit 1 means backward, bit 2 means the wheel.
  return byte == 0x21 || byte == 0x23 || byte == 0x25 || byte == 0x27;
}

int WheelModulo(int64_t position) {
  // C++ % keeps the sign of its operand, so a negative position is moved back into 0 to revolution
  // - 1, for example -1 to revolution - 1.
  const int r = static_cast<int>(position % SimulatorOptics::WheelRevolution);
  return r < 0 ? r + SimulatorOptics::WheelRevolution : r;
}
}  // namespace

TSimulatedInstrument::TSimulatedInstrument(const TSimulatorConfig &config)
    : FConfig(config), FNoise(config.Seed) {
  // A negative length counts as 0, so the carriage clamp below always has a valid range.
  FConfig.Length = std::max(0, FConfig.Length);
  FCarriage = std::clamp(config.Carriage.value_or(SimulatorFirstCarriage), 0, FConfig.Length);
  FWheel = WheelModulo(config.Wheel.value_or(SimulatorFirstWheel));
}

// ---- the program's end of the line ----

void TSimulatedInstrument::Send(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Bytes travel one at a time: each arrives SimByteTicks after the previous byte or after now,
    // whichever is later. Three bytes sent at time 0 arrive at 1, 2 and 3 byte times.
    FTxLineFree = std::max(FNow, FTxLineFree) + SimByteTicks;
    FInbound.push_back({FTxLineFree, bytes[i]});
  }
}

size_t TSimulatedInstrument::Available() const {
  size_t n = 0;
  for (const TTimedByte &b : FOutbound) {
    // Outbound bytes are in time order, because every SendAnswer moves FRxLineFree forward, so
    // counting stops at the first byte still on the line.
    if (b.Time > FNow) break;
    ++n;
  }
  return n;
}

size_t TSimulatedInstrument::Pending() const {
  size_t n = 0;
  for (const TTimedByte &b : FInbound)
    if (b.Time > FNow) ++n;
  return n;
}

size_t TSimulatedInstrument::Receive(uint8_t *buffer, size_t count) {
  // Only bytes that have arrived by FNow can be taken, however large count is.
  const size_t n = std::min(count, Available());
  for (size_t i = 0; i < n; ++i) {
    buffer[i] = FOutbound.front().Byte;
    FOutbound.pop_front();
  }
  return n;
}

void TSimulatedInstrument::Purge(bool receive, bool transmit) {
  // Bytes that have already arrived are handled first, so a purge discards only what the
  // controller has not taken yet.
  Process(FNow);
  if (receive) {
    FOutbound.clear();
    FRxLineFree = std::max(FRxLineFree, FNow);
    if (FState == EState::AwaitOne) {
      FState = EState::Idle;
      FReadBack.clear();
    } else if (FState == EState::Busy) {
      // A command still running keeps running but sends no answer; FinishBusy clears the flag once
      // it ends.
      FSilent = true;
    }
  }
  if (transmit) {
    FInbound.clear();
    FTxLineFree = FNow;
    // A partly received frame is dropped with the bytes that would have completed it.
    if (FState == EState::Collecting) {
      FState = EState::Idle;
      FFrame.clear();
    }
  }
}

// ---- time ----

void TSimulatedInstrument::AdvanceTo(TSimTicks t) {
  Process(t);
  // Time never goes back: an earlier t handles nothing and leaves FNow as it is.
  FNow = std::max(FNow, t);
}

void TSimulatedInstrument::RunUntilIdle() {
  Process(std::numeric_limits<TSimTicks>::max());
  TSimTicks last = std::max(FNow, FClock);
  if (!FOutbound.empty()) last = std::max(last, FOutbound.back().Time);
  // Ends at the latest of now, the controller's own clock and the arrival of the last answer byte,
  // so every answer is then available.
  FNow = last;
}

std::optional<TSimTicks> TSimulatedInstrument::NextEventTime() const {
  std::optional<TSimTicks> next;
  auto consider = [&next](TSimTicks t) {
    if (!next || t < *next) next = t;
  };
  if (FState == EState::Busy)
    consider(FBusyUntil);
  else if (!FInbound.empty())
    consider(std::max(FInbound.front().Time, FClock));
  for (const TTimedByte &b : FOutbound) {
    if (b.Time > FNow) {
      consider(b.Time);
      break;
    }
  }
  return next;
}

bool TSimulatedInstrument::Idle() const {
  // Idle also requires every answer byte to have arrived, not only that the controller has nothing
  // to do.
  return FState == EState::Idle && FInbound.empty() && Available() == FOutbound.size();
}

// The controller is sequential: while a motor runs or a measurement
// integrates it takes no bytes; they wait in order and are handled after.
void TSimulatedInstrument::Process(TSimTicks limit) {
  for (;;) {
    if (FState == EState::Busy) {
      if (FBusyUntil > limit) return;
      // The controller's clock jumps to the end of the work; bytes that arrived meanwhile are then
      // handled at that time, not at their arrival.
      FClock = std::max(FClock, FBusyUntil);
      FinishBusy();
      continue;
    }
    // Stops at the first byte after limit, so bytes are handled strictly in arrival order.
    if (FInbound.empty() || FInbound.front().Time > limit) return;
    const TTimedByte b = FInbound.front();
    FInbound.pop_front();
    FClock = std::max(FClock, b.Time);
    HandleByte(b.Byte);
  }
}

// ---- the controller ----

void TSimulatedInstrument::HandleByte(uint8_t byte) {
  switch (FState) {
    case EState::Idle:
      StartFrame(byte);
      return;
    case EState::Collecting:
      FFrame.push_back(byte);
      if (FFrame.size() == FFrameLength) Execute();
      return;
    case EState::AwaitOne:
      if (byte == Acknowledgement) {
        // Each byte 1 releases the next byte of the read-back, in order.
        SendAnswer(FReadBack[FReadBackNext++]);
        if (FReadBackNext == FReadBack.size()) {
          FState = EState::Idle;
          FReadBack.clear();
        }
        return;
      }
      // Anything but the byte 1 abandons the read-back and is taken as the
      // start of the next command, so that a program that gave up on an
      // answer is understood again at its next command.
      FState = EState::Idle;
      FReadBack.clear();
      StartFrame(byte);
      return;
    case EState::Busy:
      return;  // not reached: Process holds bytes while busy
  }
}

void TSimulatedInstrument::StartFrame(uint8_t byte) {
  FFrame.assign(1, byte);
  // Frame lengths: gain 2 bytes, shift 4 bytes, measure 1 byte; a measure runs at once without
  // collecting.
  if (byte == GainCommand) {
    FFrameLength = 2;
    FState = EState::Collecting;
  } else if (IsShiftCommand(byte)) {
    FFrameLength = 4;
    FState = EState::Collecting;
  } else if ((byte & 0xF0) == MeasureCommand) {
    FFrameLength = 1;
    Execute();
  } else {
    FFrame.clear();  // not a command: ignored
  }
}

bool TSimulatedInstrument::Fire(int armedAt, bool &fired, int command) {
  // A fault armed at command N (0 is off) fires once, on the first executed command numbered N or
  // later.
  if (armedAt <= 0 || fired || command < armedAt) return false;
  fired = true;
  return true;
}

void TSimulatedInstrument::Execute() {
  // Commands are numbered from 1 in the order they execute, which is what the fault numbers refer
  // to.
  const int command = ++FCommands;
  FState = EState::Idle;
  if (Fire(FConfig.Faults.DropLink, FDropFired, command)) FDropped = true;
  const uint8_t first = FFrame[0];
  if (first == GainCommand)
    ApplyGainCode(FFrame[1]);
  else if (IsShiftCommand(first))
    ExecuteShift(command);
  else
    ExecuteMeasure(command);
  FFrame.clear();
}

void TSimulatedInstrument::ApplyGainCode(uint8_t code) {
  // Bit 0 and bits 5..7 are always clear; bits 2..4 hold 7 - log2(input
  // gain), 1..7. Anything else is not in the table and changes nothing.
  const int level = (code >> 2) & 7;
  // Example: 0x0E gives level 3 with bit 1 set, so photo gain 1 and input gain 16; 0x1C gives
  // level 7, photo gain 16 and input gain 1.
  if ((code & 0xE1) != 0 || level == 0) return;
  FPhotoGain = (code & 0x02) ? 1 : 16;
  FInputGain = 1 << (7 - level);
}

void TSimulatedInstrument::ExecuteShift(int command) {
  const uint8_t first = FFrame[0];
  const int motor = (first >> 2) & 1;  // 0 carriage, 1 wheel
  const bool backward = (first & 0x02) != 0;
  // The step count is a big-endian 16-bit number, 0 to 65535.
  const int steps = FFrame[1] * 256 + FFrame[2];
  const int period = std::max<int>(1, FFrame[3]);  // ms per step; 0 runs as 1

  FSilent = Fire(FConfig.Faults.SwallowAnswer, FSwallowFired, command);
  if (Fire(FConfig.Faults.BadAcknowledgement, FBadAckFired, command)) {
    // Refused: the third acknowledgement is wrong and nothing moves.
    SendAnswer(Acknowledgement);
    SendAnswer(Acknowledgement);
    // The state stays Idle and no busy time follows, so the next byte starts a new command.
    SendAnswer(0);
    FSilent = false;
    return;
  }

  int made = steps;
  uint8_t code = ShiftComplete;
  if (motor == 0) {
    // Example: length 1000, carriage at 900, 300 steps forward: room is 100, so 100 steps are
    // made, the code is 16 and 200 steps are left.
    const int room = backward ? FCarriage : FConfig.Length - FCarriage;
    if (steps > room) {
      made = room;
      code = backward ? CarriageBackwardLimit : CarriageForwardLimit;
    }
    if (Fire(FConfig.Faults.StallCarriage, FStallFired, command)) {
      // The carriage makes at most half the steps and reports the forward limit whatever the
      // direction.
      made = std::min(made, steps / 2);
      code = CarriageForwardLimit;
    }
  } else if (backward && steps > FWheel) {
    // The home switch stops a backward wheel at 0; forward moves go round.
    made = FWheel;
    code = WheelHome;
  }
  if (Fire(FConfig.Faults.WrongMotorCode, FWrongCodeFired, command))
    code = motor == 1 ? CarriageForwardLimit : WheelHome;

  for (int i = 0; i < 3; ++i) SendAnswer(Acknowledgement);
  FState = EState::Busy;
  FBusyKind = EBusy::Move;
  FMoveMotor = motor;
  FMoveDirection = backward ? -1 : 1;
  FMoveMade = made;
  FMoveLeft = steps - made;
  FMoveStart = motor == 0 ? FCarriage : FWheel;
  FStepTicks = period * SimTicksPerMs;
  FFinalCode = code;
  FBusyStart = FClock;
  // Only the steps actually made take time, each lasting the period in ms.
  FBusyUntil = FClock + made * FStepTicks;
}

void TSimulatedInstrument::ExecuteMeasure(int command) {
  namespace O = SimulatorOptics;
  const int k = FFrame[0] & 0x0F;
  // Example: 0x50 averages 1 pulse and 0x5A averages 1024, keeping the controller busy for 1024
  // ms.
  const int pulses = 1 << k;
  FSilent = Fire(FConfig.Faults.SwallowAnswer, FSwallowFired, command);

  // The average of the pulses is Gaussian around the mean count; one deviate
  // per measurement, drawn in command order, so values do not depend on
  // timing.
  const TPulseProfile &laser = FConfig.Profile;
  const double c = laser.Correlation(O::Delay(FCarriage, FConfig.Zero));
  const double t = O::WheelTransmission(FWheel);
  const double average =
      O::MeanCounts(c, t, FPhotoGain, FInputGain, laser.PeakCounts) +
      O::AverageSigma(c, t, FPhotoGain, FInputGain, pulses, laser.PeakCounts) * FNoise.Gaussian();
  // Rounded half up and clamped, so noise never gives a negative value or one above the
  // converter's range.
  FMeasuredValue = static_cast<int>(std::clamp(std::floor(average + 0.5), 0.0,
                                               static_cast<double>(O::ConverterMax)));

  FState = EState::Busy;
  FBusyKind = EBusy::Measure;
  FBusyStart = FClock;
  FBusyUntil = FClock + pulses * SimTicksPerMs;  // 1 kHz repetition
}

void TSimulatedInstrument::FinishBusy() {
  FState = EState::Idle;
  if (FBusyKind == EBusy::Move) {
    // The position changes only when the move ends; MovingPosition gives the positions in between.
    const int64_t end = int64_t(FMoveStart) + int64_t(FMoveDirection) * FMoveMade;
    if (FMoveMotor == 0)
      FCarriage = static_cast<int>(end);
    else
      FWheel = WheelModulo(end);
    SendAnswer(FFinalCode);
    // After a limit or home code the steps left follow as high byte, then low byte, each released
    // by a byte 1 from the program.
    if (FFinalCode != ShiftComplete && !FSilent) {
      FReadBack = {static_cast<uint8_t>(FMoveLeft >> 8), static_cast<uint8_t>(FMoveLeft & 0xFF)};
      FReadBackNext = 0;
      FState = EState::AwaitOne;
    }
  } else {
    // A measurement answers its low byte at once and its high byte after the program's byte 1.
    SendAnswer(static_cast<uint8_t>(FMeasuredValue & 0xFF));
    if (!FSilent) {
      FReadBack = {static_cast<uint8_t>(FMeasuredValue >> 8)};
      FReadBackNext = 0;
      FState = EState::AwaitOne;
    }
  }
  FSilent = false;
}

void TSimulatedInstrument::SendAnswer(uint8_t byte) {
  // While silent, every answer byte of the command is dropped, acknowledgements included.
  if (FSilent) return;
  // Answer times follow the controller's clock, so an answer never leaves before the work that
  // makes it.
  FRxLineFree = std::max(FClock, FRxLineFree) + SimByteTicks;
  FOutbound.push_back({FRxLineFree, byte});
}

// ---- positions ----

int TSimulatedInstrument::MovingPosition(int motor) const {
  const int base = motor == 0 ? FCarriage : FWheel;
  if (FState != EState::Busy || FBusyKind != EBusy::Move || FMoveMotor != motor) return base;
  const int64_t done =
      std::min<int64_t>(FMoveMade, std::max<int64_t>(0, FNow - FBusyStart) / FStepTicks);
  return static_cast<int>(FMoveStart + FMoveDirection * done);
}

int TSimulatedInstrument::CarriagePosition() const { return MovingPosition(0); }

// A wheel moving forward past a revolution is wrapped here, as FinishBusy does at the end of the
// move.
int TSimulatedInstrument::WheelPosition() const { return WheelModulo(MovingPosition(1)); }
