// SPDX-License-Identifier: GPL-3.0-or-later
// veltravor-cli end to end: the programs are run as a script would run them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "CliProcess.h"
#include "TestEnvironment.h"
#include "app/Paths.h"
#include "measurement/ProjectData.h"
#include "measurement/ProjectFile.h"

namespace {
// An unreadable or missing file yields an empty array, so comparing against saved bytes also fails
// when the file has gone.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Zero position 20000, interval -100..100 step 1, empty table and note, one
// pixel at 20000: signal 512, transmission 0.5, ampF 1, ampI 4.
const QByteArray Example = QByteArray::fromHex(
    "03204e029c0201026402000c000000000201"
    "03204e0300020f0000003f02010204");

// veltravor-sim serving the instrument on a pseudo-terminal at Link.
struct TSimServer {
  // Dir is declared before Link, and members are initialized in declaration order. So the
  // temporary folder already exists when Link's initializer reads its path.
  QTemporaryDir Dir;
  QString Link = Dir.path() + "/veltravor-pty";
  QProcess Process;

  // The extra arguments follow the fixed ones. The function returns true only once the simulator
  // has printed "serving". Each wait for more output may take 5 seconds. False means the process
  // did not start, or went quiet before it announced itself.
  bool Start(const QStringList &extra) {
    Process.start(Program("veltravor-sim"), QStringList{"--pty", Link, "--no-state"} + extra);
    if (!Process.waitForStarted(5000)) return false;
    while (!Process.readAllStandardOutput().contains("serving"))
      if (!Process.waitForReadyRead(5000)) return false;
    return true;
  }
  // The destructor body runs before the members are destroyed. So the simulator is stopped while
  // its temporary folder and link still exist. A process still running 5 seconds after terminate
  // is killed.
  ~TSimServer() {
    if (Process.state() != QProcess::NotRunning) {
      Process.terminate();
      if (!Process.waitForFinished(5000)) Process.kill();
      Process.waitForFinished(5000);
    }
  }
};

// The function runs info --json on the file and parses the output. A failing run is recorded as a
// test failure but still returns an object, which is empty when the output is not JSON.
QJsonObject InfoJson(const QString &file) {
  const TRun run = RunCli({"info", "--json", file});
  EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
  return QJsonDocument::fromJson(run.Out.toUtf8()).object();
}

// This fixture skips every test when veltravor-cli is not an executable in the build's bin folder.
// Each test gets a fresh temporary folder, and Path builds file names inside it.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(Program("veltravor-cli")).isExecutable()) GTEST_SKIP() << "not built";
    ASSERT_TRUE(FDir.isValid());
  }
  QString Path(const QString &name) const { return FDir.path() + "/" + name; }
  // The folder is removed with its contents when the fixture is destroyed after each test, so no
  // test sees another's files.
  QTemporaryDir FDir;
};
}  // namespace

TEST_F(Cli, InfoAndExportOfTheSmallestProject) {
  // The size check protects the hex constant. A byte missing from the literal fails here, not
  // later as a confusing parse result.
  ASSERT_EQ(Example.size(), 33);
  WriteAll(Path("example.vtp"), Example);

  const TRun info = RunCli({"info", "--json", Path("example.vtp")});
  ASSERT_EQ(info.Status, 0) << info.Err.toStdString();
  // The JSON is compared as exact text, so key order and number formatting are part of what is
  // tested.
  EXPECT_EQ(info.Out.trimmed(),
            "{\"zeroPosition\":20000,\"initialShift\":-100,\"step\":1,\"finalShift\":100,"
            "\"intervalTable\":\"\",\"note\":\"\",\"pixels\":1,\"maxValue\":256,\"peakIndex\":"
            "20000,\"peakPositionFs\":0,\"peakWidthFs\":0}");

  const TRun readable = RunCli({"info", Path("example.vtp")});
  EXPECT_EQ(readable.Status, 0);
  EXPECT_TRUE(readable.Out.contains("Pixels measured: 1")) << readable.Out.toStdString();

  const TRun exported = RunCli({"export", Path("example.vtp"), Path("example.dat")});
  ASSERT_EQ(exported.Status, 0) << exported.Err.toStdString();
  // The export is checked byte for byte: a header row, tab-separated columns and CRLF line ends.
  // Delay, contrast and transmission are in a fixed scientific format. The example's transmission
  // of 0.5 appears as 5.00000000000000E+0001, which is 50.
  EXPECT_EQ(ReadAll(Path("example.dat")),
            QByteArray("delay, fsec\tcontrast\tsignal\tampF\tampI\ttransmission\r\n"
                       " 0.00000000000000E+0000\t 1.00000000000000E+0000\t512\t1\t4\t"
                       " 5.00000000000000E+0001\r\n"));
}

