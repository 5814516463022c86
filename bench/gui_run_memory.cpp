// SPDX-License-Identifier: GPL-3.0-or-later
// Resident memory of one window process over repeated whole-delay-line runs:
// a new project window runs the 70,000-position plan on the simulated
// instrument at time scale 0 (journalled, drawn as the operator sees it),
// then is closed without saving; twenty times. Prints the process's resident
// set after each run, with the window open and after it is gone, and the
// growth against the first run. Runs offscreen with throw-away settings, with
// the allocator set up as the program sets it up (--glibc-default: as glibc
// comes, for comparison).
//
//   bench_gui_run_memory [--glibc-default] [RUNS]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/Allocator.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/OpenWindows.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "device/Device.h"
#include "measurement/Project.h"
#include "measurement/ProjectData.h"
#include "simulator/SimulatorLink.h"

namespace {
const char *const Calibration =
    "1;0;0.0923;400;0.00871;800;0.000937;1200;8.93E-5;1600;9.1E-6;2000;";

// VmRSS of this process in KiB.
long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
}  // namespace

int main(int argc, char **argv) {
  const bool glibcDefault = argc > 1 && qstrcmp(argv[1], "--glibc-default") == 0;
  if (!glibcDefault) KeepLargeBlocksMapped();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir root;
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    qputenv(name, QDir(root.path()).filePath(QString::fromLatin1(name)).toLocal8Bit());
  QApplication app(argc, argv);
  const int runs = argc > 1 + int(glibcDefault) ? QByteArray(argv[1 + int(glibcDefault)]).toInt() : 20;
  QDir().mkpath(QFileInfo(TPaths::SettingsFile()).path());
  WriteTextLines(TPaths::SettingsFile(), {"[General]", "Carriage=0", "Zero=30000",
                                          QStringLiteral("filterTable=") + Calibration});
  // Every close question ("save the changes?") is answered No.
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
  Settle();

  const int zero = Device->ZeroPosition;
  const int left = int(DelayOf(0, zero));
  const int right = int(DelayOf(MaxPixel - 1, zero)) + 1;
  const long before = ResidentKiB();
  long firstOpen = 0, firstClosed = 0, lastOpen = 0, lastClosed = 0, peak = 0;
  std::printf("resident set before the first run: %ld KiB\n", before);
  std::printf("run  points   time ms  open KiB  closed KiB  growth open  growth closed\n");
  for (int k = 1; k <= runs; ++k) {
    main->mnNew->trigger();
    auto *fm = qobject_cast<TfmProject *>(main->ActiveChild());
    if (!fm) return 2;
    qobject_cast<QMdiSubWindow *>(fm->parentWidget())->showMaximized();
    fm->edLeft->setValue(left);
    fm->edRight->setValue(right);
    fm->edStep->setValue(1);
    Settle();
    QElapsedTimer t;
    t.start();
    main->mnStartClick();
    while (fm->Running) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = t.nsecsElapsed() / 1e6;
    const int points = fm->Data().PixelCount;
    Settle();
    const long open = ResidentKiB();
    if (!CloseChildWindow(fm)) return 3;
    Settle();
    const long closed = ResidentKiB();
    if (k == 1) firstOpen = open, firstClosed = closed;
    lastOpen = open, lastClosed = closed;
    peak = std::max(peak, open);
    std::printf("%3d  %6d  %8.0f  %8ld  %10ld  %+10.2f%%  %+12.2f%%\n", k, points, ms, open,
                closed, 100.0 * (open - firstOpen) / firstOpen,
                100.0 * (closed - firstClosed) / firstClosed);
    std::fflush(stdout);
  }
  std::printf(
      "after run %d against run 1: open %+.2f %%, closed %+.2f %% (limit +5 %%); "
      "largest open %ld KiB\n",
      runs, 100.0 * (lastOpen - firstOpen) / firstOpen,
      100.0 * (lastClosed - firstClosed) / firstClosed, peak);
  main.reset();
  return 0;
}
