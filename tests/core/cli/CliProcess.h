// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the programs as a script would run them, for the command-line tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Test binaries live in <build>/tests, the programs in <build>/bin.
inline QString Program(const QString &name) {
  return QCoreApplication::applicationDirPath() + "/../bin/" + name;
}

// The programs' file locations (settings, simulator state, event log) under
// root, so that every test starts from a machine of its own.
inline QProcessEnvironment MachineAt(const QString &root) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"CONFIG", "DATA", "STATE"})
    env.insert(QString("XDG_%1_HOME").arg(name), root + "/" + QString(name).toLower());
  return env;
}

struct TRun {
  int Status = -1;  // exit code; -1 when it crashed or was killed
  QString Out;
  QString Err;
};

// Waits for a started process; one that is not done in timeoutMs is killed
// and reported as "timed out".
inline TRun Finish(QProcess &p, int timeoutMs) {
  TRun run;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    run.Err = "timed out";
    return run;
  }
  run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Out = QString::fromUtf8(p.readAllStandardOutput());
  run.Err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

inline TRun RunCli(const QStringList &args,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   int timeoutMs = 120000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(Program("veltravor-cli"), args);
  return Finish(p, timeoutMs);
}

// Writes a file, making its folder first.
inline void WriteAll(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