TEST_F(Cli, BadInputGivesAClearMessageAndTheRightStatus) {
  // Only the first 20 of the 33 bytes are kept, so every command that reads this file hits the end
  // of the stream.
  WriteAll(Path("cut.vtp"), Example.left(20));  // ends inside the pixel entries
  // Each case gives a command line, its exit status and text its standard error must contain.
  // Status 1 is for files that are missing or cannot be read or parsed. Status 2 is for usage
  // errors: unknown commands or options, missing arguments, bad values and options that need
  // another option.
  const struct {
    QStringList Args;
    int Status;
    const char *Message;
  } cases[] = {
      {{"info", Path("missing.vtp")}, 1, "missing.vtp"},
      {{"info", Path("cut.vtp")}, 1, "Stream read error."},
      {{"report", Path("cut.vtp")}, 1, "Stream read error."},
      {{"report", "--json", Path("missing.vtp")}, 1, "missing.vtp"},
      {{"report", "--autocorr", Path("cut.vtp")}, 2, "unknown option"},
      {{"report"}, 2, "Usage: veltravor-cli report"},
      {{"export", Path("cut.vtp"), Path("cut.dat")}, 1, "Stream read error."},
      {{"info", "--jsn", Path("cut.vtp")}, 2, "unknown option \"--jsn\""},
      {{"info"}, 2, "Usage: veltravor-cli info"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "Usage: veltravor-cli"},
      {{"scan", "--simulator", "--from", "abc", "--to", "100", "-o", Path("x.vtp")}, 2,
       "--from wants an integer"},
      {{"scan", "--simulator", "--from", "-100", "--to", "100"}, 2, "-o"},
      {{"scan", "--simulator", "--port", "/dev/null", "--from", "0", "--to", "1", "-o",
        Path("x.vtp")},
       2, "--port"},
      {{"scan", "--profile", "clean", "--from", "0", "--to", "1", "-o", Path("x.vtp")}, 2,
       "need --simulator"},
      {{"scan", "--simulator", "--profile", Path("nolaser.json"), "--from", "0", "--to", "1", "-o",
        Path("x.vtp")},
       1, "nolaser.json"},
      {{"scan", "--simulator", "--profile", Path("badlaser.json"), "--from", "0", "--to", "1",
        "-o", Path("x.vtp")},
       1, "badlaser.json: main.shape"},
  };
  // Only badlaser.json is written, before the loop runs. nolaser.json never exists, so the two
  // profile cases separate a missing file from one whose main.shape is rejected.
  WriteAll(Path("badlaser.json"), R"({"main": {"shape": "square"}})");
  for (const auto &c : cases) {
    const TRun run = RunCli(c.Args);
    EXPECT_EQ(run.Status, c.Status) << c.Args.join(' ').toStdString() << "\n" << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(c.Message))
        << c.Args.join(' ').toStdString() << "\nstderr: " << run.Err.toStdString();
  }
  // No failing command may leave an output file behind. x.vtp is the output of several of the
  // refused scan cases.
  EXPECT_FALSE(QFileInfo::exists(Path("cut.dat")));
  EXPECT_FALSE(QFileInfo::exists(Path("x.vtp")));

  // The pty simulator refuses the same file before it serves anything.
  QProcess sim;
  sim.start(Program("veltravor-sim"),
            {"--pty", Path("sim-link"), "--no-state", "--profile", Path("badlaser.json")});
  // Finish is given 20 seconds. A simulator that went on to serve instead of refusing would be
  // killed and reported as "timed out" with status -1.
  const TRun refused = Finish(sim, 20000);
  EXPECT_EQ(refused.Status, 2);
  EXPECT_TRUE(refused.Err.contains("badlaser.json: main.shape")) << refused.Err.toStdString();
  // The link is never created, so the profile is refused before the pseudo-terminal is set up.
  EXPECT_FALSE(QFileInfo::exists(Path("sim-link")));

  // --help on each command exits 0 and writes its usage to standard output. The usage errors above
  // go to standard error with status 2.
  for (const char *command : {"info", "export", "report", "scan"}) {
    const TRun help = RunCli({command, "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith(QString("Usage: veltravor-cli ") + command))
        << help.Out.toStdString();
  }
}

TEST_F(Cli, ScanOnTheSimulatorFindsThePeakAndItsWidth) {
  // MachineAt gives this test its own settings and state folders, so the stored carriage position
  // starts out unknown.
  const QProcessEnvironment machine = MachineAt(Path("machine"));
  const QStringList scan{"scan", "--simulator", "--speed", "0", "--from", "-2000", "--to", "2000",
                         "-o", Path("scan.vtp")};

  // A new instrument: the carriage stands somewhere the program does not know.
  const TRun refused = RunCli(scan, machine, 60000);
  // Without --home the scan stops with status 1 before the output file is written.
  EXPECT_EQ(refused.Status, 1);
  EXPECT_TRUE(refused.Err.contains("carriage position is unknown")) << refused.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("scan.vtp")));

  const TRun run = RunCli(scan + QStringList{"--home"}, machine, 60000);
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains("Points measured: 241")) << run.Out.toStdString();

  const QJsonObject info = InfoJson(Path("scan.vtp"));
  // No settings file is written in this test, yet the zero position is 30000, the same value
  // WriteCalibratedSettings stores.
  EXPECT_EQ(info["zeroPosition"].toInt(), 30000);
  EXPECT_EQ(info["pixels"].toInt(), 241);
  EXPECT_NEAR(info["peakPositionFs"].toDouble(), 0.0, 20.0);
  // Peak position and width are checked within tolerances, ±20 and ±25 fsec, rather than exactly.
  EXPECT_NEAR(info["peakWidthFs"].toDouble(), 250.0, 25.0);

  // The carriage position is now stored, so a second run needs no --home; it
  // measures only what the new interval adds.
  const TRun again = RunCli({"scan", "--simulator", "--speed", "0", "--from", "2000", "--to",
                             "2100", "--avg", "4", "-o", Path("more.vtp")},
                            machine, 60000);
  // This run uses the same machine folders but no --home, so it succeeds only because the first
  // run stored the carriage position.
  ASSERT_EQ(again.Status, 0) << again.Err.toStdString();
  EXPECT_TRUE(again.Out.contains("Points measured: 7")) << again.Out.toStdString();
  // Thresholds and averaging given on the command line stay out of the settings.
  QFile ini(Path("machine/config/veltravor/veltravor-simulator.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray settings = ini.readAll();
  // The settings are read from veltravor-simulator.ini, not veltravor.ini: runs with --simulator
  // keep a settings file of their own.
  EXPECT_TRUE(settings.contains("Carriage=")) << settings.constData();
  // Finding no avgNum key shows that --avg 4 was not written into the settings.
  EXPECT_FALSE(settings.contains("avgNum")) << settings.constData();
}

// The program's settings on a machine whose instrument is the simulated one.
void WriteCalibratedSettings(const QString &machine, const QString &fileName,
                             const QByteArray &extra = {}) {
  // The filter table and Zero=30000 go under [General]. Whatever extra holds is appended after the
  // Zero line, so callers pass whole CRLF-ended lines such as Carriage=35000.
  WriteAll(machine + "/config/veltravor/" + fileName,
           "[General]\r\nfilterTable=1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;"
           "9.1E-6;2000;\r\nZero=30000\r\n" + extra);
}

// A file whose points would not all fit on the delay line under the zero
// position set now: --continue, which rewrites the file at once, refuses it
// and leaves the file as it was.
TEST_F(Cli, ContinueRefusesAFileItWouldLosePointsOf) {
  // Two pixels are set, at indices 5 and 30000. The second lies at the zero position stored in the
  // project.
  TProjectData edge;
  edge.ZeroPosition = 30000;
  for (int index : {5, 30000}) {
    edge.Pixels[index].Signal = 512;
    edge.Pixels[index].Transmission = 1;
    edge.Pixels[index].AmpF = 1;
    edge.Pixels[index].AmpI = 1;
  }
  // Statistics are recomputed once both pixels are filled and before SaveProject writes the file.
  edge.RecomputeStatistics();
  SaveProject(edge, Path("edge.vtp"));
  // The saved bytes are kept so the test can show that the refused run leaves the file exactly as
  // it was.
  const QByteArray before = ReadAll(Path("edge.vtp"));
  // Zero 29000: the point at 5 would move to -995.
  WriteAll(Path("machine/config/veltravor/veltravor-simulator.ini"),
           "[General]\r\nfilterTable=1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;"
           "9.1E-6;2000;\r\nZero=29000\r\nCarriage=28000\r\n");
  // The settings give Carriage=28000, so the carriage position is known without --home. The run is
  // refused for --continue, not for an unknown position.
  const TRun run = RunCli({"scan", "--simulator", "--speed", "0", "--from", "-100", "--to", "100",
                           "--continue", "-o", Path("edge.vtp")},
                          MachineAt(Path("machine")), 60000);
  EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains("--continue would lose them")) << run.Err.toStdString();
  EXPECT_EQ(ReadAll(Path("edge.vtp")), before);
  // No journal is left in the simulator's journals folder either.
  EXPECT_TRUE(QDir(Path("machine/state/veltravor/journals-simulator")).isEmpty());
}

