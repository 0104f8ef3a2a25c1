// channels.cc: the channel table, the open/rewind/close rules and the
// buffered byte stream under text lines and unformatted records.
#include "textio/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "textio/console.h"
#include "textio/errors.h"
#include "textio/replacement.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

namespace vorlix {
namespace {

constexpr int kMaxChannel = 99;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// Writes of at least this many bytes reserve their blocks before they go.
constexpr std::size_t kReserveBytes = std::size_t{64} << 10;
// Room before what a read ahead reads, for the unread end of the buffer
// (mostly the start of a line) to be put in front of it.
constexpr std::size_t kAheadCarry = std::size_t{64} << 10;
constexpr std::size_t kMaxNameLength = 259;
constexpr std::size_t kReplyChars = 260;

// Buffers start on a page boundary, so that reads copy file pages to buffer
// positions of the same page offset: a buffer 16 bytes past a boundary, as
// a large ordinary allocation gets, makes every read markedly slower. Their
// bytes are not filled when they are made (every byte is written before it
// is read), so a page of a buffer is first touched when it is used: a short
// file's channel touches one page of its megabyte, not all 256.
template <class T>
struct PageAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};
  PageAligned() = default;
  template <class U>
  PageAligned(const PageAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  bool operator==(const PageAligned&) const { return true; }
};

// One connection. The buffer either holds bytes read from the file
// (buf[pos..len) is the file from offset bufStart + pos on, pos the current
// byte; what lies before pos is passed, and after a read ahead not all of
// it is the file's) or, while writing, len bytes still to be written at
// offset bufStart.
struct Channel {
  bool connected = false;
  std::string name;
  FileForm form = FileForm::kText;
  int fd = -1;
  bool regular = false;
  // The file itself, so that another name for it (a link, "./name") is
  // known as the same file.
  dev_t device = 0;
  ino_t inode = 0;
  // A save being written as a new file beside its target (temp empty when
  // the channel writes its file in place).
  Replacement replacement;
  bool headerPending = false;
  bool written = false;
  bool eof = false;
  bool writing = false;
  bool lineOpen = false;  // a text line was started and its LF not yet passed
  off_t bufStart = 0;
  std::size_t len = 0;
  std::size_t pos = 0;
  std::vector<char, PageAligned<char>> buf;
  // A read ahead in parts goes to a second buffer, after room for the
  // unread end of the first: the bytes of a part, and what each part read.
  std::vector<char, PageAligned<char>> ahead;
  std::size_t aheadShare = 0;
  std::vector<std::size_t> aheadRead;
  // While TryReadRecords reads: a failed read of the file is noted in
  // readError and looks like its end, instead of ending the run, and no
  // stop signal is acted on.
  bool returnReadErrors = false;
  int readError = 0;
};

// What ReadAt reports for a read error.
constexpr std::size_t kReadFailed = ~std::size_t{0};

// Reads up to `bytes` bytes of the file at offset into dst without moving
// its offset, from any thread: the bytes read (fewer only at the end of the
// file), or kReadFailed for a read error.
std::size_t ReadAt(int fd, char* dst, std::size_t bytes, off_t offset) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd, dst + got, bytes - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kReadFailed;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Channel channels[kMaxChannel + 1];

// A save written out in full and closed, held back until it goes in place
// with the others (PutReplacementsInPlace); it holds its target as an open
// channel does.
struct HeldReplacement {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  Replacement replacement;
};
std::vector<HeldReplacement> held;
// What ChannelOf returns for a name that a held save holds.
constexpr int kHeldSave = kMaxChannel + 1;

// The name and errno of the last open that failed.
std::string failedOpenName;
int failedOpenError = 0;

std::vector<std::string> commandLineNames;
std::size_t nextCommandLineName = 0;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Whether a file of that name (letter case ignored) or, when st describes
// an existing file, that same file, or a save whose target is place (a
// name not yet made, given as PlaceOf gives it) is the one held.
bool Holds(std::string_view heldName, dev_t device, ino_t inode, const Replacement& save,
           std::string_view name, const struct stat* st, const std::string& place) {
  if (SameName(heldName, name)) return true;
  if (st != nullptr && device == st->st_dev && inode == st->st_ino) return true;
  return !place.empty() && save.place == place;
}

// The channel that already holds the file: one opened under that name
// (letter case ignored) or, when st describes an existing file, one that
// holds that same file under any name, or one whose save goes to place
// (the absent target's PlaceOf, or ""). kHeldSave for a save held back.
// 0 when none does.
int ChannelOf(std::string_view name, const struct stat* st, const std::string& place = "") {
  for (int c = 1; c <= kMaxChannel; ++c) {
    const Channel& ch = channels[c];
    if (ch.connected && Holds(ch.name, ch.device, ch.inode, ch.replacement, name, st, place))
      return c;
  }
  for (const HeldReplacement& h : held)
    if (Holds(h.name, h.device, h.inode, h.replacement, name, st, place)) return kHeldSave;
  return 0;
}

int ErrorForErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ENXIO:  // a FIFO written with no reader, a device without its driver
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EEXIST:
      return kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return kNoSpace;
    default:
      return kInvalidName;
  }
}

