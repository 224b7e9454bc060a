// platform/dos_changes.cpp - changes through the DOS layer: protection,
// comments, file dates, renames that never replace, deletes, folders and
// links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/dos_errors.h"
#include "platform/dos_host.h"
#include "platform/native_path.h"

namespace bw::dos {

// Resolves the name through links and keeps its stat, because the new mode is built from the
// protection word plus the current mode. Only the current setuid, setgid and sticky bits survive;
// all other permission bits come from the word. On success IoErr is cleared; a failure to resolve
// leaves the error that existingHost set.
bool setProtection(Text native, uint32_t protection) {
  std::string host;
  struct stat st{};
  if (!existingHost(native, true, host, &st)) return false;
  // In the protection word a set owner bit denies access, so modeFromProtection grants the owner
  // read, write or execute only where that bit is clear.
  if (::chmod(host.c_str(), modeFromProtection(protection, st.st_mode)) != 0) {
    ioErrFromErrno(errno, Access::write);
    return false;
  }
  setIoErr(0);
  return true;
}

// A nil or empty comment removes the attribute; any other text replaces it. The length is checked
// before attribute support, so an overlong comment reports CommentTooBig even where attributes are
// off. The tests show that 79 characters are accepted and 80 are refused.
bool setComment(Text native, Text comment) {
  std::string host;
  if (!existingHost(native, true, host)) return false;
  std::string_view text = comment.isNil() ? std::string_view() : comment.nulView();
  if (text.size() > kMaxCommentLength) {
    setIoErr(kErrorCommentTooBig);
    return false;
  }
  // A test seam that makes comments behave as they do on a file system without user attributes.
  if (dosSeams().noUserXattr) {
    setIoErr(kErrorActionNotKnown);
    return false;
  }
  int rc = text.empty() ? ::removexattr(host.c_str(), kCommentAttribute)
                        : ::setxattr(host.c_str(), kCommentAttribute, text.data(), text.size(), 0);
  if (rc != 0) {
    // Removing a comment that was never set counts as success, so clearing twice, or clearing a
    // nil comment, returns true.
    if (text.empty() && errno == ENODATA) {
      setIoErr(0);
      return true;
    }
    // ENOTSUP and EPERM mean this file system or this kind of object keeps no user attributes,
    // which is reported as an action the object does not know.
    if (errno == ENOTSUP || errno == EPERM) setIoErr(kErrorActionNotKnown);
    else ioErrFromErrno(errno, Access::write);
    return false;
  }
  setIoErr(0);
  return true;
}

// commentOf returns an empty string both for a missing attribute and where attributes are
// unsupported. It returns nullopt only on other errors, and it has already set IoErr for those, so
// IoErr is cleared only on success.
std::optional<std::string> readComment(Text native, bool followLinks) {
  std::string host;
  if (!existingHost(native, followLinks, host)) return std::nullopt;
  std::optional<std::string> c = commentOf(host, followLinks);
  if (c) setIoErr(0);
  return c;
}

namespace {

// The host file's st_mtime; its access time stays.
bool setModificationTime(const std::string& host, timespec modified) {
  // UTIME_OMIT in the first slot leaves the access time alone; the second slot sets the
  // modification time.
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    ioErrFromErrno(errno, Access::write);
    return false;
  }
  setIoErr(0);
  return true;
}

}  // namespace

