// channels_test.cc: the bytes of unformatted records, the open, rewind and
// close rules, filenames, and text lines of the sequential files.
#include "textio/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_fakes.h"
#include "textio/errors.h"

namespace vorlix {
namespace {

using testing::ReadFileBytes;
using testing::RunInChild;
using testing::WriteFileBytes;

// Literal bytes.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  // The cast keeps the low eight bits, so 129 becomes the byte 0x81 even where char is signed.
  // Lengths and markers can thus be written in decimal.
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The data of the test records: byte i is (7 i + 3) mod 251, so that no
// run of it looks like framing by accident.
std::string Data(std::size_t n) {
  std::string s(n, '\0');
  // The bytes run 3, 10, 17 and so on, and wrap at i = 36, where 255 mod 251 is 4. A byte depends
  // on its index alone, so a shorter Data is the beginning of a longer one. D and the tests of
  // partly read records count on that.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((7 * i + 3) % 251);
  return s;
}
// The range is half open: D(128, 129) is the single byte 128, which is 899 mod 251 = 146. from
// must not exceed to, or substr throws.
std::string D(std::size_t from, std::size_t to) { return Data(to).substr(from); }

void SetNames(std::vector<std::string> args) {
  // The first entry stands for the program, and those after it are the names that blank file names
  // take in turn. The list has no null at its end, so the count passed along is its only bound.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  SetCommandLineNames(static_cast<int>(argv.size()), argv.data());
}

class ChannelsTest : public ::testing::Test {
 protected:
  // The tests hand OpenFile bare names, which resolve in the temporary folder only after this
  // change of directory. The command line is reset to the program name alone, so that a blank file
  // name does not pick up an argument left by another test.
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    home_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    SetNames({"vorlix"});
  }
  // The order matters. Closing may still write to files, so it comes while the folder is current
  // and exists. The process then leaves the folder before dir_ is destroyed and removes it.
  void TearDown() override {
    CloseAllChannels();
    SetNames({"vorlix"});
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }
  // The full path serves the test's own file calls. OpenFile gets the bare name instead, because
  // ChannelName and the diagnostics show the name as it was given.
  std::string Path(std::string_view name) const { return dir_ / name; }

  // Runs body in a child in the test directory; the child's file writes
  // land there too.
  testing::ChildResult Child(const std::function<void()>& body, std::string_view input = {}) {
    // The parent's channels are closed first, so that the child starts with none connected and no
    // held-back bytes exist in two processes. A test that calls this has therefore lost its own
    // open channels and must open them again.
    CloseAllChannels();
    return RunInChild(dir_.path(), input, body);
  }

