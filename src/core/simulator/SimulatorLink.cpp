// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator/SimulatorLink.h"

#include <cmath>
#include <thread>

#include "app/Notifier.h"
#include "simulator/SimulatorFiles.h"

namespace {
// OpenEx compares the description exactly, case included.
const QString UsbDescription = QStringLiteral("Veltravor controller");
constexpr uint32_t OpenByDescription = 2;
}  // namespace

// FConfig is declared before FInstrument, so the instrument powers on with the positions already
// resolved from the state file.
TSimulatorLink::TSimulatorLink(const TSimulatorConfig &config)
    : FConfig(ResolvePowerOnPositions(config)),
      FInstrument(FConfig),
      FWallOrigin(TWallClock::now()) {
  // A negative, NaN or infinite speed becomes 0 ("every answer at once"); the !(x >= 0) form also
  // catches NaN. With speed 0, ModelTime is never used, which avoids its division by Speed.
  if (!(FConfig.Speed >= 0) || !std::isfinite(FConfig.Speed)) FConfig.Speed = 0;
}

// Saves even after Close has saved; a destructor cannot return a failure, so it becomes a warning.
TSimulatorLink::~TSimulatorLink() {
  QString error;
  if (!SaveState(&error)) NotifyWarning(error);
}

// Wall time since construction, divided by Speed, in ticks rounded down: at Speed 0.05, 1 ms of
// wall time gives 0.02 s of model time, or 960 ticks.
TSimTicks TSimulatorLink::ModelTime(TWallClock::time_point wall) const {
  const double seconds = std::chrono::duration<double>(wall - FWallOrigin).count();
  return static_cast<TSimTicks>(std::floor(seconds / FConfig.Speed * SimTicksPerSecond));
}

// Inverse of ModelTime: at Speed 0.05, 960 ticks is 0.02 s of model time, reached 1 ms of wall
// time after the origin.
TSimulatorLink::TWallClock::time_point TSimulatorLink::WallTime(TSimTicks model) const {
  const double seconds = static_cast<double>(model) / SimTicksPerSecond * FConfig.Speed;
  return FWallOrigin + std::chrono::duration_cast<TWallClock::duration>(
                           std::chrono::duration<double>(seconds));
}

// At speed 0 the model runs until nothing more can happen; otherwise it advances to the present
// wall time, scaled.
void TSimulatorLink::Sync() {
  if (FConfig.Speed == 0)
    FInstrument.RunUntilIdle();
  else
    FInstrument.AdvanceTo(ModelTime(TWallClock::now()));
  // Discarding after every sync keeps answers from piling up while the line settings differ.
  if (!LineMatches()) {
    // At other line settings the answers arrive as noise: discard them.
    uint8_t sink[64];
    while (FInstrument.Receive(sink, sizeof sink) > 0) {
    }
  }
}

// Wakes at the earlier of the limit and the wall time of the next model event, then syncs so that
// event has happened.
void TSimulatorLink::WaitForEvent(std::chrono::microseconds limit) {
  auto until = TWallClock::now() + limit;
  if (const auto next = FInstrument.NextEventTime()) until = std::min(until, WallTime(*next));
  std::this_thread::sleep_until(until);
  Sync();
}

bool TSimulatorLink::LineMatches() const {
  return FBaud == 9600 && FWordLength == 8 && FStopBits == 0 && FParity == 0;
}

TSimulatedInstrument &TSimulatorLink::Instrument() {
  Sync();
  return FInstrument;
}

bool TSimulatorLink::SaveState(QString *error) {
  if (!FConfig.KeepState) return true;
  Sync();
  return SaveSimulatorState({FInstrument.CarriagePosition(), FInstrument.WheelPosition()}, error);
}

uint32_t TSimulatorLink::OpenEx(const QString &description, uint32_t flags) {
  // Once the drop-link fault has fired, every call reports the I/O error before any other check.
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (flags != OpenByDescription || description != UsbDescription) return LINK_DEVICE_NOT_FOUND;
  if (FOpened) return LINK_DEVICE_NOT_OPENED;  // the chip allows one handle
  // Syncing first means answers already due by now are drained too.
  Sync();
  // A fresh handle: the chip's power-on line settings, no time-outs, and
  // nothing left of what arrived while the port was closed.
  FBaud = 9600;
  FWordLength = 8;
  FStopBits = 0;
  FParity = 0;
  FReadTimeoutMs = 0;
  uint8_t sink[64];
  while (FInstrument.Receive(sink, sizeof sink) > 0) {
  }
  FOpened = true;
  return LINK_OK;
}