int WriteErrorForErrno(int e) { return (e == ENOSPC || e == EDQUOT) ? kNoSpace : kWriteRefused; }

bool RefusedAccess(int e) { return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY; }

// Opens for reading and writing; when that is refused, for reading only;
// then for writing only. flags adds O_CREAT, O_EXCL, O_NOFOLLOW.
int OpenWithFallback(const std::string& path, int flags) {
  int fd = -1;
  for (int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
    fd = ::open(path.c_str(), access | flags | O_CLOEXEC, 0666);
    if (fd >= 0 || !RefusedAccess(errno)) break;
  }
  return fd;
}

bool ParentDirectoryExists(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name for an open: the field without its blanks, else the next unused
// non-blank command-line argument, else the console question.
std::string FormName(int channel, std::string_view field) {
  std::string_view name = TrimBlanks(field);
  if (!name.empty()) return std::string(name);
  while (nextCommandLineName < commandLineNames.size()) {
    std::string_view arg = TrimBlanks(commandLineNames[nextCommandLineName++]);
    if (!arg.empty()) return std::string(arg);
  }
  for (;;) {
    EndOpenLine();
    WriteConsoleBytes("File name missing or blank - please enter file name\r\n");
    WriteConsoleBytes("UNIT " + std::to_string(channel) + "? ");
    FlushConsole();
    std::string reply;
    if (!ReadReplyLine(reply, kReplyChars)) RuntimeError(kEndOfFileError, IoOp::kRead, "CON");
    std::string_view answer = TrimBlanks(reply);
    if (!answer.empty()) return std::string(answer);
  }
}

// Every end of the run closes the channels, once one has been connected.
void CloseAtRunEnd() { SetRunEndStep(RunEndStep::kCloseFiles, CloseAllChannels); }

bool Replacing(const Channel& ch) { return !ch.replacement.temp.empty(); }

void ResetChannel(Channel& ch) {
  ch.connected = false;
  ch.name.clear();
  ch.replacement = {};
  ch.fd = -1;
  ch.writing = false;
  ch.lineOpen = false;
  ch.len = ch.pos = 0;
  ch.bufStart = 0;
}

// Places a channel at the start of its file, nothing read or written yet
// (an unformatted file still owes its header), with its buffer ready.
void PositionAtStart(Channel& ch) {
  ch.headerPending = ch.form == FileForm::kUnformatted;
  ch.eof = false;
  ch.writing = false;
  ch.lineOpen = false;
  ch.bufStart = 0;
  ch.len = ch.pos = 0;
  if (ch.buf.empty()) ch.buf.resize(kBufferBytes);
}

// A failed write leaves nothing to save: the channel is dropped before the
// diagnostic so the end of the run does not try it again.
[[noreturn]] void WriteFailure(Channel& ch, int number, IoOp op) {
  std::string name = ch.name;
  if (Replacing(ch))
    DiscardReplacement(ch.fd, ch.replacement);
  else
    ::close(ch.fd);
  ResetChannel(ch);
  RuntimeError(number, op, name);
}

// The stop after a signal that came while a write was waiting: the channel
// is dropped as after a failed write, without a diagnostic.
[[noreturn]] void StopWhileWriting(Channel& ch, int signal) {
  if (Replacing(ch))
    DiscardReplacement(ch.fd, ch.replacement);
  else
    ::close(ch.fd);
  ResetChannel(ch);
  StopBySignal(signal);
}

// ---- Byte stream ---------------------------------------------------------

// Writes n bytes to the file at its offset. A big write to a regular file
// first sets aside the blocks it goes to, its size unchanged: the file
// system then takes them in one piece instead of page by page (ext4 writes
// the pattern store in about two thirds of the time). Where it cannot, the
// write goes on as it is, and fails as it would have.
void WriteOut(Channel& ch, const char* bytes, std::size_t n, IoOp op) {
  if (ch.regular && n >= kReserveBytes)
    ::fallocate(ch.fd, FALLOC_FL_KEEP_SIZE, ch.bufStart, static_cast<off_t>(n));
  std::size_t done = 0;
  while (done < n) {
    ssize_t written = ::write(ch.fd, bytes + done, n - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written == 0 || errno != EINTR) {
      WriteFailure(ch, written < 0 ? WriteErrorForErrno(errno) : kWriteRefused, op);
    }
    // A file that takes its bytes slowly or not at all (a FIFO nobody
    // reads) keeps no stop signal waiting: its bytes are given up.
    if (done < n) {
      if (int signal = StopSignalToActOn(); signal != 0) StopWhileWriting(ch, signal);
    }
  }
  ch.bufStart += static_cast<off_t>(n);
}

void Flush(Channel& ch, IoOp op) {
  if (!ch.writing) return;
  WriteOut(ch, ch.buf.data(), ch.len, op);
  ch.len = ch.pos = 0;
}

void EnsureReadMode(Channel& ch) {
  if (!ch.writing) return;
  Flush(ch, IoOp::kWrite);
  ch.writing = false;
}

// Moves the unread bytes to the start of the buffer.
void Compact(Channel& ch) {
  if (ch.pos == 0) return;
  std::memmove(ch.buf.data(), ch.buf.data() + ch.pos, ch.len - ch.pos);
  ch.bufStart += static_cast<off_t>(ch.pos);
  ch.len -= ch.pos;
  ch.pos = 0;
}

// Reads once into the free end of the buffer; returns the bytes read (0 at
// the end of the file).
std::size_t ReadMore(Channel& ch) {
  for (;;) {
    ssize_t n = ::read(ch.fd, ch.buf.data() + ch.len, ch.buf.size() - ch.len);
    if (n >= 0) {
      ch.len += static_cast<std::size_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (ch.returnReadErrors) {
      if (errno == EINTR) continue;
      ch.readError = kAccessDenied;
      return 0;
    }
    if (errno != EINTR) RuntimeError(kAccessDenied, IoOp::kRead, ch.name);
    CheckStopSignal();
  }
}

// Moves the unread bytes to the front of the buffer and reads more after
// them. Returns the number of bytes added (0 at the end of the file). The
// unread bytes are never more than a line's carry, so the buffer keeps its
// size.
std::size_t Refill(Channel& ch) {
  Compact(ch);
  return ReadMore(ch);
}

void PutByte(Channel& ch, unsigned char b, IoOp op) {
  if (ch.len == ch.buf.size()) Flush(ch, op);
  ch.buf[ch.len++] = static_cast<char>(b);
}

// Bytes of a buffer's size or more go to the file straight from src.
void PutBytes(Channel& ch, const char* src, std::size_t n, IoOp op) {
  if (n >= ch.buf.size()) {
    Flush(ch, op);
    WriteOut(ch, src, n, op);
    return;
  }
  while (n > 0) {
    if (ch.len == ch.buf.size()) Flush(ch, op);
    std::size_t take = std::min(n, ch.buf.size() - ch.len);
    std::memcpy(ch.buf.data() + ch.len, src, take);
    ch.len += take;
    src += take;
    n -= take;
  }
}

// Passes the rest of a started text line up to and including its LF.
// Returns true when the file ended first.
bool SkipLineRest(Channel& ch) {
  if (!ch.lineOpen) return false;
  ch.lineOpen = false;
  for (;;) {
    const char* start = ch.buf.data() + ch.pos;
    auto* lf = static_cast<const char*>(std::memchr(start, '\n', ch.len - ch.pos));
    if (lf != nullptr) {
      ch.pos += static_cast<std::size_t>(lf - start) + 1;
      return false;
    }
    ch.pos = ch.len;
    if (Refill(ch) == 0) return true;
  }
}

// Cuts a regular file off at position, unless it ends there already: on
// some file systems a cut, even one that changes nothing, makes the file's
// data be written out when it is closed, which a scratch file written anew
// and deleted at the end of the run would wait for. False with errno set
// when the file cannot be cut.
bool CutOff(int fd, off_t position) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return st.st_size == position || ::ftruncate(fd, position) == 0;
}

// Switches to writing at the current position. The first write since the
// open or rewind cuts the file off there; a pending header goes first.
void EnsureWriteMode(Channel& ch, IoOp op) {
  if (!ch.writing) {
    SkipLineRest(ch);
    off_t position = ch.bufStart + static_cast<off_t>(ch.pos);
    off_t kernelOffset = ch.bufStart + static_cast<off_t>(ch.len);
    if (position != kernelOffset && ::lseek(ch.fd, position, SEEK_SET) < 0)
      WriteFailure(ch, kWriteRefused, op);
    if (!ch.written && ch.regular && !CutOff(ch.fd, position))
      WriteFailure(ch, WriteErrorForErrno(errno), op);
    ch.writing = true;
    ch.bufStart = position;
    ch.len = ch.pos = 0;
  }
  ch.written = true;
  if (ch.headerPending) {
    PutByte(ch, kRecordHeader, op);
    ch.headerPending = false;
  }
}

// Returns the next byte, or -1 at the physical end of the file.
int GetByte(Channel& ch) {
  if (ch.pos == ch.len && Refill(ch) == 0) return -1;
  return static_cast<unsigned char>(ch.buf[ch.pos++]);
}

// Copies n bytes to dst (or skips them when dst is null); false when the
// file ends first.
bool GetBytes(Channel& ch, char* dst, std::size_t n) {
  while (n > 0) {
    if (ch.pos == ch.len && Refill(ch) == 0) return false;
    std::size_t take = std::min(n, ch.len - ch.pos);
    if (dst != nullptr) {
      std::memcpy(dst, ch.buf.data() + ch.pos, take);
      dst += take;
    }
    ch.pos += take;
    n -= take;
  }
  return true;
}

// The end-of-file marker of an unformatted file written since positioned.
void WriteEndMarker(Channel& ch, IoOp op) {
  if (!ch.written || ch.form != FileForm::kUnformatted) return;
  EnsureWriteMode(ch, op);
  PutByte(ch, kEndMarker, op);
}

// The piece of the open line from the read position: the buffered bytes
// up to the first CR or LF, of which the first `clean` are known to hold
// neither. Reads more when no byte is buffered; the end of the file ends
// the line.
void FindPiece(Channel& ch, std::size_t clean, LinePiece& piece) {
  for (;;) {
    const char* start = ch.buf.data() + ch.pos;
    const std::size_t avail = ch.len - ch.pos;
    const char* rest = start + clean;
    auto* lf = static_cast<const char*>(std::memchr(rest, '\n', avail - clean));
    std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(lf - start) : avail;
    auto* cr = static_cast<const char*>(std::memchr(rest, '\r', lineEnd - clean));
    if (cr != nullptr) lineEnd = static_cast<std::size_t>(cr - start);
    if (lineEnd < avail) {
      piece = {{start, lineEnd}, true};
      return;
    }
    if (avail > clean) {
      piece = {{start, avail}, false};
      return;
    }
    if (Refill(ch) == 0) {
      piece = {{ch.buf.data() + ch.pos, avail}, true};
      return;
    }
  }
}

Channel& Connected(int channel, IoOp op) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected)
    RuntimeError(kFileNotFound, op, "");
  return channels[channel];
}

