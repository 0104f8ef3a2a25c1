// channel_buffer.cc: each channel's buffered byte stream: bytes read into
// its buffer and passed, bytes put into it and written out, and the switch
// between reading and writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/channel_state.h"
#include "textio/errors.h"
#include "textio/record_format.h"
#include "textio/replacement.h"
#include "textio/runend.h"
#include "textio/stop_signals.h"

namespace vorlix::channel_internal {
namespace {

// Writes of at least this many bytes reserve their blocks before they go.
constexpr std::size_t kReserveBytes = std::size_t{64} << 10;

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
      WriteFailure(ch, written < 0 ? WriteErrorNumber(errno) : kWriteRefused, op);
    }
    // A file that takes its bytes slowly or not at all (a FIFO nobody
    // reads) keeps no stop signal waiting: its bytes are given up.
    if (done < n) {
      if (int signal = StopSignalToActOn(); signal != 0) StopWhileWriting(ch, signal);
    }
  }
  ch.bufStart += static_cast<off_t>(n);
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

}  // namespace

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

void Compact(Channel& ch) {
  if (ch.pos == 0) return;
  std::memmove(ch.buf.data(), ch.buf.data() + ch.pos, ch.len - ch.pos);
  ch.bufStart += static_cast<off_t>(ch.pos);
  ch.len -= ch.pos;
  ch.pos = 0;
}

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

void EnsureWriteMode(Channel& ch, IoOp op) {
  if (!ch.writing) {
    SkipLineRest(ch);
    off_t position = ch.bufStart + static_cast<off_t>(ch.pos);
    off_t kernelOffset = ch.bufStart + static_cast<off_t>(ch.len);
    if (position != kernelOffset && ::lseek(ch.fd, position, SEEK_SET) < 0)
      WriteFailure(ch, kWriteRefused, op);
    if (!ch.written && ch.regular && !CutOff(ch.fd, position))
      WriteFailure(ch, WriteErrorNumber(errno), op);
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

}  // namespace vorlix::channel_internal