uint32_t TSimulatorLink::SetBaudRate(uint32_t baud) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  // Any rate from 1 to 3000000 is accepted; only 9600 lets bytes through (LineMatches).
  if (baud == 0 || baud > 3000000) return LINK_INVALID_PARAMETER;
  FBaud = baud;
  return LINK_OK;
}

uint32_t TSimulatorLink::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits,
                                                uint8_t parity) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
    return LINK_INVALID_PARAMETER;
  FWordLength = wordLength;
  FStopBits = stopBits;
  FParity = parity;
  return LINK_OK;
}

uint32_t TSimulatorLink::SetTimeouts(uint32_t readMs, uint32_t /*writeMs*/) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  FReadTimeoutMs = readMs;  // writes never block here
  return LINK_OK;
}

uint32_t TSimulatorLink::Purge(uint32_t mask) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  Sync();
  // Sync may fire the drop-link fault, so the check is repeated after it.
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  // Bit 1 of the mask purges the receive side and bit 2 the transmit side; mask 3 purges both.
  FInstrument.Purge((mask & 1) != 0, (mask & 2) != 0);
  return LINK_OK;
}

uint32_t TSimulatorLink::Write(const uint8_t *buffer, uint32_t count, uint32_t *written) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  if (!written || (count > 0 && !buffer)) return LINK_INVALID_PARAMETER;
  Sync();
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  // At other line settings the controller cannot decode the bytes: they are
  // sent, and lost.
  if (LineMatches()) FInstrument.Send(buffer, count);
  *written = count;
  // At speed 0 the answer is complete before Write returns.
  if (FConfig.Speed == 0) FInstrument.RunUntilIdle();
  return LINK_OK;
}

bool TSimulatorLink::SetCommMask(uint32_t /*mask*/) {
  return FOpened && !FInstrument.LinkDropped();
}

uint32_t TSimulatorLink::GetStatus(uint32_t *rxQueue, uint32_t *txQueue, uint32_t *eventStatus) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  if (!rxQueue || !txQueue || !eventStatus) return LINK_INVALID_PARAMETER;
  Sync();
  // Waits only when time runs and nothing is waiting, and then for at most 1 ms of wall time.
  if (FConfig.Speed > 0 && FInstrument.Available() == 0 && !FInstrument.LinkDropped())
    WaitForEvent(std::chrono::milliseconds(1));
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  *rxQueue = static_cast<uint32_t>(FInstrument.Available());
  *txQueue = static_cast<uint32_t>(FInstrument.Pending());
  *eventStatus = 0;  // no event notification is set up
  return LINK_OK;
}

uint32_t TSimulatorLink::Read(uint8_t *buffer, uint32_t count, uint32_t *read) {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  if (!read || (count > 0 && !buffer)) return LINK_INVALID_PARAMETER;
  Sync();
  // Waits only with speed above 0, too few bytes and a non-zero time-out; otherwise it returns at
  // once with whatever has arrived, possibly fewer than count.
  if (FConfig.Speed > 0 && FInstrument.Available() < count && FReadTimeoutMs > 0) {
    const auto deadline = TWallClock::now() + std::chrono::milliseconds(FReadTimeoutMs);
    while (FInstrument.Available() < count && !FInstrument.LinkDropped()) {
      const auto now = TWallClock::now();
      if (now >= deadline) break;
      // Each wait is capped at 1 ms or the time left, so Available and the deadline are checked
      // again often.
      WaitForEvent(std::min<std::chrono::microseconds>(
          std::chrono::milliseconds(1),
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)));
    }
  }
  // The drop-link fault may fire during the waits above.
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  *read = static_cast<uint32_t>(FInstrument.Receive(buffer, count));
  return LINK_OK;
}

uint32_t TSimulatorLink::Close() {
  if (FInstrument.LinkDropped()) return LINK_IO_ERROR;
  if (!FOpened) return LINK_INVALID_HANDLE;
  // Closing writes the positions back (with KeepState); a save failure is only a warning, and
  // Close still returns LINK_OK.
  FOpened = false;
  QString error;
  if (!SaveState(&error)) NotifyWarning(error);
  return LINK_OK;
}

// Ticks to seconds: 48000 ticks are 1.0 s.
std::optional<double> TSimulatorLink::ModelSeconds() {
  Sync();
  return double(FInstrument.Now()) / SimTicksPerSecond;
}

std::unique_ptr<TSimulatorLink> CreateSimulatorLink(const TSimulatorConfig &config) {
  return std::make_unique<TSimulatorLink>(config);
}