// ---- Opening -------------------------------------------------------------

// Opens what is not a regular file (a FIFO, a device) in the one direction
// the run uses it: read-only for a file that is read, so that a FIFO ends
// when its writer does; write-only for an output, refused at once (ENXIO)
// when a FIFO has no reader instead of waiting for one. A FIFO read waits
// for its writer; a stop signal meanwhile fails the open.
int OpenOneWay(const std::string& path, FileStatus status) {
  const int flags = status == FileStatus::kOld ? O_RDONLY : O_WRONLY | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 && (flags & O_NONBLOCK) != 0)
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Whether an output may be saved as a replacement: its target is absent
// (not even a dangling symlink, which the open in place refuses, nor a name
// that cannot be looked up, too long or through a loop of links) or a
// regular file that an open for writing gets. Any other target is opened
// in place, with the refusals and failures of that open.
bool Replaceable(const std::string& path, bool exists) {
  if (!exists) {
    struct stat link;
    return lstat(path.c_str(), &link) != 0 && errno == ENOENT;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// How an output is written: in place, as a replacement of its target, or
// in place under a name of the run's own that is never another file's.
enum class Writing { kInPlace, kReplace, kOwnName };

// Removes a name that is a symbolic link or a file with other hard links,
// so that the run's own file of that name is made anew and never written
// through to another file or name. False with errno set when it cannot be.
bool Unalias(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return true;
  const bool alias = S_ISLNK(link.st_mode) || (S_ISREG(link.st_mode) && link.st_nlink > 1);
  return !alias || ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int Connect(int channel, const std::string& path, FileStatus status, FileForm form,
            Writing writing) {
  if (channel < 1 || channel > kMaxChannel) return kInvalidName;
  if (path.size() > kMaxNameLength || path.find('\0') != std::string::npos) {
    errno = path.size() > kMaxNameLength ? ENAMETOOLONG : EINVAL;
    return kInvalidName;
  }
  if (writing == Writing::kOwnName && !Unalias(path)) return ErrorForErrno(errno);
  // The run's own name is never followed through a link another process
  // puts there meanwhile.
  const int nofollow = writing == Writing::kOwnName ? O_NOFOLLOW : 0;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  int holder = ChannelOf(path, exists ? &st : nullptr, exists ? "" : PlaceOf(path));
  if (holder != 0 && holder != channel) return kAlreadyConnected;
  Channel& ch = channels[channel];
  if (ch.connected) {
    if (holder == channel) return 0;
    CloseFile(channel, Disposition::kKeep);
  }

  // Anything but a regular file or a folder is opened one way (it cannot be
  // created); otherwise each step is one atomic open, so that a file another
  // process creates meanwhile is opened as existing, never refused as
  // existing (a dangling symbolic link stays refused as existing).
  int fd = -1;
  bool created = false;
  Replacement replacement;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    if (status == FileStatus::kNew) return kFileAlreadyExists;
    fd = OpenOneWay(path, status);
  } else if (writing == Writing::kReplace && Replaceable(path, exists)) {
    fd = CreateReplacement(path, exists ? &st : nullptr, replacement);
  } else {
    if (status != FileStatus::kNew) {
      fd = OpenWithFallback(path, nofollow);
      if (fd < 0 && errno == ENOENT && status == FileStatus::kOld)
        return ParentDirectoryExists(path) ? kFileNotFound : kPathNotFound;
    }
    if (status == FileStatus::kNew || (fd < 0 && errno == ENOENT)) {
      fd = OpenWithFallback(path, O_CREAT | O_EXCL | nofollow);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST && status == FileStatus::kUnknown) {
        fd = OpenWithFallback(path, nofollow);
        if (fd < 0 && errno == ENOENT) errno = EEXIST;
      }
    }
  }
  if (fd < 0) return ErrorForErrno(errno);
  const bool replacing = !replacement.temp.empty();
  // A replacement holds its target, when there is one, as far as other
  // opens are concerned.
  struct stat opened = st;
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (!(replacing && exists)) st = opened;

  ch.connected = true;
  ch.name = path;
  ch.form = form;
  ch.fd = fd;
  ch.regular = regular;
  ch.device = st.st_dev;
  ch.inode = st.st_ino;
  ch.replacement = replacement;
  CloseAtRunEnd();
  PositionAtStart(ch);
  // A replacement is a new file: a close without writes still gives it
  // its header and end marker.
  ch.written = created || replacing;
  return 0;
}

// ---- Reading records --------------------------------------------------------

// The error number of a record read that met the end of the file: a failed
// read of the file where TryReadRecords reads (see ReadMore), else 6501.
int EndedError(const Channel& ch) { return ch.readError != 0 ? ch.readError : kEndOfFileError; }

// The checks before an unformatted read of a connected channel: not past a
// reported end of file, and the header byte when the file is at its start.
// Returns 0 or the error number.
int StartRecordRead(Channel& ch) {
  EnsureReadMode(ch);
  if (ch.eof) return kReadAfterEnd;
  if (ch.headerPending) {
    int header = GetByte(ch);
    if (header < 0) return EndedError(ch);
    if (header != kRecordHeader) return kInvalidUnformatted;
    ch.headerPending = false;
  }
  return 0;
}

// StartRecordRead of a channel, ending the run at an error.
Channel& StartRecordRead(int channel) {
  Channel& ch = Connected(channel, IoOp::kRead);
  if (int error = StartRecordRead(ch); error != 0) RuntimeError(error, IoOp::kRead, ch.name);
  return ch;
}

// Reads the blocks of one record into the pieces [first, last) in order,
// skipping what they do not take. Returns 0, kEndOfFile at the end-of-file
// marker when atEnd says so, or the error number.
int ReadRecordBody(Channel& ch, const Piece* first, const Piece* last, OnError atEnd) {
  const Piece* piece = first;
  std::size_t offset = 0;
  auto skipEmpty = [&] {
    while (piece != last && offset == piece->bytes) {
      ++piece;
      offset = 0;
    }
  };
  skipEmpty();
  for (;;) {
    int length = GetByte(ch);
    if (length < 0) return EndedError(ch);
    if (length == kEndMarker) {
      ch.eof = true;
      if (atEnd == OnError::kEndRun) return kEndOfFileError;
      return kEndOfFile;
    }
    std::size_t count = length == kContinuedBlock ? kFullBlock : static_cast<std::size_t>(length);
    while (count > 0 && piece != last) {
      std::size_t take = std::min(count, piece->bytes - offset);
      if (!GetBytes(ch, static_cast<char*>(piece->data) + offset, take)) return EndedError(ch);
      offset += take;
      count -= take;
      skipEmpty();
    }
    if (!GetBytes(ch, nullptr, count)) return EndedError(ch);
    int closing = GetByte(ch);
    if (closing < 0) return EndedError(ch);
    if (closing != length) return kInvalidUnformatted;
    if (length != kContinuedBlock) break;
  }
  if (piece != last) return kRecordTooShort;
  return 0;
}

// ReadRecordBody, ending the run at an error.
int ReadRecordBodyOrEnd(Channel& ch, const Piece* first, const Piece* last, OnError atEnd) {
  const int status = ReadRecordBody(ch, first, last, atEnd);
  if (status > 0) RuntimeError(status, IoOp::kRead, ch.name);
  return status;
}

// Takes a record of exactly `bytes` bytes, framed as WriteRecord frames it,
// when all of it is in the buffer; false (nothing consumed) for anything
// else, which the general reader then handles.
bool TakeWrittenRecord(Channel& ch, char* dst, std::size_t bytes) {
  const std::size_t framed = FramedRecordBytes(bytes);
  if (ch.len - ch.pos < framed || !UnframeRecord(ch.buf.data() + ch.pos, dst, bytes)) return false;
  ch.pos += framed;
  return true;
}

}  // namespace

