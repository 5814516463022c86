// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Messages.h"

// ---------------------------------------------------------------- the system

int TFileSystem::Open(const QByteArray &path, int flags, mode_t mode) {
  return ::open(path.constData(), flags, mode);
}

ssize_t TFileSystem::Write(int fd, const char *data, size_t size) { return ::write(fd, data, size); }

int TFileSystem::DataSync(int fd) { return ::fdatasync(fd); }

int TFileSystem::Sync(int fd) { return ::fsync(fd); }

int TFileSystem::Close(int fd) { return ::close(fd); }

int TFileSystem::Lock(int fd, int operation) { return ::flock(fd, operation); }

int TFileSystem::Rename(const QByteArray &from, const QByteArray &to) {
  return ::rename(from.constData(), to.constData());
}

int TFileSystem::RenameNoReplace(const QByteArray &from, const QByteArray &to) {
  return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
}

int TFileSystem::Link(const QByteArray &from, const QByteArray &to) {
  return ::link(from.constData(), to.constData());
}

int TFileSystem::Unlink(const QByteArray &path) { return ::unlink(path.constData()); }

int TFileSystem::MakeDir(const QByteArray &path, mode_t mode) {
  return ::mkdir(path.constData(), mode);
}

namespace {
TFileSystem SystemFiles;
// Every call in this file goes through CurrentFiles, so a layer installed by SetFileSystem sees
// each one; it starts at the system layer.
TFileSystem *CurrentFiles = &SystemFiles;

QString SystemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
}  // namespace

TFileSystem &FileSystem() { return *CurrentFiles; }

void SetFileSystem(TFileSystem *fs) { CurrentFiles = fs ? fs : &SystemFiles; }

// ---------------------------------------------------------------- folders

void SyncFolder(const QString &folder) {
  TFileSystem &fs = FileSystem();
  const int fd = fs.Open(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // A folder that cannot be opened is skipped without a sync.
  if (fd < 0) return;
  fs.Sync(fd);
  fs.Close(fd);
}

bool MakeFolder(const QString &folder) {
  // The path is made absolute and clean before recursing. The recursion ends at the root, whose
  // parent is itself.
  const QString path = QDir::cleanPath(QDir(folder).absolutePath());
  if (QFileInfo(path).isDir()) return true;
  const QString parent = QFileInfo(path).absolutePath();
  if (parent != path && !MakeFolder(parent)) return false;
  // EEXIST is tolerated, because the folder may appear between the check above and mkdir. The
  // final isDir still returns false if a file holds that name.
  if (FileSystem().MakeDir(QFile::encodeName(path), 0777) != 0 && errno != EEXIST) return false;
  // The new name lives in the parent's entries.
  SyncFolder(parent);
  return QFileInfo(path).isDir();
}

// ---------------------------------------------------------------- atomic files

TAtomicFile::TAtomicFile(const QString &fileName) {
  QFileInfo info(fileName);
  // A link is followed: the file it points at is replaced, the link stays.
  if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
  FFileName = info.absoluteFilePath();
  FTarget = QFile::encodeName(FFileName);
}

TAtomicFile::~TAtomicFile() { Discard(); }

// The message is taken from errno before Discard, whose close and unlink may change errno.
bool TAtomicFile::Fail() {
  FError = SystemMessage(errno);
  Discard();
  return false;
}

// Discard can be called repeatedly: it clears each handle after releasing it, so the destructor
// and Fail can both call it.
void TAtomicFile::Discard() {
  if (FFd >= 0) {
    FileSystem().Close(FFd);
    FFd = -1;
  }
  if (!FTemporary.isEmpty()) {
    FileSystem().Unlink(FTemporary);
    FTemporary.clear();
  }
}

bool TAtomicFile::Open() {
  // A second Open drops the temporary file from the first.
  Discard();
  FError.clear();
  // A replaced file keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0666;
  struct stat existing;
  if (::stat(FTarget.constData(), &existing) == 0) {
    // A file the user may not write is not replaced behind his back either.
    if (::access(FTarget.constData(), W_OK) != 0) {
      FError = SystemMessage(errno);
      return false;
    }
    // All permission bits of the existing file are kept, including setuid, setgid and sticky; open
    // still masks the mode with the umask.
    mode = existing.st_mode & 07777;
  }
  const QFileInfo info(FFileName);
  // The temporary file sits in the target's own folder, so rename stays within one file system.
  // Its name is hidden, for example "/d/.a.txt.<base-36 number>.part".
  const QString stem = info.absolutePath() + "/." + info.fileName() + ".";
  // O_EXCL never opens an existing file. A name clash (EEXIST) draws a new random name, up to 100
  // times; any other error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name =
        QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36) + ".part");
    FFd = FileSystem().Open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (FFd >= 0) {
      FTemporary = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  FError = SystemMessage(errno);
  return false;
}

bool TAtomicFile::Write(const QByteArray &bytes) {
  if (FFd < 0) {
    // Without an open file the message is EBADF, unless an earlier failure already set one.
    if (FError.isEmpty()) FError = SystemMessage(EBADF);
    return false;
  }
  const char *data = bytes.constData();
  qint64 left = bytes.size();
  // write may write fewer bytes than asked, so the loop continues from where it stopped; EINTR
  // retries the same call.
  while (left > 0) {
    const ssize_t n = FileSystem().Write(FFd, data, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    data += n;
    left -= n;
  }
  return true;
}

bool TAtomicFile::Commit() {
  if (FFd < 0) {
    if (FError.isEmpty()) FError = SystemMessage(EBADF);
    return false;
  }
  TFileSystem &fs = FileSystem();
  // The data reach the disk before the name does: a rename that survives a
  // power cut must never point at a file whose data did not.
  if (fs.DataSync(FFd) != 0) return Fail();
  const int fd = FFd;
  // The handle is cleared before close, so a failed close is not closed again by Discard inside
  // Fail, which still removes the temporary file.
  FFd = -1;
  if (fs.Close(fd) != 0) return Fail();
  if (fs.Rename(FTemporary, FTarget) != 0) return Fail();
  // Once renamed, the temporary name is the target, so it is cleared to keep Discard from
  // unlinking the committed file.
  FTemporary.clear();
  // The new name itself survives a power cut only with the folder synced.
  SyncFolder(QFileInfo(FFileName).absolutePath());
  return true;
}

void SaveWholeFile(const QString &fileName, const QByteArray &bytes) {
  TAtomicFile file(fileName);
  // Open failures are reported as "Cannot create", and Write or Commit failures as "Cannot write",
  // each with the system's message.
  if (!file.Open())
    RaiseError(QStringLiteral("Cannot create file \"%\". %"),
               QStringList{QDir::toNativeSeparators(fileName), file.ErrorString()});
  if (!file.Write(bytes) || !file.Commit())
    RaiseError(QStringLiteral("Cannot write file \"%\". %"),
               QStringList{QDir::toNativeSeparators(fileName), file.ErrorString()});
}
