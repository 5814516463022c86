// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator/PulseProfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "app/Paths.h"

namespace {
constexpr double Ln2 = 0.69314718055994530942;
// FWHM of sech^2(x) in x: 2 acosh(sqrt 2).
const double Sech2Fwhm = 2.0 * std::acosh(std::sqrt(2.0));

// Peak shape of height 1 and full width at half maximum fwhm.
double Shape(bool sech2, double tau, double fwhm) {
  const double x = tau / fwhm;
  // Gaussian of height 1: at x = ±0.5, that is tau = fwhm / 2, exp(-ln 2) gives 0.5.
  if (!sech2) return std::exp(-4.0 * Ln2 * x * x);
  // Scaled so that x = 0.5 gives a = acosh(sqrt 2), where 1/cosh² is 0.5, the same half width as
  // the Gaussian.
  const double a = std::abs(x * Sech2Fwhm);
  if (a > 350) return 0.0;  // cosh overflows; the value is far below any floor
  const double c = 1.0 / std::cosh(a);
  return c * c;
}

// Reads one profile; each check throws the message of the field it refuses.
struct TReader {
  QString File;

  [[noreturn]] void Fail(const QString &field, const QString &what) const {
    // Thrown as a QString and caught only by ParsePulseProfile, which turns it into its false
    // result and error text.
    throw QString("pulse profile %1: %2: %3").arg(File, field, what);
  }

  void OnlyKeys(const QJsonObject &o, const QString &where, const QStringList &keys) const {
    // Every key must be in the list; the first unknown one stops the reading, named with its full
    // path, such as "main.fwhm".
    for (auto it = o.begin(); it != o.end(); ++it)
      if (!keys.contains(it.key()))
        Fail(where.isEmpty() ? it.key() : where + "." + it.key(),
             QString("unknown field (known: %1)").arg(keys.join(", ")));
  }

  QJsonObject Object(const QJsonValue &v, const QString &field) const {
    if (!v.isObject()) Fail(field, "wants an object {...}");
    return v.toObject();
  }

  // A number within [low, high] (open at low when lowOpen); fills value when
  // the field is present.
  void Number(const QJsonObject &o, const QString &where, const QString &key, double low,
              bool lowOpen, double high, double &value) const {
    // An absent field keeps the value already in value, which is the default profile's.
    if (!o.contains(key)) return;
    const QString field = where.isEmpty() ? key : where + "." + key;
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) Fail(field, "wants a number");
    const double d = v.toDouble();
    // Example: "fwhmFs": 0 is refused because the low end is open, and a string is refused with
    // "wants a number".
    if (!std::isfinite(d) || d < low || (lowOpen && d == low) || d > high)
      Fail(field, QString("wants a number %1 %2 and at most %3, not %4")
                      .arg(lowOpen ? "above" : "of at least")
                      .arg(low)
                      .arg(high)
                      .arg(d));
    value = d;
  }
};

// Every sensible laser lies well within these; they keep the model finite.
constexpr double MaxFwhmFs = 1e6;
constexpr double MaxDelayFs = 1e7;
constexpr double MaxContrast = 10;
}  // namespace

double TPulseProfile::Raw(double tau) const {
  double c = Shape(Sech2, tau, MainFwhmFs);
  // Exponential wings on both sides of zero. WingDecayFs is read as strictly positive, so this
  // never divides by zero.
  if (WingContrast > 0) c += WingContrast * std::exp(-std::abs(tau) / WingDecayFs);
  for (const TProfilePulse &p : Pulses) {
    // A pulse without its own width takes the main peak's width.
    const double w = p.FwhmFs.value_or(MainFwhmFs);
    c += p.Contrast * Shape(Sech2, tau - p.DelayFs, w);
    // The mirror of a pulse at delay D with contrast e lies at -D with contrast e².
    if (Mirrors) c += p.Contrast * p.Contrast * Shape(Sech2, tau + p.DelayFs, w);
  }
  // A flat step strictly inside ±halfWidth; exactly at the edge it no longer counts.
  if (std::abs(tau) < PedestalHalfWidthFs) c += PedestalContrast;
  return c;
}

double TPulseProfile::Correlation(double tauFs) const {
  // With the defaults Raw(0) is about 1 + 1e-3 (the wing at zero delay), so contrasts on the
  // normalised curve are slightly smaller than in the file.
  return Raw(tauFs) / Raw(0.0);
}

std::vector<TProfilePulse> TPulseProfile::AllPulses() const {
  std::vector<TProfilePulse> all = Pulses;
  if (Mirrors)
    for (const TProfilePulse &p : Pulses)
      all.push_back({-p.DelayFs, p.Contrast * p.Contrast, p.FwhmFs});
  std::sort(all.begin(), all.end(),
            [](const TProfilePulse &a, const TProfilePulse &b) { return a.DelayFs < b.DelayFs; });
  return all;
}

