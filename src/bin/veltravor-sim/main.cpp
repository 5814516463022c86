// SPDX-License-Identifier: GPL-3.0-or-later
// veltravor-sim: the simulated instrument on a pseudo-terminal, so that the
// serial-port link of veltravor and veltravor-cli can be driven end to end.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cmath>
#include <limits>

#include "PtyServer.h"
#include "simulator/PulseProfile.h"
#include "simulator/SimulatorConfig.h"

namespace {
struct TIntOption {
  QString Name;
  QString Description;
};

// Reads an integer option in [low, high]; false with a message otherwise.
bool ReadInt(const QCommandLineParser &parser, const QString &name, qint64 low, qint64 high,
             qint64 &value, QString &error) {
  // An absent option counts as success and leaves `value` alone, so each caller fills its variable
  // with the default before this call.
  if (!parser.isSet(name)) return true;
  bool ok = false;
  // toLongLong fails on text that is not an integer or lies outside qint64. The bounds are
  // inclusive: with low 1, "--length 0" fails with "--length wants an integer from 1 to 1000000,
  // not "0"".
  const qint64 v = parser.value(name).toLongLong(&ok);
  if (!ok || v < low || v > high) {
    error = QString("--%1 wants an integer from %2 to %3, not \"%4\"")
                .arg(name)
                .arg(low)
                .arg(high)
                .arg(parser.value(name));
    return false;
  }
  // `value` is written only on success; on failure it keeps its default and `error` holds the
  // message.
  value = v;
  return true;
}
}  // namespace

