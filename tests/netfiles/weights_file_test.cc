// weights_file_test.cc: the record order of the weights file for several
// structures, in both modes, and a write followed by a read.
#include "netfiles/weights_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "in_process.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

using testing::InProcessRun;
using testing::RealsRecord;
using testing::UnformattedFile;

struct Structure {
  int32_t nl;
  std::vector<int32_t> nu;  // layers 1..nl
  std::vector<int32_t> ls;  // layers 2..nl
};

void SetStructure(const Structure& s) {
  Nl = s.nl;
  for (int32_t k = 1; k <= s.nl; ++k) Nu(k) = s.nu[k - 1];
  for (int32_t k = 2; k <= s.nl; ++k) Ls(k) = s.ls[k - 2];
}

// A weights file holding the values 1, 2, ..., n, one to a record.
std::string CountingFile(int n) {
  std::string records;
  for (int v = 1; v <= n; ++v) records += RealsRecord({static_cast<float>(v)});
  return UnformattedFile(records);
}

int NonzeroEntries() {
  int n = 0;
  for (int k = 2; k <= 4; ++k)
    for (int i = 1; i <= 40; ++i) {
      n += Th(k, i) != 0.0f;
      for (int l = 1; l <= 40; ++l) n += Wi(k, i, l) != 0.0f;
    }
  for (int k = 3; k <= 4; ++k)
    for (int j = 2; j <= 3; ++j)
      for (int i = 1; i <= 40; ++i)
        for (int l = 1; l <= 40; ++l) n += Wh(k, j, i, l) != 0.0f;
  return n;
}

// A structure and its table entries in the order of the file's records.
struct OrderCase {
  const char* name;
  Structure structure;
  std::vector<float*> records;
};

std::vector<OrderCase> OrderCases() {
  return {
      {"three layers, source layers 1 and 1",
       {3, {2, 2, 1}, {1, 1}},
       {&Wi(2, 1, 1), &Wi(2, 1, 2), &Wi(2, 2, 1), &Wi(2, 2, 2),  // layer 2 from the inputs
        &Wi(3, 1, 1), &Wi(3, 1, 2),                              // layer 3 from the inputs
        &Wh(3, 2, 1, 1), &Wh(3, 2, 1, 2),                        // layer 3 from layer 2
        &Th(2, 1), &Th(2, 2), &Th(3, 1)}},
      {"three layers, source layers 1 and 2",
       {3, {2, 2, 1}, {1, 2}},
       {&Wi(2, 1, 1), &Wi(2, 1, 2), &Wi(2, 2, 1), &Wi(2, 2, 2), &Wh(3, 2, 1, 1), &Wh(3, 2, 1, 2),
        &Th(2, 1), &Th(2, 2), &Th(3, 1)}},
      {"four layers, every layer fed by all lower ones",
       {4, {1, 2, 2, 1}, {1, 1, 1}},
       {&Wi(2, 1, 1), &Wi(2, 2, 1),                                          //
        &Wi(3, 1, 1), &Wi(3, 2, 1),                                          //
        &Wh(3, 2, 1, 1), &Wh(3, 2, 1, 2), &Wh(3, 2, 2, 1), &Wh(3, 2, 2, 2),  //
        &Wi(4, 1, 1), &Wh(4, 2, 1, 1), &Wh(4, 2, 1, 2), &Wh(4, 3, 1, 1), &Wh(4, 3, 1, 2), &Th(2, 1),
        &Th(2, 2), &Th(3, 1), &Th(3, 2), &Th(4, 1)}},
      {"four layers, each fed by the layer below",
       {4, {1, 2, 2, 1}, {1, 2, 3}},
       {&Wi(2, 1, 1), &Wi(2, 2, 1), &Wh(3, 2, 1, 1), &Wh(3, 2, 1, 2), &Wh(3, 2, 2, 1),
        &Wh(3, 2, 2, 2), &Wh(4, 3, 1, 1), &Wh(4, 3, 1, 2), &Th(2, 1), &Th(2, 2), &Th(3, 1),
        &Th(3, 2), &Th(4, 1)}},
      {"hidden layer without units",
       {3, {2, 0, 1}, {1, 1}},
       {&Wi(3, 1, 1), &Wi(3, 1, 2), &Th(3, 1)}},
  };
}

