// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator/SimulatorFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "app/Paths.h"
#include "app/TextFile.h"
#include "settings/SettingsStorage.h"
#include "simulator/SimulatorConfig.h"
#include "simulator/SimulatorOptics.h"

namespace {
// The state file's text is a "[State]" header line followed by "Carriage=<int>" and "Wheel=<int>"
// lines.
const QString StateSection = QStringLiteral("[State]");
const QString CarriageKey = QStringLiteral("Carriage");
const QString WheelKey = QStringLiteral("Wheel");
}  // namespace

// Starts from the first power-on positions, so an unreadable file, or one lacking a key, leaves
// that position at its default.
TSimulatorState LoadSimulatorState() {
  TSimulatorState state{SimulatorFirstCarriage, SimulatorFirstWheel};
  QStringList lines;
  if (!ReadTextLines(TPaths::SimulatorStateFile(), lines)) return state;
  for (const QString &line : lines) {
    const qsizetype eq = line.indexOf('=');
    // eq is -1 when there is no '=' and 0 when the name is empty; both skip the line, and the
    // "[State]" header is skipped this way.
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed();
    bool ok = false;
    const int value = line.mid(eq + 1).trimmed().toInt(&ok);
    // A value that does not parse as an int, such as "Wheel=abc", keeps the default or an earlier
    // line's value.
    if (!ok) continue;
    // Names compare case-insensitively and unknown names are ignored; a key given twice keeps its
    // later value.
    if (name.compare(CarriageKey, Qt::CaseInsensitive) == 0)
      state.Carriage = value;
    else if (name.compare(WheelKey, Qt::CaseInsensitive) == 0)
      state.Wheel = value;
  }
  return state;
}

// Writes exactly the form LoadSimulatorState parses, so saved positions read back unchanged.
bool SaveSimulatorState(const TSimulatorState &state, QString *error) {
  return WriteTextLines(TPaths::SimulatorStateFile(),
                        {StateSection, CarriageKey + "=" + QString::number(state.Carriage),
                         WheelKey + "=" + QString::number(state.Wheel)},
                        error);
}

bool EnsureSimulatorSettings(QString *error) {
  const QString file = TPaths::SimulatorSettingsFile();
  // Any existing file counts as success and is left as it is, even one without a filterTable key.
  if (QFileInfo::exists(file)) return true;
  TSettingsStorage settings;
  // Only the filter table is seeded, under General, as the calibration text that matches
  // SimulatorOptics::Filters.
  settings.AddParam({QStringLiteral("General")}, QStringLiteral("filterTable"),
                    QString::fromLatin1(SimulatorOptics::FilterTableText));
  QStringList lines;
  settings.WriteToLines(lines);
  return WriteTextLines(file, lines, error);
}

TSimulatorConfig ResolvePowerOnPositions(TSimulatorConfig config) {
  // The state file is read only with KeepState and at least one position missing; a given position
  // is never replaced, e.g. Carriage=40000 without Wheel takes only Wheel from the file.
  if (config.KeepState && (!config.Carriage || !config.Wheel)) {
    const TSimulatorState kept = LoadSimulatorState();
    if (!config.Carriage) config.Carriage = kept.Carriage;
    if (!config.Wheel) config.Wheel = kept.Wheel;
  }
  return config;
}

bool SimulatorProfileFromSettings(const TSettingsStorage &settings, TPulseProfile &profile,
                                  QString *error) {
  const QString name =
      settings.ReadText({QStringLiteral("Simulator")}, QStringLiteral("profile"), QString())
          .trimmed();
  // An absent or blank key leaves the passed-in profile unchanged and succeeds.
  if (name.isEmpty()) return true;
  QString file = FindPulseProfile(name);
  // A relative name that FindPulseProfile does not turn into an existing file is retried beside
  // the simulator settings file; an absolute path goes to LoadPulseProfile as FindPulseProfile
  // returned it.
  if (!QFileInfo::exists(file) && QDir::isRelativePath(name))
    file = QFileInfo(TPaths::SimulatorSettingsFile()).dir().filePath(name);
  return LoadPulseProfile(file, profile, error);
}
