// platform/dos_locks.cpp - locks, examining and directory scans of the DOS
// layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/dos_errors.h"
#include "platform/dos_host.h"
#include "platform/native_path.h"

namespace bw::dos {

// Takes ownership of fd on every path: on failure it closes fd and answers an empty Lock, so
// callers must not close it again. The lock is keyed by device and inode through acquire, so two
// paths to one file meet in the same entry. An exclusive request that acquire refuses fails with
// object-in-use.
Lock adoptLock(int fd, int32_t access) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ioErrFromErrno(errno);
    ::close(fd);
    return {};
  }
  if (!acquire(st.st_dev, st.st_ino, access == kExclusiveLock)) {
    ::close(fd);
    setIoErr(kErrorObjectInUse);
    return {};
  }
  Lock l;
  l.fd_ = fd;
  // Any access other than kExclusiveLock is stored as shared, so unLock releases the same kind
  // that acquire took.
  l.access_ = access == kExclusiveLock ? kExclusiveLock : kSharedLock;
  l.dev_ = st.st_dev;
  l.ino_ = st.st_ino;
  setIoErr(0);
  return l;
}

// The source is left with fd -1, so its unLock does nothing and the entry is released only once.
Lock::Lock(Lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), access_(other.access_), dev_(other.dev_), ino_(other.ino_) {}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    // Releases whatever this Lock held before taking over the other's descriptor.
    unLock();
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

void Lock::unLock() {
  if (fd_ < 0) return;
  // Releases before closing, mirroring acquire in adoptLock; setting fd to -1 afterwards makes a
  // second call a no-op.
  release(dev_, ino_, access_ == kExclusiveLock);
  ::close(fd_);
  fd_ = -1;
}

// Tries each host path the native name maps to, in order, and locks the first one that opens.
// O_PATH opens the entry only as a reference, so no read permission on it is needed. The error
// reported is the first one seen, except that a not-found error gives way to a later one: ENOENT
// on path 0 and then EACCES on path 1 reports EACCES. With no candidate paths it answers an empty
// Lock and sets no error here.
Lock lock(Text native, int32_t access) {
  size_t count = hostPathCount(native);
  if (count == 0) return {};
  int firstErr = 0;
  std::string p;
  for (size_t i = 0; i < count; ++i) {
    if (!nativeToHostAt(native, i, p)) return {};
    int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) return adoptLock(fd, access);
    if (firstErr == 0 || firstErr == ENOENT) firstErr = errno;
  }
  ioErrFromErrno(firstErr);
  return {};
}

// Changes the process's working directory, which every thread shares, to l's directory. It answers
// a shared lock on the directory that was current before. If fchdir fails, that earlier descriptor
// is closed and the working directory stays as it was.
Lock currentDir(const Lock& l) {
  if (!l) {
    setIoErr(kErrorInvalidLock);
    return {};
  }
  int previous = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0) {
    ioErrFromErrno(errno);
    return {};
  }
  if (::fchdir(l.fd()) != 0) {
    ioErrFromErrno(errno);
    ::close(previous);
    return {};
  }
  return adoptLock(previous, kSharedLock);
}

Lock dupLock(const Lock& l) {
  if (!l) {
    setIoErr(kErrorInvalidLock);
    return {};
  }
  // Reopens through the descriptor's path rather than sharing it, so the new Lock owns its own
  // descriptor and is one more shared holder of the same device and inode.
  int fd = ::open(fdPath(l.fd()).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    ioErrFromErrno(errno);
    return {};
  }
  return adoptLock(fd, kSharedLock);
}

Lock parentDir(const Lock& l) {
  std::string host;
  if (!l) {
    setIoErr(kErrorInvalidLock);
    return {};
  }
  if (!fdHostPath(l.fd(), host)) return {};
  // The root has no parent: this answers an empty Lock with error 0, so a caller tells it from a
  // failure by the error code.
  if (host == "/") {
    setIoErr(0);
    return {};
  }
  int fd = ::open(dirName(host).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    ioErrFromErrno(errno);
    return {};
  }
  return adoptLock(fd, kSharedLock);
}

