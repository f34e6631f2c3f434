/*
 * Collects output in a hidden temporary file and brings it to the target only at the end. The
 * constructor chooses the folder and permissions and creates the file, Put appends to it and keeps
 * the first error, and Commit syncs it, then renames or copies it. For standard output temporary_
 * stays empty, which tells Commit and the destructor that there is nothing to move, close or
 * remove.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "signal_guard.h"

namespace reftool {
namespace fs = std::filesystem;

namespace {

std::string Why() { return std::strerror(errno); }

// The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0666 & ~022 = 0644, the mode that a plainly created file would get.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileIdentity OutputFile::Identify(const std::string& target) {
  FileIdentity identity;
  struct stat info;
  const int found = IsStandardOutput(target) ? fstat(STDOUT_FILENO, &info)
                                             : stat(target.c_str(), &info);
  if (found == 0) {
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.regular = S_ISREG(info.st_mode);
  }
  return identity;
}

OutputFile::OutputFile(const std::string& target, std::string* error)
    : target_(target) {
  if (IsStandardOutput(target)) {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat info;
  std::string folder;
  mode_t mode = CreationMode();
  if (stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = target + ": is a directory";
      return;
    }
    if (S_ISREG(info.st_mode)) {
      // A file its user may not write is not replaced behind its back, as
      // writing it straight would not be (the rename needs only the folder).
      if (access(target.c_str(), W_OK) != 0 && errno == EACCES) {
        *error = "cannot write " + target + ": " + Why();
        return;
      }
      // Replace the file itself, also when the target is a link to it.
      std::error_code ignored;
      // The temporary file must lie in the real file's folder, because rename cannot cross file
      // systems.
      folder = fs::canonical(target, ignored).parent_path().string();
      target_ = fs::canonical(target, ignored).string();
      mode = info.st_mode & 07777;
    } else {
      // No rename will happen here, so the temporary file need not be near the target, whose
      // folder (such as /dev) may not accept new files.
      replace_ = false;
      folder = fs::temp_directory_path().string();
    }
  } else {
    folder = fs::path(target).parent_path().string();
    if (folder.empty()) folder.push_back('.');  // a name without a folder
  }
  std::string pattern = folder;
  pattern.append("/.").append(fs::path(target).filename().string());
  // A new target "out/a.bib" gives the pattern "out/.a.bib.reftool-XXXXXX". Create gets it by
  // pointer, and what it leaves there becomes temporary_.
  pattern.append(".reftool-XXXXXX");
  const int fd = TemporaryFileGuard::Create(&pattern, &guardSlot_);
  if (fd < 0) {
    *error = "cannot write " + target + ": " + Why();
    return;
  }
  // Gives the file the old target's permission bits, or those from CreationMode for a new target,
  // since a rename keeps the temporary file's own mode.
  fchmod(fd, mode);
  fd_ = fd;
  temporary_ = pattern;
}

OutputFile::~OutputFile() {
  if (temporary_.empty()) return;
  close(fd_);
  // A rename has already taken the temporary name away, but after a copy the file is still there
  // and must go even though the commit succeeded.
  if (!committed_ || !replace_) unlink(temporary_.c_str());
  TemporaryFileGuard::Release(&guardSlot_);
}

int OutputFile::Put(const char* bytes, std::size_t count) {
  // A write may take less than it was offered: if 4 of 10 bytes are taken, the next turn offers
  // the other 6. Interrupted calls are repeated, and a result of 0 is recorded as EIO so that the
  // loop cannot spin.
  while (writeError_ == 0 && count > 0) {
    const ssize_t put = write(fd_, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      writeError_ = put == 0 ? EIO : errno;
      break;
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return writeError_;
}

bool OutputFile::Commit(std::string* error) {
  if (writeError_ != 0) {
    *error = "cannot write " + target_ + ": " + std::strerror(writeError_);
    return false;
  }
  if (temporary_.empty()) return fd_ >= 0;
  // The data must be on disk before the name points at it.
  if (fsync(fd_) != 0) {
    *error = "cannot write " + target_ + ": " + Why();
    return false;
  }
  if (!replace_) return committed_ = CopyToTarget(error);
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write " + target_ + ": " + Why();
    return false;
  }
  // Released only now: a signal before the rename still removes the file.
  TemporaryFileGuard::Release(&guardSlot_);
  return committed_ = true;
}

bool OutputFile::CopyToTarget(std::string* error) {
  const int in = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  // Without O_CREAT, a device or pipe that has vanished meanwhile gives an error instead of a new
  // regular file.
  const int out = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  bool ok = in >= 0 && out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(out, buffer + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        ok = false;
      } else {
        done += put;
      }
    }
  }
  if (!ok) *error = "cannot write " + target_ + ": " + Why();
  if (in >= 0) close(in);
  // Closing can report a write error that was delayed until then. It counts only if the copy was
  // good so far, so an earlier message is kept.
  if (out >= 0 && close(out) != 0 && ok) {
    *error = "cannot write " + target_ + ": " + Why();
    ok = false;
  }
  return ok;
}

}  // namespace reftool