TEST(WeightsFileTest, WriteModeWritesRecordsInFileOrder) {
  for (const OrderCase& c : OrderCases()) {
    SCOPED_TRACE(c.name);
    InProcessRun run("");
    SetStructure(c.structure);
    for (std::size_t n = 0; n < c.records.size(); ++n) *c.records[n] = static_cast<float>(n + 1);
    // An entry outside the declared connections is not written.
    Wh(4, 3, 40, 40) = 99.0f;
    ASSERT_EQ(OpenFile(kWeightsChannel, "out.wts", FileStatus::kUnknown, FileForm::kUnformatted,
                       OnError::kReturnStatus),
              0);
    WeightsFile(testNet, kWeightsChannel, FileMode::kWrite);
    CloseFile(kWeightsChannel);
    EXPECT_EQ(run.File("out.wts"), CountingFile(static_cast<int>(c.records.size())));
    for (int32_t k = 2; k <= Nl; ++k) EXPECT_EQ(Ls(k), 1) << "layer " << k;
  }
}

TEST(WeightsFileTest, ReadModeFillsEntriesInFileOrder) {
  for (const OrderCase& c : OrderCases()) {
    SCOPED_TRACE(c.name);
    InProcessRun run("");
    // Two records more than the structure needs: never read.
    run.Put("in.wts", CountingFile(static_cast<int>(c.records.size()) + 2));
    SetStructure(c.structure);
    ASSERT_EQ(OpenFile(kWeightsChannel, "in.wts", FileStatus::kOld, FileForm::kUnformatted,
                       OnError::kReturnStatus),
              0);
    WeightsFile(testNet, kWeightsChannel, FileMode::kRead);
    CloseFile(kWeightsChannel);
    for (std::size_t n = 0; n < c.records.size(); ++n)
      EXPECT_EQ(*c.records[n], static_cast<float>(n + 1)) << "record " << n + 1;
    // Every value went to its entry and nowhere else: the rest stay zero.
    EXPECT_EQ(NonzeroEntries(), static_cast<int>(c.records.size()));
    for (int32_t k = 2; k <= Nl; ++k) EXPECT_EQ(Ls(k), 1) << "layer " << k;
  }
}

// The record of the value 1.0 is 4, 00 00 80 3F, 4: the helper's bytes.
TEST(WeightsFileTest, OneRecordBytes) {
  EXPECT_EQ(RealsRecord({1.0f}), std::string("\x04\x00\x00\x80\x3f\x04", 6));
  EXPECT_EQ(UnformattedFile(RealsRecord({-2.0f})), std::string("K\x04\x00\x00\x00\xc0\x04\x82", 8));
}

// A network of 5 inputs, 4 hidden units and 2 outputs, every layer fed by
// all lower ones, as the save writes it: 4*5 + 2*5 + 2*4 weight records and
// 4 + 2 thresholds; read back into cleared tables it gives the same values.
TEST(WeightsFileTest, WrittenFileReadsBackUnchanged) {
  InProcessRun run("");
  SetStructure({3, {5, 4, 2}, {1, 1}});
  float v = 0.37f;
  auto next = [&v] { return v = -v * 1.618034f + 0.001f; };
  for (int i = 1; i <= 4; ++i) {
    Th(2, i) = next();
    for (int l = 1; l <= 5; ++l) Wi(2, i, l) = next();
  }
  for (int i = 1; i <= 2; ++i) {
    Th(3, i) = next();
    for (int l = 1; l <= 5; ++l) Wi(3, i, l) = next();
    for (int l = 1; l <= 4; ++l) Wh(3, 2, i, l) = next();
  }
  Th(3, 2) = 1e-30f;  // tiny and huge values pass unchanged
  Wh(3, 2, 2, 4) = -3e38f;
  const auto wi = Wi;
  const auto wh = Wh;
  const auto th = Th;

  ASSERT_EQ(OpenFile(kWeightsChannel, "net.wts", FileStatus::kUnknown, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  WeightsFile(testNet, kWeightsChannel, FileMode::kWrite);
  CloseFile(kWeightsChannel);
  EXPECT_EQ(run.File("net.wts").size(), 1u + 6u * (20 + 10 + 8 + 4 + 2) + 1u);

  Wi.Clear();
  Wh.Clear();
  Th.Clear();
  ASSERT_EQ(OpenFile(kWeightsChannel, "net.wts", FileStatus::kOld, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  WeightsFile(testNet, kWeightsChannel, FileMode::kRead);
  CloseFile(kWeightsChannel);
  EXPECT_EQ(std::memcmp(&Wi, &wi, sizeof Wi), 0);
  EXPECT_EQ(std::memcmp(&Wh, &wh, sizeof Wh), 0);
  EXPECT_EQ(std::memcmp(&Th, &th, sizeof Th), 0);
}

}  // namespace
}  // namespace vorlix
