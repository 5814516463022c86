// SPDX-License-Identifier: GPL-3.0-or-later
// A long session of the window program: whole-delay-line runs one after the
// other on the simulated instrument at time scale 0, each in a new project
// window (drawn once a second while it runs, closed without saving after),
// with device logging on and the log window open, for MINUTES of wall time.
// After every run it prints the process's resident set, open file
// descriptors and threads, and the event loop's worst delay during the run
// (a 10 ms timer's lateness, and the main thread's own processor time between
// two of its ticks); with the log window, also the lines it took during the
// run, its worst update (the 500 ms tick that appends them) and the size of
// the temporary file its memo keeps them in (unnamed in the temporary
// folder, gone when the window closes; one descriptor while it is open). At
// the end, the figures of the last run against the first. Flat means:
// resident set within 5 %, descriptors and threads equal; worst delay under
// 50 ms. Offscreen, with throw-away settings.
//
// Measured on the shared 2-core build machine (load 3 to 5), 10 minutes:
// 478 runs of 70000 points, the log window taking 25000 lines per run (the
// bounded log drops the rest between two of its ticks): resident set +1.96 %
// after the first run (flat from the 100th on), 10 fds and 3 threads
// throughout, worst main-thread work between two ticks 31.8 ms, the log
// update 1 to 3 ms, at worst 16 ms; the memo's file grows 0.93 MiB per run.
// The wall-clock delay passes 50 ms in one run out of 16 when the other
// engineers' builds take the cores (--no-log alongside a build: one run in
// 6, its main-thread work up to 35 ms). Before the
// memo kept its lines on disk it grew 6.5 MiB of memory per run and the main
// thread's work reached 70 ms.
//
//   bench_gui_long_run [MINUTES [--no-log]]     (default 30 minutes)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "app/Allocator.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/Device.h"
#include "device/LineStore.h"
#include "device/LineView.h"
#include "device/Log.h"
#include "measurement/Project.h"
#include "measurement/ProjectData.h"
#include "simulator/SimulatorLink.h"

namespace {
const char *const Calibration =
    "1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;9.1E-6;2000;";

// A value of /proc/self/status ("VmRSS", "Threads").
long StatusValue(const QByteArray &key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key + ':'))
      return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
  return -1;
}

long OpenDescriptors() {
  return long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

qint64 ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The event loop's lateness: a 10 ms timer that notes how late it fires (wall
// clock), and how much processor time the main thread spent between two
// ticks (the part of the delay that is the program's own work; on a loaded
// machine the wall clock also counts the time the thread waited for a core).
class TLoopWatch {
 public:
  TLoopWatch() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const qint64 now = FClock.nsecsElapsed(), cpu = ThreadCpuNs();
      if (FLast >= 0) {
        FWorstNs = std::max(FWorstNs, now - FLast - 10'000'000);
        FWorstCpuNs = std::max(FWorstCpuNs, cpu - FLastCpu);
      }
      FLast = now;
      FLastCpu = cpu;
    });
    FClock.start();
    FTimer.start();
  }
  // The worst delay and the worst main-thread work between two ticks since
  // the last call, in ms.
  std::pair<double, double> TakeWorstMs() {
    const std::pair<double, double> worst{FWorstNs / 1e6, FWorstCpuNs / 1e6};
    FWorstNs = FWorstCpuNs = 0;
    return worst;
  }

 private:
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = -1, FLastCpu = 0;
  qint64 FWorstNs = 0, FWorstCpuNs = 0;
};
}  // namespace

