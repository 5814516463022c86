// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The file-system calls of every save that must survive a power cut (the
// atomic saves below and the run journal). They go to the system; a test may
// put a layer in between that records them, to replay every crash point.
// Paths are in the file system's encoding; results and errno as the system's
// calls give them.
class TFileSystem {
 public:
  virtual ~TFileSystem() = default;
  virtual int Open(const QByteArray &path, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const char *data, size_t size);
  // fdatasync: the file's data and size reach the disk.
  virtual int DataSync(int fd);
  // fsync: for a folder, its entries (created, renamed, removed names).
  virtual int Sync(int fd);
  virtual int Close(int fd);
  // flock.
  virtual int Lock(int fd, int operation);
  virtual int Rename(const QByteArray &from, const QByteArray &to);
  // Fails with EEXIST when `to` exists (EINVAL or ENOSYS where the file
  // system has no such rename).
  virtual int RenameNoReplace(const QByteArray &from, const QByteArray &to);
  virtual int Link(const QByteArray &from, const QByteArray &to);
  virtual int Unlink(const QByteArray &path);
  virtual int MakeDir(const QByteArray &path, mode_t mode);
};

// The layer in use: the system's unless a test has set its own.
TFileSystem &FileSystem();
// Tests: installs fs (not owned); null restores the system's.
void SetFileSystem(TFileSystem *fs);

// Makes folder and its missing parents, each new one's entry synced in its
// parent, so that a power cut cannot take a folder away with the files that
// were synced into it. True when the folder exists afterwards.
bool MakeFolder(const QString &folder);
// Syncs a folder's entries (a new, renamed or removed name survives a power
// cut). Errors are ignored: a folder that cannot be synced holds nothing the
// caller can do better.
void SyncFolder(const QString &folder);

// A file saved whole or not at all, in the manner of QSaveFile: the bytes go
// to a new temporary file beside the target, which Commit syncs to the disk,
// renames over the target and makes durable with a sync of the folder. At
// every moment, also across a crash or a power cut, the target's name holds
// either the old file or the new one, whole; once Commit returns true, the new
// one. A symbolic link is followed (its target is replaced); an existing
// file's permissions are kept, and one that may not be written is refused.
// Destroying an uncommitted file removes the
// temporary file and leaves the target untouched.
//
//   TAtomicFile file(fileName);
//   if (!file.Open() || !file.Write(bytes) || !file.Commit()) ... file.ErrorString()
class TAtomicFile {
 public:
  explicit TAtomicFile(const QString &fileName);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile &) = delete;
  TAtomicFile &operator=(const TAtomicFile &) = delete;

  // Creates the temporary file (the folder must exist).
  bool Open();
  bool Write(const QByteArray &bytes);
  bool Commit();
  // The system's message of the first failure.
  QString ErrorString() const { return FError; }

 private:
  bool Fail();
  void Discard();

  QString FFileName;  // the target, a symbolic link resolved
  QByteArray FTarget;
  QByteArray FTemporary;
  int FFd = -1;
  QString FError;
};

// Saves bytes as fileName whole (TAtomicFile); raises "Cannot create file ..."
// or "Cannot write file ..." with the system's message when it cannot.
void SaveWholeFile(const QString &fileName, const QByteArray &bytes);
