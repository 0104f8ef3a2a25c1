// save_faults_test.cc: whole runs whose save of the pruned network fails
// after the structure file is written: the weights past the file-size limit
// (ulimit -f), and the weights on a file system whose fsync fails (EIO).
// Each ends with the write diagnostic of the weights file, both old files
// as they were and no new file left beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

constexpr int kInputs = 40;
constexpr int kHidden = 40;

// A 40-40-1 network (the largest layers the program takes) and 12 patterns:
// its saved weights file (10 KB) is larger than every other file of the run.
RunInput LargeNetwork(const std::string& weightsAnswer) {
  RunInput in;
  in.files["big.str"] = "3\n40 40 1\n1 2\n";
  std::vector<float> weights;
  const int count = kHidden * kInputs + kHidden + kHidden + 1;
  for (int i = 0; i < count; ++i) weights.push_back(0.3f * std::sin(1.7f * static_cast<float>(i)));
  in.files["big.wts"] = WeightsFileBytes(weights);
  std::string data;
  for (int p = 0; p < 12; ++p) {
    for (int v = 0; v <= kInputs; ++v)
      data += std::to_string(std::sin(0.37 * (p * (kInputs + 1) + v) + p)).substr(0, 6) + " ";
    data += "\n";
  }
  in.files["big.dat"] = data;
  // A maximum MSE of 0 keeps every hidden unit.
  in.stdin_bytes = "big.str\nbig.dat\n0\n0 0\nbig.wts\n0\nnew.str\n" + weightsAnswer + "\n";
  in.files["new.str"] = "old structure";
  return in;
}

void ExpectBothOldFiles(const RunResult& r, const std::string& weights) {
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "\r\nrun-time error F6421: CLOSE(" + weights + ")\r\n- write refused\r\n");
  EXPECT_EQ(r.files.count("new.str") ? r.files.at("new.str") : "", "old structure");
  EXPECT_EQ(r.files.count(weights) ? r.files.at(weights) : "", "old weights");
  for (const auto& [name, bytes] : r.files)
    EXPECT_EQ(name.find(".vorlix-"), std::string::npos) << "left behind: " << name;
  // The run got as far as the weights: the report names them.
  EXPECT_NE(r.files.count("Vorlix.out") ? r.files.at("Vorlix.out").find("Filename for new weights")
                                        : std::string::npos,
            std::string::npos);
}

// Past the limit a write fails (EFBIG) instead of the signal (SIGXFSZ)
// killing the run: the weights are written as the file is closed.
TEST(SaveFaults, WeightsPastTheFileSizeLimit) {
  RunInput in = LargeNetwork("new.wts");
  in.files["new.wts"] = "old weights";
  in.file_size_limit = 8192;
  RunResult r = RunVorlix(in);
  ExpectBothOldFiles(r, "new.wts");
}

// ---- a file system whose fsync fails -------------------------------------

// The FUSE file system of fsync_eio_fs on folder, in a mount namespace of
// this test process's own; its process id, or -1 with the reason.
pid_t MountEioFileSystem(const std::string& folder, std::string* why) {
  const std::string helper = VORLIX_FSYNC_EIO_FS;
  if (helper.empty()) {
    *why = "libfuse3 is not installed (bash .ci/setup installs libfuse3-dev)";
    return -1;
  }
  int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    *why = std::string("no FUSE device here: ") + strerror(errno);
    return -1;
  }
  close(fuse);
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("no mount namespace here: ") + strerror(errno);
    return -1;
  }
  int ready[2];
  if (mkdir(folder.c_str(), 0755) != 0 || pipe2(ready, O_CLOEXEC) != 0) {
    *why = std::string("no folder or pipe for the file system: ") + strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ready[1], STDOUT_FILENO);
    execl(helper.c_str(), helper.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  pollfd wait = {ready[0], POLLIN, 0};
  char byte = 0;
  const bool mounted = poll(&wait, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!mounted) {
    *why = "the FUSE file system could not be mounted here";
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  return pid;
}

TEST(SaveFaults, WeightsOnAFileSystemWhoseFsyncFails) {
  RunInput in = LargeNetwork("eio/p.wts");
  std::string why;
  pid_t server = -1;
  in.before = [&](const std::string& w) {
    server = MountEioFileSystem(w + "/eio", &why);
    if (server < 0) return;
    int fd = open((w + "/eio/p.wts").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "old weights", 11), 11);
    close(fd);
  };
  in.after = [&](const std::string& w) {
    if (server < 0) return;
    umount2((w + "/eio").c_str(), MNT_DETACH);
    waitpid(server, nullptr, 0);
  };
  RunResult r = RunVorlix(in);
  if (server < 0) GTEST_SKIP() << why;
  ExpectBothOldFiles(r, "eio/p.wts");
}

}  // namespace
}  // namespace vorlix::testing
