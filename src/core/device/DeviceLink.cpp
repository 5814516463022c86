// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/DeviceLink.h"

#include <chrono>

// Keeping the low 32 bits makes the tick wrap like the system counter; callers compare ticks by
// unsigned difference.
uint32_t TSteadyClock::Ticks() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(ms);
}

void TInstrumentStopwatch::Start(TDeviceLink *link) {
  // Reset so a null link, or one without a model clock, times by the wall clock even after an
  // earlier Start.
  FLink = nullptr;
  FStarted = true;
  FWallStart = std::chrono::steady_clock::now();
  if (link) {
    if (const auto model = link->ModelSeconds()) {
      FLink = link;
      FModelStart = *model;
    }
  }
}

double TInstrumentStopwatch::Seconds() const {
  if (!FStarted) return 0;
  if (FLink) {
    // When the model clock stops answering, the time falls back to the wall clock since Start.
    if (const auto model = FLink->ModelSeconds()) return *model - FModelStart;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - FWallStart).count();
}
