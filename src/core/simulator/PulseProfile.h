// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The laser the simulated optics show: the normalised cross-correlation C(tau)
// of a main peak, its wings, pre- and post-pulses, their mirror artefacts and a
// pedestal, plus the converter counts of the peak. Read from a JSON profile
// file; every field left out keeps the default instrument's value:
//
//   {"main":     {"fwhmFs": 250, "shape": "gaussian"},        // or "sech2"
//    "wings":    {"contrast": 1e-3, "decayFs": 800},          // contrast x exp(-|tau|/decay)
//    "pulses":   [{"delayFs": -3300, "contrast": 2e-5},       // fwhmFs: the main peak's
//                 {"delayFs": 6700, "contrast": 3e-3, "fwhmFs": 250}],
//    "mirrors":  true,      // every pulse (e at D) also as e^2 at -D, same width
//    "pedestal": {"contrast": 5e-9, "halfWidthFs": 40000},    // flat for |tau| < halfWidth
//    "peakCounts": 7.7e7}   // counts per pulse at the peak, no filter, gain 1
//
// Unknown fields are refused as well as bad values (a misspelt field would
// otherwise leave a default in silence).
struct TProfilePulse {
  double DelayFs = 0;             // from the main peak; negative = pre-pulse
  double Contrast = 0;            // height relative to the main peak
  std::optional<double> FwhmFs;   // none = the main peak's
};

struct TPulseProfile {
  double MainFwhmFs = 250;
  bool Sech2 = false;  // main peak and pulses: sech^2 instead of Gaussian
  double WingContrast = 1e-3;
  double WingDecayFs = 800;
  std::vector<TProfilePulse> Pulses{{-3300, 2e-5, {}}, {6700, 3e-3, {}}};
  bool Mirrors = true;
  double PedestalContrast = 5e-9;
  double PedestalHalfWidthFs = 40000;
  double PeakCounts = 7.7e7;
  // Where it came from, for messages; empty for the built-in default.
  QString FileName;

  // C(tau), normalised so that C(0) = 1 (the wings, pulses and pedestal that
  // reach zero delay count towards the peak, as a measurement would see it).
  double Correlation(double tauFs) const;
  // The listed pulses plus, with Mirrors, their artefacts: what a scan shows
  // besides the main peak, by delay.
  std::vector<TProfilePulse> AllPulses() const;
  // The raw curve at zero delay that Correlation divides by: a contrast of
  // the profile is, on the normalised curve, contrast / Normalisation().
  double Normalisation() const { return Raw(0.0); }

 private:
  double Raw(double tauFs) const;
};

// Reads a profile file. On failure returns false with error naming the file
// and the field ("... main.fwhmFs: ..."), and leaves profile untouched.
bool LoadPulseProfile(const QString &fileName, TPulseProfile &profile, QString *error);
// The same from the file's bytes; fileName only names it in messages.
bool ParsePulseProfile(const QByteArray &json, const QString &fileName, TPulseProfile &profile,
                       QString *error);
// A profile given by name: a file path as it is, else a profile shipped with
// the program (share/veltravor/profiles/NAME.json beside the program).
QString FindPulseProfile(const QString &nameOrPath);