void SetCommandLineNames(int argc, char** argv) {
  commandLineNames.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  nextCommandLineName = 0;
}

namespace {

// Connects as Connect does, remembering what a failure met.
int ConnectNamed(int channel, std::string_view name, FileStatus status, FileForm form,
                 Writing writing) {
  std::string path = FormName(channel, name);
  int result = Connect(channel, path, status, form, writing);
  if (result != 0) {
    failedOpenError = errno;
    failedOpenName = path;
  }
  return result;
}

}  // namespace

int OpenFile(int channel, std::string_view name, FileStatus status, FileForm form,
             OnError onError) {
  int result = ConnectNamed(channel, name, status, form, Writing::kInPlace);
  if (result != 0 && onError == OnError::kEndRun) RuntimeError(result, IoOp::kOpen, failedOpenName);
  return result;
}

int OpenOwnFile(int channel, std::string_view name, FileForm form, OnError onError) {
  int result = ConnectNamed(channel, name, FileStatus::kUnknown, form, Writing::kOwnName);
  if (result != 0 && onError == OnError::kEndRun) RuntimeError(result, IoOp::kOpen, failedOpenName);
  return result;
}

OpenFailure LastOpenFailure() { return {failedOpenName, failedOpenError}; }

int ConnectDescriptor(int channel, std::string_view name, int fd, FileForm form) {
  if (channel < 1 || channel > kMaxChannel) return kInvalidName;
  Channel& ch = channels[channel];
  if (ch.connected) CloseFile(channel, Disposition::kKeep);
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return ErrorForErrno(errno);
  struct stat st {};
  if (fstat(own, &st) != 0 || !CutOff(own, 0)) {
    int number = WriteErrorForErrno(errno);
    ::close(own);
    return number;
  }
  ch.connected = true;
  ch.name = std::string(name);
  ch.form = form;
  ch.fd = own;
  ch.regular = true;
  ch.device = st.st_dev;
  ch.inode = st.st_ino;
  CloseAtRunEnd();
  PositionAtStart(ch);
  ch.written = true;
  return 0;
}

