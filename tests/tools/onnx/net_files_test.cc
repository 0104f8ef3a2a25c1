// net_files_test.cc: WriteNetworkFiles in the calling process: the files it
// writes are those the dialogue's save leaves, a write that fails comes back
// as "PATH: reason" (a full device, the file-size limit), and no child
// process is made for it.
#include "tools/onnx/net_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run_vorlix.h"
#include "same_bytes.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

// The network of a saved pair of the test data (PAIR.str, PAIR.wts).
onnx_tool::Mlp SavedNetwork(const std::string& pair) {
  onnx_tool::Mlp net;
  std::string err;
  EXPECT_TRUE(onnx_tool::ReadNetworkFiles(TestDataPath(pair + ".str"), TestDataPath(pair + ".wts"),
                                          &net, &err))
      << err;
  return net;
}

// Two dialogue saves (three and four layers) and an import's files, whose
// layers are each fed by the one below.
TEST(WriteNetworkFiles, WritesTheFilesTheDialogueSaved) {
  for (const std::string pair :
       {"small4/expected/out4", "diabetes2/expected/pruned", "onnx/expected/two_hidden"}) {
    SCOPED_TRACE(pair);
    const TempDir dir;
    // Existing files, longer than what replaces them.
    dir.Put("n.str", std::string(5000, 'x'));
    dir.Put("n.wts", std::string(5000, 'y'));
    std::string err;
    ASSERT_TRUE(
        onnx_tool::WriteNetworkFiles(SavedNetwork(pair), dir / "n.str", dir / "n.wts", &err))
        << err;
    EXPECT_TRUE(SameBytes(dir.Read("n.str"), ReadTestData(pair + ".str")));
    EXPECT_TRUE(SameBytes(dir.Read("n.wts"), ReadTestData(pair + ".wts")));
  }
}

// A tmpfs of three pages on a new folder, in a mount namespace of this test
// process's own; "" or why there is none.
std::string MountSmallTmpfs(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("no mount namespace here: ") + std::strerror(errno);
  if (mkdir(folder.c_str(), 0755) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=12k") != 0)
    return std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
  return "";
}

// A filler leaves no page for the structure file, then none for the
// weights file after the structure file's.
TEST(WriteNetworkFiles, AFullDeviceNamesTheFileNotWritten) {
  const TempDir dir;
  const std::string full = dir / "full";
  if (const std::string why = MountSmallTmpfs(full); !why.empty()) GTEST_SKIP() << why;
  const onnx_tool::Mlp net = SavedNetwork("small4/expected/out4");
  const std::string structure = full + "/n.str";
  const std::string weights = full + "/n.wts";
  const struct {
    std::size_t filler;
    std::string err;
  } cases[] = {
      {12288, structure + ": no space left on device"},
      {8192, weights + ": no space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    for (const std::string& name : {structure, weights}) WriteFileBytes(name, "");
    WriteFileBytes(full + "/filler", std::string(c.filler, 'x'));
    std::string err;
    EXPECT_FALSE(onnx_tool::WriteNetworkFiles(net, structure, weights, &err));
    EXPECT_EQ(err, c.err);
  }
  umount2(full.c_str(), MNT_DETACH);
}

// Past the limit a write fails (EFBIG), SIGXFSZ ignored as the companion
// programs ignore it: the structure file fits, the weights file does not.
TEST(WriteNetworkFiles, TheFileSizeLimitNamesTheFileNotWritten) {
  const TempDir dir;
  const onnx_tool::Mlp net = SavedNetwork("small4/expected/out4");
  constexpr rlim_t kLimit = 120;
  ASSERT_LT(ReadTestData("small4/expected/out4.str").size(), kLimit);
  ASSERT_GT(ReadTestData("small4/expected/out4.wts").size(), kLimit);
  dir.Put("n.str", "");
  dir.Put("n.wts", "");

  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit capped{kLimit, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  std::string err;
  const bool written = onnx_tool::WriteNetworkFiles(net, dir / "n.str", dir / "n.wts", &err);
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &before, nullptr);

  EXPECT_FALSE(written);
  EXPECT_EQ(err, dir / "n.wts" + ": write refused");
  EXPECT_EQ(dir.Read("n.str"), ReadTestData("small4/expected/out4.str"));
}

volatile sig_atomic_t childrenEnded = 0;
void CountChildEnd(int) { childrenEnded = childrenEnded + 1; }

// A host program (a Python interpreter) keeps its processes to itself: the
// files are written without a child, whose end would send SIGCHLD.
TEST(WriteNetworkFiles, MakesNoChildProcess) {
  const TempDir dir;
  const onnx_tool::Mlp net = SavedNetwork("small4/expected/out4");
  dir.Put("n.str", "");
  dir.Put("n.wts", "");
  struct sigaction count {
  }, before{};
  count.sa_handler = CountChildEnd;
  count.sa_flags = SA_RESTART;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &count, &before), 0);
  std::string err;
  const bool written = onnx_tool::WriteNetworkFiles(net, dir / "n.str", dir / "n.wts", &err);
  sigaction(SIGCHLD, &before, nullptr);
  EXPECT_TRUE(written) << err;
  EXPECT_EQ(childrenEnded, 0);
}

}  // namespace
}  // namespace vorlix::testing