// Every option is checked before any pseudo-terminal is made. Bad arguments or a refused profile
// exit with 2, a terminal that cannot be opened with 1, and a run that ends with the server's
// status.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("veltravor-sim");
  QCoreApplication::setApplicationVersion(VELTRAVOR_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The simulated Veltravor instrument (controller, optics, motors, converter) served on a "
      "pseudo-terminal.\nConnect with: veltravor --port PATH, veltravor-cli ... --port PATH, or "
      "any terminal program at 9600 baud 8N1.\nSIGINT or SIGTERM end it and remove PATH.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({
      {"pty", "Serve on a new pseudo-terminal, with a symbolic link at <path> to its slave side.",
       "path"},
      {"speed", "Time scale: 0 = every answer at once, 1 = real time (default 1).", "s"},
      {"seed", "Noise seed (default 1).", "n"},
      {"zero", "Carriage position of true zero delay, steps (default 30000).", "p"},
      {"length", "Delay line length, steps (default 70000).", "l"},
      {"carriage", "Carriage position at power-on (default: where it stood at the last run; "
                   "35000 the first time).", "p"},
      {"profile", "The laser the optics show: a JSON pulse profile file, or the name of a profile "
                  "shipped with the program (default: the built-in laser).", "file"},
      {"no-state", "Neither read nor keep the motor positions in the state file."},
      {"swallow-answer", "Fault: send no answer to the first shift or measurement from command "
                         "<n> on (the program times out).", "n"},
      {"bad-ack", "Fault: refuse the first shift from command <n> on with acknowledgements "
                  "1, 1, 0.", "n"},
      {"wrong-motor-code", "Fault: answer the first shift from command <n> on with the other "
                           "motor's code (16 to a wheel shift, 19 to a carriage shift).", "n"},
      {"stall-carriage", "Fault: stop the first carriage shift from command <n> on half-way "
                         "with answer 16.", "n"},
      {"drop-link", "Fault: drop the link after command <n> (the terminal closes).", "n"},
  });
  // process answers --help and --version and rejects unknown options by itself, ending the program
  // before the checks below.
  parser.process(app);

  QTextStream err(stderr);
  if (!parser.isSet("pty")) {
    err << "veltravor-sim: --pty PATH is required (see --help)\n";
    return 2;
  }

  TSimulatorConfig config;
  // The default speed is SimulatorServerSpeed; --speed replaces it only if the whole value is
  // valid.
  config.Speed = SimulatorServerSpeed;
  config.KeepState = !parser.isSet("no-state");
  QString error;
  if (parser.isSet("speed")) {
    bool ok = false;
    config.Speed = parser.value("speed").toDouble(&ok);
    // NaN, infinities and negative numbers are refused; 0 is accepted.
    if (!ok || !std::isfinite(config.Speed) || config.Speed < 0) {
      err << "veltravor-sim: --speed wants a number of 0 or more, not \"" << parser.value("speed")
          << "\"\n";
      return 2;
    }
  }
  // This is the int limit held as qint64, so every bounded value below fits the int fields it is
  // cast to later.
  constexpr qint64 IntMax = std::numeric_limits<int>::max();
  // `zero` and `length` start from the config's own values, so an absent option keeps them.
  // `carriage` -1 means "not given", which ReadInt can never produce because it accepts only
  // 0..length.
  qint64 seed = 1, zero = config.Zero, length = config.Length, carriage = -1;
  // A fault option, when given, must be at least 1, so 0 here stands for an option that was not
  // set.
  qint64 swallow = 0, badAck = 0, wrongCode = 0, stall = 0, drop = 0;
  // The && chain stops at the first failure, so `error` holds that option's message alone. Order
  // matters: --carriage is bounded by the length already read, so "--length 50000 --carriage
  // 60000" fails.
  const bool ok =
      ReadInt(parser, "seed", 0, std::numeric_limits<qint64>::max(), seed, error) &&
      ReadInt(parser, "zero", -IntMax, IntMax, zero, error) &&
      ReadInt(parser, "length", 1, 1000000, length, error) &&
      ReadInt(parser, "carriage", 0, length, carriage, error) &&
      ReadInt(parser, "swallow-answer", 1, IntMax, swallow, error) &&
      ReadInt(parser, "bad-ack", 1, IntMax, badAck, error) &&
      ReadInt(parser, "wrong-motor-code", 1, IntMax, wrongCode, error) &&
      ReadInt(parser, "stall-carriage", 1, IntMax, stall, error) &&
      ReadInt(parser, "drop-link", 1, IntMax, drop, error);
  if (!ok) {
    err << "veltravor-sim: " << error << "\n";
    return 2;
  }
  // The seed was checked to be 0 or more, so the cast to unsigned keeps its value.
  config.Seed = static_cast<uint64_t>(seed);
  config.Zero = static_cast<int>(zero);
  config.Length = static_cast<int>(length);
  // Only a given --carriage overrides config.Carriage; otherwise the config's own value stands.
  if (carriage >= 0) config.Carriage = static_cast<int>(carriage);
  config.Faults = {.SwallowAnswer = int(swallow),
                   .BadAcknowledgement = int(badAck),
                   .WrongMotorCode = int(wrongCode),
                   .StallCarriage = int(stall),
                   .DropLink = int(drop)};

  if (parser.isSet("profile")) {
    // Nothing runs on a profile that was not read whole.
    if (!LoadPulseProfile(FindPulseProfile(parser.value("profile")), config.Profile, &error)) {
      err << "veltravor-sim: " << error << "\n";
      return 2;
    }
  }

  TPtyServer server(config);
  // Failing to open the terminal gives status 1, which sets it apart from the argument errors (2).
  if (!server.Open(parser.value("pty"), &error)) {
    err << "veltravor-sim: " << error << "\n";
    return 1;
  }
  // Qt::flush makes the line appear at once, even on a pipe, before Run takes over.
  QTextStream(stdout) << "veltravor-sim: serving on " << parser.value("pty") << " -> "
                      << server.SlaveName() << " (speed " << config.Speed << ", seed "
                      << config.Seed
                      << (config.Profile.FileName.isEmpty() ? QString()
                                                            : ", profile " + config.Profile.FileName)
                      << ")\n"
                      << Qt::flush;
  // Shutdown follows Run whatever status Run gives.
  const int status = server.Run();
  server.Shutdown();
  return status;
}