// This scan goes through the serial link to veltravor-sim on a pseudo-terminal, not through
// --simulator. That is why the settings are written to veltravor.ini rather than the simulator's
// file.
TEST_F(Cli, ScanThroughTheSerialLinkOnThePseudoTerminal) {
  TSimServer sim;
  ASSERT_TRUE(sim.Start({"--speed", "0"}));
  WriteCalibratedSettings(Path("pty-machine"), "veltravor.ini");
  const TRun run = RunCli({"scan", "--port", sim.Link, "--table", "-300;10;0;2;300;;", "--home",
                           "-o", Path("pty.vtp")},
                          MachineAt(Path("pty-machine")), 60000);
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QJsonObject info = InfoJson(Path("pty.vtp"));
  // The interval table given on the command line is stored in the project unchanged.
  EXPECT_EQ(info["intervalTable"].toString(), "-300;10;0;2;300;;");
  // Every 10 steps up to 0 fsec, then every 2 steps up to 300 fsec.
  EXPECT_EQ(info["pixels"].toInt(), 2 + 9);
  EXPECT_NEAR(info["peakPositionFs"].toDouble(), 0.0, 20.0);
}

TEST_F(Cli, ADeviceErrorMidScanKeepsThePointsMeasuredBeforeIt) {
  TSimServer sim;
  // The link drops after the 40th command: initialization and the roll-back
  // take a handful, every point at least two.
  ASSERT_TRUE(sim.Start({"--speed", "0", "--drop-link", "40"}));
  WriteCalibratedSettings(Path("drop-machine"), "veltravor.ini");
  // --home is given because the pty machine's settings hold no carriage position.
  const TRun run = RunCli({"scan", "--port", sim.Link, "--from", "-1000", "--to", "1000",
                           "--home", "-o", Path("cut-short.vtp")},
                          MachineAt(Path("drop-machine")), 60000);
  // The dropped link ends the run with status 1, yet cut-short.vtp is still written with the
  // points taken before it.
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(run.Err.contains("error")) << run.Err.toStdString();
  const QJsonObject info = InfoJson(Path("cut-short.vtp"));
  EXPECT_GT(info["pixels"].toInt(), 0);
  // More than 0 pixels shows that points before the drop were kept. Fewer than 121 shows that the
  // scan did not reach its end.
  EXPECT_LT(info["pixels"].toInt(), 121);
}