  testing::TempDir dir_;
  std::string home_;
};

// kNew makes a file left over from an earlier round an error, so loops that reuse a name must
// remove the file in between. A failed assertion here leaves only this helper, and the test goes
// on.
void OpenNewUnformatted(int channel, std::string_view name) {
  ASSERT_EQ(
      OpenFile(channel, name, FileStatus::kNew, FileForm::kUnformatted, OnError::kReturnStatus), 0);
}

// The record is given as one piece. With n = 0 it is an empty record, which still takes two length
// bytes in the file.
void WriteData(int channel, std::size_t n) {
  std::string data = Data(n);
  WriteRecord(channel, {{data.data(), data.size()}});
}

// Reads the next text line whole, piece by piece; largest receives the
// size of its largest piece.
int ReadLine(int channel, std::string& line, std::size_t* largest = nullptr) {
  // The result is 0 with the line, -1 at the end of the file or an error number such as 6405. The
  // line is cleared before the first read, so after a failure it is empty and does not hold the
  // previous line.
  LinePiece piece;
  line.clear();
  int status = ReadTextLine(channel, piece);
  if (status != 0) return status;
  for (;;) {
    // The text is copied out before ContinueTextLine fills the same piece again. The size passed
    // there says how much of the piece was used, here the whole of it.
    line.append(piece.text);
    if (largest != nullptr) *largest = std::max(*largest, piece.text.size());
    if (piece.lineEnds) return 0;
    ContinueTextLine(channel, piece.text.size(), piece);
  }
}

// ---- Unformatted bytes -----------------------------------------------------

struct FramingCase {
  std::size_t bytes;
  std::string expected;
};

// A block of 128 bytes can be the last one, so 128 bytes need one block framed by 128, and the
// first continuation comes at 129 bytes: 128 framed by 129, then one framed by 1. At 320 bytes
// there are three blocks of 128, 128 and 64, which makes 326 bytes with their frames. A record of
// no bytes is two zero length bytes.
TEST_F(ChannelsTest, OneRecordFileHasExactBlockFraming) {
  const FramingCase cases[] = {
      {4, B({75, 4}) + D(0, 4) + B({4, 130})},
      {0, B({75, 0, 0, 130})},
      {40, B({75, 40}) + D(0, 40) + B({40, 130})},
      {128, B({75, 128}) + D(0, 128) + B({128, 130})},
      {129, B({75, 129}) + D(0, 128) + B({129, 1}) + D(128, 129) + B({1, 130})},
      {256, B({75, 129}) + D(0, 128) + B({129, 128}) + D(128, 256) + B({128, 130})},
      {320, B({75, 129}) + D(0, 128) + B({129, 129}) + D(128, 256) + B({129, 64}) + D(256, 320) +
                B({64, 130})},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    OpenNewUnformatted(3, "rec.dat");
    WriteData(3, c.bytes);
    CloseFile(3);
    EXPECT_EQ(ReadFileBytes(Path("rec.dat")), c.expected);
    // The next case opens the same name as a new file, which is refused while this one exists.
    ASSERT_EQ(unlink(Path("rec.dat").c_str()), 0);
  }
}

// A record framed in memory is the record as written, between the file's
// first byte and its marker, and unframes to its data; framed records
// written together make the file that writing them one by one makes.
TEST_F(ChannelsTest, RecordsFramedInMemoryAreTheWrittenRecords) {
  // The framed records of the loop are gathered here, to be written in one call at the end.
  std::string framedRecords;
  for (std::size_t bytes : {0, 4, 128, 129, 256, 320}) {
    SCOPED_TRACE(bytes);
    const std::string data = Data(bytes);
    // The data is cut in half so that pieces and blocks do not line up. For 129 bytes the pieces
    // hold 64 and 65, and the second one crosses the block boundary at 128. For 0 bytes both
    // pieces are empty.
    const ConstPiece pieces[] = {{data.data(), bytes / 2},
                                 {data.data() + bytes / 2, bytes - bytes / 2}};
    std::string framed(FramedRecordBytes(bytes), '\0');
    // FrameRecord returns the place after its last byte. Meeting the end of the string shows that
    // FramedRecordBytes gave the exact size, for example 133 for 129 bytes: two blocks with two
    // length bytes each.
    EXPECT_EQ(FrameRecord(pieces, framed.data()), framed.data() + framed.size());
    OpenNewUnformatted(3, "rec.dat");
    WriteData(3, bytes);
    CloseFile(3);
    const std::string file = ReadFileBytes(Path("rec.dat"));
    ASSERT_EQ(unlink(Path("rec.dat").c_str()), 0);
    // Leaving out the first byte and the last drops the header 75 and the marker 130, so only the
    // record remains.
    EXPECT_EQ(framed, file.substr(1, file.size() - 2));
    std::string unframed(bytes, '\0');
    EXPECT_TRUE(UnframeRecord(framed.data(), unframed.data(), bytes));
    EXPECT_EQ(unframed, data);
    if (bytes > 0) {
      std::string damaged = framed;
      // The last closing length byte no longer matches its opening one: for 4 bytes of data it
      // becomes 5 instead of 4.
      damaged.back() = static_cast<char>(damaged.back() + 1);
      EXPECT_FALSE(UnframeRecord(damaged.data(), unframed.data(), bytes));
    }
    framedRecords += framed;
  }
  OpenNewUnformatted(3, "all.dat");
  // Ordinary writes come before and after the framed ones, so the two ways of writing are shown to
  // share one position, with one header and one marker for the file.
  WriteData(3, 4);
  WriteFramedRecords(3, framedRecords);
  WriteData(3, 4);
  CloseFile(3);
  const std::string four = B({4}) + D(0, 4) + B({4});
  EXPECT_EQ(ReadFileBytes(Path("all.dat")), B({75}) + four + framedRecords + four + B({130}));
}

// Each real takes its 4 bytes and two length bytes, so the file is 1 + 3 * 6 + 1 = 20 bytes. The
// reals lie low byte first: 1.0 is 0x3f800000 and appears as 0, 0, 0x80, 0x3f.
TEST_F(ChannelsTest, WeightsFileOfThreeValuesIsTwentyBytes) {
  OpenNewUnformatted(35, "w.dat");
  for (float v : {1.0f, -2.0f, 0.5f}) WriteRecord(35, {{&v, sizeof v}});
  CloseFile(35);
  EXPECT_EQ(ReadFileBytes(Path("w.dat")),
            B({75, 4, 0, 0, 0x80, 0x3f, 4, 4, 0, 0, 0, 0xc0, 4, 4, 0, 0, 0, 0x3f, 4, 130}));
}

// The pieces of 40, 0 and 120 bytes make one record of 160. Its first block ends 88 bytes into the
// third piece, and the empty piece leaves no trace in the file.
TEST_F(ChannelsTest, PiecesAreTakenInOrderAcrossBlockBoundaries) {
  std::string data = Data(160);
  OpenNewUnformatted(3, "p.dat");
  WriteRecord(3, {{data.data(), 40}, {data.data() + 40, 0}, {data.data() + 40, 120}});
  CloseFile(3);
  EXPECT_EQ(ReadFileBytes(Path("p.dat")),
            B({75, 129}) + D(0, 128) + B({129, 32}) + D(128, 160) + B({32, 130}));

  ASSERT_EQ(OpenFile(3, "p.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  // The record is read back in other pieces than it was written in. The block boundary at 128 now
  // falls 28 bytes into b, so the framing bytes must be stepped over in the middle of a piece.
  std::string a(100, '\0'), b(60, '\0');
  ASSERT_EQ(ReadRecord(3, {{a.data(), a.size()}, {b.data(), b.size()}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(a + b, data);
}

// A rewind completes a new file that got no record, so the read after it meets the marker and
// gives -1, not a diagnostic. The close at the end must not add a second marker.
TEST_F(ChannelsTest, EmptyStoreHoldsHeaderAndMarkerAndReadsAsEndOfFile) {
  OpenNewUnformatted(3, "junk1");
  RewindFile(3);
  EXPECT_EQ(ReadFileBytes(Path("junk1")), B({75, 130}));
  float x = 0;
  EXPECT_EQ(ReadRecord(3, {{&x, sizeof x}}, OnError::kReturnStatus), -1);
  CloseFile(3);
  EXPECT_EQ(ReadFileBytes(Path("junk1")), B({75, 130}));
}

// Here the close alone has to complete the file, with no write or rewind before it.
TEST_F(ChannelsTest, NewUnformattedFileClosedUnwrittenGetsHeaderAndMarker) {
  OpenNewUnformatted(35, "e.dat");
  CloseFile(35);
  EXPECT_EQ(ReadFileBytes(Path("e.dat")), B({75, 130}));
}

// The records carry running numbers, so a lost or repeated stretch of the file shows as a wrong
// value. The largest, 799999, is still exact as a float.
TEST_F(ChannelsTest, ManyRecordsRoundTripThroughTheBuffers) {
  // 10000 records of 80 reals: several megabytes, so both buffers wrap.
  constexpr int kRecords = 10000;
  OpenNewUnformatted(3, "junk1");
  float rec[80];
  for (int r = 0; r < kRecords; ++r) {
    for (int i = 0; i < 80; ++i) rec[i] = static_cast<float>(r * 80 + i);
    // The split into 40 and 280 bytes matches the 10 and 70 reals read back below.
    WriteRecord(3, {{rec, 40}, {rec + 10, 280}});
  }
  RewindFile(3);
  // Each record of 320 bytes has three blocks and so six length bytes. With the header and the
  // marker that makes 3,260,002 bytes.
  EXPECT_EQ(ReadFileBytes(Path("junk1")).size(), 1u + kRecords * (320u + 6u) + 1u);
  // The second pass shows that a rewind clears the end reported by the first one. Without that the
  // next read would end the run with 6405.
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = 0; r < kRecords; ++r) {
      float x[10], d[70];
      ASSERT_EQ(ReadRecord(3, {{x, sizeof x}, {d, sizeof d}}, OnError::kEndRun), 0);
      ASSERT_EQ(x[0], static_cast<float>(r * 80));
      ASSERT_EQ(d[69], static_cast<float>(r * 80 + 79));
    }
    float x;
    EXPECT_EQ(ReadRecord(3, {{&x, sizeof x}}, OnError::kReturnStatus), -1);
    RewindFile(3);
  }
}

// ---- Reading unformatted records --------------------------------------------

TEST_F(ChannelsTest, ReadSkipsTheRestOfALongerRecord) {
  // Records: 320 bytes, then one real 2.0, then one of 8 bytes, 1.0 and 3.0.
  std::string big = Data(320);
  // Each read below asks for one real. The first takes 4 bytes of the 320 and must pass over the
  // other two blocks to reach the 2.0. The third takes the 1.0 and drops the 3.0, so the fourth
  // finds the marker and not a leftover real.
  WriteFileBytes(Path("s.dat"),
                 B({75, 129}) + big.substr(0, 128) + B({129, 129}) + big.substr(128, 128) +
                     B({129, 64}) + big.substr(256) +
                     B({64, 4, 0, 0, 0, 0x40, 4, 8, 0, 0, 0x80, 0x3f, 0, 0, 0x40, 0x40, 8, 130}));
  ASSERT_EQ(OpenFile(3, "s.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  float v = 0;
  ASSERT_EQ(ReadRecord(3, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  float first;
  std::memcpy(&first, big.data(), 4);
  EXPECT_EQ(v, first);
  ASSERT_EQ(ReadRecord(3, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(v, 2.0f);
  ASSERT_EQ(ReadRecord(3, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(ReadRecord(3, {{&v, sizeof v}}, OnError::kReturnStatus), -1);
}

// The 200 bytes stand in one block, although WriteRecord would cut them into 128 and 72. The real
// after them shows that the reader went on right behind the closing byte 200.
TEST_F(ChannelsTest, LengthByteAbove130IsALastBlockOfThatManyBytes) {
  std::string data = Data(200);
  WriteFileBytes(Path("l.dat"), B({75, 200}) + data + B({200, 4, 0, 0, 0, 0x40, 4, 130}));
  ASSERT_EQ(OpenFile(3, "l.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  std::string got(200, '\0');
  ASSERT_EQ(ReadRecord(3, {{got.data(), got.size()}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(got, data);
  float v = 0;
  ASSERT_EQ(ReadRecord(3, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(v, 2.0f);
}

struct DamageCase {
  const char* what;
  std::string bytes;
  // The bytes asked for in one read, which may be more than the record holds.
  std::size_t readBytes;
  // True makes the read ask for a status at the end of the file. It does not soften damage: those
  // cases still end the run.
  bool wantsEnd;
  std::string diagnostic;
};

// Only the marker 130 where a record would begin counts as an orderly end. A file that just stops,
// even right after its header, gives F6501 whatever the caller asked for. A length byte that does
// not match gives F6419, and a sound record with too few bytes gives F6508. The last case reads
// the marker without asking for a status, so even the orderly end ends the run.
TEST_F(ChannelsTest, DamagedUnformattedFilesEndTheRunWithTheirDiagnostic) {
  const std::string bad =
      "\r\nrun-time error F6419: READ(bad.dat)\r\n- invalid unformatted file\r\n";
  const std::string end =
      "\r\nrun-time error F6501: READ(bad.dat)\r\n- end of file encountered\r\n";
  const std::string shortRec = "\r\nrun-time error F6508: READ(bad.dat)\r\n- record too short\r\n";
  const DamageCase cases[] = {
      {"empty file", "", 4, true, end},
      {"wrong header", B({74, 4, 1, 2, 3, 4, 4, 130}), 4, true, bad},
      {"header only", B({75}), 4, true, end},
      {"short data", B({75, 4, 1, 2}), 4, true, end},
      {"missing closing byte", B({75, 4, 1, 2, 3, 4}), 4, true, end},
      {"closing byte differs", B({75, 4, 1, 2, 3, 4, 5, 130}), 4, true, bad},
      {"continuation closed wrongly", B({75, 129}) + Data(128) + B({128, 130}), 4, true, bad},
      {"data ends after a continuation", B({75, 129}) + Data(128) + B({129}), 4, true, end},
      {"record shorter than pieces", B({75, 2, 1, 2, 2, 130}), 4, true, shortRec},
      {"empty record", B({75, 0, 0, 130}), 4, true, shortRec},
      {"two blocks still short", B({75, 129}) + Data(128) + B({129, 1, 9, 1, 130}), 132, true,
       shortRec},
      {"marker without end status", B({75, 130}), 4, false, end},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("bad.dat"), c.bytes);
    // The read runs in a child because it is expected to end the process. A body that simply
    // returned would give exit code 99 instead of 1.
    testing::ChildResult r = Child([&] {
      OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
      std::string buf(c.readBytes, '\0');
      ReadRecord(35, {{buf.data(), buf.size()}},
                 c.wantsEnd ? OnError::kReturnStatus : OnError::kEndRun);
    });
    EXPECT_EQ(r.err, c.diagnostic);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// The end can be reported once. The second read asks for a status as well and still ends the run,
// now with F6405. Exit code 50 would mean that the first read did not give -1.
TEST_F(ChannelsTest, UnformattedReadAfterReportedEndOfFileIs6405) {
  WriteFileBytes(Path("bad.dat"), B({75, 130}));
  testing::ChildResult r = Child([] {
    OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
    float v;
    if (ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus) != -1) _exit(50);
    ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus);
  });
  EXPECT_EQ(r.err, "\r\nrun-time error F6405: READ(bad.dat)\r\n- read after end of file\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// ---- Reading many records at once --------------------------------------------

// Record r of the bulk tests: byte i is (7 i + 13 r + 3) mod 251.
std::string Record(std::size_t r, std::size_t bytes) {
  std::string s(bytes, '\0');
  // The 13 r shifts the pattern from one record to the next, so a record delivered out of place is
  // noticed. Since 251 is prime, a record's bytes come back only 251 records later.
  for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((7 * i + 13 * r + 3) % 251);
  return s;
}

TEST_F(ChannelsTest, ReadRecordsDeliversEveryRecordAcrossBlocksAndBufferRefills) {
  // Each store is over 2.5 MB, so records straddle buffer refills. Runs of
  // 13 records alternate with a lone ReadRecord now and then.
  for (std::size_t bytes : {0u, 4u, 128u, 129u, 320u}) {
    SCOPED_TRACE(bytes);
    // The division sizes the store in bytes, not in records: 4-byte records give 433,338 of them
    // at 6 bytes each, and 320-byte ones give 8,079. Dividing by bytes + 2 also keeps the empty
    // record from dividing by zero.
    const std::size_t records = 2600000 / (bytes + 2) + 5;
    OpenNewUnformatted(3, "junk1");
    for (std::size_t r = 0; r < records; ++r) {
      std::string rec = Record(r, bytes);
      WriteRecord(3, {{rec.data(), bytes}});
    }
    RewindFile(3);
    std::string got(13 * bytes, '\0');
    for (std::size_t r = 0; r < records;) {
      // The last run is cut to what is left, since asking for more records than the store holds
      // would end the run.
      const std::size_t run = std::min<std::size_t>(13, records - r);
      ReadRecords(3, got.data(), bytes, static_cast<int>(run));
      for (std::size_t k = 0; k < run; ++k, ++r)
        ASSERT_EQ(got.substr(k * bytes, bytes), Record(r, bytes)) << "record " << r;
      // A single read after a bulk one shows that both share the channel's position. r may have
      // reached the end already, so it is checked before the read.
      if (r % 5 == 0 && r < records) {
        ASSERT_EQ(ReadRecord(3, {{got.data(), bytes}}, OnError::kEndRun), 0);
        ASSERT_EQ(got.substr(0, bytes), Record(r, bytes)) << "record " << r;
        ++r;
      }
    }
    // A count of 0 reads nothing and does not report the end. The ReadRecord after it is therefore
    // the first to meet the marker, and gives -1 and not 6405.
    ReadRecords(3, got.data(), bytes, 0);
    EXPECT_EQ(ReadRecord(3, {}, OnError::kReturnStatus), -1);
    // The store is deleted because the next size opens the same name as a new file.
    CloseFile(3, Disposition::kDelete);
  }
}

TEST_F(ChannelsTest, ReadRecordsTakesOtherFramingsAsReadRecordDoes) {
  // Records of 128 bytes as written, as a full block and an empty one, and
  // longer ones (a length byte above 130, three blocks) whose rest is skipped.
  std::string big = Data(320);
  // Five records follow the header: 128 bytes in one last block, 128 in a continuation with an
  // empty last block, 200 in one block, 320 in three blocks, and 128 again. In the second the data
  // is complete after the first block, yet the empty one still belongs to the record and must be
  // passed.
  WriteFileBytes(Path("f.dat"), B({75, 128}) + Data(128) + B({128, 129}) + D(1, 129) +
                                    B({129, 0, 0}) + B({200}) + Data(200) + B({200, 129}) +
                                    big.substr(0, 128) + B({129, 129}) + big.substr(128, 128) +
                                    B({129, 64}) + big.substr(256) + B({64, 128}) + D(2, 130) +
                                    B({128, 130}));
  ASSERT_EQ(OpenFile(3, "f.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  std::string got(5 * 128, '\0');
  ReadRecords(3, got.data(), 128, 5);
  // The third and fourth parts are both Data(128), because those longer records begin with the
  // same bytes and the rest of each is dropped. The fifth arrives intact only if each of those
  // rests was skipped exactly.
  EXPECT_EQ(got, Data(128) + D(1, 129) + Data(128) + Data(128) + D(2, 130));
  EXPECT_EQ(ReadRecord(3, {}, OnError::kReturnStatus), -1);
}

struct BulkDamageCase {
  const char* what;
  std::string bytes;
  std::size_t recordBytes;
  int count;
  std::string diagnostic;  // empty when the reads end well
  int whole;               // the records read in full before the error
};

// The error number of a run-time diagnostic (0 for none).
int NumberIn(const std::string& diagnostic) {
  // The first 'F' in these texts stands before the number, and stoi stops at the colon after it,
  // so "error F6419: READ" gives 6419.
  return diagnostic.empty() ? 0 : std::stoi(diagnostic.substr(diagnostic.find('F') + 1));
}

// The 320-byte record written as WriteRecord frames it.
std::string Framed320(const std::string& data) {
  // The data must be exactly 320 bytes long: the last block takes what follows byte 256 but is
  // framed by 64 whatever its length.
  return B({129}) + data.substr(0, 128) + B({129, 129}) + data.substr(128, 128) + B({129, 64}) +
         data.substr(256) + B({64});
}

// TryReadRecords gives back the error number that ReadRecords ends with.
TEST_F(ChannelsTest, ReadRecordsEndsTheRunWhereReadRecordWould) {
  // In the three texts the number is what TryReadRecords must give back, which NumberIn takes out
  // of them below.
  const std::string bad =
      "\r\nrun-time error F6419: READ(bad.dat)\r\n- invalid unformatted file\r\n";
  const std::string end =
      "\r\nrun-time error F6501: READ(bad.dat)\r\n- end of file encountered\r\n";
  const std::string shortRec = "\r\nrun-time error F6508: READ(bad.dat)\r\n- record too short\r\n";
  const std::string four = B({4}) + Data(4) + B({4});
  // 3300 records of 320 bytes, the one at offset 1 + 326 * 3216 spanning
  // the first megabyte's end, where the buffer is refilled.
  std::string store = B({75});
  for (int r = 0; r < 3300; ++r) store += Framed320(Record(static_cast<std::size_t>(r), 320));
  // Record 3216 begins at 1,048,417 and takes 326 bytes, so it ends at 1,048,743, beyond the
  // megabyte at 1,048,576. The 3216 records before it lie wholly within the first megabyte.
  const std::size_t straddling = 1 + 326 * 3216;
  std::string straddleClosedWrongly = store;
  // Offset 325 is the record's last byte, the closing length of its third block, which becomes 65
  // instead of 64. The fault lies beyond the refill, while the record's beginning lies before it.
  straddleClosedWrongly[straddling + 325] = 65;
  std::string continuationClosedWrongly = Framed320(Data(320));
  // Byte 0 opens the first block and bytes 1 to 128 are its data, so byte 129 closes it. It gets
  // 128 where 129 is due.
  continuationClosedWrongly[129] = static_cast<char>(128);
  const BulkDamageCase cases[] = {
      {"wrong header", B({74}) + four + B({130}), 4, 1, bad, 0},
      {"second closing byte differs", B({75}) + four + B({4}) + Data(4) + B({5, 130}), 4, 2, bad,
       1},
      {"continuation closed wrongly", B({75}) + continuationClosedWrongly + B({130}), 320, 1, bad,
       0},
      {"record shorter than the runs", B({75}) + four + B({2, 1, 2, 2}) + four + B({130}), 4, 3,
       shortRec, 1},
      {"two blocks still short", B({75, 129}) + Data(128) + B({129, 1, 9, 1, 130}), 132, 1,
       shortRec, 0},
      {"end inside a record", B({75}) + four + B({4, 1, 2}), 4, 2, end, 1},
      {"closing byte missing", B({75}) + four + B({4}) + Data(4), 4, 2, end, 1},
      {"end after a record", B({75}) + four, 4, 2, end, 1},
      {"marker before the last record", B({75}) + four + four + four + B({130}), 4, 5, end, 3},
      {"straddling record closed wrongly", straddleClosedWrongly, 320, 3300, bad, 3216},
      {"end inside the straddling record", store.substr(0, straddling + 200), 320, 3300, end, 3216},
      {"no read past the records asked for", straddleClosedWrongly.substr(0, straddling + 200), 320,
       3216, "", 3216},
  };
  // Each case is read twice: by ReadRecords in a child, which is expected to end there, and by
  // TryReadRecords in this process, which has to go on. The number and the count of whole records
  // must fit the same bytes.
  for (const BulkDamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("bad.dat"), c.bytes);
    testing::ChildResult r = Child([&] {
      OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
      std::string buf(c.recordBytes * static_cast<std::size_t>(c.count), '\0');
      ReadRecords(35, buf.data(), c.recordBytes, c.count);
    });
    EXPECT_EQ(r.err, c.diagnostic);
    // Exit code 99 is that of a child whose body returned. It is due only in the last case, where
    // the file breaks off inside record 3216 but only the 3216 records before it are asked for.
    EXPECT_EQ(r.exitCode, c.diagnostic.empty() ? 99 : 1);
    // Read so that the error comes back, the run goes on.
    OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
    std::string buf(c.recordBytes * static_cast<std::size_t>(c.count), '\0');
    // The -1 shows that the call sets the count itself, even to 0 when the first record fails.
    int read = -1;
    EXPECT_EQ(TryReadRecords(35, buf.data(), c.recordBytes, c.count, read), NumberIn(c.diagnostic));
    // The record at fault is not counted: when the second closing byte is wrong, the count is 1.
    EXPECT_EQ(read, c.whole);
    CloseFile(35);
  }
}

// The end is reported to ReadRecord first, and the bulk read then meets it. The state belongs to
// the channel, not to the kind of read, so ReadRecords ends the run with the same F6405.
TEST_F(ChannelsTest, ReadRecordsAfterReportedEndOfFileIs6405) {
  WriteFileBytes(Path("bad.dat"), B({75, 130}));
  testing::ChildResult r = Child([] {
    OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
    float v;
    if (ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus) != -1) _exit(50);
    ReadRecords(35, &v, sizeof v, 1);
  });
  EXPECT_EQ(r.err, "\r\nrun-time error F6405: READ(bad.dat)\r\n- read after end of file\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// ---- The checks of the fast entry points ------------------------------------

// Each read entry point, on a channel that is not connected (never opened,
// closed, or no channel at all), ends the run as ReadTextLine does.
TEST_F(ChannelsTest, EveryReadOfAChannelNotConnectedEndsTheRunAsReadTextLineDoes) {
  // The brackets are empty because an unconnected channel has no file name to show.
  const std::string notFound = "\r\nrun-time error F6416: READ()\r\n- file not found\r\n";
  struct EntryCase {
    const char* what;
    std::function<void(int)> call;
  };
  const EntryCase cases[] = {
      {"ReadTextLine",
       [](int c) {
         LinePiece piece;
         ReadTextLine(c, piece);
       }},
      {"ContinueTextLine",
       [](int c) {
         // The piece is made by hand as the beginning of an unfinished line, since no earlier read
         // could have supplied one on such a channel.
         LinePiece piece{"ab", false};
         ContinueTextLine(c, 1, piece);
       }},
      {"BufferedLines", [](int c) { BufferedLines(c); }},
      {"PassLines", [](int c) { PassLines(c, 1); }},
      {"StartReadAhead", [](int c) { StartReadAhead(c, 2); }},
      {"FinishReadAhead", [](int c) { FinishReadAhead(c); }},
      {"ReadRecord",
       [](int c) {
         float v;
         ReadRecord(c, {{&v, sizeof v}}, OnError::kReturnStatus);
       }},
      {"ReadRecords",
       [](int c) {
         float v;
         ReadRecords(c, &v, sizeof v, 1);
       }},
      {"PassFramedRecords", [](int c) { PassFramedRecords(c, 1, sizeof(float)); }},
  };
  WriteFileBytes(Path("lines.txt"), "one\r\ntwo\r\n");
  for (const EntryCase& c : cases) {
    // The numbers cover a negative one, zero, one that was not opened, one that was opened and
    // closed, and 100. A lookup that trusted the number, or kept what it knew of a closed channel,
    // would fail on one of them.
    for (int channel : {-1, 0, 41, 42, 100}) {
      SCOPED_TRACE(std::string(c.what) + " on channel " + std::to_string(channel));
      testing::ChildResult r = Child([&] {
        // 42 was connected and read, then closed.
        OpenFile(42, "lines.txt", FileStatus::kOld, FileForm::kText, OnError::kEndRun);
        // The lines are fetched before the close, so the channel had something buffered. A later
        // call must not serve those old lines.
        BufferedLines(42);
        CloseFile(42);
        c.call(channel);
      });
      EXPECT_EQ(r.err, notFound);
      EXPECT_EQ(r.exitCode, 1);
    }
  }
}

// Each write entry point, on a channel that is not connected, ends the run
// with the "WRITE(" diagnostic and writes nothing anywhere.
TEST_F(ChannelsTest, EveryWriteOfAChannelNotConnectedEndsTheRun) {
  // The text differs from that of the reads only in the word WRITE, which names the kind of call
  // that failed.
  const std::string notFound = "\r\nrun-time error F6416: WRITE()\r\n- file not found\r\n";
  struct EntryCase {
    const char* what;
    std::function<void(int)> call;
  };
  const EntryCase cases[] = {
      {"WriteTextRecord", [](int c) { WriteTextRecord(c, " line", RecordEnd::kLine); }},
      {"WriteRecord",
       [](int c) {
         const float v = 1.0f;
         WriteRecord(c, {{&v, sizeof v}});
       }},
      {"WriteFramedRecords",
       [](int c) { WriteFramedRecords(c, B({4}) + std::string(4, '\0') + B({4})); }},
  };
  for (const EntryCase& c : cases) {
    for (int channel : {-1, 0, 41, 42, 100}) {
      SCOPED_TRACE(std::string(c.what) + " on channel " + std::to_string(channel));
      testing::ChildResult r = Child([&] {
        // 42 was connected and written, then closed.
        OpenFile(42, "w.dat", FileStatus::kNew, FileForm::kUnformatted, OnError::kEndRun);
        WriteData(42, 4);
        CloseFile(42);
        c.call(channel);
      });
      EXPECT_EQ(r.err, notFound);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.exitCode, 1);
      // The file that channel 42 wrote before its close still holds its one record and marker. A
      // write through the stale channel would have changed it.
      EXPECT_EQ(ReadFileBytes(Path("w.dat")), B({75, 4}) + D(0, 4) + B({4, 130}));
      // The next round opens w.dat as new again, in a fresh child, so it must be gone by then.
      std::filesystem::remove(Path("w.dat"));
    }
  }
}

// The entry points that give a status refuse a channel not connected with
// it: TryReadRecords the error number that ReadRecords ends the run with.
TEST_F(ChannelsTest, StatusReadsOfAChannelNotConnectedGiveTheirRefusal) {
  // Channel 42 is used fully before it is closed: its header and a record are read, so it had a
  // position that could be given out by mistake afterwards.
  WriteFileBytes(Path("r.dat"), B({75, 4}) + Data(4) + B({4, 130}));
  OpenFile(42, "r.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
  float v = 0;
  ReadRecords(42, &v, sizeof v, 1);
  CloseFile(42);
  for (int channel : {0, 41, 42, 100}) {
    SCOPED_TRACE(channel);
    // The count starts at -1, so the 0 expected below proves that a refused call sets it too.
    int read = -1;
    EXPECT_EQ(TryReadRecords(channel, &v, sizeof v, 1, read), kFileNotFound);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(NextRecordOffset(channel), -1);
    char byte = 0;
    EXPECT_FALSE(ReadBytesAt(channel, 0, &byte, 1));
    ReadAheadPart(channel, 0);  // on a worker thread: nothing read, nothing ended
  }
}

// ReadBytesAt reads only where NextRecordOffset gives a place to read.
TEST_F(ChannelsTest, ReadBytesAtRefusesAChannelNotReadableInPlace) {
  // The header is byte 0, the first record takes bytes 1 to 6, the second 7 to 12, and the marker
  // is byte 13. Offset 7 with 6 bytes is therefore exactly the second framed record.
  const std::string file = B({75, 4}) + Data(4) + B({4, 4}) + Data(4) + B({4, 130});
  WriteFileBytes(Path("r.dat"), file);
  WriteFileBytes(Path("t.txt"), file);
  char got[6] = {};
  float v = 0;
  int read = 0;
  // A text channel.
  OpenFile(43, "t.txt", FileStatus::kOld, FileForm::kText, OnError::kEndRun);
  // The text file holds the same bytes, so the refusal depends on the form the channel was opened
  // with and not on the contents.
  EXPECT_FALSE(ReadBytesAt(43, 7, got, 6));
  // Unformatted, its header not read yet.
  OpenFile(44, "r.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
  // Opening alone does not read the header; the first record read does. Until then there is no
  // record position to read from.
  EXPECT_FALSE(ReadBytesAt(44, 7, got, 6));
  // Read in place after the first record...
  ASSERT_EQ(TryReadRecords(44, &v, sizeof v, 1, read), 0);
  ASSERT_EQ(NextRecordOffset(44), 7);
  // The read in place leaves the channel's own position alone: the second record is still there
  // for PassFramedRecords to pass.
  ASSERT_TRUE(ReadBytesAt(44, 7, got, 6));
  EXPECT_EQ(std::string(got, 6), B({4}) + Data(4) + B({4}));
  // ...not after its end was reported, nor while it is written.
  PassFramedRecords(44, 1, sizeof(float));
  // With the second record passed, the marker is next, and this read reports the end.
  EXPECT_EQ(ReadRecord(44, {{&v, sizeof v}}, OnError::kReturnStatus), -1);
  EXPECT_FALSE(ReadBytesAt(44, 7, got, 6));
  OpenFile(45, "w.dat", FileStatus::kNew, FileForm::kUnformatted, OnError::kEndRun);
  WriteData(45, 4);
  EXPECT_FALSE(ReadBytesAt(45, 1, got, 6));
}

// Passing records without looking at them obeys the same rule as reading them: after a reported
// end it ends the run with F6405 and does not quietly do nothing.
TEST_F(ChannelsTest, PassFramedRecordsAfterReportedEndOfFileIs6405) {
  WriteFileBytes(Path("bad.dat"), B({75, 130}));
  testing::ChildResult r = Child([] {
    OpenFile(35, "bad.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kEndRun);
    float v;
    if (ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus) != -1) _exit(50);
    PassFramedRecords(35, 1, sizeof v);
  });
  EXPECT_EQ(r.err, "\r\nrun-time error F6405: READ(bad.dat)\r\n- read after end of file\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// FinishReadAhead after StartReadAhead gave no parts keeps the lines as
// they are.
TEST_F(ChannelsTest, FinishReadAheadWithoutPartsLeavesTheLines) {
  WriteFileBytes(Path("lines.txt"), "one\r\ntwo\r\n");
  OpenFile(46, "lines.txt", FileStatus::kOld, FileForm::kText, OnError::kEndRun);
  // The text includes the line ends. PassLines counts bytes of this text, so the 5 passed below
  // are "one" with its CR LF.
  ASSERT_EQ(BufferedLines(46), "one\r\ntwo\r\n");
  // Asked for no parts, the call gives 0. Finishing must then neither drop the lines still held
  // nor move the position, as the "two" read afterwards shows.
  EXPECT_EQ(StartReadAhead(46, 0), 0);
  FinishReadAhead(46);
  PassLines(46, 5);
  std::string line;
  ASSERT_EQ(ReadLine(46, line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(ReadLine(46, line), -1);
}

// ---- Open, rewind and close ---------------------------------------------

struct StatusCase {
  FileStatus status;
  bool exists;
  // 0 for a good open, otherwise the error number given back as the status.
  int result;
  std::string afterClose;  // contents, or "missing"
};

// kOld needs the file, kNew needs it absent, and kUnknown takes it or creates it. An open by
// itself does not change an existing file, so "old" is still there after the close, even where
// kNew was refused. A created text file stays empty, unlike an unformatted one, which gets its
// header and marker.
TEST_F(ChannelsTest, OpenStatusesFollowTheirRules) {
  const StatusCase cases[] = {
      {FileStatus::kOld, true, 0, "old\r\n"},     {FileStatus::kOld, false, 6416, "missing"},
      {FileStatus::kNew, true, 6415, "old\r\n"},  {FileStatus::kNew, false, 0, ""},
      {FileStatus::kUnknown, true, 0, "old\r\n"}, {FileStatus::kUnknown, false, 0, ""},
  };
  for (const StatusCase& c : cases) {
    // The trace number joins both settings: the status value times ten, plus 1 when the file
    // exists.
    SCOPED_TRACE(static_cast<int>(c.status) * 10 + c.exists);
    unlink(Path("f.txt").c_str());
    if (c.exists) WriteFileBytes(Path("f.txt"), "old\r\n");
    EXPECT_EQ(OpenFile(34, "f.txt", c.status, FileForm::kText, OnError::kReturnStatus), c.result);
    EXPECT_EQ(ChannelName(34), c.result == 0 ? "f.txt" : "");
    // After a refused open the channel is unconnected, and closing it has no effect.
    CloseFile(34);
    struct stat st;
    EXPECT_EQ(stat(Path("f.txt").c_str(), &st) == 0 ? ReadFileBytes(Path("f.txt")) : "missing",
              c.afterClose);
  }
}

struct NameCase {
  const char* what;
  std::string name;
  FileStatus status;
  int result;
};

// The number tells what went wrong: 6418 for a folder on the way that is missing or is a plain
// file, 6416 for a missing file in a good folder, 6414 for a folder opened as a file, 6415 where
// kNew finds the name taken, and 6412 for a name that cannot be used.
TEST_F(ChannelsTest, OpenFailuresMapToTheirNumbers) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  WriteFileBytes(Path("plain"), "x");
  // 259 characters in all: three directories of 63 and a file of 67.
  std::string dirs = std::string(63, 'a') + "/" + std::string(63, 'b') + "/" + std::string(63, 'c');
  std::filesystem::create_directories(Path(dirs));
  // Three parts of 63 and two slashes make 191, and one more slash and 67 letters reach 259, the
  // longest name taken. One letter more gives 6412.
  std::string longest = dirs + "/" + std::string(67, 'f');
  ASSERT_EQ(longest.size(), 259u);
  // The link's target does not exist, but the link itself does. kUnknown therefore does not create
  // a file through it and gives 6415.
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  // " sub " shows that blanks around a name are dropped before it is looked up. The component of
  // 256 characters is within the limit of 259 for whole names and is refused all the same, as too
  // long for a single file name.
  const NameCase cases[] = {
      {"missing directory, old", "nodir/x.dat", FileStatus::kOld, 6418},
      {"missing directory, unknown", "nodir/x.dat", FileStatus::kUnknown, 6418},
      {"file used as directory", "plain/x.dat", FileStatus::kOld, 6418},
      {"missing file in a directory", "sub/x.dat", FileStatus::kOld, 6416},
      {"directory", "sub", FileStatus::kOld, 6414},
      {"directory, unknown", " sub ", FileStatus::kUnknown, 6414},
      {"directory, new", "sub", FileStatus::kNew, 6415},
      {"dangling symbolic link, unknown", "dangling", FileStatus::kUnknown, 6415},
      {"259 characters", longest, FileStatus::kUnknown, 0},
      {"260 characters", longest + "g", FileStatus::kUnknown, 6412},
      {"NUL byte", std::string("a\0b", 3), FileStatus::kUnknown, 6412},
      {"component too long", std::string(256, 'n'), FileStatus::kUnknown, 6412},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenFile(34, c.name, c.status, FileForm::kText, OnError::kReturnStatus), c.result);
    CloseFile(34);
  }
}

TEST_F(ChannelsTest, PermissionRefusalsFallBackThenFail) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  WriteFileBytes(Path("ro"), "a\r\n");
  WriteFileBytes(Path("wo"), "");
  WriteFileBytes(Path("none"), "");
  chmod(Path("ro").c_str(), 0444);
  chmod(Path("wo").c_str(), 0222);
  chmod(Path("none").c_str(), 0);
  // The file can be read but not written, and the open still succeeds. A refusal to write comes
  // only with the first write, as the child below shows.
  EXPECT_EQ(OpenFile(34, "ro", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  std::string line;
  EXPECT_EQ(ReadLine(34, line), 0);
  EXPECT_EQ(line, "a");
  // The file that can only be written opens as well, so one kind of access is enough. With
  // neither, the next open gives 6414.
  EXPECT_EQ(OpenFile(35, "wo", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(OpenFile(2, "none", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 6414);
  CloseAllChannels();

  testing::ChildResult r = Child([] {
    OpenFile(34, "ro", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
    // The open in this child succeeded, so it is the write that ends the run, with F6421. The file
    // keeps its line because nothing was cut off first.
    WriteTextRecord(34, "x", RecordEnd::kLine);
  });
  EXPECT_EQ(r.err, "\r\nrun-time error F6421: WRITE(ro)\r\n- write refused\r\n");
  EXPECT_EQ(ReadFileBytes(Path("ro")), "a\r\n");
}

// The diagnostic shows the name without the blanks around it. The word OPEN sets this failure
// apart from those of reads and writes.
TEST_F(ChannelsTest, FailedOpenWithoutStatusEndsTheRun) {
  testing::ChildResult r = Child(
      [] { OpenFile(34, "  missing.dat  ", FileStatus::kOld, FileForm::kText, OnError::kEndRun); });
  EXPECT_EQ(r.err, "\r\nrun-time error F6416: OPEN(missing.dat)\r\n- file not found\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// A device that refuses every byte for lack of space: the refusal ends the
// run with 6422 where the bytes reach the device, never as a success.
TEST_F(ChannelsTest, NoSpaceLeftEndsTheRunWith6422) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the bodies capture nothing.
    void (*body)();
    std::string err;
  };
  const Case cases[] = {
      {"text line, written through at once",
       [] {
         OpenFile(34, "/dev/full", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
         WriteTextRecord(34, " line", RecordEnd::kLine);
         // This line is reached only if the write was taken for a success, so exit code 50 would
         // show a swallowed refusal.
         _exit(50);
       },
       "\r\nrun-time error F6422: WRITE(/dev/full)\r\n- no space left on device\r\n"},
      {"records too many to hold back",
       [] {
         OpenFile(35, "/dev/full", FileStatus::kUnknown, FileForm::kUnformatted, OnError::kEndRun);
         std::string record(320, 'r');
         // 10,000 records of 326 framed bytes are over 3 MB, more than the channel holds back, so
         // bytes must reach the device before the loop ends. A few records might stay in memory
         // and not be refused until a close.
         for (int i = 0; i < 10000; ++i) WriteRecord(35, {{record.data(), record.size()}});
         _exit(50);
       },
       "\r\nrun-time error F6422: WRITE(/dev/full)\r\n- no space left on device\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ChildResult r = Child(c.body);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// The name is compared without regard to case or blanks, so " W.DAT" is the file already open.
// That open does nothing: kNew is not applied although the file exists, the channel keeps its
// first name, and the next read gives the second record. Starting over would give 1.0 again.
TEST_F(ChannelsTest, ReopenOfTheSameFileKeepsItsPosition) {
  WriteFileBytes(Path("w.dat"), B({75, 4, 0, 0, 0x80, 0x3f, 4, 4, 0, 0, 0, 0x40, 4, 130}));
  ASSERT_EQ(OpenFile(35, "w.dat", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus),
            0);
  float v = 0;
  ASSERT_EQ(ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(
      OpenFile(35, " W.DAT", FileStatus::kNew, FileForm::kUnformatted, OnError::kReturnStatus), 0);
  EXPECT_EQ(ChannelName(35), "w.dat");
  ASSERT_EQ(ReadRecord(35, {{&v, sizeof v}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(v, 2.0f);
}

// Opening the same file again keeps the reported end too, so the next read gives 6405 and not the
// first line. A rewind clears it, and so does opening another file, which starts with a state of
// its own.
TEST_F(ChannelsTest, EndOfFileOfATextChannelStaysUntilRewindOrAnotherFile) {
  WriteFileBytes(Path("s.txt"), "2\r\n");
  WriteFileBytes(Path("t.txt"), "3\r\n");
  std::string line;
  ASSERT_EQ(OpenFile(34, "s.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  ASSERT_EQ(ReadLine(34, line), 0);
  EXPECT_EQ(ReadLine(34, line), -1);
  ASSERT_EQ(OpenFile(34, "S.TXT", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ReadLine(34, line), 6405);
  RewindFile(34);
  ASSERT_EQ(ReadLine(34, line), 0);
  EXPECT_EQ(line, "2");
  EXPECT_EQ(ReadLine(34, line), -1);
  ASSERT_EQ(OpenFile(34, "t.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  ASSERT_EQ(ReadLine(34, line), 0);
  EXPECT_EQ(line, "3");
}

// "A.txt" counts as the file on channel 34 although the case differs, so the open gives 6413 and
// does not create a second file. The refused channel stays unconnected and the holder keeps its
// file.
TEST_F(ChannelsTest, FileOnAnotherChannelCannotBeOpened) {
  ASSERT_EQ(OpenFile(34, "a.txt", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
            0);
  EXPECT_EQ(OpenFile(35, "A.txt", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
            6413);
  EXPECT_EQ(ChannelName(35), "");
  EXPECT_EQ(ChannelName(34), "a.txt");
}

// Another path to a file that a channel holds is that same file: refused
// on another channel, and on its own channel the open leaves it as it is.
TEST_F(ChannelsTest, AnotherPathToAConnectedFileIsThatFile) {
  WriteFileBytes(Path("a.txt"), "1\r\n2\r\n");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // The aliases reach the file in different ways: a path with a dot, a second hard link, a
  // symbolic link, one from a subfolder, and a path that goes down and up again. Comparing names
  // alone would miss them.
  ASSERT_EQ(link(Path("a.txt").c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", Path("soft").c_str()), 0);
  ASSERT_EQ(symlink("../a.txt", Path("sub/up").c_str()), 0);
  ASSERT_EQ(OpenFile(34, "a.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  for (const char* alias : {"./a.txt", "hard", "soft", "sub/up", "sub/../a.txt"}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(OpenFile(35, alias, FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
              6413);
    EXPECT_EQ(ChannelName(35), "");
  }
  std::string line;
  ASSERT_EQ(ReadLine(34, line), 0);
  // One line has been read by now. Opening through the hard link keeps the position and the first
  // name, so the next line is "2".
  ASSERT_EQ(OpenFile(34, "hard", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ChannelName(34), "a.txt");
  ASSERT_EQ(ReadLine(34, line), 0);
  EXPECT_EQ(line, "2");
  // A file with the same bytes under another inode is another file.
  WriteFileBytes(Path("copy"), "1\r\n2\r\n");
  // Equal contents do not make two names one file, so this open on the other channel succeeds.
  EXPECT_EQ(OpenFile(35, "copy", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
}

// A FIFO that is read is opened read-only: it ends when its writer closes.
TEST_F(ChannelsTest, FifoInputEndsAtItsWritersEnd) {
  ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0600), 0);
  // The writer needs a process of its own, because opening one end of a FIFO normally waits until
  // the other end is opened.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    alarm(20);
    int fd = open(Path("in.fifo").c_str(), O_WRONLY);
    // The second line has no line end, so it is complete only when the writer exits and its end
    // closes. A reader that also held the FIFO open for writing would wait for ever.
    bool ok = fd >= 0 && write(fd, "1\r\n", 3) == 3 && write(fd, "2", 1) == 1;
    _exit(ok ? 0 : 1);
  }
  testing::ChildResult r = Child([] {
    alarm(20);  // a read that never sees the end is ended here
    // The exit codes 10 to 13 tell which step failed, and 0 needs the end of the file after both
    // lines.
    if (OpenFile(2, "in.fifo", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus) != 0)
      _exit(10);
    std::string line;
    if (ReadLine(2, line) != 0 || line != "1") _exit(11);
    if (ReadLine(2, line) != 0 || line != "2") _exit(12);
    _exit(ReadLine(2, line) == -1 ? 0 : 13);
  });
  int status = 0;
  // The writer is reaped only after the reader is done, and its own status shows that both of its
  // writes went through.
  waitpid(writer, &status, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Reading ahead leaves a FIFO alone: its writer, holding it open, waits
// for the reader's answer before it writes more.
TEST_F(ChannelsTest, ReadAheadWaitsForNothingFromAFifo) {
  // Two FIFOs are needed, one for the lines and one for the answer that lets the writer go on.
  ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Path("answer.fifo").c_str(), 0600), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    alarm(20);
    int fd = open(Path("in.fifo").c_str(), O_WRONLY);
    bool ok = fd >= 0 && write(fd, "1 2\n", 4) == 4;
    int answer = open(Path("answer.fifo").c_str(), O_RDONLY);
    char c = 0;
    // The second line is written only after the 'y' has come. If the reader waited for more input
    // before answering, both processes would stand still until their alarms.
    ok = ok && answer >= 0 && read(answer, &c, 1) == 1 && c == 'y';
    _exit(ok && write(fd, "3 4\n", 4) == 4 ? 0 : 1);
  }
  testing::ChildResult r = Child([this] {
    alarm(20);  // a read ahead that waited for the writer is ended here
    if (OpenFile(2, "in.fifo", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus) != 0)
      _exit(10);
    if (BufferedLines(2) != "1 2\n") _exit(11);
    // Parts are asked for and none are given, because a FIFO cannot be read at chosen places.
    if (StartReadAhead(2, 4) != 0) _exit(14);
    // The 4 bytes are "1 2" and its line feed. With them passed, the next BufferedLines has to
    // fetch from the FIFO, by which time the answer has been sent.
    PassLines(2, 4);
    int answer = open(Path("answer.fifo").c_str(), O_WRONLY);
    if (answer < 0 || write(answer, "y", 1) != 1) _exit(12);
    _exit(BufferedLines(2) == "3 4\n" ? 0 : 13);
  });
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An output FIFO is opened write-only in place: refused at once while no
// reader holds it, written through to a reader that does.
TEST_F(ChannelsTest, FifoOutputNeedsAReader) {
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Both forms are refused at once with 6414. An open that waited for a reader would hang here,
  // since this process would have to become the reader itself.
  for (FileForm form : {FileForm::kText, FileForm::kUnformatted})
    EXPECT_EQ(OpenFile(35, "out.fifo", FileStatus::kUnknown, form, OnError::kReturnStatus), 6414);
  EXPECT_EQ(ChannelName(35), "");

  // O_NONBLOCK lets the reading end open while there is no writer yet. Without it this line would
  // wait for the open that comes after it.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(OpenFile(35, "out.fifo", FileStatus::kUnknown, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  WriteData(35, 4);
  // The close brings out what was held back and adds the marker. It comes before the read so that
  // the 8 bytes expected are already in the FIFO and one read takes them.
  CloseFile(35);
  std::string got(64, '\0');
  ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  ASSERT_GE(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, B({75, 4}) + Data(4) + B({4, 130}));
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  // The name still belongs to a FIFO, so the output went through it and did not replace it with an
  // ordinary file.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The change of file closes the first as an ordinary close would, so x.dat gets its marker
// although no CloseFile was called for it.
TEST_F(ChannelsTest, OpenOfAnotherFileClosesTheFirstWithKeep) {
  OpenNewUnformatted(3, "x.dat");
  WriteData(3, 4);
  ASSERT_EQ(
      OpenFile(3, "y.dat", FileStatus::kUnknown, FileForm::kUnformatted, OnError::kReturnStatus),
      0);
  EXPECT_EQ(ReadFileBytes(Path("x.dat")), B({75, 4}) + D(0, 4) + B({4, 130}));
  EXPECT_EQ(ChannelName(3), "y.dat");
}

// The file in use is closed before the new one is tried. A failed open therefore does not fall
// back to the old file: the channel has no name, and a.txt stays complete on disk.
TEST_F(ChannelsTest, FailedOpenOfAnotherFileLeavesTheChannelUnconnected) {
  ASSERT_EQ(OpenFile(34, "a.txt", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
            0);
  WriteTextRecord(34, "kept", RecordEnd::kLine);
  EXPECT_EQ(OpenFile(34, "none.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus),
            6416);
  EXPECT_EQ(ChannelName(34), "");
  EXPECT_EQ(ReadFileBytes(Path("a.txt")), "kept\r\n");
}

// The old report survives the open and is replaced by the first write. The new text is shorter
// than the old one, so the file must be cut and not just written over from its start.
TEST_F(ChannelsTest, FirstWriteReplacesAnExistingFile) {
  WriteFileBytes(Path("Vorlix.out"), "an earlier run's long report\r\nline 2\r\n");
  ASSERT_EQ(
      OpenFile(40, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ReadFileBytes(Path("Vorlix.out")), "an earlier run's long report\r\nline 2\r\n");
  WriteTextRecord(40, " Run", RecordEnd::kLine);
  CloseFile(40);
  EXPECT_EQ(ReadFileBytes(Path("Vorlix.out")), " Run\r\n");
}

// After the first line the position is byte 5. Reading may have fetched the whole file by then,
// but the cut is made where the reader stands, not where the buffer ends. Only the first write
// cuts; the second one follows it.
TEST_F(ChannelsTest, FirstWriteCutsTheFileAtTheCurrentPosition) {
  WriteFileBytes(Path("t.txt"), "one\r\ntwo\r\nthree\r\n");
  ASSERT_EQ(OpenFile(34, "t.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  std::string line;
  ASSERT_EQ(ReadLine(34, line), 0);
  WriteTextRecord(34, "2", RecordEnd::kLine);
  WriteTextRecord(34, "3", RecordEnd::kLine);
  CloseFile(34);
  EXPECT_EQ(ReadFileBytes(Path("t.txt")), "one\r\n2\r\n3\r\n");
}

// The rewind and the close add a marker only after writes. Here the file already has one, and a
// second would change it.
TEST_F(ChannelsTest, OpenWithoutWritesLeavesTheFileAsItWas) {
  WriteFileBytes(Path("w.dat"), B({75, 4, 1, 2, 3, 4, 4, 130}));
  ASSERT_EQ(
      OpenFile(35, "w.dat", FileStatus::kUnknown, FileForm::kUnformatted, OnError::kReturnStatus),
      0);
  RewindFile(35);
  CloseFile(35);
  EXPECT_EQ(ReadFileBytes(Path("w.dat")), B({75, 4, 1, 2, 3, 4, 4, 130}));
}

// The rewind puts the marker behind the two records and makes them readable from the start. The
// first write after the second rewind begins the file anew with its own header, so neither the old
// records nor their marker remain behind the record of one byte.
TEST_F(ChannelsTest, RewindAfterWritesPutsTheMarkerAndRewritesOnTheNextWrite) {
  OpenNewUnformatted(3, "junk1");
  WriteData(3, 4);
  WriteData(3, 2);
  RewindFile(3);
  EXPECT_EQ(ReadFileBytes(Path("junk1")), B({75, 4}) + D(0, 4) + B({4, 2}) + D(0, 2) + B({2, 130}));
  std::string got(4, '\0');
  ASSERT_EQ(ReadRecord(3, {{got.data(), 4}}, OnError::kReturnStatus), 0);
  EXPECT_EQ(got, D(0, 4));
  RewindFile(3);
  WriteData(3, 1);
  CloseFile(3);
  EXPECT_EQ(ReadFileBytes(Path("junk1")), B({75, 1}) + D(0, 1) + B({1, 130}));
}

// The second close and the rewind reach a channel with no file. Both do nothing, so callers such
// as WriteStore may delete a store without checking whether one is open.
TEST_F(ChannelsTest, CloseWithDeleteRemovesTheFile) {
  OpenNewUnformatted(3, "junk1");
  WriteData(3, 4);
  CloseFile(3, Disposition::kDelete);
  EXPECT_FALSE(std::filesystem::exists(Path("junk1")));
  EXPECT_EQ(ChannelName(3), "");
  CloseFile(3, Disposition::kDelete);
  RewindFile(3);
}

// One channel of each form is open, and each file ends as its form requires: the unformatted one
// with its marker, the text one with its last line and nothing more.
TEST_F(ChannelsTest, CloseAllChannelsKeepsEveryFile) {
  OpenNewUnformatted(3, "junk1");
  WriteData(3, 4);
  ASSERT_EQ(
      OpenFile(40, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus), 0);
  WriteTextRecord(40, " a", RecordEnd::kLine);
  CloseAllChannels();
  EXPECT_EQ(ReadFileBytes(Path("junk1")), B({75, 4}) + D(0, 4) + B({4, 130}));
  EXPECT_EQ(ReadFileBytes(Path("Vorlix.out")), " a\r\n");
  EXPECT_EQ(ChannelName(3), "");
  EXPECT_EQ(ChannelName(40), "");
}

// ---- Filenames --------------------------------------------------------------

TEST_F(ChannelsTest, BlankNamesTakeTheCommandLineArgumentsInTurn) {
  // The first argument is blank and is passed over, and the second loses its blanks, so the first
  // blank name becomes "first.dat".
  SetNames({"vorlix", "   ", " first.dat ", "second.dat"});
  const std::string blank(30, ' ');
  ASSERT_EQ(OpenFile(34, blank, FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ChannelName(34), "first.dat");
  // Asking whether a blank name exists gives false and uses up no argument. Otherwise the next
  // open would find "second.dat" already gone.
  EXPECT_FALSE(FileExists(blank));
  ASSERT_EQ(OpenFile(35, "", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ChannelName(35), "second.dat");
  EXPECT_TRUE(std::filesystem::exists(Path("first.dat")));
  EXPECT_TRUE(std::filesystem::exists(Path("second.dat")));
}

// The tab is part of the name: trimming stops at the first character that is not a space, on
// either side.
TEST_F(ChannelsTest, OnlySpacesAreTrimmedFromNames) {
  ASSERT_EQ(
      OpenFile(34, "  \ttab.txt  ", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
      0);
  EXPECT_EQ(ChannelName(34), "\ttab.txt");
  EXPECT_TRUE(std::filesystem::exists(Path("\ttab.txt")));
}

TEST_F(ChannelsTest, BlankNameAsksOnTheConsoleUntilANameIsGiven) {
  struct Case {
    bool lineOpen;
    std::string expected;
  };
  const std::string question = "File name missing or blank - please enter file name\r\nUNIT 35? ";
  const Case cases[] = {
      {false, question + question},
      {true, "shown\r\n" + question + "\r\n" + question},
  };
  for (const Case& c : cases) {
    testing::FakeConsole console;
    // The second answer loses its blanks and becomes the name. "next" has to stay unread, since it
    // belongs to whatever asks after the open.
    console.in.Reset("   \r\n  asked.dat  \r\nnext\r\n");
    if (c.lineOpen) ShowRecord(" shown", RecordEnd::kLine);
    ASSERT_EQ(
        OpenFile(35, "     ", FileStatus::kUnknown, FileForm::kUnformatted, OnError::kReturnStatus),
        0);
    EXPECT_EQ(ChannelName(35), "asked.dat");
    EXPECT_EQ(console.sink.out, c.expected);
    // The question leaves the console's line state as it found it, so later output continues as if
    // nothing had been asked.
    EXPECT_EQ(ConsoleLineOpen(), c.lineOpen);
    EXPECT_EQ(console.in.Rest(), "next\r\n");
    CloseFile(35);
  }
}

// The blank line uses up the only answer, so the second question meets the end of the input. The
// status asked for covers the open and not this console read, so the run ends with F6501 and CON
// as the file's name.
TEST_F(ChannelsTest, BlankNameAtTheEndOfInputEndsTheRun) {
  testing::ChildResult r = Child(
      [] { OpenFile(35, "", FileStatus::kOld, FileForm::kUnformatted, OnError::kReturnStatus); },
      "  \n");
  EXPECT_EQ(r.out,
            "File name missing or blank - please enter file name\r\nUNIT 35? "
            "File name missing or blank - please enter file name\r\nUNIT 35? ");
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// A folder counts as existing, and blanks around a name are ignored. "CONN.TXT" is found through
// the channel that holds conn.txt, since connected names are compared without regard to case.
// Blank names do not exist.
TEST_F(ChannelsTest, FileExistsForConnectedNamesFilesAndDirectories) {
  WriteFileBytes(Path("here.txt"), "");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(OpenFile(34, "conn.txt", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
            0);
  struct Case {
    std::string name;
    bool exists;
  } const cases[] = {
      {"here.txt", true},     {"  here.txt  ", true}, {"sub", true},
      {"missing.txt", false}, {"CONN.TXT", true},     {"", false},
      {"      ", false},
  };
  // An argument is supplied to show that the blank names in the loop do not take it: the blank
  // open after the loop still gets "here.txt".
  SetNames({"vorlix", "here.txt"});
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
  ASSERT_EQ(OpenFile(35, "", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  EXPECT_EQ(ChannelName(35), "here.txt");
}

// ---- Text lines ---------------------------------------------------------------

struct LinesCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

// A line ends at its first CR or LF, and what follows up to the LF is dropped: "ab\rcd\r\nef\n"
// has the lines "ab" and "ef", and "cd" is lost. A last line needs no line end, but a final line
// end starts no further line, so "\n" is one empty line and an empty file has none.
TEST_F(ChannelsTest, TextLinesEndAtTheirFirstCarriageReturnOrLineFeed) {
  const LinesCase cases[] = {
      {"CR LF", "a b\r\n\r\ncd\r\n", {"a b", "", "cd"}},
      {"LF only", "a b\n\ncd\n", {"a b", "", "cd"}},
      {"no final LF", "ab\r\ncd", {"ab", "cd"}},
      {"final CR only", "ab\r", {"ab"}},
      {"rest up to LF skipped", "ab\rcd\r\nef\n", {"ab", "ef"}},
      {"empty file", "", {}},
      {"only LF", "\n", {""}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("t.txt"), c.bytes);
    ASSERT_EQ(OpenFile(2, "t.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
    std::string line;
    for (const std::string& expected : c.lines) {
      ASSERT_EQ(ReadLine(2, line), 0);
      EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(ReadLine(2, line), -1);
    // The end is given once as -1. Each later read gives 6405, and asking again does not reset it.
    EXPECT_EQ(ReadLine(2, line), 6405);
    EXPECT_EQ(ReadLine(2, line), 6405);
    CloseFile(2);
  }
}

TEST_F(ChannelsTest, LongTextFilesReadAcrossBufferRefills) {
  std::string bytes;
  // The numbered lines come to about 2.5 MB and differ in length, so a refill may fall anywhere in
  // a line, even between its CR and LF.
  for (int i = 0; i < 200000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  // This line alone is 3,145,728 bytes, long enough to need several pieces.
  const std::string huge(3 << 20, 'h');
  bytes += huge + "\n" + "last";
  WriteFileBytes(Path("big.txt"), bytes);
  ASSERT_EQ(OpenFile(2, "big.txt", FileStatus::kOld, FileForm::kText, OnError::kReturnStatus), 0);
  std::string line;
  for (int i = 0; i < 200000; ++i) {
    ASSERT_EQ(ReadLine(2, line), 0);
    ASSERT_EQ(line, "line " + std::to_string(i));
  }
  std::size_t largest = 0;
  ASSERT_EQ(ReadLine(2, line, &largest), 0);
  EXPECT_EQ(line.size(), huge.size());
  EXPECT_EQ(line, huge);
  // The long line came in pieces: the channel never held it whole.
  EXPECT_LT(largest, huge.size() / 2);
  // The line behind the long one shows that its last piece ended at the right byte. It has no line
  // end itself and is still delivered.
  ASSERT_EQ(ReadLine(2, line), 0);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(ReadLine(2, line), -1);
}

// Whatever ends the run next, the file already holds every record written.
TEST_F(ChannelsTest, TextRecordsReachTheFileAsTheyAreWritten) {
  // The file is read back through its own path while the channel is still open, so bytes held in a
  // buffer would be missing. The prompt is checked too, since a record without a line end must not
  // wait for the rest of its line.
  ASSERT_EQ(OpenFile(40, "r.txt", FileStatus::kUnknown, FileForm::kText, OnError::kReturnStatus),
            0);
  WriteTextRecord(40, " Run", RecordEnd::kLine);
  EXPECT_EQ(ReadFileBytes(Path("r.txt")), " Run\r\n");
  WriteTextRecord(40, " prompt ; ", RecordEnd::kPrompt);
  EXPECT_EQ(ReadFileBytes(Path("r.txt")), " Run\r\n prompt ; ");
  CloseFile(40);
}

// A prompt gets no CR LF, so the record after it continues on the same line, as in " prompt ; x".
// An empty record with a line end is a line of its own. The leading blank of " 2 1" is kept in a
// file, while the console does not show it.
TEST_F(ChannelsTest, TextRecordsGetCrLfUnlessTheLineEndIsLeftOut) {
  ASSERT_EQ(OpenFile(34, "n.txt", FileStatus::kNew, FileForm::kText, OnError::kReturnStatus), 0);
  WriteTextRecord(34, " 2 1", RecordEnd::kLine);
  WriteTextRecord(34, "", RecordEnd::kLine);
  WriteTextRecord(34, " prompt ; ", RecordEnd::kPrompt);
  WriteTextRecord(34, "x", RecordEnd::kLine);
  CloseFile(34);
  EXPECT_EQ(ReadFileBytes(Path("n.txt")), " 2 1\r\n\r\n prompt ; x\r\n");
}

}  // namespace
}  // namespace vorlix