int OpenErrorNumber(int e) { return ErrorForErrno(e); }

bool FileExists(std::string_view name) {
  std::string path(TrimBlanks(name));
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (ChannelOf(path, nullptr) != 0) return true;
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int OpenReplacement(int channel, std::string_view name, FileForm form) {
  return ConnectNamed(channel, name, FileStatus::kUnknown, form, Writing::kReplace);
}

void PutReplacementsInPlace() {
  // A stop signal that came while the files were written ends the run
  // here, before any of them goes in place.
  CheckStopSignal();
  std::vector<Replacement> set;
  for (const HeldReplacement& h : held) set.push_back(h.replacement);
  PlacingFailure failure = PutInPlace(set);
  std::string name = failure.index >= 0 ? held[failure.index].name : "";
  held.clear();
  if (failure.index >= 0) RuntimeError(WriteErrorForErrno(failure.error), IoOp::kClose, name);
}

void CloseFile(int channel, Disposition disposition) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return;
  Channel& ch = channels[channel];
  if (disposition == Disposition::kKeep) {
    WriteEndMarker(ch, IoOp::kClose);
    Flush(ch, IoOp::kClose);
    if (!Replacing(ch)) {
      ::close(ch.fd);
    } else {
      // A stop signal that came while the new file was written ends the run
      // here: the new file goes and the target stays.
      CheckStopSignal();
      if (int e = FinishReplacement(ch.fd, ch.replacement); e != 0) {
        std::string name = ch.name;
        ResetChannel(ch);
        RuntimeError(WriteErrorForErrno(e), IoOp::kClose, name);
      }
      held.push_back({ch.name, ch.device, ch.inode, ch.replacement});
    }
  } else if (Replacing(ch)) {
    DiscardReplacement(ch.fd, ch.replacement);
  } else {
    ::close(ch.fd);
    ::unlink(ch.name.c_str());
  }
  ResetChannel(ch);
}

