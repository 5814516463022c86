// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator/SimulatorOptics.h"

#include "simulator/PulseProfile.h"

#include <cmath>
#include <cstdlib>

namespace SimulatorOptics {

// Relative to zero delay: position 30060 with zero 30000 gives 60 × 16.6666666, about 1000 fs.
double Delay(int carriagePosition, int zeroPosition) {
  return (static_cast<double>(carriagePosition) - zeroPosition) * FsPerStep;
}

double Correlation(double tauFs) {
  // A default-constructed profile is built on the first call and reused, whatever profile the
  // config sets.
  static const TPulseProfile profile;
  return profile.Correlation(tauFs);
}

double WheelTransmission(int wheelPosition) {
  // Negative positions are folded into 0..3199: -10 becomes 3190.
  int p = wheelPosition % WheelRevolution;
  if (p < 0) p += WheelRevolution;
  for (const TFilter &f : Filters) {
    // Distance round the wheel: the first filter also covers 3180..3199.
    int d = std::abs(p - f.Position);
    // Wrap-around distance: 3190 is 3190 from filter 0, so it is taken as 10, which is within 20
    // and gives 1.0.
    if (d > WheelRevolution / 2) d = WheelRevolution - d;
    if (d <= FilterHalfWidth) return f.Transmission;
  }
  // More than 20 steps from every filter, e.g. 421, which is 21 from 400, blocks the beam.
  return 0.0;
}

double MeanCounts(double correlation, double transmission, int photoGain, int inputGain,
                  double peakCounts) {
  return DarkCounts + peakCounts * correlation * transmission * photoGain * inputGain;
}

double AverageSigma(double correlation, double transmission, int photoGain, int inputGain,
                    int pulses, double peakCounts) {
  const double signal =
      MeanCounts(correlation, transmission, photoGain, inputGain, peakCounts) - DarkCounts;
  const double fluctuation = LaserFluctuation * signal;
  const double variance = fluctuation * fluctuation + ShotNoiseFactor * signal +
                          ElectronicNoise * ElectronicNoise;
  // Variance is divided by the number of pulses, so averaging 4 pulses halves the standard
  // deviation.
  return std::sqrt(variance / pulses);
}
}  // namespace SimulatorOptics