TEST_F(Cli, InterruptStopsBetweenPointsAndSavesWhatWasMeasured) {
  // The carriage is known to stand where a new simulated instrument has it,
  // so the run starts at once; at this time scale it lasts many seconds.
  WriteCalibratedSettings(Path("int-machine"), "veltravor-simulator.ini", "Carriage=35000\r\n");
  QProcess p;
  p.setProcessEnvironment(MachineAt(Path("int-machine")));
  // --speed 0.05 makes the run slow enough that it is still going when the signal arrives 1.5
  // seconds after start. The other scans use 0.
  p.start(Program("veltravor-cli"), {"scan", "--simulator", "--speed", "0.05", "--from",
                                     "-20000", "--to", "20000", "-o", Path("stopped.vtp")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QThread::msleep(1500);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(30000));
  // 130 is the usual shell status for a process ended by SIGINT, 128 + 2.
  EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().constData();
  const QJsonObject info = InfoJson(Path("stopped.vtp"));
  EXPECT_GT(info["pixels"].toInt(), 0);
  // Fewer than 2401 pixels shows the run stopped before every point was measured. More than 0
  // shows that the points measured were saved.
  EXPECT_LT(info["pixels"].toInt(), 2401);
}

// The profile "clean" is given by name, not path. Its report has a Gaussian FWHM near 120 fsec and
// no extra pulses.
TEST_F(Cli, ScanOfAShippedProfileByName) {
  const QProcessEnvironment machine = MachineAt(Path("machine"));
  // These are the same calibration table and signal shift as in ReportOfASimulatedScan below.
  WriteAll(Path("machine/config/veltravor/veltravor-simulator.ini"),
           "[General]\r\nfilterTable=1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;"
           "9.1E-6;2000;\r\nsignalShift=4\r\n");
  const TRun scan =
      RunCli({"scan", "--simulator", "--speed", "0", "--profile", "clean", "--home", "--from",
              "-600", "--to", "600", "-o", Path("clean.vtp")},
             machine, 120000);
  ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
  const TRun json = RunCli({"report", "--json", Path("clean.vtp")});
  const QJsonObject r = QJsonDocument::fromJson(json.Out.toUtf8()).object();
  EXPECT_NEAR(r["fit"]["gaussian"]["fwhmFs"].toDouble(), 120, 6) << json.Out.toStdString();
  EXPECT_TRUE(r["pulses"].toArray().isEmpty()) << json.Out.toStdString();
}

TEST_F(Cli, ReportOfASimulatedScan) {
  const QProcessEnvironment machine = MachineAt(Path("machine"));
  // The simulated instrument set up as an operator would: its calibration
  // table, and the signal shift that removes its dark reading of 4 counts.
  WriteAll(Path("machine/config/veltravor/veltravor-simulator.ini"),
           "[General]\r\nfilterTable=1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;"
           "9.1E-6;2000;\r\nsignalShift=4\r\n");
  const TRun scan = RunCli({"scan", "--simulator", "--speed", "0", "--seed", "3", "--home",
                            "--from", "-10000", "--to", "10000", "--avg", "64", "-o",
                            Path("pulse.vtp")},
                           machine, 120000);
  ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();

  // The report is computed from pulse.vtp alone, with no machine environment passed.
  const TRun json = RunCli({"report", "--json", Path("pulse.vtp")});
  ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
  const QJsonObject r = QJsonDocument::fromJson(json.Out.toUtf8()).object();
  ASSERT_FALSE(r.isEmpty()) << json.Out.toStdString();
  EXPECT_NEAR(r["peakPositionFs"].toDouble(), 0, 20);
  EXPECT_NEAR(r["fwhmFs"].toDouble(), 250, 15);
  const QJsonObject gaussian = r["fit"]["gaussian"].toObject();
  EXPECT_NEAR(gaussian["fwhmFs"].toDouble(), 250, 5);
  EXPECT_NEAR(gaussian["durationFs"].toDouble(), 204, 5);
  EXPECT_TRUE(gaussian["residual"].isDouble());
  EXPECT_TRUE(r["fit"]["sech2"]["durationFs"].isDouble());
  // Streaming the text after the check explains a failure: the pedestal is null because no point
  // lies far enough from the peak.
  EXPECT_TRUE(r["pedestal"].isNull()) << "nothing far enough from the peak";
  EXPECT_GT(r["dynamicRangeDecades"].toDouble(), 8);
  EXPECT_FALSE(r["calibrationWarning"].toBool()) << json.Out.toStdString();

  const QJsonArray pulses = r["pulses"].toArray();
  ASSERT_EQ(pulses.size(), 3) << json.Out.toStdString();
  // The pulses come in order of delay: the ghost near -6700 fsec, the pre-pulse near -3300 fsec
  // and the post-pulse near +6700 fsec.
  const QJsonObject ghost = pulses[0].toObject(), pre = pulses[1].toObject(),
                    post = pulses[2].toObject();
  EXPECT_EQ(post["kind"].toString(), "post");
  EXPECT_NEAR(post["delayFs"].toDouble(), 6700, 30);
  EXPECT_TRUE(post["ghostOf"].isNull());
  EXPECT_EQ(pre["kind"].toString(), "pre");
  EXPECT_NEAR(pre["delayFs"].toDouble(), -3300, 30);
  EXPECT_TRUE(pre["ghostOf"].isNull());
  EXPECT_NEAR(ghost["delayFs"].toDouble(), -6700, 30);
  // Every figure carries its standard uncertainty beside it.
  EXPECT_GT(gaussian["fwhmFsSigma"].toDouble(), 0);
  EXPECT_LT(gaussian["fwhmFsSigma"].toDouble(), 5);
  EXPECT_GT(post["contrastSigma"].toDouble(), 0);
  EXPECT_LT(post["contrastSigma"].toDouble(), 0.1 * post["contrast"].toDouble());
  EXPECT_TRUE(post["delayFsSigma"].isDouble());
  EXPECT_TRUE(r["noiseFloorSigma"].isDouble() || r["noiseFloorSigma"].isNull());
  EXPECT_TRUE(r.contains("dynamicRangeDecadesSigma"));
  // The ghost's ghostOf holds the post-pulse's delay, the mirror of its own -6700 fsec.
  EXPECT_EQ(ghost["ghostOf"].toDouble(), post["delayFs"].toDouble());
  EXPECT_FALSE(r["stitches"].toArray().isEmpty());

  const TRun autocorrelation = RunCli({"report", "--json", "--autocorrelation", Path("pulse.vtp")});
  const QJsonObject a = QJsonDocument::fromJson(autocorrelation.Out.toUtf8()).object();
  // With --autocorrelation, the Gaussian duration equals the plain report's Gaussian FWHM times
  // 0.707, to within 0.01 fsec.
  EXPECT_NEAR(a["fit"]["gaussian"]["durationFs"].toDouble(),
              gaussian["fwhmFs"].toDouble() * 0.707, 0.01);

  const TRun text = RunCli({"report", Path("pulse.vtp")});
  ASSERT_EQ(text.Status, 0);
  // The text report marks the ghost as a possible artefact of the post-pulse, and says why there
  // is no pedestal.
  EXPECT_TRUE(text.Out.contains("possible artefact of the post-pulse")) << text.Out.toStdString();
  EXPECT_TRUE(text.Out.contains("no pedestal")) << "says why";
}