void RewindFile(int channel) {
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return;
  Channel& ch = channels[channel];
  WriteEndMarker(ch, IoOp::kRewind);
  Flush(ch, IoOp::kRewind);
  ::lseek(ch.fd, 0, SEEK_SET);
  PositionAtStart(ch);
  ch.written = false;
}

void CloseAllChannels() {
  for (const HeldReplacement& h : held) DiscardReplacement(-1, h.replacement);
  held.clear();
  for (int c = 1; c <= kMaxChannel; ++c) {
    Channel& ch = channels[c];
    if (ch.connected && Replacing(ch)) {
      DiscardReplacement(ch.fd, ch.replacement);
      ResetChannel(ch);
    }
    CloseFile(c, Disposition::kKeep);
  }
}

std::string ChannelName(int channel) {
  if (channel < 1 || channel > kMaxChannel) return "";
  return channels[channel].name;
}

void WriteRecord(int channel, std::initializer_list<ConstPiece> pieces) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  // Framed in a buffer kept across records, so that its storage is reused.
  static std::vector<char> framed;
  std::size_t bytes = 0;
  for (const ConstPiece& p : pieces) bytes += p.bytes;
  framed.resize(FramedRecordBytes(bytes));
  FrameRecord(std::span<const ConstPiece>(pieces.begin(), pieces.size()), framed.data());
  PutBytes(ch, framed.data(), framed.size(), IoOp::kWrite);
}

