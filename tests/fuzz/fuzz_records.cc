// fuzz_records.cc: unformatted record reads of arbitrary file bytes. A plain
// decoder written here from the block rules says what each read must give:
// a record whose bytes must match, the end of the file, or an error that
// must end the run (caught here as EndOfRun; its number is not seen).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "textio/channels.h"
#include "textio/record_format.h"

namespace vorlix::fuzz {
namespace {

constexpr int kChannel = 3;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::abort();
}

// What the next read of a file must give: a record's data bytes, the end
// of the file, or an error (any error ends the run).
struct Expected {
  enum class Kind { kRecord, kEnd, kError };
  Kind kind;
  std::vector<unsigned char> data;
};

// Reads the file one byte at a time: the header byte once, then blocks of
// a length byte, its data bytes and the same length byte again.
class PlainDecoder {
 public:
  explicit PlainDecoder(std::string_view bytes) : bytes_(bytes) {}

  Expected Next(std::size_t wanted) {
    Expected e{Expected::Kind::kError, {}};
    int b;
    if (!headerChecked_) {
      if ((b = Byte()) != kRecordHeader) return e;
      headerChecked_ = true;
    }
    for (;;) {
      int length = Byte();
      if (length < 0) return e;
      if (length == kEndMarker) return {Expected::Kind::kEnd, {}};
      int count = length == kContinuedBlock ? static_cast<int>(kFullBlock) : length;
      for (int k = 0; k < count; ++k) {
        if ((b = Byte()) < 0) return e;
        e.data.push_back(static_cast<unsigned char>(b));
      }
      if (Byte() != length) return e;
      if (length != kContinuedBlock) break;
    }
    if (e.data.size() < wanted) return {Expected::Kind::kError, {}};
    e.kind = Expected::Kind::kRecord;
    return e;
  }

 private:
  int Byte() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool headerChecked_ = false;
};

// One read into up to three pieces of the given sizes.
int Read(std::vector<std::vector<char>>& pieces) {
  auto piece = [&](std::size_t i) { return Piece{pieces[i].data(), pieces[i].size()}; };
  Sink().Allow(0);
  TrapScope traps;
  switch (pieces.size()) {
    case 0:
      return ReadRecord(kChannel, {}, OnError::kReturnStatus);
    case 1:
      return ReadRecord(kChannel, {piece(0)}, OnError::kReturnStatus);
    case 2:
      return ReadRecord(kChannel, {piece(0), piece(1)}, OnError::kReturnStatus);
    default:
      return ReadRecord(kChannel, {piece(0), piece(1), piece(2)}, OnError::kReturnStatus);
  }
}

// True when the read ends the run.
bool EndsRun(std::vector<std::vector<char>>& pieces) {
  try {
    Read(pieces);
  } catch (const EndOfRun&) {
    return true;
  }
  return false;
}

// Reads the file's records until the decoder expects the end or an invalid
// record, which must end the run. Returns false when the run ended.
bool ReadPass(std::string_view file, std::vector<std::vector<char>>& pieces, std::size_t wanted) {
  PlainDecoder decoder(file);
  for (;;) {
    Expected e = decoder.Next(wanted);
    if (e.kind == Expected::Kind::kError) {
      if (!EndsRun(pieces)) Fail("an invalid record was read");
      return false;
    }
    int status = Read(pieces);
    if (e.kind == Expected::Kind::kEnd) {
      if (status != -1) Fail("the end of the file was not reported");
      return true;
    }
    if (status != 0) Fail("a valid record was not read");
    std::size_t at = 0;
    for (const auto& p : pieces) {
      if (!p.empty() && std::memcmp(p.data(), e.data.data() + at, p.size()) != 0)
        Fail("the record's bytes differ");
      at += p.size();
    }
  }
}

}  // namespace
}  // namespace vorlix::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorlix::fuzz::Initialize();
  return 0;
}

// Byte 0: bits 0-1 the number of pieces (0 to 3), bit 2 a rewind and a
// second pass after the end; then one byte per piece, its size; the rest
// is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorlix;
  using namespace vorlix::fuzz;
  if (size < 1 || size > kMaxInput) return 0;
  std::size_t count = data[0] & 3;
  bool twice = (data[0] & 4) != 0;
  if (size < 1 + count) return 0;
  std::vector<std::vector<char>> pieces;
  std::size_t wanted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    pieces.emplace_back(data[1 + i]);
    wanted += data[1 + i];
  }
  std::string_view file(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

  OpenInput(kChannel, file, FileForm::kUnformatted);
  bool atEnd = ReadPass(file, pieces, wanted);
  if (atEnd && twice) {
    RewindFile(kChannel);
    atEnd = ReadPass(file, pieces, wanted);
  }
  // A read after the end of the file was reported ends the run.
  if (atEnd && !EndsRun(pieces)) Fail("a read after the end of the file went on");
  CloseFile(kChannel);
  return 0;
}
