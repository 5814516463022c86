// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

class TDevice;

// The record on disk that the delay line carriage may be moving. The settings
// file holds the carriage position only as it was at the last clean end of
// the program or of veltravor-cli; a process that was killed, crashed or lost
// its power after moving the carriage leaves that value stale. So before the
// first carriage move of a process the record is written, and only a clean
// end that has written the real position (or -1) removes it; a start that
// finds it treats the carriage position as unknown.
//
// One record per settings file: the instrument's and the simulator's apart.
// Threads: Set may run on the scan worker (the device is driven by one thread
// at a time); Found and Clear run on the thread that owns the process's start
// and end.
class TCarriageMarker {
 public:
  // Looks for the record once, now.
  explicit TCarriageMarker(const QString &fileName);

  const QString &FileName() const { return FFileName; }
  // The record was there at construction: an earlier run moved the carriage
  // and did not end cleanly.
  bool Found() const { return FFound; }
  // Writes the record unless this process has written it already. Raises
  // EAppError ("Cannot write file "%". %") when it cannot be written; the
  // move it precedes is then not made.
  void Set();
  // At a clean end, after the carriage position was written to the settings:
  // removes the record when this process wrote it or found it at its start.
  // A record that only another process wrote stays.
  void Clear();

 private:
  QString FFileName;
  bool FFound = false;
  bool FSet = false;
};

// Joins the device to the record: a found record makes the position unknown,
// and every carriage move is preceded by Set. The marker must outlive the
// device's use of it.
void WatchCarriage(TDevice &device, TCarriageMarker &marker);