void WriteFramedRecords(int channel, std::string_view framed) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  PutBytes(ch, framed.data(), framed.size(), IoOp::kWrite);
}

int ReadRecord(int channel, std::initializer_list<Piece> pieces, OnError atEnd) {
  CheckStopSignal();
  Channel& ch = StartRecordRead(channel);
  return ReadRecordBodyOrEnd(ch, pieces.begin(), pieces.end(), atEnd);
}

void ReadRecords(int channel, void* dst, std::size_t bytes, int count) {
  CheckStopSignal();
  if (count <= 0) return;
  Channel& ch = StartRecordRead(channel);
  char* out = static_cast<char*>(dst);
  for (int r = 0; r < count; ++r, out += bytes) {
    if (TakeWrittenRecord(ch, out, bytes)) continue;
    Piece piece{out, bytes};
    ReadRecordBodyOrEnd(ch, &piece, &piece + 1, OnError::kEndRun);
  }
}

int TryReadRecords(int channel, void* dst, std::size_t bytes, int count, int& read) {
  read = 0;
  if (count <= 0) return 0;
  if (channel < 1 || channel > kMaxChannel || !channels[channel].connected) return kFileNotFound;
  Channel& ch = channels[channel];
  ch.returnReadErrors = true;
  ch.readError = 0;
  int error = StartRecordRead(ch);
  char* out = static_cast<char*>(dst);
  for (; error == 0 && read < count; ++read, out += bytes) {
    if (TakeWrittenRecord(ch, out, bytes)) continue;
    Piece piece{out, bytes};
    error = ReadRecordBody(ch, &piece, &piece + 1, OnError::kEndRun);
    if (error != 0) break;
  }
  ch.returnReadErrors = false;
  ch.readError = 0;
  return error;
}

int64_t NextRecordOffset(int channel) {
  if (channel < 1 || channel > kMaxChannel) return -1;
  const Channel& ch = channels[channel];
  if (!ch.connected || ch.form != FileForm::kUnformatted || !ch.regular || ch.writing ||
      ch.headerPending || ch.eof)
    return -1;
  return static_cast<int64_t>(ch.bufStart) + static_cast<int64_t>(ch.pos);
}

bool ReadBytesAt(int channel, int64_t offset, char* dst, std::size_t n) {
  return ReadAt(channels[channel].fd, dst, n, static_cast<off_t>(offset)) == n;
}

void PassFramedRecords(int channel, int64_t count, std::size_t bytes) {
  Channel& ch = channels[channel];
  const off_t target = ch.bufStart + static_cast<off_t>(ch.pos) +
                       static_cast<off_t>(count) * static_cast<off_t>(FramedRecordBytes(bytes));
  if (target <= ch.bufStart + static_cast<off_t>(ch.len)) {
    ch.pos = static_cast<std::size_t>(target - ch.bufStart);
    return;
  }
  // The buffer's bytes start where the file is read next.
  ::lseek(ch.fd, target, SEEK_SET);
  ch.bufStart = target;
  ch.len = 0;
  ch.pos = 0;
}