int main(int argc, char **argv) {
  KeepLargeBlocksMapped();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir root;
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    qputenv(name, QDir(root.path()).filePath(QString::fromLatin1(name)).toLocal8Bit());
  QApplication app(argc, argv);
  const double minutes = argc > 1 ? QByteArray(argv[1]).toDouble() : 30.0;
  QDir().mkpath(QFileInfo(TPaths::SettingsFile()).path());
  WriteTextLines(TPaths::SettingsFile(), {"[General]", "Carriage=0", "Zero=30000", "writeLogFile=True",
                                          QStringLiteral("filterTable=") + Calibration});
  // Every question (save the changes, move the zero position) is answered No.
  SetMessageBoxHook([](const TMessageBoxRequest &) { return QMessageBox::No; });

  TStartOptions options;
  options.CreateLink = [](const QString &) {
    TSimulatorConfig config;
    config.Speed = 0;
    config.KeepState = false;
    config.Carriage = 0;
    config.Wheel = 0;
    return CreateSimulatorLink(config);
  };
  auto main = std::make_unique<TfmMain>(options);
  main->tmStartActions->stop();
  main->resize(1280, 900);
  main->show();
  main->OpenDevice();
  // --no-log: without logging and the log window, to tell their share.
  const bool log = !(argc > 2 && qstrcmp(argv[2], "--no-log") == 0);
  Device->WriteLog = log;
  TfmLog *fmLog = nullptr;
  // The log window's updates, timed: its own timer still calls them.
  double logTickMs = 0;
  if (log) {
    main->mnLog->trigger();  // the log window stays open all along
    Settle();
    fmLog = OpenWindows->FindFirst<TfmLog>();
    if (!fmLog) return 4;
    QObject::disconnect(fmLog->Timer, &QTimer::timeout, fmLog, &TfmLog::TimerTimer);
    QObject::connect(fmLog->Timer, &QTimer::timeout, fmLog, [fmLog, &logTickMs] {
      QElapsedTimer tick;
      tick.start();
      fmLog->TimerTimer();
      logTickMs = std::max(logTickMs, tick.nsecsElapsed() / 1e6);
    });
  }

  const int zero = Device->ZeroPosition;
  const int left = int(DelayOf(0, zero));
  const int right = int(DelayOf(MaxPixel - 1, zero)) + 1;
  TLoopWatch watch;
  QElapsedTimer session;
  session.start();
  long firstRss = 0, firstFds = 0, firstThreads = 0;
  long lastRss = 0, lastFds = 0, lastThreads = 0, peakRss = 0;
  double worstDelay = 0, worstWork = 0;
  std::printf("session of %.1f min; before the first run: %ld KiB, %ld fds, %ld threads\n", minutes,
              StatusValue("VmRSS"), OpenDescriptors(), StatusValue("Threads"));
  std::printf(
      " run  points  time s  rss KiB  fds  threads  worst delay ms  worst work ms  rss growth"
      "  log lines  log tick ms  log file MiB\n");
  qint64 logLines = fmLog ? fmLog->Memo->LineCount() : 0;
  int run = 0;
  while (session.elapsed() < qint64(minutes * 60000)) {
    ++run;
    main->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(main->ActiveChild());
    if (!fm) return 2;
    fm->edLeft->setValue(left);
    fm->edRight->setValue(right);
    fm->edStep->setValue(1);
    Settle();
    watch.TakeWorstMs();
    logTickMs = 0;
    QElapsedTimer t;
    t.start();
    main->mnStartClick();
    while (fm->Running) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = t.elapsed() / 1000.0;
    const int points = fm->Data().PixelCount;
    Settle();
    const auto [delay, work] = watch.TakeWorstMs();
    if (!CloseChildWindow(fm)) return 3;
    Settle();
    const long rss = StatusValue("VmRSS"), fds = OpenDescriptors(),
               threads = StatusValue("Threads");
    if (run == 1) firstRss = rss, firstFds = fds, firstThreads = threads;
    lastRss = rss, lastFds = fds, lastThreads = threads;
    peakRss = std::max(peakRss, rss);
    worstDelay = std::max(worstDelay, delay);
    worstWork = std::max(worstWork, work);
    std::printf("%4d  %6d  %6.1f  %7ld  %3ld  %7ld  %14.1f  %13.1f  %+9.2f%%", run, points,
                seconds, rss, fds, threads, delay, work, 100.0 * (rss - firstRss) / firstRss);
    if (fmLog) {
      const qint64 lines = fmLog->Memo->LineCount();
      std::printf("  %9lld  %11.1f  %12.1f%s", lines - logLines, logTickMs,
                  fmLog->Memo->Store().FileBytes() / 1048576.0,
                  fmLog->Memo->Store().InMemory() ? "  (in memory)" : "");
      logLines = lines;
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf(
      "%d runs in %.1f min; last against first: rss %+.2f %% (largest %ld KiB), fds %+ld, "
      "threads %+ld; worst event-loop delay %.1f ms, of which the main thread's own work %.1f ms\n",
      run, session.elapsed() / 60000.0, 100.0 * (lastRss - firstRss) / std::max(1L, firstRss),
      peakRss, lastFds - firstFds, lastThreads - firstThreads, worstDelay, worstWork);
  main.reset();
  return 0;
}