// Sets the modification time in one of two ways. If the examined record carries the same date and
// a real host time, that exact time is put back, nanoseconds included. Otherwise the local date is
// converted to UTC, and when a local time occurs twice the nearer reading is chosen.
bool setFileDate(Text native, const DateStamp& date, const FileInfo* examined) {
  std::string host;
  struct stat st{};
  if (!existingHost(native, true, host, &st)) return false;
  timespec modified{};
  // A zero mtime marks a record filled with Detail::type (fillInfo zeroes it), so such a record is
  // treated as having no host time.
  if (examined && examined->date == date && (examined->mtimeSeconds != 0 || examined->mtimeNanoseconds != 0)) {
    modified.tv_sec = static_cast<time_t>(examined->mtimeSeconds);
    modified.tv_nsec = static_cast<long>(examined->mtimeNanoseconds);
    // Whatever wrote the file since, it is no longer the file stamped.
    if (stampedClosedWhole(*examined)) modified.tv_nsec = 0;
  } else {
    // The date stamp becomes local seconds, and from those the calendar and clock fields that
    // mktime needs.
    bigTime local = pTime::dateStampToSeconds(date);
    CalendarDate d = pTime::bigTimeToDate(local);
    DayTime t = pTime::secondsToDayTime(local);
    // Time used to break a tie between the two readings of a repeated local hour: the examined
    // host time if there is one, otherwise the file's current one.
    int64_t reference = examined ? examined->mtimeSeconds : st.st_mtim.tv_sec;
    // The wanted local time for mktime, with isdst as given.
    auto wanted = [&](int isdst) {
      tm want{};
      want.tm_year = d.year - 1900;
      want.tm_mon = d.month - 1;
      want.tm_mday = d.day;
      want.tm_hour = t.hour;
      want.tm_min = t.minute;
      want.tm_sec = t.second;
      want.tm_isdst = isdst;
      return want;
    };
    bool found = false;
    time_t best = 0;
    // Tries both isdst values. A candidate is kept only if localtime_r gives back the same fields,
    // because mktime shifts a time given with the wrong isdst by an hour. For Berlin's 2023-10-29
    // 02:30 both readings match, 1698543000 (CEST) and 1698546600 (CET), and the one nearer the
    // reference wins.
    for (int dst = 0; dst <= 1; ++dst) {
      tm want = wanted(dst);
      time_t candidate = ::mktime(&want);
      if (candidate == static_cast<time_t>(-1)) continue;
      tm back{};
      ::localtime_r(&candidate, &back);
      if (back.tm_year != d.year - 1900 || back.tm_mon != d.month - 1 || back.tm_mday != d.day ||
          back.tm_hour != t.hour || back.tm_min != t.minute || back.tm_sec != t.second)
        continue;
      // The first match is always taken, and a later one only if it is strictly nearer, so on a
      // tie the isdst=0 reading stays.
      if (!found || std::llabs(static_cast<long long>(candidate - reference)) <
                        std::llabs(static_cast<long long>(best - reference)))
        best = candidate;
      found = true;
    }
    // Neither round trip matched, as in a spring gap, so mktime picks the normalized time itself.
    if (!found) {  // a local time that the clock skips: let mktime decide
      tm want = wanted(-1);
      best = ::mktime(&want);
    }
    modified.tv_sec = best;
    // Whole seconds only, which also means the file carries no closed-whole mark.
    modified.tv_nsec = 0;
  }
  return setModificationTime(host, modified);
}

// Marks the file that the name leads to, following links, by setting its mtime nanoseconds to
// kClosedWholeNanoseconds. The seconds and the access time are kept. The mark is set only if that
// file's device and inode match `closed`; otherwise IoErr is set to ObjectNotFound and the result
// is false.
bool stampClosedWhole(Text native, const FileIdentity& closed) {
  std::string host;
  if (!existingHost(native, true, host)) return false;
  // Opened, compared and stamped through one descriptor: whatever is put
  // at the name meanwhile, only the file compared is stamped.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The file is opened read-only with O_NONBLOCK, so that opening a FIFO does not wait for a
  // writer; the descriptor is closed on every path below.
  if (fd < 0) {
    ioErrFromErrno(errno, Access::read);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    ioErrFromErrno(errno);
  } else if (FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != closed) {
    setIoErr(kErrorObjectNotFound);
    ok = false;
  } else {
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, kClosedWholeNanoseconds}};
    ok = ::futimens(fd, times) == 0;
    if (ok) setIoErr(0);
    else ioErrFromErrno(errno, Access::write);
  }
  ::close(fd);
  return ok;
}

// False when the examination fails or when the examined time lacks the mark. A full examination is
// needed because a type-only record has no mtime.
bool examinedClosedWhole(Text native) {
  FileInfo info;
  return examinePath(native, true, info, Detail::full) && stampedClosedWhole(info);
}

namespace {

// Leaves errno set for the caller on failure. It falls back from renameat2 only when the flag is
// refused (EINVAL, ENOSYS, ENOTSUP) or when the seam turns the flag off.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (!dosSeams().noRenameNoReplace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  }
  // The file system refuses the flag: never replace all the same.
  struct stat st{};
  // lstat, so that a link is moved as itself and not judged by its target.
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // link fails with EEXIST if `to` exists, so a file is never replaced. If the source then
    // cannot be unlinked, the new name is removed again and the unlink's errno is kept.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return true;
      int err = errno;
      ::unlink(to.c_str());
      errno = err;
      return false;
    }
    // These errors answer the question outright. Others, such as a file system without hard links,
    // go on to the check-then-rename path. Folders, which cannot be hard-linked, skip straight to
    // it.
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == ENOTDIR) return false;
    // No hard links here (or on this kind of object): check, then rename.
  }
  // An existing target, even a dangling link, makes the call fail with EEXIST, which the caller
  // maps to ObjectExists.
  struct stat target{};
  if (::lstat(to.c_str(), &target) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// rename and renameReplacing: the move itself, then the target's folder is
// synced so that the new name survives a power cut.
bool moveObject(Text from, Text to, bool replace) {
  // The source is not followed, so a soft link is moved itself. targetHost chooses which host path
  // receives the new name.
  std::string hostFrom, hostTo;
  if (!existingHost(from, false, hostFrom)) return false;
  if (!targetHost(to, hostTo)) return false;
  bool moved = replace ? ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 : renameNoReplace(hostFrom, hostTo);
  if (!moved) {
    ioErrFromErrno(errno, Access::write);
    return false;
  }
  // Runs only after a successful move. syncFolderOf ignores its own failures, so the result
  // depends on the move alone.
  syncFolderOf(hostTo);
  setIoErr(0);
  return true;
}

}  // namespace

