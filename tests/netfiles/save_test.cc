// save_test.cc: the save of the pruned network: its dialogue on the console,
// its report lines, the new structure file, the new weights file's records,
// and the two files read back.
#include "netfiles/save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "in_process.h"
#include "netfiles/structure_file.h"
#include "netfiles/weights_file.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

using testing::CrLf;
using testing::InProcessRun;

// Gives every connection of the structure (all layers fed by all lower
// ones) and every threshold its own value.
void FillWeights() {
  float v = 0.25f;
  for (int32_t k = 2; k <= Nl; ++k)
    for (int32_t i = 1; i <= Nu(k); ++i) {
      Th(k, i) = v += 0.5f;
      for (int32_t j = 1; j < k; ++j)
        for (int32_t l = 1; l <= Nu(j); ++l) (j == 1 ? Wi(k, i, l) : Wh(k, j, i, l)) = v -= 1.25f;
    }
}

struct SaveCase {
  const char* name;
  int32_t nl;
  std::vector<int32_t> nu;
  std::string structureLine;  // the unit counts as the console shows them
  std::string savedLine;      // the closing line as the console shows it
  std::string structureFile;
  std::size_t records;
};

const SaveCase kSaveCases[] = {
    {"one hidden layer pruned to 4 units",
     3,
     {5, 4, 2},
     " New Network Structure;          5           4           2",
     "Saved network has           4 hidden units",
     "           3\r\n           5           4           2\r\n           1           1\r\n",
     4 * 5 + 2 * 5 + 2 * 4 + 4 + 2},
    {"hidden layer with all units removed",
     3,
     {5, 0, 2},
     " New Network Structure;          5           0           2",
     "Saved network has           0 hidden units",
     "           3\r\n           5           0           2\r\n           1           1\r\n",
     2 * 5 + 2},
    {"two hidden layers",
     4,
     {3, 2, 1, 2},
     " New Network Structure;          3           2           1           2",
     "Saved network has           3 hidden units",
     "           4\r\n           3           2           1           2\r\n"
     "           1           1           1\r\n",
     2 * 3 + (1 * 3 + 1 * 2) + (2 * 3 + 2 * 2 + 2 * 1) + 2 + 1 + 2},
};

TEST(SavePrunedNetworkTest, WritesBothFilesAndReportsHiddenUnits) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.name);
    // The third answer names the structure file again, to read it back.
    InProcessRun run("new.str\nnew.wts\nnew.str\n");
    run.Put("new.str", std::string(300, 'x'));  // existing files are replaced
    run.Put("new.wts", std::string(1000, 'y'));
    Nl = c.nl;
    for (int32_t k = 1; k <= Nl; ++k) Nu(k) = c.nu[k - 1];
    for (int32_t k = 2; k <= Nl; ++k) Ls(k) = 1;
    FillWeights();
    const auto wi = Wi;
    const auto wh = Wh;
    const auto th = Th;

    SavePrunedNetwork(testNet);

    EXPECT_EQ(run.console(),
              CrLf({"Enter the new network structure filename ;    ", "  ", c.structureLine, "  ",
                    "Enter filename for saving new weights ;    "}) +
                  c.savedLine);
    EXPECT_EQ(run.File("new.str"), c.structureFile);
    EXPECT_EQ(run.File("new.wts").size(), 1 + 6 * c.records + 1);

    // Read back, the two files give the same network.
    ClearTestNetwork();
    StructureFile(testNet, FileMode::kRead);
    ASSERT_EQ(Nl, c.nl);
    for (int32_t k = 1; k <= Nl; ++k) EXPECT_EQ(Nu(k), c.nu[k - 1]) << "layer " << k;
    for (int32_t k = 2; k <= Nl; ++k) EXPECT_EQ(Ls(k), 1) << "layer " << k;
    EXPECT_EQ(testNet.Nin(), c.nu.front());
    EXPECT_EQ(testNet.Nout(), c.nu.back());
    ASSERT_EQ(OpenFile(kWeightsChannel, "new.wts", FileStatus::kOld, FileForm::kUnformatted,
                       OnError::kReturnStatus),
              0);
    WeightsFile(testNet, kWeightsChannel, FileMode::kRead);
    CloseFile(kWeightsChannel);
    EXPECT_EQ(std::memcmp(&Wi, &wi, sizeof Wi), 0);
    EXPECT_EQ(std::memcmp(&Wh, &wh, sizeof Wh), 0);
    EXPECT_EQ(std::memcmp(&Th, &th, sizeof Th), 0);
  }
}

// Names that cannot be opened bring the prompts back without a message;
// each report line is written once, for the name that opened.
TEST(SavePrunedNetworkTest, AsksAgainUntilEachFileOpens) {
  InProcessRun run("nodir/a.str\nnet.str\nnodir/b.wts\nnodir/c.wts\nnet.wts\n");
  Nl = 3;
  Nu(1) = 2;
  Nu(2) = 1;
  Nu(3) = 1;
  Ls(2) = 1;
  Ls(3) = 1;
  SavePrunedNetwork(testNet);
  CloseFile(kReportChannel);

  EXPECT_EQ(run.console(), CrLf({"Enter the new network structure filename ;    ",
                                 "Enter the new network structure filename ;    ", "  ",
                                 " New Network Structure;          2           1           1", "  ",
                                 "Enter filename for saving new weights ;    ",
                                 "Enter filename for saving new weights ;    ",
                                 "Enter filename for saving new weights ;    "}) +
                               "Saved network has           1 hidden units");
  EXPECT_EQ(run.File("Vorlix.out"),
            CrLf({"  New Network Structure Filename: net.str                       ", "   ",
                  "  New Network Structure;          2           1           1", "   ",
                  "  Filename for new weights: net.wts                       ",
                  " Saved network has           1 hidden units"}));
  EXPECT_EQ(run.File("net.str"),
            "           3\r\n           2           1           1\r\n           1           1\r\n");
  // 1*2 + 1*2 + 1*1 weights, 1 + 1 thresholds: all zero.
  std::string zeros;
  for (int n = 0; n < 7; ++n) zeros += testing::RealsRecord({0.0f});
  EXPECT_EQ(run.File("net.wts"), testing::UnformattedFile(zeros));
}

}  // namespace
}  // namespace vorlix
