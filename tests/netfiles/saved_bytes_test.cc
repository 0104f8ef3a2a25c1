// saved_bytes_test.cc: the structure file and weights file of a network as
// values (StructureFileText, WeightsFileBytes) are the files the dialogue's
// save leaves: each golden case's saved pair, read back with the dialogue's
// readers, gives its own bytes again.
#include <gtest/gtest.h>

#include <string>

#include "in_process.h"
#include "netfiles/file_mode.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "same_bytes.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

using testing::InProcessRun;
using testing::ReadTestData;
using testing::SameBytes;

struct SavedPair {
  const char* name;
  const char* structure;  // in the test data folder; the weights beside it end in .wts
};

void PrintTo(const SavedPair& c, std::ostream* os) { *os << c.name; }

// Three and four layers, a hidden layer left without units, no hidden
// layer, and the shipped networks pruned.
const SavedPair kSavedPairs[] = {
    {"small3", "small3/expected/small"},
    {"small4", "small4/expected/out4"},
    {"empty_hidden", "empty_hidden/expected/empty_out"},
    {"empty_second", "empty_second/expected/e2_out"},
    {"no_hidden", "no_hidden/expected/lin_out"},
    {"diabetes", "diabetes/expected/pruned"},
    {"diabetes2", "diabetes2/expected/pruned"},
};

class SavedBytesTest : public ::testing::TestWithParam<SavedPair> {};

TEST_P(SavedBytesTest, GoldenSavedFilesAreTheBytesOfTheirNetwork) {
  const std::string structure = ReadTestData(std::string(GetParam().structure) + ".str");
  const std::string weights = ReadTestData(std::string(GetParam().structure) + ".wts");
  InProcessRun run("saved.str\n");
  run.Put("saved.str", structure);
  run.Put("saved.wts", weights);

  StructureFile(testNet, FileMode::kRead);
  const std::string structureText = StructureFileText(testNet);
  ASSERT_EQ(OpenFile(kWeightsChannel, "saved.wts", FileStatus::kOld, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  ASSERT_EQ(ReadWeights(testNet, kWeightsChannel), 0);
  CloseFile(kWeightsChannel);

  EXPECT_TRUE(SameBytes(structureText, structure));
  EXPECT_TRUE(SameBytes(WeightsFileBytes(testNet), weights));
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedBytesTest, ::testing::ValuesIn(kSavedPairs),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorlix
