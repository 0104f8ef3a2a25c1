// channel_state.h: what the files of the channel layer share, and nothing
// else includes: the table of channels, each channel's buffer and state, and
// the steps on them that more than one of those files takes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "textio/channels.h"
#include "textio/errors.h"
#include "textio/replacement.h"
#include "textio/runend.h"

namespace vorlix::channel_internal {

inline constexpr int kMaxChannel = 99;
inline constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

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

/// The channels, by number (0 is the console, never connected here).
extern Channel channels[kMaxChannel + 1];

// A save written out in full and closed, held back until it goes in place
// with the others (PutReplacementsInPlace); it holds its target as an open
// channel does.
struct HeldReplacement {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  Replacement replacement;
};
/// The saves held back, in the order they were closed.
extern std::vector<HeldReplacement> held;
/// What ChannelOf returns for a name that a held save holds.
inline constexpr int kHeldSave = kMaxChannel + 1;

/// What ReadAt reports for a read error.
inline constexpr std::size_t kReadFailed = ~std::size_t{0};

/// Reads up to `bytes` bytes of the file at offset into dst without moving
/// its offset, from any thread: the bytes read (fewer only at the end of the
/// file), or kReadFailed for a read error.
std::size_t ReadAt(int fd, char* dst, std::size_t bytes, off_t offset);

/// The name without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view s);

/// The name for an open of channel: the field without its blanks, else the
/// next unused non-blank command-line argument, else the console question.
std::string FormName(int channel, std::string_view field);

/// The channel that already holds the file: one opened under that name
/// (letter case ignored) or, when st describes an existing file, one that
/// holds that same file under any name, or one whose save goes to place
/// (the absent target's PlaceOf, or ""). kHeldSave for a save held back.
/// 0 when none does.
int ChannelOf(std::string_view name, const struct stat* st, const std::string& place = "");

/// The connected channel of that number; any other ends the run with 6416
/// for the operation, as every call on a channel that is not open does.
Channel& Connected(int channel, IoOp op);

/// Whether the channel writes a replacement of its file.
inline bool Replacing(const Channel& ch) { return !ch.replacement.temp.empty(); }

/// Makes every end of the run close the channels (called at each connect).
void CloseAtRunEnd();

/// Leaves a channel unconnected.
void ResetChannel(Channel& ch);

/// Places a channel at the start of its file, nothing read or written yet
/// (an unformatted file still owes its header), with its buffer ready.
void PositionAtStart(Channel& ch);

// ---- The buffer (channel_buffer.cc) ----------------------------------------

/// Writes out what the buffer holds to be written.
void Flush(Channel& ch, IoOp op);
/// Switches a channel being written to reading, writing out its buffer.
void EnsureReadMode(Channel& ch);
/// Switches to writing at the current position. The first write since the
/// open or rewind cuts the file off there; a pending header goes first.
void EnsureWriteMode(Channel& ch, IoOp op);
/// Moves the unread bytes to the start of the buffer.
void Compact(Channel& ch);
/// Moves the unread bytes to the front of the buffer and reads more after
/// them. Returns the number of bytes added (0 at the end of the file).
std::size_t Refill(Channel& ch);
/// Puts one byte, or n bytes, after what the buffer holds to be written.
void PutByte(Channel& ch, unsigned char b, IoOp op);
void PutBytes(Channel& ch, const char* src, std::size_t n, IoOp op);
/// Passes the rest of a started text line up to and including its LF.
/// Returns true when the file ended first.
bool SkipLineRest(Channel& ch);
/// Cuts a regular file off at position, unless it ends there already; false
/// with errno set when the file cannot be cut.
bool CutOff(int fd, off_t position);

// ---- Records (record_read.cc, record_write.cc) ----------------------------

/// The end-of-file marker of an unformatted file written since positioned.
void WriteEndMarker(Channel& ch, IoOp op);
/// The checks of every unformatted read of a channel: connected, switched to
/// reading, not past a reported end of file, and its header byte read when
/// it is at its start; an error ends the run with the "READ(" diagnostic.
Channel& StartRecordRead(int channel);

}  // namespace vorlix::channel_internal
