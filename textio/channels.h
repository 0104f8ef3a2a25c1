// channels.h: sequential files on numbered channels: opening with the
// program's status rules, rewind, close, text lines, and unformatted records
// framed as record_format.h says.
//
// A call on a channel that is not connected (or on no channel: a number
// below 1 or above 99) ends the run with 6416 and the diagnostic of its
// operation, except where said: an open refuses no channel as an invalid
// name (6412), CloseFile and RewindFile do nothing, ChannelName gives "",
// TryReadRecords returns 6416, and the calls meant for worker threads
// (NextRecordOffset, ReadBytesAt, ReadAheadPart) give nothing, since nothing
// there may end the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "textio/record_end.h"
#include "textio/record_format.h"

namespace vorlix {

/// The channel number that stands for the console in text reads and writes.
inline constexpr int kConsole = 0;

/// A filename answer: the whole answer without its trailing blanks, padded
/// with blanks to kNameFieldWidth characters when shorter.
using NameField = std::string;
inline constexpr std::size_t kNameFieldWidth = 30;

/// The field as a string view of all its characters.
inline std::string_view FieldText(const NameField& f) { return f; }

enum class FileStatus { kOld, kUnknown, kNew };
enum class FileForm { kText, kUnformatted };
enum class Disposition { kKeep, kDelete };

/// What a failed open or read does: end the run with its diagnostic, or
/// return its status to the caller.
enum class OnError { kEndRun, kReturnStatus };

/// Remembers the command-line arguments that blank filenames take in turn.
void SetCommandLineNames(int argc, char** argv);

/// Connects a file to a channel. The name loses leading and trailing blanks;
/// a blank name takes the next command-line argument, then asks "UNIT n? "
/// on the console. A file that another channel holds, under this name or
/// any other path to it (a link, "./name"), is refused with 6413. What is
/// not a regular file (a FIFO, a device) is opened read-only for status old
/// and write-only otherwise; an output FIFO without a reader is refused
/// (6414) rather than waited for. Returns 0 or the error number
/// (6412..6422); with OnError::kEndRun a failure ends the run with the
/// "OPEN(" diagnostic.
int OpenFile(int channel, std::string_view name, FileStatus status, FileForm form, OnError onError);

/// Connects a file that the run writes anew under a name of its own (the
/// report), as OpenFile with status unknown, except that the name is never
/// another file's: a symbolic link, or a file with other hard links, of
/// that name is removed and the file made anew (never through a link), so
/// that the file a link leads to and the other names of a file keep their
/// bytes.
int OpenOwnFile(int channel, std::string_view name, FileForm form, OnError onError);

/// Connects an output that replaces its file only when complete (a saved
/// network file). The name is formed as by OpenFile. A target that is
/// absent or a regular file (symlinks followed) is checked as by OpenFile
/// with status unknown, and then written as a new file beside it with the
/// old file's permission bits (a new file's under the umask when absent).
/// CloseFile with keep writes it out and holds it back, still holding its
/// target (another open of that file, or of that name in that folder, is
/// refused with 6413), until PutReplacementsInPlace. A failed write or
/// close, CloseFile with delete and CloseAllChannels remove the new file
/// and leave the target as it was. Any other target (a FIFO, a device) is
/// opened as by OpenFile. Returns 0 or the error number.
int OpenReplacement(int channel, std::string_view name, FileForm form);

/// Renames every replacement held back over its target, together: either
/// all of them go in place or, when one rename fails, every target keeps
/// its old file and the run ends with the "CLOSE(" diagnostic of that file.
/// A stop signal that came before ends the run first, nothing renamed.
void PutReplacementsInPlace();

/// What the last failed open of OpenFile, OpenOwnFile or OpenReplacement
/// met: the name it formed and the system's error value (ENAMETOOLONG for a
/// name over the length limit, EINVAL for one holding a NUL).
struct OpenFailure {
  std::string name;
  int error = 0;
};
OpenFailure LastOpenFailure();

/// Connects a channel to a duplicate of fd, a regular file opened for
/// reading and writing under that name, cut to 0 bytes: a new file, as a
/// status new open makes it. Returns 0 or the error number.
int ConnectDescriptor(int channel, std::string_view name, int fd, FileForm form);

/// The error number of an open refused with the system's error value e.
int OpenErrorNumber(int e);

/// The error number of a write (or of the close after it) refused with the
/// system's error value e: 6422 for a full device or quota, else 6421.
int WriteErrorNumber(int e);

/// True when a channel holds a file of that name or such a file (or
/// directory) exists; false for a blank name.
bool FileExists(std::string_view name);

/// Closes a channel (nothing when unconnected). Keep writes the end marker
/// of an unformatted file written since it was positioned; delete removes it.
void CloseFile(int channel, Disposition disposition = Disposition::kKeep);

/// Positions a channel at its start (nothing when unconnected), writing the
/// end marker first when an unformatted file was written since positioned.
void RewindFile(int channel);

/// Closes every connected channel with keep, in ascending channel order;
/// every end of the run, signals included, closes the files this way. A
/// replacement not yet put in place is removed, its target left as it was.
void CloseAllChannels();

/// The filename a channel was opened with ("" when unconnected).
std::string ChannelName(int channel);

/// A run of bytes of an unformatted record.
struct Piece {
  void* data;
  std::size_t bytes;
};

/// Writes one unformatted record made of the pieces in order. A write error
/// ends the run with the "WRITE(" diagnostic.
void WriteRecord(int channel, std::initializer_list<ConstPiece> pieces);

/// Writes records framed by FrameRecord, as WriteRecord of each would.
void WriteFramedRecords(int channel, std::string_view framed);

/// Reads one unformatted record into the pieces in order, skipping what the
/// pieces do not take. Returns 0, or -1 at the end-of-file marker when
/// OnError::kReturnStatus; every other error (and the end of file with
/// OnError::kEndRun, or a read after the end of file was reported: 6405)
/// ends the run with the "READ(" diagnostic.
int ReadRecord(int channel, std::initializer_list<Piece> pieces, OnError atEnd);

/// Reads count records into consecutive runs of `bytes` bytes from dst on,
/// exactly as count calls of ReadRecord(channel, {{run, bytes}}, OnError::kEndRun)
/// would, every error included; records as WriteRecord frames them that lie
/// wholly in the buffer are copied straight out of it.
void ReadRecords(int channel, void* dst, std::size_t bytes, int count);

/// ReadRecords that returns the error number that would end the run (0
/// when all count records are read) instead, with read the records read in
/// full before it; the channel is then left where the error left it. It
/// acts on no stop signal: its caller checks for one.
int TryReadRecords(int channel, void* dst, std::size_t bytes, int count, int& read);

/// Where in its file the next record of an unformatted channel being read
/// starts, once its header has been read, when that file is a regular one
/// (so it can be read at any place); -1 otherwise.
int64_t NextRecordOffset(int channel);

/// Reads n bytes from `offset` of the channel's file on (see
/// NextRecordOffset) into dst. It leaves the channel as it is, so that
/// threads may read different parts at once, while no other call is made on
/// the channel. False when the file ends before them or cannot be read, and
/// for a channel that NextRecordOffset gives no offset for.
bool ReadBytesAt(int channel, int64_t offset, char* dst, std::size_t n);

/// Passes count records of `bytes` data bytes, framed as WriteRecord frames
/// them (read by ReadBytesAt): the next read starts after them. The channel
/// is checked as ReadRecords checks it, every error ending the run.
void PassFramedRecords(int channel, int64_t count, std::size_t bytes);

/// Writes one text record to a text channel, followed by CR LF unless it
/// is a prompt, through to the file at once; a write error ends the run
/// with the "WRITE(" diagnostic.
void WriteTextRecord(int channel, std::string_view record, RecordEnd end);

/// Writes whole text lines, each ended by kLineEnd (FreeFormLines of
/// textio/text_write.h), to a text channel, through to the file at once; a
/// write error ends the run with the "WRITE(" diagnostic.
void WriteTextLines(int channel, std::string_view lines);

/// A run of characters of a text line, as the channel's buffer holds them:
/// the line's characters from the read position on, and whether the line
/// ends after them (at its first CR or LF, or at the end of the file). A
/// piece that does not end its line is never empty. The view stays valid
/// until the next call on that channel.
struct LinePiece {
  std::string_view text;
  bool lineEnds = true;
};

/// The most characters that ContinueTextLine carries into the next piece.
inline constexpr std::size_t kMaxLineCarry = std::size_t{1} << 16;

/// Starts the next line of a text channel, after skipping what is left of
/// the line read before up to its LF, so that memory stays bounded however
/// long a line is. Returns 0, -1 at the end of the file, 6405 for a read
/// after the end of file was reported.
int ReadTextLine(int channel, LinePiece& piece);

/// The whole lines that a text channel holds buffered from the start of its
/// next line on, their LFs included, after skipping what is left of the
/// line read before and reading more when little is buffered: empty when
/// no whole line is buffered or the file has ended (ReadTextLine then tells
/// what is there). The view stays valid until the next call on that channel
/// other than StartReadAhead, ReadAheadPart and PassLines.
std::string_view BufferedLines(int channel);

/// Reading ahead in a regular file, in parts side by side, into a second
/// buffer while the lines of the first are worked on: StartReadAhead shares
/// the second buffer among at most `parts` parts and returns how many there
/// are (0 for any other file or at its end); ReadAheadPart fills one part
/// from the file after what the channel holds, on any thread, alongside the
/// others (no other call on the channel meanwhile but PassLines);
/// FinishReadAhead then keeps what the parts read, in file order, up to a
/// part that fell short, after the bytes not yet passed (where those are
/// more than the start of a line, as far as there is room). A read error
/// ends the run at FinishReadAhead, as any read does. StartReadAhead and
/// FinishReadAhead check the channel as BufferedLines does; ReadAheadPart,
/// on a worker thread, reads nothing for a part StartReadAhead did not give.
int StartReadAhead(int channel, int parts);
void ReadAheadPart(int channel, int part);
void FinishReadAhead(int channel);

/// Passes the first `bytes` bytes of what BufferedLines gave (whole lines):
/// the next line read starts after them. The channel is checked as
/// BufferedLines checks it.
void PassLines(int channel, std::size_t bytes);

/// Goes on along a line whose piece did not end it: the piece's first
/// `used` characters are passed, and the next piece begins with its other
/// characters (at most kMaxLineCarry of them), followed by more of the line.
/// The channel is checked as ReadTextLine checks it.
void ContinueTextLine(int channel, std::size_t used, LinePiece& piece);

}  // namespace vorlix