bool examine(const Lock& l, FileInfo& info, Detail detail) {
  if (!l) {
    setIoErr(kErrorInvalidLock);
    return false;
  }
  struct stat st{};
  std::string host;
  if (::fstat(l.fd(), &st) != 0) {
    ioErrFromErrno(errno);
    return false;
  }
  if (!fdHostPath(l.fd(), host)) return false;
  // The root gets an empty name. A comment, when asked for, is read through the descriptor's path
  // with links followed.
  fillInfo(info, st, host == "/" ? std::string_view() : baseName(host), detail);
  if (detail == Detail::comment && !readExaminedComment(info, fdPath(l.fd()), true)) return false;
  setIoErr(0);
  return true;
}

bool examinePath(Text native, bool followLinks, FileInfo& info, Detail detail) {
  thread_local std::string host;  // reused: examining is frequent
  struct stat st{};
  if (!existingHost(native, followLinks, host, &st)) return false;
  // For ".", ".." or the root, the base name of the host path says nothing useful, so the
  // canonical path supplies the name. For example, "/a/b/.." resolves to "/a" and is named "a". If
  // realpath fails, the base name stands.
  std::string_view name = baseName(host);
  std::string real;
  if (name == ".." || name == "." || entryTypeOf(st) == kTypeRoot) {
    if (char* r = ::realpath(host.c_str(), nullptr)) {
      real = r;
      std::free(r);
      name = real == "/" ? std::string_view() : baseName(real);
    }
  }
  fillInfo(info, st, name, detail);
  if (detail == Detail::comment && !readExaminedComment(info, host, followLinks)) return false;
  setIoErr(0);
  return true;
}

std::optional<FileIdentity> fileIdentity(Text native) {
  std::string host;
  struct stat st{};
  // Links are followed, so two paths that lead to the same file answer equal identities.
  if (!existingHost(native, true, host, &st)) return std::nullopt;
  setIoErr(0);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<std::string> nameFromLock(const Lock& l) {
  if (!l) {
    setIoErr(kErrorInvalidLock);
    return std::nullopt;
  }
  std::string host;
  if (!fdHostPath(l.fd(), host)) return std::nullopt;
  setIoErr(0);
  return hostToNative(host);
}

// Opens "." relative to the folder's reference descriptor to get a descriptor that can be read as
// a directory. A non-directory is reported as the wrong object type. On any failure dir_ stays
// null, and next then reports an invalid lock.
DirScan::DirScan(const Lock& folder, Detail detail) : detail_(detail) {
  if (!folder) {
    setIoErr(kErrorInvalidLock);
    return;
  }
  int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ioErrFromErrno(errno == ENOTDIR ? ENOTDIR : errno);
    if (errno == ENOTDIR) setIoErr(kErrorObjectWrongType);
    return;
  }
  // On success fdopendir takes over fd, and closedir in the destructor closes it; on failure fd is
  // closed here.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ioErrFromErrno(errno);
    ::close(fd);
    return;
  }
  dir_ = d;
  setIoErr(0);
}

DirScan::~DirScan() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

bool DirScan::next(FileInfo& entry) {
  DIR* d = static_cast<DIR*>(dir_);
  if (!d) {
    setIoErr(kErrorInvalidLock);
    return false;
  }
  for (;;) {
    // errno is cleared so that a null from readdir can be told apart: the end of the listing
    // leaves errno at 0 and maps to no-more-entries.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ioErrFromErrno(errno);
      else setIoErr(kErrorNoMoreEntries);
      return false;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // With only the type wanted and d_type known, the mode is built from d_type without a stat.
    // Types other than directory, link and fifo are reported as regular files, and every other
    // field stays zero.
    if (detail_ == Detail::type && e->d_type != DT_UNKNOWN) {
      st.st_mode = e->d_type == DT_DIR   ? S_IFDIR
                   : e->d_type == DT_LNK ? S_IFLNK
                   : e->d_type == DT_FIFO ? S_IFIFO
                                          : S_IFREG;
    } else if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while scanning
      ioErrFromErrno(errno);
      return false;
    }
    fillInfo(entry, st, name, detail_);
    if (S_ISDIR(st.st_mode)) entry.entryType = kTypeDir;  // an entry is never the root
    if (detail_ == Detail::comment) {
      // The comment is read through a path built from the scan's own descriptor, without following
      // links; commentRead records whether one was found.
      std::optional<std::string> c = examinedCommentOf(fdPath(::dirfd(d)) + "/" + e->d_name, false);
      entry.comment = c ? std::move(*c) : std::string();
      entry.commentRead = c.has_value();
    }
    setIoErr(0);
    return true;
  }
}

}  // namespace bw::dos
