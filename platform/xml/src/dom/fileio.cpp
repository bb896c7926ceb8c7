// Reading and writing local files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dom/internal.h"

namespace lr::xml::dom {
namespace {

// The low word is the Win32 error code: 0x80070070 carries 0x70, which is 112.
constexpr HRESULT kFileNotFound = LR_HR(0x80070002);
constexpr HRESULT kPathNotFound = LR_HR(0x80070003);
constexpr HRESULT kDiskFull = LR_HR(0x80070070);

// Takes the error as an argument because callers must read errno before ::close, which may
// overwrite it.
HRESULT ErrnoToHresult(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return E_ACCESSDENIED;
    case ENOSPC: return kDiskFull;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

}  // namespace

HRESULT ReadFile(const std::string& path, std::string* bytes, std::u16string* reason) {
  // O_NONBLOCK: opening a FIFO must not wait; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    HRESULT hr = ErrnoToHresult(errno);
    *reason = hr == kFileNotFound || hr == kPathNotFound ? u"The system cannot locate the file."
                                                         : u"The file cannot be read.";
    return hr;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the check is about the very file read below.
  // A directory opens read-only without error and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *reason = u"The path does not name a file.";
    return E_ACCESSDENIED;
  }
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      HRESULT hr = ErrnoToHresult(errno);
      ::close(fd);
      *reason = u"The file cannot be read.";
      return hr;
    }
    // Zero means end of file; an empty file gives S_OK with empty bytes.
    if (r == 0) break;
    bytes->append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return S_OK;
}

HRESULT WriteFile(const std::string& path, const std::string& bytes) {
  // O_TRUNC drops the old content at once, so a failure further down leaves the file empty or cut
  // short.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOENT ? kPathNotFound : ErrnoToHresult(errno);  // the folder is missing
  size_t done = 0;
  // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the 6 from
  // offset 4.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      HRESULT hr = ErrnoToHresult(errno);
      ::close(fd);
      return hr;
    }
    done += static_cast<size_t>(w);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return ErrnoToHresult(errno);
  return S_OK;
}

}  // namespace lr::xml::dom
