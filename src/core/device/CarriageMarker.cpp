// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/CarriageMarker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Messages.h"
#include "app/TextFile.h"
#include "device/Device.h"

// Existence is sampled only here, so a record that appears or vanishes later does not change
// Found.
TCarriageMarker::TCarriageMarker(const QString &fileName)
    : FFileName(fileName), FFound(QFileInfo::exists(fileName)) {}

void TCarriageMarker::Set() {
  // Only the first carriage move of a process writes the record; later moves return at once.
  if (FSet) return;
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  // The text is for whoever looks into the folder; only the file's existence
  // counts.
  QString error;
  if (!WriteTextLines(FFileName,
                      {QStringLiteral("The delay line carriage may be moving: the position in the "
                                      "settings is trusted again after a clean end."),
                       QStringLiteral("Process %1, since %2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentDateTime().toString(Qt::ISODate))},
                      &error))
    RaiseError(QStringLiteral("Cannot write file \"%\". %"), QStringList{FFileName, error});
  // RaiseError leaves before this line, so a failed write leaves FSet false and the next carriage
  // move tries the write again.
  FSet = true;
}

void TCarriageMarker::Clear() {
  // A record that only another process wrote is left in place.
  if (!FSet && !FFound) return;
  // The result of remove is ignored; both flags are cleared anyway.
  QFile::remove(FFileName);
  FSet = false;
  FFound = false;
}

void WatchCarriage(TDevice &device, TCarriageMarker &marker) {
  // A leftover record means the stored position cannot be trusted, before any move is made.
  if (marker.Found()) device.CarriageKnown = false;
  device.BeforeCarriageMove = [&marker] { marker.Set(); };
}
