// Streams over local files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com/strconv.h"
#include "com/stream.h"
#include "stream_base.h"

namespace {

// Implements IStream over a regular local file. CreateFileStream checks the path and mode, opens
// the descriptor and gives it to a File record, which a FileStream and its clones then share. Each
// stream keeps its own position and mutex, and reads and writes name their offset through pread
// and pwrite, so the descriptor's own offset plays no part. Bytes written through one clone can
// thus be read through another, while their positions move independently. The descriptor is closed
// when the last stream holding the record goes away.
constexpr ULONG kCopyChunk = 64 * 1024;

// Sole owner of the descriptor. Copying is deleted because a second owner would close the same
// number twice.
struct File {
  explicit File(int d) : fd(d) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd;
  std::u16string name;  // last component of the path
  DWORD mode = 0;
};

FILETIME ToFileTime(const struct timespec& ts) {
  // 100 ns intervals between 1601-01-01 and 1970-01-01.
  constexpr unsigned long long kEpochDelta = 116444736000000000ull;
  unsigned long long t = kEpochDelta;
  // Times before 1970 are reported as 1970-01-01, since a negative tv_sec would wrap when made
  // unsigned. One second and 500 ns adds 10000000 + 5 intervals to the base.
  if (ts.tv_sec >= 0)
    t += static_cast<unsigned long long>(ts.tv_sec) * 10000000ull + ts.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

class FileStream final : public lr::detail::StreamBase<FileStream> {
 public:
  FileStream(std::shared_ptr<File> file, ULONGLONG pos) : file_(std::move(file)), pos_(pos) {}

  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!Readable()) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(mu_);
    ULONG n = 0;
    HRESULT hr = ReadLocked(pv, cb, &n);
    if (pcbRead) *pcbRead = n;
    return hr;
  }

  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!Writable()) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(mu_);
    // Checked before anything is written, so a request whose end lies beyond off_t fails whole,
    // and the cast below cannot turn negative.
    if (pos_ + cb > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max()))
      return STG_E_MEDIUMFULL;
    ULONG done = 0;
    const char* p = static_cast<const char*>(pv);
    // pwrite may take only part of the data. With cb 10 and a first result of 6, the next round
    // writes 4 bytes at pos_ + 6.
    while (done < cb) {
      ssize_t n = ::pwrite(file_->fd, p + done, cb - done, static_cast<off_t>(pos_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        // Bytes already written count even on failure: the position moves past them and the caller
        // is told how many there were.
        pos_ += done;
        if (pcbWritten) *pcbWritten = done;
        return errno == ENOSPC || errno == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      }
      done += static_cast<ULONG>(n);
    }
    pos_ += done;
    if (pcbWritten) *pcbWritten = done;
    return S_OK;
  }

  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The end is taken from fstat on the open file and not from a cached size, so growth through a
    // clone is seen.
    return lr::detail::SeekPosition(&pos_, dlibMove, dwOrigin, plibNewPosition,
                                    [this](long long* end) {
                                      struct stat st;
                                      if (::fstat(file_->fd, &st) != 0) return false;
                                      *end = st.st_size;
                                      return true;
                                    });
  }

  // The position is left alone, even when the file shrinks below it. A later read there returns no
  // bytes, and a later write extends the file again.
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) override {
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (libNewSize.QuadPart > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max()))
      return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> lock(mu_);
    while (::ftruncate(file_->fd, static_cast<off_t>(libNewSize.QuadPart)) != 0) {
      if (errno != EINTR) return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                    ULARGE_INTEGER* pcbWritten) override {
    if (HRESULT hr = lr::detail::StartCopy(pstm, pcbRead, pcbWritten); FAILED(hr)) return hr;
    if (!Readable()) return STG_E_ACCESSDENIED;
    // No more than the bytes there at the start, so that copying onto a
    // clone of this stream ends.
    ULONGLONG left = cb.QuadPart, read = 0, written = 0;
    {
      struct stat st;
      std::lock_guard<std::mutex> lock(mu_);
      if (::fstat(file_->fd, &st) != 0) return STG_E_READFAULT;
      ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
      // With pos_ 100, size 250 and cb 1000, left becomes 150. A position past the end gives 0,
      // where the unsigned subtraction would wrap to a huge count.
      left = std::min(left, pos_ < size ? size - pos_ : 0);
    }
    HRESULT hr = S_OK;
    try {
      std::vector<char> buf(static_cast<std::size_t>(std::min<ULONGLONG>(left, kCopyChunk)));
      while (left > 0) {
        ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, kCopyChunk));
        ULONG got = 0;
        {
          // Held for the read only. The target may be this very stream, whose Write takes mu_, and
          // a std::mutex must not be locked twice by one thread.
          std::lock_guard<std::mutex> lock(mu_);
          hr = ReadLocked(buf.data(), want, &got);
        }
        // Zero bytes means the file was cut short after its size was taken; the copy then ends
        // with S_OK and the smaller totals.
        if (FAILED(hr) || got == 0) break;
        read += got;
        left -= got;
        hr = lr::detail::CopyOut(pstm, buf.data(), got, &written);
        if (FAILED(hr)) break;
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    // Set on failure too, so the caller can see how far the copy came.
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (HRESULT hr = lr::detail::CheckStatArgs(pstatstg, grfStatFlag); FAILED(hr)) return hr;
    struct stat st;
    if (::fstat(file_->fd, &st) != 0) return STG_E_ACCESSDENIED;
    lr::detail::ClearStat(pstatstg);
    if (!(grfStatFlag & STATFLAG_NONAME)) {
      const std::u16string& name = file_->name;
      // The caller owns the name and frees it with CoTaskMemFree. The extra unit is the
      // terminator: "a.txt" takes 6 units, 12 bytes.
      auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!p) return E_OUTOFMEMORY;
      std::memcpy(p, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
      pstatstg->pwcsName = p;
    }
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    pstatstg->mtime = ToFileTime(st.st_mtim);
    pstatstg->ctime = ToFileTime(st.st_ctim);
    pstatstg->atime = ToFileTime(st.st_atim);
    pstatstg->grfMode = file_->mode;
    return S_OK;
  }

  STDMETHOD(Clone)(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    ULONGLONG pos;
    {
      // Only the position needs the lock; file_ is not reassigned after construction. The clone
      // starts here and then moves on its own.
      std::lock_guard<std::mutex> lock(mu_);
      pos = pos_;
    }
    *ppstm = new (std::nothrow) FileStream(file_, pos);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

 private:
  friend Counted;
  ~FileStream() = default;

  // The low two bits hold the access mode. OpenFileStream refuses the value 3 and sets mode before
  // the stream exists, so both tests can read it without the lock.
  bool Readable() const { return (file_->mode & 3) != STGM_WRITE; }
  bool Writable() const { return (file_->mode & 3) != STGM_READ; }

  // The caller must hold mu_. Repeats pread until cb bytes are in or the file ends; reaching the
  // end is S_OK with a smaller count. The position advances by the bytes delivered, also when a
  // later pread fails.
  HRESULT ReadLocked(void* pv, ULONG cb, ULONG* pcb) {
    ULONG done = 0;
    char* p = static_cast<char*>(pv);
    // The second condition keeps the offset within off_t, so a position beyond that range reads as
    // end of file.
    while (done < cb && pos_ + done <= static_cast<ULONGLONG>(std::numeric_limits<off_t>::max())) {
      ssize_t n = ::pread(file_->fd, p + done, cb - done, static_cast<off_t>(pos_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        pos_ += done;
        *pcb = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;  // end of file
      done += static_cast<ULONG>(n);
    }
    pos_ += done;
    *pcb = done;
    return S_OK;
  }

  std::shared_ptr<File> file_;
  std::mutex mu_;
  ULONGLONG pos_;
};

HRESULT FromErrno(int err, bool create) {
  switch (err) {
    // With O_CREAT a missing file is made, so ENOENT then points to a missing directory in the
    // path.
    case ENOENT: return create ? STG_E_PATHNOTFOUND : STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return STG_E_ACCESSDENIED;
    case EMFILE: case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENAMETOOLONG: case EILSEQ: return STG_E_INVALIDNAME;
    case ENOSPC: case EDQUOT: return STG_E_MEDIUMFULL;
    default: return STG_E_ACCESSDENIED;
  }
}

}  // namespace

namespace lr {

namespace {

HRESULT OpenFileStream(LPCOLESTR path, DWORD grfMode, IStream** ppstm) {
  *ppstm = nullptr;
  if (!path) return STG_E_INVALIDPOINTER;
  DWORD access = grfMode & 3;
  constexpr DWORD kUnsupported = STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE |
                                 STGM_PRIORITY | STGM_SIMPLE | STGM_NOSCRATCH | STGM_NOSNAPSHOT;
  if (access == 3 || (grfMode & kUnsupported)) return STG_E_INVALIDFLAG;
  bool create = (grfMode & STGM_CREATE) != 0;
  // Creating also empties the file, which ftruncate cannot do through a read-only descriptor.
  if (create && access == STGM_READ) return STG_E_INVALIDFLAG;
  std::u16string wide(path);
  std::optional<std::string> narrow = Utf16ToUtf8(wide);
  if (!narrow || narrow->empty()) return STG_E_INVALIDNAME;

  int flags = O_CLOEXEC | O_NONBLOCK;  // a FIFO must not block the open
  flags |= access == STGM_READ ? O_RDONLY : access == STGM_WRITE ? O_WRONLY : O_RDWR;
  // O_TRUNC is left out on purpose: the file is emptied further down, once it is known to be a
  // regular file.
  if (create) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(narrow->c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FromErrno(errno, create);
  std::shared_ptr<File> file;
  try {
    // Nothing owns fd until this succeeds, hence the explicit close in the handler. From here on,
    // every early return closes it through File.
    file = std::make_shared<File>(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  // Only regular files: a directory, device or pipe is refused.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (create && ::ftruncate(fd, 0) != 0) return FromErrno(errno, create);
  // "/tmp/a.txt" gives "a.txt"; a path without a slash is its own name.
  std::size_t slash = wide.find_last_of(u'/');
  file->name = slash == std::u16string::npos ? wide : wide.substr(slash + 1);
  // Stat reports this value, so the create flag, which matters only to the open, is taken out.
  file->mode = grfMode & ~STGM_CREATE;
  *ppstm = new (std::nothrow) FileStream(std::move(file), 0);
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Keeps bad_alloc from the string conversions from reaching the caller, and clears the output
// first so that it is null on failure.
HRESULT CreateFileStream(LPCOLESTR path, DWORD grfMode, IStream** ppstm) {
  if (!ppstm) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  try {
    return OpenFileStream(path, grfMode, ppstm);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace lr