bool ParsePulseProfile(const QByteArray &json, const QString &fileName, TPulseProfile &profile,
                       QString *error) {
  try {
    // Fail and every throw below are caught at the end of this function, so parsing stops at the
    // first refused field.
    const TReader r{fileName};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
      throw QString("pulse profile %1: not JSON at offset %2 (%3)")
          .arg(fileName)
          .arg(parseError.offset)
          .arg(parseError.errorString());
    if (!doc.isObject()) r.Fail("(top)", "wants an object {...}");
    const QJsonObject top = doc.object();
    r.OnlyKeys(top, QString(), {"main", "wings", "pulses", "mirrors", "pedestal", "peakCounts"});

    // Filled in a local copy and assigned only on success, so the caller's profile is left as it
    // was when anything fails.
    TPulseProfile p;
    p.FileName = fileName;
    if (top.contains("main")) {
      const QJsonObject o = r.Object(top.value("main"), "main");
      r.OnlyKeys(o, "main", {"fwhmFs", "shape"});
      r.Number(o, "main", "fwhmFs", 0, true, MaxFwhmFs, p.MainFwhmFs);
      if (o.contains("shape")) {
        // A non-string shape converts to empty text and is refused like any unknown name.
        const QString shape = o.value("shape").toString();
        if (shape == "gaussian")
          p.Sech2 = false;
        else if (shape == "sech2")
          p.Sech2 = true;
        else
          r.Fail("main.shape", "wants \"gaussian\" or \"sech2\"");
      }
    }
    if (top.contains("wings")) {
      const QJsonObject o = r.Object(top.value("wings"), "wings");
      r.OnlyKeys(o, "wings", {"contrast", "decayFs"});
      r.Number(o, "wings", "contrast", 0, false, MaxContrast, p.WingContrast);
      r.Number(o, "wings", "decayFs", 0, true, MaxDelayFs, p.WingDecayFs);
    }
    if (top.contains("pulses")) {
      const QJsonValue v = top.value("pulses");
      if (!v.isArray()) r.Fail("pulses", "wants a list [...]");
      // A given list replaces the default pulses entirely; an empty list leaves no pulses at all.
      p.Pulses.clear();
      const QJsonArray list = v.toArray();
      for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QString("pulses[%1]").arg(i);
        const QJsonObject o = r.Object(list[i], where);
        r.OnlyKeys(o, where, {"delayFs", "contrast", "fwhmFs"});
        // Delay and contrast must be given, because Number alone would leave the zero defaults of
        // TProfilePulse.
        if (!o.contains("delayFs")) r.Fail(where + ".delayFs", "is missing");
        if (!o.contains("contrast")) r.Fail(where + ".contrast", "is missing");
        TProfilePulse pulse;
        r.Number(o, where, "delayFs", -MaxDelayFs, false, MaxDelayFs, pulse.DelayFs);
        r.Number(o, where, "contrast", 0, false, MaxContrast, pulse.Contrast);
        if (o.contains("fwhmFs")) {
          double w = 0;
          r.Number(o, where, "fwhmFs", 0, true, MaxFwhmFs, w);
          pulse.FwhmFs = w;
        }
        p.Pulses.push_back(pulse);
      }
    }
    if (top.contains("mirrors")) {
      if (!top.value("mirrors").isBool()) r.Fail("mirrors", "wants true or false");
      // Only a JSON boolean is taken; 0 and 1 are refused.
      p.Mirrors = top.value("mirrors").toBool();
    }
    if (top.contains("pedestal")) {
      const QJsonObject o = r.Object(top.value("pedestal"), "pedestal");
      r.OnlyKeys(o, "pedestal", {"contrast", "halfWidthFs"});
      r.Number(o, "pedestal", "contrast", 0, false, MaxContrast, p.PedestalContrast);
      r.Number(o, "pedestal", "halfWidthFs", 0, false, MaxDelayFs, p.PedestalHalfWidthFs);
    }
    if (top.contains("peakCounts")) {
      // Wrapped in an object so that Number can check it and name it "peakCounts" in messages.
      const QJsonObject wrap{{"peakCounts", top.value("peakCounts")}};
      r.Number(wrap, QString(), "peakCounts", 0, true, 1e15, p.PeakCounts);
    }
    profile = p;
    return true;
  } catch (const QString &message) {
    if (error) *error = message;
    return false;
  }
}

bool LoadPulseProfile(const QString &fileName, TPulseProfile &profile, QString *error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = QString("pulse profile %1: cannot be read (%2)").arg(fileName, file.errorString());
    return false;
  }
  // A profile is a few hundred bytes; anything huge is not one.
  constexpr qint64 MaxBytes = 1 << 20;
  // The size is checked before anything is read, so a huge file is never loaded into memory.
  if (file.size() > MaxBytes) {
    if (error) *error = QString("pulse profile %1: larger than 1 MiB, not a profile").arg(fileName);
    return false;
  }
  return ParsePulseProfile(file.readAll(), fileName, profile, error);
}

QString FindPulseProfile(const QString &nameOrPath) {
  // An existing path is returned as given, even when a shipped profile has the same name.
  if (QFileInfo::exists(nameOrPath)) return nameOrPath;
  const QString dir = TPaths::ProfileDir();
  // Only a bare name is looked up in the profile directory: "short" tries DIR/short and then
  // DIR/short.json.
  if (!dir.isEmpty() && !nameOrPath.contains('/')) {
    for (const QString &candidate : {dir + "/" + nameOrPath, dir + "/" + nameOrPath + ".json"})
      if (QFileInfo::exists(candidate)) return candidate;
  }
  // An unknown name comes back unchanged, so the load that follows reports it by the name the user
  // gave.
  return nameOrPath;
}
