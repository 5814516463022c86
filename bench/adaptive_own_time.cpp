// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own time per point of an adaptive run against a uniform one,
// over the serial link as with a real instrument: veltravor-sim serves the
// simulated default laser on a pseudo-terminal at time scale 0 (every answer
// at once), and the scan worker runs here over TSerialPortLink, ±20 ps at
// step 1, averaging 64. The figure is this process's CPU time (getrusage) per
// stored point: worker, plan, device and link; the instrument's own time is
// in the other process. Rule: the adaptive run within 10 % of the uniform one.
// Argument: the veltravor-sim to serve (default: the one built beside).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/Device.h"
#include "device/SerialPortLink.h"
#include "measurement/ProjectData.h"
#include "measurement/WorkingThread.h"
#include "settings/FilterTable.h"
#include "simulator/SimulatorOptics.h"

namespace {
constexpr int Zero = 30000;  // the simulated instrument's zero delay

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One run from the carriage's initial limit; microseconds of CPU per stored
// point, or a negative value when the run failed.
double Run(const QString &pty, bool adaptive, int &points) {
  TSerialPortLink link(pty);
  TDevice device(&link);
  if (link.OpenEx(QString(), 2) != LINK_OK) return -1;
  device.Opened = true;
  device.FilterTable = ParseFilterTable(SimulatorOptics::FilterTableText);
  device.ZeroPosition = Zero;
  device.PeriodDelayLine = 4;
  device.PeriodFilter = 4;
  device.SignalShift = int(SimulatorOptics::DarkCounts);
  device.Initialize();
  // Both motors to their home: the simulator keeps their positions between
  // runs, the device here knows neither.
  device.ShiftMotor(TDevice::MotorWheel, -100000);
  device.ShiftMotor(TDevice::MotorCarriage, -100000);
  TProjectData data;
  data.ZeroPosition = Zero;
  data.Left = -20000;
  data.Right = 20000;
  data.Step = 1;
  data.Adaptive = adaptive;
  data.BuildPlan(Zero);
  TWorkingThread worker(&data, &device);
  worker.AvgNum = 64;
  points = 0;
  worker.OnPointStored = [&points](int, const TPixel &) { ++points; };
  const double cpu = CpuSeconds();
  worker.start();
  worker.wait();
  const double used = CpuSeconds() - cpu;
  if (!worker.ErrorText.isEmpty() || points == 0) {
    std::printf("run failed: %s\n", worker.ErrorText.toLocal8Bit().constData());
    return -1;
  }
  return 1e6 * used / points;
}
}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString sim =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : app.applicationDirPath() + "/../bin/veltravor-sim";
  if (!QFileInfo(sim).isExecutable()) {
    std::printf("no veltravor-sim at %s\n", sim.toLocal8Bit().constData());
    return 1;
  }
  // The simulator keeps its settings and carriage state in folders of its
  // own, away from the user's.
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir.path());
  env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
  env.insert("XDG_STATE_HOME", dir.path() + "/state");
  env.insert("XDG_DATA_HOME", dir.path() + "/data");
  QProcess server;
  server.setProcessEnvironment(env);
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString pty = dir.path() + "/pty";
  server.start(sim, {"--pty", pty, "--speed", "0"});
  QElapsedTimer waited;
  waited.start();
  while (!QFileInfo::exists(pty) && waited.elapsed() < 10000) QThread::msleep(20);
  if (!QFileInfo::exists(pty)) {
    std::printf("veltravor-sim did not serve %s\n", pty.toLocal8Bit().constData());
    return 1;
  }

  std::vector<double> uniform, adaptive;
  int uniformPoints = 0, adaptivePoints = 0;
  for (int round = 0; round < 11; ++round) {
    const double u = Run(pty, false, uniformPoints);
    const double a = Run(pty, true, adaptivePoints);
    if (u < 0 || a < 0) return 1;
    uniform.push_back(u);
    adaptive.push_back(a);
  }
  server.terminate();
  server.waitForFinished(5000);
  const double u = Median(uniform), a = Median(adaptive);
  std::printf("own CPU time per point over the serial link, median of %zu runs each:\n",
              uniform.size());
  std::printf("  uniform  %5d points  %6.1f us (%.1f to %.1f)\n", uniformPoints, u,
              *std::min_element(uniform.begin(), uniform.end()),
              *std::max_element(uniform.begin(), uniform.end()));
  std::printf("  adaptive %5d points  %6.1f us (%.1f to %.1f)\n", adaptivePoints, a,
              *std::min_element(adaptive.begin(), adaptive.end()),
              *std::max_element(adaptive.begin(), adaptive.end()));
  std::printf("  adaptive / uniform: %.3f (rule: at most 1.10)\n", a / u);
  return a <= 1.1 * u ? 0 : 1;
}