void WriteTextRecord(int channel, std::string_view record, RecordEnd end) {
  Channel& ch = Connected(channel, IoOp::kWrite);
  EnsureWriteMode(ch, IoOp::kWrite);
  PutBytes(ch, record.data(), record.size(), IoOp::kWrite);
  if (end == RecordEnd::kLine) PutBytes(ch, "\r\n", 2, IoOp::kWrite);
  // Text records go to the file as they are written: whatever ends the run,
  // the report holds every line written, and a failed write is met here.
  Flush(ch, IoOp::kWrite);
}

int ReadTextLine(int channel, LinePiece& piece) {
  CheckStopSignal();
  Channel& ch = Connected(channel, IoOp::kRead);
  EnsureReadMode(ch);
  if (ch.eof) return kReadAfterEnd;
  if (SkipLineRest(ch) || (ch.pos == ch.len && Refill(ch) == 0)) {
    ch.eof = true;
    return kEndOfFile;
  }
  ch.lineOpen = true;
  FindPiece(ch, 0, piece);
  return 0;
}

std::string_view BufferedLines(int channel) {
  CheckStopSignal();
  Channel& ch = Connected(channel, IoOp::kRead);
  EnsureReadMode(ch);
  if (ch.eof || SkipLineRest(ch)) return {};
  if (ch.len - ch.pos < ch.buf.size() / 2) Refill(ch);
  const char* start = ch.buf.data() + ch.pos;
  const auto* lf = static_cast<const char*>(memrchr(start, '\n', ch.len - ch.pos));
  return lf == nullptr ? std::string_view{} : std::string_view(start, lf + 1 - start);
}

int StartReadAhead(int channel, int parts) {
  Channel& ch = channels[channel];
  // A pipe is read only when its data is needed: its writer may be waiting
  // for what the run says first.
  if (!ch.regular || ch.eof || parts < 1) return 0;
  if (ch.ahead.size() != ch.buf.size()) ch.ahead.resize(ch.buf.size());
  const std::size_t room = ch.ahead.size() - kAheadCarry;
  ch.aheadShare = (room + static_cast<std::size_t>(parts) - 1) / static_cast<std::size_t>(parts);
  const auto count = static_cast<int>((room + ch.aheadShare - 1) / ch.aheadShare);
  ch.aheadRead.assign(static_cast<std::size_t>(count), 0);
  return count;
}

void ReadAheadPart(int channel, int part) {
  Channel& ch = channels[channel];
  const std::size_t start = ch.aheadShare * static_cast<std::size_t>(part);
  const std::size_t bytes = std::min(ch.aheadShare, ch.ahead.size() - kAheadCarry - start);
  ch.aheadRead[static_cast<std::size_t>(part)] =
      ReadAt(ch.fd, ch.ahead.data() + kAheadCarry + start, bytes,
             ch.bufStart + static_cast<off_t>(ch.len + start));
}

void FinishReadAhead(int channel) {
  Channel& ch = channels[channel];
  std::size_t got = 0;
  for (std::size_t part : ch.aheadRead) {
    if (part == kReadFailed) RuntimeError(kAccessDenied, IoOp::kRead, ch.name);
    got += part;
    if (part < ch.aheadShare) break;
  }
  ch.aheadRead.clear();
  const std::size_t carry = ch.len - ch.pos;
  if (carry <= kAheadCarry) {
    // The unread end goes in front of what was read ahead, and that buffer
    // becomes the channel's: no more than a line is moved.
    std::memcpy(ch.ahead.data() + kAheadCarry - carry, ch.buf.data() + ch.pos, carry);
    ch.buf.swap(ch.ahead);
    ch.bufStart += static_cast<off_t>(ch.pos) - static_cast<off_t>(kAheadCarry - carry);
    ch.pos = kAheadCarry - carry;
    ch.len = kAheadCarry + got;
  } else {
    // Much is unread: what was read ahead goes after it, as far as there is
    // room (the file is read on from there).
    Compact(ch);
    const std::size_t kept = std::min(got, ch.buf.size() - ch.len);
    std::memcpy(ch.buf.data() + ch.len, ch.ahead.data() + kAheadCarry, kept);
    ch.len += kept;
  }
  // The file is read on after what the buffer holds.
  ::lseek(ch.fd, ch.bufStart + static_cast<off_t>(ch.len), SEEK_SET);
}

void PassLines(int channel, std::size_t bytes) { channels[channel].pos += bytes; }

void ContinueTextLine(int channel, std::size_t used, LinePiece& piece) {
  CheckStopSignal();
  Channel& ch = channels[channel];
  ch.pos += used;
  FindPiece(ch, piece.text.size() - used, piece);
}

}  // namespace vorlix