bool rename(Text from, Text to) { return moveObject(from, to, false); }

bool renameReplacing(Text from, Text to) { return moveObject(from, to, true); }

// Links are not followed, so a soft link is deleted and never its target. Links skip both checks:
// a clear owner write bit means DeleteProtected, and an entry in the sharing table means
// ObjectInUse.
bool deleteFile(Text native) {
  std::string host;
  struct stat st{};
  if (!existingHost(native, false, host, &st)) return false;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    setIoErr(kErrorDeleteProtected);
    return false;
  }
  if (inUse(st.st_dev, st.st_ino) && !S_ISLNK(st.st_mode)) {
    setIoErr(kErrorObjectInUse);
    return false;
  }
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
  if (rc != 0) {
    // rmdir on a non-empty folder may fail with EEXIST or ENOTEMPTY; both become ENOTEMPTY, so the
    // caller sees DirectoryNotEmpty.
    ioErrFromErrno(errno == EEXIST ? ENOTEMPTY : errno, Access::remove);
    return false;
  }
  setIoErr(0);
  return true;
}

// Returns an empty Lock on any failure; an existing name gives ObjectExists. The new folder's mode
// is 0777 less the umask. It is reopened with O_PATH and adopted as an exclusive lock, so other
// locks on it fail until this one is released.
Lock createDir(Text native) {
  std::string host;
  if (!targetHost(native, host)) return {};
  if (::mkdir(host.c_str(), 0777) != 0) {
    ioErrFromErrno(errno, Access::write);
    return {};
  }
  int fd = ::open(host.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) {
    ioErrFromErrno(errno);
    return {};
  }
  return adoptLock(fd, kExclusiveLock);
}

// For a soft link, a destination containing ':' is a full native path and is stored as a host
// path. Any other destination is turned into relative host link text. A hard link needs an
// existing destination, which is resolved through links before linking.
bool makeLink(Text name, Text destination, bool soft) {
  std::string hostName;
  if (!targetHost(name, hostName)) return false;
  if (soft) {
    std::string_view dest = destination.nulView();
    std::string target;
    if (dest.find(':') != std::string_view::npos) {
      if (!nativeToHost(destination, target)) return false;
    } else {
      appendHostRest(dest, target);
      // An empty symlink target is refused by the host, so an empty rest becomes ".", the link's
      // own folder.
      if (target.empty()) target = ".";
    }
    if (::symlink(target.c_str(), hostName.c_str()) != 0) {
      ioErrFromErrno(errno, Access::write);
      return false;
    }
  } else {
    std::string hostDest;
    if (!existingHost(destination, true, hostDest)) return false;
    if (::link(hostDest.c_str(), hostName.c_str()) != 0) {
      ioErrFromErrno(errno, Access::write);
      return false;
    }
  }
  setIoErr(0);
  return true;
}

// Refuses non-links with ObjectWrongType. The buffer doubles until readlink returns less than its
// size, because a full buffer may mean the text was cut. A 300-byte target fills 256, then fits in
// 512.
std::optional<std::string> readLink(Text native) {
  std::string host;
  struct stat st{};
  if (!existingHost(native, false, host, &st)) return std::nullopt;
  if (!S_ISLNK(st.st_mode)) {
    setIoErr(kErrorObjectWrongType);
    return std::nullopt;
  }
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(host.c_str(), buf.data(), buf.size());
    if (n < 0) {
      ioErrFromErrno(errno);
      return std::nullopt;
    }
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  std::string base;
  // Relative link text that contains ':' is given a base: the link's folder, resolved by realpath
  // when possible. Absolute or colon-free text goes through with an empty base, so "d/t" reads
  // back as "d/t".
  if (!buf.empty() && buf[0] != '/' && buf.find(':') != std::string::npos) {
    char* real = ::realpath(dirName(host).c_str(), nullptr);
    base = real ? real : dirName(host);
    std::free(real);
  }
  setIoErr(0);
  return hostToNative(buf, base);
}

// Returns nullopt for a non-link without setting IoErr itself. realpath follows the whole chain,
// so a dangling or looping link fails with its errno.
std::optional<std::string> linkEnd(Text native) {
  std::string host;
  struct stat st {};
  if (!existingHost(native, false, host, &st) || !S_ISLNK(st.st_mode)) return std::nullopt;
  char* real = ::realpath(host.c_str(), nullptr);
  if (!real) {
    ioErrFromErrno(errno);
    return std::nullopt;
  }
  std::string end = hostToNative(real);
  std::free(real);
  setIoErr(0);
  return end;
}
}  // namespace bw::dos
